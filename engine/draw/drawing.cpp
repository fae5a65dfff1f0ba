// The drawing model over an unsanitised RDKit molecule.
#include "engine/draw/drawing.h"

#include <GraphMol/Abbreviations/Abbreviations.h>
#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolFileStereochem.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/QueryBond.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SubstanceGroup.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "engine/chem/mol_version.h"
#include "engine/chem/ctab_check.h"

namespace zt1::draw {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

struct Drawing::Model {
  std::unique_ptr<RWMol> mol;
  // The 2D depiction a structure with 3D coordinates is drawn from: per
  // atom x and y, per bond the type drawn (wedges from the 3D
  // configuration).  Empty when the coordinates are drawn as they are.
  std::vector<std::pair<double, double>> shownXY;
  std::vector<int> shownTypes;
  bool shownTried = false;   // made, or found impossible, for these coordinates
  Model() : mol(std::make_unique<RWMol>()) {}
  Model(const Model& other)
      : mol(std::make_unique<RWMol>(*other.mol)), shownXY(other.shownXY),
        shownTypes(other.shownTypes), shownTried(other.shownTried) {}
};

// Gives the other translation units of this folder nothing but the calls
// below; the molecule never leaves this file.
struct ModelAccess {
  static RWMol& mol(Drawing& d) { return *d.model_->mol; }
  static const RWMol& mol(const Drawing& d) { return *d.model_->mol; }
  static void reset(Drawing& d, RWMol* m) {
    d.model_->mol.reset(m);
    d.model_->shownXY.clear();
    d.model_->shownTypes.clear();
    d.model_->shownTried = false;
  }
};

namespace {

const std::string AttrPrefix = "zt:";
const std::string TypeProp = "zt.type";
const std::string MarkProp = "zt.mark";
const std::string SymbolProp = "zt.sym";
const std::string OrigBondProp = "zt.bond";

constexpr int MaxAtoms = 10000;
constexpr int MaxBonds = 10000;
constexpr size_t MaxMolText = 16u << 20;
// The depictor's time grows steeply with the size of a structure: above
// this many atoms it is not asked, so that no drawing holds up the window.
constexpr unsigned MaxLayoutAtoms = 400;
// Below the last decimal a MOL file writes.
constexpr double ZeroCoordinate = 5e-5;
// What the V2000 coordinate fields (10 columns, 4 decimals) can hold.
constexpr double MaxV2000Coordinate = 99999.9999, MinV2000Coordinate = -9999.9999;

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

RDKit::Conformer& EnsureConformer(RWMol& mol) {
  if (mol.getNumConformers() == 0) {
    auto* conf = new RDKit::Conformer(mol.getNumAtoms());
    conf->set3D(false);
    mol.addConformer(conf, true);
  }
  RDKit::Conformer& conf = mol.getConformer();
  if (conf.getNumAtoms() != mol.getNumAtoms()) conf.resize(mol.getNumAtoms());
  return conf;
}

// Whether an atom has a z coordinate that is not 0.
bool HasDepth(const RWMol& mol) {
  if (mol.getNumConformers() == 0) return false;
  for (const auto& p : mol.getConformer().getPositions())
    if (std::abs(p.z) >= ZeroCoordinate) return true;
  return false;
}

// Gives the molecule one 2D conformer from the depictor, for at most
// MaxLayoutAtoms atoms; false with the reason otherwise.
bool LayOut(RWMol& mol, std::string& reason) {
  if (mol.getNumAtoms() > MaxLayoutAtoms) {
    reason = "The structure has " + std::to_string(mol.getNumAtoms()) +
             " atoms and no coordinates; structures of more than " +
             std::to_string(MaxLayoutAtoms) + " atoms are drawn only with their own coordinates";
    return false;
  }
  try {
    RDKit::MolOps::findSSSR(mol);
    RDDepict::compute2DCoords(mol);
    return true;
  } catch (const std::exception& e) {
    reason = std::string("No 2D layout can be made: ") + e.what();
  } catch (...) {
    reason = "No 2D layout can be made";
  }
  return false;
}

RDGeom::Point3D Pos(const RDKit::Conformer& conf, unsigned atom) { return conf.getAtomPos(atom); }

bool FinitePositions(const RWMol& mol) {
  if (mol.getNumConformers() == 0) return true;
  for (const auto& p : mol.getConformer().getPositions())
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}
const char* const NoValidPosition = "The structure has an atom without a valid position";

// A neighbour of `at` other than `not_`, preferring heavy atoms; -1 when none.
int OtherNeighbour(const RWMol& mol, const Atom* at, unsigned not_) {
  int found = -1;
  for (const Bond* nb : mol.atomBonds(at)) {
    const unsigned o = nb->getOtherAtomIdx(at->getIdx());
    if (o == not_) continue;
    if (found < 0) found = static_cast<int>(o);
    if (mol.getAtomWithIdx(o)->getAtomicNum() > 1) return static_cast<int>(o);
  }
  return found;
}

// Double bonds as their coordinates define them, for the MOL writer: cis or
// trans of a neighbour on each side by the torsion angle (written 0);
// "either" bonds and bonds drawn straight, with a neighbour in line with
// the bond, as unknown (written 3).
void SetDoubleBondStereo(RWMol& mol) {
  if (mol.getNumConformers() == 0) return;
  const auto& conf = mol.getConformer();
  for (Bond* b : mol.bonds()) {
    if (b->getBondType() != Bond::DOUBLE) continue;
    int t = 2;
    b->getPropIfPresent(TypeProp, t);
    b->getStereoAtoms().clear();
    b->setStereo(Bond::STEREONONE);
    if (t == 10) {
      b->setStereo(Bond::STEREOANY);
      continue;
    }
    const Atom* a = b->getBeginAtom();
    const Atom* c = b->getEndAtom();
    const int na = OtherNeighbour(mol, a, c->getIdx());
    const int nc = OtherNeighbour(mol, c, a->getIdx());
    if (na < 0 || nc < 0) continue;
    const RDGeom::Point3D pa = Pos(conf, a->getIdx()), pc = Pos(conf, c->getIdx());
    const RDGeom::Point3D b1 = pa - Pos(conf, static_cast<unsigned>(na));
    const RDGeom::Point3D b2 = pc - pa;
    const RDGeom::Point3D b3 = Pos(conf, static_cast<unsigned>(nc)) - pc;
    const RDGeom::Point3D n1 = b1.crossProduct(b2), n2 = b2.crossProduct(b3);
    const double l1 = b1.length() * b2.length(), l3 = b3.length() * b2.length();
    if (l1 < 1e-9 || l3 < 1e-9) continue;   // atoms on top of each other
    // In line: the sine of the angle at either end is below 0.02 (1 degree).
    if (n1.length() < 0.02 * l1 || n2.length() < 0.02 * l3) {
      b->setStereo(Bond::STEREOANY);
      continue;
    }
    const double cosine = n1.dotProduct(n2) / (n1.length() * n2.length());
    if (std::abs(cosine) < 0.05) {
      b->setStereo(Bond::STEREOANY);   // twisted across, neither cis nor trans
      continue;
    }
    b->setStereoAtoms(static_cast<unsigned>(na), static_cast<unsigned>(nc));
    b->setStereo(cosine > 0 ? Bond::STEREOCIS : Bond::STEREOTRANS);
  }
}

// The 2D depiction of a structure with 3D coordinates: the depictor's
// layout with wedges chosen for the configuration the 3D coordinates give.
// The types of bonds that are no single bonds are kept.
bool MakeShown(const RWMol& src, std::vector<std::pair<double, double>>& xy,
               std::vector<int>& types) {
  xy.clear();
  types.clear();
  if (src.getNumAtoms() > MaxLayoutAtoms || !FinitePositions(src)) return false;
  try {
    auto work = std::make_unique<RWMol>(src);
    try {
      RDKit::MolOps::sanitizeMol(*work);
    } catch (...) {
      work = std::make_unique<RWMol>(src);
      work->updatePropertyCache(false);
    }
    for (Bond* b : work->bonds()) b->setBondDir(Bond::NONE);
    work->getConformer().set3D(true);
    RDKit::MolOps::assignStereochemistryFrom3D(*work);
    std::string why;
    if (!LayOut(*work, why)) return false;
    RDKit::WedgeMolBonds(*work, &work->getConformer());
    const auto& conf = work->getConformer();
    for (unsigned i = 0; i < work->getNumAtoms(); ++i)
      xy.emplace_back(conf.getAtomPos(i).x, conf.getAtomPos(i).y);
    for (const Bond* b : src.bonds()) {
      int t = 1;
      b->getPropIfPresent(TypeProp, t);
      if (t == 1 || (t >= 5 && t <= 9)) {
        const Bond* w = work->getBondWithIdx(b->getIdx());
        const bool same = w->getBeginAtomIdx() == b->getBeginAtomIdx();
        t = t == 5 ? 5 : 1;
        if (w->getBondDir() == Bond::BEGINWEDGE) t = same ? 6 : 7;
        if (w->getBondDir() == Bond::BEGINDASH) t = same ? 8 : 9;
      }
      types.push_back(t);
    }
    return true;
  } catch (...) {
    xy.clear();
    types.clear();
    return false;
  }
}

// Stored type from what a MOL reader left on the bond.
int TypeFromMolBond(const Bond* b) {
  unsigned int stereo = 0, cfg = 0;
  b->getPropIfPresent(RDKit::common_properties::_MolFileBondStereo, stereo);
  b->getPropIfPresent(RDKit::common_properties::_MolFileBondCfg, cfg);
  switch (b->getBondType()) {
    case Bond::SINGLE:
      if (stereo == 1 || cfg == 1) return 6;
      if (stereo == 6 || cfg == 3) return 8;
      if (stereo == 4 || cfg == 2) return 5;
      return 1;
    case Bond::DOUBLE:
      if (stereo == 3 || cfg == 2 || b->getBondDir() == Bond::EITHERDOUBLE ||
          b->getStereo() == Bond::STEREOANY)
        return 10;
      return 2;
    case Bond::TRIPLE: return 3;
    case Bond::AROMATIC: return 4;
    default: return 1;
  }
}

Bond::BondType OrderOfType(int type) {
  switch (type) {
    case 2: case 10: return Bond::DOUBLE;
    case 3: return Bond::TRIPLE;
    case 4: return Bond::AROMATIC;
    default: return Bond::SINGLE;
  }
}

// Line-oriented reader of MOL text with the bounds the engine keeps.
struct MolText {
  std::vector<std::string> lines;
  std::vector<std::string> symbols;   // raw atom symbols as written
  bool v3000 = false;
};

// Splits into lines (LF, CR LF, CR), stops at "$$$$" (an SD text gives its
// first record), accepts decimal commas in coordinate fields, and checks the
// counts against the lines present.
bool PrepareMolText(const std::string& in, MolText& out, std::string& reason) {
  if (in.size() > MaxMolText) { reason = "The MOL text is too large"; return false; }
  std::string text = in.substr(0, in.find('\0'));
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.lines.push_back(cur);
      cur.clear();
      if (out.lines.back().rfind("$$$$", 0) == 0) { out.lines.pop_back(); break; }
    } else {
      cur += c;
    }
  }
  if (!cur.empty() && cur.rfind("$$$$", 0) != 0) out.lines.push_back(cur);
  if (out.lines.size() < 4) { reason = "The MOL text has no counts line"; return false; }
  const std::string& counts = out.lines[3];
  out.v3000 = chem::IsV3000CountsLine(counts);
  if (!out.v3000) {
    auto field = [&](size_t pos) -> int {
      if (counts.size() < pos + 3) return -1;
      std::string f = Trim(counts.substr(pos, 3));
      if (f.empty()) return 0;
      for (char ch : f) if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
      return std::stoi(f);
    };
    const int na = field(0);
    const int nb = counts.size() >= 6 ? field(3) : 0;
    if (na < 0 || nb < 0) { reason = "The counts line of the MOL text is damaged"; return false; }
    if (na > MaxAtoms || nb > MaxBonds) {
      reason = "The structure has more than 10000 atoms or bonds";
      return false;
    }
    if (out.lines.size() < static_cast<size_t>(4 + na + nb)) {
      reason = "The MOL text ends inside its atom or bond block";
      return false;
    }
    for (int i = 0; i < na; ++i) {
      std::string& l = out.lines[4 + i];
      for (size_t k = 0; k < l.size() && k < 30; ++k)
        if (l[k] == ',') l[k] = '.';
      out.symbols.push_back(l.size() > 31 ? Trim(l.substr(31, 3)) : std::string());
    }
    bool hasEnd = false;
    for (size_t i = 4 + na + nb; i < out.lines.size(); ++i)
      if (out.lines[i].rfind("M  END", 0) == 0) { hasEnd = true; break; }
    if (!hasEnd) out.lines.push_back("M  END");
    return true;
  }
  bool inAtoms = false, counted = false;
  for (std::string& l : out.lines) {
    if (l.rfind("M  V30 ", 0) != 0) continue;
    std::istringstream is(l.substr(7));
    std::vector<std::string> tok;
    for (std::string t; is >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    if (tok[0] == "COUNTS" && tok.size() >= 3 && !counted) {
      counted = true;
      try {
        const long na = std::stol(tok[1]), nb = std::stol(tok[2]);
        if (na < 0 || nb < 0) throw std::invalid_argument("negative");
        if (na > MaxAtoms || nb > MaxBonds) {
          reason = "The structure has more than 10000 atoms or bonds";
          return false;
        }
      } catch (...) {
        reason = "The counts line of the MOL text is damaged";
        return false;
      }
    } else if (tok[0] == "BEGIN" && tok.size() > 1 && tok[1] == "ATOM") {
      inAtoms = true;
    } else if (tok[0] == "END" && tok.size() > 1 && tok[1] == "ATOM") {
      inAtoms = false;
    } else if (inAtoms && tok.size() >= 5 && !l.empty() && l.back() != '-') {
      out.symbols.push_back(tok[1]);
      // Commas in the coordinates only; atom lists keep theirs.
      std::string rebuilt = "M  V30 ";
      for (size_t k = 0; k < tok.size(); ++k) {
        std::string t = tok[k];
        if (k >= 2 && k <= 4) std::replace(t.begin(), t.end(), ',', '.');
        rebuilt += (k ? " " : "") + t;
      }
      l = rebuilt;
    }
  }
  if (!counted) { reason = "The V3000 MOL text has no COUNTS line"; return false; }
  return true;
}

// Atom lists of a V2000 block ("M  ALS"): atom index -> "N,O" or "not F,Cl".
std::map<int, std::string> V2000Lists(const MolText& t) {
  std::map<int, std::string> lists;
  for (const std::string& l : t.lines) {
    if (l.rfind("M  ALS", 0) != 0 || l.size() < 16) continue;
    try {
      const int atom = std::stoi(l.substr(7, 3)) - 1;
      const int n = std::stoi(l.substr(10, 3));
      const bool negated = l.size() > 14 && (l[14] == 'T' || l[14] == 't');
      std::string members;
      for (int k = 0; k < n && 16 + 4 * k < static_cast<int>(l.size()); ++k) {
        std::string sym = Trim(l.substr(16 + 4 * k, 4));
        if (sym.empty()) continue;
        members += (members.empty() ? "" : ",") + sym;
      }
      lists[atom] = (negated ? "not " : "") + members;
    } catch (...) {
    }
  }
  return lists;
}

// "[N,O]" / "NOT[F,Cl]" of a V3000 atom line as the engine spells lists.
std::string ListSymbol(const std::string& raw) {
  std::string s = raw;
  bool negated = false;
  if (Upper(s).rfind("NOT", 0) == 0) { negated = true; s = s.substr(3); }
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  else return raw;
  return (negated ? "not " : "") + s;
}

void InitialiseFromReader(RWMol& mol, const MolText& text) {
  const auto lists = text.v3000 ? std::map<int, std::string>{} : V2000Lists(text);
  for (Atom* a : mol.atoms()) {
    const int i = static_cast<int>(a->getIdx());
    std::string raw = i < static_cast<int>(text.symbols.size()) ? text.symbols[i] : "";
    if (auto it = lists.find(i); it != lists.end()) raw = it->second;
    else if (text.v3000 && !raw.empty() && (raw[0] == '[' || Upper(raw).rfind("NOT[", 0) == 0))
      raw = ListSymbol(raw);
    // Element atoms keep their element's symbol, also when the reader made a
    // query of them (H count or ring conditions).
    if (a->getAtomicNum() == 0 || raw == "D" || raw == "T" ||
        (a->hasQuery() && !raw.empty() && raw != a->getSymbol()))
      a->setProp(SymbolProp, raw.empty() ? std::string("*") : raw);
    std::string alias;
    if (a->getPropIfPresent(RDKit::common_properties::molFileAlias, alias) && !alias.empty())
      a->setProp(AttrPrefix + "LB", alias);
  }
  for (Bond* b : mol.bonds()) b->setProp(TypeProp, TypeFromMolBond(b));
}

// The type of a bond in the mirror image: wedges and hashed wedges swap.
int MirroredType(int t) {
  switch (t) {
    case 6: return 8;
    case 8: return 6;
    case 7: return 9;
    case 9: return 7;
    default: return t;
  }
}

void Reflect(RWMol& mol, bool swapWedges) {
  if (!swapWedges) return;
  for (Bond* b : mol.bonds()) {
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    if (MirroredType(t) != t) b->setProp(TypeProp, MirroredType(t));
  }
}

// A copy of the molecule for output: bond directions set from the stored
// types; with `swapReversed` the wedges narrow at their second atom are
// written with their atoms swapped (which renumbers the bonds).  Double
// bonds carry what their coordinates define, the coordinates' dimension
// is marked, and no atom keeps a chiral tag, so the writer writes the
// wedges as they are held instead of choosing its own.
std::unique_ptr<RWMol> OutputCopy(const RWMol& src, bool swapReversed) {
  auto mol = std::make_unique<RWMol>(src);
  EnsureConformer(*mol);
  mol->getConformer().set3D(HasDepth(*mol));
  for (Atom* a : mol->atoms()) a->setChiralTag(Atom::CHI_UNSPECIFIED);
  std::vector<std::tuple<unsigned, unsigned, int>> reversed;
  for (Bond* b : mol->bonds()) {
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    b->setBondDir(Bond::NONE);
    switch (t) {
      case 5: b->setBondDir(Bond::UNKNOWN); break;
      case 6: b->setBondDir(Bond::BEGINWEDGE); break;
      case 8: b->setBondDir(Bond::BEGINDASH); break;
      case 7: case 9:
        if (swapReversed) reversed.emplace_back(b->getBeginAtomIdx(), b->getEndAtomIdx(), t);
        break;
      case 10: b->setBondDir(Bond::EITHERDOUBLE); break;
      default: break;
    }
  }
  for (auto [a1, a2, t] : reversed) {
    mol->removeBond(a1, a2);
    const unsigned n = mol->addBond(a2, a1, Bond::SINGLE) - 1;
    Bond* nb = mol->getBondWithIdx(n);
    nb->setBondDir(t == 7 ? Bond::BEGINWEDGE : Bond::BEGINDASH);
    nb->setProp(TypeProp, t == 7 ? 6 : 8);
  }
  SetDoubleBondStereo(*mol);
  for (Atom* a : mol->atoms()) {
    std::string lb;
    if (a->getPropIfPresent(AttrPrefix + "LB", lb) && !lb.empty())
      a->setProp(RDKit::common_properties::molFileAlias, lb);
    else if (a->hasProp(RDKit::common_properties::molFileAlias))
      a->clearProp(RDKit::common_properties::molFileAlias);
  }
  mol->updatePropertyCache(false);
  return mol;
}

// A sanitised copy for H counts, rings and stereo labels; null when the
// drawing does not sanitise.  Bonds keep their indexes in OrigBondProp.
std::unique_ptr<RWMol> SanitisedCopy(const RWMol& src, bool withStereo) {
  try {
    auto mol = std::make_unique<RWMol>(src);
    for (Bond* b : mol->bonds()) b->setProp(OrigBondProp, static_cast<int>(b->getIdx()));
    std::vector<std::tuple<unsigned, unsigned, int, int>> reversed;
    const bool from3D = HasDepth(*mol);
    if (withStereo && !from3D) {
      for (Bond* b : mol->bonds()) {
        int t = 1;
        b->getPropIfPresent(TypeProp, t);
        if (t == 6) b->setBondDir(Bond::BEGINWEDGE);
        if (t == 8) b->setBondDir(Bond::BEGINDASH);
        if (t == 7 || t == 9)
          reversed.emplace_back(b->getBeginAtomIdx(), b->getEndAtomIdx(), t,
                                static_cast<int>(b->getIdx()));
      }
      for (auto [a1, a2, t, orig] : reversed) {
        mol->removeBond(a1, a2);
        const unsigned n = mol->addBond(a2, a1, Bond::SINGLE) - 1;
        Bond* nb = mol->getBondWithIdx(n);
        nb->setBondDir(t == 7 ? Bond::BEGINWEDGE : Bond::BEGINDASH);
        nb->setProp(OrigBondProp, orig);
      }
    }
    RDKit::MolOps::sanitizeMol(*mol);
    if (withStereo && from3D) {
      mol->getConformer().set3D(true);
      RDKit::MolOps::assignStereochemistryFrom3D(*mol);
    } else if (withStereo && mol->getNumConformers() > 0) {
      RDKit::MolOps::assignChiralTypesFromBondDirs(*mol);
      RDKit::MolOps::detectBondStereochemistry(*mol);
      RDKit::MolOps::assignStereochemistry(*mol, true, true);
    }
    return mol;
  } catch (...) {
    return nullptr;
  }
}

std::string ColourAttr(const RDKit::RDProps& p) {
  std::string c;
  p.getPropIfPresent(AttrPrefix + "CL", c);
  return c;
}

}  // namespace

