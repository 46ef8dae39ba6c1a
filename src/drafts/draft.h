#pragma once

// One draft: the open document as the writer last left it, as kept in
// $XDG_STATE_HOME/nivra/drafts/<account>/<note id>.json for a note and in
// $XDG_STATE_HOME/nivra/drafts/files/<document key>.json for a file on disk (UTF-8 JSON).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

inline constexpr int kDraftFormat = 1;

struct Draft {
    std::string documentKey;  // the open document's key: a note's id, or a file's "file-..." key
    std::string notebookId;
    std::string title;    // UTF-8
    std::string content;  // UTF-8, as the editor holds it
    // The service's counter the text was based on ("" when unknown).
    std::string baseAutosaveControl;
    std::int64_t savedAt = 0;  // seconds since the epoch, when it was recorded
    // The version the text was based on (the one last loaded or saved), so a recovery merges
    // against it rather than against whatever the service holds by then. Drafts written before
    // it was kept have none.
    std::optional<std::string> baseText = std::nullopt;   // UTF-8
    std::optional<std::string> baseTitle = std::nullopt;  // UTF-8
    // A save under way when the draft was written: the version it sent and the counter it
    // claimed. When the service holds exactly that version under that counter, the save went
    // through and the text grew from it: a recovery takes it as the base.
    std::optional<std::string> sentText = std::nullopt;   // UTF-8
    std::optional<std::string> sentTitle = std::nullopt;  // UTF-8
    std::string sentAutosaveControl = {};
    // A file's draft: the file's path (the file system's bytes); "" for a note.
    std::string filePath = {};
    bool operator==(const Draft&) const = default;
};

std::string encodeDraft(const Draft& draft);

// std::nullopt for anything that is not a draft this program can use: not JSON, truncated,
// a missing or mistyped field, a note id that is no draft key (isDraftKey), a format of another
// version. The base and the file path may be missing (older drafts): they read as none.
std::optional<Draft> decodeDraft(std::string_view json);

}  // namespace nivra
