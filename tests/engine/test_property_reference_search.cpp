// The property search by definition and content and the reference searches
// by field, year and type: the query grammars as tables on small databases
// (properties written underneath the engine with the engine's own value
// reader, references through the reference writer), refusals with their
// reasons, tombstones, and the plans SQLite makes of every statement.
#include <set>

#include "engine/engine.h"
#include "engine/engine_types.h"
#include "engine/search/property_search.h"
#include "engine/search/reference_search.h"
#include "engine/text/value_text.h"
#include "engine/store/fold.h"
#include "test_records_fixture.h"

namespace {

using Ids = std::vector<int32_t>;

// A definition record of the exchange layout.
std::string DefinitionRecord(int16_t id, int16_t dataType, int16_t parent, int16_t sortOrder,
                             const std::string& name, uint8_t flags = 0) {
  // Bytes that no line below sets stay zero. The record is always 128 bytes, whatever the name,
  // because both name fields have a fixed width of 20.
  std::string r(128, '\0');
  // Stores a 16-bit number with its low byte first, whatever the byte order of the machine. Id
  // 2001 is 0x07D1, so byte 8 becomes 0xD1 and byte 9 becomes 0x07.
  auto put16 = [&](size_t at, int16_t v) {
    r[at] = static_cast<char>(v & 0xFF);
    r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  r[0] = static_cast<char>(flags);
  put16(8, id);
  put16(10, dataType);
  put16(12, parent);
  put16(16, sortOrder);
  // The name is padded with spaces, not zeros, and anything past 20 characters is cut. "MP" gives
  // two letters and 18 spaces.
  for (size_t i = 0; i < 20; ++i) r[18 + i] = i < name.size() ? name[i] : ' ';
  for (size_t i = 0; i < 40; ++i) r[38 + i] = ' ';
  // The folded copy of the name fills the last 20 bytes, 108 to 127, padded and cut like the name
  // itself. A longer field would write past the end of the record.
  const std::string upper = zt1::store::FoldUpperLatin1(name);
  for (size_t i = 0; i < 20; ++i) r[108 + i] = i < upper.size() ? upper[i] : ' ';
  return r;
}

// One row of the definition table to overwrite. `position` picks the row, while `id` is what
// property entries and groups refer to. `parent` is the id of the definition a field belongs to,
// as 2005 (SD) is for SD.P1 and SD.P2, and 0 for one that stands alone.
struct FixtureDefinition {
  int position;
  int16_t id, dataType, parent, sortOrder;
  const char* name;
};

// Positions 25 on; the seed table holds COLOR at 16, COMMENT at 17, NMR at
// 19 and NMR.shift (value list) at 20.
const std::vector<FixtureDefinition> Definitions{
    {25, 2001, 3, 0, 0, "MP"},       {26, 2002, 2, 0, 0, "REMARK"},
    {27, 2003, 4, 0, 0, "TV"},       {28, 2004, 9, 0, 0, "MEASURED"},
    {29, 2005, 1, 0, 0, "SD"},       {30, 2006, 4, 2005, 1, "SD.P1"},
    {31, 2007, 3, 2005, 2, "SD.P2"},
};
// Searches select a definition by its position, not by its id: MP is 25 here although its entries
// carry 2001. PosContainerType and PosFree are positions the search must refuse as holding no
// property definition.
constexpr int16_t PosMp = 25, PosRemark = 26, PosTv = 27, PosDate = 28, PosSd = 29, PosP1 = 30,
                  PosP2 = 31, PosColor = 16, PosComment = 17, PosShift = 20, PosContainerType = 0,
                  PosFree = 40;

// A property to insert. `group` and the first member of each entry are definition ids, so they
// must match the ids in Definitions or those of the seed table.
struct FixtureProperty {
  int64_t id;
  int16_t group;
  std::vector<std::pair<int16_t, const char*>> entries;   // definition Id, UTF-8 value
  bool deleted = false;
};

// The ids are the expected hits of the tables below, so a changed value or a new row can change
// many cases. Tombstones 5 and 24 hold values that ">500" and "banana" would find if deleted
// properties were not left out. Property 17 has no SD.P1 and 18 has no SD.P2, which gives the
// "exist not" cases something to find.
const std::vector<FixtureProperty> Properties{
    {1, 2001, {{2001, "180.16"}}},
    {2, 2001, {{2001, "180.2"}}},
    {3, 2001, {{2001, "175-185"}}},
    {4, 2001, {{2001, "-6"}}},
    {5, 2001, {{2001, "500.5"}}, true},
    {6, 2001, {{2001, "700 K"}}},
    {7, 2002, {{2002, "Clear liquid, smells of Banana"}}},
    {8, 2002, {{2002, " banana "}}},
    {9, 2002, {{2002, "BaNaNa split"}}},
    {10, 2002, {{2002, "n"}, {22, "a note"}}},
    {11, 2003, {{2003, "4711 units"}}},
    {12, 2003, {{2003, "about 4711"}}},
    {13, 2004, {{2004, "1999/05/01"}}},
    {14, 2004, {{2004, "2000"}}},
    {15, 2004, {{2004, "1998/12/31 23:59"}}},
    {16, 2005, {{2006, "alpha"}, {2007, "12"}}},
    {17, 2005, {{2007, "15"}}},
    {18, 2005, {{2006, "Beta 3"}}},
    {19, 1100, {{1101, "7.26 12-15 128.0"}, {1102, "CDCl3"}}},
    {20, 1100, {{1101, "90 67.5"}, {22, "x"}}},
    {21, 2002, {{2002, "Stra\xC3\x9F" "e"}}},
    {22, 2002, {{2002, "100% pure_salt"}}},
    {23, 2002, {{2002, "\xCE\xB1-Pinene"}}},
    {24, 2002, {{2002, "banana"}}, true},
};

// The data type decides how ReadValue takes the text of an entry. Ids that Definitions does not
// list belong to the seed table: 22 and 1101 are named here, and the rest, such as 1102, count as
// type 2. A new entry with a seed definition of another type needs a case of its own.
int16_t DataTypeOf(int16_t id) {
  for (const FixtureDefinition& d : Definitions)
    if (d.id == id) return d.dataType;
  switch (id) {
    case 22: return 24;
    case 1101: return 25;
    default: return 2;
  }
}

class PropertySearch : public RecordsFixture {
 public:
  // The base class has to set up first, since `db` is used right after it. The rows then go
  // straight into the tables, so every column the searches read, the folded text and the number
  // and date bounds included, must be filled here by hand.
  void SetUp() override {
    RecordsFixture::SetUp();
    RawDb raw(db, true);
    raw.exec("BEGIN");
    for (const FixtureDefinition& d : Definitions) {
      sqlite3_stmt* st = nullptr;
      // This is an UPDATE, so the rows of positions 25 to 31 must already exist in the seeded
      // table.
      sqlite3_prepare_v2(raw.handle(), "UPDATE definition SET id = ?2, record = ?3 WHERE position = ?1",
                         -1, &st, nullptr);
      const std::string r = DefinitionRecord(d.id, d.dataType, d.parent, d.sortOrder, d.name);
      sqlite3_bind_int(st, 1, d.position);
      sqlite3_bind_int(st, 2, d.id);
      sqlite3_bind_blob(st, 3, r.data(), static_cast<int>(r.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(raw.handle());
      sqlite3_finalize(st);
    }
    for (const FixtureProperty& p : Properties) {
      // The property row goes in before its entries, which refer to it by the fixed id.
      raw.exec("INSERT INTO property(id, deleted, group_id) VALUES (" + std::to_string(p.id) + ", " +
               (p.deleted ? "1" : "0") + ", " + std::to_string(p.group) + ")");
      int position = 0;
      for (const auto& [definition, value] : p.entries) {
        zt1::text::IndexedValue v;
        std::string why;
        // A value the reader refuses ends SetUp with a fatal failure, and the test body does not
        // run on half the data.
        ASSERT_TRUE(zt1::text::ReadValue(DataTypeOf(definition), value, v, why)) << value << why;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw.handle(),
                           "INSERT INTO property_entry(property_id, position, definition_id, value, "
                           "value_fold, num_low, num_high, date_low, date_high) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                           -1, &st, nullptr);
        sqlite3_bind_int64(st, 1, p.id);
        // Entries are numbered from 0 within their property, in the order Properties lists them.
        sqlite3_bind_int(st, 2, position++);
        sqlite3_bind_int(st, 3, definition);
        sqlite3_bind_text(st, 4, value, -1, SQLITE_TRANSIENT);
        const std::string fold = zt1::store::FoldUtf8(value);
        sqlite3_bind_text(st, 5, fold.c_str(), -1, SQLITE_TRANSIENT);
        // Parameters left unbound are stored as NULL. "Beta 3" has no leading number, so its
        // bounds stay empty and no comparison of numbers can match it.
        if (v.number) {
          sqlite3_bind_double(st, 6, v.number->low);
          sqlite3_bind_double(st, 7, v.number->high);
        }
        // Both bounds are written under the one test of `dateLow`, which relies on the reader
        // setting `dateHigh` along with it.
        if (v.dateLow) {
          sqlite3_bind_int64(st, 8, *v.dateLow);
          sqlite3_bind_int64(st, 9, *v.dateHigh);
        }
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(raw.handle());
        sqlite3_finalize(st);
        // Read before the inserts into property_number, because each insert into a rowid table on
        // this connection changes the last rowid.
        const int64_t entry = sqlite3_last_insert_rowid(raw.handle());
        int k = 0;
        // Every item of a value list gets a row of its own, numbered from 0, so that a search can
        // match one item alone. "13" finds property 19 through its item 12-15. std::to_string
        // writes six decimals, so list bounds are rounded to that, unlike the bounds bound as
        // doubles above.
        for (const zt1::text::NumberRange& n : v.list)
          raw.exec("INSERT INTO property_number VALUES (" + std::to_string(entry) + ", " +
                   std::to_string(k++) + ", " + std::to_string(definition) + ", " +
                   std::to_string(n.low) + ", " + std::to_string(n.high) + ")");
      }
    }
    // SQLite rolls back a transaction still open when its connection closes, so without this the
    // searches would find none of these rows.
    raw.exec("COMMIT");
  }

  struct Result {
    int32_t rc = 0, count = 0;
    Ids ids;
    std::string message;
  };
  // Runs one search and gathers all it reports: return code, count, ids read back from the bitmap,
  // and the client's message. The message is fetched right after the call, before another call
  // could replace it.
  Result Search(int16_t selector, int32_t mode, const std::string& query) {
    Result r;
    // The bitmap starts with its bits set, so a search that leaves old bits standing shows up as
    // wrong ids. This matters most for refused queries, which must come back with no hits.
    HitBitmap hits(4, 0xFFFF);
    r.rc = SEARCHPROPBYDATA(r.count, hits, selector, query, mode, mainClient);
    r.ids = setRecords(hits, 1000);
    r.message = Message(mainClient);
    return r;
  }
};

// Number cases turn on the digits written. "180.2" stands for 180.15 to 180.25 and so finds
// 180.16, 180.2 and the range 175-185, while "180.20" stands for 180.195 to 180.205 and loses
// 180.16. Stored values are not widened this way: "180.16" does not find 180.2.
TEST_F(PropertySearch, ModesByQueryAsTable) {
  const struct {
    // A position in the definition table, or a negative value for a search across definitions: -1
    // looks in any text, -2 in any number, list items included. With -2, ">100" finds property 19
    // through 128.0 in its list.
    int16_t selector;
    // As the cases show, 1 and 2 ask whether an entry exists or not, 3 finds text inside a value
    // and 4 does so minding case. 5 and 6 compare the whole value, without and with case, ignoring
    // blanks around it: " banana " matches "banana". 8 compares numbers, 9 value lists and 10
    // dates.
    int32_t mode;
    const char* query;
    Ids expected;
  } cases[] = {
      // Values within half a unit of their last digit, ranges that contain them.
      {PosMp, 8, "180.16", {1, 3}},
      {PosMp, 8, "180", {1, 2, 3}},
      {PosMp, 8, " 180.2 ", {1, 2, 3}},
      {PosMp, 8, "180.20", {2, 3}},       // a written 0 is a digit
      {PosMp, 8, "-6", {4}},
      {PosMp, 8, "100-180.1", {3}},
      {PosMp, 8, "180.1-100", {3}},
      {PosMp, 8, ">500", {6}},          // the tombstone 500.5 is left out
      {PosMp, 8, "> 184", {3, 6}},
      {PosMp, 8, "<176", {3, 4}},
      {PosMp, 8, "<-6", {}},
      {PosMp, 8, "7e2", {6}},
      {PosP2, 8, "12-15", {16, 17}},
      {PosTv, 8, "4711", {11}},          // "about 4711" holds no leading value
      {-2, 8, ">100", {1, 2, 3, 6, 11, 19}},
      // Value lists: each number and range on its own.
      {PosShift, 9, "13", {19}},
      {PosShift, 9, "7.3", {19}},
      {PosShift, 9, "66", {}},
      {PosShift, 9, "12-15 90", {19, 20}},
      {PosShift, 9, "1 2  3", {}},
      // Dates: a truncated date is its whole period.
      {PosDate, 10, "1999", {13}},
      {PosDate, 10, "1999/05", {13}},
      {PosDate, 10, "1998/12/31", {15}},
      {PosDate, 10, "2000/02", {14}},
      {PosDate, 10, ">1999", {14}},
      {PosDate, 10, "<1999", {15}},
      {PosDate, 10, "< 1999/05/01 00:01", {13, 15}},
      // Texts: trigram index from three characters, instr() below.
      {PosRemark, 3, "banana", {7, 8, 9}},
      {PosRemark, 4, "banana", {8}},
      {PosRemark, 4, "Banana", {7}},
      {PosRemark, 5, "BANANA", {8}},
      {PosRemark, 6, "banana", {8}},
      {PosRemark, 6, "BANANA", {}},
      {PosRemark, 3, "na", {7, 8, 9}},
      {PosRemark, 4, "Na", {9}},
      {PosRemark, 5, "n", {10}},
      {PosRemark, 3, "STRASSE", {}},
      {PosRemark, 3, "stra\xDF" "e", {21}},         // Latin-1 at the boundary
      {PosRemark, 3, "&#945;-pin", {23}},
      {PosRemark, 3, "%", {22}},
      {PosRemark, 3, "_", {22}},
      {PosRemark, 3, "0% p", {22}},
      {-1, 3, "4711", {11, 12}},
      {-1, 5, "about 4711", {12}},
      {-1, 3, "note", {10}},                      // COMMENT is a long text
      {-1, 3, "cdcl", {19}},
      {PosP1, 3, "a", {16, 18}},
      // Exist and exist not, through the entries and the groups.
      {PosSd, 1, "", {16, 17, 18}},
      {PosSd, 2, "", {}},
      {PosP1, 1, "ignored", {16, 18}},
      {PosP1, 2, "", {17}},
      {PosP2, 2, "", {18}},
      {PosShift, 1, "", {19, 20}},
      {PosComment, 1, "", {10, 20}},
      {PosColor, 1, "", {}},
  };
  for (const auto& c : cases) {
    const Result r = Search(c.selector, c.mode, c.query);
    EXPECT_EQ(r.rc, EngineOk) << c.selector << " " << c.mode << " " << c.query << ": " << r.message;
    EXPECT_EQ(r.ids, c.expected) << c.selector << " mode " << c.mode << " \"" << c.query << "\"";
    // The reported count must agree with the bits set, since the two are separate outputs of the
    // call.
    EXPECT_EQ(r.count, static_cast<int32_t>(r.ids.size()));
  }
}

// "Exist not" normally stays within the definition's own group: for SD.P1 it gives 17 alone.
// COMMENT and COLOR may stand in any group, so for them it reaches every live property without
// such an entry.
TEST_F(PropertySearch, CommentAndColorStandInEveryGroup) {
  Ids live;
  for (const FixtureProperty& p : Properties)
    if (!p.deleted) live.push_back(static_cast<int32_t>(p.id));
  Ids withoutComment;
  // Properties 10 and 20 are the ones with an entry of definition 22, the comment. No property has
  // a color, so for COLOR the whole live list is expected.
  for (int32_t id : live)
    if (id != 10 && id != 20) withoutComment.push_back(id);
  EXPECT_EQ(Search(PosComment, 2, "").ids, withoutComment);
  EXPECT_EQ(Search(PosColor, 2, "").ids, live);
}

// A refusal has to show in four places: the return code, an empty bitmap, a count of 0 and a
// message containing the reason. Only a part of the message is compared, so the words around it
// may change.
TEST_F(PropertySearch, UnreadableQueriesGiveNoHitsAndTheReason) {
  const struct {
    int16_t selector;
    int32_t mode;
    std::string query;
    const char* reason;
  } cases[] = {
      {PosMp, 8, "abc", "is not a value"},
      {PosMp, 8, "5-", "is not a value"},
      {PosMp, 8, ">", "is not a value"},
      {PosMp, 8, ">5-6", "is not a value"},
      {PosMp, 8, "180.16 g", "is not a value"},
      {PosShift, 9, "12 x 15", "is not a list of values"},
      {PosDate, 10, "1999/13", "is not a date"},
      {PosDate, 10, "99", "is not a date"},
      {PosMp, 8, "  ", "Nothing to search for"},
      {PosRemark, 3, "", "Nothing to search for"},
      {PosRemark, 3, std::string(20001, 'a'), "longer than 20000"},
      {PosMp, 3, "1", "Mode 3 does not apply to MP"},
      {PosRemark, 10, "1999", "Mode 10 does not apply to REMARK"},
      {-1, 8, "1", "Mode 8 does not apply to any text"},
      {-2, 1, "", "Mode 1 does not apply to any value"},
      {PosShift, 8, "1", "Mode 8 does not apply to NMR.shift"},
      {PosRemark, 7, "a", "Mode 7 does not apply"},
      {PosContainerType, 1, "", "No property definition at position 0"},
      {PosFree, 1, "", "No property definition at position 40"},
      {999, 1, "", "No property definition at position 999"},
      {-3, 1, "", "No property definition at position -3"},
  };
  for (const auto& c : cases) {
    const Result r = Search(c.selector, c.mode, c.query);
    // The query is cut to 20 characters in the output because one case is 20001 characters long,
    // one past the limit.
    EXPECT_EQ(r.rc, ErrBadArgument) << c.query.substr(0, 20);
    EXPECT_TRUE(r.ids.empty());
    EXPECT_EQ(r.count, 0);
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.query.substr(0, 20) << ": " << r.message;
  }
}

TEST(PropertySearchModes, OfferedByDataType) {
  using zt1::search::ModesOfDataType;
  // The vectors are compared in order, so the sequence of the modes is part of what is checked.
  // Type 4 lists its number mode 8 ahead of the text modes, and type 77 is left with 1 and 2
  // alone.
  EXPECT_EQ(ModesOfDataType(-1), (std::vector<int32_t>{3, 4, 5, 6}));
  EXPECT_EQ(ModesOfDataType(-2), (std::vector<int32_t>{8}));
  EXPECT_EQ(ModesOfDataType(4), (std::vector<int32_t>{1, 2, 8, 3, 4, 5, 6}));
  EXPECT_EQ(ModesOfDataType(25), (std::vector<int32_t>{1, 2, 9}));
  EXPECT_EQ(ModesOfDataType(9), (std::vector<int32_t>{1, 2, 10}));
  EXPECT_EQ(ModesOfDataType(41), (std::vector<int32_t>{1, 2, 8}));
  EXPECT_EQ(ModesOfDataType(77), (std::vector<int32_t>{1, 2}));
}

// --- References -----------------------------------------------------------------

class ReferenceSearch : public RecordsFixture {
 public:
  void SetUp() override {
    RecordsFixture::SetUp();
    // The tables below count these texts from 1, so their order matters and a new one belongs at
    // the end, with the deletion below adjusted. Smith stands only as an editor in 6, 7 has no
    // year, volume or page, and 8 differs from 1 by a longer source and keyword.
    const char* texts[] = {
        "AU Smith, J. A.; Jones, B.\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\nPA 34-38\r\nPY 1979\r\n"
        "KW polymer; catalysis\r\nDT journal",
        "AU Smith, J.\r\nED Miller, K.\r\nSO Tetrahedron\r\nVO 5\r\nPA 101\r\nPY 1983\r\n"
        "KW polymers\r\nDT book",
        "AU Smithson, P.\r\nSO J. Org. Chem.\r\nVO 12\r\nPA 1-10\r\nPY 1978\r\nKW kinetics\r\n"
        "DT journal",
        "AU Jones, B.\r\nSO Angew. Chem.\r\nVO 101\r\nPA 200\r\nPY 1990\r\nKW catalysis\r\n"
        "DT patent",
        "AU M\xFCller, H.\r\nSO Chem. Ber.\r\nVO 3\r\nPA 5-9\r\nPY 2001\r\nKW Stra\xDF" "e\r\n"
        "DT thesis",
        "ED Smith, J. A.\r\nSO J. Am. Chem. Soc.\r\nVO 102\r\nPA 38\r\nPY 1980\r\nDT journal",
        "AU Nobody, N.\r\nSO Report Series\r\nDT report",
        "AU Jones, B.; Smith, J. A.\r\nSO J. Am. Chem. Soc. Commun.\r\nVO 101\r\nPA 34\r\n"
        "PY 1979\r\nKW polymer chemistry\r\nDT journal",
        "AU Smith, J. A.\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\nPA 34\r\nPY 1979\r\nKW polymer\r\n"
        "DT journal",
    };
    // Each registration must return -1, the value for a new reference here. The deletion by id 9
    // and the expected hits rely on ids being given out as 1, 2, 3 and so on.
    for (const char* t : texts) {
      int32_t id = 0, flags = -1;
      std::string answer;
      ASSERT_EQ(REGISTERREFERENCEMANUAL(id, t, answer, flags, 0, mainClient), -1)
          << t << ": " << answer;
    }
    // The last one is a tombstone that would match most queries.
    ASSERT_EQ(DELETEREFERENCE(9, mainClient), EngineOk) << Message(mainClient);
  }

  struct Result {
    int32_t rc = 0, count = 0;
    Ids ids;
    std::string message;
  };
  Result Field(int32_t field, const std::string& text) {
    Result r;
    // Filled with set bits like the bitmap of the property search, so that hits the search fails
    // to clear are noticed.
    HitBitmap hits(2, 0xFFFF);
    r.rc = SEARCHREFBYSOURCE(r.count, hits, field, text, mainClient);
    r.ids = setRecords(hits, 100);
    r.message = Message(mainClient);
    return r;
  }
  // `mask` has one bit for each document type, and -1 sets them all, which leaves the type open.
  Result Years(int16_t from, int16_t to, int32_t mask) {
    Result r;
    HitBitmap hits(2, 0xFFFF);
    r.rc = SEARCHREFBYYEAR(r.count, hits, from, to, mask, mainClient);
    r.ids = setRecords(hits, 100);
    r.message = Message(mainClient);
    return r;
  }
};

// Put on both sides of a text, this byte asks for the whole index form instead of a prefix.
// "polymer" as a keyword finds 1, 2 and 8, but between two of these only 1, since 2 has "polymers"
// and 8 "polymer chemistry".
const std::string X = "\x7F";

// Names and sources match without regard to case, punctuation or outer blanks. A source also
// matches from a word inside it, while a keyword does not. An exact page is the first page or the
// range as written: "38" finds 6 but not 1, whose pages are 34-38. In FieldTerms every word must
// begin some term of the reference, so "jones catal" leaves out 8, which has Jones but no
// catalysis.
TEST_F(ReferenceSearch, FieldsByTheirIndexForms) {
  using namespace zt1::search;
  const struct {
    int32_t field;
    std::string text;
    Ids expected;
  } cases[] = {
      {FieldAuthors, "smith", {1, 2, 3, 8}},        // a prefix of "smithson p" too
      {FieldAuthors, "Smith, J.", {1, 2, 8}},
      {FieldAuthors, "  smith j a ", {1, 8}},
      {FieldAuthors, "SMITH J", {1, 2, 8}},
      {FieldAuthors, X + "smith j" + X, {2}},
      {FieldAuthors, "m\xFCller", {5}},
      {FieldAuthors, "m&#252;ller, h.", {5}},
      {FieldAuthors, "miller", {}},
      {FieldEditors, "smith", {6}},
      {FieldEditors, "Miller, K.", {2}},
      {FieldKeywords, "polymer", {1, 2, 8}},
      {FieldKeywords, X + "polymer" + X, {1}},
      {FieldKeywords, "Catal", {1, 4}},
      {FieldKeywords, "stra\xDF" "e", {5}},
      {FieldKeywords, "strasse", {}},
      {FieldKeywords, "chemistry", {}},             // a prefix, not a word inside
      {FieldSource, "chem", {1, 3, 4, 5, 6, 8}},
      {FieldSource, "J. Am. Chem. Soc.", {1, 6, 8}},
      {FieldSource, X + "J. Am. Chem. Soc." + X, {1, 6}},
      {FieldSource, "am chem", {1, 6, 8}},
      {FieldSource, "%", {}},
      {FieldVolume, X + "101" + X, {1, 4, 8}},
      {FieldVolume, X + "1" + X, {}},
      {FieldVolume, "12", {3}},
      {FieldPage, X + "34" + X, {1, 8}},
      {FieldPage, X + "38" + X, {6}},
      {FieldPage, X + "34-38" + X, {1}},
      {FieldPage, X + "101" + X, {2}},
      {FieldTerms, "smi pol", {1, 2, 8}},
      {FieldTerms, "jones catal", {1, 4}},
      {FieldTerms, "101", {1, 2, 4, 8}},
      {FieldTerms, "Tetrahedron, 5", {2}},
      {FieldTerms, "report", {7}},
  };
  for (const auto& c : cases) {
    const Result r = Field(c.field, c.text);
    EXPECT_EQ(r.rc, EngineOk) << c.field << " " << c.text << ": " << r.message;
    EXPECT_EQ(r.ids, c.expected) << c.field << " \"" << c.text << "\"";
    EXPECT_EQ(r.count, static_cast<int32_t>(r.ids.size()));
  }
}

// A text may be refused as empty although it has characters: "-- ," holds no word, and two marks
// of X enclose nothing.
TEST_F(ReferenceSearch, RefusedFieldTexts) {
  using namespace zt1::search;
  const struct {
    int32_t field;
    std::string text;
    const char* reason;
  } cases[] = {
      {FieldAuthors, "", "Nothing to search for"},
      {FieldTerms, "   ", "Nothing to search for"},
      {FieldTerms, "-- ,", "Nothing to search for"},
      {FieldVolume, X + X, "Nothing to search for"},
      {FieldKeywords, std::string(2001, 'k'), "longer than 2000"},
      {2, "x", "Unknown reference field 2"},
      {-6, "x", "Unknown reference field -6"},
  };
  for (const auto& c : cases) {
    const Result r = Field(c.field, c.text);
    EXPECT_EQ(r.rc, ErrBadArgument) << c.field;
    EXPECT_TRUE(r.ids.empty());
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << c.field << ": " << r.message;
  }
}

TEST_F(ReferenceSearch, YearsAndTypes) {
  // The bit numbers follow the document types of the references above. Book | Patent is 2 + 8 = 10
  // and finds 2 and 4.
  constexpr int32_t Journal = 1 << 0, Book = 1 << 1, Patent = 1 << 3;
  const struct {
    // 0 for both years means no year condition, which is the one way reference 7 is found. Any
    // other pair demands a year, even one as wide as 1780 to 2030.
    int16_t from, to;
    int32_t mask;
    Ids expected;
  } cases[] = {
      {1979, 1979, -1, {1, 8}},
      {1978, 1983, -1, {1, 2, 3, 6, 8}},
      {1983, 1978, -1, {1, 2, 3, 6, 8}},          // swapped
      {1780, 1983, -1, {1, 2, 3, 6, 8}},
      {1990, 2030, -1, {4, 5}},
      {1780, 2030, -1, {1, 2, 3, 4, 5, 6, 8}},    // a year condition: 7 has no year
      {0, 0, -1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {0, 0, Journal, {1, 3, 6, 8}},
      {0, 0, Book | Patent, {2, 4}},
      {1978, 1983, Journal, {1, 3, 6, 8}},
      {1978, 1983, Book, {2}},
      {1978, 1983, 0, {}},
      {1800, 1900, -1, {}},
  };
  for (const auto& c : cases) {
    const Result r = Years(c.from, c.to, c.mask);
    EXPECT_EQ(r.rc, EngineOk) << r.message;
    EXPECT_EQ(r.ids, c.expected) << c.from << "-" << c.to << " mask " << c.mask;
  }
  // A negative year is refused, unlike years in the wrong order, which are swapped.
  EXPECT_EQ(Years(-1, 1990, -1).rc, ErrBadArgument);
}

// --- Plans -----------------------------------------------------------------------------

TEST_F(PropertySearch, EveryStatementRunsOnAnIndex) {
  // The statements come from the search code itself, so a new one is checked here once those two
  // functions list it.
  std::vector<std::string> statements = zt1::search::PropertySearchStatements();
  for (const std::string& s : zt1::search::ReferenceSearchStatements()) statements.push_back(s);
  RawDb raw(db);
  std::string plans;
  for (const std::string& sql : statements) {
    sqlite3_stmt* st = nullptr;
    // EXPLAIN QUERY PLAN only describes how the statement would run, so its parameters can stay
    // unbound. Preparing it also proves that the SQL fits the schema.
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &st, nullptr),
              SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(raw.handle());
    std::string plan;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Column 3 of a plan row is its readable text, such as "SEARCH ... USING INDEX ...".
      const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
      plan += detail + "\n";
      // A scan of the tombstones' partial index reads the tombstones only.
      const bool scan = detail.rfind("SCAN ", 0) == 0 && detail.find("VIRTUAL TABLE") == std::string::npos &&
                        detail.find("_tombstone") == std::string::npos;
      // SQLite also writes "SCAN" when it walks a whole index, so that fails here too. Virtual
      // tables are exempt because their lookups are reported as scans even when they use their own
      // index.
      EXPECT_FALSE(scan) << sql << "\n  " << detail;
    }
    sqlite3_finalize(st);
    plans += plan;
    // The inner loop of "exist not" goes through the candidate's entries,
    // not through every entry of the definition.
    if (sql.find("NOT EXISTS") != std::string::npos) {
      // This text appears in the plan when the lookup is bound by property_id alone.
      EXPECT_NE(plan.find("(property_id=?)"), std::string::npos) << sql << "\n" << plan;
    }
    // The searches that may find every record read their index alone.
    for (const char* head : {"SELECT e.property_id, e.num_low", "SELECT e.property_id, e.date_low",
                             "SELECT e.property_id FROM", "SELECT p.reference_id", "SELECT k.reference_id",
                             "SELECT id, doc_type"})
      if (sql.rfind(head, 0) == 0) {
        // A covering index holds every column the statement needs, so the table is not read for
        // each hit. Adding a column to one of these statements can break this until the index has
        // it too.
        EXPECT_NE(plan.find("COVERING INDEX"), std::string::npos) << sql << "\n" << plan;
      }
  }
  // The plans of all statements are searched together, so an index passes if at least one of them
  // uses it. An index that drops out of every plan fails here even though the searches still give
  // the right hits.
  for (const char* index :
       {"property_group", "property_entry_width", "property_number_width", "property_entry_num",
        "property_number_value", "property_entry_date", "reference_person_index",
        "reference_keyword_index", "reference_source", "reference_year", "reference_doc_type"})
    EXPECT_NE(plans.find(index), std::string::npos) << index << " unused:\n" << plans;
}

}  // namespace
