/*
 * Finds the program's own files by building short lists of candidate folders and probing them. The
 * installed locations are compiled in as relative paths and joined to a program folder that the
 * caller passes in; runningProgramFolder can supply it. firstHolding then walks such a list in
 * order, so an earlier folder wins.
 */
#include "program_files/program_files.h"

#include <system_error>

namespace nivra {

std::string_view installedEngineFolder() {
    return NIVRA_INSTALLED_ENGINE_FOLDER;
}

std::string_view installedPagesFolder() {
    return NIVRA_INSTALLED_PAGES_FOLDER;
}

namespace {

// `folder` joined with a relative path, with "a/b/../c" reduced, so messages name real places.
std::filesystem::path under(const std::filesystem::path& folder, std::string_view relative) {
    // Reduced as text, without touching the disk: /x/bin with ../lib/y gives /x/lib/y even if
    // neither exists.
    return (folder / std::filesystem::path(relative)).lexically_normal();
}

}  // namespace

std::vector<std::filesystem::path> engineFolders(const std::filesystem::path& programFolder) {
    return {programFolder, under(programFolder, installedEngineFolder())};
}

std::vector<std::filesystem::path> pagesFolders(const std::filesystem::path& programFolder) {
    return {programFolder / kPagesFolderName, under(programFolder, installedPagesFolder())};
}

std::filesystem::path firstHolding(const std::vector<std::filesystem::path>& folders,
                                   std::string_view probe) {
    for (const std::filesystem::path& folder : folders) {
        std::error_code ignored;
        // With an error code, a folder that is missing or unreadable counts as not holding the
        // file instead of throwing.
        if (std::filesystem::is_regular_file(folder / probe, ignored)) {
            return folder;
        }
    }
    return folders.empty() ? std::filesystem::path() : folders.front();
}

std::filesystem::path runningProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

}  // namespace nivra
