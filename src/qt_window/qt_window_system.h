#pragma once

// The window system of the Qt program. A window is a QWidget, its handle the widget's address
// (widget_handles.h). Until a procedure is installed, a widget's procedure is its own handling.
// Once one is installed, the widget's events reach it as the messages they stand for:
//   paint (only for hosts that are not layered) WM_PAINT, resize WM_SIZE, key press WM_KEYDOWN
//   and a WM_CHAR per character, key release WM_KEYUP, mouse buttons and moves (a move is
//   preceded by WM_SETCURSOR), wheel WM_MOUSEWHEEL, context menu WM_CONTEXTMENU, focus in and
//   out WM_SETFOCUS / WM_KILLFOCUS, and the widget's destruction WM_DESTROY.
// A message the procedure hands to the previous procedure (callWindowProc) or to defWindowProc
// lets the widget handle its event as usual; otherwise the event ends there. Qt has no
// non-client area, min-max query or input-method start message, so WM_NCHITTEST,
// WM_GETMINMAXINFO and WM_IME_STARTCOMPOSITION are never sent.
//
// Threads: the UI thread only.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/window_system.h"

namespace nivra {

class QtWindowSystem : public QObject, public WindowSystem {
public:
    QtWindowSystem();
    ~QtWindowSystem() override;

    static WindowHandle handleOf(const QWidget* widget);
    static QWidget* widgetOf(WindowHandle window);

    bool isWindow(WindowHandle window) override;
    std::intptr_t getWindowLongPtr(WindowHandle window, int index) override;
    std::intptr_t setWindowLongPtr(WindowHandle window, int index, std::intptr_t value) override;
    LResult callWindowProc(WindowProcedure procedure, WindowHandle window, MessageId message,
                           WParam wParam, LParam lParam) override;
    LResult defWindowProc(WindowHandle window, MessageId message, WParam wParam,
                          LParam lParam) override;
    bool setProp(WindowHandle window, const char* name, void* data) override;
    void* getProp(WindowHandle window, const char* name) override;
    void* removeProp(WindowHandle window, const char* name) override;
    Rect getClientRect(WindowHandle window) override;
    DeviceContext beginPaint(WindowHandle window, PaintStruct& paint) override;
    void endPaint(WindowHandle window, const PaintStruct& paint) override;
    bool bitBlt(DeviceContext target, int x, int y, int width, int height, DeviceContext source,
                int sourceX, int sourceY, std::uint32_t rop) override;
    bool invalidateRect(WindowHandle window, const Rect* rect, bool erase) override;
    DeviceContext getDC(WindowHandle window) override;
    int releaseDC(WindowHandle window, DeviceContext dc) override;
    PixelBitmap* getCurrentBitmap(DeviceContext dc) override;
    bool getBitmapInfo(PixelBitmap* bitmap, BitmapInfo& info) override;
    bool updateLayeredWindow(WindowHandle window, DeviceContext screen, const Point* position,
                             const Size* size, DeviceContext source, const Point* sourcePosition,
                             ColorRef key, const BlendFunction* blend,
                             std::uint32_t flags) override;
    DeviceContext createCompatibleDC(DeviceContext dc) override;
    PixelBitmap* createCompatibleBitmap(DeviceContext dc, int width, int height) override;
    PixelBitmap* selectBitmap(DeviceContext dc, PixelBitmap* bitmap) override;
    bool deleteBitmap(PixelBitmap* bitmap) override;
    bool deleteDC(DeviceContext dc) override;
    WindowHandle getFocus() override;
    WindowHandle setFocus(WindowHandle window) override;
    WindowHandle setCapture(WindowHandle window) override;
    bool releaseCapture() override;
    bool screenToClient(WindowHandle window, Point& point) override;
    bool isZoomed(WindowHandle window) override;
    InputContext immGetContext(WindowHandle window) override;
    bool immSetCandidateWindow(InputContext context, const CandidateForm& form) override;
    bool immSetCompositionWindow(InputContext context, const CompositionForm& form) override;
    bool immReleaseContext(WindowHandle window, InputContext context) override;
    HookHandle setWindowsHookEx(int hookId, HookProcedure procedure, ThreadId thread) override;
    LResult callNextHookEx(HookHandle hook, int code, WParam wParam, LParam lParam) override;
    ThreadId getCurrentThreadId() override;
    bool translateMessage(const Message& message) override;
    LResult dispatchMessage(const Message& message) override;
    void* heapAlloc(std::size_t bytes, bool zero) override;
    bool heapFree(void* block) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bitmap {
        QImage image;
        PixelBitmap pixels;
    };
    struct Host {
        QPointer<QWidget> widget;
        WindowProcedure procedure = nullptr;
        std::intptr_t exStyle = 0;
        std::map<std::string, void*> properties;
        QSize lastSize;
        QImage layered;  // the last layered update
    };
    // One event being delivered as messages; whether one of them went on to the widget.
    struct Delivery {
        WindowHandle window = 0;
        bool passedOn = false;
        QRect paintRect;
        bool painting = false;
    };
    class HookFilter;

    static LResult widgetProcedure(WindowSystem& windows, WindowHandle window, MessageId message,
                                   WParam wParam, LParam lParam);
    Host* host(WindowHandle window);
    Host* existingHost(WindowHandle window);
    LResult deliver(WindowHandle window, Host& record, MessageId message, WParam wParam,
                    LParam lParam);
    bool deliverEvent(WindowHandle window, Host& record, QEvent* event);
    void onDestroyed(WindowHandle window);
    Bitmap* newBitmap(int width, int height);
    void runHooks(QObject* receiver, QEvent* event);

    std::map<WindowHandle, Host> m_hosts;
    std::vector<Delivery*> m_deliveries;
    std::map<DeviceContext, std::unique_ptr<DeviceContextData>> m_dcs;
    std::map<PixelBitmap*, std::unique_ptr<Bitmap>> m_bitmaps;
    // The painting of the current WM_PAINT.
    DeviceContext m_paintDc = nullptr;
    PixelBitmap* m_paintBitmap = nullptr;
    WindowHandle m_capture = 0;
    struct InstalledHook {
        HookHandle handle;
        HookProcedure procedure;
    };
    std::vector<InstalledHook> m_hooks;
    std::unique_ptr<HookFilter> m_hookFilter;
    const QEvent* m_lastHookedEvent = nullptr;
};

}  // namespace nivra
