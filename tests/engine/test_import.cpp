// SD file import: the sample files, formulas and masses against RDKit,
// malformed records, the analysis and the field mapping, the import
// options, value types, references, the access the calls need, the files
// it opens, and the same database whatever the number of worker threads.
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "engine/exchange/sdf_import.h"
#include "engine/session/long_call.h"
#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/import_store.h"
#include "engine/store/schema.h"
#include "test_records_fixture.h"

namespace {

using namespace zt1::session;
using namespace std::string_literals;

// Writes the MOL block of a SMILES through RDKit. The "_Name" property becomes the block's first
// line, which the import takes as the compound's name or, with options 8, as its id. SMILES that
// cannot be read fail the test and give an empty block.
std::string MolBlockOf(const std::string& smiles, const std::string& title) {
  std::unique_ptr<RDKit::RWMol> mol(RDKit::SmilesToMol(smiles));
  EXPECT_TRUE(mol) << smiles;
  if (!mol) return {};
  mol->setProp("_Name", title);
  return RDKit::MolToMolBlock(*mol);
}

// Puts a block and its data items together as one SD record: a header with the field's name, the
// value, and the blank line that ends it. {"MP", "-95"} becomes ">  <MP>", "-95" and an empty
// line. The values go in as they are, so a blank line inside one would end it early.
std::string Record(const std::string& molblock, const std::vector<std::pair<std::string, std::string>>& fields = {}) {
  std::string r = molblock;
  for (const auto& [name, value] : fields) r += ">  <" + name + ">\n" + value + "\n\n";
  return r + "$$$$\n";
}

std::string ReportText(const fs::path& file) { return ReadBytes(file); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Lists the set bits in rising order. A word holds 16 numbers, and number n is bit n % 16 of word
// n / 16, so 18 is bit 2 of word 1. Numbers are not shifted: bit 1 stands for compound 1.
std::vector<int32_t> Members(const HitBitmap& bits) {
  std::vector<int32_t> out;
  for (size_t n = 0; n < bits.size() * 16; ++n)
    if (bits[n / 16] & (1u << (n % 16))) out.push_back(static_cast<int32_t>(n));
  return out;
}

// The search goes on one character after the last hit, so hits that overlap count as well: "aa" is
// found twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every row of every table (the full-text indexes' own tables among them),
// a table by its stored order; the times of day are left out, so that two
// imports made at different moments compare.
std::vector<std::string> AllRows(const fs::path& file) {
  RawDb raw(file);
  std::vector<std::string> rows;
  for (const std::string& table :
       raw.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(raw.handle(), ("SELECT * FROM \"" + table + "\"").c_str(), -1, &st,
                           nullptr) != SQLITE_OK) {
      // A table that cannot be read fails the test but does not end the loop, so the remaining
      // tables are still listed.
      ADD_FAILURE() << table << ": " << sqlite3_errmsg(raw.handle());
      continue;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row = table;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const std::string name = sqlite3_column_name(st, i);
        // The type is asked for before the value: reading a number as a blob makes SQLite convert
        // it, and the type is not dependable after that. The length is passed on with the bytes,
        // so NUL bytes inside a blob are compared too.
        const int type = sqlite3_column_type(st, i);
        std::string value(reinterpret_cast<const char*>(sqlite3_column_blob(st, i)),
                          static_cast<size_t>(sqlite3_column_bytes(st, i)));
        // Columns whose names end in "_at" hold the times that differ between two runs. Only their
        // value is replaced: a NULL stays a NULL and the type is still written, so a time that is
        // missing in one of two files shows as a difference.
        if (type != SQLITE_NULL && name.size() > 3 && name.compare(name.size() - 3, 3, "_at") == 0)
          value = "(time)";
        // The type number goes before the value so that equal bytes of different types differ: the
        // integer 1 gives "|1:1", the text "1" gives "|3:1".
        row += "|" + std::to_string(type) + ":" + value;
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
  }
  return rows;
}

class SdImport : public RecordsFixture {
 protected:
  void TearDown() override {
    // The number of workers is set by a free function and outlives the fixture, so it is put back
    // here for the tests that follow, also when a test ended early on an ASSERT.
    zt1::exchange::SetImportWorkers(-1);
    RecordsFixture::TearDown();
  }
};

TEST_F(SdImport, SampleFilesImportWithNamesFormulasAndFields) {
  // The result counts what was added, compounds and properties together: 200 and 200 give 400. In
  // the list from Counts the second number is the compounds, the third the properties and the
  // fourth the references.
  ASSERT_EQ(Import(NciSample), 400) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 200, 200, 0}));
  {
    // This direct connection lives in a block of its own, so it is closed before the next import
    // writes to the file.
    RawDb raw(db);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM definition WHERE id >= 10000"), 20)
        << "the SD group and its 19 fields";
    EXPECT_EQ(raw.integer("SELECT count(*) FROM property_entry"), 200 * 18 + 30);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM structure WHERE pickle IS NOT NULL AND "
                          "length(fingerprint) = 256 AND canonical_smiles <> ''"),
              200);
  }
  // The first record: no title, its data fields as one property.
  const CompoundRead first = Compound(1);
  EXPECT_EQ(first.names, "");
  // In the stored formula a count stands between \x01\x88 and \x01\x80, and an element with one
  // atom has no count. The literal is cut after \x88 because a hex escape takes in all the hex
  // digits that follow: "\x887" would be read as one character.
  EXPECT_EQ(first.formula, "C\x01\x88" "7\x01\x80H\x01\x88" "6\x01\x80O\x01\x88" "2\x01\x80");
  // The mass is a whole number of thousandths: 122.12344 in the record's AMW field is stored as
  // 122123.
  EXPECT_EQ(first.mass, 122123);
  EXPECT_EQ(first.structureKind, 2);
  const PropertyRead data = Property(first.firstProperty, 2);
  // Form 2 of a property gives its fields with \x01\x09 between name and value; form 1, checked
  // below, runs them together as "SD: name value; name value".
  for (const char* line : {"AMW\x01\x09" "122.12344", "CLOGP\x01\x09" "0.79",
                           "DAYLIGHT_FPG\x01\x09" "na;fingerprint;4.71;SMILES;2048,64,0.30,0/7",
                           "NUM_LIPINSKIHACCE\x01\x09" "2", "SMILES\x01\x09" "CC1=CC(=O)C=CC1=O"})
    EXPECT_TRUE(Contains(data.text, line)) << line << " in " << data.text;
  EXPECT_TRUE(Contains(Property(first.firstProperty, 1).text, "SD: AMW 122.12344; CLOGP 0.79; "));

  ASSERT_EQ(Import(PubchemSample), 400) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 400, 400, 0}));
  // Compound numbers go on from the first file, whose 200 records are 1 to 200, so 201 is the
  // first record of the second file.
  const CompoundRead cid = Compound(201);
  EXPECT_EQ(cid.names, "6603170") << "the title line is the name";
  EXPECT_EQ(cid.formula, "C\x01\x88" "17\x01\x80H\x01\x88" "24\x01\x80" "ClNO\x01\x88" "3\x01\x80");
  EXPECT_EQ(cid.mass, 325836);
  EXPECT_EQ(Property(201, 1).text, "SD: PUBCHE_COMPOU_CID 6603170");
  RawDb raw(db);
  // The second file adds one definition to the 20 of the first: its field joins the SD group that
  // is already there.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM definition WHERE id >= 10000"), 21);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound_name_fts WHERE compound_name_fts MATCH '6603170'"), 1)
      << "names in the trigram index";
  EXPECT_EQ(raw.integer("SELECT count(*) FROM compound_element WHERE z = 17 AND compound_id = 201"), 1);
}

