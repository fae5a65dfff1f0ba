// Runs an outside program as a child process with a time and a memory
// limit and gives back what it wrote to its standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zt1::os {

struct ChildLimits {
  std::chrono::milliseconds time{10000};
  uint64_t memoryBytes = uint64_t{1} << 30;   // address space, by setrlimit
  size_t outputBytes = size_t{64} << 20;      // more is treated as a failure
};

// The program `name` as found on PATH (a name with a '/' is taken as it
// is); empty when it is not there.  No PATH, or an empty one, finds nothing.
std::filesystem::path FindOnPath(const std::string& name);

// Runs `program` with `args` (no shell: each is one argument as it stands),
// its standard input read from `input`, its standard output kept in `out`.
// True when it exited with 0.  Otherwise false with a reason: not found,
// killed at the time limit, stopped because `keepGoing` said so, ended by a
// signal or with another exit code (then with the first line it wrote to
// its error output).  The child is always reaped before this returns.
bool RunChild(const std::string& program, const std::vector<std::string>& args,
              const std::filesystem::path& input, const ChildLimits& limits,
              const std::function<bool()>& keepGoing, std::string& out, std::string& reason);

// The same with its standard input read from `input`.
bool RunChildOnText(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const ChildLimits& limits, const std::function<bool()>& keepGoing, std::string& out,
                    std::string& reason);

}  // namespace zt1::os
