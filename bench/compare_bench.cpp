// The comparisons of compounds by names and by elements on the 100 000-
// compound database, each against its baseline: the same comparison done by
// reading every name (or every element count) once and pairing them here.
// The end of the run prints per comparison its time, the scan's time, the
// ratio and the number of pairs, and says where the two differ.
//
// Input: any of the 100 000-compound databases of the display, search or
// edit benchmark in build/bench (names "NCI <id> copy <k>", k 1 to 20).  The
// benchmark opens it read-only.  Run: build/zt1_compare_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_database.h"
#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;
// The same limit goes to the engine calls and to Add, so call and scan stop at the same number of
// pairs and their counts stay comparable.
constexpr int32_t MaxRows = 20000;

// Holds two separate ways into one database file: an engine client for the calls being measured
// and a plain SQLite connection for the baseline scans, so a scan never passes through the engine.
class Bench {
 public:
  // The local static opens the database when the first benchmark asks for it, not at program
  // start; later benchmarks reuse the same client and connection.
  static Bench& Get() {
    static Bench b;
    return b;
  }
  int32_t session() const { return client_; }
  bool ready() const { return ready_; }
  sqlite3* raw() const { return raw_; }

 private:
  // Each early return leaves ready_ false, and Measure then skips the benchmark instead of timing
  // calls without a database.
  Bench() {
    const fs::path file = bench::ExistingDatabase(DataDir);
    if (file.empty()) {
      std::fprintf(stderr, "no 100 000-compound database in %s: run zt1_display_bench first\n",
                   DataDir.c_str());
      return;
    }
    if (sqlite3_open_v2(file.c_str(), &raw_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    int32_t version = 0;
    if (CONNECTCLIENT(100, version, 0, client_) != 0) return;
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    // As a template: read-only.
    ready_ = OPENDATABASEZT(file, copyright, info, "", "", 2, id, attributes, client_) >= 2;
    if (!ready_) {
      std::string m;
      GETENGINEMESSAGE(m, client_);
      std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), m.c_str());
    }
  }
  // Runs at program exit. Closing a null connection does nothing in SQLite, so an early return
  // from the constructor needs no special case here.
  ~Bench() {
    FREECLIENT(client_);
    sqlite3_close_v2(raw_);
  }
  int32_t client_ = 0;
  bool ready_ = false;
  sqlite3* raw_ = nullptr;
};

using Pairs = std::vector<std::pair<int64_t, int64_t>>;

// Prepares the statement once and hands over each row in turn. Text pointers from SQLite hold only
// until the next step, so the callback must copy what it wants to keep. If the statement cannot be
// prepared, the callback is not called.
void EachRow(const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Bench::Get().raw(), sql, -1, &st, nullptr) != SQLITE_OK) return;
  while (sqlite3_step(st) == SQLITE_ROW) row(st);
  sqlite3_finalize(st);
}

// Folds the letters A to Z only; other bytes, such as those of UTF-8 sequences, stay as they are,
// whatever the locale.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Strips spaces only, not tabs. For "  nci 5 " the first kept position is 2 and the last is 6,
// which gives the five characters "nci 5". A blank string becomes empty.
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Keeps the first `limit` different pairs in the order given.
void Add(Pairs& out, std::set<std::pair<int64_t, int64_t>>& seen, int64_t a, int64_t b) {
  // The size is tested first, so once the limit is reached nothing more is entered in seen either.
  if (static_cast<int32_t>(out.size()) < MaxRows && seen.emplace(a, b).second) out.emplace_back(a, b);
}

