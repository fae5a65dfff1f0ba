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
      if (text::BeginsCharacter(part[i])) starts.push_back(i);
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

namespace {

// One comparison by names.  The candidates are the names holding the
// search head (and tail), through the trigram index when a part is long
// enough, else through instr() on the folded names.  Up to `collectLimit`
// candidates that turn into other names are gathered and put in the order
// of their compounds and names; with more, they are read again from the
// database in that order.  Either way they are looked up a batch at a time.
class NameComparison {
 public:
  NameComparison(store::Connection& c, const NamePattern& p, const PairSink& sink, size_t collectLimit)
      : c_(c), p_(p), sink_(sink), collectLimit_(collectLimit), partnerMatch_(PartnerMatch(p)),
        partners_(c, NamePartnerSql) {
    SplitParts(p, longParts_, shortParts_);
    onePass_ = longParts_.empty() && partnerMatch_.empty();
    gatherTable_ = onePass_;
    tombstones_ = Tombstones(c, RecordKind::Compound);
    lastCompound_ = c.queryInt("SELECT COALESCE(max(id), 0) FROM compound");
  }

  void run() {
    switch (gather()) {
      case Gathered::Stopped: return;
      case Gathered::TooMany: passInNumberOrder(); return;
      case Gathered::All: break;
    }
    if (onePass_) keepGatheredTable();
    passGathered();
  }

 private:
  // A name a candidate turns into, with the range of its holders in
  // `looked_`.
  struct Turned {
    std::string name;
    size_t candidate;
    size_t from = 0, to = 0;
  };
  struct Candidate {
    int64_t compound, position;
    std::vector<std::string> names;
  };
  enum class Gathered { All, TooMany, Stopped };

  bool live(int64_t id) const { return !std::binary_search(tombstones_.begin(), tombstones_.end(), id); }

  void bindCandidates(store::Statement& s) const {
    if (!longParts_.empty()) {
      s.bindText(1, CoveringTrigrams({p_.searchHead, p_.searchTail}));
    } else {
      for (size_t i = 0; i < shortParts_.size(); ++i) s.bindText(static_cast<int>(i + 1), *shortParts_[i]);
    }
  }

  // The candidates in the order the query gives them, gathered with the
  // names they turn into.  In one pass, the names that hold every compare
  // part (trimmed) are kept for the table as well.
  Gathered gather() {
    std::vector<std::string_view> partnerParts;
    for (const std::string* part : {&p_.compareHead, &p_.compareTail})
      if (const std::string_view t = text::TrimView(*part); !t.empty()) partnerParts.push_back(t);
    const std::string sql = onePass_ ? std::string(EveryNameSql) : NameCandidateSql(p_);
    store::Statement candidates(c_, sql.c_str());
    if (!onePass_) bindCandidates(candidates);
    for (int64_t rows = 1; candidates.step(); ++rows) {
      if (rows % (StepRows * 16) == 0 && !sink_(0, 0, -1)) return Gathered::Stopped;
      const int64_t first = candidates.integer(0);
      const std::string_view name = candidates.blobView(2);
      if (gatherTable_ && std::all_of(partnerParts.begin(), partnerParts.end(), [&](std::string_view t) {
            return name.find(t) != std::string_view::npos;
          })) {
        table_.add(name, static_cast<int32_t>(first));
        // Far more than can pay off: looked up one by one after all.
        if (static_cast<int64_t>(table_.rows()) >
            PartnerRowsPerName * std::max(turnedNames_, static_cast<int64_t>(collectLimit_))) {
          gatherTable_ = false;
          table_.clear();
        }
      }
      if (!live(first)) continue;
      std::vector<std::string> names = ReplacedNames(name, p_);
      if (names.empty()) continue;
      if (found_.size() == collectLimit_) return Gathered::TooMany;
      turnedNames_ += static_cast<int64_t>(names.size());
      found_.push_back({first, candidates.integer(1), std::move(names)});
    }
    return Gathered::All;
  }

  // Too many to gather: the candidates read again in the order of their
  // compounds and names, and looked up a batch at a time.
  void passInNumberOrder() {
    found_ = {};
    table_.clear();
    const std::string sql = NameCandidateSql(p_) + " ORDER BY n.compound_id, n.position";
    store::Statement candidates(c_, sql.c_str());
    bindCandidates(candidates);
    while (candidates.step()) {
      const int64_t first = candidates.integer(0);
      std::vector<std::string> names;
      if (live(first)) names = ReplacedNames(candidates.blobView(2), p_);
      if (names.empty()) {
        if (!CountTowardsLook(false, sinceLook_, static_cast<int32_t>(first), Percent(first, lastCompound_),
                              sink_))
          return;
        continue;
      }
      firsts_.push_back(first);
      for (std::string& n : names) turned_.push_back({std::move(n), firsts_.size() - 1});
      if (firsts_.size() == LookUpBatch && !flush()) return;
    }
    flush();
  }

  // After one pass: the partner names gathered become the table when they
  // can pay off.
  void keepGatheredTable() {
    if (gatherTable_ && turnedNames_ >= FewNames &&
        static_cast<int64_t>(table_.rows()) <= PartnerRowsPerName * turnedNames_) {
      table_.index();
      tableReady_ = true;
    } else {
      table_.clear();
    }
  }

