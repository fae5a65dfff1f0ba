// The check of a V3000 block: its CTABs read the way the parser reads
// them, atom symbols, atom and bond properties, groups and stereo
// collections.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chem/ctab_check_internal.h"
#include "engine/text/blanks.h"

namespace zt1::chem {
namespace {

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
  token = std::string(text::TrimView(token, Blanks));
  const bool negated = token.size() > 3 && Upper(token.substr(0, 3)) == "NOT";
  if (negated) token = std::string(text::TrimView(token.substr(3), Blanks));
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
      const std::string_view s = text::TrimView(inner.substr(0, comma), Blanks);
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
    std::string_view rest = text::TrimView(std::string_view(upper).substr(7), Blanks);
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
        const std::vector<std::string> t = V3000Tokens(text::TrimView(*l, Blanks));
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
        const std::vector<std::string> t = V3000Tokens(text::TrimView(*l, Blanks));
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
    const std::vector<std::string> t = V3000Tokens(text::TrimView(line, Blanks));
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
    const std::string group = std::string(
        text::TrimView(line, Blanks).substr(0, text::TrimView(line, Blanks).find_first_of(Blanks)));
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

}  // namespace

std::string V3000Problem(const Lines& lines) { return V3000Tables(lines).problem(); }

}  // namespace zt1::chem
