#pragma once

// The files opened last, newest first, kept in $XDG_CONFIG_HOME/nivra/recent-files (one path a
// line; the folder 0700, the file 0600, written atomically).

#include <cstddef>
#include <string>
#include <vector>

namespace nivra {

inline constexpr std::size_t kRecentFileCount = 10;

// $XDG_CONFIG_HOME/nivra/recent-files, or ~/.config/nivra/recent-files when the variable is
// unset or not absolute; "" when neither gives a folder.
std::string recentFilesPath();

// The list after `path` was opened: it comes first, once, and at most kRecentFileCount stay.
std::vector<std::string> withOpened(std::vector<std::string> list, const std::string& path);

// The list kept in the file (empty when there is none); lines that are not absolute paths are
// skipped.
std::vector<std::string> loadRecentFiles(const std::string& file);
bool storeRecentFiles(const std::string& file, const std::vector<std::string>& list);

}  // namespace nivra
