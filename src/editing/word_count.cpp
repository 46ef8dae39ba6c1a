/*
 * Counts words one line at a time: markdown syntax is stepped over, the rest is decoded from
 * UTF-8, and the kind of each code point decides whether it counts, continues a run or ends one.
 * WordCounter adds a memory of the last text, cut into pieces of whole lines. It compares a new
 * text with the last from both ends, cuts and counts the pieces between again, and only moves the
 * pieces after them. This relies on no rule looking past its own line, so a rule that spans lines
 * would make kept counts wrong.
 */
#include "editing/word_count.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace nivra {
namespace {

enum class Kind { Other, Letter, Cjk };

// Code point ranges (first, last) and what they are; anything else is Other.
struct Range {
    char32_t first;
    char32_t last;
    Kind kind;
};
// Must stay in ascending order without overlaps, since kindOf gives up at the first range that
// starts above the code point: 0x00D7 is past 0x00D6, then meets 0x00D8 and is Other.
constexpr Range kRanges[] = {
    {U'0', U'9', Kind::Letter},     {U'A', U'Z', Kind::Letter},
    {U'a', U'z', Kind::Letter},     {0x00C0, 0x00D6, Kind::Letter},
    {0x00D8, 0x00F6, Kind::Letter}, {0x00F8, 0x02AF, Kind::Letter},  // Latin
    {0x0370, 0x03FF, Kind::Letter}, {0x0400, 0x052F, Kind::Letter},  // Greek, Cyrillic
    {0x1E00, 0x1FFF, Kind::Letter},                                  // Latin and Greek extended
    {0x3040, 0x30FF, Kind::Cjk},                                     // kana
    {0x3400, 0x4DBF, Kind::Cjk},    {0x4E00, 0x9FFF, Kind::Cjk},
    {0xAC00, 0xD7AF, Kind::Cjk},  // Hangul syllables
    {0xF900, 0xFAFF, Kind::Cjk},    {0x20000, 0x3FFFF, Kind::Cjk},
};

Kind kindOf(char32_t c) {
    for (const Range& range : kRanges) {
        if (c < range.first) {
            return Kind::Other;
        }
        if (c <= range.last) {
            return range.kind;
        }
    }
    return Kind::Other;
}

// The code point at line[i] and its length in bytes; an invalid byte is Other, one byte long.
std::pair<char32_t, std::size_t> decodeAt(std::string_view line, std::size_t i) {
    const auto lead = static_cast<unsigned char>(line[i]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > line.size()) {
        return {0xFFFD, 1};
    }
    // The longer the sequence, the fewer bits its lead byte carries. For E4 B8 AD, length 3 keeps
    // the low four bits, 4; the loop makes that 0x138 and then 0x4E2D, which is Cjk.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(line[i + k]);
        // Only the lead byte is given up, so the byte that broke the sequence is decoded for
        // itself: an "a" after a lone E4 still starts a word.
        if ((next & 0xC0) != 0x80) {
            return {0xFFFD, 1};
        }
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

bool isFenceLine(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3) {
        return false;
    }
    const std::string_view rest = line.substr(start);
    return rest.starts_with("```") || rest.starts_with("~~~");
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the markdown syntax starting at line[i] ends, or i when none starts there: a link
// target or image address "](...)", a tag or autolink "<x...>", a bare web address.
std::size_t skipSyntax(std::string_view line, std::size_t i) {
    if (line.compare(i, 2, "](") == 0) {
        const std::size_t close = line.find(')', i + 2);
        return close == std::string_view::npos ? line.size() : close + 1;
    }
    // The character after "<" must fit a tag, so "a < b" stays text. A "<" that is never closed is
    // read as text too, whereas an unclosed "](" takes the rest of the line.
    if (line[i] == '<' && i + 1 < line.size() &&
        (isLetter(line[i + 1]) || line[i + 1] == '/' || line[i + 1] == '!')) {
        const std::size_t close = line.find('>', i + 1);
        if (close != std::string_view::npos) {
            return close + 1;
        }
    }
    if (line.compare(i, 7, "http://") == 0 || line.compare(i, 8, "https://") == 0) {
        const std::size_t end = line.find_first_of(" \t)>", i);
        return end == std::string_view::npos ? line.size() : end;
    }
    return i;
}

// A reference definition "[label]: address": the address is left out.
std::string_view withoutDefinitionAddress(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3 || line[start] != '[') {
        return line;
    }
    const std::size_t close = line.find("]:", start);
    // Leaves "[label", so the label's own words still count.
    return close == std::string_view::npos ? line : line.substr(0, close);
}

std::size_t countLine(std::string_view line) {
    if (isFenceLine(line)) {
        return 0;
    }
    line = withoutDefinitionAddress(line);
    std::size_t words = 0;
    bool inWord = false;
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t skipped = skipSyntax(line, i);
        if (skipped != i) {
            // Skipped syntax ends a word even without a space: "a<b>c" counts two.
            inWord = false;
            i = skipped;
            continue;
        }
        const auto [c, length] = decodeAt(line, i);
        const Kind kind = kindOf(c);
        if (kind == Kind::Cjk) {
            ++words;
        } else if (kind == Kind::Letter && !inWord) {
            ++words;
        }
        // Only a letter keeps the run open, so "ab中cd" counts three and "don't" two.
        inWord = kind == Kind::Letter;
        i += length;
    }
    return words;
}

