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
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/engine_types.h"
#include "engine/store/formula_counts.h"

namespace zt1::search {

inline constexpr int16_t HighestElement = store::HighestElement;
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

// Passes every live compound whose counts meet the query to `sink`, and 0
// now and then between compounds that do not; the sink returns false to
// stop.  `percent` receives the share of the candidates looked at.
//
// The counts held in memory (engine/store/formula_counts.h) are used when
// they are there for the file as it is; a search that comes before them
// takes the count table's index instead, with the same hits.
void SearchFormula(store::Database& db, const FormulaQuery& query,
                   const std::function<bool(int32_t compound, int32_t percent)>& sink);

}  // namespace zt1::search