// --- Drawing ------------------------------------------------------------------

Drawing::Drawing() : model_(std::make_unique<Model>()) {}
Drawing::~Drawing() = default;
Drawing::Drawing(const Drawing& other)
    : placement(other.placement), hasPlacement(other.hasPlacement),
      orientation(other.orientation), drawnPixels(other.drawnPixels),
      model_(std::make_unique<Model>(*other.model_)) {}
Drawing& Drawing::operator=(const Drawing& other) {
  if (this != &other) {
    model_ = std::make_unique<Model>(*other.model_);
    placement = other.placement;
    hasPlacement = other.hasPlacement;
    orientation = other.orientation;
    drawnPixels = other.drawnPixels;
  }
  return *this;
}

bool Drawing::empty() const { return model_->mol->getNumAtoms() == 0; }
int Drawing::atomCount() const { return static_cast<int>(model_->mol->getNumAtoms()); }
int Drawing::bondCount() const { return static_cast<int>(model_->mol->getNumBonds()); }

int Drawing::bondType(int i) const {
  if (i < 0 || i >= bondCount()) return 0;
  int t = 1;
  model_->mol->getBondWithIdx(i)->getPropIfPresent(TypeProp, t);
  return t;
}

void Drawing::setBondType(int i, int type) {
  if (i < 0 || i >= bondCount() || type < 1 || type > 11) return;
  flatten();
  Bond* b = model_->mol->getBondWithIdx(i);
  b->setBondType(OrderOfType(type));
  b->setIsAromatic(type == 4);
  b->setProp(TypeProp, type);
}

