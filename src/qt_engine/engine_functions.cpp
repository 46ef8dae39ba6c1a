// The engine functions over Qt WebEngine. Each takes the view first and does nothing (giving
// the empty result) for a null or destroyed view. A function marked "kept" has no counterpart
// in Qt WebEngine: it keeps the value it is given, returns it where a function asks for it, and
// does nothing else.

#include <QApplication>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QVariant>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "browser/engine_exports.h"
#include "qt_engine/engine_view.h"
#include "qt_window/virtual_keys.h"

using nivra::DeviceContext;
using nivra::LParam;
using nivra::LResult;
using nivra::WindowHandle;
using nivra::WParam;
using nivra::qt_engine::EngineString;
using nivra::qt_engine::EngineView;

namespace {

// Set by wkeInitialize and not cleared again here. wkeCreateWebView does not look at it.
bool g_initialized = false;

EngineView* viewOf(wkeWebView webView) {
    return EngineView::from(webView);
}

// Reads up to the terminating NUL. Null becomes an empty string, so callers can pass their
// argument on without a test.
QString fromWide(const wkeUtf16* text) {
    return text != nullptr ? QString::fromUtf16(text) : QString();
}

// Makes a copy of its own, so the result does not depend on how long the caller keeps the text.
std::u16string wideCopy(const wkeUtf16* text) {
    return text != nullptr ? std::u16string(text) : std::u16string();
}

QString fromUtf8(const char* text) {
    return text != nullptr ? QString::fromUtf8(text) : QString();
}

// A text handed to the caller: kept in the view until the function is called again.
const char* handOut(EngineView* view, const char* function, std::string text) {
    // One slot for each function name, so a text from wkeGetURL is not replaced by a call to
    // wkeGetUserAgent. Two calls of the same function on one view do share a slot: the caller must
    // copy the first text before asking again.
    std::string& slot = view->returnedTexts[function];
    slot = std::move(text);
    return slot.c_str();
}

const wkeUtf16* handOutWide(EngineView* view, const char* function, const QString& text) {
    std::u16string& slot = view->returnedWideTexts[function];
    // The length is given explicitly, so a NUL inside the text does not cut the kept copy short. A
    // caller that reads to the first NUL still sees only the part before it.
    slot.assign(reinterpret_cast<const char16_t*>(text.utf16()),
                static_cast<std::size_t>(text.size()));
    return slot.c_str();
}

const char* keptText(EngineView* view, const char* key) {
    // Looked up with find, so that asking does not create an entry: null means the text was never
    // set, which differs from an empty one. The pointer leads into the kept string itself and
    // lasts only until that text is set again.
    auto it = view->keptTexts.find(key);
    return it != view->keptTexts.end() ? it->second.c_str() : nullptr;
}

// --- Synthesised input ------------------------------------------------------------------------

Qt::KeyboardModifiers modifiersOf(unsigned mouseFlags) {
    // Only Shift and Control are read from the mouse flags; Alt and the others are not reported.
    Qt::KeyboardModifiers modifiers;
    if (mouseFlags & nivra::win::MK_SHIFT) {
        modifiers |= Qt::ShiftModifier;
    }
    if (mouseFlags & nivra::win::MK_CONTROL) {
        modifiers |= Qt::ControlModifier;
    }
    return modifiers;
}

Qt::MouseButtons buttonsOf(unsigned mouseFlags) {
    // The buttons held down during the event, as opposed to the one that caused it, which
    // wkeFireMouseEvent works out from the message.
    Qt::MouseButtons buttons;
    if (mouseFlags & nivra::win::MK_LBUTTON) {
        buttons |= Qt::LeftButton;
    }
    if (mouseFlags & nivra::win::MK_RBUTTON) {
        buttons |= Qt::RightButton;
    }
    if (mouseFlags & nivra::win::MK_MBUTTON) {
        buttons |= Qt::MiddleButton;
    }
    return buttons;
}

// Common end of the synthesised input functions: sends the event to the view's input widget and
// reports whether it was accepted. False also covers a missing view or a missing target.
bool deliver(EngineView* view, QEvent& event) {
    QWidget* target = view != nullptr ? view->inputTarget() : nullptr;
    if (target == nullptr) {
        return false;
    }
    // Qt events start out accepted, so the flag is cleared before sending. sendEvent runs the
    // handlers before it returns, which is why callers can keep the event on their stack.
    event.setAccepted(false);
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted();
}

bool fireKey(wkeWebView webView, QEvent::Type type, unsigned virtualKeyCode, unsigned flags,
             const QString& text) {
    // Either a key or a text is sent, not both: with a text the key stays Key_unknown and
    // virtualKeyCode is not used.
    const Qt::Key key =
        text.isEmpty() ? nivra::virtual_keys::toQtKey(virtualKeyCode) : Qt::Key_unknown;
    // Modifiers come from the keyboard's state as Qt knows it at this moment, not from the
    // caller's flags. The 0x4000 bit of the flags becomes the event's auto-repeat mark.
    QKeyEvent event(type, key, QGuiApplication::keyboardModifiers(), text, (flags & 0x4000) != 0);
    return deliver(viewOf(webView), event);
}

// Qt's mouse events want the screen position as well as the local one. Without a target the point
// comes back unchanged, which does no more than fill the event, since deliver then sends nothing.
QPoint globalOf(EngineView* view, QPoint local) {
    QWidget* target = view != nullptr ? view->inputTarget() : nullptr;
    return target != nullptr ? target->mapToGlobal(local) : local;
}

}  // namespace

// --- Engine start and views
// -----------------------------------------------------------------------

bool wkeIsInitialize() {
    return g_initialized;
}

void wkeInitialize() {
    // Runs before the flag is set and again on a repeated call, as nothing here skips a second
    // initialisation.
    nivra::qt_engine::disableSandboxWhenRoot();
    g_initialized = true;
}

