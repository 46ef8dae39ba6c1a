#pragma once

// Writing a local file the writer opened: whole or not at all, keeping what the file was
// besides its bytes (permissions, owner and group as far as allowed, extended attributes and
// ACLs, its other hard links). Any thread.

#include <optional>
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

// Writes `bytes` to `path` through the program's one writer (files/atomic_write.h): through a
// symbolic link, keeping the replaced file's permissions, owner, group, extended attributes
// and other hard links, flushed, so that a kill, a power cut or a full disk leaves the old
// bytes or the new ones whole. A new file gets 0666 less the umask. With `unchangedFrom`, the
// bytes the file should still hold, another program's change is refused (ChangedOnDisk,
// UnreadableOnDisk) instead of written over.
FileProblem saveLocalFile(const std::string& path, std::string_view bytes,
                          std::optional<std::string_view> unchangedFrom = std::nullopt);

}  // namespace nivra
