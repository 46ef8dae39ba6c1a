/*
 * Runs real Qt widgets and checks which window messages QtWindowSystem makes of their events. The
 * recording procedure and hook are plain functions with no object of their own, so they and the
 * tests share the namespace variables. A test takes over the widget's procedure, sends events or
 * grabs the widget, and then compares what was recorded. The recorder decides per message whether
 * the widget's own handling still runs. main() creates the QApplication that the widgets need
 * before the first test starts.
 */
#include "qt_window/qt_window_system.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <functional>
#include <set>
#include <vector>

namespace nivra {
namespace {

struct Received {
    MessageId message;
    WParam wParam;
    LParam lParam;
    // Sampled during the call, because once the widget is gone the handle answers differently.
    bool stillAWindow;
};

// What the test's window procedure saw, and which messages it hands to the previous procedure.
std::vector<Received> g_received;
std::set<MessageId> g_passOn;
// Set by takeOver() and not reset by SetUp(), so it belongs to the current widget only after
// takeOver() has run in the same test.
WindowProcedure g_previous = nullptr;
// While set, it answers WM_PAINT in place of g_passOn. SetUp() empties it, so a drawing callback
// does not outlive the device context it captured into the next test.
std::function<void(WindowSystem&, WindowHandle)> g_onPaint;

// Records first and decides afterwards, so swallowed messages are listed too. A message that is
// neither painted nor passed on returns 0 and counts as handled, which keeps the event from the
// widget.
LResult recordingProcedure(WindowSystem& windows, WindowHandle window, MessageId message,
                           WParam wParam, LParam lParam) {
    g_received.push_back(Received{message, wParam, lParam, windows.isWindow(window)});
    if (message == win::WM_PAINT && g_onPaint) {
        g_onPaint(windows, window);
        return 0;
    }
    if (g_passOn.count(message) != 0) {
        return windows.callWindowProc(g_previous, window, message, wParam, lParam);
    }
    return 0;
}

class QtWindows : public ::testing::Test {
protected:
    void SetUp() override {
        g_received.clear();
        g_passOn.clear();
        g_onPaint = nullptr;
        widget = new QWidget();
        widget->resize(200, 100);
        widget->show();
        handle = QtWindowSystem::handleOf(widget);
    }
    // Deleting null does nothing, so a test that destroys the widget itself must set the pointer
    // to null or to a new widget.
    void TearDown() override { delete widget; }

    // Needs handle to name the widget under test, so a test that swaps the widget updates handle
    // first. The list is emptied after the swap so that earlier messages do not count.
    void takeOver() {
        g_previous = reinterpret_cast<WindowProcedure>(windows.setWindowLongPtr(
            handle, win::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(&recordingProcedure)));
        g_received.clear();
    }

    std::vector<MessageId> messages() const {
        std::vector<MessageId> ids;
        for (const Received& r : g_received) {
            ids.push_back(r.message);
        }
        return ids;
    }

