#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_texts.h"
#include "app/page_bridge.h"
#include "editing/editing_texts.h"
#include "editing/preview_pipeline.h"
#include "http/request_limits.h"
#include "support/handler_harness.h"

namespace nivra::test {
namespace {

namespace texts = editing_texts;

class Saving : public ::testing::Test {
protected:
    void SetUp() override {
        server.clearFaults();
        server.putState(writerNotes());
        server.clearRequests();
    }

    static long count(const std::vector<std::string>& list, std::string_view item) {
        return std::count(list.begin(), list.end(), item);
    }

    // The stand-in refuses every save of note 10101 from now on.
    void refuseSaves() {
        server.addFault({{"path", "/author/notes/10101"}, {"method", "PUT"}, {"status", 500}});
    }

    StandInServer& server = standIn();
};

TEST_F(Saving, AutosaveFiresWhenThePreviewLengthMovesByMoreThan50Bytes) {
    struct Case {
        std::size_t length;
        bool fires;
    };
    const Case kCases[] = {{150, false}, {50, false}, {151, true}, {49, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.length);
        SetUp();
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.edit("改过的");  // unsaved, and too short for the length rule on its own
        h.state().setLastAutosaveLength(100);
        h.editing().autosaveCheck(c.length);
        h.settle();
        EXPECT_EQ(h.state().lastAutosaveLength(),
                  c.fires ? static_cast<std::int64_t>(c.length) : 100);
        EXPECT_EQ(count(h.statuses(), texts::kAutosaving), c.fires ? 1 : 0);
        EXPECT_EQ(savesReceived(server).size(), c.fires ? 1u : 0u);
    }
}

TEST_F(Saving, OpeningANoteRunsThePreviewAndSendsNothingBack) {
    EditingHarness h(server);
    // 30 Chinese characters: 60 bytes of preview text, more than 50 over the start value 0.
    std::string content;
    for (int i = 0; i < 30; ++i) {
        content += "字";
    }
    content += "\n```\nx\n```";
    h.openNote({"10101", "101", "笔记 A", content});
    h.settle();
    h.toolkit().advanceTime(EditingHandlers::kPauseAutosaveMs * 2);
    h.settle();

    const PreviewResult preview = buildPreview(content);
    ASSERT_FALSE(h.previewScripts().empty());
    EXPECT_EQ(h.previewScripts().back(), previewScript(preview));
    // The length rule measures from the opened text, and nothing unsaved means no save.
    EXPECT_EQ(h.state().lastAutosaveLength(), static_cast<std::int64_t>(preview.previewLength));
    EXPECT_TRUE(savesReceived(server).empty());
    EXPECT_TRUE(h.statuses().empty());
    EXPECT_FALSE(h.unsaved());
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());

    // A caret move reports an update without a change: the page already shows that text.
    const std::size_t before = h.previewScripts().size();
    h.editing().editorUpdated();
    EXPECT_EQ(h.previewScripts().size(), before);
    h.edit(content + "!");
    ASSERT_EQ(h.previewScripts().size(), before + 1);
    EXPECT_EQ(h.previewScripts().back(), previewScript(buildPreview(content + "!")));

    // The language alone changes: the argument stays, the page is told.
    const std::string python = content + "!";
    h.edit(python.substr(0, python.find("```\nx")) + "```python\nx\n```!");
    ASSERT_EQ(h.previewScripts().size(), before + 2);
    EXPECT_NE(h.previewScripts().back().find(",'python',"), std::string::npos);

    // The navigation bar shows the word count whenever it changes: 30 characters and x (the
    // "!" stands on a fence line, which counts nothing).
    const auto counts = [&] {
        std::vector<std::string> calls;
        for (const std::string& script : h.navScripts()) {
            if (script.starts_with("setCount(")) {
                calls.push_back(script);
            }
        }
        return calls;
    };
    EXPECT_EQ(counts(), std::vector<std::string>{"setCount(31)"});

