// The host window side of a browser view: creation in a host, the host window procedure and
// its message table, painting, teardown and the Tab key hook.

#include <cstring>

#include "browser_test_support.h"

namespace nivra::testing {
namespace {

// Differs from the 0 and 1 that the view answers itself, so a result shows whether the message was
// passed on.
constexpr LResult kPrevious = 0x77;  // what the host's own procedure answers

// Gives a procedure the integer form in which a window stores it, for comparison with
// getWindowLongPtr and recorded arguments.
std::intptr_t procedureWord(WindowProcedure procedure) {
    return reinterpret_cast<std::intptr_t>(procedure);
}

// Packs screen coordinates. The host's client area starts at (100, 200), so screenPoint(150, 260)
// means client point (50, 60).
LParam screenPoint(int x, int y) {
    return makeLParam(x, y);
}

class HostWindow : public BrowserViewFixture {
protected:
    // The base SetUp makes the host and must run first; every test here then gets kPrevious from
    // the host's default procedure.
    void SetUp() override {
        BrowserViewFixture::SetUp();
        windows.setDefaultResult(kPrevious);
    }

    LResult send(MessageId message, WParam wParam = 0, LParam lParam = 0) {
        return windows.sendMessage(host, message, wParam, lParam);
    }

    // Searches the messages recorded by the host's default procedure, which proves the forwarding
    // itself and not just the result.
    bool reachedPrevious(MessageId message) {
        for (MessageId m : windows.defaultMessages(host)) {
            if (m == message) {
                return true;
            }
        }
        return false;
    }
};

// Follows one creation through engine and window system: the engine is started, the view made and
// bound, and the host's procedure replaced. The list of engine calls is exact, so one more call or
// another order fails the test.
TEST_F(HostWindow, CreateBindsTheViewAndTakesOverTheHost) {
    ASSERT_TRUE(view.createInWindow(host, true));
    EXPECT_EQ(fake().callNames(),
              (std::vector<std::string>{"wkeIsInitialize", "wkeInitialize", "wkeCreateWebView",
                                        "wkeSetUserKeyValue", "wkeSetHandle", "wkeOnPaintUpdated",
                                        "wkeSetUserKeyValue", "wkeSetTransparent",
                                        "wkeSetUserKeyValue", "wkeResize"}));
    EXPECT_EQ(engineView().host, host);
    EXPECT_EQ(key("qvhWnd"), reinterpret_cast<void*>(host));
    // The replaced procedure is kept with the engine view, since unhandled messages are passed to
    // it and destroying the view puts it back.
    EXPECT_EQ(key("qvOldPorc"),
              reinterpret_cast<void*>(procedureWord(&SimulatedWindowSystem::defaultProcedure)));
    EXPECT_EQ(windows.getWindowLongPtr(host, win::GWL_WNDPROC),
              procedureWord(&BrowserView::hostWindowProc));
    // The property leads from a window handle to the view object, which a plain window procedure
    // is not given.
    EXPECT_EQ(windows.getProp(host, "wkeEThis"), &view);
    // The layered style belongs to the transparent creation asked for above.
    EXPECT_TRUE(windows.getWindowLongPtr(host, win::GWL_EXSTYLE) & win::WS_EX_LAYERED);
    auto [paint, paintParam] =
        fake().registered<wkePaintUpdatedCallback>(view.getView(), "wkeOnPaintUpdated");
    EXPECT_EQ(static_cast<const void*>(paint), key("qvOnPaintUpdate"));
    // The paint callback gets the host handle itself as its parameter, not a pointer to the view
    // object.
    EXPECT_EQ(paintParam, reinterpret_cast<void*>(host));
    EXPECT_EQ(engineView().width, kClientWidth);
    EXPECT_EQ(engineView().height, kClientHeight);
    const auto hooks = windows.callsTo("setWindowsHookEx");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].arguments[0], win::WH_GETMESSAGE);

    // Refused while the object has a view; the engine is not started twice.
    fake().clearCalls();
    EXPECT_FALSE(view.createInWindow(host, true));
    EXPECT_EQ(fake().callNames(), std::vector<std::string>{"wkeIsInitialize"});
}

