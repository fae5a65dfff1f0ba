// The .azt and database imports.
#include <filesystem>

#include "engine/session/call_guard.h"
#include "engine/api/import_call.h"
#include "engine/engine.h"
#include "engine/exchange/azt_import.h"
#include "engine/exchange/database_copy.h"
#include "engine/exchange/report_file.h"
#include "engine/exchange/structure_lists.h"
#include "engine/exchange/cas_services.h"
#include <optional>
#include <QBuffer>
#include <QImageReader>
#include "engine/store/records.h"
#include "engine/store/sqlite.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/maintenance.h"
#include <algorithm>
#include <climits>
#include <vector>

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;

int32_t UPDATEAZTFILE(const fs::path& file, const fs::path& reportFile, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = api::RequireImport(session, true); rc != EngineOk) return rc;
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    session::Session* s = session::FindSession(session);
    int32_t added = 0;
    std::string reason;
    const bool ok = exchange::ImportAzt(call, *s->database, s->userKey, file, reportFile, added, reason);
    return api::ImportEnded(call, session, call.sessionGone(), ok, reason, added);
  });
}

int32_t UPDATE0ZTFILE(const fs::path& reportFile, int32_t, int32_t sourceSession, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = api::RequireImport(session, true); rc != EngineOk) return rc;
    session::Session* source = session::FindSession(sourceSession);
    if (!source || source->client != session::FindSession(session)->client) {
      session::SetMessage(session, "No database to import from");
      return ErrNoSession;
    }
    if (const int32_t rc = session::Require(sourceSession, session::LevelMaster, false); rc != EngineOk) {
      std::string m;
      GETENGINEMESSAGE(m, sourceSession);
      session::SetMessage(session, m);
      return rc;
    }
    session::Session* s = session::FindSession(session);
    if (source->database->identity() == s->database->identity() || source == s) {
      // Copying a file into itself would double every record it holds.
      exchange::ReportFile report(reportFile, exchange::ReportFile::Append);
      std::string ignored;
      if (report.open(ignored)) report.line("do not copy database in it self");
      session::SetMessage(session, "do not copy database in it self");
      return ErrExists;
    }
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    exchange::CopyOutcome outcome;
    std::string reason;
    store::Database* const held = source->database.get();
    const bool ok = exchange::CopyDatabase(call, *source->database, *s->database, s->userKey,
                                           reportFile, outcome, reason, nullptr, [sourceSession, held] {
                                             session::Session* now = session::FindSession(sourceSession);
                                             return now && now->database.get() == held;
                                           });
    return api::ImportEnded(call, session, call.sessionGone(), ok, reason, outcome.added);
  });
}

// --- Maintenance -----------------------------------------------------------------

namespace {

// The quick check the writing maintenance calls make first: 0, or
// ErrFormat with the findings in the engine message (and the report).
int32_t SoundOrRefused(int32_t session, store::Database& db, exchange::ReportFile* report) {
  std::vector<std::string> findings;
  if (store::QuickCheck(db.connection(), findings)) return EngineOk;
  std::string text = "The database file is damaged; nothing was changed";
  for (const std::string& f : findings) {
    text += "\r\n" + f;
    if (report) report->line(f);
  }
  if (report) report->line("The database file is damaged; nothing was changed");
  session::SetMessage(session, text::ToBoundary(text));
  return ErrFormat;
}

// A refusal written as the report's only line.
int32_t RefusedWithReport(int32_t session, int32_t rc, const fs::path& reportFile) {
  std::string m;
  GETENGINEMESSAGE(m, session);
  std::string line = text::FromBoundary(m);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  if (line.empty()) line = "Another long job is running";
  exchange::ReportOnly(reportFile, line);
  return rc;
}

int32_t RequireMaster(int32_t session, bool writes) {
  return session::RequireMain(session, session::LevelMaster, writes, "Maintenance works only on the main database");
}

session::LongCall* Ticking(session::LongCall& call, const char* what, int64_t done, int64_t total) {
  if (call.due())
    call.setStatus(std::to_string(done) + " " + what,
                   total > 0 ? static_cast<int32_t>(std::min<int64_t>(100, done * 100 / total)) : -1);
  return &call;
}

}  // namespace

