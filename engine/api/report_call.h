// The frame of the calls that write a report file: the level check, the
// long call when asked, the report replaced; a refusal is the report's only
// line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/exchange/report_file.h"
#include "engine/session/access.h"
#include "engine/session/call_guard.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/text/latin1.h"

namespace zt1::api {

// A refusal written as the report's only line.
inline int32_t RefusedWithReport(int32_t session, int32_t rc, const std::filesystem::path& reportFile) {
  std::string m;
  GETENGINEMESSAGE(m, session);
  std::string line = text::FromBoundary(m);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  if (line.empty()) line = "Another long job is running";
  exchange::ReportOnly(reportFile, line);
  return rc;
}

// A report call's frame: the level check, the long call when asked, the
// report replaced; a refusal is the report's only line.
template <class Body>
int32_t ReportCall(int32_t session, int level, bool longCall, const std::filesystem::path& reportFile, Body&& body) {
  return session::Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, level, false); rc != EngineOk)
      return RefusedWithReport(session, rc, reportFile);
    std::optional<session::LongCall> call;
    if (longCall) {
      call.emplace(session);
      if (call->begun() != EngineOk) return RefusedWithReport(session, call->begun(), reportFile);
    }
    const session::Session* s = session::FindSession(session);
    exchange::ReportFile report(reportFile, exchange::ReportFile::Replace, {},
                                s && s->database && s->database->ownerOnly());
    std::string reason;
    if (!report.open(reason)) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    const int32_t rc = body(report, call ? &*call : nullptr);
    if (call) call->finish();
    if (report.failed()) {
      session::SetMessage(session, text::ToBoundary(report.error()));
      return ErrFile;
    }
    return rc;
  });
}

}  // namespace zt1::api
