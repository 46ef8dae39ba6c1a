/*
 * Checks the arithmetic behind the grids: the row under a position, the rows each grid needs, and
 * the GBK heading of a note list.
 */
#include "documents/grid_rows.h"

#include <gtest/gtest.h>

namespace nivra {
namespace {

struct RowCase {
    double y;
    int scrollY;
    int row;
};

// The results equal (y + scrollY) / 30 rounded up: 30.25 gives 2, and 10 + 300 gives 11. Zero or
// less means no row.
const RowCase kRows[] = {
    {0, 0, 0},  {0.5, 0, 1}, {1, 0, 1},      {30, 0, 1},   {30.25, 0, 2}, {31, 0, 2},
    {60, 0, 2}, {61, 0, 3},  {534, 0, 18},   {-15, 0, 0},  {-45, 0, -1},  {10, 300, 11},
    {0, 30, 1}, {1, 30, 2},  {534, 465, 34}, {-15, 30, 1},
};

TEST(RowAtY, MapsPositionsToRowNumbers) {
    for (const auto& c : kRows) {
        SCOPED_TRACE(testing::Message() << "y=" << c.y << " scrollY=" << c.scrollY);
        EXPECT_EQ(rowAtY(c.y, c.scrollY), c.row);
    }
}

TEST(GridRows, GrowBeyondTheDesignedRowsOnly) {
    EXPECT_EQ(notebookGridRows(0), 31);
    // 29 notebooks and two fixed rows just fill 31.
    EXPECT_EQ(notebookGridRows(29), 31);
    EXPECT_EQ(notebookGridRows(30), 32);
    EXPECT_EQ(noteGridRows(30), 31);
    EXPECT_EQ(noteGridRows(40), 41);
}

TEST(GridRows, HeadingQuotesTheNotebookName) {
    EXPECT_EQ(noteListHeading("AB"), "\"AB\"\xCF\xC2\xB5\xC4\xCE\xC4\xB5\xB5");
}

}  // namespace
}  // namespace nivra
