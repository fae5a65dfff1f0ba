// The process's file creation mask, for files whose mode is set by hand.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>

namespace zt1 {

namespace umask_detail {

// umask() can only be read by setting it; a file another thread makes
// between the two calls would get mode 0666.  Done once, while static
// objects are made and before any thread starts, for systems without /proc.
inline mode_t MaskAtStart() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

inline const mode_t StartMask = MaskAtStart();

// The "Umask:" line of /proc/self/status (Linux 4.7 and later); false when
// there is none.
inline bool MaskFromProc(mode_t& mask) {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  size_t used = 0;
  for (ssize_t n; used < sizeof text - 1 && (n = ::read(fd, text + used, sizeof text - 1 - used)) != 0;) {
    if (n < 0) {
      ::close(fd);
      return false;
    }
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  text[used] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (!line) return false;
  const char* p = line + 7;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '7') return false;
  mode_t value = 0;
  for (; *p >= '0' && *p <= '7'; ++p) value = (value << 3) | static_cast<mode_t>(*p - '0');
  mask = value & 0777;
  return true;
}

}  // namespace umask_detail

// The mask now, read without changing it; where the system does not tell,
// the mask the process started with.
inline mode_t ProcessUmask() {
  mode_t mask = 0;
  if (umask_detail::MaskFromProc(mask)) return mask;
  return umask_detail::StartMask;
}

}  // namespace zt1
