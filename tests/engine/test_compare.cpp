// The comparisons by names and by elements: the pattern rules as tables, a
// small database written underneath the engine (tombstones, several
// occurrences, head and tail, the row limit, Stop), the plans of the look-ups,
// and element pairs on the NCI sample against pairs computed from RDKit's
// own atom counts.
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/GraphMol.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <variant>

#include "engine/engine.h"
#include "engine/search/compare.h"
#include "engine/session/long_call.h"
#include "engine/store/fold.h"
#include "test_records_fixture.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, int32_t>>;
using zt1::search::NamePattern;

// Keeps the two compound numbers of each row and leaves out its third value, so results compare
// directly with written-out pairs.
Pairs Rows(const PairList& list) {
  Pairs out;
  for (const CompoundPair& p : list) out.emplace_back(p.first, p.second);
  return out;
}

// --- The rules without a database ---------------------------------------------------

TEST(ComparePatterns, RefusedPatternsGiveTheirReason) {
  // The parts are compared after folding and after character references are resolved, which is why
  // &#228; and the byte E4 count as the same letter.
  const struct {
    const char *sh, *st, *ch, *ct, *reason;
  } cases[] = {
      {"", "", "bromo", "", "Search string is too short."},
      {"-", "x", "bromo", "", "Search string is too short."},
      {"chloro", "", "", "", "compare string is too short"},
      {"chloro", "", "-", "ol", "compare string is too short"},
      {"ethyl", "ol", "ethyl", "ol", "search and compare is identical"},
      {"ethyl", "-", "ethyl", "", "search and compare is identical"},   // "-" is an empty tail
      {"ETHYL", "", "ethyl", "", "search and compare is identical"},    // folded
      {"&#228;thyl", "", "\xE4thyl", "", "search and compare is identical"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sh) + "?" + c.st + " / " + c.ch + "?" + c.ct);
    NamePattern p;
    std::string reason;
    EXPECT_FALSE(zt1::search::ReadNamePattern(c.sh, c.st, c.ch, c.ct, p, reason));
    EXPECT_EQ(reason, c.reason);
  }
  NamePattern p;
  std::string reason;
  // One byte over the limit of 1000.
  EXPECT_FALSE(zt1::search::ReadNamePattern(std::string(1001, 'a'), "", "b", "", p, reason));
  EXPECT_NE(reason.find("longer than 1000"), std::string::npos);
  ASSERT_TRUE(zt1::search::ReadNamePattern("x", "-", "y", "-", p, reason));
  EXPECT_EQ(p.searchTail, "");
  EXPECT_EQ(p.compareTail, "");
  // % and _ are wildcards of SQL LIKE; a name pattern has to keep them as ordinary characters.
  ASSERT_TRUE(zt1::search::ReadNamePattern("%", "_", "y", "", p, reason)) << "no wildcards";
  EXPECT_EQ(p.searchHead, "%");
}

TEST(ComparePatterns, EveryOccurrenceOfTheHeadGivesItsOwnName) {
  // The names are listed by the position of the head, from left to right. In "a1b a2b" the head at
  // 0 takes the b at 2 and gives "c1d a2b"; the head at 4 takes the last b and gives "a1b c2d". An
  // occurrence changes alone, the rest of the name stays.
  const struct {
    const char *name, *sh, *st, *ch, *ct;
    std::vector<std::string> names;
  } cases[] = {
      {"chloro-chloro-x", "chloro", "", "bromo", "", {"bromo-chloro-x", "chloro-bromo-x"}},
      {"ro05-2750", "ro05-", "", "ro07-", "", {"ro07-2750"}},
      {"alprazolam", "alpra", "", "tria", "", {"triazolam"}},
      // The tail is the first later occurrence, never overlapping the head.
      {"abab", "ab", "ab", "x", "y", {"xy"}},
      {"ab", "ab", "a", "x", "y", {}},
      {"a1b a2b", "a", "b", "c", "d", {"c1d a2b", "a1b c2d"}},
      // An empty search tail is the end of the name, where the compare tail goes.
      {"benzene", "benz", "", "benz", " oxide", {"benzene oxide"}},
      // No tail after the head: no name.
      {"ethanol", "eth", "yl", "meth", "yl", {}},
      // The result is trimmed; an empty one is no name.
      {"chloro acid", "acid", "", " ", "", {"chloro"}},
      {"x", "x", "", " ", "", {}},
      // Overlapping occurrences of the head each count.
      {"aaa", "aa", "", "b", "", {"ba", "ab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The pattern is filled in directly and not through ReadNamePattern, so the replacing is
    // tested without the checks on the arguments; a compare head of one blank is possible here.
    NamePattern p{c.sh, c.st, c.ch, c.ct};
    EXPECT_EQ(zt1::search::ReplacedNames(c.name, p), c.names);
  }
}

TEST(ComparePatterns, ReplacedCounts) {
  using zt1::search::Counts;
  // Counts are pairs of atomic number and number of atoms in ascending order of the former: CCl4
  // is one carbon (6) and four chlorines (17).
  const Counts ccl4{{6, 1}, {17, 4}};
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 17, 35, 1), (Counts{{6, 1}, {17, 3}, {35, 1}}));
  // When the last atom is replaced the element's entry disappears; it does not stay with a count
  // of 0, which would match no stored compound.
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 17, 35, 4), (Counts{{6, 1}, {35, 4}}));
  // More atoms than the four present cannot be replaced, and the empty result says so.
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 17, 35, 5), Counts{});
  // The new element is put in its sorted place, 9 between 6 and 17, so equal formulas give equal
  // lists.
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 17, 9, 2), (Counts{{6, 1}, {9, 2}, {17, 2}}));
  // If the new element is already there its count goes up: 1 + 1 carbons, and no second entry for
  // 6.
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 17, 6, 1), (Counts{{6, 2}, {17, 3}}));
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 35, 17, 1), Counts{}) << "no atom to replace";
  EXPECT_EQ(zt1::search::ReplacedCounts(ccl4, 17, 35, 0), Counts{});
}

