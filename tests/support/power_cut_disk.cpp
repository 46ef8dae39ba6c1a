#include "support/power_cut_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

namespace nivra::test {

namespace fs = std::filesystem;

namespace {

std::string readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string folderOf(const std::string& path) {
    return fs::path(path).parent_path().string();
}

}  // namespace

PowerCutDisk::PowerCutDisk(fs::path root) : m_root(fs::absolute(root).lexically_normal().string()) {
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        if (entry.is_regular_file()) {
            const int file = m_nextFile++;
            m_names[entry.path().string()] = file;
            m_flushedBytes[file] = readWhole(entry.path());
        }
    }
    m_flushedNames = m_names;
}

void PowerCutDisk::cutAfter(int calls) {
    std::lock_guard lock(m_mutex);
    m_budget = calls;
}

int PowerCutDisk::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

bool PowerCutDisk::cut() const {
    std::lock_guard lock(m_mutex);
    return m_cut;
}

bool PowerCutDisk::powered() {
    if (m_cut || m_budget == 0) {
        m_cut = true;
        errno = EIO;
        return false;
    }
    if (m_budget > 0) {
        --m_budget;
    }
    ++m_calls;
    return true;
}

bool PowerCutDisk::below(const std::string& path) const {
    return path.starts_with(m_root + "/");
}

int PowerCutDisk::open(const char* path, int flags, mode_t mode) {
    std::lock_guard lock(m_mutex);
    if (!powered()) {
        return -1;
    }
    const int fd = ::open(path, flags, mode);
    if (fd < 0) {
        return fd;
    }
    const std::string name = fs::absolute(path).lexically_normal().string();
    if ((flags & O_DIRECTORY) != 0) {
        m_openFolders[fd] = name;
    } else if (below(name)) {
        auto [it, made] = m_names.try_emplace(name, 0);
        if (made || it->second == 0) {
            it->second = m_nextFile++;  // a new file: nothing of it is flushed yet
        }
        m_openFiles[fd] = it->second;
    }
    return fd;
}

ssize_t PowerCutDisk::write(int fd, const void* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    return powered() ? ::write(fd, data, size) : -1;
}

int PowerCutDisk::fsync(int fd) {
    std::lock_guard lock(m_mutex);
    if (!powered()) {
        return -1;
    }
    if (const auto folder = m_openFolders.find(fd); folder != m_openFolders.end()) {
        // The folder's names, as they stand, are what a cut keeps of it.
        std::erase_if(m_flushedNames,
                      [&](const auto& entry) { return folderOf(entry.first) == folder->second; });
        for (const auto& [name, file] : m_names) {
            if (folderOf(name) == folder->second) {
                m_flushedNames[name] = file;
            }
        }
    } else if (const auto file = m_openFiles.find(fd); file != m_openFiles.end()) {
        m_flushedBytes[file->second] = readWhole("/proc/self/fd/" + std::to_string(fd));
    }
    return ::fsync(fd);
}

int PowerCutDisk::close(int fd) {
    std::lock_guard lock(m_mutex);
    m_openFiles.erase(fd);
    m_openFolders.erase(fd);
    // A descriptor is let go also after the cut, so the test does not run out of them.
    const int result = ::close(fd);
    return powered() ? result : -1;
}

int PowerCutDisk::rename(const char* from, const char* to) {
    std::lock_guard lock(m_mutex);
    if (!powered()) {
        return -1;
    }
    const int result = ::rename(from, to);
    const std::string a = fs::absolute(from).lexically_normal().string();
    const std::string b = fs::absolute(to).lexically_normal().string();
    if (result == 0 && below(a)) {
        const auto it = m_names.find(a);
        if (it != m_names.end()) {
            m_names[b] = it->second;
            m_names.erase(a);
        }
    }
    return result;
}

int PowerCutDisk::unlink(const char* path) {
    std::lock_guard lock(m_mutex);
    if (!powered()) {
        return -1;
    }
    const int result = ::unlink(path);
    if (result == 0) {
        m_names.erase(fs::absolute(path).lexically_normal().string());
    }
    return result;
}

int PowerCutDisk::mkdir(const char* path, mode_t mode) {
    std::lock_guard lock(m_mutex);
    return powered() ? ::mkdir(path, mode) : -1;
}

int PowerCutDisk::fchmod(int fd, mode_t mode) {
    std::lock_guard lock(m_mutex);
    return powered() ? ::fchmod(fd, mode) : -1;
}

int PowerCutDisk::ftruncate(int fd, off_t length) {
    std::lock_guard lock(m_mutex);
    return powered() ? ::ftruncate(fd, length) : -1;
}

int PowerCutDisk::link(const char* from, const char* to) {
    std::lock_guard lock(m_mutex);
    if (!powered()) {
        return -1;
    }
    const int result = ::link(from, to);
    const auto it = m_names.find(fs::absolute(from).lexically_normal().string());
    if (result == 0 && it != m_names.end()) {
        m_names[fs::absolute(to).lexically_normal().string()] = it->second;
    }
    return result;
}

void PowerCutDisk::restore(Names names) {
    std::lock_guard lock(m_mutex);
    std::vector<fs::path> present;
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        if (!entry.is_directory()) {
            present.push_back(entry.path());
        }
    }
    for (const auto& path : present) {
        fs::remove(path);
    }
    for (const auto& [name, file] : names == Names::AllKept ? m_names : m_flushedNames) {
        const auto bytes = m_flushedBytes.find(file);
        std::ofstream(name, std::ios::binary)
            << (bytes == m_flushedBytes.end() ? std::string() : bytes->second);
    }
}

}  // namespace nivra::test
