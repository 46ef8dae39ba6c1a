#pragma once

// A text file's bytes as the editor holds them (UTF-8, line feeds only) and back, keeping the
// encoding and line ends the file was read with, so saving an unchanged text gives the same
// bytes. Pure functions, any thread.

#include <optional>
#include <string>
#include <string_view>

namespace nivra {

enum class FileEncoding { Utf8, Utf8WithMark, Gb18030 };
enum class LineEnds { Lf, CrLf };

struct FileFormat {
    FileEncoding encoding = FileEncoding::Utf8;
    LineEnds lineEnds = LineEnds::Lf;
    bool operator==(const FileFormat&) const = default;
};

// Why bytes are not taken as text.
enum class NotText {
    Binary,  // NUL bytes or other control characters a text file does not hold
    Utf16,   // a UTF-16 byte-order mark
    Undecodable,  // neither valid UTF-8 nor valid GB18030
};

struct DecodedText {
    std::string utf8;  // line feeds only
    FileFormat format;
};

// UTF-8 (a leading byte-order mark noted and dropped) when the bytes are valid UTF-8, else
// GB18030 when they are valid GB18030. Line ends: CR LF when the text's line breaks are mostly
// CR LF, else LF; the text given back has LF only.
struct DecodeResult {
    std::optional<DecodedText> text;
    NotText refusal = NotText::Binary;  // when there is no text
};
DecodeResult decodeFileText(std::string_view bytes);

// The editor's text as the file's bytes: line ends and encoding of `format`.
std::string encodeFileText(std::string_view utf8, FileFormat format);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool validUtf8(std::string_view bytes);

}  // namespace nivra
