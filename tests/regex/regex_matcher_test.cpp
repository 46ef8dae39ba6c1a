/*
 * Fixes the behaviour of RegexMatcher on GBK text. execute() runs a pattern over a subject and
 * keeps the result, which matchText(), subMatchText() and replace() then read. Its return value
 * tells whether the pattern was accepted, not whether anything was found, so the tests check
 * matchCount() separately. The last tests apply the home page pattern to generated pages and read
 * two groups from the first match.
 */
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "regex/regex_matcher.h"
#include "text/conversions.h"
#include "user_page.h"

namespace nivra {
namespace {

// Test texts are written in UTF-8; the matcher takes and gives program text.
std::string gbk(std::string_view utf8) {
    return utf8ToGbk(utf8);
}

TEST(RegexMatcher, QuotePlaceholderStandsForADoubleQuoteOnlyWhenAsked) {
    const std::string pattern = gbk("#引号(.*?)#引号");
    RegexMatcher matcher;
    // The options are case-sensitive, multiline, global and quote placeholder, in that order. Only
    // the last differs from its default here.
    ASSERT_TRUE(matcher.execute(pattern, R"(say "hi" and "bye")", false, true, true, true));
    EXPECT_EQ(matcher.pattern(), "\"(.*?)\"");
    EXPECT_EQ(matcher.matchCount(), 2);
    EXPECT_EQ(matcher.matchText(1), R"("hi")");
    EXPECT_EQ(matcher.subMatchText(2, 1), "bye");

    // Without the option the placeholder is ordinary text, which this subject lacks. The search
    // succeeds with no match.
    ASSERT_TRUE(matcher.execute(pattern, R"(say "hi")"));
    EXPECT_EQ(matcher.matchCount(), 0);
    ASSERT_TRUE(matcher.execute(pattern, gbk("a #引号x#引号 b")));
    EXPECT_EQ(matcher.pattern(), pattern);
    EXPECT_EQ(matcher.subMatchText(1, 1), "x");
}

TEST(RegexMatcher, OptionsDefaultToIgnoredCaseMultilineAndGlobal) {
    const std::string subject = "AB\nab\nxab";
    struct Case {
        const char* name;
        bool caseSensitive, multiline, global;
        int count;
    };
    // Each row flips one option against the defaults. With those, "^ab" would match lines one and
    // two; the rows leave only "ab", only the start of the subject, and only the first hit.
    const Case cases[] = {
        {"case-sensitive", true, true, true, 1},
        {"single line", false, false, true, 1},
        {"first match only", false, true, false, 1},
    };
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute("^ab$", subject));
    EXPECT_EQ(matcher.matchCount(), 2);
    EXPECT_EQ(matcher.matchText(1), "AB");
    EXPECT_EQ(matcher.matchText(2), "ab");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(matcher.execute("^ab", subject, c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(matcher.matchCount(), c.count);
    }
}

TEST(RegexMatcher, DialectOfTheServicePatterns) {
    struct Case {
        const char* name;
        std::string pattern, subject;
        int count;
        // Group 1 of match 1, which is also empty when nothing matched.
        std::string firstGroup;
    };
    // In the line feed row the first quote finds no partner on its line, so the match starts at
    // the quote after b and its group is the space. In the empty match row the hits are at byte 0,
    // at the x in byte 2 and at the end; stepping by bytes would add a fourth inside the two-byte
    // character.
    const Case cases[] = {
        {"non-greedy group stops at the next quote", "\"(.*?)\"", R"(x "a" "b")", 2, "a"},
        {"the dot never crosses a line feed", "\"(.*?)\"", "\"a\nb\" \"c", 1, " "},
        {"the dot crosses a carriage return", "\"(.*?)\"", "\"a\rb\"", 1, "a\rb"},
        {"a leading brace is a character", "{(a)}", "x{a}", 1, "a"},
        {"a brace with a count repeats", "(x{2})", "xxx", 1, "xx"},
        {"\\d and \\w are ASCII classes", R"((\w+):\d+)", gbk("名字:1 key_2:34"), 1, "key_2"},
        {"the dot takes a whole character", "(.)b", gbk("中b"), 1, gbk("中")},
        {"ignored case covers the whole pattern", "(NICKNAME)", "nickname", 1, "nickname"},
        {"empty matches advance by one character", "(x*)", gbk("中x"), 3, ""},
        {"\\u escapes", R"((\u4e2d))", gbk("一中"), 1, gbk("中")},
        {"$ ends the subject only", "(a)$", "a\n", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegexMatcher matcher;
        // Multiline is off, so $ in the last row cannot match before the final line feed.
        ASSERT_TRUE(matcher.execute(c.pattern, c.subject, false, false));
        EXPECT_EQ(matcher.matchCount(), c.count);
        EXPECT_EQ(matcher.subMatchText(1, 1), c.firstGroup);
    }
}

TEST(RegexMatcher, MatchesAndGroupsCountFromOneAndGiveEmptyOutsideTheList) {
    RegexMatcher matcher;
    // Before the first execute() every query gives an empty result.
    EXPECT_EQ(matcher.pattern(), "");
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.replace("x"), "");

    ASSERT_TRUE(matcher.execute("(a)|(b)", "b"));
    EXPECT_EQ(matcher.matchCount(), 1);
    EXPECT_EQ(matcher.subMatchCount(), 2);
    EXPECT_EQ(matcher.subMatchText(1, 1), "");  // took part in no match
    EXPECT_EQ(matcher.subMatchText(1, 2), "b");
    EXPECT_EQ(matcher.subMatchText(2, 1), "");
    EXPECT_EQ(matcher.subMatchText(1, 3), "");
    // Group 0 is not the whole match here; matchText() serves for that.
    EXPECT_EQ(matcher.subMatchText(1, 0), "");
    EXPECT_EQ(matcher.matchText(0), "");
    EXPECT_EQ(matcher.matchText(2), "");

    // A rejected pattern is still remembered, but the matches of the previous execute() are
    // dropped.
    EXPECT_FALSE(matcher.execute("(unclosed", "unclosed"));
    EXPECT_EQ(matcher.pattern(), "(unclosed");
    EXPECT_EQ(matcher.matchCount(), 0);
    EXPECT_EQ(matcher.subMatchCount(), 0);
    EXPECT_EQ(matcher.matchText(1), "");
    // Empty after a failed execute(), whereas a valid search without a match gives the subject
    // back unchanged.
    EXPECT_EQ(matcher.replace("x"), "");
}

TEST(RegexMatcher, ReplaceWritesGroupsForDollarOneToNine) {
    const std::string subject = gbk("甲@b, c@d");
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(R"((\S+)@(\w+))", subject));
    // Text between matches is kept, here the comma and space.
    EXPECT_EQ(matcher.replace("$2<$1>"), gbk("b<甲>, d<c>"));
    // $0, a group the pattern does not have, $$ and a lone $ all stay as written.
    EXPECT_EQ(matcher.replace("$0 $3 $$ $"), "$0 $3 $$ $, $0 $3 $$ $");
    EXPECT_EQ(matcher.replace(), ", ");
    ASSERT_TRUE(matcher.execute(R"((\S+)@(\w+))", subject, false, true, false));
    // Without the global option only the first match is replaced, so c@d remains.
    EXPECT_EQ(matcher.replace("$2"), "b, c@d");
    ASSERT_TRUE(matcher.execute("none", subject));
    EXPECT_EQ(matcher.replace("x"), subject);
}

TEST(RegexMatcher, PositionsAreByteOffsetsOfTheSubject) {
    const std::string subject = gbk("中文 key=值 key=v2");
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(R"(key=(\S+))", subject));
    std::size_t position = 99;
    EXPECT_EQ(matcher.matchText(2, &position), "key=v2");
    // GBK takes two bytes for each Chinese character: four for the first word, so the second match
    // starts at byte 12, though it is character 9.
    EXPECT_EQ(position, subject.find("key=v2"));
    EXPECT_EQ(matcher.subMatchText(1, 1, &position), gbk("值"));
    EXPECT_EQ(position, subject.find(gbk("值")));
    // A marker value shows that position is left untouched when the match does not exist.
    position = 99;
    EXPECT_EQ(matcher.matchText(3, &position), "");
    EXPECT_EQ(position, 99u);

