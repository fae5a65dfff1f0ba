#include "engine/search/structure_search.h"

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
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <istream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <streambuf>
#include <thread>
#include <utility>

#include <pthread.h>

#include "engine/store/read_ahead.h"
#include <sys/mman.h>

#include "engine/session/call_guard.h"
#include "engine/draw/drawing.h"
#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_chem.h"
#include "engine/chem/bits.h"
#include "engine/search/id_search.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::search {
namespace {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::QueryAtom;
using RDKit::QueryBond;
using RDKit::RWMol;

constexpr size_t ScreenWords = 2048 / 64;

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

int ElementOf(const std::string& sy) {
  if (sy.empty() || sy.size() > 3 || !std::isupper(static_cast<unsigned char>(sy[0]))) return 0;
  try {
    const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
    const int z = t->getAtomicNumber(sy);
    if (z >= 1 && z <= 118 && t->getElementSymbol(z) == sy) return z;
  } catch (...) {
  }
  return 0;
}

// The query of one symbol (no list); null for an unknown one.
Atom::QUERYATOM_QUERY* SymbolQuery(const std::string& sy) {
  if (const int z = ElementOf(sy)) return RDKit::makeAtomNumQuery(z);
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

namespace {

// Memory taken from the system at once, its pages made present in the same
// step: the screen's load writes every byte of it, and page by page, from
// several threads, the faults and the heap's growth would cost more than
// the reading.
class Pages {
 public:
  Pages() = default;
  explicit Pages(size_t bytes) : size_(bytes) {
    if (!bytes) return;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
  }
  Pages(Pages&& o) noexcept : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}
  Pages& operator=(Pages&& o) noexcept {
    if (this != &o) {
      release();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  ~Pages() { release(); }
  char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void release() {
    if (data_) munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
  }
  char* data_ = nullptr;
  size_t size_ = 0;
};

// Bytes of the stored structures, kept in large blocks rather than one
// allocation per compound.
class ByteStore {
 public:
  std::string_view put(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (blocks_.empty() || used_ + bytes.size() > blocks_.back().size()) {
      blocks_.emplace_back(std::max(BlockSize, bytes.size()));
      used_ = 0;
      held_ += blocks_.back().size();
    }
    char* at = blocks_.back().data() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {at, bytes.size()};
  }
  size_t held() const { return held_; }

 private:
  static constexpr size_t BlockSize = size_t{1} << 20;
  std::vector<Pages> blocks_;
  size_t used_ = 0, held_ = 0;
};

// One stretch of compound numbers of the screen, read on its own
// connection, in arrays of room for every number of the stretch.
struct ScreenPart {
  int64_t from = 0, to = 0;
  size_t count = 0;
  Pages table;
  uint64_t* words = nullptr;   // ScreenWords per compound
  int32_t* ids = nullptr;
  int32_t* heavy = nullptr;
  // The pickle of each compound, or without one its MOL block.
  std::string_view* stored = nullptr;
  uint8_t* hasPrint = nullptr;
  uint8_t* isMolblock = nullptr;
  ByteStore bytes;

  void reserve(size_t room) {
    constexpr size_t each = ScreenWords * 8 + 4 + 4 + sizeof(std::string_view) + 1 + 1;
    table = Pages(room * each);
    char* at = table.data();
    auto take = [&](size_t bytes) {
      char* p = at;
      at += room * bytes;
      return p;
    };
    // Widest first, so that every array is aligned.
    words = reinterpret_cast<uint64_t*>(take(ScreenWords * 8));
    stored = reinterpret_cast<std::string_view*>(take(sizeof(std::string_view)));
    ids = reinterpret_cast<int32_t*>(take(4));
    heavy = reinterpret_cast<int32_t*>(take(4));
    hasPrint = reinterpret_cast<uint8_t*>(take(1));
    isMolblock = reinterpret_cast<uint8_t*>(take(1));
  }
  size_t size() const { return count; }
  size_t held() const { return table.size() + bytes.held(); }
};

// The fingerprints, counts and pickles of every live compound of one
// database, read in stretches on every core by a loader thread of its own.
// A search may take the compounds of each stretch as soon as they are read,
// a few thousand at a time, so that it screens and matches while the rest
// is read.  The last holder ends a load still running.
struct Screen {
  store::FileIdentity identity;
  std::filesystem::path file;
  store::Connection reader;  // the loader's first connection
  int64_t dataVersion = -1;  // the keeper's change count when the load began
  size_t capacity = 0;       // at most this many compounds
  std::vector<ScreenPart> parts;

  // Per part, how many of its compounds are read: those below the count
  // are whole and stay as they are.  Stored with release by the part's
  // reader, read with acquire by the searches.
  std::unique_ptr<std::atomic<size_t>[]> readRows;

  std::mutex lock;
  std::condition_variable changed;
  std::vector<uint8_t> ready;   // per part, under lock: read to its end
  bool done = false;            // under lock
  std::string error;            // under lock: why the load failed
  std::atomic<bool> cancel{false};
  std::atomic<bool> dropped{false};
  std::thread loader;

  ~Screen() {
    cancel = true;
    if (loader.joinable()) loader.join();
  }
  bool finished() {
    std::lock_guard<std::mutex> l(lock);
    return done;
  }
};

std::mutex screensLock;
std::vector<std::weak_ptr<Screen>> screens;   // every screen held, for DropScreens
ScreenFigures figures;
std::function<void()> loadHook;                // tests: before each row is read
unsigned stretchesForTests = 0;                // tests: stretches of every load
// How many compounds a part's reader reads before it tells the searches.
constexpr uint32_t RowsPerNotice = 4096;
uint32_t rowsPerNoticeForTests = 0;


// Deleted compounds are left out by their tombstones, sorted, so that the
// stretch reads the structures alone.  A part begun before, on a connection
// that failed, goes on after the last compound it holds.  Tells `notice`
// how many compounds it holds every few thousand.  Stops early on a cancel.
void LoadPart(store::Connection& c, const std::vector<int64_t>& tombstones, const std::atomic<bool>& cancel,
              const std::function<void()>& hook, uint32_t rowsPerNotice, ScreenPart& p,
              const std::function<void(size_t)>& notice) {
  store::Statement st(c,
                      "SELECT compound_id, fingerprint, pickle, heavy_atoms, "
                      "CASE WHEN pickle IS NULL THEN molblock END "
                      "FROM structure WHERE compound_id BETWEEN ?1 AND ?2 ORDER BY compound_id");
  st.bindInt(1, p.count ? p.ids[p.count - 1] + 1 : p.from).bindInt(2, p.to);
  // Room for every number of the stretch.
  const size_t expected = p.to >= p.from ? static_cast<size_t>(p.to - p.from + 1) : 0;
  if (!p.table.data()) p.reserve(expected);
  for (uint32_t row = 0; !cancel.load(std::memory_order_relaxed); ++row) {
    if (hook) hook();
    if ((row & 63) == 63) store::PauseForForeground(cancel);
    if ((row % rowsPerNotice) == rowsPerNotice - 1) notice(p.count);
    if (!st.step()) break;
    const int64_t id = st.integer(0);
    if (std::binary_search(tombstones.begin(), tombstones.end(), id)) continue;
    if (p.count >= expected) break;   // numbers are unique: not reached
    // Counted once whole: a failed read goes on after the last one.
    const size_t k = p.count;
    p.ids[k] = static_cast<int32_t>(id);
    const std::string_view fp = st.blobView(1);
    const bool has = fp.size() == ScreenWords * 8;
    if (has) std::memcpy(&p.words[k * ScreenWords], fp.data(), fp.size());
    p.hasPrint[k] = has ? 1 : 0;
    p.heavy[k] = st.isNull(3) ? -1 : static_cast<int32_t>(st.integer(3));
    const bool molblock = st.isNull(2);
    p.stored[k] = p.bytes.put(molblock ? (st.isNull(4) ? std::string_view() : st.blobView(4)) : st.blobView(2));
    p.isMolblock[k] = molblock ? 1 : 0;
    p.count = k + 1;
  }
  notice(p.count);
}

// The loader thread: one stretch per core, each on its own read connection,
// the first on the screen's; a stretch that cannot be read on its own
// connection is read again on the screen's.  Each stretch is announced
// when read.
void LoadAll(Screen* s) {
  store::GiveWayAsReadAhead();
  pthread_setname_np(pthread_self(), "screen read");
  const auto t0 = std::chrono::steady_clock::now();
  std::function<void()> hook;
  uint32_t rowsPerNotice = RowsPerNotice;
  {
    std::lock_guard<std::mutex> l(screensLock);
    hook = loadHook;
    if (rowsPerNoticeForTests) rowsPerNotice = rowsPerNoticeForTests;
  }
  auto announce = [s](unsigned k) {
    std::lock_guard<std::mutex> l(s->lock);
    s->ready[k] = 1;
    s->changed.notify_all();
  };
  auto noticeOf = [s](unsigned k) {
    return [s, k](size_t rows) {
      s->readRows[k].store(rows, std::memory_order_release);
      s->changed.notify_all();
    };
  };
  std::string error;
  try {
    const std::vector<int64_t> tombstones = Tombstones(s->reader, RecordKind::Compound);
    const unsigned n = static_cast<unsigned>(s->parts.size());
    std::vector<uint8_t> failed(n, 0);
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < n; ++k)
      threads.emplace_back([&, k] {
        pthread_setname_np(pthread_self(), "screen read");
        try {
          store::Connection c = store::Connection::Open(s->file, store::Connection::Mode::ReadOnly);
          LoadPart(c, tombstones, s->cancel, hook, rowsPerNotice, s->parts[k], noticeOf(k));
          announce(k);
        } catch (...) {
          failed[k] = 1;
        }
      });
    try {
      LoadPart(s->reader, tombstones, s->cancel, hook, rowsPerNotice, s->parts[0], noticeOf(0));
    } catch (...) {
      for (std::thread& t : threads) t.join();
      throw;
    }
    announce(0);
    for (std::thread& t : threads) t.join();
    // What a failed connection read stays: searches may hold it already.
    for (unsigned k = 1; k < n; ++k)
      if (failed[k]) {
        LoadPart(s->reader, tombstones, s->cancel, hook, rowsPerNotice, s->parts[k], noticeOf(k));
        announce(k);
      }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (s->cancel.load() && error.empty()) error = "the load was ended";
  size_t compounds = 0, bytes = 0;
  for (const ScreenPart& p : s->parts) {
    compounds += p.size();
    bytes += p.held();
  }
  {
    std::lock_guard<std::mutex> l(screensLock);
    figures.compounds = compounds;
    figures.bytes = bytes;
    figures.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::lock_guard<std::mutex> l(s->lock);
  s->error = error;
  s->done = true;
  s->changed.notify_all();
}

// A new screen of the file, its load begun; dataVersion is the change count
// it is current for.
std::shared_ptr<Screen> StartScreen(const store::FileIdentity& identity, const std::filesystem::path& file,
                                    int64_t dataVersion) {
  auto s = std::make_shared<Screen>();
  s->identity = identity;
  s->file = file;
  s->reader = store::Connection::Open(file, store::Connection::Mode::ReadOnly);
  s->dataVersion = dataVersion;
  const int64_t last = s->reader.queryInt("SELECT coalesce(max(compound_id), 0) FROM structure");
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned n = last < 20000 ? 1 : std::min<unsigned>(cores, 16);
  {
    std::lock_guard<std::mutex> l(screensLock);
    if (stretchesForTests) n = stretchesForTests;
  }
  s->parts.resize(n);
  for (unsigned k = 0; k < n; ++k) {
    s->parts[k].from = last * k / n + 1;
    // Compounds added after this count come with a new change count, so
    // that the screen is read again.
    s->parts[k].to = last * (k + 1) / n;
  }
  s->capacity = static_cast<size_t>(std::max<int64_t>(last, 0));
  s->ready.assign(n, 0);
  s->readRows = std::make_unique<std::atomic<size_t>[]>(n);
  for (unsigned k = 0; k < n; ++k) s->readRows[k].store(0);
  {
    std::lock_guard<std::mutex> l(screensLock);
    ++figures.loads;
    std::erase_if(screens, [](const std::weak_ptr<Screen>& w) { return w.expired(); });
    screens.push_back(s);
  }
  s->loader = std::thread(LoadAll, s.get());
  return s;
}

// What the database holds: the current screen and a thread that watches
// the file's change count, so that the screen is read again in the
// background once changes (of this program or others) have come to rest.
class ScreenKeeper {
 public:
  ScreenKeeper(const store::FileIdentity& identity, std::filesystem::path file,
               std::shared_ptr<const std::atomic<bool>> bulkWriting)
      : identity_(identity), file_(std::move(file)), bulkWriting_(std::move(bulkWriting)),
        versions_(store::Connection::Open(file_, store::Connection::Mode::ReadOnly)) {
    renew();
    watcher_ = std::thread([this] { watch(); });
  }
  ~ScreenKeeper() {
    {
      std::lock_guard<std::mutex> l(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    std::lock_guard<std::mutex> l(lock_);
    current_.reset();   // ends a load still running
  }
  bool serves(const store::Database& db) const { return identity_ == db.identity() && file_ == db.file(); }

  // The current screen: loaded, being loaded, or begun anew when the file
  // changed since its load began, or the load failed.
  std::shared_ptr<Screen> current() {
    std::lock_guard<std::mutex> l(lock_);
    if (!fresh()) renew();
    return current_;
  }

 private:
  // Under lock_.
  bool fresh() {
    if (!current_ || current_->dropped) return false;
    {
      std::lock_guard<std::mutex> l(current_->lock);
      if (current_->done && !current_->error.empty()) return false;
    }
    return versions_.queryInt("PRAGMA data_version") == current_->dataVersion;
  }
  void renew() {
    current_.reset();   // ends a load still running before the next begins
    current_ = StartScreen(identity_, file_, versions_.queryInt("PRAGMA data_version"));
  }
  // Every second: a change count that moved and then stayed for a second
  // reads the screen again.
  void watch() {
    int64_t seen = -1;
    std::unique_lock<std::mutex> l(lock_);
    while (!wake_.wait_for(l, std::chrono::seconds(1), [this] { return ending_; })) {
      try {
        if (bulkWriting_->load()) {
          // An import writes: a load would hold its snapshot over many of
          // its batches, and be stale at its end.  The screen is read again
          // once the import's last change has come to rest.
          if (current_ && !current_->finished()) current_.reset();
          seen = -1;
          continue;
        }
        if (current_ && !current_->finished()) continue;
        const int64_t version = versions_.queryInt("PRAGMA data_version");
        if (current_ && version == current_->dataVersion) {
          seen = -1;
        } else if (version == seen) {
          renew();
          seen = -1;
        } else {
          seen = version;
        }
      } catch (...) {
        // The next search reads it and reports.
      }
    }
  }

  const store::FileIdentity identity_;
  const std::filesystem::path file_;
  const std::shared_ptr<const std::atomic<bool>> bulkWriting_;
  std::mutex lock_;
  std::condition_variable wake_;
  store::Connection versions_;   // its own change count, under lock_
  std::shared_ptr<Screen> current_;
  bool ending_ = false;
  std::thread watcher_;
};

// The screen of the session's database, its keeper made on first use.
std::shared_ptr<Screen> ScreenOf(store::Database& db) {
  auto keeper = std::static_pointer_cast<ScreenKeeper>(db.structureScreen());
  if (!keeper || !keeper->serves(db)) {
    db.structureScreen().reset();
    keeper = std::make_shared<ScreenKeeper>(db.identity(), db.file(), db.bulkWriting());
    db.structureScreen() = keeper;
  }
  return keeper->current();
}

}  // namespace

void PrepareScreen(store::Database& db) {
  try {
    ScreenOf(db);
  } catch (...) {
    // The first search tries again and reports.
  }
}

ScreenFigures LastScreenFigures() {
  std::lock_guard<std::mutex> lock(screensLock);
  return figures;
}

void DropScreens() {
  std::lock_guard<std::mutex> lock(screensLock);
  for (const std::weak_ptr<Screen>& w : screens)
    if (auto s = w.lock()) s->dropped = true;
}

void SetScreenLoadHookForTests(std::function<void()> beforeRow, unsigned stretches, uint32_t rowsPerNotice) {
  std::lock_guard<std::mutex> lock(screensLock);
  loadHook = std::move(beforeRow);
  stretchesForTests = stretches;
  rowsPerNoticeForTests = rowsPerNotice;
}

int32_t StructureSearch(int32_t& hitCount, HitBitmap& hits, int32_t flags, int32_t session) {
  hitCount = 0;
  chem::ZeroBits(hits);
  return session::Guarded(session, ErrFailed, [&]() -> int32_t {
    const int32_t level = session::Require(session, session::LevelRead, false);
    if (level != EngineOk) return level;
    if (flags & ~(ConnExact | ConnChainIsChain)) {
      session::SetMessage(session, "Unknown structure search flags " + std::to_string(flags));
      return ErrBadArgument;
    }
    auto current = session::CurrentDrawing(session);
    if (!current) return ErrNoSession;
    // The long call works on its own copy of the query drawing.
    const draw::Drawing drawing(*current);
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    call.setStatus("0", 0);
    std::string reason;
    chem::WarmUpChemistry();
    auto query = StructureQuery::FromDrawing(drawing, flags, reason);
    if (!query) {
      call.finish();
      session::SetMessage(session, reason);
      return EngineOk;
    }
    store::Database& db = *session::FindSession(session)->database;
    const std::shared_ptr<Screen> screen = ScreenOf(db);
    const unsigned parts = static_cast<unsigned>(screen->parts.size());
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const uint64_t* qs = query->screen();

    // The candidates of a stretch: compounds whose fingerprint holds every
    // bit of the query's (a compound without fingerprint always), with
    // exact the same heavy-atom count.
    auto pass = [&](unsigned part, size_t from, size_t to, std::vector<uint64_t>& out) {
      const ScreenPart& p = screen->parts[part];
      for (size_t k = from; k < to; ++k) {
        if (query->exact() && p.heavy[k] >= 0 && p.heavy[k] != query->heavyAtoms()) continue;
        if (p.hasPrint[k]) {
          const uint64_t* w = &p.words[k * ScreenWords];
          bool all = true;
          for (size_t j = 0; j < ScreenWords && all; ++j) all = (w[j] & qs[j]) == qs[j];
          if (!all) continue;
        }
        out.push_back(uint64_t{part} << 32 | k);
      }
    };

    // Candidates are published in the order their stretches were screened;
    // the workers match them from `next` up to `published`.
    std::vector<uint64_t> candidates(screen->capacity);
    std::vector<uint8_t> matched(screen->capacity, 0);
    std::atomic<size_t> published{0}, next{0}, done{0};
    std::atomic<int32_t> found{0};
    std::atomic<bool> allPublished{false}, stop{false};
    std::mutex more;
    std::condition_variable moreCandidates;
    auto publish = [&](const std::vector<uint64_t>& add) {
      const size_t at = published.load();
      std::copy(add.begin(), add.end(), candidates.begin() + static_cast<long>(at));
      {
        std::lock_guard<std::mutex> l(more);
        published.store(at + add.size(), std::memory_order_release);
      }
      moreCandidates.notify_all();
    };
    auto publishedAll = [&] {
      {
        std::lock_guard<std::mutex> l(more);
        allPublished = true;
      }
      moreCandidates.notify_all();
    };
    auto matchOne = [&](size_t c) {
      const uint64_t at = candidates[c];
      const ScreenPart& p = screen->parts[at >> 32];
      const size_t k = static_cast<size_t>(at & 0xFFFFFFFFu);
      const bool hit = query->matches(p.isMolblock[k] ? std::string_view() : p.stored[k],
                                      p.isMolblock[k] ? p.stored[k] : std::string_view());
      if (hit) matched[c] = 1;
      return hit;
    };
    constexpr size_t Chunk = 32;
    // One chunk of the published candidates: 1 matched, 0 none published
    // yet, -1 none left or Stop was asked.
    auto chunk = [&]() -> int {
      if (stop.load(std::memory_order_relaxed)) return -1;
      const bool all = allPublished.load(std::memory_order_acquire);
      const size_t avail = published.load(std::memory_order_acquire);
      size_t from = next.load();
      size_t to = 0;
      do {
        if (from >= avail) return all ? -1 : 0;
        to = std::min(avail, from + Chunk);
      } while (!next.compare_exchange_weak(from, to));
      // The counts once per chunk: the workers share them.
      int32_t hits = 0;
      size_t c = from;
      for (; c < to && !stop.load(std::memory_order_relaxed); ++c) hits += matchOne(c) ? 1 : 0;
      found.fetch_add(hits, std::memory_order_relaxed);
      done.fetch_add(c - from, std::memory_order_relaxed);
      return c < to ? -1 : 1;
    };
    auto work = [&] {
      pthread_setname_np(pthread_self(), "structure match");
      for (;;) {
        const int r = chunk();
        if (r < 0) return;
        if (r == 0) {
          std::unique_lock<std::mutex> l(more);
          moreCandidates.wait_for(l, std::chrono::milliseconds(5), [&] {
            return stop.load() || allPublished.load() || published.load() > next.load();
          });
        }
      }
    };

    std::vector<std::thread> threads;
    auto startWorkers = [&](unsigned count) {
      for (unsigned t = static_cast<unsigned>(threads.size()) + 1; t < count; ++t) threads.emplace_back(work);
    };
    std::vector<uint8_t> screened(parts, 0);
    unsigned screenedCount = 0;
    bool stopped = false;
    std::string loadError;
    unsigned workers = 1;
    {
      std::unique_lock<std::mutex> l(screen->lock);
      if (screen->done) loadError = screen->error;
    }
    if (!loadError.empty()) throw std::runtime_error("The structures could not be read: " + loadError);
    if (screen->finished()) {
      // Loaded: the stretches screened on every core, joined in order.
      std::vector<std::vector<uint64_t>> passed(parts);
      {
        std::vector<std::thread> screening;
        for (unsigned part = 1; part < parts; ++part)
          screening.emplace_back([&, part] { pass(part, 0, screen->parts[part].size(), passed[part]); });
        pass(0, 0, screen->parts[0].size(), passed[0]);
        for (std::thread& t : screening) t.join();
      }
      std::vector<uint64_t> all;
      size_t total = 0;
      for (const auto& p : passed) total += p.size();
      all.reserve(total);
      for (const auto& p : passed) all.insert(all.end(), p.begin(), p.end());
      publish(all);
      publishedAll();
      screenedCount = parts;
      workers = static_cast<unsigned>(std::min<size_t>(cores, std::max<size_t>(1, total / 64)));
      // The window's turn after the screen, before the matching begins.
      if (!call.tick()) stopped = true;
      else startWorkers(workers);
    } else {
      // Still loading: the compounds of each stretch screened as they
      // arrive, their candidates matched while the rest is read, one more
      // worker for each stretch read to its end (its loading thread is
      // done), so that the cores are not asked for more than they have.
      workers = 1;
    }
    std::vector<size_t> screenedRows(parts, 0);
    // The window's turns while the workers match, this thread screening the
    // stretches that arrive and matching a chunk of its own between them.
    std::vector<uint64_t> add;
    while (!stopped) {
      if (screenedCount < parts) {
        std::vector<unsigned> arrived;   // read to their ends
        {
          std::unique_lock<std::mutex> l(screen->lock);
          auto any = [&] {
            if (screen->done) return true;
            for (unsigned k = 0; k < parts; ++k)
              if (!screened[k] &&
                  (screen->ready[k] || screen->readRows[k].load(std::memory_order_acquire) > screenedRows[k]))
                return true;
            return false;
          };
          if (!any() && next.load() >= published.load())
            screen->changed.wait_for(l, std::chrono::milliseconds(2), any);
          for (unsigned k = 0; k < parts; ++k)
            if (screen->ready[k] && !screened[k]) arrived.push_back(k);
          if (screen->done && screenedCount + arrived.size() < parts)
            loadError = screen->error.empty() ? "a stretch was not read" : screen->error;
        }
        if (!loadError.empty()) break;
        // Whatever each stretch has read so far; a stretch seen read to
        // its end under the lock has its last count in readRows.
        for (unsigned k = 0; k < parts; ++k) {
          if (screened[k]) continue;
          const size_t rows = screen->readRows[k].load(std::memory_order_acquire);
          if (rows > screenedRows[k]) {
            add.clear();
            pass(k, screenedRows[k], rows, add);
            publish(add);
            screenedRows[k] = rows;
          }
        }
        for (unsigned k : arrived) {
          screened[k] = 1;
          ++screenedCount;
        }
        if (!arrived.empty()) {
          workers = std::min(cores, std::max(workers, screenedCount));
          if (screenedCount == parts) {
            // All read: as many workers as a loaded screen would get.
            publishedAll();
            workers = std::max(workers, static_cast<unsigned>(std::min<size_t>(
                                            cores, std::max<size_t>(1, published.load() / 64))));
          }
          startWorkers(workers);
        }
      }
      const size_t d = done.load();
      const size_t total = published.load();
      // Of the candidates, once all are known.
      const int32_t percent =
          screenedCount < parts ? 0 : static_cast<int32_t>(total ? 100 * d / total : 100);
      call.setStatus(std::to_string(found.load()), percent);
      if (!call.tick()) {
        stopped = true;
        break;
      }
      if (screenedCount == parts && d >= total) break;
      if (screenedCount == parts && next.load() >= total) {
        for (std::thread& t : threads) t.join();
        threads.clear();
        break;
      }
      chunk();
    }
    stop = true;
    moreCandidates.notify_all();
    for (std::thread& t : threads) t.join();
    if (!loadError.empty()) throw std::runtime_error("The structures could not be read: " + loadError);
    const size_t total = published.load();
    int32_t n = 0;
    for (size_t c = 0; c < total; ++c)
      if (matched[c]) {
        const uint64_t at = candidates[c];
        chem::PutBit(hits, static_cast<size_t>(screen->parts[at >> 32].ids[at & 0xFFFFFFFFu]));
        ++n;
      }
    {
      std::lock_guard<std::mutex> lock(screensLock);
      figures.workers = workers;
      figures.candidates = total;
    }
    if (stopped && call.sessionGone()) {
      hitCount = n;
      return ErrNoSession;
    }
    call.setStatus(std::to_string(n), stopped ? -1 : 100);
    call.finish();
    hitCount = n;
    session::SetMessage(session, "");
    return EngineOk;
  });
}

}  // namespace zt1::search
