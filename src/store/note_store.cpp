/*
 * Opening first inspects an existing file over a short-lived connection, moves it aside if it is
 * damaged or newer, then connects again to whatever file is now in place and migrates it. Each
 * change goes through write(), which holds the mutex, wraps the change in one transaction and
 * turns a SqliteError into a StoreWrite. Queries go through read() under the same mutex and let a
 * SqliteError reach the caller. The list writers replace what they cover by way of a temporary
 * table of listed ids, and leave stored texts alone. The counter pair in each note row then shows
 * which texts are out of date.
 */
#include "store/note_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "diag/log.h"
#include "files/disk.h"
#include "folders/program_folders.h"
#include "store/bigram_tokenizer.h"
#include "store/store_schema.h"

namespace nivra {

namespace {

// Beside the database SQLite keeps these; they travel with it when it is moved aside.
constexpr const char* kCompanions[] = {"", "-wal", "-shm"};

// Long enough for another process's largest write (a whole notebook list) to finish.
constexpr int kBusyMilliseconds = 5000;

// Newer and Damaged both lead to a rebuild. Good also covers a file that could not be examined for
// some other reason, such as a lock.
enum class Verdict { Good, Damaged, Newer };

// Renames the file and its companions to "<file>.<reason>-<seconds>" ("-2", "-3"... when
// taken). Nothing is deleted: the writer may want the old file looked at.
std::filesystem::path moveAside(const std::filesystem::path& file, const char* reason) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // The seconds are read once and the free name is settled before any rename, so the database
    // and its companions get the same stem. For example, "notes.db" and "notes.db-wal" become
    // "notes.db.damaged-1700000000" and "notes.db.damaged-1700000000-wal". SQLite finds a WAL by
    // the database's name, so a differing stem would separate the two.
    std::string base = file.string() + "." + reason + "-" + std::to_string(seconds);
    std::error_code error;
    for (int n = 2; std::filesystem::exists(base, error); ++n) {
        base =
            file.string() + "." + reason + "-" + std::to_string(seconds) + "-" + std::to_string(n);
    }
    // The empty first entry is the database file itself. The others may well be absent, as SQLite
    // normally removes them when the last connection closes.
    for (const char* companion : kCompanions) {
        const std::string from = file.string() + companion;
        if (std::filesystem::exists(from, error)) {
            disk().rename(from.c_str(), (base + companion).c_str());
        }
    }
    return base;
}

// The file made owner-only before SQLite opens it: SQLite gives its -wal and -shm files the
// database file's permissions.
bool makePrivateFile(const std::filesystem::path& file) {
    // Without O_TRUNC an existing database keeps its content. A file created here has zero bytes,
    // which SQLite accepts as an empty database.
    const int fd = disk().open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // The mode given to open() counts only when the file is created, so an older file with wider
    // permissions is narrowed here.
    disk().fchmod(fd, 0600);
    disk().close(fd);
    return true;
}

// Both the inspection and the real opening come through here, because the tokenizer and the busy
// timeout belong to a connection and not to the file. The tokenizer has to be there before any
// statement uses the full-text index.
std::unique_ptr<Database> connect(const std::filesystem::path& file) {
    auto db = std::make_unique<Database>(file.string(), true);
    if (!registerBigramTokenizer(db->handle())) {
        throw SqliteError(1, "no full-text search in this SQLite");
    }
    db->execute("PRAGMA busy_timeout = " + std::to_string(kBusyMilliseconds));
    return db;
}

// The version is compared first, so a newer program's file is reported as Newer without its
// content being judged. A sound file gives the single row "ok"; otherwise the rows describe
// problems. Damage may also surface as a SqliteError from either query, which inspect() sorts out.
Verdict check(Database& db) {
    if (db.scalar("PRAGMA user_version") > storeSchemaVersion()) {
        return Verdict::Newer;
    }
    Statement result = db.prepare("PRAGMA quick_check");
    return result.step() && result.text(0) == "ok" ? Verdict::Good : Verdict::Damaged;
}

// WAL mode is recorded in the file, but the synchronous setting lasts only as long as the
// connection, so it is set at every opening. The journal mode cannot be switched to WAL inside a
// transaction, so it comes before the migration.
void prepare(Database& db) {
    // WAL with NORMAL syncing: a power cut may lose the last writes, never the file's sense,
    // and the service fills in what was lost.
    db.prepare("PRAGMA journal_mode = WAL").step();
    db.execute("PRAGMA synchronous = NORMAL");
    migrateStore(db);
}

// What an existing file holds.
Verdict inspect(const std::filesystem::path& file) {
    try {
        auto db = connect(file);
        return check(*db);
    } catch (const SqliteError& error) {
        diag::debug(std::string("store: the file was refused: ") + error.what());
        // Only errors that speak of damage may cost the file its place. After a lock or a missing
        // tokenizer it stays where it is, and the second connect() in openNoteStore() meets the
        // same trouble and reports Failed, or succeeds if the trouble has passed.
        return error.damaged() ? Verdict::Damaged : Verdict::Good;
    }
}

}  // namespace