    // A group's text is searched from the start of its match, so an earlier equal text wins.
    ASSERT_TRUE(matcher.execute("(x)y(x)", "zxyx"));
    EXPECT_EQ(matcher.subMatchText(1, 2, &position), "x");
    // The match starts at byte 1 and group 2 really lies at byte 3, but the search for "x" stops
    // at byte 1.
    EXPECT_EQ(position, 1u);
}

TEST(RegexMatcher, CopiesShareTheMatchesOfTheLastExecute) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.execute(R"((\d))", "1 2"));
    // The next execute() must give the original a new result instead of changing the shared one.
    // The copy also needs the old subject, as its replace() below shows.
    const RegexMatcher copy = matcher;
    ASSERT_TRUE(matcher.execute("z", "zzz"));
    EXPECT_EQ(matcher.matchCount(), 3);
    EXPECT_EQ(copy.pattern(), R"((\d))");
    EXPECT_EQ(copy.matchCount(), 2);
    EXPECT_EQ(copy.subMatchText(2, 1), "2");
    EXPECT_EQ(copy.replace("<$1>"), "<1> <2>");
}

TEST(RegexMatcher, RunawaySearchesEndWithNoMatch) {
    RegexMatcher matcher;
    // Catastrophic backtracking at the first position (a class, so that no required
    // character lets the search give up early).
    ASSERT_TRUE(matcher.execute("(x+x+)+[yz]", std::string(5000, 'x')));
    EXPECT_EQ(matcher.matchCount(), 0);
    // A repeated group over a long subject nests one level per repetition.
    ASSERT_TRUE(matcher.execute("(?:a|b)*c", std::string(1 << 20, 'a') + "c"));
    EXPECT_EQ(matcher.matchCount(), 0);
}

