// Registering compounds and references from tagged texts: round trips of
// whole sample files, the warnings and their confirmation, the refusals
// that write nothing, access, and the stamps that catch a change made since
// a record was loaded.
#include <map>

#include "engine/draw/drawing.h"
#include "engine/session/slots.h"

#include "test_records_fixture.h"

namespace {

constexpr int32_t Confirmed = 1;

struct Answer {
  int32_t rc = 0, id = 0, flags = 0;
  std::string text;
};

// The text the compound editor shows for a stored compound.
std::string EditorText(const CompoundRead& c) {
  std::string t;
  if (c.registry > 0) t += "NO " + std::to_string(c.registry) + "\r\n";
  if (c.cas > 0) {
    std::string d = std::to_string(c.cas);
    t += "RN " + d.substr(0, d.size() - 3) + "-" + d.substr(d.size() - 3, 2) + "-" + d.substr(d.size() - 1) +
         "\r\n";
  }
  std::string names;
  CONVERTTORTF(c.names, names);
  size_t start = 0;
  while (start <= names.size()) {
    size_t end = names.find('\x7F', start);
    if (end == std::string::npos) end = names.size();
    const std::string n = names.substr(start, end - start);
    if (!n.empty() && n != "(deleted)") t += "CN " + n + "\r\n";
    start = end + 1;
  }
  if (c.structureNumber == 0 && !c.formula.empty()) {
    std::string plain;
    CONVERTTOASCII(c.formula, plain);
    t += "MF " + plain + "\r\n";
  }
  return t;
}

class RegisterTest : public RecordsFixture {
 protected:
  Answer Compound(int32_t target, int32_t slot, const std::string& text, int32_t flags = 0,
                  int64_t stamp = 0, int16_t mx = 0, int16_t my = 0, int16_t deg = 0,
                  int32_t session = 0) {
    Answer a;
    a.id = target;
    a.flags = flags;
    a.rc = REGISTERCOMPOUNDMANUAL(a.id, slot, mx, my, deg, text, a.text, a.flags, stamp,
                                  session ? session : mainClient);
    return a;
  }
  // Confirms every question until the save ends.
  Answer CompoundConfirmed(int32_t target, int32_t slot, const std::string& text, int64_t stamp = 0) {
    Answer a = Compound(target, slot, text, 0, stamp);
    for (int i = 0; i < 8 && a.rc == -2; ++i) a = Compound(target, slot, text, a.flags | Confirmed, stamp);
    return a;
  }
  Answer Reference(int32_t target, const std::string& text, int32_t flags = 0, int64_t stamp = 0) {
    Answer a;
    a.id = target;
    a.flags = flags;
    a.rc = REGISTERREFERENCEMANUAL(a.id, text, a.text, a.flags, stamp, mainClient);
    return a;
  }
  // A drawing slot holding a SMILES-free small molecule read from MOL text.
  int32_t SlotOf(const std::string& molblock) {
    const fs::path p = Path("s.mol");
    WriteBytes(p, molblock);
    std::string message;
    EXPECT_EQ(READDISKMOLFILE(p, message, mainClient), 1) << message;
    return SAVEDRAWING(0, mainClient);
  }
  int32_t StoredSlot(int32_t compound) {
    EXPECT_EQ(SETDRAWING(2, compound, 0, 0, 0, 0, mainClient), EngineOk);
    return SAVEDRAWING(0, mainClient);
  }
  int64_t Stamp(int16_t kind, int32_t n) {
    int64_t s = -1;
    GETRECORDSTAMP(kind, n, s, mainClient);
    return s;
  }
  static std::string EditForm(const std::string& marked) {
    std::string t;
    for (size_t i = 0; i < marked.size(); ++i) {
      if (marked[i] == '\x01' && i + 1 < marked.size() && marked[i + 1] == '\x0D') {
        t += "\r\n";
        ++i;
      } else {
        t += marked[i];
      }
    }
    return t;
  }
  std::string ReferenceEdit(int32_t n) {
    std::string label, text;
    GETSINGLEREFERENCE(n, label, text, 6, mainClient);
    return EditForm(text);
  }
};

const std::string EthanolMol =
    "\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";
const std::string PropanolMol =
    "\n  test\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    3.7500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\n  3  4  1  0\nM  END\n";

// Load, unchanged save and reload give the same text, formula and mass for
// every compound of a sample file.
class RoundTrip : public RegisterTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, EveryCompoundSavesBackUnchanged) {
  ASSERT_GT(Import(GetParam()), 0) << Message(mainClient);
  const int32_t count = Counts(mainClient)[1];
  ASSERT_GT(count, 100);
  for (int32_t n = 1; n <= count; ++n) {
    const CompoundRead before = RecordsFixture::Compound(n);
    const std::string text = EditorText(before);
    const int32_t slot = before.structureNumber > 0 ? StoredSlot(n) : 0;
    const Answer a = CompoundConfirmed(n, slot, text, Stamp(1, n));
    ASSERT_EQ(a.rc, -1) << "compound " << n << ": " << a.text;
    EXPECT_EQ(a.id, n);
    const CompoundRead after = RecordsFixture::Compound(n);
    EXPECT_EQ(EditorText(after), text) << n;
    EXPECT_EQ(after.formula, before.formula) << n;
    EXPECT_EQ(after.mass, before.mass) << n;
    EXPECT_EQ(after.structureNumber, before.structureNumber) << n;
    FREEDRAWING(slot, mainClient);
  }
  EXPECT_EQ(Counts(mainClient)[1], count);
}

