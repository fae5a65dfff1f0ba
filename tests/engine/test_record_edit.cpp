// Deleting records and redefining properties: the access levels, what a
// delete takes away (and what it leaves), refusals that change nothing, and
// the parameters and text replacement of REDEFINEPROPERTY.
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "engine/store/record_edit.h"
#include "test_records_fixture.h"

namespace {

using namespace zt1::session;

// One-atom compounds: the element and the compound's name.
struct Element {
  // Goes into the atom line of the record and so decides the formula of the compound.
  const char* symbol;
  // Becomes the title line of the record, from which the compound takes the name searched for
  // later.
  const char* name;
};
constexpr Element Elements[] = {
    {"C", "Methane"},   {"N", "Ammonia"},   {"O", "Water"},    {"S", "Sulfane"},
    {"P", "Phosphine"}, {"Cl", "Chlorane"}, {"Br", "Bromane"}, {"F", "Fluorane"},
    {"I", "Iodane"},    {"Si", "Silane"},   {"B", "Borane"},   {"Se", "Selane"},
    {"As", "Arsine"},
};
// Must equal the number of rows in Elements: FirstFile uses it as the bound of its index, and the
// expected counts are built on it.
constexpr int32_t CompoundCount = 13;

// Builds one SD record: title line, a V2000 block with one atom and no bonds, the data fields in
// the order given, and the closing "$$$$".
std::string Record(const char* title, const char* symbol,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
  // The formatted line is 70 characters long including its line feed, so 80 leaves room for the
  // terminator. "%-3s" pads the symbol to three columns, which keeps the columns behind it in
  // place for "C" and "Cl" alike.
  char atom[80];
  std::snprintf(atom, sizeof atom, "    0.0000    0.0000    0.0000 %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n",
                symbol);
  std::string r = std::string(title) + "\n  test\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n" + atom +
                  "M  END\n";
  // A blank line ends each data item, hence the two line feeds after the value.
  for (const auto& [name, value] : fields) r += ">  <" + name + ">\n" + value + "\n\n";
  return r + "$$$$\n";
}

// Compounds 1 to 13 (registry numbers 1001 to 1013), each with one property
// of the SD group: NOTE (text/value), COLOR (text) and a REFNO making
// references 1 (registry 501: compounds 1, 2, 4) and 2 (502: compound 3).
// A second file adds properties 14 and 15 to compounds 1 and 3.
std::string FirstFile() {
  std::string sdf;
  for (int i = 0; i < CompoundCount; ++i) {
    // The counter starts at 0, the compounds at 1: i = 0 gives registry number 1001 and the note
    // "10 mg in Äther", i = 12 gives 1013 and "22 mg in Äther". The umlauts are written as UTF-8
    // bytes.
    std::vector<std::pair<std::string, std::string>> fields{
        {"REGNO", std::to_string(1001 + i)},
        {"NOTE", std::to_string(10 + i) + " mg in \xC3\x84ther"},
        {"COLOR", i == 0 ? "colourless" : "pale \xC3\xA4therisch"},
    };
    // i = 2 is compound 3, the one that cites 502. Compounds 5 to 13 get no REFNO, so their
    // properties cite nothing.
    if (i < 4) fields.push_back({"REFNO", i == 2 ? "502" : "501"});
    sdf += Record(Elements[i].name, Elements[i].symbol, fields);
  }
  return sdf;
}

// The registry numbers repeat those of compounds 1 and 3, so the import adds a property to each
// and makes no new compound. These properties have no COLOR and no reference.
std::string SecondFile() {
  return Record("Methane", "C", {{"REGNO", "1001"}, {"NOTE", "second note"}}) +
         Record("Water", "O", {{"REGNO", "1003"}, {"NOTE", "water note"}});
}

// What every record reads back as, chain links left out (a delete changes
// the links around the records it takes away).
using Snapshot = std::map<std::string, std::string>;

// Starts each test from the two imported files, with persons, keywords and sources added to the
// references by SQL so that deletes have such rows to remove. Tests reach the data on two ways,
// through the engine's calls and through RawDb, which looks at the tables directly.
class RecordEdit : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GE(Import(SdFile("first.sdf", FirstFile())), 0) << Message(mainClient);
    ASSERT_GE(Import(SdFile("second.sdf", SecondFile())), 0) << Message(mainClient);
    // Positions 1, 2 and 3 hold the counts of compounds, properties and references; Take uses them
    // as its loop bounds. The numbers used throughout the tests rest on this result.
    ASSERT_EQ(Counts(mainClient), (std::vector<int32_t>{0, CompoundCount, 15, 2}));
    RawDb raw(db, true);
    raw.exec(
        "INSERT INTO reference_person(reference_id, role, position, name, index_form) VALUES "
        "(1, 0, 0, 'Smith, J.', 'smith j'), (2, 0, 0, 'Doe, A.', 'doe a'), "
        "(2, 5, 0, 'Editor, E.', 'editor e')");
    raw.exec(
        "INSERT INTO reference_keyword(reference_id, position, keyword, index_form) VALUES "
        "(1, 0, 'NMR', 'nmr'), (2, 0, 'ethanol', 'ethanol')");
    // The rows above were inserted by hand, so the search terms are set by hand to match them.
    raw.exec("UPDATE reference_terms_fts SET terms = 'smith nmr' WHERE rowid = 1");
    raw.exec("UPDATE reference_terms_fts SET terms = 'doe editor ethanol' WHERE rowid = 2");
    raw.exec("UPDATE reference SET source = 'J. Test', year = 1999 WHERE id IN (1, 2)");
    // The hook is held outside the fixture, so one left behind by another test would make every
    // edit here fail. TearDown clears it again, also when a test stops early at an ASSERT.
    zt1::store::SetEditHookForTests({});
  }
  void TearDown() override {
    zt1::store::SetEditHookForTests({});
    RecordsFixture::TearDown();
  }

  // Reads all numbers up to the counts, deleted ones included, since a delete leaves the counts as
  // they are. Two snapshots can then be compared as a whole, and a record missing or changed shows
  // up under its key.
  Snapshot Take(int32_t session = 0) {
    const int32_t s = session ? session : mainClient;
    Snapshot out;
    const std::vector<int32_t> counts = Counts(s);
    for (int32_t n = 1; n <= counts[1]; ++n) {
      const CompoundRead c = Compound(n, s);
      // The fields are joined in a fixed order with bars; the tests write out the same order by
      // hand for a deleted record, so a field added here has to be added there too.
      out["C" + std::to_string(n)] = std::to_string(c.rc) + "|" + c.label + "|" + c.names + "|" +
                                      c.formula + "|" + std::to_string(c.registry) + "|" +
                                      std::to_string(c.cas) + "|" + std::to_string(c.mass) + "|" +
                                      std::to_string(c.structureKind);
    }
    for (int32_t n = 1; n <= counts[2]; ++n)
      for (int32_t flags : {1, 2 | 8}) {
        const PropertyRead p = Property(n, flags, s);
        // The flags are part of the key: property 5 is kept as "P5/1" and "P5/10", the latter
        // because 2 | 8 is 10. Tests that erase or replace an entry must treat both.
        out["P" + std::to_string(n) + "/" + std::to_string(flags)] =
            std::to_string(p.rc) + "|" + std::to_string(p.compound) + "|" +
            std::to_string(p.reference) + "|" + p.text;
      }
    for (int32_t n = 1; n <= counts[3]; ++n)
      for (int32_t flags : {1, 2}) {
        std::string label, text;
        const int32_t rc = GETSINGLEREFERENCE(n, label, text, flags, s);
        // References follow the same pattern, as "R1/1" and "R1/2".
        out["R" + std::to_string(n) + "/" + std::to_string(flags)] =
            std::to_string(rc) + "|" + label + "|" + text;
      }
    return out;
  }

  // The live properties of a compound by walking its chain.
  std::vector<int32_t> Chain(int32_t compound) {
    // Collects the numbers in link order, starting at the compound's first property. The limit of
    // 100 in the loop lies far above the 15 properties of the fixture and ends the walk if the
    // links should run in a circle.
    std::vector<int32_t> out;
    for (int32_t p = Compound(compound).firstProperty; p > 0 && out.size() < 100;
         p = Property(p, 1).next)
      out.push_back(p);
    return out;
  }

  // Runs a search given as a function and returns the numbers of the bits set, in ascending order.
  // It also checks that the count reported by the engine agrees with the bitmap.
  std::vector<int32_t> Hits(const std::function<int32_t(int32_t&, HitBitmap&)>& search) {
    int32_t count = 0;
    // Four words of 16 bits hold the numbers 0 to 63, more than the 15 records of any kind here.
    HitBitmap hits(4, 0);
    EXPECT_EQ(search(count, hits), EngineOk) << Message(mainClient);
    std::vector<int32_t> out;
    for (size_t n = 0; n < hits.size() * 16; ++n)
      if (bitIsSet(hits, n)) out.push_back(static_cast<int32_t>(n));
    EXPECT_EQ(count, static_cast<int32_t>(out.size()));
    return out;
  }

  // Properties selected by compound and reference; callers pass 0 for the side they do not ask
  // about.
  std::vector<int32_t> PropertiesOf(int32_t compound, int32_t reference) {
    std::string report;
    return Hits([&](int32_t& count, HitBitmap& hits) {
      return SEARCHPROPBYID(count, hits, compound, reference, "", 0, report, mainClient);
    });
  }

  // Rows in the tables a delete empties, for a fault that must leave them.
  std::vector<int64_t> RowCounts() {
    RawDb raw(db);
    std::vector<int64_t> out;
    for (const char* table : {"compound_name", "compound_element", "structure", "property_entry",
                              "property_number", "reference_person", "reference_keyword",
                              "reference_terms_fts"})
      out.push_back(raw.integer(std::string("SELECT count(*) FROM ") + table));
    // Deleted records stay in these three tables as flagged rows, so a plain count would not
    // notice a delete; the live rows are counted instead.
    out.push_back(raw.integer("SELECT count(*) FROM compound WHERE deleted = 0"));
    out.push_back(raw.integer("SELECT count(*) FROM property WHERE deleted = 0"));
    out.push_back(raw.integer("SELECT count(*) FROM reference WHERE deleted = 0"));
    return out;
  }

  // The full-text indexes agree with the rows they index.
  void ExpectIndexesIntact() {
    // The check is given to SQLite as an INSERT into the index, which is why a writable connection
    // is needed although no row is added.
    RawDb raw(db, true);
    raw.exec("INSERT INTO compound_name_fts(compound_name_fts) VALUES ('integrity-check')");
    raw.exec("INSERT INTO property_text_fts(property_text_fts) VALUES ('integrity-check')");
  }

  // Returns value and leading number joined by a bar, such as "10 mg in Äther|10.0", with "null"
  // where no number is indexed and "(none)" where the property has no such entry.
  std::string Entry(int32_t property, const char* field) {
    RawDb raw(db);
    // The field name is compared as bytes at position 19 of the definition record. The cast
    // matters because SQLite never treats a text and a blob as equal. Only the length of the given
    // name is compared, so it works as a prefix.
    const auto v = raw.column(
        "SELECT e.value || '|' || coalesce(e.num_low, 'null') FROM property_entry e JOIN "
        "definition d ON d.id = e.definition_id WHERE e.property_id = " +
        std::to_string(property) + " AND substr(d.record, 19, " +
        std::to_string(std::strlen(field)) + ") = CAST('" + field + "' AS BLOB)");
    return v.empty() ? std::string("(none)") : v.front();
  }
};

