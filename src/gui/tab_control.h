#pragma once

// 高级选择夹: a tab bar over pages whose controls are placed relative to the tab control
// itself (each page covers the whole control, below the bar). A change of page, by a click or
// by the program, is first offered to the about-to-change handler, which may refuse it.

#include <QTabBar>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace nivra {

class TabControl;

class TabBar : public QTabBar {
public:
    explicit TabBar(TabControl* owner);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TabControl* m_owner;
};

class TabControl : public QWidget {
public:
    explicit TabControl(QWidget* parent = nullptr);

    QWidget* addPage(const QString& caption);
    QWidget* page(int index) const;
    int currentIndex() const;
    int count() const;
    QString caption(int index) const;
    void setCaption(int index, const QString& caption);

    // Selects the page the way a click does: the about-to-change handler runs first and may
    // refuse; pageChanged runs after the change. Nothing happens for the current page or an
    // index out of range.
    void requestPage(int index);

    std::function<std::optional<bool>(int index)> aboutToChange;
    std::function<void()> pageChanged;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TabBar;
    bool allowed(int index);
    void showPage(int index);

    TabBar* m_bar;
    std::vector<QWidget*> m_pages;
};

}  // namespace nivra
