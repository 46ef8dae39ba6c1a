/*
 * Tests the word count from two sides: fixed Markdown samples with a known total for countWords,
 * and a long run of random edits during which WordCounter must agree with countWords. The second
 * test takes countWords as its reference, so a mistake made by both would pass there and can be
 * caught by the sample table alone.
 */
#include "editing/word_count.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace nivra {
namespace {

TEST(CountWords, CountsCjkCharactersAndRunsOfLettersButNoSyntax) {
    struct Case {
        const char* name;
        std::string_view text;
        std::size_t words;
    };
    // The total for "我用Nivra写了3篇" is 7: 我, 用, Nivra, 写, 了, 3 and 篇. In the list sample the marks
    // "-" and ">" add nothing, but the number of "1. c" does, which gives a, b, 1 and c.
    const Case cases[] = {
        {"empty", "", 0},
        {"Chinese characters one each, punctuation nothing", "你好，世界！", 4},
        {"Latin words and digits", "Hello world 2024", 3},
        {"mixed, no spaces between scripts", "我用Nivra写了3篇", 7},
        {"apostrophe and hyphen split runs", "don't e-mail", 4},
        {"accented Latin, Greek and Cyrillic letters", "café λόγος слово", 3},
        {"kana and Hangul", "かな 한국", 4},
        {"heading and emphasis marks", "# 标题 **bold** _it_ ~~x~~", 5},
        {"list and quote marks", "- a\n> b\n1. c", 4},
        {"fence lines with a language count nothing", "```python\nprint(1)\n```\n~~~\n~~~", 2},
        {"link target", "[文档](https://example.com/a/b?x=1)", 2},
        {"image address", "![图片 pic](/images/1.png \"title\")", 3},
        {"reference definition's address", "[ref]: https://example.com/x \"t\"", 1},
        {"HTML tags and autolinks", "<div class=\"x\">字</div> <https://example.com>", 1},
        {"bare web address", "see https://example.com/a_b now", 2},
        {"table pipes and dashes", "| 列 | b |\n|---|---|\n| 1 | 2 |", 4},
        {"invalid UTF-8 counts nothing", "a\xFF\xFE b", 2},
        {"CJK extension B", "\xF0\xA0\x80\x80", 1},
        {"carriage returns", "a\r\nb\r\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(countWords(c.text), c.words);
    }
}

TEST(WordCounter, GivesWhatCountWordsGivesAcrossEdits) {
    static const char* const kInsertions[] = {"\n",  "字", "word ", "```js\n",        "](x y)",
                                              "<b>", " ",  "\n\n",  "https://a.b/c ", "é"};
    static const std::size_t kPieceSizes[] = {1, 5, 32, WordCounter::kDefaultPieceSize};
    std::mt19937 random(11);
    for (const std::size_t pieceSize : kPieceSizes) {
        SCOPED_TRACE(pieceSize);
        // One counter lives through the 400 edits, so whatever it keeps from an earlier text is
        // tested against the next one.
        WordCounter counter(pieceSize);
        std::string text = "# 标题\nsome words here\n```\ncode line\n```\n[a](b) 中文\n";
        for (int edit = 0; edit < 400; ++edit) {
            const std::size_t at =
                std::uniform_int_distribution<std::size_t>(0, text.size())(random);
            // Offsets and lengths are bytes, so an edit can cut a multi-byte character and leave
            // invalid UTF-8 behind.
            if (edit % 3 == 2 && at < text.size()) {
                text.erase(at, std::uniform_int_distribution<std::size_t>(1, 12)(random));
            } else if (edit % 5 != 4) {  // every fifth count sees the text unchanged
                text.insert(at, kInsertions[random() % std::size(kInsertions)]);
            }
            SCOPED_TRACE(text);
            // ASSERT stops at the first mismatch, with the text and piece size in the trace.
            ASSERT_EQ(counter.count(text), countWords(text));
        }
    }
}

}  // namespace
}  // namespace nivra
