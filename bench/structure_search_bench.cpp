// The search by structure (SEARCHCOMPBYCONN) on the 100 000-compound
// database, side by side in one run with
//  - the toolkit's substructure library over the same molecules (the
//    database's stored pickles, with 2048-bit pattern fingerprints built
//    before timing, matching on every core, no result limit), and
//  - the full scan without a screen: every stored structure read and matched
//    in turn.
// Each query is drawn as the sketcher sends it and given to the others as
// the SMARTS that means the same.  Exact queries stand against the scan
// alone.  Hit counts must be equal, else the benchmark fails.  Also: the
// first search after opening (benzene searched at once after the open, in
// five rounds, each on a fresh open: the search meets the screen still
// being read), the screen's memory and the workers used.
//
// With ZT_BENCH_SETS=1m, the growth to 1 000 000 compounds: the memory of
// a session opened and searched by formula, the first search after the
// sketcher opens and the medians of every query, at 100 000 and at
// 1 000 000, one line each with the growth per tenfold.
//
// Input: a database of the display, search or edit benchmark
// (bench/*_100k.0zt, made by those from nci_100k.sdf, target
// zt1_bench_data); for the 1m set bench/search_1000k.0zt, imported once
// from nci_1m.sdf (target zt1_bench_data_large).  The databases are only
// read.  Run: build/zt1_structure_search_bench (--benchmark_filter=FirstSearch
// for the first search alone; ZT_BENCH_SETS=1m
// --benchmark_filter=GrowthToAMillion for the growth alone).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <GraphMol/MolPickler.h>
#include <GraphMol/ROMol.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <GraphMol/Substruct/SubstructMatch.h>
#include <GraphMol/SubstructLibrary/SubstructLibrary.h>
#include <boost/make_shared.hpp>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "bench/bench_database.h"
#include "bench/ratio_text.h"
#include "bench/million_database.h"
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

// A query as the sketcher draws it: symbols, bonds (atoms from 1, order, 0
// for "any"), H counts; and the same query as SMARTS, written as the engine
// reads a drawing: elements [#n] match aromatic and aliphatic atoms, a
// single or double bond of an aromatic query ring also an aromatic one
// (-,: and =,:), an any bond ~, chain bonds with "chain is chain" !@.
struct Query {
  std::string name;
  std::vector<std::string> symbols;
  std::vector<std::tuple<int, int, int>> bonds;
  std::vector<std::pair<int, int>> hCounts;
  int32_t flags = 0;
  std::string smarts;
};

std::vector<std::tuple<int, int, int>> Ring(int first, const std::vector<int>& orders) {
  std::vector<std::tuple<int, int, int>> b;
  const int n = static_cast<int>(orders.size());
  for (int i = 0; i < n; ++i) b.emplace_back(first + i, first + (i + 1) % n, orders[i]);
  return b;
}

// A query drawn as the Kekule form of a SMILES, with its SMARTS by the rules
// above.
Query FromSmiles(const std::string& name, const std::string& smiles, int32_t flags = 0) {
  std::unique_ptr<RDKit::RWMol> mol(RDKit::SmilesToMol(smiles));
  Query q{name, {}, {}, {}, flags, {}};
  std::vector<std::string> atomSymbols, bondSymbols;
  for (const RDKit::Atom* a : mol->atoms()) {
    q.symbols.push_back(a->getSymbol());
    atomSymbols.push_back("[#" + std::to_string(a->getAtomicNum()) + "]");
  }
  RDKit::RWMol kekule(*mol);
  RDKit::MolOps::Kekulize(kekule, true);
  for (const RDKit::Bond* b : kekule.bonds()) {
    const int order = b->getBondType() == RDKit::Bond::DOUBLE ? 2 : b->getBondType() == RDKit::Bond::TRIPLE ? 3 : 1;
    q.bonds.emplace_back(b->getBeginAtomIdx() + 1, b->getEndAtomIdx() + 1, order);
    const bool aromatic = mol->getBondWithIdx(b->getIdx())->getIsAromatic();
    std::string sym = order == 3 ? "#" : order == 2 ? (aromatic ? "=,:" : "=") : (aromatic ? "-,:" : "-");
    if ((flags & ConnChainIsChain) && !mol->getRingInfo()->numBondRings(b->getIdx())) sym += "!@";
    bondSymbols.push_back(sym);
  }
  std::vector<int> atoms(mol->getNumAtoms());
  for (size_t i = 0; i < atoms.size(); ++i) atoms[i] = static_cast<int>(i);
  q.smarts = RDKit::MolFragmentToSmiles(*mol, atoms, nullptr, &atomSymbols, &bondSymbols, false, false, -1, false,
                                        true, false);
  return q;
}

