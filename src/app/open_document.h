#pragma once

// The document open in the editor: a note of the service or a file on disk, never both, or
// nothing. Made only through note() and file(), so no code can leave a note's id and a file's
// path set at once; and openInEditor is the one way every kind of document (a note from the
// lists, a recovered draft, a file) comes into the editor.

#include <cstdint>
#include <functional>
#include <string>

namespace nivra {

struct AppContext;

class OpenDocument {
public:
    OpenDocument() = default;  // nothing open

    // A note of the service: its own id, its notebook's id, and the service's counter as its
    // list gave it when it was opened ("" when unknown), kept in its drafts.
    static OpenDocument note(std::string id, std::string notebookId,
                             std::string autosaveControl = {}) {
        OpenDocument document;
        document.m_noteId = std::move(id);
        document.m_notebookId = std::move(notebookId);
        document.m_autosaveControl = std::move(autosaveControl);
        return document;
    }
    // A file on disk: its path (the file system's bytes).
    static OpenDocument file(std::string path) {
        OpenDocument document;
        document.m_filePath = std::move(path);
        return document;
    }

    bool empty() const { return m_noteId.empty() && m_filePath.empty(); }
    bool isFile() const { return !m_filePath.empty(); }
    bool isNote() const { return !m_noteId.empty(); }

    // "" unless the document is a note.
    const std::string& noteId() const { return m_noteId; }
    const std::string& notebookId() const { return m_notebookId; }
    const std::string& autosaveControl() const { return m_autosaveControl; }
    // "" unless the document is a file.
    const std::string& filePath() const { return m_filePath; }

    // A note's counter changes when a recovered draft is measured against a newer version.
    void setAutosaveControl(std::string counter) {
        if (isNote()) {
            m_autosaveControl = std::move(counter);
        }
    }

    // The document as one key, so saving, the draft journal, closing and switching treat a note
    // and a file alike: the note's id, or for a file "file-" and 16 hexadecimal digits of a hash
    // of its path (a plain file name, as draft names must be); "" when nothing is open.
    std::string key() const {
        if (m_filePath.empty()) {
            return m_noteId;
        }
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const char c : m_filePath) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string key = "file-";
        for (int shift = 60; shift >= 0; shift -= 4) {
            key += kDigits[(hash >> shift) & 0xF];
        }
        return key;
    }

    bool operator==(const OpenDocument&) const = default;

private:
    std::string m_noteId;
    std::string m_notebookId;
    std::string m_autosaveControl;
    std::string m_filePath;
};

// UI thread. Makes `document` the one open in the editor and shows it: the title box holds
// `title` (program text; read-only for a file, whose name it is), the editor `utf8Text`, the
// editor page is shown, and a file is watched for other programs' changes (a note unwatches).
// `beforeText` runs once the document is the open one, before the editor's text changes (and
// its update event runs): the editing module tells its saver there which version was opened.
void openInEditor(AppContext& context, OpenDocument document, const std::string& title,
                  const std::string& utf8Text, const std::function<void()>& beforeText = {});

}  // namespace nivra
