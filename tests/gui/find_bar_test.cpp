/*
 * Runs a real find bar over a real editor in a shown window and compares what the bar does with
 * results worked out by hand. The fixture builds editor and bar side by side. A test loads UTF-8
 * text into the editor, sets the bar's fields or calls its actions, then reads back the status
 * text, caret, selection and painted indicators. Counting and painting may finish after the call
 * that caused them, so those checks poll. Positions are Scintilla's byte offsets, not character
 * counts.
 */
#include "gui/find_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "gui/code_editor.h"

namespace nivra {
namespace {

// An upper bound only: qWaitFor returns as soon as its condition holds, so a passing test does not
// spend this time.
constexpr int kWaitMs = 5000;
constexpr int kMatchIndicator = 8;  // the bar's indicator of matches that are not current
constexpr int kCurrentIndicator = 9;

// GoogleTest builds a new fixture for each test, so no pattern or option carries over. The window
// owns the editor and the bar as child widgets and deletes them with itself.
class FindBarTest : public ::testing::Test {
protected:
    FindBarTest() {
        auto* column = new QVBoxLayout(&window);
        editor = new CodeEditor(&window);
        bar = new FindBar(editor, &window);
        column->addWidget(editor, 1);
        column->addWidget(bar);
        window.resize(600, 400);
        window.show();
        // EXPECT, because ASSERT returns from the function and cannot be used in a constructor.
        // Exposure matters since one test relies on which lines are on screen.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void find(const QString& pattern) {
        bar->openFind();
        bar->findField()->setText(pattern);
    }
    bool statusBecomes(const QString& text) {
        return QTest::qWaitFor([&] { return bar->status() == text; }, kWaitMs);
    }
    // False for the current match as well, which is painted with the other indicator.
    bool highlighted(long position) {
        return editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, kMatchIndicator,
                                     position) != 0;
    }

    QWidget window;
    CodeEditor* editor;
    FindBar* bar;
};

TEST_F(FindBarTest, ReplaceAllIsOneUndoStepAndKeepsEveryOtherByte) {
    // Mixed line endings and characters of three and four bytes: a converted line end or an offset
    // counted in characters would show up as a byte difference.
    const std::string original = "旧名\t😀 第一行 旧名\r\n𠀀 travel 旧名\n\n末尾 旧名旧名 ~ $1 \\";
    editor->setUtf8Text(original);
    // Drops whatever history loading the text left, so that after one undo an empty history proves
    // the replacement was a single step.
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    bar->openReplace();
    bar->findField()->setText(QStringLiteral("旧名"));
    bar->replaceField()->setText(QStringLiteral("新的\n名字😀"));
    bar->replaceAll();
    std::string expected = original;
    int count = 0;
    // Searching from the start each time still ends, because the replacement does not contain the
    // pattern. Here it runs five times, the last two for the adjacent pair.
    for (std::size_t at; (at = expected.find("旧名")) != std::string::npos; ++count) {
        expected.replace(at, std::string("旧名").size(), "新的\n名字😀");
    }
    EXPECT_EQ(editor->utf8Text(), expected);
    EXPECT_TRUE(bar->status().startsWith(QStringLiteral("已替换 %1 处").arg(count)))
        << bar->status().toStdString();
    editor->undo();
    EXPECT_EQ(editor->utf8Text(), original);  // one undo restores every replacement
    EXPECT_FALSE(editor->isUndoAvailable());
}

TEST_F(FindBarTest, CountAndHighlightsFollowEditsAndANewText) {
    editor->setUtf8Text("one cat\ntwo cat\n");
    find(QStringLiteral("cat"));
    ASSERT_TRUE(statusBecomes(QStringLiteral("第 1 个，共 2 个"))) << bar->status().toStdString();
    EXPECT_TRUE(highlighted(12));  // the second "cat"; the first is the current one

    // Typed underneath the open bar: the count comes again for the changed text.
    editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "cat ");
    // Only the total is compared, so the test does not fix which match is current after text was
    // inserted before it.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bar->status().endsWith(QStringLiteral("共 3 个")); }, kWaitMs))
        << bar->status().toStdString();

