/*
 * Moves the column between its home in the main window and a temporary top-level window. enter()
 * records the parent and geometry, then hands the column to the new window's layout; leave()
 * undoes this and calls left at the end. A set m_window is what marks the mode as on. F11, Esc and
 * closing the window end in leave(), the last two through eventFilter().
 */
#include "gui/focus_mode.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include "gui/code_editor.h"

namespace nivra {

FocusMode::FocusMode(QWidget* column, CodeEditor* editor)
    : QObject(column), m_column(column), m_editor(editor) {
    // Esc in the editor itself; the find bar's fields keep Esc for closing the bar.
    m_editor->installEventFilter(this);
}

FocusMode::~FocusMode() {
    // The window has no parent to delete it. After leave() the pointer is null and this does
    // nothing; otherwise a column still inside would go with the window.
    delete m_window.data();
}

void FocusMode::enter() {
    if (active()) {
        return;
    }
    // Read before addWidget() below, which makes the new window the column's parent.
    m_home = m_column->parentWidget();
    m_homePlace = m_column->geometry();
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("专注模式"));
    window->setWindowTitle(QStringLiteral("Nivra 专注模式"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->installEventFilter(this);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_column);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), window);
    f11->setContext(Qt::WindowShortcut);
    connect(f11, &QShortcut::activated, this, &FocusMode::leave);
    m_window = window;
    m_column->show();
    m_editor->setFocusMode(true);
    // The screen's size given first: a desktop without a window manager ignores full screen.
    if (const QScreen* screen = m_home != nullptr ? m_home->screen() : nullptr) {
        window->setGeometry(screen->geometry());
    }
    window->showFullScreen();
    window->activateWindow();
    m_editor->setFocus(Qt::OtherFocusReason);
}

void FocusMode::leave() {
    if (!active()) {
        return;
    }
    QWidget* window = m_window;
    // Cleared first, so active() is already false below and a nested leave() returns at once.
    m_window = nullptr;
    m_editor->setFocusMode(false);
    // The column must be out of the window before that is deleted. setParent() also hides it,
    // hence the show() below.
    m_column->setParent(m_home);
    m_column->setGeometry(m_homePlace);
    m_column->show();
    window->removeEventFilter(this);
    window->hide();
    // Deferred because leave() can run inside this window's own close event or shortcut.
    window->deleteLater();
    if (m_home != nullptr) {
        m_home->window()->activateWindow();
    }
    m_editor->setFocus(Qt::OtherFocusReason);
    if (left) {
        left();
    }
}

bool FocusMode::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        // The window manager's close: focus mode ends, the column goes home, nothing closes.
        event->ignore();
        leave();
        return true;
    }
    if (watched == m_editor && active() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            leave();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace nivra
