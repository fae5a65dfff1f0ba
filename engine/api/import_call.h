// What the import calls share: the level they need and the way they end.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_types.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/text/latin1.h"

namespace zt1::api {

// The import calls need Edit level on a main session.
inline int32_t RequireImport(int32_t session, bool writes) {
  return session::RequireMain(session, session::LevelEdit, writes,
                              "Imports go only into the main database");
}

// The end of an import: the long call finished, then ErrNoSession for a
// session closed during it, ErrFile with the reason for an import that
// failed, else the number of records added.
inline int32_t ImportEnded(session::LongCall& call, int32_t session, bool sessionGone, bool ok,
                           const std::string& reason, int32_t added) {
  call.finish();
  if (sessionGone) return ErrNoSession;
  if (!ok) {
    session::SetMessage(session, text::ToBoundary(reason));
    return ErrFile;
  }
  session::SetMessage(session, "");
  return added;
}

}  // namespace zt1::api
