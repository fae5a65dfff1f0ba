// The element data file ZT1_X000.BIN (generated into the build folder) and
// the two calls that read it, GETELEMENTINFO and GETNUCLEONINFO.
#include <GraphMol/PeriodicTable.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/datafile/element_file.h"
#include "engine/engine.h"
#include "engine/session/registry.h"

namespace {

using zt1::datafile::ElementEntry;
using zt1::datafile::ElementTable;
using zt1::datafile::Isotope;

// The iterator pair copies the whole file unchanged. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes low byte first, the byte order the file uses: 135 becomes 87 00 in hex. The caller must
// make sure that `at + 1` is still inside the vector.
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<uint8_t>(v);
  bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Rewrites the trailing CRC, so a test reaches the check behind it.
void FixCrc(std::vector<uint8_t>& bytes) {
  // The CRC covers every byte before its own four. The vector needs at least 4 bytes, or this
  // unsigned subtraction wraps round; the callers here keep 12 or more.
  const size_t body = bytes.size() - 4;
  const uint32_t crc = zt1::datafile::Crc32(bytes.data(), body);
  // Stored low byte first: 0xCBF43926 would end the file as 26 39 F4 CB.
  for (int i = 0; i < 4; ++i) bytes[body + i] = static_cast<uint8_t>(crc >> (8 * i));
}

// The result points into the entry's own list, so it is valid only as long as the entry. A mass
// number that is not listed gives nullptr, which callers must check before they dereference.
const Isotope* FindIsotope(const ElementEntry& entry, int massNumber) {
  for (const Isotope& i : entry.isotopes)
    if (i.massNumber == massNumber) return &i;
  return nullptr;
}

// The generated file, loaded once for the whole program.
class ElementFile : public ::testing::Test {
 protected:
  // googletest runs this once before the first test of the suite. A failed load leaves `table_`
  // null and the cause in `reason_`, and SetUp turns that into a failure of each test.
  static void SetUpTestSuite() {
    table_ = std::make_unique<ElementTable>();
    if (!zt1::datafile::Load(zt1::datafile::Location(), *table_, reason_)) table_.reset();
  }
  // A fatal failure here keeps the test body from running, so Table() is not reached with a null
  // pointer.
  void SetUp() override {
    ASSERT_TRUE(table_) << "cannot load " << zt1::datafile::Location() << ": " << reason_;
  }
  static const ElementTable& Table() { return *table_; }

 private:
  // Static because googletest builds a new fixture object for each test, while the loaded table is
  // to be shared. The tests get it only as const, so none can change it for the next.
  static inline std::unique_ptr<ElementTable> table_;
  static inline std::string reason_;
};

// --- the generated file ------------------------------------------------------

TEST(ElementFileFormat, Crc32IsTheStandardCrc) {
  // These nine digits are the customary check input for CRC-32, and the expected value is the
  // published result for it.
  const std::string check = "123456789";
  EXPECT_EQ(zt1::datafile::Crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xCBF43926u);
  // With length 0 the pointer must not be read, so null is allowed. The result for no input is 0.
  EXPECT_EQ(zt1::datafile::Crc32(nullptr, 0), 0u);
}

TEST_F(ElementFile, ElementsMatchRDKit) {
  const RDKit::PeriodicTable* pt = RDKit::PeriodicTable::getTable();
  for (int z = 1; z <= 118; ++z) {
    SCOPED_TRACE("Z " + std::to_string(z));
    const ElementEntry& e = Table()[z];
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.symbol, pt->getElementSymbol(z));
    // Compared exactly, without a tolerance: the weight has to come back as the very double RDKit
    // returns.
    EXPECT_EQ(e.weight, pt->getAtomicWeight(z));
    std::vector<int> rdkitMassNumbers;
    // RDKit is asked for each mass number from 1 to 400, and a mass above 0 counts as a known
    // isotope. The list built this way is ascending, so the comparison at the end of the loop
    // finds missing, additional and misplaced isotopes alike.
    for (unsigned a = 1; a <= 400; ++a)
      if (pt->getMassForIsotope(z, a) > 0) rdkitMassNumbers.push_back(static_cast<int>(a));
    std::vector<int> fileMassNumbers;
    for (const Isotope& i : e.isotopes) {
      fileMassNumbers.push_back(i.massNumber);
      EXPECT_EQ(i.mass, pt->getMassForIsotope(z, i.massNumber)) << "A " << i.massNumber;
      // The file keeps four decimals, so rounding alone can shift a value by 5e-5. The remaining
      // 1e-5 leaves room for float precision.
      EXPECT_NEAR(i.abundancePercent, pt->getAbundanceForIsotope(z, i.massNumber), 6e-5)
          << "A " << i.massNumber;
    }
    EXPECT_EQ(fileMassNumbers, rdkitMassNumbers);
  }
}