INSTANTIATE_TEST_SUITE_P(Samples, RoundTrip, ::testing::Values(NciSample, PubchemSample));

TEST_F(RegisterTest, NewCompoundTakesFormulaMassAndNamesFromItsStructure) {
  const int32_t slot = SlotOf(EthanolMol);
  const Answer a = Compound(0, slot, "CN Ethanol\r\ncn  Ethyl alcohol \r\nRN 64-17-5\r\nMF C9H9\r\nNO 77");
  ASSERT_EQ(a.rc, -1) << a.text;
  EXPECT_EQ(a.id, 1);
  EXPECT_NE(a.text.find("MF ignored"), std::string::npos) << a.text;
  const CompoundRead c = RecordsFixture::Compound(1);
  EXPECT_EQ(c.names, "Ethanol\x7F" "Ethyl alcohol");
  EXPECT_EQ(Plain(c.formula), "C2H6O");
  EXPECT_EQ(c.mass, 46069);
  EXPECT_EQ(c.cas, 64175);
  EXPECT_EQ(c.registry, 77);
  EXPECT_EQ(c.structureKind, 2);
  // The orientation goes into the stored structure.
  const Answer turned = Compound(1, slot, "CN Ethanol", 0, 0, 1, 0, 90);
  ASSERT_EQ(turned.rc, -1) << turned.text;
  std::vector<DrawingAtom> atoms;
  std::vector<DrawingBond> bonds;
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), EngineOk);
  GETSTRUCTUREXY(1, atoms, bonds, mainClient);
  ASSERT_EQ(atoms.size(), 3u);
  // Turned by 90 degrees: the first two carbons, once side by side, are now
  // one above the other.
  EXPECT_NEAR(atoms[0].x, atoms[1].x, std::abs(atoms[0].y - atoms[1].y) / 10 + 1);
}

TEST_F(RegisterTest, WithoutStructureFormulaAndMassComeFromTheLines) {
  struct Case {
    const char* text;
    const char* formula;
    int32_t mass;
  } cases[] = {
      {"CN Water\r\nMF H2O", "H2O", 18015},
      {"CN Calcium\r\nMF Ca+2\r\nMW 99", "Ca+2", 40078},
      {"CN Mystery\r\nMW 123.4567", "", 123457},
  };
  int32_t n = 0;
  for (const Case& k : cases) {
    const Answer a = Compound(0, 0, k.text);
    ASSERT_EQ(a.rc, -1) << k.text << ": " << a.text;
    EXPECT_EQ(a.id, ++n);
    const CompoundRead c = RecordsFixture::Compound(n);
    EXPECT_EQ(Plain(c.formula), k.formula) << k.text;
    EXPECT_EQ(c.mass, k.mass) << k.text;
    EXPECT_EQ(c.structureNumber, 0);
  }
}

