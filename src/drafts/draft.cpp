/*
 * Turns a draft into JSON text and back. Required fields are written every time and optional ones
 * only when set, so the decoder reads a missing optional field as none. Decoding is all or
 * nothing: one field of the wrong type refuses the whole draft. A file path that is not valid
 * UTF-8 travels under a key of its own as hexadecimal digits, so its bytes survive the round trip.
 */
#include "drafts/draft.h"

#include <nlohmann/json.hpp>

#include "text/document_ids.h"

namespace nivra {

namespace {

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        // A plain char may be negative from 0x80 up, and so would be the index made from it. The
        // byte 0xCE gives "ce".
        const auto byte = static_cast<unsigned char>(c);
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0xF];
    }
    return hex;
}

std::optional<std::string> fromHex(std::string_view hex) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        // Only lowercase letters count, which is what toHex writes; 'c' gives 99 - 97 + 10 = 12.
        return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace

std::string encodeDraft(const Draft& draft) {
    nlohmann::json json = {
        {"format", kDraftFormat},          {"note_id", draft.documentKey},
        {"notebook_id", draft.notebookId}, {"title", draft.title},
        {"content", draft.content},        {"base_autosave_control", draft.baseAutosaveControl},
        {"saved_at", draft.savedAt}};
    if (draft.baseText) {
        json["base_text"] = *draft.baseText;
    }
    if (draft.baseTitle) {
        json["base_title"] = *draft.baseTitle;
    }
    if (draft.sentText) {
        json["sent_text"] = *draft.sentText;
    }
    if (draft.sentTitle) {
        json["sent_title"] = *draft.sentTitle;
    }
    if (!draft.sentAutosaveControl.empty()) {
        json["sent_autosave_control"] = draft.sentAutosaveControl;
    }
    if (!draft.filePath.empty()) {
        // A path is the file system's bytes, which need not be UTF-8 (a name made under a GBK
        // locale): such a path is kept as hexadecimal digits rather than mended into another.
        try {
            (void)nlohmann::json(draft.filePath).dump();
            // Reached only when the trial dump did not throw on invalid UTF-8. The final dump
            // would replace bad bytes silently, changing the path.
            json["file_path"] = draft.filePath;
        } catch (const nlohmann::json::type_error&) {
            json["file_path_hex"] = toHex(draft.filePath);
        }
    }
    // Invalid UTF-8 (which the editor never gives) is replaced rather than refused.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Draft> decodeDraft(std::string_view text) {
    // With exceptions off, malformed or truncated text comes back as a discarded value.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    // Null stands for both a missing key and a value that is not a string. The pointers lead into
    // json, so they are valid only while it lives.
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
    // The order matters: each iterator or pointer is tested before it is dereferenced.
    if (format == json.end() || !format->is_number_integer() || *format != kDraftFormat ||
        savedAt == json.end() || !savedAt->is_number_integer() || !noteId || !notebookId ||
        !title || !content || !counter || !isDraftKey(*noteId)) {
        return std::nullopt;
    }
    // Optional fields: absent is fine, present with another type is not.
    const auto optional = [&](const char* key, bool& bad) -> std::optional<std::string> {
        const auto it = json.find(key);
        if (it == json.end()) {
            return std::nullopt;
        }
        // Once set, bad stays set, so one test after the last field covers them all. A JSON null
        // counts as a wrong type.
        bad = bad || !it->is_string();
        return it->is_string() ? std::optional<std::string>(it->get<std::string>()) : std::nullopt;
    };
    bool bad = false;
    // Filled by position, so this list must follow the order of Draft's members.
    Draft draft{*noteId, *notebookId, *title, *content, *counter, savedAt->get<std::int64_t>()};
    draft.baseText = optional("base_text", bad);
    draft.baseTitle = optional("base_title", bad);
    draft.sentText = optional("sent_text", bad);
    draft.sentTitle = optional("sent_title", bad);
    draft.sentAutosaveControl = optional("sent_autosave_control", bad).value_or("");
    draft.filePath = optional("file_path", bad).value_or("");
    // When both path keys are present, the hexadecimal one wins; digits that do not decode refuse
    // the draft.
    if (const auto hex = optional("file_path_hex", bad)) {
        const auto bytes = fromHex(*hex);
        bad = bad || !bytes;
        draft.filePath = bytes.value_or("");
    }
    if (bad) {
        return std::nullopt;
    }
    return draft;
}

}  // namespace nivra
