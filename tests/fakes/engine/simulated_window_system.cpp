/*
 * Plays the window system in memory for tests: windows, device contexts, bitmaps, heap blocks,
 * hooks and input state live in one object. Many functions first log their name and arguments in
 * m_calls and then act on that state, so a test can check both the order of calls and their
 * effect. Messages reach a window through sendMessage, which runs the procedure installed at that
 * moment. Code that replaces it through setWindowLongPtr gets the earlier one back and can pass
 * messages on through callWindowProc, down to defaultProcedure, which notes them per window.
 */
#include "fakes/engine/simulated_window_system.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nivra {
namespace {

// The log stores arguments as integers, so pointers are turned into words. A logged address is
// good for comparing; the object behind it may be gone by then.
std::intptr_t asWord(const void* pointer) {
    return reinterpret_cast<std::intptr_t>(pointer);
}

// Function pointers do not convert to const void*, so asWord cannot take them.
std::intptr_t procedureWord(WindowProcedure procedure) {
    return reinterpret_cast<std::intptr_t>(procedure);
}

}  // namespace

SimulatedWindowSystem::SimulatedWindowSystem() = default;

SimulatedWindowSystem::~SimulatedWindowSystem() {
    // Releases the blocks the program has not given back. heapFree takes a block out of the set
    // before freeing it, so none is freed twice.
    for (void* block : m_heapBlocks) {
        std::free(block);
    }
}

WindowHandle SimulatedWindowSystem::createWindow(int clientWidth, int clientHeight,
                                                 Point screenOrigin) {
    // Handles grow in steps of 0x10 and are not reused after a window is destroyed. The gap also
    // keeps immGetContext, which returns handle + 1, from producing the handle of another window.
    const WindowHandle handle = m_nextWindow;
    m_nextWindow += 0x10;
    Window& w = m_windows[handle];
    w.width = clientWidth;
    w.height = clientHeight;
    w.screenOrigin = screenOrigin;
    // A window starts with a real procedure, so code that replaces it has a previous one to call
    // and to restore.
    w.procedure = &SimulatedWindowSystem::defaultProcedure;
    return handle;
}

void SimulatedWindowSystem::destroyWindow(WindowHandle handle) {
    if (window(handle) == nullptr) {
        return;
    }
    // The message goes out while the window still exists, so its procedure can remove properties
    // and restore the earlier procedure. The erase then goes by handle rather than by a kept
    // pointer, because the procedure may have destroyed the window itself; in that case it does
    // nothing.
    sendMessage(handle, win::WM_DESTROY, 0, 0);
    m_windows.erase(handle);
}

LResult SimulatedWindowSystem::sendMessage(WindowHandle handle, MessageId message, WParam wParam,
                                           LParam lParam) {
    Window* w = window(handle);
    if (w == nullptr || w->procedure == nullptr) {
        return 0;
    }
    // The window record is not touched after this call, since the procedure may destroy the
    // window. The send itself is not logged in m_calls.
    return w->procedure(*this, handle, message, wParam, lParam);
}

void SimulatedWindowSystem::runMessageHooks(const Message& message) {
    // Works on a copy, because a hook may install another one and the growing vector would
    // invalidate the loop. A hook added that way runs from the next message on.
    const std::vector<Hook> hooks = m_hooks;
    for (const Hook& hook : hooks) {
        if (hook.id == win::WH_GETMESSAGE) {
            // The hook gets the address of the message as lParam, valid during the call. Matching
            // hooks are called from this loop in the order of installation, so they run even if an
            // earlier one does not use callNextHookEx.
            hook.procedure(*this, win::HC_ACTION, win::PM_REMOVE, asWord(&message));
        }
    }
}

void SimulatedWindowSystem::setZoomed(WindowHandle handle, bool zoomed) {
    if (Window* w = window(handle)) {
        w->zoomed = zoomed;
    }
}

std::vector<SimulatedWindowSystem::Call> SimulatedWindowSystem::callsTo(
    std::string_view function) const {
    std::vector<Call> found;
    std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(found),
                 [&](const Call& call) { return call.function == function; });
    return found;
}

