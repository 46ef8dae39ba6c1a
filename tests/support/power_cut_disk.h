#pragma once

// A disk (files/disk.h) for power-cut tests: every call goes to the real file system, and the
// disk keeps, for the files below one folder, what a power cut would leave of them: each file's
// bytes as of its last fsync, and each name as of its folder's last fsync. The power can be cut
// after any number of calls: later calls fail with EIO and change nothing. restore() then
// rewrites the folder as the machine would find it on the next start, either keeping only
// what was flushed, or also keeping every name made since (a file system that commits a rename
// before the data renamed, as XFS and ext4 mounted noauto_da_alloc may), with the bytes that
// were flushed under each.
//
// Folders count as made for good at once; files below the folder when the disk is made count
// as flushed. Files opened through other calls than the disk's (a lock file) are left out.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "files/disk.h"

namespace nivra::test {

class PowerCutDisk : public Disk {
public:
    explicit PowerCutDisk(std::filesystem::path root);

    // The power goes after this many more calls.
    void cutAfter(int calls);
    // Calls made so far (counted while the power was on).
    int calls() const;
    bool cut() const;

    enum class Names { AsFlushed, AllKept };
    // Rewrites the folder's files as the next start finds them.
    void restore(Names names);

    int open(const char* path, int flags, mode_t mode) override;
    ssize_t write(int fd, const void* data, std::size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(const char* from, const char* to) override;
    int unlink(const char* path) override;
    int mkdir(const char* path, mode_t mode) override;
    int fchmod(int fd, mode_t mode) override;
    int ftruncate(int fd, off_t length) override;
    int link(const char* from, const char* to) override;

private:
    // False when the power is gone (errno is then EIO).
    bool powered();
    bool below(const std::string& path) const;

    const std::string m_root;
    mutable std::mutex m_mutex;
    int m_budget = -1;  // calls left before the cut; -1: no cut planned
    int m_calls = 0;
    bool m_cut = false;
    int m_nextFile = 1;
    std::map<std::string, int> m_names;         // path -> file, as the program sees them
    std::map<std::string, int> m_flushedNames;  // path -> file, as a cut keeps them
    std::map<int, std::string> m_flushedBytes;  // file -> bytes as of its last fsync
    std::map<int, int> m_openFiles;             // descriptor -> file (0 for a folder)
    std::map<int, std::string> m_openFolders;   // descriptor -> folder path
};

}  // namespace nivra::test