namespace {
RDKit::RDProps* PropsOf(RWMol& mol, ObjectKind kind, int index) {
  switch (kind) {
    case ObjectKind::Molecule: return &mol;
    case ObjectKind::Atom:
      return index >= 0 && index < static_cast<int>(mol.getNumAtoms()) ? mol.getAtomWithIdx(index)
                                                                       : nullptr;
    case ObjectKind::Bond:
      return index >= 0 && index < static_cast<int>(mol.getNumBonds()) ? mol.getBondWithIdx(index)
                                                                       : nullptr;
  }
  return nullptr;
}
}  // namespace

AttributeList Drawing::attributes(ObjectKind kind, int index) const {
  AttributeList list;
  const RDKit::RDProps* p = PropsOf(*model_->mol, kind, index);
  if (!p) return list;
  for (const std::string& key : p->getPropList(true, false)) {
    if (key.rfind(AttrPrefix, 0) != 0) continue;
    std::string v;
    if (p->getPropIfPresent(key, v)) list.emplace_back(key.substr(AttrPrefix.size()), v);
  }
  return list;
}

std::string Drawing::attribute(ObjectKind kind, int index, const std::string& key) const {
  const RDKit::RDProps* p = PropsOf(*model_->mol, kind, index);
  std::string v;
  if (p) p->getPropIfPresent(AttrPrefix + key, v);
  return v;
}

