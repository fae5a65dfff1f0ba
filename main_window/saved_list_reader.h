// Reading a saved hit-list file (written by results/saved_list.h) back into
// a new list window: the checks of the file in their order with their
// messages, the fit of a bitmap list to the main database, and the flow that
// asks the user and opens the window.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/engine_types.h"
#include "platform/form.h"

namespace mainwin {

// The list kind a file's extension gives, compared in upper case: ".ZLC" 11,
// ".ZLP" 12, ".ZLR" 13, ".ZL2" 21; 0 for any other name.
int16_t SavedListKindOf(const QString& path);

// The most bytes a valid file of the kind can hold: 1028 + 65536 for a
// bitmap, 1028 + 12 x 32767 for pairs.
qint64 SavedListSizeCap(int16_t kind);

// The main database as the reader sees it.
struct SavedListTarget {
  int32_t databaseId = 0;
  int32_t compoundCount = 0;   // pair members above it are dropped
  int32_t hitCapacity = 0;     // a bitmap gets words 0..hitCapacity
};

// What the user is told or asked, in order.  A question not answered Yes
// ends the reading.
struct SavedListStep {
  enum Kind : int8_t { Message, AskOtherDatabase };
  Kind kind = Message;
  QString text;
};

struct SavedListContents {
  std::vector<SavedListStep> steps;
  bool loadable = false;   // after the steps, a list to show
  int16_t kind = 0;
  QString title;
  // Bitmap kinds: words 0..hitCapacity, the number of records and the last
  // non-zero word.
  HitBitmap bits;
  int32_t hitCount = 0;
  int32_t lastWord = 0;
  // Pairs 1..pairCount (element 0 unused); pairThird is 0 with 2 columns.
  int16_t pairColumns = 2;
  int32_t pairCount = 0;
  std::vector<int32_t> pairFirst, pairSecond, pairThird;
};

// Reads the whole file's bytes as a saved list of the kind (from
// SavedListKindOf).  Nothing outside is read or changed.
SavedListContents ParseSavedList(int16_t kind, QByteArrayView bytes, const SavedListTarget& target);

// The fit of a loaded bitmap list (words 0..lastWord) to a database of
// recordCount records.
struct SavedListFit {
  enum Verdict : int8_t {
    Fits,             // every record lies in the database
    BeyondDatabase,   // no record does: nothing to show
    AskReduce,        // some do: offer the list cut to them
  };
  Verdict verdict = Fits;
  int32_t countWithin = 0;   // records 1..recordCount of the list (not Fits)
};
SavedListFit CheckSavedListLength(std::span<const uint16_t> bits, int32_t lastWord,
                                  int32_t recordCount);
// Clears every record above recordCount in words 0..lastWord.
void CutSavedList(std::span<uint16_t> bits, int32_t lastWord, int32_t recordCount);

// The file dialog's filter for a main database holding records of the kinds
// told.
QString SavedListOpenFilter(bool compounds, bool properties, bool references);

// Reads the saved list at path (at most its kind's size cap), tells and asks
// the user through the message boxes, and on success fills HitBitmap and
// HitCount (or the pair list) and opens a list window of the kind in a slot
// from ReserveWindowSlot, with the path as its file and the label as its
// title.  Every other ending leaves the hit list and the pair list as they
// were.  A file that cannot be read is reported once.  Returns the window,
// or null.
platform::Form* OpenSavedList(const QString& path);

}  // namespace mainwin