TEST_F(RegisterTest, EachWarningAsksWithItsBitAndIsNeverAskedAgainOnceConfirmed) {
  ASSERT_EQ(Compound(0, SlotOf(EthanolMol), "CN Ethanol\r\nRN 64-17-5").rc, -1);
  struct Case {
    const char* text;
    bool structure;
    int32_t bit;
    const char* says;
  } cases[] = {
      {"CN Other", true, 1 << 8, "Same structure as compound #1"},
      {"CN ETHANOL", false, 1 << 9, "Same name as compound #1"},
      {"CN Else\r\nRN 64-17-5", false, 1 << 10, "Same CAS number as compound #1"},
      {"CN Third\r\nRN 64-17-4", false, 1 << 11, "check digit"},
      {"MF H2O", false, 1 << 14, "without structure, name and CAS"},
  };
  for (const Case& k : cases) {
    const int32_t slot = k.structure ? SlotOf(EthanolMol) : 0;
    const int32_t before = Counts(mainClient)[1];
    const Answer asked = Compound(0, slot, k.text);
    EXPECT_EQ(asked.rc, -2) << k.text;
    EXPECT_EQ(asked.flags, k.bit) << k.text;
    EXPECT_NE(asked.text.find(k.says), std::string::npos) << asked.text;
    EXPECT_EQ(Counts(mainClient)[1], before) << "nothing written: " << k.text;
    // Confirmed: registered as new.
    const Answer saved = Compound(0, slot, k.text, asked.flags | Confirmed);
    EXPECT_EQ(saved.rc, -1) << k.text << ": " << saved.text;
    EXPECT_EQ(saved.id, before + 1);
    FREEDRAWING(slot, mainClient);
  }
  // Two warnings at once: the second is asked with its own bit after the
  // first was confirmed, and the first is not asked again.
  const Answer first = Compound(0, 0, "CN Ethanol\r\nRN 64-17-5");
  ASSERT_EQ(first.rc, -2);
  const Answer second = Compound(0, 0, "CN Ethanol\r\nRN 64-17-5", first.flags | Confirmed);
  ASSERT_EQ(second.rc, -2);
  EXPECT_EQ(second.flags, Confirmed | (1 << 9) | (1 << 10));
  EXPECT_EQ(Compound(0, 0, "CN Ethanol\r\nRN 64-17-5", second.flags | Confirmed).rc, -1);
  // An update never warns about the compound updated itself.
  EXPECT_EQ(Compound(1, SlotOf(EthanolMol), "CN Ethanol").rc, -2)
      << "compound 2 has the same structure";
}

TEST_F(RegisterTest, RefusalsNameTheirReasonAndWriteNothing) {
  ASSERT_EQ(Compound(0, 0, "CN Alpha\r\nNO 5").rc, -1);
  ASSERT_EQ(Compound(0, 0, "CN Beta").rc, -1);
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk);
  const std::string longName(251, 'x');
  struct Case {
    int32_t target;
    std::string text;
    const char* says;
  } cases[] = {
      {0, "CN Gamma\r\nXX 1", "Line 2: unknown tag 'XX'"},
      {0, "RN 50-00-0\r\nRN 64-17-5", "Line 2: only one CAS number"},
      {0, "RN 50-0-00", "not a CAS registry number"},
      {0, "CN Gamma\r\nNO 5", "used by compound #1"},
      {0, "CN Gamma\r\nPR 9", "PR names no compound"},
      {0, "CN Gamma\r\nPR 2", "PR names no compound"},
      {0, "", "No data"},
      {0, "CN \r\nRN ", "No data"},
      {2, "CN Beta again", "Compound #2 does not exist or has been deleted"},
      {1, "", "No data"},
      {1, "CN Alpha\r\nPR 1", "PR is only for a new compound"},
      {0, "CN " + longName, "name longer than 250 characters"},
      {0, "CNGamma", "a tag of two letters"},
      {0, "MF C2Xy6", "Line 1:"},
  };
  const int64_t stamp = Stamp(1, 1);
  for (const Case& k : cases) {
    const Answer a = Compound(k.target, 0, k.text);
    EXPECT_EQ(a.rc, -3) << k.text;
    EXPECT_NE(a.text.find(k.says), std::string::npos) << k.text << " -> " << a.text;
    EXPECT_EQ(Message(mainClient), a.text);
    EXPECT_EQ(Counts(mainClient)[1], 2) << k.text;
  }
  EXPECT_EQ(Stamp(1, 1), stamp);
}

