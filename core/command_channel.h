// The command channel between windows: codes written into a window's command
// slot, query mode through CommandReply, and the broadcasts.
#pragma once

#include <cstdint>

#include "platform/form.h"

namespace core {

enum CommandCode : int16_t {
  CmdNone = 0,
  CmdCopyText = 1,
  CmdCopyImage = 2,
  CmdPasteMetafile = 5,
  CmdPaste = 6,
  CmdPrint = 7,
  CmdSave = 8,
  CmdImportMetafile = 9,
  CmdImportStructure = 10,
  CmdExportMetafile = 11,
  CmdExportStructure = 12,
  CmdRun = 16,
  CmdRotate = 17,
  CmdCombineLists = 20,
  CmdExtractSelected = 21,
  CmdExtractCompounds = 22,
  CmdExtractProperties = 23,
  CmdExtractReferences = 24,
  CmdRefresh = 26,
  CmdNewPropertyContext = 27,
  CmdEditRecord = 28,
  CmdNameWindow = 29,
  CmdGraph = 30,
  CmdReport = 34,
  CmdDelete = 35,
  CmdSelectAll = 36,
  CmdUnselectAll = 37,
  CmdModifyProperties = 39,
  CmdContributeList = 50,
  CmdPublishCompound = 51,
  CmdPublishProperty = 52,
  CmdPublishReference = 53,
  CmdPublishStructure = 54,
  CmdDatabaseClosing = 56,
  CmdShowsMainDatabase = 57,
  CmdMouseLeft = 58,
  CmdShowInfo = 59,
  CmdSelectStructure = 66,
  CmdResizeHitLists = 67,
  CmdLocate = 68,
  CmdShowGraphMenus = 70,
  CmdHideGraphMenus = 71,
  CmdGraphData = 80,
  // 90 and 91 come from the engine: SignalFileSound, SignalFileDamaged.
  CmdRegistryMake = 100,
  CmdRegistryRemove = 101,
  CmdInfoText = 1001,
  CmdInfoFile = 1002,
};

// Modes of the database creation dialog, kept in its slot.
enum CreateMode : int16_t {
  CmdCreateNew = 1,
  CmdCreateDescriptions = 2,
  CmdCreateConfirmPasswords = 3,
};

inline constexpr int16_t ReplyPerform = 0;
inline constexpr int16_t ReplyAsk = -1;
inline constexpr int16_t ReplyApplies = -2;

// Writes code into the target's slot; the handler runs before this returns.
void SendCommand(platform::Form* target, int16_t code);

// Asks whether code applies to the target now.  A target that does not know
// the code, or has no handler, reads as no.
bool QueryCommand(platform::Form* target, int16_t code);

// 26 to every open window but the sender, first to last.
void BroadcastRefresh(platform::Form* sender);
// 67 to every open window, first to last.
void BroadcastResizeHitLists();
// 56 from last to first; a window that answers -2 is unloaded at once.
void BroadcastDatabaseClosing();
// Before the user's command closes the main database: QueryUnload of every
// window that answers 56 with -2, last to first; false when one stays
// open, and then nothing may close.
bool QueryDatabaseClosing();
// 57 from last to first; the first window that answers is restored and
// focused, and returned.
platform::Form* BroadcastShowsMainDatabase();

}  // namespace core