TEST_F(ElementFile, KnownElementsAndIsotopes) {
  // Abundances are percentages, so carbon-13 is 1.07 and not 0.0107. Technetium stands for the
  // elements without natural isotopes: its abundance is 0, yet it has a weight and listed
  // isotopes.
  struct Case {
    int z;
    const char* symbol;
    const char* name;
    double weight;
    int massNumber;
    double mass;
    double abundance;
  };
  // Independent values: catch a unit slip (fraction instead of percent), a
  // shifted entry or a weight taken from the wrong field.
  const Case cases[] = {
      {1, "H", "Hydrogen", 1.008, 1, 1.0078250, 99.9885},
      {1, "H", "Hydrogen", 1.008, 2, 2.0141018, 0.0115},
      {6, "C", "Carbon", 12.011, 12, 12.0, 98.93},
      {6, "C", "Carbon", 12.011, 13, 13.0033548, 1.07},
      {7, "N", "Nitrogen", 14.007, 15, 15.0001089, 0.368},
      {8, "O", "Oxygen", 15.999, 18, 17.9991610, 0.205},
      {17, "Cl", "Chlorine", 35.453, 37, 36.9659026, 24.22},
      {35, "Br", "Bromine", 79.904, 81, 80.9162906, 49.31},
      {26, "Fe", "Iron", 55.845, 56, 55.9349421, 91.754},
      {50, "Sn", "Tin", 118.711, 120, 119.9021966, 32.58},
      {92, "U", "Uranium", 238.029, 238, 238.0507826, 99.2745},
      {13, "Al", "Aluminium", 26.982, 27, 26.9815384, 100},
      {55, "Cs", "Caesium", 132.905, 133, 132.9054519, 100},
      {43, "Tc", "Technetium", 98.0, 99, 98.9062547, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + std::to_string(c.massNumber));
    const ElementEntry& e = Table()[c.z];
    EXPECT_EQ(e.symbol, c.symbol);
    EXPECT_EQ(e.name, c.name);
    EXPECT_NEAR(e.weight, c.weight, 1e-3);
    const Isotope* i = FindIsotope(e, c.massNumber);
    // Has to be fatal, since the next lines dereference the pointer.
    ASSERT_NE(i, nullptr);
    EXPECT_NEAR(i->mass, c.mass, 1e-5);
    EXPECT_NEAR(i->abundancePercent, c.abundance, 1e-4);
  }
}

TEST_F(ElementFile, NamesAreCompleteAndDistinct) {
  std::set<std::string> names;
  for (int z = 1; z <= 118; ++z) {
    const std::string& name = Table()[z].name;
    EXPECT_FALSE(name.empty()) << "Z " << z;
    // The name field is 24 bytes including its terminating NUL, which leaves 23 characters.
    EXPECT_LE(name.size(), 23u) << name;
    // `insert` reports false in `second` when the name is already in the set, which reveals an
    // entry copied to two numbers.
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
  }
  // Fixed points near the start, near the end and at the end of the list: names shifted by one
  // place would still be complete and distinct.
  EXPECT_EQ(Table()[16].name, "Sulfur");
  EXPECT_EQ(Table()[104].name, "Rutherfordium");
  EXPECT_EQ(Table()[118].name, "Oganesson");
}

