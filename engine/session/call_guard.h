// The guard around every engine call: no exception leaves a call.  A failure
// leaves its reason in the session's engine message and gives the call's
// failure value, or its disk-full value when the disk is full, or
// ErrFileRemoved for an error-code call on a file removed while open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "engine/engine_types.h"
#include "engine/session/registry.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::session {

template <class Body>
int32_t Guarded(int32_t session, int32_t failValue, int32_t diskFullValue, Body&& body) noexcept {
  try {
    try {
      return std::forward<Body>(body)();
    } catch (const store::Error& e) {
      if (e.removed() || e.replaced()) {
        Session* s = FindSession(session);
        session::SetMessage(session, text::ToBoundary(s && s->database && e.removed()
                                                          ? s->database->lostNameText(e.what())
                                                          : std::string(e.what())));
        // Calls that answer with error codes tell it apart; the others
        // (flush: 0, open: a level) keep their failure value.
        return failValue < 0 ? static_cast<int32_t>(ErrFileRemoved) : failValue;
      }
      if (e.diskFull()) {
        session::SetMessage(session, "The disk is full\r\n" + text::ToBoundary(e.what()));
        return diskFullValue;
      }
      session::SetMessage(session, text::ToBoundary(e.what()));
    } catch (const std::filesystem::filesystem_error& e) {
      const std::string path = text::ToBoundary(e.path1().string());
      if (e.code() == std::errc::no_space_on_device) {
        session::SetMessage(session, "The disk is full\r\n" + path);
        return diskFullValue;
      }
      session::SetMessage(session, text::ToBoundary(e.code().message()) + ": " + path);
    } catch (const std::bad_alloc&) {
      session::SetMessage(session, "Out of memory");
    } catch (const std::exception& e) {
      session::SetMessage(session, text::ToBoundary(e.what()));
    }
  } catch (...) {
    session::SetMessage(session, "Unexpected failure");
  }
  return failValue;
}

// For the calls that register a record: a write the file refuses (it lost
// its name, was replaced or has two names) answers `refused` with the
// reason in `answer` and in the engine message, as the call's other
// refusals do; any other failure is the call's failure value.
template <class Body>
int32_t GuardedRegister(int32_t session, int32_t failValue, int32_t refused, std::string& answer, Body&& body) noexcept {
  const int32_t rc = Guarded(session, failValue, failValue, [&]() -> int32_t {
    try {
      return std::forward<Body>(body)();
    } catch (const store::Error& e) {
      if (!e.removed() && !e.replaced() && !e.linked()) throw;
      Session* s = FindSession(session);
      answer = text::ToBoundary(s && s->database && e.removed() ? s->database->lostNameText(e.what())
                                                                   : std::string(e.what()));
      session::SetMessage(session, answer);
      return refused;
    }
  });
  return rc;
}

// For calls whose disk-full answer is their plain failure.
template <class Body>
int32_t Guarded(int32_t session, int32_t failValue, Body&& body) noexcept {
  return Guarded(session, failValue, failValue, std::forward<Body>(body));
}

}  // namespace zt1::session
