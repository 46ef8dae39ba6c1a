// The three-way merge of note texts: clean merges, conflicts, and texts with bytes that libgit2
// would take for binary.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "merge/text_merge.h"

namespace nivra {
namespace {

using namespace std::string_literals;

// `expected` is the whole merged text; where `clean` is false it includes the conflict markers.
struct MergeCase {
    const char* name;
    std::string base, ours, theirs;
    bool clean;
    std::string expected;
};

// The `s` suffix keeps the bytes after a NUL, where a plain literal would be cut. In the "spelled
// like" row, byte 1 and "0" must stay distinct from a NUL. If both looked the same inside the
// merge, theirs would seem unchanged from the base and ours would win without a conflict.
const MergeCase kCases[] = {
    {"changes on different lines", "a\nb\nc\n", "A\nb\nc\n", "a\nb\nC\n", true, "A\nb\nC\n"},
    {"NUL in ours", "a\nb\nc\n", "a\0x\nb\nc\n"s, "a\nb\nC\n", true, "a\0x\nb\nC\n"s},
    {"NUL in theirs", "a\nb\nc\n", "A\nb\nc\n", "a\nb\n\0\n"s, true, "A\nb\n\0\n"s},
    {"NUL in base only", "\0\nb\nx\nc\n"s, "\0\nB\nx\nc\n"s, "\0\nb\nx\nC\n"s, true,
     "\0\nB\nx\nC\n"s},
    {"NUL deleted on one side", "a\0b\nx\nc\n"s, "ab\nx\nc\n", "a\0b\nx\nC\n"s, true, "ab\nx\nC\n"},
    {"NUL beside the escape byte", "\x01\0\x01\n1\n"s, "\x01\0\x01\n2\n"s, "\x01\0\x01\n1\n"s, true,
     "\x01\0\x01\n2\n"s},
    {"escape byte spelled like an escaped NUL", "\x01\x30\n", "\x01\x30\nx\n", "\0\n"s, false,
     "<<<<<<< 本机\n\x01\x30\nx\n=======\n\0\n>>>>>>> 服务器\n"s},
    {"conflict with NUL keeps both sides", "a\n", "\0mine\n"s, "their\0s\n"s, false,
     "<<<<<<< 本机\n\0mine\n=======\ntheir\0s\n>>>>>>> 服务器\n"s},
    {"NUL past libgit2's binary probe", std::string(9000, 'x') + "\n\0\n"s,
     std::string(9000, 'x') + "\n\0\nmine\n"s, std::string(9000, 'x') + "\n\0\n"s, true,
     std::string(9000, 'x') + "\n\0\nmine\n"s},
    {"all empty", "", "", "", true, ""},
};

TEST(MergeTexts, CleanMergesAndConflictsKeepEveryByte) {
    for (const MergeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const TextMerge merged = mergeTexts(c.base, c.ours, c.theirs);
        // A conflict is not a failure: `failed` stays false there and only `clean` tells the two
        // outcomes apart.
        EXPECT_FALSE(merged.failed);
        EXPECT_EQ(merged.clean, c.clean);
        EXPECT_EQ(merged.text, c.expected);
    }
}

// Swaps two bytes that are neither line ends nor in the conflict markers: the line merge must
// not care which of them a text holds, so merging swapped texts gives the swapped merge.
std::string swapped(std::string text, char a, char b) {
    // Swapping twice gives the text back, which the random test uses to undo it.
    for (char& c : text) {
        c = c == a ? b : c == b ? a : c;
    }
    return text;
}

std::string randomText(std::mt19937& random) {
    // The line end is listed twice, so about one character in four ends a line and lines stay
    // short enough to meet. "z" is the byte later swapped with NUL.
    static constexpr char kAlphabet[] = {'a', 'b', 'z', '\x01', '0', '1', '\n', '\n'};
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 1);
    std::string text;
    for (int n = length(random); n > 0; --n) {
        text += kAlphabet[pick(random)];
    }
    return text;
}

// Two edits of a base: each line kept, dropped or replaced, and lines added.
std::string edited(const std::string& base, std::mt19937& random) {
    std::string result;
    // 0 drops the line, 1 replaces it, 2 adds one after it, and 3 to 5 keep it, so half the lines
    // stay as they were. An empty base gives an empty edit.
    std::uniform_int_distribution<int> action(0, 5);
    std::size_t start = 0;
    while (start < base.size()) {
        std::size_t end = base.find('\n', start);
        // A last line without a line end runs to the end of the text. Under action 2 the added
        // text then joins it: "ab" and "z" give "abz".
        end = end == std::string::npos ? base.size() : end + 1;
        switch (action(random)) {
            case 0:
                break;
            case 1:
                result += randomText(random) + "\n";
                break;
            case 2:
                result += base.substr(start, end - start) + randomText(random) + "\n";
                break;
            default:
                result += base.substr(start, end - start);
        }
        start = end;
    }
    return result;
}

TEST(MergeTexts, TextsWithNulMergeLikeTheSameTextsWithoutIt) {
    // The fixed seed repeats the same texts on each run. All texts draw from this one generator,
    // so an extra draw changes every later round.
    std::mt19937 random(25);
    for (int round = 0; round < 2000; ++round) {
        const std::string base = randomText(random);
        const std::string ours = edited(base, random);
        const std::string theirs = edited(base, random);
        SCOPED_TRACE(::testing::PrintToString(base) + " / " + ::testing::PrintToString(ours) +
                     " / " + ::testing::PrintToString(theirs));
        const TextMerge plain = mergeTexts(base, ours, theirs);
        // The merge without NUL serves as the expected answer, so no result has to be written
        // down.
        const TextMerge withNul = mergeTexts(swapped(base, 'z', '\0'), swapped(ours, 'z', '\0'),
                                             swapped(theirs, 'z', '\0'));
        ASSERT_FALSE(plain.failed);
        ASSERT_FALSE(withNul.failed);
        ASSERT_EQ(withNul.clean, plain.clean);
        ASSERT_EQ(withNul.text, swapped(plain.text, 'z', '\0'));
        // Whatever the merge, it never loses a side that did not change.
        if (ours == base) {
            // With ours unchanged the merge has to be exactly theirs, swapped back from NUL to "z"
            // before comparing.
            ASSERT_EQ(swapped(withNul.text, 'z', '\0'), theirs);
        }
        if (theirs == base) {
            ASSERT_EQ(swapped(withNul.text, 'z', '\0'), ours);
        }
    }
}

}  // namespace
}  // namespace nivra
