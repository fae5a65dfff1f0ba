// Related records, the selection as a new list and combining lists: what
// the data display window's jobs (display_jobs.h), its dialogs and the tests
// share.
#pragma once

#include <QSize>
#include <QString>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"

class QWidget;

namespace results {

class Display;

// The look of the window's small dialogs: caption, object name, the
// screen font and the grey background.
void PrepareJobDialog(QWidget* dialog, const QString& name, const QString& caption);
// Twips in screen pixels, cut down to whole pixels.
QSize DesignedPixels(int twipsWidth, int twipsHeight);
// Window flags of those dialogs: a caption with a close box only.
inline constexpr Qt::WindowFlags JobDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint |
                                                  Qt::WindowTitleHint | Qt::WindowCloseButtonHint;


// The reason the engine gave for the last refusal in session, or a general
// text when it gave none.
QString EngineReason(int32_t session);

// The engine jobs that code 16 runs (the window's PendingExtraction).
enum ExtractionJob : int16_t {
  JobCompoundsOfProperties = 1,
  JobCompoundsOfReferences = 2,   // source: the window's UsedReferences
  JobPropertiesOfCompounds = 3,
  JobPropertiesById = 4,          // ExtractCompoundId or ExtractReferenceId
  JobPropertiesOfReferences = 5,
  JobReferencesOfCompounds = 6,
  JobReferencesOfProperties = 7,
};

// The list kind codes 22, 23 and 24 open (11, 12, 13); 0 for another code.
int16_t ExtractionTargetKind(int16_t code);

// Opens the list of kind for HitBitmap and HitCount; after a Stop the list
// is titled "(incomplete)", or "nothing found (incomplete)" is reported.
void ShowExtractionResult(int16_t kind, bool stopped);

// Empties HitBitmap over words 0 to HitCapacity (growing it to that size).
void ClearHitBitmap();

// The members of the pairs 1 to count, column by column in the order given
// (1, 2, 3), each compound once: its bit set in bits, the number of
// compounds returned.  Members of 0 and columns outside 1 to 3 add nothing.
int32_t CompoundsOfPairs(const std::vector<int32_t>& first, const std::vector<int32_t>& second,
                         const std::vector<int32_t>& third, int32_t count,
                         const std::vector<int>& columns, HitBitmap& bits);

}  // namespace results
