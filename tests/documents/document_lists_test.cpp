#include "documents/document_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "documents/document_commands.h"
#include "support/handler_harness.h"

namespace nivra {
namespace {

using test::gbk;
using test::yOfRow;

// Literals here are UTF-8 while grid cells hold GBK, so a list of expected titles has to be
// converted before it is compared.
std::vector<std::string> gbkAll(const std::vector<std::string>& utf8) {
    std::vector<std::string> out;
    for (const auto& text : utf8) {
        out.push_back(gbk(text));
    }
    return out;
}

// Numbers run from 1: prefix "N" and count 3 give N1, N2, N3, and count 0 gives an empty list.
std::vector<std::string> names(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i) {
        out.push_back(prefix + std::to_string(i));
    }
    return out;
}

// Expected cells of a column: the given texts from the top, then empty cells to `rows`.
std::vector<std::string> padded(std::vector<std::string> cells, int rows) {
    // Five cells and 31 rows give 26 empty cells at the end. The max keeps a list longer than
    // `rows` whole, because resize would cut it and a grid that lacks rows could then pass the
    // comparison.
    cells.resize(static_cast<std::size_t>(std::max<int>(rows, static_cast<int>(cells.size()))));
    return cells;
}

// toolkit() and state() dereference m_harness, so start has to run before either is used.
class DocumentListsTest : public testing::Test {
protected:
    // Puts the data into the stand-in, signs the writer in and loads the notebook grid.
    void start(const nlohmann::json& data) {
        test::StandInServer& standIn = test::standIn();
        standIn.clearFaults();
        standIn.putState(data);
        // A test may call start more than once. The new harness is then built in full before the
        // assignment destroys the previous one.
        m_harness = std::make_unique<test::HandlerHarness>(standIn);
        // The cookie has to be set before the loader starts, since the loader's requests go out as
        // the signed-in writer.
        m_harness->service().setCookie(standIn.sessionCookie(test::kWriter));
        m_lists = installDocumentHandlers(m_harness->context(), m_harness->events());
        m_lists->startNotebookLoader();
        // Waits for the notebook load, so a test begins with a filled grid and no running thread.
        m_harness->settle();
    }
    void TearDown() override {
        // The harness goes first because ending it joins its threads; the faults stay in place
        // until no request of this test can still be running.
        m_harness.reset();
        test::standIn().clearFaults();
    }

    FakeToolkit& toolkit() { return m_harness->toolkit(); }
    AppState& state() { return m_harness->state(); }

    // The index counts grid rows from 0. Row 0 is the heading and row 1 stands for all notebooks,
    // so the first notebook is at index 2.
    void clickNotebook(int index) {
        toolkit().clickGrid(Grid::Notebooks, 10, yOfRow(index));
        m_harness->settle();
    }
    // Only the heading comes before the notes, so index n is the nth note of the list.
    void clickNote(int index) {
        toolkit().clickGrid(Grid::Notes, 10, yOfRow(index));
        m_harness->settle();
    }
    // Grid rows whose column 0 carries the highlight; column 1 must stay white everywhere.
    std::vector<int> highlighted(Grid grid) {
        std::vector<int> rows;
        for (int row = 0; row < toolkit().gridRowCount(grid); ++row) {
            if (toolkit().gridBackground(grid, row, 0) == kRowHighlight) {
                rows.push_back(row);
            }
            // Each call also checks column 1 of all rows. EXPECT does not stop the loop, so the
            // returned list is complete even after a mismatch.
            EXPECT_EQ(toolkit().gridBackground(grid, row, 1), kRowWhite) << "row " << row;
        }
        return rows;
    }

