// The compound searches by name parts, formula and mass range on the
// 100 000-compound database: typical queries with few hits and the worst
// cases (every compound a hit, or every name looked at).
//
// Input: nci_100k.sdf from zt1_bench_sdf (target zt1_bench_data).  The
// database imported from it is kept in the build folder between runs
// (bench/search_100k.0zt) and made again when the SD file is newer or the
// schema of a new database has changed.  Run: build/zt1_search_bench after
// ninja -C build zt1_bench_data zt1_search_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

 private:
  Bench() {
    if (!fs::exists(Sdf)) {
      std::fprintf(stderr, "%s is missing: ninja -C build zt1_bench_data\n", Sdf.c_str());
      return;
    }
    if (!CacheUsable() && !MakeCache()) {
      std::fprintf(stderr, "cannot make %s\n", Cache.c_str());
      return;
    }
    int32_t version = 0;
    if (CONNECTCLIENT(100, version, 0, client_) != 0) return;
    std::string copyright, info;
    int32_t id = 0, attributes = 0, properties = 0, references = 0;
    ready_ = OPENDATABASEZT(Cache, copyright, info, "", "", 0, id, attributes, client_) == 4;
    GETDATABASECOUNTS(compounds_, properties, references, client_);
  }
  ~Bench() { FREECLIENT(client_); }
  int32_t client_ = 0, compounds_ = 0;
  bool ready_ = false;
};

template <class Search>
void Measure(benchmark::State& state, Search&& search) {
  Bench& b = Bench::Get();
  if (!b.ready()) {
    state.SkipWithError("no benchmark database");
    return;
  }
  HitBitmap hits(static_cast<size_t>(b.compounds() / 16 + 1), 0);
  int32_t count = 0;
  for (auto _ : state) {
    const int32_t rc = search(count, hits, b.session());
    if (rc != 0) {
      state.SkipWithError("the search failed");
      return;
    }
    benchmark::DoNotOptimize(hits.data());
  }
  state.counters["hits"] = count;
  state.counters["compounds"] = b.compounds();
}

void BM_NameParts(benchmark::State& state, const std::string& query) {
  Measure(state, [&](int32_t& count, HitBitmap& hits, int32_t session) {
    return SEARCHCOMPBYNAME(count, hits, query, session);
  });
}

// Conditions (z, minimum, maximum) as the compound window sends them.
void BM_Formula(benchmark::State& state, const std::vector<std::array<int, 3>>& conditions,
                bool exact) {
  FormulaBounds low{}, high{};
  low[0] = -1;
  for (const auto& [z, mn, mx] : conditions) {
    low[static_cast<size_t>(z)] = static_cast<int16_t>(mn);
    high[static_cast<size_t>(z)] = static_cast<int16_t>(mx);
  }
  if (exact) high[0] = static_cast<int16_t>(2 * conditions.size());
  Measure(state, [&](int32_t& count, HitBitmap& hits, int32_t session) {
    return SEARCHCOMPBYFORMULA(count, hits, low, high, session);
  });
}

void BM_Mass(benchmark::State& state, int32_t low, int32_t high) {
  Measure(state, [&](int32_t& count, HitBitmap& hits, int32_t session) {
    std::string report;
    return SEARCHCOMPBYID(count, hits, low, high, 0, "", "", 0, report, session);
  });
}

constexpr int C = 6, H = 1, N = 7, O = 8, Cl = 17, Open = 256;

// Names are "NCI <id> copy <k>", k from 1 to 20.
BENCHMARK_CAPTURE(BM_NameParts, typical_two_parts, std::string("nci 1234?copy 7"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, typical_one_part, std::string("4711"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, typical_exact, std::string("\x7FNCI 4711 copy 3\x7F"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_every_name, std::string("copy"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_common_parts, std::string("nci?copy?1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_short_parts_every_name, std::string("c?y"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_NameParts, worst_short_part_no_name, std::string("zq"))
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Formula, typical_C7H6O2_exact,
                  std::vector<std::array<int, 3>>{{C, 7, 7}, {H, 6, 6}, {O, 2, 2}}, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, typical_C10H12N2O,
                  std::vector<std::array<int, 3>>{{C, 10, 10}, {H, 12, 12}, {N, 2, 2}, {O, 1, 1}}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, typical_Cl_C6_8,
                  std::vector<std::array<int, 3>>{{Cl, 1, Open}, {C, 6, 8}}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_every_carbon_compound,
                  std::vector<std::array<int, 3>>{{C, 1, Open}}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_no_oxygen, std::vector<std::array<int, 3>>{{O, -1, 0}}, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_CHNO_exact,
                  std::vector<std::array<int, 3>>{{C, 1, Open}, {H, 1, Open}, {N, 1, Open}, {O, 1, Open}},
                  true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Formula, worst_every_formula, std::vector<std::array<int, 3>>{}, false)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_Mass, typical_180_16, 180155, 180165)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mass, typical_100_to_200, 100000, 200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Mass, worst_every_mass, 0, 10'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
