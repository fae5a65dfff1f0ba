/*
 * Fills the shared new-window cells first, since core::OpenWindowInSlot takes no arguments, and
 * calls it only with a slot above 0.
 */
#include "editors/single_window.h"

#include "core/hit_lists.h"
#include "core/shared_state.h"

namespace editors {

void OpenSingleWindow(int16_t kind) {
  core::NewWindowKind = kind;
  core::NewWindowSlot = core::ReserveWindowSlot(kind);
  core::NewWindowFile.clear();
  core::NewWindowTitle.clear();
  core::NewWindowSession = core::MainClient;
  if (core::NewWindowSlot > 0) core::OpenWindowInSlot();
}

}  // namespace editors
