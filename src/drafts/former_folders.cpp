#include "drafts/former_folders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <vector>

#include "drafts/draft_folder.h"
#include "files/disk.h"

namespace nivra {

namespace {

bool isFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// A move cut short after the link: the file already is in place under its own name.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return lstat(a.c_str(), &first) == 0 && lstat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The lock and half-written temporary drafts stay behind: neither is a draft.
std::vector<std::string> filesToMove(const std::string& folder) {
    std::vector<std::string> names;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return names;
    }
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.' || name.ends_with(".tmp")) {
            continue;
        }
        const std::string path = folder + "/" + std::string(name);
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.emplace_back(name);
        }
    }
    closedir(listing);
    return names;
}

// Links the file in under the first of its names that is free; a link never replaces a file.
// File systems without hard links get a rename, after a look that the name is free (both
// folders are locked, so no one of ours takes it meanwhile).
enum class Placed { AsItself, Aside, Failed };
Placed place(const std::string& from, const std::string& intoFolder, const std::string& name) {
    Disk& d = disk();
    const std::string names[] = {
        intoFolder + "/" + name,
        intoFolder + "/" + name + ".former-" +
            std::to_string(static_cast<long long>(std::time(nullptr))),
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string& to = names[i];
        if (d.link(from.c_str(), to.c_str()) == 0) {
            return i == 0 ? Placed::AsItself : Placed::Aside;
        }
        if (errno == EEXIST) {
            if (i == 0 && sameFile(from, to)) {
                return Placed::AsItself;
            }
            continue;
        }
        if (!exists(to) && d.rename(from.c_str(), to.c_str()) == 0) {
            return i == 0 ? Placed::AsItself : Placed::Aside;
        }
        return Placed::Failed;
    }
    return Placed::Failed;
}

}  // namespace

FormerFolderMove moveFormerDrafts(const std::string& formerPath, const std::string& intoPath) {
    FormerFolderMove result;
    if (formerPath.empty() || formerPath == intoPath || !isFolder(formerPath)) {
        return result;
    }
    // An earlier version still running on this account holds the lock and writes there.
    DraftFolder former(formerPath);
    if (!former.lock()) {
        result.inUse = true;
        return result;
    }
    std::vector<std::string> linked;
    for (const std::string& name : filesToMove(formerPath)) {
        const std::string from = formerPath + "/" + name;
        switch (place(from, intoPath, name)) {
            case Placed::AsItself:
                ++result.moved;
                linked.push_back(from);
                break;
            case Placed::Aside:
                ++result.moved;
                ++result.keptAside;
                linked.push_back(from);
                break;
            case Placed::Failed:
                result.complete = false;
                break;
        }
    }
    // The new names reach the disk before the old ones go.
    syncFolder(intoPath.c_str());
    for (const std::string& from : linked) {
        if (disk().unlink(from.c_str()) != 0 && errno != ENOENT) {
            result.complete = false;
        }
    }
    syncFolder(formerPath.c_str());
    return result;
}

}  // namespace nivra
