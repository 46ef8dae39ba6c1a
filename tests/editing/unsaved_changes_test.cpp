// What counts as unsaved and when it is saved: the title, the pause autosave, Ctrl+S, the
// unsaved mark, failures that stay shown, and quitting while a save runs.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_texts.h"
#include "editing/editing_texts.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

namespace texts = editing_texts;

// Returns an empty string for an unknown id, which looks the same as a note whose title is empty.
std::string storedTitle(StandInServer& server, int noteId) {
    const nlohmann::json state = server.state();
    for (const auto& note : state.at("notes")) {
        if (note.at("id").get<int>() == noteId) {
            return note.at("title").get<std::string>();
        }
    }
    return {};
}

class UnsavedChanges : public ::testing::Test {
protected:
    // Also called by hand for each case of a table, so that a title saved by one path is not
    // already there for the next.
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }
    StandInServer& server = standIn();
};

TEST_F(UnsavedChanges, ATitleChangedAloneIsUnsavedAndSavedOnEveryPath) {
    struct Case {
        const char* name;
        // Leaves the changed note in one particular way; the loop then makes the same checks for
        // all of them.
        std::function<void(EditingHarness&)> leave;
    };
    const Case kCases[] = {
        {"opening another note",
         [](EditingHarness& h) { EXPECT_TRUE(h.editing().saveBeforeSwitching()); }},
        {"quitting",
         [](EditingHarness& h) {
             h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
             EXPECT_TRUE(h.toolkit().requestClose());
         }},
        {"the pause autosave",
         [](EditingHarness& h) {
             // Time in the toolkit moves only by such calls, so the pause passes without waiting;
             // settle() then lets the save finish.
             h.toolkit().advanceTime(EditingHandlers::kPauseAutosaveMs);
             h.settle();
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.toolkit().editTitle(gbk("改过的标题"));
        EXPECT_TRUE(h.unsaved());
        EXPECT_TRUE(h.toolkit().unsavedMarkShown());
        c.leave(h);
        h.settle();

        EXPECT_EQ(storedTitle(server, 10101), "改过的标题");
        // A save made for the title carries the content too, and must not alter it.
        EXPECT_EQ(storedContent(server, 10101), kNoteA.content);
        EXPECT_FALSE(h.unsaved());
    }
}

TEST_F(UnsavedChanges, AnEditThatKeepsTheLengthIsSavedAfterATwoSecondPause) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    h.edit("第一行\n第三行");  // a typo fixed: same length
    h.toolkit().advanceTime(1500);
    h.edit("第一行\n第四行");  // typing on starts the pause again
    // The first edit is now 3499 ms old but the second only 1999 ms. A timer that was not
    // restarted would already have saved.
    h.toolkit().advanceTime(1999);
    h.settle();
    EXPECT_TRUE(savesReceived(server).empty());
    // This millisecond completes the 2000 of the pause, so the limit is tested from both sides.
    h.toolkit().advanceTime(1);
    h.settle();
    ASSERT_EQ(savesReceived(server).size(), 1u);
    EXPECT_EQ(storedContent(server, 10101), "第一行\n第四行");
    EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kAutosaving)});

    // Nothing unsaved, nothing more: later pauses send nothing.
    h.toolkit().advanceTime(10000);
    h.settle();
    EXPECT_EQ(savesReceived(server).size(), 1u);
}

TEST_F(UnsavedChanges, CtrlSSavesAndTheMarkFollowsTheSavedState) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());
    h.toolkit().typeCharacter('!');
    // The typed character reaches the unsaved mark through events, which have to be processed
    // before the mark is read.
    h.toolkit().processEvents();
    EXPECT_TRUE(h.toolkit().unsavedMarkShown());
    h.toolkit().typeCharacter(19);  // Ctrl+S: saves, and the character itself stays out
    h.settle();
    EXPECT_EQ(storedContent(server, 10101), "!" + kNoteA.content);
    EXPECT_EQ(h.toolkit().editorGetText(), "!" + kNoteA.content);
    EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kSaved)});
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());

    // Back to the saved text by hand: the mark goes without a save.
    h.edit("!" + kNoteA.content + "?");
    EXPECT_TRUE(h.toolkit().unsavedMarkShown());
    // The mark depends on comparing with the saved text, not on whether an edit took place, so
    // restoring that text clears it.
    h.edit("!" + kNoteA.content);
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());
}

TEST_F(UnsavedChanges, AFailureStaysShownUntilTheNextAcceptedSave) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    // With "times" at 1 the first save fails and the second click goes through, which gives one
    // failure followed by one accepted save.
    server.addFault(
        {{"path", "/author/notes/10101"}, {"method", "PUT"}, {"status", 500}, {"times", 1}});
    h.edit("先失败后成功");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    EXPECT_TRUE(h.toolkit().unsavedMarkShown());
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    const std::vector<std::string> nav = h.navScripts();
    const auto kept =
        std::find(nav.begin(), nav.end(), "msgKeep('" + std::string(texts::kSaveFailed) + "')");
    const auto released = std::find(nav.begin(), nav.end(), "msgRelease()");
    // Both scripts must be found before their order is compared; otherwise the end iterator could
    // pass for a position.
    ASSERT_NE(kept, nav.end());
    ASSERT_NE(released, nav.end());
    EXPECT_LT(kept, released);
    // The failure must be shown through msgKeep only. A plain msg would be a second, passing
    // display of the same text.
    EXPECT_EQ(std::count(nav.begin(), nav.end(), "msg('" + std::string(texts::kSaveFailed) + "')"),
              0);
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());
}

TEST_F(UnsavedChanges, QuittingWhileASaveRunsJudgesTheSaveByWhatItSent) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    // The delay holds the answer back for 300 ms, so the quitting code has to wait and the hook
    // gets its chance to act.
    server.addFault(
        {{"path", "/author/notes/10101"}, {"method", "PUT"}, {"delay_ms", 300}, {"times", 1}});
    h.edit("退出前写的");
    // During "正在保存...", once the save has been sent, the writer presses a key and clicks
    // the close button again.
    bool pressed = false;
    std::optional<bool> secondClose;
    h.toolkit().setDelayHook([&](int) {
        // Waiting for the request to arrive makes sure that the x is typed after the text was
        // sent. The flag is set before anything else, so a delay inside the second close cannot
        // start this again.
        if (!pressed && savesReceived(server).size() == 1) {
            pressed = true;
            h.toolkit().typeCharacter('x');
            h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
            secondClose = h.toolkit().requestClose();
        }
    });
    h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    EXPECT_TRUE(h.toolkit().requestClose());
    // The x is missing on purpose: quitting judges the save by the text it sent, so a later key
    // neither counts as a failure nor brings up another question.
    EXPECT_EQ(storedContent(server, 10101), "退出前写的");
    ASSERT_TRUE(secondClose.has_value());
    // The second close is refused because the first is still under way and decides about quitting.
    EXPECT_FALSE(*secondClose);
    // One question only: no second "是否退出Nivra？", no "保存失败，仍然退出？".
    EXPECT_EQ(h.toolkit().messageBoxes(),
              std::vector<std::string>{std::string(app_texts::kQuitQuestion)});
    // The hook refers to locals declared after the harness, which are destroyed before it, so it
    // is removed while they still exist.
    h.toolkit().setDelayHook({});
    h.settle();
}

}  // namespace
}  // namespace nivra::test
