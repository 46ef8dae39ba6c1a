// Conversions between program text, UTF-8 and UTF-16 over arbitrary bytes, and the
// round trip that must keep every valid UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/conversions.h"
#include "text/text_tools.h"

namespace {

// Strict check that decodes each sequence by hand, independent of the converters under test. Empty
// text is valid; stray continuation bytes, cut-off sequences, overlong forms, surrogates and
// values above 0x10FFFF are not.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // 0xC0 and 0xC1 could only start overlong forms of ASCII, so the range begins at 0xC2 and
        // two-byte sequences need no length check further down.
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Must come before the loop reads s[i + k]: a three-byte lead at index 0 of a two-byte
        // text gives 0 + 2 >= 2 and is refused.
        if (i + n >= s.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E6 96 87 goes 0x6, 0x196, 0x6587.
            cp = (cp << 6) | (t & 0x3F);
        }
        // E0 80 80 decodes to 0 and is overlong; ED A0 80 decodes to 0xD800, a surrogate.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string gbk = nivra::utf8ToGbk(input);
    const std::string utf8 = nivra::gbkToUtf8(input);
    (void)nivra::wideToGbk(nivra::toWide(input));
    (void)nivra::percentDecode(input, true);
    (void)nivra::percentDecode(input, false);
    (void)utf8;
    if (isValidUtf8(input) && input.find('\0') == std::string_view::npos &&
        nivra::gbkToUtf8(gbk) != input) {
        std::abort();  // a valid text lost something on its way through program text
    }
    return 0;
}
