/*
 * Hands each Disk method to the system call of the same name and chooses the Disk in use. disk()
 * looks for a replacement at every call and otherwise returns one shared system disk. writeAll and
 * syncFolder go through it as well, so a replacement sees their calls.
 */
#include "files/disk.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace nivra {

int Disk::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t Disk::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int Disk::fsync(int fd) {
    return ::fsync(fd);
}
int Disk::close(int fd) {
    return ::close(fd);
}
int Disk::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int Disk::unlink(const char* path) {
    return ::unlink(path);
}
int Disk::mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
int Disk::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int Disk::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int Disk::link(const char* from, const char* to) {
    return ::link(from, to);
}
int Disk::fchown(int fd, uid_t owner, gid_t group) {
    return ::fchown(fd, owner, group);
}
int Disk::fsetxattr(int fd, const char* name, const void* value, std::size_t size) {
    // Flags 0 sets the attribute whether or not the file has it already.
    return ::fsetxattr(fd, name, value, size, 0);
}

namespace {

Disk& systemDisk() {
    static Disk disk;
    return disk;
}

// Release and acquire let a thread that sees the pointer also see the finished object behind it.
std::atomic<Disk*> replacement{nullptr};

}  // namespace

Disk& disk() {
    Disk* replaced = replacement.load(std::memory_order_acquire);
    return replaced != nullptr ? *replaced : systemDisk();
}

ScopedDisk::ScopedDisk(Disk& use) {
    replacement.store(&use, std::memory_order_release);
}

ScopedDisk::~ScopedDisk() {
    // Goes back to the system's disk, not to an earlier replacement, so nested objects would not
    // restore the outer one.
    replacement.store(nullptr, std::memory_order_release);
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = disk().write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A write of 0 bytes sets no errno, so one is given for callers that report it.
            if (written == 0) {
                errno = EIO;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool syncFolder(const char* path) {
    Disk& d = disk();
    const int fd = d.open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool synced = d.fsync(fd) == 0;
    // Closed whether or not the flush worked; the result was taken before.
    d.close(fd);
    return synced;
}

}  // namespace nivra
