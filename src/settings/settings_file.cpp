/*
 * Connects the settings' text form with the disk. loadSettings reads the file, hands its text to
 * parseSettings and translates the outcome into a file state; in every case the caller gets usable
 * settings, the defaults if need be. saveSettings prepares the folder first, then replaces the
 * file with the output of settingsText.
 */
#include "settings/settings_file.h"

#include <system_error>

#include "files/atomic_write.h"
#include "files/disk.h"
#include "files/regular_file.h"
#include "folders/program_folders.h"

namespace nivra {

namespace fs = std::filesystem;

fs::path settingsFilePath() {
    const fs::path folder = programFolder(ProgramFolder::Config);
    return folder.empty() ? fs::path() : folder / "settings.json";
}

LoadedSettings loadSettings(const fs::path& file) {
    LoadedSettings loaded;
    std::error_code error;
    // symlink_status looks at the name itself, so a link whose target is gone counts as there and
    // is not reported as Missing. The error_code form keeps a failed look from throwing.
    if (file.empty() || !fs::exists(fs::symlink_status(file, error))) {
        return loaded;
    }
    // Far above any file this program writes; a larger one is not read into memory.
    const auto text = readWholeFile(file.string(), 1 << 20);
    if (!text) {
        loaded.state = SettingsFileState::Unreadable;
        return loaded;
    }
    const ParsedSettings parsed = parseSettings(*text);
    loaded.settings = parsed.settings;
    switch (parsed.reading) {
        case SettingsReading::Read:
            loaded.state = SettingsFileState::Read;
            break;
        case SettingsReading::SomeValuesBad:
            loaded.state = SettingsFileState::SomeValuesBad;
            break;
        case SettingsReading::Damaged: {
            loaded.state = SettingsFileState::Damaged;
            // concat adds to the name without a separator, so settings.json becomes
            // settings.json.damaged in the same folder.
            const fs::path aside = fs::path(file).concat(".damaged");
            disk().rename(file.c_str(), aside.c_str());
            break;
        }
    }
    return loaded;
}

bool saveSettings(const fs::path& file, const Settings& settings) {
    if (file.empty() || preparePrivateFolder(file.parent_path()) != FolderProblem::None) {
        return false;
    }
    return writeFileReplacing(file, settingsText(settings));
}

}  // namespace nivra
