/*
 * Keeps one folder path in a small JSON file under the program's config folder. When reading, a
 * missing config folder, an unreadable file and a value of the wrong type all count as nothing
 * remembered; writing reports failure as false.
 */
#include "backup/backup_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "backup/backup_index.h"
#include "files/atomic_write.h"
#include "files/regular_file.h"
#include "files/safe_names.h"
#include "folders/program_folders.h"

namespace nivra::backup {
namespace {

namespace fs = std::filesystem;

fs::path settingsFile() {
    const fs::path config = programFolder(ProgramFolder::Config);
    return config.empty() ? fs::path() : config / "backup.json";
}

}  // namespace

std::string rememberedFolder() {
    const fs::path file = settingsFile();
    const auto text = file.empty() ? std::nullopt : readWholeFile(file);
    if (!text) {
        return {};
    }
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object, so
    // the check below turns it away.
    const auto settings = nlohmann::json::parse(*text, nullptr, false);
    if (!settings.is_object() || !settings.contains("folder") || !settings["folder"].is_string()) {
        return {};
    }
    return settings["folder"].get<std::string>();
}

bool rememberFolder(const std::string& folderUtf8) {
    const fs::path file = settingsFile();
    if (file.empty()) {
        return false;
    }
    if (preparePrivateFolder(file.parent_path()) != FolderProblem::None) {
        return false;
    }
    // The replace handler writes U+FFFD for bytes that are not UTF-8, where the default one would
    // throw.
    const nlohmann::json settings = {{"folder", folderUtf8}};
    return writeFileReplacing(
        file, settings.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace nivra::backup