    std::unique_ptr<test::HandlerHarness> m_harness;
    std::shared_ptr<DocumentLists> m_lists;
};

TEST_F(DocumentListsTest, NotebookGridHoldsEveryNotebook) {
    // 0 and 3 notebooks fit into the 31 rows the grid has at least; 40 make it grow to 42. Each
    // round starts over with a new harness.
    for (int count : {0, 3, 40}) {
        SCOPED_TRACE(count);
        const auto notebookNames = names("文集", count);
        start(test::writerData(notebookNames, {}));
        // The 2 stands for the heading and the all-notebooks row.
        const int rows = std::max(31, count + 2);
        EXPECT_EQ(toolkit().gridRowCount(Grid::Notebooks), rows);

        std::vector<std::string> column0 = {gbk("My文集"), gbk("加载全部文集下文档")};
        // The two fixed rows have no id, which is how they differ from a notebook's row in column
        // 1.
        std::vector<std::string> column1 = {"", ""};
        for (int i = 0; i < count; ++i) {
            column0.push_back(gbk(notebookNames[static_cast<std::size_t>(i)]));
            column1.push_back(std::to_string(101 + i));
        }
        EXPECT_EQ(m_harness->gridColumn(Grid::Notebooks, 0), padded(column0, rows));
        EXPECT_EQ(m_harness->gridColumn(Grid::Notebooks, 1), padded(column1, rows));
        EXPECT_EQ(toolkit().gridColumnWidth(Grid::Notebooks, 0), kGridColumnWidth);
        // Column 1 carries the ids for the program; width 0 keeps them out of the user's sight.
        EXPECT_EQ(toolkit().gridColumnWidth(Grid::Notebooks, 1), 0);
    }
}

TEST_F(DocumentListsTest, NoteGridHoldsEveryNoteOfTheChosenNotebook) {
    const std::vector<std::string> notebooks = {"空", "三篇", "四十篇"};
    // With one heading row, 0 and 3 notes leave the grid at 31 rows and 40 notes need 41. Going
    // from one list to the next also shows that rows of the earlier list are replaced.
    const std::vector<int> counts = {0, 3, 40};
    start(test::writerData(notebooks, counts));
    for (std::size_t i = 0; i < notebooks.size(); ++i) {
        SCOPED_TRACE(notebooks[i]);
        clickNotebook(static_cast<int>(i) + 2);
        const int notebookId = 101 + static_cast<int>(i);
        const int rows = std::max(31, counts[i] + 1);
        EXPECT_EQ(toolkit().gridRowCount(Grid::Notes), rows);
        EXPECT_EQ(state().currentNotebookId(), std::to_string(notebookId));

        std::vector<std::string> titles = {gbk("\"" + notebooks[i] + "\"下的文档")};
        std::vector<std::string> ids = {""};
        std::vector<std::string> counters = {""};
        for (int n = 1; n <= counts[i]; ++n) {
            titles.push_back(gbk(notebooks[i] + "-" + std::to_string(n)));
            // Note 40 of the third notebook, for example, has id 103 * 100 + 40 = 10340.
            ids.push_back(std::to_string(notebookId * 100 + n));
            // Column 2 carries the note's autosave_control, which writerData sets to twice the
            // note's number.
            counters.push_back(std::to_string(n * 2));
        }
        EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 0), padded(titles, rows));
        EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 1), padded(ids, rows));
        EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 2), padded(counters, rows));
        EXPECT_EQ(toolkit().gridColumnWidth(Grid::Notes, 1), 0);
        EXPECT_EQ(toolkit().gridColumnWidth(Grid::Notes, 2), 0);
    }
    // A depth of 0 at the end means that each busy start was matched by an end. The maximum of at
    // least 1 shows that the busy state was entered at all.
    EXPECT_EQ(toolkit().busyDepth(), 0);
    EXPECT_GE(toolkit().maxBusyDepth(), 1);
}

TEST_F(DocumentListsTest, AllNotebooksRowListsTheNotesOfEveryNotebook) {
    start(test::writerData({"甲", "乙", "丙"}, {2, 0, 3}));
    // Sets a notebook first, so that the empty id at the end proves the click cleared it and not
    // that it was never set.
    state().setCurrentNotebookId("101");
    clickNotebook(1);
    // Notes come in notebook order, and the notebook without notes leaves no gap: 丙-1 follows 甲-2
    // directly.
    EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 0),
              padded(gbkAll({"全部文集下的文档", "甲-1", "甲-2", "丙-1", "丙-2", "丙-3"}), 31));
    EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 1),
              padded({"", "10101", "10102", "10301", "10302", "10303"}, 31));
    // No single notebook is the target of a new note.
    EXPECT_EQ(state().currentNotebookId(), "");
}

TEST_F(DocumentListsTest, RowsWithoutANotebookLoadNothing) {
    start(test::writerData({"甲"}, {1}));
    // Taken after the loader of start has run; an unchanged count later means that no click
    // started another load.
    const int threads = toolkit().threadsStarted();
    clickNotebook(0);  // heading
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{0});
    clickNotebook(5);  // empty row
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{5});
    EXPECT_EQ(toolkit().threadsStarted(), threads);
    // The state counts rows from 1 while grid indexes count from 0, so index 5 is stored as 6. The
    // value 0 is left to mean no row.
    EXPECT_EQ(state().notebookSelectedRow(), 6);

    // On the top edge the pointer is over no row at all: nothing is read or changed.
    toolkit().clickGrid(Grid::Notebooks, 10, 0);
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, 0);
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, 0);
    m_harness->settle();
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{5});
    EXPECT_EQ(state().notebookSelectedRow(), 6);
    EXPECT_TRUE(toolkit().popupMenus().empty());
    EXPECT_EQ(toolkit().threadsStarted(), threads);
}