int32_t PACKDATABASEZT(const fs::path& target, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = RequireMaster(session, false); rc != EngineOk) return rc;
    session::Session* s = session::FindSession(session);
    if (session::AttributesOf(*s) & session::AttrNoPack) {
      session::SetMessage(session, "This database may not be packed");
      return ErrNotAllowed;
    }
    if (target.empty() || !target.has_filename()) {
      session::SetMessage(session, "No target file");
      return ErrBadArgument;
    }
    const store::FileIdentity id = store::IdentityOf(target);
    if (id.valid)
      for (session::Session* other : session::AllSessions())
        if (other->database && other->database->identity() == id) {
          session::SetMessage(session, "do not copy database in it self");
          return ErrExists;
        }
    if (session::ClientOf(session) && session::ClientOf(session)->longCallRunning) {
      session::SetMessage(session, "Another long job is running");
      return ErrBusy;
    }
    if (const int32_t rc = SoundOrRefused(session, *s->database, nullptr); rc != EngineOk) return rc;
    store::PackInto(*s->database, target);
    session::SetMessage(session, "");
    return -1;
  });
}

namespace {

// An index rebuilt from the records, on a file the quick check finds sound.
int32_t RebuildIndexCall(int32_t session, void (*rebuild)(store::Database&)) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = RequireMaster(session, true); rc != EngineOk) return rc;
    store::Database& db = *session::FindSession(session)->database;
    if (const int32_t rc = SoundOrRefused(session, db, nullptr); rc != EngineOk) return rc;
    rebuild(db);
    session::SetMessage(session, "");
    return EngineOk;
  });
}

}  // namespace

int32_t CREATEINDEX(int32_t session) { return RebuildIndexCall(session, store::RebuildCompoundIndex); }

int32_t REMAKEREFSINDEX(int32_t session) {
  return RebuildIndexCall(session, store::RebuildReferenceIndex);
}

namespace {

// The frame of the structure check and its repair: Master level, a long
// call, the report replaced and headed by what is done to which file; a
// refusal is the report's only line.  `body` runs the pass with the
// report's line sink and the status ticker.
template <class Body>
int32_t StructurePassCall(int32_t session, bool writes, const fs::path& reportFile,
                          const char* what, Body&& body) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = RequireMaster(session, writes); rc != EngineOk)
      return RefusedWithReport(session, rc, reportFile);
    session::LongCall call(session);
    if (call.begun() != EngineOk) return RefusedWithReport(session, call.begun(), reportFile);
    store::Database& db = *session::FindSession(session)->database;
    exchange::ReportFile report(reportFile, exchange::ReportFile::Replace);
    std::string reason;
    if (!report.open(reason)) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    report.line(std::string(what) + " of " + db.file().string());
    const store::FindingSink line = [&](const std::string& l) { report.line(l); };
    const store::MaintenanceTick tick = [&](int64_t done, int64_t total) {
      return Ticking(call, "structures", done, total)->tick();
    };
    return body(db, report, call, line, tick);
  });
}

}  // namespace

int32_t VERIFYDATASTRUCTURE(const fs::path& reportFile, int32_t, int32_t session) {
  return StructurePassCall(session, false, reportFile, "Verification",
                           [&](store::Database& db, exchange::ReportFile& report,
                               session::LongCall& call, const store::FindingSink& line,
                               const store::MaintenanceTick& tick) -> int32_t {
    bool stopped = false;
    const int64_t found = store::VerifyDatabase(db, line, tick, stopped);
    if (call.sessionGone()) return ErrNoSession;
    if (stopped) report.line("Stopped before every structure was checked");
    report.line(found == 0 ? std::string("No problems found") : std::to_string(found) + " problems found");
    call.setStatus(std::to_string(found) + " problems", 100);
    call.finish();
    if (report.failed()) {
      session::SetMessage(session, text::ToBoundary(report.error()));
      return ErrFile;
    }
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(found, INT32_MAX));
  });
}

