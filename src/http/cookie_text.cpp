/*
 * Turns the Set-Cookie lines of an answer into cookie text and folds such text into older cookies;
 * no state is kept between calls. Header text is cut into lines, each cookie line is parsed into a
 * change, and the changes are written out in the form the merge reads as its new cookies. A
 * removal travels through that text as an item ending in the deleted mark, which the merge needs
 * to suppress the old cookie before it drops the mark itself.
 */
#include "http/cookie_text.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "http/header_text.h"
#include "text/text_search.h"

namespace nivra {
namespace {

constexpr std::string_view kItemSeparator = "; ";
constexpr std::string_view kDeletedMark = "=deleted";

std::vector<std::string> cookieItems(std::string_view cookies) {
    // Trimming turns a final "; " into ";", so the space is put back: otherwise "a=1; b=2;" would
    // give the item "b=2;" instead of "b=2".
    std::string text = trimText(cookies);
    if (!text.empty() && text.back() == ';') {
        text += ' ';
    }
    return splitText(text, kItemSeparator);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
               return lower(x) == lower(y);
           });
}

// Header text is trimmed of spaces and tabs only: a cookie value is ASCII.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// True when the attribute says the cookie is gone at `now`.
bool removesCookie(std::string_view name, std::string_view value, std::time_t now) {
    if (equalsIgnoringCase(name, "Max-Age")) {
        long long seconds = 1;
        const auto [end, error] =
            std::from_chars(value.data(), value.data() + value.size(), seconds);
        // The whole value must be a number: "0" and "-1" remove the cookie, while "0x" or an empty
        // value leaves it.
        return error == std::errc() && end == value.data() + value.size() && seconds <= 0;
    }
    if (equalsIgnoringCase(name, "Expires")) {
        // curl_getdate needs a terminated string, hence the copy; it returns -1 for a date it
        // can't read, which then removes nothing.
        const std::time_t expires = curl_getdate(std::string(value).c_str(), nullptr);
        return expires != -1 && expires <= now;
    }
    return false;
}

}  // namespace

std::optional<CookieChange> parseSetCookie(std::string_view value, std::time_t now) {
    const std::size_t pairEnd = value.find(';');
    const std::string_view pair = value.substr(0, pairEnd);
    // Only the first "=" divides the pair, so "a=b=c" gives the name "a" and the value "b=c".
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) {
        return std::nullopt;
    }
    CookieChange change{std::string(trimmed(pair.substr(0, equals))),
                        std::string(trimmed(pair.substr(equals + 1))), false};
    if (change.name.empty()) {
        return std::nullopt;
    }
    change.removed = change.value == kDeletedMark.substr(1);
    // Without the npos case, npos + 1 would wrap to 0 and the pair itself would be read as an
    // attribute.
    std::string_view attributes =
        pairEnd == std::string_view::npos ? std::string_view() : value.substr(pairEnd + 1);
    while (!attributes.empty()) {
        const std::size_t end = attributes.find(';');
        const std::string_view attribute = attributes.substr(0, end);
        // The last attribute must leave an empty rest: npos + 1 wraps to 0, which would repeat the
        // same text forever.
        attributes =
            end == std::string_view::npos ? std::string_view() : attributes.substr(end + 1);
        const std::size_t sign = attribute.find('=');
        if (sign != std::string_view::npos &&
            removesCookie(trimmed(attribute.substr(0, sign)), trimmed(attribute.substr(sign + 1)),
                          now)) {
            change.removed = true;
        }
    }
    return change;
}

std::vector<CookieChange> answeredCookieChanges(std::string_view headers, std::time_t now) {
    std::vector<CookieChange> changes;
    while (!headers.empty()) {
        const std::size_t end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        const std::size_t colon = line.find(':');
        // Lines without a colon, such as the status line, are skipped here.
        if (colon == std::string_view::npos ||
            !equalsIgnoringCase(trimmed(line.substr(0, colon)), "Set-Cookie")) {
            continue;
        }
        std::optional<CookieChange> change = parseSetCookie(line.substr(colon + 1), now);
        if (!change) {
            continue;
        }
        const auto earlier =
            std::find_if(changes.begin(), changes.end(),
                         [&](const CookieChange& c) { return c.name == change->name; });
        // Overwriting in place keeps one change per name: a=1, b=2, a=3 ends as a=3, b=2.
        if (earlier != changes.end()) {
            *earlier = std::move(*change);
        } else {
            changes.push_back(std::move(*change));
        }
    }
    return changes;
}

std::string cookieChangesText(const std::vector<CookieChange>& changes) {
    std::string text;
    for (const CookieChange& change : changes) {
        if (!text.empty()) {
            text += kItemSeparator;
        }
        text += change.name;
        // A removed cookie's own value is dropped, so "a=x; Max-Age=0" becomes "a=deleted".
        text += change.removed ? std::string(kDeletedMark) : "=" + change.value;
    }
    return text;
}

std::string cookieName(std::string_view item) {
    const std::size_t equals = findText(item, "=");
    return trimText(equals == std::string_view::npos ? item : item.substr(0, equals));
}

std::string removeDuplicateItems(std::string_view text, std::string_view separator) {
    std::vector<std::string> kept;
    for (std::string& item : splitText(text, separator)) {
        // Whole items are compared, not names: "a=1; a=2" keeps both. The search comes before the
        // move, which empties the item.
        if (std::find(kept.begin(), kept.end(), item) == kept.end()) {
            kept.push_back(std::move(item));
        }
    }
    std::string result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += kept[i];
    }
    return result;
}

std::string mergeCookieText(std::string_view oldCookies, std::string_view newCookies) {
    // Deleted items stay in the list until the old cookies have been checked, since their names
    // must block the old ones. Old "a=1; b=2" with new "a=deleted; c=3" gives "c=3; b=2".
    std::vector<std::string> merged = cookieItems(newCookies);
    std::vector<std::string> mergedNames;
    for (const std::string& item : merged) {
        mergedNames.push_back(cookieName(item));
    }
    for (std::string& item : cookieItems(oldCookies)) {
        std::string name = cookieName(item);
        if (std::find(mergedNames.begin(), mergedNames.end(), name) == mergedNames.end()) {
            merged.push_back(std::move(item));
            // Recording the name also makes the first of several old cookies with one name win.
            mergedNames.push_back(std::move(name));
        }
    }
    std::string text;
    for (const std::string& item : merged) {
        if (!std::string_view(item).ends_with(kDeletedMark)) {
            text += item;
            text += kItemSeparator;
        }
    }
    // Every kept item added a separator, so the last is cut off; on empty text the subtraction
    // would wrap around.
    if (!text.empty()) {
        text.resize(text.size() - kItemSeparator.size());
    }
    // Old items were already filtered by name, so this only affects exact repeats among the new
    // ones.
    return removeDuplicateItems(text, kItemSeparator);
}

}  // namespace nivra
