#include "files/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "files/disk.h"

namespace nivra {
namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";

std::error_code lastError() {
    return {errno, std::generic_category()};
}

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
    namespace fs = std::filesystem;
    Disk& d = disk();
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
        const int fd = d.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return lastError();
        }
        std::error_code error;
        if (!writeAll(fd, bytes) || d.fsync(fd) != 0) {
            error = lastError();
        }
        if (d.close(fd) != 0 && !error) {
            error = lastError();
        }
        if (!error && d.rename(temporary.c_str(), target.c_str()) != 0) {
            error = lastError();
        }
        if (error) {
            d.unlink(temporary.c_str());
            return error;
        }
        // A folder that cannot be synced (some file systems) is no reason to fail a write
        // that is already in place.
        const fs::path folder = target.parent_path();
        syncFolder(folder.empty() ? "." : folder.c_str());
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
