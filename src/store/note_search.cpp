/*
 * Finds the notes that match a query and puts them in order. The query is split into terms,
 * indexQuery writes these as an FTS5 expression, and rankedMatches runs it and sorts the row
 * numbers; searchNotes then fetches details and snippets for the first hits, matchingNoteIds just
 * the ids. Index and notes are read inside one store.read call. The connection needs the bigram
 * tokenizer registered, as in_title comes from there.
 */
#include "store/note_search.h"

#include <algorithm>
#include <cstdint>

namespace nivra {

namespace {

// A title's match weighs ten times the text's in the rank.
constexpr const char* kRanked =
    "SELECT rowid, in_title(notes_index), bm25(notes_index, 10.0, 1.0) FROM notes_index "
    "WHERE notes_index MATCH ?1";

struct Ranked {
    std::int64_t rowid;
    bool titleMatch;
    double score;  // lower is better
};

std::vector<Ranked> rankedMatches(const Database& db, const std::vector<std::u32string>& terms) {
    // Without terms no query is run and nothing matches.
    if (terms.empty()) {
        return {};
    }
    std::vector<Ranked> ranked;
    Statement all = db.prepare(kRanked);
    all.bind(1, indexQuery(terms));
    while (all.step()) {
        ranked.push_back({all.integer(0), all.integer(1) != 0, all.real(2)});
    }
    // A title match comes before any other, whatever the scores. Equal scores fall back to the
    // rowid, so the same search gives the same order each time.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.titleMatch != b.titleMatch) {
            return a.titleMatch;
        }
        return a.score != b.score ? a.score < b.score : a.rowid < b.rowid;
    });
    return ranked;
}

}  // namespace

// Each term becomes a quoted phrase, so words like OR or a bracket are searched for and not read
// as syntax; a quote inside is doubled. The space between phrases means that all must match. The
// terms ab and x give "ab" "x" *.
std::string indexQuery(const std::vector<std::u32string>& terms) {
    std::string query;
    for (const std::u32string& term : terms) {
        if (!query.empty()) {
            query += ' ';
        }
        query += '"';
        for (const char c : toUtf8(term)) {
            query += c;
            if (c == '"') {
                query += '"';
            }
        }
        // A single character is mostly stored as the start of a pair, so it needs the star to
        // match as a prefix; a longer term is found through its pairs.
        query += term.size() == 1 ? "\" *" : "\"";
    }
    return query;
}

SearchResults searchNotes(const NoteStore& store, std::string_view query, std::size_t limit) {
    const std::vector<std::u32string> terms = searchTerms(query);
    return store.read([&](const Database& db) {
        const std::vector<Ranked> ranked = rankedMatches(db, terms);
        SearchResults results;
        // Counts every match, before the limit, so it can exceed the number of hits.
        results.total = ranked.size();
        // The left join keeps a note whose notebook has no row; its notebook name is then empty.
        Statement row = db.prepare(
            "SELECT n.id, n.notebook_id, coalesce(b.name, ''), n.title, coalesce(n.content, ''), "
            "n.counter "
            "FROM notes n LEFT JOIN notebooks b ON b.id = n.notebook_id WHERE n.rowid = ?1");
        // The limit counts hits, not matches tried: a match without a note row is skipped and the
        // next one takes its place.
        for (std::size_t i = 0; i < ranked.size() && results.hits.size() < limit; ++i) {
            // SQLite refuses a new binding on a statement that has been stepped and not reset.
            row.reset();
            row.bind(1, ranked[i].rowid);
            if (!row.step()) {
                continue;
            }
            SearchHit hit{row.text(0), row.text(1),          row.text(2),
                          row.text(3), ranked[i].titleMatch, makeSnippet(row.text(4), terms),
                          std::nullopt};
            // A null counter stays nullopt, distinct from a counter of 0.
            if (!row.isNull(5)) {
                hit.counter = row.integer(5);
            }
            results.hits.push_back(std::move(hit));
        }
        return results;
    });
}

std::vector<std::string> matchingNoteIds(const NoteStore& store, std::string_view query) {
    const std::vector<std::u32string> terms = searchTerms(query);
    return store.read([&](const Database& db) {
        std::vector<std::string> ids;
        Statement row = db.prepare("SELECT id FROM notes WHERE rowid = ?1");
        // No limit here: the ids of all matches come back, in ranked order.
        for (const Ranked& match : rankedMatches(db, terms)) {
            row.reset();
            row.bind(1, match.rowid);
            if (row.step()) {
                ids.push_back(row.text(0));
            }
        }
        return ids;
    });
}

}  // namespace nivra