// --- Access ---------------------------------------------------------------------

TEST_F(RecordEdit, EveryDeleteAndRedefineNeedsMasterOnTheMainDatabase) {
  {
    std::string copyright, info;
    int32_t attributes = 0;
    const PasswordChange read{PasswordChange::Set, "read1"}, edit{PasswordChange::Set, "edit1"},
        master{PasswordChange::Set, "master1"};
    ASSERT_EQ(PUTDATABASEATTRIBUTES(copyright, info, read, edit, master, attributes, mainClient),
              EngineOk)
        << Message(mainClient);
    // Closed and opened again so that the sessions below log in with the passwords just set.
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
  ASSERT_EQ(Open(db, "(default)", "master1").level, LevelMaster);
  const Snapshot before = Take();
  const int32_t other = GETSECONDARYUSERID(mainClient);
  ASSERT_GT(other, 0);

  using Call = std::function<int32_t(int32_t)>;
  // Each call would succeed at master level on the main database, as the end of the test shows for
  // the same kinds of call, so a refusal can only be due to the session.
  const std::vector<std::pair<const char*, Call>> calls{
      {"DELETECOMPOUND", [](int32_t s) { return DELETECOMPOUND(5, s); }},
      {"DELETEPROPERTY", [](int32_t s) { return DELETEPROPERTY(5, s); }},
      {"DELETEREFERENCE", [](int32_t s) { return DELETEREFERENCE(1, s); }},
      {"REDEFINEPROPERTY", [](int32_t s) { return REDEFINEPROPERTY(5, 6, -1, "", "", 0, s); }},
      {"REDEFINEPROPERTY replace",
       [](int32_t s) { return REDEFINEPROPERTY(5, -1, -1, "mg", "g", 1, s); }},
  };
  // The level is what Open is expected to grant, which is not the same as being allowed to delete.
  struct Level {
    const char* login;
    const char* password;
    int16_t kind;
    int32_t level;
  };
  // The first three rows lack the level. The last two reach master and are refused for the kind of
  // their session, so a check of the level alone would let them pass.
  const std::vector<Level> refused{
      {"(default)", "read1", 0, LevelRead},
      {"(default)", "edit1", 0, LevelEdit},
      {"edituser", "edit1", 0, LevelEdit},
      {"masteruser", "master1", 2, LevelMaster},   // a template session
      {"(default)", "master1", 3, LevelMaster},    // an import source
  };
  for (const Level& l : refused) {
    ASSERT_EQ(Open(db, l.login, l.password, l.kind, other).level, l.level) << l.login;
    for (const auto& [name, call] : calls) {
      EXPECT_EQ(call(other), ErrNotAllowed) << name << " " << l.login << " kind " << l.kind;
      EXPECT_NE(Message(other).find("Missing access rights"), std::string::npos) << name;
    }
    // The same second session serves all rows, so it has to be closed before the next Open. After
    // the last row it is left without a database, which the ErrNoDatabase check needs.
    ASSERT_EQ(CLOSEDATABASEZT(other), EngineOk);
  }
  // One comparison covers all 25 refused calls, five logins with five calls each.
  EXPECT_EQ(Take(), before);
  // No database at all.
  EXPECT_EQ(DELETECOMPOUND(5, other), ErrNoDatabase);
  // A number that is no session is told apart from a session without a database.
  EXPECT_EQ(DELETECOMPOUND(5, 987654), ErrNoSession);
  // The same calls at Master on the main database do their work.
  EXPECT_EQ(REDEFINEPROPERTY(5, 6, -1, "", "", 0, mainClient), 0) << Message(mainClient);
  // Property 5 was moved to compound 6 just before and is deleted from there; compound 7 and
  // reference 1 are untouched by the earlier steps.
  EXPECT_EQ(DELETEPROPERTY(5, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(DELETECOMPOUND(7, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(DELETEREFERENCE(1, mainClient), EngineOk) << Message(mainClient);
}

// --- Deleting ---------------------------------------------------------------------

TEST_F(RecordEdit, DeleteTakesTheRecordAndItsPropertiesAndLeavesEveryOtherRecord) {
  // One delete and the numbers of all records expected to go with it. Compound 1 takes its
  // properties 1 and 14; reference 1 takes the properties 1, 2 and 4 that cite it, but not their
  // compounds.
  struct Case {
    const char* call;
    int32_t number;
    std::vector<int32_t> compounds, properties, references;   // what goes
  };
  const std::vector<Case> cases{
      {"compound", 1, {1}, {1, 14}, {}},
      {"compound", 13, {13}, {13}, {}},
      {"property", 14, {}, {14}, {}},
      {"property", 2, {}, {2}, {}},
      {"reference", 1, {}, {1, 2, 4}, {1}},
      {"reference", 2, {}, {3}, {2}},
  };
  // The file is copied while the database is closed, and each case starts from this copy, so no
  // case sees the deletes of the one before.
  const fs::path pristine = Path("pristine.0zt");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  fs::copy_file(db, pristine);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.number));
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
    // Starts as the state before the delete and is then edited to what should be there afterwards.
    Snapshot expected = Take();
    // The compounds whose chains lose a property, with what should remain.
    std::map<int32_t, std::vector<int32_t>> chains;
    // Naming the key is enough to create an empty chain. Properties 1 and 14 lead to the same
    // compound and so to one entry; deleting reference 1 gives entries for compounds 1, 2 and 4.
    for (int32_t p : c.properties) chains[Property(p, 1).compound];
    // Has to run before the delete, while the old links can still be walked. The order is kept:
    // without property 14, the chain of compound 1 should be just property 1.
    for (auto& [compound, chain] : chains)
      for (int32_t p : Chain(compound))
        if (std::find(c.properties.begin(), c.properties.end(), p) == c.properties.end())
          chain.push_back(p);
    // Read beforehand, because a deleted compound reads back as "(deleted)". In cases that delete
    // no compound the name of compound 1 is fetched but not used.
    const std::string name = Compound(c.compounds.empty() ? 1 : c.compounds.front()).names;

    const std::string call = c.call;
    const int32_t rc = call == "compound"    ? DELETECOMPOUND(c.number, mainClient)
                       : call == "property" ? DELETEPROPERTY(c.number, mainClient)
                                            : DELETEREFERENCE(c.number, mainClient);
    ASSERT_EQ(rc, EngineOk) << Message(mainClient);

    // A deleted number still answers, with the not-found code, "#" and its number as the label,
    // and "(deleted)" in place of the content.
    for (int32_t n : c.compounds)
      expected["C" + std::to_string(n)] =
          std::to_string(ErrNotFound) + "|#" + std::to_string(n) + "|(deleted)||0|0|0|0";
    // Only the numbers listed in the case are replaced, so a property deleted by mistake would
    // differ from the snapshot.
    for (int32_t n : c.properties)
      for (int32_t flags : {1, 10})
        expected["P" + std::to_string(n) + "/" + std::to_string(flags)] =
            std::to_string(ErrNotFound) + "|0|0|(deleted)";
    for (int32_t n : c.references)
      for (int32_t flags : {1, 2})
        expected["R" + std::to_string(n) + "/" + std::to_string(flags)] =
            std::to_string(ErrNotFound) + "|#" + std::to_string(n) + "|(deleted)";
    // Numbers stay: the counts are unchanged, every other record is as it was.
    EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, CompoundCount, 15, 2}));
    EXPECT_EQ(Take(), expected);
    for (const auto& [compound, chain] : chains) {
      // A deleted compound has no chain to walk, so just the surviving ones are compared.
      // Snapshots leave the links out, which makes this the place where a broken link would be
      // noticed.
      if (std::find(c.compounds.begin(), c.compounds.end(), compound) == c.compounds.end()) {
        EXPECT_EQ(Chain(compound), chain) << "chain of compound " << compound;
      }
    }

    // No search or extraction finds what was deleted.
    for (int32_t n : c.compounds) {
      std::string report;
      const auto byName = Hits([&](int32_t& k, HitBitmap& h) {
        return SEARCHCOMPBYNAME(k, h, name, mainClient);
      });
      // Other compounds may match the name as well, so the test asks only that the deleted number
      // is absent.
      EXPECT_EQ(std::count(byName.begin(), byName.end(), n), 0) << name;
      const auto byRegistry = Hits([&](int32_t& k, HitBitmap& h) {
        return SEARCHCOMPBYID(k, h, 0, 0, -1, "", "", 0, report, mainClient);
      });
      EXPECT_EQ(std::count(byRegistry.begin(), byRegistry.end(), n), 0);
      // This query returns all live compounds, 13 less the deleted one, which also shows that no
      // other compound was lost from it.
      EXPECT_EQ(byRegistry.size(), static_cast<size_t>(CompoundCount - 1));
      const auto byMass = Hits([&](int32_t& k, HitBitmap& h) {
        return SEARCHCOMPBYID(k, h, 1, 1000000, 0, "", "", 0, report, mainClient);
      });
      EXPECT_EQ(std::count(byMass.begin(), byMass.end(), n), 0);
      FormulaBounds low{}, high{};
      low[0] = -1;
      const auto byFormula = Hits([&](int32_t& k, HitBitmap& h) {
        return SEARCHCOMPBYFORMULA(k, h, low, high, mainClient);
      });
      EXPECT_EQ(std::count(byFormula.begin(), byFormula.end(), n), 0);
      EXPECT_TRUE(PropertiesOf(n, 0).empty());
    }
    for (int32_t n : c.references) EXPECT_TRUE(PropertiesOf(0, n).empty());
    // All 64 bits are set, those of the deleted records too, so the extractions are asked about
    // deleted numbers and have to leave them out themselves.
    HitBitmap all(4, 0xFFFF);
    const auto compoundsWithProperties = Hits([&](int32_t& k, HitBitmap& h) {
      return EXTRACTCOMPFROMPROP(k, h, all, mainClient);
    });
    for (int32_t n : c.compounds)
      EXPECT_EQ(std::count(compoundsWithProperties.begin(), compoundsWithProperties.end(), n), 0);
    const auto liveProperties = Hits([&](int32_t& k, HitBitmap& h) {
      return EXTRACTPROPFROMCOMP(k, h, all, mainClient);
    });
    for (int32_t n : c.properties)
      EXPECT_EQ(std::count(liveProperties.begin(), liveProperties.end(), n), 0);
    const auto citedReferences = Hits([&](int32_t& k, HitBitmap& h) {
      return EXTRACTREFFROMPROP(k, h, all, mainClient);
    });
    for (int32_t n : c.references)
      EXPECT_EQ(std::count(citedReferences.begin(), citedReferences.end(), n), 0);

    // The tombstones hold their number and flag only; the index rows are gone.
    {
      RawDb raw(db);
      for (int32_t n : c.compounds) {
        const std::string id = std::to_string(n);
        // The row itself must remain, with its flag set and its contents emptied, because the
        // number stays taken.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM compound WHERE id = " + id +
                              " AND deleted = 1 AND registry_no IS NULL AND formula IS NULL "
                              "AND mass_milli IS NULL AND created_by IS NULL"), 1);
        for (const char* table : {"compound_name", "compound_element", "structure"})
          EXPECT_EQ(raw.integer(std::string("SELECT count(*) FROM ") + table +
                                " WHERE compound_id = " + id), 0) << table;
      }
      for (int32_t n : c.properties) {
        const std::string id = std::to_string(n);
        EXPECT_EQ(raw.integer("SELECT count(*) FROM property WHERE id = " + id +
                              " AND deleted = 1 AND compound_id IS NULL AND reference_id IS NULL"),
                  1);
        // The entries have no tombstone: the property keeps its row, its values are removed.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM property_entry WHERE property_id = " + id), 0);
      }
      for (int32_t n : c.references) {
        const std::string id = std::to_string(n);
        EXPECT_EQ(raw.integer("SELECT count(*) FROM reference WHERE id = " + id +
                              " AND deleted = 1 AND registry_no IS NULL AND source IS NULL"), 1);
        for (const char* table : {"reference_person", "reference_keyword"})
          EXPECT_EQ(raw.integer(std::string("SELECT count(*) FROM ") + table +
                                " WHERE reference_id = " + id), 0) << table;
        EXPECT_EQ(raw.integer("SELECT count(*) FROM reference_terms_fts WHERE rowid = " + id), 0);
      }
      // Number rows refer to an entry and not to a property, and the entries are gone by now. So
      // the whole table is searched for rows whose entry no longer exists.
      EXPECT_EQ(raw.integer("SELECT count(*) FROM property_number WHERE entry_id NOT IN "
                            "(SELECT entry_id FROM property_entry)"), 0);
    }
    ExpectIndexesIntact();
    // Closed at the end of each round, because the next one copies the pristine file over the
    // database.
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