TEST_F(RegisterTest, ReadLevelAndTemplateSessionAreRefused) {
  const fs::path file = Path("protected.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m"), EngineOk);
  const int32_t other = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(Open(file, "(default)", "r").level, zt1::session::LevelRead);
  ASSERT_GE(Open(db, "(default)", "", 2, other).level, zt1::session::LevelRead);
  for (int32_t session : {mainClient, other}) {
    Answer a = Compound(0, 0, "CN Anything", 0, 0, 0, 0, 0, session);
    EXPECT_EQ(a.rc, -3);
    EXPECT_EQ(a.text, "Missing access rights\r\nEdit rights are required");
    a.id = 0;
    a.rc = REGISTERREFERENCEMANUAL(a.id, "AU Smith, J.", a.text, a.flags, 0, session);
    EXPECT_EQ(a.rc, -3);
    EXPECT_EQ(a.text, "Missing access rights\r\nEdit rights are required");
    // The structure editor's registering functions.
    ASSERT_EQ(SETCONNE({}, {}, session), EngineOk);
    ASSERT_EQ(PUTSTRUCTUREOBJECT("object atom\r\nNO 1\r\nSY C\r\nX 1\r\nY 1", a.text, session), EngineOk);
    for (const char* f : {"Register if new", "Update Comp 1"}) {
      ASSERT_EQ(PUTSTRUCTUREOBJECT(std::string("object molecule\r\nNO 1\r\n") + f, a.text, session), EngineOk);
      EXPECT_EQ(a.text, "Missing access rights\r\nEdit rights are required") << f;
    }
  }
  EXPECT_EQ(Counts(other)[1], 0);
}

TEST_F(RegisterTest, ChangeSinceLoadAsksBeforeOverwriting) {
  ASSERT_EQ(Compound(0, 0, "CN Alpha").rc, -1);
  const int64_t loaded = Stamp(1, 1);
  EXPECT_GT(loaded, 0);
  EXPECT_EQ(Stamp(1, 1), loaded) << "reads do not change the stamp";
  // A second program changes the name.
  {
    RawDb raw(db, true);
    raw.exec("UPDATE compound_name SET name = 'Alpha changed', name_fold = 'alpha changed'");
  }
  EXPECT_NE(Stamp(1, 1), loaded);
  const Answer asked = Compound(1, 0, "CN Alpha mine", 0, loaded);
  ASSERT_EQ(asked.rc, -2);
  EXPECT_EQ(asked.flags, 1 << 15);
  EXPECT_EQ(asked.text, "Compound #1 was changed since it was loaded");
  EXPECT_EQ(RecordsFixture::Compound(1).names, "Alpha changed");
  // Overwrite: stamp 0.
  EXPECT_EQ(Compound(1, 0, "CN Alpha mine", 0, 0).rc, -1);
  EXPECT_EQ(RecordsFixture::Compound(1).names, "Alpha mine");
  int64_t s = 0;
  EXPECT_EQ(GETRECORDSTAMP(1, 9, s, mainClient), ErrNotFound);
  EXPECT_EQ(GETRECORDSTAMP(4, 1, s, mainClient), ErrBadArgument);
  EXPECT_EQ(s, 0);
}

