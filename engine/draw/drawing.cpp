// The drawing model over an unsanitised RDKit molecule.
#include "engine/draw/drawing.h"

#include <GraphMol/Abbreviations/Abbreviations.h>
#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SubstanceGroup.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

namespace zt1::draw {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

struct Drawing::Model {
  std::unique_ptr<RWMol> mol;
  Model() : mol(std::make_unique<RWMol>()) {}
  Model(const Model& other) : mol(std::make_unique<RWMol>(*other.mol)) {}
};

// Gives the other translation units of this folder nothing but the calls
// below; the molecule never leaves this file.
struct ModelAccess {
  static RWMol& mol(Drawing& d) { return *d.model_->mol; }
  static const RWMol& mol(const Drawing& d) { return *d.model_->mol; }
  static void reset(Drawing& d, RWMol* m) { d.model_->mol.reset(m); }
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
  out.v3000 = counts.find("V3000") != std::string::npos;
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

void Reflect(RWMol& mol, bool swapWedges) {
  if (!swapWedges) return;
  for (Bond* b : mol.bonds()) {
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    static const std::map<int, int> swap{{6, 8}, {8, 6}, {7, 9}, {9, 7}};
    if (auto it = swap.find(t); it != swap.end()) b->setProp(TypeProp, it->second);
  }
}

// A copy of the molecule for output: bond directions set from the stored
// types; with `swapReversed` the wedges narrow at their second atom are
// written with their atoms swapped (which renumbers the bonds).
std::unique_ptr<RWMol> OutputCopy(const RWMol& src, bool swapReversed) {
  auto mol = std::make_unique<RWMol>(src);
  EnsureConformer(*mol);
  mol->getConformer().set3D(false);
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
    if (withStereo) {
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
    if (withStereo && mol->getNumConformers() > 0) {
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
  EnsureConformer(*model_->mol).setAtomPos(atom, RDGeom::Point3D(x, y, 0));
}

void Drawing::ensureCoordinates() {
  RWMol& mol = *model_->mol;
  const unsigned n = mol.getNumAtoms();
  if (n == 0) return;
  bool needed = mol.getNumConformers() == 0;
  if (!needed && n > 1) {
    const auto& conf = mol.getConformer();
    const auto p0 = conf.getAtomPos(0);
    needed = true;
    for (unsigned i = 1; i < n && needed; ++i) {
      const auto p = conf.getAtomPos(i);
      if (std::abs(p.x - p0.x) > 1e-4 || std::abs(p.y - p0.y) > 1e-4) needed = false;
    }
  }
  if (!needed) return;
  try {
    RWMol work(mol);
    work.updatePropertyCache(false);
    RDKit::MolOps::findSSSR(work);
    RDDepict::compute2DCoords(work);
    const auto& from = work.getConformer();
    auto& to = EnsureConformer(mol);
    for (unsigned i = 0; i < n; ++i) to.setAtomPos(i, from.getAtomPos(i));
    to.set3D(false);
  } catch (...) {
    // A row of atoms at bond distance is still drawable.
    auto& to = EnsureConformer(mol);
    for (unsigned i = 0; i < n; ++i) to.setAtomPos(i, RDGeom::Point3D(1.5 * i, 0, 0));
  }
}

void Drawing::applyOrientation(int flipX, int flipY, int angle) {
  RWMol& mol = *model_->mol;
  angle %= 360;
  if (angle < 0) angle += 360;
  orientation.flipX ^= flipX ? 1 : 0;
  orientation.flipY ^= flipY ? 1 : 0;
  orientation.angle = (orientation.angle + angle) % 360;
  if (mol.getNumAtoms() == 0 || (!flipX && !flipY && angle == 0)) return;
  auto& conf = EnsureConformer(mol);
  double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
  for (unsigned i = 0; i < mol.getNumAtoms(); ++i) {
    const auto p = conf.getAtomPos(i);
    minX = std::min(minX, p.x); maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y); maxY = std::max(maxY, p.y);
  }
  const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
  const double rad = angle * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
  for (unsigned i = 0; i < mol.getNumAtoms(); ++i) {
    auto p = conf.getAtomPos(i);
    double x = p.x - cx, y = p.y - cy;
    if (flipX) y = -y;   // mirror at the x axis
    if (flipY) x = -x;   // mirror at the y axis
    const double rx = x * c - y * s, ry = x * s + y * c;
    conf.setAtomPos(i, RDGeom::Point3D(rx + cx, ry + cy, 0));
  }
  // A mirrored drawing shows the same molecule turned over: what pointed
  // towards the viewer now points away.
  if ((flipX ? 1 : 0) ^ (flipY ? 1 : 0)) Reflect(mol, true);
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

std::string Drawing::molBlock(bool forceV3000) const {
  try {
    auto out = OutputCopy(*model_->mol, true);
    return RDKit::MolToMolBlock(*out, true, -1, false, forceV3000);
  } catch (...) {
    return std::string();
  }
}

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
    if (hasConf) {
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
    db.type = t;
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
    std::unique_ptr<RWMol> mol(RDKit::MolBlockToMol(joined, false, false, false));
    if (!mol) {
      if (reason) *reason = "The text holds no MOL block";
      return nullptr;
    }
    InitialiseFromReader(*mol, text);
    auto d = std::make_shared<Drawing>();
    ModelAccess::reset(*d, mol.release());
    RWMol& m = ModelAccess::mol(*d);
    if (m.getNumConformers() > 0) m.getConformer().set3D(false);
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

// The sketch format needs the V3000 block of the molecule exactly as held:
// bonds in their order and with their atoms as given (the stored types say
// the rest).
std::string SketchMolBlock(const Drawing& drawing) {
  try {
    auto out = OutputCopy(ModelAccess::mol(drawing), false);
    return RDKit::MolToMolBlock(*out, true, -1, false, true);
  } catch (...) {
    return std::string();
  }
}

}  // namespace zt1::draw
