#include "documents/document_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "documents/document_lists.h"
#include "support/handler_harness.h"

namespace nivra {
namespace {

using test::gbk;
using test::yOfRow;

// What the stand-in holds that is not soft-destroyed: "notebooks" names or "notes" titles.
std::vector<std::string> live(const nlohmann::json& state, const char* kind, const char* field) {
    std::vector<std::string> out;
    for (const auto& item : state.at(kind)) {
        // An item without the deleted flag counts as live.
        if (!item.value("deleted", false)) {
            out.push_back(item.at(field).get<std::string>());
        }
    }
    return out;
}

// "METHOD /path" of every request the stand-in received since the last clear.
std::vector<std::string> requestLines(test::StandInServer& standIn) {
    std::vector<std::string> lines;
    for (const auto& request : standIn.requests()) {
        // The target keeps its query, so a comparison with a bare path fails if one is added.
        lines.push_back(request.method + " " + request.target);
    }
    return lines;
}

// Matches whole entries only; a name that merely contains the text does not count.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class DocumentCommandsTest : public testing::Test {
protected:
    // Notebooks 甲 (101, notes 10101 to 10103) and 乙 (102, no notes); the writer is signed in,
    // the notebook grid loaded and 甲 chosen.
    void SetUp() override {
        test::StandInServer& standIn = test::standIn();
        standIn.clearFaults();
        standIn.putState(test::writerData({"甲", "乙"}, {3, 0}));
        m_harness = std::make_unique<test::HandlerHarness>(standIn);
        m_harness->service().setCookie(standIn.sessionCookie(test::kWriter));
        m_lists = installDocumentHandlers(m_harness->context(), m_harness->events());
        m_lists->startNotebookLoader();
        m_harness->settle();
        // Notebooks start at grid row 2, so 甲 is row 2 and 乙 row 3; notes start at row 1.
        toolkit().clickGrid(Grid::Notebooks, 10, yOfRow(2));
        m_harness->settle();
        toolkit().clickTab(kDocumentsPage);
        // Cleared last, so that the requests that loaded the lists do not count in a test.
        standIn.clearRequests();
    }
    void TearDown() override {
        m_harness.reset();
        test::standIn().clearFaults();
    }

    FakeToolkit& toolkit() { return m_harness->toolkit(); }
    AppState& state() { return m_harness->state(); }
    test::StandInServer& standIn() { return test::standIn(); }
    void run(const std::function<void()>& command) {
        command();
        // Commands send their requests from worker threads, so the results are there to check only
        // after settling.
        m_harness->settle();
    }
    // The index is the grid row, counted from 1: openNote(1) opens 10101. Going back to the
    // documents page leaves the note open but starts the next command from the page the lists are
    // on.
    void openNote(int index) {
        toolkit().clickGrid(Grid::Notes, 10, yOfRow(index));
        m_harness->settle();
        toolkit().clickTab(kDocumentsPage);
    }

    std::unique_ptr<test::HandlerHarness> m_harness;
    std::shared_ptr<DocumentLists> m_lists;
};

// One way to start a command; the name goes into the failure trace.
struct Source {
    const char* name;
    std::function<void(FakeToolkit&)> start;
};

// Button and menu item must have the same effect, so both go through the same checks.
const Source kNewNotebookSources[] = {
    {"button", [](FakeToolkit& t) { t.clickButton(Control::NewNotebookButton); }},
    {"menu", [](FakeToolkit& t) { t.chooseMenuItem(MenuItem::NewNotebook); }},
};

const Source kNewNoteSources[] = {
    {"button", [](FakeToolkit& t) { t.clickButton(Control::NewNoteButton); }},
    {"menu", [](FakeToolkit& t) { t.chooseMenuItem(MenuItem::NewNote); }},
};

TEST_F(DocumentCommandsTest, NewNotebookWithOkCreatesAndReloads) {
    for (const auto& source : kNewNotebookSources) {
        SCOPED_TRACE(source.name);
        // Earlier statuses are dropped, so the check below can demand exactly one for this pass.
        m_harness->clearNavScripts();
        const std::string name = std::string("新文集 ") + source.name;
        // The answer is queued first because the box opens while the command runs.
        toolkit().nextInputBoxAnswer(true, gbk(name));
        run([&] { source.start(toolkit()); });
        const auto box = toolkit().inputBoxes().back();
        EXPECT_EQ(box.prompt, gbk("给你的文集起个名字吧！"));
        EXPECT_EQ(box.title, gbk("新建文集"));
        EXPECT_EQ(box.initialText, "Nivra_new");
        EXPECT_EQ(box.owner, Window::Main);
        EXPECT_EQ(live(standIn().state(), "notebooks", "name").back(), name);
        EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("文集新建成功！")});
        const auto column = m_harness->gridColumn(Grid::Notebooks, 0);
        EXPECT_TRUE(contains(column, gbk(name)));
    }
}