TEST_F(RecordEdit, DeletedNamesAndTextsLeaveTheTextIndexes) {
  RawDb raw(db);
  // Counts the rows of an index that contain a word. The quotes make the word a plain search
  // string, so nothing in it is read as query syntax.
  auto matches = [&](const char* fts, const char* word) {
    return raw.integer(std::string("SELECT count(*) FROM ") + fts + " WHERE " + fts +
                       " MATCH '\"" + word + "\"'");
  };
  // Without this check and the next, a 0 after the deletes could also mean that the word was never
  // indexed.
  ASSERT_EQ(matches("compound_name_fts", "ammonia"), 1);
  ASSERT_EQ(matches("property_text_fts", "colourless"), 1);
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk) << Message(mainClient);
  ASSERT_EQ(DELETEPROPERTY(1, mainClient), EngineOk) << Message(mainClient);
  EXPECT_EQ(matches("compound_name_fts", "ammonia"), 0);
  EXPECT_EQ(matches("property_text_fts", "colourless"), 0);
  // The rows of other records stay in the index.
  EXPECT_EQ(matches("compound_name_fts", "water"), 1);
}

TEST_F(RecordEdit, ARefusedOrFailedDeleteChangesNothing) {
  const Snapshot before = Take();
  const std::vector<int64_t> rows = RowCounts();
  using Call = std::function<int32_t()>;
  // The first three calls delete record 1 of each kind; the last both unlinks a reference and
  // replaces text, so its rollback covers both halves of a redefinition.
  const std::vector<std::pair<const char*, Call>> calls{
      {"DELETECOMPOUND", [this] { return DELETECOMPOUND(1, mainClient); }},
      {"DELETEPROPERTY", [this] { return DELETEPROPERTY(1, mainClient); }},
      {"DELETEREFERENCE", [this] { return DELETEREFERENCE(1, mainClient); }},
      {"REDEFINEPROPERTY",
       [this] { return REDEFINEPROPERTY(1, 5, 0, "colourless", "blue", 1, mainClient); }},
  };
  // A failure inside the transaction, after every row was changed.
  zt1::store::SetEditHookForTests([] { throw std::runtime_error("the disk went away"); });
  for (const auto& [name, call] : calls) {
    // The exception does not leave the engine: the call returns an error code, and the text of the
    // exception becomes the session's message.
    EXPECT_EQ(call(), ErrFailed) << name;
    EXPECT_EQ(Message(mainClient), "the disk went away") << name;
  }
  // Cleared before the second half, whose refusals must come from the protection and not from this
  // hook.
  zt1::store::SetEditHookForTests({});
  EXPECT_EQ(Take(), before);
  // Adds to the snapshot what reading the records may not show, such as rows left over in or
  // missing from the index tables.
  EXPECT_EQ(RowCounts(), rows);

  // Records of a user the login's deny mask protects: compound 1 itself, the
  // property of compound 1 and a property citing reference 1.
  {
    RawDb raw(db, true);
    // Property 1 blocks the calls on itself and the delete of compound 1, which would take it
    // along; properties 1 and 4 both cite reference 1 and block its delete. For compound 5 it is
    // the compound's own row that is marked.
    raw.exec("UPDATE user_account SET deny_mask = 2 WHERE uid = 1");
    raw.exec("UPDATE property SET created_by = 2 WHERE id IN (1, 4)");
    raw.exec("UPDATE compound SET created_by = 2 WHERE id = 5");
  }
  // Taken after the marks were set by SQL, so these changes do not count as differences later.
  const Snapshot marked = Take();
  const std::vector<std::pair<const char*, Call>> protectedCalls{
      calls[0], calls[1], calls[2], calls[3],
      {"DELETECOMPOUND 5", [this] { return DELETECOMPOUND(5, mainClient); }},
  };
  for (const auto& [name, call] : protectedCalls) {
    EXPECT_EQ(call(), ErrNotAllowed) << name;
    EXPECT_EQ(Message(mainClient), "Records of user edituser are protected from you") << name;
  }
  // Records of other users stay open to it.
  EXPECT_EQ(DELETEPROPERTY(6, mainClient), EngineOk) << Message(mainClient);
  {
    RawDb raw(db, true);
    raw.exec("UPDATE user_account SET deny_mask = 0 WHERE uid = 1");
  }
  Snapshot expected = marked;
  expected["P6/1"] = std::to_string(ErrNotFound) + "|0|0|(deleted)";
  // Deleted properties read the same with both sets of flags. No other line changes, since the
  // snapshot holds no chain links.
  expected["P6/10"] = expected["P6/1"];
  EXPECT_EQ(Take(), expected);
}

