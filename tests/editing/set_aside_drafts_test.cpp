// Drafts found again: the set-aside ones (declined, left by an earlier run, unreadable) listed
// under "以前的草稿..." in 按钮1's menu and opened through the recovery path, and the draft of a
// file that cannot be opened any more, offered at the start and saved only where the writer
// chooses.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/open_document.h"
#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "editing/editing_texts.h"
#include "files/disk.h"
#include "editing/local_file_handlers.h"
#include "editing/local_file_texts.h"
#include "local_files/local_file.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;
namespace texts = editing_texts;
namespace file_texts = local_file_texts;

const std::string kAccount = "写作者";

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Enough of a file to see it was not written (a 16 MiB one is slow to read whole here): its
// size and its first bytes, or "" when it is not there.
std::string fingerprint(const fs::path& file) {
    if (!fs::exists(file)) {
        return {};
    }
    std::string start(64, '\0');
    std::ifstream in(file, std::ios::binary);
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(in.gcount()));
    return std::to_string(fs::file_size(file)) + ":" + start;
}

bool anyStartsWith(const std::vector<std::string>& list, std::string_view start) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& name) { return name.starts_with(start); });
}

class SetAsideDrafts : public ::testing::Test {
protected:
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }

    // A run that opened the file, typed and was killed before saving.
    void killedWhileEditing(const fs::path& file, std::string_view typed) {
        EditingHarness first(server, drafts);
        auto files = installLocalFileHandlers(first.context(), first.events(),
                                              first.editing().shared_from_this(),
                                              (first.files() / "recent").string());
        files->open(file.string());
        first.settle();
        first.edit(typed);
        first.editing().journal().flush();
    }

    std::shared_ptr<LocalFileHandlers> install(EditingHarness& h) {
        return installLocalFileHandlers(h.context(), h.events(), h.editing().shared_from_this(),
                                        (h.files() / "recent").string());
    }

    // 按钮1, "以前的草稿...", then the list's entry `index`.
    static void chooseFromList(EditingHarness& h, int setAsideItem, int index) {
        h.toolkit().nextMenuIndex(setAsideItem);
        h.toolkit().nextMenuIndex(index);
        h.toolkit().clickButton(Control::LocalFileButton);
        h.settle();
        h.editing().journal().flush();
        h.settle();
    }

    fs::path filesFolder() const { return fs::path(drafts) / "files"; }
    fs::path accountFolder() const { return fs::path(drafts) / accountFolderName(gbk(kAccount)); }

    StandInServer& server = standIn();
    TempDir disk;
    TempDir draftsDir;
    std::string drafts = (draftsDir.path() / "drafts").string();
};

// The file grew too large, turned into something else or went away after the crash: its
// draft is offered all the same, opens alone, and no save writes the file; 另存为 does.
TEST_F(SetAsideDrafts, AFilesDraftIsOfferedWhenItsFileCannotBeOpenedAndNeverWrittenOverIt) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> breakFile;
        std::string_view reason;
    };
    const Case cases[] = {
        {"gone", [](const fs::path& file) { fs::remove(file); }, file_texts::kFileMissing},
        {"too large", [](const fs::path& file) { fs::resize_file(file, kLargestLocalFile + 1); },
         file_texts::kFileTooLarge},
        {"no text",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << std::string("\0\0\x01", 3);
         },
         file_texts::kFileNotText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drafts);
        const fs::path file = disk.writeFile("周报.md", "第一行\n");
        killedWhileEditing(file, "第一行\n没来得及保存的一行\n");
        c.breakFile(file);
        const std::string before = fingerprint(file);

        EditingHarness next(server, drafts);
        auto files = install(next);
        next.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        files->recoverDrafts();
        next.settle();
        EXPECT_EQ(next.toolkit().messageBoxes(),
                  std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" +
                                           gbk(file.string()) + "\n" + std::string(c.reason)});
        EXPECT_EQ(next.state().openFilePath(), file.string());
        EXPECT_EQ(next.toolkit().editorGetText(), "第一行\n没来得及保存的一行\n");
        EXPECT_TRUE(next.unsaved());
        EXPECT_TRUE(has(next.statuses(), std::string(c.reason) + "\xA3\xBB" +
                                             std::string(file_texts::kDraftWithoutFile)));
        EXPECT_TRUE(files->needsPath());

        // Switching away saves through the saver: refused, the writer asked (and staying).
        EXPECT_FALSE(next.editing().saveBeforeSwitching());
        next.settle();
        EXPECT_EQ(fingerprint(file), before);
        // The save dialog dismissed: nothing written, the draft kept.
        next.toolkit().nextSaveFileAnswer(std::nullopt);
        next.toolkit().typeCharacter(19);
        next.settle();
        EXPECT_EQ(fingerprint(file), before);
        next.editing().journal().flush();
        const std::string oldKey = OpenDocument::file(file.string()).key();
        EXPECT_TRUE(fs::exists(filesFolder() / (oldKey + ".json")));

        // Ctrl+S asks where; the text goes there, the file stays as it is.
        const fs::path elsewhere = disk.path() / (std::string(c.name) + " 周报.md");
        next.toolkit().nextSaveFileAnswer(elsewhere.string());
        next.toolkit().typeCharacter(19);
        next.settle();
        EXPECT_EQ(readFileBytes(elsewhere), "第一行\n没来得及保存的一行\n");
        EXPECT_EQ(fingerprint(file), before);
        EXPECT_EQ(next.state().openFilePath(), elsewhere.string());
        EXPECT_FALSE(next.unsaved());
        EXPECT_FALSE(files->needsPath());
        next.editing().journal().flush();
        // Saved: its draft is not offered again at the next start.
        EXPECT_FALSE(fs::exists(filesFolder() / (oldKey + ".json")));
        // From now on an ordinary file: Ctrl+S writes it.
        next.edit("第一行\n没来得及保存的一行\n又一行\n");
        next.toolkit().typeCharacter(19);
        next.settle();
        EXPECT_EQ(readFileBytes(elsewhere), "第一行\n没来得及保存的一行\n又一行\n");
        fs::remove(elsewhere);
    }
}

