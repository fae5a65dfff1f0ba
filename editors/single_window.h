// The editors' way to show a record of the main database in a window of
// its own: a single-compound, single-property or single-reference window
// of the current record.
#pragma once

#include <cstdint>

namespace editors {

// Opens a window of `kind` (a core::Win* kind) on the current record of
// the main database, in the next free slot of that kind; nothing when no
// slot is free.
void OpenSingleWindow(int16_t kind);

}  // namespace editors
