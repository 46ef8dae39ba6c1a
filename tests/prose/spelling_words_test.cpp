// Which words of a markdown line spelling checks: English prose only, never Chinese, code,
// link targets, addresses or names.

#include "prose/spelling_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivra {
namespace {

// Runs checkableWords on one line and cuts the returned spans out of it as strings, so the tests
// compare words rather than byte offsets. The result also carries the fence state after the line,
// which the caller passes in with the next one. The first test checks lines on their own, the
// second threads that state through a text.
std::vector<std::string> wordsOf(std::string_view line, FenceState before = {}) {
    std::vector<std::string> words;
    for (const WordSpan& w : checkableWords(line, before).words) {
        words.emplace_back(line.substr(w.start, w.length));
    }
    return words;
}

using Words = std::vector<std::string>;

TEST(SpellingWords, OnlyTheProseWordsOfALine) {
    struct Case {
        const char* name;
        std::string line;
        Words expected;
    };
    // A token that looks like a name is dropped whole, not split: main.cpp gives neither "main"
    // nor "cpp", and _italc_ gives nothing, as snake_case does. Quotes at the edges are trimmed
    // while an apostrophe inside stays: dogs' becomes dogs, don't is kept. The invalid UTF-8
    // literal is in two pieces because a hex escape takes every hex digit after it, and "cd" would
    // become part of \xFF.
    const Case kCases[] = {
        {"plain English", "The quick brwn fox", {"The", "quick", "brwn", "fox"}},
        {"Chinese only", "这是一段中文，没有英文。", {}},
        {"mixed without spaces", "我用Markdwn写作，每天writting两千字", {"Markdwn", "writting"}},
        {"full-width punctuation ends a word", "（teh）“quick”", {"teh", "quick"}},
        {"code span", "Use `git commt -m x` then pusj", {"Use", "then", "pusj"}},
        {"double-backtick span holding a backtick", "a ``x ` y`` stays", {"stays"}},
        {"unclosed backtick is literal", "an `unclosed span", {"an", "unclosed", "span"}},
        {"inline link: the text, not the target",
         "see [the documantation](https://exmple.com/pathh) here",
         {"see", "the", "documantation", "here"}},
        {"picture: alt text, not the source", "![a screnshot](pics/shott.png)", {"screnshot"}},
        {"reference link", "[some text][refrence] after", {"some", "text", "after"}},
        {"reference definition", "[refrence]: https://exmple.org/x \"Titel\"", {"refrence"}},
        {"autolink", "mail <https://exmple.com> or <nme@exmple.com>", {"mail", "or"}},
        {"bare URL", "visit https://exmple.com/a?b=c now", {"visit", "now"}},
        {"bare URL against Chinese", "请访问https://exmple.com了解更多", {}},
        {"www address", "at www.exmple.com today", {"at", "today"}},
        {"e-mail address", "write to jhon.doe@exmple.com soon", {"write", "to", "soon"}},
        {"file and path names", "open main.cpp and src/gui/editr", {"open", "and"}},
        {"identifiers", "call snake_case and h264 or utf8", {"call", "and", "or"}},
        {"acronyms and inner capitals",
         "HTTP and JSON in iPhone or QScintilla",
         {"and", "in", "or"}},
        {"apostrophes inside",
         "don't writer’s dogs' 'quoted'",
         {"don't", "writer’s", "dogs", "quoted"}},
        {"emoji between words", "good👍wrk 🎉party", {"good", "wrk", "party"}},
        {"accented borrowings", "a naïve café", {"naïve", "café"}},
        {"single letters are skipped", "a I x", {}},
        {"HTML tag and entity", "<span class=\"x\">teext</span>&nbsp;ok", {"teext", "ok"}},
        {"heading and emphasis marks", "## **Bold** _italc_ text", {"Bold", "text"}},
        {"invalid UTF-8 breaks words",
         "ab\xFF"
         "cd \xE4\xB8",
         {"ab", "cd"}},
        {"opening fence", "```cpp", {}},
        {"empty line", "", {}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // No state is passed, so each line is read as standing outside a fence.
        EXPECT_EQ(wordsOf(c.line), c.expected);
    }
}

TEST(SpellingWords, FencedBlocksAreSkippedUntilTheirOwnFenceCloses) {
    const std::vector<std::string> lines = {
        "Befor the code",  // words
        "````markdown",    // opens with four backticks
        "misspeled inside",
        "```",  // too short to close it
        "still insde",
        "````",  // closes
        "aftr the code",
        "~~~",
        "tilde blok",
        "~~~~ ",  // a longer tilde fence with a trailing space closes
        "done",
    };
    // One entry per line above, by index: 1 to 5 are the backtick block with both its fences, 7 to
    // 9 the tilde block. The three backticks at index 3 leave the block open, as four opened it,
    // so index 4 is still skipped.
    const std::vector<Words> expected = {{"Befor", "the", "code"}, {}, {}, {}, {},      {},
                                         {"aftr", "the", "code"},  {}, {}, {}, {"done"}};
    // Before each line, state and text both describe the lines already passed. At index 2, text
    // holds the first two lines and state is inside the four-backtick fence.
    FenceState state;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(wordsOf(lines[i], state), expected[i]);
        // What a scan of the lines before gives is what the line-by-line walk gives.
        EXPECT_EQ(fenceStateAfter(text), state);
        // Advance only after both checks: they need the state before this line, and text must grow
        // in step with it.
        state = checkableWords(lines[i], state).after;
        text += lines[i] + "\n";
    }
    EXPECT_FALSE(state.inFence());
    // An inline span of three backticks is no fence.
    EXPECT_FALSE(checkableWords("```a``` then", {}).after.inFence());
    // The span closes on its own line, so the word after it is still checked.
    EXPECT_EQ(wordsOf("```a``` then"), Words{"then"});
}

}  // namespace
}  // namespace nivra
