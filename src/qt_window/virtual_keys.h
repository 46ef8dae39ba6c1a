#pragma once

// Key codes of the window-system messages (the platform's virtual keys) and Qt's keys, both
// ways. Header only, so that the window layer and the engine library share one table.

#include <Qt>
#include <cstdint>

namespace nivra::virtual_keys {

struct KeyPair {
    std::uint32_t virtualKey;
    Qt::Key key;
    bool extended;  // a key of the navigation block, sent with the extended-key bit
};

// First match wins when mapping a virtual key back to Qt.
inline constexpr KeyPair kKeys[] = {
    {0x08, Qt::Key_Backspace, false},    {0x09, Qt::Key_Tab, false},
    {0x09, Qt::Key_Backtab, false},      {0x0D, Qt::Key_Return, false},
    {0x0D, Qt::Key_Enter, false},        {0x10, Qt::Key_Shift, false},
    {0x11, Qt::Key_Control, false},      {0x12, Qt::Key_Alt, false},
    {0x13, Qt::Key_Pause, false},        {0x14, Qt::Key_CapsLock, false},
    {0x1B, Qt::Key_Escape, false},       {0x20, Qt::Key_Space, false},
    {0x21, Qt::Key_PageUp, true},        {0x22, Qt::Key_PageDown, true},
    {0x23, Qt::Key_End, true},           {0x24, Qt::Key_Home, true},
    {0x25, Qt::Key_Left, true},          {0x26, Qt::Key_Up, true},
    {0x27, Qt::Key_Right, true},         {0x28, Qt::Key_Down, true},
    {0x2D, Qt::Key_Insert, true},        {0x2E, Qt::Key_Delete, true},
    {0x30, Qt::Key_ParenRight, false},   {0x31, Qt::Key_Exclam, false},
    {0x32, Qt::Key_At, false},           {0x33, Qt::Key_NumberSign, false},
    {0x34, Qt::Key_Dollar, false},       {0x35, Qt::Key_Percent, false},
    {0x36, Qt::Key_AsciiCircum, false},  {0x37, Qt::Key_Ampersand, false},
    {0x38, Qt::Key_Asterisk, false},     {0x39, Qt::Key_ParenLeft, false},
    {0xBA, Qt::Key_Semicolon, false},    {0xBA, Qt::Key_Colon, false},
    {0xBB, Qt::Key_Equal, false},        {0xBB, Qt::Key_Plus, false},
    {0xBC, Qt::Key_Comma, false},        {0xBC, Qt::Key_Less, false},
    {0xBD, Qt::Key_Minus, false},        {0xBD, Qt::Key_Underscore, false},
    {0xBE, Qt::Key_Period, false},       {0xBE, Qt::Key_Greater, false},
    {0xBF, Qt::Key_Slash, false},        {0xBF, Qt::Key_Question, false},
    {0xC0, Qt::Key_QuoteLeft, false},    {0xC0, Qt::Key_AsciiTilde, false},
    {0xDB, Qt::Key_BracketLeft, false},  {0xDB, Qt::Key_BraceLeft, false},
    {0xDC, Qt::Key_Backslash, false},    {0xDC, Qt::Key_Bar, false},
    {0xDD, Qt::Key_BracketRight, false}, {0xDD, Qt::Key_BraceRight, false},
    {0xDE, Qt::Key_Apostrophe, false},   {0xDE, Qt::Key_QuoteDbl, false},
};

inline constexpr std::uint32_t kNumpad0 = 0x60;
inline constexpr std::uint32_t kF1 = 0x70;

// The virtual key of a Qt key; 0 for keys without one. `keypad`: the key came from the
// numeric keypad.
inline std::uint32_t fromQtKey(int key, bool keypad = false) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return keypad ? kNumpad0 + static_cast<std::uint32_t>(key - Qt::Key_0)
                      : static_cast<std::uint32_t>(key);
    }
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<std::uint32_t>(key);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return kF1 + static_cast<std::uint32_t>(key - Qt::Key_F1);
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.key == key) {
            return pair.virtualKey;
        }
    }
    return 0;
}

// True for keys sent with the extended-key bit (the navigation block, not the keypad's).
inline bool isExtendedKey(int key, bool keypad = false) {
    if (keypad) {
        return key == Qt::Key_Enter;
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.key == key) {
            return pair.extended;
        }
    }
    return false;
}

// The Qt key of a virtual key; Qt::Key_unknown when there is none.
inline Qt::Key toQtKey(std::uint32_t virtualKey) {
    if ((virtualKey >= 0x30 && virtualKey <= 0x39) || (virtualKey >= 0x41 && virtualKey <= 0x5A)) {
        return static_cast<Qt::Key>(virtualKey);
    }
    if (virtualKey >= kNumpad0 && virtualKey <= kNumpad0 + 9) {
        return static_cast<Qt::Key>(Qt::Key_0 + static_cast<int>(virtualKey - kNumpad0));
    }
    if (virtualKey >= kF1 && virtualKey < kF1 + 24) {
        return static_cast<Qt::Key>(Qt::Key_F1 + static_cast<int>(virtualKey - kF1));
    }
    for (const KeyPair& pair : kKeys) {
        if (pair.virtualKey == virtualKey && !(virtualKey >= 0x30 && virtualKey <= 0x39)) {
            return pair.key;
        }
    }
    return Qt::Key_unknown;
}

}  // namespace nivra::virtual_keys
