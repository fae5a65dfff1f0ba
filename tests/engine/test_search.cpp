// The searches by names, formula, masses and numbers on a small database
// written underneath the engine: the query grammars as tables, deleted
// records, the access the date and client kinds need, the plans SQLite
// makes of the number searches, and Stop with a partial result.
#include <array>
#include <chrono>
#include <optional>
#include <variant>

#include "engine/search/formula_search.h"
#include "engine/store/formula_counts.h"
#include "engine/search/id_search.h"
#include "engine/session/long_call.h"
#include "engine/store/fold.h"
#include "test_records_fixture.h"

namespace {

using namespace zt1::session;
using Ids = std::vector<int32_t>;
using Cell = std::variant<std::monostate, int64_t, std::string>;

// A query with this byte at both ends asks for the whole name; without it the query is cut at "?"
// into parts that may lie anywhere in a name.
const std::string Exact = "\x7F";

// Runs one statement with bound cells on a raw connection.
void Put(RawDb& raw, const char* sql, const std::vector<Cell>& cells) {
  // Stays null if the prepare fails; the ASSERT then leaves Put alone, not the calling test, which
  // runs on with the row absent and the failure recorded.
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), sql, -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(raw.handle());
  // SQLite numbers parameters from 1, so cell 0 goes to ?1. The cells must stand in the order of
  // the statement's parameters.
  for (size_t i = 0; i < cells.size(); ++i) {
    const int k = static_cast<int>(i + 1);
    // The type held by the cell chooses the binding; an empty cell is bound as NULL.
    // SQLITE_TRANSIENT makes SQLite copy the text, so the cells need not outlive the call.
    if (const int64_t* n = std::get_if<int64_t>(&cells[i]))
      sqlite3_bind_int64(st, k, *n);
    else if (const std::string* t = std::get_if<std::string>(&cells[i]))
      sqlite3_bind_text(st, k, t->c_str(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_null(st, k);
  }
  // Only statements without result rows fit here: a row would give SQLITE_ROW and fail the check.
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sql << ": " << sqlite3_errmsg(raw.handle());
  sqlite3_finalize(st);
}

// Turns the fixture's "0 = none" into NULL. A column that must really hold 0, as the mass of
// compound 9, cannot go through this function.
Cell Opt(int64_t v) { return v ? Cell{v} : Cell{}; }
// Only a null pointer becomes NULL; an empty string would be stored as an empty text.
Cell Opt(const char* s) { return s ? Cell{std::string(s)} : Cell{}; }

// One compound with its rows in three tables: Fill spreads it over compound, compound_name and
// compound_element. The expected hits all through these tests are worked out from these values, so
// changing one here means going through the tests again.
struct FixtureCompound {
  int32_t id;
  std::vector<std::string> names;                 // UTF-8
  std::vector<std::pair<int, int>> elements;      // (z, count)
  // The mass is in thousandths, so 122.123 is 122123. The CAS number is held as its digits without
  // the hyphens: 65-85-0 is 65850.
  int64_t mass, registry, cas;                    // 0 = none
  const char* created;                            // stamp or null
  int64_t createdBy;                              // user key, 0 = none
  bool deleted;
};

// 8 is a tombstone that would match many queries; 9 has no formula and the
// stored mass 0; user key 7 is the named user at position 4, key 9 a user
// who has gone, key 4 no user at all.
const std::vector<FixtureCompound> Compounds{
    {1, {"Benzoic acid", "Benzenecarboxylic acid"}, {{6, 7}, {1, 6}, {8, 2}}, 122123, 17, 65850,
     "1999-12-31 23:59:59", 1, false},
    {2, {"Acetic acid", "Ethanoic acid"}, {{6, 2}, {1, 4}, {8, 2}}, 60052, 18, 64197,
     "2000-01-01 00:00:00", 1, false},
    {3, {"Benzene"}, {{6, 6}, {1, 6}}, 78114, 0, 0, "2000-02-18 12:00:00", 2, false},
    {4, {"\xC3\x84THANOL", "Stra\xC3\x9F" "e-Alkohol"}, {{6, 2}, {1, 6}, {8, 1}}, 46069, 0, 64175,
     "2000-02-29 08:00:00", 7, false},
    {5, {"100% pure_salt"}, {{11, 1}, {17, 1}}, 58443, 0, 0, "2001-06-15 10:00:00", 9, false},
    {6, {"Pure salt substitute", "Tetrachloromethane"}, {{6, 1}, {17, 4}}, 153823, 0, 0, nullptr, 0,
     false},
    {7, {"Polyethylene", "banana"}, {{6, 300}, {1, 602}}, 0, 0, 0, "2002-01-01 00:00:00", 1, false},
    {8, {"Benzene (deleted)"}, {{6, 7}, {1, 6}, {8, 2}}, 122123, 19, 65850, "2000-02-18 13:00:00",
     1, true},
    {9, {"The \"best\" acid", "\xCE\xB1-Pinene"}, {}, 0, 0, 0, "2002-01-01 00:00:00", 1, false},
    {10, {"Water"}, {{1, 2}, {8, 1}}, 18015, 0, 0, "2003-01-01 00:00:00", 4, false},
};

// Fills the database with the fixture's records and wraps each search call of the engine. A
// wrapper starts from a fresh bitmap and a fresh Result, so nothing from an earlier search can
// pass for the result of the next, and ExpectHits can check return code, hits and count in one go.
class Searches : public RecordsFixture {
 public:
  void SetUp() override {
    RecordsFixture::SetUp();
    Fill();
  }

  // Writes the records through a raw connection of its own, in one transaction, while the session
  // of mainClient is another connection to the same file. The searches therefore read rows they
  // had no part in storing.
  void Fill() {
    RawDb raw(db, true);
    raw.exec("BEGIN");
    // Position 4 and key 7 differ on purpose: a client search for 4 must find what key 7 created,
    // and one for 7 must find nothing.
    raw.exec("INSERT INTO user_account(position, uid, name, name_fold) VALUES (4, 7, 'Kim', 'kim')");
    for (const FixtureCompound& c : Compounds) {
      // Compound 9 gets a real 0 as its mass where compound 7 gets NULL, so both kinds of "no
      // mass" are in the table. The formula text is a mere "x" for compounds with elements; the
      // expected formula hits follow from the compound_element rows below.
      Put(raw,
          "INSERT INTO compound(id, deleted, registry_no, cas_no, mass_milli, formula, created_at, "
          "created_by) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
          {int64_t{c.id}, int64_t{c.deleted}, Opt(c.registry), Opt(c.cas),
           c.id == 9 ? Cell{int64_t{0}} : Opt(c.mass), c.elements.empty() ? Cell{} : Cell{"x"},
           Opt(c.created), Opt(c.createdBy)});
      // Positions count from 0, so the first name listed is at position 0 and the synonyms follow.
      // The folded column is filled with the store's own FoldUtf8, not by hand, so that it agrees
      // with the folding in the engine.
      for (size_t i = 0; i < c.names.size(); ++i)
        Put(raw,
            "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, ?2, ?3, ?4)",
            {int64_t{c.id}, static_cast<int64_t>(i), c.names[i], zt1::store::FoldUtf8(c.names[i])});
      // One row for each element present; an element that is absent has no row, and a search for
      // "at most" or "none" has to count that as zero.
      for (const auto& [z, n] : c.elements)
        Put(raw, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)",
            {int64_t{c.id}, int64_t{z}, int64_t{n}});
    }
    // References: 3 has a CAS-AN that begins like 1's, 4 is a tombstone.
    const struct {
      int64_t id, registry;
      const char* casAn;
      const char* created;
      int64_t by;
      bool deleted;
    } refs[] = {
        {1, 77, "101:34589a", "2000-02-18 09:00:00", 1, false},
        {2, 78, "101:34589B", "2001-01-01 00:00:00", 7, false},
        {3, 0, "101:345890a", "2001-01-01 00:00:00", 1, false},
        {4, 79, "101:34589a", "2000-02-18 09:00:00", 1, true},
        {5, 0, "12:3c", nullptr, 0, false},
    };
    // The CAS-AN is stored with its letter in the case given, "a" for 1 and "B" for 2, which lets
    // the searches with the other case show that the letter's case does not matter.
    for (const auto& r : refs)
      Put(raw,
          "INSERT INTO reference(id, deleted, registry_no, cas_an, created_at, created_by) "
          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
          {r.id, int64_t{r.deleted}, Opt(r.registry), Opt(r.casAn), Opt(r.created), Opt(r.by)});
    // Properties: 4 is a tombstone of compound 1 citing reference 1.
    const struct {
      int64_t id, compound, reference;
      const char* created;
      int64_t by;
      bool deleted;
    } props[] = {
        {1, 1, 1, "2000-02-18 10:00:00", 1, false},
        {2, 1, 2, "2000-03-01 10:00:00", 7, false},
        {3, 2, 1, "1999-01-01 10:00:00", 2, false},
        {4, 1, 1, "2000-02-18 10:00:00", 1, true},
    };
    // Properties refer to compounds and references by id, so they come last. The group is the same
    // for all of them and plays no part in the expected hits.
    for (const auto& p : props)
      Put(raw,
          "INSERT INTO property(id, deleted, compound_id, reference_id, group_id, created_at, "
          "created_by) VALUES (?1, ?2, ?3, ?4, 1100, ?5, ?6)",
          {p.id, int64_t{p.deleted}, Opt(p.compound), Opt(p.reference), Opt(p.created), Opt(p.by)});
    raw.exec("COMMIT");
  }

  // Turns a result bitmap into ascending record ids. Id n is bit n % 16 of word n / 16, so id 17
  // is bit 1 of word 1.
  static Ids Members(const HitBitmap& bits) {
    Ids out;
    // Goes over the whole bitmap, not just up to the highest fixture id, so a stray bit anywhere,
    // bit 0 included, shows up as a wrong hit.
    for (size_t n = 0; n < bits.size() * 16; ++n)
      if (bits[n / 16] & (1u << (n % 16))) out.push_back(static_cast<int32_t>(n));
    return out;
  }

  // What one search gave back. The report stays empty for Names and Formula, whose calls have no
  // such parameter.
  struct Result {
    // The count starts at -1, which equals no number of hits: a call that leaves it untouched
    // fails the check for 0 hits as well.
    int32_t rc = 0, count = -1;
    Ids hits;
    std::string report;
  };

  // The query is handed over as it is, in the boundary's Latin-1. A session of 0 stands for
  // mainClient here and in the wrappers below.
  Result Names(const std::string& query, int32_t session = 0) {
    Result r;
    HitBitmap bits;
    r.rc = SEARCHCOMPBYNAME(r.count, bits, query, session ? session : mainClient);
    r.hits = Members(bits);
    return r;
  }

  // Conditions (z, minimum, maximum); formulaMin[0] = -1 as the window sends.
  Result Formula(const std::vector<std::array<int, 3>>& conditions, bool exact = false) {
    // Both arrays are indexed by z and start as zeros, which is the state of an element without a
    // condition. Index 0 belongs to no element and carries settings of the whole query instead.
    FormulaBounds low{}, high{};
    low[0] = -1;
    // Two conditions on the same element do not combine: the later one overwrites the earlier one,
    // while both still count towards conditions.size().
    for (const auto& [z, mn, mx] : conditions) {
      low[static_cast<size_t>(z)] = static_cast<int16_t>(mn);
      high[static_cast<size_t>(z)] = static_cast<int16_t>(mx);
    }
    // Exact mode, in which a hit may have no element outside the conditions, is asked for by twice
    // the number of conditions: three conditions give 6. A condition that wants an element absent
    // counts too.
    if (exact) high[0] = static_cast<int16_t>(2 * conditions.size());
    Result r;
    HitBitmap bits;
    r.rc = SEARCHCOMPBYFORMULA(r.count, bits, low, high, mainClient);
    r.hits = Members(bits);
    return r;
  }

  // A criterion left at 0 or empty is not applied, and those given are combined by AND. The mass
  // bounds have no default since most of the compound searches begin with them; 0 and 0 mean no
  // mass.
  Result CompoundIds(int32_t massLow, int32_t massHigh, int32_t registry = 0,
                     const std::string& cas = "", const std::string& date = "", int32_t client = 0,
                     int32_t session = 0) {
    Result r;
    HitBitmap bits;
    r.rc = SEARCHCOMPBYID(r.count, bits, massLow, massHigh, registry, cas, date, client, r.report,
                          session ? session : mainClient);
    r.hits = Members(bits);
    return r;
  }

  // As for compounds, 0 and the empty date leave a criterion out; with all of them left out the
  // search finds nothing.
  Result PropertyIds(int32_t compound, int32_t reference, const std::string& date = "",
                     int32_t client = 0, int32_t session = 0) {
    Result r;
    HitBitmap bits;
    r.rc = SEARCHPROPBYID(r.count, bits, compound, reference, date, client, r.report,
                          session ? session : mainClient);
    r.hits = Members(bits);
    return r;
  }

  // Here the registry number takes -1 for "any number" as well, as it does in CompoundIds.
  Result ReferenceIds(int32_t registry, const std::string& casAn, const std::string& date = "",
                      int32_t client = 0, int32_t session = 0) {
    Result r;
    HitBitmap bits;
    r.rc = SEARCHREFSBYID(r.count, bits, registry, casAn, date, client, r.report,
                          session ? session : mainClient);
    r.hits = Members(bits);
    return r;
  }

  // Reads the status text and drops the percentage. It may be called from a progress callback
  // while a search runs, and the Stop test does so.
  std::string Status() {
    std::string text;
    int32_t percent = 0;
    GETSEARCHINGSTATUS(text, percent, mainClient);
    return text;
  }
};

// The count must agree with the bits set in the map, as the two come back separately. An empty
// list of hits still expects EngineOk: finding nothing is no error. EXPECT, not ASSERT, lets the
// rest of a table run after a wrong case.
void ExpectHits(const char* what, const auto& r, const Ids& expected) {
  EXPECT_EQ(r.rc, EngineOk) << what;
  EXPECT_EQ(r.hits, expected) << what;
  EXPECT_EQ(r.count, static_cast<int32_t>(expected.size())) << what;
}

TEST_F(Searches, NamePartsInOrderWithoutOverlap) {
  // All parts must be found in one and the same name. Compound 1 has "acid" in both of its names,
  // yet "acid?acid" finds nothing, so the parts are not gathered from several names. "i?c" leaves
  // out 9, because in "acid" the c stands before the i.
  const struct {
    std::string query;
    Ids hits;
  } cases[] = {
      {"benz", {1, 3}},                 // a synonym counts; the tombstone 8 never
      {"BENZ?ACID", {1}},
      {"acid?benz", {}},                // the parts' order
      {" benz ? acid ", {1}},           // parts are trimmed
      {"benz??acid?", {1}},             // empty parts add nothing
      {"ban?ana", {7}},
      {"ana?na", {7}},                  // b[ana]n[a]... : "na" after "ana"
      {"ana?nan", {}},                  // "nan" would overlap "ana"
      {"nan?ana", {}},
      {"acid?acid", {}},                // one "acid" cannot serve twice
      // Short parts (below three characters) are found in the folded names.
      {"ac", {1, 2, 6, 9}},
      {"z?ic", {1}},
      {"i?c", {1, 2}},
      {"benz?ic", {1}},                 // a long and a short part
      {"ethan", {2, 6}},
  };
  // The query itself is the label of a failure, so each row of the table can be told apart without
  // numbering.
  for (const auto& c : cases) ExpectHits(c.query.c_str(), Names(c.query), c.hits);
}

// The database holds UTF-8 and the query arrives in Latin-1: "\xC4" in a query and "\xC3\x84" in
// the fixture are the same letter. Both sides are folded before they are compared.
TEST_F(Searches, NamesAreFoldedAndUserTextIsLiteral) {
  const struct {
    // Compound 6 is there to catch a live wildcard: with "_" standing for any character, "pure_"
    // would also find its "Pure salt substitute". In the same way "benz*" as a prefix query would
    // find 1 and 3 instead of nothing.
    std::string query;   // boundary Latin-1
    Ids hits;
  } cases[] = {
      // Latin-1 capitals fold to small letters; "ß" stays itself.
      {"\xE4than", {4}},
      {"\xC4THAN", {4}},
      {"\xC4", {4}},
      {"stra\xDF" "e", {4}},
      {"STRA\xDF" "E", {4}},
      {"strasse", {}},
      // Characters outside Latin-1 arrive as numeric references.
      {"&#945;-pin", {9}},
      {"&#945;", {9}},
      // Wildcards of LIKE and the full-text query syntax are plain characters.
      {"%", {5}},
      {"_", {5}},
      {"0%", {5}},
      {"pure_", {5}},
      {"e_s", {5}},
      {"\"best\"", {9}},
      {"acid\" OR \"benz", {}},
      {"NEAR(acid", {}},
      {"ac*", {}},
      {"benz*", {}},
  };
  for (const auto& c : cases) ExpectHits(c.query.c_str(), Names(c.query), c.hits);
}

// Between the two marks the text is trimmed and folded like any other, but it must equal a whole
// name, and "?" no longer separates parts.
TEST_F(Searches, ExactNamesAndQueriesWithoutParts) {
  const struct {
    std::string query;
    Ids hits;
  } cases[] = {
      {Exact + "benzene" + Exact, {3}},         // not "Benzenecarboxylic acid", not the tombstone
      {Exact + " BENZENE " + Exact, {3}},
      {Exact + "benz" + Exact, {}},
      {Exact + "BANANA" + Exact, {7}},          // a synonym
      {Exact + "the \"best\" acid" + Exact, {9}},
      {Exact + "acetic?acid" + Exact, {}},      // "?" inside is part of the name
      {Exact + "\xC4thanol" + Exact, {4}},
  };
  for (const auto& c : cases) ExpectHits(c.query.c_str(), Names(c.query), c.hits);

  // A query that has no part left after trimming is answered with EngineOk, no hits and a message,
  // not with an error code. Two marks with nothing between them belong here too.
  for (const std::string& query : std::vector<std::string>{"", "?", " ? ? ", Exact + Exact}) {
    const Result r = Names(query);
    EXPECT_EQ(r.rc, EngineOk) << query;
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(Message(mainClient), "Nothing to search for");
  }
  // One "a" and twenty times "?a" make 21 parts, one above the limit.
  std::string many = "a";
  for (int i = 0; i < 20; ++i) many += "?a";
  EXPECT_EQ(Names(many).rc, ErrBadArgument) << "21 parts";
  // Dropping the first two characters, "a?", leaves 20 parts, the highest number accepted.
  EXPECT_EQ(Names(many.substr(2)).rc, EngineOk) << "20 parts";
}

// One formula query with its expected hits. The conditions have the form Formula() takes, and
// `what` is the label of a failure.
struct FormulaCase {
  const char* what;
  std::vector<std::array<int, 3>> conditions;
  bool exact;
  Ids hits;
};

// Formula queries on the fixture with their hits.
const std::vector<FormulaCase>& FormulaCases() {
  // The constants are the z values used as index into the bounds, the same numbers the fixture
  // lists for its elements.
  constexpr int C = 6, H = 1, O = 8, Cl = 17;
  // As a maximum, 256 means no upper limit: "C at least 1" finds compound 7 with its 300 carbons,
  // while "C 1-255" does not. On the other side a minimum of -1 sets no lower limit.
  constexpr int Open = 256;
  // Built once and shared by the tests that run every case on different ways of counting; the
  // reference returned stays valid because the table is static. Compound 8 has the formula C7H6O2
  // too, but as a tombstone it may appear in none of the rows. Compound 9 has no elements and is
  // not found even without a condition.
  static const std::vector<FormulaCase> cases{
      {"C7H6O2", {{C, 7, 7}, {H, 6, 6}, {O, 2, 2}}, false, {1}},
      {"C7H6O2 exact", {{C, 7, 7}, {H, 6, 6}, {O, 2, 2}}, true, {1}},
      {"C at least 1", {{C, 1, Open}}, false, {1, 2, 3, 4, 6, 7}},
      {"C 1-255", {{C, 1, 255}}, false, {1, 2, 3, 4, 6}},
      {"C at least 256", {{C, 256, Open}}, false, {7}},
      {"C 1-2", {{C, 1, 2}}, false, {2, 4, 6}},
      {"C 0-2 accepts no carbon", {{C, 0, 2}}, false, {2, 4, 5, 6, 10}},
      {"C at most 2", {{C, -1, 2}}, false, {2, 4, 5, 6, 10}},
      {"H at most 2", {{H, -1, 2}}, false, {5, 6, 10}},
      {"O absent", {{O, -1, 0}}, false, {3, 5, 6, 7}},
      {"Cl, C absent", {{Cl, 1, Open}, {C, -1, 0}}, false, {5}},
      {"Cl", {{Cl, 1, Open}}, false, {5, 6}},
      {"minimum above maximum", {{C, 5, 3}}, false, {}},
      {"C5-3 beside a condition others meet", {{H, 1, Open}, {C, 5, 3}}, false, {}},
      {"no condition: every formula", {}, false, {1, 2, 3, 4, 5, 6, 7, 10}},
      {"C H exact", {{C, 1, Open}, {H, 1, Open}}, true, {3, 7}},
      {"C H O exact", {{C, 1, Open}, {H, 1, Open}, {O, 1, Open}}, true, {1, 2, 4}},
      {"C H exact, O absent", {{C, 1, Open}, {H, 1, Open}, {O, -1, 0}}, true, {3, 7}},
      {"C1-2 H O0-1 exact", {{C, 1, 2}, {H, 1, Open}, {O, 0, 1}}, true, {4}},
  };
  return cases;
}

// A minimum above the maximum, as 5 to 3, is a valid query that finds nothing; only values outside
// the permitted range are errors.
TEST_F(Searches, FormulaBoundsPerElement) {
  constexpr int C = 6;
  const std::vector<FormulaCase>& cases = FormulaCases();
  for (const auto& c : cases) ExpectHits(c.what, Formula(c.conditions, c.exact), c.hits);

  // The three limits just overstepped: a minimum below -1, a maximum above 256 and a maximum below
  // 0. The count must come back as 0, not as the -1 it went in with.
  for (const std::array<int, 3> bad : {std::array<int, 3>{C, -2, 0}, {C, 1, 257}, {C, 0, -1}}) {
    const Result r = Formula({bad});
    EXPECT_EQ(r.rc, ErrBadArgument) << bad[1] << " " << bad[2];
    EXPECT_EQ(r.count, 0);
  }
}

TEST_F(Searches, FormulaSearchesSeeEveryChangeOfTheCounts) {
  // The counts read by a search serve the next ones only while the file is
  // unchanged: by this session, by another connection, or by a deletion.
  constexpr int C = 6, H = 1, O = 8;
  // The formula of compound 1, asked for again after each change, so that counts kept too long
  // show up as the hits of the step before.
  const std::vector<std::array<int, 3>> c7h6o2{{C, 7, 7}, {H, 6, 6}, {O, 2, 2}};
  ExpectHits("first", Formula(c7h6o2, true), {1});
  ExpectHits("again", Formula(c7h6o2, true), {1});
  {
    // The block ends the raw connection before the next search, so the change is committed and its
    // connection closed by then.
    RawDb raw(db, true);
    // Compound 3 turns from C6H6 into C7H6O2. It joins compound 1 in the first query and, now
    // having oxygen, drops out of the compounds without it: {3, 5, 6, 7} becomes {5, 6, 7}.
    raw.exec("DELETE FROM compound_element WHERE compound_id = 3; "
             "INSERT INTO compound_element(compound_id, z, count) VALUES (3, 6, 7), (3, 1, 6), (3, 8, 2)");
  }
  ExpectHits("compound 3 changed by another connection", Formula(c7h6o2, true), {1, 3});
  ExpectHits("the pass over every compound sees it too", Formula({{O, -1, 0}}, false), {5, 6, 7});
  // This change is made through the engine's own session, where the two others come from a
  // connection beside it.
  ASSERT_EQ(DELETECOMPOUND(1, mainClient), EngineOk) << Message(mainClient);
  ExpectHits("compound 1 deleted by this session", Formula(c7h6o2, true), {3});
  {
    // The new compound has neither a formula text nor a mass; its element rows alone must make it
    // a hit.
    RawDb raw(db, true);
    raw.exec("INSERT INTO compound(id) VALUES (11); "
             "INSERT INTO compound_element(compound_id, z, count) VALUES (11, 6, 7), (11, 1, 6), (11, 8, 2)");
  }
  ExpectHits("a new compound", Formula(c7h6o2, true), {3, 11});
}

TEST_F(Searches, FormulaSearchesBeforeTheCountsAreInMemoryGiveTheSameHits) {
  // A search that sees a change starts reading the counts and takes the
  // count table's index meanwhile; the next one, once they are read, uses
  // them.  Both give every query's hits.
  zt1::store::Database& database = *FindSession(mainClient)->database;
  // Each case is run twice, and each needs its own change of the file first: once the counts are
  // in memory, the search by the index would not be taken again.
  for (const FormulaCase& c : FormulaCases()) {
    SCOPED_TRACE(c.what);
    {
      RawDb raw(db, true);
      // Sets a value to itself. No count changes, but the file is written to, and that is enough
      // to make the counts held in memory out of date.
      raw.exec("UPDATE compound SET updated_at = updated_at WHERE id = 1");
    }
    ExpectHits("by the index", Formula(c.conditions, c.exact), c.hits);
    // Without waiting, the second search might still go by the index and the test would depend on
    // the speed of the reading.
    ASSERT_TRUE(zt1::store::WaitForFormulaCounts(database));
    ExpectHits("from memory", Formula(c.conditions, c.exact), c.hits);
  }
  // Closing while the counts are read stops the reading.
  {
    // Makes the counts out of date once more, so that the call below has something to read.
    RawDb raw(db, true);
    raw.exec("UPDATE compound SET updated_at = updated_at WHERE id = 1");
  }
  // Starts the reading and goes straight on to the close, with no wait between them: the close has
  // to cope with a reading that may still be under way.
  zt1::store::LoadFormulaCounts(database);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
}

// The row of counts a file keeps, as bytes; empty when there is none.
std::string KeptCounts(const fs::path& file) {
  // Opens the file without write access asked for. If the table does not exist, the prepare fails
  // and the result is empty; sqlite3_finalize accepts the null statement.
  RawDb raw(file);
  sqlite3_stmt* st = nullptr;
  std::string out;
  if (sqlite3_prepare_v2(raw.handle(), "SELECT data FROM formula_counts WHERE part = 1", -1, &st, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    out.assign(static_cast<const char*>(sqlite3_column_blob(st, 0)),
               static_cast<size_t>(sqlite3_column_bytes(st, 0)));
  sqlite3_finalize(st);
  return out;
}

// Puts any bytes in place of the kept row, so a test can plant a row the engine would not write.
void PutKeptCounts(const fs::path& file, const std::string& data) {
  RawDb raw(file, true);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), "INSERT OR REPLACE INTO formula_counts(part, data) VALUES (1, ?1)",
                               -1, &st, nullptr),
            SQLITE_OK);
  // Bound as a blob with its length, since the data may contain zero bytes.
  sqlite3_bind_blob(st, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
  sqlite3_finalize(st);
}

// The order of the steps matters: counts are read, a close under a foreign write lock keeps
// nothing, a second close keeps them, and the open after that uses them.
TEST_F(Searches, FormulaSearchesFromTheCountsKeptInTheFileGiveTheSameHits) {
  // A close keeps the counts a session read; the next open takes them from
  // the file at once, with no reading in the background.
  ExpectHits("before", Formula({{6, 1, 256}}), {1, 2, 3, 4, 6, 7});
  // The close can only keep counts that have been read to the end, so the test waits for the
  // background reading first.
  ASSERT_TRUE(zt1::store::WaitForFormulaCounts(*FindSession(mainClient)->database));
  {
    // Another writer at work: the close keeps nothing and does not fail.
    RawDb other(db, true);
    // BEGIN IMMEDIATE takes the write lock at once, without a write. It is held until after the
    // close, so the close cannot write its row.
    other.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    other.exec("COMMIT");
  }
  // Shows that the row is absent because of the lock; the same steps without the other writer do
  // leave one further down.
  EXPECT_EQ(KeptCounts(db), "");
  ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
  ExpectHits("again", Formula({{6, 1, 256}}), {1, 2, 3, 4, 6, 7});
  ASSERT_TRUE(zt1::store::WaitForFormulaCounts(*FindSession(mainClient)->database));
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const std::string kept = KeptCounts(db);
  ASSERT_FALSE(kept.empty());
  // The row is compact: compound 1 with three elements takes seven bytes, one for the number of
  // elements and two for each element, so the few compounds here stay below 100.
  EXPECT_LT(kept.size(), 100u);

  ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
  zt1::store::Database& database = *FindSession(mainClient)->database;
  // Checked before any search is made: the open by itself must have taken the counts from the
  // file.
  EXPECT_TRUE(database.formulaCounts());
  EXPECT_FALSE(database.formulaCountLoad()) << "nothing read in the background";
  for (const FormulaCase& c : FormulaCases()) ExpectHits(c.what, Formula(c.conditions, c.exact), c.hits);
  // A close with them in the file writes nothing.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  // Compared byte by byte, since a rewritten row would have to give the same content to pass.
  EXPECT_EQ(KeptCounts(db), kept);
}

// The changes come from a raw connection that calls none of the engine's functions, so the kept
// row has to disappear within the change's own transaction. That is why a rolled back change
// leaves it in place.
TEST_F(Searches, AnyChangeOfTheCountsRemovesTheKeptOnes) {
  zt1::store::Database& database = *FindSession(mainClient)->database;
  const struct {
    const char* what;
    const char* sql;
    // True where the row must still be there afterwards: the counts are the same as before.
    bool kept;
  } cases[] = {
      {"another table changed", "UPDATE compound SET updated_at = updated_at WHERE id = 1", true},
      {"a change rolled back", "BEGIN; DELETE FROM compound_element WHERE compound_id = 2; ROLLBACK", true},
      {"an element added", "INSERT INTO compound_element(compound_id, z, count) VALUES (2, 17, 1)", false},
      {"a count changed", "UPDATE compound_element SET count = 9 WHERE compound_id = 2 AND z = 6", false},
      {"an element removed", "DELETE FROM compound_element WHERE compound_id = 2 AND z = 1", false},
      {"a compound removed", "PRAGMA foreign_keys = ON; DELETE FROM compound WHERE id = 4", false},
      {"a compound renumbered", "PRAGMA foreign_keys = ON; UPDATE compound SET id = 40 WHERE id = 3", false},
  };
  // The changes add up, as nothing is undone between the cases. Each one therefore starts by
  // storing a row for the present state, and the ASSERT makes sure there is one to lose.
  for (const auto& c : cases) {
    zt1::store::StoreFormulaCounts(database);
    ASSERT_NE(KeptCounts(db), "") << c.what;
    {
      RawDb raw(db, true);
      // SQLite enforces foreign keys only on connections that switch them on. The two cases that
      // touch the compound table do so, to let the change reach the compound's element rows.
      raw.exec(c.sql);
    }
    EXPECT_EQ(KeptCounts(db) != "", c.kept) << c.what;
  }
  // Nothing is written inside a transaction of the caller's.
  RawDb(db, true).exec("DELETE FROM formula_counts");
  // Opens a transaction on the session's own connection, the one StoreFormulaCounts would have to
  // write with.
  database.connection().exec("BEGIN");
  zt1::store::StoreFormulaCounts(database);
  database.connection().exec("COMMIT");
  EXPECT_EQ(KeptCounts(db), "");
  // The import keeps them at its end.
  const fs::path sd = SdFile("one.sdf",
                             "water\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
                             "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                             "M  END\n$$$$\n");
  // The file holds a lone oxygen atom, which the import completes to H2O, and gives exactly one
  // new compound.
  ASSERT_EQ(Import(sd), 1) << Message(mainClient);
  EXPECT_NE(KeptCounts(db), "");
  // The last case above renumbered compound 3 to 40, the highest id, so the imported water becomes
  // 41 beside the fixture's water, 10.
  ExpectHits("the imported water", Formula({{8, 1, 1}, {1, 2, 2}}, true), {10, 41});
  // So does the rebuild, inside its own transaction.
  RawDb(db, true).exec("DELETE FROM formula_counts");
  // The row is deleted just before, so one found afterwards can only come from the rebuild.
  REBUILDDATASTRUCTURE(Path("rebuild.txt"), 0, mainClient);
  EXPECT_NE(KeptCounts(db), "") << Message(mainClient);
}

// An import that only adds compounds keeps the counts it found in the file
// with the new compounds' after them, instead of reading every compound's
// again; anything else that changes counts meanwhile has its end read them
// all.  To tell the two apart the kept row says H5 for compound 1 (the file
// has H6) before each import: a row carried through keeps the 5.
TEST_F(Searches, AnImportCarriesTheKeptCountsOnlyWhenItAloneAddsCompounds) {
  zt1::store::Database& database = *FindSession(mainClient)->database;
  std::string many;
  // Ten copies of the sample make the import long enough for more than one batch, which the cases
  // with a change in the middle depend on.
  for (int k = 0; k < 10; ++k) many += ReadBytes(NciSample);
  const fs::path nci = SdFile("many.sdf", many);
  // Acetic acid by its CAS number: compound 2, stored without a structure,
  // gets this one.
  const fs::path acid = SdFile("acid.sdf",
                               "acetic acid\n\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n"
                               "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "    2.5981    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "    1.2990    2.2500    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
                               "  1  2  1  0  0  0  0\n  2  3  1  0  0  0  0\n  2  4  2  0  0  0  0\n"
                               "M  END\n>  <CAS>\n64-19-7\n\n$$$$\n");
  // Who changes a count while the import runs. Both kinds of connection are tried, since a change
  // by the session itself and one by somebody else must each be noticed.
  enum class During { Nothing, OtherConnection, OwnConnection };
  const struct {
    const char* what;
    const fs::path& file;
    int32_t options;
    During during;
    // Whether the row found before the import must live on in the one after it. Only the import
    // that adds compounds and meets no other change may do that.
    bool carried;
  } cases[] = {
      {"new compounds only", nci, 16, During::Nothing, true},
      {"a stored compound gets a structure", acid, 3, During::Nothing, false},
      {"another connection changes a count between batches", nci, 16, During::OtherConnection, false},
      {"the session's own connection changes one", nci, 16, During::OwnConnection, false},
  };
  constexpr size_t HydrogenOfCompound1 = 18;   // header, element count, z 1, its count
  // The imported compounds stay in the database from case to case; each case begins with a newly
  // stored row that includes them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zt1::store::StoreFormulaCounts(database);
    std::string kept = KeptCounts(db);
    ASSERT_GT(kept.size(), HydrogenOfCompound1);
    // Guards the offset: should the layout of the row change, the test stops here instead of
    // altering some other byte.
    ASSERT_EQ(kept[HydrogenOfCompound1], 6);
    // From here on the kept row and the element rows disagree about compound 1, which makes the
    // source of any later count visible: 5 comes from the row, 6 from the table.
    kept[HydrogenOfCompound1] = 5;
    PutKeptCounts(db, kept);
    bool changed = false;
    ProgressTarget target;
    target.jobStart = [] {};
    target.pump = [] {};
    // Called during the import. It makes its change one time at most, and not before the database
    // counts more than the ten compounds of the fixture.
    target.progress = [&] {
      int32_t n = 0, p = 0, r = 0;
      GETDATABASECOUNTS(n, p, r, mainClient);
      if (changed || c.during == During::Nothing || n <= 10) return;
      const char* change = "UPDATE compound_element SET count = count + 1 WHERE compound_id = 2 AND z = 6";
      // The session's own connection writes within whatever it has open at the moment. The other
      // connection needs the write lock, so its change can succeed only while the import holds no
      // write transaction.
      if (c.during == During::OwnConnection)
        database.connection().exec(change);
      else
        RawDb(db, true).exec(change);
      changed = true;
    };
    ASSERT_EQ(CANCELSEARCHADDRESS(target, mainClient), EngineOk);
    const int32_t added = Import(c.file, c.options);
    // The acetic acid goes to the stored compound 2, so 0 added compounds is a good result for
    // that file; the other must add at least one.
    EXPECT_GE(added, &c.file == &acid ? 0 : 1) << Message(mainClient);
    // The callbacks refer to variables of this pass of the loop, so they are taken out before
    // these go out of scope.
    ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
    // Without this check a case whose change did not happen would look like an undisturbed import.
    EXPECT_EQ(changed, c.during != During::Nothing) << "no turn between two batches";
    const std::string after = KeptCounts(db);
    // The next formula search takes a kept row on a thread of its own.
    int64_t highest = 0;
    // Reads the present marks of the file and sets `highest`, both needed to ask whether the
    // counts in memory fit the file as it is now.
    const auto marks = zt1::store::ReadFormulaMarks(database.connection(), highest);
    // (Those read again at the end are held already.)
    EXPECT_EQ(zt1::store::HeldFormulaCounts(database, marks, highest) != nullptr, !c.carried);
    // For a carried row this waits for it to be taken over; after that both kinds of case have
    // counts in memory.
    ASSERT_TRUE(zt1::store::WaitForFormulaCounts(database));
    // The database hands the counts out under a general pointer type; the cast gives the table
    // type back.
    const auto held = std::static_pointer_cast<const zt1::store::FormulaCountTable>(database.formulaCounts());
    ASSERT_TRUE(held);
    ASSERT_FALSE(held->of(1).empty());
    // Entries are in the order of z, so hydrogen comes first. A 5 proves that the row was carried
    // through the import, a 6 that the rows were read again.
    EXPECT_EQ(held->of(1)[0], (std::pair<int16_t, int32_t>{1, c.carried ? 5 : 6}));
    // The same counts read from the file's rows.
    RawDb(db, true).exec("DELETE FROM formula_counts");
    zt1::store::StoreFormulaCounts(database);
    std::string read = KeptCounts(db);
    ASSERT_FALSE(read.empty());
    // The row read anew has the true 6. With the planted 5 put in, the comparison covers all other
    // bytes, those of the new compounds included.
    if (c.carried) read[HydrogenOfCompound1] = 5;
    EXPECT_EQ(after, read);
  }
  // The import has to have given compound 2 its structure; otherwise the second case would not
  // have tested what its name says.
  EXPECT_EQ(RawDb(db).column("SELECT count(*) FROM structure WHERE compound_id = 2"),
            std::vector<std::string>{"1"});
}

TEST_F(Searches, DamagedKeptCountsAreIgnored) {
  zt1::store::Database& first = *FindSession(mainClient)->database;
  zt1::store::StoreFormulaCounts(first);
  const std::string good = KeptCounts(db);
  ASSERT_GT(good.size(), 24u);
  // Gives a copy of the good row with a single byte replaced, so each case damages one thing and
  // leaves the length alone.
  auto with = [&](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  // Compound 1 (H6 C7 O2) starts at byte 16: its number of elements, then
  // z and count per element.
  const struct {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"the header only", good.substr(0, 16)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + '\0'},
      {"another mark", with(0, 'x')},
      {"another form", with(4, 9)},
      {"one compound more", with(8, static_cast<char>(good[8] + 1))},
      {"one compound fewer", with(8, static_cast<char>(good[8] - 1))},
      {"more entries than there are", with(15, '\x7f')},
      {"too many elements", with(16, '\xc8')},
      {"elements out of order", with(19, 1)},
      {"an element beyond the highest", with(17, '\xc8')},
      {"a long count cut short", good.substr(0, 16) + std::string("\x01\x06\xff\x01", 4)},
  };
  // The damage covers length, header and the entries themselves. Whatever it is, the open must
  // succeed and every formula query must give its usual hits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    // Written between a close and the next open, since the open is the moment when the row is
    // taken. It replaces anything the close may have kept.
    PutKeptCounts(db, c.data);
    ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
    // Looked up again after every open; the reference from before a close is not used any further.
    zt1::store::Database& database = *FindSession(mainClient)->database;
    // A reading in the background is the sign that the row was refused: with a good one the open
    // starts none.
    EXPECT_TRUE(database.formulaCountLoad()) << "read in the background instead";
    for (const FormulaCase& f : FormulaCases()) ExpectHits(f.what, Formula(f.conditions, f.exact), f.hits);
  }
}