// A handle that is no window is refused before an engine view is made. Zero is a valid request for
// a view without a host, which therefore gets no handle, paint handler or size.
TEST_F(HostWindow, CreateRefusesWhatIsNotAWindowAndMakesUnhostedViewsForZero) {
    EXPECT_FALSE(view.createInWindow(0xDEAD, true));
    EXPECT_TRUE(fake().callsTo("wkeCreateWebView").empty());

    ASSERT_TRUE(view.createInWindow(0, true));
    EXPECT_EQ(fake().callsTo("wkeSetHandle").size(), 0u);
    EXPECT_EQ(fake().callsTo("wkeOnPaintUpdated").size(), 0u);
    EXPECT_EQ(fake().callsTo("wkeResize").size(), 0u);

    // A second object is needed because `view` holds a view by now and would refuse for that
    // reason alone.
    BrowserView failing(windows);
    fake().failNextCreate();
    EXPECT_FALSE(failing.createInWindow(0, true));
    EXPECT_EQ(failing.getView(), nullptr);
}

// The second view must not replace the procedure again. The current one is already hostWindowProc,
// so storing it as the previous procedure would make forwarding lead back to itself. Hence the
// empty qvOldPorc and no call of setWindowLongPtr.
TEST_F(HostWindow, ASecondViewInATakenOverHostLeavesItToTheFirst) {
    createView();
    BrowserView second(windows);
    ASSERT_TRUE(second.createInWindow(host, false));
    EXPECT_EQ(fake().view(second.getView())->keys["qvOldPorc"], nullptr);
    EXPECT_TRUE(windows.callsTo("setWindowLongPtr").empty());
    fake().clearCalls();
    send(win::WM_SETFOCUS);
    const auto focus = fake().callsTo("wkeSetFocus");
    ASSERT_EQ(focus.size(), 1u);
    // Argument 0 is the engine view: the host's messages still go to the first one.
    EXPECT_EQ(focus[0].arguments[0].address, reinterpret_cast<std::uintptr_t>(view.getView()));
    // TearDown ends only `view`, so the test ends the second view itself.
    second.destroy();
}

