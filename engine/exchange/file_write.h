// Writing a whole buffer to a file descriptor, as the report, AZT and
// replacing files do.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace zt1::exchange {

// Writes every byte, again after a signal cut a write short; false with
// errno set when a write fails.
inline bool WriteFully(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zt1::exchange