std::size_t countLines(std::string_view text) {
    std::size_t words = 0;
    for (;;) {
        const std::size_t lineFeed = text.find('\n');
        words += countLine(text.substr(0, lineFeed));
        if (lineFeed == std::string_view::npos) {
            return words;
        }
        text.remove_prefix(lineFeed + 1);
    }
}

}  // namespace

std::size_t countWords(std::string_view utf8) {
    return countLines(utf8);
}

// `from` must be 0 or just after a line feed. A piece takes at least m_pieceSize bytes and then
// runs to the end of its line; only the last may be shorter. With size 4, "ab\ncd\nef" is searched
// from index 3, the line feed is found at 5, and the pieces start at 0 and 6.
void WordCounter::countPieces(std::string_view text, std::size_t from, std::size_t to,
                              std::vector<Piece>& pieces) const {
    while (from < to) {
        std::size_t end = to;
        if (to - from > m_pieceSize) {
            const std::size_t lineFeed = text.substr(0, to).find('\n', from + m_pieceSize - 1);
            end = lineFeed == std::string_view::npos ? to : lineFeed + 1;
        }
        pieces.push_back({from, countLines(text.substr(from, end - from))});
        from = end;
    }
}

std::size_t WordCounter::count(std::string_view utf8) {
    if (m_counted && utf8 == m_text) {
        return m_total;
    }
    const std::size_t oldSize = m_text.size();
    const std::size_t newSize = utf8.size();
    std::vector<Piece> pieces;
    // An empty text leaves no pieces, so the text after it is counted whole.
    if (!m_counted || m_pieces.empty()) {
        countPieces(utf8, 0, newSize, pieces);
    } else {
        // Compared in blocks first: a keystroke leaves most of a long note the same.
        constexpr std::size_t kBlock = 64;
        const std::size_t limit = std::min(oldSize, newSize);
        std::size_t prefix = 0;
        while (prefix + kBlock <= limit &&
               std::memcmp(m_text.data() + prefix, utf8.data() + prefix, kBlock) == 0) {
            prefix += kBlock;
        }
        while (prefix < limit && m_text[prefix] == utf8[prefix]) {
            ++prefix;
        }
        std::size_t suffix = 0;
        // The common end may not reach into the common start: from "aa" to "aaa" the prefix is 2
        // and the suffix stays 0, or the same old bytes would be matched twice.
        while (suffix + kBlock <= limit - prefix &&
               std::memcmp(m_text.data() + oldSize - suffix - kBlock,
                           utf8.data() + newSize - suffix - kBlock, kBlock) == 0) {
            suffix += kBlock;
        }
        while (suffix < limit - prefix &&
               m_text[oldSize - suffix - 1] == utf8[newSize - suffix - 1]) {
            ++suffix;
        }
        // Pieces ending within the common start (every piece but the last ends after a line
        // feed), and pieces whose line feed in front lies within the common end, hold whole
        // unchanged lines: they keep their counts.
        const auto end = [&](std::size_t k) {
            return k + 1 < m_pieces.size() ? m_pieces[k + 1].start : oldSize;
        };
        std::size_t first = 0;  // first piece counted again
        // The last piece is never kept here, since it may lack a closing line feed: when "ab"
        // grows to "abc", its old end lies within the prefix although its last word has changed.
        while (first < m_pieces.size() && end(first) <= prefix && end(first) < oldSize) {
            ++first;
        }
        std::size_t kept = first;  // first piece kept from the end
        // A piece starting exactly where the common end begins is counted again, because the line
        // feed before it may be gone. From "a\nb" to "ab", "b" starts at 2 and the common end does
        // too; keeping its count would give two words instead of one.
        while (kept < m_pieces.size() && m_pieces[kept].start <= oldSize - suffix) {
            ++kept;
        }
        pieces.assign(m_pieces.begin(), m_pieces.begin() + static_cast<std::ptrdiff_t>(first));
        const std::size_t redoFrom = first < m_pieces.size() ? m_pieces[first].start : oldSize;
        const std::size_t oldRedoTo = kept < m_pieces.size() ? m_pieces[kept].start : oldSize;
        // The same place in the new text, moved by the change in length: 100 becomes 90 when the
        // text shrinks from 200 to 190 bytes. redoFrom needs no such shift, as it lies within the
        // common start.
        const std::size_t redoTo = oldRedoTo + newSize - oldSize;
        countPieces(utf8, std::min(redoFrom, redoTo), redoTo, pieces);
        for (std::size_t k = kept; k < m_pieces.size(); ++k) {
            pieces.push_back({m_pieces[k].start + newSize - oldSize, m_pieces[k].words});
        }
    }
    m_pieces = std::move(pieces);
    m_total = 0;
    for (const Piece& piece : m_pieces) {
        m_total += piece.words;
    }
    // Replaced together with m_pieces, whose starts are offsets into this text.
    m_text.assign(utf8);
    m_counted = true;
    return m_total;
}

}  // namespace nivra