std::vector<Query> Queries() {
  auto acid = [](int32_t flags, const std::string& smarts) {
    return Query{flags ? "carboxylic acid, chain" : "carboxylic acid", {"C", "C", "O", "O"},
                 {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}}, {{4, 1}}, flags, smarts};
  };
  // bzr_q1.mol without its phenyl, chlorine and dimethylaminomethyl groups:
  // the benzo ring (1-6), the diazepine (1, 2, 7-11) and the triazole (11-15).
  std::vector<std::tuple<int, int, int>> core = Ring(1, {2, 1, 2, 1, 2, 1});
  core.insert(core.end(), {{2, 7, 1}, {7, 8, 2}, {8, 9, 1}, {9, 10, 1}, {10, 11, 2}, {11, 12, 1},
                           {12, 13, 2}, {13, 14, 1}, {14, 10, 1}, {14, 1, 1}});
  auto halobenzene = Ring(1, {1, 2, 1, 2, 1, 2});
  halobenzene.emplace_back(1, 7, 1);
  return {
      FromSmiles("benzene", "c1ccccc1"),
      FromSmiles("pyridine", "c1ccncc1"),
      acid(0, "[#6]-[#6](=[#8])-[#8;H1]"),
      {"core of bzr_q1.mol", {"C", "C", "C", "C", "C", "C", "C", "N", "C", "C", "N", "N", "C", "N"}, core, {}, 0,
       "[#6]13=,:[#6](-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:1)-[#6]=[#7]-[#6]-[#6]2=,:[#7]-,:[#7]=,:[#6]-,:[#7]-,:2-3"},
      FromSmiles("steroid core", "C1CCC2C(C1)CCC1C2CCC2CCCC12"),
      FromSmiles("phenothiazine", "c1ccc2c(c1)Nc1ccccc1S2"),
      {"N,O,S five-ring, any bonds", {"N,O,S", "C", "C", "C", "C"}, Ring(1, {0, 0, 0, 0, 0}), {}, 0,
       "[#7,#8,#16]1~[#6]~[#6]~[#6]~[#6]~1"},
      {"X on benzene", {"C", "C", "C", "C", "C", "C", "X"}, halobenzene, {}, 0,
       "[#6]1-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:1-[#9,#17,#35,#53,#85]"},
      {"nitro as N(=O)-O", {"N", "O", "O"}, {{1, 2, 2}, {1, 3, 1}}, {}, 0, "[#7](=[#8])-[#8]"},
      FromSmiles("indole", "c1ccc2[nH]ccc2c1"),
      acid(ConnChainIsChain, "[#6]-!@[#6](=!@[#8])-!@[#8;H1]"),
      FromSmiles("benzene, exact", "c1ccccc1", ConnExact),
      FromSmiles("benzoic acid, exact", "OC(=O)c1ccccc1", ConnExact),
  };
}

struct Library {
  std::unique_ptr<RDKit::SubstructLibrary> lib;
  std::vector<int32_t> ids;        // compound number of each library entry
};

// Every live compound's stored structure, read from the file and unpickled
// in turn, with its compound number.
template <typename Visit>
void ForEachStored(const fs::path& file, Visit visit) {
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
    visit(static_cast<int32_t>(sqlite3_column_int64(st, 0)), mol);
  }
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
}

