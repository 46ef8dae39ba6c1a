#include "documents/note_search_box.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "documents/document_commands.h"
#include "documents/document_lists.h"
#include "documents/search_texts.h"
#include "store/note_store.h"
#include "support/handler_harness.h"

namespace nivra {
namespace {

// The service's text of note B has a line the store's older copy lacks, so the match sits at
// another offset in what the editor opens than in the store.
const std::string kStoredB = "关于信号与槽的说明";
// The added line takes 13 bytes, so 信号 starts at byte 6 in the store's text and at byte 19 here.
const std::string kServiceB = "新的一行\n关于信号与槽的说明";

class NoteSearchBoxTest : public testing::Test {
protected:
    // The stand-in holds writerNotes() with note B's text above and note C's "信件往来"; the
    // store has both notebooks listed and the texts of A and B, and C's too when `withC`.
    void start(bool withC) {
        test::StandInServer& standIn = test::standIn();
        standIn.clearFaults();
        nlohmann::json data = test::writerNotes();
        data["notes"][1]["content"] = kServiceB;
        data["notes"][2]["content"] = "信件往来";
        standIn.putState(data);
        m_harness = std::make_unique<test::HandlerHarness>(standIn);
        m_harness->service().setCookie(standIn.sessionCookie(test::kWriter));
        m_lists = installDocumentHandlers(m_harness->context(), m_harness->events());

        m_store = openNoteStore(m_harness->files() / "store.sqlite").store;
        ASSERT_TRUE(m_store);
        m_store->putNotebooks({{"101", "日记"}, {"102", "工作"}});
        m_store->putNoteList("101", {{"10101", test::kNoteA.title, 2}, {"10102", "笔记 B", 5}});
        m_store->putNoteList("102", {{"10201", "笔记 C", 9}});
        m_store->putText("10101", test::kNoteA.content, std::nullopt, 2, 0);
        m_store->putText("10102", kStoredB, std::nullopt, 5, 0);
        // Without this text the store lists three notes but can search only two, which is the
        // state of a store still being filled.
        if (withC) {
            m_store->putText("10201", "信件往来", std::nullopt, 9, 0);
        }
        // Clearing m_available makes the searcher get a null store, as after a sign-out.
        const Searcher real = storeSearcher([this] { return m_available ? m_store : nullptr; });
        m_box = installNoteSearch(m_harness->context(), m_harness->events(), m_lists,
                                  [this, real](const std::string& query) {
                                      waitAtGate(query);
                                      return real(query);
                                  });
        m_box->storeChanged();
        m_harness->settle();
    }
    void TearDown() override {
        // The gate has to open before the harness ends, because that joins the threads and a
        // search still waiting at the gate would never finish.
        openGate();
        m_harness.reset();
        test::standIn().clearFaults();
    }

    FakeToolkit& toolkit() { return m_harness->toolkit(); }

    // Types the query and lets the pause pass and the search answer.
    void search(const std::string& query) {
        toolkit().typeSearch(query);
        // The box waits for a pause in typing before it searches; the test passes that pause by
        // hand and does not sleep.
        toolkit().advanceTime(NoteSearchBox::kPauseMs);
        m_harness->settle();
    }
    std::vector<std::string> shownTitles() {
        std::vector<std::string> titles;
        for (const SearchRow& row : toolkit().searchView().rows) {
            titles.push_back(row.title);
        }
        return titles;
    }

    // A query equal to `gated` waits in the searcher until openGate.
    void waitAtGate(const std::string& query) {
        std::unique_lock lock(m_gateMutex);
        // An empty m_gated lets all queries through. While one query is held, different ones still
        // pass.
        m_gateChanged.wait(lock, [&] { return m_gated.empty() || query != m_gated; });
    }
    void openGate() {
        {
            // The inner block releases the lock before the waiting thread is woken.
            std::lock_guard lock(m_gateMutex);
            m_gated.clear();
        }
        m_gateChanged.notify_all();
    }