// --- On a small database ------------------------------------------------------------

using Cell = std::variant<int64_t, std::string>;

// Runs one insert with its values bound in order. The ASSERT leaves this function only, so a
// statement that cannot be prepared marks the test as failed but does not end the caller.
void Put(RawDb& raw, const char* sql, const std::vector<Cell>& cells) {
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), sql, -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(raw.handle());
  for (size_t i = 0; i < cells.size(); ++i) {
    // SQLite numbers its parameters from 1, the vector from 0.
    const int k = static_cast<int>(i + 1);
    if (const int64_t* n = std::get_if<int64_t>(&cells[i]))
      sqlite3_bind_int64(st, k, *n);
    else
      sqlite3_bind_text(st, k, std::get<std::string>(cells[i]).c_str(), -1, SQLITE_TRANSIENT);
  }
  // An insert returns no rows, so its first step must already report SQLITE_DONE.
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(raw.handle());
  sqlite3_finalize(st);
}

// One compound to be written: its names in order of position, and its elements as atomic number
// and count. Rows are live unless marked deleted.
struct Row {
  int32_t id;
  std::vector<std::string> names;
  std::vector<std::pair<int, int>> elements;
  bool deleted = false;
};

// 10 is a tombstone that would pair with 5 both ways.
const std::vector<Row> FixtureRows{
    {1, {"Ro05-2750"}, {{6, 16}, {1, 12}, {7, 2}, {8, 2}, {9, 1}}},
    {2, {"Ro07-2750"}, {{6, 16}, {1, 13}, {7, 2}, {8, 2}}},
    {3, {"Alprazolam"}, {{6, 17}, {1, 13}, {7, 4}, {17, 1}}},
    {4, {"Triazolam", "Halcion"}, {{6, 17}, {1, 12}, {7, 4}, {17, 2}}},
    {5, {"Chlorobenzene"}, {{6, 6}, {1, 5}, {17, 1}}},
    {6, {"Phenyl bromide", "BROMOBENZENE"}, {{6, 6}, {1, 5}, {35, 1}}},
    {7, {"Dichloromethane"}, {{6, 1}, {1, 2}, {17, 2}}},
    {8, {"Bromochloromethane"}, {{6, 1}, {1, 2}, {17, 1}, {35, 1}}},
    {9, {"Dibromomethane"}, {{6, 1}, {1, 2}, {35, 2}}},
    {10, {"Bromobenzene"}, {{6, 6}, {1, 5}, {35, 1}}, true},
    {11, {"chloro-chloro-x"}, {}},
    {12, {"bromo-chloro-x"}, {}},
    {13, {"chloro-bromo-x"}, {}},
    {14, {"Benzene"}, {{6, 6}, {1, 6}}},
    {15, {"Benzene oxide"}, {{6, 6}, {1, 6}, {8, 1}}},
};

