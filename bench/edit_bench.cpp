// Related records, combined lists and bulk changes on the 100 000-compound
// database, each against its plain baseline:
// - extraction (EXTRACTPROPFROMCOMP, EXTRACTCOMPFROMPROP) from 1 000, 50 000
//   and all records, against reading the relation record by record
//   (GETSINGLECOMPOUND and the property chain, or GETSINGLEPROPERTY);
// - combining two 50 000-hit lists (and COUNTBITS) and inverting a list of
//   100 000, against a loop over every record number with bit tests;
// - 10 000 REDEFINEPROPERTY and 10 000 DELETEPROPERTY calls on a copy of the
//   database, against the same changes in one SQL transaction.
// Every benchmark prints one line with its figure, the baseline and the ratio.
//
// Input: the database of the display benchmark (bench/display_100k.0zt) or
// of the search benchmark when present, else one imported here from
// nci_100k.sdf (target zt1_bench_data) the same way; every compound has one
// property from the file's data fields.  Run: build/zt1_edit_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;
const fs::path Sdf = DataDir / "nci_100k.sdf";

// Collects the report lines during the run; main prints them together at the end.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

// Adds one line, with the label padded to 58 columns so the figures line up. Both figures must be
// in the same unit, since the ratio is taken from them directly. A line longer than 255 characters
// is cut off.
void Report(const std::string& what, double figureMs, double baselineMs, const char* unit = "ms") {
  char line[256];
  std::snprintf(line, sizeof line, "%-58s %10.3f %s   baseline %10.3f %s   %s", what.c_str(), figureMs, unit,
                baselineMs, unit, bench::RatioText(figureMs, baselineMs).c_str());
  Lines().push_back(line);
}