// The structure editor's "Register if new" and "Update Comp" n store the
// current drawing through the compound register: formula and mass from the
// structure, a structure stored already reported instead of registered, an
// update of a compound that is gone refused, and an editor that loaded the
// compound before the update is asked before it overwrites it.
TEST_F(RegisterTest, DrawingFunctionsRegisterAndUpdateThroughTheRegister) {
  auto put = [&](const std::string& function) {
    std::string answer;
    EXPECT_EQ(PUTSTRUCTUREOBJECT("object molecule\r\nNO 1\r\n" + function, answer, mainClient), EngineOk);
    return answer;
  };
  auto current = [&](const std::string& mol) {
    const int32_t slot = SlotOf(mol);
    ASSERT_EQ(CALLDRAWING(slot, 0, 0, 0, mainClient), EngineOk);
    FREEDRAWING(slot, mainClient);
  };
  current(EthanolMol);
  // Selection marks are not stored.
  ASSERT_EQ(MANIPULATESTRUCTURE(0, 0, 0, 0, 0, 0, {0, -1, -1, -1}, mainClient), EngineOk);
  EXPECT_EQ(put("Register if new"), "\x05" "1");
  CompoundRead c = RecordsFixture::Compound(1);
  EXPECT_EQ(Plain(c.formula), "C2H6O");
  EXPECT_EQ(c.mass, 46069);
  EXPECT_EQ(c.structureKind, 2);
  ASSERT_EQ(SETDRAWING(2, 1, 0, 0, 0, 0, mainClient), EngineOk);
  EXPECT_FALSE(zt1::session::CurrentDrawing(mainClient)->marked(0));
  EXPECT_EQ(put("Register if new"), "Same structure as compound #1");
  EXPECT_EQ(Counts(mainClient)[1], 1);

  ASSERT_EQ(Compound(1, StoredSlot(1), "CN Ethanol").rc, -1);
  const int64_t loaded = Stamp(1, 1);
  current(PropanolMol);
  EXPECT_EQ(put("Update Comp 1"), "\x05" "1");
  c = RecordsFixture::Compound(1);
  EXPECT_EQ(Plain(c.formula), "C3H8O");
  EXPECT_EQ(c.names, "Ethanol") << "names stay";
  EXPECT_EQ(put("Register if new"), "Same structure as compound #1");
  // The compound editor that loaded compound 1 before the update.
  const Answer asked = Compound(1, StoredSlot(1), "CN Ethanol", 0, loaded);
  EXPECT_EQ(asked.rc, -2);
  EXPECT_EQ(asked.flags, 1 << 15);

  ASSERT_EQ(Compound(0, 0, "CN Gone").rc, -1);
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk);
  for (const char* f : {"Update Comp 2", "Update Comp 3"}) {
    const std::string a = put(f);
    EXPECT_NE(a.find("does not exist"), std::string::npos) << f << ": " << a;
    EXPECT_EQ(a.find('\x05'), std::string::npos) << f;
  }
  EXPECT_EQ(Plain(RecordsFixture::Compound(1).formula), "C3H8O");
  EXPECT_EQ(Counts(mainClient)[1], 2);
}

TEST_F(RegisterTest, MixtureNamesItsCompoundAndTextsOutsideLatin1Survive) {
  ASSERT_EQ(Compound(0, 0, "CN Alpha").rc, -1);
  const Answer mix = Compound(0, 0, "CN &#945;-Mixture\r\nPR 1");
  ASSERT_EQ(mix.rc, -1) << mix.text;
  RawDb raw(db);
  EXPECT_EQ(raw.integer("SELECT mixture_of FROM compound WHERE id = 2"), 1);
  EXPECT_EQ(raw.column("SELECT name FROM compound_name WHERE compound_id = 2")[0],
            "\xCE\xB1-Mixture");
  EXPECT_EQ(EditorText(RecordsFixture::Compound(2)), "CN &#945;-Mixture\r\n");
}