TEST_F(ElementFile, NuclearSpinsAndRadioactivity) {
  // A spin of -1 means not known. Radioactive is independent of natural occurrence: potassium-40
  // occurs in nature and is still marked 1.
  struct Case {
    int z, a;
    float spin;
    int radioactive;
  };
  const Case cases[] = {
      {1, 1, 0.5f, 0},
      {1, 2, 1, 0},
      {1, 3, 0.5f, 1},
      {6, 12, 0, 0},
      {6, 13, 0.5f, 0},
      {6, 14, 0, 1},
      {7, 14, 1, 0},
      {7, 15, 0.5f, 0},
      {8, 17, 2.5f, 0},
      {9, 19, 0.5f, 0},
      {11, 23, 1.5f, 0},
      {13, 27, 2.5f, 0},
      {15, 31, 0.5f, 0},
      {17, 35, 1.5f, 0},
      {17, 37, 1.5f, 0},
      {19, 40, 4, 1},
      {27, 59, 3.5f, 0},
      {27, 60, 5, 1},
      {38, 90, 0, 1},
      {43, 99, 4.5f, 1},
      {53, 127, 2.5f, 0},
      {53, 131, 3.5f, 1},
      {55, 137, 3.5f, 1},
      {78, 195, 0.5f, 0},
      {83, 209, 4.5f, 1},
      {90, 232, 0, 1},
      {92, 235, 3.5f, 1},
      {92, 238, 0, 1},
      {94, 239, 0.5f, 1},
      // Not in the nuclide table: an even-even nucleus has spin 0, any other
      // is not known; neither occurs naturally, so both are radioactive.
      {6, 16, 0, 1},
      {6, 19, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Z " + std::to_string(c.z) + " A " + std::to_string(c.a));
    const Isotope* i = FindIsotope(Table()[c.z], c.a);
    ASSERT_NE(i, nullptr);
    // Exact comparison is possible because multiples of one half have an exact float
    // representation.
    EXPECT_EQ(i->spin, c.spin);
    EXPECT_EQ(i->radioactive, c.radioactive);
  }
}

TEST_F(ElementFile, IsotopeListsAreConsistent) {
  for (int z = 1; z <= 118; ++z) {
    SCOPED_TRACE("Z " + std::to_string(z));
    const ElementEntry& e = Table()[z];
    // The element window lists at most 109 isotopes.
    EXPECT_LE(e.isotopes.size(), 109u);
    double natural = 0;
    for (size_t k = 0; k < e.isotopes.size(); ++k) {
      const Isotope& i = e.isotopes[k];
      // Strictly ascending mass numbers also rule out duplicates. Parse refuses a file that breaks
      // this order, as MalformedContentBehindAValidCrcIsRefused shows.
      if (k > 0) {
        EXPECT_GT(i.massNumber, e.isotopes[k - 1].massNumber);
      }
      // Doubling a valid spin gives a whole number: 3.5 becomes 7 and passes, while 3.4 becomes
      // 6.8 and fails. The unknown marker -1 is let through separately.
      EXPECT_TRUE(i.spin == -1 || (i.spin >= 0 && std::floor(i.spin * 2) == i.spin * 2))
          << "A " << i.massNumber << " spin " << i.spin;
      // Half-integer spin exactly for an odd mass number.
      if (i.spin >= 0) {
        // Chlorine-35 with spin 1.5 gives 3, odd like 35; nitrogen-14 with spin 1 gives 2, even
        // like 14. Unknown spins are left out, because -1 would count as even for an odd mass
        // number too.
        EXPECT_EQ(static_cast<int>(i.spin * 2) % 2, i.massNumber % 2);
      }
      // Four decimals at most: the float nearest to a four-decimal value.
      EXPECT_EQ(i.abundancePercent,
                static_cast<float>(std::round(double{i.abundancePercent} * 1e4) / 1e4));
      // Holds in this direction only. A nuclide with an abundance above 0 may be radioactive as
      // well, such as uranium-238.
      if (i.abundancePercent == 0) {
        EXPECT_EQ(i.radioactive, 1) << "A " << i.massNumber;
      }
      // Every naturally occurring nuclide has a known spin.
      if (i.abundancePercent > 0) {
        EXPECT_GE(i.spin, 0) << "A " << i.massNumber;
      }
      natural += i.abundancePercent;
    }
    // Elements that do not occur in nature add up to 0 and are skipped. For the others the
    // tolerance absorbs the rounding of the single values; hydrogen gives 99.9885 + 0.0115 = 100.
    if (natural > 0) {
      EXPECT_NEAR(natural, 100, 0.01);
    }
  }
}

TEST_F(ElementFile, PseudoAndEmptyEntries) {
  // In table order from number 119 on, so index `n - 119` maps 119 to "A" and 128 to "*".
  const char* pseudo[] = {"A", "Q", "X", "M", "M1", "M2", "Mx", "D", "T", "*"};
  for (int n = 119; n <= 128; ++n) {
    const ElementEntry& e = Table()[n];
    EXPECT_EQ(e.symbol, pseudo[n - 119]) << n;
    EXPECT_EQ(e.kind, 1) << n;
    EXPECT_EQ(e.weight, 0) << n;
    EXPECT_TRUE(e.isotopes.empty()) << n;
    EXPECT_FALSE(e.name.empty()) << n;
  }
  // Entry 0 is empty so that the index equals the atomic number. From 129 to 136 the numbers are
  // in range but unused; these are samples of them.
  for (int n : {0, 129, 130, 136}) {
    const ElementEntry& e = Table()[n];
    EXPECT_TRUE(e.symbol.empty() && e.name.empty() && e.isotopes.empty()) << n;
    EXPECT_EQ(e.weight, 0) << n;
  }
}

TEST_F(ElementFile, SerializeReproducesTheFile) {
  // Loading and writing again must give the same bytes, CRC included. A field that is dropped,
  // rounded or reordered on either way shows up here.
  EXPECT_EQ(zt1::datafile::Serialize(Table()), ReadBytes(zt1::datafile::Location()));
}

// Both texts need room for a NUL: 3 characters in the 4-byte symbol, 23 in the 24-byte name. Each
// step repairs the previous text before the next check, so just one thing is wrong at a time.
TEST(ElementFileFormat, SerializeRefusesTextsThatDoNotFit) {
  auto table = std::make_unique<ElementTable>();
  (*table)[5].symbol = "Abcd";
  EXPECT_THROW(zt1::datafile::Serialize(*table), std::invalid_argument);
  (*table)[5].symbol = "Abc";
  (*table)[5].name = std::string(24, 'n');
  EXPECT_THROW(zt1::datafile::Serialize(*table), std::invalid_argument);
  (*table)[5].name = std::string(23, 'n');
  EXPECT_NO_THROW(zt1::datafile::Serialize(*table));
}

// --- damaged and foreign files -------------------------------------------------

class DamagedFile : public ::testing::Test {
 protected:
  // A small table with a few isotopes; entry 1 starts at offset 8.
  void SetUp() override {
    auto table = std::make_unique<ElementTable>();
    (*table)[1] = {
        0, "H", "Hydrogen", 1.008, {{1, 1.0078, 99.9885f, 0.5f, 0}, {2, 2.014, 0.0115f, 1, 0}}};
    (*table)[6] = {
        0, "C", "Carbon", 12.011, {{12, 12.0, 98.93f, 0, 0}, {13, 13.003, 1.07f, 0.5f, 0}}};
    (*table)[128] = {1, "*", "generic atom", 0, {}};
    // The intact bytes. Each test damages a copy, so `good_` stays the common starting point.
    good_ = zt1::datafile::Serialize(*table);
  }

  // Parses and expects a refusal that leaves the table alone; returns the reason.
  std::string Refused(const std::vector<uint8_t>& bytes) {
    // The lithium entry is a marker that must survive. Entry 1 must stay empty although the
    // damaged bytes may still hold a readable hydrogen there: a refusal must not leave a
    // half-filled table.
    auto table = std::make_unique<ElementTable>();
    (*table)[3].symbol = "Li";
    std::string reason;
    EXPECT_FALSE(zt1::datafile::Parse(bytes, *table, reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ((*table)[3].symbol, "Li");
    EXPECT_TRUE((*table)[1].symbol.empty());
    return reason;
  }

  // The header is 8 bytes: the magic at offset 0, the version at 4 and the entry count at 6.
  static constexpr size_t Entry1 = 8;
  // Kind, symbol, name, weight and isotope count, 39 bytes together. The first isotope of entry 1
  // therefore starts at 8 + 39 = 47, and its isotope count is at 45.
  static constexpr size_t EntryFixed = 1 + 4 + 24 + 8 + 2;
  std::vector<uint8_t> good_;
};

// The control for the refusal tests below: if the intact bytes were refused too, those would pass
// without proving anything.
TEST_F(DamagedFile, TheUndamagedFileParses) {
  ElementTable table;
  std::string reason;
  ASSERT_TRUE(zt1::datafile::Parse(good_, table, reason)) << reason;
  EXPECT_EQ(table[6].name, "Carbon");
  ASSERT_EQ(table[6].isotopes.size(), 2u);
  EXPECT_EQ(table[6].isotopes[1].massNumber, 13);
  EXPECT_EQ(table[6].isotopes[1].spin, 0.5f);
  EXPECT_EQ(table[128].kind, 1);
}

TEST_F(DamagedFile, AnyFlippedByteIsRefused) {
  // Header, entry data, an isotope, and the CRC itself.
  for (size_t at : {size_t{0}, size_t{5}, size_t{6}, Entry1 + 1, Entry1 + 10,
                    Entry1 + EntryFixed + 3, good_.size() / 2, good_.size() - 1}) {
    std::vector<uint8_t> bytes = good_;
    // Flips a single bit, which a CRC-32 detects without fail. The CRC is left as it is on
    // purpose, so the mismatch itself can cause the refusal.
    bytes[at] ^= 0x10;
    SCOPED_TRACE("byte " + std::to_string(at));
    Refused(bytes);
  }
}

TEST_F(DamagedFile, TruncatedFileIsRefused) {
  // The smallest conceivable file is 8 bytes of header and 4 of CRC. Size 11 is one short of that,
  // 12 just reaches it but has no room for entries, and the last size lacks a single byte.
  for (size_t size :
       {size_t{0}, size_t{3}, size_t{11}, size_t{12}, good_.size() / 2, good_.size() - 1}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Refused(std::vector<uint8_t>(good_.begin(), good_.begin() + static_cast<long>(size)));
  }
}

TEST_F(DamagedFile, ForeignOrNewerFileIsRefusedForThatReason) {
  std::vector<uint8_t> magic = good_;
  // With the CRC made to fit again, the magic is the only thing wrong, so the reason has to name
  // it.
  magic[3] = 'Y';
  FixCrc(magic);
  EXPECT_NE(Refused(magic).find("magic"), std::string::npos);

  std::vector<uint8_t> newer = good_;
  // Version 2 at offset 4.
  PutU16(newer, 4, 2);
  FixCrc(newer);
  EXPECT_NE(Refused(newer).find("newer"), std::string::npos);

  // A newer version is named as such even when its layout (and CRC) differ.
  newer.push_back(0);
  // The appended byte moves the last four bytes, so the CRC no longer fits. The reason must still
  // be the version, hence Parse has to look at the version before the CRC.
  EXPECT_NE(Refused(newer).find("newer"), std::string::npos);

  std::vector<uint8_t> count = good_;
  // The entry count at offset 6. The reason has to contain the number found in the file.
  PutU16(count, 6, 135);
  FixCrc(count);
  EXPECT_NE(Refused(count).find("135"), std::string::npos);
}

TEST_F(DamagedFile, MalformedContentBehindAValidCrcIsRefused) {
  // `bytes` overwrites the good file from offset `at`. The isotope count becomes 0xFFFF = 65535,
  // far more than the file holds, and the last case changes the first mass number from 1 to 3,
  // ahead of the 2 that follows.
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"unknown kind", Entry1, {2}},
      {"symbol without NUL", Entry1 + 1, {'A', 'B', 'C', 'D'}},
      {"name without NUL", Entry1 + 5, std::vector<uint8_t>(24, 'n')},
      {"symbol not ASCII", Entry1 + 1, {0xC4, 0}},
      {"isotopes beyond the end", Entry1 + EntryFixed - 2, {0xFF, 0xFF}},
      {"isotopes out of order", Entry1 + EntryFixed, {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = good_;
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + static_cast<long>(c.at));
    FixCrc(bytes);
    Refused(bytes);
  }
  std::vector<uint8_t> trailing = good_;
  // Inserted before the CRC, so the byte counts as content after the last entry and not as a
  // shifted checksum.
  trailing.insert(trailing.end() - 4, 0);
  FixCrc(trailing);
  SCOPED_TRACE("trailing byte");
  Refused(trailing);
}

TEST_F(DamagedFile, ArbitraryBytesNeverCrash) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(12345);
  ElementTable table;
  std::string reason;
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good_;
    // Damage a few bytes, sometimes cut the file, then make the CRC fit so
    // the damage reaches the entry parser.
    const int flips = 1 + static_cast<int>(random() % 4);
    // The offsets run from 8 to size - 5, which spares the header and the CRC. A damaged header
    // would end the parse before the entries are reached.
    for (int f = 0; f < flips; ++f)
      bytes[8 + random() % (bytes.size() - 12)] = static_cast<uint8_t>(random());
    // Every third round keeps between 12 and size - 1 bytes. The lower limit also gives FixCrc the
    // four bytes it needs.
    if (round % 3 == 0) bytes.resize(12 + random() % (bytes.size() - 12));
    FixCrc(bytes);
    // A successful parse is no failure here, since a changed byte may still give a valid value,
    // such as another weight. Only a refusal has to give a reason.
    if (!zt1::datafile::Parse(bytes, table, reason)) {
      EXPECT_FALSE(reason.empty());
    }
  }
  for (size_t size = 0; size < 64; ++size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    // From 4 bytes on the magic is right, so the parser gets past it and meets random bytes in the
    // fields behind it.
    if (size >= 4) std::copy_n("ZT1X", 4, bytes.begin());
    EXPECT_FALSE(zt1::datafile::Parse(bytes, table, reason));
  }
}