std::vector<std::string> SimulatedWindowSystem::callNames() const {
    std::vector<std::string> names;
    for (const Call& call : m_calls) {
        names.push_back(call.function);
    }
    return names;
}

const std::vector<MessageId>& SimulatedWindowSystem::defaultMessages(WindowHandle handle) {
    // Shared empty list for unknown handles, so the returned reference is valid in that case too.
    // For a known window it leads into the window's record; copy the list before destroying the
    // window.
    static const std::vector<MessageId> none;
    Window* w = window(handle);
    return w != nullptr ? w->defaultMessages : none;
}

// Reads from the bitmap of the latest beginPaint, even after endPaint. Zero means outside, no
// paint yet, or a pixel nobody has drawn, as new bitmaps are filled with zeros.
std::uint32_t SimulatedWindowSystem::lastPaintPixel(int x, int y) const {
    if (!m_paintBitmap || x < 0 || y < 0 || x >= m_paintBitmap->bitmap.width ||
        y >= m_paintBitmap->bitmap.height) {
        return 0;
    }
    const unsigned char* p =
        m_paintBitmap->pixels.data() +
        static_cast<std::size_t>(y) * static_cast<std::size_t>(m_paintBitmap->bitmap.stride) +
        static_cast<std::size_t>(x) * 4;
    // The first byte lands in the lowest bits: the bytes 5, 7, 0x80, 0xFF give 0xFF800705, that is
    // alpha, red, green, blue from the top.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Has the plain signature of a window procedure, so it reaches the object through the windows
// argument. The cast holds because sendMessage and callWindowProc pass *this. The result is
// m_defaultResult, which lets a test see whether a replaced procedure hands the default answer
// through.
LResult SimulatedWindowSystem::defaultProcedure(WindowSystem& windows, WindowHandle handle,
                                                MessageId message, WParam /*wParam*/,
                                                LParam /*lParam*/) {
    auto& self = static_cast<SimulatedWindowSystem&>(windows);
    if (Window* w = self.window(handle)) {
        w->defaultMessages.push_back(message);
    }
    return self.m_defaultResult;
}

// Lookup for internal use; it logs nothing, so the calls a test sees are those the program made.
SimulatedWindowSystem::Window* SimulatedWindowSystem::window(WindowHandle handle) {
    auto it = m_windows.find(handle);
    return it != m_windows.end() ? &it->second : nullptr;
}

void SimulatedWindowSystem::record(std::string function, std::vector<std::intptr_t> arguments) {
    m_calls.push_back(Call{std::move(function), std::move(arguments)});
}

std::unique_ptr<SimulatedWindowSystem::Bitmap> SimulatedWindowSystem::makeBitmap(int width,
                                                                                 int height) {
    // The PixelBitmap points at the pixels held beside it, so the pair lives in one heap object
    // and is passed on by pointer.
    auto bitmap = std::make_unique<Bitmap>();
    // Raises negative sizes to 0, since the casts below would turn them into huge counts. A bitmap
    // of 20 by 10 gets a stride of 80 and 800 zero bytes; one of -5 by 10 gets no bytes at all.
    width = std::max(width, 0);
    height = std::max(height, 0);
    bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4,
                          0);
    bitmap->bitmap = PixelBitmap{width, height, width * 4, bitmap->pixels.data()};
    return bitmap;
}

bool SimulatedWindowSystem::isWindow(WindowHandle handle) {
    record("isWindow", {static_cast<std::intptr_t>(handle)});
    return window(handle) != nullptr;
}

std::intptr_t SimulatedWindowSystem::getWindowLongPtr(WindowHandle handle, int index) {
    record("getWindowLongPtr", {static_cast<std::intptr_t>(handle), index});
    Window* w = window(handle);
    if (w == nullptr) {
        return 0;
    }
    // Two indexes are kept per window, the procedure and the extended style. Others read as 0, the
    // same as an unknown window.
    if (index == win::GWL_WNDPROC) {
        return procedureWord(w->procedure);
    }
    return index == win::GWL_EXSTYLE ? w->exStyle : 0;
}

