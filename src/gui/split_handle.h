#pragma once

// The handle between the editor and the preview: it fills the gap right of the editor's frame
// wherever the layout puts that frame, and reports where the pointer drags it (in the parent's
// coordinates) and when it is let go. The layout itself stays the program's (app/layout.h).

#include <QWidget>
#include <functional>

namespace nivra {

class SplitHandle : public QWidget {
public:
    // `leftPane` is the frame the handle stands right of; the handle is its sibling.
    SplitHandle(QWidget* leftPane, int gap);

    std::function<void(int x, bool done)> dragged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void follow();
    void report(QMouseEvent* event, bool done);

    QWidget* m_leftPane;
    int m_gap;
    bool m_dragging = false;
};

}  // namespace nivra
