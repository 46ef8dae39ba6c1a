#pragma once

// The search over every note of the store: the terms of search_text.h looked up in the bigram
// index (bigram_tokenizer.h), best first: notes whose title holds every term, then by the
// index's rank (BM25, a title's words weighing more than the text's).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/note_store.h"
#include "store/search_text.h"

namespace nivra {

struct SearchHit {
    std::string noteId;
    std::string notebookId;
    std::string notebookName;  // "" when the notebook is not (yet) listed
    std::string title;
    bool titleMatch = false;              // the title holds every term
    Snippet snippet;                      // of the text; its firstMatch is where the caret goes
    std::optional<std::int64_t> counter;  // as last listed or saved (opening keeps it)
};

struct SearchResults {
    std::vector<SearchHit> hits;  // the best `limit` of them
    std::size_t total = 0;        // how many notes match
};

SearchResults searchNotes(const NoteStore& store, std::string_view query, std::size_t limit = 20);

// The ids of every matching note, best first.
std::vector<std::string> matchingNoteIds(const NoteStore& store, std::string_view query);

// The index's query for the terms: each one a quoted string (so that no character of it is
// syntax), one-character terms as prefixes.
std::string indexQuery(const std::vector<std::u32string>& terms);

}  // namespace nivra
