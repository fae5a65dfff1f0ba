#include "engine/search/formula_search.h"
#include "engine/search/read_ahead.h"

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

// Fills byElement from the counts in one pass over the compounds: a
// counting sort by element and count, so that compounds ascend within a
// count.  Counts of one element mostly lie close together; the few far
// above the rest share the element's last slot, which a stable sort then
// orders.
void IndexByElement(CountTable& t) {
  constexpr int64_t MaxSlots = 4096;
  const size_t elements = static_cast<size_t>(HighestElement) + 1;
  std::vector<int32_t> low(elements, std::numeric_limits<int32_t>::max());
  std::vector<int32_t> high(elements, std::numeric_limits<int32_t>::min());
  std::vector<uint32_t> perElement(elements + 1, 0);
  for (const auto& [z, count] : t.counts)
    if (z >= 1 && z <= HighestElement) {
      const auto k = static_cast<size_t>(z);
      ++perElement[k + 1];
      low[k] = std::min(low[k], count);
      high[k] = std::max(high[k], count);
    }
  for (size_t z = 1; z < perElement.size(); ++z) perElement[z] += perElement[z - 1];
  t.byElementFirst = perElement;
  // Per element its slots, each the position of its next entry.
  std::vector<size_t> firstSlot(elements + 1, 0);
  std::vector<int64_t> slotCount(elements, 0);
  for (size_t z = 1; z < elements; ++z) {
    if (perElement[z + 1] > perElement[z]) slotCount[z] = std::min<int64_t>(int64_t{high[z]} - low[z] + 1, MaxSlots);
    firstSlot[z + 1] = firstSlot[z] + static_cast<size_t>(slotCount[z]);
  }
  std::vector<uint32_t> slots(firstSlot[elements], 0);
  auto slotOf = [&](size_t z, int32_t count) {
    return firstSlot[z] + static_cast<size_t>(std::min<int64_t>(int64_t{count} - low[z], slotCount[z] - 1));
  };
  for (const auto& [z, count] : t.counts)
    if (z >= 1 && z <= HighestElement) ++slots[slotOf(static_cast<size_t>(z), count)];
  for (size_t z = 1; z < elements; ++z) {
    uint32_t at = perElement[z];
    for (size_t k = firstSlot[z]; k < firstSlot[z + 1]; ++k) {
      const uint32_t n = slots[k];
      slots[k] = at;
      at += n;
    }
  }
  t.byElement.resize(perElement.back());
  for (int64_t id = 1; id + 1 < static_cast<int64_t>(t.first.size()); ++id)
    for (const auto& [z, count] : t.of(id))
      if (z >= 1 && z <= HighestElement)
        t.byElement[slots[slotOf(static_cast<size_t>(z), count)]++] = {count, static_cast<int32_t>(id)};
  // The last slot of each element ends where the element does.
  for (size_t z = 1; z < elements; ++z) {
    if (slotCount[z] < MaxSlots) continue;
    const size_t lastSlot = firstSlot[z + 1] - 1;
    const uint32_t lastFirst = lastSlot > firstSlot[z] ? slots[lastSlot - 1] : perElement[z];
    std::stable_sort(t.byElement.begin() + lastFirst, t.byElement.begin() + perElement[z + 1],
                     [](const auto& x, const auto& y) { return x.first < y.first; });
  }
}

// The rows of compounds from..to (inclusive) in compound order.
struct CountRows {
  std::vector<int32_t> ids;
  std::vector<std::pair<int16_t, int32_t>> counts;
  bool failed = false;
};

// Reads the rows of a stretch of compound numbers; false when `stop` is
// set meanwhile.
bool ReadRows(store::Connection& c, int64_t from, int64_t to, CountRows& rows,
              const std::atomic<bool>& stop) {
  store::Statement st(c,
                      "SELECT compound_id, z, count FROM compound_element "
                      "WHERE compound_id BETWEEN ?1 AND ?2 ORDER BY compound_id, z");
  st.bindInt(1, from).bindInt(2, to);
  int64_t current = 0;
  uint32_t compounds = 0;
  while (st.step()) {
    const int64_t id = st.integer(0);
    if (id != current) {
      current = id;
      if (stop.load(std::memory_order_relaxed)) return false;
      if ((++compounds & 63) == 0) PauseForForeground(stop);
    }
    rows.ids.push_back(static_cast<int32_t>(id));
    rows.counts.emplace_back(static_cast<int16_t>(st.integer(1)), static_cast<int32_t>(st.integer(2)));
  }
  return true;
}

