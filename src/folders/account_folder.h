#pragma once

// The folder name of one account's own files, kept under the state folder's drafts and the
// data folder's account stores alike: "user-" and the account's id as the service numbers it.
// The id, unlike the nickname, stays the account's for good, so a renamed writer keeps their
// drafts and their store. An id that is no plain number is hashed into a plain file name, so
// whatever a page gives never becomes a path.

#include <string>
#include <string_view>

namespace nivra {

std::string accountFolderName(std::string_view accountId);

// The folder name earlier versions gave an account's drafts: "account-" and 16 hexadecimal
// digits of a hash (64-bit FNV-1a, the same on every machine) of the nickname, program text.
std::string nicknameFolderName(std::string_view nickname);

}  // namespace nivra