std::intptr_t SimulatedWindowSystem::setWindowLongPtr(WindowHandle handle, int index,
                                                      std::intptr_t value) {
    record("setWindowLongPtr", {static_cast<std::intptr_t>(handle), index, value});
    Window* w = window(handle);
    if (w == nullptr) {
        return 0;
    }
    // The old value is read before it is overwritten, because the caller needs it to chain or
    // restore. The new value must be a WindowProcedure cast to an integer, as sendMessage will
    // call it; with 0, sendMessage returns 0 and runs nothing.
    if (index == win::GWL_WNDPROC) {
        const std::intptr_t previous = procedureWord(w->procedure);
        w->procedure = reinterpret_cast<WindowProcedure>(value);
        return previous;
    }
    if (index == win::GWL_EXSTYLE) {
        const std::intptr_t previous = w->exStyle;
        w->exStyle = value;
        return previous;
    }
    return 0;
}

LResult SimulatedWindowSystem::callWindowProc(WindowProcedure procedure, WindowHandle handle,
                                              MessageId message, WParam wParam, LParam lParam) {
    // Logged before the procedure runs, so calls made inside it follow in the log.
    record("callWindowProc",
           {procedureWord(procedure), static_cast<std::intptr_t>(handle),
            static_cast<std::intptr_t>(message), static_cast<std::intptr_t>(wParam), lParam});
    // A null procedure ends in defWindowProc, which leaves two entries in the log, callWindowProc
    // and then defWindowProc.
    if (procedure == nullptr) {
        return defWindowProc(handle, message, wParam, lParam);
    }
    return procedure(*this, handle, message, wParam, lParam);
}

// Just logs and returns 0. Unlike defaultProcedure it does not add to defaultMessages and does not
// use m_defaultResult.
LResult SimulatedWindowSystem::defWindowProc(WindowHandle handle, MessageId message, WParam wParam,
                                             LParam lParam) {
    record("defWindowProc",
           {static_cast<std::intptr_t>(handle), static_cast<std::intptr_t>(message),
            static_cast<std::intptr_t>(wParam), lParam});
    return 0;
}

bool SimulatedWindowSystem::setProp(WindowHandle handle, const char* name, void* data) {
    // The log holds numbers, so the property name is not in it. The data stays the caller's: the
    // window keeps the bare pointer, and destroying the window does not free it.
    record("setProp", {static_cast<std::intptr_t>(handle), asWord(data)});
    Window* w = window(handle);
    if (w == nullptr) {
        return false;
    }
    w->properties[name] = data;
    return true;
}

void* SimulatedWindowSystem::getProp(WindowHandle handle, const char* name) {
    Window* w = window(handle);
    if (w == nullptr) {
        return nullptr;
    }
    auto it = w->properties.find(name);
    return it != w->properties.end() ? it->second : nullptr;
}

void* SimulatedWindowSystem::removeProp(WindowHandle handle, const char* name) {
    record("removeProp", {static_cast<std::intptr_t>(handle)});
    Window* w = window(handle);
    if (w == nullptr) {
        return nullptr;
    }
    auto it = w->properties.find(name);
    if (it == w->properties.end()) {
        return nullptr;
    }
    // The pointer is read before the erase invalidates the iterator. A second call for the same
    // name gives null, so the caller gets the data back once.
    void* data = it->second;
    w->properties.erase(it);
    return data;
}

Rect SimulatedWindowSystem::getClientRect(WindowHandle handle) {
    Window* w = window(handle);
    return w != nullptr ? Rect{0, 0, w->width, w->height} : Rect{};
}

