/*
 * Hosts one web view of the engine in a window and carries messages, paints, events and commands
 * between the two. createInWindow makes the view, installs hostWindowProc on the host and stores
 * the object as a window property; handleMessage then offers the host's messages to the engine and
 * passes others to the procedure that was there before. Handlers are wrapped in heap adapters kept
 * in the engine's per-view key store, next to the host, the old procedure and the size blocks.
 * destroy frees these before the view goes. The operations need a view: without one they do
 * nothing or give an empty value.
 */
#include "browser/browser_view.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "browser/engine.h"
#include "browser/engine_text.h"

namespace nivra {
namespace {

// Per-view values in the engine's key store.
constexpr const char* kHostKey = "qvhWnd";
// The window procedure the host had before takeOverHost, stored as an integer word. handleMessage
// passes messages on to it and destroy puts it back.
constexpr const char* kOldProcedureKey = "qvOldPorc";
// Holds the adapter createInWindow makes itself. It has no setter, yet it has a row in
// kHandlerKeys so that releaseHandlers unregisters and frees it with the others.
constexpr const char* kPaintUpdateKey = "qvOnPaintUpdate";
// A flag rather than an address: null is off, and a non-null word makes handleMessage answer
// WM_NCHITTEST through hitTestBorder.
constexpr const char* kResizableKey = "qvIsZoom";
// This key and the two track-size keys hold blocks from userBlock, which destroy gives back with
// heapFree. They must stay out of kHandlerKeys, whose entries are deleted as adapters.
constexpr const char* kMaxRectKey = "qvMaxRect";
constexpr const char* kTrackMaxSizeKey = "qvTrackMaxSize";
constexpr const char* kTrackMinSizeKey = "qvTrackMinSize";
// From here on the keys hold adapters. The callback type used in a key's setter and in its
// kHandlerKeys row must be the same, because the store keeps only a void pointer and the cast back
// is not checked.
constexpr const char* kTitleChangeKey = "qvOnTitleChange";
constexpr const char* kUrlChangeKey = "qvOnUrlChange";
constexpr const char* kUrlChange2Key = "qvOnUrlChange2";
constexpr const char* kAlertBoxKey = "qvOnAlertBox";
constexpr const char* kConfirmBoxKey = "qvOnConfirmBox";
constexpr const char* kPromptBoxKey = "qvOnPromptBox";
constexpr const char* kNavigationKey = "qvOnNavigation";
constexpr const char* kCreateViewKey = "qvOnCreateView";
constexpr const char* kDocumentReadyKey = "qvOnDocumentReady";
constexpr const char* kDocumentReady2Key = "qvOnDocumentReady2";
constexpr const char* kLoadingFinishKey = "qvOnLoadingFinish";
constexpr const char* kDownloadKey = "qvOnDownload";
constexpr const char* kConsoleKey = "qvOnConsole";
constexpr const char* kLoadUrlBeginKey = "qvOnLoadUrlBegin";
constexpr const char* kLoadUrlEndKey = "qvOnLoadUrlEnd";
constexpr const char* kDidCreateScriptContextKey = "qvOnDidCreateScriptContext";
constexpr const char* kWillReleaseScriptContextKey = "qvOnWillReleaseScriptContext";
constexpr const char* kResponseKey = "qvOnResponse";
constexpr const char* kMouseOverUrlChangedKey = "qvOnMouseOverUrlChanged";
constexpr const char* kWillMediaLoadKey = "qvOnWillMediaLoad";
// This key and the next two belong to adapters handed over as an argument of a single engine call,
// not registered for an event, so their rows in kHandlerKeys use releaseOnly.
constexpr const char* kShowDevtoolsKey = "qvOnShowDevtools";
constexpr const char* kFaviconKey = "qvOnNetGetFavicon";
constexpr const char* kCookieVisitorKey = "qvCookieVisitorCallback";

// Host window property naming the object that serves the window.
constexpr const char* kThisProperty = "wkeEThis";

// The tab-key hook of the UI thread, installed with the first view.
HookHandle g_tabKeyHook = 0;

// The value behind kMaxRectKey, kept as edges and not as a size: setMaxRect(10, 20, 800, 600)
// stores 10, 20, 810, 620, and handleMinMaxInfo subtracts to get 800 by 600 back.
struct RectBlock {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// The value behind the two track-size keys. Like RectBlock it must stay trivially destructible,
// since destroy hands the memory to heapFree without running a destructor.
struct SizeBlock {
    std::int32_t width;
    std::int32_t height;
};

// A handler adapter: the engine callback of one registration, bound to its program handler.
// The engine receives the adapter's address and calls through it with the event's arguments,
// which reach the handler unchanged; the handler's result is the engine's answer.
template <class Callback>
struct Adapter;

// Derives from the engine's callback struct, so a pointer to the adapter converts to the pointer
// the engine wants, and call can cast that pointer back to reach the handler. The specialization
// takes the result and argument types out of the callback type, so one template fits events of
// different signatures.
template <class Result, class... Args>
struct Adapter<wkeCallback<Result, Args...>> : wkeCallback<Result, Args...> {
    using Callback = wkeCallback<Result, Args...>;
    using Handler = std::function<Result(Args...)>;

    // The base part holds the function pointer the engine calls through, here the static call
    // below. Empty handlers have to be filtered out before an adapter is made, since calling an
    // empty std::function throws.
    explicit Adapter(Handler h) : Callback{&call}, handler(std::move(h)) {}

    // The engine hands back the pointer it was given. The cast is valid only because that pointer
    // refers to the base part of an Adapter of this same type.
    static Result call(const Callback* self, Args... args) {
        return static_cast<const Adapter*>(self)->handler(args...);
    }

