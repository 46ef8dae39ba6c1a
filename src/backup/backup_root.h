#pragma once

// Where a run writes inside the folder the writer chose. A folder the backup already keeps (its
// index.json says so) or an empty one is used as it is. A folder holding anything else gets the
// backup in a subfolder of its own, so that nothing the writer keeps there is ever taken for a
// file of the backup's: the first of "简书备份", "简书备份 (2)", ... that is missing, empty or
// already a backup.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nivra::backup {

inline constexpr std::string_view kSubfolderName = "简书备份";

struct BackupRoot {
    std::filesystem::path folder;  // exists when chosen
    std::string subfolder;         // its name inside the chosen folder; "" when it is that folder
};

// std::nullopt when no folder could be created or found there.
std::optional<BackupRoot> chooseBackupRoot(const std::filesystem::path& chosen);

}  // namespace nivra::backup
