#include "engine/search/structure_screen.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>

#include <pthread.h>

#include "engine/search/id_search.h"
#include "engine/search/pickle_reader.h"
#include "engine/search/structure_search.h"
#include "engine/store/kept_screen.h"
#include "engine/store/read_ahead.h"

namespace zt1::search {
namespace {

std::mutex screensLock;
std::vector<std::weak_ptr<Screen>> screens;   // every screen held, for DropScreens
ScreenFigures figures;
ScreenLoadHook loadHook;                       // tests: before each row is read
unsigned stretchesForTests = 0;                // tests: stretches of every load
// How many compounds a part's reader reads before it tells the searches.
constexpr uint32_t RowsPerNotice = 4096;
uint32_t rowsPerNoticeForTests = 0;


// Deleted compounds are left out by their tombstones, sorted, so that the
// stretch reads the structures alone.  A part begun before, on a connection
// that failed, goes on after the last compound it holds.  Tells `notice`
// how many compounds it holds every few thousand.  Stops early on a cancel.
void LoadPart(store::Connection& c, const std::vector<int64_t>& tombstones, const std::atomic<bool>& cancel,
              const ScreenLoadHook& hook, uint32_t rowsPerNotice, ScreenPart& p,
              const std::function<void(size_t)>& notice) {
  store::Statement st(c,
                      "SELECT compound_id, fingerprint, pickle, heavy_atoms, "
                      "CASE WHEN pickle IS NULL THEN molblock END "
                      "FROM structure WHERE compound_id BETWEEN ?1 AND ?2 ORDER BY compound_id");
  st.bindInt(1, p.count ? p.ids[p.count - 1] + 1 : p.from).bindInt(2, p.to);
  const size_t expected = p.room;
  if (!p.table.data()) p.reserve(expected);
  for (uint32_t row = 0; !cancel.load(std::memory_order_relaxed); ++row) {
    if (hook) hook(cancel);
    if ((row & 63) == 63) store::PauseForForeground(cancel);
    if ((row % rowsPerNotice) == rowsPerNotice - 1) notice(p.count);
    if (!st.step()) break;
    const int64_t id = st.integer(0);
    if (std::binary_search(tombstones.begin(), tombstones.end(), id)) continue;
    // Reached only when structures came after the count: the file has
    // changed, so the screen is read again.
    if (p.count >= expected) break;
    // Counted once whole: a failed read goes on after the last one.
    const size_t k = p.count;
    p.ids[k] = static_cast<int32_t>(id);
    const std::string_view fp = st.blobView(1);
    const bool has = fp.size() == ScreenWords * 8;
    if (has) std::memcpy(&p.words[k * ScreenWords], fp.data(), fp.size());
    p.hasPrint[k] = has ? 1 : 0;
    p.heavy[k] = st.isNull(3) ? -1 : static_cast<int32_t>(st.integer(3));
    const bool molblock = st.isNull(2);
    if (molblock) {
      p.stored[k] = p.bytes.put(st.isNull(4) ? std::string_view() : st.blobView(4));
    } else {
      // Rings, coordinates and properties are not kept: the match reads
      // none of them, and they are more than half of a pickle.
      const std::string_view pickle = st.blobView(2);
      const size_t graph = PickleGraphLength(pickle);
      p.stored[k] = graph ? p.bytes.put(pickle.substr(0, graph), PickleEndTag) : p.bytes.put(pickle);
    }
    p.isMolblock[k] = molblock ? 1 : 0;
    p.count = k + 1;
  }
  notice(p.count);
}

// The loader thread: one stretch per core, each on its own read connection,
// the first on the screen's; a stretch that cannot be read on its own
// connection is read again on the screen's.  Each stretch is announced
// when read.
void LoadAll(Screen* s) {
  store::GiveWayAsReadAhead();
  pthread_setname_np(pthread_self(), "screen read");
  const auto t0 = std::chrono::steady_clock::now();
  ScreenLoadHook hook;
  uint32_t rowsPerNotice = RowsPerNotice;
  {
    std::lock_guard<std::mutex> l(screensLock);
    hook = loadHook;
    if (rowsPerNoticeForTests) rowsPerNotice = rowsPerNoticeForTests;
  }
  auto announce = [s](unsigned k) {
    std::lock_guard<std::mutex> l(s->lock);
    s->ready[k] = 1;
    s->changed.notify_all();
  };
  auto noticeOf = [s](unsigned k) {
    return [s, k](size_t rows) {
      s->readRows[k].store(rows, std::memory_order_release);
      s->changed.notify_all();
    };
  };
  std::string error;
  try {
    const std::vector<int64_t> tombstones = Tombstones(s->reader, RecordKind::Compound);
    const unsigned n = static_cast<unsigned>(s->parts.size());
    std::vector<uint8_t> failed(n, 0);
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < n; ++k)
      threads.emplace_back([&, k] {
        pthread_setname_np(pthread_self(), "screen read");
        try {
          store::Connection c = store::Connection::Open(s->file, store::Connection::Mode::ReadOnly);
          LoadPart(c, tombstones, s->cancel, hook, rowsPerNotice, s->parts[k], noticeOf(k));
          announce(k);
        } catch (...) {
          failed[k] = 1;
        }
      });
    try {
      LoadPart(s->reader, tombstones, s->cancel, hook, rowsPerNotice, s->parts[0], noticeOf(0));
    } catch (...) {
      for (std::thread& t : threads) t.join();
      throw;
    }
    announce(0);
    for (std::thread& t : threads) t.join();
    // What a failed connection read stays: searches may hold it already.
    for (unsigned k = 1; k < n; ++k)
      if (failed[k]) {
        LoadPart(s->reader, tombstones, s->cancel, hook, rowsPerNotice, s->parts[k], noticeOf(k));
        announce(k);
      }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (s->cancel.load() && error.empty()) error = "the load was ended";
  size_t compounds = 0, bytes = 0;
  for (const ScreenPart& p : s->parts) {
    compounds += p.size();
    bytes += p.held();
  }
  {
    std::lock_guard<std::mutex> l(screensLock);
    figures.compounds = compounds;
    figures.bytes = bytes;
    figures.loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  std::lock_guard<std::mutex> l(s->lock);
  s->error = error;
  s->done = true;
  s->changed.notify_all();
}

// A new screen of the file, its load begun; dataVersion is the change count
// it is current for.
std::shared_ptr<Screen> StartScreen(const store::FileIdentity& identity, const std::filesystem::path& file,
                                    int64_t dataVersion) {
  auto s = std::make_shared<Screen>();
  s->identity = identity;
  s->file = file;
  s->reader = store::Connection::Open(file, store::Connection::Mode::ReadOnly);
  s->dataVersion = dataVersion;
  const int64_t last = s->reader.queryInt("SELECT coalesce(max(compound_id), 0) FROM structure");
  // A whole count takes the smallest index, a small part of the table.
  const int64_t stored = last > 0 ? s->reader.queryInt("SELECT count(*) FROM structure") : 0;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  unsigned n = last < 20000 ? 1 : std::min<unsigned>(cores, 16);
  {
    std::lock_guard<std::mutex> l(screensLock);
    if (stretchesForTests) n = stretchesForTests;
  }
  s->parts.resize(n);
  for (unsigned k = 0; k < n; ++k) {
    s->parts[k].from = last * k / n + 1;
    // Compounds added after this count come with a new change count, so
    // that the screen is read again.
    s->parts[k].to = last * (k + 1) / n;
  }
  // Room for the structures stored, not for every number up to the last:
  // a file from elsewhere may hold a few structures under numbers far
  // apart.  Where they take at least every second number, a stretch has
  // room for its numbers; else its structures are counted.
  const bool dense = stored * 2 >= last;
  std::optional<store::Statement> inStretch;
  if (!dense) inStretch.emplace(s->reader, "SELECT count(*) FROM structure WHERE compound_id BETWEEN ?1 AND ?2");
  s->capacity = 0;
  for (ScreenPart& p : s->parts) {
    int64_t room = std::max<int64_t>(p.to - p.from + 1, 0);
    if (inStretch) {
      inStretch->bindInt(1, p.from).bindInt(2, p.to);
      room = inStretch->step() ? std::min(room, inStretch->integer(0)) : 0;
      inStretch->reset();
    }
    p.room = static_cast<size_t>(room);
    s->capacity += p.room;
  }
  s->ready.assign(n, 0);
  s->readRows = std::make_unique<std::atomic<size_t>[]>(n);
  for (unsigned k = 0; k < n; ++k) s->readRows[k].store(0);
  {
    std::lock_guard<std::mutex> l(screensLock);
    ++figures.loads;
    std::erase_if(screens, [](const std::weak_ptr<Screen>& w) { return w.expired(); });
    screens.push_back(s);
  }
  s->loader = std::thread(LoadAll, s.get());
  return s;
}

// What the database holds: the current screen and a thread that watches
// the file's change count, so that the screen is read again in the
// background once changes (of this program or others) have come to rest.
class ScreenKeeper : public store::KeptScreen {
 public:
  ScreenKeeper(const store::FileIdentity& identity, std::filesystem::path file,
               std::shared_ptr<const std::atomic<bool>> bulkWriting)
      : identity_(identity), file_(std::move(file)), bulkWriting_(std::move(bulkWriting)),
        versions_(store::Connection::Open(file_, store::Connection::Mode::ReadOnly)) {
    renew();
    watcher_ = std::thread([this] { watch(); });
  }
  ~ScreenKeeper() override {
    {
      std::lock_guard<std::mutex> l(lock_);
      ending_ = true;
    }
    wake_.notify_all();
    watcher_.join();
    std::lock_guard<std::mutex> l(lock_);
    current_.reset();   // ends a load still running
  }
  bool serves(const store::Database& db) const { return identity_ == db.identity() && file_ == db.file(); }

  // The current screen: loaded, being loaded, or begun anew when the file
  // changed since its load began, or the load failed.
  std::shared_ptr<Screen> current() {
    std::lock_guard<std::mutex> l(lock_);
    if (!fresh()) renew();
    return current_;
  }

 private:
  // Under lock_.
  bool fresh() {
    if (!current_ || current_->dropped) return false;
    {
      std::lock_guard<std::mutex> l(current_->lock);
      if (current_->done && !current_->error.empty()) return false;
    }
    return versions_.queryInt("PRAGMA data_version") == current_->dataVersion;
  }
  void renew() {
    current_.reset();   // ends a load still running before the next begins
    current_ = StartScreen(identity_, file_, versions_.queryInt("PRAGMA data_version"));
  }
  // Every second: a change count that moved and then stayed for a second
  // reads the screen again.
  void watch() {
    int64_t seen = -1;
    std::unique_lock<std::mutex> l(lock_);
    while (!wake_.wait_for(l, std::chrono::seconds(1), [this] { return ending_; })) {
      try {
        if (bulkWriting_->load()) {
          // An import writes: a load would hold its snapshot over many of
          // its batches, and be stale at its end.  The screen is read again
          // once the import's last change has come to rest.
          if (current_ && !current_->finished()) current_.reset();
          seen = -1;
          continue;
        }
        if (current_ && !current_->finished()) continue;
        const int64_t version = versions_.queryInt("PRAGMA data_version");
        if (current_ && version == current_->dataVersion) {
          seen = -1;
        } else if (version == seen) {
          renew();
          seen = -1;
        } else {
          seen = version;
        }
      } catch (...) {
        // The next search reads it and reports.
      }
    }
  }

  const store::FileIdentity identity_;
  const std::filesystem::path file_;
  const std::shared_ptr<const std::atomic<bool>> bulkWriting_;
  std::mutex lock_;
  std::condition_variable wake_;
  store::Connection versions_;   // its own change count, under lock_
  std::shared_ptr<Screen> current_;
  bool ending_ = false;
  std::thread watcher_;
};

}  // namespace

// Its keeper made on first use.
std::shared_ptr<Screen> ScreenOf(store::Database& db) {
  auto keeper = std::static_pointer_cast<ScreenKeeper>(db.structureScreen());
  if (!keeper || !keeper->serves(db)) {
    db.structureScreen().reset();
    keeper = std::make_shared<ScreenKeeper>(db.identity(), db.file(), db.bulkWriting());
    db.structureScreen() = keeper;
  }
  return keeper->current();
}


void PrepareScreen(store::Database& db) {
  try {
    ScreenOf(db);
  } catch (...) {
    // The first search tries again and reports.
  }
}

ScreenFigures LastScreenFigures() {
  std::lock_guard<std::mutex> lock(screensLock);
  return figures;
}

void DropScreens() {
  std::lock_guard<std::mutex> lock(screensLock);
  for (const std::weak_ptr<Screen>& w : screens)
    if (auto s = w.lock()) s->dropped = true;
}

void SetScreenLoadHookForTests(ScreenLoadHook beforeRow, unsigned stretches, uint32_t rowsPerNotice) {
  std::lock_guard<std::mutex> lock(screensLock);
  loadHook = std::move(beforeRow);
  stretchesForTests = stretches;
  rowsPerNoticeForTests = rowsPerNotice;
}

void NoteSearchFigures(unsigned workers, size_t candidates) {
  std::lock_guard<std::mutex> lock(screensLock);
  figures.workers = workers;
  figures.candidates = candidates;
}

}  // namespace zt1::search
