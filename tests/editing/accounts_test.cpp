// Whose the open note and its drafts are: kept under the account's id, not the nickname the
// writer may change, and never handed to another account that signs in after a session ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "drafts/former_folders.h"
#include "editing/editing_texts.h"
#include "editing/local_file_handlers.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

namespace fs = std::filesystem;
namespace texts = editing_texts;

struct Account {
    const char* id;
    const char* userName;
    const char* nickname;  // UTF-8
};
const Account kFirst{"1", kWriter, "写作者"};
const Account kSecond{"2", "second", "第二位"};

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

class Accounts : public ::testing::Test {
protected:
    void SetUp() override {
        nlohmann::json state = writerNotes();
        state["users"].push_back({{"id", 2},
                                  {"username", kSecond.userName},
                                  {"password", "second-pass"},
                                  {"nickname", kSecond.nickname},
                                  {"slug", "s2c0nd"}});
        state["notebooks"].push_back({{"id", 201}, {"user_id", 2}, {"name", "第二位的"}});
        state["notes"].push_back({{"id", 20101},
                                  {"notebook_id", 201},
                                  {"title", "第二位的笔记"},
                                  {"content", "第二位写的"},
                                  {"autosave_control", 1}});
        server.clearFaults();
        server.putState(state);
        server.clearRequests();
    }
    // What the session does: the client takes the account's cookies, then, once the service
    // named the account, the editing handlers hear of it.
    void takeCookies(EditingHarness& h, const Account& account) {
        h.context().service.setCookie(server.sessionCookie(account.userName));
    }
    void signIn(EditingHarness& h, const Account& account) {
        takeCookies(h, account);
        h.editing().recoverDrafts(account.id, gbk(account.nickname));
        h.settle();
    }
    static fs::path folderOf(EditingHarness& h, const Account& account) {
        return h.files() / "drafts" / accountFolderName(account.id);
    }
    static std::optional<Draft> draftIn(const fs::path& folder, const std::string& noteId) {
        return decodeDraft(readFileBytes(folder / (noteId + ".json")));
    }
    // A save of the open note that the service refuses as from an ended session.
    void saveIntoAnEndedSession(EditingHarness& h, const std::string& noteId,
                                std::string_view text) {
        server.addFault({{"path", "/author/notes/" + noteId}, {"method", "PUT"}, {"status", 401}});
        h.edit(text);
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        server.clearFaults();
        server.clearRequests();
    }
    StandInServer& server = standIn();
};

TEST_F(Accounts, DraftsFollowTheAccountWhenTheWriterRenamesThemselves) {
    TempDir drafts;
    {
        EditingHarness h(server, drafts.path().string());
        signIn(h, kFirst);
        h.openNote(kNoteA);
        h.edit("改名前写的");
        h.editing().journal().flush();
    }  // the program ends with the draft unsaved
    EditingHarness h(server, drafts.path().string());
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    h.context().service.setCookie(server.sessionCookie(kWriter));
    h.editing().recoverDrafts(kFirst.id, gbk("改过名的写作者"));
    h.settle();
    EXPECT_EQ(h.toolkit().messageBoxes(),
              std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" + gbk("笔记 A")});
    EXPECT_EQ(h.toolkit().editorGetText(), "改名前写的");
    EXPECT_EQ(h.state().openNoteId(), "10101");
}

// Drafts an earlier version kept under the nickname's folder move into the account's folder,
// where they are offered; a name the account's folder already has is never replaced.
TEST_F(Accounts, DraftsOfTheNicknameFolderAreOfferedAndReplaceNothing) {
    EditingHarness h(server);
    const fs::path former = h.files() / "drafts" / nicknameFolderName(gbk(kFirst.nickname));
    const fs::path own = folderOf(h, kFirst);
    fs::create_directories(former);
    fs::create_directories(own);
    std::ofstream(former / "10102.json")
        << encodeDraft({"10102", "101", "笔记 B", "旧版本留下的", "5", 1});
    std::ofstream(former / "10201.json")
        << encodeDraft({"10201", "102", "笔记 C", "旧版本的 C", "9", 1});
    std::ofstream(own / "10201.json")
        << encodeDraft({"10201", "102", "笔记 C", "新版本的 C", "9", 2});
    std::ofstream(former / "10101.json.declined-5") << "set aside by an earlier version";
    std::ofstream(former / "10103.json.tmp") << "{\"format\":1,";  // a write cut short

    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
    signIn(h, kFirst);
    EXPECT_EQ(h.toolkit().messageBoxes().size(), 2u);  // 10102 and 10201, both differ
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(own)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 5u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], ".lock");
    EXPECT_EQ(names[1], "10101.json.declined-5");
    EXPECT_TRUE(names[2].starts_with("10102.json.declined-")) << names[2];
    EXPECT_TRUE(names[3].starts_with("10201.json.declined-")) << names[3];
    EXPECT_TRUE(names[4].starts_with("10201.json.former-")) << names[4];
    EXPECT_EQ(decodeDraft(readFileBytes(own / names[3]))->content, "新版本的 C");
    EXPECT_EQ(decodeDraft(readFileBytes(own / names[4]))->content, "旧版本的 C");
    EXPECT_TRUE(fs::exists(former / "10103.json.tmp"));
    EXPECT_FALSE(fs::exists(former / "10102.json"));
}

