#include "text/utf8.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/test_paths.h"

namespace nivra {
namespace {

// Every scalar value from U+0001 up, encoded by Python's codec: appending each in turn gives
// the same bytes, and reading them back gives each value with its length.
TEST(Utf8, EveryCharacterMatchesPythonsCodecBothWays) {
    std::ifstream in(std::string(test::paths::conversionReferenceDir()) + "/every_character.utf8",
                     std::ios::binary);
    const std::string reference(std::istreambuf_iterator<char>(in), {});
    ASSERT_GT(reference.size(), 4000000u) << "reference file missing or short";

    std::string written;
    std::size_t at = 0;
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
        if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        appendUtf8(written, code);
        const Utf8Char read = utf8CharAt(reference, at);
        ASSERT_EQ(read.code, code) << "at byte " << at;
        at += read.length;
    }
    EXPECT_EQ(at, reference.size());
    EXPECT_TRUE(written == reference);
}

// Bytes that start no character read as U+FFFD of one byte, so a scan covers each byte once.
TEST(Utf8, BytesThatStartNoCharacterReadAsOneReplacement) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"stray continuation", "\x80"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF"},
        {"surrogate", "\xED\xA0\x80"},
        {"above U+10FFFF", "\xF4\x90\x80\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"cut short", "\xE4\xB8"},
        {"lead then ASCII",
         "\xE4"
         "a"},
        {"0xFF", "\xFF"},
    };
    for (const auto& c : cases) {
        const Utf8Char read = utf8CharAt(c.bytes, 0);
        EXPECT_EQ(read.code, 0xFFFDu) << c.name;
        EXPECT_EQ(read.length, 1u) << c.name;
    }
    std::string out;
    appendUtf8(out, 0xD800);
    appendUtf8(out, 0x110000);
    EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace nivra
