// zt1_bench_sdf <first_5K.smi> <out.sdf> <copies>
//
// Writes the structures of the SMILES file with 2D coordinates, <copies>
// times over, each record with its own title and three data fields: the
// benchmark input of the SD import.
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
  if (argc != 4) {
    std::fprintf(stderr, "usage: zt1_bench_sdf <smiles file> <out.sdf> <copies>\n");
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
  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::FILE* out = std::fopen(tmp.c_str(), "wb");
  if (!out) {
    std::fprintf(stderr, "zt1_bench_sdf: cannot write %s\n", tmp.c_str());
    return 1;
  }
  for (int copy = 1; copy <= copies; ++copy)
    for (const Entry& e : entries)
      std::fprintf(out, "NCI %s copy %d%s>  <NCI_ID>\n%s\n\n>  <COPY>\n%d\n\n>  <AMW>\n%s\n\n$$$$\n",
                   e.id.c_str(), copy, e.block.c_str(), e.id.c_str(), copy, e.mass.c_str());
  if (std::fclose(out) != 0 || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "zt1_bench_sdf: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("%s: %zu structures x %d = %zu records (%d SMILES left out)\n", argv[2],
              entries.size(), copies, entries.size() * static_cast<size_t>(copies), skipped);
  return 0;
}
