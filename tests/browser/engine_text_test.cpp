/*
 * Checks the conversions between the program's GBK text and the engine's UTF-16 and UTF-8 text, in
 * both directions, with null pointers, an embedded zero and a character outside GBK as edge cases.
 */
#include "browser/engine_text.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

// 等待登陆 in GBK and in UTF-8.
const std::string kWaitingGbk = "\xB5\xC8\xB4\xFD\xB5\xC7\xC2\xBD";
const std::string kWaitingUtf8 = "\xE7\xAD\x89\xE5\xBE\x85\xE7\x99\xBB\xE9\x99\x86";

TEST(EngineText, ToEngineWideEndsInOneZeroCharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::u16string expected;
    };
    // The length 5 in the last case keeps the bytes after the zero; built from the literal alone,
    // the string would already stop at ab and test nothing about cutting.
    const Case cases[] = {
        {"empty text is just the zero", "", std::u16string(1, u'\0')},
        {"GBK script", "setName('" + kWaitingGbk + "')",
         std::u16string(u"setName('等待登陆')") + u'\0'},
        {"text ends at its first zero", std::string("ab\0cd", 5), std::u16string(u"ab") + u'\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toEngineWide(c.text), c.expected);
    }
}

TEST(EngineText, FromEngineGivesProgramText) {
    EXPECT_EQ(fromEngineWide(nullptr), "");
    EXPECT_EQ(fromEngineWide(u"等待登陆"), kWaitingGbk);
    EXPECT_EQ(fromEngineUtf8(nullptr), "");
    EXPECT_EQ(fromEngineUtf8(kWaitingUtf8.c_str()), kWaitingGbk);
    EXPECT_EQ(toEngineUtf8(kWaitingGbk), kWaitingUtf8);
    // A character outside GBK survives the round trip (GB18030 four-byte form).
    const std::string emojiUtf8 = "\xF0\x9F\x98\x80";
    EXPECT_EQ(toEngineUtf8(fromEngineUtf8(emojiUtf8.c_str())), emojiUtf8);
}

}  // namespace
}  // namespace nivra
