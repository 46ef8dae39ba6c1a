/*
 * Feeds small Markdown texts to scanHeadings and compares the complete list of headings, so a
 * missing, extra or misplaced one fails the case. Each expected heading gives its line, counted
 * from 0, its level and its text. The second test takes such a list, sorted by line, and checks
 * which heading headingIndexForLine picks for a given line.
 */
#include "find/outline.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

struct OutlineCase {
    const char* name;
    std::string_view markdown;
    std::vector<Heading> expected;
};

const OutlineCase kCases[] = {
    {"ATX levels, closing hashes, Chinese text",
     "# 第一章 开始\n## Two ##\n###### six\n####### seven\n#5 bolt\n#\n",
     {{0, 1, "第一章 开始"}, {1, 2, "Two"}, {2, 6, "six"}, {5, 1, ""}}},
    {"a closing run needs a space before it", "# C# #\n# x#\n", {{0, 1, "C#"}, {1, 1, "x#"}}},
    {"up to three spaces of indentation", "   # yes\n    # code\n", {{0, 1, "yes"}}},
    {"backtick fence hides headings", "```\n# not\n```\n# yes\n", {{3, 1, "yes"}}},
    {"tilde fence with a backtick fence inside",
     "~~~~ md\n```\n# not\n```\n~~~\n# still code\n~~~~\n## out\n",
     {{7, 2, "out"}}},
    {"a fence closes only with as many markers",
     "````\n```\n# not\n````\n# yes\n",
     {{4, 1, "yes"}}},
    {"an unclosed fence runs to the end", "# one\n```\n# not\n", {{0, 1, "one"}}},
    {"indented code after a blank line", "text\n\n    # code\n# yes\n", {{3, 1, "yes"}}},
    {"setext level 1 and 2", "Title\n=====\n\nSub 二\n---\n", {{0, 1, "Title"}, {3, 2, "Sub 二"}}},
    {"setext over several lines is one heading", "Multi\nline  \n===\n", {{0, 1, "Multi line"}}},
    {"a rule after a blank line is no underline", "para\n\n---\n", {}},
    {"a list item's line under a dash is a rule", "- item\n---\n* item\n===\n", {}},
    {"a block quote is not this outline's", "> quoted\n===\n> # quoted\n", {}},
    {"HTML block to its blank line", "<div>\n# not\n</div>\n\n# yes\n", {{4, 1, "yes"}}},
    {"HTML comment to its end marker", "<!--\n# not\n-->\n# yes\n", {{3, 1, "yes"}}},
    {"one-line comment ends at once", "<!-- note -->\n# yes\n", {{1, 1, "yes"}}},
    {"script block to its closing tag",
     "<script>\n# not\n\n# still not\n</script>\n# yes\n",
     {{5, 1, "yes"}}},
    {"an inline tag inside a paragraph starts no block",
     "text\n<span>\n---\n",
     {{0, 2, "text <span>"}}},
    {"CRLF line ends", "# one\r\nTwo\r\n---\r\n", {{0, 1, "one"}, {1, 2, "Two"}}},
    {"an ATX heading interrupts a paragraph", "text\n# head\n===\n", {{1, 1, "head"}}},
};

TEST(Outline, ScansHeadingsOfEachCase) {
    for (const OutlineCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scanHeadings(c.markdown), c.expected);
    }
}

TEST(Outline, HeadingForALineIsTheLastOneAtOrAboveIt) {
    const std::vector<Heading> headings = {{2, 1, "a"}, {5, 2, "b"}, {9, 1, "c"}};
    const std::pair<int, int> cases[] = {{0, -1}, {1, -1}, {2, 0}, {4, 0},
                                         {5, 1},  {8, 1},  {9, 2}, {100, 2}};
    for (auto [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(headingIndexForLine(headings, line), expected);
    }
    EXPECT_EQ(headingIndexForLine({}, 3), -1);
}

}  // namespace
}  // namespace nivra
