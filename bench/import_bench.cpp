// The SD import against RDKit's own SD parsing, the database size per
// compound and the memory the import needs.  The end of the run prints the
// import and the parse of the same file on one line with their ratio, for
// each of three runs and their median, and the import of 20 000 records of
// one structure against 20 000 of as many structures.
//
// Input: the files that zt1_bench_sdf writes into the build folder
// (target zt1_bench_data): nci_100k.sdf (100 000 records) and nci_20k.sdf.
// Run: ninja -C build zt1_bench_run.
//
// The large sets run only when ZT_BENCH_SETS names them ("300k", "1m",
// e.g. ZT_BENCH_SETS=100k,300k,1m), from nci_300k.sdf and nci_1m.sdf (target
// zt1_bench_data_large).  Each set is imported whole into a new database
// against the parse of the same file, and as slices of 100 000 records
// (nci_100k.sdf over and over) into one database, the last slice against
// the first: the cost of a record as the database grows ("slices-only"
// in ZT_BENCH_SETS leaves out the whole files).  The first slice goes into
// an empty file and makes its indexes after its rows; the last is also
// set against the second, the first that keeps them while it writes.  Two
// runs each, or ZT_BENCH_RUNS.
#include <benchmark/benchmark.h>

#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_text.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;

fs::path Input(int64_t records) { return DataDir / (records >= 100000 ? "nci_100k.sdf" : "nci_20k.sdf"); }

// A value in kB from /proc/self/status ("VmHWM", "VmRSS").
int64_t StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size()));
  return -1;
}

// Resets the peak resident size to the current one.
void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ParseSeconds(const fs::path& sdf, int64_t& molecules) {
  const auto start = std::chrono::steady_clock::now();
  auto* in = new std::ifstream(sdf, std::ios::binary);
  RDKit::ForwardSDMolSupplier supplier(in, true);
  molecules = 0;
  while (!supplier.atEnd()) {
    std::unique_ptr<RDKit::ROMol> mol(supplier.next());
    if (mol) ++molecules;
  }
  return Seconds(start);
}

struct ImportRun {
  double seconds = 0, cpuSeconds = 0, threadCpuSeconds = 0;
  int32_t compounds = 0, properties = 0, added = 0;
  int64_t fileBytes = 0, peakGrowthKb = 0, peakKb = 0;
};

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// CPU time of the calling thread: the import's window-thread share, the
// part that does not run on the workers.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void RemoveDatabase(const fs::path& db) {
  std::error_code ec;
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(db.string() + s, ec);
}

// A new database, the analysis, then the timed UPDATESDFFILE.
// A client with a new database of that name open (named by the process
// too, so that two builds' benchmarks can run side by side); false when
// there is no client.
bool NewDatabase(const std::string& name, fs::path& db, int32_t& client) {
  int32_t version = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0) return false;
  db = DataDir / (name + "_" + std::to_string(::getpid()) + ".0zt");
  RemoveDatabase(db);
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  CREATEDATABASEZT(db, "", "benchmark", "", "", "", 0, client);
  OPENDATABASEZT(db, copyright, info, "", "", 0, id, attributes, client);
  return true;
}

ImportRun ImportHere(const fs::path& sdf, int32_t options) {
  ImportRun run;
  fs::path db;
  int32_t client = 0;
  if (!NewDatabase("bench", db, client)) return run;
  std::error_code ec;
  std::string report;
  int32_t hits = 0;
  int16_t percent = 0;
  ANALYSESDF(sdf, report, percent, client);
  HitBitmap problems;
  const int64_t rssBefore = StatusKb("VmRSS");
  ResetPeak();
  const double cpu = CpuSeconds(), threadCpu = ThreadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  run.added = UPDATESDFFILE(sdf, {}, options, hits, problems, client);
  run.seconds = Seconds(start);
  run.cpuSeconds = CpuSeconds() - cpu;
  run.threadCpuSeconds = ThreadCpuSeconds() - threadCpu;
  run.peakKb = StatusKb("VmHWM");
  run.peakGrowthKb = run.peakKb - rssBefore;
  int32_t references = 0;
  GETDATABASECOUNTS(run.compounds, run.properties, references, client);
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
  run.fileBytes = static_cast<int64_t>(fs::file_size(db, ec));
  RemoveDatabase(db);
  return run;
}

