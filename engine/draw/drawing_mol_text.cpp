// MOL text of the drawing model: reading a MOL block (V2000 or V3000, or
// the first record of an SD text) into a drawing, and writing a drawing's
// MOL block, its sketch block and the depiction of 3D text.
#include "engine/draw/drawing.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/RWMol.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/chem/mol_version.h"
#include "engine/chem/ctab_check.h"
#include "engine/draw/drawing_internal.h"
#include "engine/text/blanks.h"

namespace zt1::draw {

using RDKit::Atom;
using RDKit::Bond;
using RDKit::RWMol;

namespace {

constexpr int MaxAtoms = 10000;
constexpr int MaxBonds = 10000;
constexpr size_t MaxMolText = 16u << 20;
// What the V2000 coordinate fields (10 columns, 4 decimals) can hold.
constexpr double MaxV2000Coordinate = 99999.9999, MinV2000Coordinate = -9999.9999;

// The blanks around a field of a MOL line: white space as std::isspace
// takes it.
constexpr std::string_view FieldBlanks = " \t\n\v\f\r";

RDGeom::Point3D Pos(const RDKit::Conformer& conf, unsigned atom) { return conf.getAtomPos(atom); }

const char* const NoValidPosition = "The structure has an atom without a valid position";

// A neighbour of `at` other than `not_`, preferring heavy atoms; -1 when none.
int OtherNeighbour(const RWMol& mol, const Atom* at, unsigned not_) {
  int found = -1;
  for (const Bond* nb : mol.atomBonds(at)) {
    const unsigned o = nb->getOtherAtomIdx(at->getIdx());
    if (o == not_) continue;
    if (found < 0) found = static_cast<int>(o);
    if (mol.getAtomWithIdx(o)->getAtomicNum() > 1) return static_cast<int>(o);
  }
  return found;
}

// Double bonds as their coordinates define them, for the MOL writer: cis or
// trans of a neighbour on each side by the torsion angle (written 0);
// "either" bonds and bonds drawn straight, with a neighbour in line with
// the bond, as unknown (written 3).
void SetDoubleBondStereo(RWMol& mol) {
  if (mol.getNumConformers() == 0) return;
  const auto& conf = mol.getConformer();
  for (Bond* b : mol.bonds()) {
    if (b->getBondType() != Bond::DOUBLE) continue;
    int t = 2;
    b->getPropIfPresent(TypeProp, t);
    b->getStereoAtoms().clear();
    b->setStereo(Bond::STEREONONE);
    if (t == 10) {
      b->setStereo(Bond::STEREOANY);
      continue;
    }
    const Atom* a = b->getBeginAtom();
    const Atom* c = b->getEndAtom();
    const int na = OtherNeighbour(mol, a, c->getIdx());
    const int nc = OtherNeighbour(mol, c, a->getIdx());
    if (na < 0 || nc < 0) continue;
    const RDGeom::Point3D pa = Pos(conf, a->getIdx()), pc = Pos(conf, c->getIdx());
    const RDGeom::Point3D b1 = pa - Pos(conf, static_cast<unsigned>(na));
    const RDGeom::Point3D b2 = pc - pa;
    const RDGeom::Point3D b3 = Pos(conf, static_cast<unsigned>(nc)) - pc;
    const RDGeom::Point3D n1 = b1.crossProduct(b2), n2 = b2.crossProduct(b3);
    const double l1 = b1.length() * b2.length(), l3 = b3.length() * b2.length();
    if (l1 < 1e-9 || l3 < 1e-9) continue;   // atoms on top of each other
    // In line: the sine of the angle at either end is below 0.02 (1 degree).
    if (n1.length() < 0.02 * l1 || n2.length() < 0.02 * l3) {
      b->setStereo(Bond::STEREOANY);
      continue;
    }
    const double cosine = n1.dotProduct(n2) / (n1.length() * n2.length());
    if (std::abs(cosine) < 0.05) {
      b->setStereo(Bond::STEREOANY);   // twisted across, neither cis nor trans
      continue;
    }
    b->setStereoAtoms(static_cast<unsigned>(na), static_cast<unsigned>(nc));
    b->setStereo(cosine > 0 ? Bond::STEREOCIS : Bond::STEREOTRANS);
  }
}

// Stored type from what a MOL reader left on the bond.
int TypeFromMolBond(const Bond* b) {
  unsigned int stereo = 0, cfg = 0;
  b->getPropIfPresent(RDKit::common_properties::_MolFileBondStereo, stereo);
  b->getPropIfPresent(RDKit::common_properties::_MolFileBondCfg, cfg);
  switch (b->getBondType()) {
    case Bond::SINGLE:
      if (stereo == 1 || cfg == 1) return 6;
      if (stereo == 6 || cfg == 3) return 8;
      if (stereo == 4 || cfg == 2) return 5;
      return 1;
    case Bond::DOUBLE:
      if (stereo == 3 || cfg == 2 || b->getBondDir() == Bond::EITHERDOUBLE ||
          b->getStereo() == Bond::STEREOANY)
        return 10;
      return 2;
    case Bond::TRIPLE: return 3;
    case Bond::AROMATIC: return 4;
    default: return 1;
  }
}

// Line-oriented reader of MOL text with the bounds the engine keeps.
struct MolText {
  std::vector<std::string> lines;
  std::vector<std::string> symbols;   // raw atom symbols as written
  bool v3000 = false;
};

// Splits into lines (LF, CR LF, CR), stops at "$$$$" (an SD text gives its
// first record), accepts decimal commas in coordinate fields, and checks the
// counts against the lines present.
bool PrepareMolText(const std::string& in, MolText& out, std::string& reason) {
  if (in.size() > MaxMolText) { reason = "The MOL text is too large"; return false; }
  std::string text = in.substr(0, in.find('\0'));
  std::string cur;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.lines.push_back(cur);
      cur.clear();
      if (out.lines.back().rfind("$$$$", 0) == 0) { out.lines.pop_back(); break; }
    } else {
      cur += c;
    }
  }
  if (!cur.empty() && cur.rfind("$$$$", 0) != 0) out.lines.push_back(cur);
  if (out.lines.size() < 4) { reason = "The MOL text has no counts line"; return false; }
  const std::string& counts = out.lines[3];
  out.v3000 = chem::IsV3000CountsLine(counts);
  if (!out.v3000) {
    auto field = [&](size_t pos) -> int {
      if (counts.size() < pos + 3) return -1;
      std::string f = text::Trim(counts.substr(pos, 3), FieldBlanks);
      if (f.empty()) return 0;
      for (char ch : f) if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
      return std::stoi(f);
    };
    const int na = field(0);
    const int nb = counts.size() >= 6 ? field(3) : 0;
    if (na < 0 || nb < 0) { reason = "The counts line of the MOL text is damaged"; return false; }
    if (na > MaxAtoms || nb > MaxBonds) {
      reason = "The structure has more than 10000 atoms or bonds";
      return false;
    }
    if (out.lines.size() < static_cast<size_t>(4 + na + nb)) {
      reason = "The MOL text ends inside its atom or bond block";
      return false;
    }
    for (int i = 0; i < na; ++i) {
      std::string& l = out.lines[4 + i];
      for (size_t k = 0; k < l.size() && k < 30; ++k)
        if (l[k] == ',') l[k] = '.';
      out.symbols.push_back(l.size() > 31 ? text::Trim(l.substr(31, 3), FieldBlanks) : std::string());
    }
    bool hasEnd = false;
    for (size_t i = 4 + na + nb; i < out.lines.size(); ++i)
      if (out.lines[i].rfind("M  END", 0) == 0) { hasEnd = true; break; }
    if (!hasEnd) out.lines.push_back("M  END");
    return true;
  }
  bool inAtoms = false, counted = false;
  // The three header lines are free text (a name may begin "M  V30"): the
  // block starts after the counts line.
  for (size_t at = 4; at < out.lines.size(); ++at) {
    std::string& l = out.lines[at];
    if (l.rfind("M  V30 ", 0) != 0) continue;
    std::istringstream is(l.substr(7));
    std::vector<std::string> tok;
    for (std::string t; is >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    if (tok[0] == "COUNTS" && tok.size() >= 3 && !counted) {
      counted = true;
      try {
        const long na = std::stol(tok[1]), nb = std::stol(tok[2]);
        if (na < 0 || nb < 0) throw std::invalid_argument("negative");
        if (na > MaxAtoms || nb > MaxBonds) {
          reason = "The structure has more than 10000 atoms or bonds";
          return false;
        }
      } catch (...) {
        reason = "The counts line of the MOL text is damaged";
        return false;
      }
    } else if (tok[0] == "BEGIN" && tok.size() > 1 && tok[1] == "ATOM") {
      inAtoms = true;
    } else if (tok[0] == "END" && tok.size() > 1 && tok[1] == "ATOM") {
      inAtoms = false;
    } else if (inAtoms && tok.size() >= 5 && !l.empty() && l.back() != '-') {
      out.symbols.push_back(tok[1]);
      // Commas in the coordinates only; atom lists keep theirs.
      std::string rebuilt = "M  V30 ";
      for (size_t k = 0; k < tok.size(); ++k) {
        std::string t = tok[k];
        if (k >= 2 && k <= 4) std::replace(t.begin(), t.end(), ',', '.');
        rebuilt += (k ? " " : "") + t;
      }
      l = rebuilt;
    }
  }
  if (!counted) { reason = "The V3000 MOL text has no COUNTS line"; return false; }
  return true;
}

// Atom lists of a V2000 block ("M  ALS"): atom index -> "N,O" or "not F,Cl".
std::map<int, std::string> V2000Lists(const MolText& t) {
  std::map<int, std::string> lists;
  for (const std::string& l : t.lines) {
    if (l.rfind("M  ALS", 0) != 0 || l.size() < 16) continue;
    try {
      const int atom = std::stoi(l.substr(7, 3)) - 1;
      const int n = std::stoi(l.substr(10, 3));
      const bool negated = l.size() > 14 && (l[14] == 'T' || l[14] == 't');
      std::string members;
      for (int k = 0; k < n && 16 + 4 * k < static_cast<int>(l.size()); ++k) {
        std::string sym = text::Trim(l.substr(16 + 4 * k, 4), FieldBlanks);
        if (sym.empty()) continue;
        members += (members.empty() ? "" : ",") + sym;
      }
      lists[atom] = (negated ? "not " : "") + members;
    } catch (...) {
    }
  }
  return lists;
}

// "[N,O]" / "NOT[F,Cl]" of a V3000 atom line as the engine spells lists.
std::string ListSymbol(const std::string& raw) {
  std::string s = raw;
  bool negated = false;
  if (Upper(s).rfind("NOT", 0) == 0) { negated = true; s = s.substr(3); }
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  else return raw;
  return (negated ? "not " : "") + s;
}

void InitialiseFromReader(RWMol& mol, const MolText& text) {
  const auto lists = text.v3000 ? std::map<int, std::string>{} : V2000Lists(text);
  for (Atom* a : mol.atoms()) {
    const int i = static_cast<int>(a->getIdx());
    std::string raw = i < static_cast<int>(text.symbols.size()) ? text.symbols[i] : "";
    if (auto it = lists.find(i); it != lists.end()) raw = it->second;
    else if (text.v3000 && !raw.empty() && (raw[0] == '[' || Upper(raw).rfind("NOT[", 0) == 0))
      raw = ListSymbol(raw);
    // Element atoms keep their element's symbol, also when the reader made a
    // query of them (H count or ring conditions).
    if (a->getAtomicNum() == 0 || raw == "D" || raw == "T" ||
        (a->hasQuery() && !raw.empty() && raw != a->getSymbol()))
      a->setProp(SymbolProp, raw.empty() ? std::string("*") : raw);
    std::string alias;
    if (a->getPropIfPresent(RDKit::common_properties::molFileAlias, alias) && !alias.empty())
      a->setProp(AttrPrefix + "LB", alias);
  }
  for (Bond* b : mol.bonds()) b->setProp(TypeProp, TypeFromMolBond(b));
}

// A copy of the molecule for output: bond directions set from the stored
// types; with `swapReversed` the wedges narrow at their second atom are
// written with their atoms swapped (which renumbers the bonds).  Double
// bonds carry what their coordinates define, the coordinates' dimension
// is marked, and no atom keeps a chiral tag, so the writer writes the
// wedges as they are held instead of choosing its own.
std::unique_ptr<RWMol> OutputCopy(const RWMol& src, bool swapReversed) {
  auto mol = std::make_unique<RWMol>(src);
  EnsureConformer(*mol);
  mol->getConformer().set3D(HasDepth(*mol));
  for (Atom* a : mol->atoms()) a->setChiralTag(Atom::CHI_UNSPECIFIED);
  std::vector<std::tuple<unsigned, unsigned, int>> reversed;
  for (Bond* b : mol->bonds()) {
    int t = 1;
    b->getPropIfPresent(TypeProp, t);
    b->setBondDir(Bond::NONE);
    switch (t) {
      case 5: b->setBondDir(Bond::UNKNOWN); break;
      case 6: b->setBondDir(Bond::BEGINWEDGE); break;
      case 8: b->setBondDir(Bond::BEGINDASH); break;
      case 7: case 9:
        if (swapReversed) reversed.emplace_back(b->getBeginAtomIdx(), b->getEndAtomIdx(), t);
        break;
      case 10: b->setBondDir(Bond::EITHERDOUBLE); break;
      default: break;
    }
  }
  for (auto [a1, a2, t] : reversed) {
    mol->removeBond(a1, a2);
    const unsigned n = mol->addBond(a2, a1, Bond::SINGLE) - 1;
    Bond* nb = mol->getBondWithIdx(n);
    nb->setBondDir(t == 7 ? Bond::BEGINWEDGE : Bond::BEGINDASH);
    nb->setProp(TypeProp, t == 7 ? 6 : 8);
  }
  SetDoubleBondStereo(*mol);
  for (Atom* a : mol->atoms()) {
    std::string lb;
    if (a->getPropIfPresent(AttrPrefix + "LB", lb) && !lb.empty())
      a->setProp(RDKit::common_properties::molFileAlias, lb);
    else if (a->hasProp(RDKit::common_properties::molFileAlias))
      a->clearProp(RDKit::common_properties::molFileAlias);
  }
  mol->updatePropertyCache(false);
  return mol;
}

}  // namespace

