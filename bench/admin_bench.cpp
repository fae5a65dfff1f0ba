// The administration calls on the 100 000-compound database, each against
// its plain baseline in the same run: registry numbers against one SQL
// UPDATE doing the same numbering, the compound index and the single-property
// report against a SELECT of the same columns written to a file (each report
// in turns with its baseline), and reading and writing back the definition
// table against recounting the usage by a scan of the property entries.  The
// end of the run prints one line per pair: figure, baseline, ratio.
//
// Input: build/bench/admin_100k.0zt, made on the first run from
// nci_100k.sdf (ninja -C build zt1_bench_data); every third compound is
// given a CAS number there.  Run: build/zt1_admin_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;

class Bench {
 public:
  static Bench& Get() {
    static Bench b;
    return b;
  }
  bool ready() const { return ready_; }
  int32_t session() const { return client_; }
  sqlite3* raw() const { return raw_; }
  const fs::path& file() const { return file_; }

 private:
  Bench() {
    file_ = DataDir / "admin_100k.0zt";
    int32_t version = 0;
    if (CONNECTCLIENT(100, version, 0, client_) != 0) return;
    std::string copyright, info, report;
    int32_t id = 0, attributes = 0, hits = 0;
    if (!fs::exists(file_)) {
      std::fprintf(stderr, "making %s from nci_100k.sdf ...\n", file_.c_str());
      CREATEDATABASEZT(file_, "", "administration benchmark", "", "", "", 0, client_);
      OPENDATABASEZT(file_, copyright, info, "", "", 0, id, attributes, client_);
      int16_t percent = 0;
      ANALYSESDF(DataDir / "nci_100k.sdf", report, percent, client_);
      HitBitmap problems;
      UPDATESDFFILE(DataDir / "nci_100k.sdf", {}, 17, hits, problems, client_);
      CLOSEDATABASEZT(client_);
    }
    ready_ = OPENDATABASEZT(file_, copyright, info, "", "", 0, id, attributes, client_) == 4;
    if (!ready_ || sqlite3_open_v2(file_.c_str(), &raw_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      ready_ = false;
      std::fprintf(stderr, "cannot open %s\n", file_.c_str());
      return;
    }
    sqlite3_busy_timeout(raw_, 5000);
    GiveCasNumbers();
    int32_t c = 0, p = 0, r = 0;
    GETDATABASECOUNTS(c, p, r, client_);
    std::fprintf(stderr, "%s: %d compounds, %d properties\n", file_.c_str(), c, p);
  }
  // The SD file carries no CAS numbers: every third compound gets one, the
  // same on every run, valid and scattered so that the index has to sort.
  void GiveCasNumbers() {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw_, "SELECT EXISTS (SELECT 1 FROM compound WHERE cas_no > 0)", -1, &st, nullptr);
    const bool given = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) != 0;
    sqlite3_finalize(st);
    if (given) return;
    sqlite3_exec(raw_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(raw_, "UPDATE compound SET cas_no = ?1 WHERE id = ?2 AND deleted = 0", -1, &st, nullptr);
    for (int64_t id = 3; id <= 100000; id += 3) {
      // 7919 is prime to 900007, so no two compounds share a number.
      const int64_t base = 100000 + id * 7919 % 900007;
      int64_t sum = 0, weight = 1;
      for (int64_t d = base; d > 0; d /= 10) sum += d % 10 * weight++;
      sqlite3_bind_int64(st, 1, base * 10 + sum % 10);
      sqlite3_bind_int64(st, 2, id);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(raw_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~Bench() {
    FREECLIENT(client_);
    sqlite3_close_v2(raw_);
  }
  fs::path file_;
  int32_t client_ = 0;
  bool ready_ = false;
  sqlite3* raw_ = nullptr;
};

void Exec(const char* sql) { sqlite3_exec(Bench::Get().raw(), sql, nullptr, nullptr, nullptr); }

// Rows of a statement written to a file as the index would be.
int64_t SelectToFile(const char* sql, const fs::path& file, int64_t bind = 0) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Bench::Get().raw(), sql, -1, &st, nullptr) != SQLITE_OK) return -1;
  if (bind) sqlite3_bind_int64(st, 1, bind);
  FILE* out = std::fopen(file.c_str(), "wb");
  int64_t n = 0;
  const int columns = sqlite3_column_count(st);
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < columns; ++i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      std::fputs(t ? reinterpret_cast<const char*>(t) : "", out);
      std::fputs(i + 1 < columns ? "\t" : "\r\n", out);
    }
    ++n;
  }
  std::fclose(out);
  sqlite3_finalize(st);
  return n;
}

std::map<std::string, std::vector<double>>& Seconds() {
  static std::map<std::string, std::vector<double>> s;
  return s;
}

