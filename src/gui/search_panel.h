#pragma once

// The search box of page 1 and the results under it: it only draws what the logic shows
// (app/search_view.h) and passes on typing, Enter and clicks (documents/note_search_box.h).

#include <QWidget>

#include "app/main_window_events.h"
#include "app/search_view.h"

class QLabel;
class QLineEdit;
class QListWidget;

namespace nivra {

class SearchPanel : public QWidget {
public:
    SearchPanel(MainWindowEvents& events, QWidget* parent);

    void show(const SearchView& view);
    void focusBox();
    QLineEdit* box() const { return m_box; }
    QListWidget* results() const { return m_results; }

private:
    MainWindowEvents& m_events;
    QLineEdit* m_box;
    QLabel* m_status;
    QListWidget* m_results;
};

}  // namespace nivra
