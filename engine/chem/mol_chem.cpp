#include "engine/chem/mol_chem.h"

#include "engine/chem/ctab_charges.h"
#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_cleanup.h"

#include <DataStructs/ExplicitBitVect.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/Fingerprints/Fingerprints.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolPickler.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <RDGeneral/RDLog.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zt1::chem {
namespace {

void Facts(RDKit::ROMol& mol, StructureFacts& f) {
  std::map<int16_t, int64_t> counts;
  int64_t hydrogens = 0, charge = 0;
  for (const RDKit::Atom* atom : mol.atoms()) {
    const int z = atom->getAtomicNum();
    if (z > 0 && z <= 136) ++counts[static_cast<int16_t>(z)];
    hydrogens += atom->getTotalNumHs(false);
    charge += atom->getFormalCharge();
  }
  if (hydrogens > 0) counts[1] += hydrogens;
  for (const auto& [z, n] : counts) f.elements.push_back({z, static_cast<int32_t>(n)});
  f.charge = static_cast<int32_t>(charge);
  f.heavyAtoms = static_cast<int32_t>(mol.getNumHeavyAtoms());
  f.bonds = static_cast<int32_t>(mol.getNumBonds());
  const double milli = std::nearbyint(RDKit::Descriptors::calcAMW(mol) * 1000.0);
  f.massMilli = milli > 0 && milli < 2.0e9 ? static_cast<int32_t>(milli) : 0;
  RDKit::MolPickler::pickleMol(mol, f.pickle);
}

void Smiles(RDKit::ROMol& mol, StructureFacts& f) {
  try {
    f.canonicalSmiles = RDKit::MolToSmiles(mol);
  } catch (...) {
    f.canonicalSmiles.clear();
  }
}

void Fingerprint(RDKit::ROMol& mol, StructureFacts& f) {
  try {
    std::unique_ptr<ExplicitBitVect> fp(RDKit::PatternFingerprintMol(mol, FingerprintBits));
    std::vector<int> on;
    fp->getOnBits(on);
    std::string bytes(FingerprintBits / 8, '\0');
    for (int bit : on)
      if (bit >= 0 && static_cast<unsigned>(bit) < FingerprintBits)
        bytes[static_cast<size_t>(bit) / 8] =
            static_cast<char>(bytes[static_cast<size_t>(bit) / 8] | (1 << (bit % 8)));
    f.fingerprint = std::move(bytes);
  } catch (...) {
    f.fingerprint.clear();
  }
}

// A structure with 3D coordinates gets the 2D depiction it is drawn from.
void Depiction(const RDKit::ROMol& mol, const std::string& molblock, DepictionMaker depict, StructureFacts& f) {
  if (mol.getNumConformers() == 0) return;
  bool depth = false;
  for (const auto& p : mol.getConformer().getPositions()) depth = depth || std::abs(p.z) >= 5e-5;
  if (depth && depict) f.depiction = depict(molblock);
}

// Everything but the problem and the note, of a structure read with the
// checks.
void Checked(RDKit::ROMol& mol, const std::string& molblock, DepictionMaker depict, StructureFacts& f) {
  Facts(mol, f);
  Smiles(mol, f);
  Fingerprint(mol, f);
  Depiction(mol, molblock, depict, f);
  f.readable = f.sanitized = true;
}

// A P with no charge to which the checks gave a hydrogen: perhaps a
// phosphonium P written without its charge (CleanUpUnchecked decides).
bool MayBePhosphonium(const RDKit::ROMol& mol) {
  for (const RDKit::Atom* a : mol.atoms())
    if (a->getAtomicNum() == 15 && a->getFormalCharge() == 0 && a->getNumRadicalElectrons() == 0 &&
        a->getNumImplicitHs() > 0)
      return true;
  return false;
}

}  // namespace