template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& f) {
  if (!Bench::Get().ready()) {
    state.SkipWithError("no database");
    return;
  }
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    Seconds()[name].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

// The call and its baseline in turns within each iteration, the one or the
// other first, so that both meet the same load on a busy machine.
template <class F, class B>
void Paired(benchmark::State& state, const std::string& name, F&& f, B&& baseline) {
  if (!Bench::Get().ready()) {
    state.SkipWithError("no database");
    return;
  }
  auto time = [](auto& g) {
    const auto t0 = std::chrono::steady_clock::now();
    g();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  bool callFirst = true;
  for (auto _ : state) {
    if (callFirst) {
      Seconds()[name].push_back(time(f));
      Seconds()["base:" + name].push_back(time(baseline));
    } else {
      Seconds()["base:" + name].push_back(time(baseline));
      Seconds()[name].push_back(time(f));
    }
    callFirst = !callFirst;
  }
}

void BM_RegistryNumbers(benchmark::State& state) {
  Timed(state, "CREATECOMPREG+REMOVECOMPREG", [] {
    benchmark::DoNotOptimize(CREATECOMPREG(1, Bench::Get().session()));
    benchmark::DoNotOptimize(REMOVECOMPREG(Bench::Get().session()));
  });
}
void BM_RegistryNumbersSql(benchmark::State& state) {
  Timed(state, "base:CREATECOMPREG+REMOVECOMPREG", [] {
    Exec("UPDATE compound SET registry_no = 1 + n.k - 1 FROM (SELECT id, row_number() OVER (ORDER BY id) AS k "
         "FROM compound WHERE deleted = 0 AND registry_no IS NULL) AS n WHERE compound.id = n.id");
    Exec("UPDATE compound SET registry_no = NULL WHERE registry_no IS NOT NULL");
  });
}

struct IndexCase {
  const char* name;
  int c1, c2;
  const char* sql;
};
const IndexCase IndexCases[] = {
    {"REPORTCOMPLIST CAS-RN x running number", 2, 0,
     // Read as the index reads it: one scan, not a look-up per number
     // through the CAS index, which costs several times as much here.
     "SELECT cas_no, id FROM compound WHERE deleted = 0 AND +cas_no > 0"},
    {"REPORTCOMPLIST names (all) x formula", 5, 6,
     "SELECT n.name, c.formula FROM compound_name n JOIN compound c ON c.id = n.compound_id WHERE c.deleted = 0"},
    {"REPORTCOMPLIST SMILES x mass", 8, 7,
     "SELECT s.canonical_smiles, c.mass_milli FROM structure s JOIN compound c ON c.id = s.compound_id "
     "WHERE c.deleted = 0"},
};

void BM_CompoundIndex(benchmark::State& state) {
  const IndexCase& c = IndexCases[state.range(0)];
  Paired(
      state, c.name,
      [&] { benchmark::DoNotOptimize(REPORTCOMPLIST(DataDir / "admin_index.txt", c.c1, c.c2, Bench::Get().session())); },
      [&] { benchmark::DoNotOptimize(SelectToFile(c.sql, DataDir / "admin_select.txt")); });
}

// The SD field with the most uses, and its position in the table.
std::pair<int, int16_t> BusiestField() {
  std::vector<PropertyDefinition> t;
  GETPROPERTYDEFINITIONS(t, Bench::Get().session());
  int best = -1;
  for (size_t i = 0; i < t.size(); ++i)
    if (t[i].Id != 15 && t[i].DataType != 1 && !(t[i].Flags & 0x40) &&
        (best < 0 || t[i].UsageCount > t[static_cast<size_t>(best)].UsageCount))
      best = static_cast<int>(i);
  return {best, best >= 0 ? t[static_cast<size_t>(best)].Id : int16_t(0)};
}

void BM_PropertyReport(benchmark::State& state) {
  const auto [index, id] = BusiestField();
  Paired(
      state, "REPORTPROPSINGLE busiest SD field",
      [&] { benchmark::DoNotOptimize(REPORTPROPSINGLE(DataDir / "admin_prop.txt", index, Bench::Get().session())); },
      [&] {
        benchmark::DoNotOptimize(SelectToFile(
            "SELECT p.id, p.compound_id, p.reference_id, e.value FROM property_entry e JOIN property p ON "
            "p.id = e.property_id WHERE e.definition_id = ?1 AND p.deleted = 0",
            DataDir / "admin_select.txt", id));
      });
}

void BM_DefinitionsRoundTrip(benchmark::State& state) {
  Timed(state, "GET+SETPROPERTYDEFINITIONS unchanged", [] {
    std::vector<PropertyDefinition> t;
    GETPROPERTYDEFINITIONS(t, Bench::Get().session());
    benchmark::DoNotOptimize(SETPROPERTYDEFINITIONS(t, Bench::Get().session()));
  });
}
void BM_UsageRecount(benchmark::State& state) {
  Timed(state, "base:GET+SETPROPERTYDEFINITIONS unchanged", [] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Bench::Get().raw(),
                       "SELECT definition_id, count(DISTINCT property_id) FROM property_entry GROUP BY definition_id",
                       -1, &st, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(st) == SQLITE_ROW) sum += sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(sum);
  });
}

BENCHMARK(BM_RegistryNumbers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RegistryNumbersSql)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CompoundIndex)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_PropertyReport)->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK(BM_DefinitionsRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UsageRecount)->Unit(benchmark::kMillisecond)->Iterations(5);

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-44s %12s %12s  %-26s %s\n", "call", "figure ms", "baseline ms", "ratio", "target");
  for (const auto& [name, times] : Seconds()) {
    if (name.rfind("base:", 0) == 0) continue;
    const auto base = Seconds().find("base:" + name);
    if (base == Seconds().end()) continue;
    const double f = Median(times) * 1000, b = Median(base->second) * 1000;
    const bool definitions = name.rfind("GET+SET", 0) == 0;
    const bool registry = name.rfind("CREATECOMPREG", 0) == 0;
    const char* target = definitions ? "ratio <= 0.05" : registry ? "ratio <= 1.5" : "ratio <= 2";
    std::printf("%-44s %12.2f %12.2f  %-26s %s\n", name.c_str(), f, b, bench::RatioText(f, b).c_str(), target);
  }
  return 0;
}
