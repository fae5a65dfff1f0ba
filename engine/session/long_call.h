// Long calls of a client: status text and percentage, cancel requests and
// the progress window's callbacks.
//
// A long call runs on the window thread.  While it runs, it keeps a status
// text (at most 100 characters) and a percentage (0 to 100, -1 unknown),
// calls the registered target's progress() at most every 100 ms and pump()
// at most every 50 ms, and tests the client's cancel request between steps.
// A cancelled call returns normally with its partial result; its final
// status ends with " (stopped)".  A second long call of the same client, and
// every writing call while one runs, gets ErrBusy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace zt1::session {

using LongCallClock = std::chrono::steady_clock;

inline constexpr size_t MaxStatusCharacters = 100;
inline constexpr std::chrono::milliseconds ProgressInterval{100};
inline constexpr std::chrono::milliseconds PumpInterval{50};
inline constexpr const char* StoppedSuffix = " (stopped)";

// A status text cut to fit MaxStatusCharacters.  With stopped, the suffix
// " (stopped)" is appended after cutting the rest to make room for it.
std::string StatusText(const std::string& text, bool stopped);

class LongCall {
 public:
  // Begins a long call of the client that owns the session.  begun() tells
  // whether it did: EngineOk, ErrNoSession, or ErrBusy while another long
  // call of the client runs (reason in the session's engine message).
  explicit LongCall(int32_t session);
  // Ends the call: the final status stays readable, the cancel request is
  // cleared.
  ~LongCall();
  LongCall(const LongCall&) = delete;
  LongCall& operator=(const LongCall&) = delete;

  int32_t begun() const { return begun_; }
  bool running() const { return begun_ == 0 && !ended_; }

  // The status shown by GETSEARCHINGSTATUS while the call runs.
  void setStatus(const std::string& text, int32_t percent = -1);

  // Gives the window its turn when due: progress() every 100 ms, pump()
  // every 50 ms, only while a target is registered.  `beforeTurn` runs
  // first whenever the window is about to be called, so that the caller can
  // bring its state into a shape the window may see.  False when the call
  // should stop: a cancel was requested or the session has gone.
  bool tick(const std::function<void()>& beforeTurn = {});

  // Whether the next tick() would call the window (a target is registered
  // and progress() or pump() is due); a caller may use it to update its
  // status only when it will be shown.
  bool due() const;

  // Whether a cancel was requested (checked without calling back).
  bool cancelRequested() const;
  // The session or its client was released while the call pumped.
  bool sessionGone() const;

  // Ends the call early with its final status (" (stopped)" when a cancel
  // was seen).  The destructor does the same when this was not called.
  void finish();

 private:
  int32_t session_ = 0;
  int32_t client_ = 0;
  int32_t begun_ = 0;
  bool ended_ = false;
  bool stopped_ = false;
  std::string text_;
  LongCallClock::time_point lastProgress_, lastPump_;
};

// Test hook: the clock long calls read; empty restores the steady clock.
void SetLongCallClockForTests(std::function<LongCallClock::time_point()> now);

}  // namespace zt1::session
