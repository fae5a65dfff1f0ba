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
#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <istream>
#include <map>
#include <set>
#include <streambuf>
#include <unordered_map>
#include <vector>

#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_cleanup.h"
#include "engine/draw/commands.h"
#include "engine/draw/drawing.h"
#include "engine/engine_types.h"

namespace zt1::search {

std::atomic<bool> StructureQuery::toolkitOnly{false};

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
  // The query's graph for the match of our own (MatchOwn): up to 64 atoms
  // and 64 bonds, each atom's neighbours with the bond to each.  Whether
  // an atom asks for H counts, so that the molecules' implicit hydrogens
  // must be known, or a bond for chains, so that their rings must be.
  bool own = false, hydrogens = false, rings = false;
  std::vector<std::vector<std::pair<int, int>>> neighbours;
  uint64_t id = 0;   // tells the matching threads' kept answers apart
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
  // The older forms as a stored structure has them (a nitro group drawn
  // N(=O)=O meets the stored N-O single bond), the orders of the bonds
  // that changed taken into the query.
  std::vector<Bond::BondType> order(d.bondCount(), Bond::SINGLE);
  for (int b : bonds) order[b] = PlainOrder(d.bondType(b));
  try {
    chem::CleanUpOlderForms(shape);
    for (int b : bonds)
      if (shapeBond[b] >= 0 && !d.anyBond(b))
        order[b] = shape.getBondWithIdx(static_cast<unsigned>(shapeBond[b]))->getBondType();
  } catch (...) {
    // The drawn orders stand.
  }
  // A group drawn without the atom it hangs on (N(=O)=O alone) is cleaned
  // up as it is in every stored structure that holds it: each uncharged N
  // and P given one more neighbour, a bond that then changes matches both
  // its order and the cleaned one.
  std::vector<Bond::BondType> orOrder(d.bondCount(), Bond::UNSPECIFIED);
  try {
    RWMol open(shape);
    const unsigned drawnAtoms = open.getNumAtoms();
    for (unsigned a = 0; a < drawnAtoms; ++a) {
      const Atom* at = open.getAtomWithIdx(a);
      if ((at->getAtomicNum() != 7 && at->getAtomicNum() != 15) || at->getFormalCharge() != 0) continue;
      auto* more = new Atom(0);
      more->setNoImplicit(true);
      open.addBond(a, open.addAtom(more, false, true), Bond::SINGLE);
    }
    chem::CleanUpOlderForms(open);
    for (int b : bonds)
      if (shapeBond[b] >= 0 && !d.anyBond(b)) {
        const Bond::BondType t = open.getBondWithIdx(static_cast<unsigned>(shapeBond[b]))->getBondType();
        if (t != order[b]) orOrder[b] = t;
      }
  } catch (...) {
    // The orders of the drawing as cleaned up stand.
  }
  // The sketcher draws no charges, and an atom without one matches any: an
  // uncharged atom with more bonds than its element takes (the ring N of an
  // N-oxide or an N-alkylpyridinium, the O of a pyrylium) is perceived as
  // the onium ion it can only be.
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
      // The element of element atoms, 0 for query and list atoms.  In the
      // screen's query a hydrogen (D, T, an isotope or a charge) keeps its
      // 1: the pattern fingerprint takes an atom's number as it stands,
      // and a stored H has 1.
      int element = z[i] > 1 && symbol[i].empty() ? z[i] : 0;
      if (!narrow && z[i] == 1) element = 1;
      auto* qa = new QueryAtom(element);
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
        if (hco.size() == 1 && hco[0] >= '0' && hco[0] <= '3') {
          qa->expandQuery(RDKit::makeAtomHCountQuery(hco[0] - '0'));
          impl.hydrogens = true;
        }
        if (drawnH[i] > 0) {
          qa->expandQuery(HCountAtLeast(drawnH[i]));
          impl.hydrogens = true;
        }
      }
      qa->setIsAromatic(shape.getAtomWithIdx(static_cast<unsigned>(index[i]))->getIsAromatic());
      mol->addAtom(qa, false, true);
    }
    for (int b : bonds) {
      if (shapeBond[b] < 0) continue;
      const auto [a1, a2] = d.bondAtoms(b);
      const Bond* sb = shape.getBondWithIdx(static_cast<unsigned>(shapeBond[b]));
      auto* qb = new QueryBond();
      // The type first: setting it replaces a bond's query.
      if (d.anyBond(b)) {
        qb->setBondType(Bond::UNSPECIFIED);
        qb->setQuery(RDKit::makeBondNullQuery());
      } else {
        const Bond::BondType drawn = order[b];
        const bool aromaticRing = sb->getIsAromatic();
        qb->setBondType(aromaticRing ? Bond::AROMATIC : drawn);
        qb->setIsAromatic(aromaticRing);
        qb->setQuery(RDKit::makeBondOrderEqualsQuery(drawn));
        if (orOrder[b] != Bond::UNSPECIFIED)
          qb->expandQuery(RDKit::makeBondOrderEqualsQuery(orOrder[b]), Queries::COMPOSITE_OR);
        if (aromaticRing && drawn != Bond::AROMATIC && drawn != Bond::TRIPLE)
          qb->expandQuery(RDKit::makeBondOrderEqualsQuery(Bond::AROMATIC), Queries::COMPOSITE_OR);
      }
      if (narrow && impl.chainOnly && !shape.getRingInfo()->numBondRings(sb->getIdx())) {
        auto* ring = RDKit::makeBondIsInRingQuery();
        ring->setNegation(true);
        qb->expandQuery(ring);
        impl.rings = true;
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
  {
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

namespace {

// What one matching thread keeps between molecules: for the query it last
// matched, which of its atoms and bonds accept each kind of atom and bond
// met so far, and the arrays of the molecule at hand.
struct MatchScratch {
  uint64_t query = 0;
  std::unordered_map<uint64_t, uint64_t> atomKinds;
  std::unordered_map<uint32_t, uint64_t> bondKinds;
  // The molecule: per atom the query atoms it may stand for and its
  // element; its bonds with the query bonds each may stand for; its
  // neighbours in one array, from start[atom], with the same for the bond
  // to each.
  std::vector<uint64_t> accepts;
  std::vector<uint8_t> element;
  std::vector<uint32_t> bondFrom, bondTo;
  std::vector<uint64_t> bondMask;
  std::vector<uint32_t> start, neighbour, fill;
  std::vector<uint64_t> bondAccepts;
  // The query atoms in the order they are placed, with the neighbour
  // placed before each (-1 for the first of a fragment) and its bond, and
  // the bonds to the other neighbours placed before it.
  std::vector<int> order, parent, parentBond, closureStart;
  std::vector<std::pair<int, int>> closures;
  std::vector<int> count, placedAt;
  std::vector<int> image;        // per query atom, its molecule atom
  std::vector<uint8_t> taken;    // per molecule atom
};

thread_local MatchScratch scratch;

// All a query atom of ours asks of an atom, in one number: element,
// isotope (32 bits, as the pickle holds it), charge, radical electrons
// and, when asked, the hydrogens.  False for values beyond its fields (the
// toolkit answers for such a molecule); none of a pickle's are.
bool AtomKind(unsigned z, uint32_t isotope, int charge, unsigned radicals, unsigned h, uint64_t& kind) {
  if (z > 255 || charge < -128 || charge > 127 || radicals > 255 || h > 255) return false;
  kind = uint64_t{z} | uint64_t{isotope} << 8 | uint64_t{static_cast<uint8_t>(charge)} << 40 |
         uint64_t{radicals} << 48 | uint64_t{h} << 56;
  return true;
}

// A stand-alone atom of a kind without hydrogens, for the query atoms to
// be asked of: they read nothing else of it.
std::unique_ptr<Atom> AtomOfKind(uint64_t kind) {
  auto a = std::make_unique<Atom>(static_cast<int>(kind & 0xFF));
  a->setIsotope(static_cast<unsigned>(kind >> 8 & 0xFFFFFFFF));
  a->setFormalCharge(static_cast<int8_t>(kind >> 40 & 0xFF));
  a->setNumRadicalElectrons(static_cast<unsigned>(kind >> 48 & 0xFF));
  return a;
}

// The atoms and bonds of a toolkit pickle, read where they lie: elements,
// charges, isotopes, radicals and bond types, all the match of a query
// without hydrogen counts or chain bonds asks.  False for what it does not
// know (another version of the format, query atoms and bonds, monomer
// information) and for a pickle that ends early or points outside itself:
// the toolkit reads those.
class PickleGraph {
 public:
  explicit PickleGraph(std::string_view bytes)
      : begin_(reinterpret_cast<const unsigned char*>(bytes.data())), at_(begin_), end_(at_ + bytes.size()) {}
  // The bytes read so far.
  size_t length() const { return static_cast<size_t>(at_ - begin_); }

  // Calls atom(z, isotope, charge, radicals) per atom, then bond(from, to,
  // type) per bond; either may stop the reading by returning false.
  template <class AtomFn, class BondFn>
  bool read(AtomFn&& atom, BondFn&& bond) {
    int32_t endian = 0, versionTag = -1, major = 0, minor = 0, patch = 0, atoms = 0, bonds = 0;
    if (!get(endian) || endian != static_cast<int32_t>(0xDEADBEEF) || !get(versionTag) || versionTag != 0 ||
        !get(major) || !get(minor) || !get(patch))
      return false;
    // The forms of atoms and bonds read here, as written from 13.0 on.
    if (major < 13 || major > 16 || minor < 0 || minor > 100 || patch < 0 || patch > 100) return false;
    if (!get(atoms) || !get(bonds) || atoms < 0 || bonds < 0) return false;
    const bool wide = atoms > 255;
    uint8_t flag = 0, tag = 0;
    if (!get(flag) || !get(tag) || tag != BeginAtom) return false;
    for (int32_t i = 0; i < atoms; ++i) {
      uint8_t z = 0, flags = 0;
      int32_t fields = 0;
      int8_t charge = 0, radicals = 0;
      uint32_t isotope = 0;
      if (!get(z) || !get(flags) || (flags & (QueryAtomFlag | MonomerFlag))) return false;
      if ((flags & CoordinatesFlag) && !skip(12)) return false;
      if (!get(fields) || (fields & ~0x1FE)) return false;   // 1: an isotope as a mass difference
      if ((fields & 1 << 1) && !get(charge)) return false;
      for (int k = 2; k <= 6; ++k)   // chirality, hybridization, explicit H, both valences
        if ((fields & 1 << k) && !skip(1)) return false;
      if ((fields & 1 << 7) && (!get(radicals) || radicals < 0)) return false;
      if ((fields & 1 << 8) && !get(isotope)) return false;
      if (flags & MapNumberFlag) {
        int8_t number = 0;
        if (!get(tag) || tag != AtomMapNumber || !get(number) || (number < 0 && !skip(4))) return false;
      }
      if (flags & DummyLabelFlag) {
        uint32_t length = 0;
        if (!get(tag) || tag != AtomDummyLabel || !get(length) || !skip(length)) return false;
      }
      if (!atom(z, isotope, charge, static_cast<unsigned>(radicals))) return false;
    }
    if (!get(tag) || tag != BeginBond) return false;
    for (int32_t i = 0; i < bonds; ++i) {
      int32_t from = 0, to = 0;
      int8_t flags = 0, type = 1;
      if (!index(wide, from) || !index(wide, to) || from >= atoms || to >= atoms || from == to) return false;
      if (!get(flags) || (flags & QueryBondFlag)) return false;
      if ((flags & 1 << 3) && (!get(type) || type < 0 || type > 31)) return false;
      if ((flags & 1 << 2) && !skip(1)) return false;   // direction
      if (flags & 1 << 1) {                              // stereo and its atoms
        int8_t count = 0;
        if (!skip(1) || !get(count) || (count > 0 && !skip(static_cast<size_t>(count) * (wide ? 4 : 1))))
          return false;
      }
      if (flags & 1) {   // end points and attachment of a bond to many atoms
        for (int k = 0; k < 2; ++k) {
          uint32_t length = 0;
          if (!get(length) || !skip(length)) return false;
        }
      }
      if (!bond(static_cast<uint32_t>(from), static_cast<uint32_t>(to), static_cast<unsigned>(type))) return false;
    }
    return true;
  }

 private:
  static constexpr uint8_t BeginAtom = 1, BeginBond = 11, AtomMapNumber = 24, AtomDummyLabel = 44;
  static constexpr uint8_t CoordinatesFlag = 0x80, QueryAtomFlag = 0x10, MapNumberFlag = 0x08,
                           DummyLabelFlag = 0x04, MonomerFlag = 0x02;
  static constexpr int8_t QueryBondFlag = 0x10;

  template <class T>
  bool get(T& v) {
    if (static_cast<size_t>(end_ - at_) < sizeof v) return false;
    std::memcpy(&v, at_, sizeof v);
    at_ += sizeof v;
    return true;
  }
  bool skip(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) return false;
    at_ += n;
    return true;
  }
  bool index(bool wide, int32_t& v) {
    if (wide) return get(v) && v >= 0;
    uint8_t b = 0;
    if (!get(b)) return false;
    v = b;
    return true;
  }
  const unsigned char* begin_;
  const unsigned char* at_;
  const unsigned char* end_;
};

}  // namespace

size_t PickleGraphLength(std::string_view pickle) {
  PickleGraph graph(pickle);
  const bool read = graph.read([](unsigned, unsigned, int, unsigned) { return true; },
                               [](uint32_t, uint32_t, unsigned) { return true; });
  return read ? graph.length() : 0;
}

namespace {

// Whether the query's atoms can be placed from `at` on, each on an atom of
// the molecule it accepts and no atom taken twice, each bond of the query
// on a bond that accepts it.
bool Place(MatchScratch& s, size_t at) {
  if (at == s.order.size()) return true;
  const int q = s.order[at];
  const uint64_t bit = uint64_t{1} << q;
  auto fits = [&](uint32_t m) {
    if (!(s.accepts[m] & bit) || s.taken[m]) return false;
    for (int c = s.closureStart[at]; c < s.closureStart[at + 1]; ++c) {
      const auto [other, bond] = s.closures[static_cast<size_t>(c)];
      const uint32_t to = static_cast<uint32_t>(s.image[static_cast<size_t>(other)]);
      bool bonded = false;
      for (uint32_t k = s.start[m]; k < s.start[m + 1] && !bonded; ++k)
        bonded = s.neighbour[k] == to && (s.bondAccepts[k] >> bond & 1);
      if (!bonded) return false;
    }
    return true;
  };
  auto tryOn = [&](uint32_t m) {
    s.image[static_cast<size_t>(q)] = static_cast<int>(m);
    s.taken[m] = 1;
    if (Place(s, at + 1)) return true;
    s.taken[m] = 0;
    return false;
  };
  if (s.parent[at] < 0) {
    for (uint32_t m = 0; m + 1 < s.start.size(); ++m)
      if (fits(m) && tryOn(m)) return true;
    return false;
  }
  const auto from = static_cast<uint32_t>(s.image[static_cast<size_t>(s.parent[at])]);
  const uint64_t bond = uint64_t{1} << s.parentBond[at];
  for (uint32_t k = s.start[from]; k < s.start[from + 1]; ++k)
    if ((s.bondAccepts[k] & bond) && fits(s.neighbour[k]) && tryOn(s.neighbour[k])) return true;
  return false;
}

}  // namespace

// The question the toolkit's substructure match answers with the
// parameters used below: is there a one-to-one map of the query's atoms
// onto the molecule's under which every atom query and every bond query
// holds.  Each query atom and bond is asked of the toolkit once per kind
// of atom and bond the thread meets, so that the answers are the
// toolkit's own, and the graph is walked on flat arrays.  The molecule is
// the toolkit's, or without one the atoms and bonds of its pickle (for a
// query that asks neither hydrogens nor rings).  1 for a match, 0 for
// none, -1 when the toolkit must answer.
int StructureQuery::matchOwn(const RDKit::ROMol* mol, std::string_view pickle) const {
  const Impl& q = *impl_;
  // Hydrogen counts and rings are the toolkit's to work out.
  if (!mol && (q.hydrogens || q.rings)) return -1;
  MatchScratch& s = scratch;
  if (s.query != q.id) {
    s.query = q.id;
    s.atomKinds.clear();
    s.bondKinds.clear();
  }
  const RWMol& f = *q.full;
  const size_t nq = f.getNumAtoms();
  if (nq == 0) return 1;
  s.accepts.clear();
  s.element.clear();
  s.bondFrom.clear();
  s.bondTo.clear();
  s.bondMask.clear();
  s.count.assign(nq, 0);
  uint64_t any = 0;
  auto addAtom = [&](uint64_t kind, const Atom* real) {
    auto [it, fresh] = s.atomKinds.try_emplace(kind, 0);
    if (fresh) {
      std::unique_ptr<Atom> probe;
      if (!real) real = (probe = AtomOfKind(kind)).get();
      for (const Atom* qa : f.atoms())
        if (qa->Match(real)) it->second |= uint64_t{1} << qa->getIdx();
    }
    s.accepts.push_back(it->second);
    s.element.push_back(static_cast<uint8_t>(kind & 0xFF));
    any |= it->second;
    for (uint64_t m = it->second; m; m &= m - 1) ++s.count[static_cast<size_t>(std::countr_zero(m))];
  };
  auto addBond = [&](uint32_t from, uint32_t to, uint32_t kind, const Bond* real) {
    auto [it, fresh] = s.bondKinds.try_emplace(kind, 0);
    if (fresh) {
      std::unique_ptr<Bond> probe;
      if (!real) real = (probe = std::make_unique<Bond>(static_cast<Bond::BondType>(kind))).get();
      for (const Bond* qb : f.bonds())
        if (qb->Match(real)) it->second |= uint64_t{1} << qb->getIdx();
    }
    s.bondFrom.push_back(from);
    s.bondTo.push_back(to);
    s.bondMask.push_back(it->second);
  };
  if (mol) {
    for (const Atom* a : mol->atoms()) {
      uint64_t kind = 0;
      if (!AtomKind(a->getAtomicNum(), a->getIsotope(), a->getFormalCharge(), a->getNumRadicalElectrons(),
                    q.hydrogens ? a->getTotalNumHs(true) : 0, kind))
        return -1;
      addAtom(kind, a);
    }
    const RDKit::RingInfo* rings = q.rings ? mol->getRingInfo() : nullptr;
    for (const Bond* b : mol->bonds())
      addBond(b->getBeginAtomIdx(), b->getEndAtomIdx(),
              static_cast<uint32_t>(b->getBondType()) | (rings && rings->numBondRings(b->getIdx()) ? 1u << 16 : 0u),
              b);
  } else {
    PickleGraph graph(pickle);
    const bool read = graph.read(
        [&](unsigned z, unsigned isotope, int charge, unsigned radicals) {
          uint64_t kind = 0;
          if (!AtomKind(z, isotope, charge, radicals, 0, kind)) return false;
          addAtom(kind, nullptr);
          return true;
        },
        [&](uint32_t from, uint32_t to, unsigned type) {
          addBond(from, to, type, nullptr);
          return true;
        });
    if (!read) return -1;
    if (q.exact) {
      int heavy = 0, heavyBonds = 0;
      for (uint8_t z : s.element) heavy += z > 1;
      for (size_t b = 0; b < s.bondFrom.size(); ++b)
        heavyBonds += s.element[s.bondFrom[b]] > 1 && s.element[s.bondTo[b]] > 1;
      if (heavy != q.heavyAtoms || heavyBonds != q.heavyBonds) return 0;
    }
  }
  const uint64_t all = nq == 64 ? ~uint64_t{0} : (uint64_t{1} << nq) - 1;
  if ((any & all) != all) return 0;
  // The molecule's neighbours, from the bonds.
  const size_t n = s.accepts.size();
  s.start.assign(n + 1, 0);
  for (size_t b = 0; b < s.bondFrom.size(); ++b) {
    ++s.start[s.bondFrom[b] + 1];
    ++s.start[s.bondTo[b] + 1];
  }
  for (size_t i = 0; i < n; ++i) s.start[i + 1] += s.start[i];
  s.neighbour.resize(s.start[n]);
  s.bondAccepts.resize(s.start[n]);
  s.fill.assign(s.start.begin(), s.start.end() - 1);   // the next free place per atom
  for (size_t b = 0; b < s.bondFrom.size(); ++b) {
    const uint32_t a1 = s.bondFrom[b], a2 = s.bondTo[b];
    for (auto [from, to] : {std::pair{a1, a2}, std::pair{a2, a1}}) {
      const auto k = static_cast<size_t>(s.fill[from]++);
      s.neighbour[k] = to;
      s.bondAccepts[k] = s.bondMask[b];
    }
  }
  // The order: the next atom is, of those bonded to atoms placed, the one
  // fewest molecule atoms accept (the first of a fragment likewise among
  // all left), so that the walk meets its dead ends early.
  s.order.clear();
  s.parent.clear();
  s.parentBond.clear();
  s.closures.clear();
  s.closureStart.assign(1, 0);
  s.placedAt.assign(nq, -1);
  while (s.order.size() < nq) {
    int best = -1;
    bool bestBonded = false;
    for (size_t a = 0; a < nq; ++a) {
      if (s.placedAt[a] >= 0) continue;
      bool bonded = false;
      for (const auto& [other, bond] : q.neighbours[a]) bonded = bonded || s.placedAt[static_cast<size_t>(other)] >= 0;
      if (best < 0 || (bonded && !bestBonded) ||
          (bonded == bestBonded && s.count[a] < s.count[static_cast<size_t>(best)])) {
        best = static_cast<int>(a);
        bestBonded = bonded;
      }
    }
    int parent = -1, parentBond = -1;
    for (const auto& [other, bond] : q.neighbours[static_cast<size_t>(best)]) {
      if (s.placedAt[static_cast<size_t>(other)] < 0) continue;
      if (parent < 0) {
        parent = other;
        parentBond = bond;
      } else {
        s.closures.emplace_back(other, bond);
      }
    }
    s.placedAt[static_cast<size_t>(best)] = static_cast<int>(s.order.size());
    s.order.push_back(best);
    s.parent.push_back(parent);
    s.parentBond.push_back(parentBond);
    s.closureStart.push_back(static_cast<int>(s.closures.size()));
  }
  s.image.assign(nq, -1);
  s.taken.assign(n, 0);
  return Place(s, 0) ? 1 : 0;
}

bool StructureQuery::matches(std::string_view pickle, std::string_view molblock) const {
  try {
    const bool own = impl_->own && !toolkitOnly.load(std::memory_order_relaxed);
    if (own && !pickle.empty()) {
      const int r = matchOwn(nullptr, pickle);
      if (r >= 0) return r == 1;
    }
    std::unique_ptr<RDKit::ROMol> mol;
    if (!pickle.empty()) {
      mol = std::make_unique<RDKit::ROMol>();
      PickleBuffer buffer(pickle);
      std::istream in(&buffer);
      RDKit::MolPickler::molFromPickle(in, *mol);
    } else if (!molblock.empty()) {
      const std::string text(molblock);
      if (!chem::CtabProblem(text, true).empty()) return false;
      try {
        mol.reset(RDKit::MolBlockToMol(text, true, false, false));
      } catch (...) {
        mol.reset();
      }
      // Without the valence checks as it was stored.
      if (!mol && chem::CtabProblem(text).empty()) {
        std::unique_ptr<RWMol> unchecked(RDKit::MolBlockToMol(text, false, false, false));
        if (unchecked) {
          chem::CleanUpUnchecked(*unchecked);
          chem::PerceiveUnchecked(*unchecked);
        }
        mol = std::move(unchecked);
      }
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
    if (own) {
      const int r = matchOwn(mol.get(), {});
      if (r >= 0) return r == 1;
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

void StructureQuery::UseToolkitMatchForTests(bool toolkit) { toolkitOnly = toolkit; }

}  // namespace zt1::search
