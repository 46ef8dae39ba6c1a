#include "files/file_metadata.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "files/disk.h"

namespace nivra {

namespace {

// The extended attributes of the file (ACLs are among them: system.posix_acl_access).
std::vector<FileAttribute> attributesOf(const std::string& path) {
    std::vector<FileAttribute> attributes;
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

}  // namespace

FileMetadata metadataOf(const std::string& path, const struct stat& info) {
    return {info.st_mode & 07777, info.st_uid, info.st_gid, attributesOf(path)};
}

FileMetadata newFileMetadata() {
    return {0666 & ~currentUmask(), ::geteuid(), ::getegid(), {}};
}

bool giveMetadata(int fd, const FileMetadata& metadata) {
    Disk& d = disk();
    // The owner comes first: changing it clears the set-user-ID and set-group-ID bits, which
    // the mode then sets again.
    if (metadata.owner != ::geteuid() || metadata.group != ::getegid()) {
        if (d.fchown(fd, metadata.owner, metadata.group) != 0) {
            d.fchown(fd, static_cast<uid_t>(-1), metadata.group);  // a group the writer is in
        }
    }
    if (d.fchmod(fd, metadata.mode) != 0) {
        return false;
    }
    for (const FileAttribute& attribute : metadata.attributes) {
        d.fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), attribute.value.size());
    }
    return true;
}

mode_t currentUmask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        }
        std::fclose(status);
        if (found) {
            return static_cast<mode_t>(mask);
        }
    }
    // No /proc (a kernel before 4.7, a sandbox): the old way, racy as it is.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace nivra