// The bounds are whole thousandths and both belong to the range. The masses 60052 and 78114 are
// neighbours in the fixture, so 60053 to 78113 must be empty.
TEST_F(Searches, MassRangesInThousandths) {
  const struct {
    int32_t low, high;
    Ids hits;
  } cases[] = {
      {122123, 122123, {1}},             // inclusive; not the tombstone
      {46069, 78114, {2, 3, 4, 5}},
      {78114, 46069, {2, 3, 4, 5}},      // swapped bounds
      {0, 60052, {2, 4, 5, 10}},         // no mass (7) and mass 0 (9) never match
      {60053, 78113, {}},
      {0, 10'000'000, {1, 2, 3, 4, 5, 6, 10}},
      {0, 0, {}},                        // no criterion
  };
  // Swapped bounds give the same hits as ordered ones, and no case puts anything in the report.
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.low) + "-" + std::to_string(c.high);
    const Result r = CompoundIds(c.low, c.high);
    ExpectHits(what.c_str(), r, c.hits);
    EXPECT_EQ(r.report, "");
  }
  // One step outside each end of the permitted range, 0 to 10'000'000.
  for (const auto& [low, high] : {std::pair{-1, 5}, {0, 10'000'001}})
    EXPECT_EQ(CompoundIds(low, high).rc, ErrBadArgument);
}