OpenedStore openNoteStore(const std::filesystem::path& file) {
    OpenedStore opened;
    // An early return here leaves the defaults: no store, and Failed.
    if (file.empty() || preparePrivateFolder(file.parent_path()) != FolderProblem::None) {
        return opened;
    }
    std::error_code error;
    const bool existed = std::filesystem::exists(file, error);
    opened.how = existed ? StoreOpening::Opened : StoreOpening::Created;
    if (existed) {
        // The connection inspect() used is closed by the time it returns, so no handle of this
        // function is open on the files while they are renamed.
        switch (inspect(file)) {
            case Verdict::Good:
                break;
            case Verdict::Damaged:
                opened.setAside = moveAside(file, "damaged");
                opened.how = StoreOpening::RebuiltDamaged;
                break;
            case Verdict::Newer:
                opened.setAside = moveAside(file, "newer");
                opened.how = StoreOpening::RebuiltNewer;
                break;
        }
    }
    if (!makePrivateFile(file)) {
        // A rebuild that gets this far and fails is reported as Failed, but setAside still tells
        // where the old file went.
        opened.how = StoreOpening::Failed;
        return opened;
    }
    try {
        auto db = connect(file);
        prepare(*db);
        opened.store = std::make_unique<NoteStore>(std::move(db));
    } catch (const SqliteError& failure) {
        diag::debug(std::string("store: cannot be opened: ") + failure.what());
        opened.how = StoreOpening::Failed;
    }
    return opened;
}

NoteStore::NoteStore(std::unique_ptr<Database> db) : m_db(std::move(db)) {}

NoteStore::~NoteStore() = default;

// The mutex is not recursive, so a change must use the Database it is given and never call back
// into the NoteStore. Its statements are finalized when it returns, before the commit. If it
// throws, the transaction is rolled back during unwinding, before the handler runs, so a failed
// change leaves nothing half written.
template <class Change>
StoreWrite NoteStore::write(const Change& change) {
    std::lock_guard lock(m_mutex);
    if (m_stopped) {
        return StoreWrite::Stopped;
    }
    try {
        Transaction transaction(*m_db);
        change(*m_db);
        transaction.commit();
        return StoreWrite::Written;
    } catch (const SqliteError& error) {
        diag::debug(std::string("store: a write failed: ") + error.what());
        if (error.diskFull()) {
            // Nothing clears this flag: later writes on this object return Stopped without
            // touching the disk.
            m_stopped = true;
            return StoreWrite::DiskFull;
        }
        return StoreWrite::Failed;
    }
}