// Gives null when there is no application object, and also when it is only a QCoreApplication or
// QGuiApplication, since the cast fails for both. The new view is handed out as a handle, and the
// caller ends it with wkeDestroyWebView.
wkeWebView wkeCreateWebView() {
    // Views are widgets: they need the program's QApplication.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    return (new EngineView())->handle();
}

void wkeDestroyWebView(wkeWebView webView) {
    if (EngineView* view = viewOf(webView)) {
        view->destroy();
    }
}

// --- Engine strings
// -------------------------------------------------------------------------------

const wkeUtf16* wkeGetStringW(wkeString string) {
    // Points into the string object, so the text must not be used after wkeDeleteString.
    return string != nullptr ? reinterpret_cast<EngineString*>(string)->text.c_str() : nullptr;
}

// Exactly `length` units are copied, NULs included, and no terminator is looked for. The caller
// owns the result and must give it to wkeDeleteString.
wkeString wkeCreateStringW(const wkeUtf16* text, std::size_t length) {
    auto* string =
        new EngineString{text != nullptr ? std::u16string(text, length) : std::u16string()};
    return reinterpret_cast<wkeString>(string);
}

void wkeDeleteString(wkeString string) {
    // Null is allowed. Only strings made by wkeCreateStringW may come here: the one passed to the
    // handler of wkeRunJsForAnswer lives on the stack and must not be deleted.
    delete reinterpret_cast<EngineString*>(string);
}

// --- Host window, size, painting
// ------------------------------------------------------------------

void wkeSetHandle(wkeWebView webView, WindowHandle window) {
    if (EngineView* view = viewOf(webView)) {
        view->setHost(window);
    }
}

WindowHandle wkeGetHostHWND(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // 0 stands for no window as well as for no view.
    return view != nullptr ? view->host() : 0;
}

void wkeSetTransparent(wkeWebView webView, bool transparent) {
    if (EngineView* view = viewOf(webView)) {
        view->setTransparent(transparent);
    }
}

void wkeResize(wkeWebView webView, int width, int height) {
    if (EngineView* view = viewOf(webView)) {
        view->resize(width, height);
    }
}

void wkeRepaintIfNeeded(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->widget() != nullptr) {
        // update() only schedules the painting: it happens later in the event loop, and several
        // calls before then are merged into one.
        view->widget()->update();
    }
}

DeviceContext wkeGetViewDC(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr ? view->viewDC() : nullptr;
}

void wkePaint(wkeWebView webView, void* bits, int pitch) {
    if (EngineView* view = viewOf(webView)) {
        view->paint(bits, pitch);
    }
}

int wkeGetWidth(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr ? view->width() : 0;
}

int wkeGetHeight(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr ? view->height() : 0;
}

int wkeGetContentWidth(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr ? view->contentSize().width() : 0;
}

int wkeGetContentHeight(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr ? view->contentSize().height() : 0;
}

// --- Input
// ----------------------------------------------------------------------------------------

bool wkeFireKeyDownEvent(wkeWebView webView, unsigned virtualKeyCode, unsigned flags,
                         bool /*systemKey*/) {
    // No text goes with a key down. A typed letter takes this call for the key and
    // wkeFireKeyPressEvent for the character, and both reach the widget as KeyPress events.
    return fireKey(webView, QEvent::KeyPress, virtualKeyCode, flags, QString());
}

bool wkeFireKeyUpEvent(wkeWebView webView, unsigned virtualKeyCode, unsigned flags,
                       bool /*systemKey*/) {
    return fireKey(webView, QEvent::KeyRelease, virtualKeyCode, flags, QString());
}

bool wkeFireKeyPressEvent(wkeWebView webView, unsigned charCode, unsigned flags,
                          bool /*systemKey*/) {
    // The string holds one UTF-16 unit and so is not empty even for code 0; fireKey therefore
    // takes the text branch and ignores the 0 given as the key.
    return fireKey(webView, QEvent::KeyPress, 0, flags,
                   QString(QChar(static_cast<char16_t>(charCode))));
}

bool wkeFireMouseEvent(wkeWebView webView, unsigned message, int x, int y, unsigned flags) {
    namespace win = nivra::win;
    // The starting values describe a plain move, so WM_MOUSEMOVE has nothing to set below.
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (message) {
        case win::WM_LBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            break;
        case win::WM_LBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            break;
        case win::WM_LBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            break;
        case win::WM_RBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            break;
        case win::WM_RBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            break;
        case win::WM_RBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::RightButton;
            break;
        case win::WM_MBUTTONDOWN:
            type = QEvent::MouseButtonPress;
            button = Qt::MiddleButton;
            break;
        case win::WM_MBUTTONUP:
            type = QEvent::MouseButtonRelease;
            button = Qt::MiddleButton;
            break;
        case win::WM_MBUTTONDBLCLK:
            type = QEvent::MouseButtonDblClick;
            button = Qt::MiddleButton;
            break;
        case win::WM_MOUSEMOVE:
            break;
        default:
            // Messages outside the table send no event at all and count as not handled.
            return false;
    }
    EngineView* view = viewOf(webView);
    const QPoint local(x, y);
    // The button comes from the message and the held buttons from the flags, with no check of one
    // against the other. WM_LBUTTONDOWN with MK_LBUTTON and MK_SHIFT gives a press of the left
    // button, left held, Shift down.
    QMouseEvent event(type, local, globalOf(view, local), button, buttonsOf(flags),
                      modifiersOf(flags));
    return deliver(view, event);
}

bool wkeFireContextMenuEvent(wkeWebView webView, int x, int y, unsigned flags) {
    EngineView* view = viewOf(webView);
    // The position -1, -1 marks a menu asked for by key, as in the Windows message. Such an event
    // is placed at the widget's top left corner, because it has no pointer position of its own.
    const bool keyboard = x == -1 && y == -1;
    const QPoint local = keyboard ? QPoint(0, 0) : QPoint(x, y);
    QContextMenuEvent event(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse,
                            local, globalOf(view, local), modifiersOf(flags));
    return deliver(view, event);
}