int32_t REBUILDDATASTRUCTURE(const fs::path& reportFile, int32_t, int32_t session) {
  return StructurePassCall(session, true, reportFile, "Rebuild",
                           [&](store::Database& db, exchange::ReportFile& report,
                               session::LongCall& call, const store::FindingSink& line,
                               const store::MaintenanceTick& tick) -> int32_t {
    if (const int32_t rc = SoundOrRefused(session, db, &report); rc != EngineOk) return rc;
    bool stopped = false;
    const int64_t repairs = store::RebuildDatabase(db, line, tick, stopped);
    if (call.sessionGone()) return ErrNoSession;
    if (stopped) {
      report.line("Stopped: nothing was changed");
      call.finish();
      session::SetMessage(session, "");
      return 0;
    }
    report.line(repairs == 0 ? std::string("Nothing to repair") : std::to_string(repairs) + " repairs made");
    call.setStatus(std::to_string(repairs) + " repairs", 100);
    call.finish();
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(repairs, INT32_MAX));
  });
}

// --- Structure lists and the comparison ---------------------------------------------

namespace {

// A report call's frame: the level check, the long call when asked, the
// report replaced; a refusal is the report's only line.
template <class Body>
int32_t ReportCall(int32_t session, int level, bool longCall, const fs::path& reportFile, Body&& body) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, level, false); rc != EngineOk)
      return RefusedWithReport(session, rc, reportFile);
    std::optional<session::LongCall> call;
    if (longCall) {
      call.emplace(session);
      if (call->begun() != EngineOk) return RefusedWithReport(session, call->begun(), reportFile);
    }
    exchange::ReportFile report(reportFile, exchange::ReportFile::Replace);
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

}  // namespace

int32_t COMPAREDATABASES(const fs::path& reportFile, int32_t flag, int32_t templateSession, int32_t session) {
  return ReportCall(session, session::LevelRead, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      if (session::Require(templateSession, session::LevelRead, false) != EngineOk) {
                        report.line("Missing access rights: Read rights are required for the template database");
                        session::SetMessage(session, "Missing access rights\r\nRead rights are required");
                        return ErrNotAllowed;
                      }
                      store::Database& main = *session::FindSession(session)->database;
                      store::Database& other = *session::FindSession(templateSession)->database;
                      const int64_t d = exchange::CompareByStructure(
                          main, other, flag != 0, [&](const std::string& l) { report.line(l); },
                          [&] { return call->tick(); });
                      session::SetMessage(session, "");
                      return static_cast<int32_t>(std::min<int64_t>(d, INT32_MAX));
                    });
}

int32_t UNIQUESTRUCTURE(const fs::path& reportFile, PairList& pairs, int32_t maxRows, int32_t session) {
  pairs.clear();
  return ReportCall(session, session::LevelMaster, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      int64_t n = 0;
                      const int32_t rows = exchange::DuplicatePairs(
                          *session::FindSession(session)->database, pairs, std::max(0, maxRows),
                          [&](const std::string& l) { report.line(l); },
                          [&] { return (++n % 256) != 0 || call->tick(); });
                      call->setStatus(std::to_string(rows), 100);
                      session::SetMessage(session, "");
                      return rows;
                    });
}

int32_t MAKESTEREOLIST(const HitBitmap& compounds, PairList& triples, int32_t maxRows, int32_t session) {
  triples.clear();
  const int32_t rc = Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t r = session::Require(session, session::LevelRead, false); r != EngineOk) return r;
    session::SetMessage(session, "");
    return exchange::StereoTriples(*session::FindSession(session)->database, compounds, triples,
                                   std::max(0, maxRows));
  });
  if (rc < 0) triples.clear();
  return rc;
}

