/*
 * Turns the two kinds of backup index into JSON text and back. Writing builds a json tree and
 * hands it to dump(); reading goes through parseObject() and then picks out members one at a time.
 * Reading is strict about the outer shape but lenient inside it: an unusable record is left out
 * and the rest still count.
 */
#include "backup/backup_index.h"

#include <nlohmann/json.hpp>

namespace nivra::backup {
namespace {

using nlohmann::json;

// A missing member and one of another type both read as an empty string, which the readers below
// use to reject records.
std::string text(const json& object, const char* member) {
    const auto found = object.find(member);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<json> parseObject(std::string_view text) {
    // The last argument turns exceptions off, so bad text gives a discarded value. An array such
    // as [] parses but is refused too, since members are looked up by name afterwards.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        return std::nullopt;
    }
    return value;
}

std::string dump(const json& value) {
    // Indented, so that a reader without the program can follow it; UTF-8 kept as it is.
    return value.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string toJson(const NotebookIndex& index) {
    json notes = json::array();
    for (const NoteRecord& note : index.notes) {
        json images = json::array();
        for (const ImageRecord& image : note.images) {
            images.push_back({{"address", image.address}, {"file", image.file}});
        }
        notes.push_back({{"id", note.id},
                         {"counter", note.counter},
                         {"title", note.title},
                         {"file", note.file},
                         {"images", std::move(images)}});
    }
    return dump(
        {{"notebook", {{"id", index.id}, {"name", index.name}}}, {"notes", std::move(notes)}});
}

std::string toJson(const AccountIndex& index) {
    json notebooks = json::array();
    for (const NotebookRecord& notebook : index.notebooks) {
        notebooks.push_back(
            {{"id", notebook.id}, {"name", notebook.name}, {"folder", notebook.folder}});
    }
    // A braced list of pairs that each start with a string becomes a JSON object, so the outer
    // braces are needed even around one pair.
    return dump({{"notebooks", std::move(notebooks)}});
}

std::optional<NotebookIndex> notebookIndexFromJson(std::string_view text_) {
    const std::optional<json> root = parseObject(text_);
    // On a const json, operator[] needs the key to exist, so contains() has to come first, here
    // and below.
    if (!root || !root->contains("notes") || !(*root)["notes"].is_array()) {
        return std::nullopt;
    }
    NotebookIndex index;
    if (root->contains("notebook") && (*root)["notebook"].is_object()) {
        index.id = text((*root)["notebook"], "id");
        index.name = text((*root)["notebook"], "name");
    }
    for (const json& note : (*root)["notes"]) {
        if (!note.is_object()) {
            continue;
        }
        NoteRecord record{text(note, "id"), 0, text(note, "title"), text(note, "file"), {}};
        // Without an integer counter the record keeps 0, so a note listed with counter 5 differs
        // and is fetched again.
        if (note.contains("counter") && note["counter"].is_number_integer()) {
            record.counter = note["counter"].get<std::int64_t>();
        }
        if (note.contains("images") && note["images"].is_array()) {
            for (const json& image : note["images"]) {
                if (image.is_object()) {
                    record.images.push_back({text(image, "address"), text(image, "file")});
                }
            }
        }
        // A record needs an id to be matched and a file to be found; the other members may be
        // missing.
        if (!record.id.empty() && !record.file.empty()) {
            index.notes.push_back(std::move(record));
        }
    }
    return index;
}

std::optional<AccountIndex> accountIndexFromJson(std::string_view text_) {
    const std::optional<json> root = parseObject(text_);
    if (!root || !root->contains("notebooks") || !(*root)["notebooks"].is_array()) {
        return std::nullopt;
    }
    AccountIndex index;
    for (const json& notebook : (*root)["notebooks"]) {
        if (notebook.is_object()) {
            NotebookRecord record{text(notebook, "id"), text(notebook, "name"),
                                  text(notebook, "folder")};
            if (!record.id.empty() && !record.folder.empty()) {
                index.notebooks.push_back(std::move(record));
            }
        }
    }
    return index;
}

}  // namespace nivra::backup
