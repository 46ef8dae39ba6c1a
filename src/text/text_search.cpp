/*
 * Finds text by walking whole characters, so a hit always starts where a character starts.
 * characterLength decides every step. findText has two paths: an exact search lets the library
 * propose candidates and then checks their alignment, while a case-blind search tries matchesAt at
 * each character in turn.
 */
#include "text/text_search.h"

namespace nivra {
namespace {

bool isDigit(unsigned char c) {
    return c >= 0x30 && c <= 0x39;
}
bool isGb18030Lead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}
bool isTrail(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE);
}

unsigned char foldCase(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Compares a character-aligned stretch of text with the needle; only bytes of
// single-byte characters are folded.
bool matchesAt(std::string_view text, std::size_t pos, std::string_view needle, bool ignoreCase) {
    // Also keeps text[pos + i] below in range for the whole needle.
    if (text.size() - pos < needle.size()) {
        return false;
    }
    if (!ignoreCase) {
        return text.compare(pos, needle.size(), needle) == 0;
    }
    std::size_t i = 0;
    while (i < needle.size()) {
        const auto n = static_cast<unsigned char>(needle[i]);
        const auto t = static_cast<unsigned char>(text[pos + i]);
        // Multi-byte characters are compared exactly, since a trail byte may look like an ASCII
        // letter and must not be folded.
        if (n >= 0x80) {
            const std::size_t length = characterLength(needle, i);
            if (text.compare(pos + i, length, needle.substr(i, length)) != 0) {
                return false;
            }
            i += length;
        } else {
            if (foldCase(n) != foldCase(t)) {
                return false;
            }
            ++i;
        }
    }
    return true;
}

}  // namespace

// Needs pos < text.size(): the byte at pos is read unchecked, and a larger pos would wrap the
// subtraction.
std::size_t characterLength(std::string_view text, std::size_t pos) {
    const std::size_t left = text.size() - pos;
    const auto c = static_cast<unsigned char>(text[pos]);
    if (!isGb18030Lead(c) || left < 2) {
        return 1;
    }
    const auto second = static_cast<unsigned char>(text[pos + 1]);
    if (isDigit(second)) {
        if (left >= 4 && isGb18030Lead(static_cast<unsigned char>(text[pos + 2])) &&
            isDigit(static_cast<unsigned char>(text[pos + 3]))) {
            return 4;
        }
        // An incomplete four-byte form gives up only its lead byte: 81 30 41 reads as 81, then
        // "0", then "A".
        return 1;
    }
    return isTrail(second) ? 2 : 1;
}

std::size_t findText(std::string_view text, std::string_view needle, std::size_t from,
                     bool ignoreCase) {
    if (needle.empty()) {
        return std::string_view::npos;
    }
    if (!ignoreCase) {
        // Let the library find candidates; walk the characters up to each one to see
        // whether it starts on a boundary.
        std::size_t pos = from;
        while (pos < text.size()) {
            const std::size_t candidate = text.find(needle, pos);
            if (candidate == std::string_view::npos) {
                return candidate;
            }
            // The walk may step past the candidate, which then lay inside a character. For "\" in
            // 87 5C 5C the candidate is 1, pos moves from 0 to 2, and the next round finds the
            // real backslash at 2.
            while (pos < candidate) {
                pos += characterLength(text, pos);
            }
            if (pos == candidate) {
                return candidate;
            }
        }
        return std::string_view::npos;
    }
    for (std::size_t pos = from; pos < text.size(); pos += characterLength(text, pos)) {
        if (matchesAt(text, pos, needle, ignoreCase)) {
            return pos;
        }
    }
    return std::string_view::npos;
}

}  // namespace nivra
