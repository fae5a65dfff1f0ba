// Registry numbers of compounds and references: the highest in use, the
// numbering of the live records without one, and their removal.
#pragma once

#include <cstdint>
#include <string>

namespace zt1::store {

class Connection;

enum class RegistryKind { Compound, Reference };

int32_t HighestRegistryNumber(Connection& c, RegistryKind kind);

struct Numbering {
  int32_t result = 0;     // numbers given, or a negative EngineError
  std::string reason;     // with a refusal
};

// Gives the live records without a number consecutive numbers from start
// (0 taken as 1) in running-number order, in one transaction.  A range that
// meets a number in use or passes 2147483647 is refused and changes nothing.
Numbering CreateRegistryNumbers(Connection& c, RegistryKind kind, int64_t start);

// Removes every registry number of the kind; the number removed.
int32_t RemoveRegistryNumbers(Connection& c, RegistryKind kind);

}  // namespace zt1::store
