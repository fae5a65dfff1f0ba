// The pick lists of reference fields.
#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/engine_types.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/reference_index.h"
#include "engine/text/latin1.h"

using namespace zt1;

// Fills a pick list from the reference index of the session's database, one line for each entry
// with its use count in brackets: a form "Smith" used 3 times becomes "Smith [3]". Success returns
// the number of lines, so 0 means an empty list, not an error.
int32_t REFLISTBOX(std::vector<std::string>& entries, int32_t field, int32_t maxEntries,
                   int32_t session) {
  entries.clear();
  return session::Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    // A negative maximum must be refused here, because the cast to size_t below would turn -1 into
    // a huge limit.
    if (field < 0 || field > 5 || maxEntries < 0) {
      session::SetMessage(session, "Bad reference field or entry count");
      return ErrBadArgument;
    }
    const auto found = store::ReferenceIndexEntries(*session::FindSession(session)->database, field,
                                                    static_cast<size_t>(maxEntries));
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const store::IndexEntry& e : found)
      out.push_back(text::ToBoundary(e.form) + " [" + std::to_string(e.uses) + "]");
    // The caller's list is filled only once every line has been built.
    entries = std::move(out);
    session::SetMessage(session, "");
    return static_cast<int32_t>(entries.size());
  });
}