    // Scrolling the editor asks the preview for its top line; typing leaves it alone.
    h.toolkit().scrollEditorTo(12);
    h.settle();
    ASSERT_EQ(h.previewScripts().size(), before + 3);
    EXPECT_EQ(h.previewScripts().back(), "showLine(12)");
    h.edit(content + "\n再见");
    ASSERT_EQ(h.previewScripts().size(), before + 4);
    EXPECT_EQ(h.previewScripts().back().rfind("setMd(", 0), 0u);
    EXPECT_EQ(counts(), (std::vector<std::string>{"setCount(31)", "setCount(33)"}));

    // The first change that moves the length far enough from the opened text saves.
    EXPECT_TRUE(savesReceived(server).empty());
    h.edit(content + "\n再见" + std::string(60, 'x'));
    h.settle();
    EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kAutosaving)});
    EXPECT_EQ(savesReceived(server).size(), 1u);
    EXPECT_FALSE(h.toolkit().unsavedMarkShown());
}

TEST_F(Saving, NothingIsSentWithNoNoteOpen) {
    EditingHarness h(server);
    h.edit(std::string(80, 'x'));  // long enough for an autosave
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    EXPECT_TRUE(savesReceived(server).empty());
    EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kSaveFailed)});
}

TEST_F(Saving, WritesTheOpenNoteWhateverTheMenuCommandsTarget) {
    struct Case {
        const char* name;
        const char* menuNote;
        const char* menuNotebook;
    };
    // A right click on a note of another notebook, and a click on another notebook.
    const Case kCases[] = {{"right click on another note", "10201", "102"},
                           {"another notebook chosen", "10101", "102"}};
    // Line break, tab, backslash, double quote, and 嘰, whose second GBK byte is a backslash.
    const std::string text = "一\n\t二 \\ \"三\" 嘰\\n";
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.state().setCurrentNoteId(c.menuNote);
        h.state().setCurrentNotebookId(c.menuNotebook);
        h.edit(text);
        h.toolkit().clickButton(Control::SaveButton);
        h.settle();

        const auto saves = savesReceived(server);
        ASSERT_EQ(saves.size(), 1u);
        EXPECT_EQ(saves[0].target, "/author/notes/10101");
        // The counter comes from the open note's own notebook (it was 2).
        EXPECT_EQ(nlohmann::json::parse(saves[0].body).at("autosave_control"), 3);
        EXPECT_EQ(storedContent(server, 10101), text);
        EXPECT_EQ(storedContent(server, 10201), "C 的内容");
        EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kSaved)});
        EXPECT_FALSE(h.unsaved());
    }
}

TEST_F(Saving, QuickSavesReachTheServiceOneAfterTheOtherWithTheNewestText) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    server.addFault(
        {{"path", "/author/notes/10101"}, {"method", "PUT"}, {"delay_ms", 400}, {"times", 1}});
    h.edit("一");
    h.toolkit().clickButton(Control::SaveButton);
    ASSERT_TRUE(h.toolkit().pumpUntil([&] { return savesReceived(server).size() == 1; }));
    // While the first save is under way, two more are asked for: they become one.
    h.edit("二");
    h.toolkit().clickButton(Control::SaveButton);
    h.edit("三");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();

    const auto saves = savesReceived(server);
    ASSERT_EQ(saves.size(), 2u);
    const auto first = nlohmann::json::parse(saves[0].body);
    const auto second = nlohmann::json::parse(saves[1].body);
    EXPECT_EQ(first.at("content"), "一");
    EXPECT_EQ(second.at("content"), "三");
    EXPECT_LT(first.at("autosave_control").get<int>(), second.at("autosave_control").get<int>());
    EXPECT_EQ(storedContent(server, 10101), "三");
    EXPECT_EQ(count(h.statuses(), texts::kSaved), 2);
}

TEST_F(Saving, RefusedSaveShowsFailureAndKeepsTheText) {
    EditingHarness h(server);
    h.openNote(kNoteA);
    refuseSaves();
    h.edit("新的文字");
    h.toolkit().clickButton(Control::SaveButton);
    h.settle();
    EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kSaveFailed)});
    EXPECT_EQ(h.toolkit().editorGetText(), "新的文字");
    EXPECT_EQ(storedContent(server, 10101), kNoteA.content);
    EXPECT_TRUE(h.unsaved());

    // An autosave announces itself when it starts and reports its failure.
    h.editing().autosaveCheck(500);
    h.settle();
    EXPECT_EQ(h.statuses(), (std::vector<std::string>{std::string(texts::kSaveFailed),
                                                      std::string(texts::kAutosaving),
                                                      std::string(texts::kSaveFailed)}));
}

