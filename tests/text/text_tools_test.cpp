/*
 * Pins down the small text helpers: percent decoding, replacing, splitting, cutting out text
 * between markers, Base64 and line access. Program text here is GBK or GB18030, where the second
 * byte of a character may equal an ASCII letter or a backslash. Several tests therefore use
 * characters such as 87 5C to show that searches step over whole characters. replaceAllBytes is
 * the exception, working on plain bytes so that it also suits UTF-8.
 */
#include "text/text_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "text/base64.h"

namespace nivra {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PercentDecode, DecodesEscapesAndLeavesTheRest) {
    struct Case {
        const char* name;
        std::string_view input;
        bool utf8;
        std::string_view expected;
    };
    // With the UTF-8 flag the decoded bytes are also converted to program text: E4 B8 AD comes out
    // as D6 D0. Without it they stay as decoded. Output is not decoded again, so "%2541" stops at
    // "%41", and a percent sign without two hex digits after it stays as text.
    const Case kCases[] = {
        {"lower-case hex as UTF-8", "%e4%b8%ad", true, "\xD6\xD0"},
        {"upper-case hex, bytes kept", "%E4%B8%AD", false, "\xE4\xB8\xAD"},
        {"letters", "%41%4a%4A", false, "AJJ"},
        {"space escape, plus kept", "a%20b+c", false, "a b+c"},
        {"percent before space", "% 41%41", false, "% 41A"},
        {"percent before non-hex letter", "%G1%41", false, "%G1A"},
        {"percent with one digit at end", "x%4", false, "x%4"},
        {"percent at end", "100%", false, "100%"},
        {"escaped percent", "%2541", false, "%41"},
        {"zero byte", "a%00b", false, std::string_view("a\0b", 3)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentDecode(c.input, c.utf8), c.expected);
    }
}

TEST(ReplaceMany, LaterPairsSeeEarlierOutput) {
    // The pairs run in order over the whole text: the first turns "a\nb" into "a\r\nb", and the
    // second then finds the "\r\n" just written and gives "axb".
    EXPECT_EQ(replaceMany("a\nb", {{"\n", "\r\n"}, {"\r\n", "x"}}), "axb");
    // A replacement is not searched again within its own pair.
    EXPECT_EQ(replaceMany("aa", {{"a", "aa"}}), "aaaa");
    EXPECT_EQ(replaceMany("\\", {{"\\", "\\\\"}}), "\\\\");
}

TEST(ReplaceMany, CountStartAndCase) {
    struct Case {
        const char* name;
        std::string_view text;
        ReplaceOptions options;
        std::string_view expected;
    };
    // Case is ignored unless asked for. Start is a position counted from 1, and the text in front
    // of it is kept: start 2 on "aAbA" passes over the first letter and gives "axbx".
    const Case kCases[] = {
        {"every occurrence, any case", "aAbA", {}, "xxbx"},
        {"case-sensitive", "aAbA", {.caseSensitive = true}, "xAbA"},
        {"count 1", "aAbA", {.count = 1}, "xAbA"},
        {"count 2", "aAbA", {.count = 2}, "xxbA"},
        {"start 2", "aAbA", {.start = 2}, "axbx"},
        {"start 0 is 1", "aAbA", {.start = 0}, "xxbx"},
        {"start past the end", "aAbA", {.start = 9}, "aAbA"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replaceMany(c.text, {{"a", "x"}}, c.options), c.expected);
    }
    // Count and start hold for every pair.
    EXPECT_EQ(replaceMany("abab", {{"a", "1"}, {"b", "2"}}, {.count = 1}), "12ab");
}

TEST(ReplaceMany, EmptySearchChangesNothingAndEmptyReplacementDeletes) {
    // An empty search text would match at every position, so the pair is skipped.
    EXPECT_EQ(replaceMany("abc", {{"", "x"}}), "abc");
    EXPECT_EQ(replaceMany("a-b-c", {{"-", ""}}), "abc");
    EXPECT_EQ(replaceMany("", {{"a", "b"}}), "");
}

TEST(ReplaceMany, LeavesDoubleByteCharactersWhole) {
    // 嘰 (87 5C) and 乗 (81 5C) end in a backslash byte; escaping backslashes must not
    // double it, or the character would be corrupted.
    const std::string text = "\x87\x5C\\\x81\x5C";
    // Of the three 5C bytes in the text only the middle one is a real backslash, so only that one
    // is doubled.
    EXPECT_EQ(replaceMany(text, {{"\\", "\\\\"}}), "\x87\x5C\\\\\x81\x5C");
    // A trail byte that is a letter is not matched, whatever the case.
    EXPECT_EQ(replaceMany("\x81\x61\x81\x41", {{"a", "x"}}), "\x81\x61\x81\x41");
}

