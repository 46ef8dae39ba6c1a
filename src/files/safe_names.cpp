#include "files/safe_names.h"

#include <algorithm>
#include <array>
#include <cctype>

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

// Cuts before the character that would cross the limit: never inside a UTF-8 sequence.
void cutAtCharacter(std::string& name, std::size_t limit) {
    if (name.size() <= limit) {
        return;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
        --end;
    }
    name.resize(end);
}

// Dots and spaces at either end: a trailing dot or space is dropped by Windows, a leading dot
// hides the file and "." / ".." are the folder itself and its parent.
std::string trimDotsAndSpaces(const std::string& name) {
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of(". ") - first + 1);
}

}  // namespace

std::string safeFileName(std::string_view titleUtf8) {
    std::string name(titleUtf8);
    for (char& c : name) {
        if (isUnsafe(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    name = trimDotsAndSpaces(name);
    cutAtCharacter(name, kMaxSafeNameBytes - 1);  // room for the "_" of a device name
    name = trimDotsAndSpaces(name);
    if (name.empty()) {
        return std::string(kUnnamed);
    }
    if (isReservedDeviceName(name)) {
        name.insert(0, "_");
    }
    return name;
}

std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string pathUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace nivra
