#include "local_files/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace nivra {

namespace {

struct ReadResult {
    FileProblem problem = FileProblem::None;
    int error = 0;  // errno when opening or reading failed
};

ReadResult failed(int error) {
    return {problemOf(error), error};
}

// The bytes of the file, or the problem: TooLarge above `limit`. A FIFO or device put where
// the file was is refused without waiting on it.
ReadResult readBytes(const std::string& path, std::string& bytes,
                     std::uint64_t limit = kLargestLocalFile) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return failed(errno);
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {FileProblem::Failed, 0};
    }
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return {FileProblem::TooLarge, 0};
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
            return failed(error);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
        if (bytes.size() > limit) {
            ::close(fd);
            return {FileProblem::TooLarge, 0};
        }
    }
    ::close(fd);
    return {};
}

// Whether a save may go over the file on disk, which should still hold `known`.
FileProblem checkBeforeSaving(const std::string& path, const std::string& known) {
    std::string onDisk;
    // Larger than what we know: changed, however large (our own text may pass the opening
    // limit).
    const ReadResult read = readBytes(path, onDisk, known.size());
    switch (read.problem) {
        case FileProblem::None:
            return onDisk == known ? FileProblem::None : FileProblem::ChangedOnDisk;
        case FileProblem::TooLarge:
            return FileProblem::ChangedOnDisk;
        default:
            // Gone: written again, the editor holds its text. Anything else (unreadable, not
            // a regular file, an input/output error) may hide another program's version.
            return read.error == ENOENT ? FileProblem::None : FileProblem::UnreadableOnDisk;
    }
}

}  // namespace

FileReading readLocalFile(const std::string& path) {
    std::string bytes;
    FileReading reading;
    reading.problem = readBytes(path, bytes).problem;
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

LocalFile::LocalFile(std::string path) : m_path(std::move(path)) {
    std::string bytes;
    m_opened = readBytes(m_path, bytes).problem;
    if (m_opened != FileProblem::None) {
        return;
    }
    DecodeResult decoded = decodeFileText(bytes);
    if (!decoded.text) {
        m_opened = FileProblem::NotText;
        return;
    }
    m_initialText = decoded.text->utf8;
    m_base = std::make_shared<const DecodedText>(std::move(*decoded.text));
    m_knownBytes = std::move(bytes);
}

FileFormat LocalFile::format() const {
    std::lock_guard lock(m_mutex);
    return m_base->format;
}

bool LocalFile::hasStrayBytes() const {
    std::lock_guard lock(m_mutex);
    return m_base->hasStrayBytes();
}

FileProblem LocalFile::save(std::string_view utf8, bool overwriteChanges) {
    std::string path;
    std::string known;
    std::shared_ptr<const DecodedText> base;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
        known = m_knownBytes;
        base = m_base;
    }
    std::string bytes = encodeFileText(utf8, *base);
    if (!overwriteChanges) {
        if (const FileProblem check = checkBeforeSaving(path, known); check != FileProblem::None) {
            return check;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_writingBytes = bytes;
    }
    const FileProblem written = writeFileAtomically(path, bytes);
    auto saved =
        written == FileProblem::None
            ? std::make_shared<const DecodedText>(decodeFileTextAs(bytes, base->format.encoding))
            : nullptr;
    std::lock_guard lock(m_mutex);
    m_writingBytes.reset();
    if (saved && m_path == path) {
        m_knownBytes = std::move(bytes);
        m_base = std::move(saved);
    }
    return written;
}

FileProblem LocalFile::saveAs(const std::string& path, std::string_view utf8) {
    std::shared_ptr<const DecodedText> base;
    {
        std::lock_guard lock(m_mutex);
        base = m_base;
    }
    std::string bytes = encodeFileText(utf8, *base);
    const FileProblem written = writeFileAtomically(path, bytes);
    if (written == FileProblem::None) {
        auto saved =
            std::make_shared<const DecodedText>(decodeFileTextAs(bytes, base->format.encoding));
        std::lock_guard lock(m_mutex);
        m_path = path;
        m_knownBytes = std::move(bytes);
        m_base = std::move(saved);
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
    if (readBytes(path, bytes).problem != FileProblem::None || bytes == known || bytes == writing) {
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
    m_base = std::make_shared<const DecodedText>(version.text);
}

}  // namespace nivra