TEST_F(DocumentCommandsTest, NewNoteWithOkCreatesInTheChosenNotebookAndReloads) {
    for (const auto& source : kNewNoteSources) {
        SCOPED_TRACE(source.name);
        m_harness->clearNavScripts();
        const std::string title = std::string("新文档 ") + source.name;
        toolkit().nextInputBoxAnswer(true, gbk(title));
        run([&] { source.start(toolkit()); });
        const auto box = toolkit().inputBoxes().back();
        EXPECT_EQ(box.prompt, gbk("给你的文档起个名字吧！"));
        EXPECT_EQ(box.title, gbk("新建文档"));
        EXPECT_EQ(box.initialText, "Nivra_new");
        const auto notes = standIn().state().at("notes");
        EXPECT_EQ(notes.back().at("title"), title);
        // The id is a JSON number, so dump gives 101 without quotes.
        EXPECT_EQ(notes.back().at("notebook_id").dump(), "101");
        EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("文档新建成功！")});
        EXPECT_TRUE(contains(m_harness->gridColumn(Grid::Notes, 0), gbk(title)));
        // Row 0 of the note grid is the heading, which names the notebook shown.
        EXPECT_EQ(toolkit().gridGetText(Grid::Notes, 0, 0), gbk("\"甲\"下的文档"));
    }
}

// The new note opens in the editor as a click on its row would open it: the note open before
// goes through the saving step first, and the editor then holds the new, empty note.
TEST_F(DocumentCommandsTest, NewNoteOpensInTheEditorAfterTheOpenNoteIsSaved) {
    openNote(1);  // 甲-1
    ASSERT_EQ(state().openNoteId(), "10101");
    std::vector<std::string> savedOpenNotes;  // the open note each time the saving step ran
    m_lists->setBeforeOpeningNote([&] {
        // Recorded at the moment of the call, to show that the old note is still the open one when
        // the step runs; returning true lets the opening go on.
        savedOpenNotes.push_back(state().openNoteId());
        return true;
    });
    toolkit().clickTab(kDocumentsPage);
    toolkit().nextInputBoxAnswer(true, gbk("刚建的"));
    run([&] { toolkit().clickButton(Control::NewNoteButton); });

    const auto notes = standIn().state().at("notes");
    const std::string newId = notes.back().at("id").dump();
    // One entry means the step ran once, before the new note replaced 10101.
    EXPECT_EQ(savedOpenNotes, std::vector<std::string>{"10101"});
    EXPECT_EQ(state().openNoteId(), newId);
    EXPECT_EQ(state().openNoteNotebookId(), "101");
    EXPECT_EQ(toolkit().text(Control::TitleEdit), gbk("刚建的"));
    EXPECT_EQ(toolkit().editorGetText(), "");
    EXPECT_EQ(toolkit().currentPage(), kEditorPage);
    EXPECT_TRUE(contains(requestLines(standIn()), "GET /author/notes/" + newId + "/content"));
    // Its row is the chosen one of the note grid (the fourth note, below 甲-1 to 甲-3).
    EXPECT_EQ(state().noteSelectedRow(), 5);
}

// A create answer that names no id: the note opened is the newly listed one with that title,
// not an older note of the same name. An answer with a malformed id is treated the same way.
TEST_F(DocumentCommandsTest, NewNoteWithoutIdInTheAnswerOpensTheNewlyListedNote) {
    // The second id contains slashes and would change the path if it were put into the request for
    // the note's content.
    for (const char* answer : {"{}", "{\"id\":\"1/../2\"}"}) {
        SCOPED_TRACE(answer);
        nlohmann::json data = test::writerData({"甲", "乙"}, {3, 0});
        data["notes"][1]["title"] = "同名";  // 10102, listed already
        // The grid is loaded from this state first, so 10102 is already listed as 同名 when the
        // create starts.
        standIn().putState(data);
        toolkit().clickGrid(Grid::Notebooks, 10, yOfRow(2));
        m_harness->settle();
        toolkit().clickTab(kDocumentsPage);
        // The service creates the note, but its answer does not say which one it is.
        data["notes"].push_back({{"id", 10150},
                                 {"notebook_id", 101},
                                 {"title", "同名"},
                                 {"content", "新的"},
                                 {"autosave_control", 0}});
        // The list read after the create holds 10101, 10102, 10103 and 10150. Two of them are
        // called 同名, but only 10150 was not listed before, so it is the one to open.
        standIn().putState(data);
        standIn().clearFaults();
        standIn().addFault({{"path", "/author/notes"}, {"method", "POST"}, {"body", answer}});
        toolkit().nextInputBoxAnswer(true, gbk("同名"));
        run([&] { toolkit().clickButton(Control::NewNoteButton); });
        // Statuses pile up over the passes here, so only the last is compared.
        EXPECT_EQ(m_harness->statuses().back(), gbk("文档新建成功！"));
        EXPECT_EQ(state().openNoteId(), "10150");
        EXPECT_EQ(toolkit().editorGetText(), "新的");
        EXPECT_EQ(toolkit().currentPage(), kEditorPage);
        standIn().clearFaults();
        toolkit().clickTab(kDocumentsPage);
    }
}

