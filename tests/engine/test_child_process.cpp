// The child process runner that outside converters run under: what it
// hands back, and how each way of failing is named, the child always reaped.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>

#include "engine/os/child_process.h"

namespace {

namespace fs = std::filesystem;
using zt1::os::ChildLimits;
using zt1::os::RunChild;

TEST(ChildProcess, OutputLimitsAndFailuresGiveReasons) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const fs::path input = fs::path(dir.path().toStdString()) / "input.txt";
  std::ofstream(input) << "line one\n-ipdb\n";
  ChildLimits quick;
  quick.time = std::chrono::milliseconds(300);
  ChildLimits small = quick;
  small.time = std::chrono::seconds(5);
  small.outputBytes = 1000;
  const bool hasPython = !zt1::os::FindOnPath("python3").empty();
  ChildLimits tight;
  tight.memoryBytes = uint64_t{200} << 20;
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    ChildLimits limits;
    bool keepGoing;
    bool ok;
    std::string reason;   // its beginning
  };
  const std::vector<Case> cases = {
      {"input through", "cat", {}, {}, true, true, ""},
      {"not on PATH", "no-such-converter", {}, {}, true, false, "no-such-converter was not found on PATH"},
      {"exit code", "sh", {"-c", "echo 'not a PDB file' >&2; exit 3"}, {}, true, false,
       "sh ended with code 3: not a PDB file"},
      {"time limit", "sleep", {"30"}, quick, true, false, "sleep was stopped after 0 s"},
      {"stopped", "sleep", {"30"}, {}, false, false, "sleep was stopped with the import"},
      {"too much output", "yes", {}, small, true, false, "yes wrote more than 0 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, reason;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = RunChild(c.program, c.args, input, c.limits, [&] { return c.keepGoing; }, out, reason);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "killed when due";
    EXPECT_EQ(ok, c.ok) << reason;
    EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason);
    if (c.ok) { EXPECT_EQ(out, "line one\n-ipdb\n"); }
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no child left behind";
    EXPECT_EQ(errno, ECHILD);
  }
  if (hasPython) {
    // 400 MB under a limit of 200 MB fails in the child, not here.
    std::string out, reason;
    EXPECT_FALSE(RunChild("python3", {"-c", "bytearray(400 << 20)"}, input, tight, {}, out, reason));
    EXPECT_EQ(reason.substr(0, 22), "python3 ended with cod") << reason;
  }
}

// A text handed in as standard input reaches the child whole, however
// large, and an empty one as an empty input.
TEST(ChildProcess, TextInputReachesTheChild) {
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += "ATOM line " + std::to_string(i) + "\n";
  for (const std::string& text : {std::string("line one\n-ipdb\n"), big, std::string()}) {
    std::string out, reason;
    EXPECT_TRUE(zt1::os::RunChildOnText("cat", {}, text, {}, {}, out, reason)) << reason;
    EXPECT_EQ(out, text);
  }
  std::string out, reason;
  EXPECT_FALSE(zt1::os::RunChildOnText("no-such-converter", {}, "x", {}, {}, out, reason));
  EXPECT_EQ(reason, "no-such-converter was not found on PATH");
}

}  // namespace
