// The progress window's calls around long calls: its target, the status and
// the cancel request (the running call itself lives in session/long_call).
#include <QCoreApplication>
#include <QMetaObject>

#include "engine/engine.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"

using namespace zt1;

int32_t CANCELSEARCHADDRESS(ProgressTarget target, int32_t session) {
  try {
    session::Client* c = session::ClientOf(session);
    if (!c) return ErrNoSession;
    const bool empty = !target.jobStart && !target.progress && !target.pump;
    c->target = std::move(target);
    const uint64_t generation = ++c->targetGeneration;
    // A Stop pressed before this activation belongs to an earlier job, unless
    // the job is still running: then the pending Stop is kept.
    if (!c->longCallRunning) c->cancelRequested = false;
    if (empty || !c->target.jobStart) return EngineOk;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return EngineOk;
    const int32_t clientId = c->id;
    // The start is queued and dropped when the target has been replaced or
    // cleared before it is delivered, so a stale start never starts a job.
    QMetaObject::invokeMethod(
        app,
        [clientId, generation] {
          session::Client* cl = session::FindClient(clientId);
          if (!cl || cl->targetGeneration != generation || !cl->target.jobStart) return;
          const std::function<void()> start = cl->target.jobStart;
          try {
            start();
          } catch (...) {
          }
        },
        Qt::QueuedConnection);
    return EngineOk;
  } catch (...) {
    return ErrFailed;
  }
}

int32_t GETSEARCHINGSTATUS(std::string& text, int32_t& percent, int32_t session) {
  text.clear();
  percent = -1;
  session::Client* c = session::ClientOf(session);
  if (!c) return ErrNoSession;
  text = session::StatusText(c->status, false);
  percent = c->percent;
  return EngineOk;
}

int32_t CANCELSEARCH(int32_t session) {
  session::Client* c = session::ClientOf(session);
  if (!c) return ErrNoSession;
  c->cancelRequested = true;
  return EngineOk;
}
