#pragma once

// The drafts set aside in one folder of drafts (see draft_folder.h): those the writer declined,
// those an earlier run left where this run journaled, those that could not be read. Each was
// renamed "<key>.json.<reason>-<seconds>" (and "-2", "-3"... when taken), its flushed copy
// "<key>.json.synced.<same suffix>". They are the writer's way back to a text they once set
// aside; only the writer's choice removes one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drafts/draft.h"

namespace nivra {

// A set-aside draft file's name, taken apart.
struct SetAsideName {
    std::string documentKey;  // the name before ".json" (not always a usable key: a corrupt one)
    bool synced = false;      // the flushed copy
    std::string suffix;       // "<reason>-<seconds>[-<n>]", shared by both copies
    std::string reason;
    std::int64_t setAsideAt = 0;  // seconds since the epoch
    int sequence = 1;             // the "-<n>" of a second one set aside in the same second
    bool operator==(const SetAsideName&) const = default;
};
// std::nullopt for any other name (a draft in use, its temporary, the lock).
std::optional<SetAsideName> parseSetAsideName(std::string_view fileName);

struct SetAsideDraft {
    std::string folder;
    // The copy's names in the folder: "<key>.json.<suffix>" and the flushed copy's; either may
    // be missing ("").
    std::string newestName;
    std::string syncedName;
    SetAsideName name;           // of either copy, with synced false
    std::optional<Draft> draft;  // the newer whole copy; std::nullopt: neither reads as a draft
};

// The folder's set-aside drafts, newest first. A copy that cannot be read, is not a draft, or
// names another document than its file name is listed unreadable, never left out.
std::vector<SetAsideDraft> listSetAsideDrafts(const std::string& folder);

// Whether the folder holds any, found by their names alone (nothing is read).
bool anySetAsideDrafts(const std::string& folder);

// Removes both copies (the flushed one first) and flushes the folder. True when neither is left.
bool removeSetAsideDraft(const SetAsideDraft& draft);

// The start of a text for a list: its first line that holds more than blanks, runs of blanks
// made one space, at most `maxCharacters` characters (never a UTF-8 sequence cut), "…" when
// cut.
std::string textStart(std::string_view utf8, std::size_t maxCharacters);

}  // namespace nivra
