#pragma once

// A text file's bytes as the editor holds them (UTF-8, line feeds only) and back, keeping the
// encoding and line ends the file was read with, so saving an unchanged text gives the same
// bytes. Pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

enum class FileEncoding { Utf8, Utf8WithMark, Gb18030 };
// The line end most of the file's lines have, which lines the writer adds get.
enum class LineEnds { Lf, CrLf };

struct FileFormat {
    FileEncoding encoding = FileEncoding::Utf8;
    LineEnds lineEnds = LineEnds::Lf;
    bool operator==(const FileFormat&) const = default;
};

// Why bytes are not taken as text.
enum class NotText {
    Binary,       // NUL bytes or other control characters a text file does not hold
    Utf16,        // a UTF-16 byte-order mark
    Undecodable,  // neither (almost) UTF-8 nor GB18030
};

// One line of the file as it is on disk, over DecodedText::utf8.
struct FileLine {
    enum class End : std::uint8_t { None, Lf, CrLf };  // None: the last line
    std::size_t start = 0;                             // in DecodedText::utf8
    std::size_t length = 0;                            // without the line feed
    End end = End::None;
    // Index into DecodedText::keptBytes when the line holds bytes its encoding does not
    // decode: the editor shows them as U+FFFD, and the line's own bytes are written back
    // while the writer leaves the line as it was.
    std::optional<std::size_t> kept;
};

struct DecodedText {
    std::string utf8;  // line feeds only
    FileFormat format;
    std::vector<FileLine> lines;
    std::vector<std::string> keptBytes;  // the file's bytes of lines that do not decode, no end

    // Whether some bytes were not decodable and are shown as U+FFFD.
    bool hasStrayBytes() const { return !keptBytes.empty(); }
};

// UTF-8 (a leading byte-order mark noted and dropped) when the bytes are valid UTF-8 or almost
// (a few stray bytes that are not UTF-8 among text that is); else GB18030 when the bytes are
// GB18030. A GB18030 reading is taken whole only when encoding its text gives back exactly the
// file's bytes; the lines where it does not keep their bytes, as do the lines of stray bytes in
// UTF-8.
struct DecodeResult {
    std::optional<DecodedText> text;
    NotText refusal = NotText::Binary;  // when there is no text
};
DecodeResult decodeFileText(std::string_view bytes);

// The bytes read in the given encoding (undecodable bytes shown and kept as above), for the
// bytes a save wrote: the file keeps the encoding it was opened in.
DecodedText decodeFileTextAs(std::string_view bytes, FileEncoding encoding);

// The editor's text as the file's bytes. Each line the writer left as it was in `base` (the
// file as last read or written) keeps its own line end and, when it held undecodable bytes,
// its own bytes; lines the writer added or changed are encoded and get the majority line end
// (CR LF after a text that ends in a carriage return, which a lone LF would turn into a line
// end when the file is read again).
std::string encodeFileText(std::string_view utf8, const DecodedText& base);

// The editor's text as the bytes of a file of this format, every line end the same.
std::string encodeFileText(std::string_view utf8, FileFormat format);

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool validUtf8(std::string_view bytes);

}  // namespace nivra
