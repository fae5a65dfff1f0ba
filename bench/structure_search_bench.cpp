// The search by structure (SEARCHCOMPBYCONN) on the 100 000-compound
// database, side by side with the toolkit's substructure library over the
// same molecules (the database's stored structures, in memory, with pattern
// fingerprints) and the same queries, both on every core: benzene, the
// tricyclic core of bzr_q1.mol and a carboxylic acid as substructures, and
// benzoic acid as an exact search (for the library: its substructure hits
// with as many heavy atoms and heavy-atom bonds as the query).  Per query one
// line: the engine's median, the library's median, their ratio and both hit
// counts.
//
// Input: a database of the display, search or edit benchmark
// (bench/*_100k.0zt, made by those from nci_100k.sdf, target
// zt1_bench_data).  The database is only read.  Run:
// build/bench/zt1_structure_search_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <GraphMol/MolPickler.h>
#include <GraphMol/ROMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SubstructLibrary/SubstructLibrary.h>
#include <boost/make_shared.hpp>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/bench_database.h"
#include "engine/engine.h"
#include "engine/search/structure_search.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;
constexpr int Runs = 7;

double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// A query as the sketcher draws it: symbols, bonds (atoms from 1, order),
// H counts; and the same query for the library as SMARTS, written
// as the engine reads a drawing: elements match aromatic and aliphatic
// atoms, a single or double bond in an aromatic ring also an aromatic one.
struct Query {
  const char* name;
  std::vector<std::string> symbols;
  std::vector<std::tuple<int, int, int>> bonds;
  std::vector<std::pair<int, int>> hCounts;
  bool exact;
  const char* smarts;
};

std::vector<std::tuple<int, int, int>> Ring(int first, const std::vector<int>& orders) {
  std::vector<std::tuple<int, int, int>> b;
  const int n = static_cast<int>(orders.size());
  for (int i = 0; i < n; ++i) b.emplace_back(first + i, first + (i + 1) % n, orders[i]);
  return b;
}

std::vector<Query> Queries() {
  auto benzoic = Ring(1, {1, 2, 1, 2, 1, 2});
  benzoic.insert(benzoic.end(), {{1, 7, 1}, {7, 8, 2}, {7, 9, 1}});
  // bzr_q1.mol without its phenyl, chlorine and dimethylaminomethyl groups:
  // the benzo ring (1-6), the diazepine (1, 2, 7-11) and the triazole (11-15).
  std::vector<std::tuple<int, int, int>> core = Ring(1, {2, 1, 2, 1, 2, 1});
  core.insert(core.end(), {{2, 7, 1}, {7, 8, 2}, {8, 9, 1}, {9, 10, 1}, {10, 11, 2}, {11, 12, 1},
                           {12, 13, 2}, {13, 14, 1}, {14, 10, 1}, {14, 1, 1}});
  return {
      {"benzene", {"C", "C", "C", "C", "C", "C"}, Ring(1, {1, 2, 1, 2, 1, 2}), {}, false,
       "[#6]1-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:1"},
      {"core of bzr_q1.mol", {"C", "C", "C", "C", "C", "C", "C", "N", "C", "C", "N", "N", "C", "N"}, core, {},
       false,
       "[#6]13=,:[#6](-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:1)-[#6]=[#7]-[#6]-[#6]2=,:[#7]-,:[#7]=,:[#6]-,:[#7]-,:2-3"},
      {"carboxylic acid", {"C", "C", "O", "O"}, {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}, false,
       "[#6]-[#6](=[#8])-[#8;H1]"},
      {"benzoic acid, exact", {"C", "C", "C", "C", "C", "C", "C", "O", "O"}, benzoic, {}, true,
       "[#6]1-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:1-[#6](=[#8])-[#8]"},
  };
}

struct Library {
  std::unique_ptr<RDKit::SubstructLibrary> lib;
  std::vector<int32_t> ids;        // compound number of each library entry
  std::vector<int> heavy, heavyBonds;
};

// Every live compound's stored structure, unpickled once.
Library Load(const fs::path& file) {
  Library out;
  auto mols = boost::make_shared<RDKit::MolHolder>();
  auto prints = boost::make_shared<RDKit::PatternHolder>();
  out.lib = std::make_unique<RDKit::SubstructLibrary>(mols, prints);
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT s.compound_id, s.pickle FROM structure s JOIN compound c ON c.id = s.compound_id "
                     "WHERE c.deleted = 0 AND s.pickle IS NOT NULL ORDER BY s.compound_id",
                     -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, 1));
    const std::string pickle(bytes, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
    RDKit::ROMol mol;
    try {
      RDKit::MolPickler::molFromPickle(pickle, mol);
    } catch (...) {
      continue;
    }
    out.lib->addMol(mol);
    out.ids.push_back(static_cast<int32_t>(sqlite3_column_int64(st, 0)));
    int heavy = 0, heavyBonds = 0;
    for (const RDKit::Atom* a : mol.atoms()) heavy += a->getAtomicNum() > 1;
    for (const RDKit::Bond* b : mol.bonds())
      heavyBonds += b->getBeginAtom()->getAtomicNum() > 1 && b->getEndAtom()->getAtomicNum() > 1;
    out.heavy.push_back(heavy);
    out.heavyBonds.push_back(heavyBonds);
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return out;
}

