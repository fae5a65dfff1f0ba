#include "engine/chem/ctab_check.h"

#include <GraphMol/PeriodicTable.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace zt1::chem {
namespace {

using Lines = std::vector<std::string_view>;
using Pairs = std::set<std::pair<int64_t, int64_t>>;

Lines SplitLines(std::string_view text) {
  Lines lines;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view l = text.substr(0, nl);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parser's readings of numbers, each as it is done there, so that the
// checks below see the same values.
//
// A "loose" number: digits, signs and spaces only, else the parser throws;
// the value is what strtol makes of it (blank reads as 0).
std::optional<int64_t> Loose(std::string_view f, bool minus = true) {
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
  const size_t b = f.find_first_not_of(' ');
  if (b == std::string_view::npos) return std::nullopt;
  f = f.substr(b, f.find_last_not_of(' ') - b + 1);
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

const char* const Blanks = " \t\r\n\v\f";

std::string_view Trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(Blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(Blanks) - b + 1);
}

std::string_view TrimmedRight(std::string_view s) { return s.substr(0, s.find_last_not_of(Blanks) + 1); }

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

// The property lines of a V2000 block, from the one after the last bond
// line to "M  END".  The parser throws on many malformed ones in ways that
// leave its molecule (or a query it has just made) behind; those are found
// here.  Where the parser refuses a line and cleans up after itself, the
// check does not care: the block is refused either way.
class V2000Properties {
 public:
  V2000Properties(const Lines& lines, size_t first, int64_t atoms, int64_t bonds, bool sanitized)
      : lines_(lines), at_(first), atoms_(atoms), bonds_(bonds), sanitized_(sanitized) {}

  std::string problem() {
    if (at_ >= lines_.size()) return {};
    // A blank first line is skipped by the lenient reading (the strict one
    // refuses it); any other that is not a property line is an old-style
    // atom list.
    if (lines_[at_].empty()) {
      ++at_;
    } else if (std::string_view("MAVGS").find(lines_[at_][0]) == std::string_view::npos) {
      if (std::string why = oldAtomList(lines_[at_]); !why.empty()) return why;
    }
    for (; at_ < lines_.size(); ++at_) {
      const std::string_view l = lines_[at_];
      if (StartsWith(l, "$$$$")) break;
      if (StartsWith(l, "M  END")) {
        const std::string why = dataGroups();
        return why.empty() ? why : "the MOL block's " + why;
      }
      if (std::string why = line(l); !why.empty()) return "the MOL block's " + why;
    }
    return {};
  }

 private:
  bool atomThere(int64_t n) const { return n >= 1 && n <= atoms_; }

  static std::string Short(std::string_view tag) { return Quoted(tag) + " line ends inside an entry"; }
  static std::string NoAtom(std::string_view tag, int64_t n) {
    return Quoted(tag) + " line names atom " + std::to_string(n) + ", which is not there";
  }

  std::string line(std::string_view l) {
    if (l.empty()) return {};
    const std::string_view tag = l.substr(0, 6);
    if (l[0] == 'A' || l[0] == 'V') {
      // An atom alias (its text on the next line) or an atom value.
      const std::string_view name = l[0] == 'A' ? "A" : "V";
      if (l[0] == 'A') ++at_;
      const auto f = Field(l, 3, 3);
      if (!f) return Quoted(name) + " line is too short";
      const auto n = Strict(*f);
      if (!n) return {};
      if (!atomThere(*n)) return NoAtom(name, *n);
      if (l[0] == 'V' && l.size() < 7) return Quoted(name) + " line is too short";
      return {};
    }
    if (l[0] == 'G') {
      ++at_;   // the group's text
      return {};
    }
    if (tag == "S  SKP") {
      const auto n = Loose(l.substr(6, 3));
      if (!n) return Quoted(tag) + " line's count cannot be read";
      if (*n > 0) at_ += static_cast<size_t>(std::min<int64_t>(*n, static_cast<int64_t>(lines_.size())));
      return {};
    }
    if (tag == "M  CHG" || tag == "M  RAD") return chargeLine(l, tag);
    if (tag == "M  ISO" || tag == "M  SUB" || tag == "M  UNS" || tag == "M  RBC") return queryLine(l, tag);
    if (tag == "M  ZCH" || tag == "M  HYD" || tag == "M  APO" || tag == "M  ZBO") return pairLine(l, tag);
    if (tag == "M  LIN") return linkLine(l, tag);
    if (tag == "M  PXA") {
      const auto f = Field(l, 7, 3);
      if (!f) return Quoted(tag) + " line is too short";
      const auto n = Strict(*f);
      if (!n) return {};
      if (!atomThere(*n)) return NoAtom(tag, *n);
      if (l.size() < 10) return Quoted(tag) + " line is too short";
      return {};
    }
    if (tag == "M  ALS") return atomList(l, tag);
    if (tag == "M  RGP") return rGroupLine(l, tag);
    if (StartsWith(l, "M  MRV SMA")) {
      const auto n = Strict(l.substr(10, 5));
      if (!n) return {};
      if (!atomThere(*n)) return NoAtom("M  MRV", *n);
      if (l.size() < 15) return Quoted("M  MRV") + " line has no SMARTS";
      return {};
    }
    if (tag == "M  STY") return groupTypes(l);
    if (tag == "M  SBV") return groupBondVector(l, tag);
    if (tag == "M  SAP") return groupAttachments(l, tag);
    if (tag == "M  SDT" || tag == "M  SED" || tag == "M  SCD") groupData(l, tag);
    return {};
  }

  // Pairs of an atom and a number, the atom first.
  std::string chargeLine(std::string_view l, std::string_view tag) {
    const auto count = Loose(l.substr(6, 3));
    if (!count) return {};
    size_t pos = 9;
    for (int64_t i = 0; i < *count; ++i) {
      const auto f = Field(l, pos, 4);
      if (!f) return Short(tag);
      const auto atom = Loose(*f);
      if (!atom) return {};
      pos += 4;
      const auto g = Field(l, pos, 4);
      if (!g) return Short(tag);
      if (!Loose(*g)) return {};
      pos += 4;
      if (!atomThere(*atom)) return NoAtom(tag, *atom);
    }
    return {};
  }

  // An atom and an optional value; a blank or zero value is not stepped
  // over, as in the parser.
  std::string queryLine(std::string_view l, std::string_view tag) {
    auto count = Strict(l.substr(6, 3));
    if (!count) return {};
    if (*count < 0) count = INT32_MAX;   // wraps in the parser's unsigned count
    size_t pos = 9;
    for (int64_t i = 0; i < *count; ++i) {
      const auto f = Field(l, pos, 4);
      if (!f) return Short(tag);
      const auto atom = Strict(*f);
      if (!atom) return {};
      pos += 4;
      if (!atomThere(*atom)) return NoAtom(tag, *atom);
      if (l.size() < pos + 4 || l.substr(pos, 4) == "    ") continue;
      const auto v = Loose(l.substr(pos, 4));
      if (!v) return {};
      if (*v == 0) continue;
      if (tag == "M  ISO") {
        if (*v >= 0) pos += 4;
      } else if (tag == "M  UNS") {
        if (*v != 1) return {};
      } else {
        const bool rings = tag == "M  RBC";
        const bool allowed = *v == -1 || *v == -2 || (*v >= 1 && *v <= (rings ? 4 : 6));
        if (!allowed)
          return Quoted(tag) + " line gives atom " + std::to_string(*atom) + " the " +
                 (rings ? "ring-bond count " : "substitution count ") + std::to_string(*v) +
                 ", which is not one of the query's values";
        if (rings && *v == -2 && !sanitized_)
          return Quoted(tag) + " line gives atom " + std::to_string(*atom) +
                 " the ring-bond count \"as drawn\", which is read only with the structure's rings";
        pos += 4;
      }
    }
    return {};
  }

  // An atom (or bond) and an optional value, always stepped over.
  std::string pairLine(std::string_view l, std::string_view tag) {
    auto count = Strict(l.substr(6, 3));
    if (!count) return {};
    if (*count < 0) count = INT32_MAX;
    size_t pos = 9;
    for (int64_t i = 0; i < *count; ++i) {
      const auto f = Field(l, pos, 4);
      if (!f) return Short(tag);
      const auto n = Strict(*f);
      if (!n) return {};
      pos += 4;
      if (l.size() >= pos + 4 && l.substr(pos, 4) != "    " && !Strict(l.substr(pos, 4))) return {};
      const int64_t of = tag == "M  ZBO" ? bonds_ : atoms_;
      if (*n < 1 || *n > of) return {};
      pos += 4;
    }
    return {};
  }

  std::string linkLine(std::string_view l, std::string_view tag) {
    auto count = Strict(l.substr(6, 3));
    if (!count) return {};
    if (*count < 0) count = INT32_MAX;
    size_t pos = 9;
    for (int64_t i = 0; i < *count; ++i) {
      const auto f = Field(l, pos, 4);
      if (!f) return Short(tag);
      const auto n = Strict(*f);
      if (!n || !atomThere(*n)) return {};
      pos += 4;
      if (l.size() < pos + 4 || l.substr(pos, 4) == "    ") return {};
      const auto repeat = Strict(l.substr(pos, 4));
      if (!repeat || *repeat < 2) return {};
      pos += 4;
      for (int k = 0; k < 2; ++k, pos += 4)
        if (l.size() >= pos + 4 && l.substr(pos, 4) != "    " && !Strict(l.substr(pos, 4))) return {};
    }
    return {};
  }

  std::string atomList(std::string_view l, std::string_view tag) {
    if (l.size() < 15) return {};
    const auto atom = Strict(l.substr(7, 3));
    if (!atom) return {};
    if (!atomThere(*atom)) return NoAtom(tag, *atom);
    const auto count = Loose(l.substr(10, 3));
    if (!count || *count <= 0) return {};
    for (int64_t i = 0; i < *count; ++i) {
      const size_t pos = static_cast<size_t>(16 + i * 4);
      if (l.size() < pos + 4) return i == 0 ? std::string() : Short(tag);
      std::string_view symbol = l.substr(pos, 4);
      const size_t space = symbol.find(' ');
      if (space == std::string_view::npos)
        return Quoted(tag) + " line's element " + Quoted(symbol) + " runs into the next";
      symbol = symbol.substr(0, space);
      if (!KnownElement(symbol)) return Quoted(tag) + " line lists " + Quoted(symbol) + ", which is no element";
    }
    return {};
  }

  std::string rGroupLine(std::string_view l, std::string_view tag) {
    const auto count = Loose(l.substr(6, 3));
    if (!count) return {};
    for (int64_t i = 0; i < *count; ++i) {
      const size_t pos = static_cast<size_t>(10 + i * 8);
      const auto f = Field(l, pos, 3);
      if (!f) return Short(tag);
      const auto atom = Strict(*f);
      if (!atom) return {};
      const auto g = Field(l, pos + 4, 3);
      if (!g) return Short(tag);
      if (!Strict(*g)) return {};
      // Atom 0 and atoms past the last but one are refused by the parser
      // itself; the one just past the last is not.
      if (*atom == atoms_ + 1) return NoAtom(tag, *atom);
    }
    return {};
  }

  // Group numbers the "M  STY" lines declare with a type the parser keeps.
  std::string groupTypes(std::string_view l) {
    static const std::set<std::string_view> types = {"SUP", "MUL", "SRU", "MON", "MER", "COP", "CRO", "MOD",
                                                     "GRA", "COM", "MIX", "FOR", "DAT", "ANY", "GEN"};
    const auto count = Field(l, 7, 2);
    if (!count) return {};
    const auto n = Loose(*count);
    if (!n) return {};
    size_t pos = 9;
    for (int64_t i = 0; i < *n && l.size() >= pos + 8; ++i, pos += 8) {
      const auto id = Loose(l.substr(pos + 1, 3));
      if (!id) return {};
      const std::string_view type = l.substr(pos + 5, 3);
      if (types.count(type)) groups_.insert(*id);
      if (type == "DAT") data_[*id];
    }
    return {};
  }

  // Attachment points: atoms found by their number without a check.
  std::string groupAttachments(std::string_view l, std::string_view tag) const {
    const auto g = Field(l, 7, 3);
    const auto n = Field(l, 11, 2);
    if (!g || !n) return {};
    const auto group = Loose(*g), count = Loose(*n);
    if (!group || !count || !groups_.count(*group)) return {};
    size_t pos = 13;
    for (int64_t i = 0; i < *count && l.size() >= pos + 4; ++i, pos += 11) {
      const auto atom = Loose(l.substr(pos + 1, 3));
      if (!atom) return {};
      if (!atomThere(*atom)) return NoAtom(tag, *atom);
      if (l.size() < pos + 11) return {};
      const auto leaving = Loose(l.substr(pos + 5, 3));
      if (!leaving) return {};
      if (*leaving != 0 && !atomThere(*leaving)) return NoAtom(tag, *leaving);
    }
    return {};
  }

  // Field names and data of data groups, gathered for the check at the end.
  void groupData(std::string_view l, std::string_view tag) {
    const auto g = Field(l, 7, 3);
    if (!g) return;
    const auto group = Loose(*g);
    if (!group || !data_.count(*group)) return;
    DataGroup& d = data_[*group];
    if (tag == "M  SDT") {
      if (const auto name = Field(l, 11, 30)) d.name = std::string(TrimmedRight(*name));
      return;
    }
    if (l.size() <= 11) return;
    d.pending.append(l.substr(11, 69));
    if (tag == "M  SED") {
      d.fields.push_back(std::string(TrimmedRight(d.pending)));
      d.pending.clear();
    }
  }

  // Two kinds of data group change the structure once it is read, and read
  // their numbers without a check.
  std::string dataGroups() const {
    for (const auto& [group, d] : data_) {
      if (d.name == "MRV_COORDINATE_BOND_TYPE" && !d.fields.empty() && !Loose(d.fields[0], false))
        return "data group " + std::to_string(group) + " names the bond " + Quoted(d.fields[0]) +
               ", which is no number";
      if (d.name == "MRV_IMPLICIT_H")
        for (const std::string& f : d.fields)
          if (StartsWith(f, "IMPL_H") && !Loose(std::string_view(f).substr(6)))
            return "data group " + std::to_string(group) + " gives " + Quoted(f) + ", which is no hydrogen count";
    }
    return {};
  }

  // A group's crossing bond, found by its number without a check.
  std::string groupBondVector(std::string_view l, std::string_view tag) {
    const auto g = Field(l, 7, 3);
    const auto b = Field(l, 11, 3);
    if (!g || !b) return {};
    const auto group = Loose(*g), bond = Loose(*b);
    if (!group || !bond || !groups_.count(*group)) return {};
    if (*bond < 1 || *bond > bonds_)
      return Quoted(tag) + " line names bond " + std::to_string(*bond) + ", which is not there";
    return {};
  }

  // The first line after the bonds when it is not a property line.
  std::string oldAtomList(std::string_view l) const {
    const auto atom = Strict(l.substr(0, 3));
    if (!atom) return {};
    const std::string what = "the MOL block's atom list line " + Quoted(l);
    if (!atomThere(*atom)) return what + " names atom " + std::to_string(*atom) + ", which is not there";
    if (l.size() < 9) return what + " is too short";
    const auto count = Loose(l.substr(9, 1));
    if (!count) return {};
    if (*count < 0 || *count > 5) return what + " lists more than five elements";
    for (int64_t i = 0; i < *count; ++i) {
      const auto f = Field(l, static_cast<size_t>(11 + i * 4), 3);
      if (!f) return what + " is too short";
      const auto z = Loose(*f);
      if (!z) return {};
      if (*z < 0 || *z > 200) return what + " holds the atomic number " + std::to_string(*z);
    }
    return {};
  }

  const Lines& lines_;
  size_t at_;
  const int64_t atoms_, bonds_;
  const bool sanitized_;
  std::set<int64_t> groups_;
  struct DataGroup {
    std::string name, pending;
    std::vector<std::string> fields;
  };
  std::map<int64_t, DataGroup> data_;
};

// V2000: the counts line, then as many atom and bond lines as it gives,
// then the property lines.  `lines` start at the block's name line.
std::string V2000Problem(const Lines& lines, bool sanitized) {
  if (lines.size() < 4) return {};   // refused without harm
  const std::string_view counts = lines[3];
  if (counts.size() < 6) return {};
  const auto atomField = Loose(counts.substr(0, 3), false), bondField = Loose(counts.substr(3, 3), false);
  if (!atomField || !bondField) return {};
  const int64_t atoms = *atomField, bonds = *bondField;
  // The parser reads "M  END" or the end of the text as an atom or bond
  // line, and neither is one.
  for (int64_t i = 0; i < atoms + bonds; ++i) {
    const size_t at = static_cast<size_t>(4 + i);
    if (at >= lines.size() || StartsWith(lines[at], "M  END"))
      return "the MOL block has fewer atom and bond lines than its counts line gives";
  }
  Pairs seen;
  for (int64_t i = 0; i < bonds; ++i) {
    const std::string_view l = lines[static_cast<size_t>(4 + atoms + i)];
    if (l.size() < 9) continue;   // refused without harm as too short
    const auto a = Loose(l.substr(0, 3), false), b = Loose(l.substr(3, 3), false);
    if (!a || !b) return "the atoms of bond " + std::to_string(i + 1) + " of the MOL block cannot be read";
    std::string why = BondProblem(i + 1, *a, *b, nullptr, atoms, seen);
    if (!why.empty()) return "the MOL block's " + why;
    // A ring or chain topology other than those two throws after the
    // bond and its query are made.
    if (l.size() >= 18 && l.substr(15, 3) != "  0") {
      const auto topology = Loose(l.substr(15, 3));
      if (topology && *topology != 0 && *topology != 1 && *topology != 2)
        return "the MOL block's bond " + std::to_string(i + 1) + " has the topology " +
               std::to_string(*topology) + ", which is neither ring (1) nor chain (2)";
    }
  }
  return V2000Properties(lines, static_cast<size_t>(4 + atoms + bonds), atoms, bonds, sanitized).problem();
}

// The parser's split of a V3000 line: on blanks, except inside quotes and
// parentheses; quotes are dropped, parentheses kept.
std::vector<std::string> V3000Tokens(std::string_view line) {
  std::vector<std::string> tokens;
  bool inQuotes = false, inParens = false;
  size_t start = 0, pos = 0;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == ' ' || c == '\t') {
      if (start == pos) {
        ++start;
        ++pos;
      } else if (!inQuotes && !inParens) {
        tokens.emplace_back(line.substr(start, pos - start));
        start = ++pos;
      } else {
        ++pos;
      }
    } else if (c == ')' && inParens) {
      tokens.emplace_back(line.substr(start, pos - start + 1));
      inParens = false;
      start = ++pos;
    } else if (c == '(' && !inQuotes) {
      inParens = true;
      ++pos;
    } else if (c == '"' && !inParens) {
      if (pos + 1 < line.size() && line[pos + 1] == '"') {
        pos += 2;
      } else if (inQuotes) {
        tokens.emplace_back(line.substr(start + 1, pos - start - 1));
        start = ++pos;
        inQuotes = false;
      } else {
        ++pos;
        inQuotes = true;
      }
    } else {
      ++pos;
    }
  }
  if (start != pos) tokens.emplace_back(line.substr(start));
  return tokens;
}

