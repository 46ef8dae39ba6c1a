#pragma once

// Header text over program text (GBK bytes): header lines ("name: value") joined by
// "\r\n". Every search compares bytes with case and never starts a match inside a
// double-byte character; names and values are trimmed as trimText does. Pure functions,
// any thread.

#include <string>
#include <string_view>
#include <vector>

#include "text/text_tools.h"

namespace nivra {

// Trimmed text in front of / after the first ":"; "" when the line has no colon.
std::string headerName(std::string_view line);
std::string headerValue(std::string_view line);

// Upper-cases a letter a-z that starts the text.
std::string capitaliseFirst(std::string_view text);

// Writes each header name with capitalised words ("content-type" -> "Content-Type"),
// keeps the rest of each line, drops lines without a colon, and joins the lines with
// "\r\n" (no line break after the last).
std::string capitaliseHeaderNames(std::string_view headers);

}  // namespace nivra
