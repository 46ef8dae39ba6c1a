// Focus mode over a real editor: the centred column, the caret's line held at one height while
// typing, the other paragraphs dimmed, and everything back as it was on leaving.

#include "gui/focus_mode.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include "gui/code_editor.h"
#include "gui/editor_indicators.h"

namespace nivra {
namespace {

using Sci = QsciScintillaBase;

class FocusModeTest : public ::testing::Test {
protected:
    FocusModeTest() {
        column = new QWidget(&window);
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new CodeEditor(column);
        layout->addWidget(editor);
        column->setGeometry(10, 10, 400, 300);
        focus = new FocusMode(column, editor);
        window.resize(600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void lookWith(bool typewriter, bool dim) {
        Look look;
        look.typewriterScrolling = typewriter;
        look.dimOtherParagraphs = dim;
        editor->applyLook(look);
    }
    long send(unsigned int message, unsigned long w = 0, long l = 0) {
        return editor->SendScintilla(message, w, l);
    }
    int caretY() {
        return static_cast<int>(send(Sci::SCI_POINTYFROMPOSITION, 0, send(Sci::SCI_GETCURRENTPOS)));
    }
    bool dimmed(long position) {
        return send(Sci::SCI_INDICATORVALUEAT, editor_indicators::kDimmed, position) != 0;
    }
    void settle() { QTest::qWait(50); }

    QWidget window;
    QWidget* column;
    CodeEditor* editor;
    FocusMode* focus;
};

TEST_F(FocusModeTest, TheColumnGoesFullScreenCentredAndComesBackToItsPlace) {
    lookWith(false, false);
    focus->enter();
    ASSERT_TRUE(focus->active());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(focus->window()));
    settle();
    EXPECT_EQ(column->window(), focus->window());
    const long left = send(Sci::SCI_GETMARGINLEFT);
    const long right = send(Sci::SCI_GETMARGINRIGHT);
    const long textWidth = send(Sci::SCI_TEXTWIDTH, Sci::STYLE_DEFAULT,
                                reinterpret_cast<long>(QByteArray(80, '0').constData()));
    EXPECT_EQ(left, right);
    // The column is 80 digits wide, give or take the rounding of the halves.
    EXPECT_NEAR(editor->viewport()->width() - left - right, textWidth, 2);
    EXPECT_GT(left, 1);

    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(focus->active());
    EXPECT_EQ(column->parentWidget(), &window);
    EXPECT_EQ(column->geometry(), QRect(10, 10, 400, 300));
    EXPECT_EQ(send(Sci::SCI_GETMARGINLEFT), 1);
    EXPECT_EQ(send(Sci::SCI_GETMARGINRIGHT), 1);
}

TEST_F(FocusModeTest, TypewriterScrollingHoldsTheCaretsLineAtOneHeight) {
    lookWith(true, false);
    focus->enter();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(focus->window()));
    settle();
    std::vector<int> heights;
    for (int line = 0; line < 120; ++line) {
        QTest::keyClicks(editor, QStringLiteral("line %1 typed").arg(line));
        QTest::keyClick(editor, Qt::Key_Return);
        heights.push_back(caretY());
    }
    const int lineHeight = static_cast<int>(send(Sci::SCI_TEXTHEIGHT, 0));
    const int middle = editor->viewport()->height() / 2;
    // Once the text reaches the middle, every new line stays there.
    for (std::size_t i = 60; i < heights.size(); ++i) {
        EXPECT_EQ(heights[i], heights[60]) << "line " << i;
    }
    EXPECT_NEAR(heights.back(), middle, lineHeight);
    // Leaving gives Scintilla's own scrolling back: the caret may reach the bottom again.
    focus->leave();
    settle();
    for (int line = 0; line < 40; ++line) {
        QTest::keyClick(editor, Qt::Key_Return);
    }
    EXPECT_GT(caretY(), column->height() - 3 * lineHeight);
}

TEST_F(FocusModeTest, AllButTheCaretsParagraphIsDimmedWhileDimmingIsOn) {
    const std::string text = "first para\nstill first\n\nsecond 段落\n\nthird";
    editor->setUtf8Text(text);
    lookWith(false, true);
    const long second = static_cast<long>(text.find("second"));
    send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(second));
    EXPECT_FALSE(dimmed(0)) << "dimmed outside focus mode";
    focus->enter();
    settle();
    EXPECT_TRUE(dimmed(0));
    EXPECT_TRUE(dimmed(static_cast<long>(text.find("third"))));
    EXPECT_FALSE(dimmed(second));
    EXPECT_FALSE(dimmed(static_cast<long>(text.find("段落"))));
    // The caret moves to the first paragraph: the dimming follows it.
    send(Sci::SCI_GOTOPOS, 3);
    settle();
    EXPECT_FALSE(dimmed(static_cast<long>(text.find("still"))));
    EXPECT_TRUE(dimmed(second));
    // Turned off in 设置 while in focus mode: nothing stays dim.
    lookWith(false, false);
    EXPECT_FALSE(dimmed(second));
    EXPECT_FALSE(dimmed(static_cast<long>(text.find("third"))));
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
