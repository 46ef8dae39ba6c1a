/*
 * Decodes and encodes UTF-8 one character at a time. Decoding takes the length from the lead byte,
 * gathers six bits from each continuation byte and then checks the range of the result; each
 * failure gives U+FFFD with length 1. Encoding picks the shortest form by the size of the code.
 */
#include "text/utf8.h"

namespace nivra {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isScalar(char32_t code) {
    return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
}

}  // namespace

Utf8Char utf8CharAt(std::string_view text, std::size_t at) {
    // Plain char may be signed: without the cast, 0xE2 could read as a negative number and pass
    // for ASCII below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // Lead byte: the sequence's length, the lead's bits and the least code of that length.
    std::size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {kReplacement, 1};
    }
    if (at + length > text.size()) {
        return {kReplacement, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            // Takes the lead byte alone, so the byte that broke the sequence is read next: E2 41
            // gives U+FFFD, then A.
            return {kReplacement, 1};
        }
        // For E2 82 AC the code grows from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // C0 AF gives 0x2F, under 0x80, so it is overlong; ED A0 80 gives the surrogate 0xD800.
    if (code < least || !isScalar(code)) {
        return {kReplacement, 1};
    }
    return {code, length};
}

void appendUtf8(std::string& out, char32_t code) {
    if (!isScalar(code)) {
        code = kReplacement;
    }
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace nivra
