// zt1_datafile_gen elements.tsv nuclides.tsv out.bin
//
// Builds the engine's element data file: symbols, standard atomic weights,
// isotope masses and natural abundances from RDKit's periodic table; English
// names from elements.tsv; nuclear spins and radioactive flags from
// nuclides.tsv; then the pseudo elements 119 to 128.
#include <GraphMol/PeriodicTable.h>
#include <RDGeneral/Invariant.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/datafile/element_file.h"

namespace {

using zt1::datafile::ElementEntry;
using zt1::datafile::ElementTable;
using zt1::datafile::Isotope;

// The real elements fill indices 1 to 118 and Build puts the pseudo elements at 119 to 128.
// Indices 129 to 136 keep their default, and their empty symbol says that there is no entry.
constexpr int ChemicalElements = 118;
// Well above the heaviest nuclide RDKit knows (A 295).
constexpr unsigned MaxMassNumber = 400;

// Derives from std::runtime_error, so main's handler for std::exception prints it and the program
// ends with 1.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Does not return, so the code after a check may rely on the checked condition.
[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw Failure(where + ": " + what);
}

// The line number is 1-based and counts comment and blank lines too, so a message points at the
// line an editor shows.
struct Row {
  int line = 0;
  std::vector<std::string> fields;
};

// Tab-separated rows without the header line, the comment lines (#) and the
// blank lines.
std::vector<Row> ReadTable(const std::string& file, size_t columns) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, "cannot open");
  std::vector<Row> rows;
  std::string text;
  bool header = true;
  for (int line = 1; std::getline(in, text); ++line) {
    // Binary mode can leave the CR of a CRLF ending in the text. Without this it would stick to
    // the last field, and a last column such as "1" would no longer parse as a number.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty() || text[0] == '#') continue;
    Row row{line, {}};
    std::string field;
    std::istringstream split(text);
    while (std::getline(split, field, '\t')) row.fields.push_back(field);
    // getline yields no field after a trailing tab: "1\tH\t" gives two fields, and this adds the
    // empty third one so that the column count is right.
    if (!text.empty() && text.back() == '\t') row.fields.emplace_back();
    if (row.fields.size() != columns)
      Fail(file + ":" + std::to_string(line), "expected " + std::to_string(columns) +
                                                  " tab-separated columns, found " +
                                                  std::to_string(row.fields.size()));
    // The first line that is neither blank nor a comment is the header. It is dropped after the
    // column check, so a header with the wrong number of columns is refused as well.
    if (header) {
      header = false;
      continue;
    }
    rows.push_back(std::move(row));
  }
  // The loop ends in the same way at the end of the file and on a read error; badbit tells the two
  // apart, so a half-read table is not taken as complete.
  if (in.bad()) Fail(file, "read error");
  return rows;
}

// The whole text has to be a number: for "12x" stoi uses 2 of 3 characters and the text is
// refused. Text without digits and values too large for int throw inside; used is then set to 0,
// which leads to the same message with the file and line.
int ToInt(const std::string& text, const std::string& where, int low, int high) {
  size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || value < low || value > high)
    Fail(where, "\"" + text + "\" is not a number from " + std::to_string(low) + " to " +
                    std::to_string(high));
  return value;
}

// An empty text passes, so callers test for that themselves. A UTF-8 letter beyond ASCII fails
// because its bytes are above 0x7e.
bool PrintableAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

// Returns the names indexed by atomic number, with index 0 unused. While rows are read, a filled
// slot reveals a duplicate; afterwards an empty slot reveals a missing element.
std::vector<std::string> ReadNames(const std::string& file, const RDKit::PeriodicTable& pt) {
  std::vector<std::string> names(ChemicalElements + 1);
  for (const Row& row : ReadTable(file, 3)) {
    const std::string where = file + ":" + std::to_string(row.line);
    const int z = ToInt(row.fields[0], where, 1, ChemicalElements);
    const std::string& symbol = row.fields[1];
    const std::string& name = row.fields[2];
    if (!names[z].empty()) Fail(where, "element " + std::to_string(z) + " is listed twice");
    const std::string rdkitSymbol = pt.getElementSymbol(z);
    // The symbol column is a cross-check and is not stored, as Build takes symbols from RDKit. It
    // catches a name that has slipped to the wrong atomic number.
    if (symbol != rdkitSymbol)
      Fail(where, "symbol \"" + symbol + "\" of element " + std::to_string(z) +
                      " differs from RDKit's \"" + rdkitSymbol + "\"");
    // 23 characters leave room for at least one NUL in the 24-byte name field of the data file.
    if (name.empty() || name.size() > 23 || !PrintableAscii(name))
      Fail(where, "the name must be 1 to 23 printable ASCII characters");
    names[z] = name;
  }
  for (int z = 1; z <= ChemicalElements; ++z)
    if (names[z].empty()) Fail(file, "element " + std::to_string(z) + " is missing");
  return names;
}

// One row of the nuclide table. Build sets used when RDKit has a mass for the nuclide, and where
// keeps the file and line for messages; an empty where means that no row has filled the entry yet.
struct Nuclide {
  float spin = -1;
  uint8_t radioactive = 0;
  bool used = false;
  std::string where;
};