TEST_F(Searches, CompoundsByRegistryAndCasNumbers) {
  // Three kinds of outcome are kept apart: no hits and no report, no hits with a report for input
  // that makes no sense, and an error code for a registry number below -2. The check digit is the
  // weighted sum from the right, modulo 10: for 65-85 it is 5·1 + 8·2 + 5·3 + 6·4 = 60, hence the
  // 0 expected.
  const struct {
    int32_t registry;
    std::string cas;
    Ids hits;
    std::string report;
  } cases[] = {
      {17, "", {1}, ""},
      {99, "", {}, ""},
      {-1, "", {1, 2}, ""},              // every live compound with a number
      {-2, "", {}, "Registration number must be a positive number or *"},
      {0, "65-85-0", {1}, ""},
      {0, " 0065-85-0 ", {1}, ""},       // leading zeros
      {0, "65850", {1}, ""},
      {0, "64-17-5", {4}, ""},
      // A wrong check digit is another number, searched all the same.
      {0, "65-85-1", {}, "Check digit of 65-85-1 is wrong (0 expected)"},
      {0, "abc", {}, "Not a CAS registry number: abc"},
      {0, "0-00-0", {}, "Not a CAS registry number: 0-00-0"},
      {17, "64-19-7", {}, ""},           // criteria combine by AND
      {18, "64-19-7", {2}, ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.registry) + " " + c.cas;
    const Result r = CompoundIds(0, 0, c.registry, c.cas);
    ExpectHits(what.c_str(), r, c.hits);
    EXPECT_EQ(r.report, c.report) << what;
  }
  // The value -2 is reported to the user with EngineOk; anything lower is a wrong argument of the
  // caller.
  EXPECT_EQ(CompoundIds(0, 0, -3).rc, ErrBadArgument);
  // Mass and number together.
  ExpectHits("mass and CAS", CompoundIds(100000, 200000, 0, "64-17-5"), {});
  // Compound 4 weighs 46069, so the same CAS number matches with this range and not with the one
  // before.
  ExpectHits("mass and CAS", CompoundIds(40000, 50000, 0, "64-17-5"), {4});
}

