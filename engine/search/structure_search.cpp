#include "engine/search/structure_search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pthread.h>

#include "engine/engine_types.h"
#include "engine/chem/mol_chem.h"
#include "engine/draw/drawing.h"
#include "engine/search/structure_query.h"
#include "engine/search/structure_screen.h"
#include "engine/store/database.h"

namespace zt1::search {

namespace {

// One search: the screen's candidates published in the order their
// stretches were screened, matched on workers from `next_` up to
// `published_` while this thread gives the window its turns.
class Run {
 public:
  Run(const std::shared_ptr<Screen>& screen, const StructureQuery& query, const SearchTurns& turns)
      : screen_(screen), query_(query), turns_(turns), parts_(static_cast<unsigned>(screen->parts.size())),
        cores_(std::max(1u, std::thread::hardware_concurrency())), candidates_(screen->capacity),
        matched_(screen->capacity, 0), screened_(parts_, 0), screenedRows_(parts_, 0) {}

  // Runs the search and sets the hits; the number of hits.  Throws when
  // the structures cannot be read.
  int32_t search(HitBitmap& hits) {
    {
      std::unique_lock<std::mutex> l(screen_->lock);
      if (screen_->done) loadError_ = screen_->error;
    }
    if (!loadError_.empty()) throw std::runtime_error("The structures could not be read: " + loadError_);
    if (screen_->finished()) screenLoaded();
    // Still loading: the compounds of each stretch screened as they
    // arrive, their candidates matched while the rest is read, one more
    // worker for each stretch read to its end (its loading thread is
    // done), so that the cores are not asked for more than they have.
    turnsWhileMatching();
    stop_ = true;
    moreCandidates_.notify_all();
    for (std::thread& t : threads_) t.join();
    if (!loadError_.empty()) throw std::runtime_error("The structures could not be read: " + loadError_);
    const int32_t n = setHits(hits);
    NoteSearchFigures(workers_, published_.load());
    return n;
  }
  bool stopped() const { return stopped_; }

 private:
  static constexpr size_t Chunk = 32;

  // The candidates of a stretch: compounds whose fingerprint holds every
  // bit of the query's (a compound without fingerprint always), with
  // exact the same heavy-atom count.
  void pass(unsigned part, size_t from, size_t to, std::vector<uint64_t>& out) const {
    const ScreenPart& p = screen_->parts[part];
    const uint64_t* qs = query_.screen();
    for (size_t k = from; k < to; ++k) {
      if (query_.exact() && p.heavy[k] >= 0 && p.heavy[k] != query_.heavyAtoms()) continue;
      if (p.hasPrint[k]) {
        const uint64_t* w = &p.words[k * ScreenWords];
        bool all = true;
        for (size_t j = 0; j < ScreenWords && all; ++j) all = (w[j] & qs[j]) == qs[j];
        if (!all) continue;
      }
      out.push_back(uint64_t{part} << 32 | k);
    }
  }

  void publish(const std::vector<uint64_t>& add) {
    const size_t at = published_.load();
    std::copy(add.begin(), add.end(), candidates_.begin() + static_cast<long>(at));
    {
      std::lock_guard<std::mutex> l(more_);
      published_.store(at + add.size(), std::memory_order_release);
    }
    moreCandidates_.notify_all();
  }
  void publishedAll() {
    {
      std::lock_guard<std::mutex> l(more_);
      allPublished_ = true;
    }
    moreCandidates_.notify_all();
  }

  bool matchOne(size_t c) {
    const uint64_t at = candidates_[c];
    const ScreenPart& p = screen_->parts[at >> 32];
    const size_t k = static_cast<size_t>(at & 0xFFFFFFFFu);
    const bool hit = query_.matches(p.isMolblock[k] ? std::string_view() : p.stored[k],
                                    p.isMolblock[k] ? p.stored[k] : std::string_view());
    if (hit) matched_[c] = 1;
    return hit;
  }
  // One chunk of the published candidates: 1 matched, 0 none published
  // yet, -1 none left or Stop was asked.
  int chunk() {
    if (stop_.load(std::memory_order_relaxed)) return -1;
    const bool all = allPublished_.load(std::memory_order_acquire);
    const size_t avail = published_.load(std::memory_order_acquire);
    size_t from = next_.load();
    size_t to = 0;
    do {
      if (from >= avail) return all ? -1 : 0;
      to = std::min(avail, from + Chunk);
    } while (!next_.compare_exchange_weak(from, to));
    // The counts once per chunk: the workers share them.
    int32_t hits = 0;
    size_t c = from;
    for (; c < to && !stop_.load(std::memory_order_relaxed); ++c) hits += matchOne(c) ? 1 : 0;
    found_.fetch_add(hits, std::memory_order_relaxed);
    done_.fetch_add(c - from, std::memory_order_relaxed);
    return c < to ? -1 : 1;
  }
  void work() {
    pthread_setname_np(pthread_self(), "structure match");
    for (;;) {
      const int r = chunk();
      if (r < 0) return;
      if (r == 0) {
        std::unique_lock<std::mutex> l(more_);
        moreCandidates_.wait_for(l, std::chrono::milliseconds(5), [&] {
          return stop_.load() || allPublished_.load() || published_.load() > next_.load();
        });
      }
    }
  }
  void startWorkers(unsigned count) {
    for (unsigned t = static_cast<unsigned>(threads_.size()) + 1; t < count; ++t)
      threads_.emplace_back([this] { work(); });
  }

