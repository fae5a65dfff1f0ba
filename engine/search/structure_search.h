// The search by structure: the query molecule of a drawing, the screen of
// pattern fingerprints held in memory per database, and the matching of the
// candidates on worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/engine_types.h"

namespace zt1::draw { class Drawing; }

namespace zt1::search {

// SEARCHCOMPBYCONN: a long call on the session's database.
int32_t StructureSearch(int32_t& hitCount, HitBitmap& hits, int32_t flags, int32_t session);

// A drawing's query, made once and matched against toolkit pickles.
class StructureQuery {
 public:
  // Null with the reason for an empty query or one with an unknown symbol.
  static std::unique_ptr<StructureQuery> FromDrawing(const draw::Drawing& drawing, int32_t flags,
                                                     std::string& reason);
  ~StructureQuery();
  // The 2048-bit screen, 32 words.
  const uint64_t* screen() const;
  int heavyAtoms() const;
  bool exact() const;
  // Whether the structure of a pickle (or, without one, a MOL block)
  // matches.  Safe to call from several threads at once.
  bool matches(const std::string& pickle, const std::string& molblock) const;

  struct Impl;

 private:
  StructureQuery();
  std::unique_ptr<Impl> impl_;
};

// Statistics of the last screen load (benchmarks): compounds held, bytes
// held, seconds the load took, workers used by the last search.
struct ScreenFigures {
  size_t compounds = 0, bytes = 0;
  double loadSeconds = 0;
  unsigned workers = 0;
  size_t candidates = 0;
};
ScreenFigures LastScreenFigures();
// Forgets every held screen (tests and benchmarks).
void DropScreens();

}  // namespace zt1::search