TEST_F(DocumentListsTest, HoverAndSelectionColourColumnZeroOfOneRow) {
    // One count for three notebooks is enough, because writerData gives notebooks beyond the list
    // no notes.
    start(test::writerData({"甲", "乙", "丙"}, {3}));
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, yOfRow(2));
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{2});
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, yOfRow(3));
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{3});

    clickNotebook(3);
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{3});
    EXPECT_EQ(state().notebookSelectedRow(), 4);
    // The click turns the hovered row into the selected one and resets the hover row to 0. The
    // colour on row 3 now belongs to the selection.
    EXPECT_EQ(state().notebookHoverRow(), 0);

    // The hover colour leaves the other rows; over the selected row it stays where it was.
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, yOfRow(4));
    EXPECT_EQ(highlighted(Grid::Notebooks), (std::vector<int>{3, 4}));
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, yOfRow(3));
    EXPECT_EQ(highlighted(Grid::Notebooks), (std::vector<int>{3, 4}));
    // Still 5, the number of index 4: entering the selected row does not move the hover, which is
    // why row 4 keeps its colour too.
    EXPECT_EQ(state().notebookHoverRow(), 5);

    // Moving over the note grid takes the hover colour off the notebook grid.
    toolkit().movePointerOverGrid(Grid::Notes, 10, yOfRow(1));
    // Only the hover colour goes away; the selected row keeps its own.
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{3});
    EXPECT_EQ(highlighted(Grid::Notes), std::vector<int>{1});
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, yOfRow(2));
    EXPECT_EQ(highlighted(Grid::Notes), std::vector<int>{});
    EXPECT_EQ(highlighted(Grid::Notebooks), (std::vector<int>{2, 3}));
}

TEST_F(DocumentListsTest, ScrolledGridUsesTheRowUnderThePointer) {
    // 40 notebooks make 42 rows, enough for the grid to be scrolled by ten rows and still have
    // notebooks under the pointer.
    start(test::writerData(names("N", 40), std::vector<int>(40, 1)));
    toolkit().setGridScrollOffset(Grid::Notebooks, 300);  // ten rows scrolled out
    // 15 + 300 = 315 lies in the middle of index 10 when rows are 30 high.
    toolkit().movePointerOverGrid(Grid::Notebooks, 10, 15);
    EXPECT_EQ(highlighted(Grid::Notebooks), std::vector<int>{10});
    // 45 + 300 = 345 is index 11. Less the two fixed rows this is the tenth notebook, N10 with id
    // 110.
    toolkit().clickGrid(Grid::Notebooks, 10, 45);
    m_harness->settle();
    EXPECT_EQ(toolkit().gridGetText(Grid::Notes, 0, 0), gbk("\"N10\"下的文档"));
    EXPECT_EQ(state().currentNotebookId(), "110");
    // 75 + 300 = 375 is index 12, the notebook N11. The right release makes it the current
    // notebook without a click.
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, 75);
    EXPECT_EQ(state().currentNotebookId(), "111");
}

TEST_F(DocumentListsTest, NewestNoteLoaderWins) {
    start(test::writerData({"慢", "快"}, {3, 2}));
    // The first notebook's list arrives last; its loader must write nothing.
    test::standIn().addFault({{"path", "/author/notebooks/101/notes"}, {"delay_ms", 500}});
    // No settle between the two clicks, so the second load starts while the first is still waiting
    // for its delayed answer.
    toolkit().clickGrid(Grid::Notebooks, 10, yOfRow(2));
    toolkit().clickGrid(Grid::Notebooks, 10, yOfRow(3));
    // Waits for both loaders. The slow one has therefore had its chance to overwrite the grid
    // before the checks run.
    m_harness->settle();
    EXPECT_EQ(m_harness->gridColumn(Grid::Notes, 0),
              padded(gbkAll({"\"快\"下的文档", "快-1", "快-2"}), 31));
    EXPECT_EQ(state().currentNotebookId(), "102");
}

