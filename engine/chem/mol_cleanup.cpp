#include "engine/chem/mol_cleanup.h"

#include <GraphMol/MolOps.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/RWMol.h>

#include <algorithm>
#include <cmath>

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

// The charge an uncharged atom is taken with as stored (see ChargeOnium).
int StoredCharge(const RDKit::ROMol& mol, const RDKit::Atom& a) {
  const int valence = Bonds(mol, a, true);
  const int neighbours = static_cast<int>(mol.getAtomDegree(&a) + a.getNumExplicitHs());
  const bool singles = valence == neighbours;
  switch (a.getAtomicNum()) {
    case 7: case 8: return ChargeFor(a.getAtomicNum(), valence, 1);
    case 15: return neighbours == 4 ? ChargeFor(15, valence, 1) : 0;
    case 16: return neighbours == 3 && singles ? ChargeFor(16, valence, 1) : 0;
    case 53: {
      // An iodonium's I binds two C; an I between two halogens (I-I-I)
      // is a trihalide anion.
      bool carbons = true;
      for (const RDKit::Atom* n : mol.atomNeighbors(&a)) carbons = carbons && n->getAtomicNum() == 6;
      return neighbours == 2 && singles && carbons ? ChargeFor(53, valence, 1) : 0;
    }
    case 5: return ChargeFor(5, valence, -1);
    default: return 0;
  }
}

}  // namespace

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

std::string OniumText(const RDKit::ROMol& mol, const std::vector<unsigned>& atoms) {
  std::string out;
  for (unsigned i : atoms) {
    const RDKit::Atom* a = mol.getAtomWithIdx(i);
    out += (out.empty() ? "" : "; ") + std::string("atom ") + std::to_string(i + 1) + " (" + a->getSymbol() +
           ") has " + std::to_string(Bonds(mol, *a, true)) + " bonds and no charge: taken as " + a->getSymbol() +
           (a->getFormalCharge() < 0 ? "-" : "+");
  }
  return out;
}

std::vector<unsigned> CleanUpUnchecked(RDKit::RWMol& mol) {
  CleanUpOlderForms(mol);
  return ChargeOnium(mol, OniumElements::AsStored);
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
