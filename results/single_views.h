// Rules of the single-record views of the data display window (single
// compound, single property, single reference); the drawing itself is in
// single_views.cpp.
#pragma once

#include <QString>
#include <cstdint>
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

// The lines of a reference's display text as (label, value): split at the
// markup line breaks, each at its first markup tab; at most 40 lines.
std::vector<std::pair<QString, QString>> SplitReferenceLines(const QString& text);

// A property line of a compound's properties panel: the one-line text with
// ", ref=" and the reference label when the property cites a reference.
QString PropertyLineWithReference(const QString& text, int32_t reference,
                                  const QString& referenceLabel);

}  // namespace results
