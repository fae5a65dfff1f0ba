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
      if (e.removed()) {
        session::SetMessage(session, text::ToBoundary(e.what()));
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

// For calls whose disk-full answer is their plain failure.
template <class Body>
int32_t Guarded(int32_t session, int32_t failValue, Body&& body) noexcept {
  return Guarded(session, failValue, failValue, std::forward<Body>(body));
}

}  // namespace zt1::session
