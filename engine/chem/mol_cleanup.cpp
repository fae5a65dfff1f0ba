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

// The bonds of an atom, a double counting two.
int Bonds(const RDKit::ROMol& mol, const RDKit::Atom& a) {
  int valence = 0;
  for (const RDKit::Bond* b : mol.atomBonds(&a))
    valence += b->getBondType() == RDKit::Bond::DOUBLE ? 2 : b->getBondType() == RDKit::Bond::TRIPLE ? 3 : 1;
  return valence;
}

bool TakesOnium(const RDKit::ROMol& mol, const RDKit::Atom& a) {
  const int valence = Bonds(mol, a);
  const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
  const auto& own = t->getValenceList(a.getAtomicNum());
  const auto& before = t->getValenceList(a.getAtomicNum() - 1);
  if (std::find(own.begin(), own.end(), -1) != own.end() || own.empty() || valence <= own.front()) return false;
  return std::find(own.begin(), own.end(), valence) == own.end() &&
         std::find(before.begin(), before.end(), valence) != before.end();
}

}  // namespace

void CleanUpOlderForms(RDKit::RWMol& mol) { RDKit::MolOps::cleanUp(mol); }

std::vector<unsigned> ChargeOnium(RDKit::RWMol& mol, OniumElements which) {
  std::vector<unsigned> charged;
  for (RDKit::Atom* a : mol.atoms()) {
    const int z = a->getAtomicNum();
    if (which == OniumElements::NitrogenAndPhosphorus ? z != 7 && z != 15 : !OniumByValence(z)) continue;
    // A P of four bonds with a double one among them (a phosphite or a
    // phosphine oxide written without its hydrogen) keeps the hydrogen its
    // valence of five gives it: only four neighbours make a phosphonium.
    if (which == OniumElements::NitrogenAndPhosphorus && z == 15 && mol.getAtomDegree(a) != 4) continue;
    if (a->getFormalCharge() != 0 || a->getNumRadicalElectrons() != 0 || !TakesOnium(mol, *a)) continue;
    a->setFormalCharge(1);
    charged.push_back(a->getIdx());
  }
  return charged;
}

std::string OniumText(const RDKit::ROMol& mol, const std::vector<unsigned>& atoms) {
  std::string out;
  for (unsigned i : atoms) {
    const RDKit::Atom* a = mol.getAtomWithIdx(i);
    out += (out.empty() ? "" : "; ") + std::string("atom ") + std::to_string(i + 1) + " (" + a->getSymbol() +
           ") has " + std::to_string(Bonds(mol, *a)) + " bonds and no charge: taken as " + a->getSymbol() + "+";
  }
  return out;
}

std::vector<unsigned> CleanUpUnchecked(RDKit::RWMol& mol) {
  CleanUpOlderForms(mol);
  return ChargeOnium(mol, OniumElements::NitrogenAndPhosphorus);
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
