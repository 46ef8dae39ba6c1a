/*
 * Gathers set-aside drafts from several folders into one list and builds the menu line for an
 * entry. The line carries the document, the local time and, when the draft could be read, the
 * start of its text. Names and content are converted from UTF-8 to GBK on the way.
 */
#include "editing/set_aside_menu.h"

#include <algorithm>
#include <ctime>
#include <tuple>

#include "editing/local_file_texts.h"
#include "text/conversions.h"

namespace nivra {

namespace {

// Enough to tell drafts of one document apart in a menu, short enough to keep it narrow.
constexpr std::size_t kStartCharacters = 24;

std::string localTime(std::int64_t seconds) {
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = {};
    // Either call can fail, and strftime then leaves the buffer's contents unspecified, so the
    // time becomes empty and the label goes without it.
    if (localtime_r(&time, &parts) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts) == 0) {
        return {};
    }
    return text;
}

}  // namespace

std::string setAsideLabel(const SetAsideDraft& entry) {
    const std::string when = localTime(entry.name.setAsideAt);
    if (!entry.draft) {
        const std::string& name = entry.newestName.empty() ? entry.syncedName : entry.newestName;
        return std::string(local_file_texts::kSetAsideUnreadable) + " " + utf8ToGbk(name) + "  " +
               when;
    }
    const Draft& draft = *entry.draft;
    const std::string document = draft.filePath.empty() ? draft.title : draft.filePath;
    return utf8ToGbk(document) + "  " + when + "  " +
           utf8ToGbk(textStart(draft.content, kStartCharacters));
}

std::vector<SetAsideDraft> setAsideDraftsOf(const std::vector<std::string>& folders) {
    std::vector<SetAsideDraft> all;
    for (const std::string& folder : folders) {
        auto listed = listSetAsideDrafts(folder);
        all.insert(all.end(), std::make_move_iterator(listed.begin()),
                   std::make_move_iterator(listed.end()));
    }
    // Time decides, then sequence: (100, 2) comes before (100, 1), which comes before (99, 7).
    // Full ties keep the order of the folders.
    std::stable_sort(all.begin(), all.end(), [](const SetAsideDraft& a, const SetAsideDraft& b) {
        return std::tie(a.name.setAsideAt, a.name.sequence) >
               std::tie(b.name.setAsideAt, b.name.sequence);
    });
    return all;
}

}  // namespace nivra
