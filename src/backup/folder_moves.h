#pragma once

// The file-system steps of a backup run inside a folder it keeps. None of them replaces or
// removes anything the run did not make: every rename refuses a target that exists, so a name
// the writer took meanwhile (or that the plan could not know of) makes the step fail instead of
// losing the writer's file.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_plan.h"

namespace nivra::backup {

// The names in the folder now (UTF-8); nothing when it does not exist.
std::set<std::string> namesIn(const std::filesystem::path& folder);

// Renames `from` to `to` unless something (a file, folder or link, dangling or not) is at `to`.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// A real folder at `path`, created when missing; false when something else is there, such as a
// link that could lead the backup out of the chosen folder.
bool ensureRealFolder(const std::filesystem::path& path);

// Creates the folder; false when anything already has the name (then it is not the backup's).
bool createNewFolder(const std::filesystem::path& path);

// Moves the file or folder `name` of `folder` into folder/deleted/, under a name not taken there.
bool retire(const std::filesystem::path& folder, const std::string& name);

struct RenameOutcome {
    std::set<std::string> keptOldName;  // ids of items whose rename failed
    // Ids of items whose rename failed and whose old name another item took meanwhile: their
    // file is left under a temporary name, and the item must not be recorded in this run.
    std::set<std::string> lost;
};

// Renames the planned items in two steps through temporary names, so items that swap names
// never overwrite each other.
RenameOutcome renameAll(const std::filesystem::path& folder, const std::vector<PlannedItem>& items);

// Removes leftovers of atomic writes an earlier run could not finish: plain files named for an
// unfinished write of a file in `ours`. Any other hidden name that looks like one belongs to
// whoever made it.
void removeLeftovers(const std::filesystem::path& folder, const std::set<std::string>& ours);

}  // namespace nivra::backup
