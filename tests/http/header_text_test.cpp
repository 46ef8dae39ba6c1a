/*
 * Checks how header text is split and rewritten before it is sent. Single lines are cut into a
 * trimmed name and value, and whole blocks have their names capitalised while the values stay as
 * they are.
 */
#include "http/header_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace nivra {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Only the first colon separates, so the colons in a URL with a port stay in the value. A line
// without a colon gives an empty name and an empty value.
TEST(HeaderLine, NameAndValueSplitAtTheFirstColon) {
    EXPECT_EQ(headerName("Referer: https://example.com:8080/a"), "Referer");
    EXPECT_EQ(headerValue("Referer: https://example.com:8080/a"), "https://example.com:8080/a");
    EXPECT_EQ(headerName("  Accept :  */*  "), "Accept");
    EXPECT_EQ(headerValue("  Accept :  */*  "), "*/*");
    // The full-width space (A1 A1) is trimmed too.
    EXPECT_EQ(headerValue("X:\xA1\xA1v\xA1\xA1"), "v");
    EXPECT_EQ(headerName("no colon"), "");
    EXPECT_EQ(headerValue("no colon"), "");
}

// Only the first letter of each dash-separated word is raised; the others are not lowered, so
// "ACCEPT-language" becomes "ACCEPT-Language". Lines without a colon vanish together with their
// line break.
TEST(CapitaliseHeaderNames, CapitalisesEveryWordOfTheName) {
    struct Case {
        const char* name;
        std::string_view input, expected;
    };
    const Case kCases[] = {
        {"simple", "accept: application/json", "Accept: application/json"},
        {"value kept", "content-type: application/json; charset=UTF-8",
         "Content-Type: application/json; charset=UTF-8"},
        {"three words", "x-requested-with: 1", "X-Requested-With: 1"},
        {"already capitals", "ACCEPT-language: zh", "ACCEPT-Language: zh"},
        {"line without colon dropped", "a: 1\r\nnothing\r\nb: 2", "A: 1\r\nB: 2"},
        {"empty first line dropped", "\r\naccept: */*\r\nreferer: x", "Accept: */*\r\nReferer: x"},
        {"final line break removed", "a: 1\r\n", "A: 1"},
        {"trailing dash kept", "x-: 1", "X-: 1"},
        {"empty", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(capitaliseHeaderNames(c.input), c.expected);
    }
    EXPECT_EQ(capitaliseFirst("abc"), "Abc");
    EXPECT_EQ(capitaliseFirst("1bc"), "1bc");
    EXPECT_EQ(capitaliseFirst(""), "");
}

}  // namespace
}  // namespace nivra
