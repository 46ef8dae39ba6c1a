/*
 * Checks the escaping of text for use inside a JSON string, both as a returned value and appended
 * to a buffer. The same routine serves UTF-8 and double-byte program text, and the rules argument
 * tells it whether a 5C byte can be half of a character.
 */
#include "text/json_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace nivra {
namespace {

TEST(JsonEscaped, WritesWhatJsonStringifyWrites) {
    struct Case {
        const char* name;
        std::string_view text;
        JsonEscapeRules rules;
        std::string_view expected;
    };
    constexpr JsonEscapeRules utf8{};
    constexpr JsonEscapeRules program{.programText = true};
    // With backslashes left alone, the pair already in the text stays a pair, while the quote and
    // the line feed are still escaped.
    constexpr JsonEscapeRules keepBackslashes{.programText = true, .escapeBackslashes = false};
    const Case kCases[] = {
        {"plain", "abc", utf8, "abc"},
        {"quote and backslash", "a\"b\\c", utf8, "a\\\"b\\\\c"},
        {"short escapes", "\b\t\n\f\r", utf8, "\\b\\t\\n\\f\\r"},
        {"other controls in lower-case hex", std::string_view("\x00\x01\x1f", 3), utf8,
         "\\u0000\\u0001\\u001f"},
        {"DEL and above as they are", "\x7F", utf8, "\x7F"},
        // UTF-8 中 is E4 B8 AD: the backslash after it is escaped, read byte by byte.
        {"UTF-8 before a backslash", "\xE4\xB8\xAD\\", utf8, "\xE4\xB8\xAD\\\\"},
        // 嘰 is 87 5C in GBK: its trail byte is no backslash.
        {"GBK trail byte 5C", "\x87\x5C\\", program, "\x87\x5C\\\\"},
        {"four-byte character", "\x81\x30\x81\x30\"", program, "\x81\x30\x81\x30\\\""},
        {"quote after a stray lead byte", "\x81\"", program, "\x81\\\""},
        {"backslashes escaped by the caller", "a\\\\n\"\n", keepBackslashes, "a\\\\n\\\"\\n"},
        {"empty", "", program, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jsonEscaped(c.text, c.rules), c.expected);
    }
    // The buffer starts with a quote to show that appending keeps what is there and adds no quotes
    // of its own.
    std::string out = "\"";
    appendJsonEscaped("x\"", out);
    EXPECT_EQ(out, "\"x\\\"");
}

}  // namespace
}  // namespace nivra
