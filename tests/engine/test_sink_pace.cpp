// The pace at which the searches hand their sinks hits and looks: a look
// after every 64 candidates in a row without a hit, deleted records never
// as hits, and a sink that asks to stop stops the search.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/search/sink_pace.h"

namespace {

using zt1::search::LiveHits;
using zt1::search::SinkPace;
using Calls = std::vector<std::pair<int32_t, int32_t>>;

// Candidates as a string: 'h' a hit (ids counted from 1), '.' a miss.
Calls Paced(const std::string& candidates, int stopAfterCalls = -1) {
  Calls calls;
  const SinkPace::Sink sink = [&](int32_t id, int32_t percent) {
    calls.emplace_back(id, percent);
    return static_cast<int>(calls.size()) != stopAfterCalls;
  };
  SinkPace pace(sink);
  int32_t id = 0;
  for (char c : candidates) {
    ++id;
    if (!pace.pass(c == 'h', id, id)) break;
  }
  return calls;
}

TEST(SinkPace, HitsAndALookAfterEvery64MissesInARow) {
  const std::string misses63(63, '.');
  struct Case {
    const char* what;
    std::string candidates;
    Calls calls;
  };
  const std::vector<Case> cases{
      {"63 misses give no look", misses63, {}},
      {"the 64th miss gives a look with its percent", misses63 + ".", {{0, 64}}},
      {"and the 128th the next", misses63 + "." + misses63 + ".", {{0, 64}, {0, 128}}},
      {"a hit starts the count again", misses63 + "h" + misses63, {{64, 64}}},
      {"hits pass with their ids", "h.h", {{1, 1}, {3, 3}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Paced(c.candidates), c.calls) << c.what;
}

TEST(SinkPace, ASinkThatAsksToStopStopsTheSearch) {
  EXPECT_EQ(Paced("hhh", 2), (Calls{{1, 1}, {2, 2}}));
  EXPECT_EQ(Paced(std::string(200, '.'), 1), (Calls{{0, 64}}));
}

TEST(LiveHits, ADeletedMatchCountsAsAMiss) {
  Calls calls;
  const SinkPace::Sink sink = [&](int32_t id, int32_t percent) {
    calls.emplace_back(id, percent);
    return true;
  };
  LiveHits pass({5}, sink);
  EXPECT_TRUE(pass(true, 4));
  // The deleted record and 62 misses after it, then one more: a look.
  EXPECT_TRUE(pass(true, 5));
  for (int i = 0; i < 62; ++i) EXPECT_TRUE(pass(false, 100 + i));
  EXPECT_EQ(calls, (Calls{{4, -1}}));
  EXPECT_TRUE(pass(false, 200));
  EXPECT_EQ(calls, (Calls{{4, -1}, {0, -1}}));
}

}  // namespace
