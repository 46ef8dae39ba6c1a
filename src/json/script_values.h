#pragma once

// JSON values read and written the way the document's script expressions see them.
// All texts here are UTF-8.

#include <optional>
#include <string>
#include <string_view>

#include "json/json_store.h"

namespace nivra {

// A number as a script writes it: the shortest digits that read back to the same double,
// positional from 1e-6 up to below 1e21, with an exponent outside ("1e+21", "1.5e-7");
// "NaN", "Infinity", "-Infinity"; -0 gives "0".
std::string scriptNumberText(double number);

// Compact JSON as JSON.stringify writes it: no white space, members in order, '"', '\\'
// and control characters escaped, everything else as it is; empty slots and non-finite
// numbers as null.
std::string compactJson(const JsonValue& value);
void appendCompactJson(const JsonValue& value, std::string& out);

// The text a script gives for the value: strings as they are, numbers as above (integers
// as their digits), "" for null and empty slots, "true"/"false", "[object Object]" for an
// object and the items joined by "," for an array.
std::string scriptText(const JsonValue& value);

// Length of a string as a script counts it: UTF-16 code units.
std::size_t scriptLength(std::string_view utf8);

// Strict JSON (RFC 8259). nullopt for anything else, and for text nested deeper than
// kMaxJsonDepth, which is refused before the parser sees it. Numbers beyond the range
// of a double are refused too.
std::optional<JsonValue> parseJson(std::string_view utf8);

// Why parseJson refuses the text, for the diagnostics log: the rule it breaks and where, never
// any of the text itself. "" when parseJson accepts it.
std::string whyNotJson(std::string_view utf8);

// True when brackets outside strings nest deeper than maxDepth.
bool nestsDeeperThan(std::string_view text, int maxDepth);

}  // namespace nivra
