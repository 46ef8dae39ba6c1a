#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include <nlohmann/json.hpp>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <thread>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "drafts/draft_journal.h"
#include "drafts/former_folders.h"
#include "files/disk.h"
#include "support/power_cut_disk.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::readFileBytes;
using test::TempDir;

const Draft kDraft{"10101", "101", "标题 😀", "第一行\r\n第二行 \"引号\" \\ \t", "7", 1700000000};

mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(DraftFormat, RoundTripsAndRefusesWhatIsNotADraftOfThisVersion) {
    const std::string encoded = encodeDraft(kDraft);
    ASSERT_EQ(decodeDraft(encoded), kDraft);
    const nlohmann::json good = nlohmann::json::parse(encoded);
    struct Case {
        const char* name;
        std::string text;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        nlohmann::json changed = good;
        changed[key] = std::move(value);
        return changed.dump();
    };
    auto without = [&](const char* key) {
        nlohmann::json changed = good;
        changed.erase(key);
        return changed.dump();
    };
    const Case kCases[] = {
        {"empty file", ""},
        {"truncated", encoded.substr(0, encoded.size() / 2)},
        {"not JSON", "\x89PNG\r\n"},
        {"an array", "[1,2]"},
        {"a newer format", with("format", 2)},
        {"an older format", with("format", 0)},
        {"no content", without("content")},
        {"no title", without("title")},
        {"no saved_at", without("saved_at")},
        {"content a number", with("content", 5)},
        {"note id with a path", with("note_id", "../10101")},
        {"empty note id", with("note_id", "")},
    };
    for (const auto& c : kCases) {
        EXPECT_FALSE(decodeDraft(c.text).has_value()) << c.name;
    }
}

TEST(DraftFolder, WritesAtomicallyWithPrivateModesAndSetsAsideWithoutDeleting) {
    TempDir root;
    const fs::path path = root.path() / "state" / "nivra" / "drafts" / accountFolderName("甲");
    DraftFolder folder(path.string());
    ASSERT_TRUE(folder.prepare());
    ASSERT_TRUE(folder.write(kDraft));
    Draft newer = kDraft;
    newer.content = "newer";
    ASSERT_TRUE(folder.write(newer));
    EXPECT_EQ(modeOf(path), 0700u);
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);
    EXPECT_EQ(modeOf(path / "10101.json"), 0600u);
    EXPECT_EQ(decodeDraft(readFileBytes(path / "10101.json")), newer);
    // The newest copy and the flushed one behind it, both whole; no temporary file left.
    EXPECT_EQ(decodeDraft(readFileBytes(path / "10101.json.synced")), newer);
    EXPECT_EQ(modeOf(path / "10101.json.synced"), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(path), fs::directory_iterator()), 2);

    // A corrupt file and one whose id disagrees with its name are listed as unusable.
    std::ofstream(path / "10102.json") << "{\"format\":1,";
    std::ofstream(path / "10103.json") << encodeDraft(kDraft);
    auto found = folder.list();
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.fileName < b.fileName; });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].draft, newer);
    EXPECT_FALSE(found[1].draft.has_value());
    EXPECT_FALSE(found[2].draft.has_value());

    ASSERT_TRUE(folder.setAside("10102.json", "corrupt"));
    EXPECT_FALSE(fs::exists(path / "10102.json"));
    int setAside = 0;
    for (const auto& entry : fs::directory_iterator(path)) {
        setAside += entry.path().filename().string().starts_with("10102.json.corrupt-") ? 1 : 0;
    }
    EXPECT_EQ(setAside, 1);
    EXPECT_EQ(folder.list().size(), 2u);
    EXPECT_TRUE(folder.remove("10101"));
    EXPECT_FALSE(fs::exists(path / "10101.json"));
}

TEST(DraftFolder, ADraftNameThatIsNoFileIsListedAsUnusableWithoutWaitingOnIt) {
    TempDir root;
    DraftFolder folder((root.path() / "drafts").string());
    ASSERT_TRUE(folder.prepare());
    ASSERT_TRUE(folder.write(kDraft));
    // A FIFO waits for a writer when opened for reading; a folder reads as nothing.
    ASSERT_EQ(::mkfifo((root.path() / "drafts" / "10104.json").c_str(), 0600), 0);
    fs::create_directory(root.path() / "drafts" / "10105.json");
    std::map<std::string, bool> usable;
    for (const DraftFolder::Found& found : folder.list()) {
        usable[found.fileName] = found.draft == kDraft;
    }
    EXPECT_EQ(usable, (std::map<std::string, bool>{
                          {"10101.json", true}, {"10104.json", false}, {"10105.json", false}}));
}

