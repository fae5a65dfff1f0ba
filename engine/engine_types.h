// Types exchanged across the engine boundary.  No RDKit or SQLite type
// appears here; texts are Latin-1 byte strings (one byte a character).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Record n is bit n % 16 of word n / 16; the vector's size is its capacity.
using HitBitmap = std::vector<uint16_t>;

// Whether bit n is set; a negative n and one beyond the vector are not.
inline bool bitIsSet(const HitBitmap& bits, int64_t n) {
  if (n < 0) return false;
  const auto word = static_cast<size_t>(n) / 16;
  return word < bits.size() && (bits[word] & (1u << (n % 16))) != 0;
}

// Sets (or clears) bit n and says whether it was set before.  Setting grows
// the vector when n does not fit; a negative n changes nothing.
inline bool setBit(HitBitmap& bits, int64_t n, bool on = true) {
  if (n < 0) return false;
  const auto word = static_cast<size_t>(n) / 16;
  const auto mask = static_cast<uint16_t>(1u << (n % 16));
  if (word >= bits.size()) {
    if (!on) return false;
    bits.resize(word + 1, 0);
  }
  const bool was = (bits[word] & mask) != 0;
  bits[word] = static_cast<uint16_t>(on ? bits[word] | mask : bits[word] & ~mask);
  return was;
}

// The number of set bits, counted 64 at a time; at most INT32_MAX.
inline int32_t countSetBits(const HitBitmap& bits) {
  int64_t n = 0;
  const size_t words = bits.size();
  size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, bits.data() + i, sizeof chunk);
    n += std::popcount(chunk);
  }
  for (; i < words; ++i) n += std::popcount(static_cast<unsigned>(bits[i]));
  return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// Merges source into target word by word by the CombineOp: 0 copy, 1 AND,
// 2 OR, 3 AND NOT.  The target is grown to the source's size first; words
// beyond the source count as 0.  Any other op changes nothing.
inline void combineBits(HitBitmap& target, const HitBitmap& source, int16_t op) {
  if (op < 0 || op > 3) return;
  if (target.size() < source.size()) target.resize(source.size(), 0);
  const size_t common = source.size();
  uint16_t* t = target.data();
  const uint16_t* s = source.data();
  switch (op) {
    case 0:   // copy
      for (size_t i = 0; i < common; ++i) t[i] = s[i];
      for (size_t i = common; i < target.size(); ++i) t[i] = 0;
      break;
    case 1:   // intersect
      for (size_t i = 0; i < common; ++i) t[i] = static_cast<uint16_t>(t[i] & s[i]);
      for (size_t i = common; i < target.size(); ++i) t[i] = 0;
      break;
    case 2:   // add all
      for (size_t i = 0; i < common; ++i) t[i] = static_cast<uint16_t>(t[i] | s[i]);
      break;
    case 3:   // subtract
      for (size_t i = 0; i < common; ++i) t[i] = static_cast<uint16_t>(t[i] & ~s[i]);
      break;
    default: break;
  }
}

// Zeroes a bitmap, keeping its size.
inline void zeroBits(HitBitmap& bits) {
  for (uint16_t& w : bits) w = 0;
}

// The record numbers 1..count whose bits are set.
inline std::vector<int32_t> setRecords(const HitBitmap& bits, int32_t count) {
  std::vector<int32_t> out;
  const size_t limit = std::min(static_cast<size_t>(count < 0 ? 0 : count) + 1, bits.size() * 16);
  for (size_t n = 1; n < limit; ++n)
    if (bitIsSet(bits, static_cast<int64_t>(n))) out.push_back(static_cast<int32_t>(n));
  return out;
}

// Turns over the bits of records 1 to count; bit 0 and the bits above count
// keep theirs.  The vector grows when count does not fit.
inline void invertBits(HitBitmap& bits, int32_t count) {
  if (count < 1) return;
  const size_t last = static_cast<size_t>(count);
  if (last / 16 >= bits.size()) bits.resize(last / 16 + 1, 0);
  const size_t lastWord = last / 16;
  for (size_t w = 0; w <= lastWord; ++w) {
    unsigned mask = 0xFFFFu;
    if (w == 0) mask &= 0xFFFEu;                                   // no record 0
    if (w == lastWord) mask &= (1u << (last % 16 + 1)) - 1u;       // up to count
    bits[w] = static_cast<uint16_t>(bits[w] ^ mask);
  }
}

struct CompoundPair { int32_t first = 0, second = 0, third = 0; };
using PairList = std::vector<CompoundPair>;

using FormulaBounds = std::array<int16_t, 137>;

struct EngineRect { int32_t left = 0, top = 0, right = 0, bottom = 0; };   // device pixels

// Receives command codes meant for the main window's command slot.
using CommandSink = std::function<void(int16_t code)>;