    std::unique_ptr<test::HandlerHarness> m_harness;
    std::shared_ptr<DocumentLists> m_lists;
    std::shared_ptr<NoteStore> m_store;
    std::shared_ptr<NoteSearchBox> m_box;
    bool m_available = true;
    std::mutex m_gateMutex;
    std::condition_variable m_gateChanged;
    std::string m_gated;
};

TEST_F(NoteSearchBoxTest, ATwoCharacterQueryListsTheNoteAndEnterOpensItWithTheMatchSelected) {
    start(/*withC=*/true);
    search("信号");
    const SearchView view = toolkit().searchView();
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].title, "笔记 B");
    EXPECT_EQ(view.rows[0].notebook, "日记");
    ASSERT_FALSE(view.rows[0].marks.empty());
    // Marks are byte ranges whose end is exclusive, so to - from is the length of the match.
    const auto [from, to] = view.rows[0].marks.front();
    EXPECT_EQ(view.rows[0].snippet.substr(from, to - from), "信号");
    EXPECT_EQ(view.status, "找到 1 篇");

    toolkit().pressSearchEnter();
    m_harness->settle();
    EXPECT_EQ(toolkit().currentPage(), kEditorPage);
    EXPECT_EQ(m_harness->state().openNoteId(), "10102");
    EXPECT_EQ(toolkit().editorGetText(), kServiceB);
    // The position is looked up in the service's text. An offset taken over from the store would
    // select 13 bytes too early.
    const std::size_t at = kServiceB.find("信号");
    EXPECT_EQ(toolkit().editorAnchor(), at);
    EXPECT_EQ(toolkit().editorCaret(), at + std::string("信号").size());
    EXPECT_EQ(toolkit().findText(), "信号");
}

TEST_F(NoteSearchBoxTest, AClickOpensThatResultAndEnterBeforeTheAnswerOpensTheFirstOnce) {
    start(/*withC=*/true);
    search("信");  // B and C
    ASSERT_EQ(shownTitles().size(), 2u);
    // The test does not rely on the order of the two results and looks up which row is note C.
    const int clicked = shownTitles()[0] == "笔记 C" ? 0 : 1;
    toolkit().clickSearchResult(clicked);
    m_harness->settle();
    EXPECT_EQ(m_harness->state().openNoteId(), "10201");
    EXPECT_EQ(toolkit().editorAnchor(), 0u);
    EXPECT_EQ(toolkit().editorCaret(), std::string("信").size());

    // Enter right after typing, before the pause ends: the new query's first result opens.
    toolkit().setCurrentPage(kDocumentsPage);
    // Note B contains 槽 but not the other term, so one matching term is not enough for a result.
    toolkit().typeSearch("ＱＴ 槽");  // no note: nothing opens
    // The clock is not advanced here, so the pause after typing is still running when Enter comes.
    toolkit().pressSearchEnter();
    m_harness->settle();
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    EXPECT_EQ(toolkit().searchView().status, texts::kSearchNothingFound);
    toolkit().typeSearch("槽");
    toolkit().pressSearchEnter();
    m_harness->settle();
    EXPECT_EQ(m_harness->state().openNoteId(), "10102");
    EXPECT_EQ(toolkit().currentPage(), kEditorPage);
    EXPECT_EQ(toolkit().editorAnchor(), kServiceB.find("槽"));
}

TEST_F(NoteSearchBoxTest, AnOlderQuerysLateAnswerNeverReplacesTheNewerOnes) {
    start(/*withC=*/true);
    {
        // Set under the lock before the query is typed, so the search cannot slip past the gate.
        std::lock_guard lock(m_gateMutex);
        m_gated = "信";
    }
    toolkit().typeSearch("信");  // answers B and C, but only once the gate opens
    toolkit().advanceTime(NoteSearchBox::kPauseMs);
    toolkit().typeSearch("信号");  // answers B
    toolkit().advanceTime(NoteSearchBox::kPauseMs);
    // settle would wait for the thread held at the gate and not return, so the test pumps only
    // until the first rows appear.
    ASSERT_TRUE(toolkit().pumpUntil([&] { return !toolkit().searchView().rows.empty(); }));
    EXPECT_EQ(shownTitles(), std::vector<std::string>{"笔记 B"});
    openGate();
    m_harness->settle();
    // By now the older query has answered with two notes, and the list still shows one.
    EXPECT_EQ(shownTitles(), std::vector<std::string>{"笔记 B"});
    EXPECT_EQ(toolkit().searchView().status, "找到 1 篇");
}

