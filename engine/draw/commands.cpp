/*
 * Applies a command text made of object blocks to a drawing, and writes an object back as such
 * lines. The text is first split into blocks; each block then finds or creates its atom or bond
 * and runs its other lines in order, as a delete, a function or a key with a value. Blocks work on
 * the live drawing, so a number in a later block refers to what the earlier ones left. A problem
 * adds a line to the report and does not undo earlier changes.
 */
#include "engine/draw/commands.h"

#include <GraphMol/PeriodicTable.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "engine/draw/chemistry.h"
#include "engine/draw/renderer.h"
#include "engine/text/blanks.h"
#include "engine/text/lines.h"

namespace zt1::draw {
namespace {

// The largest drawing the command texts build.
constexpr int MaxCommandAtoms = 10000;

std::string Lower(std::string s) {
  // The cast matters because tolower must not be given a negative value, which a plain char can
  // hold for bytes above 127.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

using text::Lines;

// Takes the trimmed text as a whole: "1.5x" fails because strtod stops before the end, and "1e400"
// fails because it overflows to infinity.
bool ParseNumber(const std::string& text, double& v) {
  const std::string t = text::Trim(text);
  if (t.empty() || t.size() > 40) return false;
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end && *end == '\0' && std::isfinite(v);
}

// Goes through a double, so "3.0" and "1e2" count as 3 and 100 while "2.5" is refused. The range
// is tested before the cast, and v keeps its value on failure.
bool ParseInteger(const std::string& text, long lo, long hi, long& v) {
  double d = 0;
  if (!ParseNumber(text, d) || d != std::floor(d) || d < lo || d > hi) return false;
  v = static_cast<long>(d);
  return true;
}


const std::set<std::string>& QuerySymbols() {
  static const std::set<std::string> q{"A", "Q", "X", "M", "Mx", "M1", "M2", "*", "D", "T"};
  return q;
}

bool KnownMember(const std::string& m) { return ElementOf(m) > 0 || QuerySymbols().count(m) > 0; }

// Whether a symbol names something an atom can match: an element, a query
// symbol, or a list whose members all are such.
bool KnownSymbol(const std::string& sy) {
  if (KnownMember(sy)) return true;
  std::string list = sy;
  // After "not " a single member is enough, as in "not C". Without that prefix a text needs a
  // comma to count as a list.
  if (list.rfind("not ", 0) == 0) list = list.substr(4);
  else if (list.find(',') == std::string::npos) return false;
  size_t members = 0;
  // For "C,N" the members start at 0 and 2, and a = 4 ends the loop. The test is <= so that a
  // trailing comma is seen: "C," leaves an empty member at a = 2, which is refused.
  for (size_t a = 0; a <= list.size();) {
    size_t b = list.find(',', a);
    if (b == std::string::npos) b = list.size();
    const std::string m = text::Trim(list.substr(a, b - a));
    if (!KnownMember(m)) return false;
    ++members;
    a = b + 1;
  }
  return members > 0;
}

bool IsColour(const std::string& v) { return NamedColour(v).isValid(); }

// An empty header marks a block of unknown kind, whose lines are collected but not applied.
struct Block {
  ObjectKind kind = ObjectKind::Molecule;
  std::string header;
  std::vector<std::string> lines;
};

// With bare set, the line held a key without a value, which clears the attribute or sets a
// default, depending on the key.
struct Key {
  std::string key, value;
  bool bare = false;
};

// Splits at the first space, so a value may contain spaces: "CO two words" gives the key CO and
// the value "two words".
Key SplitKey(const std::string& line) {
  Key k;
  const size_t sp = line.find(' ');
  if (sp == std::string::npos) {
    k.key = line;
    k.bare = true;
  } else {
    k.key = line.substr(0, sp);
    k.value = text::Trim(line.substr(sp + 1));
    k.bare = k.value.empty();
  }
  return k;
}

bool IsValueKey(const std::string& k) {
  return k == "V1" || k == "V2" || k == "V3" || k == "V4";
}

// Works on one command text. It holds references to the drawing, the hook and the outcome, which
// have to outlive it.
class Applier {
 public:
  Applier(Drawing& d, const RegisterHook& hook, CommandOutcome& out) : d_(d), hook_(hook), out_(out) {}

  // Sorts every line into its block before applying the first block. Header words are matched in
  // any case.
  void run(const std::string& text) {
    std::vector<Block> blocks;
    for (const std::string& raw : Lines(text)) {
      const std::string line = text::Trim(raw);
      if (line.empty()) continue;
      const std::string low = Lower(line);
      // The seventh character has to be a space if there is one, so a line such as "objects" is no
      // header.
      if (low.rfind("object", 0) == 0 && (low.size() == 6 || low[6] == ' ')) {
        const std::string what = text::Trim(low.substr(6));
        Block b;
        b.header = line;
        if (what == "molecule") b.kind = ObjectKind::Molecule;
        else if (what == "atom") b.kind = ObjectKind::Atom;
        else if (what == "bond") b.kind = ObjectKind::Bond;
        else {
          report("Unknown object: " + line);
          // Opens a nameless block that takes the lines after the unknown header; without it they
          // would go to the block before.
          blocks.push_back(Block{ObjectKind::Molecule, "", {}});
          blocks.back().header.clear();
          continue;
        }
        blocks.push_back(std::move(b));
        continue;
      }
      if (blocks.empty()) {
        report("Line outside an object block: " + line);
        continue;
      }
      blocks.back().lines.push_back(line);
    }
    for (const Block& b : blocks)
      if (!b.header.empty()) apply(b);
  }

 private:
  void report(const std::string& line) {
    out_.report += (out_.report.empty() ? "" : "\r\n") + line;
  }

  // Model coordinates of a command position (pixel / 100, y up).
  std::pair<double, double> ModelOf(double X, double Y) const {
    // With scale 20 and offsets 100 and 50, the position (1.5, 0.5) gives px 150 and py -50, hence
    // the model point (2.5, 5). The scale must not be 0.
    const Placement& p = d_.placement;
    const double px = 100.0 * X, py = -100.0 * Y;
    return {(px - p.offsetX) / p.scale, (p.offsetY - py) / p.scale};
  }

  // Resolves the block's object before any other line runs. Number, position and bond ends are
  // picked out first, so they may stand anywhere in the block. If the object cannot be resolved,
  // the reason is reported and the whole block is skipped.
  void apply(const Block& b) {
    // The object number and the command-only lines.
    std::string noText, xText, yText, baText, bbText;
    bool hasNo = false, hasX = false, hasY = false, hasBA = false, hasBB = false;
    std::vector<std::string> rest;
    for (const std::string& line : b.lines) {
      const Key k = SplitKey(line);
      // The first number counts; a second one stays among the other lines and ends up as an
      // unknown key. For X, Y, BA and BB the last line with a value wins.
      if (Lower(k.key) == "no" && !hasNo) { hasNo = true; noText = k.value; continue; }
      if (b.kind == ObjectKind::Atom && k.key == "X" && !k.bare) { hasX = true; xText = k.value; continue; }
      if (b.kind == ObjectKind::Atom && k.key == "Y" && !k.bare) { hasY = true; yText = k.value; continue; }
      if (b.kind == ObjectKind::Bond && k.key == "BA" && !k.bare) { hasBA = true; baText = k.value; continue; }
      if (b.kind == ObjectKind::Bond && k.key == "BB" && !k.bare) { hasBB = true; bbText = k.value; continue; }
      rest.push_back(line);
    }
    int index = 0;
    // A molecule block needs no number and works with index 0.
    if (b.kind != ObjectKind::Molecule) {
      long no = 0;
      const char* name = b.kind == ObjectKind::Atom ? "atom" : "bond";
      // -1 is allowed through because a bond block uses it for a new bond; an atom block with -1
      // is refused further down.
      if (!hasNo || !ParseInteger(noText, -1, 1000000, no)) {
        report(std::string("The ") + name + " block has no valid number: " + b.header);
        return;
      }
      if (b.kind == ObjectKind::Atom) {
        double X = 0, Y = 0;
        const bool at = hasX && hasY && ParseNumber(xText, X) && ParseNumber(yText, Y);
        // A position that cannot be read is reported, but the other lines of an existing atom are
        // still applied.
        if ((hasX || hasY) && !at) report("Atom " + std::to_string(no) + ": position not understood");
        if (no >= 1 && no <= d_.atomCount()) {
          // Command texts count from 1, the drawing from 0.
          index = static_cast<int>(no - 1);
          if (at) {
            const auto [mx, my] = ModelOf(X, Y);
            d_.setPosition(index, mx, my);
          }
        } else if (no == d_.atomCount() + 1 && at) {
          // Only the next free number adds an atom: with 5 atoms that is number 6, and both
          // coordinates have to be given. The size limit is tested before the atom is added.
          if (d_.atomCount() >= MaxCommandAtoms) {
            report("Drawing is too large");
            return;
          }
          const auto [mx, my] = ModelOf(X, Y);
          index = d_.addAtom(mx, my);
        } else {
          report("No atom " + std::to_string(no) + (no == d_.atomCount() + 1 ? " without a position" : "") +
                 ": block not applied");
          return;
        }
      } else {
        long ba = 0, bb = 0;
        // In a drawing without atoms the range is 1 to 0, so no end is accepted.
        const bool ends = hasBA && hasBB && ParseInteger(baText, 1, d_.atomCount(), ba) &&
                          ParseInteger(bbText, 1, d_.atomCount(), bb);
        if (no == -1) {
          if (!ends) {
            report("New bond: its atoms are missing or outside 1 to " + std::to_string(d_.atomCount()));
            return;
          }
          if (ba == bb) {
            report("New bond: it names atom " + std::to_string(ba) + " twice");
            return;
          }
          if (d_.findBond(static_cast<int>(ba - 1), static_cast<int>(bb - 1)) >= 0) {
            report("New bond: atoms " + std::to_string(ba) + " and " + std::to_string(bb) +
                   " are already bonded");
            return;
          }
          // A new bond starts with type 1; a BO line in the same block changes it afterwards.
          index = d_.addBond(static_cast<int>(ba - 1), static_cast<int>(bb - 1), 1);
        } else if (no >= 1 && no <= d_.bondCount()) {
          index = static_cast<int>(no - 1);
          // An existing bond may repeat its ends, in either order. Giving just one of them leaves
          // ends false and counts as an attempt to change them.
          if (hasBA || hasBB) {
            const auto [a1, a2] = d_.bondAtoms(index);
            const bool same = ends && ((ba - 1 == a1 && bb - 1 == a2) || (ba - 1 == a2 && bb - 1 == a1));
            if (!same) {
              report("Bond " + std::to_string(no) + ": its atoms cannot be changed; block not applied");
              return;
            }
          }
        } else {
          report("No bond " + std::to_string(no) + ": block not applied");
          return;
        }
      }
    }
    // Reached once the object is resolved, so a text whose blocks were all refused leaves the flag
    // alone.
    out_.anyBlock = true;
    // Stops at a delete, because the index may afterwards belong to another atom or bond, or to
    // none.
    for (const std::string& line : rest)
      if (!line_(b.kind, index, line)) return;   // the object is gone
  }

  // One line; false when it deleted the block's object.
  bool line_(ObjectKind kind, int index, const std::string& line) {
    const std::string low = Lower(line);
    if (low == "delete") {
      if (kind == ObjectKind::Molecule) d_.clear();
      else if (kind == ObjectKind::Atom) d_.removeAtoms({index});
      else d_.removeBond(index);
      return false;
    }
    // Functions are tried before keys, since their names contain spaces and SplitKey would take
    // the first word as a key.
    if (function(kind, index, line, low)) return true;
    const Key k = SplitKey(line);
    switch (kind) {
      case ObjectKind::Molecule: molecule(k, line); break;
      case ObjectKind::Atom: atom(index, k, line); break;
      case ObjectKind::Bond: bond(index, k, line); break;
    }
    return true;
  }

  // Returns true when the line names a function, even if that function failed and reported why.
  // False lets the caller read the line as a key.
  bool function(ObjectKind kind, int index, const std::string& line, const std::string& low) {
    if (kind == ObjectKind::Molecule) {
      if (low == "delete selected") {
        // The marked atoms are gathered first and removed in one call, as removing them during the
        // loop would shift the indices still to be visited.
        std::vector<int> marked;
        for (int i = 0; i < d_.atomCount(); ++i)
          if (d_.marked(i)) marked.push_back(i);
        d_.removeAtoms(marked);
      } else if (low == "remove colors") {
        d_.setAttribute(ObjectKind::Molecule, 0, "CL", "");
        for (int i = 0; i < d_.atomCount(); ++i) d_.setAttribute(ObjectKind::Atom, i, "CL", "");
        for (int i = 0; i < d_.bondCount(); ++i) d_.setAttribute(ObjectKind::Bond, i, "CL", "");
      } else if (low == "check drawing") {
        report(CheckDrawingReport(d_));
      } else if (low == "get smiles string") {
        report(SmilesReport(d_));
      } else if (low == "tautomers") {
        report(TautomerReport(d_));
      } else if (low == "ch_analysis") {
        std::string preset;
        report(ChAnalysisReport(d_, preset));
        // A failed analysis leaves the text empty, and a preset set by an earlier line then
        // survives.
        if (!preset.empty()) out_.preset = preset;
      } else if (low == "enantiomer") {
        for (int i = 0; i < d_.bondCount(); ++i) {
          const int t = d_.bondType(i);
          // Swaps type 6 with 8 and 7 with 9 and leaves other types alone, so running the function
          // twice restores the drawing.
          const int m = t == 6 ? 8 : t == 8 ? 6 : t == 7 ? 9 : t == 9 ? 7 : t;
          if (m != t) d_.setBondType(i, m);
        }
      } else if (low == "search (exa)" || low == "search (sss)") {
        // The search follows as its own call.
      } else if (low == "register if new" || low.rfind("update comp", 0) == 0) {
        long n = 0;
        const bool update = low.rfind("update comp", 0) == 0;
        // "update comp" has 11 characters, so position 11 has to be a space and the number starts
        // at 12: "update comp 57" gives 57.
        if (update && (low.size() < 12 || low[11] != ' ' ||
                       !ParseInteger(line.substr(12), 1, 2147483647L, n))) {
          report("Update Comp needs the compound number: " + line);
          return true;
        }
        std::string why;
        // The hook gets 0 for a new registration and the compound number for an update. A result
        // above 0 is the number to return; anything else, or an empty hook, is reported as a
        // failure.
        const int32_t got = hook_ ? hook_(d_, update ? static_cast<int32_t>(n) : 0, why) : 0;
        if (got > 0) out_.registered = std::to_string(got);
        else report(why.empty() ? "Nothing was registered" : why);
      } else {
        return false;
      }
      return true;
    }
    if (kind == ObjectKind::Atom) {
      if (low == "remove colors") {
        d_.setAttribute(ObjectKind::Atom, index, "CL", "");
      } else if (low == "show symmetry") {
        report(SymmetryReport(d_, index));
      } else if (low == "prepare nmr") {
        const std::string shift = d_.attribute(ObjectKind::Atom, index, "d");
        const std::string colour = d_.attribute(ObjectKind::Atom, index, "CL");
        std::string preset;
        // A shift of 7.26 and the colour red give "SHIFT 7.26" and "COLOR red" on two lines.
        // Unlike the C/H analysis, this replaces the preset even when both are missing.
        if (!shift.empty()) preset += "SHIFT " + shift;
        if (!colour.empty()) preset += (preset.empty() ? "" : "\r\n") + std::string("COLOR ") + colour;
        out_.preset = preset;
      } else {
        return false;
      }
      return true;
    }
    // Bond blocks have no functions, so their lines go on to the keys.
    return false;
  }

  void refused(const std::string& line) { report("Value not accepted: " + line); }
  void unknown(const std::string& line) { report("Unknown key: " + line); }

  // Stores the value as written and checks nothing, so callers test it first where a key has
  // rules. A bare key stores an empty text, which ObjectText leaves out.
  void text(ObjectKind kind, int index, const Key& k) {
    d_.setAttribute(kind, index, k.key, k.bare ? std::string() : k.value);
  }

  void molecule(const Key& k, const std::string& line) {
    const std::string& key = k.key;
    if (key == "ST") {
      if (k.bare) return text(ObjectKind::Molecule, 0, k);
      // Accepts any case but stores one fixed spelling.
      const std::string v = Lower(k.value);
      if (v == "chiral") d_.setAttribute(ObjectKind::Molecule, 0, "ST", "Chiral");
      else if (v == "racemate") d_.setAttribute(ObjectKind::Molecule, 0, "ST", "Racemate");
      else refused(line);
    } else if (key == "CL") {
      if (!k.bare && !IsColour(k.value)) return refused(line);
      text(ObjectKind::Molecule, 0, k);
    } else if (key == "E") {
      // The number is parsed just to test it. The text itself is stored, so "1.50" keeps its last
      // digit.
      double v = 0;
      if (!k.bare && !ParseNumber(k.value, v)) return refused(line);
      text(ObjectKind::Molecule, 0, k);
    } else if (key == "INFO" || key == "CO" || key == "UQ" || IsValueKey(key)) {
      text(ObjectKind::Molecule, 0, k);
    } else {
      unknown(line);
    }
  }

  void atom(int i, const Key& k, const std::string& line) {
    const std::string& key = k.key;
    if (key == "SY") {
      // A bare SY turns the atom into the generic atom.
      const std::string sy = k.bare ? std::string("*") : k.value;
      if (const int z = ElementOf(sy); z > 0) {
        d_.setElement(i, z);
        return;
      }
      d_.setSymbolOnly(i, sy);
      // The symbol has already been stored at this point; the report is a warning and not a
      // refusal.
      if (!KnownSymbol(sy)) report("Unknown atom symbol \"" + sy + "\": atom " + std::to_string(i + 1) +
                                   " matches nothing");
    } else if (key == "HCO") {
      long v = 0;
      if (!k.bare && !ParseInteger(k.value, 0, 3, v)) return refused(line);
      // Stores the parsed number, so "1.0" becomes "1". A given 0 is kept as "0" and differs from
      // a bare key, which clears the attribute.
      d_.setAttribute(ObjectKind::Atom, i, "HCO", k.bare ? std::string() : std::to_string(v));
    } else if (key == "CHG") {
      long v = 0;
      if (!k.bare && !ParseInteger(k.value, -15, 15, v)) return refused(line);
      // A bare key leaves v at 0 and so removes the charge; ISO works in the same way.
      d_.setCharge(i, static_cast<int>(v));
    } else if (key == "RAD") {
      long v = 0;
      if (!k.bare && !ParseInteger(k.value, 0, 3, v)) return refused(line);
      // Here 0 and a bare key mean the same and clear the attribute, unlike HCO.
      d_.setAttribute(ObjectKind::Atom, i, "RAD", v ? std::to_string(v) : std::string());
    } else if (key == "ISO") {
      long v = 0;
      if (!k.bare && !ParseInteger(k.value, 0, 999, v)) return refused(line);
      d_.setIsotope(i, static_cast<int>(v));
    } else if (key == "ST") {
      yesNo(ObjectKind::Atom, i, k, line);
    } else if (key == "CL") {
      if (!k.bare && !IsColour(k.value)) return refused(line);
      text(ObjectKind::Atom, i, k);
    } else if (key == "d") {
      double v = 0;
      if (!k.bare && !ParseNumber(k.value, v)) return refused(line);
      text(ObjectKind::Atom, i, k);
    } else if (key == "LB" || key == "CO" || key == "UQ" || IsValueKey(key)) {
      text(ObjectKind::Atom, i, k);
    } else {
      unknown(line);
    }
  }

  void bond(int i, const Key& k, const std::string& line) {
    const std::string& key = k.key;
    if (key == "BO") {
      long v = 0;
      if (k.bare) v = 1;
      else if (!ParseInteger(k.value, 1, 11, v)) return refused(line);
      // Skips a type the bond already has, so applying the text from ObjectText again does not
      // touch the bond type.
      if (d_.bondType(i) != v) d_.setBondType(i, static_cast<int>(v));
    } else if (key == "ST") {
      yesNo(ObjectKind::Bond, i, k, line);
    } else if (key == "CL") {
      if (!k.bare && !IsColour(k.value)) return refused(line);
      text(ObjectKind::Bond, i, k);
    } else if (key == "J") {
      double v = 0;
      if (!k.bare && !ParseNumber(k.value, v)) return refused(line);
      text(ObjectKind::Bond, i, k);
    } else if (key == "CO" || IsValueKey(key)) {
      text(ObjectKind::Bond, i, k);
    } else {
      unknown(line);
    }
  }

  // Shared by the ST key of atoms and bonds. Any case is accepted and stored as "Yes" or "No", and
  // a bare key clears the setting.
  void yesNo(ObjectKind kind, int i, const Key& k, const std::string& line) {
    if (k.bare) return text(kind, i, k);
    const std::string v = Lower(k.value);
    if (v == "yes") d_.setAttribute(kind, i, "ST", "Yes");
    else if (v == "no") d_.setAttribute(kind, i, "ST", "No");
    else refused(line);
  }

  Drawing& d_;
  // May be an empty function, so it is tested before it is called.
  const RegisterHook& hook_;
  CommandOutcome& out_;
};

// A query symbol goes before the atomic number. An atom with neither, or with a number RDKit
// refuses, is written as "*", which the SY key reads back.
std::string SymbolOf(const Drawing& d, int i) {
  const std::string q = d.querySymbol(i);
  if (!q.empty()) return q;
  const int z = d.atomicNumber(i);
  if (z <= 0) return "*";
  try {
    return RDKit::PeriodicTable::getTable()->getElementSymbol(z);
  } catch (...) {
    return "*";
  }
}

}  // namespace

// Returns 0 for anything that is not an element. Case matters: "cl" fails at its first letter.
int ElementOf(const std::string& sy) {
  if (sy.empty() || sy.size() > 3 || !std::isupper(static_cast<unsigned char>(sy[0]))) return 0;
  try {
    const RDKit::PeriodicTable* t = RDKit::PeriodicTable::getTable();
    const int z = t->getAtomicNumber(sy);
    // The number has to lead back to the same symbol, so a spelling that RDKit merely tolerates is
    // not taken as an element.
    if (z >= 1 && z <= 118 && t->getElementSymbol(z) == sy) return z;
  } catch (...) {
  }
  return 0;
}

CommandOutcome ApplyCommandText(Drawing& drawing, const std::string& text,
                                const RegisterHook& registering) {
  CommandOutcome out;
  Applier(drawing, registering, out).run(text);
  return out;
}

// Writes the lines of one object under the keys that the command text reads. An index out of range
// gives an empty text; the molecule does not check its index.
std::string ObjectText(const Drawing& d, ObjectKind kind, int index) {
  std::string out;
  auto add = [&](const std::string& key, const std::string& value) {
    // Leaves out empty values, because a key on its own would be read back as a bare key.
    if (value.empty()) return;
    out += (out.empty() ? "" : "\r\n") + key + " " + value;
  };
  auto attr = [&](const std::string& key) { add(key, d.attribute(kind, index, key)); };
  auto values = [&]() { for (const char* k : {"V1", "V2", "V3", "V4"}) attr(k); };
  switch (kind) {
    case ObjectKind::Molecule:
      for (const char* k : {"ST", "INFO", "CL", "CO", "E", "UQ"}) attr(k);
      values();
      break;
    case ObjectKind::Atom: {
      if (index < 0 || index >= d.atomCount()) return {};
      // Set directly instead of through add, so an atom's text begins with SY and the lines after
      // it get their separator.
      out = "SY " + SymbolOf(d, index);
      for (const char* k : {"LB", "CL", "CO", "UQ", "HCO"}) attr(k);
      // A charge of 0 writes no line, and neither does an isotope of 0 below.
      if (d.charge(index)) add("CHG", std::to_string(d.charge(index)));
      attr("RAD");
      if (d.isotope(index)) add("ISO", std::to_string(d.isotope(index)));
      attr("d");
      attr("ST");
      values();
      break;
    }
    case ObjectKind::Bond:
      if (index < 0 || index >= d.bondCount()) return {};
      out = "BO " + std::to_string(d.bondType(index));
      for (const char* k : {"CL", "CO", "J", "ST"}) attr(k);
      values();
      break;
  }
  return out;
}

}  // namespace zt1::draw