// Heavy atoms and the bonds between them, as an exact search counts them.
std::pair<int, int> HeavyCounts(const RDKit::ROMol& mol) {
  int heavy = 0, heavyBonds = 0;
  for (const RDKit::Atom* a : mol.atoms()) heavy += a->getAtomicNum() > 1;
  for (const RDKit::Bond* b : mol.bonds())
    heavyBonds += b->getBeginAtom()->getAtomicNum() > 1 && b->getEndAtom()->getAtomicNum() > 1;
  return {heavy, heavyBonds};
}

// The library keeps the structures as pickles with their pattern
// fingerprints, as the engine's screen does.
Library Load(const fs::path& file) {
  Library out;
  auto mols = boost::make_shared<RDKit::CachedMolHolder>();
  auto prints = boost::make_shared<RDKit::PatternHolder>();
  out.lib = std::make_unique<RDKit::SubstructLibrary>(mols, prints);
  ForEachStored(file, [&](int32_t id, const RDKit::ROMol& mol) {
    out.lib->addMol(mol);
    out.ids.push_back(id);
  });
  return out;
}

// The full scan without a screen: every stored structure read from the file
// and matched in turn, on one thread.
std::vector<int32_t> Scan(const fs::path& file, const RDKit::ROMol& pattern, bool exact, int heavy,
                          int heavyBonds) {
  std::vector<int32_t> found;
  RDKit::SubstructMatchParameters params;
  params.useChirality = false;
  params.recursionPossible = false;
  params.maxMatches = 1;
  ForEachStored(file, [&](int32_t id, const RDKit::ROMol& mol) {
    if (exact && HeavyCounts(mol) != std::pair{heavy, heavyBonds}) return;
    if (!RDKit::SubstructMatch(mol, pattern, params).empty()) found.push_back(id);
  });
  return found;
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

// The first search after opening, as the benchmark's case has it: the
// database opened and benzene, the least selective query, searched at once,
// so that the search meets the screen still loading.  A few rounds, each on
// a fresh open; every first search must find what a second one on the
// loaded screen finds.
void BM_FirstSearchAfterOpening(benchmark::State& state) {
  const fs::path file = bench::ExistingDatabase(DataDir);
  if (file.empty()) {
    state.SkipWithError("no 100 000-compound database; run zt1_display_bench first");
    return;
  }
  constexpr int Rounds = 5;
  const Query benzene = Queries().front();
  std::vector<double> first, withOpen, loads;
  bool same = true;
  int32_t hitCount = 0;
  for (auto _ : state) {
    for (int round = 0; round < Rounds; ++round) {
      int32_t version = 0, client = 0, id = 0, attributes = 0;
      CONNECTCLIENT(100, version, 0, client);
      std::string copyright, info;
      const auto opening = std::chrono::steady_clock::now();
      if (OPENDATABASEZT(file, copyright, info, "", "", 0, id, attributes, client) < 2) {
        state.SkipWithError("the database does not open");
        return;
      }
      int32_t compounds = 0, properties = 0, references = 0;
      GETDATABASECOUNTS(compounds, properties, references, client);
      if (!Draw(benzene, client)) {
        state.SkipWithError("cannot draw benzene");
        return;
      }
      HitBitmap hits(static_cast<size_t>(compounds / 16 + 2), 0), again(hits.size(), 0);
      int32_t count = 0, count2 = 0;
      const auto t = std::chrono::steady_clock::now();
      SEARCHCOMPBYCONN(count, hits, benzene.flags, client);
      first.push_back(Ms(t));
      withOpen.push_back(Ms(opening));
      loads.push_back(zt1::search::LastScreenFigures().loadSeconds * 1000);
      SEARCHCOMPBYCONN(count2, again, benzene.flags, client);
      same = same && count == count2 && hits == again && count > 0;
      hitCount = count;
      CLOSEDATABASEZT(client);
      FREECLIENT(client);
    }
  }
  std::vector<double> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  std::string runs;
  for (size_t r = 0; r < first.size(); ++r)
    runs += (runs.empty() ? "" : ", ") + std::to_string(static_cast<int>(first[r] + 0.5)) + " (" +
            std::to_string(static_cast<int>(loads[r] + 0.5)) + ")";
  char line[512];
  std::snprintf(line, sizeof line,
                "first search after opening (benzene, searched at once): %.0f ms median, %.0f ms at most"
                "  (target < 500 ms; opening included %.0f ms; runs, the screen's reading in brackets: %s ms; hits %d, %s)",
                Median(first), sorted.back(), Median(withOpen), runs.c_str(), hitCount,
                same ? "as on the loaded screen" : "DIFFERING from the loaded screen");
  Lines.emplace_back(line);
  if (!same) state.SkipWithError("the first search differs from the second");
}
BENCHMARK(BM_FirstSearchAfterOpening)->Iterations(1)->Unit(benchmark::kMillisecond);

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

  std::vector<double> scanRatios;
  for (auto _ : state) {
    for (const Query& q : Queries()) {
      if (!Draw(q, client)) {
        state.SkipWithError(("cannot draw " + q.name).c_str());
        return;
      }
      const bool exact = q.flags & ConnExact;
      int32_t count = 0;
      // A first search, not timed: the screen is loaded by then.
      SEARCHCOMPBYCONN(count, hits, q.flags, client);
      std::vector<double> engine, toolkit;
      for (int r = 0; r < Runs; ++r) {
        const auto t = std::chrono::steady_clock::now();
        SEARCHCOMPBYCONN(count, hits, q.flags, client);
        engine.push_back(Ms(t));
      }
      std::unique_ptr<RDKit::RWMol> pattern(RDKit::SmartsToMol(q.smarts));
      if (!pattern) {
        state.SkipWithError(("unreadable SMARTS of " + q.name).c_str());
        return;
      }
      int heavy = 0;
      for (const RDKit::Atom* a : pattern->atoms()) heavy += a->getAtomicNum() != 1;
      const int heavyBonds = static_cast<int>(pattern->getNumBonds());
      // The library's substructure search answers no exact query: those rows
      // stand against the scan alone.
      std::vector<int32_t> theirs;
      if (!exact) {
        std::vector<unsigned int> found;
        for (int r = 0; r < Runs; ++r) {
          const auto t = std::chrono::steady_clock::now();
          found = library.lib->getMatches(*pattern, params, -1);
          toolkit.push_back(Ms(t));
        }
        for (unsigned int k : found) theirs.push_back(library.ids[k]);
        std::sort(theirs.begin(), theirs.end());
      }
      const auto t = std::chrono::steady_clock::now();
      const std::vector<int32_t> scanned = Scan(file, *pattern, exact, heavy, heavyBonds);
      const double scan = Ms(t);
      std::vector<int32_t> mine;
      for (size_t n = 1; n < hits.size() * 16; ++n)
        if (bitIsSet(hits, n)) mine.push_back(static_cast<int32_t>(n));
      auto differ = [&](const std::vector<int32_t>& other) -> std::string {
        std::vector<int32_t> a, b;
        std::set_difference(mine.begin(), mine.end(), other.begin(), other.end(), std::back_inserter(a));
        std::set_difference(other.begin(), other.end(), mine.begin(), mine.end(), std::back_inserter(b));
        if (a.empty() && b.empty()) return "the same";
        return "DIFFERING in " + std::to_string(a.size()) + " / " + std::to_string(b.size()) + " (first " +
               std::to_string(a.empty() ? b.front() : a.front()) + ")";
      };
      const double figure = Median(engine);
      const zt1::search::ScreenFigures f = zt1::search::LastScreenFigures();
      char line[640];
      if (!exact) {
        const double baseline = Median(toolkit);
        std::snprintf(line, sizeof line,
                      "SEARCHCOMPBYCONN %-27s %8.2f ms   SubstructLibrary %8.2f ms   %-24s  (target: ratio <= 1.0)"
                      "   hits %d, library %s   (%zu candidates, %u workers)",
                      q.name.c_str(), figure, baseline, bench::RatioText(figure, baseline).c_str(), count,
                      differ(theirs).c_str(), f.candidates, f.workers);
        Lines.emplace_back(line);
      }
      scanRatios.push_back(scan > 0 ? figure / scan : 0.0);
      std::snprintf(line, sizeof line, "SEARCHCOMPBYCONN %-27s %8.2f ms   full scan %9.1f ms   %-24s   hits %d, scan %s",
                    q.name.c_str(), figure, scan, bench::RatioText(figure, scan).c_str(), count,
                    differ(scanned).c_str());
      Lines.emplace_back(line);
      if (differ(scanned) != "the same" || (!exact && differ(theirs) != "the same"))
        state.SkipWithError(("hit counts differ for " + q.name).c_str());
    }
  }
  {
    std::vector<double> r = scanRatios;
    std::sort(r.begin(), r.end());
    char line[256];
    const std::string median = r.empty() ? "-" : bench::RatioText(Median(r), 1);
    const std::string greatest = r.empty() ? "-" : bench::RatioText(r.back(), 1);
    std::snprintf(line, sizeof line,
                  "against the full scan: median %s, greatest %s  (targets: median ratio <= 0.05, none > 0.2)",
                  median.c_str(), greatest.c_str());
    Lines.emplace_back(line);
  }
  const zt1::search::ScreenFigures f = zt1::search::LastScreenFigures();
  char line[256];
  std::snprintf(line, sizeof line, "screen of %zu compounds: %.1f MB in memory, loaded in %.2f s, up to %u workers on %u cores",
                f.compounds, static_cast<double>(f.bytes) / 1e6, f.loadSeconds, cores, cores);
  Lines.emplace_back(line);
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
}
BENCHMARK(BM_StructureSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Growth from 100 000 to 1 000 000 compounds (ZT_BENCH_SETS=1m) ---------

// Kilobytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
long StatusKb(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::atol(line + std::strlen(key));
  std::fclose(f);
  return kb;
}

// A client with the database open, or 0.
int32_t OpenClient(const fs::path& file, int32_t& compounds) {
  int32_t version = 0, client = 0, id = 0, attributes = 0;
  CONNECTCLIENT(100, version, 0, client);
  std::string copyright, info;
  if (OPENDATABASEZT(file, copyright, info, "", "", 0, id, attributes, client) < 2) {
    FREECLIENT(client);
    return 0;
  }
  int32_t properties = 0, references = 0;
  GETDATABASECOUNTS(compounds, properties, references, client);
  return client;
}

void CloseClient(int32_t client) {
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
}

// Every compound with carbon: the formula search that reads every count.
int32_t FormulaSearch(int32_t client, HitBitmap& hits) {
  FormulaBounds low{}, high{};
  low[6] = 1;
  int32_t count = 0;
  SEARCHCOMPBYFORMULA(count, hits, low, high, client);
  return count;
}

// The child's part of the memory figure (run as "--open-memory <file>"):
// the database opened and searched by formula, its peak and resident
// memory; then, as every open did before the screen waited for a structure
// search, the screen read, and the peak again.  Prints "hwm rss hwm" in kB.
int OpenMemoryChild(const fs::path& file) {
  int32_t compounds = 0;
  const int32_t client = OpenClient(file, compounds);
  if (!client) return 1;
  HitBitmap hits(static_cast<size_t>(compounds / 16 + 2), 0);
  FormulaSearch(client, hits);
  const long hwm = StatusKb("VmHWM:"), rss = StatusKb("VmRSS:");
  PREPARESTRUCTURESEARCH(client);
  int32_t count = 0;
  if (Draw(Queries().front(), client)) SEARCHCOMPBYCONN(count, hits, 0, client);
  std::printf("%ld %ld %ld\n", hwm, rss, StatusKb("VmHWM:"));
  CloseClient(client);
  return 0;
}

struct SetFigures {
  std::string name;
  double openMb = 0, openRssMb = 0, screenMb = 0;
  double firstMs = 0, loadedMs = 0, loadMs = 0;
  std::vector<double> medians;   // per query of Queries()
  double nameMs = 0;
  int32_t nameHits = 0;
  // The property searches that read every entry: any text holding "4711",
  // any value above 500.
  double textMs = 0, valueMs = 0;
  int32_t textHits = 0, valueHits = 0;
  bool ok = false;
};

SetFigures MeasureSet(const std::string& name, const fs::path& file, int runs) {
  SetFigures out;
  out.name = name;
  {
    const std::string command = "/proc/" + std::to_string(getpid()) + "/exe --open-memory '" + file.string() + "'";
    FILE* p = popen(command.c_str(), "r");
    long hwm = 0, rss = 0, screen = 0;
    if (!p || std::fscanf(p, "%ld %ld %ld", &hwm, &rss, &screen) != 3) return out;
    pclose(p);
    out.openMb = hwm / 1024.0;
    out.openRssMb = rss / 1024.0;
    out.screenMb = screen / 1024.0;
  }
  // The first search after the sketcher opens, on fresh opens: the session
  // searched by formula first, then the sketcher announces the search and
  // benzene is searched at once, without the time a user takes to draw.
  const Query benzene = Queries().front();
  std::vector<double> first, loaded, loads;
  for (int round = 0; round < 3; ++round) {
    int32_t compounds = 0;
    const int32_t client = OpenClient(file, compounds);
    if (!client) return out;
    HitBitmap hits(static_cast<size_t>(compounds / 16 + 2), 0);
    FormulaSearch(client, hits);
    int32_t count = 0;
    const auto t = std::chrono::steady_clock::now();
    PREPARESTRUCTURESEARCH(client);
    if (!Draw(benzene, client)) return out;
    SEARCHCOMPBYCONN(count, hits, benzene.flags, client);
    first.push_back(Ms(t));
    loads.push_back(zt1::search::LastScreenFigures().loadSeconds * 1000);
    const auto t2 = std::chrono::steady_clock::now();
    SEARCHCOMPBYCONN(count, hits, benzene.flags, client);
    loaded.push_back(Ms(t2));
    CloseClient(client);
  }
  out.firstMs = Median(first);
  out.loadedMs = Median(loaded);
  out.loadMs = Median(loads);
  // The medians on the loaded screen, and the broad name search.
  int32_t compounds = 0;
  const int32_t client = OpenClient(file, compounds);
  if (!client) return out;
  HitBitmap hits(static_cast<size_t>(compounds / 16 + 2), 0);
  for (const Query& q : Queries()) {
    if (!Draw(q, client)) return out;
    int32_t count = 0;
    SEARCHCOMPBYCONN(count, hits, q.flags, client);
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
      const auto t = std::chrono::steady_clock::now();
      SEARCHCOMPBYCONN(count, hits, q.flags, client);
      times.push_back(Ms(t));
    }
    out.medians.push_back(Median(times));
  }
  std::vector<double> times;
  for (int r = 0; r < runs; ++r) {
    const auto t = std::chrono::steady_clock::now();
    SEARCHCOMPBYNAME(out.nameHits, hits, "NCI 1", client);
    times.push_back(Ms(t));
  }
  out.nameMs = Median(times);
  int32_t properties = 0, references = 0;
  GETDATABASECOUNTS(compounds, properties, references, client);
  HitBitmap propertyHits(static_cast<size_t>(properties / 16 + 2), 0);
  auto property = [&](int16_t selector, const char* query, int32_t mode, int32_t& count) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) {
      const auto start = std::chrono::steady_clock::now();
      SEARCHPROPBYDATA(count, propertyHits, selector, query, mode, client);
      t.push_back(Ms(start));
    }
    return Median(t);
  };
  out.textMs = property(-1, "4711", 3, out.textHits);
  out.valueMs = property(-2, ">500", 8, out.valueHits);
  CloseClient(client);
  out.ok = true;
  std::fprintf(stderr, "%s: open %.0f MB, first search %.0f ms, benzene %.1f ms, \"NCI 1\" %.1f ms\n",
               name.c_str(), out.openMb, out.firstMs, out.medians.front(), out.nameMs);
  return out;
}

