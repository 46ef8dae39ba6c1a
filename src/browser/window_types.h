#pragma once

// Types and constants of the window system that hosts browser views. The values are those of
// the desktop platform the program was first made for, so that messages, flags and records
// keep their meaning in every implementation (the Qt one, the simulated one of the tests).

#include <cstddef>
#include <cstdint>

namespace nivra {

// A window handle; 0 is no window. What it stands for belongs to the window system (the Qt
// implementation uses the address of the host QWidget).
using WindowHandle = std::uintptr_t;
using MessageId = std::uint32_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using HookHandle = std::uintptr_t;
using InputContext = std::uintptr_t;
using ThreadId = std::uint64_t;
using ColorRef = std::uint32_t;  // 0x00BBGGRR

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive.
inline bool pointInRect(const Rect& r, Point p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// False, with an all-zero result, when the rectangles do not overlap.
inline bool intersectRect(Rect& out, const Rect& a, const Rect& b) {
    Rect r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.left >= r.right || r.top >= r.bottom) {
        out = Rect{};
        return false;
    }
    out = r;
    return true;
}

// Pixels shared between the engine and the window system: 32 bits each, bytes in the order
// blue, green, red, alpha, rows from top to bottom, `stride` bytes apart.
struct PixelBitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    unsigned char* bits = nullptr;
};

// A device context is the address of this record: the bitmap currently selected into it (null
// when none). Whoever hands out a device context owns the record and its bitmap.
struct DeviceContextData {
    PixelBitmap* bitmap = nullptr;
};
using DeviceContext = DeviceContextData*;

// Copies a width x height block of pixels from (sourceX, sourceY) of `from` to (x, y) of `to`;
// pixels outside either bitmap are left out.
inline void copyPixels(const PixelBitmap& to, int x, int y, int width, int height,
                       const PixelBitmap& from, int sourceX, int sourceY) {
    for (int row = 0; row < height; ++row) {
        const int ty = y + row;
        const int sy = sourceY + row;
        if (ty < 0 || ty >= to.height || sy < 0 || sy >= from.height) {
            continue;
        }
        for (int column = 0; column < width; ++column) {
            const int tx = x + column;
            const int sx = sourceX + column;
            if (tx < 0 || tx >= to.width || sx < 0 || sx >= from.width) {
                continue;
            }
            unsigned char* target = to.bits + static_cast<std::ptrdiff_t>(ty) * to.stride + tx * 4;
            const unsigned char* source =
                from.bits + static_cast<std::ptrdiff_t>(sy) * from.stride + sx * 4;
            for (int i = 0; i < 4; ++i) {
                target[i] = source[i];
            }
        }
    }
}

struct BitmapInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t widthBytes = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 32;
};

struct PaintStruct {
    DeviceContext dc = nullptr;
    bool erase = false;
    Rect paint;  // the part to repaint; empty means nothing was specified
};

struct Message {
    WindowHandle window = 0;
    MessageId message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::uint32_t time = 0;
    Point pt;
};

struct BlendFunction {
    std::uint8_t blendOp = 0;
    std::uint8_t blendFlags = 0;
    std::uint8_t sourceConstantAlpha = 255;
    std::uint8_t alphaFormat = 0;
};

struct CandidateForm {
    std::uint32_t index = 0;
    std::uint32_t style = 0;
    Point currentPos;
    Rect area;
};

struct CompositionForm {
    std::uint32_t style = 0;
    Point currentPos;
    Rect area;
};

// Sizes a window may take, asked for with WM_GETMINMAXINFO (lParam is its address).
struct MinMaxInfo {
    Point reserved;
    Point maxSize;
    Point maxPosition;
    Point minTrackSize;
    Point maxTrackSize;
};

class WindowSystem;

// A window procedure receives the window system that delivers the message.
using WindowProcedure = LResult (*)(WindowSystem& windows, WindowHandle window, MessageId message,
                                    WParam wParam, LParam lParam);
// A WH_GETMESSAGE hook: lParam is the address of the Message about to be returned.
using HookProcedure = LResult (*)(WindowSystem& windows, int code, WParam wParam, LParam lParam);

