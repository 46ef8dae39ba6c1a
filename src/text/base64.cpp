/*
 * Turns every three bytes into four characters of six bits each, and pads a shorter tail with "="
 * to a full four.
 */
#include "text/base64.h"

namespace nivra {

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string result;
    // Rounds up to whole groups, so 4 bytes reserve 6 / 3 * 4 = 8 characters.
    result.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the casts, a byte of 0x80 or more could sign-extend over its neighbours' bits.
        const unsigned group = static_cast<unsigned char>(bytes[i]) << 16 |
                               static_cast<unsigned char>(bytes[i + 1]) << 8 |
                               static_cast<unsigned char>(bytes[i + 2]);
        result += kAlphabet[group >> 18 & 0x3F];
        result += kAlphabet[group >> 12 & 0x3F];
        result += kAlphabet[group >> 6 & 0x3F];
        result += kAlphabet[group & 0x3F];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // Absent bytes count as zero bits: a lone 0x4D gives indexes 19 and 16, hence "TQ==".
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2) {
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        result += kAlphabet[group >> 18 & 0x3F];
        result += kAlphabet[group >> 12 & 0x3F];
        result += left == 2 ? kAlphabet[group >> 6 & 0x3F] : '=';
        result += '=';
    }
    return result;
}

}  // namespace nivra
