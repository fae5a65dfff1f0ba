#include "core/database_slots.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/about.h"
#include "core/command_channel.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace core {

std::array<DatabaseSlot, 5> Slots;
int32_t TemplateSession = 0;
int32_t ImportSession = 0;
int32_t ExportSession = 0;
int16_t CurrentSlot = 0;
int16_t CurrentOpenKind = 0;
int32_t CurrentSession = 0;
::HitBitmap HitBitmap;
int32_t HitCapacity = 0;
int32_t HitCount = 0;
std::function<void()> ShowLoginDialog;
QString MainCheckStamp;

namespace {

int32_t* sessionCell(int16_t slot) {
  switch (slot) {
    case SlotTemplate: return &TemplateSession;
    case SlotImport: return &ImportSession;
    case SlotExport: return &ExportSession;
    default: return nullptr;
  }
}

// A closed slot names no database: page headers, captions and report
// folders that read the name afterwards must not find the one closed or
// refused.
void markClosed(DatabaseSlot& s) {
  s.CompoundCount = s.PropertyCount = s.ReferenceCount = 0;
  s.SlotLevel = LevelClosed;
  s.Name.clear();
  s.FileName.clear();
}

// Why a database opened read-only: the file, or the write-protected
// folder of a file that is writable itself, where the engine can keep
// nothing beside it.
QString ReadOnlyReason(const QString& file) {
  const QString folder = QFileInfo(file).absolutePath();
  if (::access(QFile::encodeName(file).constData(), W_OK) == 0 &&
      ::access(QFile::encodeName(folder).constData(), W_OK) != 0)
    return QStringLiteral("The folder of the database is write-protected: ") + folder + CrLf +
           QStringLiteral("Make the folder writable, then open the database again to save in it.");
  return QStringLiteral("The database file is read-only: ") + file;
}

// What an open that succeeded did beside the file and tells the user (a
// log of another file set aside), as the engine gives it apart from the
// login's own text.  The question about a log that cannot be told is put
// by ReadInUnplacedLog.
void ShowOpenNotice(int32_t session, int32_t attributes) {
  if (attributes & AttrLogUnplaced) return;
  std::string notice;
  GETOPENNOTICE(notice, session);
  if (notice.empty()) return;
  CloseSplash();
  ShowMessage(platform::fromEngine(notice).trimmed());
}

bool AskReadInLog(const QString& question) {
  CloseSplash();
  return AskMessage(question, platform::MbYesNo + platform::MbIconQuestion + platform::MbDefaultButton2) ==
         platform::IdYes;
}

}  // namespace

int32_t SessionOfSlot(int16_t slot) {
  if (int32_t* cell = sessionCell(slot)) return *cell;
  return MainClient;
}

void WipePassword(QString& password) {
  password.fill(QChar(0));
  password.clear();
  password.squeeze();
}

void OnDatabaseChange() {}

void CloseSlot(int16_t slot) {
  DatabaseSlot& s = Slots[static_cast<size_t>(slot)];
  CLOSEDATABASEZT(SessionOfSlot(slot));
  markClosed(s);
}

QString OpenRefusal(const QString& file, QString* offer) {
  // The file is opened read-only on a session of its own, which goes again.
  const int32_t probe = GETSECONDARYUSERID(MainClient);
  if (probe <= 0) return {};
  std::string copyright, info, reason;
  int32_t id = 0, attributes = 0;
  const int32_t level = OPENDATABASEZT(platform::toPath(file), copyright, info, std::string(),
                                       std::string(), OpenImport, id, attributes, probe);
  // A protected file opens at level 1: its login follows.
  if (level <= LevelClosed && (attributes & AttrLogUnplaced) && offer) {
    std::string question;
    GETOPENNOTICE(question, probe);
    *offer = platform::fromEngine(question).trimmed();
  } else if (level <= LevelClosed) {
    GETENGINEMESSAGE(reason, probe);
    if (reason.empty()) reason = "The database cannot be opened";
  } else {
    // Done by this open, not the one that follows it.
    ShowOpenNotice(probe, attributes);
  }
  CLOSEDATABASEZT(probe);
  RELEASESECONDARYUSER(probe, MainClient);
  return platform::fromEngine(reason).trimmed();
}

