#include "gui/outline_panel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>

#include "gui/code_editor.h"
#include "gui/find_texts.h"
#include "gui/qt_text.h"

namespace nivra {

namespace {

constexpr int kHeadingRole = Qt::UserRole;
// The headings are scanned again this long after the last edit: a burst of keys, one scan.
constexpr int kRescanDelayMs = 250;
// The mark follows the caret and the scroll this long after the last move.
constexpr int kFollowDelayMs = 80;

std::string_view documentText(CodeEditor* editor) {
    using Sci = QsciScintillaBase;
    const long length = editor->SendScintilla(Sci::SCI_GETLENGTH);
    // The document's own bytes, gap closed (once per pause, not per key).
    const auto* bytes =
        reinterpret_cast<const char*>(editor->SendScintilla(Sci::SCI_GETCHARACTERPOINTER));
    return bytes == nullptr ? std::string_view()
                            : std::string_view(bytes, static_cast<std::size_t>(length));
}

bool sameTitles(const std::vector<Heading>& a, const std::vector<Heading>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const Heading& x, const Heading& y) { return x.level == y.level && x.text == y.text; });
}

}  // namespace

OutlinePanel::OutlinePanel(CodeEditor* editor, QWidget* parent) : QFrame(parent), m_editor(editor) {
    setObjectName(QStringLiteral("大纲"));
    setFrameShape(QFrame::NoFrame);
    auto* title = new QLabel(find_texts::kOutline, this);
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    close->setToolTip(find_texts::kCloseOutline);
    close->setAccessibleName(find_texts::kCloseOutline);
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("大纲筛选"));
    m_filter->setPlaceholderText(find_texts::kOutlineFilter);
    m_filter->setClearButtonEnabled(true);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("大纲列表"));
    m_list->setUniformItemSizes(true);
    m_list->setTextElideMode(Qt::ElideRight);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(title, 1);
    header->addWidget(close);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 2, 4, 4);
    column->setSpacing(3);
    column->addLayout(header);
    column->addWidget(m_filter);
    column->addWidget(m_list, 1);
    // Beside an editor column of some 400 pixels in the window's design: the titles are
    // elided rather than the editor squeezed.
    setMinimumWidth(110);
    setMaximumWidth(150);
    hide();

    m_rescan = new QTimer(this);
    m_rescan->setSingleShot(true);
    connect(m_rescan, &QTimer::timeout, this, [this] { refresh(); });
    m_follow = new QTimer(this);
    m_follow->setSingleShot(true);
    connect(m_follow, &QTimer::timeout, this, [this] { followCaret(); });
    connect(m_editor, &QsciScintilla::textChanged, this, [this] {
        if (isVisible()) {
            m_rescan->start(kRescanDelayMs);
        }
    });
    connect(m_editor, &CodeEditor::updated, this, [this] {
        if (isVisible() && !m_follow->isActive()) {
            m_follow->start(kFollowDelayMs);
        }
    });
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        m_editor->setFocus();
    });
    connect(m_filter, &QLineEdit::textChanged, this, [this] { applyFilter(); });
    connect(m_list, &QListWidget::itemActivated, this, [this] { chooseCurrent(); });
    connect(m_list, &QListWidget::itemClicked, this, [this] { chooseCurrent(); });
    m_filter->installEventFilter(this);
}

void OutlinePanel::outlineKey() {
    if (isVisible() && m_filter->hasFocus()) {
        hide();
        m_editor->setFocus();
        return;
    }
    show();
    m_filter->setFocus();
    m_filter->selectAll();
}

void OutlinePanel::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    refresh();  // what changed while it was hidden
}

void OutlinePanel::refresh() {
    m_rescan->stop();
    std::vector<Heading> headings = scanHeadings(documentText(m_editor));
    const bool sameList = !m_headings.empty() && sameTitles(headings, m_headings);
    m_headings = std::move(headings);
    // Lines moved by an edit change no item: the items hold indexes into m_headings.
    if (!sameList || m_list->count() == 0) {
        rebuild();
    }
    followCaret();
}

