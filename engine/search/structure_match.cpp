#include "engine/search/structure_query.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/MolPickler.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <atomic>
#include <bit>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_cleanup.h"
#include "engine/search/pickle_reader.h"
#include "engine/search/structure_query_impl.h"

namespace zt1::search {

std::atomic<bool> StructureQuery::toolkitOnly{false};

namespace {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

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
