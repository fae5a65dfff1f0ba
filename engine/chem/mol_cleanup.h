// The clean-up a structure gets before it is stored, matched or searched
// with, so that the query side and the stored side see the same forms, and
// what a structure that fails the valence checks gets instead of them.
#pragma once

#include <string>
#include <vector>

namespace RDKit {
class ROMol;
class RWMol;
}  // namespace RDKit

namespace zt1::chem {

// The older forms rewritten as the toolkit's sanitisation rewrites them
// first: N(=O)=O as [N+](=O)[O-], Cl(=O)(=O)(=O)O as
// [Cl+3]([O-])([O-])([O-])O (Br and I alike), [N,C]=P(=O) as [P+][O-].  A
// stored structure read with the checks has had it; a query drawing and a
// structure read without them get it here.
void CleanUpOlderForms(RDKit::RWMol& mol);

// An uncharged atom without radicals whose bonds its element does not
// take but the element before it does gets the charge +1: the ring N of an
// N-oxide, an ammonium N written without its charge, the O of a pyrylium.
// Aromatic bonds count as single, the least they can be in a Kekule form.
// Elements of groups 15 and 16, or N and P alone (a P only with four
// neighbours).  The atoms charged.
enum class OniumElements { Groups15And16, NitrogenAndPhosphorus };
std::vector<unsigned> ChargeOnium(RDKit::RWMol& mol, OniumElements which);

// "atom 2 (N) has 4 bonds and no charge: taken as N+" for each atom,
// joined by "; ".
std::string OniumText(const RDKit::ROMol& mol, const std::vector<unsigned>& atoms);

// What a structure read without the valence checks gets before it is
// stored or matched: the older forms cleaned up, and an uncharged N or P
// with four bonds (an ammonium N or a phosphonium P written without its
// charge) taken as N+ or P+.  The atoms charged, in atom order.
std::vector<unsigned> CleanUpUnchecked(RDKit::RWMol& mol);

// Rings and aromaticity of a structure read without the valence checks,
// perceived without them, so that a ring query finds its ring whichever
// Kekule form the file has.  An over-bonded graph (OverBonded) gets its
// rings alone.
void PerceiveUnchecked(RDKit::RWMol& mol);

// An atom with more than one bond beyond what its element can have
// (MostBonds, a double counting two): a cloud of atoms on one spot, all
// bound to one another, on which the pattern fingerprint and the
// aromaticity enumerate without bound in time and memory.  A single bond
// too many (an oxygen of a protein file bound to a neighbour too close) is
// not.
bool OverBonded(const RDKit::ROMol& mol);

}  // namespace zt1::chem
