// Geometry rules of the three tables of the data display window (the
// compound table of the compound and pair lists, the property table and the
// reference table); the drawing itself is in list_views.cpp.
#pragma once

#include <cstdint>

namespace results {

// A text column for labels up to widest pixels: whole line heights with at
// least half a line to spare, (widest \ lh + 1.5) x lh rounded.
int32_t TextColumnWidth(int32_t widest, int32_t lineHeight);

// Inner height of a compound list that shows exactly one page: the strip,
// rowsPerPage rows of one label line and dataRows property lines, and the
// closing line.
int32_t CompoundTableHeight(int32_t stripHeight, int32_t rowsPerPage, int32_t dataRows,
                            int32_t dataLineHeight);

// Inner height of a property list that shows its header and rowsPerPage rows.
int32_t PropertyTableHeight(int32_t stripHeight, int32_t rowsPerPage, int32_t lineHeight);

}  // namespace results
