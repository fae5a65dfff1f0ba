// The maintenance of the main database: pack, indexes, the structure check
// and its repair, the references report and the start-up image.
#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/api/report_call.h"
#include "engine/engine.h"
#include "engine/exchange/replacing_file.h"
#include "engine/exchange/report_file.h"
#include "engine/services/index_reports.h"
#include "engine/session/access.h"
#include "engine/session/call_guard.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/maintenance.h"
#include "engine/store/records.h"
#include "engine/store/sqlite.h"

using namespace zt1;
using session::Guarded;
namespace fs = std::filesystem;
using api::RefusedWithReport;
using api::ReportCall;

namespace {

// The quick check the writing maintenance calls make first: 0, or
// ErrFormat with the findings in the engine message (and the report).
int32_t SoundOrRefused(int32_t session, store::Database& db, exchange::ReportFile* report) {
  // The findings reach the caller twice: joined below a heading in the engine message, and line by
  // line in the report when there is one. In the report the verdict comes after the findings, in
  // the message before them.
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

int32_t RequireMaster(int32_t session, bool writes) {
  return session::RequireMain(session, session::LevelMaster, writes, "Maintenance works only on the main database");
}

// The status text is built only when the call says an update is due, so a pass can tick for every
// structure cheaply. With 50 of 200 done the percentage is 25; an unknown total gives -1, and a
// count that runs past the total stays at 100. The call's address is returned so that the caller
// can chain its tick, which has to happen whether or not the status changed.
session::LongCall* Ticking(session::LongCall& call, const char* what, int64_t done, int64_t total) {
  if (call.due())
    call.setStatus(std::to_string(done) + " " + what,
                   total > 0 ? static_cast<int32_t>(std::min<int64_t>(100, done * 100 / total)) : -1);
  return &call;
}

}  // namespace

int32_t PACKDATABASEZT(const fs::path& target, int32_t session) {
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    // Packing asks for no write access to the session, since its output goes to the target file.
    if (const int32_t rc = RequireMaster(session, false); rc != EngineOk) return rc;
    session::Session* s = session::FindSession(session);
    if (session::AttributesOf(*s) & session::AttrNoPack) {
      session::SetMessage(session, "This database may not be packed");
      return ErrNotAllowed;
    }
    // A path ending in a separator names a folder and has no file name, so it is refused here
    // along with an empty path.
    if (target.empty() || !target.has_filename()) {
      session::SetMessage(session, "No target file");
      return ErrBadArgument;
    }
    if (std::optional<std::string> refusal = exchange::ReplaceRefusal(target)) {
      session::SetMessage(session, "Cannot write to " + text::ToBoundary(target.string()) + "\r\n" + *refusal);
      return ErrFile;
    }
    // The target is compared by file identity and not by its path, so another spelling of the same
    // path is still recognised. The databases of all sessions are checked, not just this one,
    // because writing over any open database would destroy it. A target without a valid identity
    // skips the comparison.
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
    // The check comes last, after the cheap refusals, and before the target is written, so a
    // damaged database never replaces an earlier good copy.
    if (const int32_t rc = SoundOrRefused(session, *s->database, nullptr); rc != EngineOk) return rc;
    store::PackInto(*s->database, target);
    session::SetMessage(session, "");
    // Success is -1 here and not EngineOk, unlike the index calls below; callers must test for
    // that value.
    return -1;
  });
}

namespace {

// An index rebuilt from the records, on a file the quick check finds sound.
int32_t RebuildIndexCall(int32_t session, void (*rebuild)(store::Database&)) {
  // Both index calls share this frame and differ only in the function passed in. The soundness
  // check runs first because an index built from damaged records would be wrong too.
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
  // The order matters: the level is checked first, then the long call is begun, and only then is
  // the report opened for replacing. The two early refusals go through RefusedWithReport; a report
  // that cannot be opened can only be explained in the engine message.
  return Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t rc = RequireMaster(session, writes); rc != EngineOk)
      return RefusedWithReport(session, rc, reportFile);
    session::LongCall call(session);
    if (call.begun() != EngineOk) return RefusedWithReport(session, call.begun(), reportFile);
    store::Database& db = *session::FindSession(session)->database;
    // The report takes over the database's owner-only setting, so findings about a restricted
    // database are not written to a file with wider access.
    exchange::ReportFile report(reportFile, exchange::ReportFile::Replace, {}, db.ownerOnly());
    std::string reason;
    if (!report.open(reason)) {
      session::SetMessage(session, text::ToBoundary(reason));
      return ErrFile;
    }
    report.line(std::string(what) + " of " + db.file().string());
    // Both callbacks refer to locals of this frame, the report and the call. The body may use them
    // only until it returns and must not keep them.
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
    // Set by the pass when it ends early, so that an incomplete check is not reported as a full
    // one.
    bool stopped = false;
    const int64_t found = store::VerifyDatabase(db, line, tick, stopped);
    // The session can be closed while the pass is ticking. This test therefore comes before
    // anything that uses the session again, such as setting its message.
    if (call.sessionGone()) return ErrNoSession;
    if (stopped) report.line("Stopped before every structure was checked");
    report.line(found == 0 ? std::string("No problems found") : std::to_string(found) + " problems found");
    call.setStatus(std::to_string(found) + " problems", 100);
    call.finish();
    // The report is the product of this call, so a failed write turns even a completed check into
    // ErrFile.
    if (report.failed()) {
      session::SetMessage(session, text::ToBoundary(report.error()));
      return ErrFile;
    }
    session::SetMessage(session, "");
    // The count is 64 bits wide and the result 32. Larger counts are cut to INT32_MAX, since a
    // plain cast could yield a negative number that reads as an error code.
    return static_cast<int32_t>(std::min<int64_t>(found, INT32_MAX));
  });
}

