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
// take but the element before it does gets the charge +1 (the ring N of an
// N-oxide, an ammonium N written without its charge, the O of a pyrylium),
// one whose bonds the element after it takes instead the charge -1 (a
// borate B).  Aromatic bonds count as single, the least they can be in a
// Kekule form.  Groups15And16: the elements of groups 15 and 16, each by
// its bonds alone.  AsStored: what a structure read without the valence
// checks is taken as, its bonds to drawn hydrogen atoms and its hydrogen
// count counted: an N of four bonds, a P of four neighbours, an O of
// three bonds, an S of three single bonds, an I of single bonds to two C
// (each +1) and a B of four bonds (-1); an S or I with a double bond, a P
// with fewer neighbours keep the hydrogens their higher valences give.
// The atoms charged.
enum class OniumElements { Groups15And16, AsStored };
std::vector<unsigned> ChargeOnium(RDKit::RWMol& mol, OniumElements which);

// "atom 2 (N) has 4 bonds and no charge: taken as N+" (or "B-") for each
// atom, joined by "; ".
std::string OniumText(const RDKit::ROMol& mol, const std::vector<unsigned>& atoms);

// What a structure read without the valence checks gets before it is
// stored or matched: the older forms cleaned up, and an onium or borate
// centre written without its charge taken with it (ChargeOnium, AsStored).
// The atoms charged, in atom order.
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
