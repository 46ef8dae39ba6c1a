#pragma once

// The file name a note is downloaded under. The title comes from the service, so it must not
// be able to steer the file out of the folder the user chose or onto a device name.

#include <filesystem>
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

// Where a note with this title (program text) is downloaded in the chosen folder (program
// text): the folder, then safeFileName of the title with ".md".
std::filesystem::path downloadPath(std::string_view folder, std::string_view title);

// Writes the bytes to a new file beside `target` (created exclusively, flushed to the disk)
// and renames it into place, so an existing file is either replaced whole or left as it was,
// even across a crash; a replaced file keeps its permissions, and a link at `target` is
// replaced rather than followed. False when anything failed; no temporary file is left
// behind then.
bool writeFileReplacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace nivra
