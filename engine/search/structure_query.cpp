#include "engine/search/structure_query.h"

#include <DataStructs/ExplicitBitVect.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/Fingerprints/Fingerprints.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolPickler.h>
#include <GraphMol/PeriodicTable.h>
#include <GraphMol/QueryAtom.h>
#include <GraphMol/QueryBond.h>
#include <GraphMol/QueryOps.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <istream>
#include <map>
#include <set>
#include <streambuf>
#include <vector>

#include "engine/chem/ctab_check.h"
#include "engine/draw/commands.h"
#include "engine/draw/drawing.h"
#include "engine/engine_types.h"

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

// Elements of groups 15 and 16, whose onium ions are isoelectronic with
// the element before them.
bool OniumByValence(int z) {
  switch (z) {
    case 7: case 8: case 15: case 16: case 33: case 34: case 51: case 52: return true;
    default: return false;
  }
}

// A positive charge on an atom whose drawn valence its element does not
// take but the element before it does.  Aromatic bonds count as single,
// the least they can be in a Kekule form.
void InferOnium(Atom& a) {
  int valence = 0;
  for (const Bond* b : a.getOwningMol().atomBonds(&a))
    valence += b->getBondType() == Bond::DOUBLE ? 2 : b->getBondType() == Bond::TRIPLE ? 3 : 1;
  const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
  const auto& own = t->getValenceList(a.getAtomicNum());
  const auto& before = t->getValenceList(a.getAtomicNum() - 1);
  if (std::find(own.begin(), own.end(), -1) != own.end() || own.empty() || valence <= own.front()) return;
  if (std::find(own.begin(), own.end(), valence) == own.end() &&
      std::find(before.begin(), before.end(), valence) != before.end())
    a.setFormalCharge(1);
}

Bond::BondType PlainOrder(int type) {
  switch (type) {
    case 2: case 10: return Bond::DOUBLE;
    case 3: return Bond::TRIPLE;
    case 4: return Bond::AROMATIC;
    default: return Bond::SINGLE;
  }
}

}  // namespace

struct StructureQuery::Impl {
  std::unique_ptr<RWMol> full;
  uint64_t screen[ScreenWords] = {};
  int heavyAtoms = 0, heavyBonds = 0;
  bool exact = false, chainOnly = false;
};

StructureQuery::StructureQuery() : impl_(std::make_unique<Impl>()) {}
StructureQuery::~StructureQuery() = default;
const uint64_t* StructureQuery::screen() const { return impl_->screen; }
int StructureQuery::heavyAtoms() const { return impl_->heavyAtoms; }
bool StructureQuery::exact() const { return impl_->exact; }