DeviceContext SimulatedWindowSystem::beginPaint(WindowHandle handle, PaintStruct& paint) {
    record("beginPaint", {static_cast<std::intptr_t>(handle)});
    const Rect client = getClientRect(handle);
    // Each paint gets a fresh, zeroed bitmap of the client size, which replaces that of the paint
    // before. An unknown window yields a bitmap of 0 by 0, not null.
    m_paintBitmap = makeBitmap(client.width(), client.height());
    m_paintDc.bitmap = &m_paintBitmap->bitmap;
    paint.dc = &m_paintDc;
    paint.erase = false;
    // The prepared paint rectangle is used up here; unless the test sets another, the next
    // beginPaint reports an empty one.
    paint.paint = m_nextPaintRect;
    m_nextPaintRect = Rect{};
    return &m_paintDc;
}

void SimulatedWindowSystem::endPaint(WindowHandle handle, const PaintStruct& paint) {
    record("endPaint", {static_cast<std::intptr_t>(handle), asWord(paint.dc)});
}

bool SimulatedWindowSystem::bitBlt(DeviceContext target, int x, int y, int width, int height,
                                   DeviceContext source, int sourceX, int sourceY,
                                   std::uint32_t rop) {
    record("bitBlt", {asWord(target), x, y, width, height, asWord(source), sourceX, sourceY,
                      static_cast<std::intptr_t>(rop)});
    if (target == nullptr || source == nullptr || target->bitmap == nullptr ||
        source->bitmap == nullptr) {
        return false;
    }
    // The raster operation is logged but has no influence on the copy.
    copyPixels(*target->bitmap, x, y, width, height, *source->bitmap, sourceX, sourceY);
    return true;
}

bool SimulatedWindowSystem::invalidateRect(WindowHandle handle, const Rect* rect, bool erase) {
    // A null rect stands for the whole client area and is resolved before logging: a window of 300
    // by 200 logs 0, 0, 300, 200, just as if that rect had been passed. No paint message follows;
    // a test sends it itself.
    const Rect r = rect != nullptr ? *rect : getClientRect(handle);
    record("invalidateRect",
           {static_cast<std::intptr_t>(handle), r.left, r.top, r.right, r.bottom, erase ? 1 : 0});
    return window(handle) != nullptr;
}

DeviceContext SimulatedWindowSystem::getDC(WindowHandle handle) {
    const Rect client = getClientRect(handle);
    // The one m_screenDc serves every call, so a later getDC replaces the bitmap behind a context
    // handed out earlier.
    m_screenBitmap = makeBitmap(client.width(), client.height());
    m_screenDc.bitmap = &m_screenBitmap->bitmap;
    record("getDC", {static_cast<std::intptr_t>(handle), asWord(&m_screenDc)});
    return &m_screenDc;
}

int SimulatedWindowSystem::releaseDC(WindowHandle handle, DeviceContext dc) {
    record("releaseDC", {static_cast<std::intptr_t>(handle), asWord(dc)});
    // Nothing is freed, since the context is a member; the log shows whether getDC and releaseDC
    // calls pair up.
    return 1;
}

PixelBitmap* SimulatedWindowSystem::getCurrentBitmap(DeviceContext dc) {
    record("getCurrentBitmap", {asWord(dc)});
    return dc != nullptr ? dc->bitmap : nullptr;
}

bool SimulatedWindowSystem::getBitmapInfo(PixelBitmap* bitmap, BitmapInfo& info) {
    record("getBitmapInfo", {asWord(bitmap)});
    if (bitmap == nullptr) {
        return false;
    }
    info.width = bitmap->width;
    info.height = bitmap->height;
    info.widthBytes = bitmap->stride;
    return true;
}

