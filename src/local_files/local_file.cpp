#include "local_files/local_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "files/disk.h"

namespace nivra {

namespace {

FileProblem problemOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FileProblem::Missing;
        case EACCES:
        case EPERM:
        case EROFS:
            return FileProblem::NotAllowed;
        case ENOSPC:
        case EDQUOT:
            return FileProblem::NoSpace;
        default:
            return FileProblem::Failed;
    }
}

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The bytes of the file, or the problem.
FileProblem readBytes(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return problemOf(errno);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileProblem::Failed;
    }
    if (static_cast<std::uint64_t>(info.st_size) > kLargestLocalFile) {
        ::close(fd);
        return FileProblem::TooLarge;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return problemOf(error);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > kLargestLocalFile) {
            ::close(fd);
            return FileProblem::TooLarge;
        }
    }
    ::close(fd);
    return FileProblem::None;
}

std::string temporaryName(const std::string& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return folderOf(target) + "/." + name + ".nivra-" + suffix;
}

}  // namespace

FileReading readLocalFile(const std::string& path) {
    std::string bytes;
    FileReading reading;
    reading.problem = readBytes(path, bytes);
    if (reading.problem != FileProblem::None) {
        return reading;
    }
    DecodeResult decoded = decodeFileText(bytes);
    if (!decoded.text) {
        reading.problem = FileProblem::NotText;
        return reading;
    }
    reading.text = std::move(decoded.text);
    return reading;
}

std::string saveTarget(const std::string& path) {
    std::string current = path;
    // A chain of links is followed a few steps; a loop ends as a failed write.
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
        current = next.front() == '/' ? next : folderOf(current) + "/" + next;
    }
    return current;
}

FileProblem writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string target = saveTarget(path);
    struct stat info {};
    mode_t mode = 0;
    if (stat(target.c_str(), &info) == 0) {
        // A read-only file stays unwritten, even though its folder would let us replace it.
        if (access(target.c_str(), W_OK) != 0) {
            return problemOf(errno);
        }
        mode = info.st_mode & 07777;
    } else if (errno != ENOENT) {
        return problemOf(errno);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const std::string temporary = temporaryName(target);
    Disk& d = disk();
    const int fd = d.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return problemOf(errno);
    }
    int error = 0;
    if (!writeAll(fd, bytes) || d.fchmod(fd, mode) != 0 || d.fsync(fd) != 0) {
        error = errno;
    }
    if (d.close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && d.rename(temporary.c_str(), target.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        d.unlink(temporary.c_str());
        return problemOf(error);
    }
    // The rename itself reaches the disk with its folder.
    syncFolder(folderOf(target).c_str());
    return FileProblem::None;
}

LocalFile::LocalFile(std::string path) : m_path(std::move(path)) {
    std::string bytes;
    m_opened = readBytes(m_path, bytes);
    if (m_opened != FileProblem::None) {
        return;
    }
    DecodeResult decoded = decodeFileText(bytes);
    if (!decoded.text) {
        m_opened = FileProblem::NotText;
        return;
    }
    m_initialText = std::move(decoded.text->utf8);
    m_format = decoded.text->format;
    m_knownBytes = std::move(bytes);
}

FileFormat LocalFile::format() const {
    std::lock_guard lock(m_mutex);
    return m_format;
}

FileProblem LocalFile::save(std::string_view utf8, bool overwriteChanges) {
    std::string path;
    std::string known;
    FileFormat format;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
        known = m_knownBytes;
        format = m_format;
    }
    if (!overwriteChanges) {
        std::string onDisk;
        const FileProblem read = readBytes(path, onDisk);
        // A file gone is written again: the editor holds its text.
        if (read == FileProblem::None && onDisk != known) {
            return FileProblem::ChangedOnDisk;
        }
    }
    std::string bytes = encodeFileText(utf8, format);
    {
        std::lock_guard lock(m_mutex);
        m_writingBytes = bytes;
    }
    const FileProblem written = writeFileAtomically(path, bytes);
    std::lock_guard lock(m_mutex);
    m_writingBytes.reset();
    if (written == FileProblem::None && m_path == path) {
        m_knownBytes = std::move(bytes);
    }
    return written;
}

FileProblem LocalFile::saveAs(const std::string& path, std::string_view utf8) {
    std::string bytes = encodeFileText(utf8, format());
    const FileProblem written = writeFileAtomically(path, bytes);
    if (written == FileProblem::None) {
        std::lock_guard lock(m_mutex);
        m_path = path;
        m_knownBytes = std::move(bytes);
    }
    return written;
}

std::optional<LocalFile::DiskVersion> LocalFile::changedOnDisk() const {
    std::string path;
    std::string known;
    std::optional<std::string> writing;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
        known = m_knownBytes;
        writing = m_writingBytes;
    }
    std::string bytes;
    // A save of ours under way may already be on disk before it counts as known.
    if (readBytes(path, bytes) != FileProblem::None || bytes == known || bytes == writing) {
        return std::nullopt;
    }
    DecodeResult decoded = decodeFileText(bytes);
    if (!decoded.text) {
        return std::nullopt;
    }
    return DiskVersion{std::move(*decoded.text), std::move(bytes)};
}

void LocalFile::takeDiskVersion(const DiskVersion& version) {
    std::lock_guard lock(m_mutex);
    m_knownBytes = version.bytes;
    m_format = version.text.format;
}

}  // namespace nivra