TEST_F(NoteSearchBoxTest, WhileTheStoreFillsTheStatusSaysHowMuchItCovers) {
    start(/*withC=*/false);
    // The coverage appears before any query is typed, and it stays in place of the number of hits
    // below.
    EXPECT_EQ(toolkit().searchView().status, "已索引 2 / 3 篇");
    search("信");
    // Note C matches in the service, but the store lacks its text, so it is not listed.
    EXPECT_EQ(shownTitles(), std::vector<std::string>{"笔记 B"});
    EXPECT_EQ(toolkit().searchView().status, "已索引 2 / 3 篇");
}

TEST_F(NoteSearchBoxTest, SignedOutTheBoxIsDisabledAndSaysSo) {
    start(/*withC=*/true);
    search("信号");
    // Makes sure there were rows, so that the empty list below is the work of storeChanged.
    ASSERT_FALSE(toolkit().searchView().rows.empty());
    m_available = false;  // the sign-out closed the store
    m_box->storeChanged();
    m_harness->settle();
    const SearchView view = toolkit().searchView();
    EXPECT_FALSE(view.available);
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(view.status, texts::kSearchSignedOut);
    toolkit().pressSearchEnter();  // the results that were shown are gone with the account
    m_harness->settle();
    EXPECT_EQ(toolkit().currentPage(), 0);
    EXPECT_EQ(m_harness->state().openNoteId(), "");
}

TEST_F(NoteSearchBoxTest, CtrlShiftFShowsPageOneAndFocusesTheBox) {
    start(/*withC=*/true);
    // Starts on another page, so that the change to the documents page can be seen.
    toolkit().setCurrentPage(kEditorPage);
    toolkit().pressSearchKey();
    EXPECT_EQ(toolkit().currentPage(), kDocumentsPage);
    EXPECT_EQ(toolkit().searchFocusCalls(), 1);
}

TEST(GroupedNumber, PutsACommaBetweenThousands) {
    // 999 and 1000 lie on both sides of the first comma; the last value needs two.
    const std::pair<std::int64_t, std::string> kCases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {3400, "3,400"}, {1234567, "1,234,567"}};
    for (const auto& [value, text] : kCases) {
        EXPECT_EQ(groupedNumber(value), text) << value;
    }
}

TEST(FirstMatch, IsTheEarliestTermFoldedAsTheSearchFoldsIt) {
    struct Case {
        std::string text, query;
        std::optional<std::pair<std::size_t, std::size_t>> match;
    };
    // Ranges are bytes of the original text, not of its folded form: the full-width digit takes
    // bytes 4 to 7, though it matches a one-byte 3. In the fourth case 槽 comes second in the query
    // but first in the text, so the range is 0 to 3.
    const Case kCases[] = {
        {"abc 信号", "信号", std::pair<std::size_t, std::size_t>{4, 10}},
        {"x Qt 信号 qt", "QT", std::pair<std::size_t, std::size_t>{2, 4}},
        {"第 ３ 章", "3", std::pair<std::size_t, std::size_t>{4, 7}},  // full-width digit
        {"槽 信号", "信号 槽", std::pair<std::size_t, std::size_t>{0, 3}},
        {"no match", "信号", std::nullopt},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(firstMatch(c.text, c.query), c.match) << c.text << " / " << c.query;
    }
}

}  // namespace
}  // namespace nivra
