#include "http/cookie_text.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

TEST(MergeCookieText, AnsweredCookiesReplaceAndLeadOldOnes) {
    struct Case {
        const char* name;
        std::string_view oldCookies, newCookies, expected;
    };
    const Case kCases[] = {
        {"replaced and deleted", "a=1; b=2; c=3", "b=5; c=deleted", "b=5; a=1"},
        {"nothing new", "a=1; b=2", "", "a=1; b=2"},
        {"nothing old", "", "a=1", "a=1"},
        {"both empty", "", "", ""},
        {"old ends with semicolon", "a=1; b=2;", "b=3", "b=3; a=1"},
        {"old ends with semicolon and space", "a=1; b=2; ", "b=3", "b=3; a=1"},
        {"old holds a name twice: the first stays", "a=1; a=2; b=1", "", "a=1; b=1"},
        {"new holds a name twice: both stay", "", "a=1; a=2", "a=1; a=2"},
        {"identical new items collapse", "", "a=1; a=1", "a=1"},
        {"names compared with case", "A=1", "a=2", "a=2; A=1"},
        {"names trimmed", "a =1", "a=2", "a=2"},
        {"new deletion of unknown name", "a=1", "z=deleted", "a=1"},
        {"spaces around", "  a=1  ", "  b=2 ", "b=2; a=1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergeCookieText(c.oldCookies, c.newCookies), c.expected);
    }
}

TEST(CookieName, TextBeforeTheFirstEqualsSign) {
    EXPECT_EQ(cookieName(" sid = x=y"), "sid");
    EXPECT_EQ(cookieName("flag"), "flag");
    EXPECT_EQ(cookieName(""), "");
}

TEST(RemoveDuplicateItems, KeepsFirstOccurrencesInOrder) {
    EXPECT_EQ(removeDuplicateItems("a; b; a; c; b", "; "), "a; b; c");
    EXPECT_EQ(removeDuplicateItems("a|a", "|"), "a");
    EXPECT_EQ(removeDuplicateItems("", "; "), "");
}

}  // namespace
}  // namespace nivra
