#pragma once

// A window system for tests: windows with a client size and a place on the screen, a
// procedure (first a default one that records the messages it gets), properties, focus,
// capture, device contexts with real pixels, hooks and heap blocks. Every call of the
// interface is recorded; a test sends messages to a window as the platform would.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/window_system.h"

namespace nivra {

class SimulatedWindowSystem : public WindowSystem {
public:
    struct Call {
        std::string function;
        std::vector<std::intptr_t> arguments;
    };

    SimulatedWindowSystem();
    ~SimulatedWindowSystem() override;

    // --- What a test does ---------------------------------------------------------------------
    WindowHandle createWindow(int clientWidth, int clientHeight, Point screenOrigin = {});
    // Sends WM_DESTROY through the window's procedure, then the window is gone.
    void destroyWindow(WindowHandle window);
    LResult sendMessage(WindowHandle window, MessageId message, WParam wParam, LParam lParam);
    // The thread's message loop takes `message`: the WH_GETMESSAGE hooks see it first.
    void runMessageHooks(const Message& message);
    void setZoomed(WindowHandle window, bool zoomed);
    // The paint rectangle the next beginPaint reports (empty by default).
    void setNextPaintRect(Rect rect) { m_nextPaintRect = rect; }
    // The next `count` layered-window updates fail.
    void failLayeredUpdates(int count) { m_failingLayeredUpdates = count; }
    // What the default procedure answers.
    void setDefaultResult(LResult result) { m_defaultResult = result; }

    // --- What a test reads --------------------------------------------------------------------
    const std::vector<Call>& calls() const { return m_calls; }
    std::vector<Call> callsTo(std::string_view function) const;
    std::vector<std::string> callNames() const;
    void clearCalls() { m_calls.clear(); }
    // Messages that reached a window's default procedure, in order.
    const std::vector<MessageId>& defaultMessages(WindowHandle window);
    std::size_t liveHeapBlocks() const { return m_heapBlocks.size(); }
    // Device contexts and bitmaps made with createCompatibleDC / createCompatibleBitmap and not
    // deleted yet.
    std::size_t liveMemoryObjects() const { return m_memoryDcs.size() + m_memoryBitmaps.size(); }
    // The pixel buffer of the last painting; (x, y) as 0xAARRGGBB.
    std::uint32_t lastPaintPixel(int x, int y) const;
    WindowHandle focus() const { return m_focus; }
    WindowHandle capture() const { return m_capture; }
    const CandidateForm& lastCandidateForm() const { return m_candidate; }
    const CompositionForm& lastCompositionForm() const { return m_composition; }
    static LResult defaultProcedure(WindowSystem& windows, WindowHandle window, MessageId message,
                                    WParam wParam, LParam lParam);

    // --- WindowSystem -------------------------------------------------------------------------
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

private:
    struct Bitmap {
        PixelBitmap bitmap;
        std::vector<unsigned char> pixels;
    };
    struct Window {
        int width = 0;
        int height = 0;
        Point screenOrigin;
        WindowProcedure procedure = nullptr;
        std::intptr_t exStyle = 0;
        bool zoomed = false;
        std::map<std::string, void*> properties;
        std::vector<MessageId> defaultMessages;
    };
    struct Hook {
        int id;
        HookProcedure procedure;
    };

    Window* window(WindowHandle handle);
    void record(std::string function, std::vector<std::intptr_t> arguments);
    std::unique_ptr<Bitmap> makeBitmap(int width, int height);

    std::vector<Call> m_calls;
    std::map<WindowHandle, Window> m_windows;
    WindowHandle m_nextWindow = 0x1000;
    WindowHandle m_focus = 0;
    WindowHandle m_capture = 0;
    Rect m_nextPaintRect;
    int m_failingLayeredUpdates = 0;
    LResult m_defaultResult = 0;
    std::vector<Hook> m_hooks;
    std::set<void*> m_heapBlocks;
    std::unique_ptr<Bitmap> m_paintBitmap;
    DeviceContextData m_paintDc;
    std::unique_ptr<Bitmap> m_screenBitmap;
    DeviceContextData m_screenDc;
    std::map<DeviceContext, std::unique_ptr<DeviceContextData>> m_memoryDcs;
    std::map<PixelBitmap*, std::unique_ptr<Bitmap>> m_memoryBitmaps;
    CandidateForm m_candidate;
    CompositionForm m_composition;
};

}  // namespace nivra