TEST_F(SdImport, FormulaAndMassAgreeWithRdkit) {
  const std::vector<std::string> smiles{
      "CC(=O)Oc1ccccc1C(=O)O", "[NH4+]", "CC(=O)[O-].[Na+]", "[Ca+2]", "[Fe+3]",
      "[2H]C([2H])([2H])Cl", "c1ccncc1", "ClC(Cl)(Cl)Cl", "[O-][N+](=O)c1ccccc1",
      "OS(=O)(=O)O", "Br[Mg]Br", "C[Si](C)(C)C", "[13CH4]", "O", "[Cl-]", "N[C@@H](C)C(=O)O",
      "C1=CC=C2C=CC=CC2=C1", "F[P-](F)(F)(F)(F)F",
  };
  std::string sdf;
  for (size_t i = 0; i < smiles.size(); ++i) sdf += Record(MolBlockOf(smiles[i], "m" + std::to_string(i)));
  const fs::path report = Path("formula.txt");
  // Options 16 make each record a new compound, so record i is compound i + 1 in the loop below.
  // The records have no data fields, so the result is the number of compounds alone.
  ASSERT_EQ(Import(SdFile("formula.sdf", sdf), 16, report), static_cast<int32_t>(smiles.size()));
  EXPECT_EQ(ReportText(report), "") << "nothing to report";
  // The expected values come from the molecule read anew from its SMILES, not from the block that
  // was imported. An atom lost or a charge changed on the way through the SD file would therefore
  // show up. The mass is rounded to thousandths as the engine stores it: 18.015 for water is
  // 18015.
  for (size_t i = 0; i < smiles.size(); ++i) {
    std::unique_ptr<RDKit::RWMol> mol(RDKit::SmilesToMol(smiles[i]));
    const CompoundRead c = Compound(static_cast<int32_t>(i + 1));
    EXPECT_EQ(Plain(c.formula), RDKit::Descriptors::calcMolFormula(*mol)) << smiles[i];
    EXPECT_EQ(c.mass, static_cast<int32_t>(std::nearbyint(RDKit::Descriptors::calcAMW(*mol) * 1000)))
        << smiles[i];
  }
}

TEST_F(SdImport, MalformedRecordsAreSkippedWithAReason) {
  const std::string pentavalent =
      "pentavalent\n\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n    1.0000    0.0000    0.0000 F   0  0\n"
      "   -1.0000    0.0000    0.0000 F   0  0\n    0.0000    1.0000    0.0000 F   0  0\n"
      "    0.0000   -1.0000    0.0000 F   0  0\n    0.7000    0.7000    0.0000 F   0  0\n"
      "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\n  1  6  1  0\nM  END\n";
  const std::string sdf =
      Record(MolBlockOf("CCO", "good"), {{"NOTE", "first"}}) +
      // 2: the counts line is not numeric.
      "bad counts\n\n\n  x  y  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n" +
      // 3: data before the end of the MOL block.
      "no end\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n>  <NOTE>\nlost\n\n$$$$\n" +
      // 4: a bond to an atom that does not exist: the structure is unreadable.
      "broken bond\n\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n    1.0000    0.0000    0.0000 O   0  0\n"
      "  1  9  1  0\nM  END\n>  <NOTE>\nkept\n\n$$$$\n" +
      // 5: five bonds at a carbon: read without the valence checks.
      Record(pentavalent, {{"NOTE", "odd"}}) +
      // 6: a value above 20000 characters.
      Record(MolBlockOf("CC", "long value"), {{"NOTE", std::string(20001, 'x')}, {"OTHER", "y"}}) +
      // 7: the file ends without "$$$$" and with blank lines.
      MolBlockOf("C", "last") + "\n\n";
  const fs::path report = Path("problems.txt");
  int32_t hits = 0;
  std::string analysis;
  int16_t percent = 0;
  const fs::path file = SdFile("bad.sdf", sdf);
  // The analysis counts as malformed only the records that the import skips, 2 and 3. Record 4,
  // with its bond to a missing atom, is not among them, since its data can still be stored without
  // the structure.
  ASSERT_EQ(ANALYSESDF(file, analysis, percent, mainClient), EngineOk);
  EXPECT_TRUE(Contains(analysis, "Records: 7 (the whole file)")) << analysis;
  EXPECT_TRUE(Contains(analysis, "Malformed records (skipped by the import): 2")) << analysis;
  const int32_t added = UPDATESDFFILE(file, report, 3, hits, problems, mainClient);
  // Records 1, 4, 5, 6, 7 became compounds 1 to 5; 1, 4, 5, 6 have properties.
  EXPECT_EQ(added, 9) << Message(mainClient);
  // Skipped records take no compound number, so records 4, 5, 6 and 7 are compounds 2, 3, 4 and 5.
  // All the numbers below are compound numbers, except those after "Record" in the report.
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 5, 4, 0}));
  const std::string text = ReportText(report);
  EXPECT_TRUE(Contains(text, "Record 2 (line ")) << text;
  EXPECT_TRUE(Contains(text, "the counts line of the MOL block cannot be read; skipped")) << text;
  EXPECT_TRUE(Contains(text, "Record 3 (line ")) << text;
  EXPECT_TRUE(Contains(text, "the MOL block has no \"M  END\" line; skipped")) << text;
  EXPECT_TRUE(Contains(text, "compound #2: unreadable structure")) << text;
  EXPECT_TRUE(Contains(text, "compound #3: the structure was read without its valence checks")) << text;
  EXPECT_TRUE(Contains(text, "the value of field 'NOTE' is longer than 20000 characters")) << text;
  EXPECT_TRUE(Contains(text, "compound #4: the value of field 'NOTE' is longer than 20000")) << text;
  // The bitmap marks compounds with a message of their own. Records 2 and 3 are in the report but
  // became no compound, so they have no bit, and compounds 1 and 5 were read without a complaint.
  EXPECT_EQ(Members(problems), (std::vector<int32_t>{2, 3, 4}));
  EXPECT_EQ(hits, 3);

  EXPECT_EQ(Compound(2).structureKind, 0) << "imported without its structure";
  EXPECT_EQ(Compound(2).names, "broken bond");
  EXPECT_EQ(Property(Compound(2).firstProperty, 1).text, "SD: NOTE kept");
  EXPECT_EQ(Compound(3).structureKind, 2) << "the drawing survives";
  EXPECT_EQ(Plain(Compound(3).formula), "CF5");
  // The value of 20001 characters is one above the limit and is left out whole, not shortened,
  // while the other field of the same record is still stored.
  EXPECT_EQ(Property(Compound(4).firstProperty, 1).text, "SD: OTHER y");
  EXPECT_EQ(Compound(5).names, "last");
}

