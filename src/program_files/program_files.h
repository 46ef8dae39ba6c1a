#pragma once

// Where the program's own files lie. In a build tree they are beside the executable
// (build/<preset>/src/gui: libnivra_engine.so and public/); installed they are in folders
// given relative to the executable's folder (bin/ -> ../lib/nivra, ../share/nivra/public), so
// an installed tree works wherever it is unpacked and no environment variable is needed.

#include <filesystem>
#include <string_view>
#include <vector>

namespace nivra {

// The folder the pages (nav.html, index.html and their libraries) are kept in.
inline constexpr std::string_view kPagesFolderName = "public";

// The two installed folders, relative to the program's folder.
std::string_view installedEngineFolder();
std::string_view installedPagesFolder();

// The folders that may hold the engine library, in the order they are tried: the program's
// own folder, then the installed engine folder.
std::vector<std::filesystem::path> engineFolders(const std::filesystem::path& programFolder);

// The folders that may be the pages folder, in the same order.
std::vector<std::filesystem::path> pagesFolders(const std::filesystem::path& programFolder);

// The first folder that holds a file named `probe`; the first folder when none does (so a
// missing file is reported at the place a build tree keeps it). Empty for no folders.
std::filesystem::path firstHolding(const std::vector<std::filesystem::path>& folders,
                                   std::string_view probe);

// The running program's folder (from /proc/self/exe); empty when it cannot be read.
std::filesystem::path runningProgramFolder();

}  // namespace nivra
