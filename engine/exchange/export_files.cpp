/*
 * Builds the text of exported compounds, one record at a time, as SD records or as bodies for an
 * RTF document. ExportedCompounds and ExportedProperties turn a selection into ids, and SdRecord
 * and RtfRecord read the rows of those ids and append to the caller's string. Both writers gather
 * cited references while they go through the properties and write them last. SdRecord also shares
 * a file-level cache of definitions across records, so BeginExport has to run before each export
 * to empty it. The RTF bodies are fragments that need RtfDocumentStart before them and
 * RtfDocumentEnd after them.
 */
#include "engine/exchange/export_files.h"

#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/GraphMol.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "engine/draw/drawing.h"
#include "engine/chem/mol_version.h"
#include "engine/draw/renderer.h"
#include "engine/chem/ctab_check.h"
#include "engine/store/database.h"
#include "engine/store/records.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"
#include "engine/text/rtf.h"

namespace zt1::exchange {
namespace {

// The test on n comes first, so a zero or negative id never reaches the bitmap lookup.
bool BitSet(const HitBitmap& bits, int32_t n) {
  return n > 0 && bitIsSet(bits, n);
}

// A value as lines an SD data field can hold: no empty line (it would end
// the field), none that reads as the record's end, no CR.
std::vector<std::string> FieldLines(const std::string& utf8) {
  std::vector<std::string> out;
  std::string line;
  // Ends the current line: trailing blanks go first, so a line of blanks alone counts as empty and
  // is dropped. A leading space keeps "$$$$" or ">" from being read as a delimiter. For example
  // "a\r\n\r\n>b" becomes the two lines "a" and " >b".
  auto flush = [&] {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) {
      if (line.rfind("$$$$", 0) == 0 || line.front() == '>') line.insert(line.begin(), ' ');
      out.push_back(line);
    }
    line.clear();
  };
  for (char ch : utf8) {
    if (ch == '\n' || ch == '\r') flush();
    else if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') line += ch;
  }
  // The last line usually has no line break after it, so it is stored here.
  flush();
  return out;
}

// A stored (UTF-8) text with display markup as plain UTF-8.
std::string PlainUtf8(const std::string& utf8) {
  return text::FromBoundary(text::PlainText(text::ToBoundary(utf8)));
}

// A field name SD readers accept: no ">" "<" or line breaks.
std::string FieldName(const std::string& utf8) {
  std::string out;
  for (char ch : utf8) {
    if (ch == '<' || ch == '>' || ch == '\r' || ch == '\n') continue;
    out += ch;
  }
  // A name made up only of dropped characters would leave "<>" as the field header, so a fixed
  // name stands in.
  return out.empty() ? std::string("FIELD") : out;
}

// Writes nothing for a field without lines, so callers can pass optional values unchecked. The
// blank line at the end closes the field, which is why free text has to go through FieldLines
// first: an empty line inside it would close the field early.
void AddField(std::string& out, const std::string& name, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  out += ">  <" + name + ">\n";
  for (const std::string& l : lines) out += l + "\n";
  out += "\n";
}

// Thousandths to a decimal text: 180157 gives "180.157". The longest 32-bit result,
// "-2147483.648", fits the buffer easily.
std::string MassText(int32_t massMilli) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", massMilli / 1000.0);
  return buf;
}

// Keeps a name on the single header line of a MOL block. A line break in it would push the counts
// line out of its fourth place.
std::string OneLine(std::string s) {
  for (char& ch : s)
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
  return s;
}