TEST_F(RegisterTest, ReferenceRoundTripNormalisationAndDuplicate) {
  const std::string text =
      "au smith j a; Jones, B.\r\nAU smith, john\r\nSO J. Am. Chem. Soc.\r\nVO 101\r\n"
      "PA 34-38\r\nPY 1979\r\nKW Kinetics; Solvent effects\r\nED Miller, K.";
  const Answer a = Reference(0, text);
  ASSERT_EQ(a.rc, -1) << a.text;
  EXPECT_EQ(a.id, 1);
  EXPECT_NE(a.text.find("AU 'smith j a' stored as 'Smith, J. A.'"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("DT journal assumed"), std::string::npos) << a.text;
  const std::string stored = ReferenceEdit(1);
  EXPECT_EQ(stored,
            "AU Smith, J. A.\r\nAU Jones, B.\r\nAU Smith, John\r\nED Miller, K.\r\n"
            "SO J. Am. Chem. Soc.\r\nVO 101\r\nPA 34-38\r\nPY 1979\r\nKW Kinetics\r\n"
            "KW Solvent effects\r\nDT journal");
  // The edit form registers back unchanged, with no notes.
  const Answer again = Reference(1, stored, 0, Stamp(3, 1));
  ASSERT_EQ(again.rc, -1) << again.text;
  EXPECT_EQ(again.text, "");
  EXPECT_EQ(ReferenceEdit(1), stored);
  // The index entries.
  RawDb raw(db);
  EXPECT_EQ(raw.column("SELECT index_form FROM reference_person ORDER BY role, position"),
            (std::vector<std::string>{"smith j a", "jones b", "smith j", "miller k"}));
  EXPECT_EQ(raw.column("SELECT source_index FROM reference"),
            std::vector<std::string>{"j am chem soc"});
  // Same source, volume, pages and year: asked, then saved as new.
  const Answer dup = Reference(0, "SO j am chem soc\r\nVO 101\r\nPA 34-38\r\nPY 1979");
  ASSERT_EQ(dup.rc, -2);
  EXPECT_EQ(dup.flags, 1 << 13);
  EXPECT_NE(dup.text.find("(#1)"), std::string::npos);
  EXPECT_EQ(Reference(0, "SO j am chem soc\r\nVO 101\r\nPA 34-38\r\nPY 1979", dup.flags | 1).rc, -1);
}

TEST_F(RegisterTest, ReferenceRefusals) {
  ASSERT_EQ(Reference(0, "AU Smith, J.\r\nNO 12").rc, -1);
  ASSERT_EQ(Reference(0, "AU Jones, B.").rc, -1);
  ASSERT_EQ(DELETEREFERENCE(2, mainClient), EngineOk);
  struct Case {
    int32_t target;
    const char* text;
    const char* says;
  } cases[] = {
      {0, "AU Smith\r\nXY 1", "Line 2: unknown tag 'XY'"},
      {0, "PY 79", "Line 1: the year must be four digits"},
      {0, "SO a\r\nSO b", "Line 2: only one SO line"},
      {0, "AN 101-34589", "not a CAS abstract number"},
      {0, "DT poem", "Unknown document type 'poem'"},
      {0, "NO 12", "used by reference #1"},
      {0, "AU \r\n\r\n", "No data"},
      {2, "AU Jones, B.", "Reference #2 does not exist or has been deleted"},
  };
  for (const Case& k : cases) {
    const Answer a = Reference(k.target, k.text);
    EXPECT_EQ(a.rc, -3) << k.text;
    EXPECT_NE(a.text.find(k.says), std::string::npos) << k.text << " -> " << a.text;
    EXPECT_EQ(Counts(mainClient)[3], 2);
  }
  // Changed since loaded.
  const int64_t loaded = Stamp(3, 1);
  ASSERT_EQ(Reference(1, "AU Smith, J.\r\nNO 12\r\nPY 2001").rc, -1);
  const Answer asked = Reference(1, "AU Smith, J.\r\nNO 12", 0, loaded);
  EXPECT_EQ(asked.rc, -2);
  EXPECT_EQ(asked.flags, 1 << 15);
  EXPECT_EQ(asked.text, "Reference #1 was changed since it was loaded");
}

}  // namespace