TEST_F(RecordEdit, NumbersThatNameNoLiveRecordAreNotFound) {
  // Takes property 4 along, and deleting reference 2 takes property 3; both numbers are therefore
  // gone without having been deleted by name.
  ASSERT_EQ(DELETECOMPOUND(4, mainClient), EngineOk);
  ASSERT_EQ(DELETEPROPERTY(6, mainClient), EngineOk);
  ASSERT_EQ(DELETEREFERENCE(2, mainClient), EngineOk);
  const Snapshot before = Take();
  for (int32_t n : {0, -3, 4, CompoundCount + 1})
    EXPECT_EQ(DELETECOMPOUND(n, mainClient), ErrNotFound) << n;
  // 0 is no number, 4 went with its compound, 6 was deleted directly and 16 is one above the
  // highest of 15.
  for (int32_t n : {0, 4, 6, 16})
    EXPECT_EQ(DELETEPROPERTY(n, mainClient), ErrNotFound) << n;
  for (int32_t n : {0, 2, 3})
    EXPECT_EQ(DELETEREFERENCE(n, mainClient), ErrNotFound) << n;
  // The message belongs to the last call of the loop, the one for number 3.
  EXPECT_EQ(Message(mainClient), "No live reference #3");
  EXPECT_EQ(Take(), before);
}

