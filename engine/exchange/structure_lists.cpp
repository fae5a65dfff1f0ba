#include "engine/exchange/structure_lists.h"

#include <GraphMol/Chirality.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::exchange {
namespace {

std::unique_ptr<RDKit::RWMol> Parse(const std::string& smiles) {
  if (smiles.empty()) return nullptr;
  try {
    return std::unique_ptr<RDKit::RWMol>(RDKit::SmilesToMol(smiles));
  } catch (...) {
    return nullptr;
  }
}

std::string Label(int64_t id) { return "#" + std::to_string(id); }

struct Row {
  int64_t id = 0;
  std::string smiles, name;
  int64_t cas = 0;
};

// Positions of rows by compound number: a table when the numbers are dense
// enough, else a hash.
class Positions {
 public:
  Positions(int64_t maxId, size_t rows)
      : dense_(maxId >= 0 && static_cast<uint64_t>(maxId) <= 4 * static_cast<uint64_t>(rows) + 4096) {
    if (dense_) slots_.assign(static_cast<size_t>(maxId) + 1, -1);
    else map_.reserve(rows);
  }
  void set(int64_t id, int32_t position) {
    if (!dense_) map_[id] = position;
    else if (id >= 0 && static_cast<size_t>(id) < slots_.size()) slots_[static_cast<size_t>(id)] = position;
  }
  int32_t get(int64_t id) const {
    if (dense_) return id >= 0 && static_cast<size_t>(id) < slots_.size() ? slots_[static_cast<size_t>(id)] : -1;
    const auto it = map_.find(id);
    return it == map_.end() ? -1 : it->second;
  }

 private:
  bool dense_;
  std::vector<int32_t> slots_;
  std::unordered_map<int64_t, int32_t> map_;
};

// The live compounds with a canonical SMILES.  The SMILES come from their
// index, not from the structure rows, which carry the MOL block, the pickle
// and the fingerprint; the compounds and their first names are read in
// passes of their own and matched by number.
struct LiveRows {
  std::vector<Row> rows;            // in the index's order: by SMILES, then by number
  std::vector<int32_t> byNumber;    // the live ones among them, by number
};

LiveRows LiveStructures(store::Connection& c) {
  LiveRows live;
  std::vector<Row>& rows = live.rows;
  // The highest number bounds the count when the numbers are dense.
  const int64_t highest = c.queryInt("SELECT COALESCE(max(compound_id), 0) FROM structure");
  if (highest > 0 && highest < (int64_t{1} << 24)) rows.reserve(static_cast<size_t>(highest));
  int64_t maxId = 0;
  {
    store::Statement s(c,
                       "SELECT compound_id, canonical_smiles FROM structure "
                       "WHERE canonical_smiles IS NOT NULL AND canonical_smiles <> ''");
    while (s.step()) {
      Row& r = rows.emplace_back();
      r.id = s.integer(0);
      r.smiles = s.text(1);
      maxId = std::max(maxId, r.id);
    }
  }
  if (rows.empty()) return live;
  Positions at(maxId, rows.size());
  for (size_t i = 0; i < rows.size(); ++i) at.set(rows[i].id, static_cast<int32_t>(i));
  live.byNumber.reserve(rows.size());
  {
    store::Statement s(c, "SELECT id, COALESCE(cas_no, 0) FROM compound WHERE deleted = 0 ORDER BY id");
    while (s.step()) {
      const int32_t i = at.get(s.integer(0));
      if (i < 0) continue;
      rows[static_cast<size_t>(i)].cas = s.integer(1);
      live.byNumber.push_back(i);
    }
  }
  store::Statement s(c, "SELECT compound_id, name FROM compound_name WHERE position = 0");
  while (s.step()) {
    const int32_t i = at.get(s.integer(0));
    if (i >= 0) rows[static_cast<size_t>(i)].name = s.text(1);
  }
  return live;
}

std::string Cas(int64_t n) {
  if (n <= 0) return "-";
  const std::string d = std::to_string(n);
  if (d.size() < 4) return d;
  return d.substr(0, d.size() - 3) + "-" + d.substr(d.size() - 3, 2) + "-" + d.substr(d.size() - 1);
}

}  // namespace

bool HasStereo(const std::string& smiles) {
  return smiles.find('@') != std::string::npos || smiles.find('/') != std::string::npos ||
         smiles.find('\\') != std::string::npos;
}

std::string FlatSmiles(const std::string& smiles) {
  if (!HasStereo(smiles)) return smiles;
  auto m = Parse(smiles);
  if (!m) return {};
  RDKit::MolOps::removeStereochemistry(*m);
  return RDKit::MolToSmiles(*m);
}

std::string MirrorSmiles(const std::string& smiles) {
  auto m = Parse(smiles);
  if (!m) return {};
  for (RDKit::Atom* a : m->atoms()) a->invertChirality();
  return RDKit::MolToSmiles(*m);
}