TEST_F(Searches, RegistrationDatesAndClients) {
  // A date stands for its whole period, not for its first moment. Compound 3 was created at noon
  // on 2000/02/18, so ">2000/02/18" leaves it out and "<=2000/02/18" takes it in. Compounds 1 and
  // 2 lie one second apart on either side of the year 2000. Compound 6 has no date and is found by
  // none of them.
  const struct {
    std::string date;
    Ids hits;
  } dates[] = {
      {"2000", {2, 3, 4}},
      {"2000/02", {3, 4}},
      {"2000/02/18", {3}},
      {"2000/2/29", {4}},
      {"<2000/02/18", {1, 2}},
      {" < 2000/02/18 ", {1, 2}},
      {"<=2000/02/18", {1, 2, 3}},
      {">2000/02/18", {4, 5, 7, 9, 10}},
      {">=2000/02/18", {3, 4, 5, 7, 9, 10}},
      {">2000", {5, 7, 9, 10}},
      {"<2000", {1}},
      {"1999/12/31", {1}},
  };
  for (const auto& c : dates) {
    const Result r = CompoundIds(0, 0, 0, "", c.date);
    ExpectHits(c.date.c_str(), r, c.hits);
    EXPECT_EQ(r.report, "") << c.date;
  }
  // Refused are impossible days and months, other notations, a time of day, other operators and
  // incomplete dates. The call itself still succeeds; the explanation is in the report and repeats
  // the input.
  for (const std::string bad : {"2000/13", "2000/02/30", "18.02.2000", "2000/02/18 12:00", "=2000",
                                "<>2000", "20000", "2000/"}) {
    const Result r = CompoundIds(0, 0, 0, "", bad);
    EXPECT_EQ(r.rc, EngineOk) << bad;
    EXPECT_EQ(r.count, 0) << bad;
    EXPECT_EQ(r.report, "Date not understood: " + bad + " - use (</>) yyyy/mm/dd");
  }

  // The client is the user position the record shows: key 7 is user 4, and
  // the keys 4 and 9 have no user and show as themselves.
  const struct {
    int32_t client;
    Ids hits;
  } clients[] = {{1, {1, 2, 7, 9}}, {2, {3}}, {3, {}}, {4, {4, 10}}, {7, {}}, {9, {5}}};
  // Position 4 finds compound 4, created by key 7, and compound 10, whose key 4 has no user and so
  // counts as itself.
  for (const auto& c : clients)
    ExpectHits(std::to_string(c.client).c_str(), CompoundIds(0, 0, 0, "", "", c.client), c.hits);
  // Of client 1's compounds only 7 and 9 are later than the year 2000.
  ExpectHits("client and date", CompoundIds(0, 0, 0, "", ">2000", 1), {7, 9});
  EXPECT_EQ(CompoundIds(0, 0, 0, "", "", -1).rc, ErrBadArgument);
}

