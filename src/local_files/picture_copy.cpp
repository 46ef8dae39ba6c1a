#include "local_files/picture_copy.h"

#include <fcntl.h>

#include <cerrno>

#include "files/disk.h"
#include "files/regular_file.h"
#include "local_files/local_picture.h"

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
                                             const std::string& picturePath, FileRefusal* refusal) {
    const auto slash = documentPath.rfind('/');
    const std::string folder =
        (slash == std::string::npos ? std::string(".") : documentPath.substr(0, slash)) + "/images";
    // Before anything is made: a FIFO, a device or a huge file is refused without waiting on it
    // or filling the disk from it.
    RegularFile source = RegularFile::open(picturePath, kLargestLocalPicture);
    if (refusal != nullptr) {
        *refusal = source.refusal();
    }
    if (source.refusal() != FileRefusal::None) {
        return std::nullopt;
    }
    // Read first, held to the cap also when the file grows meanwhile: nothing is made for a
    // picture that cannot be copied.
    std::string bytes;
    if (source.readAll(bytes) != FileRefusal::None) {
        return std::nullopt;
    }
    Disk& d = disk();
    const bool made = d.mkdir(folder.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) {
        return std::nullopt;
    }
    const std::string name = safePictureName(picturePath);
    const auto dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? "" : name.substr(dot);
    std::string chosen;
    int out = -1;
    for (int n = 1; n < 1000 && out < 0; ++n) {
        chosen = n == 1 ? name : stem + "-" + std::to_string(n) + extension;
        // O_EXCL: a name taken meanwhile by someone else is never overwritten.
        out =
            d.open((folder + "/" + chosen).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST) {
            break;
        }
    }
    if (out < 0) {
        return std::nullopt;
    }
    bool copied = writeAll(out, bytes) && d.fsync(out) == 0;
    copied = d.close(out) == 0 && copied;
    if (!copied) {
        d.unlink((folder + "/" + chosen).c_str());
        return std::nullopt;
    }
    // The new name (and a new folder's) survives a power cut like the bytes: the document that
    // links to the picture is saved next.
    syncFolder(folder.c_str());
    if (made) {
        syncFolder(folder.substr(0, folder.size() - std::string_view("/images").size()).c_str());
    }
    return "images/" + chosen;
}

}  // namespace nivra