// A stored V2000 block (the toolkit read it when it was stored) with the
// name as its header line; empty when the block is not one.
std::string StoredV2000(const std::string& stored, const std::string& name) {
  // Ends of the four header lines: name, program, comment and counts. A text with fewer than four
  // line breaks is not taken as a block.
  size_t ends[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t nl = stored.find('\n', at);
    if (nl == std::string::npos) return {};
    ends[i] = nl;
    at = nl + 1;
  }
  // The fourth line alone, between the third and fourth line breaks.
  const std::string counts = stored.substr(ends[2] + 1, ends[3] - ends[2] - 1);
  if (counts.find("V2000") == std::string::npos || chem::IsV3000CountsLine(counts) ||
      stored.find('\r') != std::string::npos) return {};
  // The last "M  END" is taken, and whatever follows it is cut off, so old data fields or a "$$$$"
  // cannot get into the new record.
  const size_t end = stored.rfind("M  END");
  if (end == std::string::npos) return {};
  // Copying starts at the first line break, so only the old name is replaced. The 6 is the length
  // of "M  END".
  return OneLine(name) + stored.substr(ends[0], end + 6 - ends[0]) + "\n";
}

// The MOL block as RDKit writes it: V2000 when it can hold the structure,
// else V3000; the header line is the name.
std::string WrittenMolBlock(const std::string& stored, const std::string& name) {
  // A usable stored block is passed on as text, without a round trip through the toolkit; the
  // parsing below is for the others.
  if (std::string block = StoredV2000(stored, name); !block.empty()) return block;
  std::unique_ptr<RDKit::RWMol> mol;
  try {
    if (chem::CtabProblem(stored).empty()) mol.reset(RDKit::MolBlockToMol(stored, false, false, false));
  } catch (...) {
    mol.reset();
  }
  if (!mol) {
    // Nothing the toolkit can read: an empty structure keeps the record.
    mol = std::make_unique<RDKit::RWMol>();
  }
  mol->setProp(RDKit::common_properties::_Name, OneLine(name));
  // The counts line of V2000 has three digits each for atoms and bonds, so 999 is the most it can
  // state.
  const bool v3000 = mol->getNumAtoms() > 999 || mol->getNumBonds() > 999;
  std::string block = RDKit::MolToMolBlock(*mol, true, -1, false, v3000);
  if (!block.empty() && block.back() != '\n') block += '\n';
  return block;
}

// The definitions the properties need, read once per export (a file's
// definitions do not change while its export runs).
const store::Database* CachedFor = nullptr;
// Keyed by definition id and valid only for the database CachedFor points to.
std::map<int16_t, store::Definition> CachedDefinitions;

// Reads the definitions again when the database is another one or when the property uses an id the
// cache lacks. The returned reference is to the shared map, whose entries a later call may
// replace, so use it before asking for the next property.
const std::map<int16_t, store::Definition>& DefinitionsCached(store::Database& db, const store::PropertyRow& p) {
  bool complete = CachedFor == &db;
  for (const store::EntryRow& e : p.entries)
    if (complete && !CachedDefinitions.count(e.definitionId)) complete = false;
  if (!complete) {
    CachedDefinitions.clear();
    for (const store::Definition& d : store::ReadDefinitions(db.connection()))
      if (!d.free()) CachedDefinitions.emplace(d.id, d);
    CachedFor = &db;
  }
  return CachedDefinitions;
}

// Reference ids in the order first cited, each once; ids of zero or below are ignored.
struct CitedReferences {
  std::vector<int32_t> order;
  std::set<int32_t> seen;
  void add(int32_t id) {
    if (id > 0 && seen.insert(id).second) order.push_back(id);
  }
};

// Empty for a reference that is deleted or cannot be read; FieldLines then yields no lines, and
// the reference drops out of the field.
std::string ReferenceShortForm(store::Database& db, int32_t id) {
  store::ReferenceRow r;
  if (!store::ReadReference(db, id, r) || r.deleted) return {};
  std::string t = store::ReferenceText(r, store::ReadOneLine, false);
  for (char& ch : t)
    if (ch == '\x7f') ch = ' ';
  return text::FromBoundary(text::PlainText(t));
}

