// The compound searches by name parts, formula, mass range, registry and
// CAS number on the 100 000-compound database: typical queries with few
// hits and the worst cases (every compound a hit, or every name looked at).
// Each search is set against its baseline, the same search done by reading
// every compound (one pass over the stored names, formulas, masses or
// numbers, parsed and compared here); the end of the run prints per search
// its time, the scan's time and the ratio, and says where the hits of the
// two differ.
//
// Input: nci_100k.sdf from zt1_bench_sdf (target zt1_bench_data).  The
// database imported from it is kept in the build folder between runs
// (bench/search_100k.0zt) and made again when the SD file is newer or the
// schema of a new database has changed.  The SD file holds no registry or
// CAS numbers: compound n gets the registry number 100000 + n and a CAS
// number made of 50000 + n and its check digit.  Run: build/zt1_search_bench after
// ninja -C build zt1_bench_data zt1_search_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio_text.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;
const fs::path Sdf = DataDir / "nci_100k.sdf";
const fs::path Cache = DataDir / "search_100k.0zt";

// The schema of a database file: every "type name sql" of sqlite_master.
std::vector<std::string> SchemaOf(const fs::path& file, int64_t* compounds = nullptr) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY 1",
                           -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    st = nullptr;
    if (compounds && sqlite3_prepare_v2(db, "SELECT count(*) FROM compound", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      *compounds = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return out;
}

// Whether the cached file is there, newer than its input and of the schema
// a new database gets now.  It is complete: it is renamed into place only
// after the whole import.
bool CacheUsable() {
  std::error_code ec;
  if (!fs::exists(Cache, ec) || fs::last_write_time(Cache, ec) < fs::last_write_time(Sdf, ec))
    return false;
  int64_t compounds = 0;
  const std::vector<std::string> cached = SchemaOf(Cache, &compounds);
  if (compounds == 0) return false;
  const fs::path probe = DataDir / "search_schema.tmp.0zt";
  int32_t version = 0, client = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0) return false;
  fs::remove(probe, ec);
  const bool made = CREATEDATABASEZT(probe, "", "", "", "", "", 0, client) == 0;
  FREECLIENT(client);
  const bool same = made && SchemaOf(probe) == cached;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(probe.string() + s, ec);
  return same;
}

constexpr int64_t FirstRegistry = 100000, FirstCasStem = 50000;

// The CAS number of a stem: the stem's digits and the check digit.
int64_t CasOf(int64_t stem) {
  const std::string digits = std::to_string(stem);
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i)
    sum += (digits[i] - '0') * static_cast<int>(digits.size() - i);
  return stem * 10 + sum % 10;
}

std::string CasText(int64_t cas) {
  const std::string d = std::to_string(cas);
  return d.substr(0, d.size() - 3) + "-" + d.substr(d.size() - 3, 2) + "-" + d.substr(d.size() - 1);
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Gives every compound its registry and CAS number, unless it has them.
bool AddNumbers(const fs::path& file) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_stmt* probe = nullptr;
  bool missing = false;
  if (ok && sqlite3_prepare_v2(db, "SELECT count(*) FROM compound WHERE registry_no IS NULL", -1, &probe,
                               nullptr) == SQLITE_OK &&
      sqlite3_step(probe) == SQLITE_ROW)
    missing = sqlite3_column_int64(probe, 0) > 0;
  sqlite3_finalize(probe);
  if (ok && missing) {
    std::fprintf(stderr, "Adding registry and CAS numbers to %s ...\n", file.c_str());
    std::vector<int64_t> ids;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id FROM compound", -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    st = nullptr;
    ok = Exec(db, "BEGIN") &&
         sqlite3_prepare_v2(db, "UPDATE compound SET registry_no = ?2, cas_no = ?3 WHERE id = ?1", -1, &st,
                            nullptr) == SQLITE_OK;
    for (size_t i = 0; ok && i < ids.size(); ++i) {
      sqlite3_bind_int64(st, 1, ids[i]);
      sqlite3_bind_int64(st, 2, FirstRegistry + ids[i]);
      sqlite3_bind_int64(st, 3, CasOf(FirstCasStem + ids[i]));
      ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = ok && Exec(db, "COMMIT");
  }
  sqlite3_close_v2(db);
  return ok;
}

// Imports the SD file into a new database, every record a new compound.
bool MakeCache() {
  const fs::path tmp = DataDir / "search_100k.tmp.0zt";
  std::error_code ec;
  for (const fs::path& f : {tmp, Cache})
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(f.string() + s, ec);
  int32_t version = 0, client = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0) return false;
  std::string copyright, info, report;
  int32_t id = 0, attributes = 0, hits = 0;
  int16_t percent = 0;
  HitBitmap problems;
  std::fprintf(stderr, "Importing %s into %s ...\n", Sdf.c_str(), Cache.c_str());
  bool ok = CREATEDATABASEZT(tmp, "", "search benchmark", "", "", "", 0, client) == 0 &&
            OPENDATABASEZT(tmp, copyright, info, "", "", 0, id, attributes, client) >= 2 &&
            ANALYSESDF(Sdf, report, percent, client) >= 0 &&
            UPDATESDFFILE(Sdf, {}, 16, hits, problems, client) > 0;
  ok = CLOSEDATABASEZT(client) == 0 && ok;
  FREECLIENT(client);
  ok = ok && AddNumbers(tmp);
  if (ok) fs::rename(tmp, Cache, ec);
  return ok && !ec;
}

