/*
 * Passes status messages and hover hints to the writers held in one function-local static; a
 * writer that is not set makes its call do nothing.
 */
#include "core/status.h"

namespace core {
namespace {
StatusLine& line() {
  static StatusLine l;
  return l;
}
QString& messageText() {
  static QString text;
  return text;
}
}  // namespace

void RegisterStatusLine(StatusLine l) { line() = std::move(l); }

void SetStatusMessage(int16_t code) { SetStatusMessage(code, QString()); }

void SetStatusMessage(int16_t code, const QString& text) {
  // Stored before the writer runs, so a writer that reads StatusMessageText() gets this message's
  // words.
  messageText() = text;
  if (line().setMessage) line().setMessage(code);
}

void ShowStatusText(const QString& text) {
  if (line().showText) line().showText(text);
}

QString StatusMessageText() { return messageText(); }

void SetStatusHint(int16_t code) {
  if (line().setHint) line().setHint(code);
}

void ShowHint(const QString& text, const ScreenRegion& region) {
  InfoTipRegion = region;
  InfoTipText = text;
  SetStatusHint(HintShow);
}

}  // namespace core