QString OpenFailureText(const QString& file, const QString& reason) {
  const QString why = reason.trimmed();
  if (why.isEmpty()) return QStringLiteral("Cannot open the database ") + file;
  if (why.contains(file)) return why;
  return QStringLiteral("Cannot open the database ") + file + CrLf + why;
}

bool OpenDatabase(const QString& pathIn, int16_t kind) {
  const int16_t slot = (kind == OpenTemplate || kind == OpenImport || kind == OpenExport)
                           ? kind
                           : int16_t(SlotMain);
  DatabaseSlot& s = Slots[static_cast<size_t>(slot)];
  const QString path = pathIn.trimmed();

  // The name is checked before anything is closed or renewed.
  if (path.size() < 5 || !path.right(4).toLower().endsWith(QLatin1String(".0zt"))) {
    CloseSplash();
    ShowMessage(QStringLiteral("wrong database name"));
    return false;
  }

  // The main database that is open stays open, with its windows, unless
  // the new file opens and the windows agree to close.
  // A question about a log beside the new file is answered before then.
  bool readLogIn = false;
  if (s.SlotLevel != LevelClosed && slot == SlotMain) {
    QString offer;
    const QString refusal = OpenRefusal(path, &offer);
    if (!refusal.isEmpty()) {
      CloseSplash();
      ShowMessage(OpenFailureText(path, refusal));
      return false;
    }
    if (!offer.isEmpty() && !(readLogIn = AskReadInLog(offer))) return false;
    if (!QueryDatabaseClosing()) return false;
  }

  // What the slot holds is closed on the session that opened it.
  const bool wasOpen = s.SlotLevel != LevelClosed;
  if (wasOpen) {
    CLOSEDATABASEZT(SessionOfSlot(slot));
    markClosed(s);
    if (slot == SlotMain) BroadcastDatabaseClosing();
  }
  int32_t session = MainClient;
  if (int32_t* cell = sessionCell(slot)) {
    if (*cell > 0) RELEASESECONDARYUSER(*cell, MainClient);
    *cell = GETSECONDARYUSERID(MainClient);
    if (*cell < 0) *cell = 0;
    session = *cell;
  }
  CurrentSlot = slot;
  CurrentSession = session;
  CurrentOpenKind = slot == SlotMain ? int16_t(OpenMain) : kind;

  s.Name = path.left(path.size() - 4);
  s.FileName = path;

  int32_t level = LevelClosed;
  {
    platform::WaitCursor busy;
    std::string copyright, info;
    std::string password = platform::toEngine(s.Password);
    level = OPENDATABASEZT(platform::toPath(s.FileName), copyright, info,
                           platform::toEngine(s.LoginName), password, CurrentOpenKind,
                           s.DatabaseId, s.Attributes, session);
    std::fill(password.begin(), password.end(), '\0');
    WipePassword(s.Password);
    s.Copyright = platform::fromEngine(copyright).trimmed();
    s.Info = platform::fromEngine(info).trimmed();
  }
  s.SlotLevel = static_cast<int16_t>(level < 0 || level > LevelMaster ? LevelClosed : level);
  if (s.SlotLevel != LevelClosed) ShowOpenNotice(session, s.Attributes);
  if (s.SlotLevel >= LevelRead && (s.Attributes & AttrLogUnplaced) && !ReadInUnplacedLog(s, session, readLogIn)) {
    CLOSEDATABASEZT(session);
    markClosed(s);
    return wasOpen;
  }
  if (s.SlotLevel == LevelClosed) {
    // Refused: the engine's reason, read before the close below clears it.
    std::string reason;
    GETENGINEMESSAGE(reason, session);
    CloseSplash();
    ShowMessage(OpenFailureText(s.FileName, platform::fromEngine(reason)));
  }

  if (s.SlotLevel == LevelProtected) {
    CloseSplash();
    if (ShowLoginDialog) ShowLoginDialog();
  }
  if (s.SlotLevel < LevelRead) {
    // A refused open or an abandoned login leaves the slot closed.
    CLOSEDATABASEZT(session);
    markClosed(s);
    return wasOpen;
  }
  GETDATABASECOUNTS(s.CompoundCount, s.PropertyCount, s.ReferenceCount, session);
  EnsureHitListCapacity();
  if (slot != SlotMain) return true;
  CheckMainDatabase();
  if (s.Attributes & AttrReadOnlyFile) {
    CloseSplash();
    ShowMessage(QStringLiteral("The database is open read-only") + CrLf + ReadOnlyReason(s.FileName));
  }
  return true;
}

