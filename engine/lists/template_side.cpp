/*
 * Reads the template database on two threads while the caller matches its structures. One thread
 * fills the compound table; the other walks the SMILES index, hands over one compound per
 * structure in batches and later reads the names. A single mutex and condition variable carry the
 * progress flags, the batch queue and the first failure between them. The caller takes structures
 * with next(), marks its matches in compounds(), reports mainLive() and done(), and then asks for
 * name(). Since names are not released before done(), calling name() earlier would wait without
 * end.
 */
#include "engine/lists/template_side.h"

namespace zt1::lists::by_structure {

// Any failure of these checks counts as no, and run() then stays on the session's connection.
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

std::optional<store::Connection> OwnReader(const std::filesystem::path& file) {
  try {
    store::Connection own = store::Connection::Open(file, store::Connection::Mode::ReadOnly, true);
    // Reading here brings a failure to light inside this try, where it still leads to the
    // fallback, and not in the middle of a pass.
    own.queryInt("PRAGMA schema_version");   // the first read: the log's index is there
    // The passes read each page once: a small cache is used over and over
    // instead of taking fresh memory for every page.
    own.exec("PRAGMA cache_size = -128");
    return own;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TemplateSide::TemplateSide(store::Database& db)
    : db_(db), connection_(db.connection()), beside_(ReadableBeside(db)) {
  // Asked before the compounds' thread starts: a thread waiting for the
  // session's connection may wait until that thread's passes are over.
  compoundsThread_ = std::thread([this] { readCompounds(); });
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, and destroying a thread
    // that is still joinable would end the program.
    stopAndJoin();
    throw;
  }
}

TemplateSide::~TemplateSide() { stopAndJoin(); }

// `current_` and `at_` belong to the caller's thread, so the lock is taken once per batch and not
// per structure. The returned pointer leads into the batch, which goes back for reuse when the
// next one is fetched.
const TemplateSide::Rep* TemplateSide::next() {
  if (at_ < current_.size()) return &current_[at_++];
  std::unique_lock<std::mutex> lock(mutex_);
  if (!current_.empty()) spare_.push_back(std::move(current_));   // given back for its room
  current_.clear();
  changed_.notify_all();
  changed_.wait(lock, [&] { return !ready_.empty() || repsDone_ || failure_; });
  // A failure comes before batches still waiting, so those are not handed out any more.
  if (failure_) std::rethrow_exception(failure_);
  if (ready_.empty()) return nullptr;
  current_ = std::move(ready_.front());
  ready_.pop_front();
  changed_.notify_all();
  at_ = 0;
  return &current_[at_++];
}

ByNumber<TheirCompound>& TemplateSide::compounds() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return compoundsDone_ || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  return compounds_;
}

// Searches only higher numbers, since the compound handed over was the first of its structure not
// flagged as deleted.
int64_t TemplateSide::liveRep(int64_t id) {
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

void TemplateSide::mainLive(int64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  mainLive_ = n;
  changed_.notify_all();
}

// The marks in the compounds are set without the lock; passing through it here makes them visible
// to the thread that reads the names.
void TemplateSide::done(int64_t matched, std::vector<int64_t> fromLiveRep) {
  std::lock_guard<std::mutex> lock(mutex_);
  matched_ = matched;
  fromLiveRep_ = std::move(fromLiveRep);
  matchedAll_ = true;
  changed_.notify_all();
}

const std::string& TemplateSide::name(const TheirCompound& k) {
  // Once the names are seen to be complete they no longer change, so later calls skip the lock.
  if (!namesSeen_) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return namesDone_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    namesSeen_ = true;
  }
  static const std::string none;
  return k.name >= 0 ? names_[static_cast<size_t>(k.name)] : none;
}

void TemplateSide::stopAndJoin() {
  {
    // Set under the lock, so that a thread between testing its condition and going to sleep cannot
    // miss the wake-up.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Joined without the lock, which the threads need to finish. `stop_` is looked at only in the
  // waits of run(), so a pass under way is first completed.
  if (thread_.joinable()) thread_.join();
  if (compoundsThread_.joinable()) compoundsThread_.join();
}

// To be called from a catch block, as it stores the exception being handled. The first failure is
// kept; a later one does not replace it.
void TemplateSide::fail() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failure_) failure_ = std::current_exception();
  changed_.notify_all();
}

void TemplateSide::readCompounds() {
  try {
    // The pass runs without the lock into a local table; `live_` is written before
    // `compoundsDone_` is set, so whoever sees the flag may read both.
    ByNumber<TheirCompound> read = LiveCompounds<TheirCompound>(connection_, &live_);
    std::lock_guard<std::mutex> lock(mutex_);
    compounds_ = std::move(read);
    compoundsDone_ = true;
    changed_.notify_all();
  } catch (...) {
    fail();
  }
}

void TemplateSide::readNames(store::Connection& c, bool TheirCompound::*mark, int64_t count) {
  // Room for every name at once: growing it step by step would copy it
  // into fresh memory again and again.
  names_.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  // With 10000 live compounds, 1249 names are looked up singly (9992 is less than 10000), while
  // 1250 are taken from one pass over all first names.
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
        // A failing ROLLBACK is swallowed so that the first exception is the one thrown on.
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

void TemplateSide::run() {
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
          // The wait comes before a batch is begun, so a slow caller holds the reading back at 16
          // waiting batches plus the one being filled.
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
      // Set under the same lock as the last batch, so next() cannot see the end without that
      // batch.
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
      // Names can be read during the matching when the structures are no more than the main
      // database's live compounds, say 3000 against 50000. If the matching is already over, its
      // exact marks are used instead.
      early = !matchedAll_ && static_cast<int64_t>(reps.size()) <= mainLive_;
    }
    if (early) {
      int64_t wanted = 0;
      for (const int64_t id : reps)
        if (TheirCompound* k = compounds_.find(id); k && k->live && !k->wanted) {
          k->wanted = true;
          ++wanted;
        }
      // Swapping with an empty vector gives the memory back, which clear() would not do.
      std::vector<int64_t>().swap(reps);
      // Runs while the caller may still be setting `matched`; this side touches other fields of
      // the entries, so the two do not collide.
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
        // Skips compounds whose names were covered by the early reading or by an earlier entry of
        // this list.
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

}  // namespace zt1::lists::by_structure