StructureFacts AnalyseMolBlock(const std::string& molblock, DepictionMaker depict) {
  StructureFacts f;
  f.problem = CtabProblem(molblock, true);
  if (!f.problem.empty()) return f;
  std::string fullReason;
  // Read with the checks, unless a P may have to be read again.
  std::optional<StructureFacts> passed;
  try {
    std::unique_ptr<RDKit::RWMol> mol(RDKit::MolBlockToMol(molblock, true, true, false));
    if (mol) {
      Checked(*mol, molblock, depict, f);
      if (!MayBePhosphonium(*mol)) return f;
      passed = std::move(f);
    } else {
      fullReason = "the structure cannot be read";
    }
  } catch (const std::exception& e) {
    fullReason = e.what();
  } catch (...) {
    fullReason = "the structure cannot be read";
  }
  // Read again without the valence checks, so that the drawing survives.
  f = StructureFacts{};
  if (const std::string problem = CtabProblem(molblock); !problem.empty()) {
    if (passed) return std::move(*passed);
    f.problem = fullReason.empty() ? problem : fullReason;
    return f;
  }
  try {
    std::unique_ptr<RDKit::RWMol> mol(RDKit::MolBlockToMol(molblock, false, false, false));
    if (!mol) {
      if (passed) return std::move(*passed);
      f.problem = fullReason;
      return f;
    }
    // An ammonium N or a phosphonium P written without its charge is given
    // it, in the block that is stored too, and the structure may then pass
    // the checks.
    const std::vector<unsigned> charged = CleanUpUnchecked(*mol);
    if (passed && charged.empty()) return std::move(*passed);
    const std::string note = OniumText(*mol, charged);
    std::string block = MolBlockWithCharges(molblock, charged);
    if (!block.empty()) {
      try {
        std::unique_ptr<RDKit::RWMol> given(RDKit::MolBlockToMol(block, true, true, false));
        if (given) {
          Checked(*given, block, depict, f);
          f.note = note;
          f.molblock = std::move(block);
          return f;
        }
      } catch (const std::exception& e) {
        fullReason = e.what();
      } catch (...) {
      }
      f = StructureFacts{};
    } else if (!charged.empty()) {
      // A block that cannot carry the charges: a P keeps the hydrogen the
      // checks gave it, so that the block and the facts agree; an N has no
      // such reading and is taken with its charge.
      if (passed) return std::move(*passed);
      try {
        RDKit::RWMol checked(*mol);
        RDKit::MolOps::sanitizeMol(checked);
        RDKit::MolOps::assignStereochemistry(checked, true, true);
        RDKit::MolOps::removeHs(checked);
        Checked(checked, molblock, depict, f);
        f.note = note;
        return f;
      } catch (const std::exception& e) {
        f = StructureFacts{};
        fullReason = e.what();
      } catch (...) {
        f = StructureFacts{};
      }
    }
    if (passed) return std::move(*passed);
    PerceiveUnchecked(*mol);
    Facts(*mol, f);
    Smiles(*mol, f);
    // Without a fingerprint the structure is a candidate of every search.
    if (!OverBonded(*mol)) Fingerprint(*mol, f);
    Depiction(*mol, block.empty() ? molblock : block, depict, f);
    f.readable = true;
    f.problem = fullReason;
    f.note = note;
    f.molblock = std::move(block);
  } catch (const std::exception& e) {
    if (passed) return std::move(*passed);
    f = StructureFacts{};
    f.problem = fullReason.empty() ? e.what() : fullReason;
  } catch (...) {
    if (passed) return std::move(*passed);
    f = StructureFacts{};
    f.problem = fullReason;
  }
  return f;
}

int MostBonds(int z, int charge) {
  const std::vector<int>& valences = RDKit::PeriodicTable::getTable()->getValenceList(static_cast<unsigned>(z));
  const int most = valences.empty() || valences.back() < 0 ? 8 : valences.back();
  return most + std::abs(charge);
}

void WarmUpChemistry() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const char* benzene =
        "\n  warm-up\n\n  6  6  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    1.4000    0.0000 C   0  0\n"
        "    1.2124    0.7000    0.0000 C   0  0\n"
        "    1.2124   -0.7000    0.0000 C   0  0\n"
        "    0.0000   -1.4000    0.0000 C   0  0\n"
        "   -1.2124   -0.7000    0.0000 C   0  0\n"
        "   -1.2124    0.7000    0.0000 O   0  0\n"
        "  1  2  2  0\n  2  3  1  0\n  3  4  2  0\n  4  5  1  0\n  5  6  1  0\n  6  1  1  0\n"
        "M  END\n";
    (void)AnalyseMolBlock(benzene, nullptr);
  });
}

ChemistryLogPause::ChemistryLogPause() {
  try {
    state_ = new RDLog::LogStateSetter();
  } catch (...) {
    state_ = nullptr;
  }
}

ChemistryLogPause::~ChemistryLogPause() { delete static_cast<RDLog::LogStateSetter*>(state_); }

}  // namespace zt1::chem