// Begins with the three notes of 甲 in the note grid, so clickNote(n) stands for note 10100 + n.
class OpenNoteTest : public DocumentListsTest {
protected:
    void SetUp() override {
        start(test::writerData({"甲", "乙"}, {3, 1}));
        clickNotebook(2);
    }
};

TEST_F(OpenNoteTest, OpeningANoteFillsTheEditorAndSelectsTheEditorPage) {
    clickNote(2);
    // The editor holds UTF-8 and is compared with the literal as it is, while the title box holds
    // GBK and needs the conversion.
    EXPECT_EQ(toolkit().editorGetText(), "内容 10102");
    EXPECT_EQ(toolkit().text(Control::TitleEdit), gbk("甲-2"));
    EXPECT_EQ(toolkit().currentPage(), kEditorPage);
    const AppFields fields = state().snapshot();
    EXPECT_EQ(fields.currentNoteId, "10102");
    EXPECT_EQ(fields.currentNoteTitle, gbk("甲-2"));
    EXPECT_EQ(fields.openDocument.noteId(), "10102");
    EXPECT_EQ(fields.openDocument.notebookId(), "101");
    // Grid index 2 is stored as 3, as for the notebook grid.
    EXPECT_EQ(fields.noteSelectedRow, 3);
    EXPECT_EQ(toolkit().busyDepth(), 0);
}

TEST_F(OpenNoteTest, NoteOfTheAllNotebooksListKeepsItsOwnNotebook) {
    clickNotebook(1);
    // The heading and the three notes of 甲 take indexes 0 to 3, so index 4 is the only note of 乙.
    clickNote(4);  // 乙-1
    EXPECT_EQ(state().openNoteId(), "10201");
    // The all-notebooks list leaves the current notebook id empty, so 102 can only come from the
    // note itself.
    EXPECT_EQ(state().openNoteNotebookId(), "102");
}

TEST_F(OpenNoteTest, SaveBeforeSwitchingRunsFirstAndMayKeepTheOpenNote) {
    clickNote(1);
    std::vector<std::string> seen;  // editor text when the hook ran
    bool allow = false;
    // The hook captures `allow` by reference, so changing the variable later changes its answer
    // without installing it again.
    m_lists->setBeforeOpeningNote([&] {
        seen.push_back(toolkit().editorGetText());
        return allow;
    });
    toolkit().clickTab(kDocumentsPage);
    clickNote(2);
    // The hook saw the text of the old note, so it ran before the editor was filled with the new
    // one.
    EXPECT_EQ(seen, std::vector<std::string>{"内容 10101"});
    EXPECT_EQ(toolkit().editorGetText(), "内容 10101");
    EXPECT_EQ(state().openNoteId(), "10101");
    // A refused switch also leaves the page alone; the test had gone back to the documents page to
    // make this visible.
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);

    allow = true;
    clickNote(2);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(toolkit().editorGetText(), "内容 10102");
    EXPECT_EQ(state().openNoteId(), "10102");
}

TEST_F(OpenNoteTest, ClickingTheOpenNoteKeepsTheEditorsNewerText) {
    clickNote(1);
    int hookRuns = 0;
    m_lists->setBeforeOpeningNote([&] {
        ++hookRuns;  // the editing module saves the unsaved text here
        return true;
    });
    // The editor and the title now differ from what the service holds, so loading the note again
    // would show up as lost changes.
    toolkit().editorSetText("内容 10101 改过");
    toolkit().setText(Control::TitleEdit, gbk("新标题"));
    toolkit().clickTab(kDocumentsPage);
    // Drops the requests of the first opening, whose content request would otherwise fail the loop
    // below.
    test::standIn().clearRequests();
    clickNote(1);
    EXPECT_EQ(hookRuns, 1);
    EXPECT_EQ(toolkit().editorGetText(), "内容 10101 改过");
    EXPECT_EQ(toolkit().text(Control::TitleEdit), gbk("新标题"));
    EXPECT_EQ(toolkit().currentPage(), kEditorPage);
    EXPECT_EQ(state().openNoteId(), "10101");
    for (const auto& request : test::standIn().requests()) {
        EXPECT_EQ(request.target.find("/content"), std::string::npos) << request.target;
    }
}

