// The engine's data file ZT1_X000.BIN: element and isotope data.
//
// Little-endian: magic "ZT1X", version (u16, 1), entry count (u16, 136);
// per entry: kind (u8), symbol (4 bytes, NUL padded), English name (24 bytes,
// NUL padded), standard atomic weight (f64), isotope count (u16), then per
// isotope mass number (u16), exact mass (f64), natural abundance in percent
// (f32), nuclear spin (f32, -1 when not known), radioactive flag (u8);
// finally a CRC-32 of every byte before it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zt1::datafile {

inline constexpr int EntryCount = 136;
inline constexpr const char* FileName = "ZT1_X000.BIN";

struct Isotope {
  int16_t massNumber = 0;
  double mass = 0;
  float abundancePercent = 0;
  float spin = -1;          // -1: not known
  uint8_t radioactive = 0;
};

struct ElementEntry {
  uint8_t kind = 0;         // 0 chemical element, 1 pseudo element
  std::string symbol;       // empty: no entry
  std::string name;
  double weight = 0;
  std::vector<Isotope> isotopes;   // by mass number, ascending
};

// Index 1..136; index 0 stays empty.
using ElementTable = std::array<ElementEntry, EntryCount + 1>;

std::vector<uint8_t> Serialize(const ElementTable& table);
// False with a reason for a short, damaged or foreign file.
bool Parse(const std::vector<uint8_t>& bytes, ElementTable& table, std::string& reason);
bool Load(const std::filesystem::path& file, ElementTable& table, std::string& reason);

uint32_t Crc32(const uint8_t* data, size_t size);

// Where the engine looks for the file: $ZT1_DATA_DIR when set, else the
// folder of the running executable.
std::filesystem::path Location();

// The table the engine's first successful connection loaded, or null before
// it; every layer reads element data from here.  Set once on the window
// thread before any worker starts, read from any thread afterwards.
const ElementTable* Elements();
void SetElements(std::unique_ptr<ElementTable> table);

}  // namespace zt1::datafile