class UserInfoPattern : public ::testing::Test {
protected:
    // As the service client reads the home page: nickname and avatar of match 1.
    static void read(const std::string& pageUtf8, std::string& nickname, std::string& avatar) {
        RegexMatcher matcher;
        // The result is not checked, because without a match both groups read as empty and
        // overwrite the caller's strings.
        matcher.execute(gbk(test::kUserPatternUtf8), gbk(pageUtf8), false, false, true, true);
        nickname = matcher.subMatchText(1, 1);
        avatar = matcher.subMatchText(1, 2);
    }
};

TEST_F(UserInfoPattern, FindsTheUserNearTheEndOfAOneMebibytePage) {
    const std::string page = test::homePage(
        test::userObject("小明\\\"测试\\\"", "https://upload.example.com/users/7391025/a.jpg"));
    // Makes sure the search really has to get past a long run of similar cards. Their slug
    // contains hyphens, which \w+ does not accept.
    ASSERT_GE(page.size(), std::size_t{1} << 20);
    std::string nickname, avatar;
    read(page, nickname, avatar);
    // The group ends only where the quote is followed by the slug member, so quotes inside the
    // nickname stay, along with their backslashes.
    EXPECT_EQ(nickname, gbk("小明\\\"测试\\\""));
    EXPECT_EQ(avatar, "https://upload.example.com/users/7391025/a.jpg");
}

TEST_F(UserInfoPattern, NeedsTheMembersInOrderButNotInCase) {
    struct Case {
        const char* name;
        std::string user;
        std::string nickname, avatar;
    };
    // In the last row the group cannot stretch over the extra member, because true has no quote
    // before the comma that leads to slug.
    const Case cases[] = {
        {"upper-case names",
         R"({"ID":1,"NICKNAME":"Ann","SLUG":"x1","AVATAR":"/a.png","UNREAD_COUNTS":{}})", "Ann",
         "/a.png"},
        {"avatar before nickname",
         R"({"id":1,"avatar":"/a.png","nickname":"Ann","slug":"x1","unread_counts":{}})", "", ""},
        {"a member in between",
         R"({"id":1,"nickname":"Ann","vip":true,"slug":"x1","avatar":"/a.png","unread_counts":{}})",
         "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so that a read() that left them alone on a miss would be noticed.
        std::string nickname = "stale", avatar = "stale";
        read(test::homePage(c.user, 64 * 1024), nickname, avatar);
        EXPECT_EQ(nickname, c.nickname);
        EXPECT_EQ(avatar, c.avatar);
    }
}

}  // namespace
}  // namespace nivra
