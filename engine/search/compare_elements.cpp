// The comparison of compounds by their elements: pairs whose counts differ
// by one element replaced with another.
#include "engine/search/compare.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/search/compare_internal.h"
#include "engine/search/id_search.h"
#include "engine/search/query_text.h"
#include "engine/store/sqlite.h"

namespace zt1::search {
namespace {

// A compact key of a compound's counts.
std::string CountsKey(const Counts& counts) {
  // Six bytes per element, low byte first: (6, 12) becomes 06 00 0C 00 00 00. Keys match exactly
  // when the lists do, so both sides need ascending z and no zero counts.
  std::string key;
  key.reserve(counts.size() * 6);
  for (const auto& [z, n] : counts) {
    key += static_cast<char>(z & 0xFF);
    key += static_cast<char>((z >> 8) & 0xFF);
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((n >> shift) & 0xFF);
  }
  return key;
}

// The whole counts of every live compound that holds `z`, by ascending
// compound number; `step` runs now and then and returns false to stop.
bool CountsHolding(store::Connection& c, int16_t z, const std::vector<int64_t>& tombstones,
                   const std::function<bool(int32_t compound, Counts&& counts)>& each,
                   const std::function<bool()>& step) {
  store::Statement s(c, CountsHoldingSql);
  s.bindInt(1, z);
  // 0 stands for "no compound yet", so flush() has nothing to hand over at the first row.
  int64_t current = 0;
  Counts counts;
  int rows = 0;
  auto flush = [&]() -> bool {
    if (current == 0) return true;
    // The binary search needs the tombstones in ascending order.
    const bool live = !std::binary_search(tombstones.begin(), tombstones.end(), current);
    if (live && !each(static_cast<int32_t>(current), std::move(counts))) return false;
    // `each` may have moved the list out; clearing gives it a known state again before reuse.
    counts.clear();
    return true;
  };
  while (s.step()) {
    const int64_t id = s.integer(0);
    // The query orders by compound, so a change of id means the previous compound's counts are
    // complete.
    if (id != current) {
      if (!flush()) return false;
      counts.clear();
      current = id;
    }
    const int64_t n = s.integer(2);
    if (n > 0) counts.emplace_back(static_cast<int16_t>(s.integer(1)), static_cast<int32_t>(n));
    // Looks at `step` every 256 rows (64 * 4), whether or not a compound has just ended.
    if (++rows % (StepRows * 4) == 0 && !step()) return false;
  }
  // The last compound has no following row to trigger its hand-over.
  return flush();
}

}  // namespace

// The inner query picks the compounds holding ?1 and the outer one reads all their elements;
// filtering the outer rows by z would lose the rest of the counts.
const char* const CountsHoldingSql =
    "SELECT e.compound_id, e.z, e.count FROM compound_element e "
    "WHERE e.compound_id IN "
    "(SELECT compound_id FROM compound_element WHERE z = ?1 AND count > 0) "
    "ORDER BY e.compound_id, e.z";
// One pass that keeps z ascending, as CountsKey needs. Replacing 2 of 17 by 9 in (6,1) (17,3) puts
// (9,2) in before 17 and leaves 1 there: (6,1) (9,2) (17,1).
Counts ReplacedCounts(const Counts& counts, int16_t from, int16_t to, int32_t k) {
  if (k < 1 || from == to) return {};
  Counts out;
  out.reserve(counts.size() + 1);
  bool had = false, placed = false;
  for (const auto& [z, n] : counts) {
    if (!placed && z > to) {
      out.emplace_back(to, k);
      placed = true;
    }
    if (z == from) {
      if (n < k) return {};
      had = true;
      // When all atoms are replaced the element is left out, not kept with a count of 0, which
      // would never match a stored key.
      if (n > k) out.emplace_back(z, n - k);
    } else if (z == to) {
      out.emplace_back(z, n + k);
      placed = true;
    } else {
      out.emplace_back(z, n);
    }
  }
  if (!had) return {};
  // Reached when `to` is higher than every z in the list, so it belongs at the end.
  if (!placed) out.emplace_back(to, k);
  return out;
}

// Works like a hash join: the compounds holding `to` are filed by the key of their counts, then
// each compound holding `from` has its replaced counts looked up there. This avoids comparing
// compounds two by two, at the price of keeping all the keys in memory.
void CompareElements(store::Connection& c, int16_t from, int16_t to, int16_t mode,
                     const PairSink& sink) {
  const std::vector<int64_t> tombstones = Tombstones(c, RecordKind::Compound);
  bool go = true;
  const auto step = [&] { return go = sink(0, 0, -1); };

  // Every compound that can be a second one holds the new element.
  std::unordered_map<std::string, std::vector<int32_t>> seconds;
  if (!CountsHolding(c, to, tombstones,
                     [&](int32_t id, Counts&& counts) {
                       // Ids arrive in ascending order, so each list is already in the order in
                       // which the pairs are to be passed on.
                       seconds[CountsKey(counts)].push_back(id);
                       return true;
                     },
                     step) ||
      !go || seconds.empty())
    return;

  const int64_t lastCompound = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
  int sinceLook = 0;
  CountsHolding(
      c, from, tombstones,
      [&](int32_t first, Counts&& counts) {
        int32_t have = 0;
        for (const auto& [z, n] : counts)
          if (z == from) have = n;
        const int32_t percent = Percent(first, lastCompound);
        // With 3 atoms of `from`, ReplaceSingle tries k = 1, ReplaceMultiple 1 to 3, and
        // ReplaceComplete only 3.
        const int32_t kLow = mode == ReplaceComplete ? have : 1;
        const int32_t kHigh = mode == ReplaceSingle ? 1 : have;
        bool paired = false;
        for (int32_t k = kLow; k <= kHigh; ++k) {
          // An empty result gives an empty key, which is never found, because each list filed in
          // `seconds` holds at least `to`. A compound cannot pair with itself either, since the
          // replacement changes its counts.
          const auto found = seconds.find(CountsKey(ReplacedCounts(counts, from, to, k)));
          if (found == seconds.end()) continue;
          for (int32_t second : found->second) {
            paired = true;
            if (!sink(first, second, percent)) return false;
          }
        }
        return CountTowardsLook(paired, sinceLook, first, percent, sink);
      },
      step);
}

}  // namespace zt1::search
