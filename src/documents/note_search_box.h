#pragma once

// The search box of page 1: searches every note of the account's local store as the writer
// types, lists the best results under the box and opens the one chosen the way a click in the
// note grid opens a note, then selects the first match in the editor.
//
// Threads: events on the UI thread. A query runs on a worker after a short pause in typing;
// only the answer to the newest query is shown (an older one arriving late is dropped).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/note_search.h"
#include "store/note_store.h"

namespace nivra {

struct AppContext;
struct MainWindowEvents;
class DocumentLists;

// What the account's store answers to a query.
struct SearchAnswer {
    bool available = false;  // false: no store (signed out, or it could not be opened)
    SearchResults results;
    NoteStore::Coverage coverage;
};

// Runs a query against the account's store; any thread.
using Searcher = std::function<SearchAnswer(const std::string& query)>;

// The searcher over whatever store `current` gives at the time of the query.
Searcher storeSearcher(std::function<std::shared_ptr<NoteStore>()> current);

// Bytes [first, second) of the first match of the query's terms in `utf8`; none when no term
// occurs in it.
std::optional<std::pair<std::size_t, std::size_t>> firstMatch(std::string_view utf8,
                                                              std::string_view query);

// "1,200"
std::string groupedNumber(std::int64_t value);

class NoteSearchBox : public std::enable_shared_from_this<NoteSearchBox> {
public:
    static constexpr int kPauseMs = 150;  // typing pause before a query runs

    static std::shared_ptr<NoteSearchBox> create(AppContext& context,
                                                 std::shared_ptr<DocumentLists> lists,
                                                 Searcher searcher);

    // UI thread. The store came or went (a sign-in opened it, a sign-out closed it): the box
    // asks again at once.
    void storeChanged();
    void edited(std::string query);
    void submitted();
    void chosen(int index);
    // Ctrl+Shift+F: page 1 and the box's focus.
    void searchKey();

private:
    NoteSearchBox(AppContext& context, std::shared_ptr<DocumentLists> lists, Searcher searcher)
        : m_context(context), m_lists(std::move(lists)), m_searcher(std::move(searcher)) {}

    void ask(std::uint64_t request);
    void answered(std::uint64_t request, const std::string& query, const SearchAnswer& answer);
    void open(const SearchHit& hit, const std::string& query);

    AppContext& m_context;
    std::shared_ptr<DocumentLists> m_lists;
    Searcher m_searcher;
    std::string m_query;            // the box's text now
    std::uint64_t m_newest = 0;     // the request of m_query
    std::uint64_t m_shown = 0;      // the request whose answer the box shows
    std::uint64_t m_openFirst = 0;  // Enter came before this request's answer
    std::vector<SearchHit> m_hits;  // as shown
};

// Fills the search box's events and Ctrl+Shift+F.
std::shared_ptr<NoteSearchBox> installNoteSearch(AppContext& context, MainWindowEvents& events,
                                                 std::shared_ptr<DocumentLists> lists,
                                                 Searcher searcher);

}  // namespace nivra
