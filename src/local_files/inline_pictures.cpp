#include "local_files/inline_pictures.h"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

#include "text/base64.h"

namespace nivra {

namespace {

struct PictureType {
    std::string_view extension;
    std::string_view mime;
};

constexpr std::array<PictureType, 5> kPictureTypes{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
}};

std::string_view mimeOf(std::string_view path) {
    for (const PictureType& type : kPictureTypes) {
        if (path.size() > type.extension.size()) {
            std::string ending(path.substr(path.size() - type.extension.size()));
            for (char& c : ending) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (ending == type.extension) {
                return type.mime;
            }
        }
    }
    return {};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string relativeTargetPath(std::string_view target) {
    if (target.empty() || target.front() == '/' || target.front() == '#' ||
        target.front() == '?' || target.find('\\') != std::string_view::npos) {
        return {};
    }
    // A scheme: letters, digits, '+', '-', '.' up to a ':' before any '/'.
    const auto colon = target.find(':');
    if (colon != std::string_view::npos && target.substr(0, colon).find('/') == std::string_view::npos) {
        return {};
    }
    std::string path;
    for (std::size_t i = 0; i < target.size(); ++i) {
        if (target[i] == '%' && i + 2 < target.size() &&
            hexValue(target[i + 1]) >= 0 && hexValue(target[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(target[i + 1]) * 16 + hexValue(target[i + 2]));
            i += 2;
        } else {
            path += target[i];
        }
    }
    return path.find('\0') == std::string::npos ? path : std::string();
}

std::string InlinePictures::addressOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kLargestInlinePicture) {
        m_cache.erase(path);
        return {};
    }
    Cached& cached = m_cache[path];
    const std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                  info.st_mtim.tv_nsec;
    if (cached.size == info.st_size && cached.modified == modified) {
        return cached.address;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    cached = {info.st_size, modified,
              in ? "data:" + std::string(mimeOf(path)) + ";base64," + base64Encode(bytes)
                 : std::string()};
    return cached.address;
}

std::string InlinePictures::apply(std::string_view markdown, const std::string& folder) {
    std::string out;
    out.reserve(markdown.size());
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
        const std::string_view target = markdown.substr(targetStart, targetEnd - targetStart);
        const std::string relative = relativeTargetPath(target);
        if (relative.empty() || mimeOf(relative).empty()) {
            continue;
        }
        const std::string address = addressOf(folder + "/" + relative);
        if (address.empty()) {
            continue;
        }
        out.append(markdown.substr(done, targetStart - done));
        out += address;
        done = targetEnd;
        start = targetEnd - 2 > start ? targetEnd - 2 : start;
    }
    out.append(markdown.substr(done));
    return out;
}

}  // namespace nivra
