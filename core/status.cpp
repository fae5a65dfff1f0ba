#include "core/status.h"

namespace core {
namespace {
StatusLine& line() {
  static StatusLine l;
  return l;
}
}  // namespace

void RegisterStatusLine(StatusLine l) { line() = std::move(l); }

void SetStatusMessage(int16_t code) {
  if (line().setMessage) line().setMessage(code);
}

void ShowStatusText(const QString& text) {
  if (line().showText) line().showText(text);
}

void SetStatusHint(int16_t code) {
  if (line().setHint) line().setHint(code);
}

void ShowHint(const QString& text, const ScreenRegion& region) {
  InfoTipRegion = region;
  InfoTipText = text;
  SetStatusHint(HintShow);
}

}  // namespace core
