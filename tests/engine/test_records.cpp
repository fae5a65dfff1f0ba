// Record reads, labels, bit counting and extraction on a database made by
// importing a small SD file, with references and links added underneath.
#include <regex>

#include "engine/draw/drawing.h"
#include "engine/session/registry.h"
#include "engine/store/records.h"
#include "test_records_fixture.h"

namespace {

using namespace zt1::session;

// Each markup code is two bytes, 0x01 and a code byte. End closes Sub, Sup and Bold alike, so "C"
// + Sub + "2" + End + "O" is a C with a subscript 2 followed by a plain O.
const std::string Sub = "\x01\x88", Sup = "\x01\x89", End = "\x01\x80";
// In the expected texts NL stands between lines, never after the last one, and Tab parts a field's
// name from its value.
const std::string NL = "\x01\x0D", Tab = "\x01\x09", Bold = "\x01\x84";

class Records : public RecordsFixture {
 protected:
  // The base class sets up first because Import needs its session. A fatal failure here makes
  // GoogleTest skip the test body, so the tests can rely on the imported records being present.
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
  }
  // References written underneath the engine: #1 with every field, #2
  // deleted, #3 with nothing but its type.  Property 1 cites #1, property 2
  // the deleted #2.
  void AddReferences() {
    // Blocks that write pass true as the second argument. The connection is a local, so it is gone
    // before the engine reads the rows back.
    RawDb raw(db, true);
    // Document type 0 reads back as "journal" and 1 as "book". Only the created columns are
    // filled, which later shows what the "Updated:" line holds for a record that was not changed.
    raw.exec(
        "INSERT INTO reference(id, deleted, registry_no, cas_an, doc_type, year, volume, pages, "
        "source, created_at, created_by) VALUES "
        "(1, 0, 77, '101:34589a', 0, 1979, '101', '34-38', "
        "'Journal of the American Chemical Society', '2024-03-05 14:07:09', 1), "
        "(2, 1, NULL, NULL, 0, NULL, NULL, NULL, NULL, NULL, NULL), "
        "(3, 0, NULL, NULL, 1, NULL, NULL, NULL, NULL, NULL, NULL)");
    // Role 0 comes back as an author and role 5 as an editor, with position giving the order
    // within a role. Names are stored as UTF-8 (C3 BC for the umlaut), while the engine's texts
    // carry the single Latin-1 byte FC.
    raw.exec(
        "INSERT INTO reference_person(reference_id, role, position, name, index_form) VALUES "
        "(1, 0, 0, 'Smith, J. A.', 'smith j a'), (1, 0, 1, 'M\xC3\xBCller, B.', 'muller b'), "
        "(1, 5, 0, 'Editor, E.', 'editor e')");
    raw.exec(
        "INSERT INTO reference_keyword(reference_id, position, keyword, index_form) VALUES "
        "(1, 0, 'NMR', 'nmr'), (1, 1, 'ethanol', 'ethanol')");
    raw.exec("UPDATE property SET reference_id = 1 WHERE id = 1");
    raw.exec("UPDATE property SET reference_id = 2 WHERE id = 2");
  }
  // Returns the text, and passes label and return code on only when the caller gives a pointer.
  // The code is not checked here, so tests of failing reads can use the same helper.
  std::string Reference(int32_t n, int32_t flags, std::string* label = nullptr, int32_t* rc = nullptr) {
    std::string l, text;
    const int32_t r = GETSINGLEREFERENCE(n, l, text, flags, mainClient);
    if (label) *label = l;
    if (rc) *rc = r;
    return text;
  }
  // Lists the set bits in ascending order, so expected vectors must be sorted too. Record n is bit
  // n % 16 of word n / 16: 17 is bit 1 of word 1.
  static std::vector<int32_t> Members(const HitBitmap& bits) {
    std::vector<int32_t> out;
    for (size_t n = 0; n < bits.size() * 16; ++n)
      if (bits[n / 16] & (1u << (n % 16))) out.push_back(static_cast<int32_t>(n));
    return out;
  }
  // The inverse of Members. The bitmap has two words, so members must lie in 0 to 31; a larger one
  // would write past the end. {0, 2, 6, 17} gives the words 0x0045 and 0x0002.
  static HitBitmap Bits(const std::vector<int>& members) {
    HitBitmap b(2, 0);
    for (int n : members) b[static_cast<size_t>(n / 16)] |= static_cast<uint16_t>(1u << (n % 16));
    return b;
  }
};

