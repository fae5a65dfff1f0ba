// Writes the seed inputs of the fuzz targets into a folder, one subfolder
// per target: MOL blocks of sample SD files, the sketch and plot files the
// engine writes from them and the pickles the store keeps of them, short SD
// files, formulas, a settings file, and database files the engine creates
// (empty, with records, with passwords).
//   fuzz_seeds OUT_DIR SDFILE...
#include <QGuiApplication>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chem/mol_chem.h"
#include "engine/engine.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// The records of an SD file, each with its "$$$$" line.
std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line, record;
  while (std::getline(in, line)) {
    record += line + "\n";
    if (line.rfind("$$$$", 0) == 0) {
      out.push_back(record);
      record.clear();
    }
  }
  return out;
}

std::string MolBlockOf(const std::string& record) {
  const size_t end = record.find("M  END");
  return end == std::string::npos ? std::string() : record.substr(0, end) + "M  END\n";
}

// The data fields of an SD record as RD "$DTYPE"/"$DATUM" pairs.
std::string RdFields(const std::string& record) {
  std::istringstream in(record);
  std::string line, out;
  bool inValue = false;
  while (std::getline(in, line)) {
    if (line.rfind("> ", 0) == 0 || line.rfind(">  <", 0) == 0) {
      const size_t open = line.find('<'), close = line.find('>', open == std::string::npos ? 0 : open);
      if (open != std::string::npos && close != std::string::npos) {
        out += "$DTYPE " + line.substr(open + 1, close - open - 1) + "\n";
        inValue = true;
        continue;
      }
    }
    if (inValue && !line.empty() && line.rfind("$$$$", 0) != 0) {
      out += "$DATUM " + line + "\n";
      inValue = false;
    }
  }
  return out;
}