// One client with the benchmark database open at Master level.
class Bench {
 public:
  static Bench& Get() {
    static Bench b;
    return b;
  }
  int32_t session() const { return client_; }
  bool ready() const { return ready_; }
  int32_t compounds() const { return compounds_; }
  // A connection of the benchmark's own to the same file, for the scans.
  sqlite3* raw() const { return raw_; }

 private:
  Bench() {
    if (!fs::exists(Sdf)) {
      std::fprintf(stderr, "%s is missing: ninja -C build zt1_bench_data\n", Sdf.c_str());
      return;
    }
    if ((!CacheUsable() && !MakeCache()) || !AddNumbers(Cache)) {
      std::fprintf(stderr, "cannot make %s\n", Cache.c_str());
      return;
    }
    if (sqlite3_open_v2(Cache.c_str(), &raw_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    int32_t version = 0;
    if (CONNECTCLIENT(100, version, 0, client_) != 0) return;
    std::string copyright, info;
    int32_t id = 0, attributes = 0, properties = 0, references = 0;
    ready_ = OPENDATABASEZT(Cache, copyright, info, "", "", 0, id, attributes, client_) == 4;
    GETDATABASECOUNTS(compounds_, properties, references, client_);
  }
  ~Bench() {
    FREECLIENT(client_);
    sqlite3_close_v2(raw_);
  }
  int32_t client_ = 0, compounds_ = 0;
  bool ready_ = false;
  sqlite3* raw_ = nullptr;
};

// --- The baselines: every compound read and compared here ---------------------

using Hits = std::set<int64_t>;

// Passes every row of the query to `row`.
void EachRow(const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Bench::Get().raw(), sql, -1, &st, nullptr) != SQLITE_OK) return;
  while (sqlite3_step(st) == SQLITE_ROW) row(st);
  sqlite3_finalize(st);
}

std::string Text(sqlite3_stmt* st, int i) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
  return t ? std::string(t) : std::string();
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// The name query of the compound window: parts joined by "?", or one part
// between Chr(127) for a whole name.
Hits ScanNames(const std::string& query) {
  const bool exact = query.size() > 2 && query.front() == '\x7F' && query.back() == '\x7F';
  std::vector<std::string> parts;
  if (exact) {
    parts.push_back(Lower(Trimmed(query.substr(1, query.size() - 2))));
  } else {
    size_t from = 0;
    for (size_t q = 0; q != std::string::npos; from = q + 1) {
      q = query.find('?', from);
      const std::string part = Lower(Trimmed(query.substr(from, q == std::string::npos ? q : q - from)));
      if (!part.empty()) parts.push_back(part);
    }
  }
  Hits hits;
  EachRow("SELECT n.compound_id, n.name, c.deleted FROM compound_name n JOIN compound c ON c.id = n.compound_id",
          [&](sqlite3_stmt* st) {
            if (sqlite3_column_int(st, 2) != 0) return;
            const std::string name = Lower(Text(st, 1));
            bool match = true;
            if (exact) {
              match = Trimmed(name) == parts[0];
            } else {
              size_t at = 0;
              for (const std::string& part : parts) {
                const size_t found = name.find(part, at);
                if (found == std::string::npos) {
                  match = false;
                  break;
                }
                at = found + part.size();
              }
            }
            if (match) hits.insert(sqlite3_column_int64(st, 0));
          });
  return hits;
}

