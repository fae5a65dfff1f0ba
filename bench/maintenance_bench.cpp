// The database import, verification, rebuild, pack and the structure lists
// on the 20 000- and 100 000-compound sets, each beside its baseline in the
// same run: the SD import of the same records, RDKit parsing every stored
// MOL block (for the rebuild also with fingerprints), SQLite's VACUUM INTO,
// one SQL pass grouping or joining the stored canonical SMILES.  Prints per
// step the figure, the baseline and the ratio, and the peak memory of the
// process after each set.
//
// Input: build/bench/nci_20k.sdf and nci_100k.sdf (target zt1_bench_data).
// Run: build/zt1_maintenance_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <malloc.h>
#include <sys/resource.h>

#include <DataStructs/ExplicitBitVect.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/Fingerprints/Fingerprints.h>
#include <GraphMol/GraphMol.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

long PeakMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The peak resident memory since the last reset (VmHWM), and its reset, so
// that each line shows the peak of its own step and baseline.
long StepPeakMb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return PeakMb();
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb < 0 ? PeakMb() : kb / 1024;
}
void ResetStepPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

long ResidentMb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
  std::fclose(f);
  return kb / 1024;
}

// The growth of the resident set during one call: freed heap is handed
// back and the high-water mark reset first, so the figure is the call's
// own peak, not what the process held before.
class OwnPeak {
 public:
  OwnPeak() {
    malloc_trim(0);
    ResetStepPeak();
    start_ = ResidentMb();
  }
  long mb() const { return std::max(0L, StepPeakMb() - start_); }

 private:
  long start_ = 0;
};

std::vector<std::string> OwnPeaks;
// The database import's own peak memory per set.
std::vector<std::string> CopyPeaks;

// Processor time of every thread of the process so far.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Waits (at most 20 s) until the process is idle: opening a file starts
// readers of its own in the background (the structure screen, the formula
// counts), which would otherwise be timed with the next steps.
void WaitUntilIdle() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  double last = CpuSeconds();
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double now = CpuSeconds();
    if (now - last < 0.01) return;
    last = now;
  }
}

// With `ownMb` the step's own peak (see OwnPeak) is printed as well.
void Line(const char* what, double figure, double baseline, double limit, long ownMb = -1) {
  std::printf("%-40s %8.3f s  baseline %8.3f s  %-24s (target: ratio <= %.1f)  peak %ld MB", what, figure, baseline,
              bench::RatioText(figure, baseline).c_str(), limit, StepPeakMb());
  if (ownMb >= 0) std::printf(", own %ld MB", ownMb);
  std::printf("\n");
  std::fflush(stdout);
  ResetStepPeak();
}

// The median of three runs: the short list steps and their baselines take
// a few hundredths of a second, where one run says little on a busy machine.
double Median3(const std::function<void()>& f) {
  double t[3];
  for (double& x : t) x = Seconds(f);
  std::sort(t, t + 3);
  return t[1];
}

int32_t Open(const fs::path& file, int32_t session, int16_t kind = 0) {
  std::string c, i;
  int32_t id = 0, a = 0;
  return OPENDATABASEZT(file, c, i, "", "", kind, id, a, session);
}

void Fresh(const fs::path& file, int32_t session) {
  for (const char* tail : {"", "-wal", "-shm"}) fs::remove(file.string() + tail);
  CREATEDATABASEZT(file, "", "", "", "", "", 0, session);
}

std::vector<std::string> Column(const fs::path& file, const char* sql) {
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

int64_t Scalar(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // The engine may be checkpointing the file or reading it in the background.
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  int64_t v = 0;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK)
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) v += sqlite3_column_int64(st, 0);
  if (rc != SQLITE_DONE && rc != SQLITE_OK) std::printf("Scalar: %s\n", sqlite3_errmsg(db));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return v;
}

