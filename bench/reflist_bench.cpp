// The authors' pick list over 20 000 references that the benchmark
// registers (REFLISTBOX, median of 20 calls), against counting every
// author row of the database by reading them all.  One line: figure,
// baseline, ratio.
//
// Input: none; the database is made in the benchmark folder.  Run:
// build/zt1_reflist_bench.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "ratio_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;
// The label printed at the end and the file name spell this number out, so change them with it.
constexpr int References = 20000;

// Takes its own copy because nth_element reorders it. For an even count it returns the upper of
// the two middle values: of 20 times, index 10, the eleventh smallest.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Surnames and initials drawn from small tables, so that authors repeat as
// they do in a real collection: about 6 000 different authors.
std::string Author(uint32_t k) {
  static const char* names[] = {"smith", "jones", "miller", "brown", "wilson", "taylor", "clark",
                                "walker", "young", "king", "wright", "scott", "green", "baker",
                                "adams", "nelson", "carter", "mitchell", "roberts", "turner"};
  // The low part of k picks one of 300 surnames and the rest one of 20 initials, so k from 0 to
  // 5999 gives 6000 different texts. For k = 5999 the surname is 299, which is "Turner" with 14,
  // and the initial is T: "Turner14, T."
  const uint32_t surname = k % 300;
  std::string s = names[surname % 20];
  s[0] = static_cast<char>(s[0] - 32);
  s += std::to_string(surname / 20);
  s += ", ";
  s += static_cast<char>('A' + (k / 300) % 20);
  s += ".";
  return s;
}

// Reads through its own read-only connection. Opening and closing it stay outside the measured
// time; preparing the query, grouping and ranking are inside.
double CountingMs(const fs::path& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, std::vector<int64_t>> uses;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT name, reference_id FROM reference_person WHERE role = 0", -1, &st,
                     nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string n = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    uses[n].push_back(sqlite3_column_int64(st, 1));
  }
  sqlite3_finalize(st);
  std::vector<std::pair<size_t, std::string>> ranked;
  for (auto& [n, refs] : uses) {
    // unique drops only neighbouring repeats, so the ids are sorted first. An author drawn twice
    // for one reference then counts once: 7, 3, 7 gives 2.
    std::sort(refs.begin(), refs.end());
    ranked.emplace_back(std::unique(refs.begin(), refs.end()) - refs.begin(), n);
  }
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The cut comes while the list is ordered by count, so the most used authors stay; only then are
  // they put in name order.
  ranked.resize(std::min<size_t>(ranked.size(), 500));
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  benchmark::DoNotOptimize(ranked);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sqlite3_close_v2(db);
  return ms;
}

std::string Line;

void BM_RefListBox(benchmark::State& state) {
  const fs::path file = DataDir / "reflist_20k.0zt";
  std::error_code ec;
  fs::create_directories(DataDir, ec);
  // A leftover write-ahead log must not meet the newly made database.
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(file.string() + s, ec);
  int32_t version = 0, client = 0, id = 0, attributes = 0;
  CONNECTCLIENT(100, version, 0, client);
  std::string copyright, info;
  if (CREATEDATABASEZT(file, "", "", "", "", "", 0, client) != EngineOk ||
      OPENDATABASEZT(file, copyright, info, "(default)", "", 0, id, attributes, client) != 4) {
    state.SkipWithError("the database could not be made");
    return;
  }
  // The fixed seed gives the same authors on every run, so runs can be compared.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken.
    return (seed >> 8) % 6000u;
  };
  for (int r = 1; r <= References; ++r) {
    // The page is r itself, so no two texts are equal, even when authors, volume and year agree.
    std::string text = "AU " + Author(next()) + "; " + Author(next()) + "; " + Author(next()) +
                       "\r\nSO J. Bench. Chem. " + std::to_string(r % 50) + "\r\nVO " +
                       std::to_string(r / 50) + "\r\nPA " + std::to_string(r) + "\r\nPY " +
                       std::to_string(1950 + r % 70) + "\r\nKW bench; k" + std::to_string(r % 400);
    int32_t ref = 0, flags = 1 | (1 << 13);
    std::string answer;
    if (REGISTERREFERENCEMANUAL(ref, text, answer, flags, 0, client) != -1) {
      state.SkipWithError(("not saved: " + answer).c_str());
      return;
    }
  }
  std::vector<double> calls;
  size_t entries = 0;
  for (auto _ : state) {
    std::vector<std::string> list;
    // Each call is timed by hand because the summary needs the median of the single calls.
    const auto start = std::chrono::steady_clock::now();
    const int32_t n = REFLISTBOX(list, 0, 500, client);
    calls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (n != 500) state.SkipWithError("not 500 entries");
    entries = list.size();
  }
  // The engine lets go of the file before the scans open it themselves.
  CLOSEDATABASEZT(client);
  FREECLIENT(client);
  std::vector<double> scans;
  for (int i = 0; i < 5; ++i) scans.push_back(CountingMs(file));
  const double figure = Median(calls), baseline = Median(scans);
  char line[256];
  std::snprintf(line, sizeof line,
                "%-58s %10.3f ms   baseline %10.3f ms   %s   (%zu entries, target < 50 ms)",
                "REFLISTBOX, authors of 20 000 references (median)", figure, baseline,
                bench::RatioText(figure, baseline).c_str(), entries);
  Line = line;
  if (qEnvironmentVariableIsEmpty("ZT1_BENCH_KEEP"))
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(file.string() + s, ec);
}
// With a fixed count the function runs once; otherwise the library could call it again to settle
// the count, and each call registers all references anew.
BENCHMARK(BM_RefListBox)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which chooses its platform when constructed. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%s\n", Line.c_str());
  return 0;
}
