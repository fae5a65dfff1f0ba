// The exports on the 100 000-compound set: the SD export of every compound
// with its properties against the toolkit's SD writer writing the same
// molecules already parsed, the export into a new database against the SD
// import of the set, and the rich-text export per 1 000 compounds.  Each
// prints its figure, its baseline and their ratio on one line.  The peak
// memory of each export is measured in a fresh process of this program
// that opens the database and runs only that export, once for a part of
// the set and once for more of it: flat means the larger export needs no
// more memory than the smaller one.
#include <benchmark/benchmark.h>

#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/GraphMol.h>

#include <QGuiApplication>
#include <QProcess>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path Dir = ZT1_BENCH_DATA_DIR;
const fs::path Source = Dir / "nci_100k.sdf";

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// A figure of /proc/self/status in kB ("VmHWM:" the peak, "VmRSS:" now).
long StatusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return 0;
}

int32_t Client() {
  static int32_t client = [] {
    int32_t version = 0, c = 0;
    CONNECTCLIENT(100, version, 0, c);
    return c;
  }();
  return client;
}

// A new database with the set imported; the seconds the import took.
double MakeDatabase(const fs::path& file, int32_t session) {
  fs::remove(file);
  CREATEDATABASEZT(file, "", "", "", "", "", 0, session);
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  OPENDATABASEZT(file, copyright, info, "(default)", "", 0, id, attributes, session);
  std::string analysis;
  int16_t percent = 0;
  ANALYSESDF(Source, analysis, percent, session);
  int32_t hits = 0;
  HitBitmap problems;
  const auto t = std::chrono::steady_clock::now();
  UPDATESDFFILE(Source, {}, 17, hits, problems, session);   // every record a new compound
  STOREINDEX(session);
  return Seconds(t);
}

double ImportSeconds = 0;

void EnsureSource() {
  static bool made = false;
  if (made) return;
  made = true;
  ImportSeconds = MakeDatabase(Dir / "export_100k.0zt", Client());
}

void BM_ExportSdf(benchmark::State& state) {
  EnsureSource();
  for (auto _ : state) {
    ExportSelection all;
    const auto t = std::chrono::steady_clock::now();
    const int32_t n = EXPORTSDF(Dir / "export_100k.sdf", all, Client());
    const double ours = Seconds(t);
    // The baseline: the toolkit's writer with the same molecules, parsed
    // beforehand (their data fields as properties of the molecules).
    std::vector<std::unique_ptr<RDKit::ROMol>> mols;
    {
      RDKit::SDMolSupplier supplier(Source.string(), false, false);
      while (!supplier.atEnd()) mols.emplace_back(supplier.next());
    }
    const auto b = std::chrono::steady_clock::now();
    {
      RDKit::SDWriter writer((Dir / "baseline_100k.sdf").string());
      writer.setKekulize(false);
      for (const auto& m : mols)
        if (m) writer.write(*m);
    }
    const double base = Seconds(b);
    std::printf("EXPORTSDF of %d compounds with properties: %.2f s, baseline SDWriter %.2f s, %s (target: ratio <= 2.0)\n",
                n, ours, base, bench::RatioText(ours, base).c_str());
  }
}

void BM_Export0zt(benchmark::State& state) {
  EnsureSource();
  for (auto _ : state) {
    const fs::path target = Dir / "export_target_100k.0zt";
    fs::remove(target);
    CREATEDATABASEZT(target, "", "", "", "", "", 0, Client());
    const int32_t session = GETSECONDARYUSERID(Client());
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    OPENDATABASEZT(target, copyright, info, "(default)", "", 4, id, attributes, session);
    ExportSelection all;
    const auto t = std::chrono::steady_clock::now();
    const int32_t n = EXPORT0ZT(all, session, Client());
    const double ours = Seconds(t);
    CLOSEDATABASEZT(session);
    RELEASESECONDARYUSER(session, Client());
    std::printf("EXPORT0ZT of %d records into a new database: %.2f s, baseline UPDATESDFFILE import %.2f s, %s (target: ratio <= 1.0)\n",
                n, ours, ImportSeconds, bench::RatioText(ours, ImportSeconds).c_str());
  }
}