    // Another note: no match of the old text stays highlighted, the count is the new text's.
    editor->setUtf8Text("nothing here at all, no felines\n");
    EXPECT_TRUE(statusBecomes(QStringLiteral("无结果"))) << bar->status().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !highlighted(12) && !highlighted(4); }, kWaitMs));
}

// Random edits underneath the open bar, each checked against a count made by hand: the count
// the bar shows and its painted matches (every byte of a match painted, no byte outside one)
// are the edited text's, never a stale one's.
TEST_F(FindBarTest, RandomEditsKeepCountAndHighlightsTrue) {
    const std::string pattern = "名字";
    // Four matches to begin with: the pair split by a line break is not one.
    editor->setUtf8Text("名字 one\nx名字名字y\n\n名\n字 z 名字\n");
    find(QString::fromStdString(pattern));
    // Halves as well as whole matches, so an edit can join, split or multiply them: "字名" inserted
    // inside "名字" gives "名字名字", two matches from one.
    const std::string pieces[] = {"名", "字", "名字", "a", "\n", "字名", "😀"};
    std::mt19937 random(27);  // fixed: a failure can be replayed
    const auto painted = [&](long at) {
        return editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, kMatchIndicator,
                                     at) != 0 ||
               editor->SendScintilla(QsciScintillaBase::SCI_INDICATORVALUEAT, kCurrentIndicator,
                                     at) != 0;
    };
    for (int round = 0; round < 40; ++round) {
        // Up to three edits come without a wait between them, so a count begun for an earlier text
        // can be overtaken.
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const std::string text = editor->utf8Text();
            // Character boundaries only: the editor keeps its text whole UTF-8.
            std::vector<long> starts;
            // The end of the text counts as a start too. That allows appending, and keeps the list
            // from being empty when the text is, so the modulo below has no zero divisor.
            for (std::size_t i = 0; i <= text.size(); ++i) {
                if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                    starts.push_back(static_cast<long>(i));
                }
            }
            const std::size_t k = random() % starts.size();
            const long at = starts[k];
            if (random() % 3 == 0 && k + 1 < starts.size()) {
                // Deletes one to three characters, capped at the end: with five starts and k = 3,
                // a draw of 2 gives 6, cut to 4, and just the last character goes.
                const std::size_t until = std::min(starts.size() - 1, k + 1 + random() % 3);
                editor->SendScintilla(QsciScintillaBase::SCI_DELETERANGE,
                                      static_cast<unsigned long>(at), starts[until] - at);
            } else {
                const std::string& piece = pieces[random() % std::size(pieces)];
                editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT,
                                      static_cast<unsigned long>(at), piece.c_str());
            }
        }
        const std::string text = editor->utf8Text();
        std::vector<bool> inMatch(text.size(), false);
        std::size_t count = 0;
        for (std::size_t at = text.find(pattern); at != std::string::npos;
             at = text.find(pattern, at + pattern.size()), ++count) {
            std::fill_n(inMatch.begin() + static_cast<long>(at), pattern.size(), true);
        }
        // The characters before the number keep the suffix test exact: "共 1 个" is not the end of
        // "共 11 个".
        const QString wanted =
            count == 0 ? QStringLiteral("无结果") : QStringLiteral("共 %1 个").arg(count);
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar->status().endsWith(wanted); }, kWaitMs))
            << "round " << round << ": " << bar->status().toStdString() << " for " << text;
        // The visible lines are painted (the rest of a long note is not).
        using Sci = QsciScintillaBase;
        const long top = editor->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
        const long bottom = top + editor->SendScintilla(Sci::SCI_LINESONSCREEN) - 1;
        // Scintilla counts screen lines, which differ from document lines when text wraps, so they
        // are converted before asking for positions.
        const auto visibleEnd = static_cast<std::size_t>(editor->SendScintilla(
            Sci::SCI_GETLINEENDPOSITION,
            static_cast<unsigned long>(editor->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE,
                                                             static_cast<unsigned long>(bottom)))));
        const auto visibleStart = static_cast<std::size_t>(editor->SendScintilla(
            Sci::SCI_POSITIONFROMLINE,
            static_cast<unsigned long>(editor->SendScintilla(Sci::SCI_DOCLINEFROMVISIBLE,
                                                             static_cast<unsigned long>(top)))));
        // Compares both ways, so a missing highlight fails as much as a leftover one. It is polled
        // on its own because the right count does not prove the painting is done.
        const auto paintedRight = [&] {
            for (std::size_t at = visibleStart; at < std::min(text.size(), visibleEnd); ++at) {
                if (painted(static_cast<long>(at)) != inMatch[at]) {
                    return false;
                }
            }
            return true;
        };
        ASSERT_TRUE(QTest::qWaitFor(paintedRight, kWaitMs)) << "round " << round << ": " << text;
    }
}