// Drafts are kept under document keys: a note's id, a file's key, and whatever names earlier
// versions wrote under the wider rule; all of them are read back. A name that is no plain file
// name is never written.
TEST(DraftFolder, KeepsAndFindsDraftsUnderEveryDraftKey) {
    TempDir root;
    DraftFolder folder((root.path() / "drafts").string());
    ASSERT_TRUE(folder.prepare());
    const std::string keys[] = {"10101", "file-00112233445566ff", "note_1",
                                "n-1",   "12345678901234567890",  std::string(64, 'k')};
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        Draft draft = kDraft;
        draft.documentKey = key;
        ASSERT_TRUE(folder.write(draft));
        const auto found = folder.find(key);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->draft, draft);
    }
    EXPECT_EQ(folder.list().size(), std::size(keys));
    const std::string refused[] = {"../10101", "a/b", "", "1.json", std::string(65, 'k')};
    for (const std::string& key : refused) {
        SCOPED_TRACE(key);
        Draft draft = kDraft;
        draft.documentKey = key;
        EXPECT_FALSE(folder.write(draft));
        EXPECT_FALSE(folder.find(key).has_value());
        EXPECT_FALSE(decodeDraft(encodeDraft(draft)).has_value());
    }
    EXPECT_EQ(folder.list().size(), std::size(keys));
}

TEST(DraftFolder, RootComesFromXdgStateHome) {
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string previous = saved ? saved : "";
    setenv("XDG_STATE_HOME", "/tmp/state-here", 1);
    EXPECT_EQ(draftsRoot(), "/tmp/state-here/nivra/drafts");
    setenv("XDG_STATE_HOME", "relative", 1);
    setenv("HOME", "/home/w", 1);
    EXPECT_EQ(draftsRoot(), "/home/w/.local/state/nivra/drafts");
    if (saved) {
        setenv("XDG_STATE_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
    EXPECT_NE(accountFolderName("甲"), accountFolderName("乙"));
}

TEST(DraftJournal, KeepsTheNewestDraftAndRemovesItOnlyForTheVersionTheServiceAccepted) {
    TempDir root;
    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    const fs::path file = root.path() / accountFolderName("甲") / "10101.json";
    for (int i = 0; i < 200; ++i) {
        Draft draft = kDraft;
        draft.content = "版本 " + std::to_string(i);
        journal.record(draft);
    }
    // No flush: the writer gets there on its own, with the newest version.
    ASSERT_TRUE(waitFor([&] {
        const auto draft = decodeDraft(readFileBytes(file));
        return draft && draft->content == "版本 199";
    }));

    journal.confirmSaved("10101", "版本 198", kDraft.title);  // an older version: kept
    journal.flush();
    EXPECT_TRUE(fs::exists(file));
    // Saved from the editor while the writer went on typing: the newer draft names the saved
    // version as its base, so a recovery merges against what the service holds.
    journal.confirmSaved("10101", "版本 198", kDraft.title, "7");
    journal.flush();
    const auto rebased = decodeDraft(readFileBytes(file));
    ASSERT_TRUE(rebased.has_value());
    EXPECT_EQ(rebased->content, "版本 199");
    EXPECT_EQ(rebased->baseText, "版本 198");
    EXPECT_EQ(rebased->baseTitle, kDraft.title);
    EXPECT_EQ(rebased->baseAutosaveControl, "7");
    journal.confirmSaved("10101", "版本 199", "another title");
    journal.flush();
    EXPECT_TRUE(fs::exists(file));
    journal.confirmSaved("10101", "版本 199", kDraft.title);
    journal.flush();
    EXPECT_FALSE(fs::exists(file));
}

TEST(DraftJournal, ADraftOnDiskNamesTheSaveUnderWayBeforeItGoesOut) {
    TempDir root;
    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    const fs::path file = root.path() / accountFolderName("甲") / "10101.json";
    Draft draft = kDraft;
    draft.content = "版本 2";
    journal.record(draft);
    journal.flush();
    // No flush after it: sending() itself returns only once the draft on disk names the save.
    journal.sending("10101", "版本 1", kDraft.title, "8");
    auto onDisk = decodeDraft(readFileBytes(file));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->content, "版本 2");
    EXPECT_EQ(onDisk->sentText, "版本 1");
    EXPECT_EQ(onDisk->sentAutosaveControl, "8");
    // Keys typed while it is under way carry it too.
    draft.content = "版本 3";
    journal.record(draft);
    journal.flush();
    EXPECT_EQ(decodeDraft(readFileBytes(file))->sentText, "版本 1");
    // Once confirmed, the saved version is the base and nothing is under way.
    journal.confirmSaved("10101", "版本 1", kDraft.title, "8");
    journal.flush();
    onDisk = decodeDraft(readFileBytes(file));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->content, "版本 3");
    EXPECT_EQ(onDisk->baseText, "版本 1");
    EXPECT_EQ(onDisk->baseAutosaveControl, "8");
    EXPECT_FALSE(onDisk->sentText.has_value());
    EXPECT_EQ(onDisk->sentAutosaveControl, "");
}

