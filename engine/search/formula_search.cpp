#include "engine/search/formula_search.h"

#include <algorithm>
#include <memory>
#include <span>
#include <thread>
#include <utility>

#include "engine/search/id_search.h"
#include "engine/search/query_text.h"
#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::search {
namespace {

constexpr int StepRows = 64;

using Counts = std::span<const std::pair<int16_t, int32_t>>;

// Every compound's element counts as the count table holds them, and per
// element the compounds that have it by ascending count.
struct CountTable {
  int64_t dataVersion = 0, changes = 0;   // the file's change marks when read
  int64_t compounds = 0;                  // the highest compound number then
  // Compound n's counts are counts[first[n]] up to counts[first[n + 1]].
  std::vector<uint32_t> first;
  std::vector<std::pair<int16_t, int32_t>> counts;   // (z, count), by compound and z
  // Element z's entries are byElement[byElementFirst[z]] up to
  // byElement[byElementFirst[z + 1]]: (count, compound) ascending.
  std::vector<uint32_t> byElementFirst;
  std::vector<std::pair<int32_t, int32_t>> byElement;

  Counts of(int64_t id) const {
    const auto n = static_cast<size_t>(id);
    return Counts(counts.data() + first[n], first[n + 1] - first[n]);
  }
};

// Changes committed by other connections, and this connection's own ones
// (committed or not): a table read under other marks may be stale.
std::pair<int64_t, int64_t> ChangeMarks(store::Connection& c) {
  return {c.queryInt("PRAGMA data_version"), c.queryInt("SELECT total_changes()")};
}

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

// The rows of compounds from..to (inclusive) in compound order.
struct CountRows {
  std::vector<int32_t> ids;
  std::vector<std::pair<int16_t, int32_t>> counts;
  bool failed = false;
};

// Reads the rows of a stretch of compound numbers; false when `step`
// (called for each new compound with the share read) asks to stop.
bool ReadRows(store::Connection& c, int64_t from, int64_t to, int64_t compounds, CountRows& rows,
              const std::function<bool(int32_t)>& step) {
  store::Statement st(c,
                      "SELECT compound_id, z, count FROM compound_element "
                      "WHERE compound_id BETWEEN ?1 AND ?2 ORDER BY compound_id, z");
  st.bindInt(1, from).bindInt(2, to);
  int64_t current = 0;
  while (st.step()) {
    const int64_t id = st.integer(0);
    if (id != current) {
      current = id;
      if (step && !step(static_cast<int32_t>(id * 100 / std::max<int64_t>(compounds, 1)))) return false;
    }
    rows.ids.push_back(static_cast<int32_t>(id));
    rows.counts.emplace_back(static_cast<int16_t>(st.integer(1)), static_cast<int32_t>(st.integer(2)));
  }
  return true;
}

// The whole count table; null when `step` asks to stop.  A large table is
// read in stretches of compound numbers, one per core, each on a read
// connection of its own (a stretch that cannot be read so is read again
// here); not while this connection has changes of its own that the others
// cannot see yet.
std::shared_ptr<CountTable> ReadCounts(store::Database& db, std::pair<int64_t, int64_t> marks,
                                       int64_t compounds,
                                       const std::function<bool(int32_t)>& step) {
  store::Connection& c = db.connection();
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned n = compounds < 20000 || c.inTransaction() ? 1 : std::min(cores, 8u);
  std::vector<CountRows> parts(n);
  auto bounds = [&](unsigned k) {
    return std::pair<int64_t, int64_t>{compounds * k / n + 1, compounds * (k + 1) / n};
  };
  bool stopped = false;
  {
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < n; ++k)
      threads.emplace_back([&, k] {
        try {
          store::Connection own = store::Connection::Open(db.file(), store::Connection::Mode::ReadOnly);
          ReadRows(own, bounds(k).first, bounds(k).second, compounds, parts[k], nullptr);
        } catch (...) {
          parts[k] = CountRows();
          parts[k].failed = true;
        }
      });
    try {
      stopped = !ReadRows(c, bounds(0).first, bounds(0).second, compounds, parts[0], step);
    } catch (...) {
      for (std::thread& t : threads) t.join();
      throw;
    }
    for (std::thread& t : threads) t.join();
  }
  if (stopped) return nullptr;
  for (unsigned k = 1; k < n; ++k)
    if (parts[k].failed) {
      parts[k] = CountRows();
      if (!ReadRows(c, bounds(k).first, bounds(k).second, compounds, parts[k], step)) return nullptr;
    }

  auto t = std::make_shared<CountTable>();
  t->dataVersion = marks.first;
  t->changes = marks.second;
  t->compounds = compounds;
  t->first.assign(static_cast<size_t>(compounds) + 2, 0);
  size_t total = 0;
  for (const CountRows& p : parts) total += p.counts.size();
  t->counts.reserve(total);
  std::vector<uint32_t> perElement(static_cast<size_t>(HighestElement) + 2, 0);
  int64_t filled = 0;
  for (const CountRows& p : parts)
    for (size_t i = 0; i < p.ids.size(); ++i) {
      const int64_t id = p.ids[i];
      if (id < 1 || id > compounds || id < filled) continue;
      while (filled < id) t->first[static_cast<size_t>(++filled)] = static_cast<uint32_t>(t->counts.size());
      const int16_t z = p.counts[i].first;
      t->counts.push_back(p.counts[i]);
      if (z >= 1 && z <= HighestElement) ++perElement[static_cast<size_t>(z) + 1];
    }
  while (filled <= compounds) t->first[static_cast<size_t>(++filled)] = static_cast<uint32_t>(t->counts.size());
  for (size_t z = 1; z < perElement.size(); ++z) perElement[z] += perElement[z - 1];
  t->byElementFirst = perElement;
  t->byElement.resize(perElement.back());
  for (int64_t id = 1; id <= compounds; ++id)
    for (const auto& [z, count] : t->of(id))
      if (z >= 1 && z <= HighestElement)
        t->byElement[perElement[static_cast<size_t>(z)]++] = {count, static_cast<int32_t>(id)};
  // Compounds ascend within each element already; the counts order them.
  for (size_t z = 1; z + 1 < t->byElementFirst.size(); ++z)
    std::stable_sort(t->byElement.begin() + t->byElementFirst[z], t->byElement.begin() + t->byElementFirst[z + 1],
                     [](const auto& x, const auto& y) { return x.first < y.first; });
  return t;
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
  return Matches(query, Counts(counts.data(), counts.size()));
}

void SearchFormula(store::Database& db, const FormulaQuery& query,
                   const std::function<bool(int32_t, int32_t)>& sink) {
  if (query.impossible) return;
  store::Connection& c = db.connection();
  // The marks first: a change after them makes the next search read again.
  const std::pair<int64_t, int64_t> marks = ChangeMarks(c);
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

  auto table = std::static_pointer_cast<const CountTable>(db.formulaCounts());
  if (!table || table->dataVersion != marks.first || table->changes != marks.second ||
      table->compounds != compounds) {
    db.formulaCounts().reset();
    table = ReadCounts(db, marks, compounds, miss);
    if (!table) return;   // stopped
    db.formulaCounts() = table;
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
