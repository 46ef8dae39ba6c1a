// What a Chinese input method asks of the editor: where the caret is, so its candidate window
// stands at the caret (also after scrolling, zooming and in focus mode), and pre-edit text
// shown in the line until it is committed.

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>
#include <string>

#include "gui/code_editor.h"
#include "gui/focus_mode.h"

namespace nivra {
namespace {

using Sci = QsciScintillaBase;

class InputMethodTest : public ::testing::Test {
protected:
    InputMethodTest() {
        column = new QWidget(&window);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new CodeEditor(column);
        layout->addWidget(editor);
        column->setGeometry(20, 30, 500, 300);
        focus = new FocusMode(column, editor);
        window.resize(600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text += "第" + std::to_string(i) + "行 line\n";
        }
        editor->setUtf8Text(text);
        editor->setFocus();
    }

    // Asked as the input method asks: a query event to the focused widget.
    QRect caretRectangle() {
        QInputMethodQueryEvent query(Qt::ImCursorRectangle);
        QApplication::sendEvent(editor, &query);
        return query.value(Qt::ImCursorRectangle).toRect();
    }
    long send(unsigned int message, unsigned long w = 0, long l = 0) {
        return editor->SendScintilla(message, w, l);
    }
    void caretToLine(int line) {
        send(Sci::SCI_GOTOLINE, static_cast<unsigned long>(line));
        QTest::qWait(20);
    }
    int lineHeight() { return static_cast<int>(send(Sci::SCI_TEXTHEIGHT, 0)); }

    QWidget window;
    QWidget* column;
    CodeEditor* editor;
    FocusMode* focus;
};

TEST_F(InputMethodTest, TheCaretsRectangleFollowsScrollZoomAndFocusMode) {
    caretToLine(0);
    QRect r = caretRectangle();
    ASSERT_TRUE(r.isValid());
    EXPECT_TRUE(editor->rect().contains(r.center()));
    EXPECT_LT(r.top(), lineHeight());
    EXPECT_NEAR(r.height(), lineHeight(), 2);

    // Scrolled so that line 100 is the first one shown, the caret on line 103: three lines down.
    send(Sci::SCI_GOTOLINE, 103);
    send(Sci::SCI_SETFIRSTVISIBLELINE, 100);
    QTest::qWait(20);
    r = caretRectangle();
    EXPECT_NEAR(r.top(), 3 * lineHeight(), 2);

    // Zoomed in: taller lines, the caret's rectangle with them.
    const int before = lineHeight();
    Look look;
    look.editorZoom = 8;
    editor->applyLook(look);
    send(Sci::SCI_SETFIRSTVISIBLELINE, 100);
    QTest::qWait(20);
    ASSERT_GT(lineHeight(), before);
    r = caretRectangle();
    EXPECT_NEAR(r.height(), lineHeight(), 2);
    EXPECT_NEAR(r.top(), 3 * lineHeight(), 2);

    // Focus mode: the caret at a line's start stands at the centred column's left edge, in the
    // full-screen window's coordinates of the editor.
    look.editorZoom = 0;
    editor->applyLook(look);
    focus->enter();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(focus->window()));
    QTest::qWait(50);
    caretToLine(150);
    r = caretRectangle();
    const long margin = send(Sci::SCI_GETMARGINLEFT);
    ASSERT_GT(margin, 50);
    EXPECT_NEAR(r.left(), margin, 3);
    EXPECT_TRUE(editor->rect().contains(r.center()));
    const QPoint global = editor->mapToGlobal(r.topLeft());
    EXPECT_TRUE(focus->window()->geometry().contains(global));
    focus->leave();
}

TEST_F(InputMethodTest, PreEditTextIsShownInTheLineAndReplacedByTheCommit) {
    send(Sci::SCI_DOCUMENTEND);
    const std::string before = editor->utf8Text();
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QApplication::sendEvent(editor, &preedit);
    EXPECT_EQ(editor->utf8Text(), before + "zhong");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QApplication::sendEvent(editor, &commit);
    EXPECT_EQ(editor->utf8Text(), before + "中");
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