std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// "PROP=value" with a single "=".
bool Assignment(const std::string& token, std::string& prop, std::string& value) {
  const size_t eq = token.find('=');
  if (eq == std::string::npos || token.find('=', eq + 1) != std::string::npos) return false;
  prop = Upper(token.substr(0, eq));
  value = token.substr(eq + 1);
  return true;
}

// What an atom's symbol token is not, in the parser's terms; empty when it
// reads.  An unknown element throws past the parser's clean-up.
std::string V3000SymbolProblem(std::string token) {
  token = std::string(Trimmed(token));
  const bool negated = token.size() > 3 && Upper(token.substr(0, 3)) == "NOT";
  if (negated) token = std::string(Trimmed(token.substr(3)));
  auto element = [](std::string s) {
    if (s.size() == 2 && s[1] >= 'A' && s[1] <= 'Z') s[1] = static_cast<char>(s[1] - 'A' + 'a');
    return KnownElement(s);
  };
  if (!token.empty() && token[0] == '[') {
    if (token.back() != ']' || token.size() < 2) return {};
    std::string_view inner = std::string_view(token).substr(1, token.size() - 2);
    bool any = false;
    while (true) {
      const size_t comma = inner.find(',');
      const std::string_view s = Trimmed(inner.substr(0, comma));
      if (!s.empty()) {
        if (!element(std::string(s))) return "lists " + Quoted(s) + ", which is no element";
        any = true;
      }
      if (comma == std::string_view::npos) break;
      inner.remove_prefix(comma + 1);
    }
    return any ? std::string() : "has an empty atom list";
  }
  if (negated) return {};   // refused: only lists are negated
  static const std::set<std::string_view> special = {"A", "AH", "Q", "QH", "X", "XH", "M", "MH", "R", "R#",
                                                      "*", "D", "T", "Pol", "Mod"};
  if (special.count(token) || (!token.empty() && token[0] == 'R' && token >= "R0" && token <= "R99")) return {};
  if (!element(token)) return "has the symbol " + Quoted(token) + ", which is no element";
  return {};
}

