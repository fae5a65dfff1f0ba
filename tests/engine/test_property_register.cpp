// Registering properties from the editor's stored text: values checked by
// their field types, names resolved within the group, the binary item copied
// or linked, warnings, stamps, usage counts, and the clipboard picture.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "engine/engine.h"
#include "engine/engine_types.h"
#include "engine/draw/drawing.h"
#include "engine/session/slots.h"

#include "test_records_fixture.h"

namespace {

// Low bit of the flags handed to Register. Together with a warning's own bit it lets the store go
// through in spite of that warning; 1 | (1 << 12), for example, accepts warning 12.
constexpr int32_t Confirmed = 1;

// Fills a fixed-width field: text longer than the array is cut, shorter text is padded with
// blanks, and no terminator is written. "T" in a field of four becomes "T" and three blanks.
void Put(auto& array, const std::string& text) {
  for (size_t i = 0; i < array.size(); ++i) array[i] = i < text.size() ? text[i] : ' ';
}

// Undoes the padding of Put, so names can be compared as plain strings. Blanks inside a name stay;
// a field of blanks alone gives an empty string.
std::string Field(const auto& array) {
  std::string s(array.begin(), array.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Outcome of one registration. As the tests read rc, -1 means stored, -2 a warning waiting for
// confirmation and -3 refused; text then carries the reason, and flags the bits of the warning
// raised.
struct Answer {
  int32_t rc = 0, id = 0, flags = 0;
  std::string text;
};

class PropertyRegister : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
    // Register cites reference 1 unless told otherwise, so a reference is stored before any test
    // registers a property.
    int32_t r = 0, flags = 0;
    std::string answer;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(r, "AU Smith, J.\r\nSO J. Test\r\nPY 2001\r\n", answer,
                                      flags, 0, mainClient),
              -1)
        << answer;
    // A container of every value type, and one group per binary kind.
    std::vector<PropertyDefinition> table;
    ASSERT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), EngineOk);
    // Shared by the add calls below and only ever moved forward, so each new definition takes the
    // next free slot of the table.
    size_t next = 0;
    // Claims the next slot whose Id is 15, the mark of an unused one, and returns the new Id so
    // that later calls can name it as their parent. Parent 0 makes a top-level group with sort
    // order 0; fields of a group get 1.
    auto add = [&](const std::string& name, int16_t type, int16_t parent) -> int16_t {
      while (table[next].Id != 15) ++next;
      PropertyDefinition& d = table[next];
      // The Id is derived from the slot, so two added definitions cannot share one: slot 20 gives
      // 10021.
      d.Id = static_cast<int16_t>(10000 + next + 1);
      d.DataType = type;
      d.ParentId = parent;
      d.SortOrder = parent ? 1 : 0;
      Put(d.Name, name);
      ++next;
      return d.Id;
    };
    // The Id returned here is the ParentId of all the T fields that follow; that link, next to the
    // "T." in the name, puts them into the group.
    const int16_t t = add("T", 1, 0);
    for (const auto& [name, type] : std::vector<std::pair<std::string, int16_t>>{
             {"T.text", 2}, {"T.value", 3}, {"T.tv", 4}, {"T.range", 5}, {"T.date", 9},
             {"T.long", 24}, {"T.list", 25}, {"T.temp", 40}, {"T.press", 41}, {"T.unit", 42}})
      add(name, type, t);
    // A binary type without a parent is group and field in one: its text entry is "Structure"
    // itself. Pic shows the other form, a container whose image is one field beside a title.
    add("Structure", 10, 0);
    const int16_t pic = add("Pic", 1, 0);
    add("Pic.title", 2, pic);
    add("Pic.image", 6, pic);
    add("Graph", 11, 0);
    add("GC", 7, 0);
    add("Ref", 8, 0);
    add("Melting", 40, 0);
    ASSERT_EQ(SETPROPERTYDEFINITIONS(table, mainClient), EngineOk) << Message(mainClient);
    // Read back after storing, so that Position and EditEntry work with the slots the engine
    // reports and not with the local table edited above.
    ASSERT_EQ(GETPROPERTYDEFINITIONS(definitions, mainClient), EngineOk);
    const std::vector<int32_t> counts = Counts(mainClient);
    properties = counts[2];
  }

  // Registers with defaults that suit most tests: a new property (target 0) of compound 1 citing
  // reference 1, no binary item, no stamp. Session 0 stands for the main client.
  Answer Register(int32_t target, const std::string& text, int16_t kind = 0, int32_t value = 0,
                  int32_t flags = 0, int64_t stamp = 0, int32_t compound = 1,
                  int32_t reference = 1, int32_t session = 0) {
    Answer a;
    // The engine takes id and flags by reference and writes its results there, so they are seeded
    // from the arguments and read back from the answer.
    a.id = target;
    a.flags = flags;
    a.rc = REGISTERPROPERTYMANUAL(a.id, compound, reference, text, a.text, a.flags, kind, value,
                                  stamp, session ? session : mainClient);
    return a;
  }

  // Reads the definitions anew on each call, because the counts change with every registration and
  // the copy made in SetUp would show old ones. An unknown name fails the test and gives -1.
  int32_t Usage(const std::string& name) {
    std::vector<PropertyDefinition> table;
    EXPECT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), EngineOk);
    for (const PropertyDefinition& d : table)
      if (d.Id != 15 && Field(d.Name) == name) return d.UsageCount;
    ADD_FAILURE() << name;
    return -1;
  }

  // Slot of a definition in the copy made by SetUp. That copy is enough here, since the tests do
  // not redefine the table afterwards.
  int Position(const std::string& name) {
    for (size_t i = 0; i < definitions.size(); ++i)
      if (definitions[i].Id != 15 && Field(definitions[i].Name) == name) return static_cast<int>(i);
    ADD_FAILURE() << name;
    return -1;
  }

  // Builds an entry as the engine returns it for editing: the slot in three digits, then the rest
  // as given. The caller supplies the separating blank, so slot 7 with " 4" gives "007 4".
  std::string EditEntry(const std::string& name, const std::string& rest) {
    char n[8];
    std::snprintf(n, sizeof n, "%03d", Position(name));
    return n + rest;
  }

  std::vector<PropertyDefinition> definitions;
  // Property count before the test registers anything; a first new property is expected to get
  // this number plus one.
  int32_t properties = 0;
};

