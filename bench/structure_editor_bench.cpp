// The structure editor's redraw cycle (drawing, saving, reading the mirror
// back and refreshing the panel) on the largest structure of the benchmark
// set, against the engine's drawing of the same structure alone.
//
// Input: nci_100k.sdf from zt1_bench_sdf (target zt1_bench_data).  Run:
// ninja -C build zt1_bench_run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/hand_over.h"
#include "core/shared_state.h"
#include "core/structure_editor_open.h"
#include "editors/structure_editor.h"
#include "engine/device_context.h"
#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

// Times two loops over one molecule in each iteration: the open editor's form_resize, and a bare
// DRAWSTRUCTUREDC into a pixmap. The client number ties the steps together, since the molecule is
// read, saved to a slot, handed over and drawn under it. The hand-over record has to be filled
// before the editor is opened, and the slot is freed only after that.
const fs::path DataDir = ZT1_BENCH_DATA_DIR;

// The record of the SD file with the most atoms, written as a MOL file.
fs::path LargestRecord(int& atoms) {
  std::ifstream in(DataDir / "nci_100k.sdf", std::ios::binary);
  std::string line, record, best;
  int bestAtoms = -1, lineNo = 0, count = 0;
  while (std::getline(in, line)) {
    record += line + "\n";
    // The fourth line of a MOL record is the counts line, with the atom count in its first three
    // columns: " 24 25" gives 24.
    if (++lineNo == 4) count = std::atoi(line.substr(0, 3).c_str());
    if (line.rfind("$$$$", 0) == 0) {
      // Strictly greater, so the first of several equally large records wins; starting from -1
      // lets even a record of 0 atoms be taken.
      if (count > bestAtoms) {
        bestAtoms = count;
        best = record;
      }
      record.clear();
      lineNo = 0;
    }
  }
  atoms = bestAtoms;
  const fs::path out = DataDir / "structure_editor_largest.mol";
  // The cut falls just behind the six characters of "M  END", which drops the data fields and the
  // "$$$$". The temporary stream closes with this statement, so the file is complete before its
  // path is returned.
  std::ofstream(out, std::ios::binary) << best.substr(0, best.find("M  END") + 6) << "\n";
  return out;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RedrawCycle(benchmark::State& state) {
  int32_t version = 0, client = 0;
  CONNECTCLIENT(EngineInterfaceVersion, version, 0, client);
  core::MainClient = client;
  int atoms = 0;
  const fs::path mol = LargestRecord(atoms);
  std::string message;
  if (READDISKMOLFILE(mol, message, client) != 1) {
    state.SkipWithError(("cannot read the largest record: " + message).c_str());
    return;
  }
  const int32_t slot = SAVEDRAWING(0, client);
  editors::RegisterStructureEditor();
  core::ClearHandOverRecord();
  core::HandOver.Drawing = slot;
  core::HandOver.DrawingKind = 1;
  core::HandOver.Session = client;
  auto* editor = static_cast<editors::Edit_Str*>(core::OpenStructureEditor());
  FREEDRAWING(slot, client);
  // Events pending from the opening are handled here, so that they do not fall into the timed
  // loops.
  QCoreApplication::processEvents();

  // The same drawing, drawn alone into a picture of the editor's size.
  QPixmap picture(editor->width(), editor->height());
  const EngineRect box{2, 22, editor->width() - 200, editor->height() - 24};
  const int32_t flags = editor->DrawFlags | 0x800 | 0x400;
  constexpr int Rounds = 20;
  double cycle = 0, draw = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Rounds; ++i) editor->form_resize();
    const double c = Seconds(start);
    // DRAWSTRUCTUREDC takes no slot, only the client, so the editor's drawing is called up first.
    // Standing between the two timings, the call counts in neither.
    CALLDRAWING(editor->DrawingSlot, 0, 0, 0, client);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < Rounds; ++i) {
      picture.fill(Qt::white);
      // The painter lives for one round only: it must be gone before the next fill of the pixmap.
      QPainter painter(&picture);
      DeviceContext dc(&painter);
      DRAWSTRUCTUREDC(dc, box, flags, client);
    }
    const double d = Seconds(start);
    cycle += c / Rounds;
    draw += d / Rounds;
    state.SetIterationTime(c / Rounds);
  }
  const double n = static_cast<double>(state.iterations());
  char line[200];
  // Both sums hold one mean per iteration: 0.05 s over 10 iterations prints as 5 ms. The ratio
  // needs no division, as the count cancels.
  std::snprintf(line, sizeof line,
                "%-58s %10.3f ms   baseline %10.3f ms   %s",
                ("redraw cycle, " + std::to_string(atoms) + " atoms (draw alone = baseline)").c_str(),
                cycle / n * 1e3, draw / n * 1e3, bench::RatioText(cycle, draw).c_str());
  std::printf("%s\n", line);
  state.counters["atoms"] = atoms;
  state.counters["ratio"] = cycle / draw;
  editor->Unload();
  FREECLIENT(client);
}
// With manual time the reported figure is the redraw cycle alone, averaged over 10 times 20
// redraws.
BENCHMARK(BM_RedrawCycle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when the application is constructed, so this has to come first; a value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