    Handler handler;
};

// The key store and the callback parameters carry void pointers, so handles, flags and procedures
// travel through them as integers. Such a pointer must not be dereferenced. Zero becomes null,
// which reads back as not set.
void* word(std::intptr_t value) {
    return reinterpret_cast<void*>(value);
}
std::intptr_t wordValue(void* value) {
    return reinterpret_cast<std::intptr_t>(value);
}

// Procedures take the same integer form because getWindowLongPtr and setWindowLongPtr deal in
// integers.
std::intptr_t procedureWord(WindowProcedure procedure) {
    return reinterpret_cast<std::intptr_t>(procedure);
}
WindowProcedure procedureFromWord(std::intptr_t value) {
    return reinterpret_cast<WindowProcedure>(value);
}

// Null means that nothing is stored under the key. Callback must be the type the adapter was
// created with, and what is stored must be the Adapter pointer itself and not its base, since a
// cast from void does no adjusting.
template <class Callback>
Adapter<Callback>* adapterAt(wkeWebView view, const char* key) {
    return static_cast<Adapter<Callback>*>(engine::wkeGetUserKeyValue(view, key));
}

// The engine function is a template argument, so that each row of kHandlerKeys becomes a plain
// function of view and key, whatever the signature of its callback. A key without an adapter is
// left alone and the engine is not called.
template <class Callback, void (*Unregister)(wkeWebView, const Callback*, void*)>
void unregisterAndRelease(wkeWebView view, const char* key) {
    if (Adapter<Callback>* adapter = adapterAt<Callback>(view, key)) {
        // The engine has to drop the callback before the adapter is deleted; in the other order an
        // event in between would call through freed memory.
        Unregister(view, nullptr, nullptr);
        delete adapter;
        // With the key cleared, a second release finds null and does nothing, so the adapter is
        // not deleted twice.
        engine::wkeSetUserKeyValue(view, key, nullptr);
    }
}

// For adapters passed along with a one-off call (showDevtoolsW, getFavicon, visitAllCookies) there
// is no event to unregister, so just the memory and the key are cleared.
template <class Callback>
void releaseOnly(wkeWebView view, const char* key) {
    if (Adapter<Callback>* adapter = adapterAt<Callback>(view, key)) {
        delete adapter;
        engine::wkeSetUserKeyValue(view, key, nullptr);
    }
}

// Hides the callback type: release already knows which Adapter to delete and which engine function
// to call, so releaseHandlers can loop over rows of different events. A new handler key needs a
// row in the table below, otherwise its adapter is not freed with the view.
struct HandlerKey {
    const char* key;
    void (*release)(wkeWebView, const char*);
};

// Every handler key, in the order releaseHandlers goes through them.
const HandlerKey kHandlerKeys[] = {
    {kTitleChangeKey, &unregisterAndRelease<wkeTitleChangedCallback, &engine::wkeOnTitleChanged>},
    {kUrlChangeKey, &unregisterAndRelease<wkeURLChangedCallback, &engine::wkeOnURLChanged>},
    {kUrlChange2Key, &unregisterAndRelease<wkeURLChangedCallback2, &engine::wkeOnURLChanged2>},
    {kAlertBoxKey, &unregisterAndRelease<wkeAlertBoxCallback, &engine::wkeOnAlertBox>},
    {kConfirmBoxKey, &unregisterAndRelease<wkeConfirmBoxCallback, &engine::wkeOnConfirmBox>},
    {kPromptBoxKey, &unregisterAndRelease<wkePromptBoxCallback, &engine::wkeOnPromptBox>},
    {kNavigationKey, &unregisterAndRelease<wkeNavigationCallback, &engine::wkeOnNavigation>},
    {kCreateViewKey, &unregisterAndRelease<wkeCreateViewCallback, &engine::wkeOnCreateView>},
    {kDocumentReadyKey,
     &unregisterAndRelease<wkeDocumentReadyCallback, &engine::wkeOnDocumentReady>},
    {kDocumentReady2Key,
     &unregisterAndRelease<wkeDocumentReady2Callback, &engine::wkeOnDocumentReady2>},
    {kLoadingFinishKey,
     &unregisterAndRelease<wkeLoadingFinishCallback, &engine::wkeOnLoadingFinish>},
    {kDownloadKey, &unregisterAndRelease<wkeDownloadCallback, &engine::wkeOnDownload>},
    {kConsoleKey, &unregisterAndRelease<wkeConsoleCallback, &engine::wkeOnConsole>},
    {kLoadUrlBeginKey, &unregisterAndRelease<wkeLoadUrlBeginCallback, &engine::wkeOnLoadUrlBegin>},
    {kLoadUrlEndKey, &unregisterAndRelease<wkeLoadUrlEndCallback, &engine::wkeOnLoadUrlEnd>},
    {kPaintUpdateKey, &unregisterAndRelease<wkePaintUpdatedCallback, &engine::wkeOnPaintUpdated>},
    {kDidCreateScriptContextKey, &unregisterAndRelease<wkeDidCreateScriptContextCallback,
                                                       &engine::wkeOnDidCreateScriptContext>},
    {kWillReleaseScriptContextKey, &unregisterAndRelease<wkeWillReleaseScriptContextCallback,
                                                         &engine::wkeOnWillReleaseScriptContext>},
    {kResponseKey, &unregisterAndRelease<wkeNetResponseCallback, &engine::wkeNetOnResponse>},
    {kMouseOverUrlChangedKey,
     &unregisterAndRelease<wkeMouseOverUrlChangedCallback, &engine::wkeOnMouseOverUrlChanged>},
    {kWillMediaLoadKey,
     &unregisterAndRelease<wkeWillMediaLoadCallback, &engine::wkeOnWillMediaLoad>},
    {kShowDevtoolsKey, &releaseOnly<wkeOnShowDevtoolsCallback>},
    {kFaviconKey, &releaseOnly<wkeNetGetFaviconCallback>},
    {kCookieVisitorKey, &releaseOnly<wkeCookieVisitor>},
};

// Adapters of URL requests: the engine may call them until a request ends, which the view does
// not learn, so they are kept for the rest of the run.
std::mutex g_requestAdaptersMutex;
// A shared_ptr<void> remembers how to delete the real type, so adapters of different callbacks fit
// in one list. When the vector grows it moves its elements, but the adapters stay where they are
// on the heap, and the pointers the engine holds stay valid.
std::vector<std::shared_ptr<void>> g_requestAdapters;

// Gives startUrlRequest the pointer for one callback field. An empty handler gives null and leaves
// the list as it is.
template <class Callback>
const Callback* keepRequestAdapter(EventHandler<Callback> handler) {
    if (!handler) {
        return nullptr;
    }
    auto adapter = std::make_shared<Adapter<Callback>>(std::move(handler));
    // Taken before the move into the list, which leaves the local pointer empty.
    const Callback* callback = adapter.get();
    // The list is shared by the views of the whole program, so growing it needs the lock.
    std::lock_guard lock(g_requestAdaptersMutex);
    g_requestAdapters.push_back(std::move(adapter));
    return callback;
}

// Null is turned into an empty string here because constructing a std::string from a null pointer
// is not allowed.
std::string copyText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The terminator is added as a counted character, so a text of two units comes back with size 3.
// Null gives size 0, which lets callers of getTitleW and getCookieW tell a missing text from an
// empty one of size 1.
std::u16string copyWide(const char16_t* text) {
    if (text == nullptr) {
        return {};
    }
    std::u16string copy(text);
    copy.push_back(u'\0');
    return copy;
}

// Key flags of a key message: 0x4000 when the key was already down, 0x0100 for an extended key.
unsigned keyFlags(LParam lParam) {
    // Example: lParam 0x41000001 has bits 30 and 24 set and gives 0x4100. The repeat count in the
    // low bits is ignored.
    const auto bits = static_cast<std::uint32_t>(lParam);
    unsigned flags = 0;
    if (bits & (1u << 30)) {
        flags |= 0x4000;
    }
    if (bits & (1u << 24)) {
        flags |= 0x0100;
    }
    return flags;
}

// The button and modifier bits of wParam.
unsigned mouseFlags(WParam wParam) {
    // WM_MOUSEWHEEL keeps its delta in the high half of wParam; the mask removes it, so the same
    // function serves clicks and the wheel.
    return static_cast<unsigned>(wParam) &
           (win::MK_LBUTTON | win::MK_RBUTTON | win::MK_SHIFT | win::MK_CONTROL | win::MK_MBUTTON);
}

// Positions are signed 16-bit halves, so that a captured mouse left of or above the host gives
// negative coordinates.
Point pointFrom(LParam lParam) {
    // Example: lParam 0xFFF60014 has the low half 0x0014 and the high half 0xFFF6, which gives the
    // point (20, -10). Read as unsigned, the second value would be 65526.
    const auto bits = static_cast<std::uintptr_t>(lParam);
    return Point{signedLoWord(bits), signedHiWord(bits)};
}

// Writes the lowest byte first, whatever the byte order of the machine: 0x12345678 in 4 bytes
// becomes 78 56 34 12. The index is not checked, so the caller has to make sure that offset plus
// bytes lies inside the string.
void putLe(std::string& out, std::size_t offset, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFFu);
    }
}

}  // namespace

// --- Host window ------------------------------------------------------------------------------

