/*
 * Works out relations between compounds from the canonical SMILES stored for them. The string
 * helpers parse a SMILES with RDKit, change or label its stereo and write it back as canonical
 * SMILES, so that the result can be looked up as plain text among the stored ones. DuplicatePairs
 * and IsomerGroups walk the SMILES in sorted order, where equal strings lie side by side;
 * StereoTriples instead looks up partners for each marked compound. Compounds flagged as deleted
 * are left out throughout, and results go to a pair list, to report lines or to both.
 */
#include "engine/lists/structure_lists.h"

#include <GraphMol/Chirality.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::lists {
namespace {

// An unreadable SMILES can show itself as a null molecule or as an exception; both become null
// here, so the callers need a single test.
std::unique_ptr<RDKit::RWMol> Parse(const std::string& smiles) {
  if (smiles.empty()) return nullptr;
  try {
    return std::unique_ptr<RDKit::RWMol>(RDKit::SmilesToMol(smiles));
  } catch (...) {
    return nullptr;
  }
}

std::string Label(int64_t id) { return "#" + std::to_string(id); }

}  // namespace

bool HasStereo(const std::string& smiles) {
  return smiles.find('@') != std::string::npos || smiles.find('/') != std::string::npos ||
         smiles.find('\\') != std::string::npos;
}

// Without stereo marks the text comes back unchanged and unparsed, so an unreadable SMILES gives
// an empty result only when it holds a mark.
std::string FlatSmiles(const std::string& smiles) {
  if (!HasStereo(smiles)) return smiles;
  auto m = Parse(smiles);
  if (!m) return {};
  RDKit::MolOps::removeStereochemistry(*m);
  return RDKit::MolToSmiles(*m);
}

// Double bond stereo is left as it is. A meso compound gives its own SMILES again, which
// StereoTriples relies on to tell that there is no separate mirror image.
std::string MirrorSmiles(const std::string& smiles) {
  auto m = Parse(smiles);
  if (!m) return {};
  for (RDKit::Atom* a : m->atoms()) a->invertChirality();
  return RDKit::MolToSmiles(*m);
}

// Atoms are numbered from 1, toolkit indices from 0: a double bond between indices 3 and 4 is
// written "4=5". An empty result means unreadable, as a readable molecule without labels gives a
// text of its own.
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
  // Writes the group collected so far; a SMILES held by a single compound has size 1 and gives no
  // line.
  auto flush = [&] {
    if (size > 1) line(members + "\t" + group);
  };
  bool full = false, stopped = false;
  while (!stopped && s.step()) {
    const int64_t id = s.integer(1);
    std::string smiles = s.text(0);
    // The query leaves out empty SMILES, so the first row differs from the empty start value and
    // opens a group.
    if (smiles != group) {
      flush();
      group = std::move(smiles);
      first = id;
      members = Label(id);
      size = 1;
      continue;
    }
    // A group counts once, on reaching its second member. Compounds 3, 7 and 9 with one SMILES
    // give one group and the pairs (3, 7) and (3, 9).
    if (++size == 2) ++groups;
    members += ", " + Label(id);
    // Reaching maxRows ends the pairs but not the pass: the report still gets the remaining
    // groups.
    if (static_cast<int32_t>(pairs.size()) < maxRows)
      pairs.push_back({static_cast<int32_t>(first), static_cast<int32_t>(id), 0});
    else
      full = true;
    if (tick && !tick()) stopped = true;
  }
  // The last group has no following row to trigger its line; after a stop this writes the members
  // seen up to then.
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
  // The lowest numbered live compound with this SMILES other than `self`, or 0. min() yields a row
  // even when nothing matches, with null in it, hence the isNull test.
  auto find = [&](const std::string& smiles, int64_t self) -> int32_t {
    if (smiles.empty()) return 0;
    by.bindText(1, smiles).bindInt(2, self);
    const int32_t id = by.step() && !by.isNull(0) ? static_cast<int32_t>(by.integer(0)) : 0;
    by.reset();
    return id;
  };
  // Each element of the bitmap stands for 16 compound numbers; numbers start at 1, so bit 0 is not
  // looked at.
  for (size_t n = 1; n < compounds.size() * 16 && static_cast<int32_t>(triples.size()) < maxRows; ++n) {
    if (!bitIsSet(compounds, n)) continue;
    own.bindInt(1, static_cast<int64_t>(n));
    const std::string smiles = own.step() && !own.isNull(0) ? own.text(0) : std::string();
    own.reset();
    // A SMILES with only double bond marks has no centre to invert and is passed over.
    if (smiles.find('@') == std::string::npos) continue;
    const std::string mirror = MirrorSmiles(smiles);
    // When the mirror image is the same SMILES, a lookup would find a duplicate of the compound
    // and report it as its enantiomer.
    const int32_t enantiomer = mirror != smiles ? find(mirror, static_cast<int64_t>(n)) : 0;
    // The flat form loses double bond marks as well, so a compound that keeps its E or Z mark does
    // not match here.
    const int32_t racemate = find(FlatSmiles(smiles), static_cast<int64_t>(n));
    if (!enantiomer && !racemate) continue;
    triples.push_back({static_cast<int32_t>(n), enantiomer, racemate});
  }
  return static_cast<int32_t>(triples.size());
}

