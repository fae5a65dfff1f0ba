// The property search and the reference searches on the 100 000-compound
// database, each against its baseline: the same criterion tested here on
// every record read once (every property entry, or every reference with its
// persons, keywords and terms).  The end of the run prints per search its
// median time, the scan's time, the ratio and the number of hits, and says
// where the hits of the two differ.
//
// Input: any of the 100 000-compound databases of the display, search or
// edit benchmark in build/bench (its SD fields NCI_ID, COPY and AMW are
// properties of the SD group), of the schema new databases get.  It is
// copied once to bench/prop_ref_100k.0zt, and 100 000 references made from
// their number are registered into the copy through the reference writer;
// the copy is made again when the original is newer.  Run:
// build/zt1_prop_ref_search_bench after zt1_search_bench has made its
// database.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/ratio_text.h"
#include "bench/bench_database.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

const fs::path DataDir = ZT1_BENCH_DATA_DIR;
const fs::path Copy = DataDir / "prop_ref_100k.0zt";
// CopyUsable compares the row count of the copy with this number, so a changed value makes the
// copy anew on the next run. A change to ReferenceText alone leaves the count as it was, and an
// existing copy is then kept with the old texts until the file is deleted.
constexpr int32_t References = 100000;

// --- The references, made from their number ----------------------------------------

const char* const Syllables[] = {"ba", "ko", "ri", "mu", "te", "lan", "dor", "vi", "sen", "ha",
                                 "pel", "zu", "mar", "no", "kir", "stu", "we", "gra", "fo", "lis"};

// A word made of syllables from a number (distinct for distinct numbers
// below 20^3).
std::string Word(int k, int syllables = 3) {
  // The number is written in base 20 with the lowest digit first, one syllable per digit. 54 gives
  // digits 14, 2 and 0, so "kir" + "ri" + "ba" = "kirriba". Digits beyond the asked number of
  // syllables are dropped: with two syllables, numbers that differ by a multiple of 400 give the
  // same word.
  std::string w;
  for (int i = 0; i < syllables; ++i) {
    w += Syllables[k % 20];
    k /= 20;
  }
  return w;
}

