/*
 * Works out names for writing a file: its folder, the file behind a link, and a random part.
 * linkTarget relies on folderOf for relative links, and nothing here changes the disk.
 */
#include "files/write_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <random>

namespace nivra {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string linkTarget(const std::string& path) {
    std::string current = path;
    // The bound ends a loop of links: after 16 steps the name reached is returned as it is.
    for (int step = 0; step < 16; ++step) {
        struct stat info {};
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            return current;
        }
        char target[PATH_MAX];
        const ssize_t length = ::readlink(current.c_str(), target, sizeof target - 1);
        if (length <= 0) {
            return current;
        }
        std::string next(target, static_cast<std::size_t>(length));
        // A link /a/b holding "c" leads to /a/c.
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
    return current;
}

std::string randomHex(int digits) {
    // Seeded from the system's entropy once a thread: names, not secrets.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char hex[17];
    // Zero-padded, so a small number still gives 16 digits.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random()));
    return std::string(hex, static_cast<std::size_t>(digits < 16 ? digits : 16));
}

}  // namespace nivra
