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

StructureOutcome StructureSearch(store::Database& db, const draw::Drawing& drawing, int32_t flags,
                                 const SearchTurns& turns, HitBitmap& hits) {
  StructureOutcome outcome;
  chem::WarmUpChemistry();
  auto query = StructureQuery::FromDrawing(drawing, flags, outcome.refusal);
  if (!query) return outcome;
  const std::shared_ptr<Screen> screen = ScreenOf(db);
  const unsigned parts = static_cast<unsigned>(screen->parts.size());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const uint64_t* qs = query->screen();

  // The candidates of a stretch: compounds whose fingerprint holds every
  // bit of the query's (a compound without fingerprint always), with
  // exact the same heavy-atom count.
  auto pass = [&](unsigned part, size_t from, size_t to, std::vector<uint64_t>& out) {
    const ScreenPart& p = screen->parts[part];
    for (size_t k = from; k < to; ++k) {
      if (query->exact() && p.heavy[k] >= 0 && p.heavy[k] != query->heavyAtoms()) continue;
      if (p.hasPrint[k]) {
        const uint64_t* w = &p.words[k * ScreenWords];
        bool all = true;
        for (size_t j = 0; j < ScreenWords && all; ++j) all = (w[j] & qs[j]) == qs[j];
        if (!all) continue;
      }
      out.push_back(uint64_t{part} << 32 | k);
    }
  };

  // Candidates are published in the order their stretches were screened;
  // the workers match them from `next` up to `published`.
  std::vector<uint64_t> candidates(screen->capacity);
  std::vector<uint8_t> matched(screen->capacity, 0);
  std::atomic<size_t> published{0}, next{0}, done{0};
  std::atomic<int32_t> found{0};
  std::atomic<bool> allPublished{false}, stop{false};
  std::mutex more;
  std::condition_variable moreCandidates;
  auto publish = [&](const std::vector<uint64_t>& add) {
    const size_t at = published.load();
    std::copy(add.begin(), add.end(), candidates.begin() + static_cast<long>(at));
    {
      std::lock_guard<std::mutex> l(more);
      published.store(at + add.size(), std::memory_order_release);
    }
    moreCandidates.notify_all();
  };
  auto publishedAll = [&] {
    {
      std::lock_guard<std::mutex> l(more);
      allPublished = true;
    }
    moreCandidates.notify_all();
  };
  auto matchOne = [&](size_t c) {
    const uint64_t at = candidates[c];
    const ScreenPart& p = screen->parts[at >> 32];
    const size_t k = static_cast<size_t>(at & 0xFFFFFFFFu);
    const bool hit = query->matches(p.isMolblock[k] ? std::string_view() : p.stored[k],
                                    p.isMolblock[k] ? p.stored[k] : std::string_view());
    if (hit) matched[c] = 1;
    return hit;
  };
  constexpr size_t Chunk = 32;
  // One chunk of the published candidates: 1 matched, 0 none published
  // yet, -1 none left or Stop was asked.
  auto chunk = [&]() -> int {
    if (stop.load(std::memory_order_relaxed)) return -1;
    const bool all = allPublished.load(std::memory_order_acquire);
    const size_t avail = published.load(std::memory_order_acquire);
    size_t from = next.load();
    size_t to = 0;
    do {
      if (from >= avail) return all ? -1 : 0;
      to = std::min(avail, from + Chunk);
    } while (!next.compare_exchange_weak(from, to));
    // The counts once per chunk: the workers share them.
    int32_t hits = 0;
    size_t c = from;
    for (; c < to && !stop.load(std::memory_order_relaxed); ++c) hits += matchOne(c) ? 1 : 0;
    found.fetch_add(hits, std::memory_order_relaxed);
    done.fetch_add(c - from, std::memory_order_relaxed);
    return c < to ? -1 : 1;
  };
  auto work = [&] {
    pthread_setname_np(pthread_self(), "structure match");
    for (;;) {
      const int r = chunk();
      if (r < 0) return;
      if (r == 0) {
        std::unique_lock<std::mutex> l(more);
        moreCandidates.wait_for(l, std::chrono::milliseconds(5), [&] {
          return stop.load() || allPublished.load() || published.load() > next.load();
        });
      }
    }
  };

  std::vector<std::thread> threads;
  auto startWorkers = [&](unsigned count) {
    for (unsigned t = static_cast<unsigned>(threads.size()) + 1; t < count; ++t) threads.emplace_back(work);
  };
  std::vector<uint8_t> screened(parts, 0);
  unsigned screenedCount = 0;
  bool stopped = false;
  std::string loadError;
  unsigned workers = 1;
  {
    std::unique_lock<std::mutex> l(screen->lock);
    if (screen->done) loadError = screen->error;
  }
  if (!loadError.empty()) throw std::runtime_error("The structures could not be read: " + loadError);
  if (screen->finished()) {
    // Loaded: the stretches screened on every core, joined in order.
    std::vector<std::vector<uint64_t>> passed(parts);
    {
      std::vector<std::thread> screening;
      for (unsigned part = 1; part < parts; ++part)
        screening.emplace_back([&, part] { pass(part, 0, screen->parts[part].size(), passed[part]); });
      pass(0, 0, screen->parts[0].size(), passed[0]);
      for (std::thread& t : screening) t.join();
    }
    std::vector<uint64_t> all;
    size_t total = 0;
    for (const auto& p : passed) total += p.size();
    all.reserve(total);
    for (const auto& p : passed) all.insert(all.end(), p.begin(), p.end());
    publish(all);
    publishedAll();
    screenedCount = parts;
    workers = static_cast<unsigned>(std::min<size_t>(cores, std::max<size_t>(1, total / 64)));
    // The window's turn after the screen, before the matching begins.
    if (!turns.tick()) stopped = true;
    else startWorkers(workers);
  } else {
    // Still loading: the compounds of each stretch screened as they
    // arrive, their candidates matched while the rest is read, one more
    // worker for each stretch read to its end (its loading thread is
    // done), so that the cores are not asked for more than they have.
    workers = 1;
  }
  std::vector<size_t> screenedRows(parts, 0);
  // The window's turns while the workers match, this thread screening the
  // stretches that arrive and matching a chunk of its own between them.
  std::vector<uint64_t> add;
  while (!stopped) {
    if (screenedCount < parts) {
      std::vector<unsigned> arrived;   // read to their ends
      {
        std::unique_lock<std::mutex> l(screen->lock);
        auto any = [&] {
          if (screen->done) return true;
          for (unsigned k = 0; k < parts; ++k)
            if (!screened[k] &&
                (screen->ready[k] || screen->readRows[k].load(std::memory_order_acquire) > screenedRows[k]))
              return true;
          return false;
        };
        if (!any() && next.load() >= published.load())
          screen->changed.wait_for(l, std::chrono::milliseconds(2), any);
        for (unsigned k = 0; k < parts; ++k)
          if (screen->ready[k] && !screened[k]) arrived.push_back(k);
        if (screen->done && screenedCount + arrived.size() < parts)
          loadError = screen->error.empty() ? "a stretch was not read" : screen->error;
      }
      if (!loadError.empty()) break;
      // Whatever each stretch has read so far; a stretch seen read to
      // its end under the lock has its last count in readRows.
      for (unsigned k = 0; k < parts; ++k) {
        if (screened[k]) continue;
        const size_t rows = screen->readRows[k].load(std::memory_order_acquire);
        if (rows > screenedRows[k]) {
          add.clear();
          pass(k, screenedRows[k], rows, add);
          publish(add);
          screenedRows[k] = rows;
        }
      }
      for (unsigned k : arrived) {
        screened[k] = 1;
        ++screenedCount;
      }
      if (!arrived.empty()) {
        workers = std::min(cores, std::max(workers, screenedCount));
        if (screenedCount == parts) {
          // All read: as many workers as a loaded screen would get.
          publishedAll();
          workers = std::max(workers, static_cast<unsigned>(std::min<size_t>(
                                          cores, std::max<size_t>(1, published.load() / 64))));
        }
        startWorkers(workers);
      }
    }
    const size_t d = done.load();
    const size_t total = published.load();
    // Of the candidates, once all are known.
    const int32_t percent =
        screenedCount < parts ? 0 : static_cast<int32_t>(total ? 100 * d / total : 100);
    turns.setStatus(std::to_string(found.load()), percent);
    if (!turns.tick()) {
      stopped = true;
      break;
    }
    if (screenedCount == parts && d >= total) break;
    if (screenedCount == parts && next.load() >= total) {
      for (std::thread& t : threads) t.join();
      threads.clear();
      break;
    }
    chunk();
  }
  stop = true;
  moreCandidates.notify_all();
  for (std::thread& t : threads) t.join();
  if (!loadError.empty()) throw std::runtime_error("The structures could not be read: " + loadError);
  const size_t total = published.load();
  int32_t n = 0;
  for (size_t c = 0; c < total; ++c)
    if (matched[c]) {
      const uint64_t at = candidates[c];
      setBit(hits, static_cast<int64_t>(screen->parts[at >> 32].ids[at & 0xFFFFFFFFu]));
      ++n;
    }
  NoteSearchFigures(workers, total);
  outcome.hits = n;
  outcome.stopped = stopped;
  return outcome;
}

}  // namespace zt1::search
