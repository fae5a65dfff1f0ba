// The drawing model over an unsanitised RDKit molecule: its atoms and
// bonds, their attributes, symbols and stored bond types, and the edits of
// the windows.  Its coordinates, its MOL text and the view the renderer
// draws have files of their own beside this one.
#include "engine/draw/drawing.h"

#include <GraphMol/MolOps.h>
#include <GraphMol/QueryBond.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SubstanceGroup.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "engine/draw/drawing_internal.h"

namespace zt1::draw {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

// The cast to unsigned char is needed because toupper is undefined for negative char values; the
// text is converted byte by byte.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Wedges, wavy lines and other drawn variants have no order of their own, so they fall to SINGLE:
// 6 gives SINGLE, 10 gives DOUBLE. RestoreHeldCoordinates compares types through this mapping to
// refuse a held type of another order.
Bond::BondType OrderOfType(int type) {
  switch (type) {
    case 2: case 10: return Bond::DOUBLE;
    case 3: return Bond::TRIPLE;
    case 4: return Bond::AROMATIC;
    default: return Bond::SINGLE;
  }
}

// --- Drawing ------------------------------------------------------------------

Drawing::Drawing() : model_(std::make_unique<Model>()) {}
// Defaulted here and not in the header, because unique_ptr can delete a Model only where that type
// is complete.
Drawing::~Drawing() = default;
Drawing::Drawing(const Drawing& other)
    : placement(other.placement), hasPlacement(other.hasPlacement),
      orientation(other.orientation), drawnPixels(other.drawnPixels),
      model_(std::make_unique<Model>(*other.model_)) {}
Drawing& Drawing::operator=(const Drawing& other) {
  if (this != &other) {
    // The new Model is built before any member changes, so a throw while copying it leaves this
    // drawing as it was.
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

// 0 means the index is out of range; a bond without a stored type counts as 1, a plain single
// bond.
int Drawing::bondType(int i) const {
  if (i < 0 || i >= bondCount()) return 0;
  int t = 1;
  model_->mol->getBondWithIdx(i)->getPropIfPresent(TypeProp, t);
  return t;
}

void Drawing::setBondType(int i, int type) {
  if (i < 0 || i >= bondCount() || type < 1 || type > 11) return;
  // This must come before the new type is stored: flatten writes the depiction's types over those
  // of the bonds and would undo the change.
  flatten();
  Bond* b = model_->mol->getBondWithIdx(i);
  // The order, the aromatic flag and the stored type are set together so that they agree: type 4
  // gives AROMATIC with the flag on, type 6 gives SINGLE with it off and 6 stored.
  b->setBondType(OrderOfType(type));
  b->setIsAromatic(type == 4);
  b->setProp(TypeProp, type);
}

namespace {
// The one range check behind the attribute calls: null for an atom or bond index that does not
// exist, while Molecule ignores the index.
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
  // The arguments include private property names and leave out computed ones; the prefix test then
  // picks the attributes from whatever else is stored on the object.
  for (const std::string& key : p->getPropList(true, false)) {
    if (key.rfind(AttrPrefix, 0) != 0) continue;
    std::string v;
    if (p->getPropIfPresent(key, v)) list.emplace_back(key.substr(AttrPrefix.size()), v);
  }
  return list;
}

// An empty result means the attribute is not set or the index is out of range; the two cannot be
// told apart here.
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

// Only the symbol property changes. Atomic number, isotope and query stay as they are, unlike in
// setSymbolOnly, which keeps them in step.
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
  // A stored symbol takes precedence over the atomic number, so the element is looked at first
  // only for atoms without one.
  if (a->getPropIfPresent(SymbolProp, sym)) {
    static const std::map<std::string, int> pseudo{{"A", 119}, {"Q", 120}, {"X", 121},
                                                   {"M", 122}, {"M1", 123}, {"M2", 124},
                                                   {"Mx", 125}, {"D", 126}, {"T", 127},
                                                   {"*", 128}};
    if (auto it = pseudo.find(sym); it != pseudo.end()) return it->second;
    // Lists are recognised by spelling: "N,O" by its comma and "not F" by its prefix, and both
    // give 119.
    if (sym.find(',') != std::string::npos || sym.rfind("not ", 0) == 0) return 119;
    // An unrecognised symbol on an ordinary atom still reports that atom's element; with a query
    // or atomic number 0 it becomes 128.
    if (a->getAtomicNum() > 0 && !a->hasQuery()) return a->getAtomicNum();
    return 128;
  }
  const int z = a->getAtomicNum();
  // Hydrogen carrying mass 2 or 3 but no symbol reports the same numbers as the symbols D and T.
  if (z == 1 && a->getIsotope() == 2) return 126;
  if (z == 1 && a->getIsotope() == 3) return 127;
  if (z < 1 || z > 118) return 128;
  return z;
}

std::vector<int> Drawing::sketchOrders() const {
  const RWMol& mol = *model_->mol;
  std::vector<int> orders(mol.getNumBonds(), 1);
  std::unique_ptr<RWMol> kek;
  // Kekulize works on a copy, so the drawing keeps its aromatic bonds. It throws when no
  // arrangement of double bonds fits; kek is then null and the aromatic bonds below come out as 1.
  // The property cache is filled first, without strict valence checks, because the molecule is
  // unsanitised.
  try {
    kek = std::make_unique<RWMol>(mol);
    kek->updatePropertyCache(false);
    RDKit::MolOps::Kekulize(*kek, true);
  } catch (...) {
    kek.reset();
  }
  for (const Bond* b : mol.bonds()) {
    const unsigned i = b->getIdx();
    // Tested before the stored type, since addBond stores 1 on such a bond and it would otherwise
    // pass for a single bond.
    if (b->hasQuery() && b->getBondType() == Bond::UNSPECIFIED) { orders[i] = 0; continue; }
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    switch (t) {
      case 2: case 10: orders[i] = 2; break;
      case 3: orders[i] = 3; break;
      case 4: {
        // The copy keeps the bond indexes, so the same index finds the Kekulized bond. A benzene
        // ring of six type 4 bonds yields three 2s and three 1s.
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
  // The depiction holds one position per atom, so it is made the drawing's own before the atom
  // count changes.
  flatten();
  RWMol& mol = *model_->mol;
  // getConformer throws on a molecule without a conformer, so one is made before the position is
  // set.
  EnsureConformer(mol);
  const unsigned i = mol.addAtom(new Atom(6), false, true);
  mol.getConformer().setAtomPos(i, RDGeom::Point3D(x, y, 0));
  return static_cast<int>(i);
}

// All checks come before flatten, so a refused call changes nothing. The type must be 1 to 11 even
// when `any` is set, although it is then not used.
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
  // RWMol::addBond returns the new number of bonds, not an index: with five bonds already there it
  // returns 6 and the new bond is 5.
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

// The begin atom comes first, and the order carries meaning: a wedge starting at the begin atom is
// type 6, one starting at the end atom is type 7.
std::pair<int, int> Drawing::bondAtoms(int bond) const {
  if (bond < 0 || bond >= bondCount()) return {-1, -1};
  const Bond* b = model_->mol->getBondWithIdx(static_cast<unsigned>(bond));
  return {static_cast<int>(b->getBeginAtomIdx()), static_cast<int>(b->getEndAtomIdx())};
}

// Both conditions are needed: a query bond with a definite bond type does not count as an any
// bond.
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
  // In a batch edit removeAtom only marks atoms, so the indexes stay valid through the loop and
  // the commit removes them together. Removing {3, 1, 3} from five atoms sorts to {1, 3}, and the
  // old atoms 0, 2 and 4 become 0, 1 and 2.
  mol.beginBatchEdit();
  for (int a : atoms)
    if (a >= 0 && a < atomCount()) mol.removeAtom(static_cast<unsigned>(a));
  mol.commitBatchEdit();
}

void Drawing::removeBond(int bond) {
  if (bond < 0 || bond >= bondCount()) return;
  // The depiction's types are kept by bond index, and later bonds move down after the removal, so
  // it is flattened first.
  flatten();
  const auto [a1, a2] = bondAtoms(bond);
  model_->mol->removeBond(static_cast<unsigned>(a1), static_cast<unsigned>(a2));
}

void Drawing::clear() {
  ModelAccess::reset(*this, new RWMol());
  // These pixel positions belong to atoms of the molecule just dropped.
  drawnPixels.clear();
}

void Drawing::append(const Drawing& other) {
  flatten();
  // Working from a copy leaves `other` unflattened and lets a drawing be appended to itself, since
  // the loops do not walk the molecule they extend. Only atoms and bonds are carried over, with
  // the properties on them; attributes of the other molecule itself are not.
  Drawing copy(other);
  copy.flatten();
  RWMol& mol = *model_->mol;
  const RWMol& add = *copy.model_->mol;
  if (add.getNumAtoms() == 0) return;
  EnsureConformer(mol);
  // Offset for the appended atoms: with six atoms present, the other drawing's bond 0-1 becomes
  // 6-7.
  const unsigned base = mol.getNumAtoms();
  const bool conf = add.getNumConformers() > 0;
  for (const Atom* a : add.atoms()) {
    const unsigned i = mol.addAtom(a->copy(), false, true);
    mol.getConformer().setAtomPos(i, conf ? add.getConformer().getAtomPos(a->getIdx()) : RDGeom::Point3D());
  }
  for (const Bond* b : add.bonds()) {
    Bond* nb = b->copy();
    // With the owner set, the index setters check against this molecule, so all atoms must have
    // been added before this loop.
    nb->setOwningMol(&mol);
    nb->setBeginAtomIdx(base + b->getBeginAtomIdx());
    nb->setEndAtomIdx(base + b->getEndAtomIdx());
    mol.addBond(nb, true);
  }
}

int Drawing::atomicNumber(int atom) const {
  if (atom < 0 || atom >= atomCount()) return 0;
  const Atom* a = model_->mol->getAtomWithIdx(static_cast<unsigned>(atom));
  // Any stored symbol gives 0, so D and T count as no element here although their atoms hold
  // atomic number 1.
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
  // The molecule takes a copy of `plain` and frees the old atom, so `a` is dangling afterwards and
  // the atom is fetched again. The last argument carries the old atom's properties over.
  mol.replaceAtom(i, &plain, false, true);
  return mol.getAtomWithIdx(i);
}
}  // namespace

void Drawing::setElement(int atom, int z) {
  if (atom < 0 || atom >= atomCount() || z < 1 || z > 118) return;
  Atom* a = PlainAtom(*model_->mol, static_cast<unsigned>(atom));
  std::string old;
  // The mass of D or T came with the symbol and goes with it; otherwise D turned into carbon would
  // be carbon of mass 2. A mass on any other atom is kept.
  if (a->getPropIfPresent(SymbolProp, old) && (old == "D" || old == "T")) a->setIsotope(0);
  // While a symbol remains, atomicNumber returns 0 whatever the element is.
  a->clearProp(SymbolProp);
  a->setAtomicNum(z);
  a->setNoImplicit(false);
}

void Drawing::setSymbolOnly(int atom, const std::string& symbol) {
  if (atom < 0 || atom >= atomCount()) return;
  Atom* a = PlainAtom(*model_->mol, static_cast<unsigned>(atom));
  std::string old;
  // The old symbol is read before it is overwritten below, to know whether the isotope belongs to
  // it.
  const bool wasIsotopeH = a->getPropIfPresent(SymbolProp, old) && (old == "D" || old == "T");
  if (symbol == "D" || symbol == "T") {
    a->setAtomicNum(1);
    a->setIsotope(symbol == "D" ? 2 : 3);
  } else {
    // Atomic number 0 marks an atom that is no element; its isotope is reset only when it came
    // from D or T.
    a->setAtomicNum(0);
    if (wasIsotopeH) a->setIsotope(0);
  }
  a->setProp(SymbolProp, symbol.empty() ? std::string("*") : symbol);
}

// The RAD attribute overrides the molecule's own count: "2" gives 1 electron, "1" and "3" give 2,
// and any other text falls through to that count.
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
  // The symbol already states the mass, so the 2 or 3 held on the atom is not reported a second
  // time.
  if (sy == "D" || sy == "T") return 0;
  return static_cast<int>(model_->mol->getAtomWithIdx(static_cast<unsigned>(atom))->getIsotope());
}

void Drawing::setIsotope(int atom, int massNumber) {
  if (atom < 0 || atom >= atomCount() || massNumber < 0) return;
  const std::string sy = querySymbol(atom);
  // Refused so that the symbol and the mass behind it cannot come to disagree.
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

// Without coordinates or for a bad index the result is the origin, which looks the same as an atom
// placed there.
std::pair<double, double> Drawing::position(int atom) const {
  const RWMol& mol = *model_->mol;
  if (atom < 0 || atom >= atomCount() || mol.getNumConformers() == 0) return {0, 0};
  const auto& p = mol.getConformer().getAtomPos(atom);
  return {p.x, p.y};
}

void Drawing::setPosition(int atom, double x, double y) {
  if (atom < 0 || atom >= atomCount()) return;
  // Flattening after the move would overwrite the new position with the one from the depiction.
  flatten();
  EnsureConformer(*model_->mol).setAtomPos(atom, RDGeom::Point3D(x, y, 0));
}

void Drawing::expandAbbreviations() {
  auto& groups = RDKit::getSubstanceGroups(*model_->mol);
  // remove_if moves the groups to keep to the front and erase drops the rest. A group without a
  // TYPE leaves `type` empty and is kept.
  groups.erase(std::remove_if(groups.begin(), groups.end(),
                              [](const RDKit::SubstanceGroup& g) {
                                std::string type;
                                g.getPropIfPresent("TYPE", type);
                                return type == "SUP";
                              }),
               groups.end());
}

}  // namespace zt1::draw