// The editor reads the saver's base, then records: a save confirmed in between leaves the
// record naming the version before it. The draft on disk must name the confirmed save, or the
// next save under way makes a recovery take the writer's own save for a change made elsewhere
// (the draft said base 50, under way 52, while the service held 51).
TEST(DraftJournal, ADraftRecordedWithABaseOlderThanAConfirmedSaveGrewFromThatSave) {
    TempDir root;
    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    const fs::path file = root.path() / accountFolderName("甲") / "10101.json";
    Draft draft = kDraft;
    draft.content = "版本 51";
    draft.baseText = "版本 50";
    draft.baseTitle = kDraft.title;
    draft.baseAutosaveControl = "50";
    journal.record(draft);
    journal.sending("10101", "版本 51", kDraft.title, "51");
    journal.confirmSaved("10101", "版本 51", kDraft.title, "51");
    journal.flush();
    // Typed on, with the base read before the confirmation.
    draft.content = "版本 51，又写了几个字";
    journal.record(draft);
    journal.sending("10101", draft.content, kDraft.title, "52");
    const auto onDisk = decodeDraft(readFileBytes(file));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->baseAutosaveControl, "51");
    EXPECT_EQ(onDisk->baseText, "版本 51");
    EXPECT_EQ(onDisk->sentAutosaveControl, "52");
    // A base newer than the last confirmation is the editor's own and stays.
    draft.baseText = "版本 53";
    draft.baseAutosaveControl = "53";
    journal.record(draft);
    journal.flush();
    EXPECT_EQ(decodeDraft(readFileBytes(file))->baseAutosaveControl, "53");
}

// Another account signed in: a save confirmed for the first account's note of the same id says
// nothing of the second account's draft, whose own older base stays.
TEST(DraftJournal, AConfirmedSaveOfAnotherAccountNeverRebasesADraft) {
    TempDir root;
    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("1"), DraftJournal::AccountStatus::Ready);
    journal.sending("10101", "甲的版本 51", kDraft.title, "51");
    journal.confirmSaved("10101", "甲的版本 51", kDraft.title, "51");
    journal.flush();
    ASSERT_EQ(journal.useAccount("2"), DraftJournal::AccountStatus::Ready);
    Draft draft = kDraft;
    draft.content = "乙写的字\0\xFF";
    draft.baseText = "乙的版本 7";
    draft.baseTitle = kDraft.title;
    draft.baseAutosaveControl = "7";
    journal.record(draft);
    journal.flush();
    const auto onDisk =
        decodeDraft(readFileBytes(root.path() / accountFolderName("2") / "10101.json"));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->content, draft.content);
    EXPECT_EQ(onDisk->baseText, "乙的版本 7");
    EXPECT_EQ(onDisk->baseAutosaveControl, "7");
}

TEST(DraftJournal, AWriterWhoNeverPausesStillGetsDraftsWritten) {
    TempDir root;
    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    const fs::path file = root.path() / accountFolderName("甲") / "10101.json";
    // Keystrokes far closer together than the quiet time, until a draft shows on disk.
    int recorded = 0;
    bool written = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!written && std::chrono::steady_clock::now() < deadline) {
        Draft draft = kDraft;
        draft.content = std::to_string(++recorded);
        journal.record(draft);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        written = fs::exists(file);
    }
    EXPECT_TRUE(written);
}

