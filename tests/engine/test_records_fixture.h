// A database made by importing a small SD file: compounds with names, CAS
// numbers, a charged ion, a compound with only a formula, data fields as
// properties.  Plus helpers to read records back and to strip markup.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "database_fixture.h"

// Ethanol (names, CAS, a UTF-8 temperature, a text), acetate (a charge and
// a registry number), calcium ion, water without structure (formula field),
// acetone with a Latin-1 title line.
inline const std::string SmallSdf =
    "Ethanol\n"
    "  test\n"
    "\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  2  3  1  0\n"
    "M  END\n"
    ">  <CAS>\n64-17-5\n\n"
    ">  <SYNONYMS>\nEthyl alcohol\nAlcohol\n\n"
    ">  <MP>\n-114 \xC2\xB0" "C\n\n"
    ">  <Comment text>\na clear\nliquid\n\n"
    "$$$$\n"
    "Acetate\n"
    "  test\n"
    "\n"
    "  4  3  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500   -1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  2  3  2  0\n"
    "  2  4  1  0\n"
    "M  CHG  1   4  -1\n"
    "M  END\n"
    ">  <REGNO>\n4711\n\n"
    ">  <MP>\n16.6\n\n"
    "$$$$\n"
    "Calcium ion\n"
    "  test\n"
    "\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 Ca  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  CHG  1   1   2\n"
    "M  END\n"
    "$$$$\n"
    "Water\n"
    "  test\n"
    "\n"
    "  0  0  0  0  0  0  0  0  0  0999 V2000\n"
    "M  END\n"
    ">  <FORMULA>\nH2O\n\n"
    "$$$$\n"
    "Aceton \xB0\n"
    "  test\n"
    "\n"
    "  4  3  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.2500   -1.2990    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n"
    "  2  3  2  0\n"
    "  2  4  1  0\n"
    "M  END\n"
    "$$$$\n";

inline const char* NciSample = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";
inline const char* PubchemSample = "/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf";

struct CompoundRead {
  int32_t rc = 0, registry = 0, structureNumber = 0, firstProperty = 0, cas = 0, mass = 0;
  int16_t structureKind = 0;
  std::string label, names, formula;
};

struct PropertyRead {
  int32_t rc = 0, compound = 0, reference = 0, next = 0, binaryValue = 0;
  int16_t binaryKind = 0;
  std::string compoundLabel, referenceLabel, text;
};

// A formula's elements with their counts and its charge, in one order: the
// toolkit writes a formula without carbon with its H first.
inline std::string ElementsOf(const std::string& formula) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < formula.size();) {
    size_t end = at + 1;
    while (end < formula.size() && !std::isupper(static_cast<unsigned char>(formula[end])) && formula[end] != '+' &&
           formula[end] != '-' && formula[at] != '+' && formula[at] != '-')
      ++end;
    parts.push_back(formula.substr(at, end - at));
    at = end;
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& p : parts) out += p + " ";
  return out;
}

// Markup codes removed: what CONVERTTOASCII leaves of a formula.
inline std::string Plain(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x01') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

class RecordsFixture : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    db = Path("records.0zt");
    ASSERT_EQ(Create(db), EngineOk) << Message(mainClient);
    ASSERT_EQ(Open(db, "(default)", "").level, zt1::session::LevelMaster);
  }

  // Writes an SD file into the scratch folder.
  fs::path SdFile(const std::string& name, const std::string& content) {
    const fs::path p = Path(name);
    WriteBytes(p, content);
    return p;
  }

  // Analyses and imports a file; the result of UPDATESDFFILE.
  int32_t Import(const fs::path& file, int32_t options = 3, const fs::path& report = {},
                 int32_t session = 0) {
    const int32_t s = session ? session : mainClient;
    std::string analysis;
    int16_t percent = 0;
    EXPECT_EQ(ANALYSESDF(file, analysis, percent, s), EngineOk) << Message(s);
    int32_t hits = 0;
    return UPDATESDFFILE(file, report, options, hits, problems, s);
  }

  CompoundRead Compound(int32_t n, int32_t session = 0) {
    CompoundRead c;
    c.rc = GETSINGLECOMPOUND(n, c.registry, c.label, c.structureKind, c.structureNumber,
                             c.firstProperty, c.names, c.formula, c.cas, c.mass,
                             session ? session : mainClient);
    return c;
  }

  PropertyRead Property(int32_t n, int32_t flags, int32_t session = 0) {
    PropertyRead p;
    p.rc = GETSINGLEPROPERTY(n, p.compound, p.reference, p.compoundLabel, p.referenceLabel,
                             p.text, p.next, flags, p.binaryKind, p.binaryValue,
                             session ? session : mainClient);
    return p;
  }

  fs::path db;
  HitBitmap problems;
};