TEST_F(SdImport, CutAndEmptyFilesAreNamedInTheReport) {
  const std::string mol = MolBlockOf("CCO", "ethanol");
  struct Case {
    const char* name;
    std::string content;
    int32_t compounds;
    std::string report;   // after the header line; "" for none
    std::vector<int32_t> problems;
    std::string value;    // compound 1's property, as stored
  } cases[] = {
      // No blank line after the last value and no "$$$$": the value may be cut.
      {"cut.sdf", mol + ">  <NOTE>\nhalf a val", 1,
       "Record 1 (line 1), compound #1: the record ends with the file, without \"$$$$\"; the value "
       "of field 'NOTE' may be cut\n",
       {1}, "SD: NOTE half a val"},
      {"cut-after-header.sdf", mol + ">  <NOTE>\n", 1,
       "Record 1 (line 1), compound #1: the record ends with the file, without \"$$$$\"; the value "
       "of field 'NOTE' may be cut\n",
       {1}, ""},
      // A last record without "$$$$" whose values are all ended is whole.
      {"no-end-mark.sdf", mol + ">  <NOTE>\nwhole\n\n", 1, "", {}, "SD: NOTE whole"},
      {"no-data.sdf", mol, 1, "", {}, ""},
      {"empty.sdf", "", 0, "Record 1 (line 1): The file %F is empty; skipped\n", {}, ""},
      {"blanks.sdf", "\n  \n\n", 0, "Record 1 (line 1): The file %F is empty; skipped\n", {}, ""},
  };
  // Each case has a database of its own, since the expected text, the compound count and the
  // bitmap all speak of compound 1 as the file's first record. The bitmap is a member of the
  // fixture and is cleared by hand.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Create(Path(std::string(c.name) + ".0zt")), EngineOk);
    ASSERT_EQ(Open(Path(std::string(c.name) + ".0zt"), "(default)", "").level, 4);
    problems.clear();
    const fs::path file = SdFile(c.name, c.content), report = Path(std::string(c.name) + ".txt");
    EXPECT_GE(Import(file, 3, report), 0) << Message(mainClient);
    EXPECT_EQ(Counts(mainClient)[1], c.compounds);
    std::string expected = c.report;
    // The file's path is known only when the test runs, so the table holds %F in its place.
    if (const size_t at = expected.find("%F"); at != std::string::npos) expected.replace(at, 2, file.string());
    // A report without messages is an empty file. The header line that names the import is there
    // only when at least one message follows it, so the two parts are expected together or not at
    // all.
    EXPECT_EQ(ReportText(report), expected.empty() ? "" : "Import of " + file.string() + ":\n" + expected);
    EXPECT_EQ(Members(problems), c.problems);
    // A record that gave no value is expected to read as an empty text here, which covers both the
    // file without data and the one cut right after a field's header.
    if (c.compounds) { EXPECT_EQ(Property(Compound(1).firstProperty, 1).text, c.value); }
  }
}

TEST_F(SdImport, EveryStoredStructureCanBeDrawn) {
  // "V3000" in the unused fields of a V2000 counts line: the version is
  // that of columns 34 to 39.
  const std::string odd =
      "odd counts\n  test\n\n"
      "  3  2  0  0  0  0  V3000 0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    1.5000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "    2.2500    1.2990    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
      "  1  2  1  0\n  2  3  1  0\nM  END\n$$$$\n";
  // The find counts from 0, so a distance of 33 from the start of the counts line is column 34.
  // The check guards the test's own data: with a blank too many in the line above, the case would
  // no longer test what it is for.
  ASSERT_EQ(odd.find(" V2000") - odd.find("  3  2"), 33u) << "the version field starts at column 34";
  struct Case {
    const char* what;
    fs::path file;
    int32_t compounds;
  } cases[] = {
      {"nci", NciSample, 200},
      {"pubchem", PubchemSample, 200},
      {"bzr", "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf", 163},
      {"odd counts line", SdFile("odd.sdf", odd), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path base = Path(std::string(c.what) + ".0zt");
    ASSERT_EQ(Create(base), EngineOk);
    ASSERT_EQ(Open(base, "(default)", "").level, 4);
    ASSERT_GT(Import(c.file), 0) << Message(mainClient);
    ASSERT_EQ(Counts(mainClient)[1], c.compounds);
    int drawn = 0;
    for (int32_t n = 1; n <= c.compounds; ++n) {
      // Compounds without a structure are passed over here and so are missing from the number
      // drawn. The comparison after the loop then fails, so a structure lost in the import cannot
      // go unnoticed.
      if (Compound(n).structureKind != 2) continue;
      EXPECT_EQ(SETDRAWING(2, n, 0, 0, 0, 0, mainClient), EngineOk) << n << ": " << Message(mainClient);
      ++drawn;
    }
    EXPECT_EQ(drawn, c.compounds) << "every record has a structure";
  }
  // The counts are those of the drawing set last, which is the single compound of the odd file.
  // That case must therefore stay at the end of the table. Three atoms and two bonds are what its
  // V2000 block holds.
  int32_t atoms = 0, bonds = 0;
  ASSERT_EQ(GETSTRUCTURECOUNTS(atoms, bonds, mainClient), EngineOk);
  EXPECT_EQ(std::make_pair(atoms, bonds), std::make_pair(3, 2)) << "read as the V2000 block it is";
}

TEST_F(SdImport, UntrustedBytesNeverCrash) {
  // Binary noise, a huge line, NUL bytes, a lone "$$$$": reasons, no records.
  std::string noise;
  // The noise is the same in each run. Since 7919 and 251 have no common factor, 251 bytes in a
  // row take each value from 0 to 250 once, NUL and line feed among them. Two neighbours are never
  // equal, so the noise cannot hold a "$$$$" by chance.
  for (uint32_t i = 0; i < 300000; ++i) noise += static_cast<char>((i * 7919u) % 251u);
  // The last literal has the suffix s because it contains a NUL: as a plain C string it would end
  // after "nul", and the rest of that record would not reach the file.
  const std::string sdf = noise + "\n$$$$\n$$$$\n" + std::string(400000, 'A') + "\nx\n\n\n  1  0\n$$$$\n" +
                          "nul\0here\n\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n$$$$\n"s;
  const fs::path report = Path("noise.txt");
  int32_t hits = 0;
  // Skipping all the records is not an error of the call: the result is 0, nothing added, and the
  // reasons are in the report.
  EXPECT_EQ(UPDATESDFFILE(SdFile("noise.sdf", sdf), report, 3, hits, problems, mainClient), 0);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(Contains(ReportText(report), "skipped"));
  EXPECT_TRUE(Contains(ReportText(report), "binary data"));
}

TEST_F(SdImport, AnalysisReportsFieldsAndProposesTargets) {
  std::vector<ImportFieldEntry> sdFields, databaseFields;
  // The list of fields comes from an analysis made in the same session, so the call has nothing to
  // give until ANALYSESDF has run.
  EXPECT_EQ(GETIMPORTFIELDS(sdFields, databaseFields, mainClient), ErrNotFound) << "no analysis yet";

  const fs::path file = SdFile("small.sdf", SmallSdf);
  std::string report;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(file, report, percent, mainClient), EngineOk);
  EXPECT_EQ(percent, 100);
  for (const char* line : {"Records: 5 (the whole file)\r\n", "Records with structures: 4\r\n",
                           "Data fields: 6\r\n",
                           "  CAS: 1 records, e.g. \"64-17-5\" -> Compound: CAS-RN\r\n",
                           "  SYNONYMS: 1 records, e.g. \"Ethyl alcohol Alcohol\" -> Compound: synonym\r\n",
                           "  MP: 2 records, e.g. \"-114 \xB0" "C\" -> Property: new field\r\n",
                           "  REGNO: 1 records, e.g. \"4711\" -> Compound: registry no.\r\n"})
    EXPECT_TRUE(Contains(report, line)) << line << report;

  ASSERT_EQ(GETIMPORTFIELDS(sdFields, databaseFields, mainClient), EngineOk);
  const std::vector<std::pair<std::string, int16_t>> expected{
      {"CAS\t-> Compound: CAS-RN", -4},   {"SYNONYMS\t-> Compound: synonym", -3},
      {"MP\t-> Property: new field", -8}, {"Comment text\t-> Property: new field", -8},
      {"REGNO\t-> Compound: registry no.", -5}, {"FORMULA\t-> Compound: formula", -6},
  };
  ASSERT_EQ(sdFields.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    // The proposed target is told twice, as text after the tab and as an id. Negative ids stand
    // for targets that are not definitions, such as -4 for the CAS number and -8 for a new field;
    // positive ones are the ids of definitions.
    EXPECT_EQ(sdFields[i].text, expected[i].first);
    EXPECT_EQ(sdFields[i].id, expected[i].second);
  }
  // Looks for an entry with both this text and this id, wherever it stands in the list, so the
  // order of the targets is not tested. Headings are entries too and have the id 0, which
  // PUTIMPORTFIELDS refuses as a target.
  auto has = [&](const std::string& text, int16_t id) {
    return std::any_of(databaseFields.begin(), databaseFields.end(),
                       [&](const ImportFieldEntry& e) { return e.text == text && e.id == id; });
  };
  EXPECT_TRUE(has("(do not import)", -1));
  EXPECT_TRUE(has("-- compound --", 0));
  EXPECT_TRUE(has("-- properties --", 0));
  EXPECT_TRUE(has("Reference: label or registry no.", -7));
  EXPECT_TRUE(has("NMR.shift", 1101));
  EXPECT_TRUE(has("COMMENT", 22));
  EXPECT_FALSE(has("NMR", 1100)) << "a group holds no value";
  EXPECT_FALSE(has("UPDATE", 16)) << "hidden";
  EXPECT_FALSE(has("TEXT", 2)) << "a type definition";

  // A field named like a definition is proposed for it.
  const fs::path named = SdFile("named.sdf", Record(MolBlockOf("C", "x"), {{"nmr.SOLVENT", "CDCl3"},
                                                                            {"solvent", "D2O"}}));
  ASSERT_EQ(ANALYSESDF(named, report, percent, mainClient), EngineOk);
  ASSERT_EQ(GETIMPORTFIELDS(sdFields, databaseFields, mainClient), EngineOk);
  ASSERT_EQ(sdFields.size(), 2u);
  // The name with its group, "nmr.SOLVENT", and the bare "solvent" both lead to NMR.solvent, and
  // upper or lower case makes no difference.
  EXPECT_EQ(sdFields[0].id, 1102);
  EXPECT_EQ(sdFields[1].id, 1102);
}

