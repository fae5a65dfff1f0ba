// Current drawings, drawing slots and metafile handles.
//
// Every session has one current drawing.  Slots are numbered 1..32767 from
// one counter per client and owned by the session that received them; slot 0
// is the empty drawing.  Metafile handles are process-wide, from 1, never
// reused within a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zt1::draw { class Drawing; }

namespace zt1::session {

// A new slot of `session` holding `drawing` (null = an empty drawing).
// Result: the slot (>= 1), ErrNoSession, or ErrTooLarge when every number of
// the client is in use.
int32_t NewSlot(int32_t session, std::shared_ptr<draw::Drawing> drawing);

// Overwrites a slot the session owns (0 allocates a new one).  Result: the
// slot, or a negative error (ErrForeignSlot, ErrNotFound, ErrNoSession).
int32_t StoreSlot(int32_t session, int32_t slot, std::shared_ptr<draw::Drawing> drawing);

// The drawing of a slot the session owns; slot 0 gives an empty drawing.
// `error` receives 0, ErrForeignSlot, ErrNotFound or ErrNoSession; the
// result is null on an error.  The drawing is shared: copy before changing.
std::shared_ptr<const draw::Drawing> SlotDrawing(int32_t session, int32_t slot, int32_t& error);

// Frees a slot.  0, freed and unknown slots: 0.  A slot of another session:
// ErrForeignSlot.
int32_t FreeSlot(int32_t session, int32_t slot);

// The current drawing of a session (never null for a known session; an
// empty drawing at first).  Null for an unknown session.
std::shared_ptr<draw::Drawing> CurrentDrawing(int32_t session);
void SetCurrentDrawing(int32_t session, std::shared_ptr<draw::Drawing> drawing);

// Releases everything a session holds (slots, current drawing).
void FreeSessionDrawings(int32_t session);
// Releases everything of every session of a client, and the metafile
// handles the client received through NewMetafileFor.
void FreeClientDrawings(int32_t client);

// Number of slots held by the sessions of a client.
int SlotCount(int32_t client);

// A new metafile handle holding SVG bytes (>= 1).
int32_t NewMetafile(const std::string& svgBytes);
// The same, recorded as received by the client of `session`, so FREECLIENT
// releases it.
int32_t NewMetafileFor(int32_t session, const std::string& svgBytes);
// The SVG bytes of a handle, or null.
std::shared_ptr<const std::string> Metafile(int32_t handle);
// Harmless for 0 and unknown handles.
void RemoveMetafile(int32_t handle);
int MetafileCount();

// Forgets all drawings, slots and handles (tests).  Handle numbers keep
// counting.
void ResetDrawingsForTests();

}  // namespace zt1::session