void Drawing::setAttribute(ObjectKind kind, int index, const std::string& key,
                           const std::string& value) {
  RDKit::RDProps* p = PropsOf(*model_->mol, kind, index);
  if (!p || key.empty()) return;
  if (value.empty())
    p->clearProp(AttrPrefix + key);
  else
    p->setProp(AttrPrefix + key, value);
}

std::string Drawing::querySymbol(int atom) const {
  std::string s;
  if (atom >= 0 && atom < atomCount()) model_->mol->getAtomWithIdx(atom)->getPropIfPresent(SymbolProp, s);
  return s;
}

void Drawing::setQuerySymbol(int atom, const std::string& symbol) {
  if (atom < 0 || atom >= atomCount()) return;
  Atom* a = model_->mol->getAtomWithIdx(atom);
  if (symbol.empty()) a->clearProp(SymbolProp);
  else a->setProp(SymbolProp, symbol);
}

int Drawing::elementNumber(int atom) const {
  if (atom < 0 || atom >= atomCount()) return 0;
  const Atom* a = model_->mol->getAtomWithIdx(atom);
  std::string sym;
  if (a->getPropIfPresent(SymbolProp, sym)) {
    static const std::map<std::string, int> pseudo{{"A", 119}, {"Q", 120}, {"X", 121},
                                                   {"M", 122}, {"M1", 123}, {"M2", 124},
                                                   {"Mx", 125}, {"D", 126}, {"T", 127},
                                                   {"*", 128}};
    if (auto it = pseudo.find(sym); it != pseudo.end()) return it->second;
    if (sym.find(',') != std::string::npos || sym.rfind("not ", 0) == 0) return 119;
    if (a->getAtomicNum() > 0 && !a->hasQuery()) return a->getAtomicNum();
    return 128;
  }
  const int z = a->getAtomicNum();
  if (z == 1 && a->getIsotope() == 2) return 126;
  if (z == 1 && a->getIsotope() == 3) return 127;
  if (z < 1 || z > 118) return 128;
  return z;
}

std::vector<int> Drawing::sketchOrders() const {
  const RWMol& mol = *model_->mol;
  std::vector<int> orders(mol.getNumBonds(), 1);
  std::unique_ptr<RWMol> kek;
  try {
    kek = std::make_unique<RWMol>(mol);
    kek->updatePropertyCache(false);
    RDKit::MolOps::Kekulize(*kek, true);
  } catch (...) {
    kek.reset();
  }
  for (const Bond* b : mol.bonds()) {
    const unsigned i = b->getIdx();
    if (b->hasQuery() && b->getBondType() == Bond::UNSPECIFIED) { orders[i] = 0; continue; }
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    switch (t) {
      case 2: case 10: orders[i] = 2; break;
      case 3: orders[i] = 3; break;
      case 4: {
        const Bond* k = kek ? kek->getBondWithIdx(i) : nullptr;
        orders[i] = k && k->getBondType() == Bond::DOUBLE ? 2 : 1;
        break;
      }
      default: orders[i] = 1; break;
    }
  }
  return orders;
}

int Drawing::addAtom(double x, double y) {
  flatten();
  RWMol& mol = *model_->mol;
  EnsureConformer(mol);
  const unsigned i = mol.addAtom(new Atom(6), false, true);
  mol.getConformer().setAtomPos(i, RDGeom::Point3D(x, y, 0));
  return static_cast<int>(i);
}

int Drawing::addBond(int atom1, int atom2, int type, bool any) {
  RWMol& mol = *model_->mol;
  const int n = atomCount();
  if (atom1 < 0 || atom2 < 0 || atom1 >= n || atom2 >= n || atom1 == atom2 ||
      findBond(atom1, atom2) >= 0 || type < 1 || type > 11)
    return -1;
  flatten();
  unsigned count = 0;
  if (any) {
    auto* qb = new RDKit::QueryBond();
    // The type first: setting it replaces the query.
    qb->setBondType(Bond::UNSPECIFIED);
    qb->setQuery(RDKit::makeBondNullQuery());
    qb->setBeginAtomIdx(static_cast<unsigned>(atom1));
    qb->setEndAtomIdx(static_cast<unsigned>(atom2));
    count = mol.addBond(qb, true);
  } else {
    count = mol.addBond(static_cast<unsigned>(atom1), static_cast<unsigned>(atom2), OrderOfType(type));
  }
  Bond* b = mol.getBondWithIdx(count - 1);
  b->setIsAromatic(!any && type == 4);
  b->setProp(TypeProp, any ? 1 : type);
  return static_cast<int>(count - 1);
}

int Drawing::findBond(int atom1, int atom2) const {
  const int n = atomCount();
  if (atom1 < 0 || atom2 < 0 || atom1 >= n || atom2 >= n) return -1;
  const Bond* b = model_->mol->getBondBetweenAtoms(static_cast<unsigned>(atom1), static_cast<unsigned>(atom2));
  return b ? static_cast<int>(b->getIdx()) : -1;
}

std::pair<int, int> Drawing::bondAtoms(int bond) const {
  if (bond < 0 || bond >= bondCount()) return {-1, -1};
  const Bond* b = model_->mol->getBondWithIdx(static_cast<unsigned>(bond));
  return {static_cast<int>(b->getBeginAtomIdx()), static_cast<int>(b->getEndAtomIdx())};
}

bool Drawing::anyBond(int bond) const {
  if (bond < 0 || bond >= bondCount()) return false;
  const Bond* b = model_->mol->getBondWithIdx(static_cast<unsigned>(bond));
  return b->hasQuery() && b->getBondType() == Bond::UNSPECIFIED;
}

void Drawing::removeAtoms(std::vector<int> atoms) {
  flatten();
  std::sort(atoms.begin(), atoms.end());
  atoms.erase(std::unique(atoms.begin(), atoms.end()), atoms.end());
  RWMol& mol = *model_->mol;
  mol.beginBatchEdit();
  for (int a : atoms)
    if (a >= 0 && a < atomCount()) mol.removeAtom(static_cast<unsigned>(a));
  mol.commitBatchEdit();
}

void Drawing::removeBond(int bond) {
  if (bond < 0 || bond >= bondCount()) return;
  flatten();
  const auto [a1, a2] = bondAtoms(bond);
  model_->mol->removeBond(static_cast<unsigned>(a1), static_cast<unsigned>(a2));
}

void Drawing::clear() {
  ModelAccess::reset(*this, new RWMol());
  drawnPixels.clear();
}