TEST_F(SdImport, QuickAnalysisReadsTheFirstThousandRecords) {
  std::string sdf;
  const std::string block = MolBlockOf("CCO", "e");
  for (int i = 0; i < 1500; ++i) sdf += Record(block, {{"N", std::to_string(i)}});
  const fs::path file = SdFile("many.sdf", sdf);
  std::string report;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(file, report, percent, mainClient), EngineOk);
  // 1000 of 1500 records would be 67 percent. The range leaves room because the records are not
  // equally long: the numbers in field N have one to four digits, and the short ones come first.
  EXPECT_GE(percent, 60);
  EXPECT_LE(percent, 70);
  EXPECT_TRUE(Contains(report, "Records: 1000 in the first ")) << report;
  // The percentage is read by the call as well as written. 0 asked for the quick analysis above
  // and -2 asks for the whole file, so it has to be set again, as the first call left its own
  // result in it.
  percent = -2;
  ASSERT_EQ(ANALYSESDF(file, report, percent, mainClient), EngineOk);
  EXPECT_EQ(percent, 100);
  EXPECT_TRUE(Contains(report, "Records: 1500 (the whole file)")) << report;
  EXPECT_TRUE(Contains(report, "Unreadable structures: 0")) << report;
}

TEST_F(SdImport, ThePutMappingDecides) {
  const fs::path file = SdFile("small.sdf", SmallSdf);
  std::string report;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(file, report, percent, mainClient), EngineOk);
  // MP is not imported, the comment goes to NMR.solvent, REGNO is left out
  // of the list, FORMULA and SYNONYMS both go to the CAS number.
  const std::vector<ImportFieldEntry> put{
      {"CAS\t-> Compound: CAS-RN", -4}, {"SYNONYMS", -4}, {"MP", -1},
      {"Comment text\t-> NMR.solvent", 1102}, {"FORMULA", -6},
  };
  ASSERT_EQ(PUTIMPORTFIELDS(put, mainClient), EngineOk);
  // Ids that cannot take a value: 0 is a heading, 1100 a group, 2 a type definition, and 9999 and
  // -9 name no target. The import below still follows the list put before this loop, which shows
  // that a refused list does not replace the one in force.
  for (int16_t bad : {0, 9999, 1100, 2, -9}) {
    EXPECT_EQ(PUTIMPORTFIELDS({{"CAS", bad}}, mainClient), ErrBadArgument) << bad;
    EXPECT_FALSE(Message(mainClient).empty());
  }
  const fs::path job = Path("job.txt");
  int32_t hits = 0;
  // The five compounds and one property, the comment in NMR.solvent. With the proposed mapping the
  // same file gives 7, because the MP field, left out here, makes a second property.
  ASSERT_EQ(UPDATESDFFILE(file, job, 3, hits, problems, mainClient), 6);
  const std::string text = ReportText(job);
  EXPECT_TRUE(Contains(text, "Fields 'CAS' and 'SYNONYMS' both go to Compound: CAS-RN; 'SYNONYMS' is used"))
      << text;
  EXPECT_TRUE(Contains(text, "Field 'REGNO' is not named by the field mapping and was not imported")) << text;
  EXPECT_TRUE(Contains(text, "field 'SYNONYMS': not a CAS registry number: 'Ethyl alcohol'")) << text;
  EXPECT_EQ(Compound(1).names, "Ethanol") << "no synonyms";
  // SYNONYMS took the place of CAS as the source of the number, and its value is not a CAS number.
  // The valid number in the CAS field is not used instead, so the compound is left with 0.
  EXPECT_EQ(Compound(1).cas, 0);
  EXPECT_EQ(Compound(2).registry, 0);
  EXPECT_EQ(Property(1, 1).text, "NMR: solvent a clear liquid");
  RawDb raw(db);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM definition WHERE id >= 10000"), 0) << "no new field";

  // The mapping stays for the next file of the job.
  ASSERT_EQ(UPDATESDFFILE(file, job, 16, hits, problems, mainClient), 6);
  EXPECT_EQ(Property(2, 1).text, "NMR: solvent a clear liquid");
}

TEST_F(SdImport, OptionsDecideBetweenNewAndExistingCompounds) {
  const fs::path file = SdFile("small.sdf", SmallSdf);
  ASSERT_EQ(Import(file), 7);

  // Options 1: the known records add nothing; water has no key to match.
  EXPECT_EQ(Import(file, 1), 1);
  const std::vector<int32_t> start = Counts(mainClient);
  EXPECT_EQ(start, (std::vector<int32_t>{0, 6, 2, 0}));
  EXPECT_EQ(Compound(6).names, "Water");
  // Options 0: checked only.
  EXPECT_EQ(Import(file, 0), 0);
  EXPECT_EQ(Counts(mainClient), start);

  // Options 2: new names and properties go to the matched compounds.
  const std::string more =
      Record(MolBlockOf("CCO", "Ethanol absolute"), {{"CAS", "64-17-5"}, {"MP", "-114.1"}}) +
      Record(MolBlockOf("CC(=O)C", "Dimethyl ketone"), {{"MP", "-95"}});
  // The two added are the properties from the MP fields. The new names also go to the compounds
  // but are not counted in the result.
  ASSERT_EQ(Import(SdFile("more.sdf", more), 2), 2);
  // The names are one text with \x7F between them, and new ones are put at the end. The first
  // record finds its compound by the CAS number, the second, which has none, by its structure.
  EXPECT_EQ(Compound(1).names, "Ethanol\x7F" "Ethyl alcohol\x7F" "Alcohol\x7F" "Ethanol absolute");
  EXPECT_EQ(Compound(5).names, "Aceton \xB0\x7F" "Dimethyl ketone") << "matched by structure";
  // The properties of a compound form a chain: property 1 leads to 3 because 2 belongs to another
  // compound. Following the numbers in order instead would mix the compounds.
  EXPECT_EQ(Property(1, 1).next, 3);
  EXPECT_EQ(Property(3, 1).text, "SD: MP -114.1");

  // Options 16: every record is new.
  ASSERT_EQ(Import(file, 16), 7);
  // The six compounds from before and five new ones. Numbering goes on, so ethanol stands in the
  // file a second time as compound 7, with the names of its own record only.
  EXPECT_EQ(Counts(mainClient)[1], 11);
  EXPECT_EQ(Compound(7).names, "Ethanol\x7F" "Ethyl alcohol\x7F" "Alcohol");
}

