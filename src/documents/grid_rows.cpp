/*
 * Maps pointer heights to row numbers and list sizes to grid row counts, and builds the note
 * grid's heading.
 */
#include "documents/grid_rows.h"

#include <algorithm>
#include <cmath>

#include "documents/program_texts.h"

namespace nivra {

int rowAtY(double y, int scrollY) {
    const double contentY = y + scrollY;
    const double rest = std::fmod(contentY, double{kGridRowHeight});
    const double rows = contentY / kGridRowHeight;
    // With rows of 30, y = 31 gives 1.03 + 1, cut to 2; y = 30 leaves no rest and stays 1.
    return static_cast<int>(std::trunc(rest > 1e-7 ? rows + 1 : rows));
}

int notebookGridRows(std::size_t notebookCount) {
    return std::max<int>(kGridDesignRows, kFirstNotebookRow + static_cast<int>(notebookCount));
}

int noteGridRows(std::size_t noteCount) {
    return std::max<int>(kGridDesignRows, kFirstNoteRow + static_cast<int>(noteCount));
}

std::string noteListHeading(std::string_view notebookName) {
    std::string heading = "\"";
    heading += notebookName;
    heading += "\"";
    // The suffix is GBK bytes, so the name must be GBK too.
    heading += texts::kNotesOfSuffix;
    return heading;
}

}  // namespace nivra
