#include "local_files/picture_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "local_files/local_picture.h"
#include "files/regular_file.h"

namespace nivra {

std::string safePictureName(const std::string& sourcePath) {
    const auto slash = sourcePath.rfind('/');
    std::string name = slash == std::string::npos ? sourcePath : sourcePath.substr(slash + 1);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) {
            c = '_';
        }
    }
    if (name.empty() || name.front() == '.' || name.front() == '-') {
        name.insert(name.begin(), 'p');
    }
    return name;
}

std::optional<std::string> copyPictureBeside(const std::string& documentPath,
                                             const std::string& picturePath,
                                             FileRefusal* refusal) {
    const auto slash = documentPath.rfind('/');
    const std::string folder =
        (slash == std::string::npos ? std::string(".") : documentPath.substr(0, slash)) +
        "/images";
    // Before anything is made: a FIFO, a device or a huge file is refused without waiting on it
    // or filling the disk from it.
    RegularFile source = RegularFile::open(picturePath, kLargestLocalPicture);
    if (refusal != nullptr) {
        *refusal = source.refusal();
    }
    if (source.refusal() != FileRefusal::None) {
        return std::nullopt;
    }
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        return std::nullopt;
    }
    const int in = source.descriptor();
    const std::string name = safePictureName(picturePath);
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
    std::string chosen;
    int out = -1;
    for (int n = 1; n < 1000 && out < 0; ++n) {
        chosen = n == 1 ? name : stem + "-" + std::to_string(n) + extension;
        // O_EXCL: a name taken meanwhile by someone else is never overwritten.
        out = ::open((folder + "/" + chosen).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     0644);
        if (out < 0 && errno != EEXIST) {
            break;
        }
    }
    if (out < 0) {
        return std::nullopt;
    }
    bool copied = true;
    std::uint64_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        // A file that grows while it is copied is held to the same cap.
        total += static_cast<std::uint64_t>(got);
        if (total > kLargestLocalPicture) {
            copied = false;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t wrote = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
            if (wrote <= 0) {
                copied = false;
                break;
            }
            done += wrote;
        }
        if (!copied) {
            break;
        }
    }
    copied = fsync(out) == 0 && copied;
    copied = ::close(out) == 0 && copied;
    if (!copied) {
        ::unlink((folder + "/" + chosen).c_str());
        return std::nullopt;
    }
    return "images/" + chosen;
}

}  // namespace nivra