// Records of two structures, taking turns: each compound takes every new
// name once, in the file's order, whatever case it comes in.  Every record
// is a batch of its own here, and between two batches another program
// names the first compound: its name keeps its place, and the file's
// same name later is not added again.
TEST_F(SdImport, CompoundsMetInManyRecordsTakeEachNameOnce) {
  std::string sdf;
  std::vector<std::string> titles[2];
  for (int i = 0; i < 40; ++i) {
    const int k = i % 2;
    std::string title = (k ? "Propane " : "Ethanol ") + std::to_string(i / 2);
    // This meets records 6, 13, 20, 27 and 34: the even ones repeat "Ethanol 0" and the odd ones
    // "Propane 1" in another case. Record 38 is the last one of ethanol, so "planted" is the last
    // title in its list, which the check below relies on.
    if (i % 7 == 6) title = k ? "PROPANE 1" : "ethanol 0";   // known in another case
    if (i == 38) title = "planted";
    titles[k].push_back(title);
    sdf += Record(MolBlockOf(k ? "CCC" : "CCO", title));
  }
  auto now = std::chrono::steady_clock::time_point{};
  // Each reading moves this clock on by one second, so the import sees time pass without the test
  // waiting, and ends its batch after each record.
  zt1::session::SetLongCallClockForTests([&] { return now += std::chrono::seconds(1); });
  // Takes the clock out again however the test ends. It is declared after the time that the
  // clock's lambda refers to and so is destroyed before it, and the clock cannot be read with that
  // variable gone.
  struct Reset {
    ~Reset() { zt1::session::SetLongCallClockForTests({}); }
  } reset;
  int64_t plantedAt = -1;
  ProgressTarget target;
  target.jobStart = [] {};
  target.pump = [] {};
  target.progress = [&] {
    RawDb other(db, true);
    // The name is planted once, and not before the compound has five names, so that there are file
    // names both before and after it.
    if (plantedAt >= 0 || other.integer("SELECT count(*) FROM compound_name WHERE compound_id = 1") < 5) return;
    // The next free position is kept, because the expected list below is built with it.
    plantedAt = other.integer("SELECT max(position) + 1 FROM compound_name WHERE compound_id = 1");
    other.exec("INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (1, " +
               std::to_string(plantedAt) + ", 'Planted', '" + zt1::store::FoldUtf8("Planted") + "')");
  };
  ASSERT_EQ(CANCELSEARCHADDRESS(target, mainClient), EngineOk);
  EXPECT_EQ(Import(SdFile("two.sdf", sdf)), 2) << Message(mainClient);
  // The callbacks refer to local variables of this test, so they are taken away right after the
  // import, before an ASSERT can leave the function.
  CANCELSEARCHADDRESS({}, mainClient);
  ASSERT_GT(plantedAt, 0);

  for (int k : {0, 1}) {
    std::vector<std::string> expected;
    std::set<std::string> folds;
    // The expected names are worked out apart from the engine: the first spelling of a name stays,
    // and later ones that are equal after folding are dropped.
    for (const std::string& t : titles[k])
      if (folds.insert(zt1::store::FoldUtf8(t)).second) expected.push_back(t);
    if (k == 0) {
      expected.pop_back();   // "planted", known by then
      // Positions count from 0 without gaps, so the position planted in the table is also the
      // index in this list.
      expected.insert(expected.begin() + plantedAt, "Planted");
    }
    std::string names;
    for (const std::string& n : expected) names += (names.empty() ? "" : "\x7F") + n;
    EXPECT_EQ(Compound(k + 1).names, names);
  }
  EXPECT_EQ(Counts(mainClient).at(1), 2);
}

TEST_F(SdImport, DifferingStructuresAndSecondMatchesAreProblems) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7);
  // Methanol under ethanol's CAS number; acetone's structure with
  // ethanol's CAS number; a wrong check digit.
  const std::string sdf =
      Record(MolBlockOf("CO", "Methanol?"), {{"CAS", "64-17-5"}}) +
      Record(MolBlockOf("CC(C)=O", "Acetone?"), {{"CAS", "64-17-5"}}) +
      Record(MolBlockOf("CCCO", "Propanol"), {{"CAS", "71-23-9"}});
  const fs::path file = SdFile("clash.sdf", sdf);
  const fs::path report = Path("clash.txt");
  // Only propanol is a new compound. The other two records went to compound 1 and had no
  // properties to add, so the result is 1.
  ASSERT_EQ(Import(file, 3, report), 1);
  const std::string text = ReportText(report);
  EXPECT_TRUE(Contains(text, "compound #1: the structure differs from the stored one; not replaced")) << text;
  EXPECT_TRUE(Contains(text, "two matches: compound #1 and #5; the record went to #1")) << text;
  // The digits before the check digit are weighted from the right: 3*1 + 2*2 + 1*3 + 7*4 = 38, and
  // the last digit of the sum, 8, is the one expected. The number is stored with its digits run
  // together, as 71239.
  EXPECT_TRUE(Contains(text, "compound #6: wrong CAS check digit in 71-23-9 (8 expected)")) << text;
  // The messages about the first two records both belong to compound 1. Compound 5, named as the
  // second match, is not marked, since the record did not go to it.
  EXPECT_EQ(Members(problems), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(Compound(6).cas, 71239) << "kept despite the check digit";
  EXPECT_EQ(Plain(Compound(1).formula), "C2H6O");

  // Options 128 replace the structure, and with it formula and mass.
  problems.clear();
  // 131 is 128 + 3: the matching of options 3 and the leave to replace a structure. A replacement
  // is not counted as something added, so the result is 0.
  ASSERT_EQ(Import(SdFile("one.sdf", Record(MolBlockOf("CO", "Methanol?"), {{"CAS", "64-17-5"}})), 131), 0);
  EXPECT_EQ(Plain(Compound(1).formula), "CH4O");
  EXPECT_EQ(Compound(1).mass, 32042);
  EXPECT_TRUE(problems.empty() || Members(problems).empty());
}

TEST_F(SdImport, MolHeaderIdsNameCompounds) {
  ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7);
  const std::string sdf = Record(MolBlockOf("CC(=O)[O-]", "#2"), {{"SYNONYMS", "Ethanoate"}}) +
                          Record(MolBlockOf("CC(=O)[O-]", "4711"), {{"SYNONYMS", "Acetic acid anion"}}) +
                          Record(MolBlockOf("CCCC", "4712"));
  // Options 8 read the title as an id: "#2" is a compound number, "4711" a registry number, and
  // both lead to compound 2. No compound has 4712, so that record becomes a new one, the only
  // thing added.
  ASSERT_EQ(Import(SdFile("ids.sdf", sdf), 3 | 8), 1);
  EXPECT_EQ(Compound(2).names, "Acetate\x7F" "Ethanoate\x7F" "Acetic acid anion");
  EXPECT_EQ(Compound(6).names, "") << "a header id is no name";
  EXPECT_EQ(Compound(6).registry, 4712) << "a new compound takes the header's registry number";
}