bool wkeFireMouseWheelEvent(wkeWebView webView, int x, int y, int delta, unsigned flags) {
    EngineView* view = viewOf(webView);
    const QPoint local(x, y);
    // The delta goes in unchanged as the vertical angle: Windows and Qt both count 120 for one
    // notch of an ordinary wheel, so -240 is two notches towards the user. The pixel delta stays
    // empty, and no horizontal scrolling is sent.
    QWheelEvent event(local, globalOf(view, local), QPoint(), QPoint(0, delta), buttonsOf(flags),
                      modifiersOf(flags), Qt::NoScrollPhase, false);
    return deliver(view, event);
}

// The view sets its own cursor: nothing to forward.
bool wkeFireWindowsMessage(wkeWebView, WindowHandle, unsigned, WParam, LParam, LResult*) {
    // False tells the caller that the message was not handled.
    return false;
}

void wkeSetFocus(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->widget() != nullptr) {
        view->widget()->setFocus(Qt::OtherFocusReason);
    }
}

void wkeKillFocus(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->inputTarget() != nullptr) {
        // Focus is dropped at the widget that deliver sends its events to, while wkeSetFocus asks
        // for it at the outer view widget.
        view->inputTarget()->clearFocus();
    }
}

wkeRect wkeGetCaretRect(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    QWidget* target = view != nullptr ? view->inputTarget() : nullptr;
    if (target == nullptr) {
        return wkeRect{0, 0, 0, 0};
    }
    // The rectangle is in the coordinates of the input widget, so a caller that places a window by
    // it must map it to the screen first.
    const QRect caret = target->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return wkeRect{caret.x(), caret.y(), caret.width(), caret.height()};
}

// The Qt::CursorShape of the view's pointer.
int wkeGetCursorInfoType(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    QWidget* target = view != nullptr ? view->inputTarget() : nullptr;
    // 0 is also the value of Qt::ArrowCursor, so a missing view cannot be told from an ordinary
    // arrow.
    return target != nullptr ? static_cast<int>(target->cursor().shape()) : 0;
}

// Kept: Qt WebEngine takes dropped files from real drags only.
void wkeSetDragFiles(wkeWebView webView, const wkePoint*, const wkePoint*, wkeString* files,
                     int filesCount) {
    if (EngineView* view = viewOf(webView)) {
        // Each call replaces the whole list. Null or a count of 0 therefore leaves it empty.
        view->dragFiles.clear();
        for (int i = 0; files != nullptr && i < filesCount; ++i) {
            // The text is copied, so the caller may delete its strings afterwards. A null entry is
            // kept as an empty name, which leaves the positions of the others as they were.
            view->dragFiles.push_back(wideCopy(wkeGetStringW(files[i])));
        }
    }
}

// --- Key store
// ------------------------------------------------------------------------------------

void* wkeGetUserKeyValue(wkeWebView webView, const char* key) {
    EngineView* view = viewOf(webView);
    if (view == nullptr || key == nullptr) {
        return nullptr;
    }
    // Null is the answer both for a key never set and for one set to null. Looking it up adds no
    // entry.
    auto it = view->keys.find(key);
    return it != view->keys.end() ? it->second : nullptr;
}

void wkeSetUserKeyValue(wkeWebView webView, const char* key, void* value) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && key != nullptr) {
        // Only the pointer is stored, and setting the key again drops the earlier one without
        // freeing it. What it points to stays the caller's to manage.
        view->keys[key] = value;
    }
}

// --- Event registration
// ----------------------------------------------------------------------------- Live: title, URL,
// alert, confirm, prompt, navigation, create-view, document-ready, loading-finish, download,
// console, mouse-over URL, favicon. Kept (never called, the engine has no such event on Qt
// WebEngine): paint-updated (the view paints itself), URL load begin and end, script contexts,
// responses, media loads, devtools.

