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

// The words of the 2048-bit pattern fingerprints of queries and structures.
inline constexpr size_t ScreenWords = 2048 / 64;

// A drawing's query, made once and matched against toolkit pickles.
// The length of a pickle's header, atoms and bonds; 0 for one whose form
// the match does not read.  Those bytes and the end tag after them are a
// pickle of the same atoms and bonds without rings, coordinates or
// properties, which is all a match asks of it.
size_t PickleGraphLength(std::string_view pickle);
inline constexpr char PickleEndTag = 22;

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
  bool matches(std::string_view pickle, std::string_view molblock) const;
  // Tests: every match by the toolkit's own substructure match, the
  // reference that ours answers like.
  static void UseToolkitMatchForTests(bool toolkit);

  struct Impl;

 private:
  StructureQuery();
  int matchOwn(const RDKit::ROMol* mol, std::string_view pickle) const;
  static std::atomic<bool> toolkitOnly;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zt1::search
