/*
 * Runs the bookkeeping of one long call at a time for each client. The constructor claims the
 * client's running flag, setStatus publishes text and percentage in the client's record, tick
 * lends control to the window's callbacks and reports cancellation, and finish, also run by the
 * destructor, publishes the last status and releases the flag. The client is looked up by id on
 * each use instead of being kept as a pointer, since a callback may release it.
 */
#include "engine/session/long_call.h"

#include "engine/engine_types.h"
#include "engine/session/registry.h"

namespace zt1::session {
namespace {

std::function<LongCallClock::time_point()>& ClockHook() {
  static std::function<LongCallClock::time_point()> hook;
  return hook;
}

LongCallClock::time_point Now() {
  return ClockHook() ? ClockHook()() : LongCallClock::now();
}

// Cuts a Latin-1 text to at most n bytes without splitting a markup code.
std::string Cut(const std::string& text, size_t n) {
  if (text.size() <= n) return text;
  size_t end = n;
  // A cut just after a lead byte would leave half a code, so that byte goes too: with n = 100 and
  // the lead as the 100th byte, 99 bytes stay.
  if (end > 0 && text[end - 1] == Markup::Lead) --end;
  return text.substr(0, end);
}

// Runs a callback of the window; nothing it throws reaches the long call.
void RunCallback(const std::function<void()>& f) {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

std::string StatusText(const std::string& text, bool stopped) {
  if (!stopped) return Cut(text, MaxStatusCharacters);
  const std::string suffix = StoppedSuffix;
  // The suffix takes 10 bytes, which leaves 90 for the text.
  return Cut(text, MaxStatusCharacters - suffix.size()) + suffix;
}

LongCall::LongCall(int32_t session) : session_(session) {
  Session* s = FindSession(session);
  Client* c = s ? FindClient(s->client) : nullptr;
  if (!c) {
    begun_ = ErrNoSession;
    return;
  }
  if (c->longCallRunning) {
    s->message = "A long call is running; wait until it has finished";
    begun_ = ErrBusy;
    return;
  }
  // Set only once the claim succeeds; a refused call leaves begun_ nonzero, so its finish() cannot
  // clear the flag of the call already running.
  client_ = c->id;
  c->longCallRunning = true;
  c->status.clear();
  c->percent = -1;
  lastProgress_ = lastPump_ = Now();
}

LongCall::~LongCall() { finish(); }

void LongCall::setStatus(const std::string& text, int32_t percent) {
  if (!running()) return;
  // The uncut text is kept because finish() cuts it anew, shorter when the suffix is added.
  text_ = text;
  if (Client* c = FindClient(client_)) {
    c->status = StatusText(text, false);
    c->percent = percent < -1 ? -1 : (percent > 100 ? 100 : percent);
  }
}

bool LongCall::sessionGone() const { return !FindSession(session_) || !FindClient(client_); }

bool LongCall::cancelRequested() const {
  const Client* c = FindClient(client_);
  return c && c->cancelRequested;
}

bool LongCall::due() const {
  if (!running()) return false;
  const Client* c = FindClient(client_);
  if (!c) return false;
  const LongCallClock::time_point now = Now();
  return (c->target.progress && now - lastProgress_ >= ProgressInterval) ||
         (c->target.pump && now - lastPump_ >= PumpInterval);
}

bool LongCall::tick(const std::function<void()>& beforeTurn) {
  if (!running()) return false;
  if (sessionGone()) return false;
  // One reading serves both intervals. With ticks 60 and 110 ms after the start, the first runs
  // only pump, the second both.
  const LongCallClock::time_point now = Now();
  const Client* c = FindClient(client_);
  const bool progressDue = c->target.progress && now - lastProgress_ >= ProgressInterval;
  const bool pumpDue = c->target.pump && now - lastPump_ >= PumpInterval;
  if (!progressDue && !pumpDue) return !cancelRequested();
  if (beforeTurn) beforeTurn();
  if (progressDue) {
    // Stamped before the callback, so a tick made from inside it does not find progress due again.
    lastProgress_ = now;
    // A copy: the window may replace or clear its target from inside.
    const std::function<void()> progress = FindClient(client_)->target.progress;
    if (progress) RunCallback(progress);
    // The callback may have released the client; going on would dereference a null lookup below.
    if (sessionGone()) return false;
  }
  if (pumpDue) {
    lastPump_ = now;
    const std::function<void()> pump = FindClient(client_)->target.pump;
    if (pump) RunCallback(pump);
    if (sessionGone()) return false;
  }
  return !cancelRequested();
}

void LongCall::finish() {
  if (begun_ != 0 || ended_) return;
  ended_ = true;
  Client* c = FindClient(client_);
  if (!c) return;
  // Read before the request is cleared, so the suffix is right and the client's next call does not
  // start out cancelled.
  stopped_ = c->cancelRequested;
  c->status = StatusText(text_, stopped_);
  c->longCallRunning = false;
  c->cancelRequested = false;
}

void SetLongCallClockForTests(std::function<LongCallClock::time_point()> now) {
  ClockHook() = std::move(now);
}

}  // namespace zt1::session
