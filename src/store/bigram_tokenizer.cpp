/*
 * Gives SQLite's FTS5 index a tokenizer that cuts folded text into overlapping pairs, and a
 * function that tells whether a match is in the title. registerBigramTokenizer fetches the FTS5
 * interface of the connection and hands it both; from then on FTS5 calls tokenize for stored text
 * and queries alike, and inTitle for rows of a query that names in_title.
 */
#include "store/bigram_tokenizer.h"

#include <sqlite3.h>

#include <string>

#include "store/search_text.h"

namespace nivra {

namespace {

// The tokenizer keeps no state: any non-null pointer will do as its instance.
int create(void*, const char**, int, Fts5Tokenizer** out) {
    // Serves as an address only; tokenize and destroy ignore the pointer they get back.
    static int instance = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
    return SQLITE_OK;
}

void destroy(Fts5Tokenizer*) {}

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int size,
             TokenCallback token) {
    if (text == nullptr || size <= 0) {
        return SQLITE_OK;
    }
    // Both sides are folded the same way, which is what lets a query's pairs equal the stored
    // ones. Text "abc" is stored as ab, bc, c; as a query it gives ab, bc, since a lone c would
    // fail to match where the text goes on with "abcd".
    const FoldedText folded = foldText(std::string_view(text, static_cast<std::size_t>(size)));
    const std::size_t count = folded.chars.size();
    const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        if (query && last && count > 1) {
            break;  // a longer query term is its pairs alone
        }
        const std::size_t width = last ? 1 : 2;
        bytes = toUtf8(std::u32string_view(folded.chars).substr(i, width));
        // The offsets point into the original text, not the folded one. For the last character i +
        // width equals count, so foldText has to supply one offset more than there are characters.
        const int rc =
            token(context, 0, bytes.data(), static_cast<int>(bytes.size()),
                  static_cast<int>(folded.offsets[i]), static_cast<int>(folded.offsets[i + width]));
        if (rc != SQLITE_OK) {
            // SQLITE_DONE from the callback means it needs no more tokens, which is no error.
            return rc == SQLITE_DONE ? SQLITE_OK : rc;
        }
    }
    return SQLITE_OK;
}

// Column 0 is the title (store_schema.cpp).
void inTitle(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int,
             sqlite3_value**) {
    const int phrases = api->xPhraseCount(fts);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        Fts5PhraseIter iterator;
        int column = -1;
        bool found = false;
        // FTS5 reports each column holding the phrase once and ends with a negative number.
        for (api->xPhraseFirstColumn(fts, phrase, &iterator, &column); column >= 0;
             api->xPhraseNextColumn(fts, &iterator, &column)) {
            found = found || column == 0;
        }
        // One phrase without a title match settles the answer as 0, even if the others have one.
        if (!found) {
            sqlite3_result_int(result, 0);
            return;
        }
    }
    sqlite3_result_int(result, phrases > 0 ? 1 : 0);
}

fts5_api* fts5Of(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) == SQLITE_OK) {
        // FTS5 hands out its interface by writing to a pointer bound under this type name; the
        // step does the writing. Without FTS5 the prepare fails and api stays null.
        sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
        sqlite3_step(statement);
    }
    sqlite3_finalize(statement);
    return api;
}

}  // namespace

bool registerBigramTokenizer(sqlite3* db) {
    fts5_api* api = fts5Of(db);
    if (api == nullptr) {
        return false;
    }
    static fts5_tokenizer methods{create, destroy, tokenize};
    return api->xCreateTokenizer(api, kBigramTokenizer, nullptr, &methods, nullptr) == SQLITE_OK &&
           api->xCreateFunction(api, "in_title", nullptr, inTitle, nullptr) == SQLITE_OK;
}

}  // namespace nivra
