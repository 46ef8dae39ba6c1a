#include "local_files/file_text.h"

#include <algorithm>
#include <cstdint>

#include "local_files/line_alignment.h"
#include "text/conversions.h"

namespace nivra {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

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

// The length of the well-formed UTF-8 sequence at `i`, 0 when there is none.
std::size_t utf8SequenceAt(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        return 1;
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
        return 0;
    }
    if (i + length > bytes.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// How the bytes read as UTF-8.
struct Utf8Reading {
    std::size_t multiByte = 0;  // well-formed sequences of two to four bytes
    std::size_t badBytes = 0;   // bytes in no well-formed sequence
};

Utf8Reading readAsUtf8(std::string_view bytes) {
    Utf8Reading reading;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceAt(bytes, i);
        if (length == 0) {
            ++reading.badBytes;
            ++i;
            continue;
        }
        reading.multiByte += length > 1 ? 1 : 0;
        i += length;
    }
    return reading;
}

// Characters that text in GB18030 is made of, counted over the bytes' GB18030 reading (bytes
// that fit no sequence skipped): two-byte codes of the GB2312 zone (both bytes A1-FE: the
// common ideographs and punctuation) and four-byte codes (emoji, rare ideographs). A Latin-1
// byte among ASCII reads as a two-byte code with an ASCII second byte, or as none at all.
std::size_t gbCharacters(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto digit = [](unsigned char b) { return b >= 0x30 && b <= 0x39; };
    const auto lead = [](unsigned char b) { return b >= 0x81 && b <= 0xFE; };
    std::size_t found = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (i + 1 < bytes.size() && at(i) >= 0xA1 && at(i) <= 0xFE && at(i + 1) >= 0xA1 &&
            at(i + 1) <= 0xFE) {
            ++found;
            i += 2;
        } else if (i + 3 < bytes.size() && lead(at(i)) && digit(at(i + 1)) && lead(at(i + 2)) &&
                   digit(at(i + 3))) {
            ++found;
            i += 4;
        } else {
            i += lead(at(i)) && i + 1 < bytes.size() && at(i + 1) >= 0x40 ? 2 : 1;
        }
    }
    return found;
}

// UTF-8 with a few stray bytes (a Latin-1 "é" pasted into it, a sequence cut short) rather
// than text in another encoding: no more bad bytes than well-formed UTF-8 characters, or no
// character that GB18030 text is made of. Text in GB18030 reads as UTF-8 with about one in
// seven of its characters well-formed and most of the rest bad.
bool almostUtf8(const Utf8Reading& reading, std::string_view bytes) {
    return reading.multiByte >= reading.badBytes || gbCharacters(bytes) == 0;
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

// Each byte in no well-formed sequence becomes one U+FFFD.
std::string utf8ShowingStrays(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceAt(bytes, i);
        if (length == 0) {
            text += kReplacement;
            ++i;
        } else {
            text += bytes.substr(i, length);
            i += length;
        }
    }
    return text;
}

bool isUtf8(FileEncoding encoding) {
    return encoding == FileEncoding::Utf8 || encoding == FileEncoding::Utf8WithMark;
}

// A line's text, and whether encoding it gives back exactly its bytes.
struct LineText {
    std::string utf8;
    bool exact = true;
};

LineText decodeLine(std::string_view bytes, FileEncoding encoding) {
    if (isUtf8(encoding)) {
        if (validUtf8(bytes)) {
            return {std::string(bytes), true};
        }
        return {utf8ShowingStrays(bytes), false};
    }
    std::string utf8 = gbkToUtf8(bytes);
    const bool exact = utf8ToGbk(utf8) == bytes;
    return {std::move(utf8), exact};
}

std::string encodeText(std::string_view utf8, FileEncoding encoding) {
    return isUtf8(encoding) ? std::string(utf8) : utf8ToGbk(utf8);
}

std::string_view endBytes(FileLine::End end) {
    switch (end) {
        case FileLine::End::None:
            return {};
        case FileLine::End::Lf:
            return "\n";
        case FileLine::End::CrLf:
            return "\r\n";
    }
    return {};
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const auto feed = text.find('\n');
        lines.push_back(text.substr(0, feed));
        if (feed == std::string_view::npos) {
            return lines;
        }
        text.remove_prefix(feed + 1);
    }
}

}  // namespace

