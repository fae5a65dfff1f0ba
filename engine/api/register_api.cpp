// Registering records from their tagged texts, and the record stamps the
// editors keep to notice a change made since they loaded a record.
#include "engine/session/call_guard.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/compound_register.h"
#include "engine/store/database.h"
#include "engine/store/record_stamp.h"
#include "engine/store/reference_register.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;

namespace {

// Registers compounds and references from edited texts and hands out the stamps that editors send
// back as expectedStamp. Both register calls check MayRegister, fill a request, pass it to the
// store and end in Finish, which turns the outcome into answer, flags, message and return code.
// The flags travel both ways: they go in with the request and are overwritten only when the store
// asks something back. The record number is likewise replaced only after a save, so after any
// other outcome the caller keeps its own.
int32_t Finish(int32_t session, const store::RegisterOutcome& o, std::string& answer,
               int32_t& flags) {
  answer = text::ToBoundary(o.answer);
  if (o.result == store::RegisterAsk) flags = o.flags;
  session::SetMessage(session, o.result == store::RegisterSaved ? std::string() : answer);
  return o.result;
}

}  // namespace

int32_t GETRECORDSTAMP(int16_t kind, int32_t number, int64_t& stamp, int32_t session) {
  stamp = 0;
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    // The range is checked before the cast to StampKind, and before the session's level, so a bad
    // kind is reported as such whatever the level.
    if (kind < 1 || kind > 3) {
      session::SetMessage(session, "Record kind " + std::to_string(kind) + " has no stamp");
      return ErrBadArgument;
    }
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    stamp = store::RecordStamp(*session::FindSession(session)->database,
                               static_cast<store::StampKind>(kind), number);
    // Stamp 0 is reserved for "no such record"; a call that returns EngineOk therefore never gives
    // 0.
    if (stamp == 0) {
      session::SetMessage(session, "No record #" + std::to_string(number));
      return ErrNotFound;
    }
    session::SetMessage(session, "");
    return EngineOk;
  });
}

int32_t REGISTERCOMPOUNDMANUAL(int32_t& compound, int32_t slot, int16_t mirrorX, int16_t mirrorY,
                               int16_t degrees, const std::string& text, std::string& answer,
                               int32_t& flags, int64_t expectedStamp, int32_t session) {
  answer.clear();
  return session::GuardedRegister(session, store::RegisterFailed, store::RegisterRefused, answer, [&]() -> int32_t {
    if (!session::MayRegister(session, answer)) return store::RegisterRefused;
    session::Session* s = session::FindSession(session);
    std::shared_ptr<draw::Drawing> structure;
    // Slot 0 registers without a drawing, and the request then carries a null structure. Any other
    // number must be a slot of this session.
    if (slot != 0) {
      int32_t error = 0;
      auto held = session::SlotDrawing(session, slot, error);
      if (!held) {
        answer = "Drawing slot " + std::to_string(slot) + " is not one of this session";
        session::SetMessage(session, answer);
        return store::RegisterRefused;
      }
      // The drawing is copied so that the orientation below changes only what is registered, not
      // the drawing the user still has in the slot.
      structure = std::make_shared<draw::Drawing>(*held);
      // Full turns without a mirror are skipped: 360 % 360 is 0. A turn of -90 leaves -90, which
      // is not 0, and is applied.
      if (mirrorX || mirrorY || degrees % 360)
        structure->applyOrientation(mirrorX ? 1 : 0, mirrorY ? 1 : 0, degrees);
    }
    store::CompoundRequest r;
    r.compound = compound;
    // The request only borrows the pointer; the shared_ptr above owns the copy and has to live
    // until RegisterCompound returns.
    r.structure = structure.get();
    r.text = text::FromBoundary(text);
    r.flags = flags;
    r.expectedStamp = expectedStamp;
    const store::RegisterOutcome o = store::RegisterCompound(*s->database, s->userKey, r);
    // For a new record this is how the caller learns its number.
    if (o.result == store::RegisterSaved) compound = o.id;
    return Finish(session, o, answer, flags);
  });
}

int32_t REGISTERREFERENCEMANUAL(int32_t& reference, const std::string& text, std::string& answer,
                                int32_t& flags, int64_t expectedStamp, int32_t session) {
  answer.clear();
  return session::GuardedRegister(session, store::RegisterFailed, store::RegisterRefused, answer, [&]() -> int32_t {
    if (!session::MayRegister(session, answer)) return store::RegisterRefused;
    session::Session* s = session::FindSession(session);
    store::ReferenceRequest r;
    r.reference = reference;
    r.text = text::FromBoundary(text);
    r.flags = flags;
    r.expectedStamp = expectedStamp;
    const store::RegisterOutcome o = store::RegisterReference(*s->database, s->userKey, r);
    // As with compounds, a refused or questioned text leaves the caller's number alone, so the
    // call can be repeated with the same arguments.
    if (o.result == store::RegisterSaved) reference = o.id;
    return Finish(session, o, answer, flags);
  });
}