// The table has an entry per compound number: numbers far apart (a file
// from elsewhere) would make it mostly empty entries, gigabytes for a
// number like 2,000,000,000.  Such a file is searched through the index.
bool TooSparse(int64_t compounds, size_t rows) {
  return compounds > 4 * static_cast<int64_t>(rows) + (int64_t{1} << 20);
}

std::shared_ptr<CountTable> Assemble(const std::vector<CountRows>& parts, int64_t compounds);

// The whole count table as committed in the file; null when stopped or
// when it cannot be read.  A large table is read in stretches of compound
// numbers, one per core, each on a read connection of its own.
std::shared_ptr<CountTable> ReadCounts(const std::filesystem::path& file,
                                       std::pair<int64_t, int64_t> marks, int64_t compounds,
                                       const std::atomic<bool>& stop) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned n = compounds < 20000 ? 1 : std::min(cores, 8u);
  std::vector<CountRows> parts(n);
  auto bounds = [&](unsigned k) {
    return std::pair<int64_t, int64_t>{compounds * k / n + 1, compounds * (k + 1) / n};
  };
  auto read = [&](unsigned k) {
    try {
      store::Connection own = store::Connection::Open(file, store::Connection::Mode::ReadOnly);
      // All stretches must come from one state of the file: each checks
      // the highest compound number it sees against the one asked for.
      if (own.queryInt("SELECT COALESCE(max(id), 0) FROM compound") != compounds ||
          !ReadRows(own, bounds(k).first, bounds(k).second, parts[k], stop))
        parts[k].failed = true;
    } catch (...) {
      parts[k] = CountRows();
      parts[k].failed = true;
    }
  };
  {
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < n; ++k) threads.emplace_back(read, k);
    read(0);
    for (std::thread& t : threads) t.join();
  }
  for (const CountRows& p : parts)
    if (p.failed) return nullptr;
  std::shared_ptr<CountTable> t = Assemble(parts, compounds);
  if (!t) return nullptr;
  t->dataVersion = marks.first;
  t->changes = marks.second;
  return t;
}

// The table of rows read in stretches of ascending compound numbers.
std::shared_ptr<CountTable> Assemble(const std::vector<CountRows>& parts, int64_t compounds) {
  size_t rows = 0;
  for (const CountRows& p : parts) rows += p.ids.size();
  if (TooSparse(compounds, rows)) return nullptr;
  auto t = std::make_shared<CountTable>();
  t->compounds = compounds;
  t->first.assign(static_cast<size_t>(compounds) + 2, 0);
  size_t total = 0;
  for (const CountRows& p : parts) total += p.counts.size();
  t->counts.reserve(total);
  int64_t filled = 0;
  for (const CountRows& p : parts)
    for (size_t i = 0; i < p.ids.size(); ++i) {
      const int64_t id = p.ids[i];
      if (id < 1 || id > compounds || id < filled) continue;
      while (filled < id) t->first[static_cast<size_t>(++filled)] = static_cast<uint32_t>(t->counts.size());
      t->counts.push_back(p.counts[i]);
    }
  while (filled <= compounds) t->first[static_cast<size_t>(++filled)] = static_cast<uint32_t>(t->counts.size());
  IndexByElement(*t);
  return t;
}

// The counts being read on a thread of their own, for the file as it was
// under `marks`.  Going away stops and waits for the reading.
struct CountLoad {
  std::pair<int64_t, int64_t> marks;
  int64_t compounds = 0;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  bool done = false;
  std::shared_ptr<CountTable> table;   // null when done but not readable
  std::thread thread;

