/*
 * Builds the escaped form by appending to the caller's string, so several pieces can be joined in
 * one buffer. Multi-byte characters of program text are copied before any test; single bytes are
 * then checked for quote, backslash and control range. The surrounding quotes are left to the
 * caller.
 */
#include "text/json_escape.h"

#include <array>

#include "text/text_search.h"

namespace nivra {
namespace {

// JSON's short escapes of control characters; the others are written as \u00XX.
constexpr std::array<std::string_view, 0x20> kShortControlEscapes = [] {
    // Entries left empty mark control characters without a short form.
    std::array<std::string_view, 0x20> table{};
    table['\b'] = "\\b";
    table['\t'] = "\\t";
    table['\n'] = "\\n";
    table['\f'] = "\\f";
    table['\r'] = "\\r";
    return table;
}();

void appendControlEscape(unsigned char c, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    if (c < kShortControlEscapes.size() && !kShortControlEscapes[c].empty()) {
        out += kShortControlEscapes[c];
        return;
    }
    out += "\\u00";
    out += kHex[(c >> 4) & 0x0F];
    out += kHex[c & 0x0F];
}

}  // namespace

void appendJsonEscaped(std::string_view text, std::string& out, JsonEscapeRules rules) {
    out.reserve(out.size() + text.size() + text.size() / 8);
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = rules.programText ? characterLength(text, pos) : 1;
        if (length > 1) {
            out.append(text.substr(pos, length));
            pos += length;
            continue;
        }
        const char ch = text[pos++];
        const auto c = static_cast<unsigned char>(ch);
        // The quote is escaped even when escapeBackslashes is false.
        if (ch == rules.quote || (ch == '\\' && rules.escapeBackslashes)) {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || (c == 0x7F && rules.escapeDelete)) {
            appendControlEscape(c, out);
        } else {
            out += ch;
        }
    }
}

std::string jsonEscaped(std::string_view text, JsonEscapeRules rules) {
    std::string out;
    appendJsonEscaped(text, out, rules);
    return out;
}

}  // namespace nivra