int32_t LISTISOMERS(const fs::path& reportFile, int32_t session) {
  return ReportCall(session, session::LevelRead, false, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall*) -> int32_t {
                      const int32_t n = exchange::IsomerGroups(*session::FindSession(session)->database,
                                                               [&](const std::string& l) { report.line(l); });
                      session::SetMessage(session, "");
                      return n;
                    });
}

// --- CAS services ---------------------------------------------------------------------

int32_t MODULEVERIFYCASRN(const fs::path& reportFile, int32_t session) {
  return ReportCall(session, session::LevelRead, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      int64_t n = 0;
                      const int64_t found = exchange::VerifyCasNumbers(
                          *session::FindSession(session)->database, [&](const std::string& l) { report.line(l); },
                          [&] { return (++n % 256) != 0 || call->tick(); });
                      session::SetMessage(session, "");
                      return static_cast<int32_t>(std::min<int64_t>(found, INT32_MAX));
                    });
}

int32_t PRECOMPILECASLIST(const fs::path& listing, const fs::path& output, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (!session::FindSession(session)) return ErrNoSession;
    if (store::IdentityOf(listing).valid && store::IdentityOf(listing) == store::IdentityOf(output)) {
      session::SetMessage(session, "The output would replace the listing");
      return ErrExists;
    }
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    std::string reason;
    const int64_t n = exchange::PrecompileCasListing(listing, output, reason, [&] { return call.tick(); });
    call.finish();
    if (n < 0) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  });
}

int32_t MODULECHECKSINGLECASRN(const std::string& number, std::string& verdict, int32_t session) {
  verdict.clear();
  const int32_t rc = Guarded(session, ErrFailed, [&]() -> int32_t {
    session::Session* s = session::FindSession(session);
    if (!s) return ErrNoSession;
    store::Database* db = nullptr;
    std::string why = "No database open: compounds not searched";
    if (s->database && s->level >= session::LevelRead) db = s->database.get();
    else if (s->database) why = "Read rights are required to search the compounds";
    verdict = text::ToBoundary(exchange::CheckSingleCas(text::FromBoundary(number), db, why));
    session::SetMessage(session, "");
    return EngineOk;
  });
  if (verdict.empty()) {
    std::string m;
    GETENGINEMESSAGE(m, session);
    verdict = m.empty() ? std::string("The number could not be checked") : m;
  }
  return rc == ErrNoSession ? rc : EngineOk;
}

int32_t MODULECREATECASDR(const fs::path& source, const fs::path& reportFile, const fs::path& dataFolder,
                          int32_t session) {
  const int32_t rc = Guarded(session, -1, [&]() -> int32_t {
    if (!session::FindSession(session)) return -1;
    if (session::ClientOf(session) && session::ClientOf(session)->longCallRunning) {
      session::SetMessage(session, "Another long job is running");
      exchange::ReportOnly(reportFile, "Another long job is running");
      return -1;
    }
    exchange::ReportFile report(reportFile, exchange::ReportFile::Replace);
    std::string reason;
    if (!report.open(reason)) {
      session::SetMessage(session, text::ToBoundary(reason));
      return -1;
    }
    exchange::CompileOutcome out;
    if (!exchange::CompileCasDr(source, dataFolder, [&](const std::string& l) { report.line(l); }, out, reason)) {
      report.line(reason);
      session::SetMessage(session, text::ToBoundary(reason));
      return -1;
    }
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(out.stored, INT32_MAX));
  });
  return rc < 0 ? -1 : rc;
}

int32_t MODULEEXPORTCASDR(const fs::path& target, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (!session::FindSession(session)) return ErrNoSession;
    std::string reason;
    const int64_t n = exchange::ExportCasDr(target, reason);
    if (n < 0) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    session::SetMessage(session, "");
    return static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
  });
}

// --- References index and start-up image ---------------------------------------------