#define NIVRA_REGISTRATION(name, Callback)                                 \
    void name(wkeWebView webView, const Callback* callback, void* param) { \
        if (EngineView* view = viewOf(webView)) {                          \
            view->setRegistration(#name, callback, param);                 \
        }                                                                  \
    }
// Each line defines one function that passes its callback to the view under the function's own
// name as text, for example "wkeOnTitleChanged". Renaming a function here changes that key too, so
// whatever looks the registration up by name must change with it. The callback type differs from
// line to line, but the stored form goes through the same setRegistration call.
NIVRA_REGISTRATION(wkeOnPaintUpdated, wkePaintUpdatedCallback)
NIVRA_REGISTRATION(wkeOnTitleChanged, wkeTitleChangedCallback)
NIVRA_REGISTRATION(wkeOnURLChanged, wkeURLChangedCallback)
NIVRA_REGISTRATION(wkeOnURLChanged2, wkeURLChangedCallback2)
NIVRA_REGISTRATION(wkeOnAlertBox, wkeAlertBoxCallback)
NIVRA_REGISTRATION(wkeOnConfirmBox, wkeConfirmBoxCallback)
NIVRA_REGISTRATION(wkeOnPromptBox, wkePromptBoxCallback)
NIVRA_REGISTRATION(wkeOnNavigation, wkeNavigationCallback)
NIVRA_REGISTRATION(wkeOnCreateView, wkeCreateViewCallback)
NIVRA_REGISTRATION(wkeOnDocumentReady, wkeDocumentReadyCallback)
NIVRA_REGISTRATION(wkeOnDocumentReady2, wkeDocumentReady2Callback)
NIVRA_REGISTRATION(wkeOnLoadingFinish, wkeLoadingFinishCallback)
NIVRA_REGISTRATION(wkeOnDownload, wkeDownloadCallback)
NIVRA_REGISTRATION(wkeOnConsole, wkeConsoleCallback)
NIVRA_REGISTRATION(wkeOnLoadUrlBegin, wkeLoadUrlBeginCallback)
NIVRA_REGISTRATION(wkeOnLoadUrlEnd, wkeLoadUrlEndCallback)
NIVRA_REGISTRATION(wkeOnDidCreateScriptContext, wkeDidCreateScriptContextCallback)
NIVRA_REGISTRATION(wkeOnWillReleaseScriptContext, wkeWillReleaseScriptContextCallback)
NIVRA_REGISTRATION(wkeNetOnResponse, wkeNetResponseCallback)
NIVRA_REGISTRATION(wkeOnMouseOverUrlChanged, wkeMouseOverUrlChangedCallback)
NIVRA_REGISTRATION(wkeOnWillMediaLoad, wkeWillMediaLoadCallback)
#undef NIVRA_REGISTRATION

void wkeVisitAllCookie(wkeWebView webView, void* params, const wkeCookieVisitor* visitor) {
    if (EngineView* view = viewOf(webView)) {
        // The visitor and its parameter go to the view as they are, without a null test here.
        view->visitCookies(params, visitor);
    }
}

// Kept: the path and the handler; no developer tools are opened.
void wkeShowDevtools(wkeWebView webView, const wkeUtf16* path,
                     const wkeOnShowDevtoolsCallback* callback, void* param) {
    if (EngineView* view = viewOf(webView)) {
        // A null path is kept as an empty text, and the wide path is stored as UTF-8.
        view->keptTexts["wkeShowDevtools"] = fromWide(path).toStdString();
        view->setRegistration("wkeShowDevtools", callback, param);
    }
}

// The icon's address and PNG bytes go to the handler now when the page has an icon (result
// 1), and whenever the page's icon changes.
int wkeNetGetFavicon(wkeWebView webView, const wkeNetGetFaviconCallback* callback, void* param) {
    EngineView* view = viewOf(webView);
    // With no view the handler is neither called nor registered, and the result is 0.
    return view != nullptr ? view->favicon(callback, param) : 0;
}

// Kept: Qt WebEngine has no requests of the program's own; the result is 0 (not started).
int wkeNetStartUrlRequest(wkeWebView webView, wkeWebUrlRequestPtr, void*,
                          const wkeUrlRequestCallbacks*) {
    if (EngineView* view = viewOf(webView)) {
        // Records only that a request was asked for; the request itself and its callbacks are not
        // stored.
        view->keptFlags["wkeNetStartUrlRequest"] = true;
    }
    return 0;
}

// --- Settings
// -------------------------------------------------------------------------------------

#define NIVRA_KEPT_FLAG(name)                     \
    void name(wkeWebView webView, bool enable) {  \
        if (EngineView* view = viewOf(webView)) { \
            view->keptFlags[#name] = enable;      \
        }                                         \
    }
// Kept: _blank links never open a window here (they go to the navigation handler).
NIVRA_KEPT_FLAG(wkeSetNavigationToNewWindowEnable)
// Kept: the view renders whether shown or not.
NIVRA_KEPT_FLAG(wkeSetHeadlessEnabled)
// Kept: dragging out of the page is Chromium's own.
NIVRA_KEPT_FLAG(wkeSetDragEnable)
// Kept: an off-the-record profile caches in memory only anyway.
NIVRA_KEPT_FLAG(wkeSetMemoryCacheEnable)
// Kept: Content-Security-Policy checks cannot be turned off in Qt WebEngine.
NIVRA_KEPT_FLAG(wkeSetCspCheckEnable)
#undef NIVRA_KEPT_FLAG

void wkeSetMouseEnabled(wkeWebView webView, bool enable) {
    EngineView* view = viewOf(webView);
    // Without a widget nothing is recorded either, so the kept flag does not claim a state that
    // was never applied.
    if (view != nullptr && view->widget() != nullptr) {
        view->keptFlags["wkeSetMouseEnabled"] = enable;
        // The attribute has the opposite sense: it makes a widget let the mouse through, hence the
        // negation. It is set on the outer widget and on the inner one that takes the input, and
        // both must change together when the mouse is enabled again.
        view->widget()->setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
        if (QWidget* target = view->inputTarget()) {
            target->setAttribute(Qt::WA_TransparentForMouseEvents, !enable);
        }
    }
}

void wkeSetTouchEnabled(wkeWebView webView, bool enable) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->widget() != nullptr) {
        // Set on the outer widget only, unlike the mouse setting above, and not recorded in
        // keptFlags.
        view->widget()->setAttribute(Qt::WA_AcceptTouchEvents, enable);
    }
}

void wkeSetNpapiPluginsEnabled(wkeWebView webView, bool enable) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->page() != nullptr) {
        // Applies to the page the view has now. A call made without a page is lost, since nothing
        // is kept for later.
        view->page()->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, enable);
    }
}

void wkeSetDragDropEnable(wkeWebView webView, bool enable) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->widget() != nullptr) {
        // Concerns drops onto the view; dragging out of the page is the business of
        // wkeSetDragEnable.
        view->widget()->setAcceptDrops(enable);
    }
}

// Kept: Qt WebEngine's proxy is the application's, fixed when the engine starts.
void wkeSetViewProxy(wkeWebView webView, const wkeProxy* proxy) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && proxy != nullptr) {
        // The whole struct is copied, so the caller's may go away after the call. A null proxy
        // leaves the earlier one in place and does not clear it.
        std::memcpy(&view->proxy, proxy, sizeof view->proxy);
    }
}

// Kept: Qt WebEngine cannot bind a view to a network interface.
void wkeSetViewNetInterface(wkeWebView webView, const char* netInterface) {
    if (EngineView* view = viewOf(webView)) {
        // Null is stored as an empty text, which replaces an earlier name.
        view->keptTexts["wkeSetViewNetInterface"] = netInterface != nullptr ? netInterface : "";
    }
}

// Kept: a name of the program's own for the view.
const char* wkeGetName(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // Null before any wkeSetName, but an empty text after wkeSetName was given null.
    return view != nullptr ? keptText(view, "wkeSetName") : nullptr;
}

void wkeSetName(wkeWebView webView, const char* name) {
    if (EngineView* view = viewOf(webView)) {
        view->keptTexts["wkeSetName"] = name != nullptr ? name : "";
    }
}

