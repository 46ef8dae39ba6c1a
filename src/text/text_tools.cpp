/*
 * Replaces, splits, trims and extracts program text, with findText as the common search, so
 * matches start on character boundaries. The replacing functions, except the byte-wise one, share
 * replaceOne, and textBetween uses it in turn to prepare its markers. Functions that take a start
 * position turn it into an offset from 0 through startOffset. Plain byte loops appear only where
 * the bytes looked for cannot be the tail of a double-byte character, or where the text need not
 * be program text.
 */
#include "text/text_tools.h"

#include <string_view>

#include "text/conversions.h"
#include "text/text_search.h"

namespace nivra {
namespace {

// "#引号" in program text (GBK).
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Position 3 becomes offset 2; 1, 0 and negative values all become 0.
std::size_t startOffset(int start) {
    return start > 1 ? static_cast<std::size_t>(start - 1) : 0;
}

std::string replaceOne(std::string_view text, const Replacement& pair,
                       const ReplaceOptions& options) {
    const std::size_t start = startOffset(options.start);
    if (pair.search.empty() || start >= text.size()) {
        return std::string(text);
    }
    // Text in front of the start position is copied unsearched, yet stays in the result.
    std::string result(text.substr(0, start));
    result.reserve(text.size());
    std::size_t pos = start;
    int replaced = 0;
    // A count of 0 or less replaces nothing; without a count the loop runs until no match is left.
    while (!options.count || replaced < *options.count) {
        const std::size_t found = findText(text, pair.search, pos, !options.caseSensitive);
        if (found == std::string_view::npos) {
            break;
        }
        result.append(text.substr(pos, found - pos));
        result.append(pair.replacement);
        // Continuing behind the match in the source, not in the result, keeps a replacement that
        // contains the search text from being replaced again.
        pos = found + pair.search.size();
        ++replaced;
    }
    result.append(text.substr(pos));
    return result;
}

}  // namespace

std::string percentDecode(std::string_view text, bool utf8) {
    std::string decoded;
    decoded.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A "%" with fewer than two characters after it is copied as it is. "%41" gives 4 * 16 + 1
        // = 65, "A". Output is not decoded again, so "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2])));
            i += 3;
        } else {
            decoded.push_back(text[i]);
            ++i;
        }
    }
    // Conversion waits until all bytes are decoded, because one UTF-8 character may be spread over
    // several escapes, as in "%E4%B8%AD".
    return utf8 ? utf8ToGbk(decoded) : decoded;
}

std::string replaceMany(std::string_view text, std::initializer_list<Replacement> pairs,
                        const ReplaceOptions& options) {
    std::string result(text);
    for (const Replacement& pair : pairs) {
        // Count and start apply afresh to each pair, and start counts bytes in the current result.
        // The pairs a to b, then b to a, turn "ab" into "bb" and then "aa".
        result = replaceOne(result, pair, options);
    }
    return result;
}

std::string replaceAll(std::string_view text, std::string_view search, std::string_view by) {
    // Case sensitivity has to be asked for, as the default options fold ASCII letters.
    return replaceOne(text, Replacement{search, by}, ReplaceOptions{.caseSensitive = true});
}

std::string replaceAllBytes(std::string_view text, std::string_view search, std::string_view by) {
    // An empty search would match at pos without advancing it, and the loop below would never end.
    if (search.empty()) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t found; (found = text.find(search, pos)) != std::string_view::npos;
         pos = found + search.size()) {
        out.append(text.substr(pos, found - pos));
        out.append(by);
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    // Stopping at the end of the text drops a final empty piece: "a,b," gives "a" and "b", while
    // ",a" gives "" and "a". An empty separator is never found, so the whole text is one piece.
    while (pos < text.size()) {
        const std::size_t found = findText(text, separator, pos);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(pos));
            break;
        }
        pieces.emplace_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
    return pieces;
}

