#pragma once

// The file name a note is downloaded under. The title comes from the service, so it must not
// be able to steer the file out of the folder the user chose or onto a device name.

#include <string>
#include <string_view>

namespace nivra {

// A file name (UTF-8, without extension) made from the note's title (UTF-8):
// - path separators, the characters \ / : * ? " < > | and control characters become "_";
// - leading and trailing dots and spaces are removed;
// - a name the desktop systems reserve for devices (CON, PRN, AUX, NUL, COM1-COM9,
//   LPT1-LPT9, in any case, alone or before a dot) gets a "_" in front;
// - an empty result becomes "未命名".
std::string safeFileName(std::string_view titleUtf8);

}  // namespace nivra