// Sends each message twice, once with the engine claiming it and once not, and checks both the
// translated arguments and who gives the answer.
TEST_F(HostWindow, InputMessagesReachTheEngineWithTheirFlags) {
    createView();
    struct Case {
        const char* name;
        MessageId message;
        WParam wParam;
        LParam lParam;
        const char* function;
        std::vector<std::int64_t> arguments;  // after the view
    };
    // Key flags are the high word of lParam: bits 30 and 24 become 0x4000 | 0x0100 = 0x4100, and
    // the repeat count in the low word is dropped. Mouse flags keep the bits up to 0x10, so 0x01 |
    // 0x04 | 0x20 becomes 0x05. Mouse moves carry client coordinates, which can be negative under
    // capture and must keep their sign. Wheel and context menu messages carry screen coordinates:
    // (150, 260) less the origin (100, 200) gives (50, 60).
    const Case cases[] = {
        {"key down, repeated and extended",
         win::WM_KEYDOWN,
         0x25,
         (1 << 30) | (1 << 24) | 1,
         "wkeFireKeyDownEvent",
         {0x25, 0x4100, 0}},
        {"key up", win::WM_KEYUP, 0x41, 1, "wkeFireKeyUpEvent", {0x41, 0, 0}},
        {"character of a held key",
         win::WM_CHAR,
         0x61,
         (1 << 30) | 1,
         "wkeFireKeyPressEvent",
         {0x61, 0x4000, 0}},
        {"mouse move keeps the five button bits",
         win::WM_MOUSEMOVE,
         win::MK_LBUTTON | win::MK_SHIFT | 0x20,
         makeLParam(30, 40),
         "wkeFireMouseEvent",
         {win::WM_MOUSEMOVE, 30, 40, 0x05}},
        {"captured mouse left of the host",
         win::WM_MOUSEMOVE,
         win::MK_MBUTTON,
         makeLParam(-3, 12),
         "wkeFireMouseEvent",
         {win::WM_MOUSEMOVE, -3, 12, 0x10}},
        {"wheel towards the user",
         win::WM_MOUSEWHEEL,
         makeWParam(win::MK_CONTROL, -120),
         screenPoint(150, 260),
         "wkeFireMouseWheelEvent",
         {50, 60, -120, 0x08}},
        {"context menu at a point",
         win::WM_CONTEXTMENU,
         win::MK_RBUTTON,
         screenPoint(110, 220),
         "wkeFireContextMenuEvent",
         {10, 20, 0x02}},
        {"context menu from the keyboard",
         win::WM_CONTEXTMENU,
         0,
         -1,
         "wkeFireContextMenuEvent",
         {-1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool handled : {true, false}) {
            fake().clearCalls();
            fake().setAnswer(c.function, handled ? 1 : 0);
            const LResult result = send(c.message, c.wParam, c.lParam);
            // A message the engine handled answers 0 and stops there; otherwise the host's own
            // procedure answers.
            EXPECT_EQ(result, handled ? 0 : kPrevious);
            const auto calls = fake().callsTo(c.function);
            ASSERT_EQ(calls.size(), 1u);
            std::vector<std::int64_t> arguments;
            // Starts at 1 because argument 0 is the view.
            for (std::size_t i = 1; i < calls[0].arguments.size(); ++i) {
                arguments.push_back(calls[0].arguments[i].integer);
            }
            EXPECT_EQ(arguments, c.arguments);
        }
    }
    // The keyboard's context menu is not converted to client coordinates.
    windows.clearCalls();
    // An lParam of -1 marks the keyboard and is no position. Converted, it would reach the engine
    // as (-101, -201) instead of (-1, -1).
    send(win::WM_CONTEXTMENU, 0, -1);
    EXPECT_TRUE(windows.callsTo("screenToClient").empty());
}

TEST_F(HostWindow, ButtonsTakeFocusAndCapture) {
    createView();
    // Puts the focus on another window first, so that the press has to move it.
    windows.setFocus(0x5000);
    send(win::WM_LBUTTONDOWN, win::MK_LBUTTON, makeLParam(1, 1));
    EXPECT_EQ(windows.focus(), host);
    EXPECT_EQ(windows.capture(), host);
    windows.clearCalls();
    send(win::WM_RBUTTONDOWN, win::MK_RBUTTON, makeLParam(1, 1));
    EXPECT_TRUE(windows.callsTo("setFocus").empty()) << "focus is already there";
    // The capture taken by a press lets the host see the release outside its area, and the release
    // must give it up.
    send(win::WM_RBUTTONUP, 0, makeLParam(1, 1));
    EXPECT_EQ(windows.capture(), 0u);
}

TEST_F(HostWindow, SizeFocusAndCursorMessages) {
    createView();
    // The size is passed to the engine and the message still goes on to the host's own procedure.
    // The repaint must follow the resize, so it is the last engine call.
    EXPECT_EQ(send(win::WM_SIZE, 0, makeLParam(800, 600)), kPrevious);
    EXPECT_EQ(engineView().width, 800);
    EXPECT_EQ(engineView().height, 600);
    EXPECT_EQ(fake().callNames().back(), "wkeRepaintIfNeeded");

    EXPECT_EQ(send(win::WM_SETFOCUS), 0);
    EXPECT_EQ(send(win::WM_KILLFOCUS), 0);
    EXPECT_EQ(fake().callsTo("wkeSetFocus").size(), 1u);
    EXPECT_EQ(fake().callsTo("wkeKillFocus").size(), 1u);
    // A nonzero answer tells the system that the background is done, so it does not erase the
    // client area before a paint.
    EXPECT_EQ(send(win::WM_ERASEBKGND), 1);

    // The engine claims the cursor here, so the message answers 0 and is not passed on.
    fake().setAnswer("wkeFireWindowsMessage", 1);
    EXPECT_EQ(send(win::WM_SETCURSOR, host, makeLParam(1, win::WM_MOUSEMOVE)), 0);
    const auto cursor = fake().callsTo("wkeFireWindowsMessage");
    ASSERT_EQ(cursor.size(), 1u);
    // After the view come the window, the message, two zeros and a place for a result. The zeros
    // stand where wParam and lParam go: the message's own values are not handed over.
    EXPECT_EQ(cursor[0].arguments[1].integer, static_cast<std::int64_t>(host));
    EXPECT_EQ(cursor[0].arguments[2].integer, win::WM_SETCURSOR);
    EXPECT_EQ(cursor[0].arguments[3].integer, 0);
    EXPECT_EQ(cursor[0].arguments[4].integer, 0);
    EXPECT_FALSE(cursor[0].arguments[5].isNull);

    EXPECT_EQ(send(0x0400, 5, 6), kPrevious);  // any other message goes on
    EXPECT_TRUE(reachedPrevious(0x0400));
}

// Hit testing is the view's business only once the host is made resizable. Screen point (107, 202)
// is client point (7, 2), the first case of the table below, and before setResizable it still goes
// to the host's own procedure.
TEST_F(HostWindow, HitTestFindsTheBorderOfAResizableHost) {
    createView();
    // Not resizable: the host's own procedure answers.
    EXPECT_EQ(send(win::WM_NCHITTEST, 0, screenPoint(107, 202)), kPrevious);
    EXPECT_TRUE(reachedPrevious(win::WM_NCHITTEST));

    view.setResizable(true);
    const int w = kClientWidth;
    const int h = kClientHeight;
    struct Case {
        int x, y;
        LResult expected;
    };
    // The bottom right corner reaches further in than the others. Eight pixels from both edges, at
    // (632, 472), is still the corner, while 12 pixels from one edge is plain right or bottom. At
    // the top left, x = 7 is already outside the corner and gives HTTOP.
    const Case cases[] = {
        {7, 2, win::HTTOP},
        {2, 2, win::HTTOPLEFT},
        {2, 100, win::HTLEFT},
        {w - 2, h - 12, win::HTRIGHT},
        {w - 2, h - 8, win::HTBOTTOMRIGHT},
        {w - 8, h - 8, win::HTBOTTOMRIGHT},
        {w - 12, h - 2, win::HTBOTTOM},
        {2, h - 2, win::HTBOTTOMLEFT},
        {w - 2, 2, win::HTTOPRIGHT},
        {w / 2, h / 2, win::HTCLIENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.x << ", " << c.y << ")");
        EXPECT_EQ(
            send(win::WM_NCHITTEST, 0, screenPoint(c.x + kScreenOrigin.x, c.y + kScreenOrigin.y)),
            c.expected);
    }
    // A maximised host has no border to drag: client point (2, 2), HTTOPLEFT in the table, now
    // counts as client area.
    windows.setZoomed(host, true);
    EXPECT_EQ(send(win::WM_NCHITTEST, 0, screenPoint(kScreenOrigin.x + 2, kScreenOrigin.y + 2)),
              win::HTCLIENT);
}

TEST_F(HostWindow, MinMaxInfoTakesTheMaximisedRectangle) {
    createView();
    // Distinct numbers in each field show which ones the view writes.
    MinMaxInfo info;
    info.maxSize = Point{1, 2};
    info.minTrackSize = Point{3, 4};
    info.maxTrackSize = Point{5, 6};
    // Without a maximised rectangle the message goes on and the structure stays as it was.
    EXPECT_EQ(send(win::WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info)), kPrevious);
    EXPECT_EQ(info.maxSize, (Point{1, 2}));

    // The last two numbers are a width and a height: maxSize becomes (300, 200), not the distance
    // from (10, 20). The track sizes keep their values because no track size was set on the view.
    view.setMaxRect(10, 20, 300, 200);
    EXPECT_EQ(send(win::WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info)), 0);
    EXPECT_EQ(info.maxPosition, (Point{10, 20}));
    EXPECT_EQ(info.maxSize, (Point{300, 200}));
    EXPECT_EQ(info.minTrackSize, (Point{3, 4}));
    EXPECT_EQ(info.maxTrackSize, (Point{5, 6}));
    std::size_t previousCalls = 0;
    for (MessageId m : windows.defaultMessages(host)) {
        previousCalls += m == win::WM_GETMINMAXINFO;
    }
    // Only the first message was forwarded; the one the view answered did not reach the host's own
    // procedure.
    EXPECT_EQ(previousCalls, 1u);
}