TEST_F(Saving, SaveWhileTheServiceIsDownShowsFailureAndLeavesTheWindowResponsive) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "connection refused" : "connection closed without an answer");
        StandInServer down;
        down.putState(writerNotes());
        EditingHarness h(down);
        h.openNote(kNoteA);
        if (refused) {
            down.stop();
        } else {
            down.addFault({{"path_prefix", "/author"}, {"delay_ms", 300}, {"close", true}});
        }
        h.edit("离线写的");
        h.toolkit().clickButton(Control::SaveButton);
        // The click has returned while the save is still under way, and typing goes on.
        EXPECT_TRUE(h.editing().saver().busy());
        h.toolkit().typeCharacter('!');
        h.toolkit().processEvents();
        EXPECT_EQ(h.toolkit().editorGetText(), "!离线写的");
        h.settle();
        EXPECT_EQ(h.statuses(), std::vector<std::string>{std::string(texts::kSaveFailed)});
    }
}

TEST_F(Saving, OpeningAnotherNoteSavesUnsavedChangesFirst) {
    {
        EditingHarness h(server);
        h.openNote(kNoteA);
        EXPECT_TRUE(h.editing().saveBeforeSwitching());
        EXPECT_TRUE(savesReceived(server).empty());  // nothing was changed
        EXPECT_EQ(count(h.statuses(), texts::kSaving), 0);

        h.edit("切换前写的");
        EXPECT_TRUE(h.editing().saveBeforeSwitching());
        EXPECT_EQ(storedContent(server, 10101), "切换前写的");
        EXPECT_TRUE(h.toolkit().messageBoxes().empty());
        // The writer sees why the other note does not open yet, for as long as the save may
        // take: both its requests to their limit, not a failure while the answer trickles in.
        EXPECT_EQ(count(h.statuses(), texts::kSaving), 1);
        EXPECT_GE(EditingHandlers::kSaveWaitLimit,
                  std::chrono::milliseconds(2 * RequestLimits{}.totalMs));
    }
    {
        EditingHarness h(server);
        h.openNote(kNoteA);
        refuseSaves();
        h.edit("存不进去");
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
        EXPECT_FALSE(h.editing().saveBeforeSwitching());
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        EXPECT_TRUE(h.editing().saveBeforeSwitching());
        EXPECT_EQ(h.toolkit().messageBoxes(),
                  (std::vector<std::string>{std::string(texts::kOpenAfterFailedSave),
                                            std::string(texts::kOpenAfterFailedSave)}));
        EXPECT_EQ(h.toolkit().editorGetText(), "存不进去");
        h.settle();
    }
}

TEST_F(Saving, ClosingSavesUnsavedTextFirst) {
    const std::string quit(app_texts::kQuitQuestion);
    {
        EditingHarness h(server);
        h.openNote(kNoteA);
        h.edit("离开前写的");
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        EXPECT_TRUE(h.toolkit().requestClose());
        EXPECT_EQ(storedContent(server, 10101), "离开前写的");
        EXPECT_EQ(count(h.statuses(), texts::kSaving), 1);
        EXPECT_EQ(h.toolkit().messageBoxes(), std::vector<std::string>{quit});
        h.settle();
    }
    {
        SCOPED_TRACE("the save fails");
        SetUp();
        EditingHarness h(server);
        h.openNote(kNoteA);
        refuseSaves();
        h.edit("存不进去");
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::No);
        EXPECT_FALSE(h.toolkit().requestClose());
        EXPECT_EQ(h.toolkit().messageBoxes(),
                  (std::vector<std::string>{quit, std::string(texts::kQuitAfterFailedSave)}));
        EXPECT_EQ(h.toolkit().editorGetText(), "存不进去");
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        h.toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
        EXPECT_TRUE(h.toolkit().requestClose());
        h.settle();
        EXPECT_EQ(storedContent(server, 10101), kNoteA.content);
    }
}

}  // namespace
}  // namespace nivra::test
