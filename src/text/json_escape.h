#pragma once

// The inside of a JSON string, escaped as JSON.stringify writes it: '"' and '\' with a
// backslash, \b \t \n \f \r, the other control characters as \u00XX in lower case,
// everything else as it is. With other rules, the inside of a script's single-quoted string
// literal (the calls the program makes in its pages), which shares every escape but the quote.

#include <string>
#include <string_view>

namespace nivra {

struct JsonEscapeRules {
    // Program text (GBK/GB18030) is read a character at a time, so a double-byte character
    // whose trail byte is 0x5C is copied whole; UTF-8 is read byte by byte.
    bool programText = false;
    // false: backslashes were escaped by the caller already and are copied as they are.
    bool escapeBackslashes = true;
    // The quote the text is written between, escaped inside it: '"' for JSON, '\'' for a
    // script literal (where '"' stays as it is).
    char quote = '"';
    // DEL written as \u007f too (JSON.stringify leaves it as it is).
    bool escapeDelete = false;
};

void appendJsonEscaped(std::string_view text, std::string& out, JsonEscapeRules rules = {});
std::string jsonEscaped(std::string_view text, JsonEscapeRules rules = {});

}  // namespace nivra