TEST_F(HostWindow, PaintCopiesTheViewPixelsOfThePaintRectangle) {
    createView();
    struct Case {
        const char* name;
        Rect paint;
        std::vector<std::intptr_t> copied;  // x, y, width, height, source x, source y
    };
    // A paint rectangle is left, top, right, bottom, while a copy takes width and height: {10, 20,
    // 110, 70} gives 100 by 50. The last case reaches past the 640 by 480 client, so 40 by 80
    // remain. Source and target points are equal, since the view's pixels lie at client
    // coordinates.
    const Case cases[] = {
        {"empty paint rectangle: whole client", Rect{}, {0, 0, kClientWidth, kClientHeight, 0, 0}},
        {"part of the client", Rect{10, 20, 110, 70}, {10, 20, 100, 50, 10, 20}},
        {"cut to the client", Rect{600, 400, 700, 500}, {600, 400, 40, 80, 600, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.clearCalls();
        windows.setNextPaintRect(c.paint);
        EXPECT_EQ(send(win::WM_PAINT), 0);
        const auto blits = windows.callsTo("bitBlt");
        ASSERT_EQ(blits.size(), 1u);
        EXPECT_EQ((std::vector<std::intptr_t>(blits[0].arguments.begin() + 1,
                                              blits[0].arguments.begin() + 5)),
                  (std::vector<std::intptr_t>(c.copied.begin(), c.copied.begin() + 4)));
        EXPECT_EQ(blits[0].arguments[6], c.copied[4]);
        EXPECT_EQ(blits[0].arguments[7], c.copied[5]);
        EXPECT_EQ(blits[0].arguments[8], static_cast<std::intptr_t>(win::SRCCOPY));
        // Painting must be closed after the copy, so endPaint comes last in each case.
        EXPECT_EQ(windows.callNames().back(), "endPaint");
    }
    // The last painting copied the engine's pixel (600, 400) and nothing left of it.
    EXPECT_EQ(windows.lastPaintPixel(600, 400), 0xFF800000u | (400u & 0xFF) << 8 | (600u & 0xFF));
    // In the line above, 600 & 0xFF is 0x58 and 400 & 0xFF is 0x90, so the pixel is 0xFF809058.
    // The zero here shows that the column left of the paint rectangle was not copied.
    EXPECT_EQ(windows.lastPaintPixel(599, 400), 0u);
}

// The registered callback is called directly, as the engine would after painting. The engine
// view's size is set to 320 by 240, unlike both the client and the 10 by 10 change, to show that
// the whole view is handed to the layered window.
TEST_F(HostWindow, PaintUpdatesOfALayeredHostGoToTheLayeredWindow) {
    createView(true);
    auto [paint, param] =
        fake().registered<wkePaintUpdatedCallback>(view.getView(), "wkeOnPaintUpdated");
    ASSERT_NE(paint, nullptr);
    engineView().width = 320;
    engineView().height = 240;
    const DeviceContext dc = view.getViewDC();

    paint->invoke(paint, view.getView(), param, dc, 0, 0, 10, 10);
    auto updates = windows.callsTo("updateLayeredWindow");
    ASSERT_EQ(updates.size(), 1u);
    // window, screen dc, position given, size, source, source point, key, blend, flags
    EXPECT_EQ(updates[0].arguments[0], static_cast<std::intptr_t>(host));
    EXPECT_EQ(updates[0].arguments[2], 0);
    EXPECT_EQ(updates[0].arguments[3], 320);
    EXPECT_EQ(updates[0].arguments[4], 240);
    EXPECT_EQ(updates[0].arguments[5], reinterpret_cast<std::intptr_t>(dc));
    // With AC_SRC_ALPHA the pixels' own alpha is used, and the constant alpha of 255 leaves it
    // unchanged.
    EXPECT_EQ(
        (std::vector<std::intptr_t>(updates[0].arguments.begin() + 6, updates[0].arguments.end())),
        (std::vector<std::intptr_t>{0, 0, 0, win::AC_SRC_OVER, 0, 255, win::AC_SRC_ALPHA,
                                    win::ULW_ALPHA}));
    EXPECT_EQ(windows.callNames().back(), "releaseDC");

    // A failed update is retried once from a memory copy, which is freed again.
    windows.clearCalls();
    // Only the first of the two updates fails, so the retry can succeed.
    windows.failLayeredUpdates(1);
    paint->invoke(paint, view.getView(), param, dc, 0, 0, 10, 10);
    updates = windows.callsTo("updateLayeredWindow");
    ASSERT_EQ(updates.size(), 2u);
    const auto memory = windows.callsTo("createCompatibleDC");
    ASSERT_EQ(memory.size(), 1u);
    // The retry takes its pixels from the new memory context and no longer from the engine's.
    EXPECT_EQ(updates[1].arguments[5], memory[0].arguments[1]);
    const auto copies = windows.callsTo("bitBlt");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].arguments[8], static_cast<std::intptr_t>(win::SRCCOPY | win::CAPTUREBLT));
    // The memory objects made for the retry must be gone, or every failed update would leave some
    // behind.
    EXPECT_EQ(windows.liveMemoryObjects(), 0u);
    EXPECT_EQ(windows.callNames().back(), "releaseDC");
}

