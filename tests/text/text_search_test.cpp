#include "text/text_search.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

constexpr auto npos = std::string_view::npos;

TEST(FindText, NeverMatchesInsideADoubleByteCharacter) {
    struct Case {
        const char* name;
        std::string_view text, needle;
        bool ignoreCase;
        std::size_t expected;
    };
    const Case kCases[] = {
        // 嘰 is 87 5C: its trail byte is a backslash.
        {"backslash trail byte", "\x87\x5C", "\\", false, npos},
        {"backslash after it", "\x87\x5C\\", "\\", false, 2},
        // 乗 is 81 5C; 81 40 then 5C: the trail of one and the lead of the next.
        {"needle across two characters", "\x81\x40\x5C\x41", "\x40\x5C", false, npos},
        {"letter trail byte", "\x81\x61", "a", false, npos},
        {"letter trail byte, ignoring case", "\x81\x41", "a", true, npos},
        {"ASCII after double-byte",
         "\xD6\xD0"
         "ab",
         "B", true, 3},
        // A four-byte GB18030 character 81 30 81 30 twice: no match across the seam.
        {"four-byte seam", "\x81\x30\x81\x30\x81\x30\x81\x30", "\x81\x30\x81\x30", false, 0},
        {"four-byte seam, second half", "\x81\x30\x82\x30\x81\x30\x82\x30", "\x82\x30\x81\x30",
         false, npos},
        {"empty needle", "abc", "", false, npos},
        {"double-byte needle, case ignored", "x\xD6\xD0", "\xD6\xD0", true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(findText(c.text, c.needle, 0, c.ignoreCase), c.expected);
    }
}

TEST(CharacterLength, ReadsCharactersAsTheDecoderDoes) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t expected;
    };
    const Case kCases[] = {
        {"ASCII", "a\x81", 1},
        {"double-byte", "\xD6\xD0", 2},
        {"backslash trail byte", "\x87\x5C", 2},
        {"four-byte", "\x81\x30\x81\x30", 4},
        {"byte 80 stands alone", "\x80\x41", 1},
        {"byte FF stands alone", "\xFF\x41", 1},
        {"lead byte before a quote", "\x81'", 1},
        {"lead byte before a line feed", "\x95\n", 1},
        {"lead byte before byte 7F", "\x95\x7F", 1},
        {"lead byte at the end", "\x95", 1},
        {"cut four-byte sequence", "\x81\x30\x81", 1},
        {"lead, digit, then no lead", "\x81\x30\x41\x30", 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(characterLength(c.text, 0), c.expected);
    }
    // A quote after a stray lead byte is found: the decoder reads it as a quote too.
    EXPECT_EQ(findText("\x81'x", "'"), 1u);
}

TEST(FindText, StartsAtTheGivenPosition) {
    EXPECT_EQ(findText("abcabc", "abc", 1), 3u);
    EXPECT_EQ(findText("abcabc", "ABC", 1, true), 3u);
    EXPECT_EQ(findText("abc", "c", 3), npos);
}

}  // namespace
}  // namespace nivra
