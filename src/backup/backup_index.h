#pragma once

// What a backup folder records about itself, so the next run knows what changed. The chosen
// folder holds index.json (the notebooks and their folders); each notebook folder holds its own
// index.json (its notes: id, counter, title, file, and the images each links with their original
// addresses and local files). Both are plain JSON, readable without the program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nivra::backup {

inline constexpr std::string_view kIndexFile = "index.json";
inline constexpr std::string_view kImagesFolder = "images";
inline constexpr std::string_view kDeletedFolder = "deleted";

struct ImageRecord {
    std::string address;  // as the note links it
    std::string file;     // name inside images/
};

struct NoteRecord {
    std::string id;
    std::int64_t counter = 0;
    std::string title;
    std::string file;
    std::vector<ImageRecord> images;
};

struct NotebookIndex {
    std::string id;
    std::string name;
    std::vector<NoteRecord> notes;
};

struct NotebookRecord {
    std::string id;
    std::string name;
    std::string folder;
};

struct AccountIndex {
    std::vector<NotebookRecord> notebooks;
};

std::string toJson(const NotebookIndex& index);
std::string toJson(const AccountIndex& index);
// std::nullopt when the text is not such an index; a missing file counts as an empty index.
std::optional<NotebookIndex> notebookIndexFromJson(std::string_view text);
std::optional<AccountIndex> accountIndexFromJson(std::string_view text);

}  // namespace nivra::backup
