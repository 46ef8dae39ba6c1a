#pragma once

// Header text and marker lookups over program text (GBK bytes).
//
// Header text is header lines ("name: value") joined by "\r\n". Every search compares
// bytes with case, unless stated, and never starts a match inside a double-byte
// character. Trimming removes spaces and the full-width space (A1 A1) at both ends.
// Pure functions, any thread.

#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// Pieces between separators in order; an empty first piece and empty pieces between
// adjacent separators are kept, a final empty piece is not; "" gives no pieces.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

std::string trimText(std::string_view text);

// Trimmed text in front of / after the first ":"; "" when the line has no colon.
std::string headerName(std::string_view line);
std::string headerValue(std::string_view line);

// Upper-cases a letter a-z that starts the text.
std::string capitaliseFirst(std::string_view text);

// Writes each header name with capitalised words ("content-type" -> "Content-Type"),
// keeps the rest of each line, drops lines without a colon, and joins the lines with
// "\r\n" (no line break after the last).
std::string capitaliseHeaderNames(std::string_view headers);

// Text in front of the first occurrence of the marker; "" when it does not occur.
std::string textBefore(std::string_view text, std::string_view marker);

// Text between the first start marker and the next end marker after it; "" when
// either is missing. In both markers, every "#引号" (program text) stands for '"'.
std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker);

}  // namespace nivra
