/*
 * Finds the headings of a markdown text in one pass over its lines, without building a tree. Each
 * line is split into indentation and rest, then tested against the block starts in a fixed order,
 * while a mode carries over what the lines before it left open: a paragraph, a fence, an HTML
 * block or a quote or list item. The order of the tests decides lines that fit several kinds, such
 * as "---". Headings come out in rising line order, which the lookup by line at the end depends
 * on.
 */
#include "find/outline.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace nivra {

namespace {

struct Line {
    std::string_view rest;  // the line after its indentation
    int indent = 0;         // columns, a tab reaching the next multiple of four
    std::size_t indentBytes = 0;
    bool blank = false;
};

Line readLine(std::string_view line) {
    // With "\r\n" endings the "\r" is still on the line; left there, an empty line would not count
    // as blank and would not end a paragraph.
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    Line out;
    std::size_t i = 0;
    for (; i < line.size() && (line[i] == ' ' || line[i] == '\t'); ++i) {
        // A tab jumps to the next stop: two spaces and a tab give (2 / 4 + 1) * 4 = 4 columns,
        // though only three bytes.
        out.indent = line[i] == '\t' ? (out.indent / 4 + 1) * 4 : out.indent + 1;
    }
    out.indentBytes = i;
    out.rest = line.substr(i);
    out.blank = out.rest.empty();
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::size_t runOf(std::string_view s, char c) {
    std::size_t n = 0;
    while (n < s.size() && s[n] == c) {
        ++n;
    }
    return n;
}

struct Fence {
    char marker = '`';
    std::size_t length = 0;
};

std::optional<Fence> fenceOpening(std::string_view rest) {
    if (rest.empty() || (rest[0] != '`' && rest[0] != '~')) {
        return std::nullopt;
    }
    const std::size_t n = runOf(rest, rest[0]);
    // A backtick later on the line means inline code, as in "```a```", so no fence opens. Tildes
    // have no such limit.
    if (n < 3 || (rest[0] == '`' && rest.substr(n).find('`') != std::string_view::npos)) {
        return std::nullopt;
    }
    return Fence{rest[0], n};
}

// The closing run may be longer than the opening one but not shorter, and nothing may follow it:
// "```" does not close "````", so a fence can show a shorter one as text.
bool closesFence(const Line& line, const Fence& fence) {
    return line.indent < 4 && runOf(line.rest, fence.marker) >= fence.length &&
           trimmed(line.rest.substr(runOf(line.rest, fence.marker))).empty();
}

// "## text ##": level and text, or nothing when the line is no ATX heading.
std::optional<Heading> atxHeading(std::string_view rest) {
    const std::size_t hashes = runOf(rest, '#');
    // "#tag" and seven hashes are plain text, while a lone "#" is a heading with no text.
    if (hashes == 0 || hashes > 6 ||
        (hashes < rest.size() && rest[hashes] != ' ' && rest[hashes] != '\t')) {
        return std::nullopt;
    }
    std::string_view text = trimmed(rest.substr(hashes));
    // A closing run of "#" counts only after a space (or when it is all there is).
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == '#') {
        --end;
    }
    // "a ##" is cut to "a" because a space stands before the run; "C#" keeps its "#" because a
    // letter does. When the text is only hashes, end is 0 and the heading is empty.
    if (end == 0 || text[end - 1] == ' ' || text[end - 1] == '\t') {
        text = trimmed(text.substr(0, end));
    }
    // The line is a placeholder: this function sees one line only, and scanHeadings fills in the
    // number.
    return Heading{0, static_cast<int>(hashes), std::string(text)};
}

// A line of "=" (level 1) or "-" (level 2) alone, trailing spaces allowed.
int setextLevel(std::string_view rest) {
    if (rest.empty() || (rest[0] != '=' && rest[0] != '-')) {
        return 0;
    }
    const std::size_t n = runOf(rest, rest[0]);
    if (!trimmed(rest.substr(n)).empty()) {
        return 0;
    }
    return rest[0] == '=' ? 1 : 2;
}

// Unlike a setext underline, a rule may have spaces between its marks and needs three of them: "*
// * *" is one, "--" is not.
bool thematicBreak(std::string_view rest) {
    if (rest.empty() || (rest[0] != '-' && rest[0] != '*' && rest[0] != '_')) {
        return false;
    }
    int count = 0;
    for (char c : rest) {
        if (c == rest[0]) {
            ++count;
        } else if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return count >= 3;
}

// A block quote or list item starts here: its lines are not this outline's.
bool containerStart(std::string_view rest) {
    if (rest.empty()) {
        return false;
    }
    if (rest[0] == '>') {
        return true;
    }
    // The end of the line counts as a space, so a lone "-" or "1." starts an empty item.
    const auto spaceAfter = [&](std::size_t i) {
        return i >= rest.size() || rest[i] == ' ' || rest[i] == '\t';
    };
    if ((rest[0] == '-' || rest[0] == '*' || rest[0] == '+') && spaceAfter(1)) {
        return true;
    }
    std::size_t digits = 0;
    // Counting goes on to a tenth digit only so that it can be refused below: an item number has
    // at most nine. "12) x" starts an item, "1.5" does not, as no space follows the dot.
    while (digits < rest.size() && digits < 10 &&
           std::isdigit(static_cast<unsigned char>(rest[digits]))) {
        ++digits;
    }
    return digits > 0 && digits < 10 && digits < rest.size() &&
           (rest[digits] == '.' || rest[digits] == ')') && spaceAfter(digits + 1);
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char a, char b) {
               // tolower needs an unsigned char value; bytes of UTF-8 text can be negative as
               // plain char.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool containsNoCase(std::string_view s, std::string_view needle) {
    return std::search(s.begin(), s.end(), needle.begin(), needle.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != s.end();
}

// An HTML block, as the CommonMark kinds: those ending at a marker, and those ending at a
// blank line (an empty end marker).
struct HtmlBlock {
    std::string_view endMarker;
};

constexpr std::array<std::string_view, 62> kBlockTags = {
    "address",  "article",  "aside",    "base",       "basefont", "blockquote", "body",   "caption",
    "center",   "col",      "colgroup", "dd",         "details",  "dialog",     "dir",    "div",
    "dl",       "dt",       "fieldset", "figcaption", "figure",   "footer",     "form",   "frame",
    "frameset", "h1",       "h2",       "h3",         "h4",       "h5",         "h6",     "head",
    "header",   "hr",       "html",     "iframe",     "legend",   "li",         "link",   "main",
    "menu",     "menuitem", "nav",      "noframes",   "ol",       "optgroup",   "option", "p",
    "param",    "search",   "section",  "summary",    "table",    "tbody",      "td",     "tfoot",
    "th",       "thead",    "title",    "tr",         "track",    "ul"};

// Tells which HTML block the line opens, and so what will end it. The kinds with an end marker are
// tried first; a block returned without one runs to the next blank line. `inParagraph` matters
// only to the last test.
std::optional<HtmlBlock> htmlBlockStart(std::string_view rest, bool inParagraph) {
    if (rest.empty() || rest[0] != '<') {
        return std::nullopt;
    }
    struct Raw {
        std::string_view tag, end;
    };
    static constexpr Raw kRaw[] = {{"<script", "</script>"},
                                   {"<pre", "</pre>"},
                                   {"<style", "</style>"},
                                   {"<textarea", "</textarea>"}};
    for (const Raw& raw : kRaw) {
        // The character after the name is checked so that "<pretty>" is not taken for "<pre".
        if (startsWithNoCase(rest, raw.tag) &&
            (rest.size() == raw.tag.size() || rest[raw.tag.size()] == ' ' ||
             rest[raw.tag.size()] == '>' || rest[raw.tag.size()] == '\t')) {
            return HtmlBlock{raw.end};
        }
    }
    if (rest.starts_with("<!--")) {
        return HtmlBlock{"-->"};
    }
    if (rest.starts_with("<?")) {
        return HtmlBlock{"?>"};
    }
    if (rest.starts_with("<![CDATA[")) {
        return HtmlBlock{"]]>"};
    }
    if (rest.size() > 2 && rest[1] == '!' && std::isalpha(static_cast<unsigned char>(rest[2]))) {
        return HtmlBlock{">"};
    }
    // Closing tags open a block too, so the name is read after "</" as well as after "<".
    const std::size_t nameStart = rest.size() > 1 && rest[1] == '/' ? 2 : 1;
    std::size_t nameEnd = nameStart;
    while (nameEnd < rest.size() && std::isalnum(static_cast<unsigned char>(rest[nameEnd]))) {
        ++nameEnd;
    }
    const std::string_view name = rest.substr(nameStart, nameEnd - nameStart);
    const std::string_view after = rest.substr(nameEnd);
    const bool nameEnds = after.empty() || after[0] == ' ' || after[0] == '\t' || after[0] == '>' ||
                          after.starts_with("/>");
    if (!name.empty() && nameEnds &&
        std::any_of(kBlockTags.begin(), kBlockTags.end(), [&](std::string_view tag) {
            // Equal length plus equal prefix compares whole names, so "p" does not match "param".
            return tag.size() == name.size() && startsWithNoCase(name, tag);
        })) {
        return HtmlBlock{};
    }
    // Any other tag alone on its line starts a block, but never inside a paragraph.
    if (!inParagraph && !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
        nameEnds && trimmed(rest).back() == '>') {
        return HtmlBlock{};
    }
    return std::nullopt;
}

// A setext heading's lines joined by single spaces, as the heading shows them.
std::string oneLine(std::string_view text) {
    std::string out;
    // A gap is only noted here and written before the next visible character, so runs shrink to
    // one space and a "\r" at the end leaves nothing.
    bool space = false;
    for (char c : trimmed(text)) {
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
            space = true;
            continue;
        }
        if (space && !out.empty()) {
            out += ' ';
        }
        space = false;
        out += c;
    }
    return out;
}

// What the lines so far left open. Only Paragraph can turn into a setext heading;
// ContainerParagraph is the text of a quote or list item, kept apart so that a "---" below it
// stays a rule.
enum class Mode { Normal, Paragraph, ContainerParagraph, Fence, Html };

}  // namespace

std::vector<Heading> scanHeadings(std::string_view utf8) {
    std::vector<Heading> headings;
    Mode mode = Mode::Normal;
    Fence fence;
    HtmlBlock html;
    int paragraphLine = 0;
    std::string_view paragraphText;  // from the paragraph's first line to the current one
    int lineNumber = 0;
    // The line number rises in the loop header, so each `continue` below still counts its line.
    // `pos` may equal the size once, which gives the empty last line after a final newline; the
    // next step goes past it and ends the loop.
    for (std::size_t pos = 0; pos <= utf8.size(); ++lineNumber) {
        std::size_t end = utf8.find('\n', pos);
        if (end == std::string_view::npos) {
            end = utf8.size();
        }
        const std::string_view raw = utf8.substr(pos, end - pos);
        const std::size_t lineStart = pos;
        pos = end + 1;
        const Line line = readLine(raw);

        // Fence and HTML come before the blank test: a blank line does not end a fence or a block
        // with an end marker. A fence never closed hides the rest of the text.
        if (mode == Mode::Fence) {
            if (closesFence(line, fence)) {
                mode = Mode::Normal;
            }
            continue;
        }
        if (mode == Mode::Html) {
            if (html.endMarker.empty() ? line.blank : containsNoCase(raw, html.endMarker)) {
                mode = Mode::Normal;
            }
            continue;
        }
        if (line.blank) {
            mode = Mode::Normal;
            continue;
        }
        const bool inParagraph = mode == Mode::Paragraph || mode == Mode::ContainerParagraph;
        // Four columns are too deep for all the markers tested below, an underline included, so "
        // ===" under a paragraph is more of its text.
        if (line.indent >= 4) {
            // Indented code outside a paragraph, a paragraph's next line inside one.
            if (inParagraph) {
                paragraphText =
                    utf8.substr(paragraphText.data() - utf8.data(),
                                lineStart + raw.size() -
                                    static_cast<std::size_t>(paragraphText.data() - utf8.data()));
            }
            continue;
        }
        if (mode == Mode::Paragraph) {
            // Must come before the rule and list tests, which would claim "---" and "-" for
            // themselves. The heading takes the number of the paragraph's first line: "A" and "B"
            // above "===" give one heading "A B" at the line of "A".
            if (const int level = setextLevel(line.rest); level > 0) {
                headings.push_back({paragraphLine, level, oneLine(paragraphText)});
                mode = Mode::Normal;
                continue;
            }
        }
        if (const auto opening = fenceOpening(line.rest)) {
            fence = *opening;
            mode = Mode::Fence;
            continue;
        }
        if (auto atx = atxHeading(line.rest)) {
            atx->line = lineNumber;
            headings.push_back(std::move(*atx));
            mode = Mode::Normal;
            continue;
        }
        // Tested before the list items, since "- - -" also looks like the start of one.
        if (thematicBreak(line.rest)) {
            mode = Mode::Normal;
            continue;
        }
        if (const auto block = htmlBlockStart(line.rest, inParagraph)) {
            html = *block;
            const std::string_view afterStart = line.rest.substr(1);
            // A block such as "<!-- x -->" ends on its own line. The empty marker is ruled out
            // first because a search for an empty text succeeds at once, and "<div>" would seem
            // closed already.
            const bool endsHere =
                !html.endMarker.empty() && containsNoCase(afterStart, html.endMarker);
            mode = endsHere ? Mode::Normal : Mode::Html;
            continue;
        }
        if (containerStart(line.rest)) {
            mode = Mode::ContainerParagraph;
            continue;
        }
        // Plain text under a quote or list marker matches neither branch and leaves the mode
        // alone, so it still belongs to the container until a blank line or another block.
        if (mode == Mode::Normal) {
            mode = Mode::Paragraph;
            paragraphLine = lineNumber;
            paragraphText = utf8.substr(lineStart + line.indentBytes, line.rest.size());
        } else if (mode == Mode::Paragraph) {
            // The view points into `utf8`, so the difference of the pointers is the paragraph's
            // offset; the view is then stretched to the end of this line without copying.
            const std::size_t first = static_cast<std::size_t>(paragraphText.data() - utf8.data());
            paragraphText = utf8.substr(first, lineStart + raw.size() - first);
        }
    }
    return headings;
}

int headingIndexForLine(const std::vector<Heading>& headings, int line) {
    const auto after = std::upper_bound(headings.begin(), headings.end(), line,
                                        [](int l, const Heading& h) { return l < h.line; });
    return static_cast<int>(after - headings.begin()) - 1;
}

}  // namespace nivra
