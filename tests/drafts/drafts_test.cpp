#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "drafts/draft_journal.h"
#include "drafts/former_folders.h"
#include "files/disk.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::readFileBytes;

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
    EXPECT_EQ(std::distance(fs::directory_iterator(path), fs::directory_iterator()), 1);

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
    journal.confirmSaved("10101", "版本 199", "another title");
    journal.flush();
    EXPECT_TRUE(fs::exists(file));
    journal.confirmSaved("10101", "版本 199", kDraft.title);
    journal.flush();
    EXPECT_FALSE(fs::exists(file));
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

}  // namespace
}  // namespace nivra