inline std::int32_t loWord(std::uintptr_t value) {
    return static_cast<std::int32_t>(value & 0xFFFFu);
}
inline std::int32_t hiWord(std::uintptr_t value) {
    return static_cast<std::int32_t>((value >> 16) & 0xFFFFu);
}
// The low, respectively high, 16 bits as a signed value.
inline std::int32_t signedLoWord(std::uintptr_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFFu));
}
inline std::int32_t signedHiWord(std::uintptr_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((value >> 16) & 0xFFFFu));
}
inline LParam makeLParam(std::int32_t low, std::int32_t high) {
    return static_cast<LParam>(
        static_cast<std::uint32_t>((static_cast<std::uint32_t>(low) & 0xFFFFu) |
                                   ((static_cast<std::uint32_t>(high) & 0xFFFFu) << 16)));
}
inline WParam makeWParam(std::int32_t low, std::int32_t high) {
    return static_cast<WParam>(static_cast<std::uint32_t>(makeLParam(low, high)));
}

// Platform constants, under their platform names.
namespace win {

inline constexpr MessageId WM_DESTROY = 0x0002;
inline constexpr MessageId WM_SIZE = 0x0005;
inline constexpr MessageId WM_SETFOCUS = 0x0007;
inline constexpr MessageId WM_KILLFOCUS = 0x0008;
inline constexpr MessageId WM_PAINT = 0x000F;
inline constexpr MessageId WM_ERASEBKGND = 0x0014;
inline constexpr MessageId WM_SETCURSOR = 0x0020;
inline constexpr MessageId WM_GETMINMAXINFO = 0x0024;
inline constexpr MessageId WM_CONTEXTMENU = 0x007B;
inline constexpr MessageId WM_NCHITTEST = 0x0084;
inline constexpr MessageId WM_KEYDOWN = 0x0100;
inline constexpr MessageId WM_KEYUP = 0x0101;
inline constexpr MessageId WM_CHAR = 0x0102;
inline constexpr MessageId WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr MessageId WM_MOUSEMOVE = 0x0200;
inline constexpr MessageId WM_LBUTTONDOWN = 0x0201;
inline constexpr MessageId WM_LBUTTONUP = 0x0202;
inline constexpr MessageId WM_LBUTTONDBLCLK = 0x0203;
inline constexpr MessageId WM_RBUTTONDOWN = 0x0204;
inline constexpr MessageId WM_RBUTTONUP = 0x0205;
inline constexpr MessageId WM_RBUTTONDBLCLK = 0x0206;
inline constexpr MessageId WM_MBUTTONDOWN = 0x0207;
inline constexpr MessageId WM_MBUTTONUP = 0x0208;
inline constexpr MessageId WM_MBUTTONDBLCLK = 0x0209;
inline constexpr MessageId WM_MOUSEWHEEL = 0x020A;

// Indexes of getWindowLongPtr / setWindowLongPtr.
inline constexpr int GWL_WNDPROC = -4;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr std::intptr_t WS_EX_LAYERED = 0x00080000;

// Hit-test codes.
inline constexpr LResult HTCLIENT = 1;
inline constexpr LResult HTLEFT = 10;
inline constexpr LResult HTRIGHT = 11;
inline constexpr LResult HTTOP = 12;
inline constexpr LResult HTTOPLEFT = 13;
inline constexpr LResult HTTOPRIGHT = 14;
inline constexpr LResult HTBOTTOM = 15;
inline constexpr LResult HTBOTTOMLEFT = 16;
inline constexpr LResult HTBOTTOMRIGHT = 17;

// Button and modifier bits of the mouse messages' wParam.
inline constexpr std::uint32_t MK_LBUTTON = 0x01;
inline constexpr std::uint32_t MK_RBUTTON = 0x02;
inline constexpr std::uint32_t MK_SHIFT = 0x04;
inline constexpr std::uint32_t MK_CONTROL = 0x08;
inline constexpr std::uint32_t MK_MBUTTON = 0x10;

inline constexpr WParam VK_TAB = 0x09;
inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int HC_ACTION = 0;
inline constexpr WParam PM_REMOVE = 1;

inline constexpr std::uint32_t SRCCOPY = 0x00CC0020;
inline constexpr std::uint32_t CAPTUREBLT = 0x40000000;
inline constexpr std::uint32_t ULW_ALPHA = 0x00000002;
inline constexpr std::uint8_t AC_SRC_OVER = 0x00;
inline constexpr std::uint8_t AC_SRC_ALPHA = 0x01;
inline constexpr std::uint32_t CFS_EXCLUDE = 0x0080;

}  // namespace win
}  // namespace nivra
