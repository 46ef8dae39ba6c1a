// The store kept from what the service client reads and the service confirms: lists, opened
// notes, the backup's UTF-8 reads, confirmed saves, deletions, and a note deleted on the
// service leaving at the next list load. Against the stand-in service over real HTTP.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "service_client/service_client_fixture.h"
#include "store/note_search.h"
#include "support/temp_dir.h"
#include "text/conversions.h"
#include "wiring/store_feed.h"
#include "wiring/store_texts.h"

namespace nivra::test {
namespace {

TEST(SavedText, UndoesTheSaveEscapesCharacterByCharacter) {
    struct Case {
        std::string escaped;
        std::string text;
    };
    const Case cases[] = {
        {"a\\nb\\tc", "a\nb\tc"},
        {"\\\\n", "\\n"},  // an escaped backslash before an n is no line feed
        {"\\\\\\n", "\\\n"},
        {"\\x \\", "\\x \\"},  // no escape: left as it stands
        {"\x81\x5C"
         "n",
         "\x81\x5C"
         "n"},  // a double-byte character ending in 0x5C
        {"\x81\x5C\\n", "\x81\x5C\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(savedText(c.escaped), c.text) << c.escaped;
    }
    EXPECT_EQ(savedText(editorContent("第一行\n\t\\end")), utf8ToGbk("第一行\n\t\\end"));
}

class StoreFeedTest : public ServiceClientTest {
protected:
    void SetUp() override {
        ServiceClientTest::SetUp();
        server().putState(ServiceData()
                              .notebook(101, "日记")
                              .note(1001, 101, "随笔", "今天读了 Qt 的信号。", 7)
                              .note(1002, 101, "草稿", "没写完", 3)
                              .notebook(102, "小说")
                              .json());
        opened = openNoteStore(home.path() / "store.sqlite");
        ASSERT_TRUE(opened.store);
        store = std::move(opened.store);
        feed = std::make_shared<StoreFeed>(store, [this] { ++diskFull; });
        m_client->setReadings(feed, m_client->sessionNumber());
    }

    // The store once the feed has written what it was told.
    NoteStore& stored() {
        feed->waitForWrites();
        return *store;
    }

    TempDir home;
    OpenedStore opened;
    std::shared_ptr<NoteStore> store;
    std::shared_ptr<StoreFeed> feed;
    std::atomic<int> diskFull{0};
};

TEST_F(StoreFeedTest, ListsReadsSavesAndDeletionsReachTheStore) {
    ASSERT_TRUE(m_client->listNotebooks().read);
    EXPECT_EQ(stored().notebooks(),
              (std::vector<StoredNotebook>{{"101", "日记"}, {"102", "小说"}}));
    ASSERT_TRUE(m_client->listNotes("101").read);
    ASSERT_TRUE(stored().note("1002"));
    EXPECT_EQ(stored().note("1002")->counter, 3);
    EXPECT_FALSE(stored().note("1002")->content) << "listed, never read";
    EXPECT_EQ(matchingNoteIds(stored(), "草稿"), (std::vector<std::string>{"1002"}));

    // Opened in the editor (program text) and read by the backup (UTF-8).
    ASSERT_TRUE(m_client->getNoteContent("1001"));
    EXPECT_EQ(stored().note("1001")->content, std::optional<std::string>("今天读了 Qt 的信号。"));
    EXPECT_EQ(stored().note("1001")->contentCounter, 7);
    EXPECT_EQ(matchingNoteIds(stored(), "信号"), (std::vector<std::string>{"1001"}));
    ASSERT_TRUE(m_client->readNoteContent("1002", ServiceText::Utf8).content);
    EXPECT_EQ(stored().note("1002")->content, std::optional<std::string>("没写完"));

    // A confirmed save: the text as the writer wrote it, the counter it claimed.
    const int status = m_client->saveNoteAt("1001", editorContent("新的\\正文\n第二行\t😀"),
                                            utf8ToGbk("新标题"), 8);
    ASSERT_EQ(status, 200);
    auto saved = stored().note("1001");
    EXPECT_EQ(saved->content, std::optional<std::string>("新的\\正文\n第二行\t😀"));
    EXPECT_EQ(saved->title, "新标题");
    EXPECT_EQ(saved->counter, 8);
    EXPECT_EQ(saved->contentCounter, 8);
    EXPECT_EQ(matchingNoteIds(stored(), "第二行"), (std::vector<std::string>{"1001"}));
    EXPECT_TRUE(matchingNoteIds(stored(), "信号").empty());

    // A refused save changes nothing.
    EXPECT_EQ(m_client->saveNoteAt("1001", editorContent("被拒绝的"), utf8ToGbk("x"), 3), 409);
    EXPECT_EQ(stored().note("1001")->content, saved->content);

    ASSERT_EQ(m_client->deleteNote("1002"), 200);
    EXPECT_FALSE(stored().note("1002"));
    feed->waitForWrites();
    EXPECT_EQ(diskFull, 0);
}

TEST_F(StoreFeedTest, ANoteDeletedOnTheServiceLeavesAtTheNextListLoad) {
    ASSERT_TRUE(m_client->listNotes("101").read);
    ASSERT_TRUE(m_client->getNoteContent("1001"));
    ASSERT_EQ(matchingNoteIds(stored(), "信号"), (std::vector<std::string>{"1001"}));
    // Deleted in the web page, not through this client.
    server().putState(
        ServiceData().notebook(101, "日记").note(1002, 101, "草稿", "没写完", 3).json());
    ASSERT_TRUE(m_client->listNotes("101").read);
    EXPECT_FALSE(stored().note("1001"));
    EXPECT_TRUE(matchingNoteIds(stored(), "信号").empty());
    EXPECT_TRUE(stored().note("1002"));
}

TEST_F(StoreFeedTest, AnotherSessionsAnswersAreNotKept) {
    m_client->setCookie(
        m_session);  // a new session (a sign-in again), readings not registered for it
    ASSERT_TRUE(m_client->listNotes("101").read);
    EXPECT_TRUE(stored().notes().empty());
    m_client->setReadings(nullptr, 0);
    ASSERT_TRUE(m_client->listNotebooks().read);
    EXPECT_TRUE(stored().notebooks().empty());
}

TEST_F(StoreFeedTest, AFullDiskIsToldOnceAndReadsStillAnswer) {
    std::string longText;
    for (int i = 0; i < 20000; ++i) {
        longText += "长文" + std::to_string(i);
    }
    server().putState(ServiceData()
                          .notebook(101, "日记")
                          .note(1001, 101, "长篇", longText, 7)
                          .note(1002, 101, "草稿", "没写完", 3)
                          .json());
    ASSERT_TRUE(m_client->listNotes("101").read);
    // SQLite's limit on the file's pages (no lower than it has) stands in for a full disk.
    stored().read([](const Database& db) {
        db.prepare("PRAGMA max_page_count = 1").step();
        return 0;
    });
    ASSERT_TRUE(m_client->getNoteContent("1001"));
    ASSERT_TRUE(m_client->getNoteContent("1001"));
    ASSERT_TRUE(m_client->listNotes("101").read);
    feed->waitForWrites();
    EXPECT_EQ(diskFull, 1);
    EXPECT_EQ(matchingNoteIds(stored(), "草稿"), (std::vector<std::string>{"1002"}));
}

TEST_F(ServiceClientTest, AccountStoreOpensAtSignInUnderTheAccountsKeyAndStopsAtSignOut) {
    TempDir home;
    std::vector<std::string> told;
    std::mutex telling;
    AccountStore accounts(*m_client, home.path() / "accounts", [&](std::string_view text) {
        std::lock_guard lock(telling);
        told.emplace_back(text);
    });
    const auto file = home.path() / "accounts/user-1/store.sqlite";
    // A damaged file where the account's store belongs: set aside, rebuilt, told once.
    std::filesystem::create_directories(file.parent_path());
    home.writeFile("accounts/user-1/store.sqlite", std::string(5000, '\x17'));

    accounts.signedIn({"1", utf8ToGbk("写作者"), ""});
    ASSERT_TRUE(accounts.current());
    EXPECT_EQ(told, (std::vector<std::string>{std::string(texts::kStoreRebuilt)}));
    // The notebooks are known at once, though no list was loaded since the store opened.
    accounts.waitForWrites();
    EXPECT_FALSE(accounts.current()->notebooks().empty());
    ASSERT_TRUE(m_client->listNotes("101").read);
    accounts.waitForWrites();
    EXPECT_TRUE(accounts.current()->note("1001"));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Signed out: the store stays on disk and hears nothing more.
    const std::shared_ptr<NoteStore> kept = accounts.current();
    accounts.signedOut();
    EXPECT_FALSE(accounts.current());
    ASSERT_EQ(m_client->deleteNote("1001"), 200);
    accounts.waitForWrites();
    EXPECT_TRUE(kept->note("1001"));
    EXPECT_TRUE(std::filesystem::exists(file));

    // No folder given: no store, and the client reads as before.
    AccountStore none(*m_client, {}, [](std::string_view) {});
    none.signedIn({"1", "", ""});
    EXPECT_FALSE(none.current());
    EXPECT_TRUE(m_client->listNotes("101").read);
    EXPECT_EQ(told.size(), 1u);
}

// Never sleeps: the refresh's pauses are not what is tested here.
class NoWaits final : public backup::Clock {
public:
    void wait(std::chrono::milliseconds, const std::atomic<bool>&) override {}
};

TEST_F(ServiceClientTest, RefreshReadsTheTextsOfChangedNotesOnly) {
    TempDir home;
    AccountStore accounts(*m_client, home.path() / "accounts", [](std::string_view) {});
    const auto data = [](int counter) {
        return ServiceData()
            .notebook(101, "日记")
            .note(1001, 101, "随笔", "今天读了 Qt 的信号。", counter)
            .note(1002, 101, "草稿", "没写完", 3)
            .notebook(102, "小说")
            .note(1003, 102, "第一章", "从前有座山", 1);
    };
    server().putState(data(7).json());
    accounts.signedIn({"1", "", ""});
    NoWaits clock;
    const auto textReads = [&] {
        int reads = 0;
        for (const auto& request : server().requests()) {
            reads += request.target.ends_with("/content");
        }
        return reads;
    };

    StoreRefresh first = accounts.refresh(clock);
    accounts.waitForWrites();
    EXPECT_TRUE(first.complete);
    EXPECT_EQ(first.listRequests, 3);
    EXPECT_EQ(first.textRequests, 3);
    EXPECT_EQ(matchingNoteIds(*accounts.current(), "山"), (std::vector<std::string>{"1003"}));

    // Nothing changed: the lists only.
    server().clearRequests();
    StoreRefresh again = accounts.refresh(clock);
    EXPECT_TRUE(again.complete);
    EXPECT_EQ(again.textRequests, 0);
    EXPECT_EQ(textReads(), 0);

    // A note edited in the web page: its counter moved, so its text alone is read.
    server().putState(data(9).json());
    server().clearRequests();
    StoreRefresh changed = accounts.refresh(clock);
    accounts.waitForWrites();
    EXPECT_EQ(changed.textRequests, 1);
    EXPECT_EQ(textReads(), 1);
    EXPECT_EQ(accounts.current()->note("1001")->contentCounter, 9);

    // Signed out: nothing to refresh.
    accounts.signedOut();
    EXPECT_EQ(accounts.refresh(clock).listRequests, 0);
}

}  // namespace
}  // namespace nivra::test