TEST_F(SdImport, ValuesAreCheckedAndIndexedByTheirFieldType) {
  const std::string sdf =
      Record(MolBlockOf("C", "a"), {{"SHIFTS", "7.26 1.5-1.6 -0.5"}, {"FREQ", "400 MHz"}, {"WHEN", "2001/02"}}) +
      Record(MolBlockOf("N", "b"), {{"SHIFTS", "7.26 x"}, {"FREQ", "high"}, {"WHEN", "2001/13"}});
  const fs::path file = SdFile("values.sdf", sdf);
  std::string report;
  int16_t percent = 0;
  ASSERT_EQ(ANALYSESDF(file, report, percent, mainClient), EngineOk);
  // WHEN goes to a date field of the NMR group, written into a free record
  // from the solvent's record.
  const int16_t dateId = 1106;
  {
    RawDb raw(db, true);
    std::string record = raw.column("SELECT record FROM definition WHERE id = 1102")[0];
    // The id is stored at bytes 8 and 9, low byte first: 1106 is 0x0452, so 0x52 and then 0x04.
    // The type follows at 10 and 11, the name at 18 and its upper-case form at 108. Each name is
    // padded with blanks to the 20 bytes it replaces, so what comes after it does not move and the
    // record stays 128 bytes long.
    record[8] = static_cast<char>(dateId & 0xFF);
    record[9] = static_cast<char>(dateId >> 8);
    record[10] = 9;   // DataType date
    record[11] = 0;
    record.replace(18, 20, "NMR.date            ");
    record.replace(108, 20, "NMR.DATE            ");
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw.handle(),
                                 "UPDATE definition SET id = ?1, record = ?2 WHERE position = 30", -1,
                                 &st, nullptr),
              SQLITE_OK);
    sqlite3_bind_int(st, 1, dateId);
    sqlite3_bind_blob(st, 2, record.data(), 128, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  ASSERT_EQ(PUTIMPORTFIELDS({{"SHIFTS", 1101}, {"FREQ", 1104}, {"WHEN", dateId}}, mainClient), EngineOk)
      << Message(mainClient);
  const fs::path job = Path("values.txt");
  int32_t hits = 0;
  // Two compounds; the second one's values are all refused: no property.
  ASSERT_EQ(UPDATESDFFILE(file, job, 3, hits, problems, mainClient), 3);
  EXPECT_EQ(Property(1, 1).text, "NMR: shift 7.26 1.5-1.6 -0.5; frequency 400 MHz; date 2001/02");
  EXPECT_EQ(Compound(2).firstProperty, 0);
  const std::string text = ReportText(job);
  EXPECT_TRUE(Contains(text, "field 'SHIFTS': not a list of numbers and ranges separated by blanks")) << text;
  EXPECT_TRUE(Contains(text, "field 'FREQ': not a number or range with a unit")) << text;
  EXPECT_TRUE(Contains(text, "field 'WHEN': not a date")) << text;
  EXPECT_EQ(Members(problems), (std::vector<int32_t>{2}));
  RawDb raw(db);
  // A single number is stored with the same low and high end, a range with its two ends. The
  // refused list "7.26 x" left no row for its valid first number either: a value is taken whole or
  // not at all.
  EXPECT_EQ(raw.column("SELECT num_low || ' ' || num_high FROM property_number ORDER BY position"),
            (std::vector<std::string>{"7.26 7.26", "1.5 1.6", "-0.5 -0.5"}));
  EXPECT_EQ(raw.column("SELECT num_low || ' ' || num_high FROM property_entry WHERE definition_id = 1104"),
            std::vector<std::string>{"400.0 400.0"});
  // A month is stored as the time it spans, written as year, month, day, hour and minute: 2001/02
  // runs from the 1st at 00:00 to the 28th at 23:59.
  EXPECT_EQ(raw.column("SELECT date_low || ' ' || date_high FROM property_entry WHERE date_low IS NOT NULL"),
            std::vector<std::string>{"200102010000 200102282359"});
}

TEST_F(SdImport, ReferencesNamedByTheFile) {
  const std::string sdf = Record(MolBlockOf("C", "a"), {{"REFID", "[77]"}, {"MP", "1"}}) +
                          Record(MolBlockOf("N", "b"), {{"REFID", "77"}, {"MP", "2"}}) +
                          Record(MolBlockOf("O", "c"), {{"REFID", "#9"}, {"MP", "3"}});
  const fs::path report = Path("refs.txt");
  ASSERT_EQ(Import(SdFile("refs.sdf", sdf), 3, report), 7) << "3 compounds, 3 properties, 1 reference";
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 3, 3, 1}));
  EXPECT_EQ(Property(1, 1).reference, 1);
  // "[77]" and "77" name the same registry number: the first record makes the reference and the
  // second finds it. "#9" is a reference number instead, and such a number makes no new reference
  // when it is not there.
  EXPECT_EQ(Property(2, 1).reference, 1) << "the second record cites the same reference";
  EXPECT_EQ(Property(3, 1).reference, 0);
  std::string label = "[77]";
  EXPECT_EQ(LABELREFSTOCURR(label, mainClient), 1);
  const std::string text = ReportText(report);
  EXPECT_TRUE(Contains(text, "new reference #1 for registry number 77")) << text;
  EXPECT_TRUE(Contains(text, "field 'REFID': no reference #9")) << text;
}

TEST_F(SdImport, ImportCallsNeedEditLevelOnAMainSession) {
  const fs::path file = SdFile("small.sdf", SmallSdf);
  CLOSEDATABASEZT(mainClient);
  const fs::path locked = Path("locked.0zt");
  ASSERT_EQ(Create(locked, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(locked, "(default)", "r").level, LevelRead);
  std::string report;
  int16_t percent = 0;
  int32_t hits = 0;
  std::vector<ImportFieldEntry> a, b;
  // ANALYSESDF answers -2 for all the refusals in this test, be it rights, the kind of session, a
  // missing file or an unknown session. The reason is in the message, while the other calls tell
  // it by their result.
  EXPECT_EQ(ANALYSESDF(file, report, percent, mainClient), -2);
  EXPECT_EQ(Message(mainClient), "Missing access rights\r\nEdit rights are required");
  EXPECT_EQ(GETIMPORTFIELDS(a, b, mainClient), ErrNotAllowed);
  EXPECT_EQ(PUTIMPORTFIELDS({{"CAS", -4}}, mainClient), ErrNotAllowed);
  EXPECT_EQ(UPDATESDFFILE(file, {}, 3, hits, problems, mainClient), ErrNotAllowed);

  ASSERT_EQ(Open(locked, "(default)", "e").level, LevelEdit);
  EXPECT_EQ(Import(file), 7) << "Edit is enough";

  // A template session is read-only whatever its level.
  const int32_t templ = GETSECONDARYUSERID(mainClient);
  // The template is opened with Master rights on purpose: the refusals below then come from the
  // kind of session and not from its level.
  ASSERT_EQ(Open(db, "(default)", "", OpenTemplate, templ).level, LevelMaster);
  EXPECT_EQ(ANALYSESDF(file, report, percent, templ), -2);
  EXPECT_EQ(UPDATESDFFILE(file, {}, 3, hits, problems, templ), ErrNotAllowed);

  // Missing files: a reason that names them.
  EXPECT_EQ(UPDATESDFFILE(Path("missing.sdf"), {}, 3, hits, problems, mainClient), ErrFile);
  EXPECT_TRUE(Contains(Message(mainClient), "missing.sdf"));
  EXPECT_EQ(ANALYSESDF(Path("missing.sdf"), report, percent, mainClient), -2);
  EXPECT_EQ(ANALYSESDF(file, report, percent, 999999), -2);
  EXPECT_EQ(UPDATESDFFILE(file, {}, 3, hits, problems, 999999), ErrNoSession);
}

TEST_F(SdImport, TooManyDataItemsAreReportedOncePerRecord) {
  // Two records with 1003 and 1001 synonyms: the first 1000 of each are
  // taken, and each record says so once.
  auto many = [&](const std::string& title, int n) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (int i = 0; i < n; ++i) fields.emplace_back("SYNONYM", title + " " + std::to_string(i));
    return Record(MolBlockOf("C", title), fields);
  };
  const fs::path report = Path("many.txt");
  // Both records are methane, so options 16 are needed to keep them apart: matched by structure,
  // the second would go to the first compound. Synonyms are names and not properties, so the
  // result is the two compounds.
  ASSERT_EQ(Import(SdFile("many.sdf", many("a", 1003) + many("b", 1001)), 16, report), 2)
      << Message(mainClient);
  const std::string text = ReportText(report);
  EXPECT_EQ(Occurrences(text, "more than 1000 data items: the rest was left out"), 2u) << text;
  EXPECT_EQ(Occurrences(text, "Record 1 (line 1), compound #1: more than 1000 data items"), 1u) << text;
  const std::string names = Compound(1).names;
  // 1000 separators stand between 1001 names. The synonyms are numbered from 0, so "a 999" is the
  // last one taken and "a 1000" the first one left out.
  EXPECT_EQ(Occurrences(names, "\x7F"), 1000u) << "the title and 1000 synonyms";
  EXPECT_TRUE(Contains(names, "\x7F" "a 999")) << names;
  EXPECT_FALSE(Contains(names, "a 1000"));
}

