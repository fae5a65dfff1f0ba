/*
 * Runs a Qt event loop and, beside it, a timer that clears expired status texts and notices when
 * the cursor leaves a watched region. MainLoop and ArmTracking set flags, updateTimer starts or
 * stops the timer to match them, and each tick runs MainLoopPass, which drops the flags that are
 * done. The timer needs both a running loop and something armed.
 */
#include "core/main_loop.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QVariant>
#include <QTimer>
#include <QWidget>

#include "core/command_channel.h"
#include "core/status.h"
#include "platform/screen.h"

namespace core {
namespace {

// Also the precision of the deadlines: a text goes at the first pass after its time, so about one
// interval late at most.
constexpr int PassIntervalMs = 50;
// Marks a modal dialog whose end the loop already watches.
constexpr const char* WatchedProperty = "mainLoopWatched";

MainLoopState& st() {
  static MainLoopState s;
  return s;
}

std::function<int32_t()>& tickSource() {
  static std::function<int32_t()> f;
  return f;
}

int32_t now() { return tickSource() ? tickSource()() : platform::TickCount(); }

// Points to the loop on the stack of MainLoop, and is null while none runs.
QEventLoop*& runningLoop() {
  static QEventLoop* loop = nullptr;
  return loop;
}

// Restarts the pass timer when the modal dialog that paused it goes away.
class ModalWatch : public QObject {
 public:
  std::function<void()> onGone;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Hide && onGone) {
      o->removeEventFilter(this);
      // Delayed until the hide has been dealt with, since the dialog may still count as the active
      // modal widget during the event.
      QTimer::singleShot(0, this, [this] { if (onGone) onGone(); });
    }
    return false;
  }
};

void updateTimer();

QTimer& timer() {
  static QTimer* t = [] {
    auto* tm = new QTimer(QCoreApplication::instance());
    tm->setInterval(PassIntervalMs);
    QObject::connect(tm, &QTimer::timeout, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        // The loop does not advance while a modal dialog runs.
        timer().stop();
        static ModalWatch* watch = new ModalWatch;
        watch->onGone = [] { updateTimer(); };
        modal->installEventFilter(watch);
        // One connection per dialog, however often it is shown.
        if (!modal->property(WatchedProperty).toBool()) {
          modal->setProperty(WatchedProperty, true);
          // Covers a dialog that is destroyed without a Hide event reaching the watch.
          QObject::connect(modal, &QObject::destroyed, watch, [] { updateTimer(); });
        }
        return;
      }
      MainLoopPass(now(), platform::CursorPos());
      updateTimer();
    });
    return tm;
  }();
  return *t;
}

void updateTimer() {
  if (!QCoreApplication::instance()) return;
  const bool want = st().LoopRunning && MainLoopArmed();
  if (want && !timer().isActive())
    timer().start();
  else if (!want && timer().isActive())
    timer().stop();
}

}  // namespace

const MainLoopState& LoopState() { return st(); }

bool MainLoopArmed() {
  return st().HintActive || st().MessageActive || TrackingActive;
}

bool MainLoopTimerRunning() { return QCoreApplication::instance() && timer().isActive(); }

void MainLoop(int16_t code) {
  MainLoopState& s = st();
  // LoopStarted stays set after the loop ends, so only codes before the very first run are
  // dropped.
  if (code != LoopRun && !s.LoopStarted) return;
  s.LoopStarted = true;
  switch (code) {
    case LoopRun: s.StopRequested = false; break;
    case LoopStop:
      s.StopRequested = true;
      // The loop ends once the current handler has returned.
      if (runningLoop()) runningLoop()->quit();
      return;
    case LoopHintShown:
      s.HintActive = true;
      // Shown at tick 10000, the hint expires at the first pass with tick 13001 or later. Showing
      // it again moves the deadline on.
      s.HintDeadline = now() + StatusTextMs;
      break;
    case LoopMessageShown:
      s.MessageActive = true;
      s.MessageDeadline = now() + StatusTextMs;
      break;
    default: break;
  }
  // A second LoopRun ends here too, so loops never nest.
  if (s.LoopRunning) {
    updateTimer();
    return;
  }
  if (code != LoopRun) return;
  s.LoopRunning = true;
  updateTimer();
  QEventLoop loop;
  runningLoop() = &loop;
  if (!s.StopRequested) loop.exec();
  runningLoop() = nullptr;
  s.LoopRunning = false;
  updateTimer();
}

void MainLoopPass(int32_t t, QPoint cursor) {
  MainLoopState& s = st();
  if (s.MessageActive && TickPast(t, s.MessageDeadline)) {
    // Flags are dropped before the call, so that anything armed during it is not wiped. The hint
    // and the tracking below do the same.
    s.MessageActive = false;
    SetStatusMessage(MsgNone);
  }
  if (s.HintActive && (TickPast(t, s.HintDeadline) || !InfoTipRegion.contains(cursor.x(), cursor.y()))) {
    s.HintActive = false;
    SetStatusHint(HintClear);
  }
  if (TrackingActive && !TrackedRegion.contains(cursor.x(), cursor.y())) {
    TrackingActive = false;
    // A tracked window that has gone meanwhile hears nothing.
    if (TrackedForm) SendCommand(TrackedForm, CmdMouseLeft);
  }
}

// There is one tracked region; a new one replaces the old, whose form is not told.
void ArmTracking(platform::Form* form, const ScreenRegion& region) {
  TrackedForm = form;
  TrackedRegion = region;
  TrackingActive = true;
  updateTimer();
}

// An empty function brings back the platform's tick counter.
void SetTickSource(std::function<int32_t()> source) { tickSource() = std::move(source); }

// The tick source is not reset here.
void ResetMainLoop() {
  st() = MainLoopState{};
  TrackingActive = false;
  TrackedForm = nullptr;
  if (QCoreApplication::instance()) timer().stop();
}

}  // namespace core
