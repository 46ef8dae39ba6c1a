#pragma once

// A markdown file open in the editor: read in its own encoding, saved back atomically in the
// same encoding and line ends, and compared with the disk to notice another program's changes.
//
// Paths are the file system's own bytes (UTF-8 on Linux). A symbolic link stays a link: saving
// writes its target. Saving writes a temporary file beside the target, gives it the target's
// permissions, fsyncs it and renames it over the target, so a kill or a full disk leaves the old
// file or the new one whole, never a mix.
//
// One object may be used from the UI thread and from a saving worker at once: its members are
// guarded, and no lock is held while touching the disk.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "local_files/file_text.h"

namespace nivra {

// Larger files are refused: the editor and the preview would crawl.
inline constexpr std::uint64_t kLargestLocalFile = 16u * 1024u * 1024u;

enum class FileProblem {
    None,
    Missing,      // no such file (vanished, renamed)
    NotAllowed,   // permission denied (read-only file or folder)
    TooLarge,     // above kLargestLocalFile
    NotText,      // binary, UTF-16, or neither UTF-8 nor GB18030
    NoSpace,      // the disk is full
    ChangedOnDisk,  // another program wrote the file since it was read or saved
    Failed,       // any other error of the file system
};

struct FileReading {
    FileProblem problem = FileProblem::None;
    std::optional<DecodedText> text;
};

// Reads and decodes the file (following links).
FileReading readLocalFile(const std::string& path);

// The file a save writes: the link's target when `path` is a symbolic link (relative targets
// taken from the link's folder), else `path`.
std::string saveTarget(const std::string& path);

// Writes `bytes` to `path` atomically, keeping its permissions (0644 less the umask for a new
// file) and writing through a symbolic link.
FileProblem writeFileAtomically(const std::string& path, std::string_view bytes);

class LocalFile {
public:
    // Reads the file; problem() tells why when it could not be opened.
    explicit LocalFile(std::string path);

    const std::string& path() const { return m_path; }
    FileProblem problem() const { return m_opened; }
    // The text as read (UTF-8, LF), "" when the file could not be opened.
    const std::string& initialText() const { return m_initialText; }
    FileFormat format() const;

    // Saves the editor's text. Unless `overwriteChanges`, refuses with ChangedOnDisk when the
    // file's bytes differ from those last read or written, so another program's changes are
    // never overwritten silently.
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
    FileFormat m_format;
    std::string m_knownBytes;  // the bytes last read or written
    std::optional<std::string> m_writingBytes;  // the bytes a save is writing now
};

}  // namespace nivra
