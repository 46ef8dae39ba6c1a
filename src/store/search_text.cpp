#include "store/search_text.h"

#include <algorithm>

#include "text/utf8.h"

namespace nivra {

namespace {

bool isSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool contains(const std::u32string& haystack, const std::u32string& needle) {
    return haystack.find(needle) != std::u32string::npos;
}

std::u32string trimmed(std::u32string_view chars) {
    const auto first = std::find_if_not(chars.begin(), chars.end(), isSpace);
    const auto last = std::find_if_not(chars.rbegin(), chars.rend(), isSpace).base();
    return first < last ? std::u32string(first, last) : std::u32string();
}

}  // namespace

char32_t foldChar(char32_t c) {
    if (c >= 0xFF01 && c <= 0xFF5E) {  // full-width forms of ASCII's printable characters
        c -= 0xFF01 - 0x21;
    } else if (c == 0x3000) {  // the ideographic space
        return ' ';
    } else if (c == 0) {  // a NUL would end the index's query text
        return ' ';
    }
    if (c >= 'A' && c <= 'Z') {
        return c + 0x20;
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {  // Latin-1's capitals
        return c + 0x20;
    }
    return c;
}

FoldedText foldText(std::string_view utf8) {
    FoldedText folded;
    folded.chars.reserve(utf8.size());
    folded.offsets.reserve(utf8.size() + 1);
    for (std::size_t at = 0; at < utf8.size();) {
        const auto [c, length] = utf8CharAt(utf8, at);
        folded.chars.push_back(foldChar(c));
        folded.offsets.push_back(at);
        at += length;
    }
    folded.offsets.push_back(utf8.size());
    return folded;
}

std::string toUtf8(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size() * 3);
    for (const char32_t c : chars) {
        appendUtf8(out, c);
    }
    return out;
}

std::vector<std::u32string> searchTerms(std::string_view query) {
    const std::u32string chars = foldText(query).chars;
    std::vector<std::u32string> terms;
    std::u32string word;
    auto endWord = [&] {
        if (!word.empty()) {
            terms.push_back(std::move(word));
            word.clear();
        }
    };
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (isSpace(c)) {
            endWord();
            continue;
        }
        if (c == '"' || c == U'\u201C') {
            // The partner: the same ASCII quote, or the closing curly one (or an ASCII quote).
            std::size_t close = i + 1;
            while (close < chars.size() && chars[close] != '"' &&
                   !(c == U'\u201C' && chars[close] == U'\u201D')) {
                ++close;
            }
            if (close < chars.size()) {
                endWord();
                if (std::u32string phrase = trimmed({chars.data() + i + 1, close - i - 1});
                    !phrase.empty()) {
                    terms.push_back(std::move(phrase));
                }
                i = close;
                continue;
            }
        }
        word += c;
    }
    endWord();
    return terms;
}

bool noteMatches(std::string_view title, std::string_view content,
                 const std::vector<std::u32string>& terms) {
    if (terms.empty()) {
        return false;
    }
    return foldedNoteMatches(foldText(title).chars, foldText(content).chars, terms);
}

bool foldedNoteMatches(const std::u32string& title, const std::u32string& content,
                       const std::vector<std::u32string>& terms) {
    return !terms.empty() &&
           std::all_of(terms.begin(), terms.end(), [&](const std::u32string& term) {
               return contains(title, term) || contains(content, term);
           });
}

namespace {

// Folds the next `bytes` bytes of the text (cut back to the start of a character, so that
// every character folded is the one the whole text has there) onto `folded`.
void foldMore(std::string_view text, std::size_t bytes, FoldedText& folded) {
    const std::size_t done = folded.offsets.back();
    std::size_t cut = std::min(text.size(), done + bytes);
    while (cut < text.size() && cut > done &&
           (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    if (cut == done) {
        cut = text.size();  // a run of stray continuation bytes longer than the step
    }
    const FoldedText part = foldText(text.substr(done, cut - done));
    folded.chars += part.chars;
    folded.offsets.pop_back();
    for (const std::size_t offset : part.offsets) {
        folded.offsets.push_back(done + offset);
    }
}

}  // namespace

Snippet makeSnippet(std::string_view content, const std::vector<std::u32string>& terms,
                    std::size_t width) {
    std::size_t longest = 0;
    for (const std::u32string& term : terms) {
        longest = std::max(longest, term.size());
    }
    const std::size_t lead = width / 4;
    // Only as much of the text is folded as the window needs: a long note is folded in growing
    // steps until its first match and the window after it are inside, each step searched
    // from where the one before could still hold the start of a match.
    FoldedText folded;
    folded.offsets.push_back(0);
    std::size_t first = std::u32string::npos;
    for (std::size_t step = 4096;; step *= 2) {
        const std::size_t searched = folded.chars.size();
        foldMore(content, step, folded);
        if (first == std::u32string::npos) {
            const std::size_t from = searched > longest ? searched - longest : 0;
            for (const std::u32string& term : terms) {
                first = std::min(first, folded.chars.find(term, from));
            }
        }
        const bool whole = folded.offsets.back() == content.size();
        if (whole ||
            (first != std::u32string::npos && first + width + longest <= folded.chars.size())) {
            break;
        }
    }
    if (first != std::u32string::npos) {
        // A match of another term may start before the one found yet have ended past the text
        // folded then: it starts within the longest term's length before it.
        const std::size_t from = first > longest ? first - longest : 0;
        for (const std::u32string& term : terms) {
            first = std::min(first, folded.chars.find(term, from));
        }
    }
    const std::u32string& chars = folded.chars;
    const std::size_t begin = first == std::u32string::npos ? 0 : (first > lead ? first - lead : 0);
    const std::size_t end = std::min(chars.size(), begin + width);

    Snippet snippet;
    snippet.firstMatch =
        first == std::u32string::npos ? -1 : static_cast<std::ptrdiff_t>(folded.offsets[first]);
    // Invalid bytes read as U+FFFD: show them so, keeping the snippet valid UTF-8.
    std::string valid;
    std::vector<std::size_t> validOffsets;  // per character of the window
    for (std::size_t i = begin; i < end; ++i) {
        validOffsets.push_back(valid.size());
        const auto [c, length] = utf8CharAt(content, folded.offsets[i]);
        valid += c == 0 ? std::string(" ") : toUtf8(std::u32string(1, c));
    }
    validOffsets.push_back(valid.size());
    snippet.text = std::move(valid);

    // Every occurrence of a term inside the window, overlapping ones joined.
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const std::u32string& term : terms) {
        for (std::size_t at = chars.find(term, begin); at != std::u32string::npos && at < end;
             at = chars.find(term, at + 1)) {
            spans.emplace_back(at - begin, std::min(at + term.size(), end) - begin);
        }
    }
    std::sort(spans.begin(), spans.end());
    for (const auto& [from, to] : spans) {
        if (!snippet.marks.empty() && validOffsets[from] <= snippet.marks.back().second) {
            snippet.marks.back().second = std::max(snippet.marks.back().second, validOffsets[to]);
        } else {
            snippet.marks.emplace_back(validOffsets[from], validOffsets[to]);
        }
    }
    return snippet;
}

}  // namespace nivra