// V3000: every CTAB, read the way the parser reads it (by the counts its
// COUNTS line gives), its atom symbols and the numbers of atom and bond
// properties, its bonds against the atom numbers the atom lines declare
// (the parser finds bond atoms by those numbers), and the atoms of its
// stereo collections.
class V3000Tables {
 public:
  explicit V3000Tables(const Lines& lines) {
    // The parser's lines: "M  V30 " and the text after it, a trailing "-"
    // going on on the next line; any other line ends the CTAB for it.
    std::string joined;
    for (std::string_view raw : lines) {
      if (!StartsWith(raw, "M  V30 ")) {
        joined.clear();
        lines_.push_back({false, {}});
        continue;
      }
      if (raw.back() == '-') {
        joined.append(raw.substr(7, raw.size() - 8));
        continue;
      }
      joined.append(raw.substr(7));
      lines_.push_back({true, std::move(joined)});
      joined.clear();
    }
  }

  std::string problem() {
    int ctab = 0;
    at_ = 0;
    while (at_ < lines_.size()) {
      const Line& l = lines_[at_++];
      if (!l.v30 || !StartsWithNoCase(l.text, "BEGIN CTAB")) continue;
      ++ctab;
      if (std::string why = table(); !why.empty())
        return (ctab > 1 ? "connection table " + std::to_string(ctab) + ": " : std::string()) +
               "the V3000 block's " + why;
    }
    return {};
  }

