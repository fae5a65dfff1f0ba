#include "engine/exchange/structure_lists.h"

#include <GraphMol/Chirality.h>
#include <GraphMol/GraphMol.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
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

// The main database's live compounds by number: their CAS-RN and what the
// comparison found.
struct OurCompound {
  int64_t cas = 0;
  int64_t rep = 0;       // the template's compound of the same structure
  bool live = false;
  bool smiles = false;   // has a canonical SMILES
  bool named = false, casDiffers = false, nameDiffers = false;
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
constexpr const char* BySmiles =
    "SELECT canonical_smiles, compound_id FROM structure WHERE canonical_smiles <> '' "
    "ORDER BY canonical_smiles, compound_id";
constexpr const char* FirstNames = "SELECT compound_id, name FROM compound_name WHERE position = 0";
constexpr const char* FirstNamesByNumber =
    "SELECT compound_id, name FROM compound_name WHERE position = 0 ORDER BY compound_id";

// Whether the file of a session can be read beside the session's own
// connection: it is in WAL mode, the session's connection holds no
// transaction (what it has not committed would not be seen) and the file
// under the name is still the session's.
bool ReadableBeside(store::Database& db) {
  try {
    store::Connection& session = db.connection();
    if (session.inTransaction()) return false;
    {
      store::Statement mode(session, "PRAGMA journal_mode");
      if (!mode.step() || mode.text(0) != "wal") return false;
    }
    const store::FileIdentity here = store::IdentityOf(db.file());
    return here.valid && here == db.identity();
  } catch (const std::exception&) {
    return false;
  }
}

// A read-only connection of the caller's own to such a file, for one
// thread: its passes run beside the session's and take no lock around every
// call.  None when it cannot be opened.
std::optional<store::Connection> OwnReader(const std::filesystem::path& file) {
  try {
    store::Connection own = store::Connection::Open(file, store::Connection::Mode::ReadOnly, true);
    own.queryInt("PRAGMA schema_version");   // the first read: the log's index is there
    // The passes read each page once: a small cache is used over and over
    // instead of taking fresh memory for every page.
    own.exec("PRAGMA cache_size = -128");
    return own;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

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

  explicit TemplateSide(store::Database& db)
      : db_(db), connection_(db.connection()), beside_(ReadableBeside(db)) {
    // Asked before the compounds' thread starts: a thread waiting for the
    // session's connection may wait until that thread's passes are over.
    compoundsThread_ = std::thread([this] { readCompounds(); });
    try {
      thread_ = std::thread([this] { run(); });
    } catch (...) {
      stopAndJoin();
      throw;
    }
  }
  ~TemplateSide() { stopAndJoin(); }
  TemplateSide(const TemplateSide&) = delete;
  TemplateSide& operator=(const TemplateSide&) = delete;

  // The next structure, or null at the end; valid until the next call.
  const Rep* next() {
    if (at_ < current_.size()) return &current_[at_++];
    std::unique_lock<std::mutex> lock(mutex_);
    if (!current_.empty()) spare_.push_back(std::move(current_));   // given back for its room
    current_.clear();
    changed_.notify_all();
    changed_.wait(lock, [&] { return !ready_.empty() || repsDone_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    if (ready_.empty()) return nullptr;
    current_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    at_ = 0;
    return &current_[at_++];
  }
  // The compounds (waits for them).  The caller marks the ones it matched
  // before done().
  ByNumber<TheirCompound>& compounds() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return compoundsDone_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    return compounds_;
  }
  // For a compound handed over that is no live compound: the next live one
  // of the same structure, or 0.  Only after compounds().
  int64_t liveRep(int64_t id) {
    store::Statement s(connection_,
                       "SELECT compound_id FROM structure WHERE canonical_smiles = "
                       "(SELECT canonical_smiles FROM structure WHERE compound_id = ?1) "
                       "AND compound_id > ?1 ORDER BY compound_id");
    s.bindInt(1, id);
    while (s.step()) {
      const TheirCompound* k = compounds_.find(s.integer(0));
      if (k && k->live) return s.integer(0);
    }
    return 0;
  }
  // The number of the main database's live compounds.
  void mainLive(int64_t n) {
    std::lock_guard<std::mutex> lock(mutex_);
    mainLive_ = n;
    changed_.notify_all();
  }
  // The matching is over: `matched` compounds, among them those liveRep()
  // gave.  The caller marks them before.
  void done(int64_t matched, std::vector<int64_t> fromLiveRep) {
    std::lock_guard<std::mutex> lock(mutex_);
    matched_ = matched;
    fromLiveRep_ = std::move(fromLiveRep);
    matchedAll_ = true;
    changed_.notify_all();
  }
  // The first name of a matched compound ("" when it has none).
  const std::string& name(const TheirCompound& k) {
    if (!namesSeen_) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return namesDone_ || failure_; });
      if (failure_) std::rethrow_exception(failure_);
      namesSeen_ = true;
    }
    static const std::string none;
    return k.name >= 0 ? names_[static_cast<size_t>(k.name)] : none;
  }

