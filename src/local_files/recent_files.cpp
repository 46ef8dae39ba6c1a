#include "local_files/recent_files.h"

#include <algorithm>

#include "files/atomic_write.h"
#include "files/regular_file.h"
#include "folders/program_folders.h"

namespace nivra {

std::string recentFilesPath() {
    const std::filesystem::path config = programFolder(ProgramFolder::Config);
    return config.empty() ? std::string() : (config / "recent-files").string();
}

std::vector<std::string> withOpened(std::vector<std::string> list, const std::string& path) {
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > kRecentFileCount) {
        list.resize(kRecentFileCount);
    }
    return list;
}

std::vector<std::string> loadRecentFiles(const std::string& file) {
    std::vector<std::string> list;
    const std::string bytes = readWholeFile(file).value_or(std::string());
    for (std::size_t at = 0; at < bytes.size() && list.size() < kRecentFileCount;) {
        const std::size_t end = std::min(bytes.find('\n', at), bytes.size());
        const std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.front() == '/' &&
            std::find(list.begin(), list.end(), line) == list.end()) {
            list.push_back(line);
        }
    }
    return list;
}

bool storeRecentFiles(const std::string& file, const std::vector<std::string>& list) {
    const auto slash = file.rfind('/');
    if (file.empty() || slash == std::string::npos ||
        preparePrivateFolder(file.substr(0, slash)) != FolderProblem::None) {
        return false;
    }
    std::string bytes;
    for (const std::string& path : list) {
        // A line break inside a name would split it in two on reading.
        if (path.find('\n') == std::string::npos) {
            bytes += path + "\n";
        }
    }
    // The list's own file: private (0600), whatever the umask or the file it replaces. A
    // link (a settings folder kept elsewhere) stays a link.
    WriteOptions options;
    options.throughSymlink = true;
    return writeFile(file, bytes, options).written();
}

}  // namespace nivra
