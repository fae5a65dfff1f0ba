// Deleting records and redefining properties: Master level, never on a
// session that holds its database read-only (template, import).
#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/store/record_edit.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;

namespace {

// The call's result for an outcome, with its reason as the engine message.
int32_t Answer(int32_t session, const store::EditOutcome& o) {
  // The message is set for every outcome, so a successful edit also replaces the text an earlier
  // failure left behind.
  session::SetMessage(session, text::ToBoundary(o.reason));
  switch (o.status) {
    case store::EditStatus::Done: return EngineOk;
    case store::EditStatus::NotFound: return ErrNotFound;
    case store::EditStatus::Protected: return ErrNotAllowed;
    case store::EditStatus::Refused: return ErrBadArgument;
  }
  // Reached only by a status value outside the four cases.
  return ErrFailed;
}

using Edit = store::EditOutcome (*)(store::Database&, int32_t, int32_t);

// The common path of the three deletions: the caller passes the store function, which gets the
// database, the record number and the key of the session's user.
int32_t DeleteCall(int32_t number, int32_t session, Edit edit) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    // Must come before the session and its database are dereferenced; the message is the one
    // Require left, as Answer is not reached.
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    return Answer(session, edit(*s->database, number, s->userKey));
  });
}

}  // namespace

int32_t DELETECOMPOUND(int32_t compound, int32_t session) {
  return DeleteCall(compound, session, store::DeleteCompound);
}

int32_t DELETEPROPERTY(int32_t property, int32_t session) {
  return DeleteCall(property, session, store::DeleteProperty);
}

int32_t DELETEREFERENCE(int32_t reference, int32_t session) {
  return DeleteCall(reference, session, store::DeleteReference);
}

// On success the result is the number of replacements rather than EngineOk; failures keep the
// codes that Answer gives.
int32_t REDEFINEPROPERTY(int32_t property, int32_t compound, int32_t reference,
                         const std::string& oldText, const std::string& newText, int32_t mode,
                         int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelMaster, true); rc != EngineOk)
      return rc;
    session::Session* s = session::FindSession(session);
    store::PropertyChange change;
    change.compound = compound;
    change.reference = reference;
    change.mode = mode;
    // In mode 0 the texts passed in are ignored and both fields stay empty. In other modes they
    // are converted on the way in, as Answer converts the reason on the way out.
    if (mode != 0) {
      change.oldText = text::FromBoundary(oldText);
      change.newText = text::FromBoundary(newText);
    }
    const store::EditOutcome o = store::RedefineProperty(*s->database, property, change, s->userKey);
    const int32_t rc = Answer(session, o);
    return rc == EngineOk ? o.replacements : rc;
  });
}