// Keyed by (Z, A).
using NuclideTable = std::map<std::pair<int, int>, Nuclide>;

NuclideTable ReadNuclides(const std::string& file) {
  NuclideTable nuclides;
  for (const Row& row : ReadTable(file, 4)) {
    const std::string where = file + ":" + std::to_string(row.line);
    const int z = ToInt(row.fields[0], where, 1, ChemicalElements);
    // The mass number starts at z, so the neutron number a - z below cannot be negative;
    // hydrogen-1 has 0.
    const int a = ToInt(row.fields[1], where, z, static_cast<int>(MaxMassNumber));
    const int radioactive = ToInt(row.fields[3], where, 0, 1);

    // The spin is written as a decimal (0, 0.5, 1, 1.5, ...).
    size_t used = 0;
    double spin = -1;
    try {
      spin = std::stod(row.fields[2], &used);
    } catch (const std::exception&) {
      used = 0;
    }
    const double twice = spin * 2;
    // Written as !(spin >= 0) so that NaN, which stod accepts, is refused too, and the upper limit
    // refuses infinity. A spin of 1.25 doubles to 2.5 and fails the floor test, while 1.5 doubles
    // to 3 and passes.
    if (used == 0 || used != row.fields[2].size() || !(spin >= 0) || spin > 20 ||
        twice != std::floor(twice))
      Fail(where, "spin \"" + row.fields[2] + "\" is not a non-negative multiple of 0.5");
    // A nuclide's spin is half-integer exactly when its mass number is odd,
    // and the ground state of an even-even nucleus is 0.
    const int n = a - z;
    // Mass number 13 with spin 0.5 gives twice = 1, odd on both sides, and passes. Mass number 14
    // with spin 0.5 is odd against even and fails.
    if ((static_cast<int>(twice) % 2 == 1) != (a % 2 == 1))
      Fail(where, "spin " + row.fields[2] + " does not fit the mass number " + std::to_string(a));
    if (z % 2 == 0 && n % 2 == 0 && spin != 0) Fail(where, "an even-even nuclide has spin 0");

    // The first access creates an entry with an empty where. Each accepted row stores a non-empty
    // one, so finding it filled means that the same Z and A came before.
    Nuclide& nuclide = nuclides[{z, a}];
    if (!nuclide.where.empty())
      Fail(where, "nuclide listed twice (first at " + nuclide.where + ")");
    nuclide.spin = static_cast<float>(spin);
    nuclide.radioactive = static_cast<uint8_t>(radioactive);
    nuclide.where = where;
  }
  return nuclides;
}

// Adds to isotopeCount and knownSpins without resetting them, so the caller passes both as 0. The
// nuclide table is not const because rows are marked as used here, which the check after the
// element loop relies on.
ElementTable Build(const RDKit::PeriodicTable& pt, const std::vector<std::string>& names,
                   NuclideTable& nuclides, int& isotopeCount, int& knownSpins) {
  ElementTable table;
  std::vector<std::string> missing;
  for (int z = 1; z <= ChemicalElements; ++z) {
    ElementEntry& entry = table[z];
    entry.kind = 0;
    entry.symbol = pt.getElementSymbol(z);
    entry.name = names[z];
    entry.weight = pt.getAtomicWeight(z);
    // Three characters leave room for a NUL in the 4-byte symbol field.
    if (entry.symbol.empty() || entry.symbol.size() > 3 || !PrintableAscii(entry.symbol))
      Fail("RDKit", "unusable symbol \"" + entry.symbol + "\" for element " + std::to_string(z));
    if (!(entry.weight > 0)) Fail("RDKit", "no atomic weight for element " + std::to_string(z));

    // RDKit keeps its isotopes in a private map; they are found by asking for
    // every mass number, a mass of 0 meaning "unknown".
    for (unsigned a = 1; a <= MaxMassNumber; ++a) {
      const double mass = pt.getMassForIsotope(z, a);
      if (!(mass > 0)) continue;
      const double abundance = pt.getAbundanceForIsotope(z, a);
      if (!(abundance >= 0 && abundance <= 100))
        Fail("RDKit",
             "abundance " + std::to_string(abundance) + " of " + entry.symbol + std::to_string(a));
      Isotope isotope;
      isotope.massNumber = static_cast<int16_t>(a);
      isotope.mass = mass;
      // Keeps four decimals of the percentage: 0.00004 becomes 0.4 after scaling and is rounded to
      // 0.
      isotope.abundancePercent = static_cast<float>(std::round(abundance * 1e4) / 1e4);

      const int n = static_cast<int>(a) - z;
      auto found = nuclides.find({z, static_cast<int>(a)});
      if (found != nuclides.end()) {
        found->second.used = true;
        isotope.spin = found->second.spin;
        isotope.radioactive = found->second.radioactive;
      } else {
        // Tests the abundance before rounding, so even a trace that is stored as 0 percent needs a
        // row.
        if (abundance > 0) missing.push_back(entry.symbol + "-" + std::to_string(a));
        // Without a row, the spin is known just for even-even nuclides: Z 6 with A 10 has 4
        // neutrons and gets 0, Z 6 with A 11 has 5 and stays at -1.
        isotope.spin = (z % 2 == 0 && n % 2 == 0) ? 0.0f : -1.0f;
        // A nuclide with an abundance above 0 that gets here is also in missing, which stops the
        // build later. In a finished table this line has therefore marked each nuclide without a
        // row as radioactive.
        isotope.radioactive = isotope.abundancePercent == 0 ? 1 : 0;
      }
      if (isotope.spin >= 0) ++knownSpins;
      entry.isotopes.push_back(isotope);
    }
    if (entry.isotopes.size() > 109)
      Fail("RDKit", entry.symbol + " has more isotopes than the element window lists");
    isotopeCount += static_cast<int>(entry.isotopes.size());
  }

  // Every naturally occurring nuclide must be in the nuclide table, and every
  // row there must name a nuclide RDKit knows: both catch typing errors.
  if (!missing.empty()) {
    // The missing nuclides are gathered over all elements first, so one run names every row that
    // has to be added.
    std::string list;
    for (const std::string& m : missing) list += " " + m;
    Fail("nuclides", "naturally occurring nuclides without a row:" + list);
  }
  // The map is ordered by Z and then A, so the lowest unused nuclide is the one reported, with the
  // line it came from.
  for (const auto& [key, nuclide] : nuclides)
    if (!nuclide.used)
      Fail(nuclide.where, "RDKit knows no nuclide Z " + std::to_string(key.first) + ", A " +
                              std::to_string(key.second));

  struct Pseudo {
    int number;
    const char* symbol;
    const char* name;
  };
  // The query symbols of the structure editor, D, T and the generic atom.
  static const Pseudo pseudo[] = {
      {119, "A", "any atom but H"},
      {120, "Q", "any atom but H and C"},
      {121, "X", "any halogen"},
      {122, "M", "any metal"},
      {123, "M1", "metal not of group 1/2"},
      {124, "M2", "metal of group 1 or 2"},
      {125, "Mx", "any metal"},
      {126, "D", "deuterium"},
      {127, "T", "tritium"},
      {128, "*", "generic atom"},
  };
  // These entries have kind 1, weight 0 and no isotopes, so they do not change the isotope count.
  // The numbers index the table unchecked and have to stay above 118 and at most 136.
  for (const Pseudo& p : pseudo) {
    ElementEntry& entry = table[p.number];
    entry.kind = 1;
    entry.symbol = p.symbol;
    entry.name = p.name;
    entry.weight = 0;
  }
  return table;
}

