#include "engine/store/formula_counts.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/store/database.h"
#include "engine/store/read_ahead.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// Changes committed by other connections, and this connection's own ones
// (committed or not): a table read under other marks may be stale.
std::pair<int64_t, int64_t> ChangeMarks(Connection& c) {
  return {c.queryInt("PRAGMA data_version"), c.queryInt("SELECT total_changes()")};
}

// Fills byElement from the counts in one pass over the compounds: a
// counting sort by element and count, so that compounds ascend within a
// count.  Counts of one element mostly lie close together; the few far
// above the rest share the element's last slot, which a stable sort then
// orders.
void IndexByElement(FormulaCountTable& t) {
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
bool ReadRows(Connection& c, int64_t from, int64_t to, CountRows& rows,
              const std::atomic<bool>& stop) {
  Statement st(c,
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

std::shared_ptr<FormulaCountTable> Assemble(const std::vector<CountRows>& parts, int64_t compounds);

// The whole count table as committed in the file; null when stopped or
// when it cannot be read.  A large table is read in stretches of compound
// numbers, one per core, each on a read connection of its own.
std::shared_ptr<FormulaCountTable> ReadCounts(const std::filesystem::path& file,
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
      Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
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
  std::shared_ptr<FormulaCountTable> t = Assemble(parts, compounds);
  if (!t) return nullptr;
  t->dataVersion = marks.first;
  t->changes = marks.second;
  return t;
}

// The table of rows read in stretches of ascending compound numbers.
std::shared_ptr<FormulaCountTable> Assemble(const std::vector<CountRows>& parts, int64_t compounds) {
  size_t rows = 0;
  for (const CountRows& p : parts) rows += p.ids.size();
  if (TooSparse(compounds, rows)) return nullptr;
  auto t = std::make_shared<FormulaCountTable>();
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

}  // namespace

// The counts being read on a thread of their own, for the file as it was
// under `marks`.  Going away stops and waits for the reading.
struct FormulaCountLoad {
  std::pair<int64_t, int64_t> marks;
  int64_t compounds = 0;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  bool done = false;
  std::shared_ptr<FormulaCountTable> table;   // null when done but not readable
  std::thread thread;

  ~FormulaCountLoad() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

namespace {

std::pair<int64_t, int64_t> ReadMarks(Connection& c, int64_t& compounds) {
  // The marks first: a change after them makes the next search read again.
  const std::pair<int64_t, int64_t> marks = ChangeMarks(c);
  compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
  return marks;
}

bool Fresh(const FormulaCountTable* t, std::pair<int64_t, int64_t> marks, int64_t compounds) {
  return t && t->dataVersion == marks.first && t->changes == marks.second && t->compounds == compounds;
}

std::shared_ptr<FormulaCountTable> ReadKept(const std::filesystem::path& file, std::pair<int64_t, int64_t> marks,
                                            int64_t compounds);

// Starts reading the counts for the file under these marks unless that is
// under way already.  Not while the connection has changes of its own,
// which the read connections cannot see.
void StartLoad(Database& db, std::pair<int64_t, int64_t> marks, int64_t compounds) {
  if (db.connection().inTransaction()) return;
  if (auto running = db.formulaCountLoad())
    if (running->marks == marks && running->compounds == compounds) return;
  db.formulaCountLoad().reset();   // stops an older one
  auto load = std::make_shared<FormulaCountLoad>();
  load->marks = marks;
  load->compounds = compounds;
  FormulaCountLoad* l = load.get();
  l->thread = std::thread([l, file = db.file()] {
    GiveWayAsReadAhead();
    std::shared_ptr<FormulaCountTable> table;
    try {
      table = ReadKept(file, l->marks, l->compounds);
      if (!table) table = ReadCounts(file, l->marks, l->compounds, l->stop);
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
std::shared_ptr<const FormulaCountTable> FinishedLoad(Database& db, std::pair<int64_t, int64_t> marks,
                                               int64_t compounds) {
  auto load = db.formulaCountLoad();
  if (!load) return nullptr;
  std::shared_ptr<const FormulaCountTable> table;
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

// One compound's counts, ascending by z, after `out`; false when the form
// cannot hold them.
bool EncodeCompound(std::string& out, ElementCountSpan counts) {
  if (counts.size() > static_cast<size_t>(HighestElement)) return false;
  out.push_back(static_cast<char>(counts.size()));
  int16_t previous = 0;
  for (const auto& [z, count] : counts) {
    if (z <= previous || z > HighestElement || count < 0) return false;
    previous = z;
    out.push_back(static_cast<char>(z));
    if (count < 255) {
      out.push_back(static_cast<char>(count));
    } else {
      out.push_back(static_cast<char>(255));
      Put32(out, static_cast<uint32_t>(count));
    }
  }
  return true;
}

void Set32(std::string& out, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xff);
}

// Empty when the table has something the form cannot hold.
std::string EncodeCounts(const FormulaCountTable& t) {
  if (t.compounds < 0 || t.compounds >= std::numeric_limits<uint32_t>::max() ||
      t.first.size() != static_cast<size_t>(t.compounds) + 2 || t.counts.size() >= std::numeric_limits<uint32_t>::max())
    return {};
  std::string out;
  out.reserve(StoredHeader + static_cast<size_t>(t.compounds) + 2 * t.counts.size());
  Put32(out, StoredMark);
  Put32(out, StoredForm);
  Put32(out, static_cast<uint32_t>(t.compounds));
  Put32(out, static_cast<uint32_t>(t.counts.size()));
  for (int64_t id = 1; id <= t.compounds; ++id)
    if (!EncodeCompound(out, t.of(id))) return {};
  return out;
}

// The table a stored row holds, when it is whole and of the file's highest
// compound number; null for anything else, whatever the bytes.
std::shared_ptr<FormulaCountTable> DecodeCounts(std::string_view in, int64_t compounds) {
  if (in.size() < StoredHeader || Get32(in, 0) != StoredMark || Get32(in, 4) != StoredForm ||
      Get32(in, 8) != static_cast<uint64_t>(compounds) || compounds < 0)
    return nullptr;
  const uint64_t entries = Get32(in, 12);
  // Each compound takes a byte at least, each entry two.
  if (uint64_t(compounds) + 2 * entries > in.size() - StoredHeader) return nullptr;
  if (TooSparse(compounds, static_cast<size_t>(entries))) return nullptr;
  auto t = std::make_shared<FormulaCountTable>();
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
std::shared_ptr<FormulaCountTable> ReadStored(Connection& c, std::pair<int64_t, int64_t> marks,
                                       int64_t compounds) {
  Statement st(c, "SELECT data FROM formula_counts WHERE part = 1 AND typeof(data) = 'blob'");
  if (!st.step()) return nullptr;
  std::shared_ptr<FormulaCountTable> t = DecodeCounts(st.blobView(0), compounds);
  if (!t) return nullptr;
  t->dataVersion = marks.first;
  t->changes = marks.second;
  return t;
}

// The counts kept in the file, when they are whole and the file's highest
// compound is still `compounds`; null otherwise.
std::shared_ptr<FormulaCountTable> ReadKept(const std::filesystem::path& file, std::pair<int64_t, int64_t> marks,
                                            int64_t compounds) {
  Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
  // Both from one state of the file; the read ends with the connection.
  own.exec("BEGIN");
  if (own.queryInt("SELECT COALESCE(max(id), 0) FROM compound") != compounds) return nullptr;
  return ReadStored(own, marks, compounds);
}

// Writes the table into the file when the file is still as it was read,
// in a transaction of its own; `after` receives the marks of the file
// then, under which the table is still fresh.
bool WriteStored(Connection& c, const FormulaCountTable& t, std::pair<int64_t, int64_t>& after) {
  if (c.inTransaction() || c.readOnly()) return false;
  const std::string data = EncodeCounts(t);
  if (data.empty()) return false;
  Transaction write(c);
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
  if (!Fresh(&t, marks, compounds)) return false;
  Statement(c, "INSERT OR REPLACE INTO formula_counts(part, data) VALUES (1, ?1)").bindBlob(1, data).run();
  write.commit();
  after = ChangeMarks(c);
  return true;
}

}  // namespace

std::pair<int64_t, int64_t> ReadFormulaMarks(Connection& c, int64_t& compounds) { return ReadMarks(c, compounds); }

std::shared_ptr<const FormulaCountTable> HeldFormulaCounts(Database& db, std::pair<int64_t, int64_t> marks,
                                                          int64_t compounds) {
  auto table = db.formulaCounts();
  if (Fresh(table.get(), marks, compounds)) return table;
  db.formulaCounts().reset();
  table = FinishedLoad(db, marks, compounds);
  if (!table) {
    StartLoad(db, marks, compounds);
    return nullptr;
  }
  db.formulaCounts() = table;
  return table;
}

void LoadFormulaCounts(Database& db) {
  Connection& c = db.connection();
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
  auto held = db.formulaCounts();
  if (Fresh(held.get(), marks, compounds)) return;
  if (!c.inTransaction()) {
    std::shared_ptr<FormulaCountTable> stored;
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

void StoreFormulaCounts(Connection& c, const std::filesystem::path& file) {
  try {
    if (c.inTransaction() || c.readOnly()) return;
    int64_t compounds = 0;
    const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
    const std::atomic<bool> never{false};
    std::pair<int64_t, int64_t> after;
    if (std::shared_ptr<FormulaCountTable> t = ReadCounts(file, marks, compounds, never)) WriteStored(c, *t, after);
  } catch (...) {
  }
}

void StoreFormulaCounts(Database& db) {
  try {
    Connection& c = db.connection();
    if (!db.writesEnabled() || db.readOnly() || db.damaged() || c.inTransaction()) return;
    int64_t compounds = 0;
    const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
    const std::atomic<bool> never{false};
    std::shared_ptr<FormulaCountTable> t = ReadCounts(db.file(), marks, compounds, never);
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

void StoreFormulaCountsBeforeCommit(Connection& c) {
  try {
    if (!c.inTransaction() || c.readOnly()) return;
    const int64_t compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
    std::vector<CountRows> rows(1);
    const std::atomic<bool> never{false};
    if (!ReadRows(c, 1, compounds, rows[0], never)) return;
    const std::shared_ptr<FormulaCountTable> t = Assemble(rows, compounds);
    const std::string data = t ? EncodeCounts(*t) : std::string();
    if (data.empty()) return;
    Statement(c, "INSERT OR REPLACE INTO formula_counts(part, data) VALUES (1, ?1)").bindBlob(1, data).run();
  } catch (...) {
  }
}

void KeepFormulaCounts(Database& db) {
  try {
    Connection& c = db.connection();
    if (!db.writesEnabled() || db.readOnly() || db.damaged() || c.inTransaction()) return;
    auto held = db.formulaCounts();
    int64_t compounds = 0;
    const std::pair<int64_t, int64_t> marks = ReadMarks(c, compounds);
    if (!Fresh(held.get(), marks, compounds)) return;
    if (c.queryInt("SELECT count(*) FROM formula_counts") > 0) return;
    // A close does not wait for another writer for the sake of a cache.
    c.setBusyTimeout(50);
    struct Restore {
      Connection& c;
      ~Restore() { c.setBusyTimeout(Connection::DefaultBusyTimeoutMs); }
    } restore{c};
    std::pair<int64_t, int64_t> after;
    WriteStored(c, *held, after);
  } catch (...) {
  }
}

void FormulaCountAppend::start(Connection& c) {
  drop();
  try {
    marks_ = ChangeMarks(c);
    const int64_t compounds = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
    Statement st(c, "SELECT data FROM formula_counts WHERE part = 1 AND typeof(data) = 'blob'");
    if (!st.step()) return;
    const std::string_view in = st.blobView(0);
    // The body is checked where it is read (DecodeCounts), the row made
    // here included.
    if (in.size() < StoredHeader || Get32(in, 0) != StoredMark || Get32(in, 4) != StoredForm ||
        Get32(in, 8) != static_cast<uint64_t>(compounds))
      return;
    row_.assign(in);
    compounds_ = compounds;
    entries_ = Get32(in, 12);
    active_ = true;
  } catch (...) {
    drop();
  }
}

void FormulaCountAppend::check(Connection& c) {
  if (!active_) return;
  try {
    if (ChangeMarks(c) != marks_) drop();
  } catch (...) {
    drop();
  }
}

void FormulaCountAppend::committed(Connection& c) {
  if (!active_) return;
  try {
    marks_ = ChangeMarks(c);
  } catch (...) {
    drop();
  }
}

void FormulaCountAppend::add(int64_t id, ElementCountSpan counts) {
  if (!active_) return;
  std::vector<std::pair<int16_t, int32_t>> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end());
  if (id != compounds_ + 1 || !EncodeCompound(row_, sorted)) {
    drop();
    return;
  }
  compounds_ = id;
  entries_ += sorted.size();
}

bool FormulaCountAppend::store(Database& db) {
  if (!active_) return false;
  std::string data = std::move(row_);
  const int64_t compounds = compounds_;
  const uint64_t entries = entries_;
  drop();
  try {
    Connection& c = db.connection();
    if (!db.writesEnabled() || db.readOnly() || db.damaged() || c.inTransaction() ||
        compounds >= std::numeric_limits<uint32_t>::max() || entries >= std::numeric_limits<uint32_t>::max())
      return false;
    Set32(data, 8, static_cast<uint32_t>(compounds));
    Set32(data, 12, static_cast<uint32_t>(entries));
    // The row alone: the table in memory is made from it by the first
    // formula search that wants it (StartLoad), which checks it whole.
    Transaction write(c);
    int64_t highest = 0;
    if (ReadMarks(c, highest) != marks_ || highest != compounds) return false;
    Statement(c, "INSERT OR REPLACE INTO formula_counts(part, data) VALUES (1, ?1)").bindBlob(1, data).run();
    write.commit();
    db.formulaCountLoad().reset();
    db.formulaCounts().reset();
    return true;
  } catch (...) {
    return false;
  }
}

bool WaitForFormulaCounts(Database& db) {
  auto load = db.formulaCountLoad();
  if (load && load->thread.joinable()) load->thread.join();
  int64_t compounds = 0;
  const std::pair<int64_t, int64_t> marks = ReadMarks(db.connection(), compounds);
  auto held = db.formulaCounts();
  if (Fresh(held.get(), marks, compounds)) return true;
  if (auto table = FinishedLoad(db, marks, compounds)) {
    db.formulaCounts() = table;
    return true;
  }
  return false;
}

}  // namespace zt1::store
