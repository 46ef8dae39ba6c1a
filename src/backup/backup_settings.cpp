#include "backup/backup_settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "backup/backup_index.h"
#include "files/atomic_write.h"
#include "files/safe_names.h"

namespace nivra::backup {
namespace {

namespace fs = std::filesystem;

fs::path settingsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path folder;
    if (config != nullptr && *config == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        folder = fs::path(home) / ".config";
    } else {
        return {};
    }
    return folder / "nivra" / "backup.json";
}

}  // namespace

std::string rememberedFolder() {
    const fs::path file = settingsFile();
    const auto text = file.empty() ? std::nullopt : readWholeFile(file);
    if (!text) {
        return {};
    }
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
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    ::chmod(file.parent_path().c_str(), 0700);
    const nlohmann::json settings = {{"folder", folderUtf8}};
    return writeFileReplacing(
        file, settings.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace nivra::backup
