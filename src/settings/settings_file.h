#pragma once

// settings.json in the program's config folder ($XDG_CONFIG_HOME/nivra): read once at start,
// written whole (0600) after each change. A damaged file is moved aside to
// settings.json.damaged, so the writer's next change does not destroy what someone may want
// to repair, and the program goes on with the defaults.

#include <filesystem>

#include "settings/settings.h"

namespace nivra {

enum class SettingsFileState {
    Missing,        // no file yet: the defaults
    Read,           // read (a newer version's file too)
    SomeValuesBad,  // read; some values were replaced by their defaults
    Damaged,        // unreadable as settings: the defaults; the file moved aside
    Unreadable,     // there but not a regular file we may read: the defaults, left as it is
};

struct LoadedSettings {
    Settings settings;
    SettingsFileState state = SettingsFileState::Missing;
};

// The file in the program's config folder; empty when there is no such folder.
std::filesystem::path settingsFilePath();

LoadedSettings loadSettings(const std::filesystem::path& file);
// Makes the folder (owner-only) when needed; false when nothing could be written.
bool saveSettings(const std::filesystem::path& file, const Settings& settings);

}  // namespace nivra
