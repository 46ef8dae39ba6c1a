#pragma once

// The local store of one account: its notebooks and notes as the service last gave them, in
// one SQLite file (WAL, so searches read while a write goes on, and two processes of one
// account share it under SQLite's locking). Texts are UTF-8.
//
// The store follows the service and is never a source for saving: it records what was listed,
// read or confirmed saved. It can lose everything (a damaged file is moved aside and rebuilt
// empty) and the service fills it again.
//
// Thread-safe: calls are serialised on the object's connection.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite_db.h"

namespace nivra {

struct StoredNotebook {
    std::string id;
    std::string name;
    bool operator==(const StoredNotebook&) const = default;
};

// A note as a list gives it: no text.
struct NoteListing {
    std::string id;
    std::string title;
    std::optional<std::int64_t> counter;
};

// A note's text as the service gave it (opened, confirmed saved, backed up).
struct NoteText {
    std::string id;
    std::string notebookId;
    std::string title;
    std::string content;
    std::optional<std::int64_t> counter;  // the counter this text belongs to
    std::int64_t fetchedAt = 0;           // seconds since the epoch
};

struct StoredNote {
    std::string id;
    std::string notebookId;
    std::string title;
    std::optional<std::int64_t> counter;         // as last listed or saved
    std::optional<std::string> content;          // std::nullopt: never read
    std::optional<std::int64_t> contentCounter;  // the counter `content` belongs to
    std::optional<std::int64_t> fetchedAt;
    bool operator==(const StoredNote&) const = default;
};

enum class StoreWrite {
    Written,
    DiskFull,  // the first write the disk refused: tell the writer, once
    Stopped,   // writing stopped after a full disk; reads still answer
    Failed,    // any other fault; the store is only a copy, so nothing is lost
};

enum class StoreOpening {
    Created,         // a new, empty file
    Opened,          // the file as it was (migrated if older)
    RebuiltDamaged,  // the file was no database or a damaged one: moved aside, rebuilt empty
    RebuiltNewer,    // a newer program's file: moved aside, rebuilt empty
    Failed,          // no store (no folder, no permission): the program runs without one
};

class NoteStore;

struct OpenedStore {
    std::unique_ptr<NoteStore> store;  // null when Failed
    StoreOpening how = StoreOpening::Failed;
    std::filesystem::path setAside;  // where the old file went when rebuilt
};

// Opens the store at `file`, making its folder (0700) and the file (0600) when missing.
OpenedStore openNoteStore(const std::filesystem::path& file);

class NoteStore {
public:
    explicit NoteStore(std::unique_ptr<Database> db);
    ~NoteStore();

    // The account's notebook list: notebooks no longer listed go, with their notes.
    StoreWrite putNotebooks(const std::vector<StoredNotebook>& notebooks);
    // One notebook's note list, whole: titles and counters are updated, notes listed here that
    // the store had in another notebook move here, and the notebook's notes not listed go.
    StoreWrite putNoteList(const std::string& notebookId, const std::vector<NoteListing>& notes);
    // A note's text, its notebook and title with it.
    StoreWrite putNote(const NoteText& note);
    // A text read or saved for a note the lists gave, in the notebook the store has it in;
    // nothing when the store does not know the note. Without a counter the text belongs to the
    // note's listed counter (it was read after the list); without a title the title stays.
    StoreWrite putText(const std::string& noteId, const std::string& content,
                       const std::optional<std::string>& title, std::optional<std::int64_t> counter,
                       std::int64_t fetchedAt);
    StoreWrite removeNote(const std::string& noteId);

    std::optional<StoredNote> note(const std::string& noteId) const;
    std::vector<StoredNote> notes() const;          // every note, by id
    std::vector<StoredNotebook> notebooks() const;  // in the list's order
    // How much of the account a search covers: notes whose text the store holds, of those
    // listed ("已索引 1,200 / 3,400 篇" while a first fill runs).
    struct Coverage {
        std::int64_t withText = 0;
        std::int64_t listed = 0;
        bool operator==(const Coverage&) const = default;
    };
    Coverage coverage() const;
    // The notes whose text the store lacks or holds for another counter than the listed one.
    std::vector<std::string> notesNeedingText() const;
    bool writingStopped() const;

    // The connection, for the search (note_search.h) under the same lock.
    template <class Read>
    auto read(const Read& reading) const {
        std::lock_guard lock(m_mutex);
        return reading(*m_db);
    }

private:
    template <class Change>
    StoreWrite write(const Change& change);

    mutable std::mutex m_mutex;
    std::unique_ptr<Database> m_db;
    bool m_stopped = false;
};

}  // namespace nivra
