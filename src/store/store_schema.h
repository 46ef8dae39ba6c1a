#pragma once

// The store's tables, built by a list of migrations: the file's user_version says how many
// have run, and opening a file runs the rest, each in its own transaction. A step once
// released is never changed; a new table or column is a new step at the end.

#include "store/sqlite_db.h"

namespace nivra {

// The version a fully migrated file has.
int storeSchemaVersion();

// Runs the steps the file lacks. The caller has checked that its version is not newer.
void migrateStore(Database& db);

// The steps up to `version` only, for tests of a file an earlier program left.
void migrateStoreTo(Database& db, int version);

}  // namespace nivra