// A failed create opens nothing: the open note stays.
TEST_F(DocumentCommandsTest, FailedNewNoteKeepsTheOpenNote) {
    openNote(1);
    // Only the POST is refused; requests with other methods are still answered.
    standIn().addFault({{"path", "/author/notes"}, {"method", "POST"}, {"status", 500}});
    toolkit().clickTab(kDocumentsPage);
    toolkit().nextInputBoxAnswer(true, gbk("不成"));
    run([&] { toolkit().clickButton(Control::NewNoteButton); });
    EXPECT_EQ(state().openNoteId(), "10101");
    EXPECT_EQ(toolkit().editorGetText(), "内容 10101");
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
}

// The commands follow what is on screen: a right click on another notebook does not move the
// new note there, and a deleted notebook stays no target of anything.
TEST_F(DocumentCommandsTest, NewNoteGoesToTheShownNotebookAndADeletedNotebookIsNoTarget) {
    // The right click moves currentNotebookId to 102 for the menu, while the note grid goes on
    // showing 甲.
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, yOfRow(3));  // 乙, its menu dismissed
    m_harness->settle();
    ASSERT_EQ(state().currentNotebookId(), "102");
    toolkit().nextInputBoxAnswer(true, gbk("在甲里"));
    run([&] { toolkit().clickButton(Control::NewNoteButton); });
    EXPECT_EQ(standIn().state().at("notes").back().at("notebook_id").dump(), "101");

    // 甲, whose notes are shown and which is chosen, is deleted.
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, yOfRow(2));
    m_harness->settle();
    ASSERT_EQ(state().currentNotebookId(), "101");
    toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    run([&] { toolkit().chooseMenuItem(MenuItem::DeleteNotebook); });
    // The places that pointed to 101 are emptied: the right-click target, the chosen row, the
    // notebook shown and the note rows.
    EXPECT_EQ(state().currentNotebookId(), "");
    EXPECT_EQ(state().notebookSelectedRow(), 0);
    EXPECT_EQ(m_lists->shownNotebookId(), "");
    EXPECT_EQ(toolkit().gridGetText(Grid::Notes, 1, 0), "") << "the deleted notebook's notes";
    // The row 甲 held now shows 乙: nothing is painted as chosen there.
    EXPECT_EQ(toolkit().gridGetText(Grid::Notebooks, 2, 1), "102");
    m_harness->clearNavScripts();
    standIn().clearRequests();
    run([&] { toolkit().clickButton(Control::NewNoteButton); });
    EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("文档新建失败！")});
    // The failure is reported without asking the service, as there is no notebook to create the
    // note in.
    EXPECT_TRUE(requestLines(standIn()).empty());
}

