// Clients and sessions of the engine.  One window thread calls the engine;
// the registry is not locked.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>


#include "engine/engine_types.h"
#include "engine/store/database.h"

namespace zt1::session {

struct GraphicOptions {
  int32_t maxBondScreenMm = 10;
  int32_t maxBondPrinterMm = 10;
  bool casAbbreviation = false;
};

struct Session {
  int32_t id = 0;
  int32_t client = 0;        // id of the owning client (its main session)
  std::string message;       // reason of the last failed call
  std::string openNotice;    // what the last open did or offers beside the file
  GraphicOptions graphics;

  // The database held: open at level 2 to 4, or pending at level 1 until a
  // login succeeds.  Null with level 0 when nothing is held.
  std::unique_ptr<store::Database> database;
  int32_t level = 0;
  int16_t openKind = 0;      // of the first open of the file held
  int32_t userKey = 0;       // the user logged in (uid), 0 without a login

  // Failed logins in a row, the file they were made on and when the next
  // try on it is allowed (on the login clock).
  int32_t failedLogins = 0;
  store::FileIdentity failedFile;
  std::chrono::steady_clock::time_point nextLogin{};
};

struct Client {
  int32_t id = 0;            // equal to its main session's id
  int32_t mode = 0;
  CommandSink sink;
  ProgressTarget target;
  uint64_t targetGeneration = 0;
  bool longCallRunning = false;
  bool cancelRequested = false;
  std::string status;
  int32_t percent = -1;
};

// Session ids come from one counter and are never reused within a run.
int32_t NewId();

Client* FindClient(int32_t clientId);
Session* FindSession(int32_t sessionId);
// The client a session belongs to, or null.
Client* ClientOf(int32_t sessionId);

Client& AddClient(int32_t mode);
Session& AddSession(int32_t clientId);
// Every session of every client.
std::vector<Session*> AllSessions();
void RemoveSession(int32_t sessionId);
void RemoveClient(int32_t clientId);      // with all its sessions
int SessionCount(int32_t clientId);

// Sets the session's engine message; harmless for an unknown session.
void SetMessage(int32_t sessionId, const std::string& text);

// Forgets everything (tests).
void ResetForTests();

}  // namespace zt1::session
