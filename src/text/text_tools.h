#pragma once

// Small tools over program text (GBK bytes; positions count bytes from 1). Every search
// steps over double-byte characters (see text_search.h). Pure functions, any thread;
// only collectBetween calls back into the caller's event pump when one is given.

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// Turns every "%" followed by two hexadecimal digits (either case) into the byte they
// name; any other "%" stays. "+" stays. With `utf8` the decoded bytes are read as UTF-8
// and converted to program text.
std::string percentDecode(std::string_view text, bool utf8 = false);

struct Replacement {
    std::string_view search{};       // empty: the pair changes nothing
    std::string_view replacement{};  // empty: occurrences are deleted
};

struct ReplaceOptions {
    std::optional<int> count{};  // replace only the first `count` occurrences of each pair
    int start = 1;               // byte position from 1 where the search begins; 0 means 1
    bool caseSensitive = false;  // false: ASCII letters match regardless of case
};

// Applies the pairs one after the other, each to the result of the one before; the
// replacement texts are not searched again within their own pair.
std::string replaceMany(std::string_view text, std::initializer_list<Replacement> pairs,
                        const ReplaceOptions& options = {});

// Every occurrence of `search` in program text (found on character boundaries,
// case-sensitively) replaced by `by`; an empty search changes nothing.
std::string replaceAll(std::string_view text, std::string_view search, std::string_view by);

// The same over UTF-8 text or plain bytes: every byte-wise occurrence, left to right. In
// valid UTF-8 a match can only start on a character boundary.
std::string replaceAllBytes(std::string_view text, std::string_view search, std::string_view by);

// Pieces between separators in order; an empty first piece and empty pieces between
// adjacent separators are kept, a final empty piece is not; "" gives no pieces.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

// Removes spaces and the full-width space (A1 A1) at both ends.
std::string trimText(std::string_view text);

// Text in front of the first occurrence of the marker; "" when it does not occur.
std::string textBefore(std::string_view text, std::string_view marker);

// Text between the first start marker and the next end marker after it; "" when
// either is missing. In both markers, every "#引号" (program text) stands for '"'.
std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker);

struct CollectOptions {
    bool ignoreCase = false;
    std::size_t limit = 0;  // items of this many bytes or more are dropped; 0: no limit
    std::string_view prefix{};
    std::string_view suffix{};
    bool keepStartMarker = false;
    bool keepEndMarker = false;
    int start = 1;  // byte position from 1; below 1 means 1
    // Called three times after each item found, so that a GUI caller can let pending
    // window events run (handlers may then re-enter the caller). None by default.
    std::function<void()> eventPump{};
};

// Every text between a start marker and the next end marker after it. The next search
// for a start marker begins right after the one just used, so with equal markers every
// stretch between two consecutive markers is collected.
std::vector<std::string> collectBetween(std::string_view text, std::string_view startMarker,
                                        std::string_view endMarker,
                                        const CollectOptions& options = {});

// Lines ended by line feeds; a last line without one counts too; "" has 0 lines.
int lineCount(std::string_view text);

// Piece n (from 1) of the text split at "\r\n"; "" when n is out of range. A text ending
// with "\r\n" has a last, empty piece.
std::string lineAt(std::string_view text, int n);

}  // namespace nivra
