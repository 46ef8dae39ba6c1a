#pragma once

// The search index's tokenizer, "nivra_bigram": every character of the folded text
// (search_text.h) starts one token, the pair of it and the next character, and the last
// character of a column is a token alone. So a query term of two or more characters is the
// phrase of its pairs, which the index finds exactly where the term stands, and a term of one
// character is the prefix of the tokens it starts: Chinese words of one and two characters are
// found, which SQLite's own tokenizers miss (unicode61 cannot split Chinese; trigram drops
// terms under three characters).
//
// In a query, a term of one character is that character, a longer one its pairs alone.

struct sqlite3;

namespace nivra {

inline constexpr const char* kBigramTokenizer = "nivra_bigram";

// Registers the tokenizer on the connection; needed before the index is read or written. With
// it the index's function in_title(notes_index): 1 when every term of the query has a match in
// the title column (what ranks a note first), read from the matches the query found anyway
// rather than by a second query. False when SQLite was built without FTS5.
bool registerBigramTokenizer(sqlite3* db);

}  // namespace nivra
