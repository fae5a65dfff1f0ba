/*
 * Keeps the clients and sessions of the process in two maps keyed by id, which the other functions
 * here search, fill and empty. A session names its client by id, so lookups go from session to
 * client through both maps. The maps own their entries, and callers get plain pointers or
 * references to them.
 */
#include "engine/session/registry.h"

#include "engine/datafile/element_file.h"

#include <vector>

namespace zt1::session {
namespace {

struct State {
  int32_t nextId = 0;
  std::map<int32_t, Client> clients;
  std::map<int32_t, Session> sessions;
};

State& state() {
  // Built on first use, so it does not depend on the order in which other static objects are set
  // up.
  static State s;
  return s;
}

}  // namespace

int32_t NewId() {
  auto& s = state();
  // Ids stay positive; a run never hands out two billion sessions.
  return ++s.nextId;
}

Client* FindClient(int32_t clientId) {
  auto& c = state().clients;
  auto it = c.find(clientId);
  return it == c.end() ? nullptr : &it->second;
}

Session* FindSession(int32_t sessionId) {
  auto& m = state().sessions;
  auto it = m.find(sessionId);
  return it == m.end() ? nullptr : &it->second;
}

Client* ClientOf(int32_t sessionId) {
  Session* s = FindSession(sessionId);
  return s ? FindClient(s->client) : nullptr;
}

Client& AddClient(int32_t mode) {
  int32_t id = NewId();
  // A std::map never moves its entries, so the returned reference survives later additions and
  // ends only when this client is erased.
  Client& c = state().clients[id];
  c.id = id;
  c.mode = mode;
  Session& s = state().sessions[id];
  s.id = id;
  s.client = id;
  return c;
}

Session& AddSession(int32_t clientId) {
  int32_t id = NewId();
  Session& s = state().sessions[id];
  s.id = id;
  s.client = clientId;
  return s;
}

std::vector<Session*> AllSessions() {
  std::vector<Session*> all;
  for (auto& [id, s] : state().sessions) all.push_back(&s);
  return all;
}

// Destroys the session together with the database object it still owns; pointers from FindSession
// or AllSessions to it dangle afterwards.
void RemoveSession(int32_t sessionId) { state().sessions.erase(sessionId); }

void RemoveClient(int32_t clientId) {
  auto& m = state().sessions;
  for (auto it = m.begin(); it != m.end();) {
    if (it->second.client == clientId)
      it = m.erase(it);
    else
      ++it;
  }
  state().clients.erase(clientId);
}

int SessionCount(int32_t clientId) {
  int n = 0;
  for (const auto& [id, s] : state().sessions)
    if (s.client == clientId) ++n;
  return n;
}

void SetMessage(int32_t sessionId, const std::string& text) {
  if (Session* s = FindSession(sessionId)) s->message = text;
}

void ResetForTests() {
  auto& s = state();
  s.clients.clear();
  s.sessions.clear();
  datafile::SetElements(nullptr);
  // The counter keeps running: ids are never reused within a run.
}

}  // namespace zt1::session