TEST_F(Records, CompoundsReadBackAsImported) {
  // Mass is an integer in thousandths, 46069 for ethanol's 46.069. The CAS number is stored
  // without its hyphens, 64-17-5 as 64175, and 0 stands for a missing number.
  struct Case {
    int32_t n;
    std::string names, formula;
    int32_t mass, cas, registry;
    bool structure;
  };
  // Names are joined by 0x7F. The literals are split after it because a hex escape takes in all
  // hex digits that follow, and the E of "Ethyl" is one. A single charge shows only its sign, a
  // double one reads "+2".
  const std::vector<Case> cases{
      {1, "Ethanol\x7F" "Ethyl alcohol\x7F" "Alcohol", "C" + Sub + "2" + End + "H" + Sub + "6" + End + "O",
       46069, 64175, 0, true},
      {2, "Acetate", "C" + Sub + "2" + End + "H" + Sub + "3" + End + "O" + Sub + "2" + End + Sup + "-" + End,
       59044, 0, 4711, true},
      {3, "Calcium ion", "Ca" + Sup + "+2" + End, 40078, 0, 0, true},
      // No structure: formula and mass from the formula field.
      {4, "Water", "H" + Sub + "2" + End + "O", 18015, 0, 0, false},
      // A title line that is not UTF-8 was read as Latin-1.
      {5, "Aceton \xB0", "C" + Sub + "3" + End + "H" + Sub + "6" + End + "O", 58080, 0, 0, true},
  };
  for (const Case& c : cases) {
    const CompoundRead r = Compound(c.n);
    EXPECT_EQ(r.rc, EngineOk) << c.n;
    EXPECT_EQ(r.label, "#" + std::to_string(c.n));
    EXPECT_EQ(r.names, c.names) << c.n;
    EXPECT_EQ(r.formula, c.formula) << c.n;
    EXPECT_EQ(r.mass, c.mass) << c.n;
    EXPECT_EQ(r.cas, c.cas) << c.n;
    EXPECT_EQ(r.registry, c.registry) << c.n;
    // A stored structure is reported as kind 2 under the compound's own number; without one, both
    // values are 0.
    EXPECT_EQ(r.structureKind, c.structure ? 2 : 0) << c.n;
    EXPECT_EQ(r.structureNumber, c.structure ? c.n : 0) << c.n;
  }
  // The first property starts the chain that PropertyRead::next continues; 0 means the compound
  // has none.
  EXPECT_EQ(Compound(1).firstProperty, 1);
  EXPECT_EQ(Compound(2).firstProperty, 2);
  EXPECT_EQ(Compound(3).firstProperty, 0);
}