// A file's draft the writer declined opens again from the list, joined with the file, and its
// set-aside copies go once the journal holds the text.
TEST_F(SetAsideDrafts, ADeclinedFilesDraftOpensAgainFromTheList) {
    const fs::path file = disk.writeFile("周报.md", "第一行\n");
    killedWhileEditing(file, "第一行\n没来得及保存的一行\n");
    EditingHarness next(server, drafts);
    auto files = install(next);
    files->recoverDrafts();  // unscripted: No
    next.settle();
    ASSERT_TRUE(anyStartsWith(namesIn(filesFolder()), "file-"));
    const std::string key = OpenDocument::file(file.string()).key();
    EXPECT_FALSE(fs::exists(filesFolder() / (key + ".json")));
    EXPECT_EQ(next.state().openFilePath(), "");

    chooseFromList(next, 1, 0);
    const auto menus = next.toolkit().choiceMenus();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0], (std::vector<std::string>{std::string(file_texts::kOpenAnotherFile),
                                                  std::string(file_texts::kSetAsideDrafts)}));
    ASSERT_EQ(menus[1].size(), 1u);
    EXPECT_TRUE(menus[1][0].starts_with(gbk(file.string()))) << menus[1][0];
    EXPECT_TRUE(menus[1][0].ends_with(gbk("第一行"))) << menus[1][0];

    EXPECT_EQ(next.state().openFilePath(), file.string());
    EXPECT_EQ(next.toolkit().editorGetText(), "第一行\n没来得及保存的一行\n");
    EXPECT_TRUE(next.unsaved());
    EXPECT_EQ(readFileBytes(file), "第一行\n");
    // The journal's own draft holds it; nothing set aside is left.
    const auto names = namesIn(filesFolder());
    EXPECT_FALSE(anyStartsWith(names, key + ".json.declined-")) << names.size();
    EXPECT_EQ(decodeDraft(readFileBytes(filesFolder() / (key + ".json")))->content,
              "第一行\n没来得及保存的一行\n");
}

