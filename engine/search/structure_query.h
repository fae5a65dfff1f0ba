// The query molecule of a drawing for the search by structure, and its
// match against a stored structure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zt1::draw { class Drawing; }
namespace RDKit { class ROMol; }

namespace zt1::search {

// The 64-bit words of a 2048-bit pattern fingerprint, of a query or a structure.
inline constexpr size_t ScreenWords = 2048 / 64;

// A drawing's query, made once and matched against stored structures.
class StructureQuery {
 public:
  // Null, with the reason, for an empty drawing, one of hydrogen atoms
  // alone or one with an atom of unknown symbol.
  static std::unique_ptr<StructureQuery> FromDrawing(const draw::Drawing& drawing, int32_t flags,
                                                     std::string& reason);
  ~StructureQuery();
  // The pattern fingerprint of the query's relaxed form, ScreenWords words:
  // a candidate's fingerprint holds every bit of it.
  const uint64_t* screen() const;
  int heavyAtoms() const;
  bool exact() const;
  // Whether the structure of a pickle (or, without one, a MOL block)
  // matches.  Safe to call from several threads at once.
  bool matches(std::string_view pickle, std::string_view molblock) const;
  // Tests: every match by the toolkit's own substructure match, the
  // reference that ours answers like.
  static void UseToolkitMatchForTests(bool toolkit);

  struct Impl;   // structure_query_impl.h

 private:
  StructureQuery();
  int matchOwn(const RDKit::ROMol* mol, std::string_view pickle) const;
  static std::atomic<bool> toolkitOnly;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zt1::search