  ~CountLoad() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

std::pair<int64_t, int64_t> ReadMarks(store::Connection& c, int64_t& compounds) {
  // The marks first: a change after them makes the next search read again.
  const std::pair<int64_t, int64_t> marks = ChangeMarks(c);
  compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
  return marks;
}

bool Fresh(const CountTable* t, std::pair<int64_t, int64_t> marks, int64_t compounds) {
  return t && t->dataVersion == marks.first && t->changes == marks.second && t->compounds == compounds;
}

// Starts reading the counts for the file under these marks unless that is
// under way already.  Not while the connection has changes of its own,
// which the read connections cannot see.
void StartLoad(store::Database& db, std::pair<int64_t, int64_t> marks, int64_t compounds) {
  if (db.connection().inTransaction()) return;
  if (auto running = std::static_pointer_cast<CountLoad>(db.formulaCountLoad()))
    if (running->marks == marks && running->compounds == compounds) return;
  db.formulaCountLoad().reset();   // stops an older one
  auto load = std::make_shared<CountLoad>();
  load->marks = marks;
  load->compounds = compounds;
  CountLoad* l = load.get();
  l->thread = std::thread([l, file = db.file()] {
    GiveWayAsReadAhead();
    std::shared_ptr<CountTable> table;
    try {
      table = ReadCounts(file, l->marks, l->compounds, l->stop);
    } catch (...) {
      table.reset();
    }
    std::lock_guard<std::mutex> lock(l->mutex);
    l->table = std::move(table);
    l->done = true;
  });
  db.formulaCountLoad() = std::move(load);
}

// The counts read in the background for the file as it is now, once they
// are there; null before (or when they could not be read).
std::shared_ptr<const CountTable> FinishedLoad(store::Database& db, std::pair<int64_t, int64_t> marks,
                                               int64_t compounds) {
  auto load = std::static_pointer_cast<CountLoad>(db.formulaCountLoad());
  if (!load) return nullptr;
  std::shared_ptr<const CountTable> table;
  {
    std::lock_guard<std::mutex> lock(load->mutex);
    if (!load->done) return nullptr;
    table = load->table;
  }
  if (!Fresh(table.get(), marks, compounds)) return nullptr;
  db.formulaCountLoad().reset();
  return table;
}

// --- The counts kept in the file ---------------------------------------
//
// One row of formula_counts: a header of four little-endian 32-bit words
// (a mark, the form's version, the highest compound number, the number of
// (z, count) entries), then per compound from 1 up its number of elements
// and per element its z and its count: one byte below 255, else the byte
// 255 and the count in four bytes.  About 2 bytes per element of a
// compound; the per-element order is made again when it is read.

constexpr uint32_t StoredMark = 0x31435a46;   // "FZC1"
constexpr uint32_t StoredForm = 1;
constexpr size_t StoredHeader = 16;

void Put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}

uint32_t Get32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= uint32_t{static_cast<unsigned char>(in[at + static_cast<size_t>(k)])} << (8 * k);
  return v;
}

// Empty when the table has something the form cannot hold.
std::string EncodeCounts(const CountTable& t) {
  if (t.compounds < 0 || t.compounds >= std::numeric_limits<uint32_t>::max() ||
      t.first.size() != static_cast<size_t>(t.compounds) + 2 || t.counts.size() >= std::numeric_limits<uint32_t>::max())
    return {};
  std::string out;
  out.reserve(StoredHeader + static_cast<size_t>(t.compounds) + 2 * t.counts.size());
  Put32(out, StoredMark);
  Put32(out, StoredForm);
  Put32(out, static_cast<uint32_t>(t.compounds));
  Put32(out, static_cast<uint32_t>(t.counts.size()));
  for (int64_t id = 1; id <= t.compounds; ++id) {
    const Counts counts = t.of(id);
    if (counts.size() > static_cast<size_t>(HighestElement)) return {};
    out.push_back(static_cast<char>(counts.size()));
    int16_t previous = 0;
    for (const auto& [z, count] : counts) {
      if (z <= previous || z > HighestElement || count < 0) return {};
      previous = z;
      out.push_back(static_cast<char>(z));
      if (count < 255) {
        out.push_back(static_cast<char>(count));
      } else {
        out.push_back(static_cast<char>(255));
        Put32(out, static_cast<uint32_t>(count));
      }
    }
  }
  return out;
}

