// A MOL block given charges in its own text, so that the block a structure
// is stored with says what the structure was taken as.
#pragma once

#include <string>
#include <vector>

namespace zt1::chem {

// `molblock` (V2000 or V3000) with the charge +1 on each of `atoms` (in the
// toolkit's atom order, which is the block's; each uncharged as read), and
// every other atom's charge and radical as read.  V2000 gets an "M  CHG"
// line before "M  END" (with the charges of the atom block when it had no
// such line, which the new one overrides); V3000 a "CHG=1" on each atom's
// line.  Empty when the block cannot be read, an atom is not there or
// already charged, or the new text would not read back with those charges.
std::string MolBlockWithCharges(const std::string& molblock, const std::vector<unsigned>& atoms);

}  // namespace zt1::chem