void Drawing::append(const Drawing& other) {
  flatten();
  Drawing copy(other);
  copy.flatten();
  RWMol& mol = *model_->mol;
  const RWMol& add = *copy.model_->mol;
  if (add.getNumAtoms() == 0) return;
  EnsureConformer(mol);
  const unsigned base = mol.getNumAtoms();
  const bool conf = add.getNumConformers() > 0;
  for (const Atom* a : add.atoms()) {
    const unsigned i = mol.addAtom(a->copy(), false, true);
    mol.getConformer().setAtomPos(i, conf ? add.getConformer().getAtomPos(a->getIdx()) : RDGeom::Point3D());
  }
  for (const Bond* b : add.bonds()) {
    Bond* nb = b->copy();
    nb->setOwningMol(&mol);
    nb->setBeginAtomIdx(base + b->getBeginAtomIdx());
    nb->setEndAtomIdx(base + b->getEndAtomIdx());
    mol.addBond(nb, true);
  }
}

int Drawing::atomicNumber(int atom) const {
  if (atom < 0 || atom >= atomCount()) return 0;
  const Atom* a = model_->mol->getAtomWithIdx(static_cast<unsigned>(atom));
  if (a->hasProp(SymbolProp)) return 0;
  const int z = a->getAtomicNum();
  return z >= 1 && z <= 118 ? z : 0;
}

namespace {
// A plain atom in place of a query atom read from a MOL file, keeping what
// the drawing holds on it.
Atom* PlainAtom(RWMol& mol, unsigned i) {
  Atom* a = mol.getAtomWithIdx(i);
  if (!a->hasQuery()) return a;
  Atom plain(a->getAtomicNum());
  plain.setFormalCharge(a->getFormalCharge());
  plain.setIsotope(a->getIsotope());
  plain.setNumRadicalElectrons(a->getNumRadicalElectrons());
  mol.replaceAtom(i, &plain, false, true);
  return mol.getAtomWithIdx(i);
}
}  // namespace

void Drawing::setElement(int atom, int z) {
  if (atom < 0 || atom >= atomCount() || z < 1 || z > 118) return;
  Atom* a = PlainAtom(*model_->mol, static_cast<unsigned>(atom));
  std::string old;
  if (a->getPropIfPresent(SymbolProp, old) && (old == "D" || old == "T")) a->setIsotope(0);
  a->clearProp(SymbolProp);
  a->setAtomicNum(z);
  a->setNoImplicit(false);
}

void Drawing::setSymbolOnly(int atom, const std::string& symbol) {
  if (atom < 0 || atom >= atomCount()) return;
  Atom* a = PlainAtom(*model_->mol, static_cast<unsigned>(atom));
  std::string old;
  const bool wasIsotopeH = a->getPropIfPresent(SymbolProp, old) && (old == "D" || old == "T");
  if (symbol == "D" || symbol == "T") {
    a->setAtomicNum(1);
    a->setIsotope(symbol == "D" ? 2 : 3);
  } else {
    a->setAtomicNum(0);
    if (wasIsotopeH) a->setIsotope(0);
  }
  a->setProp(SymbolProp, symbol.empty() ? std::string("*") : symbol);
}

int Drawing::radicalElectrons(int atom) const {
  if (atom < 0 || atom >= atomCount()) return 0;
  const std::string rad = attribute(ObjectKind::Atom, atom, "RAD");
  if (rad == "2") return 1;
  if (rad == "1" || rad == "3") return 2;
  return static_cast<int>(model_->mol->getAtomWithIdx(static_cast<unsigned>(atom))->getNumRadicalElectrons());
}

int Drawing::charge(int atom) const {
  if (atom < 0 || atom >= atomCount()) return 0;
  return model_->mol->getAtomWithIdx(static_cast<unsigned>(atom))->getFormalCharge();
}

void Drawing::setCharge(int atom, int c) {
  if (atom < 0 || atom >= atomCount()) return;
  model_->mol->getAtomWithIdx(static_cast<unsigned>(atom))->setFormalCharge(c);
}

int Drawing::isotope(int atom) const {
  if (atom < 0 || atom >= atomCount()) return 0;
  const std::string sy = querySymbol(atom);
  if (sy == "D" || sy == "T") return 0;
  return static_cast<int>(model_->mol->getAtomWithIdx(static_cast<unsigned>(atom))->getIsotope());
}

void Drawing::setIsotope(int atom, int massNumber) {
  if (atom < 0 || atom >= atomCount() || massNumber < 0) return;
  const std::string sy = querySymbol(atom);
  if (sy == "D" || sy == "T") return;
  model_->mol->getAtomWithIdx(static_cast<unsigned>(atom))->setIsotope(static_cast<unsigned>(massNumber));
}

bool Drawing::marked(int atom) const {
  if (atom < 0 || atom >= atomCount()) return false;
  int m = 0;
  model_->mol->getAtomWithIdx(atom)->getPropIfPresent(MarkProp, m);
  return m != 0;
}

void Drawing::setMarked(int atom, bool on) {
  if (atom < 0 || atom >= atomCount()) return;
  Atom* a = model_->mol->getAtomWithIdx(atom);
  if (on) a->setProp(MarkProp, 1);
  else a->clearProp(MarkProp);
}

std::pair<double, double> Drawing::position(int atom) const {
  const RWMol& mol = *model_->mol;
  if (atom < 0 || atom >= atomCount() || mol.getNumConformers() == 0) return {0, 0};
  const auto& p = mol.getConformer().getAtomPos(atom);
  return {p.x, p.y};
}

void Drawing::setPosition(int atom, double x, double y) {
  if (atom < 0 || atom >= atomCount()) return;
  flatten();
  EnsureConformer(*model_->mol).setAtomPos(atom, RDGeom::Point3D(x, y, 0));
}

bool Drawing::ensureCoordinates(std::string* reason) {
  Model& m = *model_;
  RWMol& mol = *m.mol;
  const unsigned n = mol.getNumAtoms();
  if (n == 0) return true;
  bool needed = mol.getNumConformers() == 0;
  if (!needed && n > 1) {
    const auto& conf = mol.getConformer();
    const auto p0 = conf.getAtomPos(0);
    needed = true;
    for (unsigned i = 1; i < n && needed; ++i) {
      const auto p = conf.getAtomPos(i);
      if (std::abs(p.x - p0.x) > 1e-4 || std::abs(p.y - p0.y) > 1e-4 ||
          std::abs(p.z - p0.z) > 1e-4)
        needed = false;
    }
  }
  if (!needed) {
    if (!m.shownTried) {
      m.shownTried = true;
      if (HasDepth(mol)) MakeShown(mol, m.shownXY, m.shownTypes);
    }
    return true;
  }
  m.shownXY.clear();
  m.shownTypes.clear();
  m.shownTried = true;
  std::string why;
  bool laidOut = false;
  try {
    RWMol work(mol);
    work.updatePropertyCache(false);
    laidOut = LayOut(work, why);
    if (laidOut) {
      const auto& from = work.getConformer();
      auto& to = EnsureConformer(mol);
      for (unsigned i = 0; i < n; ++i) to.setAtomPos(i, from.getAtomPos(i));
      to.set3D(false);
      return true;
    }
  } catch (...) {
  }
  if (n > MaxLayoutAtoms) {
    if (reason) *reason = why;
    return false;
  }
  // What the depictor cannot lay out is still drawable as a row of atoms at
  // bond distance.
  auto& to = EnsureConformer(mol);
  for (unsigned i = 0; i < n; ++i) to.setAtomPos(i, RDGeom::Point3D(1.5 * i, 0, 0));
  to.set3D(false);
  return true;
}

bool Drawing::hasDepiction() const { return !model_->shownXY.empty(); }

bool Drawing::adoptDepiction(const Drawing& flat) {
  const RWMol& mol = *model_->mol;
  const RWMol& f = *flat.model_->mol;
  if (f.getNumAtoms() != mol.getNumAtoms() || f.getNumBonds() != mol.getNumBonds() ||
      f.getNumConformers() == 0 || HasDepth(f) || !FinitePositions(f))
    return false;
  std::vector<int> types;
  for (const Bond* b : mol.bonds()) {
    const Bond* fb = f.getBondBetweenAtoms(b->getBeginAtomIdx(), b->getEndAtomIdx());
    if (!fb) return false;
    int t = 1;
    fb->getPropIfPresent(TypeProp, t);
    if (fb->getBeginAtomIdx() != b->getBeginAtomIdx()) {
      if (t == 6) t = 7;
      else if (t == 8) t = 9;
    }
    types.push_back(t);
  }
  model_->shownXY.clear();
  for (const auto& p : f.getConformer().getPositions()) model_->shownXY.emplace_back(p.x, p.y);
  model_->shownTypes = std::move(types);
  model_->shownTried = true;
  return true;
}