// The table a stored row holds, when it is whole and of the file's highest
// compound number; null for anything else, whatever the bytes.
std::shared_ptr<CountTable> DecodeCounts(std::string_view in, int64_t compounds) {
  if (in.size() < StoredHeader || Get32(in, 0) != StoredMark || Get32(in, 4) != StoredForm ||
      Get32(in, 8) != static_cast<uint64_t>(compounds) || compounds < 0)
    return nullptr;
  const uint64_t entries = Get32(in, 12);
  // Each compound takes a byte at least, each entry two.
  if (uint64_t(compounds) + 2 * entries > in.size() - StoredHeader) return nullptr;
  if (TooSparse(compounds, static_cast<size_t>(entries))) return nullptr;
  auto t = std::make_shared<CountTable>();
  t->compounds = compounds;
  t->first.assign(static_cast<size_t>(compounds) + 2, 0);
  t->counts.reserve(static_cast<size_t>(entries));
  size_t at = StoredHeader;
  for (int64_t id = 1; id <= compounds; ++id) {
    t->first[static_cast<size_t>(id)] = static_cast<uint32_t>(t->counts.size());
    if (at >= in.size()) return nullptr;
    const unsigned n = static_cast<unsigned char>(in[at++]);
    int previous = 0;
    for (unsigned k = 0; k < n; ++k) {
      if (in.size() - at < 2 || t->counts.size() >= entries) return nullptr;
      const int z = static_cast<unsigned char>(in[at++]);
      if (z <= previous || z > HighestElement) return nullptr;
      previous = z;
      uint32_t count = static_cast<unsigned char>(in[at++]);
      if (count == 255) {
        if (in.size() - at < 4) return nullptr;
        count = Get32(in, at);
        at += 4;
        if (count < 255 || count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return nullptr;
      }
      t->counts.emplace_back(static_cast<int16_t>(z), static_cast<int32_t>(count));
    }
  }
  t->first[static_cast<size_t>(compounds) + 1] = static_cast<uint32_t>(t->counts.size());
  if (at != in.size() || t->counts.size() != entries) return nullptr;
  IndexByElement(*t);
  return t;
}

// The stored counts for the file under these marks; null when there are
// none or they do not fit it.
std::shared_ptr<CountTable> ReadStored(store::Connection& c, std::pair<int64_t, int64_t> marks,
                                       int64_t compounds) {
  store::Statement st(c, "SELECT data FROM formula_counts WHERE part = 1 AND typeof(data) = 'blob'");
  if (!st.step()) return nullptr;
  std::shared_ptr<CountTable> t = DecodeCounts(st.blobView(0), compounds);
  if (!t) return nullptr;
  t->dataVersion = marks.first;
  t->changes = marks.second;
  return t;
}

// Writes the table into the file when the file is still as it was read,
// in a transaction of its own; `after` receives the marks of the file
// then, under which the table is still fresh.
bool WriteStored(store::Connection& c, const CountTable& t, std::pair<int64_t, int64_t>& after) {
  if (c.inTransaction() || c.readOnly()) return false;
  const std::string data = EncodeCounts(t);
  if (data.empty()) return false;
  store::Transaction write(c);
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
  if (!Fresh(&t, marks, compounds)) return false;
  store::Statement(c, "INSERT OR REPLACE INTO formula_counts(part, data) VALUES (1, ?1)").bindBlob(1, data).run();
  write.commit();
  after = ChangeMarks(c);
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

bool FormulaMatches(const FormulaQuery& query, const ElementCounts& counts) {
  return Matches(query, Counts(counts.data(), counts.size()));
}

void LoadFormulaCounts(store::Database& db) {
  store::Connection& c = db.connection();
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
  auto held = std::static_pointer_cast<const CountTable>(db.formulaCounts());
  if (Fresh(held.get(), marks, compounds)) return;
  if (!c.inTransaction()) {
    std::shared_ptr<CountTable> stored;
    try {
      stored = ReadStored(c, marks, compounds);
    } catch (...) {
      stored.reset();
    }
    if (stored) {
      db.formulaCountLoad().reset();
      db.formulaCounts() = std::move(stored);
      return;
    }
  }
  StartLoad(db, marks, compounds);
}

void StoreFormulaCounts(store::Connection& c, const std::filesystem::path& file) {
  try {
    if (c.inTransaction() || c.readOnly()) return;
    int64_t compounds = 0;
    const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
    const std::atomic<bool> never{false};
    std::pair<int64_t, int64_t> after;
    if (std::shared_ptr<CountTable> t = ReadCounts(file, marks, compounds, never)) WriteStored(c, *t, after);
  } catch (...) {
  }
}

void StoreFormulaCounts(store::Database& db) {
  try {
    store::Connection& c = db.connection();
    if (!db.writesEnabled() || db.readOnly() || db.damaged() || c.inTransaction()) return;
    int64_t compounds = 0;
    const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
    const std::atomic<bool> never{false};
    std::shared_ptr<CountTable> t = ReadCounts(db.file(), marks, compounds, never);
    std::pair<int64_t, int64_t> after;
    if (t && WriteStored(c, *t, after)) {
      t->dataVersion = after.first;
      t->changes = after.second;
      db.formulaCountLoad().reset();
      db.formulaCounts() = std::move(t);
    }
  } catch (...) {
  }
}

void StoreFormulaCountsBeforeCommit(store::Connection& c) {
  try {
    if (!c.inTransaction() || c.readOnly()) return;
    const int64_t compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
    std::vector<CountRows> rows(1);
    const std::atomic<bool> never{false};
    if (!ReadRows(c, 1, compounds, rows[0], never)) return;
    const std::shared_ptr<CountTable> t = Assemble(rows, compounds);
    const std::string data = t ? EncodeCounts(*t) : std::string();
    if (data.empty()) return;
    store::Statement(c, "INSERT OR REPLACE INTO formula_counts(part, data) VALUES (1, ?1)").bindBlob(1, data).run();
  } catch (...) {
  }
}

void KeepFormulaCounts(store::Database& db) {
  try {
    store::Connection& c = db.connection();
    if (!db.writesEnabled() || db.readOnly() || db.damaged() || c.inTransaction()) return;
    auto held = std::static_pointer_cast<const CountTable>(db.formulaCounts());
    int64_t compounds = 0;
    const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
    if (!Fresh(held.get(), marks, compounds)) return;
    if (c.queryInt("SELECT count(*) FROM formula_counts") > 0) return;
    // A close does not wait for another writer for the sake of a cache.
    c.setBusyTimeout(50);
    struct Restore {
      store::Connection& c;
      ~Restore() { c.setBusyTimeout(store::Connection::DefaultBusyTimeoutMs); }
    } restore{c};
    std::pair<int64_t, int64_t> after;
    WriteStored(c, *held, after);
  } catch (...) {
  }
}

bool WaitForFormulaCounts(store::Database& db) {
  auto load = std::static_pointer_cast<CountLoad>(db.formulaCountLoad());
  if (load && load->thread.joinable()) load->thread.join();
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(db.connection(), compounds);
  auto held = std::static_pointer_cast<const CountTable>(db.formulaCounts());
  if (Fresh(held.get(), marks, compounds)) return true;
  if (auto table = FinishedLoad(db, marks, compounds)) {
    db.formulaCounts() = table;
    return true;
  }
  return false;
}

void SearchFormula(store::Database& db, const FormulaQuery& query,
                   const std::function<bool(int32_t, int32_t)>& sink) {
  if (query.impossible) return;
  store::Connection& c = db.connection();
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
  const std::vector<int64_t> tombstones = Tombstones(c, RecordKind::Compound);
  auto live = [&](int64_t id) { return !std::binary_search(tombstones.begin(), tombstones.end(), id); };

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
  if (!Fresh(table.get(), marks, compounds)) {
    db.formulaCounts().reset();
    table = FinishedLoad(db, marks, compounds);
    if (!table) {
      // Not in memory yet: they are read meanwhile, and this search takes
      // the count index.
      StartLoad(db, marks, compounds);
      const ForegroundRead foreground;
      SearchByIndex(c, query, compounds, live, hit, miss);
      return;
    }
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