// Draws the query as the current drawing of the session.
bool Draw(const Query& q, int32_t session) {
  std::vector<DrawingAtom> atoms;
  for (size_t i = 0; i < q.symbols.size(); ++i)
    atoms.push_back({6, static_cast<int32_t>(30 * i), static_cast<int32_t>(20 * (i % 2))});
  std::vector<DrawingBond> bonds;
  for (auto [a, b, o] : q.bonds) bonds.push_back({a, b, static_cast<int16_t>(o)});
  if (SETCONNE(atoms, bonds, session) != 0) return false;
  std::string text, answer;
  for (size_t i = 0; i < q.symbols.size(); ++i) {
    text += "object atom\r\nNO " + std::to_string(i + 1) + "\r\nSY " + q.symbols[i] + "\r\n";
    for (auto [atom, h] : q.hCounts)
      if (atom == static_cast<int>(i + 1)) text += "HCO " + std::to_string(h) + "\r\n";
  }
  return PUTSTRUCTUREOBJECT(text, answer, session) == 0 && answer.empty();
}

std::vector<std::string> Lines;

void BM_StructureSearch(benchmark::State& state) {
  const fs::path file = bench::ExistingDatabase(DataDir);
  if (file.empty()) {
    state.SkipWithError("no 100 000-compound database; run zt1_display_bench first");
    return;
  }
  int32_t version = 0, client = 0, id = 0, attributes = 0;
  CONNECTCLIENT(100, version, 0, client);
  std::string copyright, info;
  if (OPENDATABASEZT(file, copyright, info, "", "", 0, id, attributes, client) < 2) {
    state.SkipWithError("the database does not open");
    return;
  }
  int32_t compounds = 0, properties = 0, references = 0;
  GETDATABASECOUNTS(compounds, properties, references, client);
  std::fprintf(stderr, "Reading the %d compounds of %s into the library ...\n", compounds, file.c_str());
  const Library library = Load(file);
  HitBitmap hits(static_cast<size_t>(compounds / 16 + 2), 0);
  RDKit::SubstructMatchParameters params;
  params.useChirality = false;
  params.recursionPossible = false;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

  for (auto _ : state) {
    for (const Query& q : Queries()) {
      if (!Draw(q, client)) {
        state.SkipWithError((std::string("cannot draw ") + q.name).c_str());
        return;
      }
      const int32_t flags = q.exact ? ConnExact : 0;
      int32_t count = 0;
      SEARCHCOMPBYCONN(count, hits, flags, client);   // the screen loads once
      std::vector<double> engine, toolkit;
      for (int r = 0; r < Runs; ++r) {
        const auto t = std::chrono::steady_clock::now();
        SEARCHCOMPBYCONN(count, hits, flags, client);
        engine.push_back(Ms(t));
      }
      std::unique_ptr<RDKit::RWMol> pattern(RDKit::SmartsToMol(q.smarts));
      int heavy = 0, heavyBonds = 0;
      for (const RDKit::Atom* a : pattern->atoms()) heavy += a->getAtomicNum() != 1;
      heavyBonds = static_cast<int>(pattern->getNumBonds());
      std::vector<unsigned int> found;
      for (int r = 0; r < Runs; ++r) {
        const auto t = std::chrono::steady_clock::now();
        found = library.lib->getMatches(*pattern, params, -1);
        if (q.exact)
          found.erase(std::remove_if(found.begin(), found.end(),
                                     [&](unsigned int k) {
                                       return library.heavy[k] != heavy || library.heavyBonds[k] != heavyBonds;
                                     }),
                      found.end());
        toolkit.push_back(Ms(t));
      }
      // Hits the two do not share.
      std::vector<int32_t> mine, theirs;
      for (size_t n = 1; n < hits.size() * 16; ++n)
        if (bitIsSet(hits, n)) mine.push_back(static_cast<int32_t>(n));
      for (unsigned int k : found) theirs.push_back(library.ids[k]);
      std::sort(theirs.begin(), theirs.end());
      std::vector<int32_t> onlyMine, onlyTheirs;
      std::set_difference(mine.begin(), mine.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyMine));
      std::set_difference(theirs.begin(), theirs.end(), mine.begin(), mine.end(), std::back_inserter(onlyTheirs));
      const double figure = Median(engine), baseline = Median(toolkit);
      const zt1::search::ScreenFigures f = zt1::search::LastScreenFigures();
      char line[512];
      std::snprintf(line, sizeof line,
                    "SEARCHCOMPBYCONN %-22s %9.2f ms   SubstructLibrary %9.2f ms   ratio %5.2f   hits %d / %zu%s"
                    "   (%zu candidates, %u workers, %u cores)",
                    q.name, figure, baseline, baseline > 0 ? figure / baseline : 0.0, count, found.size(),
                    onlyMine.empty() && onlyTheirs.empty()
                        ? ", the same"
                        : (", differing in " + std::to_string(onlyMine.size()) + " / " +
                           std::to_string(onlyTheirs.size()) + " (first " +
                           std::to_string(onlyMine.empty() ? onlyTheirs.front() : onlyMine.front()) + ")")
                              .c_str(),
                    f.candidates, f.workers, cores);
      Lines.emplace_back(line);
    }
  }
  const zt1::search::ScreenFigures f = zt1::search::LastScreenFigures();
  char line[256];
  std::snprintf(line, sizeof line, "screen of %zu compounds: %.1f MB, loaded in %.2f s", f.compounds,
                static_cast<double>(f.bytes) / 1e6, f.loadSeconds);
  Lines.emplace_back(line);
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
}
BENCHMARK(BM_StructureSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nfigure = median of %d searches after a first one; baseline = the same for the library; ratio = figure / baseline\n", Runs);
  for (const std::string& l : Lines) std::printf("%s\n", l.c_str());
  return 0;
}
