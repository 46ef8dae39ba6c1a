#pragma once

// 大纲: the note's headings in a pop-up list over the editor (Ctrl+Shift+O), indented by
// level, filtered by what the writer types, the heading the caret is under marked. Choosing
// one puts its line at the top of the editor; the preview follows through the editor's
// update event, as it does for any scroll. The scan is scanHeadings (src/find), on the UI
// thread each time the list opens.

#include <QFrame>
#include <vector>

#include "find/outline.h"

class QLineEdit;
class QListWidget;

namespace nivra {

class CodeEditor;

class OutlinePopup : public QFrame {
    Q_OBJECT

public:
    OutlinePopup(CodeEditor* editor, QWidget* parent);

    // Scans the editor's text and shows the list over the editor, the filter focused.
    void open();
    // Puts the heading's line at the top of the editor, the caret at its start, and closes.
    void jumpTo(int headingIndex);

    QListWidget* list() const { return m_list; }
    QLineEdit* filter() const { return m_filter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyFilter();
    void chooseCurrent();

    CodeEditor* m_editor;
    QLineEdit* m_filter;
    QListWidget* m_list;
    std::vector<Heading> m_headings;
    int m_marked = -1;  // the heading the caret is under when the list opened
};

}  // namespace nivra