TEST_F(HostWindow, PaintUpdatesOfAnOrdinaryHostInvalidateTheChangedRectangle) {
    createView(false);
    auto [paint, param] =
        fake().registered<wkePaintUpdatedCallback>(view.getView(), "wkeOnPaintUpdated");
    ASSERT_NE(paint, nullptr);
    // The engine reports x, y, width and height; the window system wants right and bottom, so 5 +
    // 70 = 75 and 6 + 80 = 86.
    paint->invoke(paint, view.getView(), param, nullptr, 5, 6, 70, 80);
    const auto invalidated = windows.callsTo("invalidateRect");
    ASSERT_EQ(invalidated.size(), 1u);
    EXPECT_EQ(invalidated[0].arguments,
              (std::vector<std::intptr_t>{static_cast<std::intptr_t>(host), 5, 6, 75, 86, 1}));
    EXPECT_TRUE(windows.callsTo("updateLayeredWindow").empty());
}

TEST_F(HostWindow, InputMethodWindowsGoBelowTheCaret) {
    createView();
    // The caret is x, y, width, height. Its rectangle is therefore {10, 20, 12, 36}, and the point
    // below it is (10, 20 + 16) = (10, 36). Excluding the rectangle keeps the input method's
    // windows from covering the caret.
    engineView().caret = wkeRect{10, 20, 2, 16};
    EXPECT_EQ(send(win::WM_IME_STARTCOMPOSITION), kPrevious);
    EXPECT_EQ(windows.lastCandidateForm().index, 0u);
    EXPECT_EQ(windows.lastCandidateForm().style, win::CFS_EXCLUDE);
    EXPECT_EQ(windows.lastCandidateForm().currentPos, (Point{10, 36}));
    EXPECT_EQ(windows.lastCandidateForm().area, (Rect{10, 20, 12, 36}));
    EXPECT_EQ(windows.lastCompositionForm().style, win::CFS_EXCLUDE);
    EXPECT_EQ(windows.lastCompositionForm().currentPos, (Point{10, 36}));
    EXPECT_EQ(windows.lastCompositionForm().area, (Rect{10, 20, 12, 36}));
    // The input context was fetched for this one message and must be given back once.
    EXPECT_EQ(windows.callsTo("immReleaseContext").size(), 1u);
}