bool SimulatedWindowSystem::updateLayeredWindow(WindowHandle handle, DeviceContext screen,
                                                const Point* position, const Size* size,
                                                DeviceContext source, const Point* sourcePosition,
                                                ColorRef key, const BlendFunction* blend,
                                                std::uint32_t flags) {
    // Null arguments are replaced so that each entry has the same 14 values. A missing source
    // position shows as -1, -1, which tells it from the origin, while position is logged merely as
    // given (1) or not (0).
    const Size s = size != nullptr ? *size : Size{};
    const Point from = sourcePosition != nullptr ? *sourcePosition : Point{-1, -1};
    const BlendFunction b = blend != nullptr ? *blend : BlendFunction{};
    record("updateLayeredWindow",
           {static_cast<std::intptr_t>(handle), asWord(screen), position != nullptr ? 1 : 0, s.cx,
            s.cy, asWord(source), from.x, from.y, static_cast<std::intptr_t>(key), b.blendOp,
            b.blendFlags, b.sourceConstantAlpha, b.alphaFormat, static_cast<std::intptr_t>(flags)});
    // With the counter at 2, the next two calls fail and the third goes by the window again.
    // Failed calls are logged as well.
    if (m_failingLayeredUpdates > 0) {
        --m_failingLayeredUpdates;
        return false;
    }
    return window(handle) != nullptr;
}

DeviceContext SimulatedWindowSystem::createCompatibleDC(DeviceContext dc) {
    auto memory = std::make_unique<DeviceContextData>();
    // The address is taken before the unique_ptr moves into the map, and it serves as both handle
    // and key.
    DeviceContext handle = memory.get();
    m_memoryDcs[handle] = std::move(memory);
    record("createCompatibleDC", {asWord(dc), asWord(handle)});
    return handle;
}

PixelBitmap* SimulatedWindowSystem::createCompatibleBitmap(DeviceContext dc, int width,
                                                           int height) {
    auto bitmap = makeBitmap(width, height);
    // The handle is the address of the PixelBitmap inside the owned Bitmap. Moving the unique_ptr
    // does not change it, and deleteBitmap finds the entry by it.
    PixelBitmap* handle = &bitmap->bitmap;
    m_memoryBitmaps[handle] = std::move(bitmap);
    record("createCompatibleBitmap", {asWord(dc), width, height, asWord(handle)});
    return handle;
}

PixelBitmap* SimulatedWindowSystem::selectBitmap(DeviceContext dc, PixelBitmap* bitmap) {
    record("selectBitmap", {asWord(dc), asWord(bitmap)});
    if (dc == nullptr) {
        return nullptr;
    }
    // Returns the bitmap selected before, so the caller can put it back. The context holds a bare
    // pointer, so a bitmap has to be deselected before it goes to deleteBitmap.
    PixelBitmap* previous = dc->bitmap;
    dc->bitmap = bitmap;
    return previous;
}

bool SimulatedWindowSystem::deleteBitmap(PixelBitmap* bitmap) {
    record("deleteBitmap", {asWord(bitmap)});
    // False for a bitmap already deleted or not made by createCompatibleBitmap, such as the one
    // behind getDC.
    return m_memoryBitmaps.erase(bitmap) == 1;
}

bool SimulatedWindowSystem::deleteDC(DeviceContext dc) {
    record("deleteDC", {asWord(dc)});
    // Frees the context alone; a bitmap still selected in it stays until deleteBitmap.
    return m_memoryDcs.erase(dc) == 1;
}

WindowHandle SimulatedWindowSystem::getFocus() {
    record("getFocus", {});
    return m_focus;
}

WindowHandle SimulatedWindowSystem::setFocus(WindowHandle handle) {
    record("setFocus", {static_cast<std::intptr_t>(handle)});
    const WindowHandle previous = m_focus;
    // Stores the handle without checking it and sends no focus messages; a test that needs them
    // sends them.
    m_focus = handle;
    return previous;
}

WindowHandle SimulatedWindowSystem::setCapture(WindowHandle handle) {
    record("setCapture", {static_cast<std::intptr_t>(handle)});
    const WindowHandle previous = m_capture;
    m_capture = handle;
    return previous;
}

bool SimulatedWindowSystem::releaseCapture() {
    record("releaseCapture", {});
    m_capture = 0;
    return true;
}

