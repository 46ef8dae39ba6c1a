/*
 * Shows one page at a time under a tab bar. Clicks on another tab and arrow keys go from TabBar to
 * requestPage, which asks aboutToChange and only then sets the bar's index; the bar's
 * currentChanged signal then makes showPage switch the visible page and calls pageChanged. The bar
 * holds the current index, so code that set it directly would skip the question.
 */
#include "gui/tab_control.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTabWidgetFrame>

namespace nivra {

TabBar::TabBar(TabControl* owner) : QTabBar(owner), m_owner(owner) {
    setDrawBase(false);
    setExpanding(false);
    setFocusPolicy(Qt::TabFocus);
}

void TabBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const int index = tabAt(event->position().toPoint());
        // Taken here so that QTabBar does not select the tab before the handler has been asked.
        if (index >= 0 && index != currentIndex()) {
            m_owner->requestPage(index);
            event->accept();
            return;
        }
    }
    QTabBar::mousePressEvent(event);
}

// QTabBar may change the tab on a wheel turn without asking; ignored, the event goes on to the
// parent.
void TabBar::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void TabBar::keyPressEvent(QKeyEvent* event) {
    int target = -1;
    if (event->key() == Qt::Key_Left) {
        target = currentIndex() - 1;
    } else if (event->key() == Qt::Key_Right) {
        target = currentIndex() + 1;
    }
    // Left on the first tab gives -1 and is ignored like other keys; Right on the last tab gives
    // count(), which requestPage drops.
    if (target >= 0) {
        m_owner->requestPage(target);
        event->accept();
        return;
    }
    event->ignore();
}

TabControl::TabControl(QWidget* parent) : QWidget(parent), m_bar(new TabBar(this)) {
    connect(m_bar, &QTabBar::currentChanged, this, [this](int index) {
        showPage(index);
        if (pageChanged) {
            pageChanged();
        }
    });
}

QWidget* TabControl::addPage(const QString& caption) {
    auto* page = new QWidget(this);
    page->setGeometry(rect());
    m_pages.push_back(page);
    const bool first = m_pages.size() == 1;
    {
        const QSignalBlocker block(m_bar);  // the first tab becomes current without an event
        m_bar->addTab(caption);
    }
    page->setVisible(first);
    // A new child is stacked on top and the page covers the whole control, so the bar would be
    // hidden beneath it.
    m_bar->raise();
    return page;
}

QWidget* TabControl::page(int index) const {
    return index >= 0 && index < count() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int TabControl::currentIndex() const {
    return m_bar->currentIndex();
}

int TabControl::count() const {
    return static_cast<int>(m_pages.size());
}

QString TabControl::caption(int index) const {
    return m_bar->tabText(index);
}

void TabControl::setCaption(int index, const QString& caption) {
    m_bar->setTabText(index, caption);
}

bool TabControl::allowed(int index) {
    if (!aboutToChange) {
        return true;
    }
    const std::optional<bool> answer = aboutToChange(index);
    // No answer counts as consent; only an explicit false refuses.
    return !answer.has_value() || *answer;
}

void TabControl::requestPage(int index) {
    if (index < 0 || index >= count() || index == currentIndex()) {
        return;
    }
    if (!allowed(index)) {
        return;
    }
    // The handler may have changed the page itself meanwhile (it dispatches events).
    if (index != currentIndex()) {
        m_bar->setCurrentIndex(index);
    }
}

void TabControl::showPage(int index) {
    for (int i = 0; i < count(); ++i) {
        m_pages[static_cast<std::size_t>(i)]->setVisible(i == index);
    }
    m_bar->raise();
}

void TabControl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_bar->setGeometry(2, 0, width() - 4, m_bar->sizeHint().height());
    for (QWidget* p : m_pages) {
        p->setGeometry(rect());
    }
}

void TabControl::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts on the bar's last pixel row, so the two join: a bar 30 high puts top at 29.
    const int top = m_bar->sizeHint().height() - 1;
    frame.rect = QRect(0, top, width(), height() - top);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = m_bar->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

}  // namespace nivra