TEST_F(HostWindow, DestroyRunsTheHostsOwnProcedureFirstThenEndsTheView) {
    createView();
    view.setMaxRect(0, 0, 10, 10);
    view.setTrackMinSize(1, 1);
    view.setTrackMaxSize(2, 2);
    // One heap block for each of the three size settings above; destroying the view must free them
    // all.
    ASSERT_EQ(windows.liveHeapBlocks(), 3u);
    // The handler holds a copy of this pointer, so a use count of 1 at the end shows that the
    // adapter was released.
    auto handler = std::make_shared<int>(0);
    view.setTitleChangedHandler([handler](wkeWebView, void*, wkeString) {}, nullptr);
    // Kept because getView() is null after the destruction, while the fake can still be asked
    // about the old handle.
    wkeWebView engineHandle = view.getView();
    fake().clearCalls();
    windows.clearCalls();

    windows.destroyWindow(host);

    // The host's own procedure saw WM_DESTROY before the view was torn down.
    const auto names = windows.callNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "callWindowProc");
    const auto engineCalls = fake().callNames();
    ASSERT_GE(engineCalls.size(), 2u);
    // The engine view is detached from its window before it is destroyed.
    EXPECT_EQ(engineCalls[engineCalls.size() - 2], "wkeSetHandle");
    EXPECT_EQ(engineCalls.back(), "wkeDestroyWebView");
    EXPECT_FALSE(fake().view(engineHandle)->alive);
    EXPECT_EQ(view.getView(), nullptr);
    EXPECT_EQ(windows.liveHeapBlocks(), 0u);
    EXPECT_EQ(handler.use_count(), 1);
    const auto restored = windows.callsTo("setWindowLongPtr");
    ASSERT_EQ(restored.size(), 1u);
    // The window gets back the procedure it had before the view took over.
    EXPECT_EQ(restored[0].arguments[2], procedureWord(&SimulatedWindowSystem::defaultProcedure));
    EXPECT_EQ(windows.callsTo("removeProp").size(), 1u);

    // After destroy the object can create a view again.
    const WindowHandle next = windows.createWindow(100, 100);
    EXPECT_TRUE(view.createInWindow(next, false));
}

