/*
 * Searches the web page shown inside a frame, from a bar laid over the frame's bottom edge.
 * Typing, the case button, the arrow buttons and the keys all lead to one search call, whose
 * result comes back through a callback that fills the status label. The web view is looked up in
 * the frame at each use, and searches run only while the bar is visible, so the bar has to be
 * shown before the first one.
 */
#include "gui/preview_find_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEngineView>

#include "gui/find_texts.h"

namespace nivra {

namespace {

// Without a focus policy a click leaves the focus in the search field. The tip doubles as the
// accessible name because the text is only a symbol.
QToolButton* button(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace

// place() uses the frame's position within its own parent, so the bar needs that same parent to
// line up with it.
PreviewFindBar::PreviewFindBar(QWidget* frame, QWidget* parent) : QWidget(parent), m_frame(frame) {
    setObjectName(QStringLiteral("预览查找栏"));
    m_find = new QLineEdit(this);
    m_find->setObjectName(QStringLiteral("预览查找内容"));
    m_find->setPlaceholderText(find_texts::kFindPlaceholder);
    m_case = button(this, QStringLiteral("Aa"), find_texts::kMatchCase);
    m_case->setCheckable(true);
    m_status = new QLabel(this);
    auto* previous = button(this, QStringLiteral("↑"), find_texts::kPrevious);
    auto* next = button(this, QStringLiteral("↓"), find_texts::kNext);
    auto* close = button(this, QStringLiteral("×"), find_texts::kClose);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(2);
    row->addWidget(m_find, 1);
    for (QWidget* w : {static_cast<QWidget*>(m_case), static_cast<QWidget*>(m_status),
                       static_cast<QWidget*>(previous), static_cast<QWidget*>(next),
                       static_cast<QWidget*>(close)}) {
        row->addWidget(w);
    }
    setAutoFillBackground(true);
    hide();
    connect(m_find, &QLineEdit::textChanged, this, [this] { find(false); });
    connect(m_case, &QToolButton::toggled, this, [this] { find(false); });
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(close, &QToolButton::clicked, this, [this] { closeBar(); });
    m_find->installEventFilter(this);
    // The bar lies over the bottom of the frame and follows its size.
    m_frame->installEventFilter(this);
}

// Null as long as the frame holds no web view; callers check for it each time.
QWebEngineView* PreviewFindBar::view() const {
    return m_frame->findChild<QWebEngineView*>();
}

// A bar 30 high over a frame at y 50 with height 600 lands at y 620. Raising it keeps it above its
// sibling widgets.
void PreviewFindBar::place() {
    const int height = sizeHint().height();
    setGeometry(m_frame->x(), m_frame->y() + m_frame->height() - height, m_frame->width(), height);
    raise();
}

void PreviewFindBar::open() {
    if (view() == nullptr) {
        return;
    }
    place();
    show();
    m_find->setFocus();
    m_find->selectAll();
    // The text kept from the last opening raises no textChanged, so its search is started here.
    find(false);
}

void PreviewFindBar::closeBar() {
    hide();
    if (QWebEngineView* v = view()) {
        v->findText(QString());  // clears the engine's highlights
        v->setFocus();
    }
}

void PreviewFindBar::find(bool backward) {
    QWebEngineView* v = view();
    if (v == nullptr || !isVisible()) {
        return;
    }
    QWebEnginePage::FindFlags flags;
    if (backward) {
        flags |= QWebEnginePage::FindBackward;
    }
    if (m_case->isChecked()) {
        flags |= QWebEnginePage::FindCaseSensitively;
    }
    // An empty field drops the old highlights and the old count instead of searching.
    if (m_find->text().isEmpty()) {
        v->findText(QString());
        m_status->clear();
        return;
    }
    // The answer arrives later, perhaps after the bar is destroyed; the guarded pointer is null by
    // then and the callback does nothing.
    QPointer<QLabel> status(m_status);
    v->findText(m_find->text(), flags, [status](const QWebEngineFindTextResult& result) {
        if (!status) {
            return;
        }
        // Zero matches are handled first, so a position such as 2 of 5 is only built when there is
        // a match.
        status->setText(
            result.numberOfMatches() == 0
                ? find_texts::kNone
                : find_texts::position(static_cast<std::size_t>(result.activeMatch()),
                                       static_cast<std::size_t>(result.numberOfMatches())));
    });
}

QString PreviewFindBar::status() const {
    return m_status->text();
}

// Watches two objects: the frame, whose events are passed on after the bar has followed a move or
// resize, and the search field, whose handled keys stop here. A hidden bar is not moved, as open()
// places it anyway.
bool PreviewFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_frame) {
        if ((event->type() == QEvent::Resize || event->type() == QEvent::Move) && isVisible()) {
            place();
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier; with it removed, that key counts as a
    // plain Enter.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool enter =
        key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F3;
    // Shift turns the search backward. With other modifiers, such as Ctrl, these keys go on to the
    // field.
    if (enter && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
        find(mods == Qt::ShiftModifier);
    } else if (key->key() == Qt::Key_Escape) {
        closeBar();
    } else if (mods == Qt::AltModifier && key->key() == Qt::Key_C) {
        m_case->toggle();
    } else {
        return QWidget::eventFilter(watched, event);
    }
    return true;
}

}  // namespace nivra
