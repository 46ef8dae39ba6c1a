// Replace all against a simple model: random texts of awkward pieces (CRLF, tabs, NUL, emoji,
// characters outside GBK, bad bytes) and a literal pattern, compared with a plain left-to-right
// find-and-replace over bytes. Every byte outside the matches must come through unchanged.

#include <gtest/gtest.h>

#include <random>

#include "find/marked_text.h"
#include "find/text_matcher.h"

namespace nivra {
namespace {

const std::string_view kPieces[] = {
    "a",  "b",  "ab",   " ",    "\t",       "\n",  "\r\n", "\r", std::string_view("\0", 1),
    "中", "文", "。",   "😀",    "👍🏽", "𠀀",  "䶮",   "$1", "\\",
    ".*", "(",  "\xFF", "\xC0", "\xE4\xB8", "\x80"};
// Patterns are valid UTF-8 (the bar never makes anything else); texts need not be.
const std::string_view kPatternPieces[] = {"a",  "b", " ",  "\t", "\n", "\r\n", "中",
                                           "文", "😀", "𠀀", "$1", "\\", ".*",   "("};

std::string oracle(std::string_view text, std::string_view pattern, std::string_view replacement,
                   std::size_t& count) {
    std::string out;
    count = 0;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(pattern, pos)) != std::string_view::npos;
         pos = hit + pattern.size()) {
        out.append(text.substr(pos, hit - pos)).append(replacement);
        ++count;
    }
    return out.append(text.substr(pos));
}

TEST(ReplaceAll, MatchesAByteModelOnRandomTexts) {
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 random(seed);
        const auto pick = [&](auto& pieces, std::size_t most) {
            std::string s;
            const std::size_t n = 1 + random() % most;
            for (std::size_t i = 0; i < n; ++i) {
                s += pieces[random() % std::size(pieces)];
            }
            return s;
        };
        const std::string text = pick(kPieces, 60);
        const std::string pattern = pick(kPatternPieces, 2);
        const std::string replacement = pick(kPieces, 3);
        SCOPED_TRACE(testing::Message() << "seed " << seed);

        std::size_t expectedCount = 0;
        const std::string expected = oracle(text, pattern, replacement, expectedCount);
        const ReplaceAllChange change =
            test::compiled(pattern, FindOptions{.matchCase = true}).replaceAll(text, replacement);
        ASSERT_EQ(change.outcome, SearchOutcome::Complete);
        EXPECT_EQ(change.count, expectedCount);
        std::string result = text;
        result.replace(change.start, change.end - change.start, change.text);
        EXPECT_EQ(result, expected);
    }
}

TEST(ReplaceAll, FiveMebibyteNoteKeepsEveryOtherByte) {
    // A long note of mixed lines; "旧名" appears 10,000 times and is replaced by a longer name.
    std::string text;
    std::size_t placed = 0;
    std::mt19937 random(7);
    while (text.size() < 5u * 1024 * 1024) {
        text += "第一段\t😀 text\r\n";
        if (placed < 10000 && random() % 4 == 0) {
            text += "旧名";
            ++placed;
        }
        text += "\xFF\n";
    }
    const ReplaceAllChange change =
        test::compiled("旧名", FindOptions{}).replaceAll(text, "新的名字");
    EXPECT_EQ(change.count, placed);
    std::size_t count = 0;
    std::string result = text;
    result.replace(change.start, change.end - change.start, change.text);
    EXPECT_EQ(result, oracle(text, "旧名", "新的名字", count));
}

}  // namespace
}  // namespace nivra