std::string Drawing::molBlock(bool forceV3000, std::string* reason) const {
  std::string why;
  try {
    auto out = OutputCopy(*model_->mol, true);
    // V3000 when a coordinate does not fit the V2000 columns (the counts
    // are the writer's own choice).
    if (!FinitePositions(*out)) {
      if (reason) *reason = NoValidPosition;
      return std::string();
    }
    for (const auto& p : out->getConformer().getPositions())
      for (double v : {p.x, p.y, p.z})
        if (v > MaxV2000Coordinate || v < MinV2000Coordinate) forceV3000 = true;
    return RDKit::MolToMolBlock(*out, true, -1, false, forceV3000);
  } catch (const std::exception& e) {
    why = std::string("The structure cannot be written as MOL text: ") + e.what();
  } catch (...) {
    why = "The structure cannot be written as MOL text";
  }
  if (reason) *reason = why;
  return std::string();
}

std::shared_ptr<Drawing> DrawingFromMolBlock(const std::string& molblock, std::string* reason) {
  std::string why;
  try {
    MolText text;
    if (!PrepareMolText(molblock, text, why)) {
      if (reason) *reason = why;
      return nullptr;
    }
    std::string joined;
    for (const std::string& l : text.lines) joined += l + "\n";
    if (const std::string problem = chem::CtabProblem(joined); !problem.empty()) {
      if (reason) *reason = "The MOL text cannot be read: " + problem;
      return nullptr;
    }
    std::unique_ptr<RWMol> mol(RDKit::MolBlockToMol(joined, false, false, false));
    if (!mol) {
      if (reason) *reason = "The text holds no MOL block";
      return nullptr;
    }
    InitialiseFromReader(*mol, text);
    auto d = std::make_shared<Drawing>();
    ModelAccess::reset(*d, mol.release());
    RWMol& m = ModelAccess::mol(*d);
    if (m.getNumConformers() > 0) m.getConformer().set3D(HasDepth(m));
    d->hasPlacement = d->empty();
    return d;
  } catch (const std::exception& e) {
    why = std::string("The MOL text cannot be read: ") + e.what();
  } catch (...) {
    why = "The MOL text cannot be read";
  }
  if (reason) *reason = why;
  return nullptr;
}

std::string MolBlockFromDrawing(const Drawing& drawing) { return drawing.molBlock(false); }

std::string DepictionMolBlock(const std::string& molblock) {
  try {
    auto d = DrawingFromMolBlock(molblock, nullptr);
    if (!d || !HasDepth(ModelAccess::mol(*d))) return std::string();
    d->ensureCoordinates();
    if (!d->hasDepiction()) return std::string();
    d->flatten();
    return d->molBlock(false);
  } catch (...) {
    return std::string();
  }
}

// The sketch format needs the V3000 block of the molecule exactly as held:
// bonds in their order and with their atoms as given (the stored types say
// the rest).
std::string SketchMolBlock(const Drawing& drawing, std::string* reason) {
  try {
    auto out = OutputCopy(ModelAccess::mol(drawing), false);
    if (!FinitePositions(*out)) {
      if (reason) *reason = NoValidPosition;
      return std::string();
    }
    return RDKit::MolToMolBlock(*out, true, -1, false, true);
  } catch (const std::exception& e) {
    if (reason) *reason = std::string("The structure cannot be written as a sketch: ") + e.what();
  } catch (...) {
    if (reason) *reason = "The structure cannot be written as a sketch";
  }
  return std::string();
}

}  // namespace zt1::draw
