#include "engine/chem/ctab_charges.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/RWMol.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string_view>

#include "engine/chem/ctab_check.h"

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

std::string V2000(std::vector<std::string> lines, const std::vector<int>& charges, const std::set<unsigned>& given) {
  size_t end = 4;
  bool chargeLines = false;
  while (end < lines.size() && !Starts(Body(lines[end]), "M  END")) chargeLines |= Starts(Body(lines[end++]), "M  CHG");
  if (end == lines.size()) return {};
  // A first "M  CHG" line sets every charge of the atom block aside.
  std::vector<std::pair<unsigned, int>> entries;
  for (unsigned i = 0; i < charges.size(); ++i)
    if (given.count(i) || (!chargeLines && charges[i] != 0)) entries.emplace_back(i, charges[i]);
  const std::string eol = lines[end].substr(Body(lines[end]).size());
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(end), ChargeLines(entries, eol.empty() ? "\n" : eol));
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

std::string V3000(std::vector<std::string> lines, const std::set<unsigned>& given) {
  size_t at = 4;
  while (at < lines.size() && !Starts(Body(lines[at]), "M  V30 BEGIN ATOM")) ++at;
  if (at == lines.size()) return {};
  unsigned atom = 0;
  for (++at; at < lines.size() && !Starts(Body(lines[at]), "M  V30 END ATOM"); ++at, ++atom) {
    // An atom's last line is the first that does not end in '-'.
    while (at + 1 < lines.size() && !Body(lines[at]).empty() && Body(lines[at]).back() == '-') ++at;
    if (given.count(atom)) lines[at].insert(Body(lines[at]).size(), " CHG=1");
  }
  if (at == lines.size()) return {};
  std::string out;
  for (const std::string& l : lines) out += l;
  return out;
}

}  // namespace

std::string MolBlockWithCharges(const std::string& molblock, const std::vector<unsigned>& atoms) {
  Read before;
  if (atoms.empty() || !ReadBack(molblock, before)) return {};
  std::vector<int> charges = before.charges;
  const std::set<unsigned> given(atoms.begin(), atoms.end());
  for (unsigned a : given) {
    if (a >= charges.size() || charges[a] != 0) return {};
    charges[a] = 1;
  }
  const std::vector<std::string> lines = Lines(molblock);
  if (lines.size() < 4) return {};
  const std::string_view counts = Body(lines[3]);
  const bool v3000 = counts.size() >= 39 && counts.substr(34, 5) == "V3000";
  const std::string out = v3000 ? V3000(lines, given) : V2000(lines, charges, given);
  Read after;
  if (out.empty() || !ReadBack(out, after)) return {};
  if (after.z != before.z || after.charges != charges || after.radicals != before.radicals) return {};
  return out;
}

}  // namespace zt1::chem
