/*
 * Keeps a thin sibling widget against the right edge of a pane by watching the pane's move and
 * resize events. A drag does not move the handle itself: it only calls dragged, and the handle
 * shifts once the pane's geometry changes.
 */
#include "gui/split_handle.h"

#include <QEvent>
#include <QMouseEvent>

namespace nivra {

SplitHandle::SplitHandle(QWidget* leftPane, int gap)
    : QWidget(leftPane->parentWidget()), m_leftPane(leftPane), m_gap(gap) {
    setObjectName(QStringLiteral("分隔条"));
    setCursor(Qt::SplitHCursor);
    leftPane->installEventFilter(this);
    follow();
}

bool SplitHandle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_leftPane &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        follow();
    }
    return false;
}

void SplitHandle::follow() {
    const QRect pane = m_leftPane->geometry();
    // QRect::right() is left + width - 1: a pane at 10, 100 wide, ends at 109, so the handle
    // starts at 110.
    setGeometry(pane.right() + 1, pane.top(), m_gap, pane.height());
}

void SplitHandle::mousePressEvent(QMouseEvent* event) {
    m_dragging = event->button() == Qt::LeftButton;
    event->accept();
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging) {
        report(event, false);
    }
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        report(event, true);
    }
}

void SplitHandle::report(QMouseEvent* event, bool done) {
    event->accept();
    if (dragged) {
        // The event's position is relative to the handle, which may itself move during the drag.
        dragged(mapToParent(event->position().toPoint()).x(), done);
    }
}

}  // namespace nivra
