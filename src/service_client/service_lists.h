#pragma once

// The service's notebook and note lists as the client reads them, once: one entry per element
// of the answer's array, in order, texts in program text. Callers look a note up here instead of
// reading the answer again.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nivra {

// A member the element lacks reads "" (and an element that is no object lacks them all); a
// number reads as its decimal digits. The ids are as the service wrote them: check them with
// isServiceId (text/document_ids.h) before they go anywhere.
struct ListedNotebook {
    std::string id;
    std::string name;
    bool operator==(const ListedNotebook&) const = default;
};

struct ListedNote {
    std::string id;
    std::string title;
    // The service's version counter ("autosave_control"): the whole number its text begins
    // with; std::nullopt when it has none.
    std::optional<long long> counter;
    std::string notebookId;  // the notebook whose list gave the note
    bool operator==(const ListedNote&) const = default;
};

// One list request's answer.
template <class Entry>
struct ListAnswer {
    int status = 0;              // the HTTP status; 0 when no answer came (or the id was refused)
    std::string headers;         // the answer's header lines joined by "\r\n" (a Retry-After)
    bool read = false;           // a success status and a JSON array: entries is the whole list
    std::vector<Entry> entries;  // the elements of the answer's array, if it held one
};

// The entry of `id` in a list (of ListedNote, or of any entry with an `id`); nullptr when it is
// not listed.
template <class Entry>
const Entry* findListed(const std::vector<Entry>& list, std::string_view id) {
    const auto found =
        std::find_if(list.begin(), list.end(), [&](const Entry& entry) { return entry.id == id; });
    return found != list.end() ? &*found : nullptr;
}

// The note a create just added to a list: the last one listed (a note is created at the
// bottom) that is titled `title` and whose id is not among `knownIds` (those listed before the
// create, or ones that cannot be it); nullptr when there is none.
template <class Entry>
const Entry* newlyListed(const std::vector<Entry>& list, const std::vector<std::string>& knownIds,
                         std::string_view title) {
    const auto found = std::find_if(list.rbegin(), list.rend(), [&](const Entry& entry) {
        return entry.title == title &&
               std::find(knownIds.begin(), knownIds.end(), entry.id) == knownIds.end();
    });
    return found != list.rend() ? &*found : nullptr;
}

}  // namespace nivra
