// How a search hands its candidates to its sink: every hit with its id,
// and after every MissesPerLook candidates in a row without one a look (id
// 0), so that the caller can show how far the search has come and stop a
// long one.  The percent tells how far, -1 when the search does not know.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <utility>

namespace zt1::search {

class SinkPace {
 public:
  static constexpr int MissesPerLook = 64;
  using Sink = std::function<bool(int32_t id, int32_t percent)>;

  explicit SinkPace(const Sink& sink) : sink_(sink) {}

  // Each call answers false when the sink asks to stop.
  bool hit(int64_t id, int32_t percent = -1) {
    misses_ = 0;
    return sink_(static_cast<int32_t>(id), percent);
  }
  bool miss(int32_t percent = -1) {
    if (++misses_ < MissesPerLook) return true;
    misses_ = 0;
    return sink_(0, percent);
  }
  bool pass(bool match, int64_t id, int32_t percent = -1) {
    return match ? hit(id, percent) : miss(percent);
  }

 private:
  const Sink& sink_;
  int misses_ = 0;
};

// The pace of a search whose candidates may be deleted records: a match
// that is deleted counts as a miss.
class LiveHits {
 public:
  LiveHits(std::set<int64_t> deleted, const SinkPace::Sink& sink)
      : deleted_(std::move(deleted)), pace_(sink) {}

  // False when the sink asks to stop.
  bool operator()(bool match, int64_t id) {
    if (match && !deleted_.empty() && deleted_.count(id)) match = false;
    return pace_.pass(match, id);
  }

 private:
  const std::set<int64_t> deleted_;
  SinkPace pace_;
};

}  // namespace zt1::search