// Kept: Qt WebEngine freezes only hidden pages; sleeping is remembered for wkeIsAwake.
void wkeSleep(wkeWebView webView) {
    if (EngineView* view = viewOf(webView)) {
        view->awake = false;
    }
}

void wkeWake(wkeWebView webView) {
    if (EngineView* view = viewOf(webView)) {
        view->awake = true;
    }
}

bool wkeIsAwake(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // A missing view counts as not awake, the same answer as for a sleeping one.
    return view != nullptr && view->awake;
}

void wkeSetUserAgentW(wkeWebView webView, const wkeUtf16* userAgent) {
    EngineView* view = viewOf(webView);
    if (view != nullptr) {
        // A null argument arrives at the view as an empty string.
        view->setUserAgent(fromWide(userAgent));
    }
}

const char* wkeGetUserAgent(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view == nullptr) {
        return nullptr;
    }
    // The text is a copy in this function's slot, so a later wkeSetUserAgentW does not change what
    // the caller already holds.
    return handOut(view, "wkeGetUserAgent", view->userAgent().toStdString());
}

void wkeSetZoomFactor(wkeWebView webView, float factor) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->page() != nullptr) {
        // 1.0 is the normal size. Qt WebEngine ignores factors outside 0.25 to 5.0, so
        // wkeGetZoomFactor may still give the old value afterwards.
        view->page()->setZoomFactor(factor);
    }
}

float wkeGetZoomFactor(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // 0 is no valid zoom and so tells the caller that there is no page.
    return view != nullptr && view->page() != nullptr
               ? static_cast<float>(view->page()->zoomFactor())
               : 0.0f;
}

void wkeSetEditable(wkeWebView webView, bool editable) {
    if (EngineView* view = viewOf(webView)) {
        // designMode belongs to the document, not to the view: a newly loaded page starts without
        // it, and the call has to be made again. The script runs asynchronously, so the page may
        // not be editable yet when this returns.
        view->runScript(editable ? QStringLiteral("document.designMode='on'")
                                 : QStringLiteral("document.designMode='off'"));
    }
}

// Kept, except that a volume of 0 mutes the page.
void wkeSetMediaVolume(wkeWebView webView, float volume) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->page() != nullptr) {
        view->keptNumbers["wkeSetMediaVolume"] = volume;
        // Any volume above 0 takes the mute away again. A value such as 0.3 is kept for
        // wkeGetMediaVolume, but the page plays as loud as with 1.0.
        view->page()->setAudioMuted(volume <= 0.0f);
    }
}

float wkeGetMediaVolume(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view == nullptr) {
        return 0.0f;
    }
    auto it = view->keptNumbers.find("wkeSetMediaVolume");
    // Before any volume was set the answer is 1.0, full volume; 0 is given above only when there
    // is no view.
    return it != view->keptNumbers.end() ? it->second : 1.0f;
}

// Kept: Chromium's device emulation is not reachable through Qt WebEngine.
void wkeSetDeviceParameter(wkeWebView webView, const char* device, const char* paramStr,
                           int paramInt, float paramFloat) {
    if (EngineView* view = viewOf(webView)) {
        const std::string name = device != nullptr ? device : "";
        // One call fills three entries, told apart by their keys. For a device named "x" they are
        // "wkeSetDeviceParameter:x" for the text and the same with ":int" and ":float" for the
        // numbers. A second call for "x" replaces all three, even if only one value matters to the
        // caller.
        view->keptTexts["wkeSetDeviceParameter:" + name] = paramStr != nullptr ? paramStr : "";
        view->keptNumbers["wkeSetDeviceParameter:" + name + ":int"] = static_cast<float>(paramInt);
        view->keptNumbers["wkeSetDeviceParameter:" + name + ":float"] = paramFloat;
    }
}

// Kept: Qt WebEngine loads no plug-ins from folders.
void wkeAddPluginDirectory(wkeWebView webView, const wkeUtf16* path) {
    if (EngineView* view = viewOf(webView)) {
        // There is one entry for the view, so a second folder replaces the first and is not added
        // to it.
        view->keptTexts["wkeAddPluginDirectory"] = fromWide(path).toStdString();
    }
}

// Kept: garbage collection is Chromium's own.
void wkeGC(wkeWebView webView, int intervalSeconds) {
    if (EngineView* view = viewOf(webView)) {
        // Stored as a float like the other kept numbers; whole seconds stay exact up to 16777216.
        view->keptNumbers["wkeGC"] = static_cast<float>(intervalSeconds);
    }
}

// Kept: the resource cache is Chromium's own.
void wkeSetResourceGc(wkeWebView webView, int intervalSeconds) {
    if (EngineView* view = viewOf(webView)) {
        view->keptNumbers["wkeSetResourceGc"] = static_cast<float>(intervalSeconds);
    }
}

// Kept: any name; known ones change nothing in Qt WebEngine.
void wkeSetDebugConfig(wkeWebView webView, const char* debugString, const char* param) {
    if (EngineView* view = viewOf(webView)) {
        // The setting's name is part of the key, so different settings do not overwrite each
        // other. A null name shares the bare "wkeSetDebugConfig:" entry with an empty one.
        view->keptTexts[std::string("wkeSetDebugConfig:") +
                        (debugString != nullptr ? debugString : "")] =
            param != nullptr ? param : "";
    }
}

void wkeSetLocalPictures(wkeWebView webView, const char* folder, const char* webHost) {
    if (EngineView* view = viewOf(webView)) {
        // Null for either argument is passed on as empty text, so the view need not deal with
        // null.
        view->setLocalPictures(folder != nullptr ? folder : "", webHost != nullptr ? webHost : "");
    }
}

// --- Loading
// --------------------------------------------------------------------------------------

