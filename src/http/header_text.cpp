/*
 * Takes header lines apart at their first colon and rewrites header names with capitalised words.
 * It holds no state; a line without a colon gives an empty name and value, or is dropped when a
 * whole header text is rewritten.
 */
#include "http/header_text.h"

#include "text/text_search.h"
#include "text/text_tools.h"

namespace nivra {

std::string headerName(std::string_view line) {
    const std::size_t colon = findText(line, ":");
    return colon == std::string_view::npos ? std::string() : trimText(line.substr(0, colon));
}

std::string headerValue(std::string_view line) {
    const std::size_t colon = findText(line, ":");
    return colon == std::string_view::npos ? std::string() : trimText(line.substr(colon + 1));
}

std::string capitaliseFirst(std::string_view text) {
    std::string result(text);
    if (!result.empty() && result[0] >= 'a' && result[0] <= 'z') {
        result[0] = static_cast<char>(result[0] - 'a' + 'A');
    }
    return result;
}

std::string capitaliseHeaderNames(std::string_view headers) {
    std::string result;
    for (const std::string& line : splitText(headers, "\r\n")) {
        const std::size_t colon = findText(line, ":");
        if (colon == std::string::npos) {
            continue;
        }
        // A letter that starts the name or follows a "-" in it becomes upper case.
        std::string name = line.substr(0, colon);
        bool wordStart = true;
        // Steps by whole characters, so the second byte of a double-byte character is not taken
        // for a letter or a "-".
        for (std::size_t pos = 0; pos < name.size(); pos += characterLength(name, pos)) {
            if (wordStart && name[pos] >= 'a' && name[pos] <= 'z') {
                name[pos] = static_cast<char>(name[pos] - 'a' + 'A');
            }
            wordStart = name[pos] == '-';
        }
        result += name;
        result.append(line, colon);
        result += "\r\n";
    }
    // Cuts the line break after the last line; an empty result has none to cut.
    if (!result.empty()) {
        result.resize(result.size() - 2);
    }
    return result;
}

}  // namespace nivra
