#pragma once

// The preview's find bar: when the preview has the focus, Ctrl+F finds in the rendered page
// with the web engine's own find, so the writer searches what the reader will see. A bar
// over the bottom of the preview's frame; the engine highlights and counts.

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QWebEngineView;

namespace nivra {

class PreviewFindBar : public QWidget {
    Q_OBJECT

public:
    // `frame` holds the preview's engine view (made later, when the preview is first needed).
    PreviewFindBar(QWidget* frame, QWidget* parent);

    void open();
    void closeBar();
    void find(bool backward);
    QString status() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWebEngineView* view() const;
    void place();

    QWidget* m_frame;
    QLineEdit* m_find;
    QToolButton* m_case;
    QLabel* m_status;
};

}  // namespace nivra