TEST_F(DocumentCommandsTest, CancelAndNoChangeNothing) {
    const Source sources[] = {
        {"new notebook, Cancel",
         [](FakeToolkit& t) {
             t.nextInputBoxAnswer(false, "");
             t.clickButton(Control::NewNotebookButton);
         }},
        {"new note, Cancel",
         [](FakeToolkit& t) {
             t.nextInputBoxAnswer(false, "");
             t.chooseMenuItem(MenuItem::NewNote);
         }},
        {"delete notebook, No",
         [](FakeToolkit& t) {
             // The right click has to come first, since it sets what the menu item deletes.
             t.rightReleaseGrid(Grid::Notebooks, 10, yOfRow(2));
             t.nextMessageBoxAnswer(MessageBoxAnswer::No);
             t.chooseMenuItem(MenuItem::DeleteNotebook);
         }},
        {"delete note, No",
         [](FakeToolkit& t) {
             t.rightReleaseGrid(Grid::Notes, 10, yOfRow(1));
             t.nextMessageBoxAnswer(MessageBoxAnswer::No);
             t.chooseMenuItem(MenuItem::DeleteNote);
         }},
    };
    const auto before = standIn().state();
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        // Taken anew for each case; the count must not move, as a declined box ends the command
        // before any worker thread starts.
        const int threads = toolkit().threadsStarted();
        run([&] { source.start(toolkit()); });
        EXPECT_EQ(toolkit().threadsStarted(), threads);
        EXPECT_TRUE(m_harness->statuses().empty());
        EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    }
    EXPECT_TRUE(requestLines(standIn()).empty());
    // The stored data is compared as a whole, so a change to any notebook or note would show.
    EXPECT_EQ(standIn().state(), before);
    // Two questions for four cases: only the deletions use a message box, while creating uses an
    // input box.
    EXPECT_EQ(toolkit().messageBoxes(),
              (std::vector<std::string>{gbk("是否删除此文集？"), gbk("是否删除此文档？")}));
}

TEST_F(DocumentCommandsTest, DeleteNotebookWithYesDeletesTheRightClickedOne) {
    // Note 10101 belongs to 甲, so deleting 乙 must not touch it.
    openNote(1);
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, yOfRow(3));  // 乙
    toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    run([&] { toolkit().chooseMenuItem(MenuItem::DeleteNotebook); });
    EXPECT_EQ(live(standIn().state(), "notebooks", "name"), std::vector<std::string>{"甲"});
    EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("删除成功！")});
    // 甲 stays in row 2 and row 3 is empty, so the grid was reloaded with one notebook.
    EXPECT_EQ(toolkit().gridGetText(Grid::Notebooks, 3, 0), "");
    EXPECT_EQ(toolkit().gridGetText(Grid::Notebooks, 2, 0), gbk("甲"));
    EXPECT_EQ(state().openNoteId(), "10101");

    // Deleting the notebook of the open note leaves no note open.
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, yOfRow(2));
    toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    run([&] { toolkit().chooseMenuItem(MenuItem::DeleteNotebook); });
    EXPECT_TRUE(live(standIn().state(), "notebooks", "name").empty());
    EXPECT_EQ(state().openNoteId(), "");
}

TEST_F(DocumentCommandsTest, DeleteNoteFromTheMenuDeletesTheRightClickedNote) {
    openNote(1);
    toolkit().rightReleaseGrid(Grid::Notes, 10, yOfRow(2));
    toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    run([&] { toolkit().chooseMenuItem(MenuItem::DeleteNote); });
    EXPECT_EQ(live(standIn().state(), "notes", "title"),
              (std::vector<std::string>{"甲-1", "甲-3"}));
    EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("删除成功！")});
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    // The column is read from grid row 1, past the heading, so element 1 is the second note left,
    // 甲-3 now that 甲-2 is gone.
    EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 0, 1)[1], gbk("甲-3"));
    // The note open in the editor was another one: it stays open.
    EXPECT_EQ(state().openNoteId(), "10101");

    // Deleting the open note itself from the menu leaves no note open.
    toolkit().rightReleaseGrid(Grid::Notes, 10, yOfRow(1));
    toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    run([&] { toolkit().chooseMenuItem(MenuItem::DeleteNote); });
    EXPECT_EQ(state().openNoteId(), "");
}

TEST_F(DocumentCommandsTest, DeleteOnTheEditorPageDeletesTheOpenNote) {
    openNote(1);
    toolkit().rightReleaseGrid(Grid::Notes, 10, yOfRow(3));  // menu target only
    toolkit().clickTab(kEditorPage);
    toolkit().nextMessageBoxAnswer(MessageBoxAnswer::Yes);
    // The button goes by the open note, 10101, although the right click before pointed at 10103.
    run([&] { toolkit().clickButton(Control::DeleteButton); });
    EXPECT_EQ(live(standIn().state(), "notes", "title"),
              (std::vector<std::string>{"甲-2", "甲-3"}));
    EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("删除成功！")});
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 0, 1)[0], gbk("甲-2"));
    // The text stays for the user to copy, but no note is open any more.
    EXPECT_EQ(toolkit().editorGetText(), "内容 10101");
    // The note's id and its notebook's id are cleared together; a leftover id could make the next
    // press send a deletion for a note already gone.
    EXPECT_EQ(state().openNoteId(), "");
    EXPECT_EQ(state().openNoteNotebookId(), "");

    // A second press finds no open note.
    m_harness->clearNavScripts();
    standIn().clearRequests();
    run([&] { toolkit().clickButton(Control::DeleteButton); });
    EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("删除失败！")});
    EXPECT_TRUE(requestLines(standIn()).empty());
}