// One pass finds both ends: begin moves only through leading spaces, end follows each other
// character. For " a b " they stop at 1 and 4, giving "a b". Text of spaces alone leaves end at 0
// and gives "".
std::string trimText(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // just past the last character that is not a space
    bool leading = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = characterLength(text, pos);
        const std::string_view c = text.substr(pos, length);
        const bool space = c == " " || c == kFullWidthSpace;
        if (leading && space) {
            begin = pos + length;
        } else if (!space) {
            leading = false;
            end = pos + length;
        }
        pos += length;
    }
    return end > begin ? std::string(text.substr(begin, end - begin)) : std::string();
}

// A marker at the very start also gives "", so the result cannot tell that case from a missing
// marker.
std::string textBefore(std::string_view text, std::string_view marker) {
    const std::size_t found = findText(text, marker);
    return found == std::string_view::npos ? std::string() : std::string(text.substr(0, found));
}

std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker) {
    // Placeholders are replaced in copies of the markers only; one that occurs in the text itself
    // stays as it is.
    const std::string start = replaceAll(startMarker, kQuotePlaceholder, "\"");
    const std::string end = replaceAll(endMarker, kQuotePlaceholder, "\"");
    const std::size_t first = findText(text, start);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t from = first + start.size();
    const std::size_t last = findText(text, end, from);
    if (last == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(from, last - from));
}

std::vector<std::string> collectBetween(std::string_view text, std::string_view startMarker,
                                        std::string_view endMarker, const CollectOptions& options) {
    std::vector<std::string> items;
    std::size_t pos = startOffset(options.start);
    while (pos < text.size()) {
        const std::size_t found = findText(text, startMarker, pos, options.ignoreCase);
        if (found == std::string_view::npos) {
            break;
        }
        // pos stays behind the start marker, not the end marker, so items can overlap: with "["
        // and "]", "[a[b]" gives "a[b" and then "b". With "|" as both markers, "|a|b|" gives "a"
        // and "b".
        pos = found + startMarker.size();
        const std::size_t end = findText(text, endMarker, pos, options.ignoreCase);
        if (end == std::string_view::npos) {
            break;
        }
        std::string item;
        if (options.keepStartMarker) {
            item.append(startMarker);
        }
        item.append(options.prefix);
        item.append(text.substr(pos, end - pos));
        item.append(options.suffix);
        if (options.keepEndMarker) {
            item.append(endMarker);
        }
        // The size includes prefix, suffix and any kept markers; a limit of 5 keeps items of up to
        // 4 bytes.
        if (options.limit == 0 || item.size() < options.limit) {
            items.push_back(std::move(item));
        }
        // Runs for items dropped by the limit too. The text, markers and options are still read
        // afterwards, so a handler must not destroy or change what they refer to.
        if (options.eventPump) {
            for (int i = 0; i < 3; ++i) {
                options.eventPump();
            }
        }
    }
    return items;
}

int lineCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    int count = 0;
    // A plain byte scan is enough, as 0x0A is never a trail byte. "a\nb" has one line feed plus an
    // open last line, so 2.
    for (char c : text) {
        count += c == '\n' ? 1 : 0;
    }
    return text.back() == '\n' ? count : count + 1;
}

std::string lineAt(std::string_view text, int n) {
    if (n < 1) {
        return {};
    }
    // "\r\n" cannot be part of a double-byte character, so a plain search serves.
    std::size_t pieceStart = 0;
    for (int piece = 1;; ++piece) {
        const std::size_t end = text.find("\r\n", pieceStart);
        if (piece == n) {
            return std::string(text.substr(pieceStart, end == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : end - pieceStart));
        }
        // No separator is left, so piece n lies beyond the last one.
        if (end == std::string_view::npos) {
            return {};
        }
        // May equal the text's size after a final "\r\n"; the next round then yields the empty
        // last piece.
        pieceStart = end + 2;
    }
}

}  // namespace nivra
