// The compound preview and the reference view of the property editor and of
// the modify-properties dialog: a compound shown by its structure, else its
// first name or CAS number; a reference as label and value columns.
#pragma once

#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QLineEdit;

namespace core { class PictureBox; }

namespace editors {

// The lines a reference text shows, here and in the data display.
inline constexpr int MaxReferenceLines = 40;

struct CompoundShown {
  int32_t number = 0;            // 0 when the number named no compound
  int16_t structureKind = 0;
  int32_t structureNumber = 0;
  QString label;                 // for the compound box; empty for none
  QString text;                  // what was written instead of a structure
};
// The compound the label typed into the box names, 0 for none; a label
// that names none is cleared from the box.
int32_t EnteredCompound(QLineEdit* box);
// Shows compound `number` (of `count` compounds) in the box.
CompoundShown ShowCompound(core::PictureBox& box, int32_t number, int32_t count, int32_t session);
// What a compound without structure shows: its first name, else "CAS-RN: "
// and the number; empty for nothing.
QString CompoundStandIn(const std::string& names, int32_t structureNumber, int32_t cas);
// Where that text starts in a box of the inner size: centred, at least 2
// from the left, from half the height down.
std::pair<int32_t, int32_t> StandInPlace(int32_t width, int32_t height, int32_t textWidth);

// The lines of a reference's display text: label and value parts, at most
// MaxReferenceLines.
std::vector<std::pair<QString, QString>> ReferenceLines(const QString& text);
// The value column of labels up to widest pixels wide with lines of
// lineHeight: whole line heights past the widest label, plus 2.
int32_t ValueColumnX(int32_t widest, int32_t lineHeight);

struct ReferenceShown {
  int32_t number = 0;    // 0 when the number named no reference
  QString label;
};
// Draws reference `number` (of `count`) into the box as label and value
// columns, in pixels.
ReferenceShown ShowReferenceIn(core::PictureBox& box, int32_t number, int32_t count, int32_t session);

}  // namespace editors
