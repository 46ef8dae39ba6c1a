#include "editing/download.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <random>

#include "text/conversions.h"

namespace nivra {
namespace {

constexpr std::string_view kUnnamed = "\xE6\x9C\xAA\xE5\x91\xBD\xE5\x90\x8D";  // 未命名

bool isUnsafe(unsigned char byte) {
    constexpr std::string_view kUnsafe = "\\/:*?\"<>|";
    return byte < 0x20 || byte == 0x7F ||
           kUnsafe.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool isReservedDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    for (const std::string_view device : kDevices) {
        if (equalsIgnoringCase(base, device)) {
            return true;
        }
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return equalsIgnoringCase(stem, "COM") || equalsIgnoringCase(stem, "LPT");
    }
    return false;
}

std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string safeFileName(std::string_view titleUtf8) {
    std::string name(titleUtf8);
    for (char& c : name) {
        if (isUnsafe(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) {
        return std::string(kUnnamed);
    }
    name = name.substr(first, name.find_last_not_of(". ") - first + 1);
    if (isReservedDeviceName(name)) {
        name.insert(0, "_");
    }
    return name;
}

std::filesystem::path downloadPath(std::string_view folder, std::string_view title) {
    return utf8Path(gbkToUtf8(folder)) / utf8Path(safeFileName(gbkToUtf8(title)) + ".md");
}

bool writeFileReplacing(const std::filesystem::path& target, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::random_device entropy;
    std::error_code error;
    for (int attempt = 0; attempt < 4; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", entropy());
        fs::path name = ".";
        name += target.filename();
        name += suffix;
        const fs::path temporary = target.parent_path() / name;
        if (fs::exists(temporary, error)) {
            continue;
        }
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) {
            fs::remove(temporary, error);
            return false;
        }
        fs::rename(temporary, target, error);
        if (error) {
            fs::remove(temporary, error);
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace nivra