 private:
  struct Line {
    bool v30;
    std::string text;
  };

  // The next line of the CTAB; none where the parser stops.
  const std::string* next() {
    if (at_ >= lines_.size() || !lines_[at_].v30) return nullptr;
    return &lines_[at_++].text;
  }

  std::string table() {
    const std::string* counts = next();
    if (!counts) return {};
    const std::string upper = Upper(*counts);
    if (upper.size() < 8 || upper.compare(0, 7, "COUNTS ") != 0) return {};
    std::vector<std::string_view> fields;
    std::string_view rest = Trimmed(std::string_view(upper).substr(7));
    while (!rest.empty()) {
      const size_t end = rest.find_first_of(" \t");
      fields.push_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end);
      rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(" \t")));
    }
    if (fields.size() < 2) return {};
    std::vector<int64_t> numbers;
    for (size_t i = 0; i < fields.size() && i < 5; ++i) {
      const auto n = Loose(fields[i], false);
      if (!n) return "COUNTS line holds " + Quoted(fields[i]) + ", which is no count";
      numbers.push_back(*n);
    }
    const int64_t atoms = numbers[0], bonds = numbers[1];
    const int64_t groups = numbers.size() > 2 ? numbers[2] : 0;
    std::set<int64_t> ids, bondIds;
    if (atoms > 0) {
      const std::string* begin = next();
      if (!begin || begin->compare(0, 10, "BEGIN ATOM") != 0) return {};
      for (int64_t i = 0; i < atoms; ++i) {
        const std::string* l = next();
        if (!l) return {};
        // The parser would read the end of the table as one more atom.
        if (StartsWithNoCase(*l, "END ATOM"))
          return "atom table ends before the " + std::to_string(atoms) + " atoms its COUNTS line gives";
        const std::vector<std::string> t = V3000Tokens(Trimmed(*l));
        if (t.size() < 2) return {};
        if (std::string why = V3000SymbolProblem(t[1]); !why.empty())
          return "atom " + std::to_string(Atoi(t[0])) + " " + why;
        if (t.size() < 6) return {};
        ids.insert(Atoi(t[0]));
        if (std::string why = atomProperties(t); !why.empty())
          return "atom " + std::to_string(Atoi(t[0])) + " " + why;
      }
      if (const std::string* end = next(); !end || end->compare(0, 8, "END ATOM") != 0) return {};
    }
    if (bonds > 0) {
      const std::string* begin = next();
      if (!begin || begin->compare(0, 10, "BEGIN BOND") != 0) return {};
      Pairs seen;
      for (int64_t i = 0; i < bonds; ++i) {
        const std::string* l = next();
        if (!l) return {};
        const std::vector<std::string> t = V3000Tokens(Trimmed(*l));
        if (t.size() < 4) return {};
        const int64_t bond = Atoi(t[0]);
        bondIds.insert(bond);
        if (std::string why = bondProperties(t); !why.empty()) return "bond " + std::to_string(bond) + " " + why;
        if (std::string why = BondProblem(bond, Atoi(t[2]), Atoi(t[3]), &ids, 0, seen); !why.empty())
          return why;
      }
      if (const std::string* end = next(); !end || end->compare(0, 8, "END BOND") != 0) return {};
    }
    const std::string* l = next();
    while (l && l->size() > 8 && Upper(*l).compare(0, 8, "LINKNODE") == 0) l = next();
    if (l && groups > 0 && Upper(*l).compare(0, 12, "BEGIN SGROUP") == 0) {
      // An optional DEFAULT line, then as many groups as the COUNTS line
      // gives; the defaults stand for what a group's own line leaves out.
      std::string defaults;
      l = next();
      if (l && l->size() > 8 && l->compare(0, 7, "DEFAULT") == 0) {
        defaults = l->substr(7);
        l = next();
      }
      for (int64_t g = 0; l && g < groups && Upper(*l).compare(0, 10, "END SGROUP") != 0; ++g, l = next())
        if (std::string why = groupLine(*l, defaults, ids, bondIds); !why.empty()) return why;
      while (l && Upper(*l).compare(0, 10, "END SGROUP") != 0) l = next();
      if (l) l = next();
    }
    // Blocks after the bonds (the parser upper-cases some of these lines
    // and not others; a collection is checked in either case).
    while (l && l->size() > 5 && StartsWithNoCase(*l, "BEGIN")) {
      const bool collection = l->size() > 15 && StartsWithNoCase(std::string_view(*l).substr(6), "COLLECTION");
      for (l = next(); l && Upper(*l).compare(0, 3, "END") != 0; l = next())
        if (collection)
          if (std::string why = stereoGroup(Upper(*l), atoms); !why.empty()) return why;
      if (l) l = next();
    }
    return {};
  }

  // Atom properties whose number the parser reads without a clean-up.
  static std::string atomProperties(const std::vector<std::string>& t) {
    static const std::set<std::string_view> numbers = {"CHG", "RAD", "CFG", "HCOUNT", "RBCNT", "VAL",
                                                       "STBOX", "SUBST", "EXACHG", "INVRET", "ATTCHPT",
                                                       "ATTCHORD", "SEQID"};
    for (size_t i = 6; i < t.size(); ++i) {
      std::string prop, value;
      if (!Assignment(t[i], prop, value)) return {};
      if (!numbers.count(prop)) continue;
      if (!Loose(value)) return "has " + prop + "=" + value + ", which is no number";
    }
    return {};
  }

  // Bond properties: the parser has made the bond before it reads them,
  // and drops it when one is wrong.
  static std::string bondProperties(const std::vector<std::string>& t) {
    for (size_t i = 4; i < t.size(); ++i) {
      std::string prop, value;
      if (!Assignment(t[i], prop, value)) return "has " + Quoted(t[i]) + ", which is no property";
      const bool wrong = (prop == "CFG" && Atoi(value) > 3) ||
                         (prop == "TOPO" && value != "0" && value != "1" && value != "2") ||
                         (prop == "RXCTR" && !Loose(value));
      if (wrong) return "has " + prop + "=" + value + ", which is not one of its values";
    }
    return {};
  }

  // The words the parser reads a group's entry from: everything after the
  // entry's first character (its opening parenthesis), to the end of the
  // line, whether or not the parenthesis closes first.
  static std::vector<std::string_view> EntryWords(std::string_view rest) {
    std::vector<std::string_view> words;
    if (!rest.empty()) rest.remove_prefix(1);
    while (true) {
      const size_t b = rest.find_first_not_of(Blanks);
      if (b == std::string_view::npos) break;
      rest.remove_prefix(b);
      const size_t e = rest.find_first_of(Blanks);
      words.push_back(rest.substr(0, e));
      if (e == std::string_view::npos) break;
      rest.remove_prefix(e);
    }
    return words;
  }

  // The SAP and CSTATE entries of a group's line, each with the few tokens
  // after it, enough for the four words the parser reads at most; `header`:
  // the line begins with the group's number, type and id.
  using Entries = std::vector<std::pair<std::string, std::string>>;
  static Entries GroupEntries(const std::string& line, bool header) {
    const std::vector<std::string> t = V3000Tokens(Trimmed(line));
    Entries entries;
    for (size_t i = header ? 3 : 0; i < t.size(); ++i) {
      const size_t eq = t[i].find('=');
      if (eq == std::string::npos) continue;
      std::string label = t[i].substr(0, eq);
      if (label != "SAP" && label != "CSTATE") continue;
      std::string rest = t[i].substr(eq + 1);
      for (size_t k = i + 1; k < t.size() && k <= i + 4; ++k) rest += " " + t[k];
      entries.emplace_back(std::move(label), std::move(rest));
    }
    return entries;
  }

  // A group's attachment point names its atom and the leaving atom ("AIDX":
  // the same one, 0: none) by their numbers, and the parser looks them up
  // as they come; it takes the fourth word for the point's id and, when
  // the line ends before that, trims an id that is not there and goes out
  // of bounds.  A crossing-bond state names its bond the same way.
  static std::string groupEntry(const std::string& label, const std::string& value, const std::string& group,
                                const std::set<int64_t>& atomIds, const std::set<int64_t>& bondIds) {
    const std::vector<std::string_view> w = EntryWords(value);
    const std::string what = "group " + group + (label == "SAP" ? "'s attachment point" : "'s crossing-bond state");
    if (label == "CSTATE") {
      if (w.size() < 2 || !Strict(w[0]) || !Strict(w[1])) return {};
      if (!bondIds.count(Atoi(w[1])))
        return what + " names bond " + std::to_string(Atoi(w[1])) + ", which is not there";
      return {};
    }
    if (w.size() < 4 || !Strict(w[0]) || !Strict(w[1])) {
      const size_t close = value.find(')');
      return what + " " + Quoted("SAP=" + value.substr(0, close == std::string::npos ? close : close + 1)) +
             " is short of its four fields";
    }
    for (size_t i = 1; i <= 2; ++i) {
      const bool leaving = i == 2;
      if (leaving && Upper(w[i]) == "AIDX") continue;
      if (!Loose(w[i])) return what + " names the atom " + Quoted(w[i]) + ", which is no number";
      const int64_t n = Atoi(w[i]);
      if (leaving && n == 0) continue;
      if (!atomIds.count(n)) return what + " names atom " + std::to_string(n) + ", which is not there";
    }
    return {};
  }

  // One group's line, its entries and those of the DEFAULT line that it
  // does not give itself.
  static std::string groupLine(const std::string& line, const std::string& defaults,
                               const std::set<int64_t>& atomIds, const std::set<int64_t>& bondIds) {
    const std::string group = std::string(Trimmed(line).substr(0, Trimmed(line).find_first_of(Blanks)));
    Entries entries = GroupEntries(line, true);
    std::set<std::string> own;
    for (const auto& e : entries) own.insert(e.first);
    for (auto& e : GroupEntries(defaults, false))
      if (!own.count(e.first)) entries.push_back(std::move(e));
    for (const auto& [label, value] : entries)
      if (std::string why = groupEntry(label, value, group, atomIds, bondIds); !why.empty()) return why;
    return {};
  }

  // "MDLV30/STEABS ATOMS=(2 1 3)": atoms by their place in the table.
  static std::string stereoGroup(const std::string& l, int64_t atoms) {
    static const std::regex group(R"regex(MDLV30/STE(...)[0-9]* +ATOMS=\(([0-9]+) +(.*)\) *)regex");
    std::smatch m;
    if (!std::regex_match(l, m, group)) return {};
    if (m[1] != "ABS" && m[1] != "REL" && m[1] != "RAC") return {};
    const auto count = Loose(m[2].str(), false);
    if (!count) return {};
    std::istringstream in(m[3].str());
    for (int64_t i = 0; i < *count; ++i) {
      int64_t n = 0;
      if (!(in >> n) || n < 1 || n > atoms) return "stereo group names an atom that is not there";
    }
    return {};
  }

  std::vector<Line> lines_;
  size_t at_ = 0;
};

