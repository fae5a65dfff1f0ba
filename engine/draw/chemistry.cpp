/*
 * Answers questions about a drawing by writing it as a mol block and reading that into an RDKit
 * molecule, so the work is done on a copy. The check report uses the molecule unsanitised, because
 * it has to list faulty valences; the SMILES, tautomer, symmetry and C/H reports need one that
 * sanitises and otherwise return the reason as their text. Atom numbers in reports are indices
 * plus 1. The SMILES import goes the other way, from text to molecule, 2D layout, mol block and
 * drawing.
 */
#include "engine/draw/chemistry.h"

#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_cleanup.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolStandardize/Tautomer.h>
#include <GraphMol/new_canon.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <map>
#include <memory>
#include <vector>

namespace zt1::draw {
namespace {

// The drawing as the toolkit reads it without checks; null for an empty
// drawing or one that cannot be written.
std::unique_ptr<RDKit::RWMol> Unchecked(const Drawing& d, std::string& why) {
  if (d.empty()) {
    why = "The drawing is empty";
    return nullptr;
  }
  const std::string mol = d.molBlock(false, &why);
  if (mol.empty()) return nullptr;
  // The block is examined before RDKit parses it; a non-empty answer is the reason and ends the
  // attempt.
  if (why = chem::CtabProblem(mol); !why.empty()) return nullptr;
  try {
    // Sanitising, removal of hydrogens and strict parsing are all off. Drawn hydrogens thus stay
    // atoms of their own and do not shift the indices that the reports turn into atom numbers.
    std::unique_ptr<RDKit::RWMol> m(RDKit::MolBlockToMol(mol, false, false, false));
    if (!m) why = "The drawing cannot be read back";
    return m;
  } catch (const std::exception& e) {
    why = e.what();
  }
  return nullptr;
}

// D and T are let through as they stand for hydrogen; another query symbol has no valence to work
// with.
bool HasQueryAtom(const Drawing& d) {
  for (int i = 0; i < d.atomCount(); ++i) {
    const std::string sy = d.querySymbol(i);
    if (!sy.empty() && sy != "D" && sy != "T") return true;
  }
  return false;
}

// A sanitised copy; null with the reason when it does not sanitise.
std::unique_ptr<RDKit::RWMol> Sanitised(const Drawing& d, std::string& why) {
  if (HasQueryAtom(d)) {
    why = "The drawing holds query atoms";
    return nullptr;
  }
  auto m = Unchecked(d, why);
  if (!m) return nullptr;
  try {
    RDKit::MolOps::sanitizeMol(*m);
    // The flags discard stereo marks that do not hold and force a new assignment, so the SMILES
    // shows the stereochemistry of this molecule.
    RDKit::MolOps::assignStereochemistry(*m, true, true);
    return m;
  } catch (const std::exception& e) {
    why = e.what();
  }
  return nullptr;
}

// Turns 0-based indices into the numbers shown: 0 and 2 give "1, 3".
std::string Numbered(const std::vector<unsigned>& atoms) {
  std::string out;
  for (size_t k = 0; k < atoms.size(); ++k) out += (k ? ", " : "") + std::to_string(atoms[k] + 1);
  return out;
}

}  // namespace

std::string CheckDrawingReport(const Drawing& d) {
  std::string why;
  auto m = Unchecked(d, why);
  if (!m) return "Check drawing: " + why;
  if (HasQueryAtom(d)) return "Check drawing: the drawing holds query atoms, which have no valence";
  std::vector<std::string> problems, notes;
  try {
    // The older forms, an onium or ate centre without its charge with its
    // partner, and the hydrogens the drawing does not show, as the import
    // takes them.
    const chem::TakenCharges taken = chem::CleanUpUnchecked(*m);
    // Each note is a copy because its first character is overwritten to start the line with a
    // capital; a note must not be empty.
    for (std::string note : chem::TakenLines(*m, taken)) {
      note[0] = 'A';
      notes.push_back(note);
    }
    // Not strict, so a wrong valence does not throw here and the loop below can find it atom by
    // atom.
    m->updatePropertyCache(false);
    for (RDKit::Atom* a : m->atoms()) {
      try {
        // Strict, so a valence that is not allowed throws. Catching it inside the loop lets one
        // report list every such atom.
        a->calcExplicitValence(true);
      } catch (const std::exception&) {
        problems.push_back("Atom " + std::to_string(a->getIdx() + 1) + " (" + a->getSymbol() +
                           (a->getFormalCharge() ? ", charge " + std::to_string(a->getFormalCharge()) : "") +
                           "): valence not allowed");
      }
    }
    if (problems.empty()) {
      // Finds what single atoms do not show, such as an aromatic ring without a Kekulé form. It
      // runs when no atom failed, since it would otherwise stop at a problem already listed.
      RDKit::RWMol whole(*m);
      RDKit::MolOps::sanitizeMol(whole);
    }
  } catch (const std::exception& e) {
    problems.push_back(e.what());
  }
  std::string out = problems.empty() ? "Check drawing: no valence or charge problem found" : "Check drawing:";
  for (const std::string& p : problems) out += "\r\n" + p;
  for (const std::string& n : notes) out += "\r\n" + n;
  return out;
}

std::string SmilesReport(const Drawing& d) {
  std::string why;
  auto m = Sanitised(d, why);
  if (!m) return "No SMILES string: " + why;
  return "SMILES: " + RDKit::MolToSmiles(*m);
}

std::string TautomerReport(const Drawing& d) {
  std::string why;
  auto m = Sanitised(d, why);
  if (!m) return "No tautomers: " + why;
  RDKit::MolStandardize::TautomerEnumerator te;
  const auto result = te.enumerate(*m);
  std::unique_ptr<RDKit::ROMol> canon(te.pickCanonical(result));
  // Without a canonical tautomer the SMILES of the molecule itself is shown.
  return "Tautomers found: " + std::to_string(result.size()) + "\r\nCanonical tautomer: " +
         (canon ? RDKit::MolToSmiles(*canon) : RDKit::MolToSmiles(*m));
}

std::string SymmetryReport(const Drawing& d, int atom) {
  std::string why;
  auto m = Sanitised(d, why);
  if (!m) return "No symmetry: " + why;
  if (atom < 0 || atom >= static_cast<int>(m->getNumAtoms())) return "No symmetry: no such atom";
  std::vector<unsigned> ranks;
  // The last argument keeps ties, so equivalent atoms share a rank; with ties broken each atom
  // would have its own and nothing would match. In propane the answer for atom 1 is "1, 3".
  RDKit::Canon::rankMolAtoms(*m, ranks, false);
  std::vector<unsigned> same;
  for (unsigned i = 0; i < ranks.size(); ++i)
    if (ranks[i] == ranks[static_cast<size_t>(atom)]) same.push_back(i);
  // The list includes the atom asked about, so a size of 1 means that there is no other.
  if (same.size() <= 1)
    return "Atom " + std::to_string(atom + 1) + " has no equivalent atom";
  return "Atoms equivalent to atom " + std::to_string(atom + 1) + ": " + Numbered(same);
}

std::string ChAnalysisReport(const Drawing& d, std::string& preset) {
  // Cleared first, so that a failed analysis leaves it empty and the caller can tell.
  preset.clear();
  std::string why;
  auto m = Sanitised(d, why);
  if (!m) return "No C/H analysis: " + why;
  std::vector<unsigned> ranks;
  RDKit::Canon::rankMolAtoms(*m, ranks, false);
  // Carbon environments by canonical class, with their H counts.
  std::map<unsigned, std::pair<unsigned, unsigned>> carbons;   // rank -> (atoms, H each)
  std::map<unsigned, unsigned> hydrogens;                      // rank of bearer -> H
  unsigned cCount = 0, hCount = 0;
  for (const RDKit::Atom* a : m->atoms()) {
    // Passing true counts hydrogens drawn as neighbour atoms as well as implied ones.
    const unsigned h = a->getTotalNumHs(true);
    hCount += a->getAtomicNum() == 1 ? 1 : h;
    if (a->getAtomicNum() != 6) continue;
    ++cCount;
    auto& c = carbons[ranks[a->getIdx()]];
    ++c.first;
    // Carbons of one class carry the same number of hydrogens, so overwriting the value is
    // harmless.
    c.second = h;
    if (h) hydrogens[ranks[a->getIdx()]] += h;
  }
  unsigned ch[4] = {0, 0, 0, 0};
  // Counts environments, not atoms. The cap keeps the index inside ch, so the 4 H of methane go to
  // slot 3. Ethanol has two carbon classes with 3 and 2 H, which gives 0 C, 0 CH, 1 CH2 and 1 CH3.
  for (const auto& [r, c] : carbons) ++ch[std::min(3u, c.second)];
  std::string report = "C/H analysis\r\nC atoms: " + std::to_string(cCount) +
                       " in " + std::to_string(carbons.size()) + " environments\r\n" +
                       "C environments: " + std::to_string(ch[0]) + " C, " + std::to_string(ch[1]) +
                       " CH, " + std::to_string(ch[2]) + " CH2, " + std::to_string(ch[3]) + " CH3\r\n" +
                       "H atoms: " + std::to_string(hCount) + ", on C in " +
                       std::to_string(hydrogens.size()) + " environments";
  preset = "COMMENT " + std::to_string(carbons.size()) + " C signals (" + std::to_string(ch[0]) +
           " C, " + std::to_string(ch[1]) + " CH, " + std::to_string(ch[2]) + " CH2, " +
           std::to_string(ch[3]) + " CH3), " + std::to_string(hydrogens.size()) + " CH signals";
  return report;
}

}  // namespace zt1::draw

