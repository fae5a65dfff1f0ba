// The parser's readings of the fields of a connection table: prefixes,
// numbers read each way the parser reads them, fields by their columns,
// element symbols, and the check of a bond.
#include <GraphMol/PeriodicTable.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>

#include "engine/chem/ctab_check_internal.h"
#include "engine/text/blanks.h"

namespace zt1::chem {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The parser's readings of numbers, each as it is done there, so that the
// checks see the same values.
//
// A "loose" number: digits, signs and spaces only, else the parser throws;
// the value is what strtol makes of it (blank reads as 0).
std::optional<int64_t> Loose(std::string_view f, bool minus) {
  for (char c : f)
    if (!IsDigit(c) && c != ' ' && c != '+' && !(minus && c == '-')) return std::nullopt;
  size_t i = f.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (f[i] == '+' || f[i] == '-') negative = f[i++] == '-';
  int64_t n = 0;
  for (; i < f.size() && IsDigit(f[i]); ++i)
    if (n < 100000000) n = n * 10 + (f[i] - '0');
  return negative ? -n : n;
}

// A "strict" number: spaces around an optional sign and digits, nothing
// else, and not blank.  A minus is read (into an unsigned field it wraps
// to a huge number, which names no atom either way).
std::optional<int64_t> Strict(std::string_view f) {
  f = text::TrimView(f, " ");
  if (f.empty()) return std::nullopt;
  bool negative = false;
  if (f[0] == '+' || f[0] == '-') {
    negative = f[0] == '-';
    f.remove_prefix(1);
  }
  if (f.empty() || f.size() > 9) return std::nullopt;
  int64_t n = 0;
  for (char c : f) {
    if (!IsDigit(c)) return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return negative ? -n : n;
}

// atoi: leading white space, a sign, digits; anything else ends it.  The
// V3000 parser numbers atoms and bonds this way, into unsigned fields.
int64_t Atoi(std::string_view t) {
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int64_t n = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i)
    if (n < 100000000000) n = n * 10 + (t[i] - '0');
  return static_cast<uint32_t>(negative ? -n : n);
}

// The field at `pos`; none when it begins past the end of the line, where
// the parser's substr throws.
std::optional<std::string_view> Field(std::string_view l, size_t pos, size_t len) {
  if (pos > l.size()) return std::nullopt;
  return l.substr(pos, len);
}

// The element symbols the toolkit's periodic table knows.
bool KnownElement(std::string_view symbol) {
  static const std::set<std::string, std::less<>> symbols = [] {
    std::set<std::string, std::less<>> s;
    const RDKit::PeriodicTable* table = RDKit::PeriodicTable::getTable();
    for (unsigned z = 0; z <= 118; ++z) {
      try {
        s.insert(table->getElementSymbol(z));
      } catch (...) {
      }
    }
    for (const char* isotope : {"D", "T"}) {
      try {
        table->getAtomicNumber(isotope);
        s.insert(isotope);
      } catch (...) {
      }
    }
    return s;
  }();
  return symbols.count(symbol) > 0;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Checks one bond against the atoms there are and the bonds before it.
std::string BondProblem(int64_t bond, int64_t a, int64_t b, const std::set<int64_t>* ids, int64_t atoms,
                        Pairs& seen) {
  for (int64_t atom : {a, b}) {
    const bool there = ids ? ids->count(atom) > 0 : atom >= 1 && atom <= atoms;
    if (!there)
      return "bond " + std::to_string(bond) + " names atom " + std::to_string(atom) + ", which is not there";
  }
  if (a == b) return "bond " + std::to_string(bond) + " joins atom " + std::to_string(a) + " to itself";
  if (!seen.insert({std::min(a, b), std::max(a, b)}).second)
    return "bond " + std::to_string(bond) + " joins atoms " + std::to_string(a) + " and " +
           std::to_string(b) + " a second time";
  return {};
}

}  // namespace zt1::chem
