#pragma once

// What a search means, independent of any index: the text is read as UTF-8 (a byte that is
// no part of a valid character reads as U+FFFD), folded character by character (Latin case,
// full-width letters, digits and signs to their ASCII forms, the ideographic space to a
// space), and a query is a list of terms that must each appear, in any order, in the title or
// in the text. The index (note_search.h) answers the same question quickly; the brute-force
// scan here is what its answers are checked against.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// One character of folded text and where its bytes are in the original.
struct FoldedText {
    std::u32string chars;
    std::vector<std::size_t> offsets;  // chars.size() + 1 entries; the last is the text's size
};

char32_t foldChar(char32_t c);
FoldedText foldText(std::string_view utf8);
std::string toUtf8(std::u32string_view chars);

// The query's terms, folded: words split at white space, and a phrase between double quotes
// ("..." or “...”) kept whole with its spaces. A quote with no partner is searched as text.
// Empty terms are dropped, so a blank query has none.
std::vector<std::u32string> searchTerms(std::string_view query);

// The brute-force answer: every term is found in the folded title or the folded text. False
// when there are no terms.
bool noteMatches(std::string_view title, std::string_view content,
                 const std::vector<std::u32string>& terms);

// The same over texts already folded.
bool foldedNoteMatches(const std::u32string& title, const std::u32string& content,
                       const std::vector<std::u32string>& terms);

// A piece of the text around its first match, the matched terms marked.
struct Snippet {
    std::string text;                                        // UTF-8, whole characters
    std::vector<std::pair<std::size_t, std::size_t>> marks;  // byte ranges in `text`
    std::ptrdiff_t firstMatch = -1;  // byte offset of the first match in the whole text; -1: none
    bool operator==(const Snippet&) const = default;
};

// About `width` characters, starting a little before the first match (or at the start when the
// text holds no term).
Snippet makeSnippet(std::string_view content, const std::vector<std::u32string>& terms,
                    std::size_t width = 80);

}  // namespace nivra
