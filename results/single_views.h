// Rules of the single-record views of the data display window (single
// compound, single property, single reference); the drawing itself is in
// single_views.cpp.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace results {

// Heights of the identification block, the properties panel and the
// references panel of a single compound window, for the available height
// (inner height less the strip, plus the two overlapping pixels) and
// identification lines of lineHeight pixels.
struct SingleCompoundHeights {
  int32_t block = 0;
  int32_t properties = 0;
  int32_t references = 0;
};
SingleCompoundHeights SingleCompoundLayout(int32_t available, int32_t idLines, int32_t lineHeight);

// Identification lines that fit a block of the given height.
int32_t IdLinesFitting(int32_t blockHeight, int32_t lineHeight);

// The lines of a record's display text (a reference, a property) as
// (label, value): split at the markup line breaks, each at its first markup
// tab; a line without a tab is all label.  At most maxLines lines (by
// default the 40 of the reference panel's labels).
std::vector<std::pair<QString, QString>> SplitFieldLines(const QString& text, size_t maxLines = 40);

// The scroll range of a text panel that is innerHeight high, for field
// lines whose drawing ends at bottom (from the top 2): the lines of lineHeight
// hidden below it, 0 when all fit.
int32_t FieldLinesScrollRange(int32_t bottom, int32_t innerHeight, int32_t lineHeight);

// The x where the values of field lines start: past the widest label that has
// a value, in whole line heights, but at most two fifths of the panel so
// that the values keep room.
int32_t FieldValueColumn(int32_t widestLabel, int32_t lineHeight, int32_t panelWidth);

// A label cut to maxWidth (as measure gives widths) with "..." at its end;
// the label itself when it fits.  Labels with markup are left whole.
QString ShortenedLabel(const QString& label, int32_t maxWidth,
                       const std::function<int32_t(const QString&)>& measure);

// A property line of a compound's properties panel: the one-line text with
// ", ref=" and the reference label when the property cites a reference.
QString PropertyLineWithReference(const QString& text, int32_t reference,
                                  const QString& referenceLabel);

}  // namespace results
