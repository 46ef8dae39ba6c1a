#include "files/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

namespace nivra {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// Makes the rename itself durable; a folder that cannot be synced (some file systems) is no
// reason to fail a write that is already in place.
void syncFolder(const std::filesystem::path& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    namespace fs = std::filesystem;
    std::random_device entropy;
    for (int attempt = 0; attempt < 4; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x", entropy());
        fs::path name = ".";
        name += target.filename();
        name += suffix;
        name += std::string(kTemporarySuffix);
        const fs::path temporary = target.parent_path() / name;
        // O_EXCL: never write through a file or link someone else put there.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return lastError();
        }
        std::error_code error = writeAll(fd, bytes);
        if (!error && ::fsync(fd) != 0) {
            error = lastError();
        }
        if (::close(fd) != 0 && !error) {
            error = lastError();
        }
        if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) {
            error = lastError();
        }
        if (error) {
            ::unlink(temporary.c_str());
            return error;
        }
        syncFolder(target.parent_path());
        return {};
    }
    return std::make_error_code(std::errc::file_exists);
}

bool isAtomicWriteLeftover(std::string_view fileName) {
    // "." + name + "." + eight hex digits + ".tmp"
    return fileName.size() > 14 && fileName.front() == '.' &&
           fileName.ends_with(kTemporarySuffix) &&
           fileName[fileName.size() - kTemporarySuffix.size() - 9] == '.';
}

}  // namespace nivra
