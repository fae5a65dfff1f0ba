// The plain view of a drawing the renderer and the coordinate calls read
// (DepictData): symbols, labels, H counts, stereo labels, rings with their
// inner double lines, contracted groups, folded hydrogens and fragments
// placed side by side.
#include "engine/draw/drawing.h"

#include <GraphMol/Abbreviations/Abbreviations.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SubstanceGroup.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "engine/draw/drawing_internal.h"

namespace zt1::draw {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

namespace {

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

// What does not sanitise is drawn all the same, with the H counts and
// rings that can be had without it.
std::unique_ptr<RWMol> LooseCopy(const RWMol& mol) {
  auto loose = std::make_unique<RWMol>(mol);
  try {
    loose->updatePropertyCache(false);
  } catch (...) {
  }
  try {
    RDKit::MolOps::findSSSR(*loose);
  } catch (...) {
  }
  return loose;
}

// Where the atoms are drawn: the places shown last when they are there
// for every atom, else the conformer's, else the origin.
struct AtomPlaces {
  const std::vector<std::pair<double, double>>* shown = nullptr;
  const RDKit::Conformer* conformer = nullptr;
};

// One atom as drawn; `ia` is the same atom of the copy that gives H counts
// and stereo labels, which it takes only with `stereoLabels`.
DepictAtom DepictedAtom(const Atom& a, const Atom& ia, bool stereoLabels, const AtomPlaces& places) {
  DepictAtom da;
  std::string sym;
  if (a.getPropIfPresent(SymbolProp, sym)) {
    da.symbol = sym;
    da.atomicNumber = (sym == "D" || sym == "T") ? 1 : 0;
  } else {
    da.symbol = a.getSymbol();
    da.atomicNumber = a.getAtomicNum();
  }
  a.getPropIfPresent(AttrPrefix + "LB", da.label);
  da.colour = ColourAttr(a);
  da.charge = a.getFormalCharge();
  da.isotope = (da.symbol == "D" || da.symbol == "T") ? 0 : static_cast<int>(a.getIsotope());
  std::string rad;
  if (a.getPropIfPresent(AttrPrefix + "RAD", rad)) {
    try { da.radical = std::stoi(rad); } catch (...) { da.radical = 0; }
  } else {
    const unsigned e = a.getNumRadicalElectrons();
    da.radical = e == 1 ? 2 : (e >= 2 ? 3 : 0);
  }
  if (da.atomicNumber > 0 && !a.hasQuery()) {
    try {
      da.hydrogens = static_cast<int>(ia.getTotalNumHs());
    } catch (...) {
      da.hydrogens = 0;
    }
  }
  int m = 0;
  a.getPropIfPresent(MarkProp, m);
  da.marked = m != 0;
  if (stereoLabels) {
    std::string cip;
    if (ia.getPropIfPresent(RDKit::common_properties::_CIPCode, cip)) {
      da.cip = cip;
      da.stereoLabel = true;
    }
  }
  const unsigned i = a.getIdx();
  if (places.shown) {
    da.x = (*places.shown)[i].first;
    da.y = (*places.shown)[i].second;
  } else if (places.conformer) {
    const auto p = places.conformer->getAtomPos(i);
    da.x = p.x;
    da.y = p.y;
  }
  return da;
}

// The bonds with their types (those shown last when given), colours and
// the atoms' lists of bonds.
void DepictBonds(const RWMol& mol, const std::vector<int>* shownTypes, DepictData& d) {
  d.bonds.resize(mol.getNumBonds());
  for (const Bond* b : mol.bonds()) {
    DepictBond& db = d.bonds[b->getIdx()];
    db.a1 = static_cast<int>(b->getBeginAtomIdx());
    db.a2 = static_cast<int>(b->getEndAtomIdx());
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    db.type = shownTypes ? (*shownTypes)[b->getIdx()] : t;
    db.colour = ColourAttr(*b);
    d.atoms[db.a1].bonds.push_back(static_cast<int>(b->getIdx()));
    d.atoms[db.a2].bonds.push_back(static_cast<int>(b->getIdx()));
  }
}

// The E/Z labels the sanitised copy found, on the bonds they came from.
void BondStereoLabels(const RWMol& sane, DepictData& d) {
  for (const Bond* b : sane.bonds()) {
    int orig = -1;
    if (!b->getPropIfPresent(OrigBondProp, orig) || orig < 0 || orig >= static_cast<int>(d.bonds.size()))
      continue;
    if (b->getStereo() == Bond::STEREOE) d.bonds[orig].cip = "E";
    if (b->getStereo() == Bond::STEREOZ) d.bonds[orig].cip = "Z";
  }
}

// Rings, each in its order around the ring, and the ring that takes the
// inner line of each ring double or aromatic bond: the ring with most
// double bonds, then the one closest to six members.
void DepictRings(const RWMol& mol, const RWMol& info, DepictData& d) {
  if (info.getRingInfo() && info.getRingInfo()->isInitialized())
    for (const auto& ring : info.getRingInfo()->atomRings())
      d.rings.emplace_back(ring.begin(), ring.end());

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
}

struct Group {
  std::vector<int> atoms;
  std::string label, labelW;
};

// Contracted groups: superatoms of the drawing, and with 0x20 (never in
// the editor) the common groups found in the sanitised copy.
std::vector<Group> ContractedGroups(const RWMol& mol, const RWMol* sane, int32_t options) {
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
  return groups;
}

// A label without its markup; the renderer subscripts the counts.
std::string PlainLabel(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '<') { size_t e = s.find('>', k); if (e != std::string::npos) { k = e; continue; } }
    out += s[k];
  }
  return out;
}

// Each group joined to the rest by one bond is drawn as its label on the
// atom of that bond; its other atoms are hidden.  A group that shares an
// atom with one contracted before stays as it is.
void ContractGroups(const std::vector<Group>& groups, DepictData& d) {
  if (groups.empty()) return;
  const size_t n = d.atoms.size();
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
    an.label = PlainLabel(g.label);
    an.groupLabel = true;
    an.labelW = PlainLabel(g.labelW);
    an.hydrogens = 0;
    an.charge = 0;
    an.isotope = 0;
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
  const std::unique_ptr<RWMol> loose = sane ? nullptr : LooseCopy(mol);
  const RWMol& info = sane ? *sane : *loose;

  std::string st;
  mol.getPropIfPresent(AttrPrefix + "ST", st);
  d.racemate = Upper(st) == "RACEMATE";

  const bool shown = model_->shownXY.size() == n && model_->shownTypes.size() == mol.getNumBonds();
  AtomPlaces places;
  if (shown) places.shown = &model_->shownXY;
  else if (mol.getNumConformers() > 0) places.conformer = &mol.getConformer();
  d.atoms.resize(n);
  for (unsigned i = 0; i < n; ++i)
    d.atoms[i] = DepictedAtom(*mol.getAtomWithIdx(i), *info.getAtomWithIdx(i), stereo && sane, places);
  DepictBonds(mol, shown ? &model_->shownTypes : nullptr, d);
  if (stereo && sane) BondStereoLabels(*sane, d);
  DepictRings(mol, info, d);
  ContractGroups(ContractedGroups(mol, sane.get(), options), d);
  if (!(options & 0x800)) {
    FoldHydrogens(d);
    PlaceFragmentsSideBySide(d);
  }
  return d;
}

}  // namespace zt1::draw