TEST_F(Searches, PropertiesAndReferencesByTheirNumbers) {
  // Property 4 agrees with property 1 in everything but the deleted mark, so it would join several
  // of these results if tombstones were not left out.
  const struct {
    const char* what;
    int32_t compound, reference;
    std::string date;
    int32_t client;
    Ids hits;
  } props[] = {
      {"of compound 1", 1, 0, "", 0, {1, 2}},      // not the tombstone 4
      {"citing reference 1", 0, 1, "", 0, {1, 3}},
      {"both", 1, 1, "", 0, {1}},
      {"no condition", 0, 0, "", 0, {}},
      {"date", 0, 0, "2000/02", 0, {1}},
      {"before a date", 0, 0, "<2000", 0, {3}},
      {"client 4", 0, 0, "", 4, {2}},
      {"compound and client", 1, 0, "", 1, {1}},
  };
  for (const auto& c : props) {
    const Result r = PropertyIds(c.compound, c.reference, c.date, c.client);
    ExpectHits(c.what, r, c.hits);
    EXPECT_EQ(r.report, "") << c.what;
  }
  // Negative ids are a wrong argument, unlike 0, which leaves the criterion out.
  EXPECT_EQ(PropertyIds(-1, 0).rc, ErrBadArgument);

  // A CAS-AN without its letter finds every letter of that number, but the number must be
  // complete: "101:34589" finds 1 and 2, not 3 with 345890, and "101:3458" finds none.
  const struct {
    int32_t registry;
    std::string casAn, date;
    int32_t client;
    Ids hits;
    std::string report;
  } refs[] = {
      {77, "", "", 0, {1}, ""},
      {-1, "", "", 0, {1, 2}, ""},
      {-2, "", "", 0, {}, "Registration number must be a positive number or *"},
      {0, "101:34589a", "", 0, {1}, ""},
      {0, "101:34589A", "", 0, {1}, ""},          // case-blind
      {0, " 101:34589b ", "", 0, {2}, ""},
      {0, "101:34589", "", 0, {1, 2}, ""},        // any check letter
      {0, "101:345890A", "", 0, {3}, ""},
      {0, "12:3", "", 0, {5}, ""},
      {0, "101:3458", "", 0, {}, ""},             // a shorter number is another one
      {0, "101-34589a", "", 0, {}, "Not a CAS abstract number: 101-34589a - use volume:number and letter"},
      {0, "101:34589ab", "", 0, {}, "Not a CAS abstract number: 101:34589ab - use volume:number and letter"},
      {0, "", "2001", 0, {2, 3}, ""},
      {0, "", "", 4, {2}, ""},
      {78, "101:34589", "", 0, {2}, ""},
  };
  // Cases with a report still expect EngineOk and an empty result, which ExpectHits checks along
  // with the others.
  for (const auto& c : refs) {
    const std::string what = std::to_string(c.registry) + " " + c.casAn + " " + c.date;
    const Result r = ReferenceIds(c.registry, c.casAn, c.date, c.client);
    ExpectHits(what.c_str(), r, c.hits);
    EXPECT_EQ(r.report, c.report) << what;
  }
}

