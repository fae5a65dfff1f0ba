// PDB files as one record each: the file's atoms at one location each, its
// bonds, and the bond orders from the file or from Open Babel.
#include "engine/exchange/rd_import.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MonomerInfo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <map>
#include <set>
#include <tuple>

#include "engine/os/child_process.h"
#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_chem.h"
#include "engine/chem/mol_cleanup.h"
#include "engine/exchange/raw_records.h"
#include "engine/exchange/structure_files.h"
#include "engine/text/blanks.h"

namespace zt1::exchange {
namespace {

// The name: the COMPND lines, without a "MOLECULE:" tag.
std::string PdbName(const std::string& bytes) {
  std::string name;
  ForEachLine(bytes, [&](const std::string& l) {
    if (!StartsWith(l, "COMPND")) return true;
    std::string part = text::Trim(l.size() > 10 ? l.substr(10) : std::string(), " \t\r");
    if (StartsWith(part, "MOLECULE:")) part = text::Trim(part.substr(9), " \t\r");
    while (!part.empty() && part.back() == ';') part.pop_back();
    if (StartsWith(part, "MOL_ID:")) return true;
    if (!part.empty()) name += (name.empty() ? "" : " ") + part;
    return name.size() <= 200;
  });
  return name;
}

int SerialAt(const std::string& l, size_t column) {
  if (l.size() <= column) return 0;
  const std::string field = text::Trim(l.substr(column, 5), " \t\r");
  int value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size() ? value : 0;
}

// A CONECT line without the entries `keep` turns down; empty when its
// first atom goes.
template <class Keep>
std::string KeptConect(const std::string& l, Keep&& keep) {
  if (!keep(SerialAt(l, 6))) return {};
  std::string line = l.substr(0, std::min<size_t>(l.size(), 11));
  for (size_t column = 11; column < 31 && column < l.size(); column += 5) {
    const int to = SerialAt(l, column);
    if (to == 0 || keep(to)) line += l.substr(column, 5);
  }
  return line;
}

// The text the toolkit's reader and Open Babel are given of a file with
// models: its first model, which is all the reader reads (it stops at the
// first ENDMDL), with the CONECT lines that follow the last model, which
// stand for every model, moved into it when it has none of its own (their
// entries of serials the model does not hold left out).  The other lines
// outside the models stay after it; the other models go.  A file without
// an ENDMDL line is given back as it is.
std::string FirstModel(const std::string& pdb) {
  std::string first, after, trailing;
  std::set<int> serials;
  bool ended = false, inModel = false, ownConect = false;
  ForEachLine(pdb, [&](const std::string& l) {
    if (!ended) {
      if (StartsWith(l, "ENDMDL")) {
        ended = true;
        return true;
      }
      if (StartsWith(l, "ATOM  ") || StartsWith(l, "HETATM")) serials.insert(SerialAt(l, 6));
      ownConect = ownConect || StartsWith(l, "CONECT");
      first += l + "\n";
      return true;
    }
    if (StartsWith(l, "MODEL")) inModel = true;
    else if (StartsWith(l, "ENDMDL")) inModel = false;
    else if (!inModel && StartsWith(l, "CONECT")) trailing += l + "\n";
    else if (!inModel) after += l + "\n";
    return true;
  });
  if (!ended) return pdb;
  if (!ownConect) {
    ForEachLine(trailing, [&](const std::string& l) {
      const std::string kept = KeptConect(l, [&](int serial) { return serials.count(serial) > 0; });
      if (!kept.empty()) first += kept + "\n";
      return true;
    });
  }
  return first + "ENDMDL\n" + after;
}

// A file that states a bond more than once on CONECT lines gives its bond
// orders that way; they are the file's own and are read as they stand.
bool CarriesBondOrders(const std::string& bytes) {
  std::set<std::pair<int, int>> seen;
  bool repeated = false;
  ForEachLine(bytes, [&](const std::string& l) {
    if (!StartsWith(l, "CONECT")) return true;
    const int from = SerialAt(l, 6);
    for (size_t column = 11; column < 31 && from != 0; column += 5) {
      const int to = SerialAt(l, column);
      if (to != 0 && !seen.insert({from, to}).second) repeated = true;
    }
    return !repeated;
  });
  return repeated;
}

// The orders the CONECT lines give: per pair of serials (the lower first)
// the most times one line names the other atom, up to three, where that
// is more than once.  A writer may repeat an entry on one atom's line
// alone, and the toolkit's reader takes the count of the line that names
// the pair first.
std::map<std::pair<int, int>, int> ConectOrders(const std::string& bytes) {
  std::map<std::pair<int, int>, int> orders;
  ForEachLine(bytes, [&](const std::string& l) {
    if (!StartsWith(l, "CONECT")) return true;
    const int from = SerialAt(l, 6);
    std::map<int, int> times;
    for (size_t column = 11; column < 31 && from != 0; column += 5)
      if (const int to = SerialAt(l, column); to != 0 && to != from) ++times[to];
    for (const auto& [to, n] : times) {
      if (n < 2) continue;
      int& order = orders[{std::min(from, to), std::max(from, to)}];
      order = std::max(order, std::min(n, 3));
    }
    return true;
  });
  return orders;
}

int SerialOf(const RDKit::Atom* a) {
  const auto* info = dynamic_cast<const RDKit::AtomPDBResidueInfo*>(a->getMonomerInfo());
  return info ? info->getSerialNumber() : 0;
}

// The charges the atom lines give in their columns 79-80 ("1+", "2-"), by
// serial; those without one are not named.
std::map<int, int> FileCharges(const std::string& bytes) {
  std::map<int, int> charges;
  ForEachLine(bytes, [&](const std::string& l) {
    if (!(StartsWith(l, "ATOM  ") || StartsWith(l, "HETATM")) || l.size() < 80) return true;
    const char digit = l[78], sign = l[79];
    if (digit >= '1' && digit <= '9' && (sign == '+' || sign == '-'))
      charges[SerialAt(l, 6)] = (sign == '+' ? 1 : -1) * (digit - '0');
    return true;
  });
  return charges;
}

// Each bond of the molecule to the order the CONECT lines give it
// (ConectOrders) where that is higher than the one it has.  The toolkit's
// reader charges an N it reads with four bonds, which a bond raised here
// can leave with five: the atoms of a raised bond take the charges of
// their lines instead, and the clean-up of the older forms then charges
// the N(=O)=O of a nitro group as a MOL file's.
void TakeConectOrders(RDKit::RWMol& mol, const std::string& pdb) {
  const std::map<std::pair<int, int>, int> orders = ConectOrders(pdb);
  if (orders.empty()) return;
  const std::map<int, int> charges = FileCharges(pdb);
  auto fileCharge = [&charges](RDKit::Atom* a) {
    const auto it = charges.find(SerialOf(a));
    a->setFormalCharge(it == charges.end() ? 0 : it->second);
  };
  for (RDKit::Bond* b : mol.bonds()) {
    const int s1 = SerialOf(b->getBeginAtom()), s2 = SerialOf(b->getEndAtom());
    const auto it = orders.find({std::min(s1, s2), std::max(s1, s2)});
    if (it == orders.end() || it->second <= b->getBondTypeAsDouble()) continue;
    b->setBondType(it->second == 3 ? RDKit::Bond::TRIPLE : RDKit::Bond::DOUBLE);
    fileCharge(b->getBeginAtom());
    fileCharge(b->getEndAtom());
  }
}

// The bonds an atom has (a double counts two) and the most its element can
// have.  Elements of any valence (metals) still take no more than eight.
double BondSum(const RDKit::ROMol& mol, const RDKit::Atom* a) {
  double bonds = 0;
  for (const RDKit::Bond* b : mol.atomBonds(a)) bonds += std::max(1.0, b->getBondTypeAsDouble());
  return bonds;
}

int MostBonds(const RDKit::Atom* a) { return chem::MostBonds(a->getAtomicNum(), a->getFormalCharge()); }

// An atom with more bonds than its element can have: a cloud of atoms on
// top of one another, or a CONECT line that binds one atom to many.  The
// substructure fingerprint of the MOL path enumerates its pattern matches
// on such a graph without bound, so the file is refused before it.  Empty
// when every atom is within its valence.
std::string OverValentAtom(const RDKit::ROMol& mol) {
  for (const RDKit::Atom* a : mol.atoms()) {
    const double bonds = BondSum(mol, a);
    const int most = MostBonds(a);
    if (bonds <= most) continue;
    std::string label = a->getSymbol();
    if (const auto* info = dynamic_cast<const RDKit::AtomPDBResidueInfo*>(a->getMonomerInfo()))
      label = text::Trim(info->getName(), " \t\r") + ", serial " + std::to_string(info->getSerialNumber());
    return "atom " + std::to_string(a->getIdx() + 1) + " (" + label + ") has " +
           std::to_string(static_cast<int>(bonds)) + " bonds, more than " + a->getSymbol() +
           " can have (" + std::to_string(most) + "); the atoms overlap or the CONECT lines are "
           "wrong";
  }
  return {};
}

double AverageAngle(const RDKit::ROMol& mol, const RDKit::Conformer& conf, const RDKit::Atom* a) {
  std::vector<RDGeom::Point3D> arms;
  const RDGeom::Point3D centre = conf.getAtomPos(a->getIdx());
  for (const RDKit::Atom* n : mol.atomNeighbors(a)) arms.push_back(conf.getAtomPos(n->getIdx()) - centre);
  double sum = 0;
  int count = 0;
  for (size_t i = 0; i < arms.size(); ++i)
    for (size_t j = i + 1; j < arms.size(); ++j, ++count) sum += arms[i].angleTo(arms[j]);
  return count ? sum / count * 180.0 / M_PI : 0;
}

// Open Babel places double bonds greedily and can leave a planar carbon of
// a conjugated system without one: in a furo[2,3-d]pyrimidine it puts the
// pyrimidine's doubles on C6=N1 and N3=C4, leaving C2 and C5 as CH2 and CH;
// in an aminotriazole it gives one carbon two doubles and the other none.
// A short path from such a carbon whose bonds alternate single, double, ...
// and that ends at another such carbon (after a single bond) or at an atom
// beyond its valence (after a double) is flipped, as a Kekulé structure
// would have it.  A carbon counts when it has two or three neighbours,
// single bonds only, no charge and the angles of sp2.  No path passes an
// atom that is `fixed` (one whose orders a residue template gave).
void CompleteDoubleBonds(RDKit::RWMol& mol, const std::vector<char>& fixed) {
  if (mol.getNumConformers() == 0) return;
  const RDKit::Conformer& conf = mol.getConformer();
  const unsigned n = mol.getNumAtoms();
  std::vector<char> open(n, 0), over(n, 0);
  std::vector<int> doubles(n, 0);
  for (const RDKit::Bond* b : mol.bonds())
    if (b->getBondType() != RDKit::Bond::SINGLE) {
      doubles[b->getBeginAtomIdx()]++;
      doubles[b->getEndAtomIdx()]++;
    }
  for (const RDKit::Atom* a : mol.atoms()) {
    open[a->getIdx()] = !fixed[a->getIdx()] && a->getAtomicNum() == 6 && a->getFormalCharge() == 0 &&
                        a->getNumRadicalElectrons() == 0 && doubles[a->getIdx()] == 0 &&
                        (a->getDegree() == 2 || a->getDegree() == 3) &&
                        AverageAngle(mol, conf, a) > 115.0;
    over[a->getIdx()] = BondSum(mol, a) > MostBonds(a);
  }
  constexpr int MaxPathBonds = 7;
  for (unsigned start = 0; start < n; ++start) {
    if (!open[start]) continue;
    // Breadth first over atoms reached by a double bond (or the start):
    // from each, a single bond to y, then y's one double bond to z.
    std::vector<int> parent(n, -1), depth(n, 0);
    std::vector<char> seen(n, 0);
    std::vector<unsigned> queue{start};
    seen[start] = 1;
    int end = -1;
    for (size_t q = 0; q < queue.size() && end < 0; ++q) {
      const unsigned x = queue[q];
      for (const RDKit::Bond* b : mol.atomBonds(mol.getAtomWithIdx(x))) {
        if (b->getBondType() != RDKit::Bond::SINGLE || end >= 0) continue;
        const unsigned y = b->getOtherAtomIdx(x);
        if (seen[y] || fixed[y] || depth[x] + 1 > MaxPathBonds) continue;
        if (open[y]) {
          parent[y] = static_cast<int>(x);
          end = static_cast<int>(y);
          break;
        }
        if (doubles[y] != 1 || depth[x] + 2 > MaxPathBonds) continue;
        for (const RDKit::Bond* d : mol.atomBonds(mol.getAtomWithIdx(y))) {
          if (d->getBondType() != RDKit::Bond::DOUBLE) continue;
          const unsigned z = d->getOtherAtomIdx(y);
          if (seen[z] || fixed[z]) continue;
          seen[y] = seen[z] = 1;
          parent[y] = static_cast<int>(x);
          parent[z] = static_cast<int>(y);
          depth[z] = depth[x] + 2;
          if (over[z]) end = static_cast<int>(z);
          else queue.push_back(z);
        }
      }
    }
    if (end < 0) continue;
    for (int at = end; parent[at] >= 0; at = parent[at]) {
      RDKit::Bond* b = mol.getBondBetweenAtoms(static_cast<unsigned>(at), static_cast<unsigned>(parent[at]));
      b->setBondType(b->getBondType() == RDKit::Bond::SINGLE ? RDKit::Bond::DOUBLE : RDKit::Bond::SINGLE);
    }
    const RDKit::Atom* e = mol.getAtomWithIdx(static_cast<unsigned>(end));
    open[start] = open[end] = 0;
    doubles[start] = 1;
    if (over[end]) {
      doubles[end]--;
      over[end] = BondSum(mol, e) > MostBonds(e);
    } else {
      doubles[end] = 1;
    }
  }
}

// A place to the thousandth of an Angstrom, as the file gives it; none
// for coordinates beyond any file's.
using Place = std::tuple<long long, long long, long long>;
bool PlaceOf(const RDGeom::Point3D& p, Place& key) {
  for (double v : {p.x, p.y, p.z})
    if (!std::isfinite(v) || std::abs(v) > 1e7) return false;
  key = {std::llround(p.x * 1000), std::llround(p.y * 1000), std::llround(p.z * 1000)};
  return true;
}

// Per place of the molecule's conformer the atom there; -1 where more than
// one is.
std::map<Place, int> AtomsByPlace(const RDKit::ROMol& mol) {
  std::map<Place, int> at;
  if (mol.getNumConformers() == 0) return at;
  const RDKit::Conformer& conf = mol.getConformer();
  for (const RDKit::Atom* a : mol.atoms()) {
    Place key;
    if (!PlaceOf(conf.getAtomPos(a->getIdx()), key)) continue;
    auto [it, fresh] = at.try_emplace(key, static_cast<int>(a->getIdx()));
    if (!fresh) it->second = -1;
  }
  return at;
}

// The residues whose bond orders the toolkit's PDB reader gives from its
// templates: the standard amino acids, their backbone C=O and the C=O,
// C=N and rings of their side chains.
bool TemplateResidue(const std::string& name) {
  static const std::set<std::string> names{"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
                                           "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};
  return names.count(name) > 0;
}

std::string ResidueKey(const RDKit::AtomPDBResidueInfo& info) {
  return info.getChainId() + "|" + std::to_string(info.getResidueNumber()) + "|" + info.getInsertionCode() + "|" +
         info.getResidueName();
}

// Per atom of the file as the toolkit's reader read it, whether a residue
// template gave the orders of its bonds: a heavy atom on an ATOM line of a
// standard amino acid (TemplateResidue) for which the file gives no
// hydrogens.  Hydrogens give the perception what it needs, and the
// template's tautomer (a His with its H on NE2) may not be theirs.
std::vector<char> TemplateAtoms(const RDKit::ROMol& mol) {
  auto infoOf = [](const RDKit::Atom* a) {
    return dynamic_cast<const RDKit::AtomPDBResidueInfo*>(a->getMonomerInfo());
  };
  std::set<std::string> withHydrogens;
  for (const RDKit::Atom* a : mol.atoms())
    if (const auto* info = infoOf(a); info && a->getAtomicNum() == 1) withHydrogens.insert(ResidueKey(*info));
  std::vector<char> covered(mol.getNumAtoms(), 0);
  for (const RDKit::Atom* a : mol.atoms()) {
    const auto* info = infoOf(a);
    covered[a->getIdx()] = info && a->getAtomicNum() > 1 && !info->getIsHeteroAtom() &&
                           TemplateResidue(text::Trim(info->getResidueName(), " ")) &&
                           withHydrogens.count(ResidueKey(*info)) == 0;
  }
  return covered;
}

// The residues with a bond between heavy atoms that no template covers
// (TemplateAtoms), whose orders must be perceived, named as "SKE 402" in
// the order of the file; empty when the templates cover every bond.
std::vector<std::string> UncoveredResidues(const RDKit::ROMol& mol, const std::vector<char>& covered) {
  std::vector<std::string> out;
  std::set<std::string> named;
  for (const RDKit::Atom* a : mol.atoms()) {
    if (covered[a->getIdx()] || a->getAtomicNum() <= 1) continue;
    bool bonded = false;
    for (const RDKit::Atom* n : mol.atomNeighbors(a)) bonded = bonded || n->getAtomicNum() > 1;
    if (!bonded) continue;
    std::string label = "atom " + std::to_string(a->getIdx() + 1);
    if (const auto* info = dynamic_cast<const RDKit::AtomPDBResidueInfo*>(a->getMonomerInfo())) {
      if (!named.insert(ResidueKey(*info)).second) continue;
      label = text::Trim(info->getResidueName(), " ") + " " + std::to_string(info->getResidueNumber());
    }
    out.push_back(label);
  }
  return out;
}

// "bond orders perceived ... in residues SKE 402, 5DN 401", at most ten
// named.
std::string PerceivedText(const std::vector<std::string>& residues) {
  std::string out = "bond orders perceived by obabel from the atoms' places (the file gives none) in ";
  out += residues.size() == 1 ? "residue " : "residues ";
  for (size_t k = 0; k < residues.size() && k < 10; ++k) out += (k ? ", " : "") + residues[k];
  if (residues.size() > 10) out += " and " + std::to_string(residues.size() - 10) + " more";
  return out + "; check the drawing";
}

// The orders of the toolkit's reading of the file (`file`, where the
// templates gave them) taken into the perceived structure for each bond
// with a template atom at one end at least, the atoms found by their
// places; `fixed`: per atom of the perceived structure, whether it is such
// an atom.
void TakeTemplateOrders(const RDKit::ROMol& file, const std::vector<char>& covered, RDKit::RWMol& perceived,
                        std::vector<char>& fixed) {
  fixed.assign(perceived.getNumAtoms(), 0);
  if (file.getNumConformers() == 0 || perceived.getNumConformers() == 0) return;
  const std::map<Place, int> at = AtomsByPlace(file);
  const RDKit::Conformer& conf = perceived.getConformer();
  std::vector<int> inFile(perceived.getNumAtoms(), -1);
  for (const RDKit::Atom* a : perceived.atoms()) {
    Place key;
    if (!PlaceOf(conf.getAtomPos(a->getIdx()), key)) continue;
    const auto it = at.find(key);
    if (it == at.end() || it->second < 0) continue;
    if (file.getAtomWithIdx(static_cast<unsigned>(it->second))->getAtomicNum() != a->getAtomicNum()) continue;
    inFile[a->getIdx()] = it->second;
    fixed[a->getIdx()] = covered[static_cast<size_t>(it->second)];
  }
  for (RDKit::Bond* b : perceived.bonds()) {
    const int f1 = inFile[b->getBeginAtomIdx()], f2 = inFile[b->getEndAtomIdx()];
    if (f1 < 0 || f2 < 0 || !(covered[static_cast<size_t>(f1)] || covered[static_cast<size_t>(f2)])) continue;
    const RDKit::Bond* given = file.getBondBetweenAtoms(static_cast<unsigned>(f1), static_cast<unsigned>(f2));
    b->setIsAromatic(false);
    b->setBondType(given && given->getBondType() == RDKit::Bond::DOUBLE ? RDKit::Bond::DOUBLE : RDKit::Bond::SINGLE);
  }
}

// Where the file gives hydrogens for an atom and the structure gives it
// another count: the atoms found at the same place in both (the file's as
// the toolkit reads it, with its hydrogens bonded by distance), at most ten
// named; empty when none differ.  A file that gives a hydrogen on any N or
// O gives them all (a docked ligand with its polar hydrogens alone): there
// an N or O without one is compared as well.
std::string HydrogenDifferences(const RDKit::ROMol& file, RDKit::RWMol& stored) {
  if (file.getNumConformers() == 0 || stored.getNumConformers() == 0) return {};
  const std::map<Place, int> at = AtomsByPlace(stored);
  stored.updatePropertyCache(false);
  std::string out;
  int differing = 0;
  const RDKit::Conformer& fileConf = file.getConformer();
  auto polar = [](const RDKit::Atom* a) { return a->getAtomicNum() == 7 || a->getAtomicNum() == 8; };
  auto hydrogens = [&file](const RDKit::Atom* a) {
    unsigned given = 0;
    for (const RDKit::Atom* n : file.atomNeighbors(a)) given += n->getAtomicNum() == 1;
    return given;
  };
  bool polarGiven = false;
  for (const RDKit::Atom* a : file.atoms()) polarGiven = polarGiven || (polar(a) && hydrogens(a) > 0);
  for (const RDKit::Atom* a : file.atoms()) {
    if (a->getAtomicNum() <= 1) continue;
    const unsigned given = hydrogens(a);
    if (given == 0 && !(polarGiven && polar(a))) continue;
    Place key;
    if (!PlaceOf(fileConf.getAtomPos(a->getIdx()), key)) continue;
    const auto it = at.find(key);
    if (it == at.end() || it->second < 0) continue;
    const RDKit::Atom* s = stored.getAtomWithIdx(static_cast<unsigned>(it->second));
    if (s->getAtomicNum() != a->getAtomicNum()) continue;
    const unsigned has = s->getTotalNumHs(true);
    if (has == given) continue;
    if (++differing > 10) continue;
    std::string label = a->getSymbol();
    if (const auto* info = dynamic_cast<const RDKit::AtomPDBResidueInfo*>(a->getMonomerInfo()))
      label = text::Trim(info->getName(), " ") + " " + text::Trim(info->getResidueName(), " ") + " " +
              std::to_string(info->getResidueNumber()) + ", serial " + std::to_string(info->getSerialNumber());
    out += std::string(out.empty() ? "" : ", ") + "atom " + std::to_string(s->getIdx() + 1) + " (" + label + ") " +
           std::to_string(given) + " in the file, " + std::to_string(has) + " stored";
  }
  if (out.empty()) return {};
  if (differing > 10) out += " and " + std::to_string(differing - 10) + " more";
  return "the perceived structure gives atoms other hydrogen counts than the file: " + out + "; check the drawing";
}

// Open Babel's MOL block for the file's text, with perceived bond orders
// but where a residue template gives them (`covered`, per atom of `file`,
// the toolkit's reading of the file); empty with a reason when it cannot
// be had.  `hydrogens`: where its hydrogens differ from those the file
// gives (HydrogenDifferences).
std::string PerceivedMolBlock(const std::string& pdb, const RDKit::ROMol& file, const std::vector<char>& covered,
                              const std::string& name, const std::function<bool()>& keepGoing,
                              std::string& reason, std::string& hydrogens) {
  std::string out;
  // The text goes in as standard input, so that no path is ever read as an
  // option.
  if (!os::RunChildOnText("obabel", {"-ipdb", "-omol"}, pdb, os::ChildLimits{}, keepGoing, out, reason)) return {};
  const size_t end = out.find("M  END");
  if (end == std::string::npos) {
    reason = "obabel gave no molecule";
    return {};
  }
  std::unique_ptr<RDKit::RWMol> mol;
  try {
    const std::string block = out.substr(0, end + 6) + "\n";
    if (chem::CtabProblem(block).empty()) mol.reset(RDKit::MolBlockToMol(block, false, false));
  } catch (...) {
    mol.reset();
  }
  if (!mol || mol->getNumAtoms() == 0) {
    reason = "obabel's MOL block cannot be read";
    return {};
  }
  try {
    std::vector<char> fixed;
    TakeTemplateOrders(file, covered, *mol, fixed);
    CompleteDoubleBonds(*mol, fixed);
    mol->setProp("_Name", name);
    mol->updatePropertyCache(false);
    std::string block = RDKit::MolToMolBlock(*mol, true, -1, false);
    hydrogens = HydrogenDifferences(file, *mol);
    return block;
  } catch (...) {
    reason = "obabel's molecule cannot be written as a MOL block";
    return {};
  }
}

}  // namespace

// A PDB file as one record, its atoms at one location each
// (OneLocationPerAtom), of its first model (FirstModel).  The bonds come
// from CONECT lines and from atoms close together; the orders from the
// file when it repeats CONECT entries (a nitro group given as N(=O)=O
// cleaned up as a MOL file's is), else from the residue templates of the
// toolkit's reader for the standard amino acids (TemplateAtoms) and from
// Open Babel for the rest, with a note naming the residues perceived,
// else (missing, failed or stopped) none: every bond outside the
// templates single, with a note saying so.  Notes also say how many
// alternate atoms were left out and where Open Babel's hydrogens differ
// from those the file gives.
RawSdRecord PdbRecord(const std::string& bytes, const std::function<bool()>& keepGoing) {
  int leftOut = 0;
  const std::string pdb = FirstModel(OneLocationPerAtom(bytes, leftOut));
  std::vector<std::string> notes;
  if (leftOut > 0)
    notes.push_back(std::to_string(leftOut) + " atoms at alternate locations left out: one location is kept for "
                    "each residue, the most occupied, else the first");
  std::unique_ptr<RDKit::RWMol> mol;
  try {
    mol.reset(RDKit::PDBBlockToMol(pdb, false, false));
  } catch (...) {
    mol.reset();
  }
  if (!mol || mol->getNumAtoms() == 0)
    return Refused("the PDB file holds no molecule that can be read", 1, 1);
  if (mol->getNumAtoms() > static_cast<unsigned>(MaxAtoms))
    return Refused("the molecule holds more than 10000 atoms", 1, 1);
  const bool givenOrders = CarriesBondOrders(pdb);
  if (givenOrders) {
    TakeConectOrders(*mol, pdb);
    try {
      chem::CleanUpOlderForms(*mol);
    } catch (...) {
    }
  }
  if (const std::string why = OverValentAtom(*mol); !why.empty()) return Refused(why, 1, 1);
  const std::string name = PdbName(pdb);
  const std::vector<char> covered = TemplateAtoms(*mol);
  const std::vector<std::string> uncovered = givenOrders ? std::vector<std::string>() : UncoveredResidues(*mol, covered);
  if (!uncovered.empty()) {
    std::string why, hydrogens;
    std::string molblock = PerceivedMolBlock(pdb, *mol, covered, name, keepGoing, why, hydrogens);
    if (!molblock.empty()) {
      RawSdRecord r = MolRecord(std::move(molblock), {}, 1, 1);
      r.notes = std::move(notes);
      r.notes.push_back(PerceivedText(uncovered));
      if (!hydrogens.empty()) r.notes.push_back(hydrogens);
      return r;
    }
    const bool templates = std::find(covered.begin(), covered.end(), 1) != covered.end();
    notes.push_back("bond orders not perceived (" + why + "); every bond " +
                    (templates ? "outside the standard residues, whose templates give theirs, " : "") +
                    "is stored as the file gives it");
  }
  // Sanitised when it can be, and then written in a Kekule form, which the
  // MOL path reads back with the hydrogens the sanitising gave (an
  // imidazole's NH); else as read, which the MOL path checks.
  bool sanitized = false;
  try {
    RDKit::RWMol copy(*mol);
    RDKit::MolOps::sanitizeMol(copy);
    *mol = copy;
    sanitized = true;
  } catch (...) {
  }
  std::string molblock;
  try {
    mol->setProp("_Name", name);
    mol->updatePropertyCache(false);
    molblock = RDKit::MolToMolBlock(*mol, true, -1, sanitized);
  } catch (...) {
    return Refused("the PDB molecule cannot be written as a MOL block", 1, 1);
  }
  RawSdRecord r = MolRecord(std::move(molblock), {}, 1, 1);
  r.notes = std::move(notes);
  return r;
}

std::string OneLocationPerAtom(const std::string& bytes, int& leftOut) {
  leftOut = 0;
  auto atomLine = [](const std::string& l) { return StartsWith(l, "ATOM  ") || StartsWith(l, "HETATM"); };
  auto labelled = [](const std::string& l) {
    return (StartsWith(l, "ATOM  ") || StartsWith(l, "HETATM") || StartsWith(l, "ANISOU") ||
            StartsWith(l, "SIGATM") || StartsWith(l, "SIGUIJ")) &&
           l.size() > 26 && l[16] != ' ';
  };
  // Per residue its labels in the order met, each with its highest
  // occupancy.
  std::map<std::string, std::vector<std::pair<char, double>>> labels;
  int model = 0;
  ForEachLine(bytes, [&](const std::string& l) {
    if (StartsWith(l, "MODEL")) ++model;
    if (!atomLine(l) || !labelled(l)) return true;
    double occupancy = 0;
    if (l.size() >= 60) {
      const std::string field = text::Trim(l.substr(54, 6), " ");
      const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), occupancy);
      if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(occupancy)) occupancy = 0;
    }
    auto& seen = labels[std::to_string(model) + l.substr(21, 6)];
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.first == l[16]; });
    if (it == seen.end()) seen.emplace_back(l[16], occupancy);
    else it->second = std::max(it->second, occupancy);
    return true;
  });
  if (labels.empty()) return bytes;
  std::map<std::string, char> kept;
  for (const auto& [residue, seen] : labels) {
    auto best = seen.begin();
    for (auto it = seen.begin(); it != seen.end(); ++it)
      if (it->second > best->second) best = it;
    kept[residue] = best->first;
  }
  // Serials by model, which repeat them: those left out and those kept.
  std::set<std::pair<int, int>> dropped, present;
  std::string out;
  out.reserve(bytes.size());
  model = 0;
  ForEachLine(bytes, [&](const std::string& l) {
    if (StartsWith(l, "MODEL")) ++model;
    const int serial = atomLine(l) ? SerialAt(l, 6) : 0;
    if (labelled(l)) {
      if (kept[std::to_string(model) + l.substr(21, 6)] != l[16]) {
        if (atomLine(l)) {
          ++leftOut;
          if (serial) dropped.emplace(model, serial);
        }
        return true;
      }
      std::string unlabelled = l;
      unlabelled[16] = ' ';
      out += unlabelled + "\n";
      if (serial) present.emplace(model, serial);
      return true;
    }
    out += l + "\n";
    if (serial) present.emplace(model, serial);
    return true;
  });
  if (dropped.empty()) return out;
  // The CONECT entries of left-out atoms: within a model those of its own
  // atoms; outside the models (after the last, where they stand for every
  // model) those of a serial that no model keeps.
  std::set<int> droppedSomewhere, keptSomewhere;
  for (const auto& d : dropped) droppedSomewhere.insert(d.second);
  for (const auto& p : present) keptSomewhere.insert(p.second);
  bool inModel = false;
  model = 0;
  auto gone = [&](int serial) {
    return inModel ? dropped.count({model, serial}) > 0
                   : droppedSomewhere.count(serial) > 0 && keptSomewhere.count(serial) == 0;
  };
  std::string joined;
  joined.reserve(out.size());
  ForEachLine(out, [&](const std::string& l) {
    if (StartsWith(l, "MODEL")) {
      ++model;
      inModel = true;
    } else if (StartsWith(l, "ENDMDL")) {
      inModel = false;
    }
    if (!StartsWith(l, "CONECT")) {
      joined += l + "\n";
      return true;
    }
    const std::string line = KeptConect(l, [&](int serial) { return !gone(serial); });
    if (!line.empty()) joined += line + "\n";
    return true;
  });
  return joined;
}

}  // namespace zt1::exchange
