#pragma once

// Cookie text: items "name=value" joined by "; ". An item ending with "=deleted" stands
// for a cookie the server removed. Pure functions, any thread.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// Trimmed text in front of the first "="; an item without "=" is its own name.
std::string cookieName(std::string_view item);

// The text split at the separator with every repeated item after its first occurrence
// removed (exact comparison), joined again in order.
std::string removeDuplicateItems(std::string_view text, std::string_view separator);

// The new cookies first, in their order, then each old cookie whose name (with case)
// none of them has; items ending with "=deleted" are left out.
std::string mergeCookieText(std::string_view oldCookies, std::string_view newCookies);

// What one Set-Cookie header of an answer does to the cookie text: sets `name` to `value`, or
// removes the cookie (the value "deleted", a Max-Age of 0 or less, an expiry date passed).
struct CookieChange {
    std::string name;
    std::string value;
    bool removed = false;
};

// The change one Set-Cookie value makes at `now` ("name=value; Path=/; Max-Age=0"); attribute
// names are matched without regard to case. std::nullopt for a value a browser ignores (no
// "=" in the first pair, an empty name).
std::optional<CookieChange> parseSetCookie(std::string_view value, std::time_t now);

// The changes of every Set-Cookie line of header text (lines "name: value" joined by "\r\n";
// the header name matched without regard to case or surrounding spaces, as HTTP/2 sends it in
// lower case). A name set twice keeps its last change, in the place of its first.
std::vector<CookieChange> answeredCookieChanges(std::string_view headers, std::time_t now);

// The changes as cookie text: "name=value" items joined by "; ", a removal as "name=deleted".
std::string cookieChangesText(const std::vector<CookieChange>& changes);

}  // namespace nivra
