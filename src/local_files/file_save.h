#pragma once

// Writing a local file the writer opened: whole or not at all, keeping what the file was
// besides its bytes (permissions, owner and group as far as allowed, extended attributes and
// ACLs, its other hard links). Any thread.

#include <string>
#include <string_view>

namespace nivra {

enum class FileProblem {
    None,
    Missing,        // no such file (vanished, renamed)
    NotAllowed,     // permission denied (read-only file or folder)
    TooLarge,       // above kLargestLocalFile
    NotText,        // binary, UTF-16, or neither UTF-8 nor GB18030
    NoSpace,        // the disk is full
    ChangedOnDisk,  // another program wrote the file since it was read or saved
    // The file on disk could not be read to see whether another program changed it (not a
    // regular file any more, no permission to read, an input/output error): it is not saved
    // over.
    UnreadableOnDisk,
    Failed,  // any other error of the file system
};

// The problem an errno value stands for.
FileProblem problemOf(int error);

// The file a save writes: the link's target when `path` is a symbolic link (relative targets
// taken from the link's folder), else `path`.
std::string saveTarget(const std::string& path);

// Writes `bytes` to `path` (through a symbolic link), so that a kill or a full disk leaves the
// old bytes or the new ones whole. A file with one name is replaced by a temporary file beside
// it, given the file's permissions, owner, group and extended attributes first (those that
// cannot be set are left: an owner only root may give, a security label); a new file gets 0666
// less the umask. A file with several hard links is written in place, so every name sees the
// new bytes: its old bytes are copied beside it first ("<name>.nivra-backup-<random>"), and
// that copy is removed once the new bytes are flushed, or copied back when writing them fails.
FileProblem writeFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace nivra
