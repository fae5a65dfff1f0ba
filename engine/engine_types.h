// Types exchanged across the engine boundary.  No RDKit or SQLite type
// appears here; texts are Latin-1 byte strings (one byte a character).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Record n is bit n % 16 of word n / 16; the vector's size is its capacity.
using HitBitmap = std::vector<uint16_t>;

struct CompoundPair { int32_t first = 0, second = 0, third = 0; };
using PairList = std::vector<CompoundPair>;

using FormulaBounds = std::array<int16_t, 137>;

struct EngineRect { int32_t left = 0, top = 0, right = 0, bottom = 0; };   // device pixels

// Receives command codes meant for the main window's command slot.
using CommandSink = std::function<void(int16_t code)>;

// Callbacks of the progress window during a long call.
struct ProgressTarget {
  std::function<void()> jobStart, progress, pump;
};

struct PasswordChange {
  enum Action : int16_t { Keep, Set, Clear } action = Keep;
  std::string text;
};

struct ImportFieldEntry { std::string text; int16_t id = 0; };
struct ReferenceType { int16_t code = 0; std::string name; int32_t count = 0; };

struct DrawingAtom { int16_t element = 0; int32_t x = 0, y = 0; };
struct DrawingBond { int32_t atom1 = 0, atom2 = 0; int16_t order = 1; };   // atoms 1-based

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

// The interface version this engine speaks.
inline constexpr int32_t EngineInterfaceVersion = 100;