void Drawing::flatten() {
  Model& m = *model_;
  if (m.shownXY.empty()) return;
  auto& conf = EnsureConformer(*m.mol);
  for (unsigned i = 0; i < m.mol->getNumAtoms() && i < m.shownXY.size(); ++i)
    conf.setAtomPos(i, RDGeom::Point3D(m.shownXY[i].first, m.shownXY[i].second, 0));
  conf.set3D(false);
  for (Bond* b : m.mol->bonds())
    if (b->getIdx() < m.shownTypes.size()) b->setProp(TypeProp, m.shownTypes[b->getIdx()]);
  m.shownXY.clear();
  m.shownTypes.clear();
}

namespace {
// Mirrors and turns points about the centre of their box; z, when given,
// follows the turn of a mirrored drawing (what pointed towards the viewer
// points away), so a 3D structure keeps its configuration.
template <class Get, class Set>
void Orient(size_t n, int flipX, int flipY, int angle, Get get, Set set) {
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (size_t i = 0; i < n; ++i) {
    const RDGeom::Point3D p = get(i);
    minX = std::min(minX, p.x); maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y); maxY = std::max(maxY, p.y);
  }
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  const double rad = angle * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
  const double zSign = (flipX ? 1 : 0) ^ (flipY ? 1 : 0) ? -1.0 : 1.0;
  for (size_t i = 0; i < n; ++i) {
    const RDGeom::Point3D p = get(i);
    double x = p.x - cx, y = p.y - cy;
    if (flipX) y = -y;   // mirror at the x axis
    if (flipY) x = -x;   // mirror at the y axis
    set(i, RDGeom::Point3D(x * c - y * s + cx, x * s + y * c + cy, zSign * p.z));
  }
}
}  // namespace

void Drawing::applyOrientation(int flipX, int flipY, int angle) {
  Model& m = *model_;
  RWMol& mol = *m.mol;
  angle %= 360;
  if (angle < 0) angle += 360;
  orientation.flipX ^= flipX ? 1 : 0;
  orientation.flipY ^= flipY ? 1 : 0;
  orientation.angle = (orientation.angle + angle) % 360;
  if (mol.getNumAtoms() == 0 || (!flipX && !flipY && angle == 0)) return;
  auto& conf = EnsureConformer(mol);
  Orient(
      mol.getNumAtoms(), flipX, flipY, angle,
      [&](size_t i) { return conf.getAtomPos(static_cast<unsigned>(i)); },
      [&](size_t i, const RDGeom::Point3D& p) { conf.setAtomPos(static_cast<unsigned>(i), p); });
  Orient(
      m.shownXY.size(), flipX, flipY, angle,
      [&](size_t i) { return RDGeom::Point3D(m.shownXY[i].first, m.shownXY[i].second, 0); },
      [&](size_t i, const RDGeom::Point3D& p) { m.shownXY[i] = {p.x, p.y}; });
  // A mirrored drawing shows the same molecule turned over: what pointed
  // towards the viewer now points away.
  if ((flipX ? 1 : 0) ^ (flipY ? 1 : 0)) {
    Reflect(mol, true);
    for (int& t : m.shownTypes) t = MirroredType(t);
  }
}

void Drawing::expandAbbreviations() {
  auto& groups = RDKit::getSubstanceGroups(*model_->mol);
  groups.erase(std::remove_if(groups.begin(), groups.end(),
                              [](const RDKit::SubstanceGroup& g) {
                                std::string type;
                                g.getPropIfPresent("TYPE", type);
                                return type == "SUP";
                              }),
               groups.end());
}

std::string Drawing::molBlock(bool forceV3000, std::string* reason) const {
  std::string why;
  try {
    auto out = OutputCopy(*model_->mol, true);
    // V3000 when a coordinate does not fit the V2000 columns (the counts
    // are the writer's own choice).
    if (!FinitePositions(*out)) {
      if (reason) *reason = NoValidPosition;
      return std::string();
    }
    for (const auto& p : out->getConformer().getPositions())
      for (double v : {p.x, p.y, p.z})
        if (v > MaxV2000Coordinate || v < MinV2000Coordinate) forceV3000 = true;
    return RDKit::MolToMolBlock(*out, true, -1, false, forceV3000);
  } catch (const std::exception& e) {
    why = std::string("The structure cannot be written as MOL text: ") + e.what();
  } catch (...) {
    why = "The structure cannot be written as MOL text";
  }
  if (reason) *reason = why;
  return std::string();
}

namespace {

// Plain hydrogens on carbon (no label, charge, isotope, colour or mark,
// joined by a plain single bond, so they carry no stereo) are drawn as
// part of their carbon.
void FoldHydrogens(DepictData& d) {
  const size_t n = d.atoms.size();
  for (size_t i = 0; i < n; ++i) {
    const DepictAtom& h = d.atoms[i];
    if (h.atomicNumber != 1 || h.symbol != "H" || h.bonds.size() != 1 || !h.label.empty() ||
        h.charge || h.isotope || h.radical || h.marked || !h.colour.empty() ||
        (!d.hidden.empty() && d.hidden[i]))
      continue;
    const DepictBond& b = d.bonds[static_cast<size_t>(h.bonds[0])];
    const int c = b.a1 == static_cast<int>(i) ? b.a2 : b.a1;
    if (b.type != 1 || d.atoms[c].atomicNumber != 6 || d.atoms[c].symbol != "C" ||
        (!d.hidden.empty() && d.hidden[c]))
      continue;
    if (d.hidden.empty()) d.hidden.assign(n, false);
    d.hidden[i] = true;
    ++d.atoms[c].hydrogens;
  }
}

// Fragments far from the others (a counter-ion put anywhere) are moved into
// a row beside each other, in their order from left to right; fragments
// within a few bond lengths of each other keep their arrangement.
void PlaceFragmentsSideBySide(DepictData& d) {
  constexpr size_t MaxFragments = 64;
  const size_t n = d.atoms.size();
  auto visible = [&](size_t i) { return d.hidden.empty() || !d.hidden[i]; };
  // Fragments by union-find over the bonds.
  std::vector<size_t> root(n);
  for (size_t i = 0; i < n; ++i) root[i] = i;
  std::function<size_t(size_t)> find = [&](size_t i) {
    while (root[i] != i) i = root[i] = root[root[i]];
    return i;
  };
  std::vector<double> lengths;
  for (const DepictBond& b : d.bonds) {
    root[find(static_cast<size_t>(b.a1))] = find(static_cast<size_t>(b.a2));
    const auto& p = d.atoms[b.a1];
    const auto& q = d.atoms[b.a2];
    const double l = std::hypot(p.x - q.x, p.y - q.y);
    if (l > 1e-6) lengths.push_back(l);
  }
  double bond = 1.5;
  if (!lengths.empty()) {
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    bond = lengths[lengths.size() / 2];
  }
  struct Box { double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300; std::vector<size_t> atoms; };
  std::map<size_t, Box> byRoot;
  for (size_t i = 0; i < n; ++i)
    if (visible(i)) {
      Box& b = byRoot[find(i)];
      b.x0 = std::min(b.x0, d.atoms[i].x); b.x1 = std::max(b.x1, d.atoms[i].x);
      b.y0 = std::min(b.y0, d.atoms[i].y); b.y1 = std::max(b.y1, d.atoms[i].y);
    }
  if (byRoot.size() < 2 || byRoot.size() > MaxFragments) return;
  // Every atom moves with its fragment, hidden ones too.
  for (size_t i = 0; i < n; ++i)
    if (auto it = byRoot.find(find(i)); it != byRoot.end()) it->second.atoms.push_back(i);
  std::vector<Box> frags;
  for (auto& [r, b] : byRoot) frags.push_back(std::move(b));
  // Groups of fragments near each other move together.
  const double near = 3 * bond;
  std::vector<size_t> group(frags.size());
  for (size_t i = 0; i < frags.size(); ++i) group[i] = i;
  std::function<size_t(size_t)> top = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  for (size_t i = 0; i < frags.size(); ++i)
    for (size_t j = i + 1; j < frags.size(); ++j) {
      const double gx = std::max({0.0, frags[j].x0 - frags[i].x1, frags[i].x0 - frags[j].x1});
      const double gy = std::max({0.0, frags[j].y0 - frags[i].y1, frags[i].y0 - frags[j].y1});
      if (std::hypot(gx, gy) <= near) group[top(i)] = top(j);
    }
  std::map<size_t, Box> groups;
  for (size_t i = 0; i < frags.size(); ++i) {
    Box& g = groups[top(i)];
    g.x0 = std::min(g.x0, frags[i].x0); g.x1 = std::max(g.x1, frags[i].x1);
    g.y0 = std::min(g.y0, frags[i].y0); g.y1 = std::max(g.y1, frags[i].y1);
    g.atoms.insert(g.atoms.end(), frags[i].atoms.begin(), frags[i].atoms.end());
  }
  if (groups.size() < 2) return;
  std::vector<Box> row;
  for (auto& [k, g] : groups) row.push_back(std::move(g));
  std::sort(row.begin(), row.end(), [](const Box& a, const Box& b) {
    return a.x0 != b.x0 ? a.x0 < b.x0 : a.y0 < b.y0;
  });
  const double centreY = (row[0].y0 + row[0].y1) / 2;
  double right = row[0].x1;
  for (size_t k = 1; k < row.size(); ++k) {
    const double dx = right + bond - row[k].x0;
    const double dy = centreY - (row[k].y0 + row[k].y1) / 2;
    for (size_t a : row[k].atoms) {
      d.atoms[a].x += dx;
      d.atoms[a].y += dy;
    }
    right = row[k].x1 + dx;
  }
}

}  // namespace