LResult BrowserView::handleMessage(WindowHandle window, MessageId message, WParam wParam,
                                   LParam lParam) {
    // Without a view there is no key store to read the earlier procedure from, so the default one
    // answers.
    if (m_view == nullptr) {
        return m_windows->defWindowProc(window, message, wParam, lParam);
    }
    const WindowProcedure previousProcedure =
        procedureFromWord(wordValue(engine::wkeGetUserKeyValue(m_view, kOldProcedureKey)));
    // Passes the message on unchanged to the procedure the host had before. The cases below decide
    // whether it runs: mostly it is called when the engine has declined the message, so that one
    // key press or click is not acted on twice.
    const auto previous = [&] {
        return m_windows->callWindowProc(previousProcedure, window, message, wParam, lParam);
    };

    switch (message) {
        case win::WM_PAINT: {
            // The engine brings its pixels up to date first, because the copy below takes them
            // from its device context as they are.
            engine::wkeRepaintIfNeeded(m_view);
            PaintStruct paint;
            // beginPaint and endPaint have to frame the copy even when nothing is copied. They
            // mark the area as painted; without them Windows would keep sending WM_PAINT.
            const DeviceContext target = m_windows->beginPaint(window, paint);
            const Rect client = m_windows->getClientRect(window);
            Rect area = client;
            // An empty paint rectangle leaves the whole client area to be copied, any other just
            // its overlap with the client area.
            if (paint.paint.left != paint.paint.right && paint.paint.top != paint.paint.bottom) {
                intersectRect(area, paint.paint, client);
            }
            if (area.width() != 0 && area.height() != 0) {
                const DeviceContext source = engine::wkeGetViewDC(m_view);
                // The view's picture starts at the corner of the client area, so the source
                // position is the offset from that corner. With a client area of 800 by 600 and a
                // paint rectangle of (100, 50, 300, 250), 200 by 200 pixels are copied from (100,
                // 50) to the same place.
                m_windows->bitBlt(target, area.left, area.top, area.width(), area.height(), source,
                                  area.left - client.left, area.top - client.top, win::SRCCOPY);
            }
            m_windows->endPaint(window, paint);
            return 0;
        }
        case win::WM_ERASEBKGND:
            // Tells Windows that the background is already erased. WM_PAINT covers the area with
            // the page anyway, and erasing before it would show as flicker.
            return 1;
        case win::WM_SIZE: {
            // Example: lParam 0x02580320 means 800 wide (0x0320) and 600 high (0x0258). The engine
            // gets the new size before the previous procedure runs, so code there already meets
            // the resized view.
            const auto bits = static_cast<std::uintptr_t>(lParam);
            engine::wkeResize(m_view, loWord(bits), hiWord(bits));
            engine::wkeRepaintIfNeeded(m_view);
            return previous();
        }
        case win::WM_KEYDOWN:
            // Keys go to the engine first. If it takes the key, the message ends here with 0; if
            // not, the host's earlier procedure gets its turn. The mouse, wheel and context menu
            // cases follow the same pattern.
            if (engine::wkeFireKeyDownEvent(m_view, static_cast<unsigned>(wParam), keyFlags(lParam),
                                            false)) {
                return 0;
            }
            return previous();
        case win::WM_KEYUP:
            if (engine::wkeFireKeyUpEvent(m_view, static_cast<unsigned>(wParam), keyFlags(lParam),
                                          false)) {
                return 0;
            }
            return previous();
        case win::WM_CHAR:
            // For WM_CHAR, wParam is a character and not a key code as in the two cases above,
            // which is why it goes to a separate engine event.
            if (engine::wkeFireKeyPressEvent(m_view, static_cast<unsigned>(wParam),
                                             keyFlags(lParam), false)) {
                return 0;
            }
            return previous();
        case win::WM_LBUTTONDOWN:
        case win::WM_MBUTTONDOWN:
        case win::WM_RBUTTONDOWN:
            // A click in the page should bring the keyboard with it. setFocus leads to
            // WM_SETFOCUS, whose case below tells the engine; a host that already has the focus is
            // left alone.
            if (m_windows->getFocus() != window) {
                m_windows->setFocus(window);
            }
            // The capture keeps moves and the button release coming while the pointer is dragged
            // outside the host, so a selection begun in the page can also end. Falling through
            // then sends the press itself to the engine.
            m_windows->setCapture(window);
            [[fallthrough]];
        case win::WM_MOUSEMOVE:
        case win::WM_LBUTTONDBLCLK:
        case win::WM_RBUTTONDBLCLK:
        case win::WM_MBUTTONDBLCLK:
        case win::WM_LBUTTONUP:
        case win::WM_MBUTTONUP:
        case win::WM_RBUTTONUP: {
            // Ends the capture taken when the button went down. It happens before the engine is
            // asked, so the mouse is given back whether or not the engine takes the event.
            if (message == win::WM_LBUTTONUP || message == win::WM_MBUTTONUP ||
                message == win::WM_RBUTTONUP) {
                m_windows->releaseCapture();
            }
            const Point point = pointFrom(lParam);
            if (engine::wkeFireMouseEvent(m_view, message, point.x, point.y, mouseFlags(wParam))) {
                return 0;
            }
            return previous();
        }
        case win::WM_CONTEXTMENU: {
            // The position arrives in screen coordinates, unlike that of the click messages, while
            // the engine is given positions within the host's client area.
            Point point = pointFrom(lParam);
            // (-1, -1): invoked from the keyboard, not at a point of the screen.
            if (point.x != -1 && point.y != -1) {
                m_windows->screenToClient(window, point);
            }
            if (engine::wkeFireContextMenuEvent(m_view, point.x, point.y, mouseFlags(wParam))) {
                return 0;
            }
            return previous();
        }
        case win::WM_MOUSEWHEEL: {
            // The wheel position is in screen coordinates as well. The delta is the signed high
            // half of wParam: 0xFF880000 gives -120, one notch towards the user.
            Point point = pointFrom(lParam);
            m_windows->screenToClient(window, point);
            const int delta = signedHiWord(wParam);
            if (engine::wkeFireMouseWheelEvent(m_view, point.x, point.y, delta,
                                               mouseFlags(wParam))) {
                return 0;
            }
            return previous();
        }
        case win::WM_SETFOCUS:
            // Both focus messages end here with 0, so the host's earlier procedure does not see
            // them.
            engine::wkeSetFocus(m_view);
            return 0;
        case win::WM_KILLFOCUS:
            engine::wkeKillFocus(m_view);
            return 0;
        case win::WM_IME_STARTCOMPOSITION:
            // The caret position has to be known to the input method before the message goes on,
            // because the later handling opens the composition window.
            placeInputMethod(window);
            return previous();
        case win::WM_NCHITTEST:
            // The flag comes from setResizable. Without it the previous procedure decides what
            // counts as border, as for an ordinary window.
            if (engine::wkeGetUserKeyValue(m_view, kResizableKey) != nullptr) {
                return hitTestBorder(window, lParam);
            }
            return previous();
        case win::WM_GETMINMAXINFO:
            // False means that the record has been filled in. The previous procedure is then
            // skipped, so that it cannot overwrite the values.
            if (!handleMinMaxInfo(window, lParam)) {
                return 0;
            }
            return previous();
        case win::WM_SETCURSOR: {
            LResult result = 0;
            // Once the engine has dealt with the cursor, the previous procedure must not run:
            // default handling would set the cursor of the window class over the one the page
            // asked for.
            if (engine::wkeFireWindowsMessage(m_view, window, win::WM_SETCURSOR, 0, 0, &result)) {
                return 0;
            }
            return previous();
        }
        case win::WM_DESTROY: {
            // The previous procedure runs while the view still exists. destroy then puts that
            // procedure back on the host and removes the property, so messages that follow, such
            // as WM_NCDESTROY, no longer come here. The result is saved first because it is
            // returned after the view is gone.
            const LResult result = previous();
            destroy();
            return result;
        }
        default:
            return previous();
    }
}

bool BrowserView::handleMinMaxInfo(WindowHandle /*window*/, LParam info) {
    if (m_view == nullptr) {
        return true;
    }
    const auto* block =
        static_cast<const RectBlock*>(engine::wkeGetUserKeyValue(m_view, kMaxRectKey));
    // True asks handleMessage to pass the message on. Without a rectangle from setMaxRect, the
    // size of a maximized host is left to the previous procedure.
    if (block == nullptr) {
        return true;
    }
    // info is the address of a record that Windows has already filled in. It is copied out,
    // changed in two fields and copied back, so the other fields keep their values.
    MinMaxInfo record;
    std::memcpy(&record, reinterpret_cast<const void*>(info), sizeof record);
    record.maxPosition = Point{block->left, block->top};
    // The block holds edges and Windows wants a size: edges 10, 20, 810, 620 give the position
    // (10, 20) and the size 800 by 600.
    record.maxSize = Point{block->right - block->left, block->bottom - block->top};
    std::memcpy(reinterpret_cast<void*>(info), &record, sizeof record);
    return false;
}

LResult BrowserView::hitTestBorder(WindowHandle window, LParam lParam) {
    // A maximized window has no border to drag, so the whole area belongs to the page.
    if (m_windows->isZoomed(window)) {
        return win::HTCLIENT;
    }
    // The message gives a screen position, while the strips below are measured from the corner of
    // the client area.
    Point point = pointFrom(lParam);
    m_windows->screenToClient(window, point);
    const Rect client = m_windows->getClientRect(window);
    const int w = client.width();
    const int h = client.height();
    // The border is 5 pixels wide; the bottom-right grip is 10 by 10 and the right and bottom
    // edges stop where it begins.
    const struct {
        Rect rect;
        LResult code;
    } borders[] = {
        {{5, 0, w - 5, 5}, win::HTTOP},        {{0, 5, 5, h - 5}, win::HTLEFT},
        {{w - 5, 5, w, h - 10}, win::HTRIGHT}, {{5, h - 5, w - 10, h}, win::HTBOTTOM},
        {{0, 0, 5, 5}, win::HTTOPLEFT},        {{0, h - 5, 5, h}, win::HTBOTTOMLEFT},
        {{w - 5, 0, w, 5}, win::HTTOPRIGHT},   {{w - 10, h - 10, w, h}, win::HTBOTTOMRIGHT},
    };
    // The first match wins. In a client area of 200 by 100, (197, 50) lies in the strip (195, 5,
    // 200, 90) and gives HTRIGHT, (197, 95) lies in the grip (190, 90, 200, 100) and gives
    // HTBOTTOMRIGHT, and (100, 50) matches nothing and stays with the page. With a border code
    // Windows does the resizing itself, even for a host without a frame.
    for (const auto& border : borders) {
        if (pointInRect(border.rect, point)) {
            return border.code;
        }
    }
    return win::HTCLIENT;
}

// Has to run while the view exists, because each release reads the view's key store. Keys without
// an adapter are passed over, so a second call has no effect. The paint adapter goes too, so after
// this the engine no longer reports new pixels to the host.
void BrowserView::releaseHandlers() {
    if (m_view == nullptr) {
        return;
    }
    for (const HandlerKey& entry : kHandlerKeys) {
        entry.release(m_view, entry.key);
    }
}

void BrowserView::startEngine() {
    // The engine's own state decides, so a later view finds it started and returns at once.
    if (engine::wkeIsInitialize()) {
        return;
    }
    engine::wkeInitialize();
    // The hook is bound to the current thread, so the view that starts the engine has to be
    // created on the thread whose message loop serves the hosts. The check of the handle keeps a
    // second hook from being installed beside the first.
    if (g_tabKeyHook == 0) {
        g_tabKeyHook = m_windows->setWindowsHookEx(win::WH_GETMESSAGE, &BrowserView::tabKeyHook,
                                                   m_windows->getCurrentThreadId());
    }
}

// True means that this call made a view. Host 0 gives a view without a window: no paint adapter,
// no change of procedure and no initial size. False comes back when the object already has a view,
// when the handle is not a window or when the engine gives no view, and m_view is then as it was.
bool BrowserView::createInWindow(WindowHandle hostWindow, bool transparent) {
    startEngine();
    if (m_view != nullptr) {
        return false;
    }
    if (hostWindow == 0) {
        m_view = engine::wkeCreateWebView();
        return m_view != nullptr;
    }
    if (!m_windows->isWindow(hostWindow)) {
        return false;
    }
    wkeWebView view = engine::wkeCreateWebView();
    if (view == nullptr) {
        return false;
    }
    // Set before the rest of the setup because takeOverHost stores the old procedure through
    // m_view, and messages that arrive after it need the view.
    m_view = view;
    engine::wkeSetUserKeyValue(view, kHostKey, word(static_cast<std::intptr_t>(hostWindow)));
    engine::wkeSetHandle(view, hostWindow);

    // The lambda captures the window system and not this object. The host handle travels as the
    // callback's parameter, so onPaintUpdated can be static and needs nothing else from the view.
    WindowSystem* windows = m_windows;
    auto* paintAdapter = new Adapter<wkePaintUpdatedCallback>(
        [windows](wkeWebView v, void* param, DeviceContext dc, int x, int y, int cx, int cy) {
            onPaintUpdated(*windows, v, param, dc, x, y, cx, cy);
        });
    engine::wkeOnPaintUpdated(view, paintAdapter, word(static_cast<std::intptr_t>(hostWindow)));
    // From here the key store is the one place that knows the adapter; releaseHandlers finds it
    // under this key, unregisters it and deletes it.
    engine::wkeSetUserKeyValue(view, kPaintUpdateKey, paintAdapter);

    if (transparent) {
        engine::wkeSetTransparent(view, true);
        // Adds the layered bit to the styles the host already has. onPaintUpdated tests this same
        // bit to choose between updateLayeredWindow and an ordinary repaint, so the two places
        // have to agree.
        const std::intptr_t style = m_windows->getWindowLongPtr(hostWindow, win::GWL_EXSTYLE);
        m_windows->setWindowLongPtr(hostWindow, win::GWL_EXSTYLE, style | win::WS_EX_LAYERED);
    } else {
        engine::wkeSetTransparent(view, false);
    }

    // The host's messages reach handleMessage from this call on, so the view, its handle and its
    // paint adapter are set up before it.
    takeOverHost(hostWindow);

    // WM_SIZE comes when a size changes, so a view put into a window that already has its size has
    // to be told once here.
    const Rect client = m_windows->getClientRect(hostWindow);
    engine::wkeResize(view, client.width(), client.height());
    return true;
}

