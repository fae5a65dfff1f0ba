// The hand-over record: the one shared description of the item being
// dragged or handed from one window to another.  A drag source clears it,
// fills it just before the drag begins and marks the drag's data as its own;
// drop targets read the record and nothing else, and take a drop only when
// it comes from a window of this program.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

class QDropEvent;
class QEvent;
class QMimeData;
class QWidget;

namespace core {

enum HandOverKind : int16_t {
  HandOverNone = 0,     // cleared; also a hand-over of numbers and a drawing only
  HandOverItem = 1,     // a record, structure, pair or graph item
  HandOverSortKey = 4,  // a sort key inside the sort-order dialog
  HandOverElement = 5,  // element symbols from the periodic table, in Text
};

struct HandOverRecord {
  int16_t Kind = HandOverNone;
  int32_t CompoundId = 0;
  int32_t PropertyId = 0;
  int32_t ReferenceId = 0;
  int32_t Drawing = 0;      // an engine drawing slot, or a stored structure's number
  int16_t DrawingKind = 0;  // 1: Drawing is a slot; else the structure kind of the compound
  int32_t PairMember1 = 0;
  int32_t PairMember2 = 0;
  int32_t PairMember3 = 0;
  int16_t GraphNumber = 0;
  int32_t Session = 0;      // the session of the item's database
  QString Text;             // element symbols, each preceded by a blank
};

extern HandOverRecord HandOver;

// Empties HandOver: Kind 0, every number 0, Text empty.
void ClearHandOverRecord();

// The MIME type a drag of this program carries.  Its data name this process,
// so that a drop from another program (or another instance) is refused.
extern const QString HandOverMimeType;

// New drag data for a drag that hands over HandOver (the caller passes it to
// QDrag, which takes it over).
QMimeData* NewHandOverMimeData();

// True when the data were made by NewHandOverMimeData in this process.
bool IsOwnHandOver(const QMimeData* data);
// True when the drag comes from a window of this program and carries its
// hand-over mark.
bool IsOwnDrop(const QDropEvent* event);

// The drag and drop events on a part of `window` that takes hand-over
// drops, for its event filter: a drag of this program over the part is
// taken when `wanted` (and the window comes to the front), any other drag
// refused; a drop of this program is taken and `drop` runs.  True when the
// event was one of these, which the filter then ends.
bool FilterOwnDrop(QEvent* event, QWidget* window, bool wanted, const std::function<void()>& drop);

}  // namespace core
