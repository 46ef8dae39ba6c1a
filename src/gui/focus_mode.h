#pragma once

// Focus mode: the editor's column (the editor over its find bar) taken out of the main window
// into a window of its own, full screen, and put back where it was. F11 and Esc there leave it,
// as does closing that window.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QWidget;

namespace nivra {

class CodeEditor;

class FocusMode : public QObject {
public:
    FocusMode(QWidget* column, CodeEditor* editor);
    ~FocusMode() override;

    bool active() const { return !m_window.isNull(); }
    void enter();
    void leave();
    void toggle() { active() ? leave() : enter(); }
    // The full-screen window while focus mode is on, else null.
    QWidget* window() const { return m_window; }

    // Runs after the column is back in the main window (its place there may have changed).
    std::function<void()> left;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_column;
    CodeEditor* m_editor;
    QPointer<QWidget> m_home;
    QRect m_homePlace;
    QPointer<QWidget> m_window;
};

}  // namespace nivra