bool SimulatedWindowSystem::screenToClient(WindowHandle handle, Point& point) {
    // Logs the screen coordinates, before the point is changed in place. With the origin at (100,
    // 50), the point (130, 70) becomes (30, 20); for an unknown window it keeps its value.
    record("screenToClient", {static_cast<std::intptr_t>(handle), point.x, point.y});
    Window* w = window(handle);
    if (w == nullptr) {
        return false;
    }
    point.x -= w->screenOrigin.x;
    point.y -= w->screenOrigin.y;
    return true;
}

bool SimulatedWindowSystem::isZoomed(WindowHandle handle) {
    Window* w = window(handle);
    return w != nullptr && w->zoomed;
}

InputContext SimulatedWindowSystem::immGetContext(WindowHandle handle) {
    record("immGetContext", {static_cast<std::intptr_t>(handle)});
    // Derived from the handle, so a test can predict it: window 0x100 gives context 0x101.
    return handle + 1;
}

bool SimulatedWindowSystem::immSetCandidateWindow(InputContext context, const CandidateForm& form) {
    record("immSetCandidateWindow", {static_cast<std::intptr_t>(context)});
    m_candidate = form;
    return true;
}

bool SimulatedWindowSystem::immSetCompositionWindow(InputContext context,
                                                    const CompositionForm& form) {
    record("immSetCompositionWindow", {static_cast<std::intptr_t>(context)});
    m_composition = form;
    return true;
}

bool SimulatedWindowSystem::immReleaseContext(WindowHandle handle, InputContext context) {
    record("immReleaseContext",
           {static_cast<std::intptr_t>(handle), static_cast<std::intptr_t>(context)});
    return true;
}

HookHandle SimulatedWindowSystem::setWindowsHookEx(int hookId, HookProcedure procedure,
                                                   ThreadId thread) {
    m_hooks.push_back(Hook{hookId, procedure});
    // Counted after the push, so the first hook gets 0x7001 and the second 0x7002. The thread is
    // logged but does not limit which messages the hook sees.
    const HookHandle handle = 0x7000 + m_hooks.size();
    record("setWindowsHookEx",
           {hookId, reinterpret_cast<std::intptr_t>(procedure), static_cast<std::intptr_t>(thread),
            static_cast<std::intptr_t>(handle)});
    return handle;
}

LResult SimulatedWindowSystem::callNextHookEx(HookHandle hook, int code, WParam wParam,
                                              LParam lParam) {
    record("callNextHookEx",
           {static_cast<std::intptr_t>(hook), code, static_cast<std::intptr_t>(wParam), lParam});
    // Does not forward, as runMessageHooks calls the hooks itself.
    return 0;
}

ThreadId SimulatedWindowSystem::getCurrentThreadId() {
    return 42;
}

bool SimulatedWindowSystem::translateMessage(const Message& message) {
    record("translateMessage", {static_cast<std::intptr_t>(message.window),
                                static_cast<std::intptr_t>(message.message)});
    return true;
}

LResult SimulatedWindowSystem::dispatchMessage(const Message& message) {
    record("dispatchMessage", {static_cast<std::intptr_t>(message.window),
                               static_cast<std::intptr_t>(message.message)});
    // Delivers at once and returns the procedure's result. Hooks are not run here; a test calls
    // runMessageHooks for that.
    return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

void* SimulatedWindowSystem::heapAlloc(std::size_t bytes, bool zero) {
    void* block = zero ? std::calloc(1, bytes) : std::malloc(bytes);
    record("heapAlloc", {static_cast<std::intptr_t>(bytes), asWord(block)});
    // A failed allocation is logged with address 0 but not put in the set, so heapFree of null
    // gives false.
    if (block != nullptr) {
        m_heapBlocks.insert(block);
    }
    return block;
}

bool SimulatedWindowSystem::heapFree(void* block) {
    record("heapFree", {asWord(block)});
    // Erasing first means that a second free of the same block, or a pointer from elsewhere,
    // returns false and does not reach std::free.
    if (m_heapBlocks.erase(block) == 0) {
        return false;
    }
    std::free(block);
    return true;
}

}  // namespace nivra