    // A member, so it is constructed before SetUp() and destroyed after TearDown(), and thus
    // outlives the widget.
    QtWindowSystem windows;
    QWidget* widget = nullptr;
    WindowHandle handle = 0;
};

TEST_F(QtWindows, EventsArriveAsTheirMessages) {
    takeOver();
    ASSERT_NE(g_previous, nullptr);
    // The wheel case expects screen coordinates while the button and move cases expect widget
    // ones, so its point (5, 6) is added to this origin.
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    struct Case {
        const char* name;
        std::function<void()> send;
        std::vector<MessageId> expected;
        WParam wParam;  // of the last message
        LParam lParam;
    };
    const Case cases[] = {
        {"held arrow key",
         [&] {
             // The last argument marks an auto-repeat. The expected lParam is 0x41000001: bit 30
             // for a key that was already down, bit 24 for an extended key and a repeat count of
             // 1.
             QKeyEvent e(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), true);
             QCoreApplication::sendEvent(widget, &e);
         },
         {win::WM_KEYDOWN},
         0x25,
         (1 << 30) | (1 << 24) | 1},
        {"letter with its character",
         [&] {
             // The text "a" brings the second message. Only the last one has its parameters
             // checked, so 'a' is the character of WM_CHAR and not the key code.
             QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
             QCoreApplication::sendEvent(widget, &e);
         },
         {win::WM_KEYDOWN, win::WM_CHAR},
         'a',
         1},
        {"left button with shift",
         [&] {
             QMouseEvent e(QEvent::MouseButtonPress, QPointF(10, 20),
                           widget->mapToGlobal(QPointF(10, 20)), Qt::LeftButton, Qt::LeftButton,
                           Qt::ShiftModifier);
             QCoreApplication::sendEvent(widget, &e);
         },
         {win::WM_LBUTTONDOWN},
         win::MK_LBUTTON | win::MK_SHIFT,
         makeLParam(10, 20)},
        {"move asks for the cursor first",
         [&] {
             QMouseEvent e(QEvent::MouseMove, QPointF(3, 4), widget->mapToGlobal(QPointF(3, 4)),
                           Qt::NoButton, Qt::NoButton, Qt::NoModifier);
             QCoreApplication::sendEvent(widget, &e);
         },
         {win::WM_SETCURSOR, win::WM_MOUSEMOVE},
         0,
         makeLParam(3, 4)},
        {"wheel towards the user",
         [&] {
             // The angle delta of -120 and the control key share wParam, so the delta must keep
             // its sign when packed.
             QWheelEvent e(QPointF(5, 6), widget->mapToGlobal(QPointF(5, 6)), QPoint(),
                           QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                           false);
             QCoreApplication::sendEvent(widget, &e);
         },
         {win::WM_MOUSEWHEEL},
         makeWParam(win::MK_CONTROL, -120),
         makeLParam(origin.x() + 5, origin.y() + 6)},
        {"context menu from the keyboard",
         [&] {
             // A keyboard request has no mouse position, and lParam is -1 instead of the point
             // given here.
             QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0),
                                 widget->mapToGlobal(QPoint(0, 0)));
             QCoreApplication::sendEvent(widget, &e);
         },
         {win::WM_CONTEXTMENU},
         handle,
         -1},
        {"focus in and out",
         [&] {
             // Both events belong to one case, so the zero parameters are checked for WM_KILLFOCUS
             // only.
             QFocusEvent in(QEvent::FocusIn);
             QCoreApplication::sendEvent(widget, &in);
             QFocusEvent out(QEvent::FocusOut);
             QCoreApplication::sendEvent(widget, &out);
         },
         {win::WM_SETFOCUS, win::WM_KILLFOCUS},
         0,
         0},
        {"resize", [&] { widget->resize(300, 150); }, {win::WM_SIZE}, 0, makeLParam(300, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_received.clear();
        c.send();
        // Painting may come in between; only the event's own messages count.
        std::vector<Received> own;
        for (const Received& r : g_received) {
            if (r.message != win::WM_PAINT) {
                own.push_back(r);
            }
        }
        std::vector<MessageId> ids;
        for (const Received& r : own) {
            ids.push_back(r.message);
        }
        // Must stop the test on a mismatch: no expected list is empty, so equality also guarantees
        // that own.back() exists below.
        ASSERT_EQ(ids, c.expected);
        EXPECT_EQ(own.back().wParam, c.wParam);
        EXPECT_EQ(own.back().lParam, c.lParam);
    }
}

TEST_F(QtWindows, ThePreviousProcedureIsTheWidgetsOwnHandling) {
    // The fixture's plain widget has no text to observe, so a line edit takes its place.
    // TearDown() then deletes the edit through the same pointer.
    delete widget;
    auto* edit = new QLineEdit();
    widget = edit;
    edit->show();
    edit->setFocus();
    handle = QtWindowSystem::handleOf(edit);
    takeOver();

    QTest::keyClick(edit, Qt::Key_X);
    EXPECT_EQ(edit->text(), "") << "a handled key does not reach the widget";
    // Key and character are both passed on, so the widget's own handling runs and types the
    // letter.
    g_passOn = {win::WM_KEYDOWN, win::WM_CHAR};
    QTest::keyClick(edit, Qt::Key_Y);
    EXPECT_EQ(edit->text(), "y");

    // Put back, the widget's own procedure leaves every event to the widget.
    windows.setWindowLongPtr(handle, win::GWL_WNDPROC, reinterpret_cast<std::intptr_t>(g_previous));
    g_passOn.clear();
    g_received.clear();
    QTest::keyClick(edit, Qt::Key_Z);
    // x was swallowed, y was passed on and z bypassed the recorder, hence "yz" and not "xyz".
    EXPECT_EQ(edit->text(), "yz");
    EXPECT_TRUE(g_received.empty());
}

TEST_F(QtWindows, DestroyArrivesWhileTheWidgetIsStillAWindow) {
    takeOver();
    // Any non-null pointer would do as the value, since the test only checks that the property is
    // gone with the window.
    windows.setProp(handle, "name", this);
    delete widget;
    // Keeps TearDown() from deleting the widget a second time.
    widget = nullptr;
    ASSERT_FALSE(g_received.empty());
    EXPECT_EQ(g_received.back().message, win::WM_DESTROY);
    EXPECT_TRUE(g_received.back().stillAWindow);
    EXPECT_FALSE(windows.isWindow(handle));
    EXPECT_EQ(windows.getProp(handle, "name"), nullptr);
}

// grab() renders the widget at once, so a paint runs inside this call without waiting for the
// event loop.
QRgb pixelOf(QWidget* w, int x, int y) {
    return w->grab().toImage().pixel(x, y);
}

TEST_F(QtWindows, PaintMessageCopiesPixelsIntoTheWidget) {
    takeOver();
    DeviceContext green = windows.createCompatibleDC(nullptr);
    PixelBitmap* bitmap = windows.createCompatibleBitmap(green, 200, 100);
    windows.selectBitmap(green, bitmap);
    // i counts pixels row by row, and stride gives the distance between rows in bytes. For i =
    // 10150 the row is 50 and the column 150, so p is 50 * stride + 600 bytes in: the pixel
    // checked below.
    for (int i = 0; i < 200 * 100; ++i) {
        unsigned char* p =
            bitmap->bits + static_cast<std::ptrdiff_t>(i / 200) * bitmap->stride + (i % 200) * 4;
        p[0] = 0x00;
        p[1] = 0xFF;
        p[2] = 0x00;
        p[3] = 0xFF;
    }
    // Source and target use the same coordinates, so a partial repaint still shows the matching
    // part of the bitmap.
    g_onPaint = [green](WindowSystem& ws, WindowHandle window) {
        PaintStruct paint;
        DeviceContext target = ws.beginPaint(window, paint);
        const Rect area = paint.paint;
        ws.bitBlt(target, area.left, area.top, area.width(), area.height(), green, area.left,
                  area.top, win::SRCCOPY);
        ws.endPaint(window, paint);
    };
    EXPECT_EQ(pixelOf(widget, 150, 50), qRgb(0, 255, 0));
    // Released only after the grab, because the paint callback reads from this context.
    windows.deleteBitmap(bitmap);
    windows.deleteDC(green);
}

TEST_F(QtWindows, LayeredWindowShowsItsLastLayeredUpdate) {
    takeOver();
    // The style comes before the update, which is meant for a window that is already layered.
    windows.setWindowLongPtr(handle, win::GWL_EXSTYLE, win::WS_EX_LAYERED);
    DeviceContext red = windows.createCompatibleDC(nullptr);
    PixelBitmap* bitmap = windows.createCompatibleBitmap(red, 200, 100);
    windows.selectBitmap(red, bitmap);
    for (int i = 0; i < 200 * 100; ++i) {
        unsigned char* p =
            bitmap->bits + static_cast<std::ptrdiff_t>(i / 200) * bitmap->stride + (i % 200) * 4;
        // Here the third byte is the full one and the pixel comes out red; the green test fills
        // the second. Colour bytes therefore run blue, green, red.
        p[0] = 0x00;
        p[1] = 0x00;
        p[2] = 0xFF;
        p[3] = 0xFF;
    }
    const Size size{200, 100};
    const Point origin{0, 0};
    BlendFunction blend;
    ASSERT_TRUE(windows.updateLayeredWindow(handle, nullptr, nullptr, &size, red, &origin, 0,
                                            &blend, win::ULW_ALPHA));
    // Drops messages from before the update, so that the loop below judges the grab alone.
    // g_onPaint is empty, so the recorder does not draw the red itself.
    g_received.clear();
    EXPECT_EQ(pixelOf(widget, 100, 50), qRgb(255, 0, 0));
    for (const Received& r : g_received) {
        EXPECT_NE(r.message, win::WM_PAINT) << "a layered window gets no WM_PAINT";
    }
    windows.deleteBitmap(bitmap);
    windows.deleteDC(red);
}

std::vector<Message> g_hooked;
LResult recordingHook(WindowSystem& windows, int code, WParam wParam, LParam lParam) {
    // Counts a message only when it is taken off the queue, so a mere peek adds no second entry.
    // The message is copied because lParam is just a pointer to it.
    if (code == win::HC_ACTION && wParam == win::PM_REMOVE) {
        g_hooked.push_back(*reinterpret_cast<const Message*>(lParam));
    }
    return windows.callNextHookEx(0, code, wParam, lParam);
}

TEST_F(QtWindows, MessageHookSeesEachKeyPressOnce) {
    // A child of the fixture's widget, so it is deleted along with it.
    auto* edit = new QLineEdit(widget);
    edit->show();
    edit->setFocus();
    const HookHandle hook =
        windows.setWindowsHookEx(win::WH_GETMESSAGE, &recordingHook, windows.getCurrentThreadId());
    ASSERT_NE(hook, 0u);
    g_hooked.clear();
    // A click is a press and a release, yet one entry is expected: the press, addressed to the
    // edit and not to its parent.
    QTest::keyClick(edit, Qt::Key_Tab);
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].message, win::WM_KEYDOWN);
    EXPECT_EQ(g_hooked[0].wParam, win::VK_TAB);
    EXPECT_EQ(g_hooked[0].window, QtWindowSystem::handleOf(edit));
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();  // listing needs no display
    }
    // Must exist before any widget is created and stay until the tests return. GoogleTest has
    // already taken its own flags out of argv by then.
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
