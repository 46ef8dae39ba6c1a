/*
 * Keeps one text file in step with the disk: the bytes last read or written and their decoded form
 * are held as a pair, saves encode against that form, and the disk is compared with those bytes.
 * Each member copies what it needs under the mutex, works on the disk without it, then locks again
 * to store the result. A save stores its result only if it succeeded and the path is still the
 * same, so a failure leaves the old pair in force.
 */
#include "local_files/local_file.h"

#include "files/regular_file.h"

namespace nivra {

namespace {

// The bytes of the file, or the problem: TooLarge above kLargestLocalFile. A FIFO or device put
// where the file was is refused without waiting on it.
FileProblem readBytes(const std::string& path, std::string& bytes) {
    // The cap goes into the read itself, so a file above it comes back as a refusal.
    WholeFile file = readRegularFile(path, kLargestLocalFile);
    bytes = std::move(file.bytes);
    switch (file.refusal) {
        case FileRefusal::None:
            return FileProblem::None;
        case FileRefusal::TooLarge:
            return FileProblem::TooLarge;
        case FileRefusal::Missing:
        case FileRefusal::Unreadable:
            // These two refusals carry a system error, which tells a file that is gone from one
            // that cannot be read.
            return problemOf(file.error);
        default:  // a folder, a device or a pipe where the file was
            return FileProblem::Failed;
    }
}

}  // namespace

// The text is set only when the problem is None, so callers check the problem first.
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

LocalFile::LocalFile(std::string path) : m_path(std::move(path)) {
    std::string bytes;
    m_opened = readBytes(m_path, bytes);
    // On an early return the base stays the empty text it was initialised with, so format() and
    // hasStrayBytes() never meet a null pointer.
    if (m_opened != FileProblem::None) {
        return;
    }
    DecodeResult decoded = decodeFileText(bytes);
    if (!decoded.text) {
        m_opened = FileProblem::NotText;
        return;
    }
    // Copied before the next line moves the decoded text away.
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
    // The shared pointer keeps this base alive even if another thread replaces m_base during the
    // encoding.
    std::string bytes = encodeFileText(utf8, *base);
    {
        std::lock_guard lock(m_mutex);
        // Announced before the write starts, so changedOnDisk() on another thread does not take
        // our own new bytes for another program's.
        m_writingBytes = bytes;
    }
    // Unless told to, another program's version (bytes other than those last read or written)
    // is not written over.
    const FileProblem written = saveLocalFile(
        path, bytes, overwriteChanges ? std::nullopt : std::optional<std::string_view>(known));
    // Decoded in the encoding just written rather than detected afresh, so the format cannot
    // change from one save to the next.
    auto saved =
        written == FileProblem::None
            ? std::make_shared<const DecodedText>(decodeFileTextAs(bytes, base->format.encoding))
            : nullptr;
    std::lock_guard lock(m_mutex);
    m_writingBytes.reset();
    // A saveAs() during the write may have moved this object to another file, whose known bytes
    // must not be replaced by those of the old one.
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
    const FileProblem written = saveLocalFile(path, bytes);
    if (written == FileProblem::None) {
        auto saved =
            std::make_shared<const DecodedText>(decodeFileTextAs(bytes, base->format.encoding));
        // Path, bytes and base change under one lock, so a save starting now never pairs the new
        // path with the old file's bytes.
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
    // After this a save without overwriteChanges passes its comparison, unless the file changes
    // yet again. The initial text stays as first read.
    std::lock_guard lock(m_mutex);
    m_knownBytes = version.bytes;
    m_base = std::make_shared<const DecodedText>(version.text);
}

}  // namespace nivra
