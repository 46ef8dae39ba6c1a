/*
 * Takes a query from the search box to a note opened in the editor. Edits and store changes take a
 * new request number from m_newest; ask() runs the searcher on a worker thread and posts the
 * answer back, and answered() shows it only while its number is still the newest. The worker gets
 * copies of the query and the searcher, so later typing does not change a search under way. The
 * hits kept from the last answer shown are what submitted() and chosen() open.
 */
#include "documents/note_search_box.h"

#include <algorithm>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/main_window_events.h"
#include "app/search_view.h"
#include "app/toolkit.h"
#include "documents/document_lists.h"
#include "documents/search_texts.h"
#include "store/search_text.h"
#include "text/conversions.h"

namespace nivra {

Searcher storeSearcher(std::function<std::shared_ptr<NoteStore>()> current) {
    return [current = std::move(current)](const std::string& query) {
        SearchAnswer answer;
        // Holding the shared pointer keeps the store alive until the query ends, even if its owner
        // lets it go meanwhile.
        const std::shared_ptr<NoteStore> store = current();
        if (!store) {
            return answer;
        }
        answer.available = true;
        answer.coverage = store->coverage();
        // Coverage is already filled in here, so a blank query can still report how far the
        // indexing has come.
        if (!searchTerms(query).empty()) {
            answer.results = searchNotes(*store, query);
        }
        return answer;
    };
}

std::optional<std::pair<std::size_t, std::size_t>> firstMatch(std::string_view utf8,
                                                              std::string_view query) {
    const std::vector<std::u32string> terms = searchTerms(query);
    const Snippet snippet = makeSnippet(utf8, terms, 1);
    if (snippet.firstMatch < 0) {
        return std::nullopt;
    }
    const auto start = static_cast<std::size_t>(snippet.firstMatch);
    std::size_t longest = 0;
    for (const std::u32string& term : terms) {
        longest = std::max(longest, term.size());
    }
    // Folding maps one character to one, so the terms are compared with the characters from
    // the match on; the longest term that starts there is the match.
    const FoldedText folded = foldText(utf8.substr(start, longest * 4));
    // The slice folded above is long enough because UTF-8 takes at most four bytes a character.
    // Its offsets count from start: for the terms "ab" and "abc" in "xabcd", start is 1 and end
    // grows to 1 + 3 = 4. A slice shorter than a term compares unequal, so its offset is not
    // looked up.
    std::size_t end = start;
    for (const std::u32string& term : terms) {
        if (folded.chars.compare(0, term.size(), term) == 0) {
            end = std::max(end, start + folded.offsets[term.size()]);
        }
    }
    return std::pair{start, end};
}

std::string groupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    // Works from the right, so an inserted comma does not shift the places still to come: 1234567
    // gets one at 4, then one at 1, giving 1,234,567. Stopping at 0 keeps 123 from becoming
    // ",123".
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), ",");
    }
    return value < 0 ? "-" + digits : digits;
}

namespace {

std::string statusOf(const std::string& query, const SearchAnswer& answer) {
    if (!answer.available) {
        return std::string(texts::kSearchSignedOut);
    }
    const NoteStore::Coverage& coverage = answer.coverage;
    // Incomplete coverage goes before the result count: "nothing found" would mislead while some
    // notes have no text to search.
    if (coverage.withText < coverage.listed) {
        return std::string(texts::kSearchIndexed) + groupedNumber(coverage.withText) +
               std::string(texts::kSearchOf) + groupedNumber(coverage.listed) +
               std::string(texts::kSearchNotes);
    }
    // A blank query ran no search, so its total of 0 must not read as "nothing found".
    if (searchTerms(query).empty()) {
        return {};
    }
    if (answer.results.total == 0) {
        return std::string(texts::kSearchNothingFound);
    }
    return std::string(texts::kSearchFound) +
           groupedNumber(static_cast<std::int64_t>(answer.results.total)) +
           std::string(texts::kSearchNotes);
}

// What the find bar starts with: the query when it is one term, else the text matched.
std::string findTextFor(const std::string& query, std::string_view matched) {
    const std::vector<std::u32string> terms = searchTerms(query);
    if (terms.size() == 1) {
        return toUtf8(terms.front());
    }
    // Several terms need not stand next to each other in the note, so the whole query might not be
    // found there; the matched text is.
    return std::string(matched);
}

}  // namespace

std::shared_ptr<NoteSearchBox> NoteSearchBox::create(AppContext& context,
                                                     std::shared_ptr<DocumentLists> lists,
                                                     Searcher searcher) {
    // The constructor is private, which rules out make_shared. The box must be owned by a
    // shared_ptr because edited() and ask() take pointers to it from enable_shared_from_this.
    return std::shared_ptr<NoteSearchBox>(
        new NoteSearchBox(context, std::move(lists), std::move(searcher)));
}