// An empty list is taken at its word and empties both tables. If an id comes twice, the later
// entry wins: for a, b, a the positions end as a = 2 and b = 1.
StoreWrite NoteStore::putNotebooks(const std::vector<StoredNotebook>& notebooks) {
    return write([&](Database& db) {
        // The temporary table belongs to the connection and outlives the call, so ids from the
        // previous list must be cleared or they would protect rows that are no longer listed.
        // putNoteList() shares the table.
        db.execute(
            "CREATE TEMP TABLE IF NOT EXISTS listed (id TEXT PRIMARY KEY); "
            "DELETE FROM temp.listed");
        Statement listed = db.prepare("INSERT OR IGNORE INTO temp.listed VALUES (?1)");
        Statement upsert = db.prepare(
            "INSERT INTO notebooks (id, name, position) VALUES (?1, ?2, ?3) "
            "ON CONFLICT (id) DO UPDATE SET name = excluded.name, position = excluded.position");
        std::int64_t position = 0;
        for (const StoredNotebook& notebook : notebooks) {
            listed.reset();
            listed.bind(1, notebook.id).run();
            upsert.reset();
            upsert.bind(1, notebook.id).bind(2, notebook.name).bind(3, position++).run();
        }
        db.execute(
            "DELETE FROM notes WHERE notebook_id NOT IN (SELECT id FROM temp.listed); "
            "DELETE FROM notebooks WHERE id NOT IN (SELECT id FROM temp.listed)");
    });
}

StoreWrite NoteStore::putNoteList(const std::string& notebookId,
                                  const std::vector<NoteListing>& notes) {
    return write([&](Database& db) {
        db.execute(
            "CREATE TEMP TABLE IF NOT EXISTS listed (id TEXT PRIMARY KEY); "
            "DELETE FROM temp.listed");
        Statement listed = db.prepare("INSERT OR IGNORE INTO temp.listed VALUES (?1)");
        // Content and its counter are not in the update, so a known text survives a new listing.
        // If the text belongs to counter 4 and the list now says 5, notesNeedingText() returns the
        // note. A listing without a counter sets the stored one to NULL, unlike putNote().
        Statement upsert = db.prepare(
            "INSERT INTO notes (id, notebook_id, title, position, counter) "
            "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (id) DO UPDATE SET "
            "notebook_id = excluded.notebook_id, title = excluded.title, "
            "position = excluded.position, counter = excluded.counter");
        std::int64_t position = 0;
        for (const NoteListing& note : notes) {
            listed.reset();
            listed.bind(1, note.id).run();
            upsert.reset();
            upsert.bind(1, note.id)
                .bind(2, notebookId)
                .bind(3, note.title)
                .bind(4, position++)
                .bind(5, note.counter)
                .run();
        }
        // The notebook condition confines the deletion to this list's own notebook; without it
        // every other notebook's notes would go.
        Statement drop = db.prepare(
            "DELETE FROM notes WHERE notebook_id = ?1 AND id NOT IN (SELECT id FROM temp.listed)");
        drop.bind(1, notebookId).run();
    });
}

StoreWrite NoteStore::putNote(const NoteText& note) {
    return write([&](Database& db) {
        // A new note goes after those its notebook has: with three at positions 0 to 2 it gets 3.
        // A known note keeps its position. Without a counter the listed one stays but
        // content_counter becomes NULL, so a note listed at 7 still counts as needing its text.
        Statement upsert = db.prepare(
            "INSERT INTO notes (id, notebook_id, title, position, counter, content, "
            "content_counter, fetched_at) VALUES (?1, ?2, ?3, "
            "(SELECT count(*) FROM notes WHERE notebook_id = ?2), ?4, ?5, ?4, ?6) "
            "ON CONFLICT (id) DO UPDATE SET notebook_id = excluded.notebook_id, "
            "title = excluded.title, counter = coalesce(excluded.counter, counter), "
            "content = excluded.content, content_counter = excluded.content_counter, "
            "fetched_at = excluded.fetched_at");
        upsert.bind(1, note.id)
            .bind(2, note.notebookId)
            .bind(3, note.title)
            .bind(4, note.counter)
            .bind(5, note.content)
            .bind(6, note.fetchedAt)
            .run();
    });
}

