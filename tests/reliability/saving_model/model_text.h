#pragma once

// Small helpers of the saving model: the program's texts it reacts to, reading files, finding
// and showing bytes.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "text/conversions.h"

namespace nivra::test {

inline constexpr const char* kCopySuffix = "（服务器版本）";
inline constexpr const char* kRecoveryQuestion = "发现未保存的内容";  // how the question begins
// Choices that drop a version: ours over the service's, or the other version over a draft.
inline constexpr const char* kOverwriting = "覆盖";
inline constexpr const char* kKeepingTheOtherVersion = "保留别处的版本";
inline constexpr const char* kAskReloadStart = "文件已被其他程序修改。是否重新载入";
inline constexpr const char* kAskOverwriteStart = "文件已被其他程序修改。是否用编辑器中的内容覆盖";

// Bytes as a message can show them: printable ASCII and whole UTF-8 characters as they are,
// any other byte as \xNN.
inline std::string escaped(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (bytes.size() > 200) {
        return escaped(bytes.substr(0, 200)) + "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = byte < 0x80    ? 1
                                   : byte >= 0xF0 ? 4
                                   : byte >= 0xE0 ? 3
                                   : byte >= 0xC2 ? 2
                                                  : 0;
        bool whole = length > 1 && i + length <= bytes.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            whole = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if ((length == 1 && byte >= 0x20 && byte < 0x7F) || whole) {
            out.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        ++i;
    }
    return out;
}

inline bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

inline bool startsWithGbk(const std::string& gbkText, const char* utf8) {
    return gbkText.starts_with(utf8ToGbk(utf8));
}

inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace nivra::test