  // The gathered candidates in the order of their compounds and names, a
  // batch at a time.
  void passGathered() {
    std::sort(found_.begin(), found_.end(), [](const Candidate& a, const Candidate& b) {
      return a.compound != b.compound ? a.compound < b.compound : a.position < b.position;
    });
    for (Candidate& candidate : found_) {
      firsts_.push_back(candidate.compound);
      for (std::string& n : candidate.names) turned_.push_back({std::move(n), firsts_.size() - 1});
      if (firsts_.size() == LookUpBatch && !flush()) return;
    }
    flush();
  }

  // Reads the names that can be partners at all (those holding the compare
  // parts) into the table, unless they are more than PartnerRowsPerName
  // per name looked up so far.  False when they are, or on a Stop
  // (stopped_).
  bool tryTable() {
    const int64_t limit = PartnerRowsPerName * namesSoFar_;
    store::Statement names(c_, PartnerNamesSql);
    names.bindText(1, partnerMatch_);
    names.bindInt(2, limit + 1);
    int64_t rows = 0;
    while (names.step()) {
      if (++rows > limit) return false;
      table_.add(names.blobView(1), static_cast<int32_t>(names.integer(0)));
      if (rows % (StepRows * 16) == 0 && !sink_(0, 0, -1)) {
        stopped_ = true;
        return false;
      }
    }
    table_.index();
    return true;
  }

  // Counts the batch's names, and once they are many enough tries the
  // table instead of the look-ups.  False on a Stop.
  bool tryTableWhenDue() {
    namesSoFar_ += static_cast<int64_t>(turned_.size());
    if (tableReady_ || partnerMatch_.empty() || namesSoFar_ < nextTry_) return true;
    tableReady_ = tryTable();
    if (!tableReady_) {
      table_.clear();
      if (stopped_) return false;
      nextTry_ = 2 * namesSoFar_;
    }
    return true;
  }

  // The other compounds that hold each name of the batch: from the table,
  // or through the folded names' index, the names in their sorted order,
  // which keeps the index pages the look-ups touch together.
  void lookUp() {
    looked_.clear();
    if (tableReady_) {
      for (Turned& t : turned_) {
        t.from = looked_.size();
        table_.holders(t.name, looked_);
        t.to = looked_.size();
      }
      return;
    }
    byName_.resize(turned_.size());
    for (size_t i = 0; i < byName_.size(); ++i) byName_[i] = i;
    std::sort(byName_.begin(), byName_.end(),
              [&](size_t a, size_t b) { return turned_[a].name < turned_[b].name; });
    const Turned* last = nullptr;
    for (const size_t i : byName_) {
      Turned& t = turned_[i];
      if (last && last->name == t.name) {
        t.from = last->from;
        t.to = last->to;
      } else {
        t.from = looked_.size();
        partners_.bindText(1, t.name);
        while (partners_.step()) looked_.push_back(static_cast<int32_t>(partners_.integer(0)));
        partners_.reset();
        t.to = looked_.size();
        std::sort(looked_.begin() + static_cast<ptrdiff_t>(t.from), looked_.end());
      }
      last = &t;
    }
  }

  // The batch's pairs in the candidates' order.  False on a Stop.
  bool passPairs() {
    size_t at = 0;
    for (size_t i = 0; i < firsts_.size(); ++i) {
      const int32_t first = static_cast<int32_t>(firsts_[i]);
      const int32_t percent = Percent(first, lastCompound_);
      bool paired = false;
      for (; at < turned_.size() && turned_[at].candidate == i; ++at) {
        for (size_t k = turned_[at].from; k < turned_[at].to; ++k) {
          const int32_t second = looked_[k];
          if (second == first || !live(second)) continue;
          paired = true;
          if (!sink_(first, second, percent)) return false;
        }
      }
      if (!CountTowardsLook(paired, sinceLook_, first, percent, sink_)) return false;
    }
    return true;
  }

  // Looks up the batch and passes its pairs.  False on a Stop.
  bool flush() {
    if (!tryTableWhenDue()) return false;
    lookUp();
    if (!passPairs()) return false;
    firsts_.clear();
    turned_.clear();
    return true;
  }

  store::Connection& c_;
  const NamePattern& p_;
  const PairSink& sink_;
  const size_t collectLimit_;
  std::vector<const std::string*> longParts_, shortParts_;
  const std::string partnerMatch_;
  bool onePass_ = false;
  // Through the folded names' index; when the names that can be partners
  // are few against the names to look up, they are read once from the
  // trigram index into the table instead.
  store::Statement partners_;
  PartnerTable table_;
  bool tableReady_ = false, stopped_ = false, gatherTable_ = false;
  int64_t namesSoFar_ = 0, nextTry_ = FewNames, turnedNames_ = 0;
  std::vector<int64_t> tombstones_;
  int64_t lastCompound_ = 0;
  // The batch: the candidates, and the names they turn into in the
  // candidates' order.
  std::vector<int64_t> firsts_;
  std::vector<Turned> turned_;
  std::vector<size_t> byName_;
  std::vector<int32_t> looked_;
  int sinceLook_ = 0;
  std::vector<Candidate> found_;
};

}  // namespace

void CompareNames(store::Connection& c, const NamePattern& p, const PairSink& sink, size_t collectLimit) {
  NameComparison(c, p, sink, collectLimit).run();
}

}  // namespace zt1::search
