/*
 * Shows a table whose cells are created on first use and remember the colour asked for, apart from
 * the colour painted. Text and backgrounds go through itemAt(), which creates a missing cell, and
 * paintCell(), which maps the requested colour to the current theme; setTheme() runs the same
 * mapping again from the remembered colours. Mouse events of the viewport are turned into signals
 * in widget coordinates. Writes beyond the current row count are dropped, so setRows() has to come
 * before filling a longer list.
 */
#include "gui/grid_widget.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

#include "gui/qt_text.h"

namespace nivra {

namespace {

constexpr Colour kWhite = 0xFFFFFF;
// Where each cell keeps the colour the program asked for, to paint it again in another theme.
constexpr int kProgramColourRole = Qt::UserRole + 1;

QColor toQColor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

}  // namespace

GridWidget::GridWidget(int columns, QWidget* parent)
    : QTableWidget(kGridDesignRows, columns, parent), m_columns(columns) {
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(kGridColumnWidth);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    // A one-pixel frame: a pointer at y = 1 .. 30 (grid coordinates) is over row 0.
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    // With tracking on, moves are reported with no button held, which pointerMoved relies on.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    clearGrid();
}

// Takes a row and a column, unlike the QTableWidget::itemAt(int, int) it hides, which takes
// pixels. It does no range check; its callers do. The table owns the new cell.
QTableWidgetItem* GridWidget::itemAt(int row, int column) {
    QTableWidgetItem* cell = item(row, column);
    if (cell == nullptr) {
        cell = new QTableWidgetItem();
        cell->setFlags(Qt::ItemIsEnabled);
        paintCell(cell, kWhite);
        if (row == 0) {
            QFont font = cell->font();
            font.setBold(true);
            cell->setFont(font);
        }
        setItem(row, column, cell);
    }
    return cell;
}

void GridWidget::setCell(int row, int column, std::string_view text) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= m_columns) {
        return;
    }
    itemAt(row, column)->setText(fromProgramText(text));
}

// Looks the cell up with item(), so reading creates nothing: a cell not yet made and a position
// out of range both give an empty string.
std::string GridWidget::cellText(int row, int column) const {
    if (row < 0 || column < 0 || row >= rowCount() || column >= m_columns) {
        return {};
    }
    const QTableWidgetItem* cell = item(row, column);
    return cell == nullptr ? std::string() : toProgramText(cell->text());
}

// Both ends are included and the far ends are cut to the grid: with 20 rows, lastRow 25 paints
// down to row 19. A negative start or reversed range paints nothing.
void GridWidget::setBackground(int firstRow, int firstColumn, int lastRow, int lastColumn,
                               Colour colour) {
    if (firstRow < 0 || firstColumn < 0 || lastRow < firstRow || lastColumn < firstColumn) {
        return;
    }
    for (int r = firstRow; r <= std::min(lastRow, rowCount() - 1); ++r) {
        for (int c = firstColumn; c <= std::min(lastColumn, m_columns - 1); ++c) {
            paintCell(itemAt(r, c), colour);
        }
    }
}

void GridWidget::setDesignColumnWidth(int column, int width) {
    if (column < 0 || column >= m_columns) {
        return;
    }
    setColumnHidden(column, width <= 0);
    if (width > 0) {
        setColumnWidth(column, width);
    }
}

// The cells are deleted along with their remembered colours, so the next use of a position starts
// from a white one. Hidden columns come back at the default width.
void GridWidget::clearGrid() {
    clearContents();
    setRowCount(kGridDesignRows);
    for (int c = 0; c < m_columns; ++c) {
        setDesignColumnWidth(c, kGridColumnWidth);
    }
    for (int r = 0; r < kGridDesignRows; ++r) {
        setRowHeight(r, kGridRowHeight);
    }
    verticalScrollBar()->setValue(0);
}

// Keeps the cells of the rows that remain and does not go below kGridDesignRows. Going from 40
// rows to 60 sets the height of rows 40 to 59.
void GridWidget::setRows(int rows) {
    const int previous = rowCount();
    setRowCount(std::max(rows, kGridDesignRows));
    for (int r = previous; r < rowCount(); ++r) {
        setRowHeight(r, kGridRowHeight);
    }
}

int GridWidget::scrollOffset() const {
    return verticalScrollBar()->value();
}

void GridWidget::paintCell(QTableWidgetItem* cell, Colour colour) const {
    const ThemeColours& theme = themeColours(m_theme);
    // Stores the colour before the theme's mapping, so a later theme change does not map an
    // already mapped colour.
    cell->setData(kProgramColourRole, static_cast<uint>(colour));
    cell->setBackground(toQColor(theme.gridCell(colour)));
    cell->setForeground(toQColor(theme.gridCellText));
}

void GridWidget::setTheme(Theme theme) {
    if (theme == m_theme) {
        return;
    }
    // Set before the loop because paintCell() reads it. Positions without a cell are skipped;
    // itemAt() paints them in this theme when they are made.
    m_theme = theme;
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < m_columns; ++c) {
            if (QTableWidgetItem* cell = item(r, c)) {
                paintCell(cell, static_cast<Colour>(cell->data(kProgramColourRole).toUInt()));
            }
        }
    }
}

bool GridWidget::viewportEvent(QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::MouseButtonRelease || type == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Adds the frame's offset: viewport point (5, 0) is reported as (6, 1).
        const QPoint at = viewport()->mapTo(this, mouse->position().toPoint());
        const int keys = static_cast<int>(mouse->modifiers().toInt());
        if (type == QEvent::MouseMove) {
            // Moves and right releases are reported even outside the viewport, as when a button is
            // held while dragging out; a left release has to end inside it.
            emit pointerMoved(at.x(), at.y(), keys);
        } else if (mouse->button() == Qt::LeftButton &&
                   viewport()->rect().contains(mouse->position().toPoint())) {
            emit leftReleased(at.x(), at.y());
        } else if (mouse->button() == Qt::RightButton) {
            emit rightReleased(at.x(), at.y(), keys);
        }
    }
    return QTableWidget::viewportEvent(event);
}

}  // namespace nivra
