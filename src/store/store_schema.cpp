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
