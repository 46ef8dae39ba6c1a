#pragma once

// Where an account's local store lives: $XDG_DATA_HOME/nivra/accounts/<account key>/store.sqlite,
// the key being the account's folder name (folders/account_folder.h), the name its drafts are
// kept under too.

#include <filesystem>
#include <string>
#include <string_view>

namespace nivra {

// $XDG_DATA_HOME/nivra/accounts, the folder of every account's store; empty when the data
// folder cannot be found. Nothing is made on disk.
std::filesystem::path storesFolder();

// The store's file of that account; empty when the data folder cannot be found or the key is
// empty. Nothing is made on disk.
std::filesystem::path storeFilePath(std::string_view accountKey);

}  // namespace nivra
