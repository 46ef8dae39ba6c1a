// The store's file: where it lives, what it is made with, and what happens to a file that is
// damaged, newer, shared or on a full disk.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <thread>

#include "folders/account_folder.h"
#include "store/account_key.h"
#include "store/note_store.h"
#include "store/store_schema.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

using test::TempDir;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

NoteText sampleNote(const std::string& id, const std::string& content) {
    return {id, "nb1", "标题 " + id, content, 3, 1700000000};
}

// The store's folder is the account's folder name, which its drafts have too: the id when it
// is a plain number, so a rename keeps both; anything else a plain file name of its own.
TEST(StoreAccountKey, TheAccountsFolderNameIsItsIdOrAPlainNameOfItsOwn) {
    EXPECT_EQ(accountFolderName("12345"), "user-12345");
    const char* notNumbers[] = {"", "12a45", "../x", "简书作者", "a/b", "1234567890123456789012"};
    std::set<std::string> names;
    for (const char* id : notNumbers) {
        const std::string name = accountFolderName(id);
        EXPECT_EQ(name.size(), 5u + 8u + 16u) << name;
        EXPECT_EQ(name.find_first_not_of("user-acont0123456789abcdef"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), std::size(notNumbers));
    EXPECT_EQ(storeFilePath(accountFolderName("7")).filename(), "store.sqlite");
}

TEST(StoreAccountKey, FileUnderTheDataFolder) {
    TempDir home;
    ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    EXPECT_EQ(storeFilePath("user-7"), home.path() / "nivra/accounts/user-7/store.sqlite");
    EXPECT_TRUE(storeFilePath("").empty());
    ::unsetenv("XDG_DATA_HOME");
}

TEST(NoteStoreFile, MadePrivateInWalModeAndKeepsNotesAcrossOpenings) {
    TempDir home;
    const auto file = home.path() / "accounts/user-7/store.sqlite";
    {
        OpenedStore opened = openNoteStore(file);
        ASSERT_EQ(opened.how, StoreOpening::Created);
        ASSERT_EQ(opened.store->putNote(sampleNote("n1", "正文")), StoreWrite::Written);
        EXPECT_EQ(modeOf(file.parent_path()), 0700u);
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_EQ(modeOf(file.string() + "-wal"), 0600u);
        opened.store->read([](const Database& db) {
            Statement mode = db.prepare("PRAGMA journal_mode");
            EXPECT_TRUE(mode.step());
            EXPECT_EQ(mode.text(0), "wal");
            return 0;
        });
    }
    OpenedStore again = openNoteStore(file);
    ASSERT_EQ(again.how, StoreOpening::Opened);
    const auto note = again.store->note("n1");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->content, std::optional<std::string>("正文"));
    EXPECT_EQ(note->contentCounter, 3);
}

TEST(NoteStoreFile, AnOlderFileIsMigratedKeepingItsNotes) {
    TempDir home;
    const auto file = home.path() / "store.sqlite";
    {
        Database db(file.string(), true);
        migrateStoreTo(db, 1);
        db.execute(
            "INSERT INTO notes (id, notebook_id, title, content) VALUES "
            "('n1', 'nb', '旧的', '第一版的正文')");
    }
    OpenedStore opened = openNoteStore(file);
    ASSERT_EQ(opened.how, StoreOpening::Opened);
    EXPECT_EQ(
        opened.store->read([](const Database& db) { return db.scalar("PRAGMA user_version"); }),
        storeSchemaVersion());
    ASSERT_TRUE(opened.store->note("n1"));
    EXPECT_EQ(opened.store->note("n1")->content, std::optional<std::string>("第一版的正文"));
}