TEST(SplitText, KeepsInnerAndLeadingEmptyPiecesButNotAFinalOne) {
    // Two separators in a row enclose an empty piece, which is kept so that later pieces hold
    // their place. Only an empty piece after the last separator is dropped, so "a; " gives one
    // piece.
    EXPECT_THAT(splitText("a; ; b", "; "), ElementsAre("a", "", "b"));
    EXPECT_THAT(splitText("; a", "; "), ElementsAre("", "a"));
    EXPECT_THAT(splitText("a; ", "; "), ElementsAre("a"));
    EXPECT_THAT(splitText("", "; "), IsEmpty());
    // The separator is not found in the trail byte of a double-byte character.
    EXPECT_THAT(splitText("\x81\x5C;\x81\x5C", "\\;"), ElementsAre("\x81\x5C;\x81\x5C"));
}

TEST(TextBetween, FindsTheEndMarkerAfterTheStartMarker) {
    EXPECT_EQ(textBetween("<a>x</a><a>y</a>", "<a>", "</a>"), "x");
    EXPECT_EQ(textBetween("<a></a>", "<a>", "</a>"), "");
    // The end marker is looked for only behind the start marker, so the earlier "</a>" does not
    // count. A missing marker and an empty stretch both give "", and a caller cannot tell them
    // apart.
    EXPECT_EQ(textBetween("</a> then <a>x", "<a>", "</a>"), "");
    EXPECT_EQ(textBetween("no start", "<a>", "</a>"), "");
    // "#引号" in a marker stands for a double quote; the text itself is taken as it is.
    const std::string quote = "#\xD2\xFD\xBA\xC5";
    EXPECT_EQ(textBetween("{\"url\":\"u\"}", quote + "url" + quote + ":" + quote, quote), "u");
    // Only the marker is translated: it becomes a plain double quote, which this text does not
    // contain, so nothing is found even though the placeholder itself stands in the text.
    EXPECT_EQ(textBetween("a" + quote + "b|", quote, "|"), "");
    EXPECT_EQ(textBetween("a\"b|", quote, "|"), "b");
}

TEST(TextBefore, TextInFrontOfTheFirstMarker) {
    EXPECT_EQ(textBefore("Set-Cookie: a=1: b", ": "), "Set-Cookie");
    // The marker includes the space, so a colon alone does not match. A missing marker gives "",
    // the same as a marker at the very front.
    EXPECT_EQ(textBefore("Set-Cookie:a=1", ": "), "");
    EXPECT_EQ(textBefore(": x", ": "), "");
    EXPECT_EQ(textBefore("a[3]", "["), "a");
}

TEST(ReplaceAll, ProgramTextOnCharacterBoundariesBytesEverywhere) {
    struct Case {
        const char* name;
        std::string_view text, search, by, programText, bytes;
    };
    // 嘰 is 87 5C: its trail byte is a backslash, which replaceAll leaves alone.
    const Case kCases[] = {
        {"every occurrence", "a-b-c", "-", "+", "a+b+c", "a+b+c"},
        {"case kept", "aAa", "a", "b", "bAb", "bAb"},
        {"empty search", "abc", "", "x", "abc", "abc"},
        {"deleted", "a--b", "-", "", "ab", "ab"},
        {"not searched again", "aa", "a", "aa", "aaaa", "aaaa"},
        {"trail byte 5C", "\x87\x5C\\", "\\", "/", "\x87\x5C/", "\x87//"},
        {"quote placeholder", "#\xD2\xFD\xBA\xC5x", "#\xD2\xFD\xBA\xC5", "\"", "\"x", "\"x"},
    };
    // Both functions run on the same row. For 87 5C 5C, replaceAll changes only the last byte,
    // while replaceAllBytes changes both 5C bytes and so breaks the character.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replaceAll(c.text, c.search, c.by), c.programText);
        EXPECT_EQ(replaceAllBytes(c.text, c.search, c.by), c.bytes);
    }
    // In UTF-8, 中 is E4 B8 AD: a backslash after it is found, however GBK would pair it.
    EXPECT_EQ(replaceAllBytes("\xE4\xB8\xAD\\", "\\", "/"), "\xE4\xB8\xAD/");
}

TEST(CollectBetween, SameMarkersCollectEveryStretchBetweenConsecutiveMarkers) {
    // Each marker closes one stretch and opens the next, so "c" is collected as well, although it
    // lies between two fenced pieces.
    EXPECT_THAT(collectBetween("a```b```c```d```e", "```", "```"), ElementsAre("b", "c", "d"));
    EXPECT_THAT(collectBetween("x```code```y", "```", "```"), ElementsAre("code"));
    EXPECT_THAT(collectBetween("no fences", "```", "```"), IsEmpty());
    EXPECT_THAT(collectBetween("one ``` only", "```", "```"), IsEmpty());
}

