// The program's idle loop: Qt's event loop, plus the clearing of status
// texts after 3 s and the watching of the hint and tracked regions.  A short
// timer runs only while something is armed, and not while a modal dialog
// runs.
#pragma once

#include <QPoint>
#include <cstdint>
#include <functional>

#include "platform/form.h"
#include "core/shared_state.h"

namespace core {

enum MainLoopCode : int16_t {
  LoopRun = 0,
  LoopStop = 2,
  LoopHintShown = 3,
  LoopMessageShown = 4,
};

inline constexpr int32_t StatusTextMs = 3000;

struct MainLoopState {
  bool LoopStarted = false;
  bool LoopRunning = false;
  bool StopRequested = false;
  bool HintActive = false;
  int32_t HintDeadline = 0;
  bool MessageActive = false;
  int32_t MessageDeadline = 0;
};

// Code 0 runs the loop (unless it runs already) until code 2; codes 3 and 4
// arm the hint and message deadlines, and are ignored before the loop first
// ran.
void MainLoop(int16_t code);

const MainLoopState& LoopState();

// One pass of the checks at tick `now` with the cursor at `cursor` (screen
// pixels): expired message, expired or left hint, left tracked region.
void MainLoopPass(int32_t now, QPoint cursor);

// A window that wants to hear (code 58) when the cursor leaves a region.
void ArmTracking(platform::Form* form, const ScreenRegion& region);

// True while a deadline or a tracked region waits for the timer.
bool MainLoopArmed();
bool MainLoopTimerRunning();

// "Past": strictly later, on the wrapping 32-bit tick counter.
inline bool TickPast(int32_t now, int32_t deadline) {
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(deadline)) > 0;
}

// Tests: a fake clock and a fresh state.
void SetTickSource(std::function<int32_t()> source);
void ResetMainLoop();

}  // namespace core
