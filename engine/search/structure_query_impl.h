// What a structure query holds, shared by the file that builds it from a
// drawing (structure_query.cpp) and the one that matches it
// (structure_match.cpp); the rest of the engine sees structure_query.h.
#pragma once

#include <GraphMol/RWMol.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/search/structure_query.h"

namespace zt1::search {

struct StructureQuery::Impl {
  std::unique_ptr<RDKit::RWMol> full;
  uint64_t screen[ScreenWords] = {};
  int heavyAtoms = 0, heavyBonds = 0;
  bool exact = false, chainOnly = false;
  // The query's graph for the match of our own (matchOwn): up to 64 atoms
  // and 64 bonds, each atom's neighbours with the bond to each.  Whether
  // an atom asks for H counts, so that the molecules' implicit hydrogens
  // must be known, or a bond for chains, so that their rings must be.
  bool own = false, hydrogens = false, rings = false;
  std::vector<std::vector<std::pair<int, int>>> neighbours;
  uint64_t id = 0;   // tells the matching threads' kept answers apart
};

}  // namespace zt1::search
