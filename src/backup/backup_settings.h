#pragma once

// The folder the last backup went to, remembered between runs in the program's settings
// ($XDG_CONFIG_HOME/nivra/backup.json, or ~/.config/nivra/backup.json).

#include <string>

namespace nivra::backup {

// UTF-8; "" when none is remembered.
std::string rememberedFolder();
// Remembers it; false when the settings could not be written.
bool rememberFolder(const std::string& folderUtf8);

}  // namespace nivra::backup
