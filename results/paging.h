// Page arithmetic, rows per page and the texts a page load derives from the
// engine's records; the window's FillPage and BuildCompoundIdBlock
// (paging.cpp) are built on them.  All but CurrentRowSettings (core's
// settings) and ReadFailure (the engine's message) work on their arguments
// alone.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "core/text_helpers.h"
#include "engine/engine_types.h"

namespace results {

// Pages of a list of total records at rows per page (an empty list has one
// page).
int32_t PageCountOf(int32_t total, int32_t rowsPerPage);

// Rows on page of pages: rowsPerPage on every page but the last, the rest
// on the last.
int32_t RowsOnPageOf(int32_t total, int32_t rowsPerPage, int32_t page);

// The record numbers of the ranks first .. first + count - 1 (counted from
// 1) among the set bits of hits in ascending order; fewer when the bitmap
// runs out.
std::vector<int32_t> RecordsFromRank(const HitBitmap& hits, int64_t first, int32_t count);

// The settings that decide the rows per page.
struct RowSettings {
  int16_t compoundRows = 3;
  int16_t propertyRows = 12;
  int16_t referenceRows = 8;
};
RowSettings CurrentRowSettings();

// Rows of a full page for the window kind, 1 to 20.
int16_t RowsPerPageOf(int16_t kind, int16_t pairColumns, const RowSettings& rows);

// Records of the window's record kind in a database with these counts.
int32_t RecordCountOf(int16_t kind, int32_t compounds, int32_t properties, int32_t references);

// "#####.000 g/mol" of a mass in thousandths: 12345 -> "12.345 g/mol",
// 123 -> ".123 g/mol".
QString FormatMass(int32_t thousandths);

// The information line of a compound row: "CAS-RN: 50-00-0 / formula",
// "CAS-RN: 50-00-0", or the formula alone (also when the CAS abbreviation
// setting is on).
QString CompoundRowInfo(int32_t cas, const QString& formula, bool casAbbreviation);

// A compound's first name (the names text up to its first Chr(127)) and its
// synonyms (the non-empty pieces after it).
QString FirstName(const QString& names);
QStringList Synonyms(const QString& names);

// The identification block of a compound and the text its structure panel
// shows instead of a drawing.
struct IdBlock {
  QStringList labels;
  QStringList values;
  QString shownNames;   // the first name, or the replacement text
};
IdBlock MakeIdBlock(int32_t number, int32_t registryNumber, const QString& names,
                    const QString& formula, int32_t cas, int32_t massThousandths,
                    int32_t structureNumber);

// An engine text as the windows show it (core/text_helpers.h).
using core::TrimEngineText;

// What a record shows in place of its texts when its read failed: the
// engine's reason for the failure (a damaged file, a closed database ...);
// empty when the read succeeded or the record is only missing or deleted.
QString ReadFailureText(int32_t result, const QString& engineMessage);
// The same for the last read of the session.
QString ReadFailure(int32_t result, int32_t session);

}  // namespace results