// Fills the database by SQL, which allows tombstones and compounds without a structure. Names and
// Elements run a comparison through the engine's public calls and hand back its return value with
// the pairs.
class Compare : public RecordsFixture {
 public:
  void SetUp() override {
    // The base fixture has to run first: it provides the database that the inserts go into.
    RecordsFixture::SetUp();
    RawDb raw(db, true);
    // One transaction around all rows; otherwise SQLite would commit after every insert, which is
    // much slower.
    raw.exec("BEGIN");
    for (const Row& c : FixtureRows) {
      Put(raw, "INSERT INTO compound(id, deleted) VALUES (?1, ?2)",
          {int64_t{c.id}, int64_t{c.deleted}});
      // Names written this way bypass the engine, so the folded form has to be stored here with
      // the engine's own folding. The look-ups match that column, and a different folding would
      // hide the pairs.
      for (size_t i = 0; i < c.names.size(); ++i)
        Put(raw,
            "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, ?2, ?3, ?4)",
            {int64_t{c.id}, static_cast<int64_t>(i), c.names[i], zt1::store::FoldUtf8(c.names[i])});
      for (const auto& [z, n] : c.elements)
        Put(raw, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)",
            {int64_t{c.id}, int64_t{z}, int64_t{n}});
    }
    raw.exec("COMMIT");
  }

  struct Result {
    int32_t rc;
    Pairs pairs;
  };
  Result Names(const std::string& sh, const std::string& st, const std::string& ch,
               const std::string& ct, int32_t maxRows = 20000) {
    // The list starts with a row that no comparison gives. If a call failed to clear it, the extra
    // pair would show in the result, also when the arguments are refused.
    PairList list{{99, 99, 99}};
    const int32_t rc = COMPAREBYNAME(list, maxRows, sh, st, ch, ct, mainClient);
    return {rc, Rows(list)};
  }
  Result Elements(int16_t from, int16_t to, int16_t mode, int32_t maxRows = 20000) {
    PairList list{{99, 99, 99}};
    const int32_t rc = COMPAREBYELE(list, maxRows, from, to, mode, mainClient);
    return {rc, Rows(list)};
  }
  // The text the engine shows for the search: the bare number of pairs, with an addition when the
  // call ended early.
  std::string Status() {
    std::string text;
    int32_t percent = 0;
    GETSEARCHINGSTATUS(text, percent, mainClient);
    return text;
  }
};

TEST_F(Compare, NamePairs) {
  // For chloro to bromo, 5 becomes "bromobenzene", the second name of 6. 7 becomes
  // "dibromomethane", which is 9, while 8 would become "bromobromomethane", which nothing holds.
  // 11 has two occurrences and so finds both 12 and 13.
  const struct {
    const char *sh, *st, *ch, *ct;
    Pairs pairs;
  } cases[] = {
      {"ro05-", "", "ro07-", "", {{1, 2}}},
      {"alpra", "", "tria", "", {{3, 4}}},
      {"tria", "", "alpra", "", {{4, 3}}},
      // Several occurrences, the tombstone left out, synonyms matched
      // case-blind; 12 and 13 find no partner of their own.
      {"chloro", "", "bromo", "", {{5, 6}, {7, 9}, {11, 12}, {11, 13}}},
      {"CHLORO", "", "BROMO", "", {{5, 6}, {7, 9}, {11, 12}, {11, 13}}},
      // Head and tail, with the text between kept.
      {"chlor", "benzene", "brom", "benzene", {{5, 6}}},
      {"chloro", "methane", "bromo", "methane", {{7, 9}}},
      // An empty search tail ("-") puts the compare tail at the end.
      {"benz", "-", "benz", " oxide", {{14, 15}}},
      // Short parts go through the folded names without the trigram index.
      {"05", "", "07", "", {{1, 2}}},
      {"o", "", "a", "", {}},
      {"%", "", "_", "", {}},
      {"zzz", "", "yyy", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sh) + "?" + c.st + " / " + c.ch + "?" + c.ct);
    const Result r = Names(c.sh, c.st, c.ch, c.ct);
    EXPECT_EQ(r.rc, static_cast<int32_t>(c.pairs.size())) << Message(mainClient);
    EXPECT_EQ(r.pairs, c.pairs);
    // A complete run leaves the bare number, without a note on a limit or a stop.
    EXPECT_EQ(Status(), std::to_string(c.pairs.size()));
  }
}

