#pragma once

// What a file is besides its bytes (permissions, owner and group, extended attributes and
// ACLs), read from the file a write replaces and given to the copy that takes its place.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace nivra {

struct FileAttribute {
    std::string name;
    std::string value;
};

struct FileMetadata {
    mode_t mode = 0600;  // permission bits, set-user-ID and the like
    uid_t owner = 0;
    gid_t group = 0;
    std::vector<FileAttribute> attributes;
};

// The metadata of the file `info` describes (found at `path`); one attribute that changes
// while it is read is left out.
FileMetadata metadataOf(const std::string& path, const struct stat& info);

// The metadata of a file made anew: 0666 less the umask, the process's owner and group.
FileMetadata newFileMetadata();

// Gives the open file the metadata, through the disk seam. An owner or attribute the process
// may not set is left as the file has it; only the mode is required (false with errno set).
bool giveMetadata(int fd, const FileMetadata& metadata);

// The process's umask, read without changing it (changing it, even for a moment, would give
// files other threads create meanwhile the wrong permissions).
mode_t currentUmask();

}  // namespace nivra
