#include "engine/search/structure_query.h"

#include <DataStructs/ExplicitBitVect.h>
#include <GraphMol/Fingerprints/Fingerprints.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/QueryAtom.h>
#include <GraphMol/QueryBond.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/RWMol.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/chem/mol_cleanup.h"
#include "engine/draw/commands.h"
#include "engine/draw/drawing.h"
#include "engine/engine_types.h"
#include "engine/search/structure_query_impl.h"

namespace zt1::search {
namespace {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::QueryAtom;
using RDKit::QueryBond;
using RDKit::RWMol;

const std::set<int>& NonMetals() {
  static const std::set<int> s{1, 2, 5, 6, 7, 8, 9, 10, 14, 15, 16, 17, 18,
                               32, 33, 34, 35, 36, 51, 52, 53, 54, 85, 86, 117, 118};
  return s;
}
const std::set<int>& NineMetals() {
  static const std::set<int> s{3, 11, 19, 37, 55, 12, 20, 38, 56};
  return s;
}

Atom::QUERYATOM_QUERY* ElementSet(const std::set<int>& zs, const char* what) {
  auto* q = new RDKit::ATOM_SET_QUERY;
  q->setDataFunc(RDKit::queryAtomNum);
  q->setDescription(what);
  for (int z : zs) q->insert(z);
  return q;
}

std::set<int> ElementsWhere(bool (*keep)(int)) {
  std::set<int> s;
  for (int z = 1; z <= 118; ++z)
    if (keep(z)) s.insert(z);
  return s;
}

// The query of one symbol (no list); null for an unknown one.
Atom::QUERYATOM_QUERY* SymbolQuery(const std::string& sy) {
  if (const int z = draw::ElementOf(sy)) return RDKit::makeAtomNumQuery(z);
  if (sy == "*") return RDKit::makeAtomNullQuery();
  if (sy == "D" || sy == "T") {
    auto* q = RDKit::makeAtomNumQuery(1);
    auto* both = new RDKit::ATOM_AND_QUERY;
    both->setDescription("AtomAnd");
    both->addChild(Atom::QUERYATOM_QUERY::CHILD_TYPE(q));
    both->addChild(Atom::QUERYATOM_QUERY::CHILD_TYPE(RDKit::makeAtomIsotopeQuery(sy == "D" ? 2 : 3)));
    return both;
  }
  if (sy == "A") return ElementSet(ElementsWhere([](int z) { return z != 1; }), "AtomA");
  if (sy == "Q") return ElementSet(ElementsWhere([](int z) { return z != 1 && z != 6; }), "AtomQ");
  if (sy == "X") return ElementSet({9, 17, 35, 53, 85}, "AtomX");
  if (sy == "M" || sy == "Mx")
    return ElementSet(ElementsWhere([](int z) { return NonMetals().count(z) == 0; }), "AtomM");
  if (sy == "M1")
    return ElementSet(ElementsWhere([](int z) {
                        return NonMetals().count(z) == 0 && NineMetals().count(z) == 0;
                      }),
                      "AtomM1");
  if (sy == "M2") return ElementSet(NineMetals(), "AtomM2");
  return nullptr;
}

// The query of an atom symbol, lists included; null for an unknown one.
Atom::QUERYATOM_QUERY* AtomSymbolQuery(const std::string& symbol) {
  std::string list = symbol;
  bool negated = false;
  if (list.rfind("not ", 0) == 0) {
    negated = true;
    list = list.substr(4);
  } else if (list.find(',') == std::string::npos) {
    return SymbolQuery(symbol);
  }
  std::vector<Atom::QUERYATOM_QUERY*> members;
  bool bad = false;
  for (size_t a = 0; a <= list.size();) {
    size_t b = list.find(',', a);
    if (b == std::string::npos) b = list.size();
    std::string m = list.substr(a, b - a);
    m.erase(0, m.find_first_not_of(' '));
    m.erase(m.find_last_not_of(' ') + 1);
    auto* q = SymbolQuery(m);
    if (!q) bad = true;
    else members.push_back(q);
    a = b + 1;
  }
  if (bad || members.empty()) {
    for (auto* q : members) delete q;
    return nullptr;
  }
  auto* any = new RDKit::ATOM_OR_QUERY;
  any->setDescription("AtomOr");
  for (auto* q : members) any->addChild(Atom::QUERYATOM_QUERY::CHILD_TYPE(q));
  any->setNegation(negated);
  return any;
}

Atom::QUERYATOM_QUERY* HCountAtLeast(int n) {
  auto* q = new RDKit::ATOM_SET_QUERY;
  q->setDataFunc(RDKit::queryAtomHCount);
  q->setDescription("AtomHCountAtLeast");
  for (int k = n; k <= 16; ++k) q->insert(k);
  return q;
}

// The condition the charge a clean-up gave an atom sets: the oxygen (or
// terminal N) made negative has that charge; the centre made positive has
// at least it, as a stored group with more oxygens has more (a chlorate
// drawn [Cl+2]([O-])([O-])O finds the perchlorates' [Cl+3]).
Atom::QUERYATOM_QUERY* CleanedUpCharge(int charge) {
  if (charge <= 0) return RDKit::makeAtomFormalChargeQuery(charge);
  auto* q = new RDKit::ATOM_SET_QUERY;
  q->setDataFunc(RDKit::queryAtomFormalCharge);
  q->setDescription("AtomFormalChargeAtLeast");
  for (int c = charge; c <= 8; ++c) q->insert(c);
  return q;
}

Bond::BondType PlainOrder(int type) {
  switch (type) {
    case 2: case 10: return Bond::DOUBLE;
    case 3: return Bond::TRIPLE;
    case 4: return Bond::AROMATIC;
    default: return Bond::SINGLE;
  }
}

// A query drawing on its way to the query: its atoms and the bonds that
// count, the plain hydrogens taken into their neighbours, and the shape
// with the bond orders its clean-up gives.
struct QueryDrawing {
  explicit QueryDrawing(const draw::Drawing& drawing) : d(drawing), n(drawing.atomCount()) {}
  const draw::Drawing& d;
  const int n;
  // Atom kinds: the element of element atoms, 1 for D and T, 0 for query
  // and list atoms.
  std::vector<int> z;
  std::vector<std::string> symbol;
  std::vector<int> bonds;      // those that count (mapping bonds do not)
  std::vector<bool> merged;    // per atom, a hydrogen taken into its neighbour
  std::vector<int> drawnH;     // per atom, the hydrogens merged into it
  // The drawing with query atoms as dummies, for aromaticity and rings,
  // and per drawn atom and bond its index there (-1 for none).
  RWMol shape;
  std::vector<int> index, shapeBond;
  // Per drawn bond, the order the query asks.
  std::vector<Bond::BondType> order;
  // Per drawn atom, the charge the clean-up of an older form gave it
  // (CleanedUpCharge), a condition of the query.
  std::vector<std::optional<int>> cleanedCharge;
};

// The kinds and symbols of the atoms (* for one with neither element nor
// query symbol), and the bonds that count.
void ReadAtomsAndBonds(QueryDrawing& q) {
  const draw::Drawing& d = q.d;
  q.z.assign(q.n, 0);
  q.symbol.assign(q.n, {});
  for (int i = 0; i < q.n; ++i) {
    q.symbol[i] = d.querySymbol(i);
    q.z[i] = d.atomicNumber(i);
    if (q.symbol[i] == "D" || q.symbol[i] == "T") q.z[i] = 1;
    if (q.z[i] == 0 && q.symbol[i].empty()) q.symbol[i] = "*";
  }
  for (int b = 0; b < d.bondCount(); ++b)
    if (d.bondType(b) != 11) q.bonds.push_back(b);
}

// Plain hydrogens bonded once by a single bond to a heavy atom become H
// conditions of that atom, a wedge or a wavy bond to one too: a
// stereocentre drawn with its H atoms often has its wedge there, and the
// stored structure holds that H as a count, as it does any other.
void MergeHydrogens(QueryDrawing& q) {
  const draw::Drawing& d = q.d;
  q.merged.assign(q.n, false);
  q.drawnH.assign(q.n, 0);
  std::vector<int> degree(q.n, 0);
  for (int b : q.bonds) {
    const auto [a1, a2] = d.bondAtoms(b);
    ++degree[a1];
    ++degree[a2];
  }
  for (int b : q.bonds) {
    const auto [a1, a2] = d.bondAtoms(b);
    for (auto [h, o] : {std::pair{a1, a2}, std::pair{a2, a1}}) {
      if (q.z[h] == 1 && q.symbol[h].empty() && d.isotope(h) == 0 && d.charge(h) == 0 &&
          degree[h] == 1 && q.z[o] != 1 && !d.anyBond(b) && PlainOrder(d.bondType(b)) == Bond::SINGLE) {
        q.merged[h] = true;
        ++q.drawnH[o];
      }
    }
  }
}

// The shape of the atoms not merged and the bonds between them.  Its atoms
// keep their drawn charge, isotope and radical: a ring N+ of an N-oxide or
// a pyridinium has four bonds, which only its charge makes a valid
// aromatic atom.  False when no atom is left.
bool BuildShape(QueryDrawing& q) {
  const draw::Drawing& d = q.d;
  RWMol& shape = q.shape;
  q.index.assign(q.n, -1);
  for (int i = 0; i < q.n; ++i) {
    if (q.merged[i]) continue;
    auto* a = new Atom(q.z[i]);
    a->setNoImplicit(q.z[i] == 0);
    a->setFormalCharge(d.charge(i));
    a->setIsotope(static_cast<unsigned>(d.isotope(i)));
    a->setNumRadicalElectrons(static_cast<unsigned>(d.radicalElectrons(i)));
    q.index[i] = static_cast<int>(shape.addAtom(a, false, true));
  }
  if (shape.getNumAtoms() == 0) return false;
  q.shapeBond.assign(d.bondCount(), -1);
  for (int b : q.bonds) {
    const auto [a1, a2] = d.bondAtoms(b);
    if (q.index[a1] < 0 || q.index[a2] < 0) continue;
    const unsigned k = shape.addBond(static_cast<unsigned>(q.index[a1]), static_cast<unsigned>(q.index[a2]),
                                     d.anyBond(b) ? Bond::SINGLE : PlainOrder(d.bondType(b)));
    q.shapeBond[b] = static_cast<int>(k - 1);
    if (!d.anyBond(b) && d.bondType(b) == 4) shape.getBondWithIdx(k - 1)->setIsAromatic(true);
  }
  return true;
}

// Takes the bond orders and charges of `cleaned`, a cleaned-up copy of
// the shape whose first atoms and bonds are the shape's, into the query:
// each bond whose order changed asks for the new order alone, each atom
// whose charge changed gets it as a condition (CleanedUpCharge).
void TakeRewrites(QueryDrawing& q, const RWMol& cleaned) {
  const draw::Drawing& d = q.d;
  for (int b : q.bonds) {
    if (q.shapeBond[b] < 0 || d.anyBond(b)) continue;
    const auto k = static_cast<unsigned>(q.shapeBond[b]);
    const Bond::BondType t = cleaned.getBondWithIdx(k)->getBondType();
    if (t == q.shape.getBondWithIdx(k)->getBondType()) continue;
    q.shape.getBondWithIdx(k)->setBondType(t);
    q.order[b] = t;
  }
  for (int i = 0; i < q.n; ++i) {
    if (q.index[i] < 0) continue;
    const auto k = static_cast<unsigned>(q.index[i]);
    const int charge = cleaned.getAtomWithIdx(k)->getFormalCharge();
    if (charge == q.shape.getAtomWithIdx(k)->getFormalCharge()) continue;
    q.shape.getAtomWithIdx(k)->setFormalCharge(charge);
    q.cleanedCharge[i] = charge;
  }
}

// The elements the clean-up rewrites (N(=O)=O, [N,C]=P(=O), the
// oxo-halogens Cl, Br and I): a query atom may stand for one of them.
bool CleanedUpElement(int z) { return z == 7 || z == 15 || z == 17 || z == 35 || z == 53; }

// The bonds of a shape atom, a double counting two and an aromatic one.
int ShapeBonds(const RWMol& shape, const Atom& a) {
  int bonds = 0;
  for (const Bond* b : shape.atomBonds(&a))
    bonds += b->getBondType() == Bond::DOUBLE ? 2 : b->getBondType() == Bond::TRIPLE ? 3 : 1;
  return bonds;
}

// A query or list atom drawn in an older form (O-X(=O)=O with X the
// halogens) is cleaned up as its elements are when every element it
// stands for would be rewritten the same way, leaving out those that
// cannot have its bonds by their valences; otherwise it is taken as
// drawn.  The atom stays a query atom.
void CleanUpQueryAtoms(QueryDrawing& q) {
  const RDKit::PeriodicTable* table = RDKit::PeriodicTable::getTable();
  for (int i = 0; i < q.n; ++i) {
    if (q.index[i] < 0 || q.z[i] != 0 || q.symbol[i] == "*" || q.d.charge(i) != 0) continue;
    const auto k = static_cast<unsigned>(q.index[i]);
    const int bonds = ShapeBonds(q.shape, *q.shape.getAtomWithIdx(k));
    std::unique_ptr<Atom::QUERYATOM_QUERY> choices(AtomSymbolQuery(q.symbol[i]));
    if (!choices) continue;
    std::vector<int> can;
    bool other = false;
    for (int z = 2; z <= 118 && !other; ++z) {
      const Atom probe(z);
      // At, a halogen the clean-up knows no oxo-acids of and no record
      // holds one of, stands for nothing here.
      if (z == 85 || !choices->Match(&probe)) continue;
      if (CleanedUpElement(z)) {
        can.push_back(z);
        continue;
      }
      // An element that cannot have these bonds uncharged (F in O-X(=O)=O),
      // or has no valences of its own (the metals), stands for nothing
      // here; one whose valences allow them is not rewritten.
      const auto& valences = table->getValenceList(z);
      other = !valences.empty() && valences.back() >= bonds;
    }
    if (other || can.empty()) continue;
    std::unique_ptr<RWMol> common;
    bool alike = true;
    for (int z : can) {
      auto trial = std::make_unique<RWMol>(q.shape);
      trial->getAtomWithIdx(k)->setAtomicNum(z);
      chem::CleanUpOlderForms(*trial);
      if (!common) {
        common = std::move(trial);
        continue;
      }
      for (const Bond* b : trial->bonds())
        alike = alike && b->getBondType() == common->getBondWithIdx(b->getIdx())->getBondType();
      for (const Atom* a : trial->atoms())
        alike = alike && a->getFormalCharge() == common->getAtomWithIdx(a->getIdx())->getFormalCharge();
      if (!alike) break;
    }
    if (alike) TakeRewrites(q, *common);
  }
}

// The older forms as a stored structure has them (a nitro group drawn
// N(=O)=O meets the stored [N+](=O)[O-]): the group as the clean-up
// rewrites it is the query, its bonds of the new orders and its atoms of
// the new charges.  A bond the clean-up leaves asks for its drawn order.
void CleanUpShape(QueryDrawing& q) {
  const draw::Drawing& d = q.d;
  q.order.assign(d.bondCount(), Bond::SINGLE);
  for (int b : q.bonds) q.order[b] = PlainOrder(d.bondType(b));
  q.cleanedCharge.assign(q.n, std::nullopt);
  try {
    RWMol cleaned(q.shape);
    chem::CleanUpOlderForms(cleaned);
    TakeRewrites(q, cleaned);
    CleanUpQueryAtoms(q);
  } catch (...) {
    // The drawn orders stand.
  }
}

// A group drawn without the atom it hangs on (N(=O)=O alone) is cleaned up
// as it is in every stored structure that holds it: an uncharged N or P
// with two neighbours, both by double bonds, one an uncharged O (N(=O)=O,
// C=N=O, C=P=O), is given one more neighbour.  Only such an atom: drawn
// with three neighbours, a group has the atoms it has and is taken as
// drawn (a nitro group sketched C-N(=O)-O, a diazonium C-N#N, a
// pyridinium), where one more neighbour would make another group of them.
void CleanUpLoneGroups(QueryDrawing& q) {
  try {
    RWMol open(q.shape);
    const unsigned drawnAtoms = open.getNumAtoms();
    for (unsigned a = 0; a < drawnAtoms; ++a) {
      const Atom* at = open.getAtomWithIdx(a);
      if ((at->getAtomicNum() != 7 && at->getAtomicNum() != 15) || at->getFormalCharge() != 0 ||
          at->getDegree() != 2)
        continue;
      int doubles = 0;
      bool oxo = false;
      for (const Bond* b : open.atomBonds(at)) {
        if (b->getBondType() != Bond::DOUBLE) continue;
        ++doubles;
        const Atom* o = b->getOtherAtom(at);
        oxo = oxo || (o->getAtomicNum() == 8 && o->getFormalCharge() == 0);
      }
      if (doubles != 2 || !oxo) continue;
      auto* more = new Atom(0);
      more->setNoImplicit(true);
      open.addBond(a, open.addAtom(more, false, true), Bond::SINGLE);
    }
    if (open.getNumAtoms() == drawnAtoms) return;
    chem::CleanUpOlderForms(open);
    TakeRewrites(q, open);
  } catch (...) {
    // The orders of the drawing as cleaned up stand.
  }
}

// The shape's onium ions, aromaticity and rings.  The sketcher draws no
// charges, and an atom without one matches any: an uncharged atom with
// more bonds than its element takes (the ring N of an N-oxide or an
// N-alkylpyridinium, the O of a pyrylium) is perceived as the onium ion it
// can only be.
void PerceiveShape(RWMol& shape) {
  chem::ChargeOnium(shape, chem::OniumElements::Groups15And16);
  try {
    shape.updatePropertyCache(false);
    RDKit::MolOps::findSSSR(shape);
    bool hasAromatic = false;
    for (const Bond* b : shape.bonds()) hasAromatic = hasAromatic || b->getIsAromatic();
    if (hasAromatic) {
      for (Atom* a : shape.atoms())
        if (a->getAtomicNum() > 0 && a->getDegree() > 0) {
          bool ar = false;
          for (const Bond* b : shape.atomBonds(a)) ar = ar || b->getIsAromatic();
          a->setIsAromatic(ar);
        }
      RDKit::MolOps::Kekulize(shape, false);
    }
    RDKit::MolOps::setAromaticity(shape);
  } catch (...) {
    // Without aromaticity the query keeps its drawn orders.
  }
  if (!shape.getRingInfo()->isInitialized()) RDKit::MolOps::findSSSR(shape);
}

// The query atom of drawn atom i; null, with the reason, for an unknown
// symbol.  Only the full query (narrow) asks for H counts.
QueryAtom* QueryAtomOf(const QueryDrawing& q, int i, bool narrow, StructureQuery::Impl& impl, std::string& why) {
  const draw::Drawing& d = q.d;
  Atom::QUERYATOM_QUERY* sq =
      AtomSymbolQuery(q.z[i] > 0 && q.symbol[i].empty() ? RDKit::PeriodicTable::getTable()->getElementSymbol(q.z[i])
                                                        : q.symbol[i]);
  if (!sq) {
    why = "The query atom " + std::to_string(i + 1) + " has the unknown symbol \"" + q.symbol[i] + "\"";
    return nullptr;
  }
  // The element of element atoms, 0 for query and list atoms.  In the
  // screen's query a hydrogen (D, T, an isotope or a charge) keeps its 1:
  // the pattern fingerprint takes an atom's number as it stands, and a
  // stored H has 1.
  int element = q.z[i] > 1 && q.symbol[i].empty() ? q.z[i] : 0;
  if (!narrow && q.z[i] == 1) element = 1;
  auto* qa = new QueryAtom(element);
  qa->setQuery(sq);
  if (q.cleanedCharge[i]) qa->expandQuery(CleanedUpCharge(*q.cleanedCharge[i]));
  else if (d.charge(i)) qa->expandQuery(RDKit::makeAtomFormalChargeQuery(d.charge(i)));
  if (d.isotope(i)) qa->expandQuery(RDKit::makeAtomIsotopeQuery(d.isotope(i)));
  const std::string rad = d.attribute(draw::ObjectKind::Atom, i, "RAD");
  if (!rad.empty() && rad != "0") {
    const int e = rad == "2" ? 1 : 2;   // doublet 1, singlet and triplet 2 electrons
    qa->expandQuery(RDKit::makeAtomNumRadicalElectronsQuery(e));
  }
  if (narrow) {
    const std::string hco = d.attribute(draw::ObjectKind::Atom, i, "HCO");
    if (hco.size() == 1 && hco[0] >= '0' && hco[0] <= '3') {
      qa->expandQuery(RDKit::makeAtomHCountQuery(hco[0] - '0'));
      impl.hydrogens = true;
    }
    if (q.drawnH[i] > 0) {
      qa->expandQuery(HCountAtLeast(q.drawnH[i]));
      impl.hydrogens = true;
    }
  }
  qa->setIsAromatic(q.shape.getAtomWithIdx(static_cast<unsigned>(q.index[i]))->getIsAromatic());
  return qa;
}

// The query bond of drawn bond b.  In the full query (narrow) of a search
// for chains as chains, a bond in no ring of the drawing asks for none.
QueryBond* QueryBondOf(const QueryDrawing& q, int b, bool narrow, StructureQuery::Impl& impl) {
  const draw::Drawing& d = q.d;
  const auto [a1, a2] = d.bondAtoms(b);
  const Bond* sb = q.shape.getBondWithIdx(static_cast<unsigned>(q.shapeBond[b]));
  auto* qb = new QueryBond();
  // The type first: setting it replaces a bond's query.
  if (d.anyBond(b)) {
    qb->setBondType(Bond::UNSPECIFIED);
    qb->setQuery(RDKit::makeBondNullQuery());
  } else {
    const Bond::BondType drawn = q.order[b];
    const bool aromaticRing = sb->getIsAromatic();
    qb->setBondType(aromaticRing ? Bond::AROMATIC : drawn);
    qb->setIsAromatic(aromaticRing);
    qb->setQuery(RDKit::makeBondOrderEqualsQuery(drawn));
    if (aromaticRing && drawn != Bond::AROMATIC && drawn != Bond::TRIPLE)
      qb->expandQuery(RDKit::makeBondOrderEqualsQuery(Bond::AROMATIC), Queries::COMPOSITE_OR);
  }
  if (narrow && impl.chainOnly && !q.shape.getRingInfo()->numBondRings(sb->getIdx())) {
    auto* ring = RDKit::makeBondIsInRingQuery();
    ring->setNegation(true);
    qb->expandQuery(ring);
    impl.rings = true;
  }
  qb->setBeginAtomIdx(static_cast<unsigned>(q.index[a1]));
  qb->setEndAtomIdx(static_cast<unsigned>(q.index[a2]));
  return qb;
}

// The full query (narrow) or its relaxed form for the screen; null, with
// the reason, for an atom of unknown symbol.
std::unique_ptr<RWMol> BuildQuery(const QueryDrawing& q, bool narrow, StructureQuery::Impl& impl, std::string& why) {
  auto mol = std::make_unique<RWMol>();
  for (int i = 0; i < q.n; ++i) {
    if (q.merged[i]) continue;
    QueryAtom* qa = QueryAtomOf(q, i, narrow, impl, why);
    if (!qa) return nullptr;
    mol->addAtom(qa, false, true);
  }
  for (int b : q.bonds)
    if (q.shapeBond[b] >= 0) mol->addBond(QueryBondOf(q, b, narrow, impl), true);
  mol->updatePropertyCache(false);
  RDKit::MolOps::findSSSR(*mol);
  return mol;
}

// The full query's graph for the match of our own, and the number that
// tells it apart.
void NoteGraph(StructureQuery::Impl& impl) {
  const RWMol& f = *impl.full;
  static std::atomic<uint64_t> queries{0};
  impl.id = ++queries;
  impl.own = f.getNumAtoms() <= 64 && f.getNumBonds() <= 64;
  impl.neighbours.assign(f.getNumAtoms(), {});
  for (const Bond* b : f.bonds()) {
    const int a1 = static_cast<int>(b->getBeginAtomIdx()), a2 = static_cast<int>(b->getEndAtomIdx());
    const int k = static_cast<int>(b->getIdx());
    impl.neighbours[a1].emplace_back(a2, k);
    impl.neighbours[a2].emplace_back(a1, k);
  }
}

// The screen: the pattern fingerprint of the relaxed query; none (all
// bits clear) when the toolkit cannot make it.
void SetScreen(const RWMol& relaxed, uint64_t (&screen)[ScreenWords]) {
  try {
    std::unique_ptr<ExplicitBitVect> fp(RDKit::PatternFingerprintMol(relaxed, 2048));
    std::vector<int> on;
    fp->getOnBits(on);
    for (int bit : on)
      if (bit >= 0 && bit < 2048) screen[bit / 64] |= uint64_t{1} << (bit % 64);
  } catch (...) {
    std::memset(screen, 0, sizeof screen);
  }
}

// The heavy atoms of the query, and its bonds between two of them.
void CountHeavy(const QueryDrawing& q, StructureQuery::Impl& impl) {
  for (int i = 0; i < q.n; ++i)
    if (!q.merged[i] && q.z[i] != 1) ++impl.heavyAtoms;
  std::vector<int> zOf;
  for (int i = 0; i < q.n; ++i)
    if (!q.merged[i]) zOf.push_back(q.z[i]);
  for (const Bond* b : impl.full->bonds())
    if (zOf[b->getBeginAtomIdx()] != 1 && zOf[b->getEndAtomIdx()] != 1) ++impl.heavyBonds;
}

}  // namespace

StructureQuery::StructureQuery() : impl_(std::make_unique<Impl>()) {}
StructureQuery::~StructureQuery() = default;
const uint64_t* StructureQuery::screen() const { return impl_->screen; }
int StructureQuery::heavyAtoms() const { return impl_->heavyAtoms; }
bool StructureQuery::exact() const { return impl_->exact; }

std::unique_ptr<StructureQuery> StructureQuery::FromDrawing(const draw::Drawing& d, int32_t flags,
                                                            std::string& reason) {
  QueryDrawing drawn(d);
  if (drawn.n == 0) {
    reason = "The query drawing is empty";
    return nullptr;
  }
  ReadAtomsAndBonds(drawn);
  MergeHydrogens(drawn);
  if (!BuildShape(drawn)) {
    reason = "The query drawing holds only hydrogen atoms";
    return nullptr;
  }
  CleanUpShape(drawn);
  CleanUpLoneGroups(drawn);
  PerceiveShape(drawn.shape);

  auto q = std::unique_ptr<StructureQuery>(new StructureQuery());
  Impl& impl = *q->impl_;
  impl.exact = flags & ConnExact;
  impl.chainOnly = flags & ConnChainIsChain;
  impl.full = BuildQuery(drawn, true, impl, reason);
  if (!impl.full) return nullptr;
  NoteGraph(impl);
  std::string ignored;
  if (auto relaxed = BuildQuery(drawn, false, impl, ignored)) SetScreen(*relaxed, impl.screen);
  CountHeavy(drawn, impl);
  return q;
}

}  // namespace zt1::search