void BM_ExportRtf(benchmark::State& state) {
  EnsureSource();
  for (auto _ : state) {
    ExportSelection first;
    for (int32_t i = 1; i <= 1000; ++i) first.explicitCompounds.push_back(i);
    const auto t = std::chrono::steady_clock::now();
    const int32_t n = EXPORTRTF(Dir / "export_1k.rtf", 1000, first, 0, Client());
    const double ours = Seconds(t);
    std::printf("EXPORTRTF: %.2f s per 1000 compounds (%d written), baseline none, ratio -\n", ours, n);
  }
}

// --- Peak memory, each export in a process of its own -------------------------------------

const char* PeakOption = "--export-peak";

// In the fresh process: opens the source database, exports the first
// `count` compounds (0: all) as `kind` and prints "<written> <peak kB>
// <kB after the open>".
int ExportInThisProcess(const std::string& kind, int32_t count) {
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  if (OPENDATABASEZT(Dir / "export_100k.0zt", copyright, info, "(default)", "", 0, id, attributes, Client()) < 0)
    return 1;
  ExportSelection selection;
  for (int32_t i = 1; i <= count; ++i) selection.explicitCompounds.push_back(i);
  const long opened = StatusKb("VmRSS:");
  int32_t n = -1;
  if (kind == "sdf") {
    n = EXPORTSDF(Dir / "export_peak.sdf", selection, Client());
  } else if (kind == "rtf") {
    n = EXPORTRTF(Dir / "export_peak.rtf", 1000, selection, 0, Client());
  } else if (kind == "0zt") {
    const fs::path target = Dir / "export_peak.0zt";
    fs::remove(target);
    CREATEDATABASEZT(target, "", "", "", "", "", 0, Client());
    const int32_t session = GETSECONDARYUSERID(Client());
    OPENDATABASEZT(target, copyright, info, "(default)", "", 4, id, attributes, session);
    n = EXPORT0ZT(selection, session, Client());
    CLOSEDATABASEZT(session);
  }
  std::printf("%d %ld %ld\n", n, StatusKb("VmHWM:"), opened);
  return n < 0 ? 1 : 0;
}

struct Peak {
  int32_t written = -1;
  long peakKb = 0, openedKb = 0;
};

Peak MeasureInChild(const char* kind, int32_t count) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {QString::fromLatin1(PeakOption), QString::fromLatin1(kind), QString::number(count)});
  Peak p;
  if (!child.waitForFinished(-1)) return p;
  const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
  if (figures.size() == 3) {
    p.written = figures[0].toInt();
    p.peakKb = figures[1].toLong();
    p.openedKb = figures[2].toLong();
  }
  return p;
}

// The larger export's peak against the smaller one's.
void PrintPeaks(const char* what, const char* kind, int32_t small, int32_t large, const char* unit) {
  const Peak a = MeasureInChild(kind, small), b = MeasureInChild(kind, large);
  std::printf("%s peak memory: %d %s %ld kB (export's own %ld kB), baseline %d %s %ld kB (export's own %ld kB), "
              "%s (target: flat, ratio near 1)\n",
              what, b.written, unit, b.peakKb, b.peakKb - b.openedKb, a.written, unit, a.peakKb,
              a.peakKb - a.openedKb, bench::RatioText(static_cast<double>(b.peakKb), static_cast<double>(a.peakKb)).c_str());
}

void BM_ExportPeakMemory(benchmark::State& state) {
  EnsureSource();
  for (auto _ : state) {
    PrintPeaks("EXPORTSDF", "sdf", 20000, 0, "compounds");
    PrintPeaks("EXPORT0ZT", "0zt", 20000, 0, "records");
    PrintPeaks("EXPORTRTF", "rtf", 1000, 5000, "compounds");
  }
}

}  // namespace

BENCHMARK(BM_ExportSdf)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Export0zt)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportRtf)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportPeakMemory)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char** argv) {
  // Pictures of the rich text are drawn with fonts.
  QGuiApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], PeakOption) == 0) return ExportInThisProcess(argv[2], std::atoi(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
