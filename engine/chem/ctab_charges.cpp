#include "engine/chem/ctab_charges.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/RWMol.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string_view>

#include "engine/chem/ctab_check.h"
#include "engine/chem/mol_version.h"

namespace zt1::chem {
namespace {

struct Read {
  std::vector<int> z, charges, radicals;
};

bool ReadBack(const std::string& molblock, Read& out) {
  if (!CtabProblem(molblock).empty()) return false;
  std::unique_ptr<RDKit::RWMol> mol;
  try {
    mol.reset(RDKit::MolBlockToMol(molblock, false, false, false));
  } catch (...) {
    return false;
  }
  if (!mol) return false;
  for (const RDKit::Atom* a : mol->atoms()) {
    out.z.push_back(a->getAtomicNum());
    out.charges.push_back(a->getFormalCharge());
    out.radicals.push_back(static_cast<int>(a->getNumRadicalElectrons()));
  }
  return true;
}

// The lines of a text, each with its own end ("\n", "\r\n" or none).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t nl = text.find('\n', at);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

// A line without its end.
std::string_view Body(const std::string& l) {
  std::string_view b(l);
  if (!b.empty() && b.back() == '\n') b.remove_suffix(1);
  if (!b.empty() && b.back() == '\r') b.remove_suffix(1);
  return b;
}

bool Starts(std::string_view l, std::string_view prefix) { return l.substr(0, prefix.size()) == prefix; }

// "M  CHG" lines of at most eight entries, each line ended as `end`.
std::string ChargeLines(const std::vector<std::pair<unsigned, int>>& entries, const std::string& end) {
  std::string out;
  for (size_t k = 0; k < entries.size(); k += 8) {
    const size_t n = std::min<size_t>(8, entries.size() - k);
    char field[16];
    std::snprintf(field, sizeof field, "M  CHG%3zu", n);
    out += field;
    for (size_t i = k; i < k + n; ++i) {
      std::snprintf(field, sizeof field, " %3u %3d", entries[i].first + 1, entries[i].second);
      out += field;
    }
    out += end;
  }
  return out;
}

std::string V2000(std::vector<std::string> lines, const std::vector<int>& charges) {
  size_t end = 4;
  while (end < lines.size() && !Starts(Body(lines[end]), "M  END")) ++end;
  if (end == lines.size()) return {};
  // The new lines name every charged atom once, and the old ones go.  A
  // first "M  CHG" line sets every charge of the atom block aside, so that
  // those of an atom block without such lines are written in them too.
  std::vector<std::pair<unsigned, int>> entries;
  for (unsigned i = 0; i < charges.size(); ++i)
    if (charges[i] != 0) entries.emplace_back(i, charges[i]);
  const std::string eol = lines[end].substr(Body(lines[end]).size());
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == end) out += ChargeLines(entries, eol.empty() ? "\n" : eol);
    if (i < 4 || i >= end || !Starts(Body(lines[i]), "M  CHG")) out += lines[i];
  }
  return out;
}

// `line` with its "CHG=" field set to `charge`: the field it has replaced,
// else one added at its end (before a continuation '-').
void SetCharge(std::string& line, int charge) {
  const std::string field = "CHG=" + std::to_string(charge);
  const size_t body = Body(line).size();
  if (const size_t at = line.find(" CHG="); at != std::string::npos && at < body) {
    size_t stop = at + 5;
    while (stop < body && line[stop] != ' ') ++stop;
    line.replace(at + 1, stop - at - 1, field);
    return;
  }
  const bool continued = body > 0 && line[body - 1] == '-';
  line.insert(continued ? body - 1 : body, continued ? field + " " : " " + field);
}

std::string V3000(std::vector<std::string> lines, const std::map<unsigned, int>& given) {
  size_t at = 4;
  while (at < lines.size() && !Starts(Body(lines[at]), "M  V30 BEGIN ATOM")) ++at;
  if (at == lines.size()) return {};
  unsigned atom = 0;
  for (++at; at < lines.size() && !Starts(Body(lines[at]), "M  V30 END ATOM"); ++at, ++atom) {
    // An atom's lines run to the first that does not end in '-'; a charge
    // it had already is on one of them.
    const size_t first = at;
    while (at + 1 < lines.size() && !Body(lines[at]).empty() && Body(lines[at]).back() == '-') ++at;
    const auto it = given.find(atom);
    if (it == given.end()) continue;
    size_t holder = at;
    for (size_t k = first; k <= at; ++k)
      if (Body(lines[k]).find(" CHG=") != std::string_view::npos) holder = k;
    SetCharge(lines[holder], it->second);
  }
  if (at == lines.size()) return {};
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

}  // namespace

std::string MolBlockWithCharges(const std::string& molblock, const std::vector<std::pair<unsigned, int>>& given) {
  Read before;
  if (given.empty() || !ReadBack(molblock, before)) return {};
  std::vector<int> charges = before.charges;
  std::map<unsigned, int> chosen;
  for (const auto& [a, charge] : given) {
    if (a >= charges.size() || charges[a] != 0 || charge == 0 || !chosen.emplace(a, charge).second) return {};
    charges[a] = charge;
  }
  const std::vector<std::string> lines = Lines(molblock);
  if (lines.size() < 4) return {};
  const std::string_view counts = Body(lines[3]);
  const bool v3000 = ParserReadsV3000(counts);
  const std::string out = v3000 ? V3000(lines, chosen) : V2000(lines, charges);
  Read after;
  if (out.empty() || !ReadBack(out, after)) return {};
  if (after.z != before.z || after.charges != charges || after.radicals != before.radicals) return {};
  return out;
}

}  // namespace zt1::chem