#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/FileParsers/MolWriters.h>
#include <GraphMol/SmilesParse/SmilesParse.h>

namespace zt1::draw {

// Returns null on failure and sets the reason if the caller passed a place for it. Exceptions from
// RDKit are turned into a reason too.
std::shared_ptr<Drawing> DrawingFromSmiles(const std::string& text, std::string* reason) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<Drawing> {
    if (reason) *reason = why;
    return nullptr;
  };
  constexpr size_t MaxSmiles = 100000;
  const size_t a = text.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return fail("The text is empty");
  const size_t e = text.find_last_not_of(" \t\r\n");
  const std::string line = text.substr(a, e - a + 1);
  if (line.size() > MaxSmiles) return fail("The text is too long for a SMILES string");
  // Line breaks at both ends were trimmed above, so one found here separates two lines of text.
  if (line.find_first_of("\r\n") != std::string::npos) return fail("The text has more than one line");
  // Text after the first blank is taken as a title and dropped: "CCO ethanol" is read as "CCO".
  const std::string smiles = line.substr(0, line.find_first_of(" \t"));
  try {
    RDKit::SmilesParserParams params;
    params.sanitize = true;
    std::unique_ptr<RDKit::RWMol> m(RDKit::SmilesToMol(smiles, params));
    if (!m) {
      params.sanitize = false;
      m.reset(RDKit::SmilesToMol(smiles, params));
      if (m) m->updatePropertyCache(false);
    }
    if (!m || m->getNumAtoms() == 0) return fail("The text is no SMILES string");
    if (m->getNumAtoms() > 10000) return fail("The structure has more than 10000 atoms or bonds");
    try {
      RDKit::MolOps::Kekulize(*m, false);
    } catch (...) {
    }
    // A SMILES string has no coordinates, and the mol block needs them for the drawing.
    RDDepict::compute2DCoords(*m);
    // Passing -1 selects the default conformer, which is the layout just computed. If the block is
    // refused, DrawingFromMolBlock receives the same reason pointer.
    return DrawingFromMolBlock(RDKit::MolToMolBlock(*m, true, -1, true), reason);
  } catch (const std::exception& ex) {
    return fail(std::string("The text is no SMILES string: ") + ex.what());
  } catch (...) {
    return fail("The text is no SMILES string");
  }
}

}  // namespace zt1::draw