// The level is set directly in the session, so one test can go through all levels without users
// and logins.
TEST_F(Searches, DateAndClientNeedMasterLevel) {
  // The level as a login below Master would leave it.
  Session* s = FindSession(mainClient);
  ASSERT_TRUE(s);
  const std::string refused = "Missing access rights\r\nMaster rights are required";
  // Date and client are refused at both levels, also where they stand beside a criterion that
  // would be allowed alone: no part of such a search is carried out.
  for (int32_t level : {LevelRead, LevelEdit}) {
    s->level = level;
    // The list is built completely before the loop starts, so all seven searches have run by the
    // first check. The message compared below is thus the one the last of them left.
    for (const Result& r : {CompoundIds(0, 0, 0, "", "2000"), CompoundIds(0, 0, 0, "", "", 1),
                            CompoundIds(1, 200000, 0, "", "2000"), PropertyIds(0, 0, "2000"),
                            PropertyIds(1, 0, "", 1), ReferenceIds(0, "", "2000"),
                            ReferenceIds(77, "", "", 1)}) {
      EXPECT_EQ(r.rc, ErrNotAllowed);
      EXPECT_EQ(r.count, 0);
      EXPECT_TRUE(r.hits.empty());
      EXPECT_EQ(r.report, refused);
      EXPECT_EQ(Message(mainClient), refused);
    }
    // Everything else is a Read search.
    ExpectHits("mass", CompoundIds(46069, 46069), {4});
    ExpectHits("CAS", CompoundIds(0, 0, 0, "64-17-5"), {4});
    ExpectHits("property", PropertyIds(2, 0), {3});
    ExpectHits("reference", ReferenceIds(77, ""), {1});
    ExpectHits("name", Names("benz"), {1, 3});
    ExpectHits("formula", Formula({{17, 1, 256}}), {5, 6});
  }

  // A protected session (no login yet) searches nothing at all.
  s->level = LevelProtected;
  EXPECT_EQ(Names("benz").rc, ErrNotAllowed);
  EXPECT_EQ(Formula({{17, 1, 256}}).rc, ErrNotAllowed);
  EXPECT_EQ(CompoundIds(46069, 46069).rc, ErrNotAllowed);
  EXPECT_EQ(ReferenceIds(77, "").rc, ErrNotAllowed);
  // Back to Master, so that the close and the calls after it do not fail for the level.
  s->level = LevelMaster;
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  // The session outlives its database: the error names the database, not the session, and comes
  // before any question of rights.
  EXPECT_EQ(Names("benz").rc, ErrNoDatabase);
  EXPECT_EQ(CompoundIds(0, 0, 0, "", "2000").rc, ErrNoDatabase);
}