 private:
  static constexpr size_t BatchRows = 512, Waiting = 16;

  void stopAndJoin() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (compoundsThread_.joinable()) compoundsThread_.join();
  }

  void fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    changed_.notify_all();
  }

  void readCompounds() {
    try {
      ByNumber<TheirCompound> read = LiveCompounds<TheirCompound>(connection_, &live_);
      std::lock_guard<std::mutex> lock(mutex_);
      compounds_ = std::move(read);
      compoundsDone_ = true;
      changed_.notify_all();
    } catch (...) {
      fail();
    }
  }

  // The first names of the compounds marked by `mark`, `count` of them.
  void readNames(store::Connection& c, bool TheirCompound::*mark, int64_t count) {
    // Room for every name at once: growing it step by step would copy it
    // into fresh memory again and again.
    names_.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
    if (count * 8 < live_) {
      // Few of them (many compounds of one structure): their names are
      // looked up in number order, in one read transaction.
      const bool ownTransaction = !c.inTransaction();
      if (ownTransaction) c.exec("BEGIN");
      try {
        store::Statement one(c, "SELECT name FROM compound_name WHERE compound_id = ?1 AND position = 0");
        compounds_.each([&](int64_t id, TheirCompound& k) {
          if (!(k.*mark)) return;
          one.bindInt(1, id);
          if (one.step()) {
            k.name = static_cast<int32_t>(names_.size());
            names_.push_back(one.text(0));
          }
          one.reset();
        });
      } catch (...) {
        if (ownTransaction) {
          try {
            c.exec("ROLLBACK");
          } catch (...) {
          }
        }
        throw;
      }
      if (ownTransaction) c.exec("COMMIT");
    } else {
      store::Statement n(c, FirstNames);
      while (n.step()) {
        TheirCompound* k = compounds_.find(n.integer(0));
        if (!k || !(k->*mark)) continue;
        k->name = static_cast<int32_t>(names_.size());
        names_.push_back(n.text(1));
      }
    }
  }

  void run() {
    try {
      std::optional<store::Connection> own;
      if (beside_) own = OwnReader(db_.file());
      store::Connection& c = own ? *own : connection_;
      // The tombstones, from their own index; usually none or few.
      std::vector<int64_t> deleted;
      {
        store::Statement d(c, "SELECT id FROM compound WHERE deleted <> 0");
        while (d.step()) deleted.push_back(d.integer(0));
        std::sort(deleted.begin(), deleted.end());
      }
      store::Statement s(c, BySmiles);
      std::vector<int64_t> reps;
      std::vector<Rep> batch;
      std::string last;
      bool first = true, more = true;
      while (more) {
        more = s.step();
        if (more) {
          const std::string_view smiles = s.blobView(0);
          // Only the first compound of each structure that is not deleted.
          if (!first && smiles == last) continue;
          const int64_t id = s.integer(1);
          if (!deleted.empty() && std::binary_search(deleted.begin(), deleted.end(), id)) continue;
          first = false;
          last.assign(smiles.data(), smiles.size());
          if (batch.empty()) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || ready_.size() < Waiting; });
            if (stop_) return;
            if (!spare_.empty()) {
              batch = std::move(spare_.back());
              spare_.pop_back();
            }
            batch.clear();
          }
          Rep& r = batch.emplace_back();
          r.smiles = last;
          r.id = id;
          reps.push_back(id);
          if (batch.size() < BatchRows) continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (!batch.empty()) ready_.push_back(std::move(batch));
        batch = {};
        if (!more) repsDone_ = true;
        changed_.notify_all();
      }
      bool early = false;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || failure_ || matchedAll_ || (compoundsDone_ && mainLive_ >= 0);
        });
        if (stop_ || failure_) return;
        early = !matchedAll_ && static_cast<int64_t>(reps.size()) <= mainLive_;
      }
      if (early) {
        int64_t wanted = 0;
        for (const int64_t id : reps)
          if (TheirCompound* k = compounds_.find(id); k && k->live && !k->wanted) {
            k->wanted = true;
            ++wanted;
          }
        std::vector<int64_t>().swap(reps);
        readNames(c, &TheirCompound::wanted, wanted);
      }
      {
        // done() comes after compounds(): the compounds are there too.
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || matchedAll_; });
        if (stop_) return;
      }
      if (!early) {
        std::vector<int64_t>().swap(reps);
        readNames(c, &TheirCompound::matched, matched_);
      } else {
        // The compounds liveRep() gave were not among those read.
        store::Statement one(c, "SELECT name FROM compound_name WHERE compound_id = ?1 AND position = 0");
        for (const int64_t id : fromLiveRep_) {
          TheirCompound* k = compounds_.find(id);
          if (!k || k->wanted || k->name >= 0) continue;
          one.bindInt(1, id);
          if (one.step()) {
            k->name = static_cast<int32_t>(names_.size());
            names_.push_back(one.text(0));
          }
          one.reset();
        }
      }
      std::lock_guard<std::mutex> lock(mutex_);
      namesDone_ = true;
      changed_.notify_all();
    } catch (...) {
      fail();
    }
  }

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
    if (group.size() < 2) continue;
    std::sort(group.begin(), group.end());
    ++n;
    line(flat);
    // Each SMILES of the group is labelled once.
    labels.assign(stereo.size() + 1, std::string());
    for (const auto& [id, smiles] : group) {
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

int64_t CompareByStructure(store::Database& main, store::Database& other, bool full, const LineSink& line,
                           const Tick& tick) {
  const store::Counts a = main.counts(), b = other.counts();
  line("Main database: " + main.file().string());
  line("\t" + std::to_string(a.compounds) + " compounds, " + std::to_string(a.properties) + " properties, " +
       std::to_string(a.references) + " references");
  line("Template database: " + other.file().string());
  line("\t" + std::to_string(b.compounds) + " compounds, " + std::to_string(b.properties) + " properties, " +
       std::to_string(b.references) + " references");
  // Both files are read in passes over their tables and the SMILES index,
  // each over a connection of the call's own where the file allows one, the
  // template on threads of its own; the structures are matched in SMILES
  // order as they come.  What is kept is a few numbers per compound and the
  // first names of the template's compounds that stand for its structures
  // (when no more than the main database's live compounds) or that were
  // matched; the main database's names are compared as they are read, and
  // read again for the report's lines.
  TemplateSide theirs(other);
  std::optional<store::Connection> own;
  if (ReadableBeside(main)) own = OwnReader(main.file());
  store::Connection& c = own ? *own : main.connection();
  int64_t n = 0;
  bool stopped = false;
  auto go = [&] {
    if (!stopped && (++n % 256) == 0 && tick && !tick()) stopped = true;
    return !stopped;
  };
  // With a connection of its own for the passes below, the session's
  // connection fills in the compounds of a dense table beside them; the
  // SMILES are then marked for every number there, and what follows asks
  // for live compounds.
  ByNumber<OurCompound> ours = NumberTable<OurCompound>(c);
  int64_t liveHere = 0;
  std::exception_ptr fillFailure;
  std::thread filler;
  struct Join {
    std::thread& t;
    ~Join() {
      if (t.joinable()) t.join();
    }
  } joinFiller{filler};
  if (own && ours.dense()) {
    filler = std::thread([&] {
      try {
        liveHere = FillCompounds(main.connection(), ours, false);
        theirs.mainLive(liveHere);
      } catch (...) {
        fillFailure = std::current_exception();
      }
    });
  } else {
    liveHere = FillCompounds(c, ours, true);
    theirs.mainLive(liveHere);
  }
  const bool filled = !filler.joinable();
  {
    store::Statement s(c, BySmiles);
    const TemplateSide::Rep* t = theirs.next();
    while (go() && s.step()) {
      OurCompound* k = ours.find(s.integer(1));
      if (!k || (filled && !k->live)) continue;
      k->smiles = true;
      const std::string_view smiles = s.blobView(0);
      while (t && std::string_view(t->smiles) < smiles) t = theirs.next();
      if (t && t->smiles == smiles) k->rep = t->id;
    }
    // The template's structures not met are passed over.
    while (t) t = theirs.next();
  }
  if (filler.joinable()) filler.join();
  if (fillFailure) std::rethrow_exception(fillFailure);
  ByNumber<TheirCompound>& templateCompounds = theirs.compounds();
  // A template structure without its compound row stands for the next live
  // compound of that structure.
  std::unordered_map<int64_t, int64_t> liveReps;
  int64_t matched = 0;
  ours.each([&](int64_t, OurCompound& k) {
    if (!k.live || !k.rep) return;
    if (const TheirCompound* t = templateCompounds.find(k.rep); !t || !t->live) {
      auto [it, fresh] = liveReps.try_emplace(k.rep, 0);
      if (fresh) it->second = theirs.liveRep(k.rep);
      k.rep = it->second;
      if (!k.rep) return;
    }
    // Found: a live compound of the template (the table is only read now).
    TheirCompound& t = *templateCompounds.find(k.rep);
    matched += !t.matched;
    t.matched = true;
  });
  std::vector<int64_t> fromLiveRep;
  for (const auto& [from, to] : liveReps)
    if (to) fromLiveRep.push_back(to);
  theirs.done(matched, std::move(fromLiveRep));
  // The names are compared in the table's order; the report's lines read
  // them again in number order, which is the table's order too unless names
  // were added to older compounds later.
  bool inNumberOrder = true;
  {
    // Whole even after a Stop, so that what was matched is told right.
    store::Statement s(c, FirstNames);
    int64_t last = std::numeric_limits<int64_t>::min();
    while (s.step()) {
      const int64_t id = s.integer(0);
      if (id <= last) inNumberOrder = false;
      last = id;
      OurCompound* k = ours.find(id);
      if (!k || !k->live || !k->rep) continue;
      k->named = true;
      k->nameDiffers = s.blobView(1) != theirs.name(*templateCompounds.find(k->rep));
    }
  }
  // Gives the first name of each compound asked for in rising numbers.
  store::Statement names(c, inNumberOrder ? FirstNames : FirstNamesByNumber);
  bool more = true, fresh = false;
  auto ourName = [&](int64_t id) -> std::string_view {
    while (more && (!fresh || names.integer(0) < id)) fresh = more = names.step();
    return more && names.integer(0) == id ? names.blobView(1) : std::string_view();
  };
  int64_t inBoth = 0, onlyHere = 0, differ = 0;
  ours.each([&](int64_t, OurCompound& k) {
    if (!k.live || !k.smiles) return;
    if (!k.rep) {
      ++onlyHere;
      return;
    }
    ++inBoth;
    const TheirCompound& t = *templateCompounds.find(k.rep);
    if (!k.named) k.nameDiffers = !theirs.name(t).empty();
    k.casDiffers = k.cas != t.cas;
    if (k.casDiffers || k.nameDiffers) ++differ;
  });
  line(std::to_string(inBoth) + " compounds of the main database are in the template (by structure)");
  line(std::to_string(onlyHere) + " compounds of the main database are not in the template");
  if (full && onlyHere > 0) {
    line("Not in the template:");
    ours.each([&](int64_t id, const OurCompound& k) {
      if (!k.live || !k.smiles || k.rep) return;
      const std::string_view name = ourName(id);
      line(std::string("\t").append(Label(id)).append("\t").append(name));
    });
  }
  line(std::to_string(differ) + " matched compounds differ in names or CAS-RN");
  if (full && differ > 0) {
    line("Differences (main / template):");
    names.reset();
    more = true;
    fresh = false;
    std::string l;
    ours.each([&](int64_t id, const OurCompound& k) {
      if (!k.live || !k.smiles || !k.rep || !(k.casDiffers || k.nameDiffers)) return;
      const TheirCompound& t = *templateCompounds.find(k.rep);
      l.assign("\t#").append(std::to_string(id)).append(" = template #").append(std::to_string(k.rep));
      l += '\t';
      if (k.nameDiffers) l.append("name '").append(ourName(id)).append("' / '").append(theirs.name(t)).append("'");
      if (k.casDiffers)
        l.append(k.nameDiffers ? "; " : "").append("CAS-RN ").append(Cas(k.cas)).append(" / ").append(Cas(t.cas));
      line(l);
    });
  }
  if (onlyHere == 0 && differ == 0) line("no differences found");
  return onlyHere + differ;
}

}  // namespace zt1::exchange
