#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "files/disk.h"
#include "files/file_metadata.h"
#include "files/in_place_write.h"
#include "files/regular_file.h"
#include "files/write_paths.h"

namespace nivra {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

WriteResult failed(int error) {
    return {WriteStatus::Failed, {error, std::generic_category()}};
}

// Whether the file still holds `known`; the refusal when it does not. Nothing past the known
// size is read: a larger file has changed, however large it is.
std::optional<WriteStatus> refusalOfChange(const std::string& target, std::string_view known) {
    const WholeFile onDisk = readRegularFile(target, known.size());
    switch (onDisk.refusal) {
        case FileRefusal::None:
            if (onDisk.bytes == known) {
                return std::nullopt;
            }
            return WriteStatus::ChangedOnDisk;
        case FileRefusal::TooLarge:
            return WriteStatus::ChangedOnDisk;
        case FileRefusal::Missing:
        case FileRefusal::Unreadable:
            // Gone: written again, the caller holds its bytes.
            if (onDisk.error == ENOENT) {
                return std::nullopt;
            }
            [[fallthrough]];
        default:
            // Anything else (unreadable, not a regular file, an input/output error) may hide
            // another program's version.
            return WriteStatus::UnreadableOnDisk;
    }
}

// Opens the temporary file of `target` for writing; -1 with errno set when it cannot.
int openTemporary(const std::string& target, WriteTemporary kind, std::string& temporary) {
    Disk& d = disk();
    if (kind == WriteTemporary::Fixed) {
        temporary = target + std::string(kTemporarySuffix);
        // O_NOFOLLOW: a link put in its place is not written through.
        return d.open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                      0600);
    }
    const auto slash = target.rfind('/');
    const std::string prefix =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        temporary = prefix + "." + name + "." + randomHex(8) + std::string(kTemporarySuffix);
        // O_EXCL: never write through a file or link someone else put there.
        const int fd = d.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// What the replaced file is, for the options that keep something of it. `inPlace`: it has
// several names and they are to be kept.
struct Replaced {
    std::optional<FileMetadata> metadata;  // with WriteMetadata::KeepReplaced
    bool inPlace = false;
};

std::optional<WriteResult> inspectReplaced(const std::string& target, const WriteOptions& options,
                                           Replaced& replaced) {
    const bool keep = options.metadata == WriteMetadata::KeepReplaced;
    if (!keep && !options.keepHardLinks) {
        return std::nullopt;
    }
    struct stat old {};
    // Without throughSymlink a link is replaced, not what it leads to: it counts as no file.
    const int found =
        options.throughSymlink ? ::stat(target.c_str(), &old) : ::lstat(target.c_str(), &old);
    if (found != 0 && errno != ENOENT) {
        return failed(errno);
    }
    if (found != 0 || S_ISLNK(old.st_mode)) {
        if (keep) {
            replaced.metadata = newFileMetadata();
        }
        return std::nullopt;
    }
    // A read-only file stays unwritten, even though its folder would let it be replaced.
    if (keep && ::access(target.c_str(), W_OK) != 0) {
        return failed(errno);
    }
    if (options.keepHardLinks && S_ISREG(old.st_mode) && old.st_nlink > 1) {
        replaced.inPlace = true;
        return std::nullopt;
    }
    if (keep) {
        replaced.metadata = metadataOf(target, old);
    }
    return std::nullopt;
}

}  // namespace

WriteResult writeFile(const std::filesystem::path& path, std::string_view bytes,
                      const WriteOptions& options) {
    const std::string target = options.throughSymlink ? linkTarget(path.string()) : path.string();
    if (options.unchangedFrom) {
        if (const auto refusal = refusalOfChange(target, *options.unchangedFrom)) {
            return {*refusal, {}};
        }
    }
    Replaced replaced;
    if (const auto refused = inspectReplaced(target, options, replaced)) {
        return *refused;
    }
    if (replaced.inPlace) {
        const int error = writeInPlace(target, bytes);
        return error == 0 ? WriteResult{} : failed(error);
    }
    const bool flush = options.flush == WriteFlush::BeforeRename;
    Disk& d = disk();
    std::string temporary;
    const int fd = openTemporary(target, options.temporary, temporary);
    if (fd < 0) {
        return failed(errno);
    }
    int error = 0;
    if (!writeAll(fd, bytes) || (replaced.metadata && !giveMetadata(fd, *replaced.metadata)) ||
        (flush && d.fsync(fd) != 0)) {
        error = errno;
    }
    if (d.close(fd) != 0 && error == 0) {
        error = errno;
    }
    std::unique_lock<std::mutex> guard;
    if (error == 0 && options.renameGuard != nullptr) {
        guard = std::unique_lock(options.renameGuard->lock);
        if (!options.renameGuard->stillWanted()) {
            d.unlink(temporary.c_str());
            return {WriteStatus::Superseded, {}};
        }
    }
    if (error == 0 && d.rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (guard) {
        guard.unlock();
    }
    if (error != 0) {
        d.unlink(temporary.c_str());
        return failed(error);
    }
    if (flush) {
        // The rename reaches the disk with its folder. A folder that cannot be flushed (some
        // file systems) is no reason to fail a write that is already in place.
        syncFolder(folderOf(target).c_str());
    }
    return {};
}

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    return writeFile(target, bytes, {}).error;
}

bool isAtomicWriteLeftover(std::string_view fileName) {
    // "." + name + "." + eight hex digits + ".tmp"
    return fileName.size() > 14 && fileName.front() == '.' &&
           fileName.ends_with(kTemporarySuffix) &&
           fileName[fileName.size() - kTemporarySuffix.size() - 9] == '.';
}

}  // namespace nivra