// Every live name read once; pairs by replacing head (and tail).
Pairs ScanNames(const std::string& head, const std::string& tail, const std::string& newHead,
                const std::string& newTail) {
  // Names are kept untrimmed here, so a head or tail containing spaces matches as stored, while
  // the keys of byName are trimmed. Only the names are lowered: the four search texts must arrive
  // in lower case or nothing will match.
  std::vector<std::pair<int64_t, std::string>> names;
  std::unordered_map<std::string, std::vector<int64_t>> byName;
  EachRow("SELECT n.compound_id, n.name FROM compound_name n JOIN compound c ON c.id = n.compound_id "
          "WHERE c.deleted = 0 ORDER BY n.compound_id, n.position",
          [&](sqlite3_stmt* st) {
            const int64_t id = sqlite3_column_int64(st, 0);
            std::string name = Lower(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            // Has to come before the next line, which moves the name away. Several compounds may
            // share a name, so each key holds a list of ids.
            byName[Trimmed(name)].push_back(id);
            names.emplace_back(id, std::move(name));
          });
  Pairs out;
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const auto& [id, name] : names) {
    // Tries the head at each place it occurs, overlapping ones included, because the search
    // resumes one character further on. One name can therefore give several turned names.
    for (size_t at = name.find(head); at != std::string::npos; at = name.find(head, at + 1)) {
      const size_t headEnd = at + head.size();
      // Without a tail, both ends sit at the end of the name: everything after the head is kept
      // and the new tail would be appended there.
      size_t tailAt = name.size(), tailEnd = name.size();
      if (!tail.empty()) {
        tailAt = name.find(tail, headEnd);
        if (tailAt == std::string::npos) continue;
        tailEnd = tailAt + tail.size();
      }
      // With "nci 471?copy 3" against "nci 471?copy 4", the name "nci 471100 copy 3" has its head
      // at 0 to 7 and its tail at 11 to 17. The middle "100 " is kept, giving "nci 471100 copy 4".
      // Trimming matches the way the keys of byName were made.
      const std::string turned = Trimmed(name.substr(0, at) + newHead +
                                         name.substr(headEnd, tailAt - headEnd) + newTail +
                                         name.substr(tailEnd));
      const auto found = byName.find(turned);
      if (found == byName.end()) continue;
      for (int64_t other : found->second)
        if (other != id) Add(out, seen, id, other);
    }
  }
  return out;
}

// Every element count read once; pairs by replacing k atoms.
Pairs ScanElements(int from, int to, int mode) {
  // Element counts per compound, keyed by atomic number. The ordered map makes the pairs come out
  // by ascending compound id, which decides which ones are kept at the limit.
  std::map<int64_t, std::map<int, int>> counts;
  EachRow("SELECT e.compound_id, e.z, e.count FROM compound_element e JOIN compound c "
          "ON c.id = e.compound_id WHERE c.deleted = 0",
          [&](sqlite3_stmt* st) {
            counts[sqlite3_column_int64(st, 0)][sqlite3_column_int(st, 1)] = sqlite3_column_int(st, 2);
          });
  // Inverts the table: compounds with exactly the same element counts share one key, so a changed
  // composition is found by one lookup.
  std::map<std::map<int, int>, std::vector<int64_t>> byCounts;
  for (const auto& [id, c] : counts) byCounts[c].push_back(id);
  Pairs out;
  std::set<std::pair<int64_t, int64_t>> seen;
  for (const auto& [id, c] : counts) {
    const auto have = c.find(from);
    if (have == c.end()) continue;
    // Mode 0 replaces one atom, mode 2 all atoms of the element at once, any other mode each
    // number from one to all. With {6:10, 53:2} and 53 to 35, mode 0 tries {6:10, 35:1, 53:1},
    // mode 2 tries {6:10, 35:2}, and mode 1 tries both.
    for (int k = mode == 2 ? have->second : 1; k <= (mode == 0 ? 1 : have->second); ++k) {
      std::map<int, int> t = c;
      // A count of zero must be erased: maps compare entry by entry, so a leftover zero would
      // never equal the map of a compound that lacks the element.
      if ((t[from] -= k) == 0) t.erase(from);
      t[to] += k;
      const auto found = byCounts.find(t);
      if (found == byCounts.end()) continue;
      // No test against the compound itself is needed as in ScanNames, since the changed counts
      // differ from its own as long as the two elements differ.
      for (int64_t other : found->second) Add(out, seen, id, other);
    }
  }
  return out;
}

struct Line {
  std::string label, note;
  double callMs = 0, scanMs = 0;
  int32_t rows = 0;
  int64_t scanRows = 0;
  bool limit = false, same = true;
};

