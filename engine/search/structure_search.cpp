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
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/api/call_guard.h"
#include "engine/draw/drawing.h"
#include "engine/exchange/mol_chem.h"
#include "engine/search/bits.h"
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
  // and rings.
  RWMol shape;
  for (int i = 0; i < n; ++i) {
    if (merged[i]) continue;
    auto* a = new Atom(z[i]);
    a->setNoImplicit(z[i] == 0);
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

bool StructureQuery::matches(const std::string& pickle, const std::string& molblock) const {
  try {
    std::unique_ptr<RDKit::ROMol> mol;
    if (!pickle.empty()) {
      mol = std::make_unique<RDKit::ROMol>();
      RDKit::MolPickler::molFromPickle(pickle, *mol);
    } else if (!molblock.empty()) {
      mol.reset(RDKit::MolBlockToMol(molblock, true, false, false));
      if (!mol) mol.reset(RDKit::MolBlockToMol(molblock, false, false, false));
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

// The fingerprints, counts and pickles of every live compound of one
// database, kept current by the file's change counter.
struct Screen {
  store::FileIdentity identity;
  std::filesystem::path file;
  store::Connection watch;   // its own connection: sees every commit of others
  int64_t dataVersion = -1;
  std::vector<int32_t> ids;
  std::vector<uint64_t> words;   // ScreenWords per compound
  std::vector<uint8_t> hasPrint;
  std::vector<int32_t> heavy;
  std::vector<std::string> pickles, molblocks;
  size_t bytes = 0;
};

std::mutex screensLock;
std::map<int32_t, std::shared_ptr<Screen>> screens;   // by session
ScreenFigures figures;

// One stretch of compound numbers of the screen, read on its own connection.
struct ScreenPart {
  std::vector<int32_t> ids;
  std::vector<uint64_t> words;
  std::vector<uint8_t> hasPrint;
  std::vector<int32_t> heavy;
  std::vector<std::string> pickles, molblocks;
  size_t bytes = 0;
  bool failed = false;
};

// Deleted compounds are left out by their tombstones, sorted, so that the
// stretch reads the structures alone.
void LoadPart(store::Connection& c, int64_t from, int64_t to, const std::vector<int64_t>& tombstones,
              ScreenPart& p) {
  store::Statement st(c,
                      "SELECT compound_id, fingerprint, pickle, heavy_atoms, "
                      "CASE WHEN pickle IS NULL THEN molblock END "
                      "FROM structure WHERE compound_id BETWEEN ?1 AND ?2 ORDER BY compound_id");
  st.bindInt(1, from).bindInt(2, to);
  const size_t expected = to >= from && to - from < (int64_t{1} << 24) ? static_cast<size_t>(to - from + 1) : 0;
  p.ids.reserve(expected);
  p.words.reserve(expected * ScreenWords);
  p.hasPrint.reserve(expected);
  p.heavy.reserve(expected);
  p.pickles.reserve(expected);
  p.molblocks.reserve(expected);
  while (st.step()) {
    const int64_t id = st.integer(0);
    if (std::binary_search(tombstones.begin(), tombstones.end(), id)) continue;
    p.ids.push_back(static_cast<int32_t>(id));
    const std::string_view fp = st.blobView(1);
    const size_t at = p.words.size();
    p.words.resize(at + ScreenWords, 0);
    const bool has = fp.size() == ScreenWords * 8;
    if (has) std::memcpy(&p.words[at], fp.data(), fp.size());
    p.hasPrint.push_back(has ? 1 : 0);
    p.heavy.push_back(st.isNull(3) ? -1 : static_cast<int32_t>(st.integer(3)));
    p.pickles.emplace_back(st.blobView(2));
    p.molblocks.push_back(st.isNull(4) ? std::string() : st.text(4));
    p.bytes += p.pickles.back().size() + p.molblocks.back().size();
  }
}

// Reads the screen in stretches of compound numbers, one per core, each on
// its own read connection; a stretch that cannot be read on its own is read
// again on the watching connection.
void Load(Screen& s) {
  const auto t0 = std::chrono::steady_clock::now();
  const int64_t last = s.watch.queryInt("SELECT coalesce(max(compound_id), 0) FROM structure");
  const std::vector<int64_t> tombstones = Tombstones(s.watch, RecordKind::Compound);
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned n = last < 20000 ? 1 : std::min<unsigned>(cores, 16);
  std::vector<ScreenPart> parts(n);
  auto bounds = [&](unsigned k) { return std::pair<int64_t, int64_t>{last * k / n + 1, last * (k + 1) / n}; };
  {
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < n; ++k)
      threads.emplace_back([&, k] {
        try {
          store::Connection c = store::Connection::Open(s.file, store::Connection::Mode::ReadOnly);
          LoadPart(c, bounds(k).first, bounds(k).second, tombstones, parts[k]);
        } catch (...) {
          parts[k] = ScreenPart();
          parts[k].failed = true;
        }
      });
    LoadPart(s.watch, bounds(0).first, n == 1 ? INT64_MAX : bounds(0).second, tombstones, parts[0]);
    for (std::thread& t : threads) t.join();
  }
  for (unsigned k = 1; k < n; ++k)
    if (parts[k].failed) {
      parts[k] = ScreenPart();
      LoadPart(s.watch, bounds(k).first, bounds(k).second, tombstones, parts[k]);
    }
  size_t total = 0;
  for (const ScreenPart& p : parts) total += p.ids.size();
  s.ids.clear();
  s.words.clear();
  s.hasPrint.clear();
  s.heavy.clear();
  s.pickles.clear();
  s.molblocks.clear();
  s.ids.reserve(total);
  s.words.reserve(total * ScreenWords);
  s.hasPrint.reserve(total);
  s.heavy.reserve(total);
  s.pickles.reserve(total);
  s.molblocks.reserve(total);
  s.bytes = 0;
  for (ScreenPart& p : parts) {
    s.ids.insert(s.ids.end(), p.ids.begin(), p.ids.end());
    s.words.insert(s.words.end(), p.words.begin(), p.words.end());
    s.hasPrint.insert(s.hasPrint.end(), p.hasPrint.begin(), p.hasPrint.end());
    s.heavy.insert(s.heavy.end(), p.heavy.begin(), p.heavy.end());
    std::move(p.pickles.begin(), p.pickles.end(), std::back_inserter(s.pickles));
    std::move(p.molblocks.begin(), p.molblocks.end(), std::back_inserter(s.molblocks));
    s.bytes += p.bytes;
    p = ScreenPart();
  }
  s.bytes += s.words.size() * 8 + s.ids.size() * (4 + 1 + 4 + 2 * sizeof(std::string));
  figures.compounds = s.ids.size();
  figures.bytes = s.bytes;
  figures.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The screen of the session's database, loaded or brought up to date.
std::shared_ptr<Screen> ScreenOf(int32_t session, store::Database& db) {
  std::lock_guard<std::mutex> lock(screensLock);
  auto& held = screens[session];
  if (!held || !(held->identity == db.identity()) || held->file != db.file()) {
    held = std::make_shared<Screen>();
    held->identity = db.identity();
    held->file = db.file();
    held->watch = store::Connection::Open(db.file(), store::Connection::Mode::ReadOnly);
  }
  const int64_t version = held->watch.queryInt("PRAGMA data_version");
  // The session's own commits: its connection's change count.
  if (version != held->dataVersion || held->ids.empty()) {
    Load(*held);
    held->dataVersion = version;
  }
  return held;
}

}  // namespace

ScreenFigures LastScreenFigures() {
  std::lock_guard<std::mutex> lock(screensLock);
  return figures;
}

void DropScreens() {
  std::lock_guard<std::mutex> lock(screensLock);
  screens.clear();
}

int32_t StructureSearch(int32_t& hitCount, HitBitmap& hits, int32_t flags, int32_t session) {
  hitCount = 0;
  ZeroBits(hits);
  return api::Guarded(session, ErrFailed, [&]() -> int32_t {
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
    exchange::WarmUpChemistry();
    auto query = StructureQuery::FromDrawing(drawing, flags, reason);
    if (!query) {
      call.finish();
      session::SetMessage(session, reason);
      return EngineOk;
    }
    store::Database& db = *session::FindSession(session)->database;
    std::shared_ptr<Screen> screen = ScreenOf(session, db);
    // The screen, in stretches on every core, joined in compound order.
    const uint64_t* qs = query->screen();
    const size_t count = screen->ids.size();
    const unsigned screenCores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned stretches = count < 20000 ? 1u : std::min(screenCores, 16u);
    std::vector<std::vector<uint32_t>> passed(stretches);
    auto pass = [&](unsigned part) {
      const size_t from = count * part / stretches, to = count * (part + 1) / stretches;
      std::vector<uint32_t>& out = passed[part];
      for (size_t k = from; k < to; ++k) {
        if (query->exact() && screen->heavy[k] >= 0 && screen->heavy[k] != query->heavyAtoms()) continue;
        if (screen->hasPrint[k]) {
          const uint64_t* w = &screen->words[k * ScreenWords];
          bool all = true;
          for (size_t j = 0; j < ScreenWords && all; ++j) all = (w[j] & qs[j]) == qs[j];
          if (!all) continue;
        }
        out.push_back(static_cast<uint32_t>(k));
      }
    };
    {
      std::vector<std::thread> screening;
      for (unsigned part = 1; part < stretches; ++part) screening.emplace_back(pass, part);
      pass(0);
      for (std::thread& t : screening) t.join();
    }
    std::vector<uint32_t> candidates;
    size_t passedCount = 0;
    for (const auto& part : passed) passedCount += part.size();
    candidates.reserve(passedCount);
    for (const auto& part : passed) candidates.insert(candidates.end(), part.begin(), part.end());
    // The matching, one worker per core.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = static_cast<unsigned>(std::min<size_t>(cores, std::max<size_t>(1, candidates.size() / 64)));
    std::atomic<size_t> next{0}, done{0};
    std::atomic<int32_t> found{0};
    std::atomic<bool> stop{false};
    std::vector<uint8_t> matched(candidates.size(), 0);
    constexpr size_t Chunk = 32;
    // One chunk of candidates; false once none is left or Stop was asked.
    auto chunk = [&]() -> bool {
      if (stop.load(std::memory_order_relaxed)) return false;
      const size_t from = next.fetch_add(Chunk);
      if (from >= candidates.size()) return false;
      const size_t to = std::min(candidates.size(), from + Chunk);
      for (size_t c = from; c < to; ++c) {
        if (stop.load(std::memory_order_relaxed)) return false;
        const uint32_t k = candidates[c];
        if (query->matches(screen->pickles[k], screen->molblocks[k])) {
          matched[c] = 1;
          found.fetch_add(1, std::memory_order_relaxed);
        }
        done.fetch_add(1, std::memory_order_relaxed);
      }
      return true;
    };
    auto work = [&] {
      while (chunk()) {
      }
    };
    std::vector<std::thread> threads;
    bool stopped = false;
    // The window's turn after the screen, before the matching begins.
    if (!call.tick()) {
      stopped = true;
    } else if (workers > 1) {
      for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    }
    if (stopped) {
    } else if (workers <= 1) {
      // Alone: the window's turns between compounds.
      for (size_t c = 0; c < candidates.size(); ++c) {
        if (query->matches(screen->pickles[candidates[c]], screen->molblocks[candidates[c]])) {
          matched[c] = 1;
          ++found;
        }
        done.store(c + 1);
        if (call.due()) {
          call.setStatus(std::to_string(found.load()), static_cast<int32_t>(100 * (c + 1) / candidates.size()));
          if (!call.tick()) {
            stopped = true;
            break;
          }
        }
      }
    } else {
      // The window's turns while the workers match, this thread matching
      // a chunk of its own between them.
      for (;;) {
        const size_t d = done.load();
        call.setStatus(std::to_string(found.load()), static_cast<int32_t>(100 * d / candidates.size()));
        if (!call.tick()) {
          stopped = true;
          stop = true;
          break;
        }
        if (d >= candidates.size()) break;
        if (next.load() >= candidates.size()) {
          for (std::thread& t : threads) t.join();
          threads.clear();
          break;
        }
        chunk();
      }
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    int32_t n = 0;
    for (size_t c = 0; c < candidates.size(); ++c)
      if (matched[c]) {
        PutBit(hits, static_cast<size_t>(screen->ids[candidates[c]]));
        ++n;
      }
    {
      std::lock_guard<std::mutex> lock(screensLock);
      figures.workers = workers;
      figures.candidates = candidates.size();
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
