#include "store/store_schema.h"

#include <iterator>
#include <string>

namespace nivra {

namespace {

// One step per entry; the file's version is the number of steps run.
constexpr const char* kMigrations[] = {
    // 1: the account's notebooks and notes as the service lists them. `content` is NULL until
    // the note's text is read; `content_counter` is the counter that text belongs to, so a
    // refresh reads only notes whose listed counter moved past it. `position` keeps the order
    // of the service's lists.
    R"sql(
CREATE TABLE notebooks (
    id TEXT PRIMARY KEY NOT NULL,
    name TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE notes (
    id TEXT PRIMARY KEY NOT NULL,
    notebook_id TEXT NOT NULL,
    title TEXT NOT NULL,
    position INTEGER NOT NULL DEFAULT 0,
    counter INTEGER,
    content TEXT,
    content_counter INTEGER,
    fetched_at INTEGER
);
CREATE INDEX notes_by_notebook ON notes(notebook_id);
)sql",
    // 2: the search index over titles and texts (bigram_tokenizer.h), kept by triggers. The
    // prefix index of one character answers one-character terms without merging the lists of
    // every pair they start (eight times faster in the benchmark, the index 1.8 -> 2.5 times
    // the text). A list
    // load writes every title again, so an update re-indexes a note only when its title or text
    // changed.
    R"sql(
CREATE VIRTUAL TABLE notes_index USING fts5(
    title, content, content = 'notes', content_rowid = 'rowid', tokenize = 'nivra_bigram',
    prefix = '1'
);
CREATE TRIGGER notes_indexed AFTER INSERT ON notes BEGIN
    INSERT INTO notes_index (rowid, title, content) VALUES (new.rowid, new.title, new.content);
END;
CREATE TRIGGER notes_unindexed AFTER DELETE ON notes BEGIN
    INSERT INTO notes_index (notes_index, rowid, title, content)
    VALUES ('delete', old.rowid, old.title, old.content);
END;
CREATE TRIGGER notes_reindexed AFTER UPDATE OF title, content ON notes
WHEN old.title IS NOT new.title OR old.content IS NOT new.content BEGIN
    INSERT INTO notes_index (notes_index, rowid, title, content)
    VALUES ('delete', old.rowid, old.title, old.content);
    INSERT INTO notes_index (rowid, title, content) VALUES (new.rowid, new.title, new.content);
END;
INSERT INTO notes_index (notes_index) VALUES ('rebuild');
)sql",
};

constexpr int kVersions = static_cast<int>(std::size(kMigrations));

}  // namespace

int storeSchemaVersion() {
    return kVersions;
}

void migrateStoreTo(Database& db, int version) {
    // The version is read inside the transaction: another process opening the same file may
    // have run the step meanwhile.
    for (;;) {
        Transaction transaction(db);
        const int step = static_cast<int>(db.scalar("PRAGMA user_version"));
        if (step >= version) {
            return;
        }
        db.execute(kMigrations[step]);
        db.execute("PRAGMA user_version = " + std::to_string(step + 1));
        transaction.commit();
    }
}

void migrateStore(Database& db) {
    migrateStoreTo(db, kVersions);
}

}  // namespace nivra
