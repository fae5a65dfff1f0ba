// The long-call runner that every search call shares: the status is the
// number of hits so far, a Stop returns the hits found until then.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/engine_types.h"

namespace zt1::store {
class Connection;
}

namespace zt1::api {

// Receives a record (0: none, only a chance to look at the clock) and the
// percentage done (-1 unknown); false asks the search to end (Stop).
using SearchSink = std::function<bool(int32_t record, int32_t percent)>;

// Runs `search` under a long call of the session's client; the records it
// passes to the sink go into `hits`, counted once each.  A failed search
// leaves no hits and rethrows.
int32_t CollectHits(int32_t session, int32_t& hitCount, HitBitmap& hits,
                    const std::function<void(store::Connection&, const SearchSink&)>& search);

}  // namespace zt1::api
