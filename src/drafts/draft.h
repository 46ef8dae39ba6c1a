#pragma once

// One draft: the open note as the writer last left it, as kept in
// $XDG_STATE_HOME/nivra/drafts/<account>/<note id>.json (UTF-8 JSON).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nivra {

inline constexpr int kDraftFormat = 1;

struct Draft {
    std::string noteId;
    std::string notebookId;
    std::string title;    // UTF-8
    std::string content;  // UTF-8, as the editor holds it
    // The service's counter the text was based on ("" when unknown).
    std::string baseAutosaveControl;
    std::int64_t savedAt = 0;  // seconds since the epoch, when it was recorded
    bool operator==(const Draft&) const = default;
};

std::string encodeDraft(const Draft& draft);

// std::nullopt for anything that is not a draft this program can use: not JSON, truncated,
// a missing or mistyped field, a note id that is not a plain file name, a format of another
// version.
std::optional<Draft> decodeDraft(std::string_view json);

// Whether the id can name a draft file: ASCII letters, digits, '-' and '_' only.
bool usableNoteId(std::string_view noteId);

}  // namespace nivra