// An existing local file, or an address.
void wkeLoadW(wkeWebView webView, const wkeUtf16* url) {
    if (EngineView* view = viewOf(webView)) {
        const QString text = fromWide(url);
        std::error_code error;
        // The file test comes first, so a text that names an existing file is opened as that file
        // even if it could be read as an address. The error code keeps a path that cannot be
        // examined from throwing; it is then treated as an address.
        const bool isFile =
            !text.isEmpty() && std::filesystem::is_regular_file(text.toStdString(), error);
        // fromUserInput completes what a person would type: a bare host name, for instance, gets a
        // scheme in front.
        view->load(isFile ? QUrl::fromLocalFile(text) : QUrl::fromUserInput(text));
    }
}

void wkeLoadURLW(wkeWebView webView, const wkeUtf16* url) {
    if (EngineView* view = viewOf(webView)) {
        const QUrl address(fromWide(url));
        // A text without a scheme parses as relative, and only then is it completed by guessing.
        // An address with a scheme is used just as it was given. Unlike wkeLoadW, no file is
        // looked for on the disk first.
        view->load(address.isRelative() ? QUrl::fromUserInput(fromWide(url)) : address);
    }
}

void wkeLoadHTMLW(wkeWebView webView, const wkeUtf16* html) {
    if (EngineView* view = viewOf(webView)) {
        // The base address is empty, so relative links in the HTML have nothing to be resolved
        // against. wkeLoadHtmlWithBaseUrl is the one to use for a page that has them.
        view->loadHtml(fromWide(html), QUrl());
    }
}

void wkeLoadHtmlWithBaseUrl(wkeWebView webView, const char* html, const char* baseUrl) {
    if (EngineView* view = viewOf(webView)) {
        // Both texts are UTF-8 here, where wkeLoadHTMLW takes UTF-16. A null base gives the same
        // empty address as in that function.
        view->loadHtml(fromUtf8(html), QUrl(fromUtf8(baseUrl)));
    }
}

void wkeLoadFileW(wkeWebView webView, const wkeUtf16* fileName) {
    if (EngineView* view = viewOf(webView)) {
        // The name is not tested for existence, in contrast to wkeLoadW, so a missing file shows
        // up as a load that fails.
        view->load(QUrl::fromLocalFile(fromWide(fileName)));
    }
}

void wkePostURLW(wkeWebView webView, const wkeUtf16* url, const char* postData, int postLength) {
    if (EngineView* view = viewOf(webView)) {
        // The address must be complete, as no scheme is guessed for it. The body is copied by its
        // length, so it may hold NUL bytes and the caller's buffer is free after the call; null or
        // a length of 0 or less posts an empty body.
        view->post(QUrl(fromWide(url)), postData != nullptr && postLength > 0
                                            ? QByteArray(postData, postLength)
                                            : QByteArray());
    }
}

const char* wkeGetURL(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view == nullptr || view->page() == nullptr) {
        return nullptr;
    }
    // Fully encoded means that spaces and letters outside ASCII come as percent escapes, so the
    // result is plain ASCII.
    return handOut(view, "wkeGetURL",
                   view->page()->url().toString(QUrl::FullyEncoded).toStdString());
}

// Waits (a few seconds at most) for the page's HTML.
const char* wkeGetSource(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // A view without HTML to give returns an empty text; null is kept for a missing view.
    return view != nullptr ? handOut(view, "wkeGetSource", view->source().toStdString()) : nullptr;
}

const wkeUtf16* wkeGetTitleW(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view == nullptr || view->page() == nullptr) {
        return nullptr;
    }
    // Kept apart from the UTF-8 texts, in the view's wide slots, under this function's name.
    return handOutWide(view, "wkeGetTitleW", view->page()->title());
}

bool wkeIsLoading(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr && view->isLoading();
}

bool wkeIsLoadingSucceeded(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr && view->loadSucceeded();
}

bool wkeIsLoadingFailed(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr && view->loadFailed();
}

bool wkeIsLoadingCompleted(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // Loading, succeeded, failed, completed and ready are separate questions to the view. With no
    // view the answer to all five is false, so "not failed" alone does not mean that a page was
    // loaded.
    return view != nullptr && view->loadCompleted();
}

bool wkeIsDocumentReady(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr && view->documentReady();
}

void wkeStopLoading(wkeWebView webView) {
    if (EngineView* view = viewOf(webView)) {
        view->stop();
    }
}

void wkeReload(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && view->page() != nullptr) {
        // Starts the reload and returns at once; its progress is seen through the loading
        // functions.
        view->page()->triggerAction(QWebEnginePage::Reload);
    }
}

bool wkeCanGoBack(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr && view->page() != nullptr && view->page()->history()->canGoBack();
}

bool wkeGoBack(wkeWebView webView) {
    // This check also covers a null view and a missing page, so the line below may follow both
    // pointers without testing them. It must stay in front.
    if (!wkeCanGoBack(webView)) {
        return false;
    }
    viewOf(webView)->page()->triggerAction(QWebEnginePage::Back);
    // True means the step back was started, not that the earlier page has loaded.
    return true;
}

bool wkeCanGoForward(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr && view->page() != nullptr && view->page()->history()->canGoForward();
}

bool wkeGoForward(wkeWebView webView) {
    // Guards the pointers below in the same way as the check in wkeGoBack.
    if (!wkeCanGoForward(webView)) {
        return false;
    }
    viewOf(webView)->page()->triggerAction(QWebEnginePage::Forward);
    return true;
}

// No counterpart: Qt WebEngine saves MHTML only to a file, asynchronously. Null.
const char* wkeUtilSerializeToMHTML(wkeWebView) {
    return nullptr;
}

// --- Editing
// --------------------------------------------------------------------------------------

#define NIVRA_PAGE_ACTION(name, action)                          \
    void name(wkeWebView webView) {                              \
        EngineView* view = viewOf(webView);                      \
        if (view != nullptr && view->page() != nullptr) {        \
            view->page()->triggerAction(QWebEnginePage::action); \
        }                                                        \
    }
