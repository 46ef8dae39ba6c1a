#pragma once

// The checks an image file passes before it is uploaded, and its bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace nivra {

// Larger files are refused: the storage takes images, and the whole file is held in memory.
inline constexpr std::size_t kMaxImageBytes = std::size_t{10} << 20;

enum class ImageFileProblem {
    None,
    Unreadable,  // missing, no permission, a read error
    Folder,
    Device,    // a character or block device
    Pipe,      // a FIFO or a socket
    TooLarge,  // more than the cap
};

// Reads the whole file at `path` (UTF-8, as the file system names it) into `bytes` when it is a
// readable regular file of at most `maxBytes`; otherwise says why not and leaves `bytes` empty.
// Never blocks on a pipe or a device: they are recognised before anything is read.
ImageFileProblem readImageFile(const std::string& path, std::size_t maxBytes, std::string& bytes);

}  // namespace nivra