TEST_F(PropertyRegister, ValuesAreCheckedByTheirFieldType) {
  struct Case {
    const char* line;
    bool accepted;
    // A part of the expected message, looked for with find; it stays empty for accepted lines,
    // where it is not used.
    const char* reason = "";
  };
  // The degree sign is written as "\xB0" "C" in two literals, because in one the C would be read
  // as a further hex digit of the escape.
  const Case cases[] = {
      {"T.text anything at all", true},
      {"T.value 7.26", true},
      {"T.value 1.5-2.5 mg", true},
      {"T.value seven", false, "Entry 'T.value': not a number or range"},
      {"T.tv 12 mg in ether", true},
      {"T.tv ether", true},
      {"T.range 3-4", true},
      {"T.range 3 mm", false, "Entry 'T.range': not a range a-b or a number"},
      {"T.date 2001/05/17 12:30", true},
      {"T.date 2001", true},
      {"T.date yesterday", false, "Entry 'T.date':"},
      {"T.long text", true},
      {"T.list 7.26 3.31 1-2", true},
      {"T.list 7.26 x", false, "Entry 'T.list':"},
      {"T.temp 78 \xB0" "C", true},
      {"T.temp 78 bar", false, "Entry 'T.temp': not a temperature"},
      {"T.press 1013 mbar", true},
      {"T.press 3 K", false, "Entry 'T.press': not a pressure"},
      {"T.unit 5 furlongs", true},
      {"T.unit furlongs", false, "Entry 'T.unit':"},
      {"t.VALUE\t4", true},   // case-blind, a tab as separator
      {"T.text", false, "Entry 'T.text' is empty"},
      {"T.foo 1", false, "Entry 'T.foo' not known in group T"},
      {"NMR.shift 1", false, "Entry 'NMR.shift' not known in group T"},
      {"T.text \x02", false, "holds no binary data"},
  };
  for (const Case& c : cases) {
    // The leading T.text entry fixes the group as T. Without it "NMR.shift 1" would open a group
    // of its own, and its refusal as a stranger to T could not be tested.
    const std::string text = std::string("T.text first\r\n") + c.line + "\r\n";
    // All accepted lines give compound 1 another T property citing reference 1, which raises
    // warning 12 from the second one on; it is confirmed in advance so that only the value check
    // decides.
    const Answer a = Register(0, text, 0, 0, Confirmed | (1 << 12));
    if (c.accepted) {
      EXPECT_EQ(a.rc, -1) << c.line << ": " << a.text;
    } else {
      EXPECT_EQ(a.rc, -3) << c.line;
      EXPECT_NE(a.text.find(c.reason), std::string::npos) << c.line << ": " << a.text;
      EXPECT_EQ(Counts(mainClient)[2], properties + 0) << "nothing stored for " << c.line;
    }
    // Moves the baseline along after an accepted line, so the next refused line is measured
    // against the current count.
    properties = Counts(mainClient)[2];
  }
}