// Each way a file can be bad: moved aside byte for byte, never deleted, and a new, working
// store in its place.
TEST(NoteStoreFile, ABadFileIsMovedAsideAndRebuilt) {
    struct Case {
        const char* name;
        StoreOpening expected;
        void (*spoil)(const std::filesystem::path& file);
    };
    const Case cases[] = {
        {"truncated", StoreOpening::RebuiltDamaged,
         [](const std::filesystem::path& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         }},
        {"random bytes", StoreOpening::RebuiltDamaged,
         [](const std::filesystem::path& file) {
             std::mt19937 random(7);
             std::ofstream out(file, std::ios::binary | std::ios::trunc);
             for (int i = 0; i < 20000; ++i) {
                 out.put(static_cast<char>(random()));
             }
         }},
        {"a damaged page header", StoreOpening::RebuiltDamaged,
         [](const std::filesystem::path& file) {
             std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
             // The second page's header: its kind and cell count. (Damage inside a record's
             // text that leaves the structure whole is not seen; that text is the service's.)
             out.seekp(4096);
             for (int i = 0; i < 16; ++i) {
                 out.put('\xA5');
             }
         }},
        {"a newer program's", StoreOpening::RebuiltNewer,
         [](const std::filesystem::path& file) {
             Database db(file.string(), false);
             db.execute("PRAGMA user_version = 999");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        const auto file = home.path() / "store.sqlite";
        {
            OpenedStore opened = openNoteStore(file);
            ASSERT_TRUE(opened.store);
            for (int i = 0; i < 200; ++i) {
                opened.store->putNote(sampleNote("n" + std::to_string(i), std::string(300, 'x')));
            }
            // Everything into the main file, so that spoiling it spoils the notes.
            opened.store->read([](const Database& db) {
                Statement checkpoint = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
                checkpoint.step();
                return 0;
            });
        }
        c.spoil(file);
        const std::string spoiled = test::readFileBytes(file);

        OpenedStore opened = openNoteStore(file);
        EXPECT_EQ(opened.how, c.expected);
        ASSERT_TRUE(opened.store);
        EXPECT_FALSE(opened.setAside.empty());
        EXPECT_EQ(test::readFileBytes(opened.setAside), spoiled);
        EXPECT_TRUE(opened.store->notes().empty());
        EXPECT_EQ(opened.store->putNote(sampleNote("n1", "新的")), StoreWrite::Written);
        EXPECT_EQ(modeOf(file), 0600u);

        // The next opening finds a good file, and the one set aside is still there.
        OpenedStore next = openNoteStore(file);
        EXPECT_EQ(next.how, StoreOpening::Opened);
        EXPECT_TRUE(std::filesystem::exists(opened.setAside));
    }
}

TEST(NoteStoreFile, NoStoreWhereNoFolderCanBeMade) {
    TempDir home;
    const auto blocker = home.writeFile("accounts", "a file where the folder belongs");
    EXPECT_EQ(openNoteStore(blocker / "user-7/store.sqlite").how, StoreOpening::Failed);
    EXPECT_EQ(openNoteStore({}).how, StoreOpening::Failed);
}

// Two processes of one account: two connections on one file, writing at once from two threads.
TEST(NoteStoreFile, TwoConnectionsShareOneFile) {
    TempDir home;
    const auto file = home.path() / "store.sqlite";
    OpenedStore first = openNoteStore(file);
    OpenedStore second = openNoteStore(file);
    ASSERT_TRUE(first.store && second.store);
    constexpr int kEach = 150;
    auto writeMany = [](NoteStore& store, const char* prefix) {
        int failures = 0;
        for (int i = 0; i < kEach; ++i) {
            if (store.putNote(sampleNote(prefix + std::to_string(i), "内容")) !=
                StoreWrite::Written) {
                ++failures;
            }
        }
        return failures;
    };
    int firstFailures = 0;
    int secondFailures = 0;
    std::thread a([&] { firstFailures = writeMany(*first.store, "a"); });
    std::thread b([&] { secondFailures = writeMany(*second.store, "b"); });
    a.join();
    b.join();
    EXPECT_EQ(firstFailures, 0);
    EXPECT_EQ(secondFailures, 0);
    EXPECT_EQ(first.store->notes().size(), 2u * kEach);
    EXPECT_EQ(second.store->notes().size(), 2u * kEach);
    EXPECT_TRUE(second.store->note("a17"));
    EXPECT_TRUE(first.store->note("b149"));
}

// Two processes of one account: SQLite's locks are per process, so the second writer is a child
// process with its own connection.
TEST(NoteStoreFile, TwoProcessesShareOneFile) {
    TempDir home;
    const auto file = home.path() / "store.sqlite";
    ASSERT_TRUE(openNoteStore(file).store);  // made before either writes
    constexpr int kEach = 120;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        OpenedStore mine = openNoteStore(file);
        int failures = mine.store ? 0 : kEach;
        for (int i = 0; mine.store && i < kEach; ++i) {
            failures += mine.store->putNote(sampleNote("c" + std::to_string(i), "子进程")) !=
                        StoreWrite::Written;
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    OpenedStore mine = openNoteStore(file);
    int failures = 0;
    for (int i = 0; i < kEach; ++i) {
        failures += mine.store->putNote(sampleNote("p" + std::to_string(i), "父进程")) !=
                    StoreWrite::Written;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mine.store->notes().size(), 2u * kEach);
    EXPECT_EQ(openNoteStore(file).how, StoreOpening::Opened);
}

// SQLite's own limit on the file's size stands in for a full disk: the same SQLITE_FULL.
TEST(NoteStoreFile, AFullDiskStopsWritingWithOneWarningAndReadsGoOn) {
    TempDir home;
    OpenedStore opened = openNoteStore(home.path() / "store.sqlite");
    NoteStore& store = *opened.store;
    ASSERT_EQ(store.putNote(sampleNote("kept", "写满之前的")), StoreWrite::Written);
    store.read([](const Database& db) {
        Statement limit = db.prepare("PRAGMA max_page_count = 1");  // below what it has
        limit.step();
        return 0;
    });
    EXPECT_EQ(store.putNote(sampleNote("big", std::string(200000, 'y'))), StoreWrite::DiskFull);
    EXPECT_EQ(store.putNote(sampleNote("more", "z")), StoreWrite::Stopped);
    EXPECT_EQ(store.removeNote("kept"), StoreWrite::Stopped);
    EXPECT_TRUE(store.writingStopped());
    ASSERT_TRUE(store.note("kept"));
    EXPECT_FALSE(store.note("big"));
}

TEST(NoteStoreLists, ListsMoveAndDropNotes) {
    TempDir home;
    OpenedStore opened = openNoteStore(home.path() / "store.sqlite");
    NoteStore& store = *opened.store;
    store.putNotebooks({{"nb1", "日记"}, {"nb2", "小说"}});
    store.putNoteList("nb1", {{"a", "甲", 1}, {"b", "乙", 2}});
    store.putNote({"a", "nb1", "甲", "甲的正文", 1, 100});
    store.putNoteList("nb2", {{"c", "丙", 5}});

    // "a" moved to nb2 with its text; "b" deleted on the service.
    store.putNoteList("nb2", {{"c", "丙", 5}, {"a", "甲改", 4}});
    store.putNoteList("nb1", {});
    const auto a = store.note("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->notebookId, "nb2");
    EXPECT_EQ(a->title, "甲改");
    EXPECT_EQ(a->counter, 4);
    EXPECT_EQ(a->contentCounter, 1);  // the text is older than the list: a refresh reads it
    EXPECT_EQ(a->content, std::optional<std::string>("甲的正文"));
    EXPECT_FALSE(store.note("b"));
    EXPECT_EQ(store.coverage(), (NoteStore::Coverage{1, 2}));  // "c" listed, never read
    EXPECT_EQ(store.notesNeedingText(), (std::vector<std::string>{"c", "a"}));  // "a" is stale

    // A notebook deleted on the service goes with its notes.
    store.putNotebooks({{"nb1", "日记"}});
    EXPECT_EQ(store.notebooks(), (std::vector<StoredNotebook>{{"nb1", "日记"}}));
    EXPECT_TRUE(store.notes().empty());
}

}  // namespace
}  // namespace nivra