TEST_F(Compare, RefusedArgumentsGiveNoRowsAndAReason) {
  const Result bad = Names("-", "", "bromo", "");
  EXPECT_EQ(bad.rc, ErrBadArgument);
  EXPECT_TRUE(bad.pairs.empty());
  EXPECT_EQ(Message(mainClient), "Search string is too short.");
  // In turn: hydrogen as the element to replace, atomic numbers beyond either end of the range, an
  // element replaced by itself, and modes outside 0 to 2.
  const struct {
    int16_t from, to, mode;
  } cases[] = {{1, 35, 0}, {17, 119, 0}, {0, 35, 0}, {17, 17, 0}, {17, 35, 3}, {17, 35, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to) + " " + std::to_string(c.mode));
    const Result r = Elements(c.from, c.to, c.mode);
    EXPECT_EQ(r.rc, ErrBadArgument);
    EXPECT_TRUE(r.pairs.empty());
    EXPECT_FALSE(Message(mainClient).empty());
  }
  EXPECT_EQ(Elements(17, 35, 0, 0).rc, ErrBadArgument) << "a row limit below 1";
}

TEST_F(Compare, ElementPairsSingleMultipleComplete) {
  // The modes differ in how many atoms are exchanged: one, any number from one up, or all. 7 has
  // two chlorines, so single gives 8 with one bromine, complete gives 9 with two, and multiple
  // gives both. 8 has one chlorine, so all three modes lead from it to 9.
  const struct {
    int16_t from, to, mode;
    Pairs pairs;
  } cases[] = {
      {17, 35, zt1::search::ReplaceSingle, {{5, 6}, {7, 8}, {8, 9}}},
      {17, 35, zt1::search::ReplaceMultiple, {{5, 6}, {7, 8}, {7, 9}, {8, 9}}},
      {17, 35, zt1::search::ReplaceComplete, {{5, 6}, {7, 9}, {8, 9}}},
      {35, 17, zt1::search::ReplaceSingle, {{6, 5}, {8, 7}, {9, 8}}},   // 10 is deleted
      {35, 17, zt1::search::ReplaceComplete, {{6, 5}, {8, 7}, {9, 7}}},
      // Hydrogens count like every element: 3 and 4 differ by one H as well.
      {17, 9, zt1::search::ReplaceMultiple, {}},
      {53, 35, zt1::search::ReplaceSingle, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.to) + " " + std::to_string(c.mode));
    const Result r = Elements(c.from, c.to, c.mode);
    EXPECT_EQ(r.rc, static_cast<int32_t>(c.pairs.size())) << Message(mainClient);
    EXPECT_EQ(r.pairs, c.pairs);
  }
}

TEST_F(Compare, TheRowLimitEndsTheCallAndSaysSo) {
  // Four pairs exist: a limit of four holds them all and is not reached.
  Result r = Names("chloro", "", "bromo", "", 4);
  EXPECT_EQ(r.rc, 4);
  EXPECT_EQ(Status(), "4");
  r = Names("chloro", "", "bromo", "", 2);
  // The pairs kept are the first ones in the usual order, and the return value counts those handed
  // out, not those that exist.
  EXPECT_EQ(r.rc, 2);
  EXPECT_EQ(r.pairs, (Pairs{{5, 6}, {7, 9}}));
  EXPECT_EQ(Status(), std::string("2") + PairLimitNote);
  EXPECT_EQ(Message(mainClient), "The comparison stopped at 2 pairs");
  r = Elements(17, 35, zt1::search::ReplaceMultiple, 3);
  EXPECT_EQ(r.rc, 3);
  EXPECT_EQ(Status(), std::string("3") + PairLimitNote);
  // The next call starts afresh.
  EXPECT_EQ(Elements(17, 35, zt1::search::ReplaceMultiple).rc, 4);
  EXPECT_EQ(Status(), "4");
  // The message of the limited call must not remain after a complete one.
  EXPECT_EQ(Message(mainClient), "");
}

TEST_F(Compare, TheLookUpsRunOnIndexes) {
  RawDb raw(db);
  // Asks SQLite how it would run the statement, without running it. Column 3 of each row of the
  // plan is its description, and these are joined line by line.
  auto plan = [&](const std::string& sql) {
    std::string all;
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw.handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr),
              SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(raw.handle());
    // st stays null when the statement could not be prepared; the loop is then skipped and the
    // failed expectation above tells why.
    while (st && sqlite3_step(st) == SQLITE_ROW)
      all += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("\n");
    sqlite3_finalize(st);
    return all;
  };
  const std::string partner = plan(zt1::search::NamePartnerSql);
  // The partner's name is found through the index on folded names, not by reading all names.
  EXPECT_NE(partner.find("INDEX compound_name_fold"), std::string::npos) << partner;
  const std::string counts = plan(zt1::search::CountsHoldingSql);
  EXPECT_NE(counts.find("INDEX compound_element_z"), std::string::npos) << counts;
  // The line end is part of the search text, so a bare scan of the table e is caught while a scan
  // that names an index is not.
  EXPECT_EQ(counts.find("SCAN e\n"), std::string::npos) << counts;
  const std::string trigram = plan(zt1::search::NameCandidateSql({"chloro", "", "bromo", ""}));
  // The trigram index is a virtual table, and the plan shows its use by that name.
  EXPECT_NE(trigram.find("VIRTUAL TABLE"), std::string::npos) << trigram;
  const std::string others = plan(zt1::search::PartnerNamesSql);
  EXPECT_NE(others.find("VIRTUAL TABLE"), std::string::npos) << others;
  EXPECT_NE(others.find("INTEGER PRIMARY KEY"), std::string::npos) << others;
}

