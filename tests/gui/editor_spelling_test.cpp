// Spelling over a real editor and the system's dictionary: misspelt English underlined off the
// UI thread, Chinese and code never, suggestions and "添加到词典" from the context menu's side.

#include "gui/editor_spelling.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <string>

#include "gui/code_editor.h"
#include "gui/editor_indicators.h"
#include "prose/word_list.h"
#include "support/temp_dir.h"

namespace nivra {
namespace {

using Sci = QsciScintillaBase;
// An upper limit, not a fixed delay: qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 10000;

// Each test gets its own shown editor, config folder and copy of the sample text. The helpers look
// words up in the text member, not in the editor, so the two must be kept equal.
class EditorSpellingTest : public ::testing::Test {
protected:
    EditorSpellingTest() {
        // Points the program's config folder at a temporary directory, away from the user's own
        // files.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        editor.resize(700, 400);
        editor.show();
        // The check covers the lines in view, so the window has to be on screen first. EXPECT is
        // used because a GoogleTest ASSERT cannot return from a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }
    ~EditorSpellingTest() override { unsetenv("XDG_CONFIG_HOME"); }

    // Byte offset of the first match, which is also the editor's position since it holds UTF-8. A
    // needle that is missing gives -1.
    long at(const std::string& needle) { return static_cast<long>(text.find(needle)); }
    bool underlined(long position) {
        return editor.SendScintilla(Sci::SCI_INDICATORVALUEAT, editor_indicators::kMisspelt,
                                    position) != 0;
    }
    // Waiting this way keeps the event loop running, so a result from the other thread can be
    // delivered meanwhile.
    bool becomesUnderlined(const std::string& word) {
        return QTest::qWaitFor([&] { return underlined(at(word)); }, kWaitMs);
    }

    test::TempDir config;
    CodeEditor editor;
    std::string text =
        "中文段落里有一个 misspeled word 和 correct words.\n"
        "`codde spann` and [linkk text](https://exmple.com/pathh)\n"
        "```\n"
        "fencedd blockk\n"
        "```\n"
        "mail jhon@exmple.com or visit www.exmple.com, then Nivra writting.\n";
};

TEST_F(EditorSpellingTest, MisspeltEnglishIsUnderlinedAndNothingElse) {
    editor.setUtf8Text(text);
    Look look;
    look.spelling = true;
    editor.applyLook(look);
    ASSERT_TRUE(becomesUnderlined("misspeled")) << "the check never came back";
    // A position inside the word, so the line must cover more than its first letter.
    EXPECT_TRUE(underlined(at("writting") + 3));
    EXPECT_TRUE(underlined(at("linkk")));
    // These are read only after a first underline has appeared; before that they would pass simply
    // because no check had finished.
    for (const char* untouched : {"中文", "correct", "codde", "spann", "exmple.com/pathh",
                                  "fencedd", "blockk", "jhon", "www.exmple", "mail", "和"}) {
        EXPECT_FALSE(underlined(at(untouched))) << untouched;
    }

    // Any position within the word finds it, here the third letter.
    const auto found = editor.spelling()->misspellingAt(at("writting") + 2);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->word, QStringLiteral("writting"));
    EXPECT_TRUE(found->suggestions.contains(QStringLiteral("writing")));
    EXPECT_FALSE(editor.spelling()->misspellingAt(at("correct")).has_value());

    // Added to the dictionary: the line goes, and the next run knows the word from the file.
    ASSERT_TRUE(becomesUnderlined("Nivra"));
    // The underline was awaited just above; otherwise its absence below could pass before the word
    // had ever been marked.
    editor.spelling()->addToDictionary(QStringLiteral("Nivra"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !underlined(at("Nivra")); }, kWaitMs));
    EXPECT_EQ(loadWordList(wordListPath()), std::vector<std::string>{"Nivra"});
    EXPECT_TRUE(underlined(at("misspeled"))) << "the other words are still unknown";

    // Turned off in 设置: every line goes at once.
    look.spelling = false;
    // The two checks below do not wait, so applyLook itself has to clear the lines.
    editor.applyLook(look);
    EXPECT_FALSE(underlined(at("misspeled")));
    EXPECT_FALSE(underlined(at("writting")));
}

TEST_F(EditorSpellingTest, UnderliningDoesNotCheckAgainButAScrollDoes) {
    for (int i = 0; i < 300; ++i) {
        text += "line " + std::to_string(i) + " wrods\n";
    }
    editor.setUtf8Text(text);
    // Relies on spelling being on in a default Look; with it off, the wait below would time out.
    editor.applyLook(Look{});
    ASSERT_TRUE(becomesUnderlined("misspeled"));
    const int checks = editor.spelling()->checksMade();
    // The underlines' repaint raised updates; none may start another check.
    QTest::qWait(4 * EditorSpelling::kQuietMs);
    EXPECT_EQ(editor.spelling()->checksMade(), checks);
    EXPECT_FALSE(underlined(at("line 250 wrods") + 9)) << "a line out of view was checked";
    // Brings the line into view with no change to the text, so the one additional check counted
    // below comes from scrolling alone.
    editor.SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, 250);
    EXPECT_TRUE(QTest::qWaitFor([&] { return underlined(at("line 250 wrods") + 9); }, kWaitMs));
    EXPECT_EQ(editor.spelling()->checksMade(), checks + 1);
}

TEST_F(EditorSpellingTest, AnEditMakesTheCheckAgainAndItsResultFollowsTheText) {
    editor.setUtf8Text(text);
    Look look;
    editor.applyLook(look);
    ASSERT_TRUE(becomesUnderlined("misspeled"));
    // The misspelt word corrected and a new one typed in front of everything.
    const long start = at("misspeled");
    // "misspeled" is 9 bytes long and its correction 10, so all later text moves by one; the
    // insertion at 0 moves it by four more.
    editor.replaceSpan(static_cast<std::size_t>(start), static_cast<std::size_t>(start + 9),
                       "misspelled");
    editor.replaceSpan(0, 0, "Teh ");
    // at() searches this copy, so without the refresh it would give the offsets from before the
    // edits.
    text = editor.utf8Text();
    // "Teh" exists only after both edits, so its underline shows that a check of the new text has
    // come back.
    ASSERT_TRUE(becomesUnderlined("Teh"));
    EXPECT_FALSE(underlined(at("misspelled")));
    EXPECT_TRUE(underlined(at("writting")));
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests returns before QApplication is made, so it works without a display.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
