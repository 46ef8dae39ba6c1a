#pragma once

// Cookie text: items "name=value" joined by "; ". An item ending with "=deleted" stands
// for a cookie the server removed. Pure functions, any thread.

#include <string>
#include <string_view>

namespace nivra {

// Trimmed text in front of the first "="; an item without "=" is its own name.
std::string cookieName(std::string_view item);

// The text split at the separator with every repeated item after its first occurrence
// removed (exact comparison), joined again in order.
std::string removeDuplicateItems(std::string_view text, std::string_view separator);

// The new cookies first, in their order, then each old cookie whose name (with case)
// none of them has; items ending with "=deleted" are left out.
std::string mergeCookieText(std::string_view oldCookies, std::string_view newCookies);

}  // namespace nivra
