// The database slots: the main database, the read-only template beside it,
// a database being imported and the target of an export, each with its
// engine session, access level and record counts; the shared hit-list
// bitmap sized to the main database.
#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "engine/engine_types.h"
#include "platform/form.h"

namespace core {

enum SlotIndex : int16_t { SlotMain = 1, SlotTemplate = 2, SlotImport = 3, SlotExport = 4 };

enum AccessLevel : int16_t {
  LevelClosed = 0, LevelProtected = 1, LevelRead = 2, LevelEdit = 3, LevelMaster = 4,
};

// AttrReadOnlyFile: the file cannot be written (write-protected, or on a
// read-only disc), so nothing that changes the database is offered.
// AttrLogUnplaced: a log beside the file holds changes that cannot be told
// to be its own; a master's main open is asked whether to read them in.
enum DatabaseAttribute : int32_t {
  AttrNoPack = 0x10, AttrReadOnlyFile = 0x20, AttrPasswords = 0x200, AttrStartupImage = 0x800,
  AttrLogUnplaced = 0x1000,
};

enum OpenKind : int16_t { OpenMain = 0, OpenTemplate = 2, OpenImport = 3, OpenExport = 4 };

struct DatabaseSlot {
  QString Name;        // the path without its extension, in its own case
  QString FileName;    // the path as opened, trimmed
  QString Copyright;
  QString Info;
  int32_t DatabaseId = 0;
  int32_t Attributes = 0;
  // A typed password, held only until the open that uses it.
  QString Password;
  QString LoginName;
  int16_t SlotLevel = LevelClosed;
  int32_t CompoundCount = 0, PropertyCount = 0, ReferenceCount = 0;
};

// Index 1..4; index 0 is unused.
extern std::array<DatabaseSlot, 5> Slots;

// Sessions of slots 2, 3 and 4 (0: none held); slot 1 uses MainClient.
extern int32_t TemplateSession;
extern int32_t ImportSession;
extern int32_t ExportSession;
int32_t SessionOfSlot(int16_t slot);

// The open in progress, read by the login dialog.
extern int16_t CurrentSlot;
extern int16_t CurrentOpenKind;
extern int32_t CurrentSession;

// The shared hit list: words 0..HitCapacity.
extern ::HitBitmap HitBitmap;
extern int32_t HitCapacity;
extern int32_t HitCount;

// Opens path into the slot of kind (2, 3, 4; anything else the main slot),
// with the login dialog when the database is protected.  A refused open is
// reported with the engine's reason; a main database whose file cannot be
// written is said to be open read-only.  An open main database is closed
// only once the new file is found to open and every window that closes
// with it agrees.  False when the slot is as it was: a wrong name, a file
// that does not open, a window kept open.  Otherwise the caller reads
// Slots[slot].SlotLevel (above 1: open; below, an abandoned login closed
// what was open).
bool OpenDatabase(const QString& path, int16_t kind);
// Why the file does not open as a database, empty when it does (a
// protected one included); the slots stay as they are.  What that open did
// beside the file (a log of another file set aside) is told in a box.  A
// file that opens only once a log beside it that cannot be told to be its
// own is read in gives `offer`, where asked for, the question to put.
QString OpenRefusal(const QString& file, QString* offer = nullptr);
// A master's main open found such a log (AttrLogUnplaced): unless the user
// has answered already, asks whether to read it in (No the default), then
// reads it in and says where the file as it was is kept.  True when the
// database goes on with the log read in; otherwise the caller closes it.
bool ReadInUnplacedLog(DatabaseSlot& slot, int32_t session, bool answered);
// The message for an open the engine refused: its reason, with the file
// named when the reason does not name it.
QString OpenFailureText(const QString& file, const QString& reason);
// Re-reads the main database's counts and tells every window but sender.
void RefreshDatabaseCounts(platform::Form* sender);
// Grows HitBitmap to stay more than 1000 words above the largest count.
void EnsureHitListCapacity();

// The state of a database file that its check stands for: "<size>
// <modification time> <path>".  Empty when the file's size and time do not
// show its content: changes still in its log (WAL), or no such file.
QString FileCheckStamp(const QString& file);
// The stamp of the main database when its check began; empty while no check
// of it runs, or when its file had no stamp.
extern QString MainCheckStamp;
// Starts the engine's check of the main database just opened, unless
// CheckedDatabases shows its file unchanged since a sound check.
void CheckMainDatabase();
// The engine found the main database sound: its stamp goes first into
// CheckedDatabases, replacing an older one of the same file.
void MainDatabaseSound();

// Closes the database in the slot (its counts and level cleared); the
// session stays.
void CloseSlot(int16_t slot);

// Wipes a password text in place.
void WipePassword(QString& password);

// The login dialog, shown modally for a protected database (set by the
// program; without it a protected database stays closed).
extern std::function<void()> ShowLoginDialog;

// Hook called after a login changed slot 1 (does nothing by default).
void OnDatabaseChange();

void ResetDatabaseSlots();   // tests

}  // namespace core
