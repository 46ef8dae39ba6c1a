#include "gui/outline_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <string>

#include "gui/code_editor.h"

namespace nivra {
namespace {

constexpr int kWaitMs = 5000;

class OutlinePanelTest : public ::testing::Test {
protected:
    OutlinePanelTest() {
        auto* row = new QHBoxLayout(&window);
        editor = new CodeEditor(&window);
        panel = new OutlinePanel(editor, &window);
        row->addWidget(panel);
        row->addWidget(editor, 1);
        window.resize(700, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The focus tests need the keyboard: the window is the active one.
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QStringList items() const {
        QStringList shown;
        for (int row = 0; row < panel->list()->count(); ++row) {
            if (!panel->list()->item(row)->isHidden()) {
                shown << panel->list()->item(row)->text();
            }
        }
        return shown;
    }
    void caretToLine(int line) {
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, static_cast<unsigned long>(line));
    }
    bool markedBecomes(int index) {
        return QTest::qWaitFor([&] { return panel->marked() == index; }, kWaitMs);
    }

    QWidget window;
    CodeEditor* editor;
    OutlinePanel* panel;
};

// Indented by level with ideographic spaces; a "#" line in a fence is no heading.
const QString kLevel2 = QString(2, QChar(0x3000));

TEST_F(OutlinePanelTest, ListsHeadingsAndFollowsTheCaretAndEdits) {
    editor->setUtf8Text("# 甲\n\n正文\n\n## 乙\n\n```\n# 不是\n```\n\n更多\n");
    panel->show();
    EXPECT_EQ(items(), (QStringList{QStringLiteral("甲"), kLevel2 + QStringLiteral("乙")}));
    caretToLine(10);
    EXPECT_TRUE(markedBecomes(1)) << panel->marked();
    caretToLine(2);
    EXPECT_TRUE(markedBecomes(0)) << panel->marked();

    // A heading typed above: listed after the pause, and the caret's heading is found by the
    // lines as they are now (the caret's line moved down by two).
    editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, 0UL, "# 新\n\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return items().size() == 3; }, kWaitMs));
    EXPECT_EQ(items().front(), QStringLiteral("新"));
    EXPECT_TRUE(markedBecomes(1)) << panel->marked();

    // Another note: its own headings, none of the old ones.
    editor->setUtf8Text("plain text\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return items() == QStringList{QStringLiteral("没有标题")}; },
                                kWaitMs));
    EXPECT_EQ(panel->marked(), -1);
}

TEST_F(OutlinePanelTest, ChoosingAHeadingPutsItsLineAtTheTop) {
    std::string text = "# 开头\n\n";
    for (int i = 0; i < 200; ++i) {
        text += "第 " + std::to_string(i) + " 行\n";
    }
    const int headingLine = 2 + 200 + 1;
    text += "\n第二节\n===\n\n" + text.substr(text.find("第 "));  // room below to scroll
    editor->setUtf8Text(text);
    panel->outlineKey();
    panel->filter()->insert(QStringLiteral("第二"));
    EXPECT_EQ(items(), QStringList{QStringLiteral("第二节")});
    QTest::keyClick(panel->filter(), Qt::Key_Return);
    EXPECT_EQ(editor->topTextLine(), headingLine);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_EQ(items().size(), 2);  // the filter cleared
    EXPECT_TRUE(markedBecomes(1));

    // Scrolled back to the top with the caret left below: the heading of what is shown.
    editor->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, 0UL);
    EXPECT_TRUE(markedBecomes(0)) << panel->marked();
}

TEST_F(OutlinePanelTest, EscClearsTheFilterThenLeavesAndTheKeyHides) {
    editor->setUtf8Text("# 一\n## 二\n");
    panel->outlineKey();
    panel->filter()->insert(QStringLiteral("二"));
    EXPECT_EQ(items().size(), 1);
    QTest::keyClick(panel->filter(), Qt::Key_Escape);
    EXPECT_EQ(items().size(), 2);
    EXPECT_TRUE(panel->filter()->hasFocus());
    QTest::keyClick(panel->filter(), Qt::Key_Escape);
    EXPECT_TRUE(editor->hasFocus());
    EXPECT_TRUE(panel->isVisible());
    // The outline key: to the filter, then away with the panel.
    panel->outlineKey();
    EXPECT_TRUE(panel->filter()->hasFocus());
    panel->outlineKey();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(editor->hasFocus());
}

}  // namespace
}  // namespace nivra

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