std::string V3000Problem(const Lines& lines) { return V3000Tables(lines).problem(); }

// The parser's choice of the version: "V3000" in columns 35 to 39 of the
// counts line, exactly there.  Anything else is read as V2000, or refused
// before a table is read when the reading is strict; the drawing's own
// reading of the version, which allows the word to move by a column, does
// not decide what the parser will do.
bool ParserReadsV3000(std::string_view counts) { return counts.size() >= 39 && counts.substr(34, 5) == "V3000"; }

std::string MolProblem(const Lines& lines, bool sanitized) {
  if (lines.size() >= 4 && ParserReadsV3000(lines[3])) return V3000Problem(lines);
  return V2000Problem(lines, sanitized);
}

}  // namespace

std::string CtabProblem(std::string_view text, bool sanitized) { return MolProblem(SplitLines(text), sanitized); }

std::string ReactionProblem(std::string_view text) {
  const Lines lines = SplitLines(text);
  if (lines.empty()) return {};
  if (lines[0].find("V3000") != std::string_view::npos) return V3000Problem(lines);
  // V2000 reaction: each molecule follows a "$MOL" line.  The reaction
  // parser reads its molecules without sanitizing, whatever the caller does.
  int molecule = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "$MOL")) continue;
    ++molecule;
    size_t end = i + 1;
    while (end < lines.size() && !StartsWith(lines[end], "$MOL")) ++end;
    const std::string why = MolProblem(Lines(lines.begin() + static_cast<long>(i + 1),
                                             lines.begin() + static_cast<long>(end)), false);
    if (!why.empty()) return "molecule " + std::to_string(molecule) + " of the reaction: " + why;
    i = end - 1;
  }
  return {};
}

}  // namespace zt1::chem