// What `work` returns, made in a child process, so that every run starts
// from the same memory state and its peak is its own.  Result is a plain
// struct that goes through a pipe as it is.
template <class Result, class Work>
Result InChild(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) return work();
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return work();
  }
  if (child == 0) {
    ::close(fds[0]);
    const Result result = work();
    const ssize_t n = ::write(fds[1], &result, sizeof result);
    ::_exit(n == static_cast<ssize_t>(sizeof result) ? 0 : 1);
  }
  ::close(fds[1]);
  Result result{};
  size_t got = 0;
  while (got < sizeof result) {
    const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&result) + got, sizeof result - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got == sizeof result ? result : Result{};
}

ImportRun ImportFile(const fs::path& sdf, int32_t options) {
  return InChild<ImportRun>([&] { return ImportHere(sdf, options); });
}

// Slices of one file imported one after the other into one new database
// (every record new): the seconds of each and the peak of them all.
constexpr int MaxSlices = 10;
struct SliceRun {
  int slices = 0;
  double seconds[MaxSlices] = {};
  double writerCpu[MaxSlices] = {};   // of the calling thread, which writes
  int32_t compounds = 0;
  int64_t peakKb = 0;
};

SliceRun SlicesHere(const fs::path& sdf, int slices) {
  SliceRun run;
  fs::path db;
  int32_t client = 0;
  if (!NewDatabase("bench_slices", db, client)) return run;
  std::string report;
  int32_t hits = 0;
  int16_t percent = 0;
  ResetPeak();
  for (int k = 0; k < std::min(slices, MaxSlices); ++k) {
    ANALYSESDF(sdf, report, percent, client);
    HitBitmap problems;
    const double cpu = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (UPDATESDFFILE(sdf, {}, 16, hits, problems, client) <= 0) break;
    run.seconds[run.slices] = Seconds(start);
    run.writerCpu[run.slices++] = ThreadCpuSeconds() - cpu;
  }
  run.peakKb = StatusKb("VmHWM");
  int32_t properties = 0, references = 0;
  GETDATABASECOUNTS(run.compounds, properties, references, client);
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
  RemoveDatabase(db);
  return run;
}

void BM_ParseOnly(benchmark::State& state) {
  const fs::path sdf = Input(state.range(0));
  int64_t molecules = 0;
  for (auto _ : state) {
    const double s = ParseSeconds(sdf, molecules);
    state.SetIterationTime(s);
  }
  state.counters["molecules"] = static_cast<double>(molecules);
  state.counters["molecules/s"] =
      benchmark::Counter(static_cast<double>(molecules), benchmark::Counter::kIsRate);
}

// Options 16: every record becomes a new compound (the input repeats its
// structures 20 times under other names).
void BM_Import(benchmark::State& state) {
  const fs::path sdf = Input(state.range(0));
  ImportRun run;
  for (auto _ : state) {
    run = ImportFile(sdf, static_cast<int32_t>(state.range(1)));
    state.SetIterationTime(run.seconds);
  }
  state.counters["compounds"] = run.compounds;
  state.counters["properties"] = run.properties;
  state.counters["compounds/s"] =
      benchmark::Counter(run.compounds, benchmark::Counter::kIsRate);
  state.counters["cpu_s"] = run.cpuSeconds;
  state.counters["window_thread_cpu_s"] = run.threadCpuSeconds;
  state.counters["file_bytes_per_compound"] =
      run.compounds ? static_cast<double>(run.fileBytes) / run.compounds : 0;
  state.counters["peak_rss_growth_MB"] = static_cast<double>(run.peakGrowthKb) / 1024.0;
  state.counters["peak_rss_MB"] = static_cast<double>(run.peakKb) / 1024.0;
}

std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

std::string ImportLine(const char* what, double import, double parse) {
  char line[256];
  std::snprintf(line, sizeof line, "import 100000 records%s: %.1f s  parse %.1f s  %s", what, import, parse,
                bench::RatioText(import, parse).c_str());
  return line;
}