// The flags add up: 1 is the one-line table form, 2 the full form, 4 turns the full form into the
// edit form, 8 asks for the update lines and 16 puts the field path and 0x07 in front. So 26 is 2
// + 8 + 16.
TEST_F(Records, PropertyTextsInEveryForm) {
  // The SD group came first (position 25), then its fields in file order.
  const std::string full = Bold + "SD" + End + NL + "MP" + Tab + "-114 \xB0" "C" + NL +
                           "Comment_text" + Tab + "a clear liquid";
  // The time of the import differs from run to run, so only the shape of the two lines can be
  // tested.
  const std::regex update("Registered:\x01\x09\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d, client 1\x01\x0D"
                          "Updated:\x01\x09\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d, client 1");
  struct Case {
    int32_t flags;
    std::string text;
  };
  const std::vector<Case> cases{
      {1, "SD: MP -114 \xB0" "C; Comment_text a clear liquid"},
      {2, full},
      {6, "026 -114 \xB0" "C" + NL + "027 a clear liquid"},
      {14, "026 -114 \xB0" "C" + NL + "027 a clear liquid"},   // no update lines
      {18, "SD.MP\x07" + full},
      {17, "SD.MP\x07" "SD: MP -114 \xB0" "C; Comment_text a clear liquid"},
  };
  for (const Case& c : cases) {
    const PropertyRead p = Property(1, c.flags);
    EXPECT_EQ(p.rc, EngineOk) << c.flags;
    EXPECT_EQ(p.text, c.text) << c.flags;
  }
  for (int32_t flags : {10, 26}) {
    const std::string text = Property(1, flags).text;
    const std::string head = flags == 26 ? "SD.MP\x07" + full : full;
    // The 2 is the length of NL. This must be an ASSERT: substr below throws if the text is
    // shorter than head and NL. The regex then has to match the whole rest, so a trailing NL would
    // fail.
    ASSERT_EQ(text.substr(0, head.size() + 2), head + NL) << flags;
    EXPECT_TRUE(std::regex_match(text.substr(head.size() + 2), update)) << text;
  }
  const PropertyRead p = Property(1, 1);
  EXPECT_EQ(p.compound, 1);
  EXPECT_EQ(p.compoundLabel, "#1");
  // AddReferences was not called in this test, so the property cites nothing. Its next is 0
  // because property 2 belongs to compound 2.
  EXPECT_EQ(p.reference, 0);
  EXPECT_EQ(p.referenceLabel, "");
  EXPECT_EQ(p.next, 0);
  EXPECT_EQ(p.binaryKind, 0);
}

TEST_F(Records, NextPropertySkipsOtherCompoundsAndDeletedOnes) {
  {
    RawDb raw(db, true);
    // Compound 1 now owns 1, 3, 5 and 6. With 5 deleted the chain runs 1, 3, 6 and ends with 0.
    raw.exec("INSERT INTO property(id, compound_id, group_id) VALUES (3, 1, 1100), (4, 2, 1100), "
             "(5, 1, 1100), (6, 1, 1100)");
    raw.exec("UPDATE property SET deleted = 1 WHERE id = 5");
  }
  EXPECT_EQ(Property(1, 1).next, 3);
  EXPECT_EQ(Property(3, 1).next, 6) << "4 is another compound's, 5 is deleted";
  EXPECT_EQ(Property(6, 1).next, 0);
  EXPECT_EQ(Property(3, 1).text, "NMR: ") << "a property without entries";
}

// Both cases return ErrNotFound, but a deleted record still gives its label and the text
// "(deleted)", while a number that was never used leaves all texts empty.
TEST_F(Records, DeletedAndMissingRecordsReadAsNothing) {
  AddReferences();
  {
    RawDb raw(db, true);
    raw.exec("UPDATE compound SET deleted = 1 WHERE id = 3");
    raw.exec("UPDATE property SET deleted = 1 WHERE id = 2");
  }
  const CompoundRead deleted = Compound(3);
  EXPECT_EQ(deleted.rc, ErrNotFound);
  EXPECT_EQ(deleted.label, "#3");
  EXPECT_EQ(deleted.names, "(deleted)");
  EXPECT_EQ(deleted.formula, "");
  EXPECT_EQ(deleted.mass + deleted.cas + deleted.structureKind + deleted.structureNumber, 0);

  const PropertyRead gone = Property(2, 2);
  EXPECT_EQ(gone.rc, ErrNotFound);
  EXPECT_EQ(gone.text, "(deleted)");
  EXPECT_EQ(gone.compound + gone.reference + gone.next + gone.binaryKind, 0);

  std::string label;
  int32_t rc = 0;
  EXPECT_EQ(Reference(2, 1, &label, &rc), "(deleted)");
  EXPECT_EQ(rc, ErrNotFound);
  EXPECT_EQ(label, "#2");

  // 6 is the first number past the five compounds. Properties end at 2 and references at 3, so
  // those reads use 3 and 4 instead, which keeps each one just past its own table.
  for (int32_t n : {0, -1, 6, 1 << 30}) {
    const CompoundRead c = Compound(n);
    EXPECT_EQ(c.rc, ErrNotFound) << n;
    EXPECT_EQ(c.label + c.names + c.formula, "") << n;
    const PropertyRead p = Property(n == 6 ? 3 : n, 2);
    EXPECT_EQ(p.rc, ErrNotFound) << n;
    EXPECT_EQ(p.text, "") << n;
    EXPECT_EQ(Reference(n == 6 ? 4 : n, 2, &label, &rc), "") << n;
    EXPECT_EQ(rc, ErrNotFound) << n;
    EXPECT_EQ(label, "") << n;
  }
}

