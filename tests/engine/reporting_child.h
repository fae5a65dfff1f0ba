// A child process of a kill test: this test program run again with a
// filter that picks the child's test.  The child writes a line on its
// standard output at each point it reaches and waits there for the
// parent's word to go on; the parent reads each line and lets it go on or
// kills it where it waits.  So a kill falls exactly at the point the child
// reported, however fast either process runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// --- The child's side --------------------------------------------------------------

// Writes the line and waits until the parent lets the child go on.  When
// the parent has gone (its end of the pipe closed), the child ends here.
inline void ReportAndWait(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  char go = 0;
  ssize_t n = 0;
  do {
    n = ::read(0, &go, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 1) std::_Exit(0);
}

// --- The parent's side -------------------------------------------------------------

class ReportingChild {
 public:
  ReportingChild() = default;
  ReportingChild(const ReportingChild&) = delete;
  ReportingChild& operator=(const ReportingChild&) = delete;
  ~ReportingChild() { kill(); }

  // Runs this program's tests that `filter` names, with the variables
  // set; false when it cannot be started.
  bool start(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& environment) {
    // The word to go on goes over a socket, so that a child that has
    // ended makes the write fail instead of raising SIGPIPE here.
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return false;
    }
    // Everything the child needs is made before the fork: between fork and
    // exec it may not allocate (another thread may hold the heap's lock).
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string gtestFilter = "--gtest_filter=" + filter;
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const auto& given : environment)
        replaced = replaced || std::string(*e).rfind(given.first + "=", 0) == 0;
      if (!replaced) variables.emplace_back(*e);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(self.c_str()), gtestFilter.data(), nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::dup2(in[0], 0);
      ::execve(self.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    if (pid_ < 0) {
      ::close(out[0]);
      ::close(in[1]);
      return false;
    }
    reports_ = ::fdopen(out[0], "r");
    goOn_ = in[1];
    return reports_ != nullptr;
  }

  // The child's next line without its line end; false once its output
  // has ended.
  bool next(std::string& line) {
    char buffer[512];
    if (!reports_ || !std::fgets(buffer, sizeof buffer, reports_)) return false;
    line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return true;
  }

  // Lets the child go on from the line it wrote last.
  void goOn() {
    if (goOn_ >= 0 && ::send(goOn_, "g", 1, MSG_NOSIGNAL) != 1) {
      ::close(goOn_);
      goOn_ = -1;
    }
  }

  // Kills the child where it is and reaps it.
  void kill() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    if (reports_) std::fclose(reports_);
    reports_ = nullptr;
    if (goOn_ >= 0) ::close(goOn_);
    goOn_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* reports_ = nullptr;
  int goOn_ = -1;
};
