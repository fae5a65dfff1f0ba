// The template's side of the comparison by structure (TemplateSide), and
// what the comparison's two sides share: compound tables by number, the
// passes over the SMILES index and the first names, and the reads beside
// the session's connection.  Private to structure_compare.cpp and
// template_side.cpp.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::lists::by_structure {

// Values by compound number: a table when the numbers are dense enough,
// else a hash, so that a file with numbers far apart cannot make it
// reserve huge memory.
template <class T>
class ByNumber {
 public:
  ByNumber() = default;
  // For the numbers low..high of `count` compounds.
  ByNumber(int64_t low, int64_t high, int64_t count) : low_(low) {
    const unsigned __int128 range =
        high >= low ? static_cast<unsigned __int128>(static_cast<__int128>(high) - low) + 1 : 0;
    dense_ = range <= 4 * static_cast<unsigned __int128>(std::max<int64_t>(count, 0)) + 4096;
    if (dense_) table_.resize(static_cast<size_t>(range));
    else map_.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  }
  // The entry of a number, made when missing.
  T& at(int64_t id) {
    if (!dense_) return map_[id];
    const size_t i = index(id);
    if (i >= table_.size()) return map_[id];   // outside the range read at the start
    return table_[i];
  }
  // The entry, or null.
  const T* find(int64_t id) const {
    if (dense_) {
      const size_t i = index(id);
      if (i < table_.size()) return &table_[i];
    }
    const auto it = map_.find(id);
    return it == map_.end() ? nullptr : &it->second;
  }
  T* find(int64_t id) { return const_cast<T*>(std::as_const(*this).find(id)); }
  bool dense() const { return dense_; }
  // Every entry in number order.
  template <class F>
  void each(F&& f) {
    if (map_.empty()) {
      for (size_t i = 0; i < table_.size(); ++i) f(low_ + static_cast<int64_t>(i), table_[i]);
      return;
    }
    std::vector<int64_t> ids;
    ids.reserve(table_.size() + map_.size());
    for (size_t i = 0; i < table_.size(); ++i) ids.push_back(low_ + static_cast<int64_t>(i));
    for (const auto& [id, v] : map_) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    for (const int64_t id : ids) f(id, *find(id));
  }

 private:
  size_t index(int64_t id) const {
    return id >= low_ ? static_cast<size_t>(static_cast<uint64_t>(id) - static_cast<uint64_t>(low_))
                      : std::numeric_limits<size_t>::max();
  }
  int64_t low_ = 0;
  bool dense_ = true;
  std::vector<T> table_;
  std::unordered_map<int64_t, T> map_;
};

// The template's live compounds by number.
struct TheirCompound {
  int64_t cas = 0;
  int32_t name = -1;     // its first name among the names kept
  bool live = false;
  bool matched = false;  // stands for a structure of the main database
  bool wanted = false;   // its name is read before the matching is over
};

// The compounds: one pass over the CAS-RN index, which holds the number
// and the CAS-RN of every compound in a small part of the table's pages, and
// one over the index of the tombstones.
template <class Compound>
ByNumber<Compound> NumberTable(store::Connection& c) {
  int64_t low = 0, high = 0, count = 0;
  // The ends apart (one aggregate with both would read every row); the count
  // over the index of the pass below, which then finds its pages in the
  // cache.
  store::Statement ends(c,
                        "SELECT COALESCE((SELECT min(id) FROM compound), 0), "
                        "COALESCE((SELECT max(id) FROM compound), 0), "
                        "(SELECT count(*) FROM compound INDEXED BY compound_cas)");
  if (ends.step()) {
    low = ends.integer(0);
    high = ends.integer(1);
    count = ends.integer(2);
  }
  return ByNumber<Compound>(low, high, count);
}
// Fills in the live compounds and their CAS-RN; returns their number.
// Without `add` only the entries there are filled in, so that another
// thread may fill in other fields of a dense table at the same time.
template <class Compound>
int64_t FillCompounds(store::Connection& c, ByNumber<Compound>& out, bool add) {
  int64_t n = 0;
  {
    store::Statement s(c, "SELECT id, COALESCE(cas_no, 0) FROM compound INDEXED BY compound_cas");
    while (s.step()) {
      Compound* k = add ? &out.at(s.integer(0)) : out.find(s.integer(0));
      if (!k) continue;
      k->live = true;
      k->cas = s.integer(1);
      ++n;
    }
  }
  store::Statement dead(c, "SELECT id FROM compound WHERE deleted <> 0");
  while (dead.step())
    if (Compound* k = out.find(dead.integer(0)); k && k->live) {
      k->live = false;
      --n;
    }
  return n;
}
template <class Compound>
ByNumber<Compound> LiveCompounds(store::Connection& c, int64_t* live) {
  ByNumber<Compound> out = NumberTable<Compound>(c);
  *live = FillCompounds(c, out, true);
  return out;
}

