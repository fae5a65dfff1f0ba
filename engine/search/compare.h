// Pairs of compounds related by their names or by their element counts.
//
// Names: for each name N of a compound and each occurrence of the search
// head in N, the search tail is its first later occurrence that does not
// overlap the head (no such occurrence: no match), or, for an empty search
// tail, the empty text at the end of N.  N with the head replaced by the
// compare head and the tail by the compare tail, trimmed, is looked up among
// the folded names of the other compounds.
//
// Elements: the second compound's counts are the first's with k atoms of one
// element replaced by k atoms of another, all other counts equal.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zt1::store {
class Connection;
}

namespace zt1::search {

inline constexpr size_t MaxPatternBytes = 1000;
inline constexpr int16_t LowestComparedElement = 2;
inline constexpr int16_t HighestComparedElement = 118;

enum ReplaceMode : int16_t { ReplaceSingle = 0, ReplaceMultiple = 1, ReplaceComplete = 2 };

// Folded UTF-8 parts of the two patterns.
struct NamePattern {
  std::string searchHead, searchTail, compareHead, compareTail;
};

// Reads the four boundary texts (Latin-1, "&#n;" references).  A tail of
// "-" is empty.  False with a reason for an empty head, a head of "-", a
// text longer than MaxPatternBytes, or two identical patterns.
bool ReadNamePattern(const std::string& searchHead, const std::string& searchTail,
                     const std::string& compareHead, const std::string& compareTail,
                     NamePattern& out, std::string& reason);

// The names (trimmed) that a folded name turns into, one per occurrence of
// the search head that has its tail, in the order of the occurrences.
std::vector<std::string> ReplacedNames(std::string_view nameFold, const NamePattern& pattern);

// Receives pairs (first, second), or second 0 now and then between
// candidates so that the caller can give the window its turn; returns false
// to stop.  `percent` is the share of the candidates looked at, or -1.
using PairSink = std::function<bool(int32_t first, int32_t second, int32_t percent)>;

// Candidates gathered and ordered in memory, at most; more are read again
// from the database in order.
inline constexpr size_t MaxGatheredCandidates = 65536;

// Pairs by names, the first compounds by ascending number and their names in
// order.  The same pair may come more than once.
void CompareNames(store::Connection& c, const NamePattern& pattern, const PairSink& sink,
                  size_t collectLimit = MaxGatheredCandidates);

// The statements the comparisons run (for the plan tests): the candidate
// names of a pattern, unordered, as compound, position and folded name (?1
// the trigram query, or ?1 and ?2 the short parts),
// the compounds holding a folded name (?1 the name), the names that can be
// partners at all (?1 the trigram query, ?2 the most rows read),
// and the whole counts of the compounds holding an element (?1 its z).
std::string NameCandidateSql(const NamePattern& pattern);
extern const char* const NamePartnerSql;
extern const char* const PartnerNamesSql;
extern const char* const CountsHoldingSql;

// Element counts, (z, count) by ascending z.
using Counts = std::vector<std::pair<int16_t, int32_t>>;

// The counts that `counts` turns into with k atoms of `from` replaced by
// `to`; empty when it holds fewer than k atoms of `from` (or k < 1).
Counts ReplacedCounts(const Counts& counts, int16_t from, int16_t to, int32_t k);

// Pairs by elements, the first compounds by ascending number, then k and the
// second compounds by ascending number.  Elements and mode are checked by the
// caller.
void CompareElements(store::Connection& c, int16_t from, int16_t to, int16_t mode,
                     const PairSink& sink);

}  // namespace zt1::search