TEST_F(PropertyRegister, TheGroupComesFromTheFirstOwnEntryAndTheTextRoundTrips) {
  const Answer a = Register(0, "COMMENT measured twice\r\nnmr.Shift 7.26 3.31\r\nNMR.solvent CDCl3\r\n"
                               "COLOR dark blue\r\n");
  ASSERT_EQ(a.rc, -1) << a.text;
  // A new property takes the number after the highest one so far, which is the former count plus
  // one.
  EXPECT_EQ(a.id, properties + 1);
  const PropertyRead p = Property(a.id, 6);
  EXPECT_EQ(p.compound, 1);
  EXPECT_EQ(p.reference, 1);
  // The first entry of the group leads; the others in stored order.
  EXPECT_EQ(p.text, EditEntry("NMR.shift", " 7.26 3.31") + "\x01\x0D" +
                        EditEntry("COMMENT", " measured twice") + "\x01\x0D" +
                        EditEntry("NMR.solvent", " CDCl3") + "\x01\x0D" +
                        EditEntry("COLOR", " dark blue"));
  // Read with flags 1 the text starts with the group's name, which shows the group stored, whereas
  // flags 6 give the entries in their editing form.
  EXPECT_EQ(Property(a.id, 1).text.substr(0, 5), "NMR: ");
  // Two NMR fields were stored, yet the group counts the property once.
  EXPECT_EQ(Usage("NMR"), 1);
  EXPECT_EQ(Usage("NMR.shift"), 1);
  EXPECT_EQ(Usage("COMMENT"), 1);

  // A value group names itself; a property of COMMENT and COLOR only is no
  // property of a group, nor is a property without any entry.
  EXPECT_EQ(Register(0, "melting 78 \xB0" "C\r\n", 0, 0, Confirmed | (1 << 12)).rc, -1);
  EXPECT_EQ(Usage("Melting"), 1);
  const Answer onlyComment = Register(0, "COMMENT x\r\n");
  EXPECT_EQ(onlyComment.rc, -3);
  EXPECT_EQ(onlyComment.text, "A property needs at least one field of its group");
  EXPECT_EQ(Register(0, "\r\n  \r\n").rc, -3);
  EXPECT_EQ(Register(0, "foo 1\r\n").text, "Entry 'foo' not known");

  // An update keeps the number; its COMMENT-only text keeps the stored group.
  const Answer update = Register(a.id, "COMMENT only a comment now\r\n");
  ASSERT_EQ(update.rc, -1) << update.text;
  EXPECT_EQ(update.id, a.id);
  EXPECT_EQ(Property(a.id, 6).text, EditEntry("COMMENT", " only a comment now"));
  EXPECT_EQ(Property(a.id, 1).text.substr(0, 5), "NMR: ");
  EXPECT_EQ(Usage("NMR"), 1) << "the group still counts this property once";
  // The new text replaces the old entries as a whole and is not merged into them, so the field
  // that is no longer named loses its use.
  EXPECT_EQ(Usage("NMR.shift"), 0);
  EXPECT_EQ(Usage("COMMENT"), 1);

  ASSERT_EQ(DELETEPROPERTY(a.id, mainClient), EngineOk);
  EXPECT_EQ(Usage("NMR"), 0);
  EXPECT_EQ(Usage("COMMENT"), 0);
}