// After a 401 the client holds the ended session's cookies, then those of whoever signs in
// next; the open note's saves wait until the service names the account. Another account is a
// sign-out for the note: nothing of it is sent, its draft stays in its own account's folder, and
// that account finds it offered when it signs in again.
TEST_F(Accounts, AfterAnEndedSessionAnotherAccountNeverGetsTheOpenNote) {
    EditingHarness h(server);
    int ended = 0;
    h.editing().setOnSessionEnded([&] { ++ended; });
    signIn(h, kFirst);
    h.openNote(kNoteA);
    saveIntoAnEndedSession(h, "10101", "会话结束前写的");
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(h.editing().saver().held());

    // The takeover: the next writer's cookies are in the client before the service names them.
    takeCookies(h, kSecond);
    h.edit("会话结束前写的，又写了几个字");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    EXPECT_TRUE(savesReceived(server).empty());

    h.editing().recoverDrafts(kSecond.id, gbk(kSecond.nickname));
    h.settle();
    EXPECT_EQ(h.state().openNoteId(), "");
    EXPECT_FALSE(h.editing().saver().held());
    EXPECT_FALSE(contains(h.statuses(), texts::kSaveFailed));
    // As at a sign-out after a failed save, the editor keeps the text.
    EXPECT_EQ(h.toolkit().editorGetText(), "会话结束前写的，又写了几个字");
    h.edit("签入别人之后打的字");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    h.editing().journal().flush();
    EXPECT_TRUE(savesReceived(server).empty());
    EXPECT_FALSE(fs::exists(folderOf(h, kSecond) / "10101.json"));
    ASSERT_TRUE(draftIn(folderOf(h, kFirst), "10101").has_value());
    EXPECT_EQ(draftIn(folderOf(h, kFirst), "10101")->content, "会话结束前写的，又写了几个字");
    EXPECT_EQ(storedContent(server, 10101), kNoteA.content);

    // The flag of the first session went with the sign-in: the second writer's own ended
    // session brings the sign-in page again.
    h.openNote({"20101", "201", "第二位的笔记", "第二位写的", "1"});
    saveIntoAnEndedSession(h, "20101", "第二位会话结束前写的");
    EXPECT_EQ(ended, 2);

    // The first writer again: their draft is offered, the second one's note is not sent.
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    signIn(h, kFirst);
    EXPECT_EQ(h.toolkit().messageBoxes(),
              std::vector<std::string>{std::string(texts::kRecoverDraft) + "\n" + gbk("笔记 A")});
    EXPECT_EQ(h.state().openNoteId(), "10101");
    EXPECT_EQ(h.toolkit().editorGetText(), "会话结束前写的，又写了几个字");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    const auto saves = savesReceived(server);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0].target, "/author/notes/10101");
    EXPECT_EQ(storedContent(server, 10101), "会话结束前写的，又写了几个字");
    EXPECT_EQ(storedContent(server, 20101), "第二位写的");
    h.editing().journal().flush();
    EXPECT_EQ(draftIn(folderOf(h, kSecond), "20101")->content, "第二位会话结束前写的");
}

// The same writer after an ended session: the waiting save goes at once.
TEST_F(Accounts, TheSameWriterAfterAnEndedSessionSendsTheWaitingSave) {
    EditingHarness h(server);
    signIn(h, kFirst);
    h.openNote(kNoteA);
    saveIntoAnEndedSession(h, "10101", "会话结束前写的");
    takeCookies(h, kFirst);
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    EXPECT_TRUE(savesReceived(server).empty());
    h.editing().recoverDrafts(kFirst.id, gbk("改过名的写作者"));
    h.settle();
    EXPECT_EQ(storedContent(server, 10101), "会话结束前写的");
    EXPECT_FALSE(h.unsaved());
    EXPECT_EQ(savesReceived(server).size(), 1u);
}

// A file belongs to no session: while the note's saves wait for a sign-in, the file's go.
TEST_F(Accounts, AFileOpenedWhileTheSessionIsEndedIsSavedAtOnce) {
    EditingHarness h(server);
    auto files = installLocalFileHandlers(h.context(), h.events(), h.editing().shared_from_this(),
                                          (h.files() / "recent-files").string());
    signIn(h, kFirst);
    h.openNote(kNoteA);
    saveIntoAnEndedSession(h, "10101", "会话结束前写的");
    const fs::path path = h.files() / "file.md";
    std::ofstream(path, std::ios::binary) << "old\n";
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);  // open it after the failed save
    h.toolkit().nextTextFileAnswer(path.string());
    h.toolkit().clickButton(Control::LocalFileButton);
    h.settle();
    ASSERT_EQ(h.state().openFilePath(), path.string());
    h.edit("new\n");
    h.toolkit().typeCharacter(19);  // Ctrl+S
    h.settle();
    EXPECT_EQ(readFileBytes(path), "new\n");
    EXPECT_TRUE(h.editing().saver().held());
    EXPECT_TRUE(savesReceived(server).empty());
}

}  // namespace
}  // namespace nivra::test