TEST_F(Searches, ResultBitmapsAreOverwrittenAndGrown) {
  // A bitmap with old bits keeps its size and loses them; a small one grows.
  HitBitmap big(40, 0xFFFF), small;
  // Also set to a value no search returns, as in Result.
  int32_t count = -1;
  ASSERT_EQ(SEARCHCOMPBYNAME(count, big, "benz", mainClient), EngineOk);
  // 40 words are far more than the hits need, yet the caller's size is kept. All bits were set
  // before, so any word not cleared would add false hits.
  EXPECT_EQ(big.size(), 40u);
  EXPECT_EQ(Members(big), (Ids{1, 3}));
  ASSERT_EQ(SEARCHCOMPBYNAME(count, small, "water", mainClient), EngineOk);
  // The empty bitmap has to grow far enough for bit 10.
  EXPECT_EQ(Members(small), Ids{10});
  EXPECT_EQ(COUNTBITS(small), count);
}

// Every criterion of the number searches runs on an index of its table.
TEST_F(Searches, NumberSearchesRunOnIndexes) {
  using zt1::search::IdQuery;
  using zt1::search::RecordKind;
  // Each query carries a single criterion, so no other one can lend it an index.
  std::vector<std::pair<RecordKind, IdQuery>> queries;
  auto add = [&](RecordKind kind, auto set) {
    IdQuery q;
    set(q);
    queries.emplace_back(kind, q);
  };
  add(RecordKind::Compound, [](IdQuery& q) { q.massLow = 1, q.massHigh = 2; });
  add(RecordKind::Compound, [](IdQuery& q) { q.registry = 5; });
  add(RecordKind::Compound, [](IdQuery& q) { q.registry = -1; });
  add(RecordKind::Compound, [](IdQuery& q) { q.cas = 50000; });
  for (RecordKind kind : {RecordKind::Compound, RecordKind::Property, RecordKind::Reference}) {
    // A range with both ends, then one with only an upper end, since the two give different
    // conditions in the statement. Every kind of record is tried, as each has its own table and
    // indexes.
    add(kind, [](IdQuery& q) { q.date = zt1::search::StampRange{{{"2000", true}}, {{"2001", false}}}; });
    add(kind, [](IdQuery& q) { q.date = zt1::search::StampRange{{}, {{"2001", false}}}; });
    add(kind, [](IdQuery& q) { q.client = 3; });
  }
  add(RecordKind::Property, [](IdQuery& q) { q.compound = 1; });
  add(RecordKind::Property, [](IdQuery& q) { q.reference = 1; });
  add(RecordKind::Reference, [](IdQuery& q) { q.registry = -1; });
  add(RecordKind::Reference, [](IdQuery& q) { q.casAn = zt1::search::CasAnQuery{"101:3", 'a'}; });

  RawDb raw(db);
  for (const auto& [kind, q] : queries) {
    const std::string sql = zt1::search::IdStatement(kind, q);
    sqlite3_stmt* st = nullptr;
    // EXPLAIN QUERY PLAN only describes what SQLite would do; the search is not run, so its
    // parameters can stay unbound.
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr),
              SQLITE_OK)
        << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column 3 holds the description of a step. One that uses an index reads like "SEARCH
      // compound USING INDEX ...", a plain pass over the table like "SCAN compound", without the
      // word looked for.
      const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
      EXPECT_NE(detail.find("USING"), std::string::npos) << sql << "\n  " << detail;
    }
    sqlite3_finalize(st);
  }
}