// --- Redefining ---------------------------------------------------------------------

TEST_F(RecordEdit, RedefineMovesOnlyToLiveRecords) {
  // Property 13 goes with it. Both deletes are made before the pristine copy, so all cases below
  // start with them in place.
  ASSERT_EQ(DELETECOMPOUND(13, mainClient), EngineOk);
  ASSERT_EQ(DELETEPROPERTY(7, mainClient), EngineOk);
  // One call and what the property should hold afterwards. -1 leaves compound or reference as it
  // is; 0 removes the citation but is refused as a compound, since a property must belong to one.
  // A deleted property reads as 0 and 0.
  struct Case {
    int32_t property, compound, reference;
    int32_t rc;
    int32_t compoundAfter, referenceAfter;
  };
  // Property 1 belongs to compound 1 and cites reference 1.
  const std::vector<Case> cases{
      {1, 12, -1, 0, 12, 1},                          // "#12"
      {1, 0, -1, ErrNotFound, 1, 1},                  // "0"
      {1, CompoundCount + 1, -1, ErrNotFound, 1, 1},  // above the count
      {1, 13, -1, ErrNotFound, 1, 1},                 // a deleted compound
      {1, -1, 2, 0, 1, 2},
      {1, -1, 3, ErrNotFound, 1, 1},
      {1, -1, -5, ErrNotFound, 1, 1},
      {1, -1, 0, 0, 1, 0},                            // no citation any more
      {1, 3, 2, 0, 3, 2},                             // both at once
      {1, 3, 9, ErrNotFound, 1, 1},                   // neither when one fails
      {1, -1, -1, 0, 1, 1},                           // nothing to do
      {7, 2, -1, ErrNotFound, 0, 0},                  // a deleted property
  };
  const fs::path pristine = Path("pristine.0zt");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  fs::copy_file(db, pristine);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.property) + " to " + std::to_string(c.compound) + ", " +
                 std::to_string(c.reference));
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
    const Snapshot before = Take();
    const std::string text = Property(c.property, 2).text;
    EXPECT_EQ(REDEFINEPROPERTY(c.property, c.compound, c.reference, "", "", 0, mainClient), c.rc)
        << Message(mainClient);
    const PropertyRead after = Property(c.property, 2);
    EXPECT_EQ(after.compound, c.compoundAfter);
    EXPECT_EQ(after.reference, c.referenceAfter);
    EXPECT_EQ(after.text, text);
    // A refusal changes nothing; a move changes nothing but the property.
    Snapshot now = Take(), was = before;
    // After a move the moved property is left out of the comparison, since it is meant to differ.
    // After a refusal, or with nothing to do, it stays in and must be unchanged as well.
    if (c.rc == 0 && (c.compound != -1 || c.reference != -1))
      for (const char* flags : {"/1", "/10"}) {
        now.erase("P" + std::to_string(c.property) + flags);
        was.erase("P" + std::to_string(c.property) + flags);
      }
    EXPECT_EQ(now, was);
    if (c.rc == 0 && c.compound > 0) {
      const std::vector<int32_t> chain = Chain(c.compound);
      // Exactly once: the property must be linked into the new chain, and not twice.
      EXPECT_EQ(std::count(chain.begin(), chain.end(), c.property), 1);
      // The old compound keeps property 14 alone, so the moved one was also unlinked there.
      EXPECT_EQ(Chain(1), std::vector<int32_t>{14});
    }
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

