/*
 * Shows how far long work has come and lets it be cancelled once at most. Until finish(), the
 * button and closing the window both take the cancel routine out of m_onCancel and run it;
 * finish() drops that routine, so closing then leaves the ended work alone. The window deletes
 * itself when closed, so a plain pointer to it must not be used after that.
 */
#include "gui/progress_window.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace nivra {

ProgressWindow::ProgressWindow(const QString& title, std::function<void()> onCancel, QWidget* owner)
    : QDialog(owner), m_onCancel(std::move(onCancel)) {
    setObjectName(QStringLiteral("progressWindow"));
    setWindowTitle(title);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("progressText"));
    m_text->setWordWrap(true);
    m_text->setMinimumWidth(420);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, 0);  // busy until the first count arrives
    m_summary = new QPlainTextEdit(this);
    m_summary->setObjectName(QStringLiteral("progressSummary"));
    m_summary->setReadOnly(true);
    m_summary->hide();
    m_button = new QPushButton(QStringLiteral("取消"), this);
    m_button->setObjectName(QStringLiteral("progressButton"));
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_summary);
    layout->addWidget(m_button, 0, Qt::AlignRight);
    connect(m_button, &QPushButton::clicked, this, [this] { buttonClicked(); });
}

void ProgressWindow::update(const QString& text, int done, int total) {
    m_text->setText(text);
    // A range of 0 to 0 would bring the busy bar back, so a total of 0 counts as 1. With done 7
    // and total 5 the bar stops at 5.
    m_bar->setRange(0, std::max(total, 1));
    m_bar->setValue(std::clamp(done, 0, std::max(total, 1)));
}

void ProgressWindow::finish(const QString& text) {
    m_finished = true;
    m_bar->hide();
    // The outcome and the counts above, the list of failures (if any) in the box below.
    m_text->setText(text.section(QLatin1Char('\n'), 0, 1));
    const QString rest = text.section(QLatin1Char('\n'), 2);
    m_summary->setPlainText(rest);
    m_summary->setVisible(!rest.isEmpty());
    m_button->setText(QStringLiteral("关闭"));
    m_onCancel = nullptr;
    adjustSize();
}

void ProgressWindow::buttonClicked() {
    if (m_finished) {
        accept();
        return;
    }
    // The member is emptied before the call, so a second click or a close while cancel() runs
    // finds nothing left to start.
    if (auto cancel = std::exchange(m_onCancel, nullptr)) {
        m_button->setEnabled(false);
        m_text->setText(QStringLiteral("正在取消..."));
        cancel();
    }
}

void ProgressWindow::reject() {
    if (auto cancel = std::exchange(m_onCancel, nullptr)) {
        cancel();
    }
    QDialog::reject();
}

}  // namespace nivra