// Both on the same file, one after the other, three times: import wall
// time over parse time, each run and the run of the median ratio.
void BM_ImportOverParse(benchmark::State& state) {
  const fs::path sdf = Input(state.range(0));
  struct Pair {
    double import = 0, parse = 0, importCpu = 0, parseCpu = 0;
  };
  std::vector<Pair> runs;
  for (auto _ : state) {
    int64_t molecules = 0;
    const double cpu = CpuSeconds();
    Pair p;
    p.parse = ParseSeconds(sdf, molecules);
    p.parseCpu = CpuSeconds() - cpu;
    const ImportRun run = ImportFile(sdf, 16);
    p.import = run.seconds;
    p.importCpu = run.cpuSeconds;
    runs.push_back(p);
    state.SetIterationTime(run.seconds + p.parse);
    Lines().push_back(ImportLine(("; run " + std::to_string(runs.size())).c_str(), p.import, p.parse));
  }
  if (runs.empty()) return;
  std::vector<Pair> sorted = runs;
  std::sort(sorted.begin(), sorted.end(),
            [](const Pair& a, const Pair& b) { return a.import / a.parse < b.import / b.parse; });
  const Pair& median = sorted[sorted.size() / 2];
  Lines().push_back(ImportLine(("; median of " + std::to_string(runs.size())).c_str(), median.import, median.parse));
  state.counters["parse_s"] = median.parse;
  state.counters["import_over_parse"] = median.import / median.parse;
  state.counters["import_cpu_over_parse_cpu"] = median.importCpu / median.parseCpu;
}

// The 20 000 records of nci_20k.sdf, each with its own name and fields,
// written as records of one structure (the first record's), and as
// records of as many structures: a structure met again gets an isotope
// on its first atom, another each time.
bool WriteOneAndDistinct(const fs::path& from, const fs::path& one, const fs::path& distinct) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream outOne(one, std::ios::binary), outDistinct(distinct, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string firstBody;
  std::map<std::string, int> seen;
  const std::string end = "M  END\n", records = "$$$$\n";
  for (size_t at = 0; at < text.size();) {
    size_t next = text.find(records, at);
    if (next == std::string::npos) break;
    next += records.size();
    const std::string record = text.substr(at, next - at);
    at = next;
    const size_t title = record.find('\n') + 1, body = record.find(end);
    if (title == 0 || body == std::string::npos) return false;
    const std::string head = record.substr(0, title), ctab = record.substr(title, body - title),
                      rest = record.substr(body + end.size());
    if (firstBody.empty()) firstBody = ctab;
    outOne << head << firstBody << end << rest;
    const int again = seen[ctab]++;
    char isotope[32] = "";
    if (again > 0) std::snprintf(isotope, sizeof isotope, "M  ISO  1   1 %3d\n", 100 + again);
    outDistinct << head << ctab << isotope << end << rest;
  }
  return outOne.good() && outDistinct.good();
}

// Records that all add to one compound (the default options) against as
// many that each make a compound: a record costs the same however many
// records the compound has taken before it.
void BM_OneStructure(benchmark::State& state) {
  const fs::path one = DataDir / ("one_structure_" + std::to_string(::getpid()) + ".sdf"),
                 distinct = DataDir / ("distinct_" + std::to_string(::getpid()) + ".sdf");
  if (!WriteOneAndDistinct(Input(20000), one, distinct)) {
    state.SkipWithError("cannot write the input from nci_20k.sdf");
    return;
  }
  for (auto _ : state) {
    const ImportRun same = ImportFile(one, 3), each = ImportFile(distinct, 3);
    state.SetIterationTime(same.seconds + each.seconds);
    char line[256];
    std::snprintf(line, sizeof line,
                  "import 20000 records of one structure: %.2f s  of 20000 structures: %.2f s  %s  "
                  "(target: ratio <= 2)  (%d and %d compounds)",
                  same.seconds, each.seconds, bench::RatioText(same.seconds, each.seconds).c_str(),
                  same.compounds, each.compounds);
    Lines().push_back(line);
  }
  std::error_code ec;
  fs::remove(one, ec);
  fs::remove(distinct, ec);
}

// The sets named by ZT_BENCH_SETS among the large ones.
struct LargeSet {
  const char* name;
  const char* file;
  int64_t records;
};
// 100k is the default set, here with its peak and without slices.
constexpr LargeSet LargeSets[] = {
    {"100k", "nci_100k.sdf", 100000}, {"300k", "nci_300k.sdf", 300000}, {"1m", "nci_1m.sdf", 1000000}};

bool Named(const char* set) {
  const char* only = std::getenv("ZT_BENCH_SETS");
  return only && std::string(only).find(set) != std::string::npos;
}