// The SMILES index: every structure with a canonical SMILES, by SMILES and
// then by number.  It gives the SMILES without touching the structure rows,
// which carry the MOL block, the pickle and the fingerprint.
inline constexpr const char* BySmiles =
    "SELECT canonical_smiles, compound_id FROM structure WHERE canonical_smiles <> '' "
    "ORDER BY canonical_smiles, compound_id";
inline constexpr const char* FirstNames = "SELECT compound_id, name FROM compound_name WHERE position = 0";
inline constexpr const char* FirstNamesByNumber =
    "SELECT compound_id, name FROM compound_name WHERE position = 0 ORDER BY compound_id";

// Whether the file of a session can be read beside the session's own
// connection: it is in WAL mode, the session's connection holds no
// transaction (what it has not committed would not be seen) and the file
// under the name is still the session's.
bool ReadableBeside(store::Database& db);

// A read-only connection of the caller's own to such a file, for one
// thread: its passes run beside the session's and take no lock around every
// call.  None when it cannot be opened.
std::optional<store::Connection> OwnReader(const std::filesystem::path& file);

// The template's structures, each with the compound of the lowest number
// that stands for it, read on a thread of their own and handed over in
// SMILES order in batches; at most 16 batches wait.  The compounds are
// read beside them on a second thread; the structures over a connection of
// their own when the file allows one.  A structure's compound is the first
// one not deleted; one without its compound row (a damaged file) is passed
// to liveRep() by the caller.  The first names of the compounds that stand
// for a structure are read once all are handed over, when they are no more
// than the main database's live compounds (mainLive()), else those of the
// compounds the caller matched once it has matched them all (done()).
// name() waits for them.  A failure of the reading is thrown again by
// next(), compounds() or name().
class TemplateSide {
 public:
  struct Rep {
    std::string smiles;
    int64_t id = 0;
  };

  explicit TemplateSide(store::Database& db);
  ~TemplateSide();
  TemplateSide(const TemplateSide&) = delete;
  TemplateSide& operator=(const TemplateSide&) = delete;

  // The next structure, or null at the end; valid until the next call.
  const Rep* next();
  // The compounds (waits for them).  The caller marks the ones it matched
  // before done().
  ByNumber<TheirCompound>& compounds();
  // For a compound handed over that is no live compound: the next live one
  // of the same structure, or 0.  Only after compounds().
  int64_t liveRep(int64_t id);
  // The number of the main database's live compounds.
  void mainLive(int64_t n);
  // The matching is over: `matched` compounds, among them those liveRep()
  // gave.  The caller marks them before.
  void done(int64_t matched, std::vector<int64_t> fromLiveRep);
  // The first name of a matched compound ("" when it has none).
  const std::string& name(const TheirCompound& k);

 private:
  static constexpr size_t BatchRows = 512, Waiting = 16;

  void stopAndJoin();
  void fail();
  void readCompounds();
  // The first names of the compounds marked by `mark`, `count` of them.
  void readNames(store::Connection& c, bool TheirCompound::*mark, int64_t count);
  void run();

  store::Database& db_;
  store::Connection& connection_;   // the session's
  const bool beside_;                // a connection of its own can read the file
  ByNumber<TheirCompound> compounds_;
  std::vector<std::string> names_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<Rep>> ready_;
  std::vector<std::vector<Rep>> spare_;
  std::vector<Rep> current_;
  size_t at_ = 0;
  int64_t live_ = 0, matched_ = 0;   // live compounds, those matched
  int64_t mainLive_ = -1;            // -1: not known yet
  std::vector<int64_t> fromLiveRep_;
  bool stop_ = false, repsDone_ = false, compoundsDone_ = false, matchedAll_ = false, namesDone_ = false;
  bool namesSeen_ = false;   // the caller's own
  std::exception_ptr failure_;
  std::thread compoundsThread_, thread_;
};

}  // namespace zt1::lists::by_structure
