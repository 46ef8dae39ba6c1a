#pragma once

// The outline of a note: its headings, read from the markdown as the preview's parser reads
// block structure. ATX ("## 标题") and setext (a paragraph underlined with "===" or "---")
// headings count; lines inside fenced code, indented code and HTML blocks never do. Only
// headings outside block quotes and list paragraphs are taken: a "---" under a list item's
// line is a rule there, not an underline.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

struct Heading {
    int line = 0;      // the heading's first text line, from 0
    int level = 1;     // 1 to 6
    std::string text;  // the heading's text as written (UTF-8), markers and outer spaces removed
    friend bool operator==(const Heading&, const Heading&) = default;
};

std::vector<Heading> scanHeadings(std::string_view utf8);

// Index of the heading the line is under (the last one starting at or before it); -1 above
// the first heading.
int headingIndexForLine(const std::vector<Heading>& headings, int line);

}  // namespace nivra
