// zt1_bench_sdf <first_5K.smi> <out.sdf> <copies> [<out.rdf>]
//
// Writes the structures of the SMILES file with 2D coordinates, <copies>
// times over, each record with its own title and three data fields: the
// benchmark input of the SD import.  With <out.rdf>, the same records go
// into an RD file too ("$MFMT" records with "$DTYPE"/"$DATUM" pairs), the
// input of the RD import.
#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: zt1_bench_sdf <smiles file> <out.sdf> <copies> [<out.rdf>]\n");
    return 2;
  }
  const int copies = std::atoi(argv[3]);
  std::ifstream in(argv[1]);
  if (!in || copies < 1) {
    std::fprintf(stderr, "zt1_bench_sdf: cannot read %s\n", argv[1]);
    return 1;
  }
  struct Entry {
    std::string id, block, mass;   // block: the MOL block without its title line
  };
  std::vector<Entry> entries;
  std::string line;
  int skipped = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string smiles, id;
    fields >> smiles >> id;
    if (smiles.empty()) continue;
    std::unique_ptr<RDKit::RWMol> mol;
    bool lenient = false;
    try {
      mol.reset(RDKit::SmilesToMol(smiles));
    } catch (...) {
    }
    if (!mol) {
      // A few structures fail the valence checks; they are written as drawn,
      // as real files hold such records too.
      try {
        mol.reset(RDKit::SmilesToMol(smiles, 0, false));
        if (mol) {
          mol->updatePropertyCache(false);
          RDKit::MolOps::findSSSR(*mol);
          lenient = true;
        }
      } catch (...) {
        mol.reset();
      }
    }
    if (!mol) {
      ++skipped;
      continue;
    }
    std::string block;
    try {
      RDDepict::compute2DCoords(*mol);
      block = RDKit::MolToMolBlock(*mol, true, -1, !lenient);
    } catch (...) {
      ++skipped;
      continue;
    }
    block.erase(0, block.find('\n'));
    char mass[32];
    std::snprintf(mass, sizeof mass, "%.3f", RDKit::Descriptors::calcAMW(*mol));
    entries.push_back({id, std::move(block), mass});
  }
  // Both files are written under a temporary name and renamed when whole.
  auto write = [&](const char* target, bool rd) {
    const std::string tmp = std::string(target) + ".tmp";
    std::FILE* out = std::fopen(tmp.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "zt1_bench_sdf: cannot write %s\n", tmp.c_str());
      return false;
    }
    if (rd) std::fprintf(out, "$RDFILE 1\n$DATM    01/01/26 00:00\n");
    for (int copy = 1; copy <= copies; ++copy)
      for (const Entry& e : entries) {
        if (rd)
          std::fprintf(out,
                       "$MFMT\nNCI %s copy %d%s$DTYPE NCI_ID\n$DATUM %s\n$DTYPE COPY\n$DATUM %d\n"
                       "$DTYPE AMW\n$DATUM %s\n",
                       e.id.c_str(), copy, e.block.c_str(), e.id.c_str(), copy, e.mass.c_str());
        else
          std::fprintf(out, "NCI %s copy %d%s>  <NCI_ID>\n%s\n\n>  <COPY>\n%d\n\n>  <AMW>\n%s\n\n$$$$\n",
                       e.id.c_str(), copy, e.block.c_str(), e.id.c_str(), copy, e.mass.c_str());
      }
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), target) != 0) {
      std::fprintf(stderr, "zt1_bench_sdf: cannot write %s\n", target);
      return false;
    }
    return true;
  };
  if (!write(argv[2], false)) return 1;
  if (argc == 5 && !write(argv[4], true)) return 1;
  std::printf("%s: %zu structures x %d = %zu records (%d SMILES left out)\n", argv[2],
              entries.size(), copies, entries.size() * static_cast<size_t>(copies), skipped);
  return 0;
}
