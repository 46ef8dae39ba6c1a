/*
 * Matches recorded items with listed ones by id and hands out names that do not collide.
 * planFolder() indexes the records, marks the names that are not free, gives out names in two
 * passes, and last collects the files of items no longer listed. `taken` carries the name keys
 * through both passes, so a name must be entered there as it is given.
 */
#include "backup/backup_plan.h"

#include <map>
#include <unordered_map>

#include "files/safe_names.h"

namespace nivra::backup {

std::string nameKey(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

std::string numberedName(const std::string& name, int n) {
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: "a.b.md" with 2 gives "a.b (2).md", but ".md" gives ".md
    // (2)".
    const std::size_t stemEnd = dot == std::string::npos || dot == 0 ? name.size() : dot;
    return name.substr(0, stemEnd) + " (" + std::to_string(n) + ")" + name.substr(stemEnd);
}

FolderPlan planFolder(const std::vector<RecordedItem>& previous,
                      const std::vector<ListedItem>& listing, const std::set<std::string>& present,
                      const std::string& extension, const std::set<std::string>& reserved) {
    std::unordered_map<std::string, const RecordedItem*> recorded;
    std::set<std::string> recordedKeys;
    for (const RecordedItem& item : previous) {
        // With A.md and a.md both recorded, the second has the same key and is dropped.
        if (recordedKeys.insert(nameKey(item.file)).second) {
            recorded.emplace(item.id, &item);
        }
    }
    std::set<std::string> presentKeys;
    for (const std::string& name : present) {
        presentKeys.insert(nameKey(name));
    }
    std::set<std::string> taken;
    for (const std::string& name : reserved) {
        taken.insert(nameKey(name));
    }
    for (const std::string& key : presentKeys) {
        // Recorded names stay free here, so two items that swap titles can also swap names.
        if (!recordedKeys.contains(key)) {
            taken.insert(key);
        }
    }

    FolderPlan plan;
    std::set<std::string> listedIds;
    std::vector<std::string> wanted;  // the name each planned item would like
    for (const ListedItem& item : listing) {
        if (!listedIds.insert(item.id).second) {
            continue;
        }
        PlannedItem planned{item.id, item.title, item.counter, {}, {}, true};
        const auto found = recorded.find(item.id);
        if (found != recorded.end() && presentKeys.contains(nameKey(found->second->file))) {
            planned.previousFile = found->second->file;
            // fetch starts as true; a recorded file that is still there and an equal counter clear
            // it.
            planned.fetch = found->second->counter != item.counter;
        }
        plan.items.push_back(std::move(planned));
        wanted.push_back(safeFileName(item.title) + extension);
    }

    // An item that already has the name it wants keeps it, so a new item with the same title
    // never pushes an existing file aside; the others take the first free numbered name.
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        PlannedItem& item = plan.items[i];
        if (!item.previousFile.empty() && nameKey(item.previousFile) == nameKey(wanted[i]) &&
            taken.insert(nameKey(wanted[i])).second) {
            // The old spelling stays: an item that has Note.md and now wants note.md is not
            // renamed.
            item.file = item.previousFile;
        }
    }
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        PlannedItem& item = plan.items[i];
        if (!item.file.empty()) {
            continue;
        }
        std::string name = wanted[i];
        // Two new items that both want A.md get A.md and "A (2).md".
        for (int n = 2; !taken.insert(nameKey(name)).second; ++n) {
            name = numberedName(wanted[i], n);
        }
        item.file = std::move(name);
    }

    for (const RecordedItem& item : previous) {
        const auto found = recorded.find(item.id);
        // The pointer test skips records dropped above for a repeated name or id, so no file is
        // retired on their behalf.
        if (found != recorded.end() && found->second == &item && !listedIds.contains(item.id) &&
            presentKeys.contains(nameKey(item.file))) {
            plan.retired.push_back(item.file);
        }
    }
    return plan;
}

}  // namespace nivra::backup