TEST(DraftJournal, ASecondProcessOnTheSameAccountWritesNothingThere) {
    TempDir root;
    DraftJournal first(root.path().string(), {});
    DraftJournal second(root.path().string(), {});
    ASSERT_EQ(first.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    EXPECT_EQ(second.useAccount("甲"), DraftJournal::AccountStatus::TakenByAnotherProcess);
    EXPECT_EQ(second.useAccount("乙"), DraftJournal::AccountStatus::Ready);
    first.record(kDraft);
    first.flush();
    Draft other = kDraft;
    other.content = "the second one's";
    second.record(other);
    second.flush();
    EXPECT_EQ(decodeDraft(readFileBytes(root.path() / accountFolderName("甲") / "10101.json")),
              kDraft);
}

// A disk whose flushes wait until the test lets them go, as a flush waits behind a busy disk.
class HeldFlushes : public Disk {
public:
    int fsync(int fd) override {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_holding || m_released; });
        --m_waiting;
        lock.unlock();
        return Disk::fsync(fd);
    }
    bool waitForAFlush() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_waiting > 0; });
    }
    void hold() {
        std::lock_guard lock(m_mutex);
        m_holding = true;
        m_waiting = 0;
    }
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_waiting = 0;
    bool m_holding = false;
    bool m_released = false;
};

// The flushed copy is written behind the newest one: while its flush hangs, the next keys'
// drafts still reach the disk, and a draft removed meanwhile never comes back from it.
TEST(DraftJournal, AHangingFlushHoldsNoNewerDraftAndBringsNoRemovedOneBack) {
    TempDir root;
    HeldFlushes held;
    ScopedDisk use(held);
    const fs::path file = root.path() / accountFolderName("甲") / "10101.json";
    const fs::path synced = file.string() + ".synced";
    {
        DraftJournal journal(root.path().string(), {});
        ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
        held.hold();
        Draft draft = kDraft;
        draft.content = "版本 1";
        journal.record(draft);
        ASSERT_TRUE(held.waitForAFlush());
        draft.content = "版本 2";
        journal.record(draft);
        EXPECT_TRUE(waitFor([&] {
            const auto onDisk = decodeDraft(readFileBytes(file));
            return onDisk && onDisk->content == "版本 2";
        }));
        // Saved and confirmed while the flushed copy of version 1 still waits.
        journal.confirmSaved("10101", "版本 2", kDraft.title);
        EXPECT_TRUE(waitFor([&] { return !fs::exists(file); }));
        held.release();
        journal.flush();
    }
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(synced));
}

// A program killed between the two halves of a move out of a former folder: the file is linked
// into the account's folder, its old name never removed.
class KilledBeforeTheOldNamesGo : public Disk {
public:
    explicit KilledBeforeTheOldNamesGo(std::string folder) : m_folder(std::move(folder)) {}
    int unlink(const char* path) override {
        if (std::string_view(path).starts_with(m_folder)) {
            errno = EIO;
            return -1;
        }
        return Disk::unlink(path);
    }

private:
    std::string m_folder;
};

TEST(FormerFolders, ANicknameFoldersDraftsMoveOnceAfterAnEarlierVersionLetsGoAndAfterAKill) {
    TempDir root;
    const fs::path former = root.path() / nicknameFolderName("甲");
    const fs::path own = root.path() / accountFolderName("7");
    fs::create_directories(former);
    std::ofstream(former / "10101.json") << encodeDraft(kDraft);
    {
        // An earlier version of the program still writes there: nothing moves yet.
        DraftFolder earlier(former.string());
        ASSERT_TRUE(earlier.lock());
        DraftJournal journal(root.path().string(), {});
        ASSERT_EQ(journal.useAccount("7", {"甲"}), DraftJournal::AccountStatus::Ready);
        EXPECT_TRUE(journal.drafts().empty());
        EXPECT_TRUE(fs::exists(former / "10101.json"));
    }
    {
        KilledBeforeTheOldNamesGo killed(former.string());
        ScopedDisk scoped(killed);
        const FormerFolderMove move = moveFormerDrafts(former.string(), own.string());
        EXPECT_FALSE(move.complete);
        EXPECT_TRUE(fs::exists(former / "10101.json"));
        EXPECT_TRUE(fs::exists(own / "10101.json"));
    }
    // The next sign-in finishes the move: one draft, under its own name, nothing set aside.
    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("7", {"甲"}), DraftJournal::AccountStatus::Ready);
    const auto found = journal.drafts();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].fileName, "10101.json");
    EXPECT_EQ(found[0].draft, kDraft);
    EXPECT_FALSE(fs::exists(former / "10101.json"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(own)) {
        ++files;
    }
    EXPECT_EQ(files, 2u);  // the draft and the lock
}