void OutlinePanel::rebuild() {
    m_list->clear();
    m_marked = -1;
    for (std::size_t i = 0; i < m_headings.size(); ++i) {
        const Heading& h = m_headings[i];
        const QString indent(2 * (h.level - 1), QChar(0x3000));  // ideographic spaces
        auto* item = new QListWidgetItem(indent + fromUtf8(h.text), m_list);
        item->setData(kHeadingRole, static_cast<int>(i));
        item->setToolTip(fromUtf8(h.text));
    }
    if (m_headings.empty()) {
        auto* none = new QListWidgetItem(find_texts::kOutlineEmpty, m_list);
        none->setFlags(Qt::NoItemFlags);
    }
    applyFilter();
}

void OutlinePanel::followCaret() {
    using Sci = QsciScintillaBase;
    m_follow->stop();
    const long caret = m_editor->SendScintilla(Sci::SCI_GETCURRENTPOS);
    long line =
        m_editor->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
    // A caret scrolled out of sight: the heading of what the writer looks at.
    const long topLine = m_editor->topTextLine();
    const long firstDisplay = m_editor->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
    const long bottomLine = m_editor->SendScintilla(
        Sci::SCI_DOCLINEFROMVISIBLE,
        static_cast<unsigned long>(firstDisplay + m_editor->SendScintilla(Sci::SCI_LINESONSCREEN)));
    if (line < topLine || line > bottomLine) {
        line = topLine;
    }
    const int now = headingIndexForLine(m_headings, static_cast<int>(line));
    if (now == m_marked) {
        return;
    }
    const auto setBold = [this](int index, bool bold) {
        if (index < 0 || index >= m_list->count()) {
            return;
        }
        QListWidgetItem* item = m_list->item(index);
        QFont font = item->font();
        font.setBold(bold);
        item->setFont(font);
    };
    setBold(m_marked, false);
    setBold(now, true);
    m_marked = now;
    // The writer's own place in the list (arrowing through it, filtering) is left alone.
    if (now >= 0 && !m_list->hasFocus() && !m_filter->hasFocus()) {
        m_list->setCurrentRow(now);
        m_list->scrollToItem(m_list->item(now), QAbstractItemView::EnsureVisible);
    }
}

void OutlinePanel::applyFilter() {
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
    if (m_list->currentItem() == nullptr || m_list->currentItem()->isHidden()) {
        m_list->setCurrentItem(first);
    }
}

void OutlinePanel::chooseCurrent() {
    QListWidgetItem* item = m_list->currentItem();
    if (item == nullptr || item->isHidden() || !item->data(kHeadingRole).isValid()) {
        return;
    }
    jumpTo(item->data(kHeadingRole).toInt());
}

void OutlinePanel::jumpTo(int headingIndex) {
    if (headingIndex < 0 || headingIndex >= static_cast<int>(m_headings.size())) {
        return;
    }
    using Sci = QsciScintillaBase;
    const int line = m_headings[static_cast<std::size_t>(headingIndex)].line;
    m_filter->clear();  // the whole outline again, the chosen heading marked in it
    m_editor->setFocus();
    m_editor->SendScintilla(Sci::SCI_GOTOLINE, static_cast<unsigned long>(line));
    // Going to the line scrolls only as far as needed; the heading goes to the top.
    const long display =
        m_editor->SendScintilla(Sci::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(line));
    m_editor->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(display));
    followCaret();
}

bool OutlinePanel::eventFilter(QObject* watched, QEvent* event) {
    // Up, Down, Page keys and Enter in the filter field move in and choose from the list; Esc
    // clears the filter, or with none gives the editor its focus back.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                QCoreApplication::sendEvent(m_list, event);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                chooseCurrent();
                return true;
            case Qt::Key_Escape:
                if (m_filter->text().isEmpty()) {
                    m_editor->setFocus();
                } else {
                    m_filter->clear();
                }
                return true;
            default:
                break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace nivra