// Kind 1 is a structure sketch, kind 2 a picture and kind 4 a link to a compound. For the first
// two a full read creates a slot that the caller has to release; for a link the value is the
// compound number itself.
TEST_F(Records, BinaryItemsAreHandedOutByFullReadsOnly) {
  std::string reason;
  const auto drawing = zt1::draw::DrawingFromMolBlock(
      "\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n    1.5000    0.0000    0.0000 O   0  0\n"
      "  1  2  1  0\nM  END\n",
      &reason);
  ASSERT_TRUE(drawing) << reason;
  {
    RawDb raw(db, true);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                 "INSERT INTO property(id, compound_id, group_id, binary_kind, "
                                 "binary_value, binary_data) VALUES (?1, 1, 1100, ?2, ?3, ?4)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since data may be a temporary. The reset is
    // needed before the next call can bind again; bindings survive it, but all four are set anew
    // each time.
    auto add = [&](int id, int kind, int value, const std::string& data) {
      sqlite3_bind_int(st, 1, id);
      sqlite3_bind_int(st, 2, kind);
      sqlite3_bind_int(st, 3, value);
      sqlite3_bind_blob(st, 4, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_reset(st);
    };
    add(3, 1, 0, zt1::draw::SketchFromDrawing(*drawing));
    add(4, 2, 0, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    add(5, 4, 2, "");
    // The statement is finalized while its connection is still in scope, as SQLite will not close
    // a connection with open statements.
    sqlite3_finalize(st);
  }
  for (int32_t flags : {1, 17}) {
    for (int32_t n : {3, 4}) {
      const PropertyRead p = Property(n, flags);
      EXPECT_EQ(p.rc, EngineOk);
      EXPECT_EQ(p.binaryKind, n == 3 ? 1 : 2);
      EXPECT_EQ(p.binaryValue, 0) << "a table read hands out nothing (" << n << ", " << flags << ")";
    }
  }
  const PropertyRead structure = Property(3, 10);
  EXPECT_EQ(structure.binaryKind, 1);
  ASSERT_GT(structure.binaryValue, 0);
  const PropertyRead again = Property(3, 2);
  // The first slot has not been freed yet, so a repeated number would mean two owners of one
  // drawing.
  EXPECT_NE(again.binaryValue, structure.binaryValue) << "every full read hands out a new slot";
  int32_t atoms = 0, bonds = 0;
  // GETSTRUCTURECOUNTS takes no slot number; it counts the drawing that CALLDRAWING has just made
  // current, so the order matters. The two atoms and one bond are those of the MOL block above.
  ASSERT_EQ(CALLDRAWING(structure.binaryValue, 0, 0, 0, mainClient), EngineOk);
  ASSERT_EQ(GETSTRUCTURECOUNTS(atoms, bonds, mainClient), EngineOk);
  EXPECT_EQ(atoms, 2);
  EXPECT_EQ(bonds, 1);
  // Each full read needs its own release: two reads of property 3, two calls.
  EXPECT_EQ(FREEDRAWING(structure.binaryValue, mainClient), EngineOk);
  EXPECT_EQ(FREEDRAWING(again.binaryValue, mainClient), EngineOk);

  const PropertyRead picture = Property(4, 2);
  EXPECT_EQ(picture.binaryKind, 2);
  EXPECT_GT(picture.binaryValue, 0);
  // Pictures are released by a different call than drawings, and one that takes no client number.
  EXPECT_EQ(REMOVEMETAFILE(picture.binaryValue), EngineOk);

  const PropertyRead link = Property(5, 1);
  EXPECT_EQ(link.binaryKind, 4);
  EXPECT_EQ(link.binaryValue, 2) << "a compound link is its number, in every form";
}

TEST_F(Records, ReferenceTextsInEveryForm) {
  AddReferences();
  const std::string authors = "Smith, J. A.; M\xFCller, B.";
  EXPECT_EQ(Reference(1, 1), authors + "\x7FJournal of the American Chemical Society 101, 34-38 (1979)");
  // The last argument, 1, switches the table form to abbreviated journal titles. It stays on for
  // the rest of the test, yet the full and edit forms below still expect the full title.
  ASSERT_EQ(SETGRAPHICOPTIONS(10, 10, 1, mainClient), EngineOk);
  EXPECT_EQ(Reference(1, 1), authors + "\x7FJ. Am. Chem. Soc. 101, 34-38 (1979)");
  EXPECT_EQ(Reference(3, 1), "(no authors)") << "no second part, no separator";

  // Several names or keywords share one line, joined by "; ". Fields without a value leave out
  // their line, so #3 shrinks to its type alone.
  const std::string display = "Authors:" + Tab + authors + NL + "Editors:" + Tab + "Editor, E." + NL +
                              "Source:" + Tab + "Journal of the American Chemical Society" + NL +
                              "Volume:" + Tab + "101" + NL + "Pages:" + Tab + "34-38" + NL +
                              "Year:" + Tab + "1979" + NL + "Keywords:" + Tab + "NMR; ethanol" + NL +
                              "Type:" + Tab + "journal" + NL + "CAS-AN:" + Tab + "101:34589a" + NL +
                              "Reg. No.:" + Tab + "77";
  EXPECT_EQ(Reference(1, 2), display);
  // Seconds are cut off, 14:07:09 to 14:07. With no later change on record, the "Updated:" line
  // repeats the time and client of the registration.
  EXPECT_EQ(Reference(1, 10), display + NL + "Registered:" + Tab + "2024/03/05 14:07, client 1" + NL +
                                  "Updated:" + Tab + "2024/03/05 14:07, client 1");
  EXPECT_EQ(Reference(3, 2), "Type:" + Tab + "book");

  const std::string edit = Reference(1, 6);
  // Unlike the display form, each person and keyword has a line of its own, and a space instead of
  // Tab follows the tag.
  EXPECT_EQ(edit, "NO 77" + NL + "AU Smith, J. A." + NL + "AU M\xFCller, B." + NL + "ED Editor, E." + NL +
                      "SO Journal of the American Chemical Society" + NL + "VO 101" + NL +
                      "PA 34-38" + NL + "PY 1979" + NL + "KW NMR" + NL + "KW ethanol" + NL +
                      "DT journal" + NL + "AN 101:34589a");
  EXPECT_EQ(edit.find(Tab), std::string::npos) << "the edit form holds no tab";
  EXPECT_EQ(Reference(1, 14), edit) << "no update lines in the edit form";

  EXPECT_EQ(Property(1, 1).reference, 1);
  EXPECT_EQ(Property(1, 1).referenceLabel, "#1");
}

// A label may be a number, "#" and a number, a registry number in brackets, a CAS number or a
// whole name. Case and surrounding blanks don't matter.
TEST_F(Records, LabelsResolveEveryForm) {
  AddReferences();
  {
    RawDb raw(db, true);
    raw.exec("UPDATE compound SET deleted = 1 WHERE id = 4");
  }
  struct Case {
    std::string typed;
    int32_t compound;
  };
  // Those giving 0 include the deleted compound 4 by number and by name, "[1]" because no compound
  // has registry number 1, "ethyl" as only part of a name, and a number too large for 32 bits.
  const std::vector<Case> compounds{
      {"2", 2},          {" #3 ", 3},          {"[4711]", 2},     {"64-17-5", 1},
      {"ethyl ALCOHOL", 1}, {"  Alcohol\t", 1}, {"aceton \xB0", 5}, {"ACETON \xB0", 5},
      {"4", 0},          {"#4", 0},            {"Water", 0},      {"6", 0},
      {"[1]", 0},        {"64-17-6", 0},       {"", 0},           {"ethyl", 0},
      {"x'); DELETE FROM compound; --", 0},    {"#", 0},          {"99999999999", 0},
  };
  for (const Case& c : compounds) {
    // The call rewrites its argument, so it gets a copy. A hit turns the label into "#n"; a miss
    // leaves the typed text unchanged.
    std::string label = c.typed;
    EXPECT_EQ(LABELCOMPTOCURR(label, mainClient), c.compound) << c.typed;
    EXPECT_EQ(label, c.compound ? "#" + std::to_string(c.compound) : c.typed) << c.typed;
  }
  // The field called compound holds the reference number here. The CAS-AN is found although it was
  // stored with a small a; an author's name is no label.
  const std::vector<Case> references{
      {"1", 1}, {"#1", 1}, {"[77]", 1}, {"101:34589A", 1}, {"3", 3},
      {"2", 0}, {"#2", 0}, {"4", 0},    {"[78]", 0},       {"101:34589b", 0}, {"Smith", 0},
  };
  for (const Case& c : references) {
    std::string label = c.typed;
    EXPECT_EQ(LABELREFSTOCURR(label, mainClient), c.compound) << c.typed;
    EXPECT_EQ(label, c.compound ? "#" + std::to_string(c.compound) : c.typed) << c.typed;
  }
  RawDb raw(db);
  // Deleting only sets a flag, so compound 4 still counts among the five rows.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound"), 5) << "no text became SQL";
}

TEST_F(Records, CountBitsCountsTheWholeVector) {
  EXPECT_EQ(COUNTBITS({}), 0);
  EXPECT_EQ(COUNTBITS({0xFFFF}), 16);
  // One bit each from 1 and 0x8000, two from 3 and none from 0 make 4.
  EXPECT_EQ(COUNTBITS({1, 0x8000, 3, 0}), 4);
  // Two bits in each of 100000 words: the sum does not fit in 16 bits.
  EXPECT_EQ(COUNTBITS(HitBitmap(100000, 0x0101)), 200000);
}

TEST_F(Records, ExtractionJoinsLiveRecordsOnly) {
  AddReferences();
  struct Case {
    const char* name;
    // All six extractions share this signature, so one loop can run them through a pointer.
    int32_t (*call)(int32_t&, HitBitmap&, const HitBitmap&, int32_t);
    std::vector<int> source;
    std::vector<int32_t> result;
  };
  // References {1, 2, 3} give only compound 1: #1 is cited by property 1, #2 is deleted although
  // property 2 cites it, and #3 is cited by nothing. In the last case only 2 is a compound with a
  // property.
  const std::vector<Case> cases{
      {"compounds of properties", EXTRACTCOMPFROMPROP, {1, 2}, {1, 2}},
      {"compounds of references", EXTRACTCOMPFROMREF, {1, 2, 3}, {1}},
      {"properties of compounds", EXTRACTPROPFROMCOMP, {1, 3, 4}, {1}},
      {"properties of references", EXTRACTPROPFROMREF, {1, 2}, {1}},
      {"references of compounds", EXTRACTREFFROMCOMP, {1, 2}, {1}},
      {"references of properties", EXTRACTREFFROMPROP, {2}, {}},
      {"bit 0 and bits above the count", EXTRACTPROPFROMCOMP, {0, 2, 6, 17}, {2}},
  };
  for (const Case& c : cases) {
    // Starting at -1 shows that the count is written even when nothing is found.
    int32_t hits = -1;
    HitBitmap result(8, 0xFFFF);   // stale content is overwritten, the size kept
    ASSERT_EQ(c.call(hits, result, Bits(c.source), mainClient), EngineOk) << c.name;
    EXPECT_EQ(Members(result), c.result) << c.name;
    EXPECT_EQ(hits, static_cast<int32_t>(c.result.size())) << c.name;
    EXPECT_EQ(result.size(), 8u) << c.name;
  }
  // An all-ones source stands for every record; an empty result grows.
  int32_t hits = 0;
  HitBitmap result;
  ASSERT_EQ(EXTRACTCOMPFROMPROP(hits, result, HitBitmap(4, 0xFFFF), mainClient), EngineOk);
  EXPECT_EQ(Members(result), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(hits, 2);
  // 0xFFFE sets bits 1 to 15 and leaves bit 0 clear. Property 2 is among them, but its deleted
  // reference is left out.
  ASSERT_EQ(EXTRACTREFFROMPROP(hits, result, HitBitmap(1, 0xFFFE), mainClient), EngineOk);
  EXPECT_EQ(Members(result), (std::vector<int32_t>{1}));
}

// Uses a database with separate read, edit and master passwords. A wrong password still opens it,
// at LevelProtected, where the reads are refused.
TEST_F(Records, ReadsNeedReadLevel) {
  CLOSEDATABASEZT(mainClient);
  const fs::path locked = Path("locked.0zt");
  ASSERT_EQ(Create(locked, "r", "e", "m"), EngineOk);
  {
    // The records of the small file, imported at Master level.
    ASSERT_EQ(Open(locked, "(default)", "m").level, LevelMaster);
    // The import has to come before the reopening at Read level, so that the refusals below
    // concern records that exist.
    ASSERT_EQ(Import(SdFile("again.sdf", SmallSdf)), 7);
  }
  ASSERT_EQ(Open(locked, "(default)", "r").level, LevelRead);
  EXPECT_EQ(Compound(1).rc, EngineOk);
  EXPECT_EQ(Property(1, 2).rc, EngineOk);

  ASSERT_EQ(Open(locked, "(default)", "wrong").level, LevelProtected);
  const CompoundRead c = Compound(1);
  EXPECT_EQ(c.rc, ErrNotAllowed);
  EXPECT_EQ(c.names + c.label, "");
  EXPECT_EQ(Message(mainClient), "Missing access rights\r\nRead rights are required");
  EXPECT_EQ(Property(1, 1).rc, ErrNotAllowed);
  std::string label, text;
  EXPECT_EQ(GETSINGLEREFERENCE(1, label, text, 1, mainClient), ErrNotAllowed);
  label = "1";
  // The return value is a record number, so an error code could be mistaken for one; the refusal
  // looks the same as an unknown label.
  EXPECT_EQ(LABELCOMPTOCURR(label, mainClient), 0) << "a refusal is 0, never negative";
  EXPECT_EQ(LABELREFSTOCURR(label, mainClient), 0);
  int32_t hits = 0;
  HitBitmap result;
  EXPECT_EQ(EXTRACTPROPFROMCOMP(hits, result, Bits({1}), mainClient), ErrNotAllowed);
  EXPECT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), ErrNotAllowed) << "a stored structure is read at Read level";
  EXPECT_NE(Message(mainClient).find("Read rights"), std::string::npos) << Message(mainClient);

  // An unknown client number is told apart from missing rights.
  EXPECT_EQ(Compound(1, 424242).rc, ErrNoSession);
}

TEST_F(Records, StoredStructuresForTheDrawings) {
  // Goes to the store directly with the session's open database, below the exported calls and
  // their rights check.
  zt1::store::Database& open = *zt1::session::FindSession(mainClient)->database;
  std::string molblock, extras, reason;
  ASSERT_TRUE(zt1::store::ReadStructure(open, 1, molblock, extras, reason)) << reason;
  EXPECT_EQ(molblock.substr(0, 8), "Ethanol\n") << "the MOL block as read";
  EXPECT_NE(molblock.find("M  END"), std::string::npos);
  EXPECT_EQ(extras, "");
  // 4 has no structure, 0 and 9 are no compounds. molblock still holds the text of the read
  // before, so the empty result shows that a failed read clears it.
  for (int32_t n : {4, 0, 9}) {
    EXPECT_FALSE(zt1::store::ReadStructure(open, n, molblock, extras, reason)) << n;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(molblock, "");
  }
  {
    RawDb raw(db, true);
    raw.exec("UPDATE compound SET deleted = 1 WHERE id = 1");
  }
  // The flag was set through another connection, so the open database must see the change on its
  // next read.
  EXPECT_FALSE(zt1::store::ReadStructure(open, 1, molblock, extras, reason));
  EXPECT_NE(reason.find("deleted"), std::string::npos);
}

}  // namespace
