#pragma once

// The disk calls that decide whether a writer's bytes survive a crash: every file the program
// writes for the writer (drafts, local files, settings, backups) reaches the disk through
// disk(). The program's disk is the operating system's, call for call; a test may put another
// in its place to see which writes were flushed and which were not, and so cut the power
// between any two calls.
//
// The functions keep the POSIX signatures and error conventions (-1 and errno), so a caller
// reads like plain POSIX code.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace nivra {

class Disk {
public:
    virtual ~Disk() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int mkdir(const char* path, mode_t mode);
    virtual int fchmod(int fd, mode_t mode);
    virtual int ftruncate(int fd, off_t length);
    virtual int link(const char* from, const char* to);
    // A replaced file's owner and extended attributes (ACLs among them) carried to its new copy.
    virtual int fchown(int fd, uid_t owner, gid_t group);
    virtual int fsetxattr(int fd, const char* name, const void* value, std::size_t size);
};

// The disk in use: the operating system's unless a test replaced it.
Disk& disk();

// Tests: uses `replacement` (not owned) until the object ends. One at a time.
class ScopedDisk {
public:
    explicit ScopedDisk(Disk& replacement);
    ~ScopedDisk();
    ScopedDisk(const ScopedDisk&) = delete;
    ScopedDisk& operator=(const ScopedDisk&) = delete;
};

// Writes all the bytes, going on after short writes and interruptions. False with errno set
// when the disk refused.
bool writeAll(int fd, std::string_view bytes);

// Flushes the folder, so the renames and new names in it survive a power cut. False when it
// could not be opened or flushed (some file systems cannot flush a folder).
bool syncFolder(const char* path);

}  // namespace nivra