DepictData Drawing::depiction(int32_t options) const {
  const RWMol& mol = *model_->mol;
  DepictData d;
  const unsigned n = mol.getNumAtoms();
  if (n == 0) return d;
  const bool stereo = (options & 0x10) != 0;
  auto sane = SanitisedCopy(mol, stereo);

  std::unique_ptr<RWMol> loose;
  if (!sane) {
    // What does not sanitise is drawn all the same, with the H counts and
    // rings that can be had without it.
    loose = std::make_unique<RWMol>(mol);
    try {
      loose->updatePropertyCache(false);
    } catch (...) {
    }
    try {
      RDKit::MolOps::findSSSR(*loose);
    } catch (...) {
    }
  }
  const RWMol& info = sane ? *sane : *loose;

  std::string st;
  mol.getPropIfPresent(AttrPrefix + "ST", st);
  d.racemate = Upper(st) == "RACEMATE";

  const bool hasConf = mol.getNumConformers() > 0;
  const auto& shownXY = model_->shownXY;
  const auto& shownTypes = model_->shownTypes;
  const bool shown = shownXY.size() == n && shownTypes.size() == mol.getNumBonds();
  d.atoms.resize(n);
  for (unsigned i = 0; i < n; ++i) {
    const Atom* a = mol.getAtomWithIdx(i);
    DepictAtom& da = d.atoms[i];
    std::string sym;
    if (a->getPropIfPresent(SymbolProp, sym)) {
      da.symbol = sym;
      da.atomicNumber = (sym == "D" || sym == "T") ? 1 : 0;
    } else {
      da.symbol = a->getSymbol();
      da.atomicNumber = a->getAtomicNum();
    }
    a->getPropIfPresent(AttrPrefix + "LB", da.label);
    da.colour = ColourAttr(*a);
    da.charge = a->getFormalCharge();
    da.isotope = (da.symbol == "D" || da.symbol == "T") ? 0 : static_cast<int>(a->getIsotope());
    std::string rad;
    if (a->getPropIfPresent(AttrPrefix + "RAD", rad)) {
      try { da.radical = std::stoi(rad); } catch (...) { da.radical = 0; }
    } else {
      const unsigned e = a->getNumRadicalElectrons();
      da.radical = e == 1 ? 2 : (e >= 2 ? 3 : 0);
    }
    const Atom* ia = info.getAtomWithIdx(i);
    if (da.atomicNumber > 0 && !a->hasQuery()) {
      try {
        da.hydrogens = static_cast<int>(ia->getTotalNumHs());
      } catch (...) {
        da.hydrogens = 0;
      }
    }
    int m = 0;
    a->getPropIfPresent(MarkProp, m);
    da.marked = m != 0;
    if (stereo && sane) {
      std::string cip;
      if (ia->getPropIfPresent(RDKit::common_properties::_CIPCode, cip)) {
        da.cip = cip;
        da.stereoLabel = true;
      }
    }
    if (shown) {
      da.x = shownXY[i].first;
      da.y = shownXY[i].second;
    } else if (hasConf) {
      const auto p = mol.getConformer().getAtomPos(i);
      da.x = p.x;
      da.y = p.y;
    }
  }

  d.bonds.resize(mol.getNumBonds());
  for (const Bond* b : mol.bonds()) {
    DepictBond& db = d.bonds[b->getIdx()];
    db.a1 = static_cast<int>(b->getBeginAtomIdx());
    db.a2 = static_cast<int>(b->getEndAtomIdx());
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    db.type = shown ? shownTypes[b->getIdx()] : t;
    db.colour = ColourAttr(*b);
    d.atoms[db.a1].bonds.push_back(static_cast<int>(b->getIdx()));
    d.atoms[db.a2].bonds.push_back(static_cast<int>(b->getIdx()));
  }
  if (stereo && sane) {
    for (const Bond* b : sane->bonds()) {
      int orig = -1;
      if (!b->getPropIfPresent(OrigBondProp, orig) || orig < 0 ||
          orig >= static_cast<int>(d.bonds.size()))
        continue;
      if (b->getStereo() == Bond::STEREOE) d.bonds[orig].cip = "E";
      if (b->getStereo() == Bond::STEREOZ) d.bonds[orig].cip = "Z";
    }
  }

  // Rings, each in its order around the ring.
  if (info.getRingInfo() && info.getRingInfo()->isInitialized())
    for (const auto& ring : info.getRingInfo()->atomRings())
      d.rings.emplace_back(ring.begin(), ring.end());

  // The ring that takes the inner line of each ring double or aromatic bond:
  // the ring with most double bonds, then the one closest to six members.
  auto bondBetween = [&](int x, int y) -> const Bond* {
    return mol.getBondBetweenAtoms(x, y);
  };
  std::vector<int> ringDoubles(d.rings.size(), 0);
  for (size_t r = 0; r < d.rings.size(); ++r) {
    const auto& ring = d.rings[r];
    for (size_t k = 0; k < ring.size(); ++k) {
      const Bond* b = bondBetween(ring[k], ring[(k + 1) % ring.size()]);
      if (!b) continue;
      const int t = d.bonds[b->getIdx()].type;
      if (t == 2 || t == 4 || t == 10) ++ringDoubles[r];
    }
  }
  for (size_t r = 0; r < d.rings.size(); ++r) {
    const auto& ring = d.rings[r];
    for (size_t k = 0; k < ring.size(); ++k) {
      const Bond* b = bondBetween(ring[k], ring[(k + 1) % ring.size()]);
      if (!b) continue;
      DepictBond& db = d.bonds[b->getIdx()];
      if (db.type != 2 && db.type != 4 && db.type != 10) continue;
      if (db.ring < 0) { db.ring = static_cast<int>(r); continue; }
      const size_t cur = static_cast<size_t>(db.ring);
      auto worse = [&](size_t a, size_t c) {
        if (ringDoubles[a] != ringDoubles[c]) return ringDoubles[a] < ringDoubles[c];
        const long da = std::labs(static_cast<long>(d.rings[a].size()) - 6);
        const long dc = std::labs(static_cast<long>(d.rings[c].size()) - 6);
        return da > dc;
      };
      if (worse(cur, r)) db.ring = static_cast<int>(r);
    }
  }

  // Contracted groups: superatoms of the drawing, and with 0x20 (never in
  // the editor) the common groups found in a sanitised copy.
  struct Group { std::vector<int> atoms; std::string label, labelW; };
  std::vector<Group> groups;
  for (const auto& g : RDKit::getSubstanceGroups(mol)) {
    std::string type, label;
    g.getPropIfPresent("TYPE", type);
    g.getPropIfPresent("LABEL", label);
    if (type != "SUP" || label.empty()) continue;
    Group gr;
    for (unsigned a : g.getAtoms()) gr.atoms.push_back(static_cast<int>(a));
    gr.label = label;
    groups.push_back(gr);
  }
  if ((options & 0x20) && !(options & 0x800) && sane) {
    try {
      static const auto defs = RDKit::Abbreviations::Utils::getDefaultAbbreviations();
      auto matches = RDKit::Abbreviations::findApplicableAbbreviationMatches(*sane, defs, 0.4);
      for (const auto& m : matches) {
        Group gr;
        // The first match entry is the attachment dummy: the atom outside.
        for (size_t k = 1; k < m.match.size(); ++k) gr.atoms.push_back(m.match[k].second);
        gr.label = m.abbrev.displayLabel.empty() ? m.abbrev.label : m.abbrev.displayLabel;
        gr.labelW = m.abbrev.displayLabelW;
        groups.push_back(gr);
      }
    } catch (...) {
    }
  }
  if (!groups.empty()) {
    d.hidden.assign(n, false);
    for (const Group& g : groups) {
      std::set<int> in(g.atoms.begin(), g.atoms.end());
      int anchor = -1, crossings = 0;
      for (int a : g.atoms) {
        if (a < 0 || a >= static_cast<int>(n)) { crossings = 99; break; }
        for (int bi : d.atoms[a].bonds) {
          const DepictBond& b = d.bonds[bi];
          const int other = b.a1 == a ? b.a2 : b.a1;
          if (!in.count(other)) { anchor = a; ++crossings; }
        }
      }
      if (crossings != 1 || anchor < 0) continue;
      bool clash = false;
      for (int a : g.atoms) clash = clash || d.hidden[a];
      if (clash) continue;
      for (int a : g.atoms) if (a != anchor) d.hidden[a] = true;
      DepictAtom& an = d.atoms[anchor];
      // Markup-free label; the renderer subscripts the counts.
      auto plain = [](std::string s) {
        std::string out;
        for (size_t k = 0; k < s.size(); ++k) {
          if (s[k] == '<') { size_t e = s.find('>', k); if (e != std::string::npos) { k = e; continue; } }
          out += s[k];
        }
        return out;
      };
      an.label = plain(g.label);
      an.groupLabel = true;
      an.labelW = plain(g.labelW);
      an.hydrogens = 0;
      an.charge = 0;
      an.isotope = 0;
    }
  }
  if (!(options & 0x800)) {
    FoldHydrogens(d);
    PlaceFragmentsSideBySide(d);
  }
  return d;
}