// A clock that moves on by `step` every time it is read.
class SteppingClock {
 public:
  // The installed function holds a pointer to this object, so the object must stay where it is
  // until its destructor takes the function away. With 10 ms per reading, when the pump is due
  // depends on the number of readings and not on the speed of the machine.
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {
    zt1::session::SetLongCallClockForTests([this] { return now_ += step_; });
  }
  // An empty function puts the normal clock back, also when a failed ASSERT leaves the test early.
  ~SteppingClock() { zt1::session::SetLongCallClockForTests({}); }

 private:
  zt1::session::LongCallClock::time_point now_{};
  std::chrono::milliseconds step_;
};

// A database large enough for a comparison to be interrupted on the way: 6000 compounds that form
// 3000 pairs, by names as well as by elements.
class CompareMany : public Compare {
 public:
  static constexpr int32_t Many = 3000;
  void SetUp() override {
    // The base fixture is called and not Compare::SetUp, so the small set of rows is not written
    // and the numbers start at 1.
    RecordsFixture::SetUp();
    RawDb raw(db, true);
    raw.exec("BEGIN");
    // Pairs (n, n + 1) by names ("a n" and "b n") and by elements.
    for (int64_t n = 1; n <= 2 * Many; ++n) {
      // Compounds 1 and 2 are "a 1" and "b 1", 3 and 4 are "a 2" and "b 2". The names are
      // lower-case ASCII already, so one value serves as both name and folded name.
      const std::string name = std::string(n % 2 ? "a " : "b ") + std::to_string((n + 1) / 2);
      Put(raw, "INSERT INTO compound(id) VALUES (?1)", {n});
      Put(raw, "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, 0, ?2, ?2)",
          {n, name});
      // The carbon count is the number of the pair, so replacing chlorine by bromine leads from a
      // compound to its neighbour and to no other.
      Put(raw, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, 6, ?2)", {n, (n + 1) / 2});
      Put(raw, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, 1)",
          {n, int64_t{n % 2 ? 17 : 35}});
    }
    raw.exec("COMMIT");
  }
};

TEST_F(CompareMany, StopReturnsThePairsFoundSoFar) {
  const struct {
    const char* what;
    std::function<Result(Compare&)> run;
  } calls[] = {
      {"names", [](Compare& f) { return f.Names("a ", "", "b ", ""); }},
      {"elements", [](Compare& f) { return f.Elements(17, 35, 0); }},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.what);
    // Removes the target of the round before, whose pump refers to variables that no longer exist.
    ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
    // A full run without interruption, made before the clock is replaced, is the measure for the
    // stopped one.
    const Result whole = c.run(*this);
    ASSERT_EQ(whole.rc, Many) << Message(mainClient);
    for (int32_t i = 0; i < Many; ++i)
      ASSERT_EQ(whole.pairs[static_cast<size_t>(i)], std::make_pair(2 * i + 1, 2 * i + 2));

    SteppingClock clock(std::chrono::milliseconds(10));
    int pumps = 0;
    int32_t nested = 0;
    ProgressTarget t;
    t.pump = [&] {
      // The second pump first tries another comparison in the same session, which must be refused
      // as busy, and then asks for the stop. Both happen while the outer call is still running.
      if (++pumps == 2) {
        nested = Names("a ", "", "b ", "").rc;
        CANCELSEARCH(mainClient);
      }
    };
    ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
    const Result part = c.run(*this);
    EXPECT_EQ(nested, ErrBusy);
    // Neither empty nor complete: the stop came on the way, and what had been found was kept.
    EXPECT_GT(part.rc, 0);
    EXPECT_LT(part.rc, Many);
    EXPECT_EQ(part.rc, static_cast<int32_t>(part.pairs.size()));
    // The pairs are the beginning of the full result in the same order, so stopping leaves no
    // gaps.
    EXPECT_TRUE(std::equal(part.pairs.begin(), part.pairs.end(), whole.pairs.begin()));
    EXPECT_EQ(Status(), std::to_string(part.rc) + " (stopped)");
  }
  // The last pump refers to variables of the loop, so it is taken out before the fixture uses the
  // client again.
  ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
}