TEST(ElementFileLoad, MissingOrOversizedFileIsRefusedNamingIt) {
  ElementTable table;
  std::string reason;
  std::string pattern = (std::filesystem::temp_directory_path() / "zt1-element-test-XXXXXX").string();
  // mkdtemp replaces the six X in place, so `pattern` must be a writable buffer and holds the real
  // folder name only after the call.
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  const std::filesystem::path dir = pattern;
  const std::filesystem::path missing = dir / "none.bin";
  EXPECT_FALSE(zt1::datafile::Load(missing, table, reason));
  EXPECT_NE(reason.find("none.bin"), std::string::npos) << reason;

  const std::filesystem::path huge = dir / "huge.bin";
  { std::ofstream(huge, std::ios::binary) << "ZT1X"; }
  // Grows the file to 5 MiB (5,242,880 bytes) without writing that much. It still begins with the
  // right magic.
  std::filesystem::resize_file(huge, 5u << 20);
  EXPECT_FALSE(zt1::datafile::Load(huge, table, reason));
  EXPECT_NE(reason.find("huge.bin"), std::string::npos) << reason;

  // The path exists, so a mere test for existence would not be enough to refuse it.
  EXPECT_FALSE(zt1::datafile::Load(dir, table, reason));  // a folder
  std::filesystem::remove_all(dir);
}

