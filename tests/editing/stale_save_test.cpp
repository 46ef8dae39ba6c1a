// Saves the service refuses: as stale (someone saved the note meanwhile) or because the
// session ended.

#include <gtest/gtest.h>

#include <filesystem>

#include "drafts/draft.h"
#include "drafts/draft_folder.h"
#include "editing/editing_texts.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

namespace texts = editing_texts;

// An item counts only when it equals a whole element; a status that merely includes the text does
// not match.
bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The members are public because the check functions in the conflict table reach them through a
// StaleSave&, which protected access from a derived test class would not allow.
class StaleSave : public ::testing::Test {
public:
    // The test framework runs this once per test. Tests that loop over a table call it again for
    // each case, so that no fault, stored text or counted request carries over from the case
    // before.
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }
    // Another program of the same writer saves note 10101.
    void savedElsewhere(const std::string& text) {
        // This is a separate client with the same writer's session cookie, so the harness under
        // test is not told that the note has moved on.
        ServiceClient other(ServiceAddresses{server.baseUrl(), server.uploadUrl()});
        other.setCookie(server.sessionCookie(kWriter));
        ASSERT_EQ(other.saveNote("101", "10101", saveContent(text), gbk(kNoteA.title)), 200);
        // Clearing drops the harness's earlier saves too. What savesReceived returns afterwards
        // therefore starts with the first save made after the other program's.
        server.clearRequests();
    }
    // Looks the note up by title because a copy made by the service has an id the test cannot know
    // in advance. The first match wins.
    nlohmann::json note(const std::string& title) {
        const nlohmann::json state = server.state();
        for (const auto& entry : state.at("notes")) {
            if (entry.at("title") == title) {
                return entry;
            }
        }
        // Becomes a JSON null, which callers must test with is_null() before they read any field.
        return nullptr;
    }
    StandInServer& server = standIn();
};

TEST_F(StaleSave, ACleanMergeIsSavedWithTheFreshCounterAndShown) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    // Saving these four lines first gives both sides a common base. One side then changes line 一
    // and the other line 四, with two untouched lines between them, so the changes merge without a
    // question.
    h.edit("一\n二\n三\n四\n");
    h.toolkit().clickButton(Control::SaveButton);  // counter 3
    h.settle();
    savedElsewhere("一\n二\n三\n四，别人改的\n");  // counter 4
    h.edit("一，我改的\n二\n三\n四\n");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();

    const std::string merged = "一，我改的\n二\n三\n四，别人改的\n";
    // Two saves are expected from one click. The harness used 3 and sends 4, but the other program
    // has already taken 4, so that try is refused and the merged text goes out with 5.
    const auto saves = savesReceived(server);
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(saves[0].body).at("autosave_control"), 4);  // stale
    EXPECT_EQ(nlohmann::json::parse(saves[1].body).at("autosave_control"), 5);
    EXPECT_EQ(storedContent(server, 10101), merged);
    EXPECT_EQ(h.toolkit().editorGetText(), merged);
    EXPECT_TRUE(h.toolkit().choiceDialogs().empty());
    // One kSaved belongs to each click; the refused try in between leaves no status of its own.
    EXPECT_EQ(h.statuses(),
              (std::vector<std::string>{std::string(texts::kSaved), std::string(texts::kSaved)}));
    EXPECT_FALSE(h.unsaved());

    // The next save builds on the merged text and its counter: no refusal.
    h.edit(merged + "再写一行");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    // The requests were last cleared in savedElsewhere, so the count is the refused try, the retry
    // and this save.
    EXPECT_EQ(savesReceived(server).size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(savesReceived(server)[2].body).at("autosave_control"), 6);
    EXPECT_EQ(storedContent(server, 10101), merged + "再写一行");
}