// Freeing the client from inside the comparison's pump ends it (its
// database is gone) or is refused until it returns; either way the
// comparison never touches the closed database.
TEST_F(CompareMany, FreeingTheClientDuringAComparison) {
  for (bool byNames : {true, false}) {
    SCOPED_TRACE(byNames ? "names" : "elements");
    if (!byNames) {
      // The first round freed the client: a new one opens the file again.
      mainClient = Connect();
      ASSERT_GE(Open(db, "(default)", "").level, zt1::session::LevelRead);
    }
    SteppingClock clock(std::chrono::milliseconds(10));
    int pumps = 0;
    int32_t freed = 1;
    ProgressTarget t;
    t.pump = [&] {
      // The client is freed once, from within the comparison that is using it.
      if (++pumps == 2) freed = FREECLIENT(mainClient);
    };
    ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
    const Result r = byNames ? Names("a ", "", "b ", "") : Elements(17, 35, 0);
    // The test accepts either answer but ties the result to it: after a successful free the
    // comparison must end with ErrNoSession, after a refusal it must finish with all 3000 pairs.
    if (freed == EngineOk) {
      EXPECT_EQ(r.rc, ErrNoSession);
    } else {
      EXPECT_EQ(freed, ErrBusy);
      EXPECT_EQ(r.rc, Many);
    }
  }
}

// Many names alike ("nci <n> copy <k>"), as in a set of copies: the other
// side's names are then read at once from the trigram index or looked up one
// by one, by how many they are.  Either way the pairs are those that the
// test finds by reading every name.
class CompareCopies : public Compare {
 public:
  // A live name as the test knows it, for finding the expected pairs without the engine.
  struct Name {
    int64_t compound;
    std::string fold;
  };
  void SetUp() override {
    RecordsFixture::SetUp();
    RawDb raw(db, true);
    raw.exec("BEGIN");
    int64_t id = 0;
    // Writes one compound under the next number, from 1 up. Deleted ones go into the database but
    // not into the test's own list, so a tombstone that paired would show as a difference.
    auto add = [&](const std::vector<std::string>& names, bool deleted) {
      ++id;
      Put(raw, "INSERT INTO compound(id, deleted) VALUES (?1, ?2)", {id, int64_t{deleted}});
      for (size_t i = 0; i < names.size(); ++i) {
        const std::string fold = zt1::store::FoldUtf8(names[i]);
        Put(raw,
            "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, ?2, ?3, ?4)",
            {id, static_cast<int64_t>(i), names[i], fold});
        if (!deleted) all.push_back({id, fold});
      }
    };
    // 300 times 4 compounds, numbered 1 to 1200. Where n is a multiple of 10 there is a second
    // name ending in " salt", and those with n * 4 + k divisible by 37 are deleted, the first
    // being n = 9, k = 1.
    for (int n = 1; n <= 300; ++n)
      for (int k = 1; k <= 4; ++k) {
        const std::string name = "NCI " + std::to_string(n) + " copy " + std::to_string(k);
        std::vector<std::string> names{name};
        if (n % 10 == 0) names.push_back(name + " salt");
        add(names, (n * 4 + k) % 37 == 0);
      }
    // Names that two compounds hold, and names a head replaced turns into.
    for (int n = 1; n <= 10; ++n) add({"nci " + std::to_string(n) + " copy 2"}, false);
    for (int n = 1; n <= 20; ++n) add({"nci " + std::to_string(n) + " copy"}, false);
    raw.exec("COMMIT");
  }