int32_t REBUILDDATASTRUCTURE(const fs::path& reportFile, int32_t, int32_t session) {
  return StructurePassCall(session, true, reportFile, "Rebuild",
                           [&](store::Database& db, exchange::ReportFile& report,
                               session::LongCall& call, const store::FindingSink& line,
                               const store::MaintenanceTick& tick) -> int32_t {
    // The repair writes to the file, so it starts only on one that passes the quick check. The
    // report is passed along and receives the findings, which leaves the user a record of why
    // nothing was repaired.
    if (const int32_t rc = SoundOrRefused(session, db, &report); rc != EngineOk) return rc;
    bool stopped = false;
    const int64_t repairs = store::RebuildDatabase(db, line, tick, stopped);
    if (call.sessionGone()) return ErrNoSession;
    // A stopped repair returns 0, the same as a database with nothing to repair. Only the report
    // line tells the two apart.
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

// --- References index and start-up image ---------------------------------------------

int32_t REPORTREFERENCES(const fs::path& reportFile, int32_t session) {
  // The shared report frame supplies the opened report and the long call. The callback passes the
  // running count and percentage to the status, then returns the tick's answer so that the writer
  // learns whether to go on.
  return ReportCall(session, session::LevelMaster, true, reportFile,
                    [&](exchange::ReportFile& report, session::LongCall* call) -> int32_t {
                      const int32_t n = services::WriteReferenceIndex(
                          *session::FindSession(session)->database, report, [&](int32_t done, int32_t percent) {
                            call->setStatus(std::to_string(done), percent);
                            return call->tick();
                          });
                      session::SetMessage(session, "");
                      return n;
                    });
}

int32_t MAKESPLASH(const fs::path& imageFile, std::string& message, int32_t session) {
  message.clear();
  // The result is kept in a variable instead of being returned at once, because the failure text
  // is fetched afterwards, when the guard has finished and the message is set.
  const int32_t rc = Guarded(session, ErrFailed, ErrDiskFull, [&]() -> int32_t {
    if (const int32_t r = RequireMaster(session, true); r != EngineOk) return r;
    auto refuse = [&](const std::string& why, int32_t code) {
      session::SetMessage(session, text::ToBoundary(why));
      return code;
    };
    std::error_code ec;
    // The overload with an error code reports a missing or unreadable file without throwing, so
    // the reason can name the file.
    const auto size = fs::file_size(imageFile, ec);
    if (ec) return refuse("Cannot read " + imageFile.string() + ": " + ec.message(), ErrFile);
    // The limit is 20,971,520 bytes, and a file of exactly that size is accepted.
    if (size > 20u * 1024 * 1024) return refuse("The image file is larger than 20 MB", ErrTooLarge);
    QImageReader reader(QString::fromStdString(imageFile.string()));
    // The dimensions are asked for before the pixels are decoded, so a small file that declares a
    // huge picture is refused without allocating it. At the limit, 4096 x 4096 pixels of 4 bytes
    // take 64 MB. A format whose reader cannot tell the size in advance gives an invalid one and
    // is refused as well.
    const QSize dimensions = reader.size();
    if (!dimensions.isValid()) return refuse("Not an image this program reads: " + imageFile.filename().string(), ErrFormat);
    if (dimensions.width() > 4096 || dimensions.height() > 4096)
      return refuse("The image is larger than 4096 x 4096 pixels", ErrTooLarge);
    const QImage image = reader.read();
    if (image.isNull())
      return refuse("The image cannot be read: " + reader.errorString().toStdString(), ErrFormat);
    // Whatever format the file had, the image is encoded again as PNG, so the stored value has one
    // format.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return refuse("The image cannot be stored", ErrFailed);
    store::Connection& c = session::FindSession(session)->database->connection();
    store::Transaction t(c);
    // One fixed key holds the image, so a new one takes the place of the last. The bound view
    // points into the PNG buffer, which outlives the statement's run.
    store::Statement s(c, "INSERT OR REPLACE INTO meta(key, value) VALUES ('splash_png', ?1)");
    s.bindBlob(1, std::string_view(png.constData(), static_cast<size_t>(png.size()))).run();
    t.commit();
    session::SetMessage(session, "");
    return EngineOk;
  });
  if (rc != EngineOk) {
    GETENGINEMESSAGE(message, session);
    // The caller's text is limited to 200 bytes; the engine message keeps its full length.
    if (message.size() > 200) message.resize(200);
  }
  return rc;
}

// Deleting a row that is not there is no error in SQL, so the call also succeeds when no image was
// stored.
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