// The markup codes (a code byte and its argument) left out.
std::string Plain(const std::string& text) {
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

bool Check(int32_t rc, const char* what, int32_t session) {
  if (rc == EngineOk) return true;
  std::string m;
  GETENGINEMESSAGE(m, session);
  std::cerr << what << ": " << rc << " " << m << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: fuzz_seeds OUT_DIR SDFILE...\n";
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const fs::path out = argv[1];
  int32_t version = 0, s = 0;
  if (CONNECTCLIENT(100, version, 0, s) != EngineOk) {
    std::cerr << "the engine does not connect\n";
    return 1;
  }

  std::vector<std::string> all;
  for (int i = 2; i < argc; ++i) {
    const std::vector<std::string> records = Records(ReadText(argv[i]));
    const std::string stem = fs::path(argv[i]).stem().string();
    for (size_t r = 0; r < records.size(); r += 10) {
      const std::string name = stem + "-" + std::to_string(r);
      // One to three records per SD seed.
      std::string sd;
      for (size_t k = r; k < records.size() && k < r + 1 + r % 3; ++k) sd += records[k];
      Write(out / "sdf" / (name + ".sdf"), sd);
      const fs::path mol = out / "mol" / (name + ".mol");
      Write(mol, MolBlockOf(records[r]));
      // The pickle the store keeps of the record's structure.
      const zt1::chem::StructureFacts facts = zt1::chem::AnalyseMolBlock(MolBlockOf(records[r]), nullptr);
      if (!facts.pickle.empty()) Write(out / "pickle" / (name + ".pkl"), facts.pickle);
      std::string message;
      if (READDISKMOLFILE(mol, message, s) == 1) {
        fs::create_directories(out / "skc");
        fs::create_directories(out / "plt");
        if (SAVESKCFILE(out / "skc" / (name + ".skc"), message, s) != 1 ||
            SAVEPLTFILE(out / "plt" / (name + ".plt"), message, s) != 1)
          std::cerr << name << ": " << message << "\n";
      } else {
        std::cerr << name << ": " << message << "\n";
      }
    }
    all.insert(all.end(), records.begin(), records.begin() + std::min<size_t>(records.size(), 8));

    // RD files of one to three records, and reactions of two to four molecules.
    for (size_t r = 0; r + 1 < records.size(); r += 20) {
      const std::string name = stem + "-" + std::to_string(r);
      std::string rd = "$RDFILE 1\n$DATM    01/01/26 00:00\n";
      for (size_t k = r; k < records.size() && k < r + 1 + r % 3; ++k)
        rd += "$MFMT $MIREG " + std::to_string(k + 1) + "\n" + MolBlockOf(records[k]) + RdFields(records[k]);
      Write(out / "rdf" / (name + ".rdf"), rd);
      const size_t reactants = 1 + r % 2, products = 1 + (r / 20) % 2;
      std::string rxn = "$RXN\nseed\n  fuzz\n\n  " + std::to_string(reactants) + "  " +
                        std::to_string(products) + "\n";
      for (size_t k = 0; k < reactants + products && r + k < records.size(); ++k)
        rxn += "$MOL\n" + MolBlockOf(records[r + k]);
      Write(out / "rxn" / (name + ".rxn"), rxn);
    }
  }

  // Command texts of the structure editor: attribute blocks, a new atom and
  // its bond, deletions, functions.
  const char* const commands[] = {
      "object atom\r\nNO 1\r\nSY N\r\nCHG 1\r\nCL Dark Blue\r\nd 7.26\r\n",
      "object atom\r\nNO 11\r\nSY O\r\nX 300\r\nY 150\r\nobject bond\r\nNO -1\r\nBA 1\r\nBB 11\r\nBO 2\r\n",
      "object bond\r\nNO  3\r\nBO 7\r\nST Yes\r\nJ 7.5\r\n",
      "object molecule\r\nNO 1\r\nST Chiral\r\nINFO seed\r\nV1 2\r\nEnantiomer\r\n",
      "object atom\r\nNO 4\r\nSY not F,Cl\r\nHCO 2\r\nobject atom\r\nNO 2\r\ndelete\r\n",
      "object molecule\r\nNO 1\r\nCH_Analysis\r\n",
      "object molecule\r\nNO 1\r\nGet SMILES string\r\n",
      "object atom\r\nNO 3\r\nShow symmetry\r\n",
      "object molecule\r\nNO 1\r\nRemove colors\r\nCheck drawing\r\nTautomers\r\n",
      "object molecule\r\nNO 1\r\nUpdate Comp 1\r\nobject molecule\r\nRegister if new\r\n",
  };
  for (size_t i = 0; i < std::size(commands); ++i)
    Write(out / "command" / ("command-" + std::to_string(i) + ".txt"), commands[i]);

  Write(out / "settings" / "zethra.ini",
        "[Screen]\r\nFontName=Arial\r\nFontSize=10\r\n\r\n[Graphics]\r\nMaxBondScreen=10\r\n"
        "StereoInfo=1\r\n\r\n[Recent]\r\nD1=\"/data/K\xe4se.0zt\"\r\nStructureType=|*.mol\r\n\r\n"
        "[Directories]\r\n3=/home/user/&#26085;\r\n");
  for (const char* f : {"C6H12O6", "C2H3O2-", "Ca+2", "CH3COOH", "CD3OD", "C60", "Co2(CO)8"})
    Write(out / "formula" / (std::string(f) + ".txt"), f);

  // Databases: empty, with records, with passwords.
  fs::create_directories(out / "database");
  Check(CREATEDATABASEZT(out / "database" / "empty.0zt", "", "", "", "", "", 0, s), "create", s);
  Check(CREATEDATABASEZT(out / "database" / "passwords.0zt", "(c)", "info", "r", "e", "m", 0, s),
        "create", s);
  const fs::path records = out / "database" / "records.0zt";
  if (Check(CREATEDATABASEZT(records, "", "", "", "", "", 0, s), "create", s)) {
    std::string copyright, info, report;
    int32_t id = 0, attributes = 0, hits = 0;
    int16_t percent = 0;
    HitBitmap problems;
    // Beside the seeds, for the moment of the import: a fixed name in the
    // shared temporary folder may be another user's.
    const fs::path sd = out / "database" / "records.sdf";
    std::string text;
    for (const std::string& r : all) text += r;
    Write(sd, text);
    OPENDATABASEZT(records, copyright, info, "(default)", "", 0, id, attributes, s);
    if (Check(ANALYSESDF(sd, report, percent, s), "analyse", s)) {
      UPDATESDFFILE(sd, {}, 3, hits, problems, s);
      int32_t compounds = 0, properties = 0, references = 0;
      GETDATABASECOUNTS(compounds, properties, references, s);
      for (int32_t n = 1; n <= compounds; ++n) {
        int32_t registry = 0, number = 0, first = 0, cas = 0, mass = 0;
        int16_t kind = 0;
        std::string label, names, formula;
        if (GETSINGLECOMPOUND(n, registry, label, kind, number, first, names, formula, cas, mass, s) ==
                EngineOk &&
            !formula.empty())
          Write(out / "formula" / ("record-" + std::to_string(n) + ".txt"), Plain(formula));
      }
    }
    CLOSEDATABASEZT(s);
    fs::remove(sd);
  }
  FREECLIENT(s);
  return 0;
}
