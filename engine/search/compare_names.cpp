// The comparison of compounds by their names: candidates whose names hold
// the search pattern's parts, the names they turn into, and the compounds
// that hold those names.
#include "engine/search/compare.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "engine/search/compare_internal.h"
#include "engine/search/id_search.h"
#include "engine/search/name_search.h"
#include "engine/search/query_text.h"
#include "engine/store/fold.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"
#include "engine/text/utf8.h"

namespace zt1::search {
namespace {

constexpr size_t TrigramCharacters = 3;
// Candidates whose names are looked up together.
constexpr size_t LookUpBatch = 2048;
// Below this many names to look up, each is looked up on its own.
constexpr int64_t FewNames = 64;
// Names of the other side read per name to look up, at most, when they are
// read all at once instead of looked up one by one: reading a name from the
// trigram index costs a fraction of one look-up on the folded names.
constexpr int64_t PartnerRowsPerName = 4;

std::string Folded(const std::string& boundary) {
  std::string_view text(boundary);
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  return store::FoldUtf8(text::FromBoundary(std::string(text)));
}

// A full-text query for the names that hold every part: the trigrams that
// cover each part, every third one and the last, all required.  That is
// more than the names holding the parts themselves (the trigrams may stand
// apart), which the callers check in full; it merges far fewer posting
// lists than the parts as phrases do.
std::string CoveringTrigrams(const std::vector<std::string_view>& parts) {
  std::vector<std::string_view> trigrams;
  for (const std::string_view part : parts) {
    std::vector<size_t> starts;   // byte offsets of the characters
    for (size_t i = 0; i < part.size(); ++i)
      if ((static_cast<unsigned char>(part[i]) & 0xC0) != 0x80) starts.push_back(i);
    if (starts.size() < TrigramCharacters) continue;
    starts.push_back(part.size());
    const size_t lastStart = starts.size() - 1 - TrigramCharacters;
    for (size_t k = 0;; k = std::min(k + TrigramCharacters, lastStart)) {
      trigrams.push_back(part.substr(starts[k], starts[k + TrigramCharacters] - starts[k]));
      if (k == lastStart) break;
    }
  }
  std::sort(trigrams.begin(), trigrams.end());
  trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
  std::string match;
  for (const std::string_view t : trigrams) {
    if (!match.empty()) match += " AND ";
    match += Phrase(t);
  }
  return match;
}

// The parts that pick the candidates: long ones through the trigram index,
// short ones through instr().
void SplitParts(const NamePattern& p, std::vector<const std::string*>& longParts,
                std::vector<const std::string*>& shortParts) {
  for (const std::string* part : {&p.searchHead, &p.searchTail}) {
    if (part->empty()) continue;
    (text::Utf8Characters(*part) >= TrigramCharacters ? longParts : shortParts).push_back(part);
  }
}

// The parts that every partner name holds: the compare head and tail,
// trimmed as the turned names are, if long enough for the trigram index.
std::string PartnerMatch(const NamePattern& p) {
  return CoveringTrigrams({text::TrimView(p.compareHead), text::TrimView(p.compareTail)});
}

// Folded names with the compounds that hold them, read once and then looked
// up by hashing: open addressing over the rows, the rows of one name
// chained.
class PartnerTable {
 public:
  void add(std::string_view name, int32_t compound) {
    spans_.emplace_back(text_.size(), name.size());
    text_ += name;
    compounds_.push_back(compound);
  }
  void index() {
    size_t size = 16;
    while (size < 2 * spans_.size()) size *= 2;
    slots_.assign(size, None);
    next_.assign(spans_.size(), None);
    for (uint32_t row = 0; row < spans_.size(); ++row) {
      uint32_t& slot = find(name(row));
      if (slot != None) next_[row] = slot;
      slot = row;
    }
  }
  // Appends the compounds holding `name`, ascending.
  void holders(std::string_view name, std::vector<int32_t>& out) {
    const size_t from = out.size();
    for (uint32_t row = find(name); row != None; row = next_[row]) out.push_back(compounds_[row]);
    std::sort(out.begin() + static_cast<ptrdiff_t>(from), out.end());
  }
  size_t rows() const { return spans_.size(); }
  void clear() { *this = PartnerTable(); }

