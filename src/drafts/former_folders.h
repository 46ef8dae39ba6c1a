#pragma once

// Drafts where earlier versions of the program kept them: one folder per account named by a
// hash of the writer's nickname. A nickname is the writer's to change, so those folders are
// found only under the nickname the service shows now; each sign-in moves what such a folder
// holds into the account's own folder (accountFolderName, keyed by the account's id), where
// the journal lists and offers it like any other draft.

#include <cstddef>
#include <string>
#include <string_view>

#include "folders/account_folder.h"  // nicknameFolderName

namespace nivra {

struct FormerFolderMove {
    std::size_t moved = 0;      // files now in the account's folder under their own names
    std::size_t keptAside = 0;  // of those, files whose name the account's folder already had
    bool inUse = false;         // another process holds the former folder: nothing was moved
    bool complete = true;       // false when a file could not be moved (it stays where it was)
};

// Moves every file of `formerPath` but its lock and unfinished temporary files into
// `intoPath`, under the former folder's lock. A name `intoPath` already has is never
// replaced: the former file comes in under "<name>.former-<seconds since the epoch>", beside
// the drafts set aside. Each file is linked into place before its old name goes, so a crash at
// any point leaves it under one name or both. Nothing happens when `formerPath` is no folder.
FormerFolderMove moveFormerDrafts(const std::string& formerPath, const std::string& intoPath);

}  // namespace nivra