TEST(ElementFileLoad, LocationFollowsTheDataDirVariable) {
  const char* old = std::getenv("ZT1_DATA_DIR");
  // Copied because the pointer from getenv may become invalid with the next setenv. The optional
  // keeps an unset variable apart from an empty one.
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;

  setenv("ZT1_DATA_DIR", "/some/data", 1);
  EXPECT_EQ(zt1::datafile::Location(), std::filesystem::path("/some/data/ZT1_X000.BIN"));

  // On Linux this link leads to the running program, whose folder is the fallback place for the
  // data file.
  const std::filesystem::path exeDir =
      std::filesystem::read_symlink("/proc/self/exe").parent_path();
  // An empty value counts the same as an unset one.
  setenv("ZT1_DATA_DIR", "", 1);
  EXPECT_EQ(zt1::datafile::Location(), exeDir / "ZT1_X000.BIN");
  unsetenv("ZT1_DATA_DIR");
  EXPECT_EQ(zt1::datafile::Location(), exeDir / "ZT1_X000.BIN");

  // The variable is unset at this point, so only a former value has to be put back. Other tests in
  // this program call Location() as well and depend on it.
  if (saved) setenv("ZT1_DATA_DIR", saved->c_str(), 1);
}

// --- GETELEMENTINFO and GETNUCLEONINFO ----------------------------------------

