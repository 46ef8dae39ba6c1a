#pragma once

// Byte searches over program text that never match inside a multi-byte character.
//
// Characters are read as the GB18030 decoder reads them: a lead byte 0x81-0xFE followed by
// a trail byte (0x40-0x7E, 0x80-0xFE) is one double-byte character, stepped over as a unit
// (a GBK trail byte may be an ASCII byte such as 0x5C, the backslash: 嘰 is 87 5C); lead,
// digit 0x30-0x39, lead, digit is one four-byte character. Any other byte (ASCII, 0x80,
// 0xFF, a lead byte without a valid trail) stands alone, so a quote or line break after a
// stray lead byte is still seen. In program text, which the converters always write
// valid, this is the rule "a byte of 0x80 or more together with the byte after it".
// Positions are 0-based byte offsets.

#include <cstddef>
#include <string_view>

namespace nivra {

// Length in bytes of the character that starts at `pos`: 1, 2 or 4.
std::size_t characterLength(std::string_view text, std::size_t pos);

// Position of the first occurrence of `needle` that starts on a character boundary at
// or after `from` (itself taken as a boundary), or npos. `ignoreCase` folds ASCII
// letters only, and only in single-byte characters. An empty needle is never found.
std::size_t findText(std::string_view text, std::string_view needle, std::size_t from = 0,
                     bool ignoreCase = false);

inline bool containsText(std::string_view text, std::string_view needle, bool ignoreCase = false) {
    return findText(text, needle, 0, ignoreCase) != std::string_view::npos;
}

}  // namespace nivra