// Each line defines a function that triggers one action of the page, which acts on whatever is
// selected or focused there. The actions run in the page's own process, so the result is not there
// yet when the function returns.
NIVRA_PAGE_ACTION(wkeEditorSelectAll, SelectAll)
NIVRA_PAGE_ACTION(wkeEditorUnSelect, Unselect)
NIVRA_PAGE_ACTION(wkeEditorCopy, Copy)
NIVRA_PAGE_ACTION(wkeEditorCut, Cut)
NIVRA_PAGE_ACTION(wkeEditorPaste, Paste)
NIVRA_PAGE_ACTION(wkeEditorUndo, Undo)
NIVRA_PAGE_ACTION(wkeEditorRedo, Redo)
#undef NIVRA_PAGE_ACTION

void wkeEditorDelete(wkeWebView webView) {
    if (EngineView* view = viewOf(webView)) {
        // Done by script because QWebEnginePage has no action for deleting the selection.
        view->runScript(QStringLiteral("document.execCommand('delete')"));
    }
}

// --- Cookies
// --------------------------------------------------------------------------------------

const char* wkeGetCookie(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // The cookies are gathered into a copy at the time of the call; cookies that change later do
    // not show in it.
    return view != nullptr ? handOut(view, "wkeGetCookie", view->cookieText()) : nullptr;
}

const wkeUtf16* wkeGetCookieW(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view == nullptr) {
        return nullptr;
    }
    // The same text as wkeGetCookie, converted from UTF-8 and kept in a slot of its own, so that
    // the two results do not replace each other.
    return handOutWide(view, "wkeGetCookieW", QString::fromStdString(view->cookieText()));
}

void wkeSetCookie(wkeWebView webView, const char* url, const char* cookie) {
    EngineView* view = viewOf(webView);
    if (view != nullptr && cookie != nullptr) {
        // A null address arrives as an empty QUrl. A null cookie, in contrast, makes the whole
        // call do nothing.
        view->setCookie(QUrl(fromUtf8(url)), QByteArray(cookie));
    }
}

void wkeSetCookieEnabled(wkeWebView webView, bool enable) {
    if (EngineView* view = viewOf(webView)) {
        view->setCookiesEnabled(enable);
    }
}

bool wkeIsCookieEnabled(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    // False for a missing view, as for one whose cookies are turned off.
    return view != nullptr && view->cookiesEnabled();
}

// Kept: the view's profile is off the record, with no cookie file or local storage on disk.
void wkeSetCookieJarPath(wkeWebView webView, const wkeUtf16* path) {
    if (EngineView* view = viewOf(webView)) {
        view->keptTexts["wkeSetCookieJarPath"] = fromWide(path).toStdString();
    }
}

void wkeSetCookieJarFullPath(wkeWebView webView, const wkeUtf16* path) {
    if (EngineView* view = viewOf(webView)) {
        // Has a key of its own, so this path and the one from wkeSetCookieJarPath are kept side by
        // side.
        view->keptTexts["wkeSetCookieJarFullPath"] = fromWide(path).toStdString();
    }
}

void wkeSetLocalStorageFullPath(wkeWebView webView, const wkeUtf16* path) {
    if (EngineView* view = viewOf(webView)) {
        view->keptTexts["wkeSetLocalStorageFullPath"] = fromWide(path).toStdString();
    }
}

void wkePerformCookieCommand(wkeWebView webView, wkeCookieCommand command) {
    if (EngineView* view = viewOf(webView)) {
        view->performCookieCommand(command);
    }
}

// --- Script and frames
// ---------------------------------------------------------------------------- Scripts run
// asynchronously, so their value is not known when the call returns: the result is always 0
// (undefined).

jsValue wkeRunJSW(wkeWebView webView, const wkeUtf16* script) {
    // A null script is skipped, but the result is 0 either way: the caller cannot tell from it
    // whether anything ran. wkeRunJsForAnswer is the way to get a value back.
    if (EngineView* view = viewOf(webView); view != nullptr && script != nullptr) {
        view->runScript(fromWide(script));
    }
    return 0;
}

jsValue wkeRunJS(wkeWebView webView, const char* script) {
    if (EngineView* view = viewOf(webView); view != nullptr && script != nullptr) {
        // Differs from wkeRunJSW only in taking UTF-8.
        view->runScript(fromUtf8(script));
    }
    return 0;
}

void wkeRunJsForAnswer(wkeWebView webView, const char* script, const wkeJsAnswerCallback* callback,
                       void* param) {
    EngineView* view = viewOf(webView);
    // Without a callback the script is not run at all, even if it would have had an effect of its
    // own.
    if (view == nullptr || script == nullptr || callback == nullptr) {
        return;
    }
    // The page answers through the event loop; a view ended by then takes its answers along.
    QPointer<EngineView> alive(view);
    // Only the pointers to the callback and its parameter are captured, so what they point to must
    // stay valid until the answer comes. If the view has ended by then the handler is not called,
    // and a caller must not wait for it without end.
    view->runScriptForAnswer(fromUtf8(script), [alive, webView, callback,
                                                param](const QVariant& value) {
        if (alive.isNull()) {
            return;
        }
        // Only strings get through. A script that ends in the number 42 answers with an empty
        // text, one that ends in "42" answers 42; objects must be turned into text by the script,
        // for example with JSON.stringify.
        const QString answer = value.typeId() == QMetaType::QString ? value.toString() : QString();
        // Lives on the stack for the length of the call below. A handler that wants to keep the
        // answer must copy it, and must not pass it to wkeDeleteString.
        EngineString text{std::u16string(reinterpret_cast<const char16_t*>(answer.utf16()),
                                         static_cast<std::size_t>(answer.size()))};
        callback->invoke(callback, webView, param, reinterpret_cast<wkeString>(&text));
    });
}