// Filled by Measure and read by PrintSummary after all benchmarks have run.
std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Times the engine call in the benchmark loop, then runs the scan three times outside it, checks
// that both found the same pairs and stores one Line for the summary. A skipped benchmark stores
// none.
void Measure(benchmark::State& state, const std::string& label, const std::string& note,
             const std::function<int32_t(PairList&, int32_t)>& call, const std::function<Pairs()>& scan) {
  Bench& b = Bench::Get();
  if (!b.ready()) {
    state.SkipWithError("no benchmark database");
    return;
  }
  PairList pairs;
  int32_t rows = 0;
  std::vector<double> times;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    rows = call(pairs, b.session());
    times.push_back(Ms(t));
    // A negative result means failure. The return is needed because SkipWithError does not leave
    // the loop by itself.
    if (rows < 0) {
      state.SkipWithError("the comparison failed");
      return;
    }
    benchmark::DoNotOptimize(pairs.data());
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::string status;
  int32_t percent = 0;
  // Asked right after the loop, so the text belongs to the last call; it is searched below for the
  // note that the pair limit was reached.
  GETSEARCHINGSTATUS(status, percent, b.session());
  std::vector<double> scans;
  Pairs scanned;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    scanned = scan();
    scans.push_back(Ms(t));
  }
  std::sort(scans.begin(), scans.end());
  // Sets make the check independent of the order in which the call and the scan deliver their
  // pairs.
  std::set<std::pair<int64_t, int64_t>> mine, theirs(scanned.begin(), scanned.end());
  for (const CompoundPair& p : pairs) mine.emplace(p.first, p.second);
  // At the limit both keep the first pairs in their own order: only the
  // counts are compared then.
  const bool limit = status.find(PairLimitNote) != std::string::npos;
  const bool same = limit ? static_cast<int64_t>(rows) == static_cast<int64_t>(scanned.size())
                          : mine == theirs;
  state.counters["pairs"] = rows;
  state.counters["scan_ms"] = scans[1];
  // Above 1 the engine call is faster than the scan; a median of 20 ms against a scan of 100 ms
  // gives 5. Zero stands in when the median is too small to divide by.
  state.counters["scan_over_call"] = median > 0 ? scans[1] / median : 0;
  const Line line{label, note, median, scans[1], rows, static_cast<int64_t>(scanned.size()), limit, same};
  // Google Benchmark may run a function several times with growing iteration counts until MinTime
  // is met. Replacing the line with the same label keeps one line per comparison, from the last
  // run, so labels must be unique.
  auto at = std::find_if(Lines().begin(), Lines().end(), [&](const Line& l) { return l.label == label; });
  if (at != Lines().end())
    *at = line;
  else
    Lines().push_back(line);
}

void BM_Names(benchmark::State& state, const std::string& search, const std::string& compare,
              const std::string& note) {
  // Splits at the first question mark: "nci 471?copy 3" becomes the head "nci 471" and the tail
  // "copy 3". Without one, the whole text is the head and the tail is empty.
  auto split = [](const std::string& p) {
    const size_t q = p.find('?');
    return q == std::string::npos ? std::make_pair(p, std::string())
                                  : std::make_pair(p.substr(0, q), p.substr(q + 1));
  };
  const auto [sh, st] = split(search);
  const auto [ch, ct] = split(compare);
  Measure(
      state, "names \"" + search + "\" / \"" + compare + "\"", note,
      [&](PairList& pairs, int32_t session) {
        return COMPAREBYNAME(pairs, MaxRows, sh, st, ch, ct, session);
      },
      [&] { return ScanNames(sh, st, ch, ct); });
}

void BM_Elements(benchmark::State& state, int16_t from, int16_t to, int16_t mode,
                 const std::string& label, const std::string& note) {
  Measure(
      state, "elements " + label, note,
      [&](PairList& pairs, int32_t session) {
        return COMPAREBYELE(pairs, MaxRows, from, to, mode, session);
      },
      [&] { return ScanElements(from, to, mode); });
}

BENCHMARK_CAPTURE(BM_Names, typical_copy_19_20, std::string("copy 19"), std::string("copy 20"),
                  "about 5000 pairs")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Names, typical_selective, std::string("nci 471?copy 3"),
                  std::string("nci 471?copy 4"), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Names, worst_short_head, std::string("19"), std::string("20"),
                  "a head under three characters: every name looked at")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Elements, typical_I_Br_single, 53, 35, 0, "I to Br single", "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Elements, worst_Cl_Br_multiple, 17, 35, 1, "Cl to Br multiple",
                  "limit reached")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Elements, worst_C_N_single, 6, 7, 0, "C to N single",
                  "every compound a candidate")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);

void PrintSummary() {
  for (const Line& l : Lines())
    std::printf("%s\n", bench::AgainstScanLine("compare", l.label, l.callMs, l.scanMs,
                                              std::to_string(l.rows) + " pairs" + (l.limit ? ", limit reached" : ""),
                                              l.note, l.same ? "" : "PAIRS DIFFER: the scan finds " + std::to_string(l.scanRows))
                           .c_str());
}

}  // namespace

// Unknown command line arguments end the run with 1 before anything is measured. The summary is
// printed last so that its lines stand together below the benchmark table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
