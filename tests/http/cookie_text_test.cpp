/*
 * Checks the cookie text helpers on plain strings, without a transport or server. One half of the
 * work is reading Set-Cookie lines into a list of changes, where a removal is written as the value
 * "deleted". The other half is merging such a change text into the text held so far. The two meet
 * in that "deleted" marker, so its spelling has to stay the same on both sides.
 */
#include "http/cookie_text.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

// New items come first in their own order, followed by the old items whose names were not
// answered. In the first case b=5 replaces b=2, c=deleted drops c=3 and is itself left out, and
// a=1 moves behind, giving "b=5; a=1". Old text keeps one item per name, while new text loses only
// exact repeats.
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

// What answers with odd Set-Cookie lines change: case and spacing of the header name and the
// attributes, removals by value, Max-Age and Expires, duplicates, lines a browser ignores.
TEST(AnsweredCookieChanges, ReadEveryFormOfSetCookieLine) {
    // A fixed clock keeps the Expires cases independent of the day the test runs: the 1970 date
    // lies before it and the 2100 date after it.
    constexpr std::time_t kNow = 1700000000;  // 2023-11-14
    struct Case {
        const char* name;
        std::string_view headers;
        std::string_view changes;
    };
    const Case kCases[] = {
        {"lower-case name (HTTP/2)", "set-cookie: a=1", "a=1"},
        {"upper-case name", "SET-COOKIE: a=1", "a=1"},
        {"no space after the colon", "Set-Cookie:a=1", "a=1"},
        {"spaces around name and value", "Set-Cookie :  a = 1 ; Path=/", "a=1"},
        {"tab before the value", "set-cookie:\ta=1", "a=1"},
        {"attributes left out", "Set-Cookie: a=1; Path=/; HttpOnly; Secure; SameSite=Lax", "a=1"},
        {"value with equals signs", "Set-Cookie: t=a=b==; path=/", "t=a=b=="},
        {"empty value", "Set-Cookie: a=; path=/", "a="},
        {"removed by value", "Set-Cookie: a=deleted; path=/", "a=deleted"},
        {"removed by Max-Age=0", "Set-Cookie: a=x; max-age=0", "a=deleted"},
        {"removed by a negative Max-Age", "Set-Cookie: a=x; MAX-AGE = -1", "a=deleted"},
        {"kept by a positive Max-Age", "Set-Cookie: a=x; Max-Age=3600", "a=x"},
        {"Max-Age that is no number", "Set-Cookie: a=x; Max-Age=soon", "a=x"},
        {"removed by a past expiry", "Set-Cookie: a=x; expires=Thu, 01 Jan 1970 00:00:01 GMT",
         "a=deleted"},
        {"kept by a future expiry", "Set-Cookie: a=x; Expires=Fri, 01 Jan 2100 00:00:00 GMT",
         "a=x"},
        {"unreadable expiry", "Set-Cookie: a=x; Expires=someday", "a=x"},
        {"the last of a name wins, in the first's place",
         "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\nset-cookie: a=3", "a=3; b=2"},
        {"a removal after a setting", "Set-Cookie: a=1\r\nSet-Cookie: a=x; Max-Age=0", "a=deleted"},
        {"no equals sign: ignored", "Set-Cookie: flag; path=/\r\nSet-Cookie: b=2", "b=2"},
        {"empty name: ignored", "Set-Cookie: =v\r\nSet-Cookie: b=2", "b=2"},
        {"other headers and a Set-Cookie2 ignored",
         "X-Set-Cookie: a=1\r\nSet-Cookie2: c=3\r\nCookie: d=4", ""},
        {"no colon at all", "Set-Cookie a=1", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The changes are compared as text, so their order counts too. For a=1, b=2, a=3 the later
        // value takes over the first slot, giving "a=3; b=2".
        EXPECT_EQ(cookieChangesText(answeredCookieChanges(c.headers, kNow)), c.changes);
    }
}

// Later equals signs belong to the value, and the name is trimmed. Text without an equals sign is
// a name as a whole.
TEST(CookieName, TextBeforeTheFirstEqualsSign) {
    EXPECT_EQ(cookieName(" sid = x=y"), "sid");
    EXPECT_EQ(cookieName("flag"), "flag");
    EXPECT_EQ(cookieName(""), "");
}

// Whole items are compared here, not names, and the caller passes the separator that both splits
// and rejoins the text.
TEST(RemoveDuplicateItems, KeepsFirstOccurrencesInOrder) {
    EXPECT_EQ(removeDuplicateItems("a; b; a; c; b", "; "), "a; b; c");
    EXPECT_EQ(removeDuplicateItems("a|a", "|"), "a");
    EXPECT_EQ(removeDuplicateItems("", "; "), "");
}

}  // namespace
}  // namespace nivra
