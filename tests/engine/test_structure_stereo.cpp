// Configuration kept in structure files: double bonds as their coordinates
// define them, wedges as drawn, the dimension of the coordinates; checked
// against the canonical SMILES RDKit reads from the written files.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/exchange/structure_files.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "test_draw_samples.h"

namespace fs = std::filesystem;

namespace {

using ztest::Format;
using ztest::Formats;
using ztest::ReadBytes;
using ztest::SdRecords;
using ztest::Smiles;
using ztest::WriteBytes;

// The MOL block a written file carries, taken out the way another program
// would: a MOL file is one, a sketch holds one after its first line, a plot
// in its "ZT1-MOL" comments.
std::string CarriedMolBlock(const std::string& ext, const std::string& bytes) {
  if (ext == ".mol") return bytes;
  if (ext == ".skc") return bytes.substr(bytes.find('\n') + 1);
  std::string base64;
  const std::string tag = "CO\"ZT1-MOL 1 ";
  for (size_t at = bytes.find(tag); at != std::string::npos; at = bytes.find(tag, at + 1))
    base64 += bytes.substr(at + tag.size(), bytes.find('"', at + tag.size()) - at - tag.size());
  return QByteArray::fromBase64(QByteArray::fromStdString(base64)).toStdString();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

class StructureStereoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zt1::session::ResetForTests();
    zt1::session::ResetDrawingsForTests();
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, main_), EngineOk);
    ASSERT_TRUE(dir_.isValid());
  }
  void TearDown() override {
    zt1::session::ResetDrawingsForTests();
    zt1::session::ResetForTests();
  }
  fs::path file(const std::string& name) const { return fs::path(dir_.path().toStdString()) / name; }

  // The MOL file is read as the windows read it, saved in the format and
  // read back: the SMILES of the MOL block the saved file carries and of
  // the drawing read back from it, as MOL text once more.
  struct RoundTrip {
    std::string carried, readBack, savedBytes;
  };
  RoundTrip roundTrip(const std::string& mol, const Format& f) {
    RoundTrip r;
    std::string message;
    WriteBytes(file("in.mol"), mol);
    if (READDISKMOLFILE(file("in.mol"), message, main_) != 1) return {"read: " + message, "", ""};
    const fs::path saved = file(std::string("out") + f.extension);
    if (f.save(saved, message, main_) != 1) return {"save: " + message, "", ""};
    r.savedBytes = ReadBytes(saved);
    r.carried = Smiles(CarriedMolBlock(f.extension, r.savedBytes));
    if (f.read(saved, message, main_) != 1) return {r.carried, "read back: " + message, ""};
    r.readBack = Smiles(zt1::exchange::MolFileText(*zt1::session::CurrentDrawing(main_)));
    return r;
  }

  int32_t main_ = 0;
  // Every save syncs its file to disk; a memory file system makes the
  // sample round trips quick where there is one.
  QTemporaryDir dir_{fs::is_directory("/dev/shm") ? QStringLiteral("/dev/shm/zt-stereo-XXXXXX")
                                                   : QDir::tempPath() + QStringLiteral("/zt-stereo-XXXXXX")};
};

TEST_F(StructureStereoTest, SampleRecordsKeepTheirConfigurationInEveryFormat) {
  for (const char* sample : {"/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf",
                             "/usr/share/RDKit/Data/NCI/first_200.props.sdf"}) {
    const auto records = SdRecords(sample);
    ASSERT_EQ(records.size(), 200u) << sample;
    for (const Format& f : Formats) {
      int same = 0;
      for (size_t k = 0; k < records.size(); ++k) {
        const std::string want = Smiles(records[k]);
        const RoundTrip r = roundTrip(records[k], f);
        if (r.carried == want && r.readBack == want) {
          ++same;
          continue;
        }
        ADD_FAILURE() << fs::path(sample).filename() << " record " << k + 1 << " as " << f.extension
                      << "\n  direct     " << want << "\n  in file    " << r.carried
                      << "\n  read back  " << r.readBack;
      }
      std::cout << fs::path(sample).filename().string() << " saved as " << f.extension
                << " and read back: " << same << "/" << records.size() << " same canonical SMILES\n";
      EXPECT_EQ(same, 200);
    }
  }
}

