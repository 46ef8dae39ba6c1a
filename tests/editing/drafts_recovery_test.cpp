// The draft journal as the editor page drives it, and the offer of drafts after signing in.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "editing/editing_texts.h"
#include "editing_harness.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;
namespace texts = editing_texts;

const std::string kAccount = "写作者";  // the writer's nickname (UTF-8 here)

class DraftsRecovery : public ::testing::Test {
protected:
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }
    static fs::path accountFolder(EditingHarness& h, const std::string& account = kAccount) {
        return h.files() / "drafts" / accountFolderName(gbk(account));
    }
    static void signIn(EditingHarness& h) {
        h.editing().recoverDrafts(gbk(kAccount));
        h.settle();
    }
    static std::vector<std::string> fileNames(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    StandInServer& server = standIn();
};

TEST_F(DraftsRecovery, EveryChangeIsJournaledUntilTheServiceAcceptsExactlyIt) {
    EditingHarness h(server);
    signIn(h);
    h.openNote(kNoteA);
    h.edit("草稿 😀\n第二行");
    h.toolkit().editTitle(gbk("草稿标题"));
    h.editing().journal().flush();
    const fs::path file = accountFolder(h) / "10101.json";
    const auto draft = decodeDraft(readFileBytes(file));
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->noteId, "10101");
    EXPECT_EQ(draft->notebookId, "101");
    EXPECT_EQ(draft->content, "草稿 😀\n第二行");
    EXPECT_EQ(draft->title, "草稿标题");
    EXPECT_GT(draft->savedAt, 0);

    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    h.editing().journal().flush();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(storedContent(server, 10101), "草稿 😀\n第二行");
}

TEST_F(DraftsRecovery, DifferingDraftsAreOfferedCorruptOnesSetAsideEqualOnesDropped) {
    EditingHarness h(server);
    const fs::path folder = accountFolder(h);
    fs::create_directories(folder);
    const auto put = [&](const fs::path& where, const Draft& draft) {
        fs::create_directories(where);
        std::ofstream(where / (draft.noteId + ".json")) << encodeDraft(draft);
    };
    put(folder, {"10102", "101", "恢复的标题", "恢复的文字\n", "5", 1});
    put(folder, {"10201", "102", "笔记 C", "C 的内容", "9", 1});  // as the service has it
    std::ofstream(folder / "10103.json") << "{\"format\":1,\"note_";
    put(accountFolder(h, "别人"), {"10101", "101", "别人的", "别人的草稿", "2", 1});

    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    signIn(h);
    EXPECT_EQ(h.toolkit().messageBoxes(),
              std::vector<std::string>{std::string(texts::kRecoverDraft)});
    EXPECT_EQ(h.toolkit().editorGetText(), "恢复的文字\n");
    EXPECT_EQ(h.toolkit().text(Control::TitleEdit), gbk("恢复的标题"));
    EXPECT_EQ(h.state().openNoteId(), "10102");
    EXPECT_EQ(h.state().openNoteNotebookId(), "101");
    EXPECT_EQ(h.toolkit().currentPage(), kEditorPage);
    EXPECT_TRUE(h.unsaved());
    EXPECT_TRUE(h.toolkit().unsavedMarkShown());
    const auto statuses = h.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), texts::kCorruptDraftSetAside),
              statuses.end());
    // The recovered text in the editor is journaled again by the journal's writer thread; its
    // temporary file must not be listed.
    h.editing().journal().flush();
    const auto names = fileNames(folder);
    ASSERT_EQ(names.size(), 3u);  // .lock, 10102.json, the corrupt one set aside
    EXPECT_EQ(names[0], ".lock");
    EXPECT_EQ(names[1], "10102.json");
    EXPECT_TRUE(names[2].starts_with("10103.json.corrupt-")) << names[2];
    EXPECT_TRUE(fs::exists(accountFolder(h, "别人") / "10101.json"));

    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    h.editing().journal().flush();
    EXPECT_EQ(storedContent(server, 10102), "恢复的文字\n");
    EXPECT_FALSE(fs::exists(folder / "10102.json"));
}

TEST_F(DraftsRecovery, ADeclinedDraftIsKeptAsideAndNotOfferedAgain) {
    EditingHarness h(server);
    const fs::path folder = accountFolder(h);
    fs::create_directories(folder);
    std::ofstream(folder / "10102.json") << encodeDraft({"10102", "101", "笔记 B", "不要了", "5", 1});
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
    signIn(h);
    EXPECT_EQ(h.toolkit().messageBoxes().size(), 1u);
    EXPECT_EQ(h.state().openNoteId(), "");
    const auto names = fileNames(folder);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[1].starts_with("10102.json.declined-")) << names[1];
    EXPECT_EQ(decodeDraft(readFileBytes(folder / names[1]))->content, "不要了");

    signIn(h);
    EXPECT_EQ(h.toolkit().messageBoxes().size(), 1u);
}

TEST_F(DraftsRecovery, ASecondProgramOnTheSameAccountLeavesTheFirstOnesDraftsAlone) {
    EditingHarness first(server);
    const std::string shared = (first.files() / "drafts").string();
    EditingHarness second(server, shared);
    signIn(first);
    signIn(second);
    const auto statuses = second.statuses();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), texts::kDraftsInUse), statuses.end());
    first.openNote(kNoteA);
    first.edit("第一个的");
    second.openNote(kNoteA);
    second.edit("第二个的");
    first.editing().journal().flush();
    second.editing().journal().flush();
    EXPECT_EQ(decodeDraft(readFileBytes(accountFolder(first) / "10101.json"))->content, "第一个的");
}

}  // namespace
}  // namespace nivra::test
