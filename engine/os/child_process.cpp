/*
 * Starts a program with its input taken from a descriptor, reads its two output streams through
 * pipes, and turns the way it ended into a bool and a reason. The two public entry points differ
 * only in how they make that input, an opened file or a file in memory, and hand it as a callback
 * to RunWithInput. That function finds the program, prepares everything, forks, then polls both
 * pipes in short turns while it checks the limits, and finally reads the exit status. A descriptor
 * of -1 means closed, and the loop steers by it.
 */
#include "engine/os/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zt1::os {
namespace fs = std::filesystem;

namespace {

bool Executable(const fs::path& p) {
  struct stat st {};
  // The test for a regular file is needed because a directory with search permission also passes
  // access() with X_OK.
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  // The -1 makes a second call harmless, and poll() ignores an entry with a negative descriptor.
  fd = -1;
}

// Reads what is there; false at the end of the stream.
bool Drain(int fd, std::string& into, size_t cap, bool& overflow) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const size_t room = into.size() < cap ? cap - into.size() : 0;
      // Filling `into` to exactly `cap` is no overflow; the first byte beyond it is. Reading goes
      // on and the excess is dropped, so with a cap of 10 and 8 bytes held, a read of 5 keeps 2
      // and sets the flag.
      if (static_cast<size_t>(n) > room) overflow = true;
      into.append(buffer, std::min(static_cast<size_t>(n), room));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Relies on the descriptor being non-blocking: an empty pipe ends the call here instead of
    // hanging it. Other errors count as the end of the stream.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

std::string FirstLine(const std::string& text) {
  // Rulers and banner marks are skipped along with blanks, across lines: "====\n* bad input\nmore"
  // gives "bad input".
  size_t a = text.find_first_not_of(" \t\r\n=*");
  if (a == std::string::npos) return {};
  size_t e = text.find_first_of("\r\n", a);
  std::string line = text.substr(a, e == std::string::npos ? std::string::npos : e - a);
  if (line.size() > 200) line.resize(200);
  return line;
}

}  // namespace

fs::path FindOnPath(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return Executable(name) ? fs::path(name) : fs::path();
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string dirs = path;
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    const std::string dir = dirs.substr(at, colon - at);
    // An empty entry would mean the working directory; it is not searched.
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      if (Executable(candidate)) return candidate;
    }
    // When the last entry was taken, `colon` is dirs.size(), so this moves `at` past the end and
    // stops the loop.
    at = colon + 1;
  }
  return {};
}