std::unique_ptr<StructureQuery> StructureQuery::FromDrawing(const draw::Drawing& d, int32_t flags,
                                                            std::string& reason) {
  const int n = d.atomCount();
  if (n == 0) {
    reason = "The query drawing is empty";
    return nullptr;
  }
  // Atom kinds: the element of element atoms, 1 for D and T, 0 for query
  // and list atoms.
  std::vector<int> z(n, 0);
  std::vector<std::string> symbol(n);
  for (int i = 0; i < n; ++i) {
    symbol[i] = d.querySymbol(i);
    z[i] = d.atomicNumber(i);
    if (symbol[i] == "D" || symbol[i] == "T") z[i] = 1;
    if (z[i] == 0 && symbol[i].empty()) symbol[i] = "*";
  }
  // Bonds that count (mapping bonds do not).
  std::vector<int> bonds;
  for (int b = 0; b < d.bondCount(); ++b)
    if (d.bondType(b) != 11) bonds.push_back(b);

  // Plain hydrogens bonded once by a single bond to a heavy atom become H
  // conditions of that atom.
  std::vector<bool> merged(n, false);
  std::vector<int> drawnH(n, 0);
  std::vector<int> degree(n, 0);
  for (int b : bonds) {
    const auto [a1, a2] = d.bondAtoms(b);
    ++degree[a1];
    ++degree[a2];
  }
  for (int b : bonds) {
    const auto [a1, a2] = d.bondAtoms(b);
    for (auto [h, o] : {std::pair{a1, a2}, std::pair{a2, a1}}) {
      if (z[h] == 1 && symbol[h].empty() && d.isotope(h) == 0 && d.charge(h) == 0 &&
          degree[h] == 1 && z[o] != 1 && !d.anyBond(b) && d.bondType(b) == 1) {
        merged[h] = true;
        ++drawnH[o];
      }
    }
  }
  std::vector<int> index(n, -1);
  // The shape: the drawing with query atoms as dummies, for aromaticity
  // and rings.  Its atoms keep their drawn charge, isotope and radical: a
  // ring N+ of an N-oxide or a pyridinium has four bonds, which only its
  // charge makes a valid aromatic atom.
  RWMol shape;
  for (int i = 0; i < n; ++i) {
    if (merged[i]) continue;
    auto* a = new Atom(z[i]);
    a->setNoImplicit(z[i] == 0);
    a->setFormalCharge(d.charge(i));
    a->setIsotope(static_cast<unsigned>(d.isotope(i)));
    a->setNumRadicalElectrons(static_cast<unsigned>(d.radicalElectrons(i)));
    index[i] = static_cast<int>(shape.addAtom(a, false, true));
  }
  if (shape.getNumAtoms() == 0) {
    reason = "The query drawing holds only hydrogen atoms";
    return nullptr;
  }
  std::vector<int> shapeBond(d.bondCount(), -1);
  for (int b : bonds) {
    const auto [a1, a2] = d.bondAtoms(b);
    if (index[a1] < 0 || index[a2] < 0) continue;
    const unsigned k = shape.addBond(static_cast<unsigned>(index[a1]), static_cast<unsigned>(index[a2]),
                                     d.anyBond(b) ? Bond::SINGLE : PlainOrder(d.bondType(b)));
    shapeBond[b] = static_cast<int>(k - 1);
    if (!d.anyBond(b) && d.bondType(b) == 4) shape.getBondWithIdx(k - 1)->setIsAromatic(true);
  }
  // The sketcher draws no charges, and an atom without one matches any: an
  // uncharged atom with more bonds than its element takes (the ring N of an
  // N-oxide or an N-alkylpyridinium, the O of a pyrylium) is perceived as
  // the onium ion it can only be.
  for (int i = 0; i < n; ++i)
    if (index[i] >= 0 && !d.charge(i) && !d.radicalElectrons(i) && OniumByValence(z[i]))
      InferOnium(*shape.getAtomWithIdx(static_cast<unsigned>(index[i])));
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

  auto q = std::unique_ptr<StructureQuery>(new StructureQuery());
  Impl& impl = *q->impl_;
  impl.exact = flags & ConnExact;
  impl.chainOnly = flags & ConnChainIsChain;

  // Both the full query and its relaxed form for the screen.
  auto build = [&](bool narrow, std::string& why) -> std::unique_ptr<RWMol> {
    auto mol = std::make_unique<RWMol>();
    for (int i = 0; i < n; ++i) {
      if (merged[i]) continue;
      Atom::QUERYATOM_QUERY* sq = AtomSymbolQuery(z[i] > 0 && symbol[i].empty()
                                                      ? RDKit::PeriodicTable::getTable()->getElementSymbol(z[i])
                                                      : symbol[i]);
      if (!sq) {
        why = "The query atom " + std::to_string(i + 1) + " has the unknown symbol \"" + symbol[i] + "\"";
        return nullptr;
      }
      auto* qa = new QueryAtom(z[i] > 1 && symbol[i].empty() ? z[i] : 0);
      qa->setQuery(sq);
      if (d.charge(i)) qa->expandQuery(RDKit::makeAtomFormalChargeQuery(d.charge(i)));
      if (d.isotope(i)) qa->expandQuery(RDKit::makeAtomIsotopeQuery(d.isotope(i)));
      const std::string rad = d.attribute(draw::ObjectKind::Atom, i, "RAD");
      if (!rad.empty() && rad != "0") {
        const int e = rad == "2" ? 1 : 2;   // doublet 1, singlet and triplet 2 electrons
        qa->expandQuery(RDKit::makeAtomNumRadicalElectronsQuery(e));
      }
      if (narrow) {
        const std::string hco = d.attribute(draw::ObjectKind::Atom, i, "HCO");
        if (hco.size() == 1 && hco[0] >= '0' && hco[0] <= '3')
          qa->expandQuery(RDKit::makeAtomHCountQuery(hco[0] - '0'));
        if (drawnH[i] > 0) qa->expandQuery(HCountAtLeast(drawnH[i]));
      }
      qa->setIsAromatic(shape.getAtomWithIdx(static_cast<unsigned>(index[i]))->getIsAromatic());
      mol->addAtom(qa, false, true);
    }
    for (int b : bonds) {
      if (shapeBond[b] < 0) continue;
      const auto [a1, a2] = d.bondAtoms(b);
      const Bond* sb = shape.getBondWithIdx(static_cast<unsigned>(shapeBond[b]));
      auto* qb = new QueryBond();
      const int type = d.bondType(b);
      // The type first: setting it replaces a bond's query.
      if (d.anyBond(b)) {
        qb->setBondType(Bond::UNSPECIFIED);
        qb->setQuery(RDKit::makeBondNullQuery());
      } else {
        const Bond::BondType order = PlainOrder(type);
        const bool aromaticRing = sb->getIsAromatic();
        qb->setBondType(aromaticRing ? Bond::AROMATIC : order);
        qb->setIsAromatic(aromaticRing);
        qb->setQuery(RDKit::makeBondOrderEqualsQuery(order));
        if (aromaticRing && order != Bond::AROMATIC && order != Bond::TRIPLE)
          qb->expandQuery(RDKit::makeBondOrderEqualsQuery(Bond::AROMATIC), Queries::COMPOSITE_OR);
      }
      if (narrow && impl.chainOnly && !shape.getRingInfo()->numBondRings(sb->getIdx())) {
        auto* ring = RDKit::makeBondIsInRingQuery();
        ring->setNegation(true);
        qb->expandQuery(ring);
      }
      qb->setBeginAtomIdx(static_cast<unsigned>(index[a1]));
      qb->setEndAtomIdx(static_cast<unsigned>(index[a2]));
      mol->addBond(qb, true);
    }
    mol->updatePropertyCache(false);
    RDKit::MolOps::findSSSR(*mol);
    return mol;
  };
  impl.full = build(true, reason);
  if (!impl.full) return nullptr;
  std::string ignored;
  auto relaxed = build(false, ignored);
  if (relaxed) {
    try {
      std::unique_ptr<ExplicitBitVect> fp(RDKit::PatternFingerprintMol(*relaxed, 2048));
      std::vector<int> on;
      fp->getOnBits(on);
      for (int bit : on)
        if (bit >= 0 && bit < 2048) impl.screen[bit / 64] |= uint64_t{1} << (bit % 64);
    } catch (...) {
      std::memset(impl.screen, 0, sizeof impl.screen);
    }
  }
  for (int i = 0; i < n; ++i)
    if (!merged[i] && z[i] != 1) ++impl.heavyAtoms;
  {
    std::vector<int> zOf;
    for (int i = 0; i < n; ++i)
      if (!merged[i]) zOf.push_back(z[i]);
    for (const Bond* b : impl.full->bonds())
      if (zOf[b->getBeginAtomIdx()] != 1 && zOf[b->getEndAtomIdx()] != 1) ++impl.heavyBonds;
  }
  return q;
}

