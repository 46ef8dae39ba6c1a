// The search: what a query means (terms, folding, snippets), and the index's answers checked
// against a brute-force scan of a generated account, before and after notes change.

#include <gtest/gtest.h>

#include <algorithm>

#include "generated_account.h"
#include "store/note_search.h"
#include "store/search_text.h"
#include "store/store_schema.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

std::vector<std::string> utf8Terms(std::string_view query) {
    std::vector<std::string> out;
    for (const std::u32string& term : searchTerms(query)) {
        out.push_back(toUtf8(term));
    }
    return out;
}

TEST(SearchTerms, WordsPhrasesAndFolding) {
    struct Case {
        const char* query;
        std::vector<std::string> terms;
    };
    const Case cases[] = {
        {"信号", {"信号"}},
        {"Qt 信号", {"qt", "信号"}},
        {"  Qt\t信号\u3000槽 ", {"qt", "信号", "槽"}},
        {"\"Qt 信号\" 槽", {"qt 信号", "槽"}},
        {"“第 3 章”", {"第 3 章"}},
        {"＂ｑｔ　ＳＩＧ＂", {"qt sig"}},  // full-width quotes, letters and space
        {"ＡＢＣ１２３", {"abc123"}},
        {"ÜNÏCODE", {"ünïcode"}},
        {"\"unclosed phrase", {"\"unclosed", "phrase"}},
        {"a\"b", {"a\"b"}},
        {"\"\" \"  \"", {}},
        {"NEAR(a b) OR -c*:", {"near(a", "b)", "or", "-c*:"}},
        {"😀𠀀", {"😀𠀀"}},
        {"a\0b", {"a"}},  // (a C string: the NUL ends it)
        {"\xff\xfe", {"\xEF\xBF\xBD\xEF\xBF\xBD"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8Terms(c.query), c.terms) << c.query;
    }
    EXPECT_EQ(utf8Terms(std::string("a\0b", 3)), (std::vector<std::string>{"a", "b"}));
}

TEST(SearchTerms, IndexQueryQuotesEverything) {
    EXPECT_EQ(indexQuery(searchTerms("的 Qt \"a\"\"b\" NEAR")),
              "\"的\" * \"qt\" \"a\" * \"b\" * \"near\"");
    EXPECT_EQ(indexQuery(searchTerms("x\"y")), "\"x\"\"y\"");
}

TEST(SearchSnippet, MarksEveryTermAroundTheFirstMatch) {
    struct Case {
        const char* content;
        const char* query;
        const char* text;
        std::vector<std::string> marked;
        std::ptrdiff_t firstMatch;
    };
    const Case cases[] = {
        {"前言。Qt 的信号和槽，信号连接槽。",
         "信号 槽",
         "前言。Qt 的信号和槽，信号连接槽。",
         {"信号", "槽", "信号", "槽"},
         15},
        {"ＱＴ很好", "qt", "ＱＴ很好", {"ＱＴ"}, 0},
        {"没有", "信号", "没有", {}, -1},
        {"aaa", "aa", "aaa", {"aaa"}, 0},             // overlapping matches join
        {"x\xffy", "y", "x\xEF\xBF\xBDy", {"y"}, 2},  // a stray byte shows as U+FFFD
    };
    for (const Case& c : cases) {
        const Snippet snippet = makeSnippet(c.content, searchTerms(c.query));
        EXPECT_EQ(snippet.text, c.text) << c.content;
        std::vector<std::string> marked;
        for (const auto& [from, to] : snippet.marks) {
            marked.push_back(snippet.text.substr(from, to - from));
        }
        EXPECT_EQ(marked, c.marked) << c.content;
        EXPECT_EQ(snippet.firstMatch, c.firstMatch) << c.content;
    }
    // A match deep in a long text: the window starts a little before it, on a whole character.
    const std::string longText = std::string(3000, 'a') + "信号" + std::string(300, 'b');
    const Snippet deep = makeSnippet(longText, searchTerms("信号"), 40);
    EXPECT_EQ(deep.firstMatch, 3000);
    EXPECT_EQ(deep.text, std::string(10, 'a') + "信号" + std::string(28, 'b'));
    // Folded in steps: a match across a step's end, and a longer term starting before a shorter
    // one found first, are still the first match.
    for (const std::size_t at : {4090u, 4094u, 4095u, 4096u, 12280u, 12287u}) {
        const std::string text = std::string(at, 'a') + "信号槽" + std::string(20000, 'b');
        EXPECT_EQ(makeSnippet(text, searchTerms("信号槽")).firstMatch,
                  static_cast<std::ptrdiff_t>(at))
            << at;
        EXPECT_EQ(makeSnippet(text, searchTerms("号 a信号槽b")).firstMatch,
                  static_cast<std::ptrdiff_t>(at - 1))
            << at;
    }
}

class SearchTruth : public ::testing::Test {
protected:
    void SetUp() override {
        opened = openNoteStore(home.path() / "store.sqlite");
        ASSERT_TRUE(opened.store);
        notes = test::generateAccount(
            11, 120, {.minBytes = 20, .typicalMaxBytes = 25000, .maxBytes = 25000});
        // One long note, for the 10,000-character query cut from it.
        notes.push_back({"199999", "nb0", "长篇",
                         test::generateAccount(12, 1, {.minBytes = 40000, .typicalMaxBytes = 40001})
                             .front()
                             .content});
        test::fillStore(*opened.store, notes);
    }

    // Every query's matches, as a set, equal the scan's; title matches come first.
    void expectScanAnswers(const std::vector<std::string>& queries) {
        const std::vector<test::FoldedNote> folded = test::foldNotes(notes);
        for (const std::string& query : queries) {
            std::vector<std::string> found = matchingNoteIds(*opened.store, query);
            const SearchResults results = searchNotes(*opened.store, query, 20);
            EXPECT_EQ(results.total, found.size()) << query;
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, test::scanMatches(folded, query)) << "query: " << query.substr(0, 60);
            EXPECT_TRUE(std::is_sorted(
                results.hits.begin(), results.hits.end(),
                [](const SearchHit& a, const SearchHit& b) { return a.titleMatch > b.titleMatch; }))
                << query;
            const auto terms = searchTerms(query);
            for (const SearchHit& hit : results.hits) {
                EXPECT_EQ(hit.titleMatch, noteMatches(hit.title, "", terms)) << query;
            }
        }
    }

    test::TempDir home;
    OpenedStore opened;
    std::vector<test::GeneratedNote> notes;
};