double Seconds(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy because nth_element reorders the values. For an even number it returns the
// upper of the two middle ones: of 200 times, the one at index 100 in sorted order. An empty list
// gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Counts the properties not marked as deleted, over a read-only connection of its own. A file that
// cannot be opened or lacks the table counts as 0, so MakeDatabase passes it over.
int64_t Properties(const fs::path& file) {
  sqlite3* db = nullptr;
  int64_t n = 0;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM property WHERE deleted = 0", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return n;
}

// A database of the 100 000 compounds with their properties.
fs::path MakeDatabase() {
  // A database made by another benchmark is reused only if it holds at least 50 000 live
  // properties, because extraction and the bulk changes need them; being present is not enough.
  for (const char* name : {"display_100k.0zt", "search_100k.0zt", "edit_100k.0zt"}) {
    const fs::path f = DataDir / name;
    std::error_code ec;
    if (fs::exists(f, ec) && Properties(f) >= 50000) return f;
  }
  const fs::path db = DataDir / "edit_100k.0zt", tmp = DataDir / "edit_100k.tmp.0zt";
  std::error_code ec;
  // Remains of an interrupted import go first, together with SQLite's side files, which would
  // otherwise be taken as belonging to the new database.
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(tmp.string() + s, ec);
  int32_t version = 0, client = 0;
  CONNECTCLIENT(100, version, 0, client);
  std::string copyright, info, report;
  int32_t id = 0, attributes = 0, hits = 0;
  int16_t percent = 0;
  HitBitmap problems;
  std::fprintf(stderr, "Importing %s into %s ...\n", Sdf.c_str(), db.c_str());
  // The analysis maps the data fields to property fields.
  bool ok = CREATEDATABASEZT(tmp, "", "edit benchmark", "", "", "", 0, client) == 0 &&
            OPENDATABASEZT(tmp, copyright, info, "", "", 0, id, attributes, client) == 4 &&
            ANALYSESDF(Sdf, report, percent, client) >= 0 &&
            UPDATESDFFILE(Sdf, {}, 17, hits, problems, client) > 0;
  // The close stands to the left of && so that it runs even after a failed step. Its own success
  // counts too, as only the main file is renamed below.
  ok = CLOSEDATABASEZT(client) == 0 && ok;
  FREECLIENT(client);
  // The import gets its final name only when complete, so a run broken off halfway leaves no
  // partial edit_100k.0zt for the next run to pick up.
  if (ok) fs::rename(tmp, db, ec);
  return ok && !ec ? db : fs::path();
}

// Searches or imports once per run; later calls return the same path, which is empty if the import
// failed.
const fs::path& Database() {
  static const fs::path db = MakeDatabase();
  return db;
}

// A client with a database open at Master level.
struct Opened {
  // The && chain stops at the first failure, so ok means that a file was given, it opened at level
  // 4 and its counts were read. Callers must test ok before they use the client or the counts.
  explicit Opened(const fs::path& file) {
    int32_t version = 0;
    CONNECTCLIENT(100, version, 0, client);
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    ok = !file.empty() &&
         OPENDATABASEZT(file, copyright, info, "", "", 0, id, attributes, client) == 4 &&
         GETDATABASECOUNTS(compounds, properties, references, client) == 0;
  }
  ~Opened() {
    CLOSEDATABASEZT(client);
    FREECLIENT(client);
  }
  int32_t client = 0, compounds = 0, properties = 0, references = 0;
  bool ok = false;
};

// The database shared by the benchmarks, opened at first use and kept open until the program ends.
// Nothing here changes it: the bulk changes work on files made by Copy.
Opened& Main() {
  static Opened o(Database());
  return o;
}

// n records of 1..count, evenly spread; all of them as all ones.
HitBitmap Spread(int32_t n, int32_t count) {
  // Bit numbers equal record numbers, which start at 1, in words of 16 bits; the extra word makes
  // room for the bit of record count itself.
  HitBitmap b(static_cast<size_t>(count / 16 + 1), 0);
  if (n >= count) {
    // This also sets bit 0 and the bits beyond count in the last word, which are not records.
    // Members leaves them out by reading 1 to count only.
    std::fill(b.begin(), b.end(), 0xFFFF);
    return b;
  }
  // For 1000 of 100 000 records this gives 1, 101, 201 and so on up to 99 901. The product is
  // formed in 64 bits because 50 000 times 100 000 no longer fits in 32. As n is below count, no
  // record comes twice.
  for (int32_t k = 0; k < n; ++k) setBit(b, static_cast<size_t>(1 + int64_t{k} * count / n));
  return b;
}

std::vector<int32_t> Members(const HitBitmap& b, int32_t count) {
  std::vector<int32_t> out;
  for (int32_t n = 1; n <= count; ++n)
    if (bitIsSet(b, static_cast<size_t>(n))) out.push_back(n);
  return out;
}

// --- Extraction -----------------------------------------------------------------

enum Direction { PropertiesOfCompounds, CompoundsOfProperties };

// Times the engine's extraction over several iterations, then follows the same relation once with
// single-record calls. The two must arrive at the same number of hits, or the benchmark is
// reported as failed.
void BM_Extraction(benchmark::State& state) {
  Opened& db = Main();
  if (!db.ok || db.properties == 0) {
    state.SkipWithError("no benchmark database with properties");
    return;
  }
  const auto direction = static_cast<Direction>(state.range(0));
  const int32_t sourceCount = direction == PropertiesOfCompounds ? db.compounds : db.properties;
  // A second argument of 0 stands for all records of the source side.
  const int32_t n = state.range(1) > 0 ? static_cast<int32_t>(state.range(1)) : sourceCount;
  const HitBitmap source = Spread(n, sourceCount);
  // Sized for the larger of the two record counts, so the same bitmap fits the hits of either
  // direction.
  HitBitmap result(static_cast<size_t>(std::max(db.compounds, db.properties) / 16 + 1), 0);
  int32_t hits = 0;
  std::vector<double> times;
  for (auto _ : state) {
    const double s = Seconds([&] {
      if (direction == PropertiesOfCompounds)
        EXTRACTPROPFROMCOMP(hits, result, source, db.client);
      else
        EXTRACTCOMPFROMPROP(hits, result, source, db.client);
    });
    state.SetIterationTime(s);
    times.push_back(s);
  }
  // The baseline: the relation read record by record.
  HitBitmap plain(result.size(), 0);
  int32_t plainHits = 0;
  // Listed before the clock starts, so the baseline time holds the record reads and not the search
  // for set bits.
  const std::vector<int32_t> records = Members(source, sourceCount);
  const double baseline = Seconds([&] {
    int32_t registry = 0, structure = 0, first = 0, cas = 0, mass = 0, compound = 0, reference = 0,
            next = 0, value = 0;
    int16_t kind = 0, binaryKind = 0;
    std::string label, names, formula, compoundLabel, referenceLabel, text;
    for (int32_t r : records) {
      if (direction == PropertiesOfCompounds) {
        GETSINGLECOMPOUND(r, registry, label, kind, structure, first, names, formula, cas, mass,
                          db.client);
        // GETSINGLECOMPOUND delivers the compound's first property and each GETSINGLEPROPERTY the
        // one after it; the chain ends when the number is no longer positive.
        for (int32_t p = first; p > 0; p = next) {
          GETSINGLEPROPERTY(p, compound, reference, compoundLabel, referenceLabel, text, next, 1,
                            binaryKind, value, db.client);
          if (!bitIsSet(plain, static_cast<size_t>(p))) ++plainHits;
          setBit(plain, static_cast<size_t>(p));
        }
      } else {
        GETSINGLEPROPERTY(r, compound, reference, compoundLabel, referenceLabel, text, next, 1,
                          binaryKind, value, db.client);
        // Several properties can belong to one compound, so it is counted only when its bit is
        // still clear; the test must come before the bit is set. A property without a compound
        // gives no hit.
        if (compound > 0 && !bitIsSet(plain, static_cast<size_t>(compound))) ++plainHits;
        if (compound > 0) setBit(plain, static_cast<size_t>(compound));
      }
    }
  });
  if (plainHits != hits) state.SkipWithError("the extraction and the baseline disagree");
  state.counters["hits"] = hits;
  state.counters["baseline_ms"] = baseline * 1e3;
  const std::string call = direction == PropertiesOfCompounds ? "EXTRACTPROPFROMCOMP" : "EXTRACTCOMPFROMPROP";
  Report("Extraction " + call + " from " + (state.range(1) > 0 ? std::to_string(n) : "all (" + std::to_string(n) + ")") +
             " records, " + std::to_string(hits) + " hits",
         Median(times) * 1e3, baseline * 1e3);
}
// Six runs: both directions, each from 1000, 50 000 and all records. The times come from
// SetIterationTime, so only the extraction call itself is counted.
BENCHMARK(BM_Extraction)
    ->ArgsProduct({{PropertiesOfCompounds, CompoundsOfProperties}, {1000, 50000, 0}})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// --- Combining --------------------------------------------------------------------

constexpr int32_t ListRecords = 100000;

// Two lists of 50 000 hits each over 100 000 records that overlap by half.
struct TwoLists {
  // List a holds the even numbers, b those with remainder 0 or 1 on division by 4. Of 1 to 4, 1 is
  // only in b, 2 only in a, 3 in neither and 4 in both. Over 100 000 records the intersection thus
  // has 25 000 hits, the union 75 000 and a without b 25 000.
  HitBitmap a, b;
  TwoLists() : a(ListRecords / 16 + 1, 0), b(ListRecords / 16 + 1, 0) {
    for (int32_t n = 1; n <= ListRecords; ++n) {
      if (n % 2 == 0) setBit(a, static_cast<size_t>(n));
      if (n % 4 < 2) setBit(b, static_cast<size_t>(n));
    }
  }
};

// The baseline of an operation: every record number with its bit tests.
int32_t LoopCombine(HitBitmap& target, const HitBitmap& source, int16_t op) {
  // Changes target in place and returns the number of its hits. Both bits are read before the
  // target's is written, and the bit is written in either case, so a hit that drops out is
  // cleared.
  int32_t count = 0;
  for (int32_t n = 1; n <= ListRecords; ++n) {
    const auto i = static_cast<size_t>(n);
    const bool t = bitIsSet(target, i), s = bitIsSet(source, i);
    bool r = t;
    switch (op) {
      case 0: r = s; break;
      case 1: r = t && s; break;
      case 2: r = t || s; break;
      case 3: r = t && !s; break;
      case 4: r = !t; break;   // invert
      default: break;
    }
    setBit(target, i, r);
    if (r) ++count;
  }
  return count;
}

void BM_Combine(benchmark::State& state) {
  const auto op = static_cast<int16_t>(state.range(0));   // 4: invert
  const TwoLists lists;
  std::vector<double> times, plainTimes;
  int32_t count = 0, plainCount = 0;
  for (auto _ : state) {
    // Each iteration starts from a fresh copy, made outside the timed part. Working on the last
    // result would change the task: a second inversion would bring back the original list.
    HitBitmap target = lists.a;
    const double s = Seconds([&] {
      if (op == 4)
        invertBits(target, ListRecords);
      else
        combineBits(target, lists.b, op);
      // Counting belongs to the timed part because LoopCombine counts its hits in the same pass.
      count = COUNTBITS(target);
    });
    state.SetIterationTime(s);
    times.push_back(s);
  }
  for (int k = 0; k < 15; ++k) {
    HitBitmap target = lists.a;
    plainTimes.push_back(Seconds([&] { plainCount = LoopCombine(target, lists.b, op); }));
  }
  if (count != plainCount) state.SkipWithError("the helpers and the loop disagree");
  // Indexed by the operation number, so the order must follow the cases of LoopCombine.
  static const char* names[] = {"copy", "intersection", "add all", "subtract", "invert"};
  Report(std::string("Combining ") + names[op] +
             (op == 4 ? " over 100000 records" : " of two 50000-hit lists") + " + COUNTBITS, " +
             std::to_string(count) + " hits",
         Median(times) * 1e3, Median(plainTimes) * 1e3);
}
// Runs operations 1 to 4; 4 is not passed to combineBits but goes to invertBits.
BENCHMARK(BM_Combine)->DenseRange(1, 4)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// --- Modify properties -------------------------------------------------------------

constexpr int32_t Changes = 10000;

// A fresh copy of the benchmark database, page by page through SQLite (the
// database may be open meanwhile).
fs::path Copy(const char* name) {
  const fs::path target = DataDir / name;
  std::error_code ec;
  // An old -wal file left beside a newly written database could be taken for its own log, so the
  // side files go along with the old copy.
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(target.string() + s, ec);
  sqlite3 *from = nullptr, *to = nullptr;
  bool ok = sqlite3_open_v2(Database().c_str(), &from, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_open_v2(target.c_str(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) == SQLITE_OK;
  if (ok) {
    // The backup reads through SQLite and so includes changes that are still in the write-ahead
    // log, which a plain file copy would miss. A step of -1 copies all pages in one go.
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    ok = b && sqlite3_backup_step(b, -1) == SQLITE_DONE;
    // Finishing stands first so that the backup is released even when the step failed.
    ok = sqlite3_backup_finish(b) == SQLITE_OK && ok;
  }
  sqlite3_close_v2(from);
  sqlite3_close_v2(to);
  return ok ? target : fs::path();
}

// The same changes as the engine's, by hand in one SQL transaction.
double SqlTransaction(const fs::path& file, bool redefine) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return 0;
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON",
               nullptr, nullptr, nullptr);
  // The first two statements redefine, the last three delete. Right-hand sides of an UPDATE see
  // the old row, so "207.23" becomes "207,23" while the numbers are still cast from "207.23",
  // giving 207. In the delete group the numbers must go before the entries, because their subquery
  // finds them through property_entry. The property row itself stays and is only marked.
  const char* sql[] = {
      // redefine: the AMW value with a comma, its number and the stamp
      "UPDATE property_entry SET value = replace(value, '.', ','), "
      "value_fold = replace(value_fold, '.', ','), num_low = CAST(value AS INTEGER), "
      "num_high = CAST(value AS INTEGER) WHERE property_id = ?1 AND instr(value, '.') > 0",
      "UPDATE property SET updated_at = datetime('now') WHERE id = ?1",
      // delete
      "DELETE FROM property_number WHERE entry_id IN "
      "(SELECT entry_id FROM property_entry WHERE property_id = ?1)",
      "DELETE FROM property_entry WHERE property_id = ?1",
      "UPDATE property SET deleted = 1, compound_id = NULL, reference_id = NULL, group_id = NULL, "
      "binary_kind = 0, binary_value = 0, binary_data = NULL WHERE id = ?1",
  };
  std::vector<sqlite3_stmt*> st;
  // Only the statements of the chosen change are prepared, outside the timed part: indexes 0 and 1
  // to redefine, 2 to 4 to delete.
  for (size_t i = redefine ? 0 : 2; i < (redefine ? 2u : 5u); ++i) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql[i], -1, &s, nullptr);
    st.push_back(s);
  }
  // The same property numbers as in BM_ModifyProperties: 1 to 10 000 to redefine, 10 001 to 20 000
  // to delete.
  const int32_t first = redefine ? 1 : Changes + 1;
  const double seconds = Seconds([&] {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int32_t p = first; p < first + Changes; ++p)
      for (sqlite3_stmt* s : st) {
        sqlite3_bind_int(s, 1, p);
        sqlite3_step(s);
        // SQLite accepts a new binding only after a reset, so without it the next property number
        // would be refused.
        sqlite3_reset(s);
      }
    // The commit lies inside the timed part, so the baseline includes making the changes durable,
    // which happens once for all 10 000.
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  });
  for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  sqlite3_close_v2(db);
  return seconds;
}

