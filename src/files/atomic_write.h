#pragma once

// Writing a file whole or not at all: the one way the program replaces a file's bytes (notes
// downloaded, the backup's files, drafts, local files the writer saves, every settings file).
// The bytes go to a temporary file beside the target, which is then renamed over it, so a
// reader never sees half of them. Every call reaches the disk through the seam (files/disk.h).

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

namespace nivra {

// When the new bytes are flushed to the disk.
enum class WriteFlush {
    // The file before it is renamed into place, its folder after: a kill or a power cut leaves
    // the old file or the new one whole.
    BeforeRename,
    // Never: renamed into place at once, without waiting for the disk (a flush can wait
    // hundreds of milliseconds behind other programs' writes). A kill still leaves the old
    // file or the new one whole; a power cut may leave the old file, the new one, or an empty
    // file under the name (the rename kept, the bytes not), never a mix of the two.
    None,
};

// What the new file is besides its bytes.
enum class WriteMetadata {
    // Readable by its owner only (0600), whatever the replaced file was.
    Private,
    // What the replaced file was: its permissions, its owner and group as far as the process
    // may give them, its extended attributes (ACLs among them) as far as they can be set. A
    // read-only file is not written (permission denied), even though its folder would let it
    // be replaced. A new file gets 0666 less the umask.
    KeepReplaced,
};

// The temporary file beside the target.
enum class WriteTemporary {
    // ".<name>.<8 hex digits>.tmp", made anew (never a file or link someone else put there).
    Unique,
    // "<name>.tmp", emptied and reused: for a folder that only this process writes (its lock
    // held), so a kill leaves at most one leftover a name, which the next write takes over.
    Fixed,
};

struct WriteOptions {
    WriteFlush flush = WriteFlush::BeforeRename;
    WriteMetadata metadata = WriteMetadata::Private;
    WriteTemporary temporary = WriteTemporary::Unique;
    // A symbolic link stays a link: its target (relative targets taken from the link's folder,
    // a chain followed a few steps) is written. Otherwise the link itself is replaced.
    bool throughSymlink = false;
    // A file with several hard links is written in place, so every name sees the new bytes
    // (replacing it would leave the other names on the old ones): its old bytes are copied
    // beside it first ("<name>.nivra-backup-<random>", flushed), and that copy is removed once
    // the new bytes are flushed, or copied back when writing them fails. Such a write is always
    // flushed, whatever `flush` says: the copy is what makes it safe.
    bool keepHardLinks = false;
    // Refuses an unseen change: the bytes the file should still hold (those last read or
    // written). A file that differs is ChangedOnDisk, one that is there but cannot be read to
    // compare (not a regular file, no permission, an input/output error) UnreadableOnDisk;
    // only a file that is gone is written unasked. std::nullopt: not compared.
    std::optional<std::string_view> unchangedFrom;
    // For a write racing a caller that removes or moves the target (a flush can take a second):
    // `stillWanted` is asked under `lock` just before the rename, the lock held across the
    // rename; false drops the new bytes (Superseded). Not used with keepHardLinks.
    struct RenameGuard {
        std::mutex& lock;
        std::function<bool()> stillWanted;
    };
    const RenameGuard* renameGuard = nullptr;
};

enum class WriteStatus {
    Written,
    Failed,            // `error` says why (for example std::errc::no_space_on_device)
    ChangedOnDisk,     // see WriteOptions::unchangedFrom
    UnreadableOnDisk,  // see WriteOptions::unchangedFrom
    Superseded,        // see WriteOptions::renameGuard: nothing written
};

struct WriteResult {
    WriteStatus status = WriteStatus::Written;
    std::error_code error;  // set when Failed
    bool written() const { return status == WriteStatus::Written; }
};

// Writes `bytes` to `target` as the options say. On failure the target is left as it was and
// no temporary file is left behind (a kill may leave one: see isAtomicWriteLeftover).
WriteResult writeFile(const std::filesystem::path& target, std::string_view bytes,
                      const WriteOptions& options);

// writeFile with the default options: flushed, private (0600), the target replaced whole.
std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// writeFileAtomically for callers that only need to know whether it worked.
inline bool writeFileReplacing(const std::filesystem::path& target, std::string_view bytes) {
    return !writeFileAtomically(target, bytes);
}

// Whether a leftover of an interrupted write with a Unique temporary could have this name.
bool isAtomicWriteLeftover(std::string_view fileName);

}  // namespace nivra
