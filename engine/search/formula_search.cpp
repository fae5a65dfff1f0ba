#include "engine/search/formula_search.h"

#include <algorithm>

#include "engine/store/sqlite.h"

namespace zt1::search {
namespace {

constexpr int StepRows = 64;
// Below this share of all compounds the candidates of one condition are
// fetched one by one through the count index; above it one pass over the
// whole count table is cheaper.
constexpr int64_t SeekShareDivisor = 3;

int32_t Percent(int64_t at, int64_t of) {
  if (of <= 0) return -1;
  if (at >= of) return 100;
  return static_cast<int32_t>(at * 100 / of);
}

// The compounds that are tombstones, ascending (a partial index lists them).
std::vector<int64_t> Tombstones(store::Connection& c) {
  std::vector<int64_t> out;
  store::Statement s(c, "SELECT id FROM compound WHERE deleted <> 0 ORDER BY id");
  while (s.step()) out.push_back(s.integer(0));
  return out;
}

int64_t Bound(int32_t v) { return v; }

}  // namespace

bool ReadFormulaBounds(const FormulaBounds& minimum, const FormulaBounds& maximum,
                       FormulaQuery& out, std::string& reason) {
  out = {};
  out.exact = maximum[0] > 0;
  for (int16_t z = 1; z <= HighestElement; ++z) {
    const int32_t low = minimum[static_cast<size_t>(z)], high = maximum[static_cast<size_t>(z)];
    if (low < -1 || low > OpenBound || high < 0 || high > OpenBound) {
      reason = "Formula bounds of element " + std::to_string(z) + " out of range (" +
               std::to_string(low) + ", " + std::to_string(high) + ")";
      out = {};
      return false;
    }
    if (low == 0 && high == 0) continue;   // no condition
    ElementCondition e;
    e.z = z;
    if (low == -1 && high == 0) {          // absent
      e.low = e.high = 0;
      e.named = false;
    } else {
      e.low = low < 0 ? 0 : low;
      // An open maximum; 0 with a minimum is a lower bound only.
      if (high != OpenBound && high != 0) e.high = high;
      if (e.low > e.high) out.impossible = true;
    }
    out.conditions.push_back(e);
  }
  return true;
}

bool FormulaMatches(const FormulaQuery& query, const ElementCounts& counts) {
  if (query.impossible) return false;
  auto it = counts.begin();
  for (const ElementCondition& e : query.conditions) {
    while (it != counts.end() && it->first < e.z) {
      if (query.exact && it->second > 0) return false;   // an element not written
      ++it;
    }
    const int32_t n = it != counts.end() && it->first == e.z ? std::max(it->second, 0) : 0;
    if (n < e.low || n > e.high) return false;
    if (query.exact && n > 0 && !e.named) return false;
    if (it != counts.end() && it->first == e.z) ++it;
  }
  if (query.exact)
    for (; it != counts.end(); ++it)
      if (it->second > 0) return false;
  return true;
}

void SearchFormula(store::Connection& c, const FormulaQuery& query,
                   const std::function<bool(int32_t, int32_t)>& sink) {
  if (query.impossible) return;
  using store::Statement;
  const std::vector<int64_t> tombstones = Tombstones(c);
  auto live = [&](int64_t id) { return !std::binary_search(tombstones.begin(), tombstones.end(), id); };
  const int64_t compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");

  // The condition that needs the element and holds the fewest compounds
  // drives the search.
  const ElementCondition* driver = nullptr;
  int64_t driverSize = 0;
  {
    Statement count(c,
                    "SELECT count(*) FROM compound_element WHERE z = ?1 AND count BETWEEN ?2 AND ?3");
    for (const ElementCondition& e : query.conditions) {
      if (e.low < 1) continue;
      count.bindInt(1, e.z).bindInt(2, Bound(e.low)).bindInt(3, Bound(e.high));
      const int64_t n = count.step() ? count.integer(0) : 0;
      count.reset();
      if (!driver || n < driverSize) {
        driver = &e;
        driverSize = n;
      }
    }
  }
  if (driver && driverSize == 0) return;

  int sinceLook = 0;
  auto miss = [&](int32_t percent) {
    if (++sinceLook < StepRows) return true;
    sinceLook = 0;
    return sink(0, percent);
  };

  if (driver && driverSize <= compounds / SeekShareDivisor) {
    Statement candidates(c,
                         "SELECT compound_id FROM compound_element "
                         "WHERE z = ?1 AND count BETWEEN ?2 AND ?3");
    candidates.bindInt(1, driver->z).bindInt(2, Bound(driver->low)).bindInt(3, Bound(driver->high));
    // The driver alone decides when it is the only condition.
    const bool alone = query.conditions.size() == 1 && !query.exact;
    Statement elements(c, "SELECT z, count FROM compound_element WHERE compound_id = ?1");
    ElementCounts counts;
    int64_t seen = 0;
    while (candidates.step()) {
      const int64_t id = candidates.integer(0);
      const int32_t percent = Percent(++seen, driverSize);
      bool meets = live(id);
      if (meets && !alone) {
        counts.clear();
        elements.bindInt(1, id);
        while (elements.step())
          counts.emplace_back(static_cast<int16_t>(elements.integer(0)),
                              static_cast<int32_t>(elements.integer(1)));
        elements.reset();
        meets = FormulaMatches(query, counts);
      }
      if (meets) {
        sinceLook = 0;
        if (!sink(static_cast<int32_t>(id), percent)) return;
      } else if (!miss(percent)) {
        return;
      }
    }
    return;
  }

  // One pass over the count table in compound order.
  Statement all(c, "SELECT compound_id, z, count FROM compound_element ORDER BY compound_id, z");
  ElementCounts counts;
  int64_t current = 0;
  auto decide = [&]() -> bool {
    if (current == 0) return true;
    const int32_t percent = Percent(current, compounds);
    if (live(current) && FormulaMatches(query, counts)) {
      sinceLook = 0;
      return sink(static_cast<int32_t>(current), percent);
    }
    return miss(percent);
  };
  while (all.step()) {
    const int64_t id = all.integer(0);
    if (id != current) {
      if (!decide()) return;
      current = id;
      counts.clear();
    }
    counts.emplace_back(static_cast<int16_t>(all.integer(1)), static_cast<int32_t>(all.integer(2)));
  }
  decide();
}

}  // namespace zt1::search
