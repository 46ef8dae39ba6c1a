#include "gui/code_editor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>

namespace nivra {
namespace {

// With no assistive technology listening (Qt asks the platform; none here), the editor's
// accessible interface is the widget's plain one: QScintilla's counts the caret's offset from
// the start of the note at every caret move, which Qt makes on the first focus regardless.
// With one listening QScintilla's answers, which this platform cannot show.
TEST(CodeEditorAccessibility, PlainInterfaceWhenNobodyListens) {
    ASSERT_FALSE(QAccessible::isActive());
    CodeEditor editor;
    editor.setUtf8Text("名字 text\n");
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->textInterface(), nullptr);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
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
