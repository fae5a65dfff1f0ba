// The drawing's coordinates: the 2D layout of a structure that has none,
// the 2D depiction a structure with 3D coordinates is drawn from, the
// orientation, and the coordinates a sketch text holds beneath a depiction.
#include "engine/draw/drawing.h"

#include <GraphMol/Depictor/RDDepictor.h>
#include <GraphMol/FileParsers/MolFileStereochem.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/RWMol.h>

#include <algorithm>
#include <cmath>

#include "engine/draw/drawing_internal.h"

namespace zt1::draw {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

// The depictor's time grows steeply with the size of a structure: above
// this many atoms it is not asked, so that no drawing holds up the window.
constexpr unsigned MaxLayoutAtoms = 400;
// Below the last decimal a MOL file writes.
constexpr double ZeroCoordinate = 5e-5;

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

bool FinitePositions(const RWMol& mol) {
  if (mol.getNumConformers() == 0) return true;
  for (const auto& p : mol.getConformer().getPositions())
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  return true;
}

namespace {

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