  // Every live name read once, in the order the engine passes them.
  Pairs Scan(const std::string& sh, const std::string& st, const std::string& ch,
             const std::string& ct, size_t limit) const {
    auto trim = [](std::string s) {
      const size_t a = s.find_first_not_of(' ');
      return a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of(' ') - a + 1);
    };
    // The set keeps the holders of a name in ascending order, which is the order in which partners
    // are expected.
    std::map<std::string, std::set<int32_t>> holders;
    for (const Name& n : all) holders[n.fold].insert(static_cast<int32_t>(n.compound));
    Pairs out;
    // A pair can be reached through several names or occurrences but counts once, at its first
    // place.
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const Name& n : all) {
      // The search goes on one byte further, not behind the head, so overlapping occurrences are
      // tried too.
      for (size_t at = n.fold.find(sh); at != std::string::npos; at = n.fold.find(sh, at + 1)) {
        const size_t headEnd = at + sh.size();
        // Without a search tail both positions are the end of the name, so the compare tail is
        // appended there and nothing is cut.
        size_t tailAt = n.fold.size(), tailEnd = n.fold.size();
        if (!st.empty()) {
          if ((tailAt = n.fold.find(st, headEnd)) == std::string::npos) continue;
          tailEnd = tailAt + st.size();
        }
        // Left part, new head, text between, new tail, rest. With "copy 1" and "salt" turned into
        // "copy 2" and "salt", "nci 10 copy 1 salt" splits into "nci 10 ", " " and an empty rest,
        // and becomes "nci 10 copy 2 salt".
        const std::string turned = trim(n.fold.substr(0, at) + ch +
                                        n.fold.substr(headEnd, tailAt - headEnd) + ct +
                                        n.fold.substr(tailEnd));
        const auto found = holders.find(turned);
        if (found == holders.end()) continue;
        // A compound is not its own partner. The limit is tested before a pair is noted as seen,
        // so the list ends exactly there.
        for (int32_t other : found->second)
          if (other != n.compound && out.size() < limit &&
              seen.emplace(static_cast<int32_t>(n.compound), other).second)
            out.emplace_back(static_cast<int32_t>(n.compound), other);
      }
    }
    return out;
  }

  // The order comes from add, which appends compound by compound, and the scan relies on it for
  // the order of its pairs.
  std::vector<Name> all;   // live names by compound and position
};

TEST_F(CompareCopies, PairsAreThoseOfEveryNameReadOnce) {
  const struct {
    const char *sh, *st, *ch, *ct;
    int32_t maxRows;
  } cases[] = {
      {"copy 1", "", "copy 2", "", 20000},     // many names, few of the other side
      {"copy 1", "", "copy 2", "", 100},       // the row limit on the way
      {"copy 3", "", "copy 4", "", 20000},
      {"copy 1", "", "copy", "", 20000},       // every name can be of the other side
      {"copy 1", "", "copy 2", " salt", 20000},
      {"copy 1", "salt", "copy 2", "salt", 20000},
      {"nci 1", "", " nci 2", "", 20000},      // the compare head trimmed at the front
      {"copy 4", "", "copy 3 ", "", 20000},    // and at the end
      {"nci 7 copy 1", "", "nci 8 copy 1", "", 20000},
      {"1 copy", "", "2 copy", "", 20000},
      // Parts too short for the trigram index on one side or both.
      {"1", "", "2", "", 20000},
      {"1", "", "2", "", 300},
      {" 1", "", " 2 ", "", 20000},
      {" 1", "", " 10", "", 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sh) + "?" + c.st + " / " + c.ch + "?" + c.ct + " limit " +
                 std::to_string(c.maxRows));
    // One pair more than the limit is looked for, so that a result which just fills the limit can
    // be told from one that was cut off.
    const Pairs expected = Scan(c.sh, c.st, c.ch, c.ct, static_cast<size_t>(c.maxRows) + 1);
    const Result r = Names(c.sh, c.st, c.ch, c.ct, c.maxRows);
    const size_t kept = std::min(expected.size(), static_cast<size_t>(c.maxRows));
    EXPECT_EQ(r.rc, static_cast<int32_t>(kept)) << Message(mainClient);
    EXPECT_EQ(r.pairs, Pairs(expected.begin(), expected.begin() + static_cast<ptrdiff_t>(kept)));
    // The status is the bare number exactly when nothing was left out. With a limit of 100 and a
    // 101st pair to be had, it must carry a note.
    EXPECT_EQ(Status() == std::to_string(kept), expected.size() <= kept) << Status();
  }
  // Shows that the fixture gives many pairs; with next to none the comparisons above would prove
  // little.
  EXPECT_GT(Scan("copy 1", "", "copy 2", "", 20000).size(), 250u) << "the fixture pairs";
}

