#include "backup/backup_root.h"

#include "backup/backup_index.h"
#include "backup/backup_plan.h"
#include "files/regular_file.h"
#include "files/safe_names.h"

namespace nivra::backup {
namespace fs = std::filesystem;

namespace {

// Tried names stop here: a folder with this many others of the name is not one to fill.
constexpr int kMostSubfolders = 100;

bool isRealFolder(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool isEmptyFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_empty(path, error) && !error;
}

// The folder's own index.json, a file (not a link) that reads as the account's index.
bool keptByTheBackup(const fs::path& folder) {
    const fs::path index = folder / std::string(kIndexFile);
    std::error_code error;
    if (fs::symlink_status(index, error).type() != fs::file_type::regular) {
        return false;
    }
    const std::optional<std::string> text = readWholeFile(index);
    return text && accountIndexFromJson(*text).has_value();
}

}  // namespace

std::optional<BackupRoot> chooseBackupRoot(const fs::path& chosen) {
    std::error_code error;
    fs::create_directories(chosen, error);
    if (!fs::is_directory(chosen, error)) {
        return std::nullopt;
    }
    if (keptByTheBackup(chosen) || isEmptyFolder(chosen)) {
        return BackupRoot{chosen, {}};
    }
    const std::string base(kSubfolderName);
    for (int n = 1; n <= kMostSubfolders; ++n) {
        const std::string name = n == 1 ? base : numberedName(base, n);
        const fs::path folder = chosen / utf8Path(name);
        if (fs::symlink_status(folder, error).type() == fs::file_type::not_found &&
            fs::create_directory(folder, error)) {
            return BackupRoot{folder, name};
        }
        if (isRealFolder(folder) && (keptByTheBackup(folder) || isEmptyFolder(folder))) {
            return BackupRoot{folder, name};
        }
    }
    return std::nullopt;
}

}  // namespace nivra::backup
