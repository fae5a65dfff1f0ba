// What the main window's own files share and no other folder needs.
#pragma once

#include "core/database_slots.h"

namespace mainwin {

inline const core::DatabaseSlot& mainSlot() { return core::Slots[core::SlotMain]; }
inline const core::DatabaseSlot& templateSlot() { return core::Slots[core::SlotTemplate]; }

}  // namespace mainwin
