// The engine's sketch text: "#ZT1-SKETCH 1", a V3000 MOL block, then the
// lines for what the MOL block cannot hold, and "END".
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "engine/draw/drawing.h"
#include "engine/text/lines.h"

namespace zt1::draw {
namespace {

// Turns a drawing into sketch text and back. Writing takes the drawing as shown, emits its MOL
// block, then the extra lines, then any held coordinates, and closes with END. Reading runs the
// same order: check the header, parse the MOL block into a drawing, apply the extra lines to it,
// and restore held coordinates last. Extra lines name atoms and bonds by their 1-based position in
// the MOL block, so the block has to be parsed before them and both must come from the same
// drawing.
const char* const Magic = "#ZT1-SKETCH";
// Highest major version the reader accepts; a minor part after a dot is not compared.
constexpr int Version = 1;

// Without a precision, to_chars gives the shortest text that reads back as the same double, with a
// point in every locale. Such text is far shorter than the buffer, so the error code is not looked
// at.
std::string Number(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The whole string must be a number: an empty word, a leading blank or "1.5x" fails. "inf" and
// "nan" do parse, which is why callers test with isfinite.
bool ParseDouble(const std::string& s, double& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// As for doubles, the whole string must match; a value too large for a long fails too.
bool ParseInt(const std::string& s, long& v) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Attribute values stay on their line: backslash, CR and LF are escaped.
std::string Escape(const std::string& v) {
  std::string out;
  for (char c : v) {
    // The backslash is doubled so that a typed backslash followed by n stays distinct from a real
    // line feed when read back.
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash before any other character yields that character, which also undoes the doubled
    // backslash. A lone backslash at the end of the value is kept.
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 'r' ? '\r' : (n == 'n' ? '\n' : n);
    } else {
      out += v[i];
    }
  }
  return out;
}

using text::Lines;

// Splits off the first blank-separated word.
std::string Word(std::string& rest) {
  size_t a = rest.find_first_not_of(' ');
  if (a == std::string::npos) { rest.clear(); return {}; }
  size_t b = rest.find(' ', a);
  std::string w = rest.substr(a, b == std::string::npos ? std::string::npos : b - a);
  // Just one blank is dropped after the word, so a value left in rest keeps its own leading and
  // inner blanks. A missing word comes back empty, which the number parsers then reject.
  rest = b == std::string::npos ? std::string() : rest.substr(b + 1);
  return w;
}

// Applies one line to the drawing. Returns false with the reason in why for a damaged line; an
// unknown kind counts as success.
bool ApplyLine(Drawing& d, const std::string& line, std::string& why) {
  std::string rest = line;
  const std::string kind = Word(rest);
  if (kind == "ATTR") {
    const std::string object = Word(rest);
    ObjectKind ok;
    long index = 0;
    if (object == "molecule") {
      ok = ObjectKind::Molecule;
    } else if (object == "atom" || object == "bond") {
      ok = object == "atom" ? ObjectKind::Atom : ObjectKind::Bond;
      const long count = ok == ObjectKind::Atom ? d.atomCount() : d.bondCount();
      if (!ParseInt(Word(rest), index) || index < 1 || index > count) {
        why = "The sketch names an " + object + " it does not hold: " + line;
        return false;
      }
      // The text counts from 1 and the drawing from 0. A molecule line carries no number and keeps
      // index 0.
      --index;
    } else {
      why = "Damaged sketch line: " + line;
      return false;
    }
    const std::string key = Word(rest);
    if (key.empty()) { why = "Damaged sketch line: " + line; return false; }
    const std::string value = Unescape(rest);
    // Bond types and query symbols have setters of their own, so BO on a bond and SY on an atom
    // are not stored as plain attributes.
    if (ok == ObjectKind::Bond && key == "BO") {
      long t = 0;
      if (!ParseInt(value, t) || t < 1 || t > 11) { why = "Damaged bond type: " + line; return false; }
      d.setBondType(static_cast<int>(index), static_cast<int>(t));
    } else if (ok == ObjectKind::Atom && key == "SY") {
      d.setQuerySymbol(static_cast<int>(index), value);
    } else {
      d.setAttribute(ok, static_cast<int>(index), key, value);
    }
    return true;
  }
  if (kind == "MARK") {
    long a = 0;
    if (!ParseInt(Word(rest), a) || a < 1 || a > d.atomCount()) {
      why = "The sketch marks an atom it does not hold: " + line;
      return false;
    }
    d.setMarked(static_cast<int>(a - 1), true);
    return true;
  }
  if (kind == "PLACE") {
    Placement p;
    // Written as !(scale > 0) so that NaN is refused along with zero and negative scales.
    if (!ParseDouble(Word(rest), p.scale) || !ParseDouble(Word(rest), p.offsetX) ||
        !ParseDouble(Word(rest), p.offsetY) || !(p.scale > 0) || !std::isfinite(p.offsetX) ||
        !std::isfinite(p.offsetY)) {
      why = "Damaged placement line: " + line;
      return false;
    }
    d.placement = p;
    d.hasPlacement = true;
    return true;
  }
  if (kind == "ORIENT") {
    long fx = 0, fy = 0, angle = 0;
    if (!ParseInt(Word(rest), fx) || !ParseInt(Word(rest), fy) || !ParseInt(Word(rest), angle)) {
      why = "Damaged orientation line: " + line;
      return false;
    }
    // Any nonzero flip becomes 1, and the angle is brought into 0..359: -90 gives -90 + 360 = 270,
    // and 450 gives 90. The first remainder can be negative, hence the added turn.
    d.orientation = {fx ? 1 : 0, fy ? 1 : 0, static_cast<int32_t>(((angle % 360) + 360) % 360)};
    return true;
  }
  // Lines of later minor versions are skipped.
  return true;
}

// A drawing shown from a depiction of its 3D coordinates is written as shown;
// the coordinates it holds beneath follow in "HELD atom n x y z" lines, and
// a held bond type that differs from the drawn one in "HELD bond n type".
// Readers of earlier sketches skip these lines and read the drawing as shown.
std::string HeldLines(const Drawing& shown, const HeldCoordinates& held) {
  std::string out;
  // Coordinates lie as x, y, z in a row, so i = 3 is atom 2. An empty list writes nothing.
  for (size_t i = 0; i + 2 < held.xyz.size(); i += 3)
    out += "HELD atom " + std::to_string(i / 3 + 1) + " " + Number(held.xyz[i]) + " " +
           Number(held.xyz[i + 1]) + " " + Number(held.xyz[i + 2]) + "\r\n";
  for (size_t b = 0; b < held.bondTypes.size(); ++b)
    if (held.bondTypes[b] != shown.bondType(static_cast<int>(b)))
      out += "HELD bond " + std::to_string(b + 1) + " " + std::to_string(held.bondTypes[b]) +
             "\r\n";
  return out;
}

// The held coordinates of such lines.  Empty unless they give every atom
// once: the drawing is then read as shown, which is all it needs.
HeldCoordinates HeldFromLines(const Drawing& d, const std::vector<std::string>& lines) {
  // Stays empty until the last check has passed, so each early return reports no held coordinates
  // rather than half of them.
  HeldCoordinates held;
  if (lines.empty()) return held;
  const size_t n = static_cast<size_t>(d.atomCount());
  std::vector<double> xyz(3 * n);
  std::vector<bool> given(n, false);
  std::vector<int> types;
  // Starts from the drawing's own types because the writer leaves out bonds whose held type is the
  // same. The BO lines must therefore have been applied already.
  for (int b = 0; b < d.bondCount(); ++b) types.push_back(d.bondType(b));
  size_t count = 0;
  for (const std::string& line : lines) {
    std::string rest = line.substr(std::string("HELD").size());
    const std::string object = Word(rest);
    long index = 0;
    if (!ParseInt(Word(rest), index) || index < 1) return held;
    const size_t k = static_cast<size_t>(index - 1);
    if (object == "atom") {
      // Refusing repeats here is what lets the final count prove that every atom was given once.
      if (k >= n || given[k]) return held;
      for (int c = 0; c < 3; ++c)
        if (!ParseDouble(Word(rest), xyz[3 * k + c]) || !std::isfinite(xyz[3 * k + c])) return held;
      given[k] = true;
      ++count;
    } else if (object == "bond") {
      long t = 0;
      if (k >= types.size() || !ParseInt(Word(rest), t) || t < 1 || t > 11) return held;
      types[k] = static_cast<int>(t);
    } else {
      return held;
    }
  }
  if (count != n) return held;
  held.xyz = std::move(xyz);
  held.bondTypes = std::move(types);
  return held;
}

}  // namespace

// Writes the extra lines in the form ApplyLine reads. Marks are written only for marked atoms and
// the placement only if there is one; the orientation is always written.
std::string SketchExtrasFromDrawing(const Drawing& d) {
  std::string out;
  auto attrs = [&](ObjectKind kind, const std::string& name, int index) {
    for (const auto& [key, value] : d.attributes(kind, index))
      out += "ATTR " + name + " " + key + " " + Escape(value) + "\r\n";
  };
  attrs(ObjectKind::Molecule, "molecule", 0);
  for (int i = 0; i < d.atomCount(); ++i) {
    const std::string name = "atom " + std::to_string(i + 1);
    const std::string sy = d.querySymbol(i);
    if (!sy.empty()) out += "ATTR " + name + " SY " + Escape(sy) + "\r\n";
    attrs(ObjectKind::Atom, name, i);
  }
  for (int i = 0; i < d.bondCount(); ++i) {
    const std::string name = "bond " + std::to_string(i + 1);
    const int t = d.bondType(i);
    // Types 1 to 4 are left to the MOL block. The reader resets higher ones to 1 or 2 after
    // parsing it, so they survive only through this line.
    if (t >= 5) out += "ATTR " + name + " BO " + std::to_string(t) + "\r\n";
    attrs(ObjectKind::Bond, name, i);
  }
  for (int i = 0; i < d.atomCount(); ++i)
    if (d.marked(i)) out += "MARK " + std::to_string(i + 1) + "\r\n";
  if (d.hasPlacement)
    out += "PLACE " + Number(d.placement.scale) + " " + Number(d.placement.offsetX) + " " +
           Number(d.placement.offsetY) + "\r\n";
  out += "ORIENT " + std::to_string(d.orientation.flipX) + " " +
         std::to_string(d.orientation.flipY) + " " + std::to_string(d.orientation.angle) + "\r\n";
  return out;
}

// Stops at END or at the first bad line; lines applied before a bad one stay in the drawing.
bool ApplySketchExtras(Drawing& d, const std::string& extras, std::string* reason) {
  std::string why;
  for (const std::string& line : Lines(extras)) {
    if (line == "END") break;
    if (line.empty() || line[0] == '#') continue;
    if (!ApplyLine(d, line, why)) {
      if (reason) *reason = why;
      return false;
    }
  }
  return true;
}

std::string SketchFromDrawing(const Drawing& drawing, std::string* reason) {
  HeldCoordinates held;
  // Fills held as well. Everything below uses d, not the drawing passed in, so that numbers and
  // types agree with the MOL block.
  const Drawing d = ShownForSketch(drawing, held);
  const std::string mol = SketchMolBlock(d, reason);
  if (mol.empty()) return std::string();
  std::string out = std::string(Magic) + " " + std::to_string(Version) + "\r\n";
  // Splitting and rejoining gives the block the same CR LF line ends as the rest.
  for (const std::string& l : Lines(mol)) out += l + "\r\n";
  out += SketchExtrasFromDrawing(d);
  out += HeldLines(d, held);
  out += "END\r\n";
  return out;
}

// Returns null with a reason on failure, also when something below throws.
std::shared_ptr<Drawing> DrawingFromSketch(const std::string& text, std::string* reason) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<Drawing> {
    if (reason) *reason = why;
    return nullptr;
  };
  try {
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty() || lines[0].rfind(Magic, 0) != 0)
      return fail("This .skc file was not written by this program");
    std::string rest = lines[0].substr(std::string(Magic).size());
    const std::string ver = Word(rest);
    long major = 0;
    // "1.3" gives "1"; without a dot find returns npos and the whole word is taken.
    const std::string majorText = ver.substr(0, ver.find('.'));
    if (!ParseInt(majorText, major) || major < 1) return fail("The sketch version is damaged");
    if (major > Version)
      return fail("This sketch file has version " + ver + ", which this program cannot read");
    // The MOL block's three header lines and its counts line hold any
    // text; its end is looked for after them.
    size_t i = 1;
    std::string mol;
    bool ended = false;
    for (; i < lines.size(); ++i) {
      mol += lines[i] + "\n";
      if (i >= 5 && lines[i].rfind("M  END", 0) == 0) { ended = true; ++i; break; }
    }
    if (!ended) return fail("The sketch text is incomplete: its MOL block has no end");
    std::string why;
    auto d = DrawingFromMolBlock(mol, &why);
    if (!d) return fail(why);
    bool closed = false;
    std::string extras;
    std::vector<std::string> heldLines;
    for (; i < lines.size(); ++i) {
      if (lines[i] == "END") { closed = true; break; }
      // Held lines are set aside because they are compared with bond types that the other lines
      // may still change.
      if (lines[i].rfind("HELD ", 0) == 0) heldLines.push_back(lines[i]);
      else extras += lines[i] + "\n";
    }
    // A text cut off after its MOL block would otherwise load with attributes silently missing.
    if (!closed) return fail("The sketch text is incomplete: it has no END line");
    // The stored types and symbols come from the sketch lines alone.
    for (int b = 0; b < d->bondCount(); ++b)
      if (d->bondType(b) >= 5) d->setBondType(b, d->bondType(b) == 10 ? 2 : 1);
    for (int a = 0; a < d->atomCount(); ++a)
      if (d->querySymbol(a) == "D" || d->querySymbol(a) == "T") d->setQuerySymbol(a, "");
    if (!ApplySketchExtras(*d, extras, &why)) return fail(why);
    const HeldCoordinates held = HeldFromLines(*d, heldLines);
    // Damaged held lines are no error: the drawing is returned as shown.
    if (!held.empty()) RestoreHeldCoordinates(*d, held);
    return d;
  } catch (...) {
    return fail("The sketch text cannot be read");
  }
}

}  // namespace zt1::draw