// Times the engine's calls on one copy of the database and the plain SQL on a second, so both
// start from the same unchanged data. Argument 0 redefines, 1 deletes.
void BM_ModifyProperties(benchmark::State& state) {
  const bool redefine = state.range(0) == 0;
  // Twice the number of changes is needed because the deletions reach up to property 20 000.
  if (!Main().ok || Main().properties < 2 * Changes) {
    state.SkipWithError("no benchmark database with properties");
    return;
  }
  double engine = 0;
  int32_t done = 0;
  for (auto _ : state) {
    const fs::path copy = Copy("edit_copy.0zt");
    // Closed at the end of each pass, before the files are removed below.
    Opened db(copy);
    if (!db.ok) {
      state.SkipWithError("no copy of the benchmark database");
      return;
    }
    // Redefine properties 1 to 10 000 (the AMW value takes a comma), delete
    // properties 10 001 to 20 000.
    engine = Seconds([&] {
      for (int32_t p = 1; p <= Changes; ++p) {
        const int32_t rc = redefine ? REDEFINEPROPERTY(p, -1, -1, ".", ",", 1, db.client)
                                    : DELETEPROPERTY(Changes + p, db.client);
        if (rc >= 0) ++done;
      }
    });
    state.SetIterationTime(engine);
  }
  // done adds up over all iterations, so this check relies on the single iteration set at the
  // registration.
  if (done != Changes) state.SkipWithError("a change was refused");
  const double sql = SqlTransaction(Copy("edit_copy_sql.0zt"), redefine);
  for (const char* name : {"edit_copy.0zt", "edit_copy_sql.0zt"})
    for (const char* s : {"", "-wal", "-shm"}) {
      std::error_code ec;
      fs::remove((DataDir / name).string() + s, ec);
    }
  // Seconds for the whole batch turned into milliseconds per property: 20 s for 10 000 changes
  // would be 2 ms each.
  state.counters["ms_per_property"] = engine * 1e3 / Changes;
  Report(std::string(redefine ? "Modify: 10000 REDEFINEPROPERTY" : "Modify: 10000 DELETEPROPERTY") +
             ", per property (one SQL transaction as baseline)",
         engine * 1e3 / Changes, sql * 1e3 / Changes);
}
BENCHMARK(BM_ModifyProperties)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // Lets the program run without a display, but a platform chosen by the user in the environment
  // is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n");
  for (const std::string& line : Lines()) std::printf("%s\n", line.c_str());
  return 0;
}