// PNG bytes of the compound's structure, empty without one.
QByteArray StructurePng(store::Database& db, int32_t compound, int32_t drawingOptions) {
  std::string molblock, extras, depiction, reason;
  if (!store::ReadStructure(db, compound, molblock, extras, reason, &depiction)) return {};
  auto d = draw::DrawingFromMolBlock(molblock, &reason);
  if (!d) return {};
  if (!extras.empty()) draw::ApplySketchExtras(*d, extras, nullptr);
  // The depiction is optional: when it cannot be parsed, the picture is made without it.
  if (!depiction.empty())
    if (auto flat = draw::DrawingFromMolBlock(depiction, nullptr)) d->adoptDepiction(*flat);
  if (!d->ensureCoordinates(nullptr)) return {};
  QImage image(420, 300, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    // The painter lives in a block of its own so that it has finished with the image before the
    // image is saved.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    draw::RenderOptions o;
    o.flags = drawingOptions;
    o.maxBondPx = 40;
    draw::RenderDrawing(&p, &image, d->depiction(drawingOptions), QRectF(10, 10, 400, 280),
                        draw::FitMode::Fit, nullptr, o);
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// The body of RtfText's document: what stands between its opening and its
// closing brace.
std::string RtfBody(const std::string& markup) {
  const std::string doc = text::RtfText(markup);
  const std::string opening = "\\fs20 ";
  const size_t at = doc.find(opening);
  // Besides a missing opening, this catches a document too short to hold a closing brace, where
  // the unsigned length below would wrap around.
  if (at == std::string::npos || doc.size() < at + opening.size() + 1) return {};
  return doc.substr(at + opening.size(), doc.size() - at - opening.size() - 1);
}

// Two-byte markup codes. They are joined to text already passed through ToBoundary, so they are
// not converted themselves.
const std::string BoldOn = std::string("\x01") + '\x84';
const std::string Plain = std::string("\x01") + '\x80';
const std::string NewLine = std::string("\x01") + '\x0d';

}  // namespace

// The cache is matched by the database's address, which says nothing about definitions edited
// since the last export, so it is emptied here.
void BeginExport() {
  CachedFor = nullptr;
  CachedDefinitions.clear();
}

std::vector<int32_t> ExportedCompounds(store::Database& db, const ExportSelection& selection) {
  std::vector<int32_t> out;
  const int32_t count = db.counts().compounds;
  // A non-empty explicit list decides alone: if none of its ids qualifies, the result is empty and
  // the bits are not consulted. With a count of 10, the list 7, 3, 7, 99 gives 7, 3 when both are
  // live.
  if (!selection.explicitCompounds.empty()) {
    std::set<int32_t> seen;
    for (int32_t id : selection.explicitCompounds)
      if (id > 0 && id <= count && seen.insert(id).second && store::LiveCompound(db, id)) out.push_back(id);
    return out;
  }
  store::Statement s(db.connection(), "SELECT id FROM compound WHERE deleted = 0 ORDER BY id");
  while (s.step()) {
    const int32_t id = static_cast<int32_t>(s.integer(0));
    if (!selection.compoundsFromBits || BitSet(selection.compoundBits, id)) out.push_back(id);
  }
  return out;
}

std::vector<int32_t> ExportedProperties(store::Database& db, int32_t compound,
                                        const ExportSelection& selection) {
  std::vector<int32_t> out;
  // A negative mode exports no properties, zero exports all live ones, and a positive mode those
  // whose bit is set.
  if (selection.propertyMode < 0) return out;
  store::Statement s(db.connection(),
                     "SELECT id FROM property WHERE compound_id = ?1 AND deleted = 0 ORDER BY id");
  s.bindInt(1, compound);
  while (s.step()) {
    const int32_t id = static_cast<int32_t>(s.integer(0));
    if (selection.propertyMode == 0 || BitSet(selection.propertyBits, id)) out.push_back(id);
  }
  return out;
}

std::string CasText(int64_t casNo) {
  if (casNo <= 0) return {};
  std::string digits = std::to_string(casNo);
  while (digits.size() < 3) digits.insert(digits.begin(), '0');
  // The last digit is the check digit and the two before it the middle group: 58082 gives
  // "58-08-2". The padding above keeps n - 3 from going below zero.
  const size_t n = digits.size();
  return digits.substr(0, n - 3) + "-" + digits.substr(n - 3, 2) + "-" + digits.substr(n - 1);
}

// Clears out first, so the caller gets this record alone, or an empty string on failure. A missing
// or unreadable structure does not fail the record, because WrittenMolBlock then supplies an empty
// one.
bool SdRecord(store::Database& db, int32_t compound, const ExportSelection& selection,
              std::string& out, std::string& reason) {
  out.clear();
  store::CompoundRow c;
  if (!store::ReadCompound(db, compound, c) || c.deleted) {
    reason = "No compound #" + std::to_string(compound);
    return false;
  }
  std::string molblock;
  if (c.hasStructure) {
    store::Statement s(db.connection(), "SELECT molblock FROM structure WHERE compound_id = ?1");
    s.bindInt(1, compound);
    if (s.step() && !s.isNull(0)) molblock = s.text(0);
  }
  // The first name serves as header line and NAME field; the others become synonyms.
  const std::string name = c.names.empty() ? std::string() : c.names.front();
  out = WrittenMolBlock(molblock, name);

  AddField(out, "NAME", FieldLines(name));
  std::vector<std::string> synonyms;
  for (size_t i = 1; i < c.names.size(); ++i)
    for (const std::string& l : FieldLines(c.names[i])) synonyms.push_back(l);
  AddField(out, "SYNONYM", synonyms);
  if (c.casNo > 0) AddField(out, "CAS_RN", {CasText(c.casNo)});
  if (c.registryNo > 0) AddField(out, "REGNO", {std::to_string(c.registryNo)});
  AddField(out, "FORMULA", FieldLines(c.formula));
  if (c.massMilli > 0) AddField(out, "MASS", {MassText(c.massMilli)});

  // Properties: one field per field name, values in property order.
  std::vector<std::string> fieldOrder;
  // The map sorts by name, so fieldOrder keeps the order in which the fields first appeared.
  // Definitions that end up with the same field name share one field.
  std::map<std::string, std::vector<std::string>> fields;
  CitedReferences cited;
  for (int32_t id : ExportedProperties(db, compound, selection)) {
    store::PropertyRow p;
    if (!store::ReadProperty(db, id, p) || p.deleted) continue;
    const std::map<int16_t, store::Definition>& defs = DefinitionsCached(db, p);
    for (const store::EntryRow& e : p.entries) {
      const auto d = defs.find(e.definitionId);
      if (d == defs.end() || store::BinaryOnlyType(d->second.dataType)) continue;
      // The SD field a definition was made from keeps its name, which the
      // 20 bytes of a definition name may have cut.
      std::string field = FieldName(d->second.sourceName.empty() ? text::FromBoundary(d->second.name)
                                                                 : d->second.sourceName);
      // The compound's own fields keep their names.
      for (const char* own : {"NAME", "SYNONYM", "CAS_RN", "REGNO", "FORMULA", "MASS", "REFERENCE"})
        if (field == own) field = "PROPERTY." + field;
      auto [it, added] = fields.try_emplace(field);
      if (added) fieldOrder.push_back(field);
      for (const std::string& l : FieldLines(PlainUtf8(e.value))) it->second.push_back(l);
    }
    // Cited even when none of the property's entries could be written as text.
    cited.add(p.reference);
  }
  for (const std::string& f : fieldOrder) AddField(out, f, fields[f]);
  std::vector<std::string> refs;
  for (int32_t r : cited.order)
    for (const std::string& l : FieldLines(ReferenceShortForm(db, r))) refs.push_back(l);
  AddField(out, "REFERENCE", refs);
  out += "$$$$\n";
  return true;
}

bool RtfRecord(store::Database& db, int32_t compound,
               const ExportSelection& selection, int32_t drawingOptions, std::string& out,
               std::string& reason) {
  out.clear();
  store::CompoundRow c;
  if (!store::ReadCompound(db, compound, c) || c.deleted) {
    reason = "No compound #" + std::to_string(compound);
    return false;
  }
  if (c.hasStructure) {
    // A compound whose picture cannot be made is still written, just without one.
    const QByteArray png = StructurePng(db, compound, drawingOptions);
    if (!png.isEmpty()) {
      // 420 x 300 pixels shown at 96 dots per inch: 15 twips a pixel.
      out += "{\\pict\\pngblip\\picw420\\pich300\\picwgoal6300\\pichgoal4500\n";
      const QByteArray hex = png.toHex();
      // Breaks the hex into lines of 128 digits, 64 bytes each; the last may be shorter.
      for (qsizetype i = 0; i < hex.size(); i += 128) {
        out.append(hex.constData() + i, static_cast<size_t>(std::min<qsizetype>(128, hex.size() - i)));
        out += '\n';
      }
      out += "}\\par\n";
    }
  }
  std::string m;
  // A compound without names is headed by its number, such as "#12".
  m += BoldOn + text::ToBoundary(c.names.empty() ? std::string("#") + std::to_string(compound) : c.names.front()) +
       Plain + NewLine;
  for (size_t i = 1; i < c.names.size(); ++i) m += text::ToBoundary(c.names[i]) + NewLine;
  if (c.casNo > 0) m += "CAS-RN: " + CasText(c.casNo) + NewLine;
  if (!c.formula.empty()) m += "Formula: " + text::ToBoundary(c.formula) + NewLine;
  if (c.massMilli > 0) m += "Mass: " + MassText(c.massMilli) + NewLine;
  if (c.registryNo > 0) m += "Reg. No.: " + std::to_string(c.registryNo) + NewLine;
  CitedReferences cited;
  const std::vector<int32_t> props = ExportedProperties(db, compound, selection);
  if (!props.empty()) m += NewLine + BoldOn + "Properties" + Plain + NewLine;
  for (int32_t id : props) {
    store::PropertyRow p;
    if (!store::ReadProperty(db, id, p) || p.deleted) continue;
    m += store::PropertyText(p, store::DefinitionsOf(db, p), store::ReadFull) + NewLine;
    cited.add(p.reference);
  }
  if (!cited.order.empty()) m += NewLine + BoldOn + "References" + Plain + NewLine;
  for (int32_t r : cited.order) {
    store::ReferenceRow row;
    if (!store::ReadReference(db, r, row) || row.deleted) continue;
    std::string t = store::ReferenceText(row, store::ReadFull, false);
    m += t + NewLine;
  }
  // The picture is already RTF and went straight into out; only the marked-up text in m needs
  // converting. The document around it supplies the font and size that RtfBody cuts away.
  out += RtfBody(m);
  out += "\\par\\page\n";
  return true;
}

// Opens the group that RtfDocumentEnd closes, and sets the font and size for every body in
// between.
std::string RtfDocumentStart() { return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}\\deftab800\\f0\\fs20\n"; }
std::string RtfDocumentEnd() { return "}\n"; }

std::string RtfPartName(const std::string& file, int n) {
  if (n <= 1) return file;
  const size_t slash = file.find_last_of('/');
  const size_t dot = file.find_last_of('.');
  const std::string suffix = "_" + std::to_string(n);
  // A dot before the last slash belongs to a directory, not to an extension: part 2 of "a.b/out"
  // is "a.b/out_2", while "out.rtf" gives "out_2.rtf".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + suffix;
  return file.substr(0, dot) + suffix + file.substr(dot);
}

}  // namespace zt1::exchange