TEST_F(DocumentCommandsTest, CommandWithoutTargetSendsNothing) {
    struct Case {
        const char* name;
        std::function<void(FakeToolkit&, AppState&)> start;
        const char* status;
    };
    const Case cases[] = {
        {"delete notebook after a right click on an empty row",
         [](FakeToolkit& t, AppState&) {
             // Row 9 lies below the two notebooks, so the right click leaves no target.
             t.rightReleaseGrid(Grid::Notebooks, 10, yOfRow(9));
             t.chooseMenuItem(MenuItem::DeleteNotebook);
         },
         "删除失败！"},
        {"new note while no notebook's notes are shown",
         [this](FakeToolkit& t, AppState&) {
             // Empties the shown notebook directly, without a request. The cases share one
             // fixture, so it stays empty for the two that follow, neither of which needs it.
             m_lists->notebookDeleted("101");
             t.clickButton(Control::NewNoteButton);
         },
         "文档新建失败！"},
        {"delete note after a right click on an empty row",
         [](FakeToolkit& t, AppState&) {
             t.rightReleaseGrid(Grid::Notes, 10, yOfRow(9));
             t.chooseMenuItem(MenuItem::DeleteNote);
         },
         "删除失败！"},
        {"delete on the editor page with no note open",
         [](FakeToolkit& t, AppState&) { t.clickButton(Control::DeleteButton); }, "删除失败！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_harness->clearNavScripts();
        run([&] { c.start(toolkit(), state()); });
        EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk(c.status)});
    }
    // Nothing asked, nothing sent.
    EXPECT_TRUE(toolkit().messageBoxes().empty());
    EXPECT_TRUE(toolkit().inputBoxes().empty());
    EXPECT_TRUE(requestLines(standIn()).empty());
}

TEST_F(DocumentCommandsTest, RefusedRequestShowsFailureAndStillRefreshes) {
    struct Case {
        const char* name;
        std::string path;
        std::function<void(FakeToolkit&)> start;
        const char* status;
        std::string reload;  // request that refreshes the grid afterwards
    };
    const Case cases[] = {
        {"new notebook", "/author/notebooks",
         [](FakeToolkit& t) {
             t.nextInputBoxAnswer(true, "x");
             t.clickButton(Control::NewNotebookButton);
         },
         "文集新建失败！", "GET /author/notebooks"},
        {"delete notebook", "/author/notebooks/101/soft_destroy",
         [](FakeToolkit& t) {
             t.rightReleaseGrid(Grid::Notebooks, 10, yOfRow(2));
             t.nextMessageBoxAnswer(MessageBoxAnswer::Yes);
             t.chooseMenuItem(MenuItem::DeleteNotebook);
         },
         "删除失败！", "GET /author/notebooks"},
        {"new note", "/author/notes",
         [](FakeToolkit& t) {
             t.nextInputBoxAnswer(true, "x");
             t.clickButton(Control::NewNoteButton);
         },
         "文档新建失败！", "GET /author/notebooks/101/notes"},
        {"delete the open note", "/author/notes/10101/soft_destroy",
         [](FakeToolkit& t) {
             t.nextMessageBoxAnswer(MessageBoxAnswer::Yes);
             t.clickButton(Control::DeleteButton);
         },
         "删除失败！", "GET /author/notebooks/101/notes"},
    };
    // Opened once for all cases: the last one needs an open note, and the refused deletion of its
    // notebook must not close it before.
    openNote(1);
    const auto before = standIn().state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standIn().clearFaults();
        // The method limits the fault to POST. A new notebook is sent to /author/notebooks and the
        // reload reads the same path, which has to succeed.
        standIn().addFault({{"path", c.path}, {"method", "POST"}, {"status", 500}});
        // Cleared for each case, so the two lines checked below are the command's own POST and the
        // reload after it.
        standIn().clearRequests();
        m_harness->clearNavScripts();
        run([&] { c.start(toolkit()); });
        EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk(c.status)});
        const auto lines = requestLines(standIn());
        // Stops the test here if a line is missing, since both are read by index.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "POST " + c.path);
        EXPECT_EQ(lines[1], c.reload);
    }
    EXPECT_EQ(standIn().state(), before);
    EXPECT_EQ(state().openNoteId(), "10101");
}

}  // namespace
}  // namespace nivra