TEST_F(RecordEdit, RedefineReplacesInTextFieldsAndReindexes) {
  // Property 1: NOTE "10 mg in Äther" (text/value), COLOR "colourless"
  // (text); property 2: NOTE "11 mg in Äther", COLOR "pale ätherisch".
  struct Case {
    // One replacement and the result expected in both fields. The code returned is the number of
    // replacements over all text fields, or a negative error: "\xE4THER" in property 2 counts one
    // in NOTE and one in COLOR, so 2.
    int32_t property;
    std::string oldText, newText;   // boundary texts (Latin-1)
    int32_t mode;
    int32_t rc;
    std::string note, color;        // UTF-8 values after, with the NOTE's number
  };
  // Ä as stored, in UTF-8. The search texts are passed in Latin-1, where the same letter is the
  // single byte \xC4.
  const std::string ae = "\xC3\x84";
  // Traced for "o" to "oo": the note has no o, "colourless" has two, so the count is 2 and the
  // colour becomes "cooloourless"; the o's put in are not searched again. Replacing "10" by "x"
  // leaves the note without a leading number, hence "null".
  const std::vector<Case> cases{
      // Case-blind with the Latin-1 folding: "äther" finds "Äther".
      {1, "\xE4ther", "Ether", 1, 1, "10 mg in Ether|10.0", "colourless"},
      {2, "\xE4THER", "oil", 1, 2, "11 mg in oil|11.0", "pale oilisch"},
      // Matching case: only the small "äther" of the colour.
      {2, "\xE4ther", "oil", 2, 1, "11 mg in " + ae + "ther|11.0", "pale oilisch"},
      {1, "\xC4ther", "oil", 2, 1, "10 mg in oil|10.0", "colourless"},
      // The new text contains the old one: replaced once, not again.
      {1, "mg", "mg/mg", 1, 1, "10 mg/mg in " + ae + "ther|10.0", "colourless"},
      {1, "o", "oo", 1, 2, "10 mg in " + ae + "ther|10.0", "cooloourless"},
      // Equal texts change nothing but count.
      {1, "MG", "mg", 2, 0, "10 mg in " + ae + "ther|10.0", "colourless"},
      {1, "mg", "mg", 1, 1, "10 mg in " + ae + "ther|10.0", "colourless"},
      // A leading number that goes or changes is indexed anew.
      {1, "10", "x", 1, 1, "x mg in " + ae + "ther|null", "colourless"},
      {1, "10", "25.5", 1, 1, "25.5 mg in " + ae + "ther|25.5", "colourless"},
      // Characters outside Latin-1 arrive as numeric references.
      {1, "colourless", "&#945;-blue", 1, 1, "10 mg in " + ae + "ther|10.0",
       "\xCE\xB1-blue"},
      {1, "nothing", "x", 1, 0, "10 mg in " + ae + "ther|10.0", "colourless"},
      // Refusals leave the property as it was.
      {1, "colourless", std::string(2001, 'x'), 1, ErrBadArgument,
       "10 mg in " + ae + "ther|10.0", "colourless"},
      {1, "colourless", "  ", 1, ErrBadArgument, "10 mg in " + ae + "ther|10.0", "colourless"},
      {1, "", "x", 1, ErrBadArgument, "10 mg in " + ae + "ther|10.0", "colourless"},
      {1, "mg", "g", 3, ErrBadArgument, "10 mg in " + ae + "ther|10.0", "colourless"},
  };
  const fs::path pristine = Path("pristine.0zt");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  fs::copy_file(db, pristine);
  for (const Case& c : cases) {
    // The new text is cut to 20 characters because one case passes 2001 of them.
    SCOPED_TRACE(c.oldText + " -> " + c.newText.substr(0, 20) + " mode " + std::to_string(c.mode));
    fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
    ASSERT_EQ(Open(db, "(default)", "").level, LevelMaster);
    Snapshot expected = Take();
    EXPECT_EQ(REDEFINEPROPERTY(c.property, -1, -1, c.oldText, c.newText, c.mode, mainClient), c.rc)
        << Message(mainClient);
    // Kept at once, since the calls that follow work on the same session and might replace the
    // message.
    const std::string message = Message(mainClient);
    EXPECT_EQ(Entry(c.property, "SD.NOTE"), c.note);
    // The cases give the colour without a number, so the part from the bar on is cut off.
    EXPECT_EQ(Entry(c.property, "COLOR").substr(0, Entry(c.property, "COLOR").find('|')), c.color);
    // The property keeps its number, compound and reference.
    const PropertyRead p = Property(c.property, 1);
    // Holds because properties 1 and 2 belong to the compounds of the same number.
    EXPECT_EQ(p.compound, c.property);
    // Nothing else changes; a refusal leaves the property itself alone too.
    Snapshot now = Take();
    // A count of 0 or more leaves the property out of the comparison, as its fields were checked
    // above; an error code keeps it in.
    if (c.rc >= 0)
      for (const char* flags : {"/1", "/10"}) {
        now.erase("P" + std::to_string(c.property) + flags);
        expected.erase("P" + std::to_string(c.property) + flags);
      }
    EXPECT_EQ(now, expected);
    // Picks the two refusals caused by the value that would result, one too long and one blank.
    // Their message names property and field, whereas a bad mode or an empty search text belongs
    // to no field.
    if (c.rc == ErrBadArgument && c.mode == 1 && !c.oldText.empty()) {
      EXPECT_NE(message.find("Property #1, COLOR: "), std::string::npos) << message;
    }
    ExpectIndexesIntact();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

TEST_F(RecordEdit, ReplacedTextsAreFoundByTheirNewWords) {
  RawDb raw(db);
  auto matches = [&](const std::string& word) {
    return raw.integer("SELECT count(*) FROM property_text_fts WHERE property_text_fts MATCH '\"" +
                       word + "\"'");
  };
  // Shows that the word is indexed to begin with, so the 0 after the replacement means something.
  ASSERT_EQ(matches("colourless"), 1);
  // Mode 1 ignores case, so the capitals find "colourless"; the result 1 is the number of
  // replacements.
  EXPECT_EQ(REDEFINEPROPERTY(1, -1, -1, "COLOURLESS", "Turquoise", 1, mainClient), 1)
      << Message(mainClient);
  EXPECT_EQ(matches("colourless"), 0);
  EXPECT_EQ(matches("turquoise"), 1);
  // The text keeps the capital letter as given, although the index finds it in small letters.
  EXPECT_NE(Property(1, 1).text.find("Turquoise"), std::string::npos);
}

// Tests the replacement on its own, without a database. Here all three texts are UTF-8, unlike the
// Latin-1 texts that REDEFINEPROPERTY takes.
TEST(ReplaceText, FoldsLatin1AndNeverRescansWhatItPutIn) {
  struct Case {
    std::string value, oldText, newText;
    bool matchCase;
    std::string result;
    int32_t count;
  };
  // In "aaa" the first "aa" is replaced and the search goes on behind it, leaving one a: "ba" with
  // count 1. "abab" gives "abababab" with count 2, as the inserted text is skipped. An empty
  // search text matches nothing. Literals such as "\xC3\x9F" "e" are split so that the e is not
  // read as a hex digit.
  const std::vector<Case> cases{
      {"12 mg in \xC3\x84ther", "\xC3\xA4ther", "Ether", false, "12 mg in Ether", 1},
      {"\xC3\x84\xC3\x96\xC3\x9C \xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\xA4\xC3\xB6\xC3\xBC", "x", false,
       "x x", 2},
      {"\xC3\x84ther", "\xC3\xA4ther", "x", true, "\xC3\x84ther", 0},
      {"Stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "x", false, "x", 1},          // ß is kept
      {"Strasse", "STRA\xC3\x9F" "E", "x", false, "Strasse", 0},
      {"\xC3\x97\xC3\xB7", "\xC3\xB7", "/", false, "\xC3\x97/", 1},          // × and ÷ stay apart
      {"aaa", "aa", "b", true, "ba", 1},                                     // no overlaps
      {"ol", "ol", "ool", true, "ool", 1},
      {"abab", "ab", "abab", false, "abababab", 2},
      {"abc", "", "x", false, "abc", 0},
      {"ab", "abc", "x", false, "ab", 0},
      {"\xCE\x91\xCE\xB1", "\xCE\xB1", "a", false, "\xCE\x91" "a", 1},       // no folding beyond Latin-1
  };
  for (const Case& c : cases) {
    // ReplaceText changes its first argument in place and returns the count, so it works on a copy
    // of the constant case.
    std::string value = c.value;
    EXPECT_EQ(zt1::store::ReplaceText(value, c.oldText, c.newText, c.matchCase), c.count) << c.value;
    EXPECT_EQ(value, c.result) << c.value;
  }
}

}  // namespace