void BrowserView::takeOverHost(WindowHandle hostWindow) {
    const std::intptr_t ours = procedureWord(&BrowserView::hostWindowProc);
    // If our procedure is already installed, saving it as the previous one would make
    // handleMessage pass messages to itself without end.
    if (m_windows->getWindowLongPtr(hostWindow, win::GWL_WNDPROC) == ours) {
        return;
    }
    const std::intptr_t previous = m_windows->setWindowLongPtr(hostWindow, win::GWL_WNDPROC, ours);
    engine::wkeSetUserKeyValue(m_view, kOldProcedureKey, word(previous));
    // hostWindowProc is static and finds its object through this property alone. The object must
    // therefore stay at its address until destroy has removed the property.
    m_windows->setProp(hostWindow, kThisProperty, this);
}

void BrowserView::placeInputMethod(WindowHandle window) {
    // Example: a caret at (10, 20), 1 wide and 16 high, gives the position (10, 36), just below
    // it, and the area (10, 20, 11, 36). CFS_EXCLUDE asks the input method to keep its window off
    // that area, so the line being typed stays visible.
    const wkeRect caret = engine::wkeGetCaretRect(m_view);
    const Point position{caret.x, caret.y + caret.h};
    const Rect area{caret.x, caret.y, caret.x + caret.w, caret.y + caret.h};
    CandidateForm candidate;
    candidate.index = 0;
    candidate.style = win::CFS_EXCLUDE;
    candidate.currentPos = position;
    candidate.area = area;
    CompositionForm composition;
    composition.style = win::CFS_EXCLUDE;
    composition.currentPos = position;
    composition.area = area;
    // A context taken with immGetContext has to be given back with immReleaseContext, so there
    // must be no return between the two.
    const InputContext context = m_windows->immGetContext(window);
    m_windows->immSetCandidateWindow(context, candidate);
    m_windows->immSetCompositionWindow(context, composition);
    m_windows->immReleaseContext(window, context);
}

// Reached by a direct call or from WM_DESTROY; whichever comes second finds no view and returns.
// What lives in the key store has to be read and freed while the view exists, which is why the
// view itself is destroyed last.
void BrowserView::destroy() {
    if (m_view == nullptr) {
        return;
    }
    // These blocks come from the window system's heapAlloc, so they go back to the same heap and
    // not through delete. Keys that were not set give null and are skipped.
    for (const char* key : {kMaxRectKey, kTrackMaxSizeKey, kTrackMinSizeKey}) {
        if (void* block = engine::wkeGetUserKeyValue(m_view, key)) {
            m_windows->heapFree(block);
        }
    }
    const auto host =
        static_cast<WindowHandle>(wordValue(engine::wkeGetUserKeyValue(m_view, kHostKey)));
    const std::intptr_t previous = wordValue(engine::wkeGetUserKeyValue(m_view, kOldProcedureKey));
    // The host may already be gone when destroy is called directly; then there is no procedure or
    // property to restore.
    if (m_windows->isWindow(host)) {
        // Zero means that no earlier procedure was stored for this view, and a window cannot run
        // with none.
        if (previous != 0) {
            m_windows->setWindowLongPtr(host, win::GWL_WNDPROC, previous);
        }
        m_windows->removeProp(host, kThisProperty);
    }
    // Unregisters the callbacks before the view is torn down, so the engine cannot call into a
    // deleted adapter while it does so.
    releaseHandlers();
    engine::wkeSetHandle(m_view, 0);
    engine::wkeDestroyWebView(m_view);
    m_view = nullptr;
}

// Installed on the host as its window procedure. It belongs to no object, so the property tells it
// which view serves the window. Messages that come before takeOverHost has set the property, or
// after destroy has removed it, get the default handling.
LResult BrowserView::hostWindowProc(WindowSystem& windows, WindowHandle window, MessageId message,
                                    WParam wParam, LParam lParam) {
    auto* self = static_cast<BrowserView*>(windows.getProp(window, kThisProperty));
    if (self == nullptr) {
        return windows.defWindowProc(window, message, wParam, lParam);
    }
    return self->handleMessage(window, message, wParam, lParam);
}

LResult BrowserView::tabKeyHook(WindowSystem& windows, int code, WParam wParam, LParam lParam) {
    // Windows asks hooks to pass on negative codes untouched. PM_REMOVE restricts the work to
    // messages really taken off the queue; a peek that leaves the message there would bring the
    // same key press here again.
    if (code >= 0 && wParam == win::PM_REMOVE && lParam != 0) {
        const auto& message = *reinterpret_cast<const Message*>(lParam);
        if (message.message == win::WM_KEYDOWN && message.wParam == win::VK_TAB) {
            // The Tab press goes from here straight to its window, ahead of whatever the program's
            // message loop does with the key.
            windows.translateMessage(message);
            windows.dispatchMessage(message);
        }
    }
    // Runs on each path, so that other hooks in the chain still get the message.
    return windows.callNextHookEx(g_tabKeyHook, code, wParam, lParam);
}

HookHandle BrowserView::tabKeyHookHandle() {
    return g_tabKeyHook;
}

// Forgets the handle but does not remove the hook. The next startEngine that has to initialize the
// engine will then install a hook again.
void BrowserView::forgetTabKeyHookForTesting() {
    g_tabKeyHook = 0;
}

void BrowserView::onPaintUpdated(WindowSystem& windows, wkeWebView /*view*/, void* hostWindow,
                                 DeviceContext dc, int x, int y, int cx, int cy) {
    const auto host = static_cast<WindowHandle>(wordValue(hostWindow));
    // An ordinary host paints through WM_PAINT, so it is enough to mark the changed part: x 10, y
    // 20, cx 30, cy 40 marks (10, 20, 40, 60). A layered host is handed its picture directly, as
    // below. The style is read at each call, so the choice follows the window as it is now.
    if ((windows.getWindowLongPtr(host, win::GWL_EXSTYLE) & win::WS_EX_LAYERED) == 0) {
        // The next WM_PAINT copies the pixels.
        const Rect changed{x, y, x + cx, y + cy};
        windows.invalidateRect(host, &changed, true);
        return;
    }
    BitmapInfo info;
    // The size comes from the bitmap in the engine's device context and not from cx and cy,
    // because the call below replaces the whole picture and not just the changed part.
    windows.getBitmapInfo(windows.getCurrentBitmap(dc), info);
    const Size size{info.width, info.height};
    const DeviceContext screen = windows.getDC(host);
    BlendFunction blend;
    blend.blendOp = win::AC_SRC_OVER;
    blend.blendFlags = 0;
    // 255 adds no fading of the window as a whole; the transparency comes from the alpha of each
    // pixel.
    blend.sourceConstantAlpha = 255;
    blend.alphaFormat = win::AC_SRC_ALPHA;
    const Point origin{0, 0};
    if (!windows.updateLayeredWindow(host, screen, nullptr, &size, dc, &origin, 0, &blend,
                                     win::ULW_ALPHA)) {
        // Retried once from a copy in a bitmap of our own.
        const DeviceContext memory = windows.createCompatibleDC(screen);
        PixelBitmap* bitmap = windows.createCompatibleBitmap(screen, size.cx, size.cy);
        // The bitmap that was selected before is kept and put back later. GDI does not delete a
        // bitmap while it is selected into a device context, so the clean-up has to select, then
        // delete the bitmap, then delete the context.
        PixelBitmap* previous = windows.selectBitmap(memory, bitmap);
        windows.bitBlt(memory, 0, 0, size.cx, size.cy, dc, 0, 0, win::SRCCOPY | win::CAPTUREBLT);
        windows.updateLayeredWindow(host, screen, nullptr, &size, memory, &origin, 0, &blend,
                                    win::ULW_ALPHA);
        windows.selectBitmap(memory, previous);
        windows.deleteBitmap(bitmap);
        windows.deleteDC(memory);
    }
    // Pairs with getDC above and is reached whether or not the second attempt was needed.
    windows.releaseDC(host, screen);
}

// --- Handlers ---------------------------------------------------------------------------------

