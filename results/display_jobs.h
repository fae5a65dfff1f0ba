// The data display window's jobs on related records, on other lists and on
// the database: extraction of related records (codes 16, 21 to 24),
// combining lists (20, 50), deleting a record (35) and modifying the
// properties of a property list (39).  The window's command handler calls
// these; each acts on the window it is given.
#pragma once

#include <cstdint>

namespace results {

class Display;

// Codes 22, 23, 24: lists the compounds, properties or references related
// to the window's records, directly or through the progress window (which
// sends 16 to the window to run the prepared job).
void RunExtraction(Display& w, int16_t code);
// Code 16: runs the job prepared in w.PendingExtraction.
void RunPendingJob(Display& w);
// Code 21: the selected hits as a new list.
void ExtractSelected(Display& w);
// Code 20: combines the list with other lists of its kind (the Combine
// dialog).
void CombineLists(Display& w);
// Code 50: merges the window's hits into HitBitmap by CombineOp (a pair
// list copies its pairs, a single window publishes its record).
void ContributeList(Display& w);
// Code 35: deletes the current record from the database, or removes it
// from the list.
void DeleteCurrentRecord(Display& w);
// Code 39: one action for every property of a property list.
void ModifyProperties(Display& w);

// Whether codes 35 and 39 apply to the window now (they test the main
// database's access level each time they are asked).
bool DeleteApplies(const Display& w);
bool ModifyApplies(const Display& w);

}  // namespace results