TEST(CollectBetween, StretchesMayOverlapWithDifferentMarkers) {
    // The search goes on right after the start marker, not after the end marker: the first S
    // yields "xSy", and the S inside that stretch yields "y" up to the same E.
    EXPECT_THAT(collectBetween("SxSyE", "S", "E"), ElementsAre("xSy", "y"));
}

TEST(CollectBetween, Options) {
    // Items as long as the limit are already left out: "ab" has length 2 and stays, "abc" has
    // length 3 and goes.
    EXPECT_THAT(collectBetween("[ab][abc]", "[", "]", {.limit = 3}), ElementsAre("ab"));
    EXPECT_THAT(collectBetween("<a>x</A>", "<A>", "</a>", {.ignoreCase = true}), ElementsAre("x"));
    EXPECT_THAT(collectBetween("<a>x</A>", "<A>", "</a>"), IsEmpty());
    // Prefix and suffix go directly around the item, inside the kept markers.
    EXPECT_THAT(collectBetween(
                    "[a]", "[", "]",
                    {.prefix = "(", .suffix = ")", .keepStartMarker = true, .keepEndMarker = true}),
                ElementsAre("[(a)]"));
    EXPECT_THAT(collectBetween("[a][b]", "[", "]", {.start = 2}), ElementsAre("b"));
    // The limit counts prefix and suffix too.
    EXPECT_THAT(collectBetween("[a]", "[", "]", {.limit = 3, .prefix = "(", .suffix = ")"}),
                IsEmpty());
}

TEST(CollectBetween, LetsTheEventPumpRunThreeTimesPerItem) {
    int pumped = 0;
    std::vector<std::string> nested;
    const auto items =
        collectBetween("|a|b|", "|", "|", {.limit = 0, .eventPump = [&] {
                                               // A handler may re-enter.
                                               if (pumped++ == 0) {
                                                   // The inner call runs while the outer one is still
                                                   // collecting, so state shared between calls would
                                                   // spoil one of the two results. It happens on the
                                                   // first pump only, and the outer call still makes
                                                   // six for its two items.
                                                   nested = collectBetween("(z)", "(", ")");
                                               }
                                           }});
    EXPECT_THAT(items, ElementsAre("a", "b"));
    EXPECT_EQ(pumped, 6);
    EXPECT_THAT(nested, ElementsAre("z"));
}

TEST(CollectBetween, DoesNotMatchInsideDoubleByteCharacters) {
    // The marker "\" must not be found in the trail byte of 嘰 (87 5C).
    EXPECT_THAT(collectBetween("\\\x87\x5Cx\\", "\\", "\\"), ElementsAre("\x87\x5Cx"));
}

TEST(Base64, PadsTheLastGroup) {
    EXPECT_EQ(base64Encode(""), "");
    // One byte, 4D, fills two characters (19 is T, 16 is Q) and two signs pad the group to four.
    EXPECT_EQ(base64Encode("M"), "TQ==");
    EXPECT_EQ(base64Encode("Ma"), "TWE=");
    EXPECT_EQ(base64Encode("Man"), "TWFu");
    EXPECT_EQ(base64Encode("user:pass"), "dXNlcjpwYXNz");
    EXPECT_EQ(base64Encode(std::string_view("\xFF\xFE\x00", 3)), "//4A");
}

TEST(Lines, CountAndAccess) {
    // A final line feed ends its line without starting another, so "a\n" counts as one, and a
    // carriage return alone ends nothing.
    EXPECT_EQ(lineCount(""), 0);
    EXPECT_EQ(lineCount("a"), 1);
    EXPECT_EQ(lineCount("a\nb"), 2);
    EXPECT_EQ(lineCount("a\n"), 1);
    EXPECT_EQ(lineCount("a\rb"), 1);
    EXPECT_EQ(lineCount("\n\n"), 2);

    // Lines are numbered from 1 and end at CR LF only, so "a\nb" is a single line here although
    // lineCount gives two. Numbers out of range give "", just as an empty line does.
    EXPECT_EQ(lineAt("a\r\nb", 1), "a");
    EXPECT_EQ(lineAt("a\r\nb", 2), "b");
    EXPECT_EQ(lineAt("a\r\nb", 3), "");
    EXPECT_EQ(lineAt("a\r\nb", 0), "");
    EXPECT_EQ(lineAt("a\nb", 1), "a\nb");
    EXPECT_EQ(lineAt("a\r\n\r\nc", 2), "");
    EXPECT_EQ(lineAt("a\r\n\r\nc", 3), "c");
}

}  // namespace
}  // namespace nivra