TEST(FormerFolders, TheAccountsFolderIsNamedByItsIdAndNoNameTakesAnothersFolder) {
    EXPECT_EQ(accountFolderName("12345"), "user-12345");
    const std::string names[] = {accountFolderName("1"), accountFolderName("甲"),
                                 accountFolderName("../1"), nicknameFolderName("1"),
                                 nicknameFolderName("甲")};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(names[i].find('/'), std::string::npos) << names[i];
        for (std::size_t j = i + 1; j < std::size(names); ++j) {
            EXPECT_NE(names[i], names[j]);
        }
    }
}

TEST(DraftJournal, AFolderThatCannotBeWrittenWarnsOnceAndNothingStops) {
    TempDir root;
    const fs::path blocker = root.writeFile("blocker", "a file where a folder should be");
    {
        DraftJournal journal(blocker.string(), {});
        EXPECT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Unusable);
        journal.record(kDraft);
        journal.flush();
    }
    std::atomic<int> warnings{0};
    DraftJournal journal(root.path().string(), {}, [&] { ++warnings; });
    ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    fs::remove_all(root.path() / accountFolderName("甲"));  // as a full or vanished disk
    for (int i = 0; i < 3; ++i) {
        journal.record(kDraft);
        journal.flush();
    }
    EXPECT_EQ(warnings.load(), 1);
}

// Every draft file of the folder that reads as a draft, set aside or not.
std::vector<Draft> everyDraftIn(const fs::path& folder) {
    std::vector<Draft> drafts;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (auto draft = decodeDraft(readFileBytes(entry.path()))) {
            drafts.push_back(std::move(*draft));
        }
    }
    return drafts;
}

bool holdsContent(const std::vector<Draft>& drafts, std::string_view content) {
    return std::any_of(drafts.begin(), drafts.end(),
                       [&](const Draft& draft) { return draft.content == content; });
}

// A crash left a draft of a note; the next run journals that note (the writer opened it from the
// list before the offer came, or its lookup failed at sign-in) and must not write over it.
TEST(DraftJournal, NeverWritesOverADraftAnEarlierRunLeft) {
    TempDir root;
    const fs::path folder = root.path() / accountFolderName("甲");
    fs::create_directories(folder);
    Draft crash = kDraft;
    crash.content = "the crash's only copy";
    std::ofstream(folder / "10101.json") << encodeDraft(crash);

    DraftJournal journal(root.path().string(), {});
    ASSERT_EQ(journal.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    for (const char* typed : {"the service's copy plus a key", "and another"}) {
        Draft draft = kDraft;
        draft.content = typed;
        journal.record(draft);
        journal.flush();
    }
    const auto drafts = everyDraftIn(folder);
    EXPECT_TRUE(holdsContent(drafts, crash.content));
    EXPECT_EQ(decodeDraft(readFileBytes(folder / "10101.json"))->content, "and another");
    // Set aside once, under a name no later recovery or journal write takes.
    EXPECT_EQ(std::count_if(drafts.begin(), drafts.end(),
                            [&](const Draft& d) { return d.content == crash.content; }),
              1);
}

// Drafts of files on disk belong to no account: kept signed out, in a folder of their own, with
// the file's path, and found there by the next run.
TEST(DraftJournal, KeepsFileDraftsWithoutAnAccount) {
    TempDir root;
    const std::string key = "file-00112233445566ff";
    {
        DraftJournal journal(root.path().string(), {});
        Draft draft{key, "", "a.md", "unsaved text of a file", "", 1700000000};
        draft.filePath = "/home/w/文档/a.md";
        journal.record(draft);
        journal.flush();
    }
    const auto found = decodeDraft(readFileBytes(root.path() / "files" / (key + ".json")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->content, "unsaved text of a file");
    EXPECT_EQ(found->filePath, "/home/w/文档/a.md");

    DraftJournal next(root.path().string(), {});
    const auto listed = next.fileDrafts();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].draft, found);
    EXPECT_EQ(next.earlierDraft(key), found);
    // An account's notes and the files stay apart.
    ASSERT_EQ(next.useAccount("甲"), DraftJournal::AccountStatus::Ready);
    EXPECT_TRUE(next.drafts().empty());
}

