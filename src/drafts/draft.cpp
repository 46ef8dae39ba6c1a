#include "drafts/draft.h"

#include <nlohmann/json.hpp>

namespace nivra {

bool usableNoteId(std::string_view noteId) {
    if (noteId.empty() || noteId.size() > 64) {
        return false;
    }
    for (const char c : noteId) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::string encodeDraft(const Draft& draft) {
    nlohmann::json json = {
        {"format", kDraftFormat},          {"note_id", draft.noteId},
        {"notebook_id", draft.notebookId}, {"title", draft.title},
        {"content", draft.content},        {"base_autosave_control", draft.baseAutosaveControl},
        {"saved_at", draft.savedAt}};
    if (draft.baseText) {
        json["base_text"] = *draft.baseText;
    }
    if (draft.baseTitle) {
        json["base_title"] = *draft.baseTitle;
    }
    if (!draft.filePath.empty()) {
        json["file_path"] = draft.filePath;
    }
    // Invalid UTF-8 (which the editor never gives) is replaced rather than refused.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Draft> decodeDraft(std::string_view text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    const auto string = [&](const char* key) -> const std::string* {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    const auto format = json.find("format");
    const auto savedAt = json.find("saved_at");
    const std::string* noteId = string("note_id");
    const std::string* notebookId = string("notebook_id");
    const std::string* title = string("title");
    const std::string* content = string("content");
    const std::string* counter = string("base_autosave_control");
    if (format == json.end() || !format->is_number_integer() || *format != kDraftFormat ||
        savedAt == json.end() || !savedAt->is_number_integer() || !noteId || !notebookId ||
        !title || !content || !counter || !usableNoteId(*noteId)) {
        return std::nullopt;
    }
    // Optional fields: absent is fine, present with another type is not.
    const auto optional = [&](const char* key, bool& bad) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end()) {
            return std::nullopt;
        }
        bad = bad || !it->is_string();
        return it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    };
    bool bad = false;
    Draft draft{*noteId, *notebookId, *title, *content, *counter, savedAt->get<std::int64_t>()};
    draft.baseText = optional("base_text", bad);
    draft.baseTitle = optional("base_title", bad);
    draft.filePath = optional("file_path", bad).value_or("");
    if (bad) {
        return std::nullopt;
    }
    return draft;
}

}  // namespace nivra