// The answer must be kept from before the teardown, since the view that held the previous
// procedure is gone when the message returns.
TEST_F(HostWindow, DestroyReturnsWhatTheHostsOwnProcedureAnswered) {
    createView();
    EXPECT_EQ(send(win::WM_DESTROY), kPrevious);
    EXPECT_EQ(view.getView(), nullptr);
}

// The hook translates and dispatches Tab itself, so the key reaches the host's procedure and
// through it the engine. It then calls the next hook even though the engine claimed the key.
TEST_F(HostWindow, TabKeyDownIsDispatchedByTheHookAndGoesOn) {
    createView();
    const HookHandle hook = BrowserView::tabKeyHookHandle();
    ASSERT_NE(hook, 0u);
    fake().setAnswer("wkeFireKeyDownEvent", 1);

    Message tab;
    tab.window = host;
    tab.message = win::WM_KEYDOWN;
    tab.wParam = win::VK_TAB;
    windows.runMessageHooks(tab);
    EXPECT_EQ(windows.callNames(),
              (std::vector<std::string>{"translateMessage", "dispatchMessage", "callNextHookEx"}));
    EXPECT_EQ(windows.callsTo("callNextHookEx")[0].arguments[0], static_cast<std::intptr_t>(hook));
    const auto keys = fake().callsTo("wkeFireKeyDownEvent");
    ASSERT_EQ(keys.size(), 1u);
    // Virtual key 9 is Tab, and a single call shows that the key was not dispatched twice.
    EXPECT_EQ(keys[0].arguments[1].integer, 9);

    windows.clearCalls();
    // Differs from the Tab message in its key alone: the hook passes it on without dispatching it.
    Message letter = tab;
    letter.wParam = 'A';
    windows.runMessageHooks(letter);
    EXPECT_EQ(windows.callNames(), std::vector<std::string>{"callNextHookEx"});
}

}  // namespace
}  // namespace nivra::testing
