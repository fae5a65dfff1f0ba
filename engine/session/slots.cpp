/*
 * Keeps drawings and metafile text in one store that lives as long as the process. Slots are filed
 * under the client of a session and marked with the session that owns them, so sessions of one
 * client share a numbering but cannot open each other's slots. Reading, overwriting and freeing a
 * slot share one lookup, which checks session, client, number and owner in that order. Current
 * drawings are keyed by session and metafiles by handle, so ending a client has to clean three
 * separate maps.
 */
#include "engine/session/slots.h"

#include <map>

#include "engine/draw/drawing.h"
#include "engine/engine_types.h"
#include "engine/session/registry.h"

namespace zt1::session {
namespace {

constexpr int32_t MaxSlot = 32767;

struct Slot {
  int32_t owner = 0;
  std::shared_ptr<const draw::Drawing> drawing;
};

struct ClientSlots {
  int32_t counter = 0;             // the number handed out last
  std::map<int32_t, Slot> slots;
};

struct MetafileEntry {
  std::shared_ptr<const std::string> svg;
  int32_t client = 0;              // 0: held by no client
};

struct Store {
  std::map<int32_t, ClientSlots> clients;
  std::map<int32_t, std::shared_ptr<draw::Drawing>> current;
  std::map<int32_t, MetafileEntry> metafiles;
  int32_t lastMetafile = 0;
};

Store& store() {
  static Store s;
  return s;
}

// One shared object serves slot 0 and slots stored with null; it is const because a change would
// show in all of them.
std::shared_ptr<const draw::Drawing> EmptyDrawing() {
  static const auto empty = std::make_shared<const draw::Drawing>();
  return empty;
}

// The slot entry of `slot` in the numbering of the session's client.
int32_t Find(int32_t session, int32_t slot, Slot*& found) {
  // Cleared first, so a caller may test the pointer instead of the code, as SlotDrawing does.
  found = nullptr;
  Session* s = FindSession(session);
  if (!s) return ErrNoSession;
  auto c = store().clients.find(s->client);
  if (c == store().clients.end()) return ErrNotFound;
  auto it = c->second.slots.find(slot);
  if (it == c->second.slots.end()) return ErrNotFound;
  // Reached just for sessions of the same client; a number of another client ends above as
  // ErrNotFound.
  if (it->second.owner != session) return ErrForeignSlot;
  found = &it->second;
  return EngineOk;
}

}  // namespace

int32_t NewSlot(int32_t session, std::shared_ptr<draw::Drawing> drawing) {
  Session* s = FindSession(session);
  if (!s) return ErrNoSession;
  ClientSlots& cs = store().clients[s->client];
  // This check also lets the loop below end: at least one number in 1..MaxSlot is free.
  if (static_cast<int32_t>(cs.slots.size()) >= MaxSlot) return ErrTooLarge;
  // A freed number comes back only after the counter has wrapped.
  int32_t n = cs.counter;
  // With the counter at 32767 and slots 1 and 2 in use, the loop tries 1, 2 and stops at 3.
  do {
    n = n >= MaxSlot ? 1 : n + 1;
  } while (cs.slots.count(n));
  cs.counter = n;
  Slot& slot = cs.slots[n];
  slot.owner = session;
  slot.drawing = drawing ? std::shared_ptr<const draw::Drawing>(std::move(drawing)) : EmptyDrawing();
  return n;
}

int32_t StoreSlot(int32_t session, int32_t slot, std::shared_ptr<draw::Drawing> drawing) {
  if (slot == 0) return NewSlot(session, std::move(drawing));
  Slot* found = nullptr;
  const int32_t rc = Find(session, slot, found);
  if (rc != EngineOk) return rc;
  // A reader that got the old drawing from SlotDrawing keeps it alive through its own pointer.
  found->drawing = drawing ? std::shared_ptr<const draw::Drawing>(std::move(drawing)) : EmptyDrawing();
  return slot;
}

std::shared_ptr<const draw::Drawing> SlotDrawing(int32_t session, int32_t slot, int32_t& error) {
  // Tested before slot 0, so an unknown session gets an error even for the empty drawing.
  if (!FindSession(session)) {
    error = ErrNoSession;
    return nullptr;
  }
  if (slot == 0) {
    error = EngineOk;
    return EmptyDrawing();
  }
  Slot* found = nullptr;
  error = Find(session, slot, found);
  return found ? found->drawing : nullptr;
}

int32_t FreeSlot(int32_t session, int32_t slot) {
  if (slot == 0) return EngineOk;
  Slot* found = nullptr;
  const int32_t rc = Find(session, slot, found);
  if (rc == ErrForeignSlot) return rc;
  if (rc != EngineOk) return EngineOk;   // freed, unknown or after FREECLIENT
  Session* s = FindSession(session);
  store().clients[s->client].slots.erase(slot);
  return EngineOk;
}

std::shared_ptr<draw::Drawing> CurrentDrawing(int32_t session) {
  if (!FindSession(session)) return nullptr;
  auto& cur = store().current[session];
  if (!cur) cur = std::make_shared<draw::Drawing>();
  return cur;
}

void SetCurrentDrawing(int32_t session, std::shared_ptr<draw::Drawing> drawing) {
  if (!FindSession(session)) return;
  store().current[session] = drawing ? std::move(drawing) : std::make_shared<draw::Drawing>();
}

void FreeSessionDrawings(int32_t session) {
  store().current.erase(session);
  // Walks every client instead of asking for the session's, so it works for a session no longer
  // registered. The counters stay.
  for (auto& [client, cs] : store().clients)
    for (auto it = cs.slots.begin(); it != cs.slots.end();)
      it = it->second.owner == session ? cs.slots.erase(it) : std::next(it);
}

void FreeClientDrawings(int32_t client) {
  for (Session* s : AllSessions())
    if (s->client == client) store().current.erase(s->id);
  // The counter goes too, so the client's next slot is number 1 again.
  store().clients.erase(client);
  auto& m = store().metafiles;
  for (auto it = m.begin(); it != m.end();)
    it = it->second.client == client ? m.erase(it) : std::next(it);
}

int SlotCount(int32_t client) {
  auto c = store().clients.find(client);
  return c == store().clients.end() ? 0 : static_cast<int>(c->second.slots.size());
}

int32_t NewMetafile(const std::string& svgBytes) {
  Store& s = store();
  const int32_t h = ++s.lastMetafile;
  s.metafiles[h] = {std::make_shared<const std::string>(svgBytes), 0};
  return h;
}

int32_t NewMetafileFor(int32_t session, const std::string& svgBytes) {
  const int32_t h = NewMetafile(svgBytes);
  // For an unknown session the handle is still valid but stays with client 0.
  if (Session* s = FindSession(session)) store().metafiles[h].client = s->client;
  return h;
}

std::shared_ptr<const std::string> Metafile(int32_t handle) {
  auto it = store().metafiles.find(handle);
  return it == store().metafiles.end() ? nullptr : it->second.svg;
}

void RemoveMetafile(int32_t handle) { store().metafiles.erase(handle); }

int MetafileCount() { return static_cast<int>(store().metafiles.size()); }

void ResetDrawingsForTests() {
  // lastMetafile is left alone, so an old handle cannot name a later metafile.
  Store& s = store();
  s.clients.clear();
  s.current.clear();
  s.metafiles.clear();
}

}  // namespace zt1::session
