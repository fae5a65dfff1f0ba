#include "engine/exchange/ctab_check.h"

#include "engine/draw/mol_version.h"

#include <cctype>
#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace zt1::exchange {
namespace {

using Lines = std::vector<std::string_view>;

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

// A fixed-width number as the parser reads it: digits with spaces around
// (or between them, where it stops at the first space); -1 for anything
// else, which the parser refuses too.
int64_t FixedNumber(std::string_view field) {
  int64_t n = 0;
  bool digits = false, ended = false;
  for (char c : field) {
    if (c == ' ') {
      ended = ended || digits;
    } else if (c >= '0' && c <= '9') {
      if (!ended && n < 1000000) n = n * 10 + (c - '0');
      digits = true;
    } else {
      return -1;
    }
  }
  return n;   // blank reads as 0
}

int64_t Token(std::string_view t) {
  if (t.empty() || t.size() > 9) return -1;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Checks one bond against the atoms there are and the bonds before it.
std::string BondProblem(int64_t bond, int64_t a, int64_t b, const std::set<int64_t>* ids, int64_t atoms,
                        std::set<std::pair<int64_t, int64_t>>& seen) {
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

// V2000: the counts line, then as many atom and bond lines as it gives.
// `lines` start at the block's name line.
std::string V2000Problem(const Lines& lines) {
  if (lines.size() < 4) return {};   // refused without harm
  const std::string_view counts = lines[3];
  if (counts.size() < 6) return {};
  const int64_t atoms = FixedNumber(counts.substr(0, 3)), bonds = FixedNumber(counts.substr(3, 3));
  if (atoms < 0 || bonds < 0) return {};
  // The parser reads "M  END" or the end of the text as an atom or bond
  // line, and neither is one.
  for (int64_t i = 0; i < atoms + bonds; ++i) {
    const size_t at = static_cast<size_t>(4 + i);
    if (at >= lines.size() || StartsWith(lines[at], "M  END"))
      return "the MOL block has fewer atom and bond lines than its counts line gives";
  }
  std::set<std::pair<int64_t, int64_t>> seen;
  for (int64_t i = 0; i < bonds; ++i) {
    const std::string_view l = lines[static_cast<size_t>(4 + atoms + i)];
    if (l.size() < 9) continue;   // refused without harm as too short
    const int64_t a = FixedNumber(l.substr(0, 3)), b = FixedNumber(l.substr(3, 3));
    if (a < 0 || b < 0)
      return "the atoms of bond " + std::to_string(i + 1) + " of the MOL block cannot be read";
    std::string why = BondProblem(i + 1, a, b, nullptr, atoms, seen);
    if (!why.empty()) return "the MOL block's " + why;
  }
  return {};
}

// V3000: every CTAB section, its bonds against the atom numbers its atom
// lines declare (the parser finds bond atoms by those numbers).
std::string V3000Problem(const Lines& lines) {
  enum class In { None, Ctab, Atoms, Bonds } in = In::None;
  std::set<int64_t> ids;
  std::set<std::pair<int64_t, int64_t>> seen;
  int ctab = 0;
  std::string joined;
  for (std::string_view raw : lines) {
    if (!StartsWith(raw, "M  V30 ")) {
      joined.clear();
      continue;
    }
    // A trailing "-" continues the line on the next one.
    if (!raw.empty() && raw.back() == '-') {
      joined.append(raw.substr(7, raw.size() - 8));
      continue;
    }
    joined.append(raw.substr(7));
    std::vector<std::string_view> tok;
    std::string_view rest = joined;
    while (!rest.empty()) {
      const size_t start = rest.find_first_not_of(" \t");
      if (start == std::string_view::npos) break;
      rest.remove_prefix(start);
      const size_t end = rest.find_first_of(" \t");
      tok.push_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    std::string why;
    if (!tok.empty()) {
      const std::string_view first = tok[0];
      if (StartsWithNoCase(first, "BEGIN") && tok.size() > 1) {
        if (StartsWithNoCase(tok[1], "CTAB")) {
          in = In::Ctab;
          ++ctab;
          ids.clear();
          seen.clear();
        } else if (in == In::Ctab && StartsWithNoCase(tok[1], "ATOM")) {
          in = In::Atoms;
        } else if (in == In::Ctab && StartsWithNoCase(tok[1], "BOND")) {
          in = In::Bonds;
        }
      } else if (StartsWithNoCase(first, "END") && tok.size() > 1) {
        if (StartsWithNoCase(tok[1], "CTAB")) in = In::None;
        else if (in == In::Atoms || in == In::Bonds) in = In::Ctab;
      } else if (in == In::Atoms) {
        if (const int64_t id = Token(first); id >= 0) ids.insert(id);
      } else if (in == In::Bonds && tok.size() >= 4) {
        const int64_t a = Token(tok[2]), b = Token(tok[3]);
        if (a >= 0 && b >= 0) why = BondProblem(Token(first), a, b, &ids, 0, seen);
      }
    }
    joined.clear();
    if (!why.empty())
      return (ctab > 1 ? "connection table " + std::to_string(ctab) + ": " : std::string()) +
             "the V3000 block's " + why;
  }
  return {};
}

std::string MolProblem(const Lines& lines) {
  if (lines.size() >= 4 && draw::IsV3000CountsLine(lines[3])) return V3000Problem(lines);
  return V2000Problem(lines);
}

}  // namespace

std::string CtabProblem(std::string_view text) {
  const Lines lines = SplitLines(text);
  if (lines.empty() || !StartsWith(lines[0], "$RXN")) return MolProblem(lines);
  if (lines[0].find("V3000") != std::string_view::npos) return V3000Problem(lines);
  // V2000 reaction: each molecule follows a "$MOL" line.
  int molecule = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "$MOL")) continue;
    ++molecule;
    size_t end = i + 1;
    while (end < lines.size() && !StartsWith(lines[end], "$MOL")) ++end;
    const std::string why = MolProblem(Lines(lines.begin() + static_cast<long>(i + 1),
                                             lines.begin() + static_cast<long>(end)));
    if (!why.empty()) return "molecule " + std::to_string(molecule) + " of the reaction: " + why;
    i = end - 1;
  }
  return {};
}

}  // namespace zt1::exchange