TEST(DraftJournal, ASecondProcessWritesNoFileDraftsAndSaysSo) {
    TempDir root;
    const std::string key = "file-00112233445566ff";
    std::atomic<int> warnings{0};
    DraftJournal first(root.path().string(), {});
    DraftJournal second(root.path().string(), {}, [&] { ++warnings; });
    Draft draft{key, "", "a.md", "the first one's", "", 1};
    draft.filePath = "/tmp/a.md";
    first.record(draft);
    first.flush();
    draft.content = "the second one's";
    second.record(draft);
    second.record(draft);
    second.flush();
    EXPECT_EQ(warnings.load(), 1);
    EXPECT_EQ(decodeDraft(readFileBytes(root.path() / "files" / (key + ".json")))->content,
              "the first one's");
}

TEST(DraftFormat, KeepsTheBaseAndReadsDraftsWrittenWithoutIt) {
    Draft draft = kDraft;
    draft.baseText = "基于的文字\n";
    draft.baseTitle = "基于的标题";
    draft.filePath = "/tmp/x.md";
    EXPECT_EQ(decodeDraft(encodeDraft(draft)), draft);
    // Paths are the file system's bytes: one that is not UTF-8 comes back byte for byte.
    for (const std::string& path :
         {std::string("/home/w/\xD6\xD0\xCE\xC4.md"), std::string("/a\xFF\0"
                                                                  "b",
                                                                  5)}) {
        draft.filePath = path;
        const auto read = decodeDraft(encodeDraft(draft));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->filePath, path);
    }
    nlohmann::json old = nlohmann::json::parse(encodeDraft(kDraft));
    ASSERT_FALSE(old.contains("base_text"));
    const auto read = decodeDraft(old.dump());
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->baseText.has_value());
    old["base_text"] = 7;
    EXPECT_FALSE(decodeDraft(old.dump()).has_value());
}

// The power goes out at every point of a draft's writing, on a file system that keeps only what
// was flushed and on one that also keeps renames whose data never reached the disk: the next
// start finds the draft flushed before or the one being written, whole. The draft before is
// this run's own, or an earlier run's, which is set aside before anything replaces it.
TEST(DraftPowerCut, EveryCutLeavesTheLastFlushedDraftOrTheNewOne) {
    using Names = test::PowerCutDisk::Names;
    for (const bool earlierRun : {false, true}) {
        for (const Names names : {Names::AsFlushed, Names::AllKept}) {
            for (int cut = 0;; ++cut) {
                SCOPED_TRACE("cut after call " + std::to_string(cut) +
                             (names == Names::AllKept ? ", renames kept" : ", flushed only") +
                             (earlierRun ? ", the older draft an earlier run's" : ""));
                TempDir root;
                const fs::path folder = root.path() / accountFolderName("甲");
                Draft older = kDraft;
                older.content = "flushed before the cut";
                Draft newer = kDraft;
                newer.content = "being written at the cut";
                bool finished = false;
                {
                    auto journal = std::make_unique<DraftJournal>(root.path().string(),
                                                                  DraftJournal::Timing{});
                    ASSERT_EQ(journal->useAccount("甲"), DraftJournal::AccountStatus::Ready);
                    journal->record(older);
                    journal->flush();
                    if (earlierRun) {
                        journal = std::make_unique<DraftJournal>(root.path().string(),
                                                                 DraftJournal::Timing{});
                        ASSERT_EQ(journal->useAccount("甲"), DraftJournal::AccountStatus::Ready);
                    }
                    test::PowerCutDisk power(root.path());
                    ScopedDisk use(power);
                    power.cutAfter(cut);
                    journal->record(newer);
                    journal->flush();
                    finished = !power.cut();
                    journal.reset();
                    power.restore(names);
                }
                DraftFolder next(folder.string());
                const auto found = next.list();
                const bool newest =
                    found.size() == 1 && found[0].draft && found[0].draft->content == newer.content;
                const bool before =
                    found.size() == 1 && found[0].draft && found[0].draft->content == older.content;
                EXPECT_TRUE(newest || before ||
                            (earlierRun && holdsContent(everyDraftIn(folder), older.content)));
                if (finished) {
                    EXPECT_TRUE(newest);
                    EXPECT_EQ(holdsContent(everyDraftIn(folder), older.content), earlierRun);
                    break;
                }
            }
        }
    }
}