bool validUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceAt(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

DecodedText decodeFileTextAs(std::string_view bytes, FileEncoding encoding) {
    DecodedText decoded;
    decoded.format.encoding = encoding;
    if (encoding == FileEncoding::Utf8WithMark && startsWith(bytes, kUtf8Mark)) {
        bytes.remove_prefix(kUtf8Mark.size());
    }
    decoded.utf8.reserve(bytes.size());
    std::size_t crlf = 0;
    std::size_t lf = 0;
    // Line feeds are single bytes in both encodings (GB18030's trail bytes are 0x30 and up),
    // so the bytes split into lines before decoding.
    const std::vector<std::string_view> pieces = splitLines(bytes);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const bool last = k + 1 == pieces.size();
        FileLine line;
        std::string_view body = pieces[k];
        if (!last && body.ends_with('\r')) {
            body.remove_suffix(1);
            line.end = FileLine::End::CrLf;
            ++crlf;
        } else if (!last) {
            line.end = FileLine::End::Lf;
            ++lf;
        }
        LineText text = decodeLine(body, encoding);
        if (!text.exact) {
            line.kept = decoded.keptBytes.size();
            decoded.keptBytes.emplace_back(body);
        }
        line.start = decoded.utf8.size();
        line.length = text.utf8.size();
        decoded.utf8 += text.utf8;
        if (!last) {
            decoded.utf8 += '\n';
        }
        decoded.lines.push_back(line);
    }
    decoded.format.lineEnds = crlf > lf ? LineEnds::CrLf : LineEnds::Lf;
    return decoded;
}

DecodeResult decodeFileText(std::string_view bytes) {
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
        return {std::nullopt, NotText::Utf16};
    }
    if (looksBinary(bytes)) {
        return {std::nullopt, NotText::Binary};
    }
    const Utf8Reading reading = readAsUtf8(bytes);
    FileEncoding encoding = FileEncoding::Utf8;
    if (reading.badBytes == 0 || almostUtf8(reading, bytes)) {
        encoding = startsWith(bytes, kUtf8Mark) ? FileEncoding::Utf8WithMark : FileEncoding::Utf8;
    } else if (validGb18030(bytes)) {
        encoding = FileEncoding::Gb18030;
    } else {
        return {std::nullopt, NotText::Undecodable};
    }
    return {decodeFileTextAs(bytes, encoding), NotText::Binary};
}

std::string encodeFileText(std::string_view utf8, const DecodedText& base) {
    std::vector<std::string_view> baseLines;
    baseLines.reserve(base.lines.size());
    for (const FileLine& line : base.lines) {
        baseLines.push_back(std::string_view(base.utf8).substr(line.start, line.length));
    }
    const std::vector<std::string_view> lines = splitLines(utf8);
    const std::vector<std::size_t> match = alignLines(baseLines, lines);
    const FileLine::End majority =
        base.format.lineEnds == LineEnds::CrLf ? FileLine::End::CrLf : FileLine::End::Lf;
    const FileEncoding encoding = base.format.encoding;

    std::string bytes(encoding == FileEncoding::Utf8WithMark ? kUtf8Mark : "");
    std::string pending;  // text not yet encoded: encoded in runs, not line by line
    const auto flush = [&] {
        bytes += encodeText(pending, encoding);
        pending.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const FileLine* was = match[i] == kAddedLine ? nullptr : &base.lines[match[i]];
        if (was != nullptr && was->kept) {
            flush();
            bytes += base.keptBytes[*was->kept];
        } else {
            pending += lines[i];
        }
        if (i + 1 < lines.size()) {
            FileLine::End end =
                was != nullptr && was->end != FileLine::End::None ? was->end : majority;
            // A carriage return at the end of the text stays text only before CR LF: before
            // a lone LF, the two would read back as a CR LF line end.
            if (lines[i].ends_with('\r')) {
                end = FileLine::End::CrLf;
            }
            pending += endBytes(end);
        }
    }
    flush();
    return bytes;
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
