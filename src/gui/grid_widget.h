#pragma once

// A grid of the documents page: rows of 30 pixels (row 0 is the heading row, inside the grid),
// columns 240 wide, no headers of its own, no selection of its own (the program colours rows).
// Pointer positions are reported relative to the grid widget, frame included.

#include <QTableWidget>
#include <string>
#include <string_view>

#include "app/controls.h"
#include "settings/theme.h"

namespace nivra {

class GridWidget : public QTableWidget {
    Q_OBJECT

public:
    GridWidget(int columns, QWidget* parent = nullptr);

    void setCell(int row, int column, std::string_view text);
    std::string cellText(int row, int column) const;
    void setBackground(int firstRow, int firstColumn, int lastRow, int lastColumn, Colour colour);
    void setDesignColumnWidth(int column, int width);
    void clearGrid();
    void setRows(int rows);
    int scrollOffset() const;
    // Paints the cells in the theme's colours: the program's white and row highlight become
    // the theme's, other colours stay as asked.
    void setTheme(Theme theme);

signals:
    void leftReleased(int x, int y);
    void rightReleased(int x, int y, int keys);
    void pointerMoved(int x, int y, int keys);

protected:
    bool viewportEvent(QEvent* event) override;

private:
    QTableWidgetItem* itemAt(int row, int column);
    void paintCell(QTableWidgetItem* cell, Colour colour) const;
    const int m_columns;
    Theme m_theme = Theme::Light;
};

}  // namespace nivra
