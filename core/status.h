// The main window's status line as the other windows see it: a status
// message by code, and the hover hint.  The main window registers the
// writers when it loads; before that, writes do nothing.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "core/shared_state.h"

namespace core {

enum StatusMessage : int16_t {
  MsgNone = 0,
  MsgCopied = 1,
  MsgSaved = 2,
  MsgNoData = 3,
  MsgNothingToSearch = 4,
  MsgWrongDragData = 5,
  MsgNoRecords = 6,
  MsgDone = 7,
  MsgNotFound = 8,
  MsgOtherDatabase = 9,
  MsgFileDamaged = 10,
  MsgText = 11,   // the text of the last ShowStatusText
};

enum StatusHint : int16_t { HintClear = 0, HintShow = 1, HintShown = 2 };

struct StatusLine {
  std::function<void(int16_t)> setMessage;  // writes ShortMessageBar
  std::function<void(int16_t)> setHint;     // writes ShortInfoBar
  std::function<void(const QString&)> showText;   // a message of its own text
};

void RegisterStatusLine(StatusLine line);

void SetStatusMessage(int16_t code);
// Shows a message of its own where the coded messages stand, for as long.
void ShowStatusText(const QString& text);
// The same message in the window's own words, shown instead of the code's
// text (an empty text: the code's own).
void SetStatusMessage(int16_t code, const QString& text);
// The words of the message set last, empty for the code's own text.
QString StatusMessageText();
void SetStatusHint(int16_t code);
// Sets InfoTipText and InfoTipRegion, then shows the hint.
void ShowHint(const QString& text, const ScreenRegion& region);

}  // namespace core