 private:
  static constexpr uint32_t None = UINT32_MAX;
  std::string_view name(uint32_t row) const {
    return std::string_view(text_).substr(spans_[row].first, spans_[row].second);
  }
  // The slot that holds the last row of `name`, or the empty slot where it
  // belongs.
  uint32_t& find(std::string_view name) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = std::hash<std::string_view>{}(name) & mask;; at = (at + 1) & mask)
      if (slots_[at] == None || this->name(slots_[at]) == name) return slots_[at];
  }

  std::string text_;
  std::vector<std::pair<size_t, size_t>> spans_;
  std::vector<int32_t> compounds_;
  std::vector<uint32_t> slots_, next_;
};

}  // namespace

const char* const NamePartnerSql = "SELECT compound_id FROM compound_name WHERE name_fold = ?1";

// Every name, for patterns whose parts are all too short for the trigram
// index: one pass picks both the candidates and the other side's names.
const char* const EveryNameSql = "SELECT compound_id, position, name_fold FROM compound_name";

const char* const PartnerNamesSql =
    "SELECT n.compound_id, n.name_fold FROM compound_name_fts f "
    "CROSS JOIN compound_name n ON n.name_id = f.rowid WHERE compound_name_fts MATCH ?1 LIMIT ?2";

std::string NameCandidateSql(const NamePattern& p) {
  std::vector<const std::string*> longParts, shortParts;
  SplitParts(p, longParts, shortParts);
  if (!longParts.empty())
    return "SELECT n.compound_id, n.position, n.name_fold FROM compound_name_fts f "
           "CROSS JOIN compound_name n ON n.name_id = f.rowid WHERE compound_name_fts MATCH ?1";
  std::string sql = "SELECT n.compound_id, n.position, n.name_fold FROM compound_name n WHERE ";
  for (size_t i = 0; i < shortParts.size(); ++i)
    sql += (i ? " AND " : "") + std::string("instr(n.name_fold, ?") + std::to_string(i + 1) + ") > 0";
  return sql;
}

bool ReadNamePattern(const std::string& searchHead, const std::string& searchTail,
                     const std::string& compareHead, const std::string& compareTail,
                     NamePattern& out, std::string& reason) {
  out = {};
  for (const std::string* t : {&searchHead, &searchTail, &compareHead, &compareTail}) {
    if (t->size() > MaxPatternBytes) {
      reason = "A name pattern is longer than " + std::to_string(MaxPatternBytes) + " characters";
      return false;
    }
  }
  out.searchHead = Folded(searchHead);
  out.searchTail = Folded(searchTail);
  out.compareHead = Folded(compareHead);
  out.compareTail = Folded(compareTail);
  if (out.searchTail == "-") out.searchTail.clear();
  if (out.compareTail == "-") out.compareTail.clear();
  if (out.searchHead.empty() || out.searchHead == "-") {
    reason = "Search string is too short.";
    return false;
  }
  if (out.compareHead.empty() || out.compareHead == "-") {
    reason = "compare string is too short";
    return false;
  }
  if (out.searchHead == out.compareHead && out.searchTail == out.compareTail) {
    reason = "search and compare is identical";
    return false;
  }
  return true;
}

std::vector<std::string> ReplacedNames(std::string_view name, const NamePattern& p) {
  std::vector<std::string> out;
  const std::string& head = p.searchHead;
  if (head.empty()) return out;
  for (size_t at = name.find(head); at != std::string_view::npos; at = name.find(head, at + 1)) {
    const size_t headEnd = at + head.size();
    size_t tailAt = name.size(), tailEnd = name.size();
    if (!p.searchTail.empty()) {
      tailAt = name.find(p.searchTail, headEnd);
      if (tailAt == std::string_view::npos) continue;
      tailEnd = tailAt + p.searchTail.size();
    }
    std::string n;
    n.reserve(name.size() + p.compareHead.size() + p.compareTail.size());
    n.append(name.substr(0, at));
    n.append(p.compareHead);
    n.append(name.substr(headEnd, tailAt - headEnd));
    n.append(p.compareTail);
    n.append(name.substr(tailEnd));
    const std::string_view trimmed = text::TrimView(n);
    if (trimmed.empty()) continue;
    if (trimmed.size() != n.size()) n = std::string(trimmed);
    out.push_back(std::move(n));
  }
  return out;
}

