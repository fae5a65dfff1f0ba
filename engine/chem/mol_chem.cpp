#include "engine/chem/mol_chem.h"

#include "engine/chem/ctab_charges.h"
#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_cleanup.h"
#include "engine/chem/mol_version.h"
#include "engine/datafile/element_file.h"

#include <DataStructs/ExplicitBitVect.h>
#include <GraphMol/Descriptors/MolDescriptors.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/Fingerprints/Fingerprints.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolPickler.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <RDGeneral/RDLog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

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

// The atoms the block's counts line gives (V2000), or its "COUNTS" line
// (V3000); -1 when it says none.
long DrawnAtoms(const std::string& molblock) {
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) {
    at = molblock.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  if (at == std::string::npos || at >= molblock.size()) return -1;
  const size_t end = std::min(molblock.find('\n', at), molblock.size());
  const std::string_view counts(molblock.data() + at, end - at);
  const char* from = counts.data();
  const char* to = from + std::min<size_t>(3, counts.size());
  if (ParserReadsV3000(counts)) {
    const size_t c = molblock.find("M  V30 COUNTS ", end);
    if (c == std::string::npos) return -1;
    from = molblock.data() + c + 14;
    to = molblock.data() + std::min(molblock.find('\n', c), molblock.size());
  }
  while (from < to && *from == ' ') ++from;
  long n = -1;
  const auto [stop, ec] = std::from_chars(from, to, n);
  return ec == std::errc() && stop > from ? n : -1;
}

// A structure that passed the checks as something other than the ion it
// is drawn as, perhaps, or with hydrogens its drawing does not show
// (CleanUpUnchecked decides): an atom to which the checks gave hydrogens
// at a valence above its element's lowest (an uncharged P of four bonds,
// an S or Se of three, an I of two, an Al of four), or a metal they gave
// hydrogens (a lone Na); an uncharged I they left a radical; drawn H atoms, which the checks drop
// before they count the bonds of the atoms the H atoms were bound to.
bool MayHaveTaken(const RDKit::ROMol& mol, const std::string& molblock) {
  const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
  for (const RDKit::Atom* a : mol.atoms()) {
    const int z = a->getAtomicNum();
    if (a->getFormalCharge() == 0 && a->getNumRadicalElectrons() != 0 && z == 53) return true;
    const int h = static_cast<int>(a->getNumImplicitHs());
    const int like = z - a->getFormalCharge();
    if (h == 0 || z <= 1 || like < 1 || like > 118) continue;
    const std::vector<int>& valences = t->getValenceList(static_cast<unsigned>(like));
    if (valences.empty() || valences.front() < 0) continue;
    if (a->getExplicitValence() + h > valences.front() || MetalOfFixedValence(z)) return true;
  }
  return DrawnAtoms(molblock) != static_cast<long>(mol.getNumAtoms());
}

// The record's formula after what was taken: "stored as C3H9IOS", or that
// it is charged.
std::string FormulaText(const StructureFacts& f) {
  const datafile::ElementTable* elements = datafile::Elements();
  if (!elements) return {};
  const std::string formula = HillFormula(f.elements, f.charge, *elements);
  return f.charge == 0 ? "stored as " + formula : "the record's formula " + formula + " is charged";
}

// The note of what was taken, with the formula `f` is stored with.
std::string Note(const RDKit::ROMol& mol, const TakenCharges& taken, const StructureFacts& f) {
  std::string out;
  for (const std::string& line : TakenLines(mol, taken)) out += (out.empty() ? "" : "; ") + line;
  if (const std::string formula = FormulaText(f); !out.empty() && !formula.empty()) out += "; " + formula;
  return out;
}

// A structure that passed the checks kept as they read it, where what was
// taken cannot be stored: the hydrogens they gave it that the drawing does
// not show are named still.
StructureFacts AsPassed(StructureFacts passed, const std::string& molblock) {
  try {
    std::unique_ptr<RDKit::RWMol> plain(RDKit::MolBlockToMol(molblock, false, false, false));
    if (plain) {
      CleanUpOlderForms(*plain);
      TakenCharges hydrogens;
      hydrogens.hydrogens = HydrogensNotDrawn(*plain);
      passed.note = Note(*plain, hydrogens, passed);
    }
  } catch (...) {
  }
  return passed;
}

}  // namespace

StructureFacts AnalyseMolBlock(const std::string& molblock, DepictionMaker depict) {
  StructureFacts f;
  f.problem = CtabProblem(molblock, true);
  if (!f.problem.empty()) return f;
  std::string fullReason;
  // Read with the checks, unless an onium centre may have to be read again.
  std::optional<StructureFacts> passed;
  try {
    std::unique_ptr<RDKit::RWMol> mol(RDKit::MolBlockToMol(molblock, true, true, false));
    if (mol) {
      Checked(*mol, molblock, depict, f);
      if (!MayHaveTaken(*mol, molblock)) return f;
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
    // An onium or ate centre written without its charge is given it, with
    // the partner that keeps the record neutral, in the block that is
    // stored too, and the structure may then pass the checks.  What was
    // taken, and hydrogens the drawing does not show, go in the note.
    const TakenCharges taken = CleanUpUnchecked(*mol);
    if (passed && !taken.charged()) {
      passed->note = Note(*mol, taken, *passed);
      return std::move(*passed);
    }
    std::string block = taken.charged() ? MolBlockWithCharges(molblock, taken.charges(*mol)) : std::string();
    if (!block.empty()) {
      try {
        std::unique_ptr<RDKit::RWMol> given(RDKit::MolBlockToMol(block, true, true, false));
        if (given) {
          Checked(*given, block, depict, f);
          f.note = Note(*mol, taken, f);
          f.molblock = std::move(block);
          return f;
        }
      } catch (const std::exception& e) {
        fullReason = e.what();
      } catch (...) {
      }
      f = StructureFacts{};
    } else if (taken.charged()) {
      // A block that cannot carry the charges: a structure that passed the
      // checks keeps what they made of it (a P or an S the hydrogen they
      // gave it), so that the block and the facts agree; one that did not
      // is taken with its charges.
      if (passed) return AsPassed(std::move(*passed), molblock);
      try {
        RDKit::RWMol checked(*mol);
        RDKit::MolOps::sanitizeMol(checked);
        RDKit::MolOps::assignStereochemistry(checked, true, true);
        RDKit::MolOps::removeHs(checked);
        Checked(checked, molblock, depict, f);
        f.note = Note(*mol, taken, f);
        return f;
      } catch (const std::exception& e) {
        f = StructureFacts{};
        fullReason = e.what();
      } catch (...) {
        f = StructureFacts{};
      }
    }
    if (passed) return AsPassed(std::move(*passed), molblock);
    PerceiveUnchecked(*mol);
    Facts(*mol, f);
    Smiles(*mol, f);
    // Without a fingerprint the structure is a candidate of every search.
    if (!OverBonded(*mol)) Fingerprint(*mol, f);
    Depiction(*mol, block.empty() ? molblock : block, depict, f);
    f.readable = true;
    f.problem = fullReason;
    f.note = Note(*mol, taken, f);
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