void NoteSearchBox::storeChanged() {
    // The new number makes answers from the former store stale, along with any typing pause still
    // running.
    ask(++m_newest);
}

void NoteSearchBox::edited(std::string query) {
    m_query = std::move(query);
    const std::uint64_t request = ++m_newest;
    // Every edit starts a timer, and one whose number has been overtaken does nothing: of three
    // edits made within 150 ms, only the last reaches ask(). The weak pointer means a waiting
    // timer does not keep the box alive.
    m_context.toolkit.runLater(kPauseMs, [weak = weak_from_this(), request] {
        if (auto self = weak.lock(); self && request == self->m_newest) {
            self->ask(request);
        }
    });
}

void NoteSearchBox::ask(std::uint64_t request) {
    // The strong pointer keeps the box alive until its answer has been handled. The query is
    // copied here, on the UI thread, because m_query may change while the worker runs.
    m_context.toolkit.startThread([self = shared_from_this(), request, query = m_query,
                                   searcher = m_searcher] {
        SearchAnswer answer = searcher(query);
        self->m_context.toolkit.postToUiThread([self, request, query, answer = std::move(answer)] {
            self->answered(request, query, answer);
        });
    });
}

void NoteSearchBox::answered(std::uint64_t request, const std::string& query,
                             const SearchAnswer& answer) {
    if (request != m_newest) {
        return;  // the writer typed on: a newer query's answer is coming
    }
    m_shown = request;
    // The rows below are built from these hits in the same order, which is what lets chosen() use
    // a row's index directly.
    m_hits = answer.results.hits;
    SearchView view{answer.available, statusOf(query, answer), {}};
    for (const SearchHit& hit : m_hits) {
        view.rows.push_back({hit.title, hit.notebookName, hit.snippet.text, hit.snippet.marks});
    }
    m_context.toolkit.showSearch(view);
    if (m_openFirst == request) {
        // Cleared before opening, since the same request can be answered twice: once for Enter and
        // once for the typing pause that was still running. The second answer then opens nothing.
        m_openFirst = 0;
        if (!m_hits.empty()) {
            open(m_hits.front(), query);
        }
    }
}

void NoteSearchBox::submitted() {
    if (searchTerms(m_query).empty()) {
        return;
    }
    // Equal numbers mean the rows shown answer the present text, so Enter can act on them without
    // another search.
    if (m_shown == m_newest) {
        if (!m_hits.empty()) {
            open(m_hits.front(), m_query);
        }
        return;
    }
    // The results shown are an older query's: the newest one's first result opens once it
    // arrives, asked for at once instead of after the pause.
    m_openFirst = m_newest;
    // Asks under the existing number, so m_openFirst matches the answer. If the writer types on,
    // m_newest moves past it and the pending Enter lapses with the dropped answer.
    ask(m_newest);
}

void NoteSearchBox::chosen(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < m_hits.size()) {
        open(m_hits[static_cast<std::size_t>(index)], m_query);
    }
}

void NoteSearchBox::searchKey() {
    Toolkit& toolkit = m_context.toolkit;
    if (toolkit.currentPage() != kDocumentsPage) {
        toolkit.setCurrentPage(kDocumentsPage);
        if (toolkit.currentPage() != kDocumentsPage) {
            return;  // the page change was refused
        }
    }
    toolkit.focusSearch();
}

void NoteSearchBox::open(const SearchHit& hit, const std::string& query) {
    // Hits carry UTF-8 titles, while the note entry takes GBK. A missing counter is passed as an
    // empty string.
    NoteEntry note{hit.noteId, utf8ToGbk(hit.title),
                   hit.counter ? std::to_string(*hit.counter) : std::string(), hit.notebookId};
    // The callback holds the toolkit and its own copy of the query, not the box or the hit,
    // because m_hits may be replaced before it runs.
    m_lists->openNote(std::move(note), [&toolkit = m_context.toolkit, query] {
        // The text the editor holds now, which the service gave: the store's copy may be older.
        const std::string text = toolkit.editorGetText();
        const auto match = firstMatch(text, query);
        if (!match) {
            return;
        }
        toolkit.editorSelect(match->first, match->second);
        toolkit.setFindText(findTextFor(
            query, std::string_view(text).substr(match->first, match->second - match->first)));
    });
}

std::shared_ptr<NoteSearchBox> installNoteSearch(AppContext& context, MainWindowEvents& events,
                                                 std::shared_ptr<DocumentLists> lists,
                                                 Searcher searcher) {
    auto box = NoteSearchBox::create(context, std::move(lists), std::move(searcher));
    // The handlers share ownership of the box, so it lives at least as long as they stay
    // installed.
    events.searchEdited = [box](const std::string& query) { box->edited(query); };
    events.searchSubmitted = [box] { box->submitted(); };
    events.searchResultChosen = [box](int index) { box->chosen(index); };
    events.searchKey = [box] { box->searchKey(); };
    return box;
}

}  // namespace nivra
