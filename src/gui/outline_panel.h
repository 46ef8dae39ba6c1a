#pragma once

// 大纲: the note's headings in a panel beside the editor, indented by level, the heading the
// caret is under marked; a filter field above the list narrows it (Ctrl+Shift+O shows the
// panel and puts the focus there, and hides it again). Choosing a heading puts its line at the top
// of the editor; the preview follows through the editor's update event, as it does for any scroll.
//
// Off the typing path: an edit or a caret move only starts a timer. The headings are scanned
// (scanHeadings, src/find, over the document's own bytes) on the UI thread after a short
// pause in typing, and the mark follows the caret and the scroll after a shorter one.
// A hidden panel does no work.

#include <QFrame>
#include <vector>

#include "find/outline.h"

class QLineEdit;
class QListWidget;
class QTimer;

namespace nivra {

class CodeEditor;

class OutlinePanel : public QFrame {
    Q_OBJECT

public:
    OutlinePanel(CodeEditor* editor, QWidget* parent);

    // Ctrl+Shift+O: shows the panel and puts the focus in its filter; pressed again with the
    // focus there, hides it and gives the editor its focus back.
    void outlineKey();
    // The headings scanned now and the caret's heading marked (the pause's work).
    void refresh();
    // Puts the heading's line at the top of the editor and the caret at its start.
    void jumpTo(int headingIndex);

    QListWidget* list() const { return m_list; }
    QLineEdit* filter() const { return m_filter; }
    // The heading the caret is under (the top line's when the caret is off the screen); -1
    // above the first heading.
    int marked() const { return m_marked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    void followCaret();
    void applyFilter();
    void chooseCurrent();

    CodeEditor* m_editor;
    QLineEdit* m_filter;
    QListWidget* m_list;
    QTimer* m_rescan;
    QTimer* m_follow;
    std::vector<Heading> m_headings;
    int m_marked = -1;
};

}  // namespace nivra