TEST_F(SearchTruth, EveryQueryFindsWhatTheScanFinds) {
    const auto queries = test::generatedQueries(5, notes, 100);
    // Among them a 10,000-character query cut from a note.
    ASSERT_TRUE(std::any_of(queries.begin(), queries.end(),
                            [](const std::string& query) { return query.size() > 20000; }));
    expectScanAnswers(queries);
    // The fixed queries include ones the generated text holds in each kind.
    EXPECT_FALSE(matchingNoteIds(*opened.store, "的").empty());
    EXPECT_FALSE(matchingNoteIds(*opened.store, "ＱＴ").empty());
    EXPECT_FALSE(matchingNoteIds(*opened.store, "\"第 3 章\"").empty());
    EXPECT_FALSE(matchingNoteIds(*opened.store, "𠀀").empty());
}

TEST_F(SearchTruth, TheIndexFollowsChangesMovesAndDeletions) {
    NoteStore& store = *opened.store;
    // A note's text replaced, one renamed, one deleted, one notebook's list loaded without
    // two of its notes (deleted on the service).
    notes[0].content = "全新的正文 Qt signal 😀";
    store.putNote({notes[0].id, notes[0].notebookId, notes[0].title, notes[0].content, 2, 1});
    notes[1].title = "改过的标题 章节";
    store.putNoteList(notes[1].notebookId, [&] {
        std::vector<NoteListing> list;
        for (const auto& note : notes) {
            if (note.notebookId == notes[1].notebookId && note.id != notes[9].id &&
                note.id != notes[17].id) {
                list.push_back({note.id, note.title, 1});
            }
        }
        return list;
    }());
    std::erase_if(notes, [&](const test::GeneratedNote& note) {
        return note.id == notes[9].id || note.id == notes[17].id;
    });
    store.removeNote(notes[2].id);
    notes.erase(notes.begin() + 2);
    expectScanAnswers(test::generatedQueries(6, notes, 60));
    expectScanAnswers({"全新的正文", "改过的标题", "章节"});
}

TEST(SearchIndex, AFileWithoutTheIndexGetsItWithItsNotes) {
    test::TempDir home;
    const auto file = home.path() / "store.sqlite";
    {
        Database db(file.string(), true);
        migrateStoreTo(db, 1);
        db.execute(
            "INSERT INTO notes (id, notebook_id, title, content) VALUES "
            "('n1', 'nb', '旧的', '第一版的正文'), ('n2', 'nb', '没有正文', NULL)");
    }
    OpenedStore opened = openNoteStore(file);
    ASSERT_TRUE(opened.store);
    // The title's match first.
    EXPECT_EQ(matchingNoteIds(*opened.store, "正文"), (std::vector<std::string>{"n2", "n1"}));
    EXPECT_EQ(matchingNoteIds(*opened.store, "版"), (std::vector<std::string>{"n1"}));
}

TEST(SearchIndex, ResultsCarryNotebookTitleAndSnippetBestFirst) {
    test::TempDir home;
    OpenedStore opened = openNoteStore(home.path() / "store.sqlite");
    NoteStore& store = *opened.store;
    store.putNotebooks({{"nb1", "日记"}});
    store.putNote({"n1", "nb1", "随笔", "今天读了 Qt 的信号。", 1, 1});
    store.putNote({"n2", "nb1", "信号与槽", "正文里没有那个词", 1, 1});
    const SearchResults results = searchNotes(store, "信号");
    ASSERT_EQ(results.hits.size(), 2u);
    EXPECT_EQ(results.hits[0].noteId, "n2");  // the title's match first
    EXPECT_TRUE(results.hits[0].titleMatch);
    EXPECT_EQ(results.hits[1].noteId, "n1");
    EXPECT_EQ(results.hits[1].notebookName, "日记");
    EXPECT_EQ(results.hits[1].snippet.firstMatch, 19);
    EXPECT_EQ(searchNotes(store, "信号", 1).hits.size(), 1u);
    EXPECT_EQ(searchNotes(store, "信号", 1).total, 2u);
}

}  // namespace
}  // namespace nivra