namespace {

// Replaces the adapter under `key` by one for `handler` and tells the engine through
// `registration` (null: the handler was empty, the event is unregistered).
template <class Callback, class Registration>
void replaceAdapter(wkeWebView view, const char* key, EventHandler<Callback> handler,
                    Registration registration) {
    if (Adapter<Callback>* old = adapterAt<Callback>(view, key)) {
        delete old;
    }
    // An empty handler must not be wrapped, since calling it would throw. The key is left null, so
    // a later release has nothing to delete.
    if (!handler) {
        engine::wkeSetUserKeyValue(view, key, nullptr);
        registration(static_cast<const Callback*>(nullptr));
        return;
    }
    auto* adapter = new Adapter<Callback>(std::move(handler));
    // Stored before the engine learns of it, so the adapter already has an owner if the engine
    // calls back during the registration.
    engine::wkeSetUserKeyValue(view, key, adapter);
    registration(static_cast<const Callback*>(adapter));
}

}  // namespace

// The common path of the setters below. Without a view the handler is dropped and not kept for
// later, so handlers have to be set after createInWindow has succeeded. The lambda adds the view
// and param to the engine's function, which leaves replaceAdapter free of those details and lets
// the one-off calls further down use it too.
template <class Callback>
void BrowserView::registerHandler(const char* key, EventHandler<Callback> handler, void* param,
                                  void (*registration)(wkeWebView, const Callback*, void*)) {
    if (m_view == nullptr) {
        return;
    }
    wkeWebView view = m_view;
    replaceAdapter<Callback>(view, key, std::move(handler), [&](const Callback* callback) {
        registration(view, callback, param);
    });
}

// This and the following setters each pair a key with an engine function. Setting a handler again
// replaces the earlier one, and an empty handler switches the event off. A new setter also needs
// its row in kHandlerKeys, with the same callback type.
void BrowserView::setTitleChangedHandler(TitleChangedHandler handler, void* param) {
    registerHandler<wkeTitleChangedCallback>(kTitleChangeKey, std::move(handler), param,
                                             &engine::wkeOnTitleChanged);
}
void BrowserView::setUrlChangedHandler(UrlChangedHandler handler, void* param) {
    registerHandler<wkeURLChangedCallback>(kUrlChangeKey, std::move(handler), param,
                                           &engine::wkeOnURLChanged);
}
// Has a key and a callback type of its own, so it can be registered beside the handler of
// setUrlChangedHandler without replacing it.
void BrowserView::setUrlChanged2Handler(UrlChanged2Handler handler, void* param) {
    registerHandler<wkeURLChangedCallback2>(kUrlChange2Key, std::move(handler), param,
                                            &engine::wkeOnURLChanged2);
}
void BrowserView::setAlertBoxHandler(AlertBoxHandler handler, void* param) {
    registerHandler<wkeAlertBoxCallback>(kAlertBoxKey, std::move(handler), param,
                                         &engine::wkeOnAlertBox);
}
void BrowserView::setConfirmBoxHandler(ConfirmBoxHandler handler, void* param) {
    registerHandler<wkeConfirmBoxCallback>(kConfirmBoxKey, std::move(handler), param,
                                           &engine::wkeOnConfirmBox);
}
void BrowserView::setPromptBoxHandler(PromptBoxHandler handler, void* param) {
    registerHandler<wkePromptBoxCallback>(kPromptBoxKey, std::move(handler), param,
                                          &engine::wkeOnPromptBox);
}
void BrowserView::setNavigationHandler(NavigationHandler handler, void* param) {
    registerHandler<wkeNavigationCallback>(kNavigationKey, std::move(handler), param,
                                           &engine::wkeOnNavigation);
}
void BrowserView::setCreateViewHandler(CreateViewHandler handler, void* param) {
    registerHandler<wkeCreateViewCallback>(kCreateViewKey, std::move(handler), param,
                                           &engine::wkeOnCreateView);
}
void BrowserView::setDocumentReadyHandler(DocumentReadyHandler handler, void* param) {
    registerHandler<wkeDocumentReadyCallback>(kDocumentReadyKey, std::move(handler), param,
                                              &engine::wkeOnDocumentReady);
}
// Kept apart from setDocumentReadyHandler in the same way: both may be set at once, each under its
// own key.
void BrowserView::setDocumentReady2Handler(DocumentReady2Handler handler, void* param) {
    registerHandler<wkeDocumentReady2Callback>(kDocumentReady2Key, std::move(handler), param,
                                               &engine::wkeOnDocumentReady2);
}
void BrowserView::setLoadingFinishHandler(LoadingFinishHandler handler, void* param) {
    registerHandler<wkeLoadingFinishCallback>(kLoadingFinishKey, std::move(handler), param,
                                              &engine::wkeOnLoadingFinish);
}
void BrowserView::setDownloadHandler(DownloadHandler handler, void* param) {
    registerHandler<wkeDownloadCallback>(kDownloadKey, std::move(handler), param,
                                         &engine::wkeOnDownload);
}
void BrowserView::setConsoleHandler(ConsoleHandler handler, void* param) {
    registerHandler<wkeConsoleCallback>(kConsoleKey, std::move(handler), param,
                                        &engine::wkeOnConsole);
}
void BrowserView::setLoadUrlBeginHandler(LoadUrlBeginHandler handler, void* param) {
    registerHandler<wkeLoadUrlBeginCallback>(kLoadUrlBeginKey, std::move(handler), param,
                                             &engine::wkeOnLoadUrlBegin);
}
void BrowserView::setLoadUrlEndHandler(LoadUrlEndHandler handler, void* param) {
    registerHandler<wkeLoadUrlEndCallback>(kLoadUrlEndKey, std::move(handler), param,
                                           &engine::wkeOnLoadUrlEnd);
}
void BrowserView::setDidCreateScriptContextHandler(DidCreateScriptContextHandler handler,
                                                   void* param) {
    registerHandler<wkeDidCreateScriptContextCallback>(kDidCreateScriptContextKey,
                                                       std::move(handler), param,
                                                       &engine::wkeOnDidCreateScriptContext);
}
void BrowserView::setWillReleaseScriptContextHandler(WillReleaseScriptContextHandler handler,
                                                     void* param) {
    registerHandler<wkeWillReleaseScriptContextCallback>(kWillReleaseScriptContextKey,
                                                         std::move(handler), param,
                                                         &engine::wkeOnWillReleaseScriptContext);
}
void BrowserView::setResponseHandler(ResponseHandler handler, void* param) {
    registerHandler<wkeNetResponseCallback>(kResponseKey, std::move(handler), param,
                                            &engine::wkeNetOnResponse);
}
void BrowserView::setMouseOverUrlChangedHandler(MouseOverUrlChangedHandler handler, void* param) {
    registerHandler<wkeMouseOverUrlChangedCallback>(kMouseOverUrlChangedKey, std::move(handler),
                                                    param, &engine::wkeOnMouseOverUrlChanged);
}
void BrowserView::setWillMediaLoadHandler(WillMediaLoadHandler handler, void* param) {
    registerHandler<wkeWillMediaLoadCallback>(kWillMediaLoadKey, std::move(handler), param,
                                              &engine::wkeOnWillMediaLoad);
}

// Asks the engine at once and does not register for later events: the engine call is made inside
// replaceAdapter, after the visitor is stored. An empty visitor still leads to the call, with a
// null callback.
void BrowserView::visitAllCookies(CookieVisitor visitor, void* param) {
    if (m_view == nullptr) {
        return;
    }
    wkeWebView view = m_view;
    replaceAdapter<wkeCookieVisitor>(view, kCookieVisitorKey, std::move(visitor),
                                     [&](const wkeCookieVisitor* callback) {
                                         engine::wkeVisitAllCookie(view, param, callback);
                                     });
}

void BrowserView::showDevtoolsW(const std::u16string& path, ShowDevtoolsHandler handler,
                                void* param) {
    if (m_view == nullptr) {
        return;
    }
    // The engine call runs inside replaceAdapter. It is made with or without a handler; without
    // one the callback is null.
    wkeWebView view = m_view;
    replaceAdapter<wkeOnShowDevtoolsCallback>(
        view, kShowDevtoolsKey, std::move(handler), [&](const wkeOnShowDevtoolsCallback* callback) {
            engine::wkeShowDevtools(view, engineWideAddress(path), callback, param);
        });
}

void BrowserView::showDevtools(std::string_view path, ShowDevtoolsHandler handler, void* param) {
    // The converted path is a temporary that lives until showDevtoolsW returns, so its address is
    // valid during the engine call.
    showDevtoolsW(toEngineWide(path), std::move(handler), param);
}

int BrowserView::getFavicon(FaviconHandler handler, void* param) {
    if (m_view == nullptr) {
        return 0;
    }
    wkeWebView view = m_view;
    // Filled in by the lambda, which replaceAdapter runs before it returns, with or without a
    // handler, so the engine's answer is there at the return statement. A missing view gives 0 as
    // well.
    int result = 0;
    replaceAdapter<wkeNetGetFaviconCallback>(
        view, kFaviconKey, std::move(handler), [&](const wkeNetGetFaviconCallback* callback) {
            result = engine::wkeNetGetFavicon(view, callback, param);
        });
    return result;
}

