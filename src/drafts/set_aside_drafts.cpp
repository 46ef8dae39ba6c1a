/*
 * Turns the file names in a drafts folder into a list of set-aside drafts and deletes them again.
 * The name parser is the gate: both directory scans keep just the entries it accepts. Listing
 * works in two passes, first pairing each draft's two copies by name, then reading and decoding
 * them to pick one. Each entry carries its folder and both file names, which is what the removal
 * works from. textStart stands apart and works on a text alone.
 */
#include "drafts/set_aside_drafts.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <tuple>
#include <vector>

#include "files/disk.h"
#include "files/regular_file.h"

namespace nivra {

namespace {

constexpr std::string_view kDraftSuffix = ".json";
constexpr std::string_view kSyncedSuffix = ".synced";

// Digits only, no sign, no overflow.
template <typename Number>
std::optional<Number> number(std::string_view digits) {
    Number value{};
    // from_chars alone would take "-5" for a signed type and stop quietly at the "x" of "12x";
    // this check refuses both, which leaves overflow for the error test below.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Takes the name apart from the back: "k.json.synced.declined-1000-2" gives suffix
// "declined-1000-2", then synced, then key "k", and from the suffix reason "declined", time 1000
// and sequence 2.
std::optional<SetAsideName> parseSetAsideName(std::string_view fileName) {
    // The suffix holds no dot: the last one starts it.
    const auto dot = fileName.rfind('.');
    // A dot that was found proves the name is not empty, which front() needs.
    if (dot == std::string_view::npos || fileName.front() == '.') {
        return std::nullopt;
    }
    SetAsideName name;
    name.suffix = std::string(fileName.substr(dot + 1));
    std::string_view stem = fileName.substr(0, dot);
    // ".synced" stands after ".json", so it has to come off before ".json" can be looked for at
    // the end.
    if (stem.ends_with(kSyncedSuffix)) {
        name.synced = true;
        stem.remove_suffix(kSyncedSuffix.size());
    }
    if (stem.size() <= kDraftSuffix.size() || !stem.ends_with(kDraftSuffix)) {
        return std::nullopt;
    }
    stem.remove_suffix(kDraftSuffix.size());
    name.documentKey = std::string(stem);
    // "<reason>-<seconds>" or "<reason>-<seconds>-<n>", the reason made of letters.
    std::string_view suffix = name.suffix;
    const auto dash = suffix.find('-');
    if (dash == std::string_view::npos || dash == 0) {
        return std::nullopt;
    }
    name.reason = std::string(suffix.substr(0, dash));
    if (!std::all_of(name.reason.begin(), name.reason.end(),
                     [](char c) { return c >= 'a' && c <= 'z'; })) {
        return std::nullopt;
    }
    suffix.remove_prefix(dash + 1);
    const auto second = suffix.find('-');
    // Without a second dash, npos makes substr take all that is left.
    const auto seconds = number<std::int64_t>(suffix.substr(0, second));
    if (!seconds) {
        return std::nullopt;
    }
    name.setAsideAt = *seconds;
    if (second != std::string_view::npos) {
        // A third dash is refused here too: "a-1-2-3" leaves "2-3", which is not all digits.
        const auto sequence = number<int>(suffix.substr(second + 1));
        if (!sequence) {
            return std::nullopt;
        }
        name.sequence = *sequence;
    }
    return name;
}

std::vector<SetAsideDraft> listSetAsideDrafts(const std::string& folder) {
    std::vector<SetAsideDraft> found;
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return found;
    }
    // Both copies of one draft share the key and the suffix.
    std::map<std::pair<std::string, std::string>, SetAsideDraft> byDraft;
    while (const dirent* entry = readdir(directory)) {
        auto name = parseSetAsideName(entry->d_name);
        if (!name) {
            continue;
        }
        // readdir promises no order, so either copy may create the entry and the other then fills
        // in its own name.
        SetAsideDraft& one = byDraft[{name->documentKey, name->suffix}];
        (name->synced ? one.syncedName : one.newestName) = entry->d_name;
        // Cleared so that the entry's name is the same whichever copy was met last.
        name->synced = false;
        one.name = std::move(*name);
    }
    closedir(directory);
    const auto read = [&](const SetAsideDraft& one, const std::string& fileName) {
        std::optional<Draft> draft;
        if (fileName.empty()) {
            return draft;
        }
        if (const auto text = readWholeFile(folder + "/" + fileName)) {
            draft = decodeDraft(*text);
        }
        if (draft && draft->documentKey != one.name.documentKey) {
            draft.reset();  // foreign: shown as unreadable rather than as another document's
        }
        return draft;
    };
    for (auto& [id, one] : byDraft) {
        one.folder = folder;
        auto newest = read(one, one.newestName);
        auto synced = read(one, one.syncedName);
        // As for a draft in use: the flushed copy only when it is the newer one.
        one.draft = newest && synced && synced->savedAt > newest->savedAt ? std::move(synced)
                    : newest                                              ? std::move(newest)
                                                                          : std::move(synced);
        found.push_back(std::move(one));
    }
    // Time and sequence are compared with a and b swapped, so they run downwards, while keys run
    // upwards: 200, then 100 with sequence 2, then 100 with sequence 1.
    std::sort(found.begin(), found.end(), [](const SetAsideDraft& a, const SetAsideDraft& b) {
        return std::tie(b.name.setAsideAt, b.name.sequence, a.name.documentKey) <
               std::tie(a.name.setAsideAt, a.name.sequence, b.name.documentKey);
    });
    return found;
}

bool anySetAsideDrafts(const std::string& folder) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        return false;
    }
    bool any = false;
    while (const dirent* entry = readdir(directory)) {
        if (parseSetAsideName(entry->d_name)) {
            any = true;
            // Leaves the loop rather than the function, so the directory still gets closed.
            break;
        }
    }
    closedir(directory);
    return any;
}

