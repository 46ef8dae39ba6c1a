#pragma once

// A markdown file open in the editor: read in its own encoding, saved back atomically in the
// same encoding, each line the writer left alone with its own line end and bytes, and compared
// with the disk to notice another program's changes.
//
// Paths are the file system's own bytes (UTF-8 on Linux). A symbolic link stays a link: saving
// writes its target, whole or not at all (saveLocalFile in file_save.h).
//
// One object may be used from the UI thread and from a saving worker at once: its members are
// guarded, and no lock is held while touching the disk.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "local_files/file_save.h"
#include "local_files/file_text.h"

namespace nivra {

// Larger files are refused: the editor and the preview would crawl.
inline constexpr std::uint64_t kLargestLocalFile = 16u * 1024u * 1024u;

struct FileReading {
    FileProblem problem = FileProblem::None;
    std::optional<DecodedText> text;
};

// Reads and decodes the file (following links).
FileReading readLocalFile(const std::string& path);

class LocalFile {
public:
    // Reads the file; problem() tells why when it could not be opened.
    explicit LocalFile(std::string path);

    const std::string& path() const { return m_path; }
    FileProblem problem() const { return m_opened; }
    // The text as read (UTF-8, LF), "" when the file could not be opened.
    const std::string& initialText() const { return m_initialText; }
    FileFormat format() const;
    // Whether the file as last read or written holds bytes its encoding does not decode.
    bool hasStrayBytes() const;

    // Saves the editor's text. Unless `overwriteChanges`, refuses with ChangedOnDisk when the
    // file's bytes differ from those last read or written, so another program's changes are
    // never overwritten silently, and with UnreadableOnDisk when the file is there but cannot
    // be read to compare; only a file that is gone (ENOENT) is written again unasked.
    FileProblem save(std::string_view utf8, bool overwriteChanges);
    // Saves under another path, which this object stands for from then on.
    FileProblem saveAs(const std::string& path, std::string_view utf8);

    // The file's text when its bytes differ from those last read or written (another program
    // wrote it); std::nullopt when they are the same or it cannot be read as text. A text read
    // here becomes the known one only through takeDiskVersion.
    struct DiskVersion {
        DecodedText text;
        std::string bytes;
    };
    std::optional<DiskVersion> changedOnDisk() const;
    // The disk's version becomes the one saves compare against (after a reload, or after the
    // writer chose to keep the editor's text over it).
    void takeDiskVersion(const DiskVersion& version);

private:
    mutable std::mutex m_mutex;  // guards the members below
    std::string m_path;
    FileProblem m_opened = FileProblem::None;
    std::string m_initialText;
    // The file as last read or written (its format, each line's end): shared with a save that
    // encodes against it outside the lock.
    std::shared_ptr<const DecodedText> m_base = std::make_shared<const DecodedText>();
    std::string m_knownBytes;                   // the bytes last read or written
    std::optional<std::string> m_writingBytes;  // the bytes a save is writing now
};

}  // namespace nivra