// A clock that moves on by `step` every time it is read.
class SteppingClock {
 public:
  // The engine keeps a function that points to this object, so the object must stay where it is
  // while installed; the destructor puts the usual clock back. The first reading already gives one
  // step, not zero.
  explicit SteppingClock(std::chrono::milliseconds step) : step_(step) {
    SetLongCallClockForTests([this] { return now_ += step_; });
  }
  ~SteppingClock() { SetLongCallClockForTests({}); }

 private:
  LongCallClock::time_point now_{};
  std::chrono::milliseconds step_;
};

// A larger database for searches that must last long enough to be interrupted. The set-up calls
// that of RecordsFixture and passes over the one of Searches, so the ten fixture compounds are not
// in it and ids run from 1 to Many.
class SearchLongCalls : public Searches {
 public:
  static constexpr int32_t Many = 3000;
  void SetUp() override {
    RecordsFixture::SetUp();
    RawDb raw(db, true);
    raw.exec("BEGIN");
    for (int64_t n = 1; n <= Many; ++n) {
      const std::string name = "Compound " + std::to_string(n);
      // Masses go from 10 to 30000 in steps of 10, all within the range the mass search asks for.
      Put(raw, "INSERT INTO compound(id, mass_milli) VALUES (?1, ?2)", {n, n * 10});
      Put(raw, "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, 0, ?2, ?3)",
          {n, name, zt1::store::FoldUtf8(name)});
      // Carbon counts run from 1 to 10 in turn. A count of 3 belongs to the ids ending in 2, a
      // tenth of all, which is where Many / 10 comes from.
      Put(raw, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, 6, ?2)", {n, n % 10 + 1});
    }
    raw.exec("COMMIT");
  }
};

TEST_F(SearchLongCalls, StopReturnsThePartialHitsAndSaysSo) {
  // One search for each way through the data that can be stopped, with the number of hits it has
  // when left alone.
  const struct {
    const char* what;
    std::function<Result(Searches&)> run;
    int32_t all;
  } searches[] = {
      {"names by trigrams", [](Searches& f) { return f.Names("compound"); }, Many},
      {"short name part", [](Searches& f) { return f.Names("d"); }, Many},
      {"formula, one pass", [](Searches& f) { return f.Formula({{{6, 1, 256}}}); }, Many},
      {"formula, by the count index", [](Searches& f) { return f.Formula({{{6, 3, 3}}}); }, Many / 10},
      {"mass", [](Searches& f) { return f.CompoundIds(1, 10'000'000); }, Many},
  };
  for (const auto& s : searches) {
    // Every pass first removes the callbacks of the pass before, whose variables are gone, and
    // takes the full result as the measure for the stopped one.
    SCOPED_TRACE(s.what);
    // Without a Stop: everything, and the status is the count.
    ASSERT_EQ(CANCELSEARCHADDRESS({}, mainClient), EngineOk);
    Result whole = s.run(*this);
    EXPECT_EQ(whole.rc, EngineOk);
    EXPECT_EQ(whole.count, s.all);
    EXPECT_EQ(Status(), std::to_string(s.all));

    // Ten milliseconds pass with every reading, so the callbacks get their turns after a fixed
    // number of readings and not according to the speed of the machine. It lives for one pass
    // only, so the full search runs on the usual clock.
    SteppingClock clock(std::chrono::milliseconds(10));
    std::vector<std::string> seen;
    int pumps = 0;
    int32_t nested = 0;
    ProgressTarget t;
    t.progress = [&] { seen.push_back(Status()); };
    // On its second turn it tries another search, which has to be refused without disturbing the
    // one running, and then asks for the Stop.
    t.pump = [&] {
      if (++pumps == 2) {
        nested = Names("compound").rc;
        CANCELSEARCH(mainClient);
      }
    };
    ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
    const Result part = s.run(*this);
    EXPECT_EQ(part.rc, EngineOk);
    EXPECT_EQ(nested, ErrBusy) << "a second search while one runs";
    // Strictly between nothing and everything: the search has to keep what it had found and must
    // not run on to the end.
    EXPECT_GT(part.count, 0);
    EXPECT_LT(part.count, s.all);
    EXPECT_EQ(part.count, static_cast<int32_t>(part.hits.size()));
    EXPECT_EQ(Status(), std::to_string(part.count) + " (stopped)");
    ASSERT_FALSE(seen.empty());
    // While the search runs the status is a bare number; the words about the stop are added only
    // at its end.
    for (const std::string& text : seen)
      EXPECT_TRUE(!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) << text;
  }
}

// Freeing the client from inside the search's pump either ends the search
// (its database is gone) or is refused until the search returns; either
// way the search never touches a closed database.
TEST_F(SearchLongCalls, FreeingTheClientDuringASearch) {
  SteppingClock clock(std::chrono::milliseconds(10));
  // The client is freed from the second turn of the pump, that is, with the search still on the
  // stack.
  int pumps = 0;
  int32_t freed = 1;
  ProgressTarget t;
  t.pump = [&] {
    if (++pumps == 2) freed = FREECLIENT(mainClient);
  };
  ASSERT_EQ(CANCELSEARCHADDRESS(t, mainClient), EngineOk);
  const Result r = Names("compound");
  // Both outcomes are accepted, but each must be consistent: a freed client ends the search early
  // with ErrNoSession, a refused one leaves it to finish with every hit.
  if (freed == EngineOk) {
    EXPECT_EQ(r.rc, ErrNoSession);
    EXPECT_LT(r.count, Many);
  } else {
    EXPECT_EQ(freed, ErrBusy);
    EXPECT_EQ(r.rc, EngineOk);
    EXPECT_EQ(r.count, Many);
  }
}

}  // namespace
