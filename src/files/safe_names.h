#pragma once

// File names made from texts the service gives (titles, notebook names, image addresses). Such
// a text must not be able to steer a file out of the folder it is meant for, onto a device name,
// or past the length a file system takes.

#include <filesystem>
#include <string>
#include <string_view>

namespace nivra {

// The longest name safeFileName gives, in bytes. File systems take 255; the rest is left for an
// extension, a " (2)" that makes a name unique and the atomic write's temporary name.
inline constexpr std::size_t kMaxSafeNameBytes = 180;

// A file name (UTF-8, without extension) made from a title (UTF-8):
// - path separators, the characters \ / : * ? " < > | and control characters become "_";
// - leading and trailing dots and spaces are removed;
// - a name the desktop systems reserve for devices (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, in any case, alone or before a dot) gets a "_" in front;
// - a name longer than kMaxSafeNameBytes is cut at a character boundary;
// - an empty result becomes "未命名".
std::string safeFileName(std::string_view titleUtf8);

// A path from UTF-8 text, whatever the platform's own encoding of paths.
std::filesystem::path utf8Path(std::string_view utf8);
std::string pathUtf8(const std::filesystem::path& path);

}  // namespace nivra