// Random sequences of keys, accepted saves, kills and power cuts against a model of what must
// stay on disk: each note's last text whose writing finished (or, after a cut during a newer
// one's writing, that newer one) until the service accepted it; and, for good, every draft found
// in place when a run started, which no later run may write over. A failure prints the seed and
// the steps.
// The program killed at any disk call while the writer types through saves: keys, pauses, saves
// going out and confirmations arrive as they do in the program, the journal's two threads
// writing in between, and the folder is then read as the next start finds it (a kill keeps
// everything written so far). What stood through a pause before the kill is there, or something
// typed after it; a draft the service accepted never comes back older than its successor.
TEST(DraftJournalRandom, AKillAtAnyDiskCallKeepsWhatStoodThroughAPause) {
    const std::string notes[] = {"10101", "10102"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        TempDir root;
        const fs::path folder = root.path() / accountFolderName("甲");
        std::string steps;
        std::map<std::string, int> typed;  // note -> the last version typed (1, 2, ...)
        // note -> the version last paused on, and whether the service had accepted it then
        struct Paused {
            int version = 0;
            bool accepted = false;
        };
        std::map<std::string, Paused> paused;
        std::map<std::string, int> acceptedVersion;  // the newest version the service accepted
        const auto text = [](const std::string& note, int version) {
            return note + " 第 " + std::to_string(version) + " 版 😀";
        };
        {
            test::PowerCutDisk power(root.path());
            auto journal = std::make_unique<DraftJournal>(
                root.path().string(),
                DraftJournal::Timing{std::chrono::milliseconds(1), std::chrono::milliseconds(3)});
            ASSERT_EQ(journal->useAccount("甲"), DraftJournal::AccountStatus::Ready);
            power.cutAfter(random() % 80);
            std::map<std::string, bool> accepted;  // the newest version typed was accepted
            for (int step = 0; step < 40 && !power.cut(); ++step) {
                const std::string& note = notes[random() % 2];
                const int version = typed[note];
                switch (random() % 8) {
                    case 0:
                    case 1:
                    case 2: {
                        steps += " key(" + note + ")";
                        Draft draft = kDraft;
                        draft.documentKey = note;
                        draft.content = text(note, ++typed[note]);
                        journal->record(draft);
                        accepted[note] = false;
                        break;
                    }
                    case 3:
                    case 4:
                        steps += " pause";
                        journal->flush();
                        if (!power.cut()) {
                            for (const auto& [id, last] : typed) {
                                paused[id] = {last, accepted[id]};
                            }
                        }
                        break;
                    case 5:
                        if (version > 0) {
                            steps += " sending(" + note + ")";
                            journal->sending(note, text(note, version), kDraft.title,
                                             std::to_string(version));
                        }
                        break;
                    case 6:
                        if (version > 0) {
                            steps += " accepted(" + note + ")";
                            journal->confirmSaved(note, text(note, version), kDraft.title,
                                                  std::to_string(version));
                            accepted[note] = true;
                            acceptedVersion[note] = version;
                        }
                        break;
                    default:
                        if (version > 1) {
                            steps += " accepted-older(" + note + ")";
                            journal->confirmSaved(note, text(note, version - 1), kDraft.title,
                                                  std::to_string(version - 1));
                        }
                        break;
                }
            }
            steps += power.cut() ? " (killed)" : " (ended)";
            journal.reset();
        }
        DraftFolder after(folder.string());
        for (const auto& [note, last] : paused) {
            const auto found = after.find(note);
            int onDisk = 0;
            if (found && found->draft) {
                const std::string& content = found->draft->content;
                for (int v = 1; v <= typed[note]; ++v) {
                    onDisk = content == text(note, v) ? v : onDisk;
                }
                ASSERT_NE(onDisk, 0) << "seed " << seed << ":" << steps << ": " << note
                                     << "'s draft holds no version typed: " << content;
            }
            if (last.accepted) {
                EXPECT_TRUE(onDisk == 0 || onDisk > last.version)
                    << "seed " << seed << ":" << steps << ": " << note << " version " << onDisk
                    << " came back after version " << last.version << " was accepted";
            } else if (last.version > 0 &&
                       !(onDisk == 0 && acceptedVersion[note] >= last.version)) {
                // Gone only once the service accepted that version or a later one.
                EXPECT_GE(onDisk, last.version) << "seed " << seed << ":" << steps << ": " << note
                                                << " lost version " << last.version;
            }
        }
    }
}