void wkePrintToPdf(wkeWebView webView, const wkePdfPage* page, const wkePdfCallback* callback,
                   void* param) {
    EngineView* view = viewOf(webView);
    if (view == nullptr || view->page() == nullptr || callback == nullptr) {
        return;
    }
    QPointer<EngineView> alive(view);
    // Null means paper 0 with a margin of 15 mm, which the lines below turn into A4. The settings
    // are copied, so the caller's struct is not needed after the call.
    const wkePdfPage chosen = page != nullptr ? *page : wkePdfPage{0, 15};
    // Margins outside 0 to 50 mm are moved to the nearer end: 80 becomes 50 and -5 becomes 0. The
    // one value is used for all four sides.
    const double margin = std::clamp(chosen.marginMillimetres, 0, 50);
    // The page's print style sheet names no size or margins: these are the only ones.
    const QPageLayout layout(QPageSize(chosen.paper == 1 ? QPageSize::Letter : QPageSize::A4),
                             QPageLayout::Portrait, QMarginsF(margin, margin, margin, margin),
                             QPageLayout::Millimeter);
    // Returns before the PDF exists; the bytes come later through the event loop. The callback and
    // its parameter must stay valid until then, as in wkeRunJsForAnswer.
    view->page()->printToPdf(
        [alive, webView, callback, param](const QByteArray& pdf) {
            if (!alive.isNull()) {
                // The bytes belong to Qt and are good only during this call. Qt hands over an
                // empty array when the printing failed, so a size of 0 means there is no PDF.
                callback->invoke(callback, webView, param, pdf.constData(),
                                 static_cast<std::size_t>(pdf.size()));
            }
        },
        layout);
}

void wkePrint(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    if (view == nullptr || view->widget() == nullptr) {
        return;
    }
    QWebEngineView* widget = view->widget();
    // The printer must live until the page has been printed, which ends after this returns.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setPageSize(QPageSize(QPageSize::A4));
    // The dialog writes the user's choices into the printer, so A4 above is only what it starts
    // with.
    QPrintDialog dialog(printer, widget->window());
    dialog.setWindowTitle(QStringLiteral("打印"));
    if (dialog.exec() != QDialog::Accepted) {
        // On cancel nothing has been printed and no signal will come, so the printer is deleted
        // here.
        delete printer;
        return;
    }
    // Connected before print() so that the end of the job cannot be missed. The connection fires
    // once only: left in place, it would delete the same printer again when a later print
    // finishes.
    QObject::connect(
        widget, &QWebEngineView::printFinished, widget, [printer](bool) { delete printer; },
        Qt::SingleShotConnection);
    widget->print(printer);
}

// Qt WebEngine reaches the main frame only: other frames run nothing.
jsValue wkeRunJsByFrame(wkeWebView webView, wkeWebFrameHandle frame, const char* script,
                        bool isInClosure) {
    EngineView* view = viewOf(webView);
    // A null frame stands for the main frame. Any other handle than the view's own main frame ends
    // here.
    if (view == nullptr || script == nullptr || (frame != nullptr && frame != view->mainFrame())) {
        return 0;
    }
    const QString text = fromUtf8(script);
    // The closure keeps the script's var names out of the page's globals and lets it use return:
    // "return 1" is an error at the top level but runs inside the function. The returned value is
    // not passed on.
    view->runScript(isInClosure ? QStringLiteral("(function(){") + text + QStringLiteral("})()")
                                : text);
    return 0;
}

// No counterpart: Qt WebEngine gives no handle of a script engine's state. Null.
jsExecState wkeGlobalExec(wkeWebView) {
    return nullptr;
}

jsExecState wkeGetGlobalExecByFrame(wkeWebView, wkeWebFrameHandle) {
    // Null for the main frame too, so callers need a path that does without a script state.
    return nullptr;
}

void wkeWebFrameGetMainWorldScriptContext(wkeWebView, wkeWebFrameHandle, void** context) {
    // Written even though there is no context, so the caller's variable does not keep whatever it
    // held before.
    if (context != nullptr) {
        *context = nullptr;
    }
}

wkeWebFrameHandle wkeWebFrameGetMainFrame(wkeWebView webView) {
    EngineView* view = viewOf(webView);
    return view != nullptr ? view->mainFrame() : nullptr;
}

bool wkeIsMainFrame(wkeWebView webView, wkeWebFrameHandle frame) {
    EngineView* view = viewOf(webView);
    // Compares the handle as it is, without the rule of wkeRunJsByFrame that null stands for the
    // main frame.
    return view != nullptr && frame == view->mainFrame();
}

bool wkeIsWebRemoteFrame(wkeWebView, wkeWebFrameHandle) {
    return false;
}

const char* wkeGetFrameUrl(wkeWebView webView, wkeWebFrameHandle frame) {
    EngineView* view = viewOf(webView);
    if (view == nullptr || frame != view->mainFrame()) {
        return nullptr;
    }
    // Shares the slot of wkeGetURL, so the next call of either function on this view replaces the
    // text.
    return wkeGetURL(webView);
}

void wkeInsertCSSByFrame(wkeWebView webView, wkeWebFrameHandle frame, const char* cssText) {
    EngineView* view = viewOf(webView);
    // Follows the frame rule of wkeRunJsByFrame: null or the main frame's handle, and nothing is
    // done for others.
    if (view == nullptr || cssText == nullptr || (frame != nullptr && frame != view->mainFrame())) {
        return;
    }
    // The CSS as a script string literal: a JSON string is one.
    const QString literal = QString::fromUtf8(
        QJsonDocument(QJsonArray{fromUtf8(cssText)}).toJson(QJsonDocument::Compact));
    // A JSON document here has an array at its top, not a bare string, so the CSS is wrapped in
    // one and taken out with [0]: a{} becomes ["a{}"][0]. Quotes and line breaks are escaped by
    // the JSON writer, and a %1 inside the CSS stays as it is, because arg() replaces only in the
    // template. The style element belongs to the current document and is gone after the next load.
    view->runScript(QStringLiteral("(function(){var s=document.createElement('style');"
                                   "s.textContent=%1[0];"
                                   "(document.head||document.documentElement).appendChild(s);})()")
                        .arg(literal));
}

bool wkeIsProcessingUserGesture(wkeWebView) {
    // A fixed answer: callers cannot use it to tell a click from a script.
    return false;
}
