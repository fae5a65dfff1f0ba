// The check of a V2000 block: its counts, atom and bond lines, and the
// property lines the parser would throw on midway.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/chem/ctab_check_internal.h"
#include "engine/text/blanks.h"

namespace zt1::chem {
namespace {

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
      // The parser asserts the blank after the letter, and an assertion
      // leaves its molecule behind.
      if (l.size() < 2 || l[1] != ' ') return Quoted(name) + " line has no blank after its letter";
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
    // The parser asserts the only display state it knows before it reads
    // the line, and an assertion leaves its molecule behind.
    if (tag == "M  SDS" && !StartsWith(l, "M  SDS EXP"))
      return Quoted(tag) + " line is not an \"M  SDS EXP\" line, the only kind read";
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
      if (const auto name = Field(l, 11, 30)) d.name = std::string(text::TrimRightView(*name, Blanks));
      return;
    }
    if (l.size() <= 11) return;
    d.pending.append(l.substr(11, 69));
    if (tag == "M  SED") {
      d.fields.push_back(std::string(text::TrimRightView(d.pending, Blanks)));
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

}  // namespace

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

}  // namespace zt1::chem
