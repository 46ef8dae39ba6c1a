/*
 * Compiles patterns into a TextMatcher and checks searching, stepping, selection tests and
 * replacing against small texts. The search table marks its matches inside the text itself; unmark
 * turns each row into the bare text and the expected ranges. All ranges are half-open byte
 * offsets, so a Chinese character counts as three. Searches and replace-all also report an
 * outcome, which tells a finished search from one given up as too complex.
 */
#include "find/text_matcher.h"

#include <gtest/gtest.h>

#include "find/marked_text.h"

namespace nivra {
namespace {

using test::compiled;
using test::unmark;

// The default ignores case and takes the pattern literally; the other sets change only the options
// they name.
constexpr FindOptions kPlain{};
constexpr FindOptions kCase{.matchCase = true};
constexpr FindOptions kWord{.wholeWord = true};
constexpr FindOptions kRegex{.regex = true};
constexpr FindOptions kRegexCase{.matchCase = true, .regex = true};

struct FindCase {
    const char* name;
    std::string_view pattern;
    FindOptions options;
    std::string_view marked;  // the text, its expected matches between « and »
};

// Empty matches are listed too: "x*" on "axxb" gives {0,0}, {1,3}, {3,3} and {4,4}, so an empty
// match may directly follow a longer one. The NUL row passes explicit lengths because a plain
// literal would end at the NUL; its 7 bytes are "a", two for each marker, the NUL and "x".
const FindCase kFindCases[] = {
    {"case ignored by default", "nivra", kPlain, "«Nivra» «NIVRA» «nivra»"},
    {"match case", "Nivra", kCase, "«Nivra» NIVRA nivra"},
    {"case folding beyond ASCII", "äbc", kPlain, "«ÄBC» «äbc»"},
    {"Chinese has no case and no spaces", "文字", kPlain, "中«文字»«文字»字"},
    {"plain pattern: metacharacters stand for themselves", "a.b(c)", kPlain, "«a.b(c)» axb(c)"},
    {"plain pattern with a backslash and a dollar", "\\d$", kPlain, "1\\d «\\d$»"},
    {"non-overlapping, left to right", "aa", kPlain, "«aa»«aa»a"},
    {"whole word among Latin words", "word", kWord, "«word» sword words «word»."},
    {"whole word beside Chinese characters", "word", kWord, "我用«word»写，swordfish"},
    {"whole word of Chinese: a Han neighbour never joins", "中文", kWord, "说«中文»的 «中文»abc"},
    {"whole word: digits join Latin letters", "2024", kWord, "a2024 «2024»年 2024x"},
    {"whole word: an edge that is no letter needs no space", "-x", kWord, "a«-x» b-xy"},
    {"whole word regex", "w\\w+", FindOptions{.wholeWord = true, .regex = true},
     "«word» sword «wiki»。"},
    {"regex alternatives and classes", "colou?r|灰色", kRegex, "«color» «Colour» «灰色»"},
    {"regex match case", "[A-Z]+", kRegexCase, "abc «DEF» ghi"},
    {"line starts: ^ is zero width and advances", "^", kRegex, "«»a\n«»b\n"},
    {"word edges of zero width", "\\b", kRegex, "«»ab«» «»cd«»"},
    {"empty match beside a longer one", "x*", kRegex, "«»a«xx»«»b«»"},
    {"lookahead of zero width in Chinese", "(?=文)", kRegex, "中«»文«»文"},
    {"an emoji is one character", ".", kRegex, "«😀»«a»«中»"},
    {"emoji with a skin tone keeps its base findable", "👍", kPlain, "«👍»🏽 «👍»"},
    {"a character outside GBK (CJK extension B)", "𠀀", kPlain, "甲«𠀀»乙"},
    {"class of GB18030-only characters", "[䶮𠀀]", kRegex, "«䶮»和«𠀀»"},
    {"bad bytes are never matched", "a", kPlain, "«a»\xFF«a»\xE4\xB8«a»"},
    {"the dot does not match a bad byte", ".", kRegex, "«a»\xFF«b»"},
    {"a NUL byte is text like any other", std::string_view("\0x", 2), kPlain,
     std::string_view("a«\0x»", 7)},
    {"line break in a regex", "a\\nb", kRegex, "«a\nb» ab"},
    {"empty pattern finds nothing", "", kPlain, "abc"},
};

TEST(TextMatcher, FindsEveryMatchOfEachCase) {
    for (const FindCase& c : kFindCases) {
        SCOPED_TRACE(c.name);
        const auto expected = unmark(c.marked);
        const MatchList found = compiled(c.pattern, c.options).findAll(expected.text);
        // An equal list alone would not do: a search that gave up early could also return few or
        // no matches.
        EXPECT_EQ(found.outcome, SearchOutcome::Complete);
        EXPECT_EQ(found.matches, expected.ranges);
    }
}

TEST(TextMatcher, BoundedSearchKeepsToItsRangeAndLimit) {
    // Without the markers the matches start at 0, 3, 6 and 9. The range from 3 to 9 takes in 3 and
    // 6 and leaves out 9, since its end is exclusive. The second call searches the whole text,
    // where the limit of 2 cuts four matches down to two.
    const auto marked = unmark("ab «ab» «ab» ab");
    const TextMatcher m = compiled("ab", kPlain);
    // Matches starting in [3, 9): the visible part of an editor.
    EXPECT_EQ(m.findAll(marked.text, 3, 9).matches, marked.ranges);
    EXPECT_EQ(m.findAll(marked.text, 0, std::string_view::npos, 2).matches.size(), 2u);
}

struct PatternErrorCase {
    const char* name;
    std::string_view pattern;
    FindOptions options;
    // Byte position in the pattern as the user typed it, even when whole-word search wraps it. It
    // can equal the pattern's length: "a(b" is found unclosed only at its end, 3.
    std::size_t offset;
};

// The stray parenthesis row matters because wrapping "a)|(b" in a group of its own could balance
// the parentheses and turn a bad pattern into a valid one with another meaning. It must be refused
// at offset 1.
TEST(TextMatcher, RefusesBadExpressionsWithPlaceAndReason) {
    const PatternErrorCase cases[] = {
        {"unclosed group", "a(b", kRegex, 3},
        {"stray parenthesis cannot escape the whole-word wrapper", "a)|(b",
         FindOptions{.wholeWord = true, .regex = true}, 1},
        {"quantifier with nothing before it", "*a", kRegex, 0},
        {"unknown property", "\\p{Nope}", kRegex, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = TextMatcher::compile(c.pattern, c.options);
        const auto* error = std::get_if<PatternError>(&result);
        // Stops the test here if the pattern compiled, since the next lines read through the
        // pointer.
        ASSERT_NE(error, nullptr);
        EXPECT_FALSE(error->message.empty());
        EXPECT_EQ(error->offset, c.offset);
    }
    // The same text as a plain pattern is fine.
    EXPECT_TRUE(std::holds_alternative<TextMatcher>(TextMatcher::compile("a(b", kPlain)));
}

TEST(TextMatcher, RunawayExpressionStopsAsTooComplex) {
    // The final "!" makes each pattern fail at the end of the run, which sends a backtracking
    // matcher through the other ways to split it. With "(a|a)+$" each of the 64 letters can be
    // matched in two ways, so there are 2^64 paths from the first letter alone.
    const std::string line = std::string(64, 'a') + "!";
    // (A pattern needing a letter the line lacks, "(a+)+b", is refused by PCRE2 at once.)
    const std::string_view runaways[] = {"(a|a)+$", "(a+)+$", "(?:a|a?)+\\d", "(\\w+\\s?)+$"};
    for (std::string_view pattern : runaways) {
        SCOPED_TRACE(pattern);
        const TextMatcher m = compiled(pattern, kRegex);
        // Giving up must be reported as such; an empty list marked Complete would tell the user
        // that there is no match.
        EXPECT_EQ(m.findAll(line).outcome, SearchOutcome::TooComplex);
        EXPECT_EQ(m.findNext(line, {}).outcome, SearchOutcome::TooComplex);
        const ReplaceAllChange change = m.replaceAll(line, "x");
        EXPECT_EQ(change.outcome, SearchOutcome::TooComplex);
        EXPECT_EQ(change.count, 0u);  // a partial replace-all is never offered
    }
}

// Both searches start from a current range and must leave it, or an empty match would be found
// again for ever. The line starts are 0, 2 and 4: next from 0 gives 2, next from 4 wraps to 0, and
// previous from 0 wraps to 4.
TEST(TextMatcher, NextAndPreviousWrapAndStepOverZeroWidthMatches) {
    const std::string text = "a\nb\nc";
    const TextMatcher lineStart = compiled("^", kRegex);
    NextMatch next = lineStart.findNext(text, {0, 0});
    ASSERT_TRUE(next.match);
    EXPECT_EQ(*next.match, (MatchRange{2, 2}));
    next = lineStart.findNext(text, {4, 4});
    EXPECT_TRUE(next.wrapped);
    EXPECT_EQ(*next.match, (MatchRange{0, 0}));
    NextMatch previous = lineStart.findPrevious(text, {2, 2});
    EXPECT_EQ(*previous.match, (MatchRange{0, 0}));
    EXPECT_FALSE(previous.wrapped);
    previous = lineStart.findPrevious(text, {0, 0});
    EXPECT_TRUE(previous.wrapped);
    EXPECT_EQ(*previous.match, (MatchRange{4, 4}));

    const TextMatcher word = compiled("ab", kPlain);
    const std::string words = "ab ab ab";
    // The current match {3, 5} is skipped in both directions, and neither step needs to wrap.
    EXPECT_EQ(*word.findNext(words, {3, 5}).match, (MatchRange{6, 8}));
    EXPECT_EQ(*word.findPrevious(words, {3, 5}).match, (MatchRange{0, 2}));
    // Wrapping must end as well: with no match anywhere the result is empty.
    EXPECT_FALSE(compiled("zz", kPlain).findNext(words, {}).match);
}

// A selection counts only if the match starting there also ends where the selection ends. In
// "baab" the greedy "a+" takes {1, 3}, so the shorter {1, 2} is refused.
TEST(TextMatcher, MatchAtTellsWhetherASelectionIsAMatch) {
    const TextMatcher m = compiled("a+", kRegex);
    EXPECT_TRUE(m.matchAt("baab", {1, 3}));
    EXPECT_FALSE(m.matchAt("baab", {1, 2}));  // "a" is a match's start, not a whole match
    EXPECT_FALSE(m.matchAt("baab", {0, 1}));
    // The end lies past the 4-byte text; such an outdated selection gets a plain no.
    EXPECT_FALSE(m.matchAt("baab", {3, 9}));
}

struct ReplaceCase {
    const char* name;
    std::string_view pattern;
    FindOptions options;
    std::string_view text, replacement, expected;
    std::size_t count;
};

// References and escapes are expanded only for regex patterns; the plain row keeps "$1\n" as
// typed. "$10" with a single group is read as group 1 followed by a zero, hence "a0". A reference
// to a group the pattern lacks stays visible, while an existing group that took no part gives
// nothing.
const ReplaceCase kReplaceCases[] = {
    {"numbered groups", "(\\w+)@(\\w+)", kRegex, "me@host, you@there", "$2 的 $1",
     "host 的 me, there 的 you", 2},
    {"named groups", "(?<year>\\d{4})-(?<month>\\d\\d)", kRegex, "2024-05 和 1999-12",
     "${month}/${year}", "05/2024 和 12/1999", 2},
    {"whole match, dollar, braces", "猫", kRegex, "一只猫", "[$0|$&|$$|${0}]", "一只[猫|猫|$|猫]",
     1},
    {"groups the pattern lacks stay as written", "(a)", kRegex, "a", "$2${x}${9}$1", "$2${x}${9}a",
     1},
    {"a group that took no part is empty", "(a)|(b)", kRegex, "ab", "<$1$2>", "<a><b>", 2},
    {"two-digit group only when it exists", "(a)", kRegex, "a", "$10", "a0", 1},
    {"escapes for line feed and tab", ",", kRegex, "a,b", "\\n\\t\\\\", "a\n\t\\b", 1},
    {"a plain pattern's replacement is literal", "x", kPlain, "x", "$1\\n", "$1\\n", 1},
    {"zero-width matches: every line start", "^", kRegex, "a\nb", "> ", "> a\n> b", 2},
    {"replacement holding emoji and line breaks", "。", kPlain, "一。二。", "😀\r\n",
     "一😀\r\n二😀\r\n", 2},
    {"no match changes nothing", "q", kPlain, "abc", "x", "abc", 0},
};

TEST(TextMatcher, ReplaceAllExpandsAndKeepsEveryOtherByte) {
    for (const ReplaceCase& c : kReplaceCases) {
        SCOPED_TRACE(c.name);
        const TextMatcher m = compiled(c.pattern, c.options);
        const ReplaceAllChange change = m.replaceAll(c.text, c.replacement);
        EXPECT_EQ(change.count, c.count);
        std::string result(c.text);
        // The change is one span for all matches together, so it is applied once, not per match.
        // With no match it must still leave the text as it was.
        result.replace(change.start, change.end - change.start, change.text);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(TextMatcher, ReplacementForOneMatch) {
    const TextMatcher m = compiled("(\\d+)元", kRegex);
    // The first character takes bytes 0 to 3 and the space one more, so the match is {4, 9}. The
    // range {0, 3} used below is a whole character but no match.
    const std::string text = "价 12元";
    const auto found = m.findAll(text).matches;
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(m.replacementFor(text, found[0], "¥$1"), "¥12");
    EXPECT_FALSE(m.replacementFor(text, {0, 3}, "x"));  // not a match: nothing to replace
}

}  // namespace
}  // namespace nivra