namespace {

// RunChild with its standard input from the descriptor `open` gives once
// the program is found (-1 with a reason: nothing is run); it is closed.
bool RunWithInput(const std::string& program, const std::vector<std::string>& args,
                  const std::function<int(std::string&)>& open, const ChildLimits& limits,
                  const std::function<bool()>& keepGoing, std::string& out, std::string& reason) {
  out.clear();
  reason.clear();
  const fs::path exe = FindOnPath(program);
  if (exe.empty()) {
    reason = program + " was not found on PATH";
    return false;
  }
  // Opened only now, so a program that is not found is reported before any trouble with its input.
  // From here on each early return has to close `in`.
  int in = open(reason);
  if (in < 0) return false;
  // Starting at -1 lets the clean-up below run over all four even when the first pipe2() failed.
  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  // Close-on-exec keeps these ends out of programs that other threads start meanwhile; dup2()
  // gives the child copies on 0 to 2 without that flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    reason = std::string("no pipe for ") + program + ": " + std::strerror(errno);
    CloseFd(in);
    for (int* fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1]}) CloseFd(*fd);
    return false;
  }
  // Everything the child needs is made before the fork: between fork and
  // exec a threaded parent's child may only make async-signal-safe calls.
  const std::string exePath = exe.string();
  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argStrings, which must not change from here until the exec.
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const rlimit memory{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
  const rlimit noCore{0, 0};

  // The child puts the pipes on 0 to 2, closes all descriptors above them and sets its limits on
  // itself alone. If execv() returns, _exit(127) leaves without running the parent's exit
  // handlers, and the parent sees exit code 127.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(outPipe[1], 1);
    ::dup2(errPipe[1], 2);
    ::close_range(3, ~0U, 0);
    ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execv(exePath.c_str(), argv.data());
    ::_exit(127);
  }
  CloseFd(in);
  // While the parent held a write end itself, the pipes would never report the end of their
  // streams.
  CloseFd(outPipe[1]);
  CloseFd(errPipe[1]);
  if (pid < 0) {
    reason = std::string("cannot start ") + program + ": " + std::strerror(errno);
    CloseFd(outPipe[0]);
    CloseFd(errPipe[0]);
    return false;
  }
  ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.time;
  std::string err;
  bool overflow = false, errOverflow = false;
  std::string stopped;   // why the child was killed, if it was
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    // The limits are looked at on every turn, before waiting; when several apply, the first one
    // here gives the reason.
    if (Clock::now() >= deadline)
      stopped = program + " was stopped after " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.time).count()) +
                " s";
    else if (overflow)
      stopped = program + " wrote more than " + std::to_string(limits.outputBytes >> 20) + " MB";
    else if (keepGoing && !keepGoing())
      stopped = program + " was stopped with the import";
    if (!stopped.empty()) {
      ::kill(pid, SIGKILL);
      // SIGKILL cannot be caught or ignored, so this blocking wait is for the kernel to end the
      // child. Without it a zombie would remain.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    if (outPipe[0] >= 0 || errPipe[0] >= 0) {
      pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // At most 100 ms, so that keepGoing and the deadline are looked at even while the child is
      // silent; with 30 ms left it waits 30. The lower bound matters because a negative timeout
      // makes poll() wait without limit.
      const int wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 100));
      if (::poll(fds, 2, wait) < 0 && errno != EINTR) {
        // The next turn finds `stopped` set and kills and reaps the child there.
        stopped = program + " cannot be read";
        continue;
      }
      if (outPipe[0] >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
          !Drain(outPipe[0], out, limits.outputBytes, overflow))
        CloseFd(outPipe[0]);
      // Error output beyond 64 KiB does not stop the child. It is still read and dropped, since a
      // full pipe would block the child's writes.
      if (errPipe[0] >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) &&
          !Drain(errPipe[0], err, 65536, errOverflow))
        CloseFd(errPipe[0]);
      if (outPipe[0] >= 0 || errPipe[0] >= 0) continue;
    }
    // Both streams ended: the child has ended or is about to.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A result of 0 means the child closed its streams but still runs; it is asked again after 10
    // ms, with the limits still in force.
    if (r == pid) reaped = true;
    else if (r < 0 && errno != EINTR) break;
    else ::usleep(10000);
  }
  CloseFd(outPipe[0]);
  CloseFd(errPipe[0]);
  if (!stopped.empty()) {
    reason = stopped;
    return false;
  }
  if (!reaped) {
    reason = program + " could not be waited for";
    return false;
  }
  if (WIFSIGNALED(status)) {
    reason = program + " ended by signal " + std::to_string(WTERMSIG(status)) +
             (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT
                  ? " (perhaps at the memory limit)"
                  : "");
    return false;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0) {
    const std::string said = FirstLine(err);
    // A failed exec also arrives here, as code 127 and usually with no text after it.
    reason = program + " ended with code " + std::to_string(code) + (said.empty() ? "" : ": " + said);
    return false;
  }
  return true;
}

}  // namespace

bool RunChild(const std::string& program, const std::vector<std::string>& args,
              const fs::path& input, const ChildLimits& limits,
              const std::function<bool()>& keepGoing, std::string& out, std::string& reason) {
  auto open = [&](std::string& why) {
    // The descriptor passes to RunWithInput, which closes it on every path.
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) why = "the file cannot be opened for " + program + ": " + std::strerror(errno);
    return in;
  };
  return RunWithInput(program, args, open, limits, keepGoing, out, reason);
}

bool RunChildOnText(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const ChildLimits& limits, const std::function<bool()>& keepGoing, std::string& out,
                    std::string& reason) {
  // A file in memory, read by the child from its start.
  auto open = [&](std::string& why) {
    // Unlike a pipe, a memory file takes the whole input before the child starts, so nobody has to
    // feed the child while its output is being read.
    int in = ::memfd_create("child input", MFD_CLOEXEC);
    bool written = in >= 0;
    for (size_t at = 0; written && at < input.size();) {
      const ssize_t n = ::write(in, input.data() + at, input.size() - at);
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 bytes counts as failure, or the loop could repeat forever without advancing.
      written = n > 0;
      if (written) at += static_cast<size_t>(n);
    }
    // Writing left the offset at the end, and the child shares it; without the rewind it would
    // read nothing. On failure CloseFd leaves -1 in `in`, which tells RunWithInput to run nothing.
    if (!written || ::lseek(in, 0, SEEK_SET) != 0) {
      why = std::string("no input for ") + program + ": " + std::strerror(errno);
      CloseFd(in);
    }
    return in;
  };
  return RunWithInput(program, args, open, limits, keepGoing, out, reason);
}

}  // namespace zt1::os
