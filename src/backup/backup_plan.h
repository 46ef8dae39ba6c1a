#pragma once

// What a backup run does to one folder, worked out from what the last run recorded and what the
// service lists now. Pure: the caller reads the folder and carries the plan out.
//
// The same rules serve a notebook's notes (files "<title>.md") and the account's notebooks
// (folders "<name>"): every item gets a safe, unique name from its title; an item whose counter
// changed, that is new, or whose file is gone is fetched; an item whose title changed is renamed;
// an item the service no longer lists is retired (moved to deleted/, never removed).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace nivra::backup {

// An item as the service lists it now (texts UTF-8).
struct ListedItem {
    std::string id;
    std::string title;
    std::int64_t counter = 0;
};

// An item as the last run recorded it.
struct RecordedItem {
    std::string id;
    std::int64_t counter = 0;
    std::string file;  // name inside the folder
};

struct PlannedItem {
    std::string id;
    std::string title;
    std::int64_t counter = 0;
    std::string file;          // its name after this run
    std::string previousFile;  // its name now, "" when it has none yet
    bool fetch = false;        // its content must be read from the service

    bool renamed() const { return !previousFile.empty() && previousFile != file; }
};

struct FolderPlan {
    std::vector<PlannedItem> items;    // in the order of the listing
    std::vector<std::string> retired;  // recorded files of items the service no longer lists
};

// `extension` is appended to every name (".md" for notes, "" for notebook folders). `present`:
// the names that exist in the folder now. `reserved`: names no item may take (the folder's own
// index.json, images/, deleted/). Names are compared without regard to ASCII letter case, as
// the desktop file systems do. An item listed twice is planned once.
//
// Only what `previous` records is the backup's: a present name it does not record belongs to
// the writer (or another program) and is never given to an item, renamed or retired. The caller
// leaves out of `previous` a record whose name now holds something of another kind. A name
// recorded for two items belongs to the first.
FolderPlan planFolder(const std::vector<RecordedItem>& previous,
                      const std::vector<ListedItem>& listing, const std::set<std::string>& present,
                      const std::string& extension, const std::set<std::string>& reserved);

// "name.md" -> "name (n).md" (n >= 2); the extension is what follows the last dot, if any.
std::string numberedName(const std::string& name, int n);

// The key two names collide under: ASCII letters folded to lower case.
std::string nameKey(const std::string& name);

}  // namespace nivra::backup
