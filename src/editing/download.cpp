#include "editing/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>

#include "text/conversions.h"

namespace nivra {
namespace {

constexpr std::string_view kUnnamed = "\xE6\x9C\xAA\xE5\x91\xBD\xE5\x90\x8D";  // 未命名

bool isUnsafe(unsigned char byte) {
    constexpr std::string_view kUnsafe = "\\/:*?\"<>|";
    return byte < 0x20 || byte == 0x7F ||
           kUnsafe.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool isReservedDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.remove_suffix(1);
    }
    constexpr std::array<std::string_view, 4> kDevices = {"CON", "PRN", "AUX", "NUL"};
    for (const std::string_view device : kDevices) {
        if (equalsIgnoringCase(base, device)) {
            return true;
        }
    }
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        const std::string_view stem = base.substr(0, 3);
        return equalsIgnoringCase(stem, "COM") || equalsIgnoringCase(stem, "LPT");
    }
    return false;
}

std::filesystem::path utf8Path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string safeFileName(std::string_view titleUtf8) {
    std::string name(titleUtf8);
    for (char& c : name) {
        if (isUnsafe(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    const std::size_t first = name.find_first_not_of(". ");
    if (first == std::string::npos) {
        return std::string(kUnnamed);
    }
    name = name.substr(first, name.find_last_not_of(". ") - first + 1);
    if (isReservedDeviceName(name)) {
        name.insert(0, "_");
    }
    return name;
}

std::filesystem::path downloadPath(std::string_view folder, std::string_view title) {
    return utf8Path(gbkToUtf8(folder)) / utf8Path(safeFileName(gbkToUtf8(title)) + ".md");
}

bool writeFileReplacing(const std::filesystem::path& target, std::string_view bytes) {
    namespace fs = std::filesystem;
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // An existing file keeps its permissions; a new one gets the usual 0666 less the umask.
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);

    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", entropy());
        fs::path name = ".";
        name += target.filename();
        name += suffix;
        const fs::path temporary = folder / name;
        // O_EXCL: never reuse or follow whatever already has this name.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        if (fd < 0) {
            return false;
        }
        bool written = !replaces || ::fchmod(fd, existing.st_mode & 07777) == 0;
        for (std::size_t done = 0; written && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            written = n > 0;
            done += written ? static_cast<std::size_t>(n) : 0;
        }
        // The bytes reach the disk before the name points at them, so a crash leaves the old
        // file or the new one, never an empty one.
        written = written && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
        if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
        // And the rename itself is made lasting.
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderFd >= 0) {
            ::fsync(folderFd);
            ::close(folderFd);
        }
        return true;
    }
    return false;
}

}  // namespace nivra
