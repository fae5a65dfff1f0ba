// A test database made from SD files through the engine's own calls, as the
// import job makes one.  A fixture that builds it once for its suite keeps
// the failure text and fails every test with it: a broken create, open or
// import must show as failed tests, never as skipped ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace testdb {

// What the engine said about its last failure on this session.
inline std::string EngineReason(int32_t session) {
  std::string message;
  GETENGINEMESSAGE(message, session);
  return message.empty() ? std::string("no message") : message;
}

// Connects a client of the engine; "" or what failed.
inline std::string Connect(int32_t& client) {
  int32_t version = 0;
  client = 0;
  const int32_t rc = CONNECTCLIENT(EngineInterfaceVersion, version, 0, client);
  if (rc != EngineOk || client == 0)
    return "CONNECTCLIENT failed (" + std::to_string(rc) + ")";
  return "";
}

// Creates `database` on the client, opens it and imports each SD file with
// the proposed mapping (flags 1 | 16), the report going to `report`; leaves
// it closed.  "" or which step failed, with the engine's reason.
inline std::string Build(int32_t client, const std::filesystem::path& database,
                         const std::vector<std::filesystem::path>& sdFiles,
                         const std::filesystem::path& report) {
  for (const auto& file : sdFiles)
    if (!std::filesystem::exists(file)) return "the sample file " + file.string() + " is missing";
  auto failed = [&](const char* call, int32_t rc) {
    std::string why = std::string(call) + " failed (" + std::to_string(rc) + "): " + EngineReason(client);
    CLOSEDATABASEZT(client);
    return why;
  };
  int32_t rc = CREATEDATABASEZT(database, "", "", "", "", "", 0, client);
  if (rc != 0) return failed("CREATEDATABASEZT", rc);
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  rc = OPENDATABASEZT(database, copyright, info, "", "", 0, id, attributes, client);
  if (rc < 3) return failed("OPENDATABASEZT below Edit level, got", rc);
  for (const auto& file : sdFiles) {
    std::string analysis;
    int16_t percent = 0;
    rc = ANALYSESDF(file, analysis, percent, client);
    if (rc < 0) return failed(("ANALYSESDF " + file.string()).c_str(), rc);
    int32_t problems = 0;
    HitBitmap problemBits;
    rc = UPDATESDFFILE(file, report, 1 | 16, problems, problemBits, client);
    if (rc < 0) return failed(("UPDATESDFFILE " + file.string()).c_str(), rc);
  }
  rc = CLOSEDATABASEZT(client);
  if (rc < 0) return "CLOSEDATABASEZT failed (" + std::to_string(rc) + "): " + EngineReason(client);
  return "";
}

// Build on a client of its own, freed afterwards.
inline std::string BuildAlone(const std::filesystem::path& database,
                              const std::vector<std::filesystem::path>& sdFiles,
                              const std::filesystem::path& report) {
  int32_t client = 0;
  std::string failure = Connect(client);
  if (failure.empty()) failure = Build(client, database, sdFiles, report);
  if (client) FREECLIENT(client);
  return failure;
}

}  // namespace testdb
