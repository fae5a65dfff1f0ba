// The clean-up a structure gets before it is stored, matched or searched
// with, so that the query side and the stored side see the same forms, and
// what a structure that fails the valence checks gets instead of them.
#pragma once

#include <string>
#include <utility>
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
// three bonds, an S, Se or Te of three single bonds, of three single bonds
// and a double one (a sulfoxonium) or of two neighbours and a double bond
// to C (the ring S of a thiopyrylium), an I of single bonds to two C (each
// +1), a B, Al or Ga of four bonds and the I between two halogens of a
// trihalide (each -1); an S or I with other double bonds, a P with fewer
// neighbours keep the hydrogens their higher valences give.  The atoms
// charged.
enum class OniumElements { Groups15And16, AsStored };
std::vector<unsigned> ChargeOnium(RDKit::RWMol& mol, OniumElements which);

// What the clean-up of a structure read without the valence checks took
// that the drawing does not show: the centres it charged (ChargeOnium,
// AsStored), the partners it charged beside them so that a record drawn
// without charges stays neutral, each with the atom it pairs with, and the
// atoms the valence model gives hydrogens the drawing does not show where
// that is a guess (see HydrogensNotDrawn), with their counts.  Atoms in
// the toolkit's order, which is the block's.
struct TakenCharges {
  std::vector<unsigned> centres;
  std::vector<std::pair<unsigned, unsigned>> partners;   // (atom, the atom it pairs with)
  std::vector<std::pair<unsigned, unsigned>> hydrogens;  // (atom, hydrogens added)
  // The atoms charged with their charges, in atom order.
  std::vector<std::pair<unsigned, int>> charges(const RDKit::ROMol& mol) const;
  bool charged() const { return !centres.empty() || !partners.empty(); }
};

// The partners of the centres charged in a record whose drawn charges sum
// to zero, charged so that it stays neutral.  For a cation: its end
// neighbour that the valence model would give a hydrogen (the end N of an
// azide or a diazo group, the C of an isocyanide, the O of an N-oxide),
// else a lone halogen, a lone O, S or Se, else, in a drawing that shows
// its H atoms (no C left to the valence model), an atom other than C left
// with a free valence (the carboxylate O of a zwitterion); each taken as
// the anion.  For an anion: a lone alkali metal, taken as the cation.  A
// lone alkali metal beside a lone halogen, neither of them paired, are the
// salt's two ions.  Charged in `mol`, with the atom each pairs with.
std::vector<std::pair<unsigned, unsigned>> ChargePartners(RDKit::RWMol& mol, const std::vector<unsigned>& centres,
                                                          int drawnCharge);

// The atoms to which the valence model gives hydrogens that the drawing
// does not show, where that is a guess rather than the element's plain
// valence: at a valence above the element's lowest (an S of three bonds,
// an Al of four), on a metal, and on any atom of a drawing that shows its
// H atoms (drawn H atoms, no C left to the valence model).  Each with the
// hydrogens it gets.  `mol` read with its H atoms, its charges set.
std::vector<std::pair<unsigned, unsigned>> HydrogensNotDrawn(RDKit::RWMol& mol);

// The metals to which the valence model gives hydrogens, their valences
// being fixed: groups 1, 2 and 13 but B, Sn and Pb.
bool MetalOfFixedValence(int z);

// One line for each thing taken: "atom 2 (N) has 4 bonds and no charge:
// taken as N+" (or "B-"), "atom 6 (Cl) has no charge drawn: taken as Cl-,
// the partner of atom 2", "atom 5 (Al) is given 2 H atoms the drawing does
// not show".
std::vector<std::string> TakenLines(const RDKit::ROMol& mol, const TakenCharges& taken);

// What a structure read without the valence checks gets before it is
// stored or matched: the older forms cleaned up, an onium or ate centre
// written without its charge taken with it (ChargeOnium, AsStored) and
// the partners that keep a record drawn without charges neutral
// (ChargePartners); with the hydrogens the valence model then gives that
// the drawing does not show (HydrogensNotDrawn).
TakenCharges CleanUpUnchecked(RDKit::RWMol& mol);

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