// The 100 000 set against the 1 000 000 set, one line per figure with the
// growth per tenfold.  Only with ZT_BENCH_SETS naming 1m: the larger
// database is imported once (many minutes) and each of its first searches
// reads 0.8 GB.
void BM_GrowthToAMillion(benchmark::State& state) {
  if (!bench::SetWanted("1m")) {
    state.SkipWithError("the 1m set is not asked for (ZT_BENCH_SETS=1m)");
    return;
  }
  const fs::path small = bench::ExistingDatabase(DataDir), large = bench::MillionDatabase(DataDir);
  if (small.empty() || large.empty()) {
    state.SkipWithError("no 100 000- or 1 000 000-compound database");
    return;
  }
  SetFigures a, b;
  for (auto _ : state) {
    a = MeasureSet("100k", small, Runs);
    b = MeasureSet("1M", large, 3);
  }
  if (!a.ok || !b.ok) {
    state.SkipWithError("a set could not be measured");
    return;
  }
  char line[512];
  auto growth = [&](const char* what, double x, double y, const char* unit, const char* target) {
    std::snprintf(line, sizeof line, "%-44s 100k %9.1f %s   1M %9.1f %s   growth %5.2fx per 10x   %s", what, x,
                  unit, y, unit, x > 0 ? y / x : 0.0, target);
    Lines.emplace_back(line);
  };
  growth("open + formula search, peak memory", a.openMb, b.openMb, "MB", "(target < 150 MB at 1M)");
  growth("open + formula search, resident memory", a.openRssMb, b.openRssMb, "MB", "");
  growth("  baseline: the same with the screen read", a.screenMb, b.screenMb, "MB",
         "(what every open held before)");
  growth("first search after the sketcher opens", a.firstMs, b.firstMs, "ms",
         "(benzene at once; target < 1.5 s at 1M)");
  growth("  baseline: benzene on the loaded screen", a.loadedMs, b.loadedMs, "ms", "");
  growth("  the screen's reading in that search", a.loadMs, b.loadMs, "ms", "");
  const std::vector<Query> queries = Queries();
  for (size_t k = 0; k < queries.size(); ++k)
    growth(("median " + queries[k].name).c_str(), a.medians[k], b.medians[k], "ms",
           k == 0 ? "(target <= 10x)" : "");
  growth(("name search \"NCI 1\" (" + std::to_string(a.nameHits) + " / " + std::to_string(b.nameHits) + " hits)")
             .c_str(),
         a.nameMs, b.nameMs, "ms", "");
  growth(("property, any text holding \"4711\" (" + std::to_string(a.textHits) + " / " +
          std::to_string(b.textHits) + " hits)")
             .c_str(),
         a.textMs, b.textMs, "ms", "");
  growth(("property, any value above 500 (" + std::to_string(a.valueHits) + " / " + std::to_string(b.valueHits) +
          " hits)")
             .c_str(),
         a.valueMs, b.valueMs, "ms", "");
}
BENCHMARK(BM_GrowthToAMillion)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--open-memory") == 0) return OpenMemoryChild(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nfigure = median of %d searches after a first one; baseline = the same for the library; ratio = figure / baseline\n", Runs);
  for (const std::string& l : Lines) std::printf("%s\n", l.c_str());
  return 0;
}