// Writes a temporary file next to the target and renames it over the target. Both are in one
// folder, so the rename can replace the old file in one step, and a reader sees either the old
// content or the new.
void WriteAtomically(const std::string& target, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path path(target);
  std::filesystem::path temp = path;
  // Appends to the file name itself, as in out.bin.tmp1234; the process id keeps two runs at the
  // same time from sharing a temporary file.
  temp += ".tmp" + std::to_string(::getpid());
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail(temp.string(), "cannot create");
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Buffered bytes may fail to reach the disk only now, for example when it is full, so the
    // stream is tested after the flush.
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      Fail(temp.string(), "cannot write");
    }
  }
  std::error_code error;
  // The overload with an error code does not throw, which leaves the chance to remove the
  // temporary file before failing.
  std::filesystem::rename(temp, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    Fail(target, "cannot replace: " + error.message());
  }
}

}  // namespace

// Returns 0 on success, 1 on a failure and 2 on wrong usage. Both inputs are read, the table is
// built and its bytes are parsed before the target is touched, so a failure up to there leaves an
// existing file as it was.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s elements.tsv nuclides.tsv out.bin\n",
                 argc > 0 ? argv[0] : "zt1_datafile_gen");
    return 2;
  }
  try {
    const RDKit::PeriodicTable* pt = RDKit::PeriodicTable::getTable();
    if (pt == nullptr) Fail("RDKit", "no periodic table");
    const std::vector<std::string> names = ReadNames(argv[1], *pt);
    NuclideTable nuclides = ReadNuclides(argv[2]);
    int isotopes = 0, knownSpins = 0;
    const auto table =
        std::make_unique<ElementTable>(Build(*pt, names, nuclides, isotopes, knownSpins));
    const std::vector<uint8_t> bytes = zt1::datafile::Serialize(*table);

    // Read the result back before it replaces anything.
    auto check = std::make_unique<ElementTable>();
    std::string reason;
    if (!zt1::datafile::Parse(bytes, *check, reason)) Fail("self-check", reason);

    WriteAtomically(argv[3], bytes);
    std::printf("%s: %d entries, %d isotopes (%d with known spin), %zu bytes\n", argv[3],
                zt1::datafile::EntryCount, isotopes, knownSpins, bytes.size());
    return 0;
  } catch (const Invar::Invariant& e) {
    // Invariant is itself a std::exception, so its handler has to stand before the general one to
    // name RDKit.
    std::fprintf(stderr, "zt1_datafile_gen: RDKit: %s\n", e.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zt1_datafile_gen: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "zt1_datafile_gen: unexpected error\n");
  }
  return 1;
}