// Loads the table as CONNECTCLIENT does.
class ElementCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    auto table = std::make_unique<ElementTable>();
    std::string reason;
    ASSERT_TRUE(zt1::datafile::Load(zt1::datafile::Location(), *table, reason)) << reason;
    // Hands the table over to the module, from which GETELEMENTINFO and GETNUCLEONINFO read it. It
    // is passed on only after a complete load.
    zt1::datafile::SetElements(std::move(table));
  }
  // Takes the table away again, so that it does not reach later tests.
  void TearDown() override { zt1::datafile::SetElements(nullptr); }
};

TEST_F(ElementCalls, ElementInfoOfEntries) {
  // A null name means that the text itself is not checked, only that there is one.
  struct Case {
    int16_t number;
    const char* symbol;
    double mass;
    int16_t kind;
    const char* name;
  };
  const Case cases[] = {
      {1, "H", 1.008, 0, "Hydrogen"},    {6, "C", 12.011, 0, "Carbon"},
      {17, "Cl", 35.453, 0, "Chlorine"}, {101, "Md", 258, 0, "Mendelevium"},
      {102, "No", 259, 0, "Nobelium"},   {118, "Og", 294, 0, "Oganesson"},
      {119, "A", 0, 1, nullptr},         {121, "X", 0, 1, nullptr},
      {125, "Mx", 0, 1, nullptr},        {126, "D", 0, 1, "deuterium"},
      {127, "T", 0, 1, "tritium"},       {128, "*", 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Values no entry has, so an output the call leaves untouched is noticed.
    std::string symbol = "junk", name = "junk";
    double mass = -5;
    int16_t kind = -5;
    EXPECT_EQ(GETELEMENTINFO(c.number, symbol, mass, kind, &name), EngineOk);
    EXPECT_EQ(symbol, c.symbol);
    EXPECT_NEAR(mass, c.mass, 1e-3);
    EXPECT_EQ(kind, c.kind);
    if (c.name) {
      EXPECT_EQ(name, c.name);
    }
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(GETELEMENTINFO(c.number, symbol, mass, kind), EngineOk);  // without a name
    EXPECT_EQ(symbol, c.symbol);
  }
}

TEST_F(ElementCalls, ElementInfoOfEmptyAndOutOfRangeNumbers) {
  struct Case {
    int16_t number;
    int32_t result;
  };
  // Two kinds of failure: 129 to 136 are valid numbers with empty entries and give ErrNotFound,
  // anything outside 1 to 136 gives ErrBadArgument. Both must clear all outputs.
  const Case cases[] = {{129, ErrNotFound},          {136, ErrNotFound},
                        {0, ErrBadArgument},         {-1, ErrBadArgument},
                        {137, ErrBadArgument},       {256, ErrBadArgument},
                        {INT16_MAX, ErrBadArgument}, {INT16_MIN, ErrBadArgument}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::string symbol = "Xx", name = "junk";
    double mass = 7;
    int16_t kind = 7;
    EXPECT_EQ(GETELEMENTINFO(c.number, symbol, mass, kind, &name), c.result);
    EXPECT_EQ(symbol, "");
    EXPECT_EQ(name, "");
    EXPECT_EQ(mass, 0);
    EXPECT_EQ(kind, 0);
  }
}

TEST_F(ElementCalls, NucleonInfoListsEveryIsotopeThenEnds) {
  const ElementTable& table = *zt1::datafile::Elements();
  for (int16_t z = 1; z <= 136; ++z) {
    SCOPED_TRACE(z);
    const auto& isotopes = table[z].isotopes;
    // The call counts isotopes from 1, the vector from 0, hence `index - 1` below.
    for (int16_t index = 1; index <= static_cast<int16_t>(isotopes.size()); ++index) {
      NucleonInfo info;
      ASSERT_EQ(GETNUCLEONINFO(1, z, index, info), EngineOk);
      const Isotope& i = isotopes[index - 1];
      ASSERT_EQ(info.present, 1) << index;
      EXPECT_EQ(info.massNumber, i.massNumber);
      EXPECT_EQ(info.isotopeMass, i.mass);
      EXPECT_EQ(info.abundancePercent, i.abundancePercent);
      EXPECT_EQ(info.spin, i.spin);
      // Only the sign of the call's value is compared, so it need not equal the 1 in the table.
      EXPECT_EQ(info.radioactive > 0, i.radioactive != 0);
    }
    // The end of the list is not an error: one index past the last isotope returns EngineOk with
    // `present` 0. The preset values prove that the record is cleared. For entries without
    // isotopes, index 1 is already the end.
    NucleonInfo end;
    end.present = 1;
    end.massNumber = 99;
    EXPECT_EQ(GETNUCLEONINFO(1, z, static_cast<int16_t>(isotopes.size() + 1), end), EngineOk);
    EXPECT_EQ(end.present, 0);
    EXPECT_EQ(end.massNumber, 0);
  }
}

TEST_F(ElementCalls, NucleonInfoOfKnownIsotopes) {
  struct Case {
    int16_t z;
    int16_t massNumber;
    double mass;
    float abundance, spin;
    bool radioactive;
  };
  const Case cases[] = {
      {1, 1, 1.0078250, 99.9885f, 0.5f, false}, {6, 13, 13.0033548, 1.07f, 0.5f, false},
      {6, 14, 14.0032420, 0, 0, true},          {19, 40, 39.9639985, 0.0117f, 4, true},
      {79, 197, 196.9665688, 100, 1.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.z) + "/" + std::to_string(c.massNumber));
    NucleonInfo info;
    // Without this flag an isotope missing from the list would pass unnoticed, because the checks
    // in the loop would not run.
    bool found = false;
    for (int16_t index = 1; GETNUCLEONINFO(1, c.z, index, info) == EngineOk && info.present;
         ++index) {
      if (info.massNumber != c.massNumber) continue;
      found = true;
      EXPECT_NEAR(info.isotopeMass, c.mass, 1e-5);
      EXPECT_FLOAT_EQ(info.abundancePercent, c.abundance);
      EXPECT_EQ(info.spin, c.spin);
      EXPECT_EQ(info.radioactive > 0, c.radioactive);
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(ElementCalls, NucleonInfoOutsideTheTableIsAbsent) {
  struct Case {
    int32_t table;
    int16_t z, index;
  };
  // Each case departs in one value from the valid call {1, 6, 1}. Unlike GETELEMENTINFO, which
  // rejects 137 with ErrBadArgument, this call answers EngineOk and reports the absence through
  // `present`.
  const Case cases[] = {{1, 6, 0},   {1, 6, -1},  {1, 6, INT16_MIN}, {1, 6, INT16_MAX}, {0, 6, 1},
                        {2, 6, 1},   {-1, 6, 1},  {1, 0, 1},         {1, -6, 1},        {1, 119, 1},
                        {1, 128, 1}, {1, 136, 1}, {1, 137, 1},       {1, INT16_MAX, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.table) + "/" + std::to_string(c.z) + "/" +
                 std::to_string(c.index));
    NucleonInfo info;
    info.present = 1;
    info.isotopeMass = 3;
    EXPECT_EQ(GETNUCLEONINFO(c.table, c.z, c.index, info), EngineOk);
    EXPECT_EQ(info.present, 0);
    EXPECT_EQ(info.isotopeMass, 0);
  }
}

TEST(ElementCallsWithoutTable, NothingBeforeAConnection) {
  // Set explicitly, so the result does not depend on which tests ran before.
  zt1::datafile::SetElements(nullptr);
  std::string symbol = "C", name = "Carbon";
  double mass = 12;
  int16_t kind = 1;
  EXPECT_EQ(GETELEMENTINFO(6, symbol, mass, kind, &name), ErrNotFound);
  EXPECT_EQ(symbol, "");
  EXPECT_EQ(name, "");
  EXPECT_EQ(mass, 0);
  EXPECT_EQ(kind, 0);
  // The range is checked even without a table: 200 is a bad argument, while 6 is merely not found.
  EXPECT_EQ(GETELEMENTINFO(200, symbol, mass, kind), ErrBadArgument);

  NucleonInfo info;
  info.present = 1;
  EXPECT_EQ(GETNUCLEONINFO(1, 6, 1, info), EngineOk);
  EXPECT_EQ(info.present, 0);
}

}  // namespace
