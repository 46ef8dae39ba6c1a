#include "support/test_paths.h"
#include "text/conversions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace nivra {
namespace {

std::string readFile(const std::string& name) {
    std::ifstream in(std::string(test::paths::conversionReferenceDir()) + "/" + name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string hex(std::string_view bytes) {
    std::string text;
    char buffer[4];
    for (unsigned char c : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X", c);
        text += buffer;
    }
    return text;
}

// Index of the first character (UTF-8 sequence) where two UTF-8 texts part.
std::string firstDifference(std::string_view expected, std::string_view actual) {
    std::size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) {
        ++i;
    }
    while (i > 0 && (static_cast<unsigned char>(expected[i]) & 0xC0) == 0x80) {
        --i;
    }
    return "at byte " + std::to_string(i) + ": expected " + hex(expected.substr(i, 4)) + ", got " +
           hex(actual.substr(i, 4));
}

TEST(Conversions, EveryGbkCharacterMatchesPythonsGbkCodec) {
    std::istringstream pairs(readFile("gbk_pairs.txt"));
    std::string gbkHex, utf8Hex, allGbk, allUtf8;
    int count = 0;
    while (pairs >> gbkHex >> utf8Hex) {
        const std::string gbk = fromHex(gbkHex);
        const std::string utf8 = fromHex(utf8Hex);
        EXPECT_EQ(hex(utf8ToGbk(utf8)), gbkHex) << "U+ of UTF-8 " << utf8Hex;
        EXPECT_EQ(hex(gbkToUtf8(gbk)), utf8Hex) << "GBK " << gbkHex;
        allGbk += gbk;
        allUtf8 += utf8;
        ++count;
    }
    ASSERT_GT(count, 21000) << "reference file missing or short";
    // Whole texts, as the program converts them.
    EXPECT_TRUE(utf8ToGbk(allUtf8) == allGbk);
    EXPECT_TRUE(gbkToUtf8(allGbk) == allUtf8);
}

TEST(Conversions, EveryCharacterMatchesPythonsGb18030CodecAndRoundTrips) {
    const std::string utf8 = readFile("every_character.utf8");
    const std::string gb18030 = readFile("every_character.gb18030");
    ASSERT_GT(utf8.size(), 4000000u) << "reference file missing or short";

    const std::string converted = utf8ToGbk(utf8);
    EXPECT_TRUE(converted == gb18030) << "program text differs from the gb18030 codec "
                                      << firstDifference(gbkToUtf8(gb18030), gbkToUtf8(converted));
    const std::string back = gbkToUtf8(converted);
    EXPECT_TRUE(back == utf8) << "round trip " << firstDifference(utf8, back);
}

TEST(Conversions, KnownCharacters) {
    EXPECT_EQ(utf8ToGbk("\xE4\xB8\xAD"), "\xD6\xD0");  // 中
    EXPECT_EQ(gbkToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
    // The backslash trail byte of 嘰 (87 5C) stays part of the character.
    EXPECT_EQ(gbkToUtf8("\x87\x5C"), "\xE5\x98\xB0");
    // An emoji outside GBK keeps its four-byte GB18030 form.
    const std::string emoji = "\xF0\x9F\x98\x80";
    EXPECT_EQ(utf8ToGbk(emoji).size(), 4u);
    EXPECT_EQ(gbkToUtf8(utf8ToGbk("a" + emoji + "\xE4\xB8\xAD")), "a" + emoji + "\xE4\xB8\xAD");
    EXPECT_EQ(utf8ToGbk(""), "");
    EXPECT_EQ(gbkToUtf8(""), "");
}

TEST(Conversions, InvalidBytesBecomeReplacementCharactersAndTheRestIsKept) {
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
    struct Case {
        const char* name;
        std::string utf8;
        std::string expected;  // in UTF-8, after the round trip through program text
    };
    // One U+FFFD per maximal ill-formed subpart (the WHATWG decoder's rule): a lead byte with
    // the continuation bytes that could still have completed it, wherever the text goes on.
    const std::string r = replacement;
    const Case utf8Cases[] = {
        {"stray continuation byte", "a\x80z", "a" + r + "z"},
        {"byte FF", "a\xFFz", "a" + r + "z"},
        {"truncated at end", "a\xE4\xB8", "a" + r},
        {"truncated before ASCII", "a\xE4\xB8z", "a" + r + "z"},
        {"truncated before a character", "a\xE4\xB8\xE4\xB8\xAD", "a" + r + "\xE4\xB8\xAD"},
        {"four-byte cut after three", "a\xF0\x9F\x98z", "a" + r + "z"},
        {"four-byte cut at end", "\xF0\x9F", r},
        {"encoded surrogate", "a\xED\xA0\x80z", "a" + r + r + r + "z"},
        {"overlong slash", "a\xC0\xAFz", "a" + r + r + "z"},
        {"overlong three-byte", "\xE0\x80\xAF", r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"lead F5", "\xF5\x80", r + r},
        {"two continuations", "\x80\xBF", r + r},
        // Unicode's own example of the practice (table 3-8).
        {"mixed", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : utf8Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(gbkToUtf8(utf8ToGbk(c.utf8))), hex(c.expected));
        EXPECT_EQ(toWide(c.utf8), toWide(c.expected));
    }

    const Case gbkCases[] = {
        {"lone lead byte at end", "a\x81", "a" + replacement},
        {"lead byte before a space", "\x81 b", replacement + " b"},
        {"byte FF",
         "\xFF"
         "a",
         replacement + "a"},
        {"cut four-byte sequence", "\x81\x30\x81", replacement},
    };
    for (const auto& c : gbkCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hex(gbkToUtf8(c.utf8)), hex(c.expected));
    }
}

TEST(Conversions, WideTexts) {
    const std::u16string wide = u"a\u4E2D\U0001F600";
    EXPECT_EQ(toWide("a\xE4\xB8\xAD\xF0\x9F\x98\x80"), wide);
    EXPECT_EQ(fromWide(wide, kCodePageUtf8), "a\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_EQ(toWide(wideToGbk(wide), kCodePageGbk), wide);
    EXPECT_EQ(fromWide(wide), wideToGbk(wide.c_str()));
    EXPECT_EQ(wideToGbk(static_cast<const char16_t*>(nullptr)), "");
    EXPECT_EQ(wideToGbk(u""), "");
    // An unpaired surrogate becomes U+FFFD.
    EXPECT_EQ(fromWide(std::u16string(u"x") + char16_t{0xD800} + u"y", kCodePageUtf8),
              "x\xEF\xBF\xBDy");
    // A code page the system cannot convert gives "" rather than a wrong text.
    EXPECT_EQ(toWide("abc", 99999), u"");
    EXPECT_EQ(fromWide(u"abc", 99999), "");
    // Other code pages: a character they cannot hold becomes "?".
    EXPECT_EQ(fromWide(u"a\u4E2D", 1252), "a?");
    EXPECT_EQ(toWide("\xE9", 1252), u"\u00E9");
}

}  // namespace
}  // namespace nivra

namespace nivra {
namespace {

// The start-up check: a converter the C library lacks, or one that does not give GB18030's
// bytes (GBK has no emoji, UTF-16 other bytes), fails it.
TEST(ConverterCheck, PassesOnlyForAWorkingGb18030Converter) {
    EXPECT_TRUE(programTextConverterWorks());
    EXPECT_TRUE(converterWorks("GB18030"));
    for (const char* other : {"NO-SUCH-ENCODING", "GBK", "UTF-16LE", "ISO-8859-1", ""}) {
        EXPECT_FALSE(converterWorks(other)) << other;
    }
}

}  // namespace
}  // namespace nivra
