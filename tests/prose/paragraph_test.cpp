// The paragraph focus mode leaves undimmed, for a caret on each kind of line.

#include "prose/paragraph.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nivra {
namespace {

// Hands paragraphAround a line, a line count and a blank-line predicate, never the text itself,
// and compares the span it returns, whose first and last line are both inclusive. One test walks a
// small mixed text, the other the extremes: no blank line at all, and no lines.
TEST(ParagraphAround, TheRunOfNonBlankLinesHoldingTheLine) {
    const std::vector<std::string> lines = {
        "# 标题",           // 0
        "",                 // 1
        "first line",       // 2
        "second line",      // 3
        " \t ",             // 4 blank: spaces and a tab
        "段落一行",         // 5
        "",                 // 6
        "",                 // 7
        "  indented last",  // 8
    };
    // at() throws for an index outside 0 to 8, so a lookup past either end fails the test.
    const auto blank = [&](int n) {
        return lines.at(static_cast<std::size_t>(n)).find_first_not_of(" \t") == std::string::npos;
    };
    const int count = static_cast<int>(lines.size());
    struct Case {
        const char* name;
        int line;
        LineSpan expected;
    };
    const Case kCases[] = {
        {"a heading alone at the top", 0, {0, 0}},
        {"the first line of two", 2, {2, 3}},
        {"the second line of two", 3, {2, 3}},
        {"a line of spaces and a tab is blank", 4, {4, 4}},
        {"between a whitespace line and an empty one", 5, {5, 5}},
        {"a blank line between blank lines", 7, {7, 7}},
        {"the last line, indented", 8, {8, 8}},
        {"a line past the end counts as the last", 40, {8, 8}},
        {"a negative line counts as the first", -3, {0, 0}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paragraphAround(c.line, count, blank), c.expected);
    }
}

TEST(ParagraphAround, OneLongParagraphAndAnEmptyText) {
    const auto neverBlank = [](int) { return false; };
    EXPECT_EQ(paragraphAround(5000, 20000, neverBlank), (LineSpan{0, 19999}));
    int asked = 0;
    // The comma operator counts the call before answering true.
    EXPECT_EQ(paragraphAround(0, 0, [&](int) { return ++asked, true; }), LineSpan{});
    EXPECT_EQ(asked, 0) << "no line of an empty text may be asked for";
}

}  // namespace
}  // namespace nivra
