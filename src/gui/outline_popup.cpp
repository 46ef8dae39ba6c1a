/*
 * Shows the headings of the editor's text in a pop-up list under a filter field and moves the
 * editor to the chosen one. Each opening scans the text afresh and rebuilds the list, and the
 * items hold indexes into that scan's result, so the two must be replaced together. The keyboard
 * focus is put in the filter: its key events are passed to the list or turned into a choice, which
 * ends in a jump that hides the pop-up.
 */
#include "gui/outline_popup.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "gui/code_editor.h"
#include "gui/find_texts.h"
#include "gui/qt_text.h"

namespace nivra {

namespace {

// Holds an item's index into m_headings. The row shown when there are no headings has no such
// data, which is how chooseCurrent() tells it apart.
constexpr int kHeadingRole = Qt::UserRole;

}  // namespace

OutlinePopup::OutlinePopup(CodeEditor* editor, QWidget* parent)
    : QFrame(parent, Qt::Popup), m_editor(editor) {
    setObjectName(QStringLiteral("大纲"));
    setFrameShape(QFrame::StyledPanel);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("大纲筛选"));
    m_filter->setPlaceholderText(find_texts::kOutlineFilter);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("大纲列表"));
    m_list->setUniformItemSizes(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(4);
    column->addWidget(m_filter);
    column->addWidget(m_list, 1);
    connect(m_filter, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { chooseCurrent(); });
    connect(m_list, &QListWidget::itemClicked, this, [this] { chooseCurrent(); });
    m_filter->installEventFilter(this);
}

void OutlinePopup::open() {
    m_headings = scanHeadings(m_editor->utf8Text());
    int caretLine = 0;
    int caretIndex = 0;
    m_editor->getCursorPosition(&caretLine, &caretIndex);
    m_marked = headingIndexForLine(m_headings, caretLine);
    {
        // The list still holds the previous opening's items here; without the blocker, clearing
        // the field would run applyFilter() over them.
        const QSignalBlocker quiet(m_filter);
        m_filter->clear();
    }
    m_list->clear();
    for (std::size_t i = 0; i < m_headings.size(); ++i) {
        const Heading& h = m_headings[i];
        // Two spaces for each level below the first: level 1 gets none, level 3 gets four.
        const QString indent(2 * (h.level - 1), QChar(0x3000));  // ideographic spaces
        auto* item = new QListWidgetItem(indent + fromUtf8(h.text), m_list);
        item->setData(kHeadingRole, static_cast<int>(i));
        item->setToolTip(QStringLiteral("%1").arg(h.line + 1));
        if (static_cast<int>(i) == m_marked) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
    }
    if (m_headings.empty()) {
        auto* none = new QListWidgetItem(find_texts::kOutlineEmpty, m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    // With no marked heading (-1) the first row becomes current, so Enter has something to act on.
    m_list->setCurrentRow(std::max(m_marked, 0));
    if (m_marked >= 0) {
        m_list->scrollToItem(m_list->currentItem(), QAbstractItemView::PositionAtCenter);
    }
    // A pop-up is a top-level window, so its place is given in screen coordinates.
    const QRect area(m_editor->mapToGlobal(QPoint(0, 0)), m_editor->size());
    // Three fifths of the editor, at least 320, but never wider than the editor less 20: 800 gives
    // 480, 400 gives 320, 300 gives 280.
    const int width = std::min(area.width() - 20, std::max(320, area.width() * 3 / 5));
    const int height = std::min(area.height() - 20, 420);
    setGeometry(area.x() + (area.width() - width) / 2, area.y() + 10, width, height);
    show();
    m_filter->setFocus();
}

void OutlinePopup::applyFilter() {
    const QString wanted = m_filter->text().trimmed();
    QListWidgetItem* first = nullptr;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool shown = wanted.isEmpty() || item->text().contains(wanted, Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && first == nullptr && (item->flags() & Qt::ItemIsEnabled)) {
            first = item;
        }
    }
    // The current row stays while it still matches. Otherwise the first match takes over, or none,
    // and then Enter does nothing.
    if (m_list->currentItem() == nullptr || m_list->currentItem()->isHidden()) {
        m_list->setCurrentItem(first);
    }
}

void OutlinePopup::chooseCurrent() {
    QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr || item->isHidden() || !item->data(kHeadingRole).isValid()) {
        return;
    }
    jumpTo(item->data(kHeadingRole).toInt());
}

void OutlinePopup::jumpTo(int headingIndex) {
    if (headingIndex < 0 || headingIndex >= static_cast<int>(m_headings.size())) {
        return;
    }
    using Sci = QsciScintillaBase;
    const int line = m_headings[static_cast<std::size_t>(headingIndex)].line;
    // Hidden first, since an open pop-up holds the keyboard and the editor is to get the focus.
    hide();
    m_editor->setFocus();
    m_editor->SendScintilla(Sci::SCI_GOTOLINE, static_cast<unsigned long>(line));
    // Going to the line scrolls only as far as needed; the heading goes to the top.
    const long display =
        m_editor->SendScintilla(Sci::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line));
    m_editor->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(display));
}

bool OutlinePopup::eventFilter(QObject* watched, QEvent* event) {
    // Up, Down, Page keys and Enter in the filter field move in and choose from the list.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // Sent directly, the key moves the list's current row while the focus, and so
                // further typing, stays in the filter.
                QCoreApplication::sendEvent(m_list, event);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                chooseCurrent();
                return true;
            default:
                break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace nivra