TEST_F(PropertyRegister, WhatIsRegisteredIsFoundByThePropertySearch) {
  // Runs one search and turns the hit bitmap into record numbers. Four words of 16 bits cover the
  // numbers 0 to 63, enough for the few properties registered here.
  auto search = [&](const std::string& name, int32_t mode, const std::string& query) {
    int32_t count = 0;
    HitBitmap hits(4, 0);
    SEARCHPROPBYDATA(count, hits, static_cast<int16_t>(Position(name)), query, mode, mainClient);
    return setRecords(hits, 1000);
  };
  const Answer a = Register(0, "NMR.shift 7.26 3.31-3.40\r\nNMR.solvent CDCl3\r\nNMR.frequency 400 MHz\r\n");
  ASSERT_EQ(a.rc, -1) << a.text;
  const Answer d = Register(0, "T.date 2001/05\r\nT.tv 12 mg\r\n", 0, 0, Confirmed | (1 << 12));
  ASSERT_EQ(d.rc, -1) << d.text;
  using Ids = decltype(search("", 0, ""));
  // 3.35 is not stored as such; it is found because it lies inside the stored range 3.31-3.40.
  EXPECT_EQ(search("NMR.shift", 9, "3.35"), Ids{a.id});
  EXPECT_EQ(search("NMR.shift", 9, "7.26"), Ids{a.id});
  EXPECT_EQ(search("NMR.solvent", 3, "cdcl"), Ids{a.id});
  EXPECT_EQ(search("NMR.frequency", 8, "400"), Ids{a.id});
  // The stored date is 2001/05 without a day, and a query for a day in that month still finds it.
  EXPECT_EQ(search("T.date", 10, "2001/05/17"), Ids{d.id});
  EXPECT_EQ(search("T.tv", 8, "12"), Ids{d.id});
  // An update takes the old values out of the indexes.
  ASSERT_EQ(Register(a.id, "NMR.shift 1.5\r\n", 0, 0, Confirmed | (1 << 12)).rc, -1);
  EXPECT_TRUE(search("NMR.shift", 9, "7.26").empty());
  // The solvent was not named in the update, so its entry and its index row went together with the
  // old shift values.
  EXPECT_TRUE(search("NMR.solvent", 3, "cdcl").empty());
  EXPECT_EQ(search("NMR.shift", 9, "1.5"), Ids{a.id});
}

