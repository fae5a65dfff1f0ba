// Pieces of the panels' mouse handling shared by panel_mouse.cpp and
// record_panels.cpp.
#pragma once

#include <QPixmap>
#include <QString>
#include <cstdint>

#include "core/hand_over.h"

class QWidget;

namespace core { struct DatabaseSlot; }

namespace results {

class Display;

namespace mouse {

// The window becomes the active one (its MDI frame is activated).
void TakeFocus(Display& w);

// The record counts of the window's database.
const core::DatabaseSlot& CountsOf(const Display& w);

// Starts a drag source: HandOver cleared, an item of the window's session;
// the caller fills in the item.  The drag starts from panel with icon once
// the pointer moves far enough with the button held.
core::HandOverRecord& BeginDrag(Display& w, QWidget* panel, const QPixmap& icon);
void SetPendingDrag(Display& w, QWidget* panel, const QPixmap& icon);

// Status 1 when a copy succeeded (result 1).
void Copied(int32_t result);
// Copies a marked-up text; status 1 when done.
void CopyText(const QString& text);

// A property read for an enlarged view: its full text (with the note of a
// binary item) and its reference's full text.  The read's binary item is
// released at once; nothing of the window changes.
struct PropertyView {
  QString text;
  int32_t reference = 0;
  QString referenceText;
};
PropertyView ReadPropertyView(const Display& w, int32_t property);
// The property's one-line form.
QString ShortPropertyText(const Display& w, int32_t property);
// Shows the view: the text from the top, the reference referenceGap lines
// below it as two columns.
void ShowPropertyViewOf(Display& w, const PropertyView& v, int referenceGap);
// Shows what was drawn into the enlarged view.
void ShowView(Display& w);

// Opens a single window on a record of the window's database.
void OpenOn(Display& w, int16_t kind, int32_t record);

}  // namespace mouse
}  // namespace results