int BrowserView::startUrlRequest(wkeWebUrlRequestPtr request, void* param,
                                 UrlRequestRedirectHandler redirect,
                                 UrlRequestResponseHandler response, UrlRequestDataHandler data,
                                 UrlRequestFailHandler failure, UrlRequestFinishHandler finish) {
    // Checked before the handlers are wrapped, so a call without a view adds nothing to the list
    // that lives for the rest of the run.
    if (m_view == nullptr) {
        return 0;
    }
    // The values go into the fields by position, so their order here must follow the struct. An
    // empty handler gives a null field. The adapters outlive this call, the struct that points to
    // them does not.
    wkeUrlRequestCallbacks callbacks{
        keepRequestAdapter<wkeOnUrlRequestWillRedirectCallback>(std::move(redirect)),
        keepRequestAdapter<wkeOnUrlRequestDidReceiveResponseCallback>(std::move(response)),
        keepRequestAdapter<wkeOnUrlRequestDidReceiveDataCallback>(std::move(data)),
        keepRequestAdapter<wkeOnUrlRequestDidFailCallback>(std::move(failure)),
        keepRequestAdapter<wkeOnUrlRequestDidFinishLoadingCallback>(std::move(finish)),
    };
    return engine::wkeNetStartUrlRequest(m_view, request, param, &callbacks);
}

// --- Sizes of borderless hosts ----------------------------------------------------------------

template <class Block>
Block* BrowserView::userBlock(const char* key) {
    // Gives the block under the key and makes it on first use, so later calls overwrite the values
    // in place. A key must be used with one Block type, since the cast is not checked. Null, for a
    // missing view or failed allocation, makes the setters below do nothing.
    if (m_view == nullptr) {
        return nullptr;
    }
    if (void* existing = engine::wkeGetUserKeyValue(m_view, key)) {
        return static_cast<Block*>(existing);
    }
    // Taken from the window system's heap because destroy frees it with heapFree; memory from new
    // would not match.
    void* memory = m_windows->heapAlloc(sizeof(Block), true);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* block = new (memory) Block{};
    engine::wkeSetUserKeyValue(m_view, key, block);
    return block;
}

// Takes a position and a size. The values have their effect when Windows next asks with
// WM_GETMINMAXINFO, so a host that is already maximized does not move by this call alone.
void BrowserView::setMaxRect(int x, int y, int width, int height) {
    if (auto* block = userBlock<RectBlock>(kMaxRectKey)) {
        *block = RectBlock{x, y, x + width, y + height};
    }
}

void BrowserView::setResizable(bool resizable) {
    if (m_view != nullptr) {
        // False is stored as the word 0, which is a null pointer, and null is what handleMessage
        // tests for.
        engine::wkeSetUserKeyValue(m_view, kResizableKey, word(resizable ? 1 : 0));
    }
}

void BrowserView::setTrackMaxSize(int width, int height) {
    if (auto* block = userBlock<SizeBlock>(kTrackMaxSizeKey)) {
        *block = SizeBlock{width, height};
    }
}

void BrowserView::setTrackMinSize(int width, int height) {
    if (auto* block = userBlock<SizeBlock>(kTrackMinSizeKey)) {
        *block = SizeBlock{width, height};
    }
}

// --- Operations -------------------------------------------------------------------------------

WindowHandle BrowserView::getHostWindow() {
    return m_view != nullptr ? engine::wkeGetHostHWND(m_view) : 0;
}

// Gives the engine's bytes as they are, whereas getUrl and getTitle convert theirs.
std::string BrowserView::getSource() {
    return m_view != nullptr ? copyText(engine::wkeGetSource(m_view)) : std::string();
}

// Only the value is converted; the Raw form below passes both texts as given, and such pairs recur
// further down. The std::string copies are needed because a string_view need not end in a zero,
// and the temporaries live until the engine call returns.
void BrowserView::setDebugConfig(std::string_view name, std::string_view value) {
    if (m_view != nullptr) {
        engine::wkeSetDebugConfig(m_view, std::string(name).c_str(), toEngineUtf8(value).c_str());
    }
}

void BrowserView::setDebugConfigRaw(std::string_view name, std::string_view value) {
    if (m_view != nullptr) {
        engine::wkeSetDebugConfig(m_view, std::string(name).c_str(), std::string(value).c_str());
    }
}

void BrowserView::setLocalPictures(std::string_view folder, std::string_view webHost) {
    if (m_view != nullptr) {
        engine::wkeSetLocalPictures(m_view, std::string(folder).c_str(),
                                    std::string(webHost).c_str());
    }
}

// Defines a method that forwards one switch to the engine and ignores the call when there is no
// view, so a setting made too early is lost and not kept. The two macros after it do the same for
// commands and queries; a query without a view gives the zero value of its type, such as false or
// 0.
#define NIVRA_VIEW_FLAG(operation, function)   \
    void BrowserView::operation(bool enable) { \
        if (m_view != nullptr) {               \
            engine::function(m_view, enable);  \
        }                                      \
    }
NIVRA_VIEW_FLAG(setNavigationToNewWindowEnable, wkeSetNavigationToNewWindowEnable)
NIVRA_VIEW_FLAG(setMouseEnabled, wkeSetMouseEnabled)
NIVRA_VIEW_FLAG(setTouchEnabled, wkeSetTouchEnabled)
NIVRA_VIEW_FLAG(setNpapiPluginsEnabled, wkeSetNpapiPluginsEnabled)
NIVRA_VIEW_FLAG(setHeadlessEnabled, wkeSetHeadlessEnabled)
NIVRA_VIEW_FLAG(setDragEnable, wkeSetDragEnable)
NIVRA_VIEW_FLAG(setDragDropEnable, wkeSetDragDropEnable)
NIVRA_VIEW_FLAG(setMemoryCacheEnable, wkeSetMemoryCacheEnable)
NIVRA_VIEW_FLAG(setCookieEnabled, wkeSetCookieEnabled)
NIVRA_VIEW_FLAG(setEditable, wkeSetEditable)
NIVRA_VIEW_FLAG(setCspCheckEnable, wkeSetCspCheckEnable)
#undef NIVRA_VIEW_FLAG

#define NIVRA_VIEW_ACTION(operation, function) \
    void BrowserView::operation() {            \
        if (m_view != nullptr) {               \
            engine::function(m_view);          \
        }                                      \
    }
NIVRA_VIEW_ACTION(sleep, wkeSleep)
NIVRA_VIEW_ACTION(wake, wkeWake)
NIVRA_VIEW_ACTION(stopLoading, wkeStopLoading)
NIVRA_VIEW_ACTION(reload, wkeReload)
NIVRA_VIEW_ACTION(pageSelectAll, wkeEditorSelectAll)
NIVRA_VIEW_ACTION(pageUnselect, wkeEditorUnSelect)
NIVRA_VIEW_ACTION(pageCopy, wkeEditorCopy)
NIVRA_VIEW_ACTION(pageCut, wkeEditorCut)
NIVRA_VIEW_ACTION(pagePaste, wkeEditorPaste)
NIVRA_VIEW_ACTION(pageDelete, wkeEditorDelete)
NIVRA_VIEW_ACTION(pageUndo, wkeEditorUndo)
NIVRA_VIEW_ACTION(pageRedo, wkeEditorRedo)
NIVRA_VIEW_ACTION(setFocus, wkeSetFocus)
NIVRA_VIEW_ACTION(killFocus, wkeKillFocus)
#undef NIVRA_VIEW_ACTION

#define NIVRA_VIEW_QUERY(Result, operation, function)                   \
    Result BrowserView::operation() {                                   \
        return m_view != nullptr ? engine::function(m_view) : Result{}; \
    }
NIVRA_VIEW_QUERY(bool, isAwake, wkeIsAwake)
NIVRA_VIEW_QUERY(bool, isLoading, wkeIsLoading)
NIVRA_VIEW_QUERY(bool, isLoadingSucceeded, wkeIsLoadingSucceeded)
NIVRA_VIEW_QUERY(bool, isLoadingFailed, wkeIsLoadingFailed)
NIVRA_VIEW_QUERY(bool, isLoadingCompleted, wkeIsLoadingCompleted)
NIVRA_VIEW_QUERY(bool, isDocumentReady, wkeIsDocumentReady)
NIVRA_VIEW_QUERY(int, getWidth, wkeGetWidth)
NIVRA_VIEW_QUERY(int, getHeight, wkeGetHeight)
NIVRA_VIEW_QUERY(int, getContentWidth, wkeGetContentWidth)
NIVRA_VIEW_QUERY(int, getContentHeight, wkeGetContentHeight)
NIVRA_VIEW_QUERY(bool, canGoBack, wkeCanGoBack)
NIVRA_VIEW_QUERY(bool, goBack, wkeGoBack)
NIVRA_VIEW_QUERY(bool, canGoForward, wkeCanGoForward)
NIVRA_VIEW_QUERY(bool, goForward, wkeGoForward)
NIVRA_VIEW_QUERY(DeviceContext, getViewDC, wkeGetViewDC)
NIVRA_VIEW_QUERY(bool, isCookieEnabled, wkeIsCookieEnabled)
NIVRA_VIEW_QUERY(float, getMediaVolume, wkeGetMediaVolume)
NIVRA_VIEW_QUERY(jsExecState, getGlobalExec, wkeGlobalExec)
NIVRA_VIEW_QUERY(float, getZoomFactor, wkeGetZoomFactor)
NIVRA_VIEW_QUERY(int, getCursorInfoType, wkeGetCursorInfoType)
NIVRA_VIEW_QUERY(wkeWebFrameHandle, getMainFrame, wkeWebFrameGetMainFrame)
NIVRA_VIEW_QUERY(bool, isProcessingUserGesture, wkeIsProcessingUserGesture)
#undef NIVRA_VIEW_QUERY