std::string StereoLabels(const std::string& smiles) {
  auto m = Parse(smiles);
  if (!m) return {};
  RDKit::MolOps::assignStereochemistry(*m, true, true);
  std::string out;
  for (const RDKit::Atom* a : m->atoms()) {
    std::string code;
    if (a->getPropIfPresent(RDKit::common_properties::_CIPCode, code))
      out += (out.empty() ? "" : ", ") + std::to_string(a->getIdx() + 1) + " " + code;
  }
  for (const RDKit::Bond* b : m->bonds()) {
    const char* code = b->getStereo() == RDKit::Bond::STEREOE   ? "E"
                       : b->getStereo() == RDKit::Bond::STEREOZ ? "Z"
                                                                : nullptr;
    if (code)
      out += (out.empty() ? "" : ", ") + std::to_string(b->getBeginAtomIdx() + 1) + "=" +
             std::to_string(b->getEndAtomIdx() + 1) + " " + code;
  }
  return out.empty() ? std::string("no defined stereo") : out;
}

int32_t DuplicatePairs(store::Database& db, PairList& pairs, int32_t maxRows, const LineSink& line,
                       const Tick& tick) {
  pairs.clear();
  // One pass over the SMILES index, which gives the live compounds in
  // SMILES order and, within one SMILES, by number; a run of two or more is
  // a group.
  store::Statement s(db.connection(),
                     "SELECT s.canonical_smiles, s.compound_id FROM structure s JOIN compound c ON c.id = s.compound_id "
                     "WHERE c.deleted = 0 AND s.canonical_smiles <> '' ORDER BY s.canonical_smiles, s.compound_id");
  line("Compounds with the same structure (canonical SMILES with stereo):");
  std::string group;
  int64_t first = 0, groups = 0, size = 0;
  std::string members;
  auto flush = [&] {
    if (size > 1) line(members + "\t" + group);
  };
  bool full = false, stopped = false;
  while (!stopped && s.step()) {
    const int64_t id = s.integer(1);
    std::string smiles = s.text(0);
    if (smiles != group) {
      flush();
      group = std::move(smiles);
      first = id;
      members = Label(id);
      size = 1;
      continue;
    }
    if (++size == 2) ++groups;
    members += ", " + Label(id);
    if (static_cast<int32_t>(pairs.size()) < maxRows)
      pairs.push_back({static_cast<int32_t>(first), static_cast<int32_t>(id), 0});
    else
      full = true;
    if (tick && !tick()) stopped = true;
  }
  flush();
  if (groups == 0) line("no duplicate structures found");
  else line(std::to_string(groups) + " groups, " + std::to_string(pairs.size()) + " pairs");
  if (full) line("The list stops at " + std::to_string(maxRows) + " pairs");
  return static_cast<int32_t>(pairs.size());
}

int32_t StereoTriples(store::Database& db, const HitBitmap& compounds, PairList& triples, int32_t maxRows) {
  triples.clear();
  store::Connection& c = db.connection();
  store::Statement own(c,
                       "SELECT s.canonical_smiles FROM structure s JOIN compound c ON c.id = s.compound_id "
                       "WHERE c.id = ?1 AND c.deleted = 0");
  store::Statement by(c,
                      "SELECT min(c.id) FROM structure s JOIN compound c ON c.id = s.compound_id "
                      "WHERE s.canonical_smiles = ?1 AND c.deleted = 0 AND c.id <> ?2");
  auto find = [&](const std::string& smiles, int64_t self) -> int32_t {
    if (smiles.empty()) return 0;
    by.bindText(1, smiles).bindInt(2, self);
    const int32_t id = by.step() && !by.isNull(0) ? static_cast<int32_t>(by.integer(0)) : 0;
    by.reset();
    return id;
  };
  for (size_t n = 1; n < compounds.size() * 16 && static_cast<int32_t>(triples.size()) < maxRows; ++n) {
    if (!bitIsSet(compounds, n)) continue;
    own.bindInt(1, static_cast<int64_t>(n));
    const std::string smiles = own.step() && !own.isNull(0) ? own.text(0) : std::string();
    own.reset();
    if (smiles.find('@') == std::string::npos) continue;
    const std::string mirror = MirrorSmiles(smiles);
    const int32_t enantiomer = mirror != smiles ? find(mirror, static_cast<int64_t>(n)) : 0;
    const int32_t racemate = find(FlatSmiles(smiles), static_cast<int64_t>(n));
    if (!enantiomer && !racemate) continue;
    triples.push_back({static_cast<int32_t>(n), enantiomer, racemate});
  }
  return static_cast<int32_t>(triples.size());
}

