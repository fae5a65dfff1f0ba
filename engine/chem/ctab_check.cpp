#include "engine/chem/ctab_check.h"

#include <string>
#include <vector>

#include "engine/chem/ctab_check_internal.h"
#include "engine/chem/mol_version.h"

namespace zt1::chem {
namespace {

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
  // A molecule without its "M  END" line would have the parser read the
  // next "$MOL" as one of its lines and throw later, leaving the reaction
  // it has made behind.
  int molecule = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!StartsWith(lines[i], "$MOL")) continue;
    ++molecule;
    size_t end = i + 1;
    bool ended = false;
    for (; end < lines.size() && !StartsWith(lines[end], "$MOL"); ++end)
      ended = ended || StartsWith(lines[end], "M  END");
    std::string why = MolProblem(Lines(lines.begin() + static_cast<long>(i + 1),
                                       lines.begin() + static_cast<long>(end)), false);
    if (why.empty() && !ended) why = "the MOL block has no \"M  END\" line";
    if (!why.empty()) return "molecule " + std::to_string(molecule) + " of the reaction: " + why;
    i = end - 1;
  }
  return {};
}

}  // namespace zt1::chem
