#include "local_files/inline_pictures.h"

#include <sys/stat.h>

#include <map>

#include "local_files/local_picture.h"

namespace nivra {

namespace {

// Size and modification time, "" when the path cannot be looked at. stat never opens the file,
// so it neither waits on a FIFO nor reads a device.
std::string versionOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return {};
    }
    return std::to_string(info.st_size) + "-" + std::to_string(info.st_mtim.tv_sec) + "." +
           std::to_string(info.st_mtim.tv_nsec);
}

// The preview pipeline percent-decodes the text once on its way to the page
// (editing/preview_pipeline.h): each '%' of an address is written as "%25", so the page gets
// the address itself and a space or '%' in a picture's name does not end or change it.
std::string previewForm(const std::string& address) {
    std::string out;
    out.reserve(address.size() + address.size() / 4);
    for (const char c : address) {
        out += c;
        if (c == '%') {
            out += "25";
        }
    }
    return out;
}

}  // namespace

std::string relativeTargetPath(std::string_view target) {
    if (target.empty() || target.front() == '/' || target.front() == '#' || target.front() == '?' ||
        target.find('\\') != std::string_view::npos) {
        return {};
    }
    // A scheme: letters, digits, '+', '-', '.' up to a ':' before any '/'.
    const auto colon = target.find(':');
    if (colon != std::string_view::npos &&
        target.substr(0, colon).find('/') == std::string_view::npos) {
        return {};
    }
    const std::string path = percentDecoded(target);
    return path.find('\0') == std::string::npos ? path : std::string();
}

std::string withLocalPictureAddresses(std::string_view markdown, const std::string& folder) {
    std::string out;
    out.reserve(markdown.size());
    std::map<std::string, std::string> addresses;  // one look at each picture per update
    std::size_t done = 0;
    for (std::size_t start = markdown.find("!["); start != std::string_view::npos;
         start = markdown.find("![", start + 2)) {
        const std::size_t close = markdown.find("](", start + 2);
        if (close == std::string_view::npos) {
            break;
        }
        // The alt text stays on its line.
        if (markdown.substr(start, close - start).find('\n') != std::string_view::npos) {
            continue;
        }
        const std::size_t targetStart = close + 2;
        std::size_t targetEnd = targetStart;
        while (targetEnd < markdown.size() && markdown[targetEnd] != ')' &&
               markdown[targetEnd] != ' ' && markdown[targetEnd] != '\n' &&
               markdown[targetEnd] != '\t') {
            ++targetEnd;
        }
        const std::string relative =
            relativeTargetPath(markdown.substr(targetStart, targetEnd - targetStart));
        if (relative.empty() || pictureMimeType(relative).empty()) {
            continue;
        }
        auto [known, fresh] = addresses.try_emplace(relative);
        if (fresh) {
            known->second =
                previewForm(localPictureAddress(relative, versionOf(folder + "/" + relative)));
        }
        out.append(markdown.substr(done, targetStart - done));
        out += known->second;
        done = targetEnd;
        start = targetEnd - 2 > start ? targetEnd - 2 : start;
    }
    out.append(markdown.substr(done));
    return out;
}

}  // namespace nivra
