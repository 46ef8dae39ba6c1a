#pragma once

// The progress window of long work (the backup): a line of text, a bar and a button that
// cancels the work, or, once it ended, the final text (its first two lines above, the rest in a
// box that scrolls) and a button that closes the window.
// Non-modal, so editing goes on meanwhile.

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace nivra {

class ProgressWindow : public QDialog {
public:
    ProgressWindow(const QString& title, std::function<void()> onCancel, QWidget* owner);

    void update(const QString& text, int done, int total);
    void finish(const QString& text);
    bool finished() const { return m_finished; }

protected:
    void reject() override;  // Escape and the window's close button

private:
    void buttonClicked();

    std::function<void()> m_onCancel;
    bool m_finished = false;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPlainTextEdit* m_summary;
    QPushButton* m_button;
};

}  // namespace nivra
