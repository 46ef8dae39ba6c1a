#pragma once

// One character of UTF-8 at a time, for code that works on characters (a search index's
// folding, a typed key) rather than converting whole texts (conversions.h).

#include <cstddef>
#include <string>
#include <string_view>

namespace nivra {

struct Utf8Char {
    char32_t code = 0;       // U+FFFD for a byte that starts no valid character
    std::size_t length = 0;  // bytes taken: 1 for such a byte, so a scan always moves on
};

// The character starting at byte `at` (< text.size()). An overlong form, a surrogate, a code
// above U+10FFFF, a stray continuation byte or a sequence cut short reads as U+FFFD of one
// byte, so every byte of a text is covered exactly once.
Utf8Char utf8CharAt(std::string_view text, std::size_t at);

// Appends the UTF-8 form of `code`, a Unicode scalar value (a surrogate or a code above
// U+10FFFF appends U+FFFD).
void appendUtf8(std::string& out, char32_t code);

}  // namespace nivra
