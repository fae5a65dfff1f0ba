// The exports on the 100 000-compound set: the SD export of every compound
// with its properties against the toolkit's SD writer writing the same
// molecules already parsed, the export into a new database against the SD
// import of the set, and the rich-text export per 1 000 compounds.  Each
// prints its figure, its baseline and their ratio on one line, with the
// peak memory after it.
#include <benchmark/benchmark.h>

#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/GraphMol.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

const fs::path Dir = ZT1_BENCH_DATA_DIR;
const fs::path Source = Dir / "nci_100k.sdf";

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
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
    std::printf("EXPORTSDF of %d compounds with properties: %.2f s, baseline SDWriter %.2f s, ratio %.2f (target <= 2.0); peak %ld kB\n",
                n, ours, base, ours / base, PeakKb());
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
    std::printf("EXPORT0ZT of %d records into a new database: %.2f s, baseline UPDATESDFFILE import %.2f s, ratio %.2f (target <= 1.0); peak %ld kB\n",
                n, ours, ImportSeconds, ours / ImportSeconds, PeakKb());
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
    std::printf("EXPORTRTF: %.2f s per 1000 compounds (%d written), baseline none, ratio -; peak %ld kB\n", ours, n,
                PeakKb());
  }
}

}  // namespace

BENCHMARK(BM_ExportSdf)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Export0zt)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ExportRtf)->Iterations(1)->Unit(benchmark::kSecond);
int main(int argc, char** argv) {
  // Pictures of the rich text are drawn with fonts.
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