TEST_F(OpenNoteTest, NoteThatCannotBeReadKeepsEverything) {
    // Four ways to fail: an error status, a body that is not JSON, content of a wrong type, and a
    // connection closed without an answer.
    const nlohmann::json faults[] = {
        {{"path", "/author/notes/10102/content"}, {"status", 500}},
        {{"path", "/author/notes/10102/content"}, {"body", "<html>not json</html>"}},
        {{"path", "/author/notes/10102/content"}, {"body", "{\"content\":7}"}},
        {{"path", "/author/notes/10102/content"}, {"close", true}},
    };
    clickNote(1);
    toolkit().clickTab(kDocumentsPage);
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.dump());
        // Removes the fault of the previous round, so that only one is in force at a time.
        test::standIn().clearFaults();
        test::standIn().addFault(fault);
        // Without this the messages of earlier rounds would be counted and the list would hold
        // more than one.
        m_harness->clearNavScripts();
        clickNote(2);
        EXPECT_EQ(m_harness->statuses(), std::vector<std::string>{gbk("打开失败！")});
        EXPECT_EQ(toolkit().editorGetText(), "内容 10101");
        EXPECT_EQ(toolkit().text(Control::TitleEdit), gbk("甲-1"));
        EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
        const AppFields fields = state().snapshot();
        EXPECT_EQ(fields.openDocument.noteId(), "10101");
        // The clicked note 10102 must not remain as the current note when its text could not be
        // read.
        EXPECT_EQ(fields.currentNoteId, "10101");
        EXPECT_EQ(fields.currentNoteTitle, gbk("甲-1"));
        EXPECT_EQ(toolkit().busyDepth(), 0);
    }
}

// The service sends an empty note's content as null or leaves it out: an empty note opens.
TEST_F(OpenNoteTest, NullOrMissingContentOpensAnEmptyNote) {
    for (const char* body : {"{\"content\":null}", "{\"title\":\"x\"}"}) {
        SCOPED_TRACE(body);
        // Goes back to a note with text in each round, so the empty editor below comes from this
        // opening and not from the previous round.
        clickNote(1);
        toolkit().clickTab(kDocumentsPage);
        test::standIn().clearFaults();
        test::standIn().addFault({{"path", "/author/notes/10102/content"}, {"body", body}});
        m_harness->clearNavScripts();
        clickNote(2);
        // No message appears, so null and a missing key are told apart from content of a wrong
        // type such as 7.
        EXPECT_TRUE(m_harness->statuses().empty());
        EXPECT_EQ(toolkit().editorGetText(), "");
        EXPECT_EQ(state().openNoteId(), "10102");
        EXPECT_EQ(toolkit().currentPage(), kEditorPage);
    }
}

TEST_F(OpenNoteTest, NewestOpeningWins) {
    test::standIn().addFault({{"path", "/author/notes/10101/content"}, {"delay_ms", 500}});
    toolkit().clickGrid(Grid::Notes, 10, yOfRow(1));
    toolkit().clickGrid(Grid::Notes, 10, yOfRow(3));
    // Also waits for the delayed answer of note 10101, which must leave the editor as it is.
    m_harness->settle();
    EXPECT_EQ(toolkit().editorGetText(), "内容 10103");
    EXPECT_EQ(state().openNoteId(), "10103");
}

TEST_F(OpenNoteTest, RightClickChoosesTheMenuTargetOnly) {
    clickNote(1);
    // Kept for the comparison below: right clicks must not move the selection colour.
    const auto colours = highlighted(Grid::Notes);
    toolkit().rightReleaseGrid(Grid::Notes, 10, yOfRow(3));
    // Index 3 means note 10103 in the note grid but 乙, id 102, in the notebook grid, since that
    // one has two fixed rows.
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, yOfRow(3));
    EXPECT_EQ(toolkit().popupMenus(), (std::vector<Menu>{Menu::Note, Menu::Notebook}));
    AppFields fields = state().snapshot();
    EXPECT_EQ(fields.currentNoteId, "10103");
    EXPECT_EQ(fields.currentNotebookId, "102");
    // The open document is kept apart from the current ids, so a menu target can change while
    // another note stays in the editor.
    EXPECT_EQ(fields.openDocument.noteId(), "10101");
    EXPECT_EQ(fields.openDocument.notebookId(), "101");
    EXPECT_EQ(highlighted(Grid::Notes), colours);

    // An empty row gives an empty target and the menu still shows.
    toolkit().rightReleaseGrid(Grid::Notes, 10, yOfRow(20));
    toolkit().rightReleaseGrid(Grid::Notebooks, 10, yOfRow(20));
    fields = state().snapshot();
    EXPECT_EQ(fields.currentNoteId, "");
    EXPECT_EQ(fields.currentNotebookId, "");
    EXPECT_EQ(toolkit().popupMenus().size(), 4u);
}

}  // namespace
}  // namespace nivra
