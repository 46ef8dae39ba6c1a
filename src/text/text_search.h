#pragma once

// Byte searches over program text that never match inside a multi-byte character.
//
// A byte of 0x80 or more starts a double-byte character and is stepped over together
// with the byte after it (a GBK trail byte may be an ASCII byte such as 0x5C, the
// backslash: 嘰 is 87 5C). A lead byte followed by a digit 0x30-0x39 starts a four-byte
// GB18030 sequence, stepped over as one unit. Positions are 0-based byte offsets.

#include <cstddef>
#include <string_view>

namespace nivra {

// Length in bytes of the character that starts at `pos` (1, 2 or 4; less at the end).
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