// A note's set-aside draft opens through the recovery path; an earlier run's draft still in the
// note's place is set aside rather than written over; an unreadable one is shown where it lies
// and kept.
TEST_F(SetAsideDrafts, ANotesSetAsideDraftOpensAsARecoveredOneAndTheUnreadableStay) {
    EditingHarness h(server, drafts);
    auto files = install(h);
    h.state().setSignedIn(true);
    h.editing().recoverDrafts(gbk(kAccount));
    h.settle();
    const fs::path folder = accountFolder();
    Draft declined{"10102", "101", "笔记 B", "找回的文字\n", "5", 1};
    declined.baseText = "B 的内容";
    declined.baseTitle = "笔记 B";
    std::ofstream(folder / "10102.json.declined-1700000000") << encodeDraft(declined);
    std::ofstream(folder / "10102.json")
        << encodeDraft({"10102", "101", "笔记 B", "另一次", "5", 2});
    std::ofstream(folder / "10103.json.corrupt-1700000100") << "{\"format\":1,\"note_";

    chooseFromList(h, 1, 1);
    const auto menus = h.toolkit().choiceMenus();
    ASSERT_EQ(menus.size(), 2u);
    ASSERT_EQ(menus[1].size(), 2u);
    EXPECT_TRUE(menus[1][0].starts_with(std::string(file_texts::kSetAsideUnreadable) +
                                        " 10103.json.corrupt-1700000100"))
        << menus[1][0];
    EXPECT_TRUE(menus[1][1].starts_with(gbk("笔记 B"))) << menus[1][1];
    EXPECT_TRUE(menus[1][1].ends_with(gbk("找回的文字"))) << menus[1][1];

    EXPECT_EQ(h.state().openNoteId(), "10102");
    EXPECT_EQ(h.toolkit().editorGetText(), "找回的文字\n");
    EXPECT_TRUE(h.unsaved());
    const auto names = namesIn(folder);
    EXPECT_FALSE(has(names, "10102.json.declined-1700000000"));
    EXPECT_TRUE(anyStartsWith(names, "10102.json.earlier-"));
    EXPECT_EQ(decodeDraft(readFileBytes(folder / "10102.json"))->content, "找回的文字\n");

    // The unreadable one, now after the draft set aside just now: its place is shown, nothing
    // moves.
    chooseFromList(h, 1, 1);
    ASSERT_EQ(h.toolkit().choiceMenus().size(), 4u);
    EXPECT_TRUE(h.toolkit().choiceMenus()[3][0].ends_with(gbk("另一次")));
    EXPECT_TRUE(has(h.statuses(), std::string(file_texts::kSetAsideKeptAt) +
                                      gbk((folder / "10103.json.corrupt-1700000100").string())));
    EXPECT_TRUE(fs::exists(folder / "10103.json.corrupt-1700000100"));
    EXPECT_EQ(h.state().openNoteId(), "10102");
}

// A draft without its base, of a note changed since: the writer keeps the other version, and
// the set-aside draft stays listed.
TEST_F(SetAsideDrafts, KeepingTheOtherVersionLeavesTheSetAsideDraftInPlace) {
    EditingHarness h(server, drafts);
    auto files = install(h);
    h.state().setSignedIn(true);
    h.editing().recoverDrafts(gbk(kAccount));
    h.settle();
    const fs::path folder = accountFolder();
    std::ofstream(folder / "10102.json.declined-1700000000")
        << encodeDraft({"10102", "101", "笔记 B", "旧草稿\n", "1", 1});
    h.toolkit().nextChoice(1);  // keep the other version
    chooseFromList(h, 1, 0);
    EXPECT_EQ(h.toolkit().choiceDialogs().size(), 1u);
    EXPECT_EQ(h.toolkit().editorGetText(), "B 的内容");
    EXPECT_FALSE(h.unsaved());
    EXPECT_TRUE(fs::exists(folder / "10102.json.declined-1700000000"));
}

// The drafts' disk is full: the chosen draft is in the editor but the journal cannot hold it,
// so its set-aside copy stays, and the writer is told the drafts cannot be written.
TEST_F(SetAsideDrafts, ADraftTheJournalCannotWriteKeepsItsSetAsideCopy) {
    const fs::path file = disk.writeFile("周报.md", "第一行\n");
    killedWhileEditing(file, "第一行\n没来得及保存的一行\n");
    EditingHarness next(server, drafts);
    auto files = install(next);
    files->recoverDrafts();  // unscripted: No
    next.settle();
    const auto before = namesIn(filesFolder());
    ASSERT_TRUE(anyStartsWith(before, OpenDocument::file(file.string()).key() + ".json.declined-"));

    struct FullDraftsDisk : Disk {
        std::string root;
        int open(const char* path, int flags, mode_t mode) override {
            if (std::string_view(path).starts_with(root) && (flags & O_CREAT) != 0) {
                errno = ENOSPC;
                return -1;
            }
            return Disk::open(path, flags, mode);
        }
    } full;
    full.root = drafts;
    ScopedDisk scoped(full);
    chooseFromList(next, 1, 0);
    EXPECT_EQ(next.toolkit().editorGetText(), "第一行\n没来得及保存的一行\n");
    EXPECT_TRUE(has(next.statuses(), texts::kDraftsUnwritable));
    EXPECT_EQ(namesIn(filesFolder()), before);
}

}  // namespace
}  // namespace nivra::test
