#include "local_files/recent_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "folders/program_folders.h"
#include "local_files/local_file.h"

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
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line) && list.size() < kRecentFileCount) {
        if (!line.empty() && line.front() == '/' &&
            std::find(list.begin(), list.end(), line) == list.end()) {
            list.push_back(line);
        }
    }
    return list;
}

bool storeRecentFiles(const std::string& file, const std::vector<std::string>& list) {
    const auto slash = file.rfind('/');
    if (file.empty() || slash == std::string::npos || preparePrivateFolder(file.substr(0, slash)) != FolderProblem::None) {
        return false;
    }
    std::string bytes;
    for (const std::string& path : list) {
        // A line break inside a name would split it in two on reading.
        if (path.find('\n') == std::string::npos) {
            bytes += path + "\n";
        }
    }
    // The list's own file: private, whatever the umask would give a new one.
    struct stat info {};
    if (stat(file.c_str(), &info) == 0 && (info.st_mode & 077) != 0) {
        chmod(file.c_str(), 0600);
    }
    const mode_t mask = umask(077);
    const FileProblem written = writeFileAtomically(file, bytes);
    umask(mask);
    return written == FileProblem::None;
}

}  // namespace nivra