// The codes the engine sends through the command sink on its own, outside
// any call: the outcome of CHECKDATABASEZT.
enum EngineSignal : int16_t { SignalFileSound = 90, SignalFileDamaged = 91 };

// Callbacks of the progress window during a long call.
struct ProgressTarget {
  std::function<void()> jobStart, progress, pump;
};

struct PasswordChange {
  enum Action : int16_t { Keep, Set, Clear } action = Keep;
  std::string text;
};

// One record of the property definition table: 128 bytes, little-endian,
// texts blank-padded without terminator.  Bytes the engine does not
// interpret (the reserved fields, unknown flag bits) travel unchanged.
struct PropertyDefinition {
  uint8_t Flags = 0;                       // DefinitionHidden, DefinitionIsType (below)
  std::array<char, 3> Reserved1{};
  int32_t UsageCount = 0;                  // kept by the engine
  int16_t Id = 0;                          // FreeDefinitionId: a free record
  int16_t DataType = 0;                    // Id of a type definition
  int16_t ParentId = 0;                    // 0 = top level
  std::array<char, 2> Reserved2{};
  int16_t SortOrder = 0;                   // place among siblings from 1
  std::array<char, 20> Name{};
  std::array<char, 40> Description{};
  std::array<char, 30> Reserved3{};
  std::array<char, 20> UpperName{};        // kept by the engine
};
static_assert(sizeof(PropertyDefinition) == 128);

// The Id of a free definition record, and the flag bits of a hidden
// definition and of a type definition.
inline constexpr int16_t FreeDefinitionId = 15;
inline constexpr uint8_t DefinitionHidden = 0x08;
inline constexpr uint8_t DefinitionIsType = 0x40;

// One record of the user table: 96 bytes, little-endian, blank-padded texts.
struct UserDefinition {
  std::array<char, 20> UserName{};         // all blanks = free record
  std::array<char, 20> Password{};         // write-only: blanks = keep
  int32_t UseCount = 0;                    // kept by the engine
  std::array<char, 4> Reserved{};
  std::array<char, 40> Description{};
  uint32_t DenyMask = 0;                   // bit u-1: records of user u protected
  int32_t UserKey = 0;                     // the engine's key; 0 = new or free
};
static_assert(sizeof(UserDefinition) == 96);

struct ImportFieldEntry { std::string text; int16_t id = 0; };
struct ReferenceType { int16_t code = 0; std::string name; int32_t count = 0; };

struct DrawingAtom { int16_t element = 0; int32_t x = 0, y = 0; };
struct DrawingBond { int32_t atom1 = 0, atom2 = 0; int16_t order = 1; };   // atoms 1-based

// Flags of the structure search.
enum ConnSearchFlag : int32_t { ConnExact = 1, ConnChainIsChain = 2 };

struct NucleonInfo {
  int16_t present = 0, massNumber = 0;
  double isotopeMass = 0;
  float abundancePercent = 0, spin = 0, radioactive = 0;
};

enum EngineError : int32_t {
  EngineOk = 0,
  ErrFailed = -2,
  ErrDiskFull = -3,
  ErrNotAllowed = -4,
  ErrNoSession = -5,
  ErrNoDatabase = -6,
  ErrBadArgument = -7,
  ErrNotFound = -8,
  ErrBusy = -9,
  ErrFile = -10,
  ErrFormat = -11,
  ErrExists = -12,
  ErrForeignSlot = -13,
  ErrTooLarge = -14,
  // The database file was removed while it was open; the message says
  // how its records can still be kept.
  ErrFileRemoved = -15,
};

// Markup codes inside texts exchanged with the engine.
namespace Markup {
inline constexpr char Lead = '\x01';
inline const std::string NewLine{"\x01\x0D", 2};
inline const std::string Tab{"\x01\x09", 2};
inline const std::string BoldOn{"\x01\x84", 2};
inline const std::string Plain{"\x01\x80", 2};
inline const std::string Subscript{"\x01\x88", 2};
inline const std::string Superscript{"\x01\x89", 2};
inline constexpr char Separator = '\x7F';
inline constexpr char BinaryEntry = '\x02';
inline constexpr char PresetSplit = '\x04';
inline constexpr char Registered = '\x05';
inline constexpr char NameEnd = '\x07';
}  // namespace Markup

// Which compounds and properties an export writes.
struct ExportSelection {
  // Compounds: these when not empty (duplicates written once, in order of
  // first occurrence); else the bits of compoundBits when compoundsFromBits;
  // else every live compound.
  std::vector<int32_t> explicitCompounds;
  bool compoundsFromBits = false;
  HitBitmap compoundBits;
  // Properties of the exported compounds: -1 none, 0 all, 1 those whose
  // bits are set in propertyBits.
  int32_t propertyMode = 0;
  HitBitmap propertyBits;
};

// The interface version this engine speaks.
inline constexpr int32_t EngineInterfaceVersion = 100;