int32_t REPORTREFERENCES(const fs::path& reportFile, int32_t session) {
  return ReportCall(session, session::LevelMaster, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      store::Database& db = *session::FindSession(session)->database;
                      std::vector<int32_t> ids;
                      {
                        store::Statement s(db.connection(),
                                           "SELECT r.id FROM reference r LEFT JOIN reference_person p ON "
                                           "p.reference_id = r.id AND p.role = 0 AND p.position = 0 "
                                           "WHERE r.deleted = 0 ORDER BY p.index_form IS NULL, p.index_form, r.id");
                        while (s.step()) ids.push_back(static_cast<int32_t>(s.integer(0)));
                      }
                      report.line("Label\tAuthors\tSource\tKeywords");
                      int32_t n = 0;
                      for (int32_t id : ids) {
                        store::ReferenceRow row;
                        if (!store::ReadReference(db, id, row) || row.deleted) continue;
                        const std::string shortForm = text::FromBoundary(store::ReferenceText(row, store::ReadOneLine, false));
                        const size_t cut = shortForm.find('\x7F');
                        std::string keywords;
                        for (const std::string& k : row.keywords) keywords += (keywords.empty() ? "" : "; ") + k;
                        report.line(store::Label(id) + "\t" + shortForm.substr(0, cut) + "\t" +
                                    (cut == std::string::npos ? std::string() : shortForm.substr(cut + 1)) + "\t" +
                                    keywords);
                        ++n;
                        if ((n % 256) == 0) {
                          call->setStatus(std::to_string(n), static_cast<int32_t>(n * 100LL / ids.size()));
                          if (!call->tick()) {
                            report.line("Stopped after " + std::to_string(n) + " references");
                            break;
                          }
                        }
                      }
                      if (n == 0) report.line("no references");
                      session::SetMessage(session, "");
                      return n;
                    });
}

int32_t MAKESPLASH(const fs::path& imageFile, std::string& message, int32_t session) {
  message.clear();
  const int32_t rc = Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t r = RequireMaster(session, true); r != EngineOk) return r;
    auto refuse = [&](const std::string& why, int32_t code) {
      session::SetMessage(session, text::ToBoundary(why));
      return code;
    };
    std::error_code ec;
    const auto size = fs::file_size(imageFile, ec);
    if (ec) return refuse("Cannot read " + imageFile.string() + ": " + ec.message(), ErrFile);
    if (size > 20u * 1024 * 1024) return refuse("The image file is larger than 20 MB", ErrTooLarge);
    QImageReader reader(QString::fromStdString(imageFile.string()));
    const QSize dimensions = reader.size();
    if (!dimensions.isValid()) return refuse("Not an image this program reads: " + imageFile.filename().string(), ErrFormat);
    if (dimensions.width() > 4096 || dimensions.height() > 4096)
      return refuse("The image is larger than 4096 x 4096 pixels", ErrTooLarge);
    const QImage image = reader.read();
    if (image.isNull())
      return refuse("The image cannot be read: " + reader.errorString().toStdString(), ErrFormat);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return refuse("The image cannot be stored", ErrFailed);
    store::Connection& c = session::FindSession(session)->database->connection();
    store::Transaction t(c);
    store::Statement s(c, "INSERT OR REPLACE INTO meta(key, value) VALUES ('splash_png', ?1)");
    s.bindBlob(1, std::string_view(png.constData(), static_cast<size_t>(png.size()))).run();
    t.commit();
    session::SetMessage(session, "");
    return EngineOk;
  });
  if (rc != EngineOk) {
    GETENGINEMESSAGE(message, session);
    if (message.size() > 200) message.resize(200);
  }
  return rc;
}

int32_t REMOVESPLASH(int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t r = RequireMaster(session, true); r != EngineOk) return r;
    store::Connection& c = session::FindSession(session)->database->connection();
    store::Transaction t(c);
    c.exec("DELETE FROM meta WHERE key = 'splash_png'");
    t.commit();
    session::SetMessage(session, "");
    return EngineOk;
  });
}
