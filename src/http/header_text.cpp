#include "http/header_text.h"

#include "text/text_search.h"
#include "text/text_tools.h"

namespace nivra {
namespace {

// "#引号" in program text (GBK).
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";
constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

}  // namespace

std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t found = findText(text, separator, pos);
        if (found == std::string_view::npos) {
            pieces.emplace_back(text.substr(pos));
            break;
        }
        pieces.emplace_back(text.substr(pos, found - pos));
        pos = found + separator.size();
    }
    return pieces;
}

std::string trimText(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // just past the last character that is not a space
    bool leading = true;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = characterLength(text, pos);
        const std::string_view c = text.substr(pos, length);
        const bool space = c == " " || c == kFullWidthSpace;
        if (leading && space) {
            begin = pos + length;
        } else if (!space) {
            leading = false;
            end = pos + length;
        }
        pos += length;
    }
    return end > begin ? std::string(text.substr(begin, end - begin)) : std::string();
}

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
    if (!result.empty()) {
        result.resize(result.size() - 2);
    }
    return result;
}

std::string textBefore(std::string_view text, std::string_view marker) {
    const std::size_t found = findText(text, marker);
    return found == std::string_view::npos ? std::string() : std::string(text.substr(0, found));
}

std::string textBetween(std::string_view text, std::string_view startMarker,
                        std::string_view endMarker) {
    const std::string start = replaceAll(startMarker, kQuotePlaceholder, "\"");
    const std::string end = replaceAll(endMarker, kQuotePlaceholder, "\"");
    const std::size_t first = findText(text, start);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t from = first + start.size();
    const std::size_t last = findText(text, end, from);
    if (last == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(from, last - from));
}

}  // namespace nivra
