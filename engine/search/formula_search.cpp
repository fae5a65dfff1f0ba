#include "engine/search/formula_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include "engine/search/id_search.h"
#include "engine/search/query_text.h"
#include "engine/search/sink_pace.h"
#include "engine/store/database.h"
#include "engine/store/formula_counts.h"
#include "engine/store/read_ahead.h"
#include "engine/store/sqlite.h"

namespace zt1::search {
namespace {

using Counts = std::span<const std::pair<int16_t, int32_t>>;

bool Matches(const FormulaQuery& query, Counts counts) {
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

// Rough costs in nanoseconds, measured on the 100 000-compound benchmark
// database: one entry of an index range, one candidate's own counts read
// by its key, and one compound of a pass over the whole count table.  Only
// their ratios matter.
constexpr int64_t ScanNs = 120, SeekNs = 5000, PassNs = 670;

// The search through the count table's index, for searches that come
// before the counts are in memory: the narrowest element ranges give the
// candidates, a candidate's own rows decide the rest; a pass over the whole
// table when that costs less.
void SearchByIndex(store::Connection& c, const FormulaQuery& query, int64_t compounds,
                   const std::function<bool(int64_t)>& live,
                   const std::function<bool(int64_t, int32_t)>& hit,
                   const std::function<bool(int32_t)>& miss) {
  using store::Statement;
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
    Statement elements(c, "SELECT z, count FROM compound_element WHERE compound_id = ?1 ORDER BY z");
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
          meets = Matches(query, Counts(counts.data(), counts.size()));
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
    return live(current) && Matches(query, Counts(counts.data(), counts.size())) ? hit(current, percent)
                                                                                : miss(percent);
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

void SearchFormula(store::Database& db, const FormulaQuery& query,
                   const std::function<bool(int32_t, int32_t)>& sink) {
  if (query.impossible) return;
  store::Connection& c = db.connection();
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = store::ReadFormulaMarks(c, compounds);
  const std::vector<int64_t> tombstones = Tombstones(c, RecordKind::Compound);
  auto live = [&](int64_t id) { return !std::binary_search(tombstones.begin(), tombstones.end(), id); };

  SinkPace pace(sink);
  auto miss = [&](int32_t percent) { return pace.miss(percent); };
  auto hit = [&](int64_t id, int32_t percent) { return pace.hit(id, percent); };

  const std::shared_ptr<const store::FormulaCountTable> table = store::HeldFormulaCounts(db, marks, compounds);
  if (!table) {
    // Not in memory yet: they are read meanwhile, and this search takes
    // the count index.
    const store::ForegroundRead foreground;
    SearchByIndex(c, query, compounds, live, hit, miss);
    return;
  }

  // The condition that needs its element with the fewest compounds decides
  // the candidates; their own counts decide the rest.
  const std::pair<int32_t, int32_t>* from = nullptr;
  const std::pair<int32_t, int32_t>* to = nullptr;
  for (const ElementCondition& e : query.conditions) {
    if (e.low < 1 || e.z < 1 || e.z > HighestElement) continue;
    const auto z = static_cast<size_t>(e.z);
    const auto* begin = table->byElement.data() + table->byElementFirst[z];
    const auto* end = table->byElement.data() + table->byElementFirst[z + 1];
    const auto* a = std::lower_bound(begin, end, e.low, [](const auto& x, int32_t n) { return x.first < n; });
    const auto* b = std::upper_bound(a, end, e.high, [](int32_t n, const auto& x) { return n < x.first; });
    if (!from || b - a < to - from) {
      from = a;
      to = b;
    }
  }
  if (from && to - from < compounds / 2) {
    std::vector<int32_t> candidates;
    candidates.reserve(static_cast<size_t>(to - from));
    for (const auto* p = from; p != to; ++p) candidates.push_back(p->second);
    std::sort(candidates.begin(), candidates.end());
    for (const int32_t id : candidates) {
      const int32_t percent = Percent(id, compounds);
      const bool meets = live(id) && Matches(query, table->of(id));
      if (meets ? !hit(id, percent) : !miss(percent)) return;
    }
    return;
  }
  // Every compound that has counts.
  for (int64_t id = 1; id <= compounds; ++id) {
    const Counts counts = table->of(id);
    if (counts.empty()) continue;
    const int32_t percent = Percent(id, compounds);
    const bool meets = live(id) && Matches(query, counts);
    if (meets ? !hit(id, percent) : !miss(percent)) return;
  }
}

}  // namespace zt1::search