void BrowserView::setProxy(std::int32_t type, std::string_view host, std::uint32_t port,
                           std::string_view userName, std::string_view password) {
    if (m_view == nullptr) {
        return;
    }
    // The record exists for this one engine call and is freed right after it. If the memory cannot
    // be had, the proxy stays as it was.
    void* memory = m_windows->heapAlloc(sizeof(wkeProxy), true);
    if (memory == nullptr) {
        return;
    }
    auto* proxy = new (memory) wkeProxy{};
    proxy->type = type;
    // Keeps the low 16 bits, the size of the port field: 8080 stays 8080, while 70000 becomes
    // 4464.
    proxy->port = static_cast<std::uint16_t>(port & 0xFFFFu);
    // Each text is cut to its field less one byte, so the zero fill terminates it.
    const auto put = [](char* field, std::size_t limit, std::string_view text) {
        // An empty text leaves its field at zeros, so a proxy without a login needs no special
        // case.
        if (text.empty()) {
            return;
        }
        const std::string utf8 = toEngineUtf8(text);
        std::memcpy(field, utf8.data(), utf8.size() < limit ? utf8.size() : limit);
    };
    put(proxy->hostname, sizeof proxy->hostname - 1, host);
    put(proxy->username, sizeof proxy->username - 1, userName);
    put(proxy->password, sizeof proxy->password - 1, password);
    engine::wkeSetViewProxy(m_view, proxy);
    m_windows->heapFree(memory);
}

std::string BrowserView::getViewName() {
    return m_view != nullptr ? copyText(engine::wkeGetName(m_view)) : std::string();
}

void BrowserView::setViewName(std::string_view name) {
    if (m_view != nullptr) {
        engine::wkeSetName(m_view, std::string(name).c_str());
    }
}

void BrowserView::setUserAgent(std::string_view userAgent) {
    // Converts and goes on to the wide form, which does the check for a view. The temporary lives
    // until that call is over.
    setUserAgentW(toEngineWide(userAgent));
}

void BrowserView::setUserAgentW(const std::u16string& userAgent) {
    if (m_view != nullptr) {
        engine::wkeSetUserAgentW(m_view, engineWideAddress(userAgent));
    }
}

std::string BrowserView::getUserAgent() {
    return m_view != nullptr ? copyText(engine::wkeGetUserAgent(m_view)) : std::string();
}

// Each line below makes two methods: the wide one calls the engine, the narrow one converts its
// text and calls the wide one, so the check for a view is written once. The converted text is a
// temporary that lasts through the engine call.
#define NIVRA_VIEW_WIDE(operation, wideOperation, function)       \
    void BrowserView::wideOperation(const std::u16string& text) { \
        if (m_view != nullptr) {                                  \
            engine::function(m_view, engineWideAddress(text));    \
        }                                                         \
    }                                                             \
    void BrowserView::operation(std::string_view text) {          \
        wideOperation(toEngineWide(text));                        \
    }
NIVRA_VIEW_WIDE(load, loadW, wkeLoadW)
NIVRA_VIEW_WIDE(loadUrl, loadUrlW, wkeLoadURLW)
NIVRA_VIEW_WIDE(loadHtml, loadHtmlW, wkeLoadHTMLW)
NIVRA_VIEW_WIDE(loadFile, loadFileW, wkeLoadFileW)
NIVRA_VIEW_WIDE(setCookieJarPath, setCookieJarPathW, wkeSetCookieJarPath)
NIVRA_VIEW_WIDE(setCookieJarFullPath, setCookieJarFullPathW, wkeSetCookieJarFullPath)
NIVRA_VIEW_WIDE(setLocalStorageFullPath, setLocalStorageFullPathW, wkeSetLocalStorageFullPath)
NIVRA_VIEW_WIDE(addPluginDirectory, addPluginDirectoryW, wkeAddPluginDirectory)
#undef NIVRA_VIEW_WIDE

void BrowserView::loadHtmlWithBaseUrl(std::string_view html, std::string_view baseUrl) {
    if (m_view != nullptr) {
        engine::wkeLoadHtmlWithBaseUrl(m_view, toEngineUtf8(html).c_str(),
                                       toEngineUtf8(baseUrl).c_str());
    }
}

// Makes the same engine call as loadHtmlWithBaseUrl but converts neither text.
void BrowserView::loadHtmlWithBaseUrlRaw(std::string_view html, std::string_view baseUrl) {
    if (m_view != nullptr) {
        engine::wkeLoadHtmlWithBaseUrl(m_view, std::string(html).c_str(),
                                       std::string(baseUrl).c_str());
    }
}

// The body goes over as a pointer and a length, so it may contain zero bytes and needs no
// terminator. The length has to fit an int.
void BrowserView::postUrlW(const std::u16string& url, std::string_view body) {
    if (m_view != nullptr) {
        engine::wkePostURLW(m_view, engineWideAddress(url), body.data(),
                            static_cast<int>(body.size()));
    }
}

void BrowserView::postUrl(std::string_view url, std::string_view body) {
    postUrlW(toEngineWide(url), body);
}

// Gives the bytes of the address as the engine holds them, while getUrl below passes the same text
// through fromEngineUtf8.
std::string BrowserView::getUrlRaw() {
    return m_view != nullptr ? copyText(engine::wkeGetURL(m_view)) : std::string();
}

std::string BrowserView::getUrl() {
    return m_view != nullptr ? fromEngineUtf8(engine::wkeGetURL(m_view)) : std::string();
}

std::string BrowserView::getTitle() {
    return m_view != nullptr ? fromEngineWide(engine::wkeGetTitleW(m_view)) : std::string();
}

// Goes through copyWide, so the terminator is counted: a title of 5 UTF-16 units gives a string of
// size 6, and a missing title or view gives size 0.
std::u16string BrowserView::getTitleW() {
    return m_view != nullptr ? copyWide(engine::wkeGetTitleW(m_view)) : std::u16string();
}

std::string BrowserView::getCookie() {
    return m_view != nullptr ? fromEngineUtf8(engine::wkeGetCookie(m_view)) : std::string();
}

// Counts the terminator as getTitleW does; getCookie above has no such extra character from
// copyWide.
std::u16string BrowserView::getCookieW() {
    return m_view != nullptr ? copyWide(engine::wkeGetCookieW(m_view)) : std::u16string();
}

void BrowserView::setCookieForUrl(std::string_view url, std::string_view cookie) {
    if (m_view != nullptr) {
        engine::wkeSetCookie(m_view, std::string(url).c_str(), std::string(cookie).c_str());
    }
}

void BrowserView::setMediaVolume(float volume) {
    if (m_view != nullptr) {
        engine::wkeSetMediaVolume(m_view, volume);
    }
}

// The result is 0 when there is no view, and the script does not run.
jsValue BrowserView::runScriptW(const std::u16string& script) {
    return m_view != nullptr ? engine::wkeRunJSW(m_view, engineWideAddress(script)) : 0;
}

jsValue BrowserView::runScript(std::string_view script) {
    return runScriptW(toEngineWide(script));
}

namespace {

// One answer's closure: the engine calls it once, and it goes with that call.
struct ScriptAnswer : wkeJsAnswerCallback {
    // Works like Adapter but owns itself: it is made for one call and deleted in call, not kept
    // under a key. Several scripts can therefore wait for their answers at the same time without
    // replacing each other.
    explicit ScriptAnswer(std::function<void(std::string)> take)
        : wkeJsAnswerCallback{&ScriptAnswer::call}, answer(std::move(take)) {}
    static void call(const wkeJsAnswerCallback* self, wkeWebView, void*, wkeString value) {
        // Takes ownership before anything else, so the closure is freed even if the answer
        // function throws. It is gone afterwards and must not be called again.
        std::unique_ptr<const ScriptAnswer> owned(static_cast<const ScriptAnswer*>(self));
        // A null value is not passed to the engine; the conversion below gets a null pointer in
        // place of a text.
        const char16_t* wide = value != nullptr ? engine::wkeGetStringW(value) : nullptr;
        owned->answer(fromEngineWide(wide));
    }
    std::function<void(std::string)> answer;
};

// One print's closure, as ScriptAnswer.
struct PdfAnswer : wkePdfCallback {
    explicit PdfAnswer(std::function<void(std::string)> take)
        : wkePdfCallback{&PdfAnswer::call}, done(std::move(take)) {}
    static void call(const wkePdfCallback* self, wkeWebView, void*, const char* bytes,
                     std::size_t length) {
        std::unique_ptr<const PdfAnswer> owned(static_cast<const PdfAnswer*>(self));
        // PDF data may contain zero bytes, so the length decides and not a terminator. Null data
        // arrives as an empty string, and the receiver is called in that case too.
        owned->done(bytes != nullptr ? std::string(bytes, length) : std::string());
    }
    std::function<void(std::string)> done;
};

}  // namespace

void BrowserView::print() {
    if (m_view != nullptr) {
        engine::wkePrint(m_view);
    }
}

void BrowserView::printToPdf(const wkePdfPage& page, std::function<void(std::string)> done) {
    // Without a view done is never called, so a caller must not wait for it. done also has to hold
    // a function: it is not tested as event handlers are, and calling an empty one throws.
    if (m_view == nullptr) {
        return;
    }
    engine::wkePrintToPdf(m_view, &page, new PdfAnswer(std::move(done)), nullptr);
}