TEST_F(PropertyRegister, RecordsAndWarningsAndStamps) {
  EXPECT_EQ(Register(0, "NMR.shift 1\r\n", 0, 0, 0, 0, 99).text, "Compound #99 does not exist");
  EXPECT_EQ(Register(0, "NMR.shift 1\r\n", 0, 0, 0, 0, 1, 7).text, "Reference #7 does not exist");
  EXPECT_EQ(Register(999, "NMR.shift 1\r\n").text, "Property #999 does not exist or has been deleted");

  const Answer first = Register(0, "NMR.shift 1\r\n");
  ASSERT_EQ(first.rc, -1) << first.text;
  // Warning 12: the same group citing the same reference for the compound.
  const Answer again = Register(0, "NMR.shift 2\r\n");
  EXPECT_EQ(again.rc, -2);
  // The warning hands back its own bit, here 4096, and the text names the property already stored.
  // Nothing has been written at this point.
  EXPECT_EQ(again.flags, 1 << 12);
  EXPECT_NE(again.text.find("(#" + std::to_string(first.id) + ")"), std::string::npos) << again.text;
  EXPECT_EQ(Counts(mainClient)[2], properties + 1);
  // The usual second round: the flags from the warning are sent back with the confirming bit
  // added, 4096 | 1 = 4097.
  const Answer confirmed = Register(0, "NMR.shift 2\r\n", 0, 0, again.flags | Confirmed);
  EXPECT_EQ(confirmed.rc, -1);
  // An update is compared with the other properties of the compound, so it is the one confirmed
  // just above that raises the warning.
  EXPECT_EQ(Register(first.id, "NMR.shift 3\r\n").rc, -2) << "another property names the warning";
  EXPECT_EQ(Register(0, "NMR.shift 2\r\n", 0, 0, 0, 0, 1, 0).rc, -1) << "no reference, no warning";

  // A record changed since it was loaded is not overwritten unasked.
  int64_t stamp = 0;
  // Taken before the next update, which makes this stamp out of date.
  ASSERT_EQ(GETRECORDSTAMP(2, first.id, stamp, mainClient), EngineOk);
  ASSERT_EQ(Register(first.id, "NMR.shift 4\r\n", 0, 0, Confirmed | (1 << 12)).rc, -1);
  const Answer stale = Register(first.id, "NMR.shift 5\r\n", 0, 0, Confirmed | (1 << 12), stamp);
  EXPECT_EQ(stale.rc, -2);
  // Confirming warning 12 does not cover bit 15: each warning has to be accepted by its own bit.
  EXPECT_EQ(stale.flags & (1 << 15), 1 << 15);
  EXPECT_EQ(stale.text, "Property #" + std::to_string(first.id) + " was changed since it was loaded");
  EXPECT_EQ(Property(first.id, 6).text, EditEntry("NMR.shift", " 4"));
  // Stamp 0 asks for no comparison, so the same text that was held back now goes through.
  EXPECT_EQ(Register(first.id, "NMR.shift 5\r\n", 0, 0, Confirmed | (1 << 12), 0).rc, -1);
  EXPECT_EQ(Property(first.id, 6).text, EditEntry("NMR.shift", " 5"));
}