// Both sides change the first line in different ways, so no merge can decide. Each case queues one
// answer to the question and checks three places: the stored note, the editor and the unsaved
// state.
TEST_F(StaleSave, AConflictIsNeverSavedBlindTheWriterChooses) {
    const std::string ours = "我的第一行\n第二行\n";
    const std::string theirs = "别人的第一行\n第二行\n";
    struct Case {
        const char* name;
        // Index into the offered choices, in the order checked below: 0 saves with markers, 1
        // overwrites, 2 keeps the service's copy. -1 stands for closing the question without
        // choosing.
        int choice;
        std::function<void(StaleSave&, EditingHarness&)> check;
    };
    const Case kCases[] = {
        {"merged text with conflict markers", 0,
         [&](StaleSave& t, EditingHarness& h) {
             const std::string stored = storedContent(t.server, 10101);
             EXPECT_NE(
                 stored.find("<<<<<<< 本机\n我的第一行\n=======\n别人的第一行\n>>>>>>> 服务器"),
                 std::string::npos)
                 << stored;
             // The editor must take over the text with the markers. If it kept the old text, the
             // next save would silently drop the other side's lines.
             EXPECT_EQ(h.toolkit().editorGetText(), stored);
             EXPECT_FALSE(h.unsaved());
         }},
        {"overwrite", 1,
         [&](StaleSave& t, EditingHarness& h) {
             EXPECT_EQ(storedContent(t.server, 10101), ours);
             EXPECT_EQ(h.toolkit().editorGetText(), ours);
             EXPECT_FALSE(h.unsaved());
         }},
        {"the service's copy as a separate note", 2,
         [&](StaleSave& t, EditingHarness& h) {
             EXPECT_EQ(storedContent(t.server, 10101), ours);
             // The writer's text stays in note 10101, and the service's text moves to a new note
             // in the same notebook, so neither is lost.
             const nlohmann::json copy = t.note("笔记 A（服务器版本）");
             ASSERT_FALSE(copy.is_null());
             EXPECT_EQ(copy.at("content"), theirs);
             EXPECT_EQ(copy.at("notebook_id"), 101);
             EXPECT_FALSE(h.unsaved());
         }},
        {"no choice", -1,
         [&](StaleSave& t, EditingHarness& h) {
             // Without a choice nothing may be overwritten: the service keeps its text, the editor
             // keeps the writer's, and the note stays unsaved so that it can be tried again.
             EXPECT_EQ(storedContent(t.server, 10101), theirs);
             EXPECT_EQ(h.toolkit().editorGetText(), ours);
             EXPECT_TRUE(h.unsaved());
             EXPECT_TRUE(contains(h.statuses(), texts::kSaveFailed));
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EditingHarness h(server);
        h.openNote(kNoteA);
        savedElsewhere(theirs);
        h.edit(ours);
        // The answer has to be queued before the click, since the question comes up while the save
        // is being settled.
        h.toolkit().nextChoice(c.choice);
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        const auto dialogs = h.toolkit().choiceDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].message, texts::kServerChanged);
        // The order is part of the check, because the answers in the table are indexes into this
        // list.
        EXPECT_EQ(dialogs[0].choices,
                  (std::vector<std::string>{std::string(texts::kSaveWithMarkers),
                                            std::string(texts::kOverwrite),
                                            std::string(texts::kKeepServerCopy)}));
        // The save runs on a worker; the question is the UI thread's to ask.
        EXPECT_EQ(h.toolkit().dialogsFromWorkers(), std::vector<std::string>{});
        c.check(*this, h);
    }
}

TEST_F(StaleSave, TextsWithANulByteMergeAsTextAndNeverEmptyTheNote) {
    // libgit2 takes a text with NUL for binary and merges nothing; saved as it came back, the
    // "merged" note was empty.
    using namespace std::string_literals;
    // The texts are std::string, written with the s suffix where they hold a NUL; a plain C string
    // would end at that byte and the case would test something else.
    struct Case {
        const char* name;
        std::string ours, theirs;
        bool asks;  // a conflict: the writer picks "save with markers"
        std::string stored;
    };
    // In the first case ours adds a NUL to line 一 and theirs changes line 四, so the result has
    // both. In the last case both change line 一, so only that line is wrapped in markers and 二, 三
    // and 四 follow once.
    const Case kCases[] = {
        {"NUL in ours, clean", "一\0\n二\n三\n四\n"s, "一\n二\n三\n四，别人改的\n", false,
         "一\0\n二\n三\n四，别人改的\n"s},
        {"NUL in theirs, clean", "一，我改的\n二\n三\n四\n", "一\n二\n三\n\0四\n"s, false,
         "一，我改的\n二\n三\n\0四\n"s},
        {"NUL on both sides, conflict", "一\0我的\n二\n三\n四\n"s, "一\0别人的\n二\n三\n四\n"s,
         true, "<<<<<<< 本机\n一\0我的\n=======\n一\0别人的\n>>>>>>> 服务器\n二\n三\n四\n"s},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.edit("一\n二\n三\n四\n");
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        savedElsewhere(c.theirs);
        h.edit(c.ours);
        // Queued for the clean cases as well; the dialog count below shows that they never ask.
        h.toolkit().nextChoice(0);
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        EXPECT_EQ(h.toolkit().choiceDialogs().size(), c.asks ? 1u : 0u);
        EXPECT_EQ(storedContent(server, 10101), c.stored);
        EXPECT_EQ(h.toolkit().editorGetText(), c.stored);
        EXPECT_FALSE(h.unsaved());
    }
}