TEST(DraftJournalRandom, NoTextOnceOnDiskIsLostOrWrittenOver) {
    using Names = test::PowerCutDisk::Names;
    const std::string notes[] = {"10101", "10102"};
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        std::string steps;
        TempDir root;
        const fs::path folder = root.path() / accountFolderName("甲");
        std::unique_ptr<DraftJournal> journal;
        std::map<std::string, std::string> current;  // note -> this run's text on disk
        std::set<std::string> forever;               // drafts in place when a run started
        const auto restart = [&] {
            journal = std::make_unique<DraftJournal>(
                root.path().string(),
                DraftJournal::Timing{std::chrono::milliseconds(1), std::chrono::milliseconds(3)});
            ASSERT_EQ(journal->useAccount("甲"), DraftJournal::AccountStatus::Ready);
            for (const auto& found : DraftFolder(folder.string()).list()) {
                if (found.draft) {
                    forever.insert(found.draft->content);
                }
            }
            current.clear();
        };
        restart();
        const auto record = [&](const std::string& note, int step) {
            Draft draft = kDraft;
            draft.documentKey = note;
            draft.content = note + " at step " + std::to_string(step);
            journal->record(draft);
            journal->flush();
            return draft.content;
        };
        for (int step = 0; step < 30; ++step) {
            const std::string& note = notes[random() % 2];
            std::set<std::string> held;
            switch (random() % 6) {
                case 0:
                case 1:
                    steps += " key(" + note + ")";
                    current[note] = record(note, step);
                    break;
                case 2:
                    if (current.contains(note)) {
                        steps += " saved(" + note + ")";
                        journal->confirmSaved(note, current[note], kDraft.title);
                        journal->flush();
                        current.erase(note);
                    }
                    break;
                case 3:
                    steps += " kill";
                    journal.reset();
                    restart();
                    break;
                default: {
                    const int cut = static_cast<int>(random() % 14);
                    const Names names = random() % 2 ? Names::AllKept : Names::AsFlushed;
                    steps += " cut(" + note + " after " + std::to_string(cut) +
                             (names == Names::AllKept ? " calls, renames kept)" : " calls)");
                    std::set<std::string> either;
                    if (current.contains(note)) {
                        either.insert(current[note]);
                    }
                    {
                        test::PowerCutDisk power(root.path());
                        ScopedDisk use(power);
                        power.cutAfter(cut);
                        either.insert(record(note, step));
                        journal.reset();
                        power.restore(names);
                    }
                    for (const Draft& draft : everyDraftIn(folder)) {
                        held.insert(draft.content);
                    }
                    if (current.contains(note)) {
                        ASSERT_TRUE(
                            std::any_of(either.begin(), either.end(),
                                        [&](const auto& text) { return held.contains(text); }))
                            << "seed " << seed << ":" << steps << ": " << note << " lost";
                    }
                    current.erase(note);
                    for (const auto& [id, text] : current) {
                        ASSERT_TRUE(held.contains(text)) << "seed " << seed << ":" << steps << ": "
                                                         << id << "'s flushed text lost";
                    }
                    restart();
                    break;
                }
            }
            held.clear();
            for (const Draft& draft : everyDraftIn(folder)) {
                held.insert(draft.content);
            }
            for (const auto& [id, text] : current) {
                ASSERT_TRUE(held.contains(text))
                    << "seed " << seed << ":" << steps << ": " << id << "'s text lost";
            }
            for (const std::string& text : forever) {
                ASSERT_TRUE(held.contains(text))
                    << "seed " << seed << ":" << steps << ": an earlier run's " << text << " lost";
            }
        }
    }
}

}  // namespace
}  // namespace nivra
