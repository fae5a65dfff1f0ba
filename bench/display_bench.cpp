// Opening a 100 000-compound database and showing the first page of a
// compound list with structures, and paging on to the next page.
//
// Input: nci_100k.sdf from zt1_bench_sdf (target zt1_bench_data); the
// database made from it is kept in the build folder between runs
// (bench/display_100k.0zt).  Run: ninja -C build zt1_bench_run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMdiArea>
#include <QVBoxLayout>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/ROMol.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/form.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/panel_mouse.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;

// The main window stand-in: the MDI area the display windows live in.
class Host : public platform::Form {
 public:
  Host() {
    auto* l = new QVBoxLayout(this);
    auto* mdi = new QMdiArea(this);
    mdi->setObjectName(QStringLiteral("MDIArea"));
    l->addWidget(mdi);
    resize(1100, 900);
  }
};

fs::path Database() {
  const fs::path db = DataDir / "display_100k.0zt";
  if (fs::exists(db)) return db;
  int32_t version = 0, client = 0;
  CONNECTCLIENT(100, version, 0, client);
  std::string copyright, info, report;
  int32_t id = 0, attributes = 0, hits = 0;
  int16_t percent = 0;
  CREATEDATABASEZT(db, "", "display benchmark", "", "", "", 0, client);
  OPENDATABASEZT(db, copyright, info, "", "", 0, id, attributes, client);
  ANALYSESDF(DataDir / "nci_100k.sdf", report, percent, client);
  HitBitmap problems;
  UPDATESDFFILE(DataDir / "nci_100k.sdf", {}, 17, hits, problems, client);   // every record a new compound
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
  return db;
}

// Every compound of the main database as the hit list.
void AllCompounds() {
  const int32_t n = core::Slots[core::SlotMain].CompoundCount;
  std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
  for (int32_t i = 1; i <= n; ++i) core::HitBitmap[static_cast<size_t>(i / 16)] |= uint16_t(1u << (i % 16));
  core::HitCount = n;
}

results::Display* OpenList() {
  core::NewWindowKind = core::WinCompoundList;
  core::NewWindowSlot = 1;
  core::NewWindowSession = core::MainClient;
  auto* w = static_cast<results::Display*>(core::OpenWindowInSlot());
  QCoreApplication::processEvents();
  if (w) w->repaint();
  return w;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The first n MOL blocks of the benchmark's SD file, in record order (the
// database holds them as compounds 1 to n).
std::vector<std::string> FirstMolBlocks(size_t n) {
  std::vector<std::string> blocks;
  std::ifstream in(DataDir / "nci_100k.sdf");
  std::string line, block;
  while (blocks.size() < n && std::getline(in, line)) {
    if (line.rfind("$$$$", 0) == 0) {
      const auto end = block.find("M  END");
      blocks.push_back(block.substr(0, end == std::string::npos ? block.size() : end + 6));
      block.clear();
    } else {
      block += line;
      block += '\n';
    }
  }
  return blocks;
}

// The least work any showing of a page needs: RDKit reading the page's ten
// structures from their MOL blocks, held in memory already.
double BaselinePageMs(const std::vector<std::string>& blocks, size_t first, size_t rows) {
  const auto t0 = std::chrono::steady_clock::now();
  for (size_t i = first; i < first + rows && i < blocks.size(); ++i) {
    std::unique_ptr<RDKit::ROMol> m(RDKit::MolBlockToMol(blocks[i], false, false));
    benchmark::DoNotOptimize(m.get());
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Session {
  Session() {
    int32_t version = 0;
    CONNECTCLIENT(100, version, 0, core::MainClient);
    core::NewWindowSession = core::MainClient;
    host = new Host;
    host->Load();
    host->show();
    core::MainForm = host;
    results::RegisterDisplayWindow();
    core::CompoundRows = 10;   // the most the settings allow on a page
  }
  ~Session() {
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    FREECLIENT(core::MainClient);
  }
  platform::Form* host = nullptr;
};

void BM_OpenAndFirstPage(benchmark::State& state) {
  const fs::path db = Database();
  Session s;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    core::OpenDatabase(platform::fromPath(db), core::OpenMain);
    AllCompounds();
    results::Display* w = OpenList();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    state.counters["rows"] = w ? w->RowsOnPage : 0;
    state.counters["compounds"] = core::Slots[core::SlotMain].CompoundCount;
    state.PauseTiming();
    if (w) w->Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::CloseSlot(core::SlotMain);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAndFirstPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_NextPage(benchmark::State& state) {
  const fs::path db = Database();
  Session s;
  core::OpenDatabase(platform::fromPath(db), core::OpenMain);
  AllCompounds();
  results::Display* w = OpenList();
  if (!w) {
    state.SkipWithError("no window");
    return;
  }
  int32_t page = 1;
  std::vector<double> pageMs;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    w->CurrentPage = ++page;
    w->FillPage(1);
    w->repaint();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    pageMs.push_back(t.nsecsElapsed() / 1e6);
  }
  const size_t rows = static_cast<size_t>(std::max<int>(1, w->RowsOnPage));
  state.counters["rows"] = w->RowsOnPage;
  const std::vector<std::string> blocks = FirstMolBlocks(rows * (static_cast<size_t>(page) + 1));
  std::vector<double> baseMs;
  for (int32_t p = 2; p <= page; ++p)
    baseMs.push_back(BaselinePageMs(blocks, rows * static_cast<size_t>(p - 1), rows));
  const double figure = Median(pageMs), baseline = Median(baseMs);
  std::printf("next page (%zu rows with structures): median %.2f ms  baseline RDKit reading the "
              "page's MOL blocks %.2f ms  %s\n",
              rows, figure, baseline, bench::RatioText(figure, baseline).c_str());
}
BENCHMARK(BM_NextPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A compound dropped onto the 100 000-hit list: its rank among the hits,
// then its page.  Each drop is a compound the list did not hold, in the
// middle of the list, so the page always changes and is loaded.
void BM_DropOnList(benchmark::State& state) {
  const fs::path db = Database();
  Session s;
  core::OpenDatabase(platform::fromPath(db), core::OpenMain);
  AllCompounds();
  results::Display* w = OpenList();
  if (!w || w->HitTotal < 1000) {
    state.SkipWithError("no window");
    return;
  }
  std::vector<double> times;
  int32_t record = w->HitTotal / 2;
  for (auto _ : state) {
    state.PauseTiming();
    record += w->RowsPerPage * 3;
    if (record > w->HitTotal) record = 1000;
    w->Hits[static_cast<size_t>(record / 16)] &= static_cast<uint16_t>(~(1u << (record % 16)));
    --w->HitTotal;
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    results::AddDroppedRecord(*w, record);
    w->repaint();
    const double seconds = t.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1000);
  }
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  const double median = times[times.size() / 2], baseline = 10.0;
  std::printf("drop on a %d-hit list: median %.3g ms  baseline %.3g ms  %s\n", w->HitTotal, median, baseline,
              bench::RatioText(median, baseline).c_str());
}
BENCHMARK(BM_DropOnList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
