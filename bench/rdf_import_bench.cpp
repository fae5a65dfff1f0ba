// The RD import (UPDATERDFFILE) against the SD import (UPDATESDFFILE) of the
// same records, on the 20 000- and 100 000-compound sets.  Both run with the
// same options (new compounds and additions to stored ones) and the automatic
// field mapping, each in a child process of its own into a new database, so
// that every run starts from the same memory state and its peak is its own.
// Prints per set one line with the figure, the baseline, the ratio, both
// peaks and the peak of SQLite's own heap in each (mostly its page cache, a
// fixed 64 MB during imports; of the median of ZT_BENCH_RUNS pairs, 3 unless
// set), and checks that both imports stored the same counts.
//
// Input: build/bench/nci_20k.{sdf,rdf} and nci_100k.{sdf,rdf} (target
// zt1_bench_data).  Run from build/: ./zt1_rdf_import_bench
// (ZT_BENCH_SETS=100k runs one set alone).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;

// The options of UPDATERDFFILE: new compounds, and additions to a compound
// stored already.
constexpr int32_t Options = 1 | 2;

int64_t PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

// SQLite's own heap in the child, counted by wrapping its allocator before
// the library starts: most of it is the page cache, which the import sets
// to a fixed 64 MB.
std::atomic<int64_t> sqliteBytes{0}, sqlitePeak{0};
sqlite3_mem_methods sqliteDefaults{};

void CountSqlite(int64_t delta) {
  const int64_t now = sqliteBytes += delta;
  int64_t peak = sqlitePeak.load();
  while (now > peak && !sqlitePeak.compare_exchange_weak(peak, now)) {
  }
}
void* SqliteMalloc(int n) {
  void* p = sqliteDefaults.xMalloc(n);
  if (p) CountSqlite(sqliteDefaults.xSize(p));
  return p;
}
void SqliteFree(void* p) {
  if (p) CountSqlite(-sqliteDefaults.xSize(p));
  sqliteDefaults.xFree(p);
}
void* SqliteRealloc(void* p, int n) {
  const int64_t old = p ? sqliteDefaults.xSize(p) : 0;
  void* q = sqliteDefaults.xRealloc(p, n);
  if (q) CountSqlite(sqliteDefaults.xSize(q) - old);
  return q;
}
int SqliteSize(void* p) { return sqliteDefaults.xSize(p); }
int SqliteRoundup(int n) { return sqliteDefaults.xRoundup(n); }
int SqliteInit(void* a) { return sqliteDefaults.xInit(a); }
void SqliteShutdown(void* a) { sqliteDefaults.xShutdown(a); }

// False when the library had started already (nothing is counted then).
bool CountSqliteHeap() {
  if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &sqliteDefaults) != SQLITE_OK) return false;
  sqlite3_mem_methods counted = sqliteDefaults;
  counted.xMalloc = SqliteMalloc;
  counted.xFree = SqliteFree;
  counted.xRealloc = SqliteRealloc;
  counted.xSize = SqliteSize;
  counted.xRoundup = SqliteRoundup;
  counted.xInit = SqliteInit;
  counted.xShutdown = SqliteShutdown;
  return sqlite3_config(SQLITE_CONFIG_MALLOC, &counted) == SQLITE_OK;
}

struct Run {
  double seconds = -1;
  int32_t rc = 0, compounds = 0, properties = 0;
  int64_t peakKb = 0;
  int64_t sqlitePeakKb = -1;   // -1: not counted
};

void Remove(const fs::path& db) {
  std::error_code ec;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(db.string() + s, ec);
}

Run ImportHere(const fs::path& input, bool rd) {
  Run run;
  int32_t version = 0, client = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0) return run;
  const fs::path db = DataDir / (rd ? "rdf_bench_rd.0zt" : "rdf_bench_sd.0zt");
  Remove(db);
  std::string copyright, info;
  int32_t id = 0, attributes = 0, hits = 0;
  CREATEDATABASEZT(db, "", "benchmark", "", "", "", 0, client);
  OPENDATABASEZT(db, copyright, info, "", "", 0, id, attributes, client);
  HitBitmap problems;
  const auto start = std::chrono::steady_clock::now();
  run.rc = rd ? UPDATERDFFILE(input, {}, client)
              : UPDATESDFFILE(input, {}, Options, hits, problems, client);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = PeakKb();
  int32_t references = 0;
  GETDATABASECOUNTS(run.compounds, run.properties, references, client);
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
  Remove(db);
  return run;
}

