#pragma once

// The inside of a JSON string, escaped as JSON.stringify writes it: '"' and '\' with a
// backslash, \b \t \n \f \r, the other control characters as \u00XX in lower case,
// everything else as it is.

#include <string>
#include <string_view>

namespace nivra {

struct JsonEscapeRules {
    // Program text (GBK/GB18030) is read a character at a time, so a double-byte character
    // whose trail byte is 0x5C is copied whole; UTF-8 is read byte by byte.
    bool programText = false;
    // false: backslashes were escaped by the caller already and are copied as they are.
    bool escapeBackslashes = true;
};

void appendJsonEscaped(std::string_view text, std::string& out, JsonEscapeRules rules = {});
std::string jsonEscaped(std::string_view text, JsonEscapeRules rules = {});

}  // namespace nivra