void BrowserView::runScriptForAnswer(std::string_view script,
                                     std::function<void(std::string)> answer) {
    if (m_view == nullptr) {
        return;
    }
    // Nothing here deletes the closure; ScriptAnswer::call does when the answer comes. The same
    // rules hold as for printToPdf: no call without a view, and answer must not be empty.
    auto* closure = new ScriptAnswer(std::move(answer));
    engine::wkeRunJsForAnswer(m_view, toEngineUtf8(script).c_str(), closure, nullptr);
}

// Hands the script's bytes to the engine unconverted, while runScript goes through the wide form.
// The frame versions below are split in the same way, with toEngineUtf8 as the conversion.
jsValue BrowserView::runScriptRaw(std::string_view script) {
    return m_view != nullptr ? engine::wkeRunJS(m_view, std::string(script).c_str()) : 0;
}

jsValue BrowserView::runScriptInFrameRaw(wkeWebFrameHandle frame, std::string_view script,
                                         bool inClosure) {
    return m_view != nullptr
               ? engine::wkeRunJsByFrame(m_view, frame, std::string(script).c_str(), inClosure)
               : 0;
}

jsValue BrowserView::runScriptInFrame(wkeWebFrameHandle frame, std::string_view script,
                                      bool inClosure) {
    return m_view != nullptr
               ? engine::wkeRunJsByFrame(m_view, frame, toEngineUtf8(script).c_str(), inClosure)
               : 0;
}

// context is handed on for the engine to use. Without a view it is not touched, so the caller
// should give it a known value beforehand.
void BrowserView::getMainWorldScriptContext(wkeWebFrameHandle frame, void** context) {
    if (m_view != nullptr) {
        engine::wkeWebFrameGetMainWorldScriptContext(m_view, frame, context);
    }
}

void BrowserView::setZoomFactor(float factor) {
    if (m_view != nullptr) {
        engine::wkeSetZoomFactor(m_view, factor);
    }
}

// Shares its store with this class. A caller must not use one of the keys defined at the top: the
// pointers under them are cast, called through, deleted or freed here, and a foreign value would
// be treated as one of ours.
void BrowserView::setUserKeyValue(const char* key, void* value) {
    if (m_view != nullptr) {
        engine::wkeSetUserKeyValue(m_view, key, value);
    }
}

void* BrowserView::getUserKeyValue(const char* key) {
    return m_view != nullptr ? engine::wkeGetUserKeyValue(m_view, key) : nullptr;
}

void BrowserView::setDragFiles(int clientX, int clientY, int screenX, int screenY,
                               const std::vector<std::string>& fileNames) {
    if (m_view == nullptr) {
        return;
    }
    // One engine string per file name, in the order given. They have to live until wkeSetDragFiles
    // has returned and are deleted after it.
    std::vector<wkeString> files;
    files.reserve(fileNames.size());
    for (const std::string& name : fileNames) {
        const std::u16string wide = toEngineWide(name);
        // The length leaves out the last unit of the converted text, so that a terminator does not
        // become part of the file name.
        files.push_back(engine::wkeCreateStringW(wide.c_str(), wide.size() - 1));
    }
    const wkePoint client{clientX, clientY};
    const wkePoint screen{screenX, screenY};
    engine::wkeSetDragFiles(m_view, &client, &screen, files.data(), static_cast<int>(files.size()));
    // The engine copies what it keeps; the strings are ours to free.
    for (wkeString file : files) {
        engine::wkeDeleteString(file);
    }
}

void BrowserView::setViewNetInterface(std::string_view name) {
    if (m_view != nullptr) {
        engine::wkeSetViewNetInterface(m_view, std::string(name).c_str());
    }
}

bool BrowserView::isMainFrame(wkeWebFrameHandle frame) {
    // False also comes back without a view, so it does not prove that the frame is a subframe.
    return m_view != nullptr && engine::wkeIsMainFrame(m_view, frame);
}

bool BrowserView::isWebRemoteFrame(wkeWebFrameHandle frame) {
    return m_view != nullptr && engine::wkeIsWebRemoteFrame(m_view, frame);
}

std::string BrowserView::captureFullPage() {
    if (m_view == nullptr) {
        return {};
    }
    // Scroll bars would take up room and show in the picture, so they are hidden before the
    // content is measured.
    engine::wkeRunJS(m_view, "document.body.style.overflow='hidden'");
    const int contentWidth = engine::wkeGetContentWidth(m_view);
    const int contentHeight = engine::wkeGetContentHeight(m_view);
    // The view is stretched to the whole content for one paint and then set back to this size. The
    // host window itself is not resized.
    const int oldWidth = engine::wkeGetWidth(m_view);
    const int oldHeight = engine::wkeGetHeight(m_view);
    engine::wkeResize(m_view, contentWidth, contentHeight);

    // Zero and negative sizes count as 0, which keeps a negative number from turning into a huge
    // unsigned one. The result is then the 54 header bytes alone.
    const std::uint32_t width = contentWidth > 0 ? static_cast<std::uint32_t>(contentWidth) : 0;
    const std::uint32_t height = contentHeight > 0 ? static_cast<std::uint32_t>(contentHeight) : 0;
    // Four bytes per pixel make each row a multiple of 4, as the BMP format wants, so no padding
    // is needed. The product is formed in size_t: 800 by 600 gives 1,920,000 bytes.
    const std::size_t pixelBytes = std::size_t{width} * height * 4;
    // 14 bytes of file header and 40 of information header.
    constexpr std::size_t kHeaderBytes = 54;
    std::string image(kHeaderBytes + pixelBytes, '\0');
    // The engine paints straight into the string behind the space left for the headers, so the
    // pixels need no second copy.
    engine::wkePaint(m_view, image.data() + kHeaderBytes, 0);

    // File header, then the information header of a top-down 32-bit image.
    image[0] = 'B';
    image[1] = 'M';
    // The size of the whole file, 1,920,054 in the example of 800 by 600. The field after the next
    // call says where the pixels begin; the four bytes between them are reserved and stay zero.
    putLe(image, 2, static_cast<std::uint32_t>(kHeaderBytes + pixelBytes), 4);
    putLe(image, 10, kHeaderBytes, 4);
    // The information header starts here with its own length, by which readers recognize its kind.
    putLe(image, 14, 40, 4);
    putLe(image, 18, width, 4);
    // A negative height says that the rows run from top to bottom; a positive one would show the
    // page upside down. 600 is stored as 0xFFFFFDA8. Negating in 64 bits avoids an overflow.
    putLe(image, 22, static_cast<std::uint32_t>(-static_cast<std::int64_t>(height)), 4);
    // One plane, as the format demands, then 32 bits per pixel and 0 for uncompressed data.
    putLe(image, 26, 1, 2);
    putLe(image, 28, 32, 2);
    putLe(image, 30, 0, 4);
    putLe(image, 34, static_cast<std::uint32_t>(pixelBytes), 4);
    // The resolution across and down in pixels per metre; 3780 is about 96 per inch.
    putLe(image, 38, 3780, 4);
    putLe(image, 42, 3780, 4);

    // Undoes the stretching once the pixels are in the string, so the host shows the page at its
    // former size again.
    engine::wkeResize(m_view, oldWidth, oldHeight);
    engine::wkeRunJS(m_view, "document.body.style.overflow='visible'");
    return image;
}

void BrowserView::gc(int intervalSeconds) {
    if (m_view != nullptr) {
        engine::wkeGC(m_view, intervalSeconds);
    }
}

void BrowserView::setDeviceParameter(std::string_view device, std::string_view textParameter,
                                     int integerParameter, float floatParameter) {
    // Both texts go to the engine as given, without conversion; the copies just add the terminator
    // a string_view may lack.
    if (m_view != nullptr) {
        engine::wkeSetDeviceParameter(m_view, std::string(device).c_str(),
                                      std::string(textParameter).c_str(), integerParameter,
                                      floatParameter);
    }
}

jsExecState BrowserView::getGlobalExecByFrame(wkeWebFrameHandle frame) {
    // The null pointer given without a view has to be checked by the caller before the state is
    // used.
    return m_view != nullptr ? engine::wkeGetGlobalExecByFrame(m_view, frame) : nullptr;
}

void BrowserView::insertCssByFrame(wkeWebFrameHandle frame, std::string_view css) {
    if (m_view != nullptr) {
        engine::wkeInsertCSSByFrame(m_view, frame, toEngineUtf8(css).c_str());
    }
}

void BrowserView::setResourceGc(int intervalSeconds) {
    if (m_view != nullptr) {
        engine::wkeSetResourceGc(m_view, intervalSeconds);
    }
}

std::string BrowserView::getFrameUrl(wkeWebFrameHandle frame) {
    return m_view != nullptr ? copyText(engine::wkeGetFrameUrl(m_view, frame)) : std::string();
}

void BrowserView::performCookieCommand(wkeCookieCommand command) {
    if (m_view != nullptr) {
        engine::wkePerformCookieCommand(m_view, command);
    }
}

// Returns the page as one MHTML text passed through fromEngineUtf8; the Raw form below makes the
// same engine call and copies the bytes unchanged.
std::string BrowserView::serializeToMhtml() {
    return m_view != nullptr ? fromEngineUtf8(engine::wkeUtilSerializeToMHTML(m_view))
                             : std::string();
}

std::string BrowserView::serializeToMhtmlRaw() {
    return m_view != nullptr ? copyText(engine::wkeUtilSerializeToMHTML(m_view)) : std::string();
}

}  // namespace nivra