TEST_F(FindBarTest, ZeroWidthMatchesStepLineByLine) {
    editor->setUtf8Text("a\nb\nc\n");
    bar->openFind();
    bar->findField()->setText(QStringLiteral("^"));
    // The pattern was entered as plain text and "^" does not occur in the note; switching the mode
    // afterwards has to apply to the pattern already there.
    QTest::keyClick(bar->findField(), Qt::Key_R, Qt::AltModifier);  // regular expression
    const auto caret = [&] { return editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS); };
    EXPECT_EQ(caret(), 0);
    // Lines start at bytes 0, 2 and 4. An empty match does not move the caret by itself, so a
    // search resumed at the same place would find it again.
    bar->findNext();
    EXPECT_EQ(caret(), 2);
    bar->findNext();
    EXPECT_EQ(caret(), 4);
    bar->findPrevious();
    EXPECT_EQ(caret(), 2);
}

TEST_F(FindBarTest, BadPatternsAreToldInTheBar) {
    // The closing "!" makes "(a|a)+$" fail after every run of a's, and each a can match in two
    // ways, so a backtracking search faces about 2^64 paths.
    editor->setUtf8Text(std::string(64, 'a') + "!\n");
    bar->openFind();
    QTest::keyClick(bar->findField(), Qt::Key_R, Qt::AltModifier);
    bar->findField()->setText(QStringLiteral("a("));
    // Checked without waiting: a malformed pattern is reported at once, while the costly one below
    // is only found out by running it.
    EXPECT_TRUE(bar->status().startsWith(QStringLiteral("表达式有误")))
        << bar->status().toStdString();
    bar->findField()->setText(QStringLiteral("(a|a)+$"));
    EXPECT_TRUE(statusBecomes(QStringLiteral("表达式过于复杂")));
    bar->replaceAll();
    EXPECT_EQ(editor->utf8Text(), std::string(64, 'a') + "!\n");  // nothing half replaced
}

TEST_F(FindBarTest, EscClosesTheBarAndLeavesTheMatchSelected) {
    editor->setUtf8Text("x word y\n");
    find(QStringLiteral("word"));
    QTest::keyClick(bar->findField(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    // The match stays selected in the editor although the bar is gone.
    EXPECT_EQ(editor->selectedText(), QStringLiteral("word"));
    EXPECT_FALSE(highlighted(2));
}

TEST_F(FindBarTest, CtrlFInsideTheBarKeepsTheExpression) {
    editor->setUtf8Text("a 123 b 45\n");
    window.activateWindow();
    // Keyboard focus needs an active window, and the second openFind must happen with the focus in
    // the find field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bar->openFind();
    QTest::keyClick(bar->findField(), Qt::Key_R, Qt::AltModifier);
    bar->findField()->setText(QStringLiteral("\\d+"));
    // With "123" selected, a second openFind that took the selection as its pattern would
    // overwrite the expression, which the last check would catch.
    ASSERT_EQ(editor->selectedText(), QStringLiteral("123"));
    bar->openFind();  // the writer's Ctrl+F with the focus in the find field
    EXPECT_EQ(bar->findField()->text(), QStringLiteral("\\d+"));
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no widgets, so it is done before QApplication, which would require a
    // display.
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // Must exist before the fixtures create their widgets, which happens inside RUN_ALL_TESTS.
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
