// A MOL block given charges in its own text, so that the block a structure
// is stored with says what the structure was taken as.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zt1::chem {

// `molblock` (V2000 or V3000) with each of `given` (an atom in the
// toolkit's atom order, which is the block's, uncharged as read, and the
// charge it is taken with), and every other atom's charge and radical as
// read.  V2000 gets its "M  CHG" lines written again before "M  END", one
// entry for each charged atom (the charges of the atom block among them
// when it had no such line, which the new ones override); V3000 a "CHG="
// field on each given atom's line, in place of one it had.  Empty when the
// block cannot be read, an atom is not there or already charged, or the
// new text would not read back with those charges.
std::string MolBlockWithCharges(const std::string& molblock, const std::vector<std::pair<unsigned, int>>& given);

}  // namespace zt1::chem
