/*
 * Joins the data folder, the account key and the file name into the store's path, passing an empty
 * folder on as an empty path.
 */
#include "store/account_key.h"

#include "folders/program_folders.h"

namespace nivra {

std::filesystem::path storesFolder() {
    const std::filesystem::path data = programFolder(ProgramFolder::Data);
    return data.empty() ? data : data / "accounts";
}

std::filesystem::path storeFilePath(std::string_view accountKey) {
    const std::filesystem::path folder = storesFolder();
    if (folder.empty() || accountKey.empty()) {
        return {};
    }
    return folder / std::string(accountKey) / "store.sqlite";
}

}  // namespace nivra
