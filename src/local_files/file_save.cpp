#include "local_files/file_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <random>
#include <vector>

#include "files/disk.h"

namespace nivra {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomSuffix() {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return suffix;
}

std::string temporaryName(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folderOf(target) + "/." + name + ".nivra-" + randomSuffix();
}

struct Attribute {
    std::string name;
    std::string value;
};

// The extended attributes of the file (ACLs are among them: system.posix_acl_access). One
// that changes while it is read is left out.
std::vector<Attribute> attributesOf(const std::string& path) {
    std::vector<Attribute> attributes;
    ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size <= 0) {
        return attributes;
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = ::llistxattr(path.c_str(), names.data(), names.size());
    if (size <= 0) {
        return attributes;
    }
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        if (length < 0) {
            continue;
        }
        std::string value(static_cast<std::size_t>(length), '\0');
        const ssize_t got = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        if (got == length) {
            attributes.push_back({name, std::move(value)});
        }
    }
    return attributes;
}

// Gives the new copy what the replaced file had besides its bytes. The owner comes first:
// changing it clears the set-user-ID and set-group-ID bits, which the mode then sets again.
// An owner or attribute the process may not set is left as the new file has it; only the
// mode is required.
bool keepMetadata(int fd, const struct stat& old, const std::vector<Attribute>& attributes) {
    Disk& d = disk();
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        if (d.fchown(fd, old.st_uid, old.st_gid) != 0) {
            d.fchown(fd, static_cast<uid_t>(-1), old.st_gid);  // a group the writer is in
        }
    }
    if (d.fchmod(fd, old.st_mode & 07777) != 0) {
        return false;
    }
    for (const Attribute& attribute : attributes) {
        d.fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size());
    }
    return true;
}

// The whole file, 0 or errno.
int readWhole(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            const int error = got < 0 ? errno : 0;
            ::close(fd);
            return error;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// Writes the bytes over the file's own, keeping its inode; 0 or errno.
int overwrite(const std::string& target, std::string_view bytes) {
    Disk& d = disk();
    const int fd = d.open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if (!writeAll(fd, bytes) || d.ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 ||
        d.fsync(fd) != 0) {
        error = errno;
    }
    if (d.close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// Writes a new file that no other name may be; 0 or errno.
int writeNew(const std::string& path, std::string_view bytes) {
    Disk& d = disk();
    const int fd = d.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    if (!writeAll(fd, bytes) || d.fsync(fd) != 0) {
        error = errno;
    }
    if (d.close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// A file with several names: replacing it would leave the other names on the old bytes.
FileProblem writeInPlace(const std::string& target, std::string_view bytes) {
    std::string old;
    if (const int error = readWhole(target, old); error != 0) {
        return problemOf(error);
    }
    const std::string backup = target + ".nivra-backup-" + randomSuffix();
    if (const int error = writeNew(backup, old); error != 0) {
        disk().unlink(backup.c_str());
        return problemOf(error);
    }
    // The copy's name is on the disk before the file is touched.
    syncFolder(folderOf(target).c_str());
    if (const int error = overwrite(target, bytes); error != 0) {
        // The old bytes go back; if even that fails, the copy stays for the writer.
        if (overwrite(target, old) == 0) {
            disk().unlink(backup.c_str());
        }
        return problemOf(error);
    }
    disk().unlink(backup.c_str());
    return FileProblem::None;
}

}  // namespace

FileProblem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileProblem::Missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileProblem::NotAllowed;
        case ENOSPC:
        case EDQUOT:
            return FileProblem::NoSpace;
        default:
            return FileProblem::Failed;
    }
}

std::string saveTarget(const std::string& path) {
    std::string current = path;
    // A chain of links is followed a few steps; a loop ends as a failed write.
    for (int step = 0; step < 16; ++step) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return current;
        }
        std::string next(target, static_cast<std::size_t>(length));
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
    return current;
}

FileProblem writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = saveTarget(path);
    struct stat old {};
    std::vector<Attribute> attributes;
    if (stat(target.c_str(), &old) == 0) {
        // A read-only file stays unwritten, even though its folder would let us replace it.
        if (access(target.c_str(), W_OK) != 0) {
            return problemOf(errno);
        }
        if (S_ISREG(old.st_mode) && old.st_nlink > 1) {
            return writeInPlace(target, bytes);
        }
        attributes = attributesOf(target);
    } else if (errno != ENOENT) {
        return problemOf(errno);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        old.st_mode = 0666 & ~mask;
        old.st_uid = ::geteuid();
        old.st_gid = ::getegid();
    }
    const std::string temporary = temporaryName(target);
    Disk& d = disk();
    const int fd = d.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return problemOf(errno);
    }
    int error = 0;
    if (!writeAll(fd, bytes) || !keepMetadata(fd, old, attributes) || d.fsync(fd) != 0) {
        error = errno;
    }
    if (d.close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && d.rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        d.unlink(temporary.c_str());
        return problemOf(error);
    }
    // The rename itself reaches the disk with its folder.
    syncFolder(folderOf(target).c_str());
    return FileProblem::None;
}

}  // namespace nivra
