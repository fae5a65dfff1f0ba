// Registering a new compound with a structure, two names and a CAS number
// on the 100 000-compound database, every duplicate question looked up
// (REGISTERCOMPOUNDMANUAL, median of 25 saves), against the same checks
// made by reading every compound's canonical SMILES, names and CAS number.
// One line: figure, baseline, ratio.
//
// Input: a copy of the database of the display, search or edit benchmark
// (bench/*_100k.0zt, made by those from nci_100k.sdf, target
// zt1_bench_data).  Run: build/zt1_register_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// A chain of n carbons ending in an oxygen: a structure no sample holds.
std::string ChainMol(int n) {
  std::string m = "\n  bench\n\n";
  char line[128];
  std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", n + 1, n);
  m += line;
  for (int i = 0; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%10.4f%10.4f    0.0000 %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n",
                  i * 1.3, (i % 2) * 0.75, i == n ? "O" : "C");
    m += line;
  }
  for (int i = 1; i <= n; ++i) {
    std::snprintf(line, sizeof line, "%3d%3d  1  0\n", i, i + 1);
    m += line;
  }
  return m + "M  END\n";
}

// The CAS text of a number with its check digit.
std::string Cas(int64_t body) {
  const std::string d = std::to_string(body);
  int sum = 0;
  for (size_t i = 0; i < d.size(); ++i) sum += (d[d.size() - 1 - i] - '0') * static_cast<int>(i + 1);
  return d.substr(0, d.size() - 2) + "-" + d.substr(d.size() - 2) + "-" + std::to_string(sum % 10);
}

// The checks by reading every compound: same canonical SMILES, same folded
// name, same CAS number.
double ScanMs(const fs::path& file, const std::string& smiles, const std::string& name, int64_t cas) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto start = std::chrono::steady_clock::now();
  int found = 0;
  auto scan = [&](const char* sql, auto match) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return;
    while (sqlite3_step(st) == SQLITE_ROW) found += match(st);
    sqlite3_finalize(st);
  };
  scan("SELECT canonical_smiles FROM structure", [&](sqlite3_stmt* st) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    return t && smiles == t;
  });
  scan("SELECT name_fold FROM compound_name", [&](sqlite3_stmt* st) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    return t && name == t;
  });
  scan("SELECT cas_no FROM compound", [&](sqlite3_stmt* st) { return sqlite3_column_int64(st, 0) == cas; });
  benchmark::DoNotOptimize(found);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close_v2(db);
  return ms;
}

std::string Line;

void BM_RegisterCompound(benchmark::State& state) {
  const fs::path source = bench::ExistingDatabase(DataDir);
  if (source.empty()) {
    state.SkipWithError("no 100 000-compound database; run zt1_display_bench first");
    return;
  }
  const fs::path copy = DataDir / "register_100k.0zt";
  std::error_code ec;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(copy.string() + s, ec);
  fs::copy_file(source, copy, ec);
  int32_t version = 0, client = 0, id = 0, attributes = 0;
  CONNECTCLIENT(100, version, 0, client);
  std::string copyright, info;
  if (OPENDATABASEZT(copy, copyright, info, "", "", 0, id, attributes, client) != 4) {
    state.SkipWithError("the copy does not open at Master level");
    return;
  }
  const fs::path mol = DataDir / "register_chain.mol";
  std::vector<double> saves, scans;
  int k = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++k;
    FILE* f = std::fopen(mol.c_str(), "wb");
    const std::string m = ChainMol(40 + k);
    std::fwrite(m.data(), 1, m.size(), f);
    std::fclose(f);
    std::string message;
    READDISKMOLFILE(mol, message, client);
    const int32_t slot = SAVEDRAWING(0, client);
    const std::string text = "CN bench compound " + std::to_string(k) + "\r\nCN bench synonym " +
                             std::to_string(k) + "\r\nRN " + Cas(9900000 + k);
    state.ResumeTiming();
    int32_t compound = 0, flags = 0;
    std::string answer;
    const auto start = std::chrono::steady_clock::now();
    const int32_t rc = REGISTERCOMPOUNDMANUAL(compound, slot, 0, 0, 0, text, answer, flags, 0, client);
    saves.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    state.PauseTiming();
    if (rc != -1) state.SkipWithError(("not saved: " + answer).c_str());
    FREEDRAWING(slot, client);
    state.ResumeTiming();
  }
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
  for (int i = 0; i < 5; ++i) scans.push_back(ScanMs(copy, "CCCC", "bench compound 1", 9900001));
  const double figure = Median(saves), baseline = Median(scans);
  char line[256];
  std::snprintf(line, sizeof line, "%-58s %10.3f ms   baseline %10.3f ms   %s",
                "REGISTERCOMPOUNDMANUAL, new with structure (median)", figure, baseline,
                bench::RatioText(figure, baseline).c_str());
  Line = line;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(copy.string() + s, ec);
}
BENCHMARK(BM_RegisterCompound)->Iterations(25)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%s\n", Line.c_str());
  return 0;
}
