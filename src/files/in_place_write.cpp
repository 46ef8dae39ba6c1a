#include "files/in_place_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/disk.h"
#include "files/regular_file.h"
#include "files/write_paths.h"

namespace nivra {

namespace {

// Writes the bytes and flushes them (`truncate`: cutting off what the file held beyond them),
// then closes the file; 0 or errno.
int finish(int fd, std::string_view bytes, bool truncate) {
    Disk& d = disk();
    int error = 0;
    if (!writeAll(fd, bytes) ||
        (truncate && d.ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) || d.fsync(fd) != 0) {
        error = errno;
    }
    if (d.close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

// Writes the bytes over the file's own, keeping its inode; 0 or errno.
int overwrite(const std::string& target, std::string_view bytes) {
    const int fd = disk().open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
    return fd < 0 ? errno : finish(fd, bytes, true);
}

// Writes a new file that no other name may be; 0 or errno.
int writeNew(const std::string& path, std::string_view bytes) {
    const int fd = disk().open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd < 0 ? errno : finish(fd, bytes, false);
}

}  // namespace

int writeInPlace(const std::string& target, std::string_view bytes) {
    // No cap but the address space's: the caller holds a copy of the file already (it compared
    // the file with the editor's text just before).
    WholeFile whole = readRegularFile(target, kNoFileCap);
    if (whole.refusal != FileRefusal::None) {
        return whole.error != 0 ? whole.error : EIO;
    }
    const std::string old = std::move(whole.bytes);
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
