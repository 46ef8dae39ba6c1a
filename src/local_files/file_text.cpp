#include "local_files/file_text.h"

#include <cstdint>

#include "text/conversions.h"

namespace nivra {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Control characters other than tab, line feed, vertical tab, form feed, carriage return and
// escape do not occur in text files.
bool looksBinary(std::string_view bytes) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\v' && byte != '\f' &&
            byte != '\r' && byte != 0x1B) {
            return true;
        }
        if (byte == 0x7F) {
            return true;
        }
    }
    return false;
}

// Strict GB18030: one byte 00-7F; two bytes 81-FE 40-7E/80-FE; four bytes 81-FE 30-39 81-FE
// 30-39.
bool validGb18030(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    std::size_t i = 0;
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size()) {
            return false;
        }
        const unsigned char second = at(i + 1);
        if ((second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFE)) {
            i += 2;
            continue;
        }
        if (second < 0x30 || second > 0x39 || i + 3 >= bytes.size()) {
            return false;
        }
        const unsigned char third = at(i + 2);
        const unsigned char fourth = at(i + 3);
        if (third < 0x81 || third > 0xFE || fourth < 0x30 || fourth > 0x39) {
            return false;
        }
        i += 4;
    }
    return true;
}

LineEnds dominantLineEnds(std::string_view text) {
    std::size_t crlf = 0;
    std::size_t lf = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            (i > 0 && text[i - 1] == '\r' ? crlf : lf) += 1;
        }
    }
    return crlf > lf ? LineEnds::CrLf : LineEnds::Lf;
}

// CR LF pairs become LF; a lone CR stays (the editor keeps it as it is).
std::string withLineFeeds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

bool validUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(length) > bytes.size()) {
            return false;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

DecodeResult decodeFileText(std::string_view bytes) {
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
        return {std::nullopt, NotText::Utf16};
    }
    if (looksBinary(bytes)) {
        return {std::nullopt, NotText::Binary};
    }
    DecodedText decoded;
    if (validUtf8(bytes)) {
        if (startsWith(bytes, kUtf8Mark)) {
            bytes.remove_prefix(kUtf8Mark.size());
            decoded.format.encoding = FileEncoding::Utf8WithMark;
        }
        decoded.utf8 = std::string(bytes);
    } else if (validGb18030(bytes)) {
        decoded.format.encoding = FileEncoding::Gb18030;
        decoded.utf8 = gbkToUtf8(bytes);
    } else {
        return {std::nullopt, NotText::Undecodable};
    }
    decoded.format.lineEnds = dominantLineEnds(decoded.utf8);
    decoded.utf8 = withLineFeeds(decoded.utf8);
    return {std::move(decoded), NotText::Binary};
}

std::string encodeFileText(std::string_view utf8, FileFormat format) {
    std::string text;
    if (format.lineEnds == LineEnds::CrLf) {
        text.reserve(utf8.size() + utf8.size() / 16);
        for (const char c : utf8) {
            if (c == '\n') {
                text += '\r';
            }
            text += c;
        }
    } else {
        text = std::string(utf8);
    }
    switch (format.encoding) {
        case FileEncoding::Utf8:
            return text;
        case FileEncoding::Utf8WithMark:
            return std::string(kUtf8Mark) + text;
        case FileEncoding::Gb18030:
            return utf8ToGbk(text);
    }
    return text;
}

}  // namespace nivra