  // Loaded: the stretches screened on every core, joined in order.
  void screenLoaded() {
    std::vector<std::vector<uint64_t>> passed(parts_);
    {
      std::vector<std::thread> screening;
      for (unsigned part = 1; part < parts_; ++part)
        screening.emplace_back([&, part] { pass(part, 0, screen_->parts[part].size(), passed[part]); });
      pass(0, 0, screen_->parts[0].size(), passed[0]);
      for (std::thread& t : screening) t.join();
    }
    std::vector<uint64_t> all;
    size_t total = 0;
    for (const auto& p : passed) total += p.size();
    all.reserve(total);
    for (const auto& p : passed) all.insert(all.end(), p.begin(), p.end());
    publish(all);
    publishedAll();
    screenedCount_ = parts_;
    workers_ = static_cast<unsigned>(std::min<size_t>(cores_, std::max<size_t>(1, total / 64)));
    // The window's turn after the screen, before the matching begins.
    if (!turns_.tick()) stopped_ = true;
    else startWorkers(workers_);
  }

  // Screens what the stretches still loading have read since the last
  // look and starts a worker for each read to its end; false when the
  // load failed.
  bool screenArrivals() {
    std::vector<unsigned> arrived;   // read to their ends
    {
      std::unique_lock<std::mutex> l(screen_->lock);
      auto any = [&] {
        if (screen_->done) return true;
        for (unsigned k = 0; k < parts_; ++k)
          if (!screened_[k] &&
              (screen_->ready[k] || screen_->readRows[k].load(std::memory_order_acquire) > screenedRows_[k]))
            return true;
        return false;
      };
      if (!any() && next_.load() >= published_.load())
        screen_->changed.wait_for(l, std::chrono::milliseconds(2), any);
      for (unsigned k = 0; k < parts_; ++k)
        if (screen_->ready[k] && !screened_[k]) arrived.push_back(k);
      if (screen_->done && screenedCount_ + arrived.size() < parts_)
        loadError_ = screen_->error.empty() ? "a stretch was not read" : screen_->error;
    }
    if (!loadError_.empty()) return false;
    // Whatever each stretch has read so far; a stretch seen read to
    // its end under the lock has its last count in readRows.
    for (unsigned k = 0; k < parts_; ++k) {
      if (screened_[k]) continue;
      const size_t rows = screen_->readRows[k].load(std::memory_order_acquire);
      if (rows > screenedRows_[k]) {
        add_.clear();
        pass(k, screenedRows_[k], rows, add_);
        publish(add_);
        screenedRows_[k] = rows;
      }
    }
    for (unsigned k : arrived) {
      screened_[k] = 1;
      ++screenedCount_;
    }
    if (!arrived.empty()) {
      workers_ = std::min(cores_, std::max(workers_, screenedCount_));
      if (screenedCount_ == parts_) {
        // All read: as many workers as a loaded screen would get.
        publishedAll();
        workers_ = std::max(workers_, static_cast<unsigned>(std::min<size_t>(
                                          cores_, std::max<size_t>(1, published_.load() / 64))));
      }
      startWorkers(workers_);
    }
    return true;
  }

  // The window's turns while the workers match, this thread screening the
  // stretches that arrive and matching a chunk of its own between them.
  void turnsWhileMatching() {
    while (!stopped_) {
      if (screenedCount_ < parts_ && !screenArrivals()) break;
      const size_t d = done_.load();
      const size_t total = published_.load();
      // Of the candidates, once all are known.
      const int32_t percent =
          screenedCount_ < parts_ ? 0 : static_cast<int32_t>(total ? 100 * d / total : 100);
      turns_.setStatus(std::to_string(found_.load()), percent);
      if (!turns_.tick()) {
        stopped_ = true;
        break;
      }
      if (screenedCount_ == parts_ && d >= total) break;
      if (screenedCount_ == parts_ && next_.load() >= total) {
        for (std::thread& t : threads_) t.join();
        threads_.clear();
        break;
      }
      chunk();
    }
  }

  int32_t setHits(HitBitmap& hits) const {
    const size_t total = published_.load();
    int32_t n = 0;
    for (size_t c = 0; c < total; ++c)
      if (matched_[c]) {
        const uint64_t at = candidates_[c];
        setBit(hits, static_cast<int64_t>(screen_->parts[at >> 32].ids[at & 0xFFFFFFFFu]));
        ++n;
      }
    return n;
  }

  const std::shared_ptr<Screen>& screen_;
  const StructureQuery& query_;
  const SearchTurns& turns_;
  const unsigned parts_, cores_;
  std::vector<uint64_t> candidates_;
  std::vector<uint8_t> matched_;
  std::atomic<size_t> published_{0}, next_{0}, done_{0};
  std::atomic<int32_t> found_{0};
  std::atomic<bool> allPublished_{false}, stop_{false};
  std::mutex more_;
  std::condition_variable moreCandidates_;
  std::vector<std::thread> threads_;
  std::vector<uint8_t> screened_;
  std::vector<size_t> screenedRows_;
  std::vector<uint64_t> add_;
  unsigned screenedCount_ = 0, workers_ = 1;
  bool stopped_ = false;
  std::string loadError_;
};

}  // namespace

StructureOutcome StructureSearch(store::Database& db, const draw::Drawing& drawing, int32_t flags,
                                 const SearchTurns& turns, HitBitmap& hits) {
  StructureOutcome outcome;
  chem::WarmUpChemistry();
  auto query = StructureQuery::FromDrawing(drawing, flags, outcome.refusal);
  if (!query) return outcome;
  const std::shared_ptr<Screen> screen = ScreenOf(db);
  Run run(screen, *query, turns);
  outcome.hits = run.search(hits);
  outcome.stopped = run.stopped();
  return outcome;
}

}  // namespace zt1::search