TEST_F(StructureStereoTest, DoubleBondsWedgesAndDimensionAreWrittenAsDrawn) {
  // V2000 blocks: atoms "x y z symbol", bonds "a1 a2 type stereo".
  auto block = [](const std::vector<std::string>& atoms, const std::vector<std::string>& bonds) {
    char counts[64];
    std::snprintf(counts, sizeof counts, "%3zu%3zu  0  0  0  0  0  0  0  0999 V2000\n", atoms.size(),
                  bonds.size());
    std::string s = std::string("fixture\n  test\n\n") + counts;
    for (const std::string& a : atoms) {
      double x, y, z;
      char sym[4];
      std::sscanf(a.c_str(), "%lf %lf %lf %3s", &x, &y, &z, sym);
      char line[128];
      std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n", x,
                    y, z, sym);
      s += line;
    }
    for (const std::string& b : bonds) {
      int a1, a2, t, st;
      std::sscanf(b.c_str(), "%d %d %d %d", &a1, &a2, &t, &st);
      char line[32];
      std::snprintf(line, sizeof line, "%3d%3d%3d%3d\n", a1, a2, t, st);
      s += line;
    }
    return s + "M  END\n";
  };
  const std::vector<std::string> butene = {"-0.75 1.299 0 C", "0 0 0 C", "1.5 0 0 C"};
  const std::string bzr = SdRecords("/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf").at(0);
  struct Case {
    const char* name;
    std::string mol;
    std::string smiles;      // what RDKit reads from every written file
    std::string bondLine;    // a bond line every MOL block written holds
    const char* dimension;   // the header's dimension code
  };
  auto with = [](std::vector<std::string> v, const std::string& extra) {
    v.push_back(extra);
    return v;
  };
  const std::vector<Case> cases = {
      {"E", block(with(butene, "2.25 -1.299 0 C"), {"1 2 1 0", "2 3 2 0", "3 4 1 0"}), "C/C=C/C",
       "  2  3  2  0", "2D"},
      {"Z", block(with(butene, "2.25 1.299 0 C"), {"1 2 1 0", "2 3 2 0", "3 4 1 0"}), "C/C=C\\C",
       "  2  3  2  0", "2D"},
      {"either", block(with(butene, "2.25 -1.299 0 C"), {"1 2 1 0", "2 3 2 3", "3 4 1 0"}), "CC=CC",
       "  2  3  2  3", "2D"},
      {"drawn straight", block({"-1.5 0 0 C", "0 0 0 C", "1.5 0 0 C", "3 0 0 C"}, {"1 2 1 0", "2 3 2 0", "3 4 1 0"}),
       "CC=CC", "  2  3  2  3", "2D"},
      {"ring double bond",
       block({"0 1.5 0 C", "1.299 0.75 0 C", "1.299 -0.75 0 C", "0 -1.5 0 C", "-1.299 -0.75 0 C",
              "-1.299 0.75 0 C"},
             {"1 2 2 0", "2 3 1 0", "3 4 1 0", "4 5 1 0", "5 6 1 0", "6 1 1 0"}),
       "C1=CCCCC1", "  1  2  2  0", "2D"},
      // Alanine, its wedge once drawn from the stereo centre and once
      // towards it (narrow end at the bond's second atom).
      {"wedge", block({"0 0 0 C", "1.299 0.75 0 C", "1.299 2.25 0 N", "2.598 0 0 C", "3.897 0.75 0 O",
                       "2.598 -1.5 0 O"},
                      {"2 1 1 1", "2 3 1 0", "2 4 1 0", "4 5 1 0", "4 6 2 0"}),
       "C[C@@H](N)C(=O)O", "  2  1  1  1", "2D"},
      {"hashed wedge", block({"0 0 0 C", "1.299 0.75 0 C", "1.299 2.25 0 N", "2.598 0 0 C", "3.897 0.75 0 O",
                              "2.598 -1.5 0 O"},
                             {"2 1 1 6", "2 3 1 0", "2 4 1 0", "4 5 1 0", "4 6 2 0"}),
       "C[C@H](N)C(=O)O", "  2  1  1  6", "2D"},
      {"3D record", bzr, Smiles(bzr), "  1  2  2  0", "3D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Smiles(c.mol), c.smiles) << c.name << ": the fixture itself";
    for (const Format& f : Formats) {
      SCOPED_TRACE(std::string(c.name) + " as " + f.extension);
      const RoundTrip r = roundTrip(c.mol, f);
      EXPECT_EQ(r.carried, c.smiles);
      EXPECT_EQ(r.readBack, c.smiles);
      const auto lines = Lines(CarriedMolBlock(f.extension, r.savedBytes));
      ASSERT_GT(lines.size(), 4u);
      // A sketch's block is the drawing as shown: a 3D record's depiction,
      // with its 3D coordinates beside it.
      const bool sketch = f.extension == std::string(".skc");
      EXPECT_EQ(lines[1].substr(20, 2), sketch ? std::string("2D") : c.dimension) << lines[1];
      if (lines[3].find("V3000") != std::string::npos) continue;   // the sketch's block
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.bondLine), lines.end()) << r.savedBytes;
    }
  }
}

}  // namespace