TEST_F(StaleSave, RefusedAsStaleOnEveryTryItGivesUpWithTheTextKept) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    // The fault has no "times", so it answers every PUT of this note. The retries can then end
    // only at the saver's own limit.
    server.addFault({{"path", "/author/notes/10101"}, {"method", "PUT"}, {"status", 409}});
    h.edit("一直被拒");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    EXPECT_EQ(savesReceived(server).size(), static_cast<std::size_t>(NoteSaver::kMaxSaveAttempts));
    EXPECT_EQ(h.toolkit().editorGetText(), "一直被拒");
    EXPECT_TRUE(h.unsaved());
    EXPECT_TRUE(contains(h.statuses(), texts::kSaveFailed));
    // The fault answered in place of the service, so the stored note is still the one SetUp put
    // there.
    EXPECT_EQ(storedContent(server, 10101), kNoteA.content);
}

TEST_F(StaleSave, AnEndedSessionKeepsTheNoteAndSavesAfterSigningInAgainAsTheSameWriter) {
    // An ended session shows itself in two ways: a plain 401, or a sign-in page in HTML where the
    // save's answer should be. Both must lead to the same behaviour.
    const nlohmann::json kFaults[] = {
        {{"path", "/author/notes/10101"}, {"method", "PUT"}, {"status", 401}},
        {{"path", "/author/notes/10101"},
         {"method", "PUT"},
         {"body",
          "<!DOCTYPE html>\n<html><body><form action=\"/sessions\">登录</form></body></html>"},
         {"content_type", "text/html; charset=utf-8"}},
    };
    for (const auto& fault : kFaults) {
        SCOPED_TRACE(fault.dump());
        SetUp();
        EditingHarness h(server);
        int ended = 0;
        h.editing().setOnSessionEnded([&] { ++ended; });
        // Run under the same account name as the later recovery, whose folder is also where the
        // draft is looked for.
        h.editing().recoverDrafts(gbk("写作者"));
        h.settle();
        h.openNote(kNoteA);
        server.addFault(fault);
        h.edit("会话过期前写的");
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        // An autosave into the same ended session brings the sign-in page up only once.
        h.edit("会话过期前写的");
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(contains(h.statuses(), texts::kSessionEnded));
        // An ended session has its own status, so the general failure must not appear beside it.
        EXPECT_FALSE(contains(h.statuses(), texts::kSaveFailed));
        EXPECT_EQ(h.toolkit().editorGetText(), "会话过期前写的");
        EXPECT_EQ(h.state().openNoteId(), "10101");
        EXPECT_TRUE(h.unsaved());
        // The draft is read from disk next, so the journal has to finish writing first.
        h.editing().journal().flush();
        const auto draft = decodeDraft(
            readFileBytes(h.files() / "drafts" / accountFolderName(gbk("写作者")) / "10101.json"));
        ASSERT_TRUE(draft.has_value());
        EXPECT_EQ(draft->content, "会话过期前写的");

        server.clearFaults();
        server.clearRequests();
        // No button is clicked from here on. Recovering the drafts of the same writer is what
        // sends the kept text, once the fault is gone.
        h.editing().recoverDrafts(gbk("写作者"));
        h.settle();
        EXPECT_EQ(storedContent(server, 10101), "会话过期前写的");
        EXPECT_FALSE(h.unsaved());
    }
}

}  // namespace
}  // namespace nivra::test
