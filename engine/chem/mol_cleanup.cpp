#include "engine/chem/mol_cleanup.h"

#include <GraphMol/MolOps.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/RWMol.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/chem/mol_chem.h"

namespace zt1::chem {
namespace {

// Elements of groups 15 and 16, whose onium ions are isoelectronic with
// the element before them.
bool OniumByValence(int z) {
  switch (z) {
    case 7: case 8: case 15: case 16: case 33: case 34: case 51: case 52: return true;
    default: return false;
  }
}

// The bonds of an atom, a double counting two, with its hydrogen count
// when `hydrogens` (a drawn H atom is a bond of its own).
int Bonds(const RDKit::ROMol& mol, const RDKit::Atom& a, bool hydrogens) {
  int valence = hydrogens ? static_cast<int>(a.getNumExplicitHs()) : 0;
  for (const RDKit::Bond* b : mol.atomBonds(&a))
    valence += b->getBondType() == RDKit::Bond::DOUBLE ? 2 : b->getBondType() == RDKit::Bond::TRIPLE ? 3 : 1;
  return valence;
}

bool Takes(const std::vector<int>& valences, int valence) {
  return std::find(valences.begin(), valences.end(), valence) != valences.end();
}

// The charge (+1 or -1) with which element `z` takes `valence` bonds its
// own valences do not allow, as the element before or after it; 0 for
// none.  Elements of any valence take none.
int ChargeFor(int z, int valence, int sign) {
  const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
  const auto& own = t->getValenceList(static_cast<unsigned>(z));
  if (own.empty() || Takes(own, -1) || Takes(own, valence)) return 0;
  if (sign > 0) return valence > own.front() && Takes(t->getValenceList(static_cast<unsigned>(z - 1)), valence) ? 1 : 0;
  return valence > own.back() && Takes(t->getValenceList(static_cast<unsigned>(z + 1)), valence) ? -1 : 0;
}

bool Halogen(int z) { return z == 9 || z == 17 || z == 35 || z == 53; }

bool AlkaliMetal(int z) { return z == 3 || z == 11 || z == 19 || z == 37 || z == 55; }

bool HasDoubleBondToCarbon(const RDKit::ROMol& mol, const RDKit::Atom& a) {
  for (const RDKit::Bond* b : mol.atomBonds(&a))
    if (b->getBondType() == RDKit::Bond::DOUBLE && b->getOtherAtom(&a)->getAtomicNum() == 6) return true;
  return false;
}

// The charge an uncharged atom is taken with as stored (see ChargeOnium).
int StoredCharge(const RDKit::ROMol& mol, const RDKit::Atom& a) {
  const int z = a.getAtomicNum();
  const int valence = Bonds(mol, a, true);
  const int neighbours = static_cast<int>(mol.getAtomDegree(&a) + a.getNumExplicitHs());
  const bool singles = valence == neighbours;
  switch (z) {
    case 7: case 8: return ChargeFor(z, valence, 1);
    case 15: return neighbours == 4 ? ChargeFor(15, valence, 1) : 0;
    case 16: case 34: case 52: {
      // A sulfonium (three single bonds), a sulfoxonium (three single
      // bonds and a double one), the ring S of a thiopyrylium (a single
      // bond and a double one to C); Se and Te alike.
      const bool onium = (neighbours == 3 && singles) || (neighbours == 4 && valence == 5) ||
                         (neighbours == 2 && valence == 3 && HasDoubleBondToCarbon(mol, a));
      return onium ? ChargeFor(z, valence, 1) : 0;
    }
    case 53: {
      // An iodonium's I binds two C; the I between two halogens (I-I-I,
      // Cl-I-Cl) is the centre of a trihalide anion.
      if (neighbours != 2 || !singles) return 0;
      bool carbons = true, halogens = true;
      for (const RDKit::Atom* n : mol.atomNeighbors(&a)) {
        carbons = carbons && n->getAtomicNum() == 6;
        halogens = halogens && Halogen(n->getAtomicNum());
      }
      return carbons ? ChargeFor(53, valence, 1) : halogens ? -1 : 0;
    }
    case 5: return ChargeFor(5, valence, -1);
    // An aluminate or gallate: the element after it takes four bonds.
    case 13: case 31: return neighbours == 4 && singles ? -1 : 0;
    default: return 0;
  }
}

bool Free(const RDKit::Atom& a) { return a.getFormalCharge() == 0 && a.getNumRadicalElectrons() == 0; }

// An atom of no bonds and no hydrogen count.
bool Lone(const RDKit::ROMol& mol, const RDKit::Atom& a) {
  return mol.getAtomDegree(&a) == 0 && a.getNumExplicitHs() == 0 && Free(a);
}

// An uncharged atom whose `valence` bonds are fewer than its element takes
// and are what the element after it takes: as the anion it needs no
// hydrogen (a carboxylate O, the end N of an azide, an isocyanide C).
bool AnionWithoutHydrogen(const RDKit::Atom& a, int valence) {
  const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
  const auto z = static_cast<unsigned>(a.getAtomicNum());
  const auto& own = t->getValenceList(z);
  return Free(a) && z < 118 && !own.empty() && own.front() > valence && Takes(t->getValenceList(z + 1), valence);
}

// Drawn H atoms, and no C left for the valence model to give hydrogens.
// The property cache must be current.
bool ShowsItsHydrogens(const RDKit::ROMol& mol) {
  bool drawn = false;
  for (const RDKit::Atom* a : mol.atoms()) {
    if (a->getAtomicNum() == 6 && a->getNumImplicitHs() > 0) return false;
    drawn = drawn || a->getAtomicNum() == 1;
  }
  return drawn;
}

// The anion partner of the cation `centre` (see ChargePartners); -1 when
// none.
int AnionPartner(const RDKit::ROMol& mol, const RDKit::Atom& centre, const std::vector<bool>& taken,
                 bool showsHydrogens) {
  for (const RDKit::Bond* b : mol.atomBonds(&centre)) {
    const RDKit::Atom* n = b->getOtherAtom(&centre);
    if (!taken[n->getIdx()] && n->getAtomicNum() > 1 && mol.getAtomDegree(n) == 1 && n->getNumExplicitHs() == 0 &&
        AnionWithoutHydrogen(*n, Bonds(mol, *n, false)))
      return static_cast<int>(n->getIdx());
  }
  for (const bool halogen : {true, false})
    for (const RDKit::Atom* a : mol.atoms()) {
      const int z = a->getAtomicNum();
      if (!taken[a->getIdx()] && Lone(mol, *a) && (halogen ? Halogen(z) : z == 8 || z == 16 || z == 34))
        return static_cast<int>(a->getIdx());
    }
  if (showsHydrogens)
    for (const bool oxygen : {true, false})
      for (const RDKit::Atom* a : mol.atoms()) {
        const int z = a->getAtomicNum();
        if (!taken[a->getIdx()] && z != 1 && z != 6 && (!oxygen || z == 8) &&
            AnionWithoutHydrogen(*a, Bonds(mol, *a, true)))
          return static_cast<int>(a->getIdx());
      }
  return -1;
}

int LoneAlkaliMetal(const RDKit::ROMol& mol, const std::vector<bool>& taken) {
  for (const RDKit::Atom* a : mol.atoms())
    if (!taken[a->getIdx()] && AlkaliMetal(a->getAtomicNum()) && Lone(mol, *a)) return static_cast<int>(a->getIdx());
  return -1;
}

int LoneHalogen(const RDKit::ROMol& mol, const std::vector<bool>& taken) {
  for (const RDKit::Atom* a : mol.atoms())
    if (!taken[a->getIdx()] && Halogen(a->getAtomicNum()) && Lone(mol, *a)) return static_cast<int>(a->getIdx());
  return -1;
}

std::string Atom(const RDKit::Atom& a) {
  return "atom " + std::to_string(a.getIdx() + 1) + " (" + a.getSymbol() + ")";
}

std::string Ion(const RDKit::Atom& a) {
  const int q = a.getFormalCharge();
  return a.getSymbol() + (q < 0 ? "-" : "+") + (std::abs(q) > 1 ? std::to_string(std::abs(q)) : std::string());
}

}  // namespace

bool MetalOfFixedValence(int z) {
  switch (z) {
    case 3: case 4: case 11: case 12: case 13: case 19: case 20: case 31: case 37: case 38: case 49: case 50:
    case 55: case 56: case 81: case 82: case 87: case 88: return true;
    default: return false;
  }
}

void CleanUpOlderForms(RDKit::RWMol& mol) { RDKit::MolOps::cleanUp(mol); }

std::vector<unsigned> ChargeOnium(RDKit::RWMol& mol, OniumElements which) {
  std::vector<unsigned> charged;
  for (RDKit::Atom* a : mol.atoms()) {
    if (a->getFormalCharge() != 0 || a->getNumRadicalElectrons() != 0) continue;
    const int charge = which == OniumElements::AsStored ? StoredCharge(mol, *a)
                       : OniumByValence(a->getAtomicNum()) ? ChargeFor(a->getAtomicNum(), Bonds(mol, *a, false), 1)
                                                           : 0;
    if (charge == 0) continue;
    a->setFormalCharge(charge);
    charged.push_back(a->getIdx());
  }
  return charged;
}

std::vector<std::pair<unsigned, unsigned>> ChargePartners(RDKit::RWMol& mol, const std::vector<unsigned>& centres,
                                                          int drawnCharge) {
  std::vector<std::pair<unsigned, unsigned>> partners;
  if (drawnCharge != 0) return partners;
  std::vector<bool> taken(mol.getNumAtoms(), false);
  int net = 0;
  for (unsigned c : centres) {
    taken[c] = true;
    net += mol.getAtomWithIdx(c)->getFormalCharge();
  }
  mol.updatePropertyCache(false);
  const bool showsHydrogens = ShowsItsHydrogens(mol);
  auto pair = [&](int atom, unsigned with, int charge) {
    mol.getAtomWithIdx(static_cast<unsigned>(atom))->setFormalCharge(charge);
    taken[static_cast<unsigned>(atom)] = true;
    partners.emplace_back(static_cast<unsigned>(atom), with);
    net += charge;
  };
  for (unsigned c : centres) {
    const int charge = mol.getAtomWithIdx(c)->getFormalCharge();
    if (net == 0 || (charge > 0) != (net > 0)) continue;
    const int partner = charge > 0 ? AnionPartner(mol, *mol.getAtomWithIdx(c), taken, showsHydrogens)
                                   : LoneAlkaliMetal(mol, taken);
    if (partner >= 0) pair(partner, c, -charge);
  }
  // A salt drawn as two lone atoms.
  for (int metal = LoneAlkaliMetal(mol, taken), halide = LoneHalogen(mol, taken); metal >= 0 && halide >= 0;
       metal = LoneAlkaliMetal(mol, taken), halide = LoneHalogen(mol, taken)) {
    pair(metal, static_cast<unsigned>(halide), 1);
    pair(halide, static_cast<unsigned>(metal), -1);
  }
  return partners;
}

std::vector<std::pair<unsigned, unsigned>> HydrogensNotDrawn(RDKit::RWMol& mol) {
  std::vector<std::pair<unsigned, unsigned>> out;
  mol.updatePropertyCache(false);
  const bool showsHydrogens = ShowsItsHydrogens(mol);
  const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
  for (const RDKit::Atom* a : mol.atoms()) {
    const unsigned h = a->getNumImplicitHs();
    const int z = a->getAtomicNum();
    if (h == 0 || z <= 1) continue;
    // The valences of a charged atom are those of the element it is
    // isoelectronic with, as the valence model takes them.
    const int like = z - a->getFormalCharge();
    const bool known = like >= 1 && like <= 118;
    const auto& valences = t->getValenceList(static_cast<unsigned>(known ? like : z));
    const bool above = known && !valences.empty() && valences.front() >= 0 &&
                       a->getExplicitValence() + static_cast<int>(h) > valences.front();
    if (showsHydrogens || above || MetalOfFixedValence(z)) out.emplace_back(a->getIdx(), h);
  }
  return out;
}

std::vector<std::pair<unsigned, int>> TakenCharges::charges(const RDKit::ROMol& mol) const {
  std::vector<std::pair<unsigned, int>> out;
  for (unsigned a : centres) out.emplace_back(a, mol.getAtomWithIdx(a)->getFormalCharge());
  for (const auto& [a, with] : partners) out.emplace_back(a, mol.getAtomWithIdx(a)->getFormalCharge());
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> TakenLines(const RDKit::ROMol& mol, const TakenCharges& taken) {
  std::vector<std::string> lines;
  for (unsigned i : taken.centres) {
    const RDKit::Atom* a = mol.getAtomWithIdx(i);
    lines.push_back(Atom(*a) + " has " + std::to_string(Bonds(mol, *a, true)) + " bonds and no charge: taken as " +
                    Ion(*a));
  }
  for (const auto& [i, with] : taken.partners) {
    const RDKit::Atom* a = mol.getAtomWithIdx(i);
    lines.push_back(Atom(*a) + " has no charge drawn: taken as " + Ion(*a) + ", the partner of atom " +
                    std::to_string(with + 1));
  }
  for (const auto& [i, h] : taken.hydrogens)
    lines.push_back(Atom(*mol.getAtomWithIdx(i)) + " is given " + std::to_string(h) +
                    (h == 1 ? " H atom" : " H atoms") + " the drawing does not show");
  return lines;
}

TakenCharges CleanUpUnchecked(RDKit::RWMol& mol) {
  CleanUpOlderForms(mol);
  int drawn = 0;
  for (const RDKit::Atom* a : mol.atoms()) drawn += a->getFormalCharge();
  TakenCharges taken;
  taken.centres = ChargeOnium(mol, OniumElements::AsStored);
  taken.partners = ChargePartners(mol, taken.centres, drawn);
  taken.hydrogens = HydrogensNotDrawn(mol);
  return taken;
}

void PerceiveUnchecked(RDKit::RWMol& mol) {
  mol.updatePropertyCache(false);
  if (!OverBonded(mol)) {
    try {
      RDKit::RWMol perceived(mol);
      if (perceived.getRingInfo()->isInitialized()) perceived.getRingInfo()->reset();
      RDKit::MolOps::symmetrizeSSSR(perceived);
      bool aromatic = false;
      for (const RDKit::Bond* b : perceived.bonds()) aromatic = aromatic || b->getIsAromatic();
      // Bonds the file gives as aromatic: a Kekule form when there is one.
      if (aromatic) {
        try {
          RDKit::RWMol kekule(perceived);
          RDKit::MolOps::Kekulize(kekule, false);
          perceived = kekule;
        } catch (...) {
        }
      }
      RDKit::MolOps::setAromaticity(perceived);
      mol = perceived;
      return;
    } catch (...) {
      // Then the rings alone.
    }
  }
  if (!mol.getRingInfo()->isInitialized()) RDKit::MolOps::fastFindRings(mol);
}

bool OverBonded(const RDKit::ROMol& mol) {
  for (const RDKit::Atom* a : mol.atoms()) {
    double bonds = 0;
    for (const RDKit::Bond* b : mol.atomBonds(a)) bonds += std::max(1.0, b->getBondTypeAsDouble());
    if (bonds > MostBonds(a->getAtomicNum(), a->getFormalCharge()) + 1) return true;
  }
  return false;
}

}  // namespace zt1::chem