int32_t IsomerGroups(store::Database& db, const LineSink& line) {
  // Only SMILES with stereo marks need the toolkit; a SMILES without any is
  // its own flat form.  A group is every compound whose flat form is that
  // of a compound with stereo.
  LiveRows live = LiveStructures(db.connection());
  std::vector<Row>& rows = live.rows;
  std::vector<std::string> flats(rows.size());
  std::unordered_map<std::string, bool> stereo;
  for (const int32_t i : live.byNumber) {
    const Row& r = rows[static_cast<size_t>(i)];
    if (!HasStereo(r.smiles)) continue;
    // The same SMILES lies next to it in the index's order.
    if (i > 0 && rows[static_cast<size_t>(i) - 1].smiles == r.smiles && !flats[static_cast<size_t>(i) - 1].empty())
      flats[static_cast<size_t>(i)] = flats[static_cast<size_t>(i) - 1];
    else
      flats[static_cast<size_t>(i)] = FlatSmiles(r.smiles);
    if (!flats[static_cast<size_t>(i)].empty()) stereo[flats[static_cast<size_t>(i)]] = true;
  }
  std::map<std::string, std::vector<const Row*>> groups;
  for (const int32_t i : live.byNumber) {
    const Row& r = rows[static_cast<size_t>(i)];
    const std::string& flat = HasStereo(r.smiles) ? flats[static_cast<size_t>(i)] : r.smiles;
    if (flat.empty() || !stereo.count(flat)) continue;
    groups[flat].push_back(&r);
  }
  line("Groups of stereoisomers (the same structure apart from stereo):");
  int32_t n = 0;
  std::unordered_map<std::string, std::string> labels;
  for (const auto& [flat, members] : groups) {
    if (members.size() < 2) continue;
    ++n;
    line(flat);
    for (const Row* r : members) {
      auto [it, added] = labels.try_emplace(r->smiles);
      if (added) it->second = StereoLabels(r->smiles);
      line("\t" + Label(r->id) + "\t" + r->name + "\t" + it->second);
    }
  }
  if (n == 0) line("no stereoisomers found");
  return n;
}

int64_t CompareByStructure(store::Database& main, store::Database& other, bool full, const LineSink& line,
                           const Tick& tick) {
  // The two files are read at the same time, each on its own connection.
  auto reading = std::async(std::launch::async, [&other] { return LiveStructures(other.connection()); });
  const LiveRows ours = LiveStructures(main.connection());
  const LiveRows templateRows = reading.get();
  // The template's live compound with the lowest number stands for its
  // structure.
  std::unordered_map<std::string_view, const Row*> theirs;
  theirs.reserve(templateRows.byNumber.size());
  for (const int32_t i : templateRows.byNumber) {
    const Row& r = templateRows.rows[static_cast<size_t>(i)];
    theirs.try_emplace(r.smiles, &r);
  }
  const store::Counts a = main.counts(), b = other.counts();
  line("Main database: " + main.file().string());
  line("\t" + std::to_string(a.compounds) + " compounds, " + std::to_string(a.properties) + " properties, " +
       std::to_string(a.references) + " references");
  line("Template database: " + other.file().string());
  line("\t" + std::to_string(b.compounds) + " compounds, " + std::to_string(b.properties) + " properties, " +
       std::to_string(b.references) + " references");
  int64_t inBoth = 0, onlyHere = 0, differ = 0;
  std::vector<std::string> missing, different;
  for (const int32_t i : ours.byNumber) {
    const Row& r = ours.rows[static_cast<size_t>(i)];
    const auto it = theirs.find(r.smiles);
    if (it == theirs.end()) {
      ++onlyHere;
      if (full) missing.push_back("\t" + Label(r.id) + "\t" + r.name);
    } else {
      ++inBoth;
      const Row& t = *it->second;
      const bool names = r.name != t.name, numbers = r.cas != t.cas;
      if (names || numbers) {
        ++differ;
        if (full) {
          // One line, built in place: the list may hold every compound.
          std::string& l = different.emplace_back();
          l.reserve(64 + r.name.size() + t.name.size());
          l.append("\t#").append(std::to_string(r.id)).append(" = template #").append(std::to_string(t.id));
          l += '\t';
          if (names) l.append("name '").append(r.name).append("' / '").append(t.name).append("'");
          if (numbers) l.append(names ? "; " : "").append("CAS-RN ").append(Cas(r.cas)).append(" / ").append(Cas(t.cas));
        }
      }
    }
    if (tick && !tick()) break;
  }
  line(std::to_string(inBoth) + " compounds of the main database are in the template (by structure)");
  line(std::to_string(onlyHere) + " compounds of the main database are not in the template");
  if (full && !missing.empty()) {
    line("Not in the template:");
    for (const std::string& l : missing) line(l);
  }
  line(std::to_string(differ) + " matched compounds differ in names or CAS-RN");
  if (full && !different.empty()) {
    line("Differences (main / template):");
    for (const std::string& l : different) line(l);
  }
  if (onlyHere == 0 && differ == 0) line("no differences found");
  return onlyHere + differ;
}

}  // namespace zt1::exchange
