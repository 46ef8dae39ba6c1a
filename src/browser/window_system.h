#pragma once

// The window-system functions a browser view needs from the platform that hosts it: taking
// over a host window's procedure, window properties, painting, layered updates, focus and
// capture, the input method, a message hook on the UI thread and process-heap blocks.
//
// Implementations: QtWindowSystem (qt_window/qt_window_system.h), where a host window is a
// QWidget, and SimulatedWindowSystem in the tests, which records every call.
//
// Threads: every call is made on the UI thread, the thread that owns the host windows.

#include <cstddef>

#include "browser/window_types.h"

namespace nivra {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    virtual bool isWindow(WindowHandle window) = 0;
    // index is win::GWL_WNDPROC (the procedure's address) or win::GWL_EXSTYLE.
    virtual std::intptr_t getWindowLongPtr(WindowHandle window, int index) = 0;
    // Returns the previous value.
    virtual std::intptr_t setWindowLongPtr(WindowHandle window, int index, std::intptr_t value) = 0;
    virtual LResult callWindowProc(WindowProcedure procedure, WindowHandle window,
                                   MessageId message, WParam wParam, LParam lParam) = 0;
    virtual LResult defWindowProc(WindowHandle window, MessageId message, WParam wParam,
                                  LParam lParam) = 0;

    // Named properties of a window; a name never set reads null.
    virtual bool setProp(WindowHandle window, const char* name, void* data) = 0;
    virtual void* getProp(WindowHandle window, const char* name) = 0;
    virtual void* removeProp(WindowHandle window, const char* name) = 0;

    // Client area: left and top are 0.
    virtual Rect getClientRect(WindowHandle window) = 0;

    // Painting: beginPaint fills `paint` and returns its device context.
    virtual DeviceContext beginPaint(WindowHandle window, PaintStruct& paint) = 0;
    virtual void endPaint(WindowHandle window, const PaintStruct& paint) = 0;
    virtual bool bitBlt(DeviceContext target, int x, int y, int width, int height,
                        DeviceContext source, int sourceX, int sourceY, std::uint32_t rop) = 0;
    // rect null: the whole client area.
    virtual bool invalidateRect(WindowHandle window, const Rect* rect, bool erase) = 0;
    virtual DeviceContext getDC(WindowHandle window) = 0;
    virtual int releaseDC(WindowHandle window, DeviceContext dc) = 0;
    virtual PixelBitmap* getCurrentBitmap(DeviceContext dc) = 0;
    virtual bool getBitmapInfo(PixelBitmap* bitmap, BitmapInfo& info) = 0;
    virtual bool updateLayeredWindow(WindowHandle window, DeviceContext screen,
                                     const Point* position, const Size* size, DeviceContext source,
                                     const Point* sourcePosition, ColorRef key,
                                     const BlendFunction* blend, std::uint32_t flags) = 0;
    virtual DeviceContext createCompatibleDC(DeviceContext dc) = 0;
    virtual PixelBitmap* createCompatibleBitmap(DeviceContext dc, int width, int height) = 0;
    // Returns the bitmap that was selected before.
    virtual PixelBitmap* selectBitmap(DeviceContext dc, PixelBitmap* bitmap) = 0;
    virtual bool deleteBitmap(PixelBitmap* bitmap) = 0;
    virtual bool deleteDC(DeviceContext dc) = 0;

    virtual WindowHandle getFocus() = 0;
    virtual WindowHandle setFocus(WindowHandle window) = 0;
    virtual WindowHandle setCapture(WindowHandle window) = 0;
    virtual bool releaseCapture() = 0;
    virtual bool screenToClient(WindowHandle window, Point& point) = 0;
    virtual bool isZoomed(WindowHandle window) = 0;

    // Input method: where its candidate and composition windows go.
    virtual InputContext immGetContext(WindowHandle window) = 0;
    virtual bool immSetCandidateWindow(InputContext context, const CandidateForm& form) = 0;
    virtual bool immSetCompositionWindow(InputContext context, const CompositionForm& form) = 0;
    virtual bool immReleaseContext(WindowHandle window, InputContext context) = 0;

    // A hook of the given thread (win::WH_GETMESSAGE: sees each message the thread's loop is
    // about to take).
    virtual HookHandle setWindowsHookEx(int hookId, HookProcedure procedure, ThreadId thread) = 0;
    virtual LResult callNextHookEx(HookHandle hook, int code, WParam wParam, LParam lParam) = 0;
    virtual ThreadId getCurrentThreadId() = 0;
    virtual bool translateMessage(const Message& message) = 0;
    virtual LResult dispatchMessage(const Message& message) = 0;

    // Blocks of the process heap; zero: the block starts zero-filled. Null when out of memory.
    virtual void* heapAlloc(std::size_t bytes, bool zero) = 0;
    virtual bool heapFree(void* block) = 0;
};

}  // namespace nivra