bool ReadInUnplacedLog(DatabaseSlot& slot, int32_t session, bool answered) {
  if (!answered) {
    std::string question;
    GETOPENNOTICE(question, session);
    if (!AskReadInLog(platform::fromEngine(question).trimmed())) return false;
  }
  int32_t attributes = 0;
  std::string copyright, info;
  const int32_t rc = READINLOGZT(copyright, info, attributes, session);
  std::string said;
  GETENGINEMESSAGE(said, session);
  CloseSplash();
  ShowMessage(platform::fromEngine(said).trimmed());
  if (rc != EngineOk) return false;
  slot.Attributes = attributes;
  slot.Copyright = platform::fromEngine(copyright).trimmed();
  slot.Info = platform::fromEngine(info).trimmed();
  return true;
}

QString FileCheckStamp(const QString& file) {
  namespace fs = std::filesystem;
  const fs::path p = platform::toPath(file);
  std::error_code ec;
  const uintmax_t size = fs::file_size(p, ec);
  if (ec) return {};
  const fs::file_time_type time = fs::last_write_time(p, ec);
  if (ec) return {};
  const uintmax_t logSize = fs::file_size(fs::path(p.native() + "-wal"), ec);
  if (!ec && logSize > 0) return {};
  return QString::number(size) + QLatin1Char(' ') +
         QString::number(static_cast<qint64>(time.time_since_epoch().count())) +
         QLatin1Char(' ') + file;
}

void CheckMainDatabase() {
  MainCheckStamp.clear();
  // The stamp is taken before the check reads, so that a change meanwhile
  // only makes the next open check again.
  const QString stamp = FileCheckStamp(Slots[SlotMain].FileName);
  if (!stamp.isEmpty() &&
      std::find(CheckedDatabases.begin() + 1, CheckedDatabases.end(), stamp) != CheckedDatabases.end())
    return;
  if (CHECKDATABASEZT(MainClient) == 0) MainCheckStamp = stamp;
}

void MainDatabaseSound() {
  const QString stamp = std::exchange(MainCheckStamp, QString());
  if (stamp.isEmpty()) return;
  const QString file = stamp.section(QLatin1Char(' '), 2);
  std::array<QString, 5> checked;
  checked[1] = stamp;
  size_t next = 2;
  for (size_t k = 1; k <= 4 && next <= 4; ++k)
    if (!CheckedDatabases[k].isEmpty() && CheckedDatabases[k].section(QLatin1Char(' '), 2) != file)
      checked[next++] = CheckedDatabases[k];
  CheckedDatabases = checked;
  WriteCheckedDatabases(CheckedDatabases);
}

void RefreshDatabaseCounts(platform::Form* sender) {
  DatabaseSlot& s = Slots[SlotMain];
  if (s.SlotLevel != LevelClosed) {
    GETDATABASECOUNTS(s.CompoundCount, s.PropertyCount, s.ReferenceCount, MainClient);
    EnsureHitListCapacity();
  }
  BroadcastRefresh(sender);
}

void EnsureHitListCapacity() {
  const DatabaseSlot& s = Slots[SlotMain];
  const int32_t largest = std::max({s.CompoundCount, s.PropertyCount, s.ReferenceCount, 0});
  const int32_t m = largest / 16;
  if (m + 1000 < HitCapacity) return;
  HitCapacity = m + 5000;
  HitBitmap.resize(static_cast<size_t>(HitCapacity) + 1, 0);
  BroadcastResizeHitLists();
}

void ResetDatabaseSlots() {
  for (auto& s : Slots) s = DatabaseSlot{};
  TemplateSession = ImportSession = ExportSession = 0;
  CurrentSlot = CurrentOpenKind = 0;
  CurrentSession = 0;
  HitBitmap.clear();
  HitCapacity = 0;
  HitCount = 0;
  ShowLoginDialog = nullptr;
  MainCheckStamp.clear();
}

}  // namespace core
