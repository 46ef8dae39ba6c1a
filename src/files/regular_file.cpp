/*
 * Opens a path for reading only once it is known to be a regular file within a byte cap, and reads
 * it whole under the same cap. The kind is checked twice, on the path and then on the open
 * descriptor, since the path can come to mean another file in between. A refusal travels as an
 * object without a descriptor, so readAll on it just hands the refusal back. The free functions at
 * the end join open and readAll for callers who want the bytes at once.
 */
#include "files/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

namespace nivra {
namespace {

struct KindRefusal {
    mode_t kind;
    FileRefusal refusal;
};

constexpr std::array<KindRefusal, 5> kKindRefusals{{
    {S_IFDIR, FileRefusal::Folder},
    {S_IFCHR, FileRefusal::Device},
    {S_IFBLK, FileRefusal::Device},
    {S_IFIFO, FileRefusal::Pipe},
    {S_IFSOCK, FileRefusal::Pipe},
}};

FileRefusal refusalOfKind(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileRefusal::None;
    }
    for (const KindRefusal& entry : kKindRefusals) {
        // The kind is one value inside the S_IFMT bits, not a set of flags, so it is masked out
        // and compared whole.
        if ((mode & S_IFMT) == entry.kind) {
            return entry.refusal;
        }
    }
    // A kind outside the table ends here, such as a link itself when lstat was used.
    return FileRefusal::Unreadable;
}

// ENOTDIR counts as Missing: when "a" is a plain file, "a/b" cannot exist.
FileRefusal refusalOfError(int error) {
    return error == ENOENT || error == ENOTDIR ? FileRefusal::Missing : FileRefusal::Unreadable;
}

}  // namespace

RegularFile RegularFile::open(const std::string& path, std::uint64_t maxBytes, bool noFollow) {
    // The kind is known before opening, so that no device is opened at all (opening some has
    // effects of its own).
    struct stat before {};
    if ((noFollow ? lstat(path.c_str(), &before) : stat(path.c_str(), &before)) != 0) {
        return {-1, refusalOfError(errno), 0, maxBytes, errno};
    }
    if (const FileRefusal kind = refusalOfKind(before.st_mode); kind != FileRefusal::None) {
        return {-1, kind, 0, maxBytes};
    }
    // The path may have been replaced since:
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is then refused by
    // its kind; O_NOCTTY: a terminal never becomes the program's.
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        return {-1, refusalOfError(errno), 0, maxBytes, errno};
    }
    struct stat info {};
    FileRefusal refusal =
        fstat(fd, &info) == 0 ? refusalOfKind(info.st_mode) : FileRefusal::Unreadable;
    if (refusal == FileRefusal::None && static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        refusal = FileRefusal::TooLarge;
    }
    if (refusal != FileRefusal::None) {
        ::close(fd);
        return {-1, refusal, 0, maxBytes};
    }
    // Reads of a regular file never wait; the flag goes so that none reports EAGAIN.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {fd, FileRefusal::None, static_cast<std::uint64_t>(info.st_size), maxBytes};
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_refusal(other.m_refusal),
      m_size(other.m_size),
      m_maxBytes(other.m_maxBytes),
      m_error(other.m_error) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were not closed first. The -1 left in the
        // other object keeps its destructor from closing the descriptor taken over here.
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_refusal = other.m_refusal;
        m_size = other.m_size;
        m_maxBytes = other.m_maxBytes;
        m_error = other.m_error;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

FileRefusal RegularFile::readAll(std::string& bytes) {
    bytes.clear();
    if (m_fd < 0) {
        return m_refusal;
    }
    // Collected apart from `bytes`, so a read that fails halfway leaves the caller an empty text,
    // never a part of the file.
    std::string data;
    data.reserve(static_cast<std::size_t>(m_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            m_error = errno;
            return FileRefusal::Unreadable;
        }
        if (got == 0) {
            break;
        }
        // data.size() never passes the cap, so the subtraction cannot wrap: with a cap of 100 and
        // 90 bytes held, a read of 11 is refused and one of 10 is kept.
        if (static_cast<std::uint64_t>(got) > m_maxBytes - data.size()) {
            return FileRefusal::TooLarge;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
    bytes = std::move(data);
    return FileRefusal::None;
}

WholeFile readRegularFile(const std::string& path, std::uint64_t maxBytes) {
    RegularFile file = RegularFile::open(path, maxBytes);
    WholeFile whole;
    whole.refusal = file.refusal();
    if (whole.refusal == FileRefusal::None) {
        whole.refusal = file.readAll(whole.bytes);
    }
    // Taken after readAll, which sets it when a read fails.
    whole.error = file.error();
    return whole;
}

std::optional<std::string> readWholeFile(const std::string& path, std::uint64_t maxBytes) {
    WholeFile whole = readRegularFile(path, maxBytes);
    if (whole.refusal != FileRefusal::None) {
        return std::nullopt;
    }
    return std::move(whole.bytes);
}

}  // namespace nivra