TEST_F(PropertyRegister, BinaryItemsAreCopiedOrLinked) {
  std::string reason;
  auto drawing = zt1::draw::DrawingFromMolBlock(
      "\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n    1.5000    0.0000    0.0000 O   0  0\n"
      "  1  2  1  0\nM  END\n",
      &reason);
  ASSERT_TRUE(drawing) << reason;
  const int32_t slot = zt1::session::NewSlot(mainClient, drawing);
  ASSERT_GT(slot, 0);
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";
  const int32_t handle = zt1::session::NewMetafile(svg);

  // Kind 1: the drawing is copied; the caller's slot stays its own.
  const Answer s = Register(0, "Structure \x02\r\nCOMMENT drawn\r\n", 1, slot);
  ASSERT_EQ(s.rc, -1) << s.text;
  // The slot is freed before the property is read, so the drawing read back must come from the
  // stored copy.
  ASSERT_EQ(FREEDRAWING(slot, mainClient), EngineOk);
  const PropertyRead sr = Property(s.id, 6);
  EXPECT_EQ(sr.binaryKind, 1);
  // Reading hands out a fresh drawing slot that the caller has to free, as is done after the atoms
  // are counted.
  ASSERT_GT(sr.binaryValue, 0);
  EXPECT_EQ(sr.text, EditEntry("Structure", " \x02") + "\x01\x0D" + EditEntry("COMMENT", " drawn"));
  int32_t atoms = 0, bonds = 0;
  // GETSTRUCTURECOUNTS takes no slot, so the drawing has to be called up in the session first.
  ASSERT_EQ(CALLDRAWING(sr.binaryValue, 0, 0, 0, mainClient), EngineOk);
  ASSERT_EQ(GETSTRUCTURECOUNTS(atoms, bonds, mainClient), EngineOk);
  EXPECT_EQ(atoms, 2);
  EXPECT_EQ(FREEDRAWING(sr.binaryValue, mainClient), EngineOk);
  EXPECT_EQ(Usage("Structure"), 1);

  // Kind 2 in a container: the picture's bytes are copied.
  const Answer p = Register(0, "Pic.title a photo\r\nPic.image \x02\r\n", 2, handle);
  ASSERT_EQ(p.rc, -1) << p.text;
  // Dropped before reading back, for the same reason as the drawing slot; the picture read gets a
  // handle of its own, which is removed below.
  REMOVEMETAFILE(handle);
  const PropertyRead pr = Property(p.id, 6);
  EXPECT_EQ(pr.binaryKind, 2);
  ASSERT_GT(pr.binaryValue, 0);
  ASSERT_TRUE(zt1::session::Metafile(pr.binaryValue));
  EXPECT_EQ(*zt1::session::Metafile(pr.binaryValue), svg);
  REMOVEMETAFILE(pr.binaryValue);

  // Kinds 3 to 5 are numbers; links must name live records.
  const Answer g = Register(0, "Graph \x02\r\n", 3, 42);
  ASSERT_EQ(g.rc, -1) << g.text;
  EXPECT_EQ(Property(g.id, 6).binaryValue, 42);
  const Answer c = Register(0, "GC \x02\r\n", 4, 2);
  ASSERT_EQ(c.rc, -1) << c.text;
  EXPECT_EQ(Property(c.id, 6).binaryValue, 2);
  EXPECT_EQ(Register(0, "GC \x02\r\n", 4, 99, Confirmed | (1 << 12)).text, "Compound #99 does not exist");
  const Answer r = Register(0, "Ref \x02\r\n", 5, 1);
  ASSERT_EQ(r.rc, -1) << r.text;
  EXPECT_EQ(Register(0, "Ref \x02\r\n", 5, 5, Confirmed | (1 << 12)).text, "Reference #5 does not exist");

  // The binary entry alone is a field of its group: no text needed.
  const Answer bare = Register(0, "", 4, 3, Confirmed | (1 << 12), 0, 2);
  // Kind and value alone do not name a group; the text must hold an entry such as "GC \x02" for
  // the link to belong to.
  EXPECT_EQ(bare.rc, -3) << "no entry names a group";
  // Taken after the successful registrations, so the refusals that follow must leave exactly this
  // count.
  const int32_t before = Counts(mainClient)[2];
  const struct {
    const char* text;
    int16_t kind;
    int32_t value;
    const char* reason;
  } refused[] = {
      {"NMR.shift 1\r\n", 1, 5, "Drawing slot 5 is not one of this session"},
      {"NMR.shift 1\r\n", 4, 2, "Group NMR has no compound link field"},
      {"Structure \x02\r\n", 4, 2, "Group Structure has no compound link field"},
      {"Structure \x02\r\n", 0, 0, "Entry 'Structure' has no binary data"},
      {"Structure x\r\n", 0, 0, "is not given as text"},
      {"Pic.title t\r\n", 2, 987654, "Metafile handle 987654 is not known"},
  };
  for (const auto& x : refused) {
    const Answer a = Register(0, x.text, x.kind, x.value, Confirmed | (1 << 12));
    EXPECT_EQ(a.rc, -3) << x.text;
    EXPECT_NE(a.text.find(x.reason), std::string::npos) << x.text << ": " << a.text;
  }
  EXPECT_EQ(Counts(mainClient)[2], before);

  // An update without binary data removes the item.
  ASSERT_EQ(Register(c.id, "COMMENT link dropped\r\n", 0, 0, Confirmed | (1 << 12)).rc, -1);
  // Dropping the link does not change the group: a text with only a COMMENT keeps the group stored
  // before.
  EXPECT_EQ(Property(c.id, 6).binaryKind, 0);
  EXPECT_EQ(Usage("GC"), 1) << "the group still holds the property";
}