namespace {

// Reads a pickle where it lies, without the copy the toolkit's string form
// makes.
class PickleBuffer : public std::streambuf {
 public:
  explicit PickleBuffer(std::string_view bytes) {
    char* p = const_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    char* base = eback();
    char* at = dir == std::ios_base::beg ? base + off : dir == std::ios_base::cur ? gptr() + off : egptr() + off;
    if (at < base || at > egptr()) return pos_type(off_type(-1));
    setg(base, at, egptr());
    return pos_type(at - base);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

}  // namespace

bool StructureQuery::matches(std::string_view pickle, std::string_view molblock) const {
  try {
    std::unique_ptr<RDKit::ROMol> mol;
    if (!pickle.empty()) {
      mol = std::make_unique<RDKit::ROMol>();
      PickleBuffer buffer(pickle);
      std::istream in(&buffer);
      RDKit::MolPickler::molFromPickle(in, *mol);
    } else if (!molblock.empty()) {
      const std::string text(molblock);
      if (!chem::CtabProblem(text, true).empty()) return false;
      mol.reset(RDKit::MolBlockToMol(text, true, false, false));
      if (!mol && chem::CtabProblem(text).empty()) mol.reset(RDKit::MolBlockToMol(text, false, false, false));
    }
    if (!mol) return false;
    mol->updatePropertyCache(false);
    if (!mol->getRingInfo()->isInitialized()) RDKit::MolOps::fastFindRings(*mol);
    if (impl_->exact) {
      int heavy = 0, heavyBonds = 0;
      for (const Atom* a : mol->atoms()) heavy += a->getAtomicNum() > 1;
      if (heavy != impl_->heavyAtoms) return false;
      for (const Bond* b : mol->bonds())
        heavyBonds += b->getBeginAtom()->getAtomicNum() > 1 && b->getEndAtom()->getAtomicNum() > 1;
      if (heavyBonds != impl_->heavyBonds) return false;
    }
    RDKit::SubstructMatchParameters params;
    params.maxMatches = 1;
    params.useChirality = false;
    params.uniquify = false;
    params.recursionPossible = false;
    return !RDKit::SubstructMatch(*mol, *impl_->full, params).empty();
  } catch (...) {
    return false;
  }
}

}  // namespace zt1::search
