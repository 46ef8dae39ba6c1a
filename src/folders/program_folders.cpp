#include "folders/program_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "files/disk.h"

namespace nivra {

namespace {

struct FolderRule {
    ProgramFolder kind;
    const char* variable;
    const char* underHome;
};

constexpr FolderRule kRules[] = {
    {ProgramFolder::State, "XDG_STATE_HOME", ".local/state"},
    {ProgramFolder::Config, "XDG_CONFIG_HOME", ".config"},
    {ProgramFolder::Data, "XDG_DATA_HOME", ".local/share"},
};

bool absolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

// Makes the folder unless it exists; a new one's name is flushed with its parent, so the files
// written into it later do not vanish with it in a power cut. False when making it failed.
bool makeOne(const std::filesystem::path& folder) {
    if (disk().mkdir(folder.c_str(), 0700) == 0) {
        syncFolder(folder.parent_path().c_str());
        return true;
    }
    return errno == EEXIST;
}

}  // namespace

std::filesystem::path programFolder(ProgramFolder kind) {
    for (const FolderRule& rule : kRules) {
        if (rule.kind != kind) {
            continue;
        }
        if (const char* base = std::getenv(rule.variable); absolute(base)) {
            return std::filesystem::path(base) / "nivra";
        }
        if (const char* home = std::getenv("HOME"); absolute(home)) {
            return std::filesystem::path(home) / rule.underHome / "nivra";
        }
    }
    return {};
}

FolderProblem preparePrivateFolder(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) {
        return FolderProblem::NotAbsolute;
    }
    // The folders above are made as needed; one that exists may be a link (a home folder on
    // another disk), only the program's own folder may not.
    std::filesystem::path partial = "/";
    for (const auto& part : folder.relative_path()) {
        partial /= part;
        if (!makeOne(partial)) {
            return FolderProblem::CannotMake;
        }
    }
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return FolderProblem::NotAFolder;
    }
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
        return FolderProblem::CannotRestrict;
    }
    return ::access(folder.c_str(), R_OK | W_OK | X_OK) == 0 ? FolderProblem::None
                                                             : FolderProblem::NoAccess;
}

const char* folderProblemText(FolderProblem problem) {
    static constexpr std::pair<FolderProblem, const char*> kTexts[] = {
        {FolderProblem::None, "is usable"},
        {FolderProblem::NotAbsolute, "is not an absolute path"},
        {FolderProblem::CannotMake, "cannot be created"},
        {FolderProblem::NotAFolder, "is not a folder"},
        {FolderProblem::CannotRestrict, "cannot be made owner-only"},
        {FolderProblem::NoAccess, "is not readable and writable"},
    };
    for (const auto& [kind, text] : kTexts) {
        if (kind == problem) {
            return text;
        }
    }
    return "cannot be used";
}

}  // namespace nivra
