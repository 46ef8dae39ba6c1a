#pragma once

// Where an account's local store lives: $XDG_DATA_HOME/nivra/accounts/<account key>/store.sqlite.
// The key is the account's number when the service's user object gives one ("user-12345"): it
// stays when the writer renames themselves. Without it the key is a hash of the nickname
// ("nick-" and 16 hexadecimal digits), which keeps to plain file-name characters whatever the
// nickname holds.

#include <filesystem>
#include <string>
#include <string_view>

namespace nivra {

// "" when neither an id of digits nor a nickname is given.
std::string storeAccountKey(std::string_view accountId, std::string_view nickname);

// $XDG_DATA_HOME/nivra/accounts, the folder of every account's store; empty when the data
// folder cannot be found. Nothing is made on disk.
std::filesystem::path storesFolder();

// The store's file of that account; empty when the data folder cannot be found or the key is
// empty. Nothing is made on disk.
std::filesystem::path storeFilePath(std::string_view accountKey);

}  // namespace nivra
