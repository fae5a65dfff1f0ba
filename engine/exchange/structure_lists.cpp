#include "engine/exchange/structure_lists.h"

#include <GraphMol/Chirality.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <map>
#include <memory>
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

std::vector<Row> LiveStructures(store::Connection& c) {
  std::vector<Row> out;
  store::Statement s(c,
                     "SELECT c.id, s.canonical_smiles, COALESCE(n.name, ''), COALESCE(c.cas_no, 0) "
                     "FROM compound c JOIN structure s ON s.compound_id = c.id "
                     "LEFT JOIN compound_name n ON n.compound_id = c.id AND n.position = 0 "
                     "WHERE c.deleted = 0 AND s.canonical_smiles IS NOT NULL AND s.canonical_smiles <> '' "
                     "ORDER BY c.id");
  while (s.step()) out.push_back({s.integer(0), s.text(1), s.text(2), s.integer(3)});
  return out;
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
  store::Statement s(db.connection(),
                     "SELECT s.canonical_smiles, c.id FROM structure s JOIN compound c ON c.id = s.compound_id "
                     "WHERE c.deleted = 0 AND s.canonical_smiles IN (SELECT s2.canonical_smiles FROM structure s2 "
                     "JOIN compound c2 ON c2.id = s2.compound_id WHERE c2.deleted = 0 AND s2.canonical_smiles <> '' "
                     "GROUP BY s2.canonical_smiles HAVING count(*) > 1) ORDER BY s.canonical_smiles, c.id");
  line("Compounds with the same structure (canonical SMILES with stereo):");
  std::string group;
  int64_t first = 0, groups = 0;
  std::string members;
  auto flush = [&] {
    if (!group.empty()) line(members + "\t" + group);
  };
  bool full = false;
  while (s.step()) {
    const std::string smiles = s.text(0);
    const int64_t id = s.integer(1);
    if (smiles != group) {
      flush();
      group = smiles;
      first = id;
      members = Label(id);
      ++groups;
      continue;
    }
    members += ", " + Label(id);
    if (static_cast<int32_t>(pairs.size()) < maxRows)
      pairs.push_back({static_cast<int32_t>(first), static_cast<int32_t>(id), 0});
    else
      full = true;
    if (tick && !tick()) break;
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
  std::map<std::string, std::vector<Row>> groups;
  std::unordered_map<std::string, bool> stereo;
  for (Row& r : LiveStructures(db.connection())) {
    const std::string flat = FlatSmiles(r.smiles);
    if (flat.empty()) continue;
    if (HasStereo(r.smiles)) stereo[flat] = true;
    groups[flat].push_back(std::move(r));
  }
  line("Groups of stereoisomers (the same structure apart from stereo):");
  int32_t n = 0;
  for (const auto& [flat, rows] : groups) {
    if (rows.size() < 2 || !stereo.count(flat)) continue;
    ++n;
    line(flat);
    for (const Row& r : rows) line("\t" + Label(r.id) + "\t" + r.name + "\t" + StereoLabels(r.smiles));
  }
  if (n == 0) line("no stereoisomers found");
  return n;
}

int64_t CompareByStructure(store::Database& main, store::Database& other, bool full, const LineSink& line,
                           const Tick& tick) {
  std::unordered_map<std::string, Row> theirs;
  const std::vector<Row> templateRows = LiveStructures(other.connection());
  for (const Row& r : templateRows) theirs.emplace(r.smiles, r);
  const std::vector<Row> ours = LiveStructures(main.connection());
  const store::Counts a = main.counts(), b = other.counts();
  line("Main database: " + main.file().string());
  line("\t" + std::to_string(a.compounds) + " compounds, " + std::to_string(a.properties) + " properties, " +
       std::to_string(a.references) + " references");
  line("Template database: " + other.file().string());
  line("\t" + std::to_string(b.compounds) + " compounds, " + std::to_string(b.properties) + " properties, " +
       std::to_string(b.references) + " references");
  int64_t inBoth = 0, onlyHere = 0, differ = 0;
  std::vector<std::string> missing, different;
  for (const Row& r : ours) {
    const auto it = theirs.find(r.smiles);
    if (it == theirs.end()) {
      ++onlyHere;
      if (full) missing.push_back("\t" + Label(r.id) + "\t" + r.name);
    } else {
      ++inBoth;
      const Row& t = it->second;
      std::string why;
      if (r.name != t.name) why += "name '" + r.name + "' / '" + t.name + "'";
      if (r.cas != t.cas) why += std::string(why.empty() ? "" : "; ") + "CAS-RN " + Cas(r.cas) + " / " + Cas(t.cas);
      if (!why.empty()) {
        ++differ;
        if (full) different.push_back("\t" + Label(r.id) + " = template " + Label(t.id) + "\t" + why);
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