std::string Capital(std::string w) {
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

// 1 000 surnames with initials, 200 sources, 500 keywords.
std::string Person(int k) {
  // The initial depends on k alone, so a person number always yields the same name: 17 gives
  // surname number 54 and letter 17, "Kirriba, R.". The offset 37 is repeated in SurnamePrefix and
  // has to change there too.
  const std::string initials = std::string(1, static_cast<char>('A' + k % 26)) + ".";
  return Capital(Word(k % 1000 + 37)) + ", " + initials;
}
// The 200 numbers from 1100 to 1299 stay distinct with two syllables, because the range is shorter
// than 400. Source 42 uses 1142, digits 2 and 17, and becomes "J. Rigra Chem."; the source
// benchmarks below build their expected text from the same 1100 + 42.
std::string SourceName(int k) { return "J. " + Capital(Word(k % 200 + 1100, 2)) + " Chem."; }
std::string Keyword(int k) { return Word(k % 500 + 2400, 3); }

const char* const TypeNames[] = {"journal", "book", "book chapter", "patent", "thesis",
                                 "report", "conference", "internal", "other"};

// A fixed integer mixer in place of a random generator: the same reference number gives the same
// text on each run, so the queries below can name persons and keywords in advance. The arithmetic
// is unsigned and wraps at 32 bits by design.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

std::string ReferenceText(int n) {
  // All the fields derive from r. Adding a different small offset before mixing again (11 for the
  // source, 12 for the volume, 13 for the page and so on) keeps the fields from following one
  // another; a new field needs an offset not yet in use.
  const uint32_t r = Mix(static_cast<uint32_t>(n));
  std::string t = "AU ";
  const int authors = 1 + static_cast<int>(r % 5);
  for (int a = 0; a < authors; ++a) t += (a ? "; " : "") + Person(static_cast<int>(Mix(r + a) % 1000));
  // One reference in five gets a single editor, so the editor search works on a far smaller set
  // than the author search.
  if (n % 5 == 0) t += "\r\nED " + Person(static_cast<int>(Mix(r + 77) % 1000));
  t += "\r\nSO " + SourceName(static_cast<int>(Mix(r + 11) % 200));
  t += "\r\nVO " + std::to_string(1 + Mix(r + 12) % 150);
  const int page = 1 + static_cast<int>(Mix(r + 13) % 2000);
  // The last page lies 1 to 20 pages after the first, so the field is a range such as "1001-1005"
  // and never a single page. This is why the page scan below also looks at the first page by
  // itself.
  t += "\r\nPA " + std::to_string(page) + "-" + std::to_string(page + 1 + static_cast<int>(r % 20));
  t += "\r\nPY " + std::to_string(1950 + Mix(r + 14) % 71);
  t += "\r\nKW ";
  const int keywords = 1 + static_cast<int>((r >> 8) % 4);
  for (int k = 0; k < keywords; ++k) t += (k ? "; " : "") + Keyword(static_cast<int>(Mix(r + 20 + k) % 500));
  t += "\r\nDT " + std::string(TypeNames[Mix(r + 15) % 9]);
  return t;
}

// --- The database ---------------------------------------------------------------------

bool CopyUsable(const fs::path& original) {
  std::error_code ec;
  // The call with an error code yields the earliest possible time when it fails, so a copy whose
  // time cannot be read counts as older than the original and is made again.
  if (!fs::exists(Copy, ec) || fs::last_write_time(Copy, ec) < fs::last_write_time(original, ec)) return false;
  sqlite3* db = nullptr;
  // Stays 0 when the file cannot be opened or has no such table, which makes the comparison at the
  // end fail and leads to a new copy.
  int64_t refs = 0;
  if (sqlite3_open_v2(Copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM reference", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      refs = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close_v2(db);
  return refs == References;
}

// Builds the copy under a temporary name, fills it through the engine and renames it at the end.
// An interrupted run therefore leaves no half-filled file under the final name, and the next run
// clears the temporary one. The old copy is removed along with its -wal and -shm files, since
// SQLite would otherwise find a log beside the new database that does not belong to it.
bool MakeCopy(const fs::path& original) {
  const fs::path tmp = DataDir / "prop_ref_100k.tmp.0zt";
  std::error_code ec;
  for (const fs::path& f : {tmp, Copy})
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(f.string() + s, ec);
  // The original's WAL is checkpointed into it when its benchmark closed it.
  fs::copy_file(original, tmp, ec);
  if (ec) return false;
  int32_t version = 0, client = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0) return false;
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  // Registering needs a result of at least 3 here, while the measuring session in Bench opens with
  // another mode and is content with 2.
  bool ok = OPENDATABASEZT(tmp, copyright, info, "", "", 0, id, attributes, client) >= 3;
  if (!ok) {
    std::string m;
    GETENGINEMESSAGE(m, client);
    std::fprintf(stderr, "cannot open the copy of %s: %s\n", original.c_str(), m.c_str());
  }
  std::fprintf(stderr, "Registering %d references into %s ...\n", References, tmp.c_str());
  for (int n = 1; ok && n <= References; ++n) {
    int32_t reference = 0, flags = -1;
    std::string answer;
    // This call reports success as -1, unlike the searches, where 0 is success. The first refusal
    // ends the loop through ok and keeps the copy from being renamed into place.
    ok = REGISTERREFERENCEMANUAL(reference, ReferenceText(n), answer, flags, 0, client) == -1;
    if (!ok) std::fprintf(stderr, "reference %d refused: %s\n", n, answer.c_str());
  }
  // The close stands on the left of && so that it runs after a failure as well. It must also come
  // before the rename, which moves the main file alone and not its -wal and -shm companions.
  ok = CLOSEDATABASEZT(client) == 0 && ok;
  FREECLIENT(client);
  if (ok) fs::rename(tmp, Copy, ec);
  return ok && !ec;
}

// Holds the two ways into the same file: an engine session for the searches being timed and a
// read-only SQLite connection for the scans. ready_ becomes true only when both are open and the
// definitions have been read; after an early return from the constructor it stays false, and the
// benchmarks are skipped with an error.
class Bench {
 public:
  // The object is made at the first call, which the benchmark functions issue before their timed
  // loop, so making the copy and registering the references is not counted in any search time.
  static Bench& Get() {
    static Bench b;
    return b;
  }
  int32_t session() const { return client_; }
  bool ready() const { return ready_; }
  sqlite3* raw() const { return raw_; }
  // The position and Id of a definition by name, -1 when none.
  int16_t position(const std::string& name) const {
    for (size_t k = 0; k < definitions_.size(); ++k) {
      std::string n(definitions_[k].Name.data(), definitions_[k].Name.size());
      n.erase(n.find_last_not_of(' ') + 1);
      if (n == name) return static_cast<int16_t>(k);
    }
    return -1;
  }
  // The position must come from a successful lookup: -1 cast to size_t would be an index far past
  // the end.
  const PropertyDefinition& definition(int16_t position) const {
    return definitions_[static_cast<size_t>(position)];
  }
  const std::vector<PropertyDefinition>& definitions() const { return definitions_; }

 private:
  Bench() {
    const fs::path original = bench::ExistingDatabase(DataDir);
    if (original.empty()) {
      std::fprintf(stderr, "no 100 000-compound database in %s: run zt1_search_bench first\n", DataDir.c_str());
      return;
    }
    // This has to come before raw_ is opened, because MakeCopy deletes and replaces the file that
    // the connection would hold.
    if (!CopyUsable(original) && !MakeCopy(original)) {
      std::fprintf(stderr, "cannot make %s\n", Copy.c_str());
      return;
    }
    if (sqlite3_open_v2(Copy.c_str(), &raw_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return;
    int32_t version = 0;
    if (CONNECTCLIENT(100, version, 0, client_) != 0) return;
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    ready_ = OPENDATABASEZT(Copy, copyright, info, "", "", 2, id, attributes, client_) >= 2;
    ready_ = ready_ && GETPROPERTYDEFINITIONS(definitions_, client_) == 0;
  }
  ~Bench() {
    FREECLIENT(client_);
    sqlite3_close_v2(raw_);
  }
  int32_t client_ = 0;
  bool ready_ = false;
  sqlite3* raw_ = nullptr;
  std::vector<PropertyDefinition> definitions_;
};

// --- Measuring --------------------------------------------------------------------------

using Records = std::set<int64_t>;

struct Line {
  std::string label, note;
  double callMs = 0, scanMs = 0;
  int64_t hits = 0, scanHits = 0;
  // True when the two sets of record numbers are equal, not just their sizes: a search that misses
  // one record and adds a wrong one has the right count and still differs.
  bool same = true;
};

std::vector<Line>& Lines() {
  static std::vector<Line> lines;
  return lines;
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

// Bit b of 16-bit word w stands for record w * 16 + b, so record 37 is bit 5 of word 2. The scans
// collect database ids, and the comparison relies on the bit number being that id.
Records SetOf(const HitBitmap& bits) {
  Records out;
  for (size_t w = 0; w < bits.size(); ++w)
    if (bits[w])
      for (int b = 0; b < 16; ++b)
        if (bits[w] & (1u << b)) out.insert(static_cast<int64_t>(w * 16 + static_cast<size_t>(b)));
  return out;
}

// call: one search (or several ANDed) into the bitmap; scan: the records
// that meet the same criterion, every record read once.
void Measure(benchmark::State& state, const std::string& label, const std::string& note,
             const std::function<int32_t(HitBitmap&, int32_t)>& call, const std::function<Records()>& scan) {
  // Runs the search in the benchmark loop, then the scan three times outside it, and stores
  // medians and hit sets under the label. The loop makes at least one pass, so the list of times
  // is not empty when the median is taken.
  Bench& b = Bench::Get();
  if (!b.ready()) {
    state.SkipWithError("no benchmark database");
    return;
  }
  HitBitmap hits;
  std::vector<double> times;
  for (auto _ : state) {
    const auto t = std::chrono::steady_clock::now();
    if (call(hits, b.session()) != 0) {
      std::string m;
      GETENGINEMESSAGE(m, b.session());
      state.SkipWithError(("the search failed: " + m).c_str());
      return;
    }
    times.push_back(Ms(t));
    benchmark::DoNotOptimize(hits.data());
  }
  std::sort(times.begin(), times.end());
  // With an even number of runs this takes the upper of the two middle values: of four sorted
  // times, the third.
  const double median = times[times.size() / 2];
  std::vector<double> scans;
  Records scanned;
  for (int i = 0; i < 3; ++i) {
    const auto t = std::chrono::steady_clock::now();
    scanned = scan();
    scans.push_back(Ms(t));
  }
  std::sort(scans.begin(), scans.end());
  const Records mine = SetOf(hits);
  state.counters["hits"] = static_cast<double>(mine.size());
  state.counters["scan_ms"] = scans[1];
  state.counters["scan_over_call"] = median > 0 ? scans[1] / median : 0;
  const Line line{label, note, median, scans[1], static_cast<int64_t>(mine.size()),
                  static_cast<int64_t>(scanned.size()), mine == scanned};
  // Google Benchmark may call the function several times while it looks for an iteration count
  // that fills the minimum time. The label identifies the search, so a later call replaces the
  // earlier line instead of adding a second one; two benchmarks must not share a label.
  auto at = std::find_if(Lines().begin(), Lines().end(), [&](const Line& l) { return l.label == label; });
  if (at != Lines().end())
    *at = line;
  else
    Lines().push_back(line);
}

// Calls `row` once per result row. When the statement cannot be prepared there are no calls at
// all, so the scan built on it comes out empty and shows in the summary as a difference to any
// search that has hits.
void EachRow(const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(Bench::Get().raw(), sql, -1, &st, nullptr) != SQLITE_OK) return;
  while (sqlite3_step(st) == SQLITE_ROW) row(st);
  sqlite3_finalize(st);
}

std::string Text(sqlite3_stmt* st, int i) {
  const unsigned char* t = sqlite3_column_text(st, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// --- Properties -----------------------------------------------------------------------

struct Entry {
  int64_t property = 0, group = 0;
  int definition = 0;
  std::string fold;
  // Set from the column type, because SQLite returns 0 for a NULL read as a double and a missing
  // number would otherwise pass for the value 0.
  bool number = false;
  double low = 0, high = 0;
};

// Every live property entry, read once, tested by `meets`.
Records ScanEntries(const std::function<bool(const Entry&)>& meets) {
  // The result is a set of property ids, so a property with several matching entries counts once,
  // as it does in the bitmap of the search.
  Records out;
  EachRow("SELECT e.property_id, e.definition_id, e.value_fold, e.num_low, e.num_high, p.group_id "
          "FROM property_entry e JOIN property p ON p.id = e.property_id WHERE p.deleted = 0",
          [&](sqlite3_stmt* st) {
            Entry e;
            e.property = sqlite3_column_int64(st, 0);
            e.definition = sqlite3_column_int(st, 1);
            e.fold = Text(st, 2);
            e.number = sqlite3_column_type(st, 3) != SQLITE_NULL;
            e.low = sqlite3_column_double(st, 3);
            e.high = sqlite3_column_double(st, 4);
            e.group = sqlite3_column_int64(st, 5);
            if (meets(e)) out.insert(e.property);
          });
  return out;
}

std::set<int> IdsOfTypes(std::initializer_list<int> types) {
  std::set<int> ids;
  for (const PropertyDefinition& d : Bench::Get().definitions())
    if (d.Id != 15 && (d.Flags & 0x40) == 0 && std::find(types.begin(), types.end(), d.DataType) != types.end())
      ids.insert(d.Id);
  return ids;
}

// Translates one search into an equivalent test on the stored entries and hands both to Measure.
// The scan lambdas capture by copy, since variables such as `values`, `low` and `high` are gone
// when the switch ends and the scan runs later.
void BM_Property(benchmark::State& state, const std::string& field, int32_t mode, const std::string& query,
                 const std::string& note) {
  Bench& b = Bench::Get();
  // -1 means "any text" to the search but "not found" from position(), so the next check tells
  // them apart by the field name. With no database the definitions are not touched, and Measure
  // reports the skip.
  const int16_t selector = field == "any text" ? -1 : field == "any value" ? -2 : b.ready() ? b.position(field) : -1;
  if (b.ready() && selector == -1 && field != "any text") {
    state.SkipWithError(("no definition " + field).c_str());
    return;
  }
  const int id = selector >= 0 ? b.definition(selector).Id : 0;
  // A definition without a parent is its own group. The "exist not" scan takes the properties of
  // this group, so properties of other groups are not reported as lacking the field.
  const int group = selector >= 0 ? (b.definition(selector).ParentId ? b.definition(selector).ParentId : id) : 0;
  std::function<Records()> scan;
  switch (mode) {
    case 1:
      scan = [=] { return ScanEntries([=](const Entry& e) { return e.definition == id; }); };
      break;
    case 2:
      scan = [=] {
        const Records with = ScanEntries([=](const Entry& e) { return e.definition == id; });
        Records out = ScanEntries([=](const Entry& e) { return e.group == group; });
        for (int64_t p : with) out.erase(p);
        return out;
      };
      break;
    case 3:
      scan = [=] {
        // The query is compared with the folded value as it stands, so it has to be given in
        // folded form already.
        const std::set<int> texts = IdsOfTypes({2, 4, 24});
        return ScanEntries([&](const Entry& e) {
          return texts.count(e.definition) && e.fold.find(query) != std::string::npos;
        });
      };
      break;
    case 5:
      scan = [=] { return ScanEntries([=](const Entry& e) { return e.definition == id && Trimmed(e.fold) == query; }); };
      break;
    default: {
      // Values: "x" within half a unit of its last digit, "a-b", ">x".
      const std::set<int> values = selector == -2 ? IdsOfTypes({3, 4, 5, 40, 41, 42}) : std::set<int>{id};
      double low = 0, high = 0;
      char kind = '=';
      // The query must begin with a number, or with ">" and a number, as std::stod throws on
      // anything else. A dash counts as a range only after the first character, so "-5" is a
      // negative value and "100-200" runs from 100 to 200.
      if (query[0] == '>') {
        kind = '>';
        low = std::stod(query.substr(1));
      } else if (const size_t dash = query.find('-'); dash != std::string::npos && dash > 0) {
        kind = 'r';
        low = std::stod(query.substr(0, dash));
        high = std::stod(query.substr(dash + 1));
      } else {
        low = std::stod(query);
        const size_t point = query.find('.');
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(query.size() - point - 1);
        // For a single value `high` holds the allowed distance, not an upper bound: "180.16" has
        // two decimals and gives 0.005, so a stored 180.159 is a hit, while "180" would give 0.5.
        high = 0.5 * std::pow(10.0, -decimals);
      }
      scan = [=] {
        return ScanEntries([=](const Entry& e) {
          if (!e.number || !values.count(e.definition)) return false;
          switch (kind) {
            // An entry may itself be a range. ">500" is met when its upper end exceeds 500, so
            // 400-600 is a hit and exactly 500 is not; for a queried range it is enough that the
            // two overlap.
            case '>': return e.high > low;
            case 'r': return e.low <= high && e.high >= low;
            default:
              // The small factor keeps values lying exactly on the half unit from being lost to
              // floating-point rounding. A stored range is a hit when it contains the queried
              // value.
              return e.low == e.high ? std::fabs(e.low - low) <= high * (1 + 1e-9) : e.low <= low && low <= e.high;
          }
        });
      };
      break;
    }
  }
  Measure(
      state, "property " + field + " mode " + std::to_string(mode) + " \"" + query + "\"", note,
      [=](HitBitmap& hits, int32_t session) {
        int32_t count = 0;
        return SEARCHPROPBYDATA(count, hits, selector, query, mode, session);
      },
      scan);
}

// --- References -------------------------------------------------------------------------

struct ReferenceRow {
  int64_t id = 0;
  int year = 0, type = 0;
  std::string volume, pages, firstPage, source;
  std::vector<std::string> authors, editors, keywords;
  std::string terms;
};

// Every live reference with its persons, keywords and terms, read once.
std::map<int64_t, ReferenceRow> ReadReferences() {
  // The references are read first and define which ids count. The later queries look ids up with
  // find and not with operator[], so rows belonging to a deleted reference are dropped instead of
  // creating an empty entry.
  std::map<int64_t, ReferenceRow> refs;
  EachRow("SELECT id, COALESCE(year, 0), doc_type, COALESCE(volume, ''), COALESCE(pages, ''), "
          "COALESCE(first_page, ''), COALESCE(source_index, '') FROM reference WHERE deleted = 0",
          [&](sqlite3_stmt* st) {
            ReferenceRow& r = refs[sqlite3_column_int64(st, 0)];
            r.id = sqlite3_column_int64(st, 0);
            r.year = sqlite3_column_int(st, 1);
            r.type = sqlite3_column_int(st, 2);
            r.volume = Text(st, 3);
            r.pages = Text(st, 4);
            r.firstPage = Text(st, 5);
            r.source = Text(st, 6);
          });
  EachRow("SELECT reference_id, role, index_form FROM reference_person", [&](sqlite3_stmt* st) {
    const auto it = refs.find(sqlite3_column_int64(st, 0));
    // Role 0 goes to the authors and any other role to the editors.
    if (it != refs.end()) (sqlite3_column_int(st, 1) == 0 ? it->second.authors : it->second.editors).push_back(Text(st, 2));
  });
  EachRow("SELECT reference_id, index_form FROM reference_keyword", [&](sqlite3_stmt* st) {
    const auto it = refs.find(sqlite3_column_int64(st, 0));
    if (it != refs.end()) it->second.keywords.push_back(Text(st, 1));
  });
  EachRow("SELECT rowid, terms FROM reference_terms_fts", [&](sqlite3_stmt* st) {
    const auto it = refs.find(sqlite3_column_int64(st, 0));
    if (it != refs.end()) it->second.terms = Text(st, 1);
  });
  return refs;
}

// Reads all four tables again for each scan, so the scan time covers the reading as well as the
// test.
Records ScanReferences(const std::function<bool(const ReferenceRow&)>& meets) {
  Records out;
  for (const auto& [id, r] : ReadReferences())
    if (meets(r)) out.insert(id);
  return out;
}

bool AnyPrefix(const std::vector<std::string>& forms, const std::string& prefix) {
  return std::any_of(forms.begin(), forms.end(), [&](const std::string& f) { return f.rfind(prefix, 0) == 0; });
}

// Whether every word begins a word of the terms.
bool TermsHold(const std::string& terms, const std::vector<std::string>& words) {
  std::vector<std::string> have;
  std::string w;
  // The added blank closes the last word, which would otherwise never reach the list. Bytes from
  // 0x80 up count as letters so that a multi-byte UTF-8 character does not split a word.
  for (char c : terms + " ") {
    if (std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80) {
      w += c;
    } else if (!w.empty()) {
      have.push_back(w);
      w.clear();
    }
  }
  return std::all_of(words.begin(), words.end(), [&](const std::string& q) { return AnyPrefix(have, q); });
}

void BM_ReferenceField(benchmark::State& state, int32_t field, const std::string& text,
                       const std::function<bool(const ReferenceRow&)>& meets, const std::string& note) {
  static const std::map<int32_t, std::string> names{{0, "authors"}, {-1, "source"}, {-2, "volume"}, {-3, "page"},
                                                    {-4, "keywords"}, {-5, "editors"}, {1, "terms"}};
  std::string shown = text;
  // The 0x7F character around exact queries is a control character that does not print, so the
  // label shows a bar in its place.
  std::replace(shown.begin(), shown.end(), '\x7F', '|');
  Measure(
      state, "reference " + names.at(field) + " \"" + shown + "\"", note,
      [=](HitBitmap& hits, int32_t session) {
        int32_t count = 0;
        return SEARCHREFBYSOURCE(count, hits, field, text, session);
      },
      [=] { return ScanReferences(meets); });
}

// Put on both sides of a query text to ask for the whole value; the scans of such queries test for
// equality, those of bare texts for a prefix or substring.
const std::string X = "\x7F";
// A surname prefix of a person of the generated set, as the index holds it.
std::string SurnamePrefix(int k, size_t n) { return Word(k % 1000 + 37).substr(0, n); }

void BM_VolumeAndPage(benchmark::State& state, const std::string& volume, const std::string& page) {
  Measure(
      state, "reference volume " + volume + " with page " + page, "two searches ANDed",
      [=](HitBitmap& hits, int32_t session) {
        int32_t count = 0;
        HitBitmap pages;
        if (const int32_t rc = SEARCHREFBYSOURCE(count, hits, -2, X + volume + X, session)) return rc;
        if (const int32_t rc = SEARCHREFBYSOURCE(count, pages, -3, X + page + X, session)) return rc;
        // The bitmaps may differ in length: words of the first beyond the end of the second are
        // cleared, and a longer second one has nothing left to match.
        for (size_t i = 0; i < hits.size(); ++i) hits[i] &= i < pages.size() ? pages[i] : 0;
        return 0;
      },
      [=] {
        return ScanReferences([&](const ReferenceRow& r) {
          return r.volume == volume && (r.pages == page || r.firstPage == page);
        });
      });
}

void BM_Years(benchmark::State& state, int16_t from, int16_t to, int32_t mask, const std::string& note) {
  Measure(
      state, "reference years " + std::to_string(from) + "-" + std::to_string(to) + " types " + std::to_string(mask),
      note,
      [=](HitBitmap& hits, int32_t session) {
        int32_t count = 0;
        return SEARCHREFBYYEAR(count, hits, from, to, mask, session);
      },
      [=] {
        return ScanReferences([&](const ReferenceRow& r) {
          // 0 for both limits means no restriction by year; otherwise a reference without a year,
          // read as 0, is left out. In the mask, bit n admits document type n and -1 admits all
          // types.
          const bool year = (from == 0 && to == 0) || (r.year != 0 && r.year >= from && r.year <= to);
          return year && (mask == -1 || ((static_cast<uint32_t>(mask) >> r.type) & 1u));
        });
      });
}

// Property queries on the SD fields of the benchmark file.
BENCHMARK_CAPTURE(BM_Property, typical_amw_value, std::string("SD.AMW"), 8, std::string("180.16"), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Property, typical_amw_range, std::string("SD.AMW"), 8, std::string("100-200"), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Property, typical_nci_id_exact, std::string("SD.NCI_ID"), 5, std::string("4711"), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Property, typical_any_text_substring, std::string("any text"), 3, std::string("4711"), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Property, typical_any_value_above, std::string("any value"), 8, std::string(">500"), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Property, worst_copy_exist, std::string("SD.COPY"), 1, std::string(""),
                  "every property a hit")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Property, worst_copy_exist_not, std::string("SD.COPY"), 2, std::string(""),
                  "every property of the group looked at")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Reference queries on the 100 000 generated references.
BENCHMARK_CAPTURE(BM_ReferenceField, typical_author_prefix, 0, SurnamePrefix(17, 5),
                  [](const ReferenceRow& r) { return AnyPrefix(r.authors, SurnamePrefix(17, 5)); }, "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
// The prefix is "kirri". Three generated surnames begin with it, numbers 54, 454 and 854 (kirriba,
// kirriko, kirriri), because they share their two lowest base-20 digits.
BENCHMARK_CAPTURE(BM_ReferenceField, typical_editor_prefix, -5, SurnamePrefix(17, 5),
                  [](const ReferenceRow& r) { return AnyPrefix(r.editors, SurnamePrefix(17, 5)); }, "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReferenceField, typical_keyword_prefix, -4, Keyword(123).substr(0, 5),
                  [](const ReferenceRow& r) { return AnyPrefix(r.keywords, Keyword(123).substr(0, 5)); }, "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReferenceField, typical_source_substring, -1, Word(1100 + 42, 2),
                  [](const ReferenceRow& r) { return r.source.find(Word(1100 + 42, 2)) != std::string::npos; }, "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReferenceField, typical_source_exact, -1, X + SourceName(42) + X,
                  [](const ReferenceRow& r) { return r.source == "j " + Word(1100 + 42, 2) + " chem"; }, "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReferenceField, worst_source_substring_every, -1, std::string("chem"),
                  [](const ReferenceRow& r) { return r.source.find("chem") != std::string::npos; },
                  "every reference a hit")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_ReferenceField, typical_terms_two_words, 1,
                  SurnamePrefix(17, 4) + " " + Keyword(123).substr(0, 4),
                  [](const ReferenceRow& r) {
                    return TermsHold(r.terms, {SurnamePrefix(17, 4), Keyword(123).substr(0, 4)});
                  },
                  "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
// With 150 volumes and 2000 first pages, 100 000 references give about a third of a hit on average
// for such a pair, so an empty result is nothing unusual here.
BENCHMARK_CAPTURE(BM_VolumeAndPage, typical_volume_page, std::string("42"), std::string("1001"))
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
// The mask is 9, document types 0 and 3.
BENCHMARK_CAPTURE(BM_Years, typical_range_two_types, 1980, 1985, (1 << 0) | (1 << 3), "")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK_CAPTURE(BM_Years, worst_every_year, 1780, 2030, -1, "every reference a hit")
    ->Unit(benchmark::kMillisecond)->MinTime(0.5);

void PrintSummary() {
  for (const Line& l : Lines())
    std::printf("%s\n", bench::AgainstScanLine("search", l.label, l.callMs, l.scanMs, std::to_string(l.hits) + " hits",
                                              l.note, l.same ? "" : "HITS DIFFER: the scan finds " + std::to_string(l.scanHits))
                           .c_str());
}

}  // namespace

// Written out in place of BENCHMARK_MAIN because the summary has to follow the last benchmark.
// Differing hits appear in the printed text alone; the exit status stays 0.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