// Element symbols and counts of a stored Hill formula ("C7H6O2").
std::map<std::string, int> ElementsOf(const std::string& formula) {
  std::map<std::string, int> counts;
  for (size_t i = 0; i < formula.size();) {
    if (!std::isupper(static_cast<unsigned char>(formula[i]))) {
      ++i;
      continue;
    }
    std::string symbol(1, formula[i++]);
    while (i < formula.size() && std::islower(static_cast<unsigned char>(formula[i]))) symbol += formula[i++];
    int n = 0;
    bool digits = false;
    while (i < formula.size() && std::isdigit(static_cast<unsigned char>(formula[i]))) {
      n = n * 10 + (formula[i++] - '0');
      digits = true;
    }
    counts[symbol] += digits ? n : 1;
  }
  return counts;
}

struct ElementCondition {
  std::string symbol;
  int z, minimum, maximum;   // as the compound window sends them
};

Hits ScanFormulas(const std::vector<ElementCondition>& conditions, bool exact) {
  Hits hits;
  EachRow("SELECT id, formula FROM compound WHERE deleted = 0", [&](sqlite3_stmt* st) {
    if (sqlite3_column_type(st, 1) == SQLITE_NULL) return;
    const std::map<std::string, int> counts = ElementsOf(Text(st, 1));
    if (counts.empty()) return;
    for (const ElementCondition& c : conditions) {
      const auto it = counts.find(c.symbol);
      const int n = it == counts.end() ? 0 : it->second;
      if (c.minimum == -1 && c.maximum == 0 && n > 0) return;
      if (c.minimum >= 1 && c.maximum == 256 && n < c.minimum) return;
      if (c.minimum >= 0 && c.maximum >= 1 && c.maximum <= 255 && (n < c.minimum || n > c.maximum)) return;
      if (c.minimum == -1 && c.maximum >= 1 && c.maximum <= 255 && n > c.maximum) return;
    }
    if (exact)
      for (const auto& [symbol, n] : counts) {
        const bool bounded = std::any_of(conditions.begin(), conditions.end(), [&](const ElementCondition& c) {
          return c.symbol == symbol && c.maximum > 0;
        });
        if (!bounded) return;
      }
    hits.insert(sqlite3_column_int64(st, 0));
  });
  return hits;
}

// One numeric column of the live compounds compared with `match`.
Hits ScanNumbers(const char* column, const std::function<bool(int64_t)>& match) {
  Hits hits;
  const std::string sql = std::string("SELECT id, ") + column + " FROM compound WHERE deleted = 0";
  EachRow(sql.c_str(), [&](sqlite3_stmt* st) {
    if (sqlite3_column_type(st, 1) != SQLITE_NULL && match(sqlite3_column_int64(st, 1)))
      hits.insert(sqlite3_column_int64(st, 0));
  });
  return hits;
}

// --- Both sides and the summary ---------------------------------------------

struct Line {
  std::string label, note;
  double searchMs = 0, scanMs = 0;
  int64_t hits = 0, scanHits = 0;
};

std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Times the engine's search in the benchmark's loop and the scan three
// times (the median), and keeps both for the summary.
template <class Search>
void Measure(benchmark::State& state, const std::string& label, const std::string& note, Search&& search,
             const std::function<Hits()>& scan) {
  Bench& b = Bench::Get();
  if (!b.ready()) {
    state.SkipWithError("no benchmark database");
    return;
  }
  HitBitmap hits(static_cast<size_t>(b.compounds() / 16 + 1), 0);
  int32_t count = 0;
  int64_t iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    const int32_t rc = search(count, hits, b.session());
    if (rc != 0) {
      state.SkipWithError("the search failed");
      return;
    }
    benchmark::DoNotOptimize(hits.data());
    ++iterations;
  }
  const double searchMs = Ms(start) / static_cast<double>(std::max<int64_t>(iterations, 1));
  std::vector<double> scans;
  Hits scanned;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    scanned = scan();
    scans.push_back(Ms(t));
  }
  std::sort(scans.begin(), scans.end());
  state.counters["hits"] = count;
  state.counters["compounds"] = b.compounds();
  state.counters["scan_ms"] = scans[1];
  state.counters["scan_over_search"] = searchMs > 0 ? scans[1] / searchMs : 0;
  // The benchmark may be run more than once to settle its iteration count:
  // the last run stands.
  const Line line{label, note, searchMs, scans[1], count, static_cast<int64_t>(scanned.size())};
  auto same = std::find_if(Lines().begin(), Lines().end(), [&](const Line& l) { return l.label == label; });
  if (same != Lines().end())
    *same = line;
  else
    Lines().push_back(line);
}

