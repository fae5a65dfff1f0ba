#include "engine/search/formula_search.h"

#include <algorithm>
#include <bit>

#include "engine/search/id_search.h"
#include "engine/store/sqlite.h"

namespace zt1::search {
namespace {

constexpr int StepRows = 64;
// Rough costs in nanoseconds, measured on the 100 000-compound benchmark
// database: one entry of an index range, one candidate's own counts read
// by its key, and one compound of a pass over the whole count table.  Only
// their ratios matter.
constexpr int64_t ScanNs = 120, SeekNs = 5000, PassNs = 670;

int32_t Percent(int64_t at, int64_t of) {
  if (of <= 0) return -1;
  if (at >= of) return 100;
  return static_cast<int32_t>(at * 100 / of);
}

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
  const std::vector<int64_t> tombstones = Tombstones(c, RecordKind::Compound);
  auto live = [&](int64_t id) { return !std::binary_search(tombstones.begin(), tombstones.end(), id); };
  const int64_t compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");

  int sinceLook = 0;
  auto miss = [&](int32_t percent) {
    if (++sinceLook < StepRows) return true;
    sinceLook = 0;
    return sink(0, percent);
  };
  auto hit = [&](int64_t id, int32_t percent) {
    sinceLook = 0;
    return sink(static_cast<int32_t>(id), percent);
  };

  // The conditions that need the element, smallest index range first.  A
  // range is counted only up to the smallest one counted before it; narrow
  // conditions come first, so the counting stays short.
  struct Range {
    const ElementCondition* condition;
    int64_t size;
    bool whole;   // size is the whole count, not a cap
  };
  Statement count(c,
                  "SELECT count(*) FROM (SELECT 1 FROM compound_element "
                  "WHERE z = ?1 AND count BETWEEN ?2 AND ?3 LIMIT ?4)");
  auto countUpTo = [&](const ElementCondition& e, int64_t cap) {
    count.bindInt(1, e.z).bindInt(2, e.low).bindInt(3, e.high).bindInt(4, cap);
    const int64_t n = count.step() ? count.integer(0) : 0;
    count.reset();
    return n;
  };
  std::vector<Range> ranges;
  for (const ElementCondition& e : query.conditions)
    if (e.low >= 1) ranges.push_back({&e, 0, true});
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return int64_t{a.condition->high} - a.condition->low < int64_t{b.condition->high} - b.condition->low;
  });
  int64_t smallest = -1;   // no cap yet
  for (Range& r : ranges) {
    r.size = countUpTo(*r.condition, smallest);
    r.whole = smallest < 0 || r.size < smallest;
    if (r.whole) smallest = r.size;
    if (smallest == 0) return;
  }
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const Range& a, const Range& b) { return a.size < b.size; });
  // Absence accepted with an upper bound, absence itself, and the exact
  // formula can only be told from a compound's whole counts.
  const bool countsNeeded =
      query.exact || std::any_of(query.conditions.begin(), query.conditions.end(),
                                 [](const ElementCondition& e) {
                                   return e.low == 0 && e.high != std::numeric_limits<int32_t>::max();
                                 });

  // Through the count index when its ranges and the candidates' own counts
  // cost less than one pass over the whole count table.
  const bool byIndex =
      !ranges.empty() &&
      ranges.front().size * (ScanNs + (countsNeeded ? SeekNs : 0)) < compounds * PassNs;
  if (byIndex) {
    std::vector<uint64_t> candidates(static_cast<size_t>(compounds / 64 + 1), 0);
    auto test = [](const std::vector<uint64_t>& b, int64_t id) {
      return (b[static_cast<size_t>(id / 64)] >> (id % 64)) & 1u;
    };
    auto set = [](std::vector<uint64_t>& b, int64_t id) {
      b[static_cast<size_t>(id / 64)] |= uint64_t{1} << (id % 64);
    };
    Statement scan(c, "SELECT compound_id FROM compound_element WHERE z = ?1 AND count BETWEEN ?2 AND ?3");
    // Intersects the candidates with one range; the first range sets them.
    auto intersect = [&](const ElementCondition& e, bool first) -> int64_t {
      std::vector<uint64_t> next(candidates.size(), 0);
      int64_t kept = 0;
      scan.bindInt(1, e.z).bindInt(2, e.low).bindInt(3, e.high);
      while (scan.step()) {
        const int64_t id = scan.integer(0);
        if (id < 0 || id > compounds) continue;
        if (first || test(candidates, id)) {
          set(next, id);
          ++kept;
        }
        if (!miss(-1)) return -1;
      }
      scan.reset();
      candidates.swap(next);
      return kept;
    };
    int64_t kept = intersect(*ranges.front().condition, true);
    size_t used = 1;
    for (; used < ranges.size() && kept > 0; ++used) {
      // Few candidates: their own counts decide the remaining conditions.
      const int64_t worthScanning = kept * SeekNs / ScanNs + 1;
      const Range& r = ranges[used];
      if ((r.whole ? r.size : countUpTo(*r.condition, worthScanning)) >= worthScanning) break;
      kept = intersect(*r.condition, false);
    }
    if (kept <= 0) return;
    const bool decided = !countsNeeded && used == ranges.size();
    Statement elements(c, "SELECT z, count FROM compound_element WHERE compound_id = ?1");
    ElementCounts counts;
    for (size_t w = 0; w < candidates.size(); ++w) {
      for (uint64_t bits = candidates[w]; bits != 0; bits &= bits - 1) {
        const int64_t id = static_cast<int64_t>(w * 64) + std::countr_zero(bits);
        const int32_t percent = Percent(id, compounds);
        bool meets = live(id);
        if (meets && !decided) {
          counts.clear();
          elements.bindInt(1, id);
          while (elements.step())
            counts.emplace_back(static_cast<int16_t>(elements.integer(0)),
                                static_cast<int32_t>(elements.integer(1)));
          elements.reset();
          meets = FormulaMatches(query, counts);
        }
        if (meets ? !hit(id, percent) : !miss(percent)) return;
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
    return live(current) && FormulaMatches(query, counts) ? hit(current, percent) : miss(percent);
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