TEST_F(SdImport, OnlyRegularFilesAreReadAndTheReportIsNeverFollowed) {
  // The sixth record is malformed so that the case that does import has something to write into
  // its report.
  const fs::path sdf = SdFile("small.sdf", SmallSdf + "bad\n\n\n  x\nM  END\n$$$$\n");
  const fs::path other = Path("other.txt");
  WriteBytes(other, "someone else's file\n");
  const fs::path fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path link = Path("link.txt");
  fs::create_symlink(other, link);
  const fs::path folder = Path("folder");
  fs::create_directory(folder);
  const fs::path linkedSdf = Path("linked.sdf");
  fs::create_symlink(sdf, linkedSdf);

  // Runs a call that must not wait for a writer of the FIFO: if it does, a
  // writer is opened to free it and the case fails.
  auto bounded = [&](const std::function<int32_t()>& call) {
    // The call runs in another thread, so that this one can stop waiting for it: opening a FIFO to
    // read blocks until somebody opens it to write, and the test would hang instead of failing.
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return result.get();
    ADD_FAILURE() << "the call waits on the FIFO";
    // Opened for both reading and writing, the FIFO has its writer at once and this open does not
    // block. The descriptor stays open until the call has returned, or the call could be left
    // waiting again.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    const int32_t rc = result.get();
    if (fd >= 0) ::close(fd);
    return rc;
  };
  struct Case {
    const char* what;
    fs::path file, report;
    const char* reason;   // empty: imported
  };
  const Case cases[] = {
      {"an SD file that is a FIFO", fifo, Path("r1.txt"), "Not a file: "},
      {"an SD file that is a folder", folder, Path("r2.txt"), "Not a file: "},
      {"a report that is a FIFO", sdf, fifo, "it is not a regular file"},
      {"a report that is a folder", sdf, folder, "Cannot write to "},
      {"a report that is a symbolic link", sdf, link, "it is a symbolic link"},
      {"an SD file through a symbolic link", linkedSdf, Path("r3.txt"), ""},
  };
  int32_t compounds = 0;
  for (const Case& c : cases) {
    int32_t hits = 0;
    const int32_t rc = bounded([&] { return UPDATESDFFILE(c.file, c.report, 16, hits, problems, mainClient); });
    if (*c.reason) {
      EXPECT_EQ(rc, ErrFile) << c.what;
      EXPECT_TRUE(Contains(Message(mainClient), c.reason)) << c.what << ": " << Message(mainClient);
    } else {
      EXPECT_EQ(rc, 7) << c.what << ": " << Message(mainClient);
      EXPECT_TRUE(Contains(ReportText(c.report), "Record 6 (line ")) << c.what;
      compounds += 5;
    }
    // The running total shows that a refused report stops the import before any row is written,
    // although the SD file itself is good in those cases.
    EXPECT_EQ(Counts(mainClient)[1], compounds) << c.what << ": nothing imported on a refusal";
    if (c.file == fifo) {
      std::string analysis;
      int16_t percent = 0;
      EXPECT_EQ(bounded([&] { return ANALYSESDF(c.file, analysis, percent, mainClient); }), -2) << c.what;
    }
  }
  EXPECT_EQ(ReadBytes(other), "someone else's file\n") << "never written through the link";
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(SdImport, TheConnectionKeepsItsOwnSettingsAfterwards) {
  // These settings belong to one connection and not to the file, so they are read from the
  // session's own connection. A second connection to the database would show its own values and
  // prove nothing.
  zt1::store::Connection& c = FindSession(mainClient)->database->connection();
  const int64_t sync = c.queryInt("PRAGMA synchronous"), cache = c.queryInt("PRAGMA cache_size"),
                checkpoint = c.queryInt("PRAGMA wal_autocheckpoint");
  EXPECT_EQ(sync, 1) << "NORMAL for writes";
  ASSERT_EQ(Import(NciSample), 400) << Message(mainClient);
  EXPECT_EQ(c.queryInt("PRAGMA synchronous"), sync);
  EXPECT_EQ(c.queryInt("PRAGMA cache_size"), cache);
  EXPECT_EQ(c.queryInt("PRAGMA wal_autocheckpoint"), checkpoint);
}

TEST_F(SdImport, TheDatabaseIsTheSameWhateverTheNumberOfWorkers) {
  // More records than one transaction takes, every record twice (the second
  // time matched to the first), malformed records and report lines.
  const std::string once = ReadBytes(NciSample) + ReadBytes(PubchemSample) + SmallSdf +
                          "bad counts\n\n\n  x  y\nM  END\n$$$$\n" +
                          Record(MolBlockOf("CCCO", "Propanol"), {{"CAS", "71-23-9"}});
  std::string sdf;
  // One round holds 407 records: 200 from each sample file, the five small ones, a malformed one
  // and propanol. Twenty rounds make 8140, so the workers have to keep the order of matches and
  // report lines over many batches.
  for (int i = 0; i < 20; ++i) sdf += once;
  const fs::path file = SdFile("twice.sdf", sdf);
  // The database is closed before it is copied, so that its content is in the main file: the
  // copies below do not take along a log beside it.
  CLOSEDATABASEZT(mainClient);
  std::vector<std::string> first, firstReport;
  std::vector<int32_t> firstProblems;
  for (int workers : {0, 1, 5}) {
    SCOPED_TRACE(workers);
    const fs::path copy = Path("workers" + std::to_string(workers) + ".0zt");
    fs::copy_file(db, copy);
    ASSERT_EQ(Open(copy, "(default)", "").level, LevelMaster);
    // The count is set after the open and before the import. The run with 0 comes first and is the
    // one the others are compared with.
    zt1::exchange::SetImportWorkers(workers);
    const fs::path report = Path("workers" + std::to_string(workers) + ".txt");
    problems.clear();
    EXPECT_GT(Import(file, 3, report), 2400) << Message(mainClient);
    EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    const std::vector<std::string> rows = AllRows(copy);
    const std::vector<std::string> lines{ReportText(report)};
    if (first.empty()) {
      first = rows;
      firstReport = lines;
      firstProblems = Members(problems);
      EXPECT_GT(first.size(), 20000u);
      EXPECT_FALSE(firstProblems.empty());
      continue;
    }
    // A different number of rows ends the test here, because the loop below uses one index for
    // both lists.
    ASSERT_EQ(rows.size(), first.size());
    size_t differing = 0;
    // All differing rows are counted, but only the first three are printed, each cut to 300
    // characters. One shifted number could otherwise fill the output with thousands of rows.
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] != first[i] && ++differing <= 3)
        ADD_FAILURE() << "row " << i << ": " << rows[i].substr(0, 300) << "\n  was " << first[i].substr(0, 300);
    EXPECT_EQ(differing, 0u);
    EXPECT_EQ(lines, firstReport);
    EXPECT_EQ(Members(problems), firstProblems);
  }
}