bool removeSetAsideDraft(const SetAsideDraft& draft) {
    bool removed = true;
    // The flushed copy first: a power cut between the two leaves the newer one.
    for (const std::string& name : {draft.syncedName, draft.newestName}) {
        // Joined to the folder, an empty name would give the path of the folder itself.
        if (name.empty()) {
            continue;
        }
        const std::string path = draft.folder + "/" + name;
        // A file already gone counts as removed, so a removal cut short can be repeated.
        if (disk().unlink(path.c_str()) != 0 && errno != ENOENT) {
            removed = false;
        }
    }
    syncFolder(draft.folder.c_str());
    return removed;
}

std::string textStart(std::string_view utf8, std::size_t maxCharacters) {
    // '\r' is a blank, so an empty line ending in "\r\n" is passed over too. These are all ASCII
    // and cannot match a byte inside a multi-byte UTF-8 character.
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
    };
    std::string_view line;
    while (!utf8.empty()) {
        const auto end = utf8.find('\n');
        line = utf8.substr(0, end);
        utf8 = end == std::string_view::npos ? std::string_view() : utf8.substr(end + 1);
        if (!std::all_of(line.begin(), line.end(), blank)) {
            break;
        }
        // Without this, a text of nothing but blanks would leave its last blank line as the
        // result.
        line = {};
    }
    // The line with runs of blanks made one space, character by character.
    std::vector<std::string_view> characters;
    for (std::size_t i = 0; i < line.size();) {
        if (blank(line[i])) {
            // Leading blanks are dropped and a run adds one space; a trailing one is taken off
            // after the loop.
            if (!characters.empty() && characters.back() != " ") {
                characters.push_back(" ");
            }
            ++i;
            continue;
        }
        // A lead byte and its continuation bytes.
        std::size_t next = i + 1;
        // Continuation bytes have the form 10xxxxxx. Starting at i + 1 moves the loop forward even
        // on malformed input.
        while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) {
            ++next;
        }
        characters.push_back(line.substr(i, next - i));
        i = next;
    }
    if (!characters.empty() && characters.back() == " ") {
        characters.pop_back();
    }
    const bool cut = characters.size() > maxCharacters;
    if (cut) {
        // One place is kept for the "…": with a limit of 4, "ab cdef" is cut to "ab ", loses its
        // space and becomes "ab…".
        characters.resize(maxCharacters > 0 ? maxCharacters - 1 : 0);
        while (!characters.empty() && characters.back() == " ") {
            characters.pop_back();
        }
    }
    std::string start;
    for (const std::string_view character : characters) {
        start.append(character);
    }
    return cut ? start + "\xE2\x80\xA6" : start;  // …
}

}  // namespace nivra
