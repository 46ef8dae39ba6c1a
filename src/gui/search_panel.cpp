/*
 * Draws a SearchView as a search box, a status line and a list of rich-text rows, and reports what
 * the user does through the events object. Each show() replaces the status and all rows but leaves
 * the typed text alone. No copy of the view is kept, so a clicked result is reported as its row
 * number in the view last shown. The events object is held by reference and must outlive the
 * panel.
 */
#include "gui/search_panel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "gui/qt_text.h"

namespace nivra {
namespace {

// The snippet as rich text with its marked bytes in bold; the rest escaped.
QString markedSnippet(const SearchRow& row) {
    QString html;
    std::size_t at = 0;
    // Marks are byte offsets into the UTF-8 snippet, end exclusive, in rising order. With "one
    // two" and the mark 4 to 7, "one " is escaped, "two" goes in bold and the tail from 7 is
    // empty. A mark that is reversed, overlaps an earlier one or runs past the end is skipped,
    // which keeps substr within the string.
    for (const auto& [start, end] : row.marks) {
        if (start < at || end > row.snippet.size() || start > end) {
            continue;
        }
        html += fromUtf8(std::string_view(row.snippet).substr(at, start - at)).toHtmlEscaped();
        html += QStringLiteral("<b style=\"color:#c0392b\">") +
                fromUtf8(std::string_view(row.snippet).substr(start, end - start)).toHtmlEscaped() +
                QStringLiteral("</b>");
        at = end;
    }
    html += fromUtf8(std::string_view(row.snippet).substr(at)).toHtmlEscaped();
    return html;
}

QString rowHtml(const SearchRow& row) {
    QString html =
        QStringLiteral("<b>") + fromUtf8(row.title).toHtmlEscaped() + QStringLiteral("</b>");
    if (!row.notebook.empty()) {
        html += QStringLiteral(" <span style=\"color:gray\">· ") +
                fromUtf8(row.notebook).toHtmlEscaped() + QStringLiteral("</span>");
    }
    return html + QStringLiteral("<br>") + markedSnippet(row);
}

}  // namespace

SearchPanel::SearchPanel(MainWindowEvents& events, QWidget* parent)
    : QWidget(parent), m_events(events) {
    setObjectName(QStringLiteral("搜索"));
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("搜索框"));
    m_box->setPlaceholderText(QStringLiteral("搜索全部文档 (Ctrl+Shift+F)"));
    m_box->setClearButtonEnabled(true);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("搜索状态"));
    m_results = new QListWidget(this);
    m_results->setObjectName(QStringLiteral("搜索结果"));
    m_results->setWordWrap(true);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_box);
    layout->addWidget(m_status);
    layout->addWidget(m_results, 1);

    // Handlers are looked up when the signal comes, so they may be set after the panel is built.
    connect(m_box, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_events.searchEdited) {
            m_events.searchEdited(toUtf8(text));
        }
    });
    connect(m_box, &QLineEdit::returnPressed, this, [this] { deliver(m_events.searchSubmitted); });
    connect(m_results, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (m_events.searchResultChosen) {
            m_events.searchResultChosen(m_results->row(item));
        }
    });
    show(SearchView{});
}

// Hides QWidget::show(), so use setVisible to show the panel itself.
void SearchPanel::show(const SearchView& view) {
    m_box->setEnabled(view.available);
    m_status->setText(fromUtf8(view.status));
    m_status->setVisible(!view.status.empty());
    m_results->clear();
    const int width = m_results->viewport()->width() - 8;
    for (const SearchRow& row : view.rows) {
        auto* item = new QListWidgetItem(m_results);
        auto* label = new QLabel(rowHtml(row));
        label->setTextFormat(Qt::RichText);
        label->setWordWrap(true);
        label->setContentsMargins(4, 3, 4, 3);
        // Lets a click on the text reach the list, which then reports the item.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->setFixedWidth(width);
        // The list takes the row height from the item, so the wrapped label is measured at its
        // fixed width.
        item->setSizeHint(QSize(width, label->heightForWidth(width)));
        m_results->setItemWidget(item, label);
    }
}

void SearchPanel::focusBox() {
    m_box->setFocus(Qt::ShortcutFocusReason);
    m_box->selectAll();
}

}  // namespace nivra
