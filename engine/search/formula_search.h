// Compounds by the counts of their elements (hydrogens included), from the
// per-element count table.
//
// The bounds arrive as the compound window sends them: per atomic number
// z a minimum and a maximum, where
//   0 / 0        no condition
//   -1 / 0       the element is absent
//   m >= 1 / 256 at least m atoms (256 is "no upper bound")
//   m >= 0 / n   m to n atoms, n from 1 to 255 (m = 0 also accepts absence)
//   -1 / n       at most n atoms, absence accepted
// A minimum above its maximum matches nothing.  maximum[0] > 0 asks for the
// exact formula: no element without a condition (or ruled absent) may occur.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_types.h"

namespace zt1::store {
class Connection;
class Database;
}

namespace zt1::search {

inline constexpr int16_t HighestElement = 136;
inline constexpr int16_t OpenBound = 256;

struct ElementCondition {
  int16_t z = 0;
  int32_t low = 0;    // 0: absence accepted
  int32_t high = std::numeric_limits<int32_t>::max();
  bool named = true;  // counts as written in the formula (for an exact search)
};

struct FormulaQuery {
  std::vector<ElementCondition> conditions;   // by ascending z
  bool exact = false;
  bool impossible = false;                    // some minimum above its maximum
};

// False with a reason for bounds outside the encoding.
bool ReadFormulaBounds(const FormulaBounds& minimum, const FormulaBounds& maximum,
                       FormulaQuery& out, std::string& reason);

// One compound's counts, (z, count) by ascending z.
using ElementCounts = std::vector<std::pair<int16_t, int32_t>>;
bool FormulaMatches(const FormulaQuery& query, const ElementCounts& counts);

// Passes every live compound whose counts meet the query to `sink`, and 0
// now and then between compounds that do not; the sink returns false to
// stop.  `percent` receives the share of the candidates looked at.
//
// The counts are held in memory (about 16 bytes per element of a
// compound) until anything in the file changes: taken by the open from
// the file when it keeps them, else read on threads of their own; a
// search that sees a change starts reading them again.  Searches that come
// before they are there take the count table's index instead, with the
// same hits.
void SearchFormula(store::Database& db, const FormulaQuery& query,
                   const std::function<bool(int32_t compound, int32_t percent)>& sink);

// When a database has been opened: takes the counts kept in the file when
// they are there and whole, else starts reading them in the background,
// unless they are held (or being read) for the file as it is now.
void LoadFormulaCounts(store::Database& db);
// The counts of every compound kept in the file itself, so that the next
// open has them at once: written by the end of bulk jobs, and by a close
// (KeepFormulaCounts).  Any change of the count table removes them in the
// same transaction.  Both do nothing inside a transaction of the caller's,
// on a file not to be written, or when the file changes meanwhile; they
// never throw, since what they keep is only a cache.
void StoreFormulaCounts(store::Database& db);
// The same for a file written through a connection of its own (the target
// of a copy).
void StoreFormulaCounts(store::Connection& c, const std::filesystem::path& file);
// Inside a bulk job's own transaction, just before it commits: the counts
// as the transaction leaves them, read through its connection, so that
// they are committed with the rest or not at all.
void StoreFormulaCountsBeforeCommit(store::Connection& c);
// Before a close: keeps the counts a search of the session held in memory
// when they are fresh and the file has none (a session that searched no
// formula leaves the file as it was).
void KeepFormulaCounts(store::Database& db);
// Waits for a reading under way; true when the counts are then held for
// the file as it is now.
bool WaitForFormulaCounts(store::Database& db);

}  // namespace zt1::search