Run ImportInChild(const fs::path& input, bool rd) {
  int fds[2];
  if (::pipe(fds) != 0) return ImportHere(input, rd);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return ImportHere(input, rd);
  }
  if (child == 0) {
    ::close(fds[0]);
    const bool counted = CountSqliteHeap();
    Run run = ImportHere(input, rd);
    if (counted) run.sqlitePeakKb = sqlitePeak.load() / 1024;
    const ssize_t n = ::write(fds[1], &run, sizeof run);
    ::_exit(n == static_cast<ssize_t>(sizeof run) ? 0 : 1);
  }
  ::close(fds[1]);
  Run run;
  const ssize_t n = ::read(fds[0], &run, sizeof run);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return n == static_cast<ssize_t>(sizeof run) ? run : Run{};
}

void RunSet(const char* label) {
  const fs::path sdf = DataDir / (std::string("nci_") + label + ".sdf");
  const fs::path rdf = DataDir / (std::string("nci_") + label + ".rdf");
  if (!fs::exists(sdf) || !fs::exists(rdf)) {
    std::printf("%s or %s missing: build the target zt1_bench_data\n", sdf.c_str(), rdf.c_str());
    return;
  }
  // Pairs in turn SD first and RD first, so that a drift of the machine's
  // load meets both alike; the pair of the median ratio is printed.
  const char* runsText = std::getenv("ZT_BENCH_RUNS");
  const int runs = std::max(1, runsText ? std::atoi(runsText) : 3);
  struct Pair {
    Run sd, rd;
    double ratio() const { return sd.seconds > 0 ? rd.seconds / sd.seconds : 0.0; }
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < runs; ++i) {
    Pair p;
    if (i % 2 == 0) {
      p.sd = ImportInChild(sdf, false);
      p.rd = ImportInChild(rdf, true);
    } else {
      p.rd = ImportInChild(rdf, true);
      p.sd = ImportInChild(sdf, false);
    }
    std::printf("  run %d: RD %.2f s, SD %.2f s, %s\n", i + 1, p.rd.seconds, p.sd.seconds,
                bench::RatioText(p.rd.seconds, p.sd.seconds).c_str());
    pairs.push_back(p);
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.ratio() < b.ratio(); });
  const Pair& m = pairs[pairs.size() / 2];
  const Run &sd = m.sd, &rd = m.rd;
  std::printf("UPDATERDFFILE %-4s vs UPDATESDFFILE: %7.2f s  baseline %7.2f s  %s (target: ratio <= 1.2)"
              "  peak %ld MB / %ld MB, of it SQLite at most %ld MB / %ld MB  (median of %d)\n",
              label, rd.seconds, sd.seconds, bench::RatioText(rd.seconds, sd.seconds).c_str(),
              static_cast<long>(rd.peakKb / 1024),
              static_cast<long>(sd.peakKb / 1024), static_cast<long>(rd.sqlitePeakKb / 1024),
              static_cast<long>(sd.sqlitePeakKb / 1024), runs);
  if (rd.rc != sd.rc || rd.compounds != sd.compounds || rd.properties != sd.properties || rd.rc < 0)
    std::printf("  the imports differ: RD %d added, %d compounds, %d properties; SD %d added, %d compounds, "
                "%d properties\n",
                rd.rc, rd.compounds, rd.properties, sd.rc, sd.compounds, sd.properties);
  std::fflush(stdout);
}

void BM_RdfImport(benchmark::State& state) {
  for (auto _ : state) {
    const char* only = std::getenv("ZT_BENCH_SETS");
    for (const char* set : {"20k", "100k"})
      if (!only || std::string(only).find(set) != std::string::npos) RunSet(set);
  }
}
BENCHMARK(BM_RdfImport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