// More candidates than are gathered in memory: they are read again in order,
// with the same pairs in the same order.
TEST_F(CompareCopies, ManyCandidatesAreReadAgainInOrder) {
  zt1::store::Connection c = zt1::store::Connection::Open(db, zt1::store::Connection::Mode::ReadOnly);
  // Calls the comparison below the session level, where the number of candidates held in memory
  // can be set. The callback keeps the calls with two positive numbers and asks to go on each
  // time.
  auto run = [&](const NamePattern& pattern, size_t collectLimit) {
    Pairs out;
    zt1::search::CompareNames(
        c, pattern,
        [&](int32_t first, int32_t second, int32_t) {
          if (first > 0 && second > 0) out.emplace_back(first, second);
          return true;
        },
        collectLimit);
    return out;
  };
  for (const NamePattern& pattern : std::vector<NamePattern>{
           {"copy 1", "", "copy 2", ""}, {"1", "", "2", ""}, {" 1", "", " 10", ""}}) {
    SCOPED_TRACE(pattern.searchHead + " / " + pattern.compareHead);
    const Pairs whole = run(pattern, zt1::search::MaxGatheredCandidates);
    EXPECT_FALSE(whole.empty());
    // With limits of 1 and 100 the candidates no longer fit in memory, and the result must still
    // equal the first run, order included.
    EXPECT_EQ(run(pattern, 1), whole);
    EXPECT_EQ(run(pattern, 100), whole);
  }
}

// --- On the NCI sample ---------------------------------------------------------------

class CompareSample : public RecordsFixture {
 protected:
  // RDKit reads the sample once for the whole suite, since its counts do not change between tests.
  static void SetUpTestSuite() {
    RDKit::SDMolSupplier supplier(NciSample);
    // n also counts the records that RDKit cannot read, so it stays equal to the compound number
    // from the import. Counting molecules instead would shift all later numbers.
    for (int32_t n = 1; !supplier.atEnd(); ++n) {
      std::unique_ptr<RDKit::ROMol> mol;
      try {
        // An unreadable record comes back as null or as an exception; both leave mol empty and the
        // record is passed over.
        mol.reset(supplier.next());
      } catch (...) {
      }
      if (!mol) continue;
      std::map<int, int> counts;
      for (const RDKit::Atom* atom : mol->atoms()) {
        ++counts[atom->getAtomicNum()];
        // Hydrogens that are not atoms of the graph are added to element 1. Those that are atoms
        // were counted by the line above, and getTotalNumHs leaves them out by default, so none
        // counts twice.
        if (const int hs = static_cast<int>(atom->getTotalNumHs())) counts[1] += hs;
      }
      molecules[n] = counts;
    }
  }
  static void TearDownTestSuite() { molecules.clear(); }
  void SetUp() override {
    RecordsFixture::SetUp();
    // All 400 records must go in, or the compound numbers would no longer match the positions in
    // the file.
    ASSERT_EQ(Import(NciSample), 400) << Message(mainClient);
  }
  static inline std::map<int32_t, std::map<int, int>> molecules;
};

TEST_F(CompareSample, ElementPairsAreThoseOfRDKitsCounts) {
  int32_t found = 0;
  for (const auto& [from, to] : std::vector<std::pair<int16_t, int16_t>>{
           {8, 16}, {16, 8}, {7, 8}, {8, 7}, {17, 35}, {9, 17}, {7, 6}}) {
    for (int16_t mode : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(from) + " " + std::to_string(to) + " " + std::to_string(mode));
      std::set<std::pair<int32_t, int32_t>> expected;
      for (const auto& [a, ca] : molecules) {
        const auto have = ca.find(from);
        if (have == ca.end()) continue;
        for (const auto& [b, cb] : molecules) {
          if (a == b) continue;
          // The range of k stands for the mode. With three atoms of the element, mode 0 tries k =
          // 1, mode 1 tries 1, 2 and 3, and mode 2 tries 3 alone.
          for (int k = mode == 2 ? have->second : 1; k <= (mode == 0 ? 1 : have->second); ++k) {
            std::map<int, int> t = ca;
            // An entry that falls to zero is removed, because the counts of the other molecule
            // hold no zeros and the maps would not be equal.
            if ((t[from] -= k) == 0) t.erase(from);
            t[to] += k;
            if (t == cb) expected.emplace(a, b);
          }
        }
      }
      PairList list;
      const int32_t rc = COMPAREBYELE(list, 20000, from, to, mode, mainClient);
      ASSERT_GE(rc, 0) << Message(mainClient);
      std::set<std::pair<int32_t, int32_t>> got;
      for (const CompoundPair& p : list) {
        EXPECT_TRUE(got.emplace(p.first, p.second).second) << "each pair once";
      }
      // Pairs with a compound that RDKit could not read are left out, as there are no counts to
      // judge them by.
      std::set<std::pair<int32_t, int32_t>> known;
      for (const auto& p : got)
        if (molecules.count(p.first) && molecules.count(p.second)) known.insert(p);
      EXPECT_EQ(known, expected);
      found += static_cast<int32_t>(expected.size());
    }
  }
  // Without this the test would pass on a sample where no expected pairs exist at all.
  EXPECT_GT(found, 0) << "the sample holds related compounds";
}

}  // namespace
