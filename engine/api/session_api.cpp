// Session and connection calls.
#include <QtGlobal>

#include <RDGeneral/versions.h>
#include <sqlite3.h>

#include "engine/datafile/element_file.h"
#include "engine/engine.h"
#include "engine/session/access.h"
#include "engine/session/registry.h"
#include "engine/exchange/sdf_import.h"
#include "engine/session/slots.h"
#include "engine/store/database.h"
#include "engine/text/latin1.h"

using namespace zt1;

namespace {

// Connects and releases clients and their sessions, and reports on their state. CONNECTCLIENT
// loads the element data and adds a client; the id it hands back is what FREECLIENT,
// GETSECONDARYUSERID and RELEASESECONDARYUSER take to find that client again. The state lives in
// the session registry, so each call looks its id up afresh rather than keeping a pointer between
// calls. Teardown runs in a fixed order: the held database is closed first, then the drawings go,
// and the registry entry last.
constexpr int32_t InterfaceVersion = EngineInterfaceVersion;

// Built on the first call, so it does not depend on the Markup strings having been initialised
// before this file's statics.
const std::string& ProbeText() {
  static const std::string probe = Markup::BoldOn + "Bold" + Markup::Subscript + "suba";
  return probe;
}

}  // namespace

int32_t GETTESTSTRING(std::string& probe) {
  probe = ProbeText();
  return EngineOk;
}

// Folds the caller's value to 0 or 1: 0 stays 0, and 7 or -3 becomes 1.
int32_t GETCLIENTID(int32_t& clientId) {
  if (clientId != 0) clientId = 1;
  return EngineOk;
}

// The caller's interface version is not looked at. On failure engineVersion tells the cases apart:
// -1 when the element data did not load, 0 when something threw.
int32_t CONNECTCLIENT(int32_t /*interfaceVersion*/, int32_t& engineVersion, int32_t clientId,
                      int32_t& mainClient) {
  mainClient = 0;
  try {
    auto table = std::make_unique<datafile::ElementTable>();
    std::string reason;
    if (!datafile::Load(datafile::Location(), *table, reason)) {
      engineVersion = -1;
      return ErrFile;
    }
    // Handed over only after a complete load and before the client is added, so a failed load
    // leaves no client behind and does not touch the elements set earlier.
    datafile::SetElements(std::move(table));
    session::Client& c = session::AddClient(clientId == 0 ? 0 : 1);
    engineVersion = InterfaceVersion;
    mainClient = c.id;
    return EngineOk;
  } catch (...) {
    engineVersion = 0;
    mainClient = 0;
    return ErrFailed;
  }
}

// The sink is kept on the client, so setting it through one session replaces it for the client's
// other sessions too.
int32_t SETMESSAGEADDRESS(CommandSink sink, int32_t session) {
  session::Client* c = session::ClientOf(session);
  if (!c) return ErrNoSession;
  c->sink = std::move(sink);
  return EngineOk;
}

int32_t FREECLIENT(int32_t mainClient) {
  session::Client* c = session::FindClient(mainClient);
  if (!c) return ErrNoSession;
  // Every database of the client is committed and closed before its
  // sessions go; a failed close still gives the file up.
  for (session::Session* s : session::AllSessions()) {
    std::string reason;
    if (s->client == mainClient) session::CloseHeld(*s, reason);
  }
  session::FreeClientDrawings(mainClient);
  session::RemoveClient(mainClient);
  return EngineOk;
}

// The return value carries either the new session's id or an error code.
int32_t GETSECONDARYUSERID(int32_t mainClient) {
  session::Client* c = session::FindClient(mainClient);
  if (!c) return ErrNoSession;
  return session::AddSession(c->id).id;
}

int32_t RELEASESECONDARYUSER(int32_t session, int32_t mainClient) {
  // The client's own id is refused, since that session ends only with the whole client in
  // FREECLIENT.
  if (session == mainClient) return ErrBadArgument;
  session::Session* s = session::FindSession(session);
  if (!s || s->client != mainClient) return EngineOk;   // unknown ids are harmless
  std::string reason;
  // Must come before RemoveSession, because s is not to be used once its session has been removed.
  session::CloseHeld(*s, reason);
  exchange::DropImportState(session);
  session::FreeSessionDrawings(session);
  session::RemoveSession(session);
  return EngineOk;
}

int32_t SETGRAPHICOPTIONS(int32_t maxBondScreenMm, int32_t maxBondPrinterMm,
                          int32_t casAbbreviation, int32_t session) {
  session::Session* s = session::FindSession(session);
  if (!s) return ErrNoSession;
  // Keeps both bond lengths within 5 to 50: 3 becomes 5, 70 becomes 50.
  auto clamp = [](int32_t v) { return v < 5 ? 5 : (v > 50 ? 50 : v); };
  s->graphics.maxBondScreenMm = clamp(maxBondScreenMm);
  s->graphics.maxBondPrinterMm = clamp(maxBondPrinterMm);
  s->graphics.casAbbreviation = casAbbreviation != 0;
  s->message.clear();
  return EngineOk;
}

int32_t GETSERVERSTATUS(std::string& text, int32_t session) {
  text.clear();
  session::Client* c = session::ClientOf(session);
  if (!c) return ErrNoSession;
  std::string t;
  t += "Engine interface version " + std::to_string(InterfaceVersion) + "\r\n";
  t += "Data file " + datafile::Location().string() + "\r\n";
  t += "Client mode " + std::to_string(c->mode) + "\r\n";
  t += "Sessions of this client: " + std::to_string(session::SessionCount(c->id)) + "\r\n";
  // Indexed by openKind and level, so the order of the names matters; values outside 0 to 4 are
  // shown with the first name.
  static const char* const Kinds[] = {"main", "", "template", "import", "export"};
  static const char* const Levels[] = {"closed", "protected", "Read", "Edit", "Master"};
  for (session::Session* s : session::AllSessions()) {
    if (s->client != c->id) continue;
    t += "  Session " + std::to_string(s->id) + ": ";
    if (!s->database) {
      t += "no database\r\n";
      continue;
    }
    const int kind = s->openKind >= 0 && s->openKind <= 4 ? s->openKind : 0;
    const int level = s->level >= 0 && s->level <= 4 ? s->level : 0;
    t += text::ToBoundary(s->database->file().string()) + ", " + Kinds[kind] + ", " + Levels[level];
    // Record counts are read only for sessions with at least read level; for others the line ends
    // after the level.
    if (s->level >= session::LevelRead) {
      const store::Counts n = s->database->counts();
      t += ", " + std::to_string(n.compounds) + " compounds, " + std::to_string(n.properties) +
           " properties, " + std::to_string(n.references) + " references";
    }
    t += "\r\n";
  }
  // The slots are counted for this client, while the metafile count is taken without naming one.
  t += "Drawing slots held: " + std::to_string(session::SlotCount(c->id)) +
       ", metafile handles held: " + std::to_string(session::MetafileCount()) + "\r\n";
  t += std::string("SQLite ") + sqlite3_libversion() + ", RDKit " + RDKit::rdkitVersion +
       ", Qt " + qVersion() + "\r\n";
  text = t;
  return EngineOk;
}

// Reading does not clear the message, so it can be fetched again until another call replaces it.
int32_t GETENGINEMESSAGE(std::string& message, int32_t session) {
  message.clear();
  session::Session* s = session::FindSession(session);
  if (!s) return ErrNoSession;
  message = s->message;
  return EngineOk;
}