// An import into an empty file makes the indexes whose keys come in no
// order after its rows; matching by structure keeps the SMILES index and
// finds the records the same file holds twice.  Either way the file ends as
// one written with every index in place, with the engine's schema.
TEST_F(SdImport, IndexesMadeAfterTheRowsGiveTheSameFile) {
  const std::string once = ReadBytes(NciSample) + SmallSdf +
                           Record(MolBlockOf("CCCO", "Propanol"), {{"CAS", "71-23-9"}});
  const fs::path file = SdFile("twice.sdf", once + once);
  CLOSEDATABASEZT(mainClient);
  std::vector<std::string> expected;
  // Type, name and SQL text in one line, the same form that the query below builds. That query
  // puts an empty text for a missing SQL, as SQLite has none for the indexes it makes itself, and
  // its order must be the one of this list.
  for (const zt1::store::SchemaObject& o : zt1::store::ExpectedSchema())
    expected.push_back(o.type + " " + o.name + " " + o.sql);
  // The switch is shared by the whole process, so it is turned on again also when an ASSERT leaves
  // the test early.
  struct Reset {
    ~Reset() { zt1::store::SetIndexDeferralForTests(true); }
  } reset;
  for (int32_t options : {3, 16}) {
    SCOPED_TRACE(options);
    // The index is the switch itself: 0 holds the run with all indexes in place from the start, 1
    // the run that makes them afterwards.
    std::vector<std::string> rows[2], reports[2];
    for (bool deferral : {false, true}) {
      const fs::path copy = Path("deferral" + std::to_string(options) + (deferral ? "on" : "off") + ".0zt");
      fs::copy_file(db, copy);
      ASSERT_EQ(Open(copy, "(default)", "").level, LevelMaster);
      zt1::store::SetIndexDeferralForTests(deferral);
      const fs::path report = Path("deferral" + std::to_string(options) + (deferral ? "on" : "off") + ".txt");
      problems.clear();
      EXPECT_GT(Import(file, options, report), 400) << Message(mainClient);
      EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
      rows[deferral] = AllRows(copy);
      reports[deferral] = {ReportText(report)};
      RawDb raw(copy);
      EXPECT_EQ(raw.column("SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_schema "
                           "ORDER BY type, name"),
                expected);
    }
    EXPECT_EQ(rows[1].size(), rows[0].size());
    // Compared with == inside EXPECT_TRUE, so that a difference gives one line and not a print of
    // both files' rows.
    EXPECT_TRUE(rows[1] == rows[0]) << "the files differ";
    EXPECT_EQ(reports[1], reports[0]);
  }
}

// While an import has its indexes left out, another writer may hold the
// file far longer than a write waits for it (a login that makes them
// again, seconds at a million records): the import's next batch waits for
// it, and the import ends whole with every index.
TEST_F(SdImport, AnImportWithoutItsIndexesWaitsForAnotherWriter) {
  std::string many;
  for (int k = 0; k < 10; ++k) many += ReadBytes(NciSample);
  const fs::path file = SdFile("many.sdf", many);
  std::thread holder;
  std::atomic<bool> held{false};
  int32_t committedAtHold = -1;
  ProgressTarget target;
  target.jobStart = [] {};
  target.pump = [] {};
  // The window's turn comes after a commit: the other writer takes the
  // file before the next batch begins, and keeps it for longer than a
  // write's usual wait.
  target.progress = [&] {
    // The thread is joinable from the moment it is started, so the file is held once and later
    // turns return here.
    if (holder.joinable()) return;
    int32_t n = 0, p = 0, r = 0;
    GETDATABASECOUNTS(n, p, r, mainClient);
    // With no compounds counted, no batch has been committed yet. Holding the file now would test
    // the start of the import and not the wait between two batches.
    if (n == 0) return;
    committedAtHold = n;
    holder = std::thread([&] {
      sqlite3* other = nullptr;
      if (sqlite3_open(db.c_str(), &other) == SQLITE_OK &&
          sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        held = true;
        // One and a half times the usual wait for a busy file: BEGIN IMMEDIATE has taken the write
        // lock, so a writer with the ordinary limit would give up before the COMMIT.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 * zt1::store::Connection::DefaultBusyTimeoutMs / 2));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
      }
      // Set also when the file could not be opened or locked, or the window's turn below would
      // wait for it without end. In that case it is already over and the thread has held nothing.
      held = true;
      sqlite3_close(other);
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_EQ(CANCELSEARCHADDRESS(target, mainClient), EngineOk);
  EXPECT_GT(Import(file, 16), 0) << Message(mainClient);
  // Joined before the first ASSERT that follows the import: a thread that is still joinable when
  // it is destroyed ends the whole program.
  if (holder.joinable()) holder.join();
  EXPECT_EQ(Counts(mainClient).at(1), 2000);
  ASSERT_GT(committedAtHold, 0) << "no window's turn between two batches";
  // Fewer than the 2000 records of the ten copies were stored when the other writer came, so the
  // import still had batches to write and really had to wait.
  EXPECT_LT(committedAtHold, 2000);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  RawDb raw(db);
  for (const std::string& name : zt1::store::DeferrableIndexes())
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_schema WHERE name = '" + name + "'").size(), 1u) << name;
}

}  // namespace

// A record whose atoms are bound far beyond their valence (a cloud of atoms
// on one spot, every one bound to every other) is kept as drawn, but
// without the pattern fingerprint, whose enumeration of matches has no
// bound on such a graph; without a fingerprint it is a candidate of every
// structure search.
TEST_F(SdImport, AnOverBondedRecordIsKeptWithoutItsFingerprintInBoundedTime) {
  constexpr int Atoms = 24;
  std::string block = "cloud\n  test\n\n";
  char counts[64];
  // 24 atoms, each bound to the 23 others, make 24 * 23 / 2 = 276 bonds. The block has fixed
  // columns, so the numbers are written three wide: " 24276" is 24 atoms and 276 bonds.
  std::snprintf(counts, sizeof counts, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", Atoms, Atoms * (Atoms - 1) / 2);
  block += counts;
  for (int i = 0; i < Atoms; ++i) block += "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";
  for (int i = 1; i <= Atoms; ++i)
    for (int j = i + 1; j <= Atoms; ++j) {
      char bond[32];
      std::snprintf(bond, sizeof bond, "%3d%3d  1  0\n", i, j);
      block += bond;
    }
  block += "M  END\n$$$$\n";
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Import(SdFile("cloud.sdf", block)), 1) << Message(mainClient);
  // The limit is what makes the test fail if the matches on this graph are enumerated after all.
  // The structure itself must still be there, which the kind 2 below shows.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(Compound(1).structureKind, 2);
}
