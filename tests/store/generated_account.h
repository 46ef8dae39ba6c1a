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

// How large the notes are: spread evenly in the logarithm between `minBytes` and
// `typicalMaxBytes`, and every `largeEvery`-th note (0: none) between a tenth of `maxBytes` and
// `maxBytes`, as a writer's few long manuscripts among many short notes.
struct NoteSizes {
    std::size_t minBytes = 20;
    std::size_t typicalMaxBytes = 40000;
    std::size_t maxBytes = 40000;
    std::size_t largeEvery = 0;
};

// `count` notes over `notebooks` notebooks.
std::vector<GeneratedNote> generateAccount(unsigned seed, std::size_t count, NoteSizes sizes = {},
                                           int notebooks = 8);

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