// A query as the window shows it: Chr(127) as quotes.
std::string Shown(const std::string& query) {
  std::string out;
  for (char c : query) out += c == '\x7F' ? '"' : c;
  return out;
}

void BM_NameParts(benchmark::State& state, const std::string& query, const std::string& note) {
  Measure(
      state, "name " + Shown(query), note,
      [&](int32_t& count, HitBitmap& hits, int32_t session) {
        return SEARCHCOMPBYNAME(count, hits, query, session);
      },
      [&] { return ScanNames(query); });
}

// Conditions as the compound window sends them.
void BM_Formula(benchmark::State& state, const std::vector<ElementCondition>& conditions, bool exact,
                const std::string& note) {
  FormulaBounds low{}, high{};
  low[0] = -1;
  std::string label = "formula";
  for (const ElementCondition& c : conditions) {
    low[static_cast<size_t>(c.z)] = static_cast<int16_t>(c.minimum);
    high[static_cast<size_t>(c.z)] = static_cast<int16_t>(c.maximum);
    label += " " + c.symbol + " " + std::to_string(c.minimum) + ".." + std::to_string(c.maximum);
  }
  if (conditions.empty()) label += " (any)";
  if (exact) {
    high[0] = static_cast<int16_t>(2 * conditions.size());
    label += " exact";
  }
  Measure(
      state, label, note,
      [&](int32_t& count, HitBitmap& hits, int32_t session) {
        return SEARCHCOMPBYFORMULA(count, hits, low, high, session);
      },
      [&] { return ScanFormulas(conditions, exact); });
}

void BM_Mass(benchmark::State& state, int32_t low, int32_t high, const std::string& note) {
  Measure(
      state, "mass " + std::to_string(low) + ".." + std::to_string(high) + " mg/mol", note,
      [&](int32_t& count, HitBitmap& hits, int32_t session) {
        std::string report;
        return SEARCHCOMPBYID(count, hits, low, high, 0, "", "", 0, report, session);
      },
      [&] { return ScanNumbers("mass_milli", [&](int64_t m) { return m != 0 && m >= low && m <= high; }); });
}

// A registry number, or -1 for every compound that has one.
void BM_Registry(benchmark::State& state, int32_t number, const std::string& note) {
  Measure(
      state, "registry " + (number < 0 ? std::string("*") : std::to_string(number)), note,
      [&](int32_t& count, HitBitmap& hits, int32_t session) {
        std::string report;
        return SEARCHCOMPBYID(count, hits, 0, 0, number, "", "", 0, report, session);
      },
      [&] { return ScanNumbers("registry_no", [&](int64_t n) { return number < 0 || n == number; }); });
}

void BM_Cas(benchmark::State& state, int64_t compound) {
  const int64_t cas = CasOf(FirstCasStem + compound);
  const std::string text = CasText(cas);
  Measure(
      state, "CAS " + text, "",
      [&](int32_t& count, HitBitmap& hits, int32_t session) {
        std::string report;
        return SEARCHCOMPBYID(count, hits, 0, 0, 0, text, "", 0, report, session);
      },
      [&] {
        // The digits of the text, as stored.
        int64_t digits = 0;
        for (char c : text)
          if (c >= '0' && c <= '9') digits = digits * 10 + (c - '0');
        return ScanNumbers("cas_no", [&](int64_t n) { return n == digits; });
      });
}

constexpr int C = 6, H = 1, N = 7, O = 8, Cl = 17, Open = 256;

