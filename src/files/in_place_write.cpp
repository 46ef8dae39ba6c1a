#include "files/in_place_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "files/disk.h"
#include "files/regular_file.h"
#include "files/write_paths.h"

namespace nivra {

namespace {

// The whole file, 0 or errno. No cap but the address space's: the caller holds a copy of it
// already (it compared the file with the editor's text just before).
int readWhole(const std::string& path, std::string& bytes) {
    RegularFile file = RegularFile::open(path, std::numeric_limits<std::uint64_t>::max());
    FileRefusal refusal = file.refusal();
    if (refusal == FileRefusal::None) {
        refusal = file.readAll(bytes);
    }
    if (refusal == FileRefusal::None) {
        return 0;
    }
    return file.error() != 0 ? file.error() : EIO;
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

}  // namespace

int writeInPlace(const std::string& target, std::string_view bytes) {
    std::string old;
    if (const int error = readWhole(target, old); error != 0) {
        return error;
    }
    const std::string backup = target + ".nivra-backup-" + randomHex(16);
    if (const int error = writeNew(backup, old); error != 0) {
        disk().unlink(backup.c_str());
        return error;
    }
    // The copy's name is on the disk before the file is touched.
    syncFolder(folderOf(target).c_str());
    if (const int error = overwrite(target, bytes); error != 0) {
        if (overwrite(target, old) == 0) {
            disk().unlink(backup.c_str());
        }
        return error;
    }
    disk().unlink(backup.c_str());
    return 0;
}

}  // namespace nivra
