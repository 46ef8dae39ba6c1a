/*
 * Lists, creates, moves and cleans up the entries of a backup folder, reporting failure through
 * return values instead of exceptions for file-system errors. Both retire and renameAll take a
 * snapshot with namesIn to pick a free name, then leave the last word to renameNoReplace, which
 * checks the target again in case the snapshot has gone stale.
 */
#include "backup/folder_moves.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "backup/backup_index.h"
#include "files/atomic_write.h"
#include "files/safe_names.h"

namespace nivra::backup {
namespace fs = std::filesystem;

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    // An error ends the loop, so a folder that fails midway gives only the names read so far.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.insert(pathUtf8(it->path().filename()));
    }
    return names;
}

bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // These two mean that the file system lacks the flag or the kernel lacks the call. Any other
    // error, such as an existing target, is final.
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system that cannot refuse by itself: look first. Only a program writing the same
    // name in the same instant could still be replaced.
    std::error_code error;
    // A status that cannot be read has the type none, not not_found, so doubt counts as occupied.
    if (fs::symlink_status(to, error).type() != fs::file_type::not_found) {
        return false;
    }
    fs::rename(from, to, error);
    return !error;
}

bool ensureRealFolder(const fs::path& path) {
    std::error_code error;
    if (fs::symlink_status(path, error).type() == fs::file_type::not_found) {
        // Another thread may create it at the same moment: what counts is what is there after.
        fs::create_directory(path, error);
    }
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool createNewFolder(const fs::path& path) {
    std::error_code error;
    return fs::create_directory(path, error) && !error;
}

bool retire(const fs::path& folder, const std::string& name) {
    const fs::path deleted = folder / std::string(kDeletedFolder);
    if (!ensureRealFolder(deleted)) {
        return false;
    }
    std::set<std::string> taken;
    for (const std::string& existing : namesIn(deleted)) {
        taken.insert(nameKey(existing));
    }
    // Tries the plain name first, then numbers from 2 up; names that share a nameKey count as the
    // same name.
    std::string target = name;
    for (int n = 2; taken.contains(nameKey(target)); ++n) {
        target = numberedName(name, n);
    }
    return renameNoReplace(folder / utf8Path(name), deleted / utf8Path(target));
}

RenameOutcome renameAll(const fs::path& folder, const std::vector<PlannedItem>& items) {
    RenameOutcome outcome;
    std::set<std::string> present = namesIn(folder);
    std::vector<std::pair<const PlannedItem*, fs::path>> moving;
    for (const PlannedItem& item : items) {
        if (!item.renamed()) {
            continue;
        }
        // The temporary name must be free too: the writer may keep a file of any name.
        std::string name = ".renaming-" + item.id;
        for (int n = 2; present.contains(name); ++n) {
            name = ".renaming-" + item.id + "-" + std::to_string(n);
        }
        present.insert(name);
        const fs::path temporary = folder / utf8Path(name);
        if (renameNoReplace(folder / utf8Path(item.previousFile), temporary)) {
            moving.emplace_back(&item, temporary);
        } else {
            // The file has not moved, so it still holds its old name. An item that wants this name
            // fails in the second loop and falls back there.
            outcome.keptOldName.insert(item.id);
        }
    }
    // For a swap of a.md and b.md, the loop above has parked both files, so both targets are free
    // here.
    for (const auto& [item, temporary] : moving) {
        if (renameNoReplace(temporary, folder / utf8Path(item->file))) {
            continue;
        }
        if (renameNoReplace(temporary, folder / utf8Path(item->previousFile))) {
            outcome.keptOldName.insert(item->id);
        } else {
            outcome.lost.insert(item->id);
        }
    }
    return outcome;
}

void removeLeftovers(const fs::path& folder, const std::set<std::string>& ours) {
    // For ".index.json.01234567.tmp", 24 characters, substr takes 10 from position 1 and gives
    // "index.json", the name looked up in ours.
    constexpr std::size_t kAround = 14;  // "." before the name, ".01234567.tmp" after it
    for (const std::string& name : namesIn(folder)) {
        if (!isAtomicWriteLeftover(name) || !ours.contains(name.substr(1, name.size() - kAround))) {
            continue;
        }
        const fs::path path = folder / utf8Path(name);
        std::error_code error;
        if (fs::symlink_status(path, error).type() == fs::file_type::regular) {
            fs::remove(path, error);
        }
    }
}

}  // namespace nivra::backup