int Runs() {
  const char* runs = std::getenv("ZT_BENCH_RUNS");
  const int n = runs ? std::atoi(runs) : 0;
  return n > 0 ? n : 2;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The whole file into a new database against the one-thread parse of it,
// then its size in slices of 100 000 records into one database, the last
// slice against the first.  Each run prints its line; the median follows.
void RunLargeSet(const LargeSet& set) {
  const fs::path sdf = DataDir / set.file, slice = Input(100000);
  std::error_code ec;
  if (!fs::exists(sdf, ec) || !fs::exists(slice, ec)) {
    std::printf("%s: %s is missing (ninja zt1_bench_data_large)\n", set.name, sdf.c_str());
    return;
  }
  std::vector<double> ratios, imports, parses, peaks;
  for (int k = 0; k < Runs() && !Named("slices-only"); ++k) {
    int64_t molecules = 0;
    const double parse = ParseSeconds(sdf, molecules);
    const ImportRun run = ImportFile(sdf, 16);
    ratios.push_back(parse > 0 ? run.seconds / parse : 0);
    imports.push_back(run.seconds);
    parses.push_back(parse);
    peaks.push_back(static_cast<double>(run.peakKb) / 1024.0);
    std::printf("import %lld records, run %d: %.1f s  parse %.1f s  %s  VmHWM %.0f MB  (%d compounds)\n",
                static_cast<long long>(set.records), k + 1, run.seconds, parse,
                bench::RatioText(run.seconds, parse).c_str(), peaks.back(), run.compounds);
    std::fflush(stdout);
  }
  if (!imports.empty())
    std::printf("import %lld records, median of %d: %.1f s  parse %.1f s  %s  VmHWM %.0f MB%s\n",
                static_cast<long long>(set.records), Runs(), Median(imports), Median(parses),
                bench::RatioText(Median(ratios), 1).c_str(),
                Median(peaks), set.records >= 1000000 ? "  (target: ratio <= 1.2)" : "");
  const int slices = static_cast<int>(std::min<int64_t>(set.records / 100000, MaxSlices));
  if (slices < 2) return;
  std::vector<double> firsts, lasts, sliceRatios, slicePeaks, cpuRatios, secondRatios;
  for (int k = 0; k < Runs(); ++k) {
    const SliceRun run = InChild<SliceRun>([&] { return SlicesHere(slice, slices); });
    if (run.slices < 2) {
      std::printf("slices of %s: the import failed\n", set.name);
      return;
    }
    std::string each, cpu;
    for (int i = 0; i < run.slices; ++i) {
      char t[32];
      std::snprintf(t, sizeof t, "%s%.1f", i ? " " : "", run.seconds[i]);
      each += t;
      std::snprintf(t, sizeof t, "%s%.1f", i ? " " : "", run.writerCpu[i]);
      cpu += t;
    }
    const int n = run.slices - 1;
    const double first = run.seconds[0], last = run.seconds[n];
    firsts.push_back(first);
    lasts.push_back(last);
    sliceRatios.push_back(last / first);
    secondRatios.push_back(last / run.seconds[1]);
    cpuRatios.push_back(run.writerCpu[0] > 0 ? run.writerCpu[n] / run.writerCpu[0] : 0);
    slicePeaks.push_back(static_cast<double>(run.peakKb) / 1024.0);
    std::printf("%d slices of 100000 records, run %d: last %.1f s  first %.1f s  %s  writer cpu %s  "
                "last against the second %s  VmHWM %.0f MB  (each: %s s; writer cpu: %s s; %d compounds)\n",
                run.slices, k + 1, last, first, bench::RatioText(last, first).c_str(),
                bench::RatioText(run.writerCpu[n], run.writerCpu[0]).c_str(),
                bench::RatioText(last, run.seconds[1]).c_str(), slicePeaks.back(), each.c_str(), cpu.c_str(),
                run.compounds);
    std::fflush(stdout);
  }
  std::printf("%d slices of 100000 records, median of %d: last %.1f s  first %.1f s  %s  writer cpu %s  "
              "last against the second %s  VmHWM %.0f MB%s\n",
              slices, Runs(), Median(lasts), Median(firsts), bench::RatioText(Median(sliceRatios), 1).c_str(),
              bench::RatioText(Median(cpuRatios), 1).c_str(), bench::RatioText(Median(secondRatios), 1).c_str(),
              Median(slicePeaks), slices >= 10 ? "  (target: ratio <= 1.3)" : "");
  std::fflush(stdout);
}

void BM_LargeImport(benchmark::State& state) {
  for (auto _ : state)
    for (const LargeSet& set : LargeSets)
      if (Named(set.name)) RunLargeSet(set);
}

BENCHMARK(BM_ParseOnly)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Import)
    ->Args({20000, 16})
    ->Args({100000, 16})
    ->Args({20000, 3})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_OneStructure)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ImportOverParse)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LargeImport)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const std::string& line : Lines()) std::printf("%s\n", line.c_str());
  return 0;
}