TEST_F(PropertyRegister, RefusedOnReadSessionsAndTemplates) {
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path guarded = Path("guarded.0zt");
  ASSERT_EQ(Create(guarded, "r-pass", "e-pass", "m-pass"), EngineOk) << Message(mainClient);
  ASSERT_EQ(Open(guarded, "masteruser", "m-pass").level, zt1::session::LevelMaster);
  ASSERT_GT(Import(SdFile("small2.sdf", SmallSdf)), 0);
  const int32_t count = Counts(mainClient)[2];
  const int32_t reader = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(guarded, "viewer", "r-pass", 0, reader).level, zt1::session::LevelRead);
  const int32_t model = GETSECONDARYUSERID(mainClient);
  // This session holds master level and is refused all the same, because it was opened as kind 2;
  // the level alone does not decide.
  ASSERT_EQ(Open(guarded, "masteruser", "m-pass", 2, model).level, zt1::session::LevelMaster);
  for (int32_t s : {reader, model}) {
    const Answer a = Register(0, "NMR.shift 1\r\n", 0, 0, 0, 0, 1, 0, s);
    EXPECT_EQ(a.rc, -3);
    EXPECT_EQ(a.text, "Missing access rights\r\nEdit rights are required");
  }
  EXPECT_EQ(Counts(mainClient)[2], count);
  // The same text passes on the main session, so the refusals above came from the sessions and not
  // from the entry. Reference 0 spares this new database a stored reference.
  EXPECT_EQ(Register(0, "NMR.shift 1\r\n", 0, 0, 0, 0, 1, 0).rc, -1);
}

TEST_F(PropertyRegister, ClipboardPictures) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // The clipboard takes ownership of the QMimeData, so it is not deleted here.
  auto put = [&](const char* type, const QByteArray& bytes) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(type), bytes);
    clipboard->setMimeData(data);
  };
  const int before = zt1::session::MetafileCount();
  const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                         "<rect width=\"20\" height=\"10\" fill=\"red\"/></svg>";
  put("image/svg+xml", svg);
  const int32_t h = GETMETAFILEFROMCLIPBOARD();
  ASSERT_GT(h, 0);
  EXPECT_EQ(*zt1::session::Metafile(h), svg.toStdString());

  // Back on the clipboard as SVG and PNG.
  clipboard->clear();
  // The clipboard was cleared just before, so what is read next can only come from this call.
  ASSERT_EQ(SETMETAFILETOCLIPBOARD(h), 1);
  const QMimeData* out = clipboard->mimeData();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->data("image/svg+xml"), svg);
  EXPECT_FALSE(QImage::fromData(out->data("image/png"), "PNG").isNull());
  REMOVEMETAFILE(h);

  // A raster image is wrapped into an SVG picture.
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  auto* data = new QMimeData;
  // Only image data is offered, without an SVG format, which leads into the wrapping of a raster
  // image.
  data->setImageData(image);
  clipboard->setMimeData(data);
  const int32_t wrapped = GETMETAFILEFROMCLIPBOARD();
  ASSERT_GT(wrapped, 0);
  const std::string text = *zt1::session::Metafile(wrapped);
  EXPECT_NE(text.find("<image width=\"8\" height=\"4\""), std::string::npos) << text.substr(0, 300);
  REMOVEMETAFILE(wrapped);

  // Malformed, oversized or no picture: no handle.
  const int counted = zt1::session::MetafileCount();
  put("image/svg+xml", "<svg this is not");
  EXPECT_EQ(GETMETAFILEFROMCLIPBOARD(), 0);
  // The filler sits in an XML comment, so the picture is well formed and its size of a little over
  // 10 MiB is the one thing that can get it refused.
  put("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><!--" +
                           QByteArray(10 * 1024 * 1024, 'x') + "--></svg>");
  EXPECT_EQ(GETMETAFILEFROMCLIPBOARD(), 0);
  put("text/plain", "hello");
  EXPECT_EQ(GETMETAFILEFROMCLIPBOARD(), 0);
  EXPECT_EQ(zt1::session::MetafileCount(), counted);
  // Equal to the count at the start as well: the handles made above were all given back by
  // REMOVEMETAFILE.
  EXPECT_EQ(zt1::session::MetafileCount(), before);
}

}  // namespace
