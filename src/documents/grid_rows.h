#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/controls.h"

namespace nivra {

// Row number under a vertical pointer position: 1 is the heading row, 0 "none", and the grid
// row index is the row number minus one. y is relative to the grid's visible area and
// scrollY is how many pixels of content are scrolled out above it. A position exactly on a
// row's lower edge still belongs to that row (y = 30 is row number 1).
int rowAtY(double y, int scrollY = 0);

// Grid rows of the two lists. The notebook grid keeps row 0 for its heading and row 1 for
// the "all notebooks" entry, so notebook i (from 0) sits in row i + 2; note i sits in row
// i + 1 under the note grid's heading.
inline constexpr int kAllNotebooksRow = 1;
inline constexpr int kFirstNotebookRow = 2;
inline constexpr int kFirstNoteRow = 1;

// Rows a grid needs for its headings and every entry: never fewer than the designed 31.
int notebookGridRows(std::size_t notebookCount);
int noteGridRows(std::size_t noteCount);

// Heading of the note grid for the notes of one notebook: the name in ASCII double quotes
// followed by "下的文档" (program text).
std::string noteListHeading(std::string_view notebookName);

}  // namespace nivra