int32_t IsomerGroups(store::Database& db, const LineSink& line) {
  // Only SMILES with stereo marks need the toolkit; a SMILES without any is
  // its own flat form.  A group is every compound whose flat form is that
  // of a compound with stereo.  What is held is one entry per distinct
  // SMILES with stereo marks; the members of a group, their names and
  // labels are read when the group is written.
  store::Connection& c = db.connection();
  std::map<std::string, std::vector<std::string>> groups;   // flat form: the SMILES with stereo
  {
    store::Statement s(c,
                       "SELECT s.canonical_smiles FROM structure s JOIN compound c ON c.id = s.compound_id "
                       "WHERE (instr(s.canonical_smiles, '@') OR instr(s.canonical_smiles, '/') OR "
                       "instr(s.canonical_smiles, '\\')) AND c.deleted = 0 "
                       "ORDER BY s.canonical_smiles");
    std::string last;
    while (s.step()) {
      const std::string_view smiles = s.blobView(0);
      // The same SMILES lies next to it in the index's order.
      if (!last.empty() && smiles == last) continue;
      // The view belongs to the current row, so the text is copied before the next step.
      last.assign(smiles.data(), smiles.size());
      const std::string flat = FlatSmiles(last);
      if (!flat.empty()) groups[flat].push_back(last);
    }
  }
  store::Statement members(c,
                           "SELECT s.compound_id FROM structure s JOIN compound c ON c.id = s.compound_id "
                           "WHERE s.canonical_smiles = ?1 AND c.deleted = 0");
  store::Statement firstName(c, "SELECT name FROM compound_name WHERE compound_id = ?1 AND position = 0");
  line("Groups of stereoisomers (the same structure apart from stereo):");
  int32_t n = 0;
  // The pointers lead to the map's keys and to the strings in its vectors; they hold because
  // `groups` is not changed from here on.
  std::vector<std::pair<int64_t, const std::string*>> group;   // by number, with its SMILES
  std::vector<std::string> labels;
  for (const auto& [flat, stereo] : groups) {
    group.clear();
    auto add = [&](const std::string& smiles) {
      members.bindText(1, smiles);
      while (members.step()) group.emplace_back(members.integer(0), &smiles);
      members.reset();
    };
    add(flat);
    for (const std::string& smiles : stereo) add(smiles);
    // Compounds are counted here: a single marked one with nothing else under its flat form is no
    // group.
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end());
    ++n;
    line(flat);
    // Each SMILES of the group is labelled once.
    labels.assign(stereo.size() + 1, std::string());
    for (const auto& [id, smiles] : group) {
      // The place in `labels`: 0 for the flat form, else 1 plus the position in `stereo`. With two
      // marked SMILES there are three places, and a pointer to the second gives 2.
      const size_t k = smiles == &flat ? 0 : 1 + static_cast<size_t>(smiles - stereo.data());
      if (labels[k].empty()) labels[k] = StereoLabels(*smiles);
      firstName.bindInt(1, id);
      const std::string name = firstName.step() ? firstName.text(0) : std::string();
      firstName.reset();
      line("\t" + Label(id) + "\t" + name + "\t" + labels[k]);
    }
  }
  if (n == 0) line("no stereoisomers found");
  return n;
}

}  // namespace zt1::lists
