#pragma once

// A generated account for the search's tests and benchmark: Chinese text from a small set of
// characters (so that one and two characters are found in some notes and not others), Latin
// words in mixed case and full width, emoji, characters only GB18030 has, and the index's own
// syntax characters.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "store/note_store.h"

namespace nivra::test {

struct GeneratedNote {
    std::string id;
    std::string notebookId;
    std::string title;
    std::string content;
};

// `count` notes over `notebooks` notebooks, sizes between `minBytes` and `maxBytes` (spread
// evenly in the logarithm, so most notes are small and a few large).
std::vector<GeneratedNote> generateAccount(unsigned seed, std::size_t count, std::size_t minBytes,
                                           std::size_t maxBytes, int notebooks = 8);

// The notes written into the store as list loads and reads would write them.
void fillStore(NoteStore& store, const std::vector<GeneratedNote>& notes, int notebooks = 8);

// Queries of every kind the search must answer: fixed ones, and pieces cut from the notes.
std::vector<std::string> generatedQueries(unsigned seed, const std::vector<GeneratedNote>& notes,
                                          std::size_t pieces);

// The notes' titles and texts folded once, for the scans.
struct FoldedNote {
    std::string id;
    std::u32string title;
    std::u32string content;
};
std::vector<FoldedNote> foldNotes(const std::vector<GeneratedNote>& notes);

// The brute-force answer: the ids of the notes matching the query, sorted.
std::vector<std::string> scanMatches(const std::vector<FoldedNote>& notes,
                                     const std::string& query);

}  // namespace nivra::test