void RunSet(int32_t client, const char* label) {
  const fs::path sdf = DataDir / (std::string("nci_") + label + ".sdf");
  if (!fs::exists(sdf)) {
    std::printf("%s missing: build the target zt1_bench_data\n", sdf.c_str());
    return;
  }
  std::printf("--- %s compounds\n", label);
  ResetStepPeak();
  const fs::path db = DataDir / (std::string("maint_") + label + ".0zt");
  const fs::path copy = DataDir / (std::string("maint_copy_") + label + ".0zt");
  const fs::path report = DataDir / "maint_report.txt";
  Fresh(db, client);
  Open(db, client);
  std::string analysis;
  int16_t percent = 0;
  ANALYSESDF(sdf, analysis, percent, client);
  int32_t hits = 0;
  HitBitmap problems;
  const double sdImport = Seconds([&] { UPDATESDFFILE(sdf, {}, 16, hits, problems, client); });
  FLUSHDATABASEZT(client);

  // The database into an empty one.
  const int32_t source = GETSECONDARYUSERID(client);
  CLOSEDATABASEZT(client);
  Open(db, source, 3);
  Fresh(copy, client);
  Open(copy, client);
  long copyMb = 0;
  const double dbImport = Seconds([&] {
    const OwnPeak peak;
    UPDATE0ZTFILE({}, 0, source, client);
    copyMb = peak.mb();
  });
  CLOSEDATABASEZT(client);
  CLOSEDATABASEZT(source);
  RELEASESECONDARYUSER(source, client);
  Line("UPDATE0ZTFILE vs UPDATESDFFILE", dbImport, sdImport, 0.5);
  CopyPeaks.push_back(std::string(label) + ": " + std::to_string(copyMb) + " MB");

  // Verification and rebuild against parsing every stored MOL block (for
  // the rebuild also with the pattern fingerprint the store keeps).  The
  // blocks are gone before the calls run, so that each call's own peak is
  // what is measured.
  Open(db, client);
  double parse = 0, parsePrints = 0;
  {
    const std::vector<std::string> blocks = Column(db, "SELECT molblock FROM structure");
    parse = Seconds([&] {
      for (const std::string& b : blocks) {
        try {
          std::unique_ptr<RDKit::RWMol> m(RDKit::MolBlockToMol(b));
          benchmark::DoNotOptimize(m.get());
        } catch (...) {
        }
      }
    });
    parsePrints = Seconds([&] {
      for (const std::string& b : blocks) {
        try {
          std::unique_ptr<RDKit::RWMol> m(RDKit::MolBlockToMol(b));
          if (!m) continue;
          std::unique_ptr<ExplicitBitVect> fp(RDKit::PatternFingerprintMol(*m, 2048));
          benchmark::DoNotOptimize(fp.get());
        } catch (...) {
        }
      }
    });
  }
  long verifyMb = 0, rebuildMb = 0;
  double verifyCpu = 0, rebuildCpu = 0;
  const double verify = Seconds([&] {
    const OwnPeak peak;
    const double cpu = CpuSeconds();
    VERIFYDATASTRUCTURE(report, 0, client);
    verifyCpu = CpuSeconds() - cpu;
    verifyMb = peak.mb();
  });
  Line("VERIFYDATASTRUCTURE vs RDKit parse", verify, parse, 1.5);
  const double rebuild = Seconds([&] {
    const OwnPeak peak;
    const double cpu = CpuSeconds();
    REBUILDDATASTRUCTURE(report, 0, client);
    rebuildCpu = CpuSeconds() - cpu;
    rebuildMb = peak.mb();
  });
  Line("REBUILDDATASTRUCTURE vs RDKit parse", rebuild, parse, 2.0);
  Line("REBUILDDATASTRUCTURE vs parse + fingerprint", rebuild, parsePrints, 2.0);
  // The processor time shows how much of the machine the calls had: they
  // work on every core, the baselines on one.
  std::printf("own peak memory at %s: VERIFYDATASTRUCTURE %ld MB, REBUILDDATASTRUCTURE %ld MB; "
              "processor time %.1f s and %.1f s on %u cores\n",
              label, verifyMb, rebuildMb, verifyCpu, rebuildCpu, std::thread::hardware_concurrency());
  OwnPeaks.push_back(std::string(label) + ": verify " + std::to_string(verifyMb) + " MB, rebuild " +
                     std::to_string(rebuildMb) + " MB");

  // The pack against VACUUM INTO.
  const fs::path packed = DataDir / "maint_packed.0zt", vacuumed = DataDir / "maint_vacuum.0zt";
  fs::remove(packed);
  fs::remove(vacuumed);
  FLUSHDATABASEZT(client);
  // Each call's own peak memory, as for verify and rebuild above.
  std::string ownPeaks;
  long lastOwn = 0;   // the own peak of the last call measured
  auto own = [&](const char* what, const std::function<double()>& f) {
    const OwnPeak peak;
    const double seconds = f();
    lastOwn = peak.mb();
    ownPeaks += std::string(ownPeaks.empty() ? "" : ", ") + what + " " + std::to_string(lastOwn) + " MB";
    return seconds;
  };
  const double pack = own("PACKDATABASEZT", [&] { return Seconds([&] { PACKDATABASEZT(packed, client); }); });
  const std::string into = "VACUUM INTO '" + vacuumed.string() + "'";
  const double vacuum = Seconds([&] { Scalar(db, into.c_str()); });
  Line("PACKDATABASEZT vs VACUUM INTO", pack, vacuum, 2.0);

  // The structure lists against one SQL pass over the canonical SMILES.
  const double group = Median3([&] {
    benchmark::DoNotOptimize(Scalar(db,
                                    "SELECT count(*) FROM structure s JOIN compound c ON c.id = s.compound_id "
                                    "WHERE c.deleted = 0 GROUP BY s.canonical_smiles HAVING count(*) > 1"));
  });
  PairList pairs;
  const double unique =
      own("UNIQUESTRUCTURE", [&] { return Median3([&] { UNIQUESTRUCTURE(report, pairs, 20000, client); }); });
  Line("UNIQUESTRUCTURE vs SQL grouping", unique, group, 2.0, lastOwn);
  const double isomers = own("LISTISOMERS", [&] { return Median3([&] { LISTISOMERS(report, client); }); });
  Line("LISTISOMERS vs SQL grouping", isomers, group, 2.0, lastOwn);
  const int32_t t = GETSECONDARYUSERID(client);
  Open(copy, t, 2);
  WaitUntilIdle();
  const double joined = Median3([&] {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(raw, 10000);
    const std::string attach = "ATTACH '" + copy.string() + "' AS other";
    sqlite3_exec(raw, attach.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(raw,
                 "SELECT count(*) FROM structure s JOIN other.structure o ON o.canonical_smiles = s.canonical_smiles",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
  });
  const double compare =
      own("COMPAREDATABASES", [&] { return Median3([&] { COMPAREDATABASES(report, -1, t, client); }); });
  Line("COMPAREDATABASES vs SQL join", compare, joined, 2.0, lastOwn);
  CLOSEDATABASEZT(t);
  RELEASESECONDARYUSER(t, client);

  // The packed copy and the one of VACUUM INTO go first: the pages of the
  // latter, written without a sync, would otherwise still be on their way
  // to the disk while the sort syncs its own.
  for (const fs::path& p : {packed, vacuumed}) fs::remove(p);
  // The sort by structure, registry number, CAS-RN, formula, mass and name
  // (every compound gets a new number) against the same VACUUM INTO.
  const double sort = own("SORTCOMPS", [&] { return Seconds([&] { SORTCOMPS("SRCFMN-", client); }); });
  Line("SORTCOMPS(SRCFMN-) vs VACUUM INTO", sort, vacuum, 3.0);
  CLOSEDATABASEZT(client);
  std::printf("own peak memory at %s: %s\n", label, ownPeaks.c_str());
  std::printf("peak memory after the %s set: %ld MB\n", label, PeakMb());
}

void BM_Maintenance(benchmark::State& state) {
  int32_t version = 0, client = 0;
  CONNECTCLIENT(100, version, 0, client);
  for (auto _ : state) {
    // ZT_BENCH_SETS=20k runs the smaller set alone.
    const char* only = std::getenv("ZT_BENCH_SETS");
    for (const char* set : {"20k", "100k"})
      if (!only || std::string(only).find(set) != std::string::npos) RunSet(client, set);
  }
  if (!CopyPeaks.empty()) {
    std::string line;
    for (const std::string& p : CopyPeaks) line += (line.empty() ? "" : "; ") + p;
    std::printf("own peak memory of UPDATE0ZTFILE (flat): %s\n", line.c_str());
  }
  if (!OwnPeaks.empty()) {
    std::string line;
    for (const std::string& p : OwnPeaks) line += (line.empty() ? "" : "; ") + p;
    std::printf("own peak memory of verify and rebuild (flat): %s\n", line.c_str());
  }
  FREECLIENT(client);
}
BENCHMARK(BM_Maintenance)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
