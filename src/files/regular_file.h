#pragma once

// Opening a file the writer named, or a page asked for, for reading: only a regular file of a
// bounded size is opened, and the kind is learnt without waiting. Opening a FIFO for reading
// waits for a writer, and a device (/dev/zero) gives bytes without end, so neither may reach a
// plain open and read.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace nivra {

enum class FileRefusal {
    None,
    Missing,     // no such file
    Unreadable,  // no permission, a read error, a loop of links
    Folder,
    Device,    // a character or block device
    Pipe,      // a FIFO or a socket
    TooLarge,  // more than the cap
};

// An open regular file, closed with the object.
class RegularFile {
public:
    // Opens `path` when it is a readable regular file of at most `maxBytes`. `noFollow`: a link
    // as the last part of the path is refused (Unreadable) instead of followed.
    static RegularFile open(const std::string& path, std::uint64_t maxBytes, bool noFollow = false);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    FileRefusal refusal() const { return m_refusal; }
    int descriptor() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // The errno of the call that failed, for a Missing or Unreadable refusal (0 otherwise), so
    // a caller can tell "gone" from "could not be read".
    int error() const { return m_error; }

    // The whole file, held to the cap it was opened with also when it grew since.
    FileRefusal readAll(std::string& bytes);

private:
    RegularFile(int fd, FileRefusal refusal, std::uint64_t size, std::uint64_t maxBytes,
                int error = 0)
        : m_fd(fd), m_refusal(refusal), m_size(size), m_maxBytes(maxBytes), m_error(error) {}

    int m_fd = -1;
    FileRefusal m_refusal = FileRefusal::Unreadable;
    std::uint64_t m_size = 0;
    std::uint64_t m_maxBytes = 0;
    int m_error = 0;
};

inline constexpr std::uint64_t kNoFileCap = std::numeric_limits<std::uint64_t>::max();

// A whole regular file read, or why it was not.
struct WholeFile {
    FileRefusal refusal = FileRefusal::None;
    int error = 0;  // as RegularFile::error()
    std::string bytes;
};
WholeFile readRegularFile(const std::string& path, std::uint64_t maxBytes);

// The whole of a regular file of at most `maxBytes`; std::nullopt when there is none at `path`,
// it is no regular file, larger, or could not be read. The one way the program reads a file of
// its own (drafts, settings, the backup's indexes) whole.
std::optional<std::string> readWholeFile(const std::string& path,
                                         std::uint64_t maxBytes = kNoFileCap);

}  // namespace nivra