// --- MOL text -----------------------------------------------------------------

std::shared_ptr<Drawing> DrawingFromMolBlock(const std::string& molblock, std::string* reason) {
  std::string why;
  try {
    MolText text;
    if (!PrepareMolText(molblock, text, why)) {
      if (reason) *reason = why;
      return nullptr;
    }
    std::string joined;
    for (const std::string& l : text.lines) joined += l + "\n";
    if (const std::string problem = chem::CtabProblem(joined); !problem.empty()) {
      if (reason) *reason = "The MOL text cannot be read: " + problem;
      return nullptr;
    }
    std::unique_ptr<RWMol> mol(RDKit::MolBlockToMol(joined, false, false, false));
    if (!mol) {
      if (reason) *reason = "The text holds no MOL block";
      return nullptr;
    }
    InitialiseFromReader(*mol, text);
    auto d = std::make_shared<Drawing>();
    ModelAccess::reset(*d, mol.release());
    RWMol& m = ModelAccess::mol(*d);
    if (m.getNumConformers() > 0) m.getConformer().set3D(HasDepth(m));
    d->hasPlacement = d->empty();
    return d;
  } catch (const std::exception& e) {
    why = std::string("The MOL text cannot be read: ") + e.what();
  } catch (...) {
    why = "The MOL text cannot be read";
  }
  if (reason) *reason = why;
  return nullptr;
}

std::string MolBlockFromDrawing(const Drawing& drawing) { return drawing.molBlock(false); }

std::string DepictionMolBlock(const std::string& molblock) {
  try {
    auto d = DrawingFromMolBlock(molblock, nullptr);
    if (!d || !HasDepth(ModelAccess::mol(*d))) return std::string();
    d->ensureCoordinates();
    if (!d->hasDepiction()) return std::string();
    d->flatten();
    return d->molBlock(false);
  } catch (...) {
    return std::string();
  }
}

// The sketch format needs the V3000 block of the molecule exactly as held:
// bonds in their order and with their atoms as given (the stored types say
// the rest).
std::string SketchMolBlock(const Drawing& drawing, std::string* reason) {
  try {
    auto out = OutputCopy(ModelAccess::mol(drawing), false);
    if (!FinitePositions(*out)) {
      if (reason) *reason = NoValidPosition;
      return std::string();
    }
    return RDKit::MolToMolBlock(*out, true, -1, false, true);
  } catch (const std::exception& e) {
    if (reason) *reason = std::string("The structure cannot be written as a sketch: ") + e.what();
  } catch (...) {
    if (reason) *reason = "The structure cannot be written as a sketch";
  }
  return std::string();
}

Drawing ShownForSketch(const Drawing& drawing, HeldCoordinates& held) {
  held = HeldCoordinates();
  Drawing shown(drawing);
  const RWMol& mol = ModelAccess::mol(shown);
  // Only the depth branch of ensureCoordinates: a drawing without
  // coordinates is written as it is held.
  if (HasDepth(mol)) shown.ensureCoordinates();
  if (!shown.hasDepiction()) return shown;
  for (const auto& p : mol.getConformer().getPositions())
    held.xyz.insert(held.xyz.end(), {p.x, p.y, p.z});
  for (int b = 0; b < shown.bondCount(); ++b) held.bondTypes.push_back(shown.bondType(b));
  shown.flatten();
  return shown;
}

bool RestoreHeldCoordinates(Drawing& drawing, const HeldCoordinates& held) {
  const RWMol& flat = ModelAccess::mol(drawing);
  const unsigned n = flat.getNumAtoms();
  if (n == 0 || flat.getNumConformers() == 0 || held.xyz.size() != 3u * n ||
      held.bondTypes.size() != flat.getNumBonds())
    return false;
  for (double v : held.xyz)
    if (!std::isfinite(v)) return false;
  Drawing restored(drawing);
  RWMol& mol = ModelAccess::mol(restored);
  // A held type never changes the bond's order: only what is drawn of it
  // (wedges, wavy lines) may differ from the held one.
  for (Bond* b : mol.bonds()) {
    const int t = held.bondTypes[b->getIdx()];
    const int drawn = drawing.bondType(static_cast<int>(b->getIdx()));
    if (t < 1 || t > 11 || OrderOfType(t) != OrderOfType(drawn)) return false;
    b->setProp(TypeProp, t);
  }
  auto& conf = mol.getConformer();
  for (unsigned i = 0; i < n; ++i)
    conf.setAtomPos(i, RDGeom::Point3D(held.xyz[3 * i], held.xyz[3 * i + 1], held.xyz[3 * i + 2]));
  conf.set3D(HasDepth(mol));
  if (!restored.adoptDepiction(drawing)) return false;
  drawing = restored;
  return true;
}

}  // namespace zt1::draw