// The first formula search of a session that has just opened the
// database: the open has read the element counts the file keeps (the
// import wrote them), so it need not take the count table's index while
// they are read in the background.  The open's own time (median) is in
// the note.
void BM_FormulaFirstSearch(benchmark::State& state) {
  Bench& b = Bench::Get();
  if (!b.ready()) {
    state.SkipWithError("no benchmark database");
    return;
  }
  FormulaBounds low{}, high{};
  low[0] = -1;
  low[C] = 7, high[C] = 7, low[H] = 6, high[H] = 6, low[O] = 2, high[O] = 2;
  high[0] = 6;
  HitBitmap hits(static_cast<size_t>(b.compounds() / 16 + 1), 0);
  int32_t count = 0;
  std::vector<double> firsts, opens;
  for (auto _ : state) {
    int32_t version = 0, client = 0;
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    if (CONNECTCLIENT(100, version, 0, client) != 0) {
      state.SkipWithError("no client");
      return;
    }
    const auto open = std::chrono::steady_clock::now();
    const int32_t level = OPENDATABASEZT(Cache, copyright, info, "", "", 0, id, attributes, client);
    opens.push_back(Ms(open));
    if (level < 2) {
      state.SkipWithError("the database does not open");
      return;
    }
    const auto t = std::chrono::steady_clock::now();
    SEARCHCOMPBYFORMULA(count, hits, low, high, client);
    const double ms = Ms(t);
    state.SetIterationTime(ms / 1e3);
    firsts.push_back(ms);
    CLOSEDATABASEZT(client);
    FREECLIENT(client);
  }
  std::sort(firsts.begin(), firsts.end());
  std::sort(opens.begin(), opens.end());
  char note[96];
  std::snprintf(note, sizeof note, "the counts read by the open from the file (open %.3g ms)",
                opens[opens.size() / 2]);
  std::vector<double> scans;
  Hits scanned;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    scanned = ScanFormulas({{"C", C, 7, 7}, {"H", H, 6, 6}, {"O", O, 2, 2}}, true);
    scans.push_back(Ms(t));
  }
  std::sort(scans.begin(), scans.end());
  const Line line{"formula C 7..7 H 6..6 O 2..2 exact, the first after opening", note,
                  firsts[firsts.size() / 2], scans[1], count, static_cast<int64_t>(scanned.size())};
  Lines().push_back(line);
}


const std::string EveryName = "every name looked at";
const std::string EveryCompound = "every compound a hit";

// Names are "NCI <id> copy <k>", k from 1 to 20.
BENCHMARK_CAPTURE(BM_NameParts, typical_two_parts, std::string("nci 1234?copy 7"), "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, typical_one_part, std::string("4711"), "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, typical_exact, std::string("\x7FNCI 4711 copy 3\x7F"), "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_every_name, std::string("copy"), EveryCompound)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_common_parts, std::string("nci?copy?1"),
                  "most compounds hits, every name looked at")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_short_parts_every_name, std::string("c?y"), EveryCompound)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_short_part_no_name, std::string("zq"),
                  "parts under three characters: " + EveryName)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Formula, typical_C7H6O2_exact,
                  std::vector<ElementCondition>{{"C", C, 7, 7}, {"H", H, 6, 6}, {"O", O, 2, 2}}, true, "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, typical_C10H12N2O,
                  std::vector<ElementCondition>{{"C", C, 10, 10}, {"H", H, 12, 12}, {"N", N, 2, 2}, {"O", O, 1, 1}},
                  false, "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, typical_Cl_C6_8,
                  std::vector<ElementCondition>{{"Cl", Cl, 1, Open}, {"C", C, 6, 8}}, false, "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_every_carbon_compound,
                  std::vector<ElementCondition>{{"C", C, 1, Open}}, false, EveryCompound)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_no_oxygen, std::vector<ElementCondition>{{"O", O, -1, 0}}, false,
                  "a third of the compounds hits")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_CHNO_exact,
                  std::vector<ElementCondition>{{"C", C, 1, Open}, {"H", H, 1, Open}, {"N", N, 1, Open},
                                                {"O", O, 1, Open}},
                  true, "half the compounds candidates")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_every_formula, std::vector<ElementCondition>{}, false, EveryCompound)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FormulaFirstSearch)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Mass, typical_180_16, 180155, 180165, "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mass, typical_100_to_200, 100000, 200000, "a quarter of the compounds hits")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mass, worst_every_mass, 0, 10'000'000, EveryCompound)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Registry, typical_one_number, static_cast<int32_t>(FirstRegistry + 4711), "")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Registry, worst_every_number, -1, EveryCompound)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cas, typical_one_number, 4711)
    ->Unit(benchmark::kMillisecond);

// One line per search: its time, the scan's and the ratio.
void PrintSummary() {
  for (const Line& l : Lines())
    std::printf("%s\n", bench::AgainstScanLine("search", l.label, l.searchMs, l.scanMs, std::to_string(l.hits) + " hits",
                                              l.note,
                                              l.hits != l.scanHits
                                                  ? "HITS DIFFER: the scan finds " + std::to_string(l.scanHits)
                                                  : "")
                           .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