void CompareNames(store::Connection& c, const NamePattern& p, const PairSink& sink,
                  size_t collectLimit) {
  using store::Statement;
  // The candidates: names holding the search head (and tail), through the
  // trigram index when a part is long enough, else through instr() on the
  // folded names.
  std::vector<const std::string*> longParts, shortParts;
  SplitParts(p, longParts, shortParts);
  const std::string partnerMatch = PartnerMatch(p);
  const bool onePass = longParts.empty() && partnerMatch.empty();
  auto bindCandidates = [&](Statement& s) {
    if (!longParts.empty()) {
      s.bindText(1, CoveringTrigrams({p.searchHead, p.searchTail}));
    } else {
      for (size_t i = 0; i < shortParts.size(); ++i)
        s.bindText(static_cast<int>(i + 1), *shortParts[i]);
    }
  };
  // The other compounds that hold a name, through the folded names' index.
  // The names of a batch of candidates are looked up in their sorted order,
  // which keeps the index pages the look-ups touch together.  When the names
  // that can be partners at all (those holding the compare parts) are few
  // against the names to look up, they are read once from the trigram index
  // into a hash table instead.
  Statement partners(c, NamePartnerSql);
  PartnerTable table;
  bool tableReady = false, stopped = false;
  int64_t namesSoFar = 0, nextTry = FewNames;
  auto tryTable = [&]() -> bool {
    const int64_t limit = PartnerRowsPerName * namesSoFar;
    Statement names(c, PartnerNamesSql);
    names.bindText(1, partnerMatch);
    names.bindInt(2, limit + 1);
    int64_t rows = 0;
    while (names.step()) {
      if (++rows > limit) return false;
      table.add(names.blobView(1), static_cast<int32_t>(names.integer(0)));
      if (rows % (StepRows * 16) == 0 && !sink(0, 0, -1)) {
        stopped = true;
        return false;
      }
    }
    table.index();
    return true;
  };
  const std::vector<int64_t> tombstones = Tombstones(c, RecordKind::Compound);
  auto live = [&](int64_t id) {
    return !std::binary_search(tombstones.begin(), tombstones.end(), id);
  };
  const int64_t lastCompound = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");

  // A batch: the candidates, and the names they turn into in the
  // candidates' order, each with the range of its holders.
  struct Turned {
    std::string name;
    size_t candidate;
    size_t from = 0, to = 0;   // in `looked`
  };
  std::vector<int64_t> firsts;
  std::vector<Turned> turned;
  std::vector<size_t> byName;
  std::vector<int32_t> looked;
  int sinceLook = 0;
  // Looks up the batch and passes its pairs in the candidates' order.
  auto flush = [&]() -> bool {
    namesSoFar += static_cast<int64_t>(turned.size());
    if (!tableReady && !partnerMatch.empty() && namesSoFar >= nextTry) {
      if (!(tableReady = tryTable())) {
        table.clear();
        if (stopped) return false;
        nextTry = 2 * namesSoFar;
      }
    }
    looked.clear();
    if (tableReady) {
      for (Turned& t : turned) {
        t.from = looked.size();
        table.holders(t.name, looked);
        t.to = looked.size();
      }
    } else {
      byName.resize(turned.size());
      for (size_t i = 0; i < byName.size(); ++i) byName[i] = i;
      std::sort(byName.begin(), byName.end(),
                [&](size_t a, size_t b) { return turned[a].name < turned[b].name; });
      const Turned* last = nullptr;
      for (const size_t i : byName) {
        Turned& t = turned[i];
        if (last && last->name == t.name) {
          t.from = last->from;
          t.to = last->to;
        } else {
          t.from = looked.size();
          partners.bindText(1, t.name);
          while (partners.step()) looked.push_back(static_cast<int32_t>(partners.integer(0)));
          partners.reset();
          t.to = looked.size();
          std::sort(looked.begin() + static_cast<ptrdiff_t>(t.from), looked.end());
        }
        last = &t;
      }
    }
    size_t at = 0;
    for (size_t i = 0; i < firsts.size(); ++i) {
      const int32_t first = static_cast<int32_t>(firsts[i]);
      const int32_t percent = Percent(first, lastCompound);
      bool paired = false;
      for (; at < turned.size() && turned[at].candidate == i; ++at) {
        for (size_t k = turned[at].from; k < turned[at].to; ++k) {
          const int32_t second = looked[k];
          if (second == first || !live(second)) continue;
          paired = true;
          if (!sink(first, second, percent)) return false;
        }
      }
      if (!CountTowardsLook(paired, sinceLook, first, percent, sink)) return false;
    }
    firsts.clear();
    turned.clear();
    return true;
  };
  // Up to `collectLimit` candidates that turn into other names are gathered
  // and put in the order of their compounds and names here; with more, they
  // are read again from the database in that order, a batch at a time.
  struct Candidate {
    int64_t compound, position;
    std::vector<std::string> names;
  };
  std::vector<Candidate> found;
  // In one pass, the names that hold every compare part (trimmed) are kept
  // for the table.
  std::vector<std::string_view> partnerParts;
  for (const std::string* part : {&p.compareHead, &p.compareTail})
    if (const std::string_view t = text::TrimView(*part); !t.empty()) partnerParts.push_back(t);
  int64_t turnedNames = 0;
  bool collected = true, gatherTable = onePass;
  {
    const std::string sql = onePass ? std::string(EveryNameSql) : NameCandidateSql(p);
    Statement candidates(c, sql.c_str());
    if (!onePass) bindCandidates(candidates);
    for (int64_t rows = 1; candidates.step(); ++rows) {
      if (rows % (StepRows * 16) == 0 && !sink(0, 0, -1)) return;
      const int64_t first = candidates.integer(0);
      const std::string_view name = candidates.blobView(2);
      if (gatherTable && std::all_of(partnerParts.begin(), partnerParts.end(), [&](std::string_view t) {
            return name.find(t) != std::string_view::npos;
          })) {
        table.add(name, static_cast<int32_t>(first));
        // Far more than can pay off: looked up one by one after all.
        if (static_cast<int64_t>(table.rows()) >
            PartnerRowsPerName * std::max(turnedNames, static_cast<int64_t>(collectLimit))) {
          gatherTable = false;
          table.clear();
        }
      }
      if (!live(first)) continue;
      std::vector<std::string> names = ReplacedNames(name, p);
      if (names.empty()) continue;
      if (found.size() == collectLimit) {
        collected = false;
        break;
      }
      turnedNames += static_cast<int64_t>(names.size());
      found.push_back({first, candidates.integer(1), std::move(names)});
    }
  }
  if (!collected) {
    found = {};
    table.clear();
    const std::string sql = NameCandidateSql(p) + " ORDER BY n.compound_id, n.position";
    Statement candidates(c, sql.c_str());
    bindCandidates(candidates);
    while (candidates.step()) {
      const int64_t first = candidates.integer(0);
      std::vector<std::string> names;
      if (live(first)) names = ReplacedNames(candidates.blobView(2), p);
      if (names.empty()) {
        if (!CountTowardsLook(false, sinceLook, static_cast<int32_t>(first),
                              Percent(first, lastCompound), sink))
          return;
        continue;
      }
      firsts.push_back(first);
      for (std::string& n : names) turned.push_back({std::move(n), firsts.size() - 1});
      if (firsts.size() == LookUpBatch && !flush()) return;
    }
    flush();
    return;
  }
  if (onePass) {
    if (gatherTable && turnedNames >= FewNames &&
        static_cast<int64_t>(table.rows()) <= PartnerRowsPerName * turnedNames) {
      table.index();
      tableReady = true;
    } else {
      table.clear();
    }
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.compound != b.compound ? a.compound < b.compound : a.position < b.position;
  });
  for (Candidate& candidate : found) {
    firsts.push_back(candidate.compound);
    for (std::string& n : candidate.names) turned.push_back({std::move(n), firsts.size() - 1});
    if (firsts.size() == LookUpBatch && !flush()) return;
  }
  flush();
}

}  // namespace zt1::search