StoreWrite NoteStore::putText(const std::string& noteId, const std::string& content,
                              const std::optional<std::string>& title,
                              std::optional<std::int64_t> counter, std::int64_t fetchedAt) {
    return write([&](Database& db) {
        // The right-hand sides see the row as it was before the update. With a stored counter of
        // 7, passing none leaves both counters at 7, and passing 9 sets both to 9. An unknown id
        // changes no row and still returns Written.
        Statement update = db.prepare(
            "UPDATE notes SET content = ?2, title = coalesce(?3, title), "
            "counter = coalesce(?4, counter), content_counter = coalesce(?4, counter), "
            "fetched_at = ?5 WHERE id = ?1");
        update.bind(1, noteId).bind(2, content);
        if (title) {
            // Left unbound, parameter 3 is NULL and coalesce keeps the stored title.
            update.bind(3, *title);
        }
        update.bind(4, counter).bind(5, fetchedAt).run();
    });
}

StoreWrite NoteStore::removeNote(const std::string& noteId) {
    return write([&](Database& db) {
        Statement drop = db.prepare("DELETE FROM notes WHERE id = ?1");
        drop.bind(1, noteId).run();
    });
}

namespace {

// noteOf() reads these columns by number, so the order here and there must change together.
constexpr const char* kNoteColumns =
    "SELECT id, notebook_id, title, counter, content, content_counter, fetched_at FROM notes ";

// integer() gives 0 for NULL, so the null test is what keeps a missing counter apart from a
// counter of 0.
std::optional<std::int64_t> optionalInteger(const Statement& row, int column) {
    return row.isNull(column) ? std::nullopt : std::optional(row.integer(column));
}

// The null test on content separates a note never read from one whose text is empty, since text()
// returns "" for both.
StoredNote noteOf(const Statement& row) {
    return {row.text(0),
            row.text(1),
            row.text(2),
            optionalInteger(row, 3),
            row.isNull(4) ? std::nullopt : std::optional(row.text(4)),
            optionalInteger(row, 5),
            optionalInteger(row, 6)};
}

}  // namespace

std::optional<StoredNote> NoteStore::note(const std::string& noteId) const {
    return read([&](const Database& db) -> std::optional<StoredNote> {
        Statement row = db.prepare(std::string(kNoteColumns) + "WHERE id = ?1");
        row.bind(1, noteId);
        return row.step() ? std::optional(noteOf(row)) : std::nullopt;
    });
}

std::vector<StoredNote> NoteStore::notes() const {
    return read([&](const Database& db) {
        std::vector<StoredNote> all;
        Statement row = db.prepare(std::string(kNoteColumns) + "ORDER BY id");
        while (row.step()) {
            all.push_back(noteOf(row));
        }
        return all;
    });
}

std::vector<StoredNotebook> NoteStore::notebooks() const {
    return read([&](const Database& db) {
        std::vector<StoredNotebook> all;
        Statement row = db.prepare("SELECT id, name FROM notebooks ORDER BY position, id");
        while (row.step()) {
            all.push_back({row.text(0), row.text(1)});
        }
        return all;
    });
}

NoteStore::Coverage NoteStore::coverage() const {
    return read([&](const Database& db) {
        // count(content) skips NULLs but counts empty texts: three notes, one never read, give 2
        // of 3. An aggregate without grouping yields one row even for an empty table, so the step
        // needs no test.
        Statement row = db.prepare("SELECT count(content), count(*) FROM notes");
        row.step();
        return Coverage{row.integer(0), row.integer(1)};
    });
}

std::vector<std::string> NoteStore::notesNeedingText() const {
    return read([&](const Database& db) {
        std::vector<std::string> ids;
        // IS NOT compares NULLs as values: NULL against 7 differs, NULL against NULL does not.
        // With <> a text lacking a counter would never be returned.
        Statement row = db.prepare(
            "SELECT id FROM notes WHERE content IS NULL OR content_counter IS NOT counter "
            "ORDER BY notebook_id, position");
        while (row.step()) {
            ids.push_back(row.text(0));
        }
        return ids;
    });
}

bool NoteStore::writingStopped() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

}  // namespace nivra
