/*
 * Turns records of a display window into printer pages, measuring wrapped texts before writing
 * them so that one passing PrintBottom can move to a new page. The range routines ask for the
 * range, start the job, then print record by record; a cancel or a failed start ends them with
 * nothing printed. Within a record the position y runs by reference through the layout helpers; a
 * block takes it from core::PrintY and stores it back, so the next record continues below.
 * References cited by properties gather as bits in the window's UsedReferences and are listed
 * after the properties.
 */
#include "results/printing.h"

#include <algorithm>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/editor_types.h"
#include "core/printing.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/paging.h"
#include "results/print_dialog.h"
#include "results/single_views.h"

namespace results {

using core::PrintBottom;
using core::PrintLeft;
using core::PrintRight;
using core::PrintTop;

namespace {

// Chr(1) and a carriage return together end a line of a details text; DetailLines looks for the
// pair, so a lone carriage return stays inside its line.
const std::string LineBreak("\x01\x0d", 2);

// Cuts at the first NUL before dropping blanks, so blanks in front of the NUL go too: "AB", two
// blanks, NUL, "xyz" gives "AB". Tabs and line breaks at the end stay.
std::string trimEnd(std::string s) {
  const size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string trimBoth(std::string s) {
  s = trimEnd(std::move(s));
  // A text of blanks only is empty by now and gives npos; passing that to substr would throw.
  const size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// PrintText hands its results back through the coordinates, so locals are passed and the width is
// read from the third; LineUnit reads the height from the fourth of the same call.
int32_t textWidth(const std::string& text) {
  int32_t x1 = 0, y1 = 0, w = 0, h = 0;
  core::PrintText(text, 4, x1, y1, w, h);
  return w;
}

// The bottom a wrapped text reaches from y between x and right.
int32_t measureWrapped(const std::string& text, int32_t x, int32_t y, int32_t right) {
  int32_t x1 = x, y1 = y, x2 = right, y2 = 0;
  core::PrintText(text, 36, x1, y1, x2, y2);
  return y2;
}

// Takes the same coordinates as measureWrapped but puts the text on the page, so the decision for
// a new page must be made before this call.
int32_t writeWrapped(const std::string& text, int32_t x, int32_t y, int32_t right) {
  int32_t x1 = x, y1 = y, x2 = right, y2 = 0;
  core::PrintText(text, 37, x1, y1, x2, y2);
  return y2;
}

// Reports no bottom, unlike the wrapped pair; the caller advances y by its own rule.
void writeLine(const std::string& text, int32_t x, int32_t y, int32_t right) {
  int32_t x1 = x, y1 = y, x2 = right, y2 = PrintBottom;
  core::PrintText(text, 1, x1, y1, x2, y2);
}

// Leaves y as it is; the space below the rule is the caller's to add.
void rule(int32_t y) { core::DrawPrinterLine(PrintLeft, y, PrintRight, y); }

// A bottom measured before this call belongs to the old page; y is replaced by the top position of
// the new one.
void newPage(int32_t& y) {
  core::NewPrintPage();
  y = core::PrintY;
}

// An empty list gives 0, which LabelColumnWidth turns into a column of one and a half line units.
int32_t widestOf(const std::vector<std::string>& labels) {
  int32_t w = 0;
  for (const std::string& l : labels) w = std::max(w, textWidth(l));
  return w;
}

// Compares the whole text, so callers trim it first; one trailing blank would let a deleted record
// through to the page.
bool isDeleted(const std::string& text) { return text == "(deleted)"; }

// The orientation a printed structure takes: that of the row showing the
// compound (row 1 on a single window), else none.
struct Orientation {
  int16_t flipX = 0, flipY = 0, angle = 0;
};
// Rows count from 1. On a list the search finds the compound only while its page is the one loaded
// into RowIds, which is why printListPages fills a page before printing its rows.
Orientation orientationOf(const Display& w, int32_t compound) {
  if (w.IsSingle) return {w.RowFlipX[1], w.RowFlipY[1], w.RowAngle[1]};
  for (int r = 1; r <= w.RowsOnPage && r <= MaxRows; ++r) {
    const auto i = static_cast<size_t>(r);
    if (w.RowIds[i] == compound) return {w.RowFlipX[i], w.RowFlipY[i], w.RowAngle[i]};
  }
  return {};
}

// A drawing of the current drawing of session below y, on a new page when
// its height (and what comes before it, lead) does not fit; the box ends at
// PrintBottom at most.  Returns the drawing's bottom; y is where it starts.
int32_t drawStructureBelow(int32_t& y, int32_t lead, int32_t session, bool& pageStarted) {
  const int32_t flags = core::DrawingOptions;
  // The calls with flags + 3 are made for their result, a height that is added to y here and by
  // the callers; the final box is drawn later by drawStructureBox.
  int32_t hs = core::PrintStructure({PrintLeft, PrintTop, PrintRight, PrintBottom}, flags + 3, session);
  pageStarted = false;
  // With PrintBottom 3000, y 2500, lead 60 and a height of 600 the sum is 3160, so the drawing
  // starts a new page and its height is taken again for the room there.
  if (y + lead + hs > PrintBottom) {
    newPage(y);
    pageStarted = true;
    hs = core::PrintStructure({PrintLeft, y, PrintRight, PrintBottom}, flags + 3, session);
  }
  return hs;
}

// Draws the session's current drawing, so the SETDRAWING or CALLDRAWING for it must have come
// before, with no other drawing set in between.
void drawStructureBox(int32_t top, int32_t bottom, int32_t session) {
  core::PrintStructure({PrintLeft, top, PrintRight, std::min(bottom, PrintBottom)},
                       core::DrawingOptions + 2, session);
}

void markReference(Display& w, int32_t reference) {
  if (reference < 1 || reference > core::Slots[w.SourceSlot].ReferenceCount) return;
  // The result of setBit is taken as the bit's former state: a reference cited by ten properties
  // raises the count once.
  if (!setBit(w.UsedReferences, reference, true)) ++w.UsedReferenceCount;
}

void clearUsedReferences(Display& w) {
  // Resizes and zeroes in one step, so it must run before the first markReference of a block;
  // otherwise marks of the previous compound would show up in this one's list.
  w.UsedReferences.assign(static_cast<size_t>(std::max(0, core::HitCapacity)) + 1, 0);
  w.UsedReferenceCount = 0;
}

struct ReferenceRead {
  std::string label, text;
};
ReferenceRead readReference(const Display& w, int32_t r, bool withText) {
  ReferenceRead out;
  std::string text;
  // Mode 1 gives the short text, whose two parts ReferenceEntry separates; printReferenceBlock
  // asks with ShowUpdate + 2 for the details text instead.
  GETSINGLEREFERENCE(r, out.label, text, 1, w.DisplaySession);
  out.label = trimEnd(out.label);
  // The text stays empty when the caller needs only labels, as in the pass that finds the column
  // width.
  if (withText) out.text = trimEnd(text);
  return out;
}

// The references used, in ascending record number, under "References:".
void printUsedReferences(Display& w, int32_t& y, int32_t h) {
  using namespace print_layout;
  std::vector<int32_t> refs;
  // Bit b of word n stands for reference n * 16 + b: bit 3 of word 2 is reference 35. Scanning
  // upward gives ascending numbers without a sort, and no number twice.
  for (size_t word = 0; word < w.UsedReferences.size(); ++word)
    for (int bit = 0; bit < 16; ++bit)
      if (w.UsedReferences[word] & (1u << bit)) refs.push_back(static_cast<int32_t>(word * 16 + bit));
  if (refs.empty()) return;
  Heading("References:", y, h);
  std::vector<std::string> labels;
  // All labels are read before the first entry is written, because the widest one fixes the column
  // c where every text starts; the texts are then read one at a time.
  for (int32_t r : refs) labels.push_back(readReference(w, r, false).label);
  const int32_t c = LabelColumnWidth(widestOf(labels), h);
  for (int32_t r : refs) {
    const ReferenceRead ref = readReference(w, r, true);
    ReferenceEntry(ref.label, ref.text, c, y, h);
  }
  BlockEnd(y, h);
}

void printIdBlock(Display& w, int32_t& y, int32_t h) {
  using namespace print_layout;
  // The window's id lines must be those of the compound being printed, so BuildCompoundIdBlock
  // comes first. They count from 1 and this vector from 0, hence the i - 1 below.
  std::vector<std::string> labels;
  for (int i = 1; i <= w.IdLineCount; ++i)
    labels.push_back(platform::toEngine(w.IdLabels[static_cast<size_t>(i)]));
  const int32_t c = LabelColumnWidth(widestOf(labels), h);
  Heading("Compound identification data:", y, h, true);
  for (int i = 1; i <= w.IdLineCount; ++i)
    LabelledLine(labels[static_cast<size_t>(i - 1)], platform::toEngine(w.IdValues[static_cast<size_t>(i)]),
                 c, y, h);
  BlockEnd(y, h);
}

void endJob() { core::EndPrintJob(); }

// The rows of the list's pages PrintFirst..PrintLast in order, each after
// the first on a new page with bit 16, then the end of the job.  The window
// shows each page as it prints and its own page again afterwards.
template <class PrintRow>
void printListPages(Display& w, int16_t bits, PrintRow printRow) {
  const int32_t shown = w.CurrentPage;
  // Kept across the list's pages: a new list page alone does not start a new printer page, and the
  // first record goes on the page the caller has already opened.
  bool first = true;
  for (int32_t page = core::PrintFirst; page <= core::PrintLast; ++page) {
    // CurrentPage is set before FillPage, and RowIds is read after it; the order matters because
    // the row loop and orientationOf both work on the page just loaded.
    w.CurrentPage = page;
    w.FillPage(1);
    for (int r = 1; r <= w.RowsOnPage && r <= MaxRows; ++r) {
      const int32_t id = w.RowIds[static_cast<size_t>(r)];
      // An id below 1 ends the filled rows of a short page. This leaves the row loop only, so the
      // following pages are still printed.
      if (id < 1) break;
      if (!first && (bits & PrintNewPage)) core::NewPrintPage();
      first = false;
      printRow(id);
    }
  }
  endJob();
  w.CurrentPage = shown;
  w.FillPage(1);
}

}  // namespace

// --- Layout rules -------------------------------------------------------------------

namespace print_layout {

int32_t LineUnit() {
  int32_t x1 = 0, y1 = 0, w = 0, h = 0;
  core::PrintText("A", 4, x1, y1, w, h);
  return h;
}

// The division drops the remainder before 1.5 is added: width 130 with h 40 gives 3, then 4.5 * 40
// = 180, a gap of 50 to the value. The gap thus stays between about half a line unit and one and a
// half. The test for h keeps the division from failing on zero.
int32_t LabelColumnWidth(int32_t widest, int32_t h) {
  if (h <= 0) return widest;
  return core::RoundHalfEven((widest / h + 1.5) * h);
}

void Heading(const std::string& text, int32_t& y, int32_t h, bool identification) {
  // The heading itself uses about 2 h; asking for 3 h leaves a line's room below its rule, so it
  // does not stand alone at the foot of a page.
  if (y + 3 * h > PrintBottom) newPage(y);
  writeLine(text, PrintLeft, y, PrintRight);
  // The two advances differ for some odd h: 41 gives 61.5, rounded to 62, for the identification
  // heading, and 123 / 2 = 61 for the others.
  y += identification ? core::RoundHalfEven(1.5 * h) : 3 * h / 2;
  rule(y);
  y += h / 2;
}

// Moves at most once; the text is then written from the top of the new page whatever its height,
// and is not split here.
void WrappedText(const std::string& text, int32_t x, int32_t& y, int32_t h) {
  int32_t bottom = measureWrapped(text, x, y, PrintRight);
  if (bottom > PrintBottom) {
    newPage(y);
    bottom = measureWrapped(text, x, y, PrintRight);
  }
  bottom = writeWrapped(text, x, y, PrintRight);
  if (bottom - y > 3 * h / 2) y = bottom + h / 2;
  else y += 3 * h / 2;
}

void LabelledLine(const std::string& label, const std::string& value, int32_t c, int32_t& y,
                  int32_t h) {
  // The value alone decides about the page. The label is written after the move, so that both
  // stand on the same page at the same height.
  int32_t bottom = measureWrapped(value, PrintLeft + c, y, PrintRight);
  if (bottom > PrintBottom) {
    newPage(y);
    bottom = measureWrapped(value, PrintLeft + c, y, PrintRight);
  }
  writeLine(label, PrintLeft, y, PrintLeft + c);
  bottom = writeWrapped(value, PrintLeft + c, y, PrintRight);
  if (bottom - y > 3 * h / 2) y = bottom + h / 2;
  else y += 3 * h / 2;
}

void ReferenceEntry(const std::string& label, const std::string& text, int32_t c, int32_t& y,
                    int32_t h) {
  // A text without the separator is all first part. The empty second part still goes through
  // WrappedText, which advances y by at least one and a half line units.
  const size_t sep = text.find('\x7f');
  const std::string first = sep == std::string::npos ? text : text.substr(0, sep);
  const std::string second = sep == std::string::npos ? std::string() : text.substr(sep + 1);
  int32_t bottom = measureWrapped(first, PrintLeft + c, y, PrintRight);
  // The extra 3 h hold the label and first part together with the start of the second part, though
  // WrappedText may still move a long second part.
  if (bottom + 3 * h > PrintBottom) newPage(y);
  writeLine(label, PrintLeft, y, PrintLeft + c);
  bottom = writeWrapped(first, PrintLeft + c, y, PrintRight);
  // No gap is added, since the second part belongs right below: with h 40 a part 40 high moves y
  // by 40, and one 80 high moves it to its bottom.
  if (bottom - y > 5 * h / 4) y = bottom;
  else y += h;
  WrappedText(second, PrintLeft + c, y, h);
}

// Makes no page test of its own; the next heading or text checks the room from the advanced y.
void BlockEnd(int32_t& y, int32_t h) {
  rule(y);
  y += 3 * h / 2;
}

std::vector<std::pair<std::string, std::string>> DetailLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string rest = text;
  // "Title", Chr(1), tab, "Salts", line break, "Notes" gives the pairs ("Title", "Salts") and
  // ("Notes", ""). A break at the very end adds no pair, while two breaks in a row give an empty
  // one.
  while (!rest.empty()) {
    const size_t br = rest.find(LineBreak);
    std::string line = br == std::string::npos ? rest : rest.substr(0, br);
    rest = br == std::string::npos ? std::string() : rest.substr(br + LineBreak.size());
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      lines.emplace_back(line, std::string());
      continue;
    }
    // The markup tab is Chr(1) + Chr(9); its Chr(1) belongs to neither part.
    std::string label = line.substr(0, tab);
    if (!label.empty() && label.back() == '\x01') label.pop_back();
    // Only the first tab divides the line; later ones stay in the value.
    lines.emplace_back(label, line.substr(tab + 1));
  }
  return lines;
}

}  // namespace print_layout

using namespace print_layout;

// --- Compounds ---------------------------------------------------------------------------

void PrintCompoundBlock(Display& w, int32_t compound, int16_t bits) {
  const int32_t session = w.DisplaySession;
  // Loads the compound into the window: the structure number, the id lines and the first property
  // read below all come from this call, so it precedes them.
  w.BuildCompoundIdBlock(compound);
  int32_t y = core::PrintY;
  const int32_t h = LineUnit();

  if ((bits & PrintStructure) && w.StructureNumber > 0) {
    const Orientation o = orientationOf(w, compound);
    SETDRAWING(w.StructureKind, w.StructureNumber, o.flipX, o.flipY, o.angle, core::DrawingOptions,
               session);
    bool fresh = false;
    const int32_t hs = drawStructureBelow(y, 0, session, fresh);
    const int32_t bottom = std::min(y + hs, PrintBottom);
    drawStructureBox(y, bottom, session);
    y = bottom + h / 2;
    rule(y);
    y += 3 * h / 2;
  }

  if (bits & PrintIdData) printIdBlock(w, y, h);

  // Cleared even when no property is read, because the count decides at the end whether a
  // reference list is printed.
  clearUsedReferences(w);
  const int32_t references = core::Slots[w.SourceSlot].ReferenceCount;
  // With the references bit alone the chain is still walked, to collect the marks, but no property
  // text is written.
  if (w.FirstPropertyId > 0 && (bits & (PrintProperties | PrintReferences))) {
    const bool print = bits & PrintProperties;
    if (print) Heading("Properties:", y, h);
    int32_t p = w.FirstPropertyId;
    // p is both the record read and the place where the next one's number arrives; 0 ends the
    // chain. The guard stops a chain that leads back into itself.
    for (int32_t guard = 0; p != 0 && guard < ChainLimit; ++guard) {
      int32_t owner = 0, reference = 0;
      int16_t kind = 0;
      int32_t value = 0;
      std::string compoundLabel, label, text;
      GETSINGLEPROPERTY(p, owner, reference, compoundLabel, label, text, p, 1, kind, value, session);
      // Only the text is printed here, so the binary item that came with the property is given
      // back at once, before any way out of the loop step.
      core::ReleaseBinaryItem(kind, value, session);
      if (reference > 0 && reference <= references) markReference(w, reference);
      if (!print) continue;
      const QString line = PropertyLineWithReference(platform::fromEngine(trimEnd(text)), reference,
                                                     platform::fromEngine(trimEnd(label)));
      WrappedText(platform::toEngine(line), PrintLeft, y, h);
    }
    if (print) BlockEnd(y, h);
  }

  if ((bits & PrintReferences) && w.UsedReferenceCount > 0) printUsedReferences(w, y, h);
  core::PrintY = y;
  core::PrintX = PrintLeft;
}

void PrintCompounds(Display& w, bool list) {
  if (!AskPrintRange(w)) return;
  if (!core::StartPrintJob()) return;
  core::NewPrintPage();
  if (!list) {
    // The range counts compounds here, whereas the list branch below takes the same two variables
    // as page numbers.
    const int16_t bits = core::CSFields;
    for (int32_t n = core::PrintFirst; n <= core::PrintLast; ++n) {
      if (n > core::PrintFirst && (bits & PrintNewPage)) core::NewPrintPage();
      PrintCompoundBlock(w, n, bits);
    }
    endJob();
    // BuildCompoundIdBlock has replaced the window's own compound with the last one printed; this
    // loads the window's page again.
    w.FillPage(1);
    return;
  }
  const int16_t bits = core::CLFields;
  printListPages(w, bits, [&w, bits](int32_t id) { PrintCompoundBlock(w, id, bits); });
}

// --- Properties ----------------------------------------------------------------------------

void PrintPropertyList(Display& w) {
  if (!AskPrintRange(w)) return;
  if (!core::StartPrintJob()) return;
  const int32_t session = w.DisplaySession;
  // The references bit is the only one looked at for this kind; the table is printed in any case.
  const int16_t bits = core::PLFields;
  // Starting from the titles keeps them inside their columns even when every label is narrower.
  int32_t c1 = textWidth("Comp."), c2 = textWidth("Ref.");
  // With 20 rows to a page, pages 3 to 4 are the ranks 41 to 80, hence 40 records. The products
  // are formed in 64 bits so that large page numbers do not overflow.
  const int64_t firstOrdinal = int64_t{w.RowsPerPage} * (core::PrintFirst - 1) + 1;
  const int64_t lastOrdinal = int64_t{w.RowsPerPage} * core::PrintLast;
  std::vector<int32_t> hits;
  if (lastOrdinal >= firstOrdinal)
    hits = RecordsFromRank(w.Hits, firstOrdinal,
                           static_cast<int32_t>(std::min<int64_t>(lastOrdinal - firstOrdinal + 1, INT32_MAX)));

  struct Row {
    int32_t property = 0;
    std::string compoundLabel, referenceLabel;
  };
  std::vector<Row> rows;
  // First of two passes: it drops deleted records and finds the column widths, which must be final
  // before the first row is written. The texts are read again in the second pass rather than kept.
  for (int32_t p : hits) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t kind = 0;
    Row row{p, {}, {}};
    std::string text;
    GETSINGLEPROPERTY(p, compound, reference, row.compoundLabel, row.referenceLabel, text, next, 1,
                      kind, value, session);
    core::ReleaseBinaryItem(kind, value, session);
    // Comes after the release, since skipping earlier would leave the item of a deleted property
    // unreleased.
    if (isDeleted(trimBoth(text))) continue;
    row.compoundLabel = trimEnd(row.compoundLabel);
    row.referenceLabel = trimEnd(row.referenceLabel);
    c1 = std::max(c1, textWidth(row.compoundLabel));
    c2 = std::max(c2, textWidth(row.referenceLabel));
    rows.push_back(std::move(row));
  }
  const int32_t h = LineUnit();
  c1 = LabelColumnWidth(c1, h);
  c2 = LabelColumnWidth(c2, h);
  clearUsedReferences(w);
  const int32_t textX = PrintLeft + c1 + c2;
  int32_t y = core::PrintY;
  // No page is opened before the first row, so a range of deleted records prints no table heading
  // and no closing rule.
  bool started = false;
  for (const Row& listed : rows) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t kind = 0;
    std::string compoundLabel, referenceLabel, text;
    GETSINGLEPROPERTY(listed.property, compound, reference, compoundLabel, referenceLabel, text, next,
                      1, kind, value, session);
    core::ReleaseBinaryItem(kind, value, session);
    text = trimBoth(text);
    compoundLabel = trimEnd(compoundLabel);
    referenceLabel = trimEnd(referenceLabel);
    int32_t bottom = measureWrapped(text, textX, y, PrintRight);
    markReference(w, reference);
    // The first row always opens a page; later ones do so when their text would pass the bottom.
    // Either way the column titles are repeated before the row is written.
    if (!started || bottom > PrintBottom) {
      newPage(y);
      started = true;
      writeLine("Comp.", PrintLeft, y, PrintLeft + c1);
      writeLine("Ref.", PrintLeft + c1, y, textX);
      writeLine("Property", textX, y, PrintRight);
      y += 3 * h / 2;
      rule(y);
      y += h / 2;
    }
    writeLine(compoundLabel, PrintLeft, y, PrintLeft + c1);
    writeLine(referenceLabel, PrintLeft + c1, y, textX);
    bottom = writeWrapped(text, textX, y, PrintRight);
    if (bottom - y > 3 * h / 2) y = bottom + h / 2;
    else y += 3 * h / 2;
  }
  if (started) BlockEnd(y, h);
  if ((bits & PrintReferences) && w.UsedReferenceCount > 0) printUsedReferences(w, y, h);
  core::PrintY = y;
  core::PrintX = PrintLeft;
  endJob();
}

namespace {

// The binary item of a printed single property; returns its end.
int32_t printBinaryItem(Display& w, const std::string& name, int16_t kind, int32_t value,
                        int32_t printedCompound, int32_t y, int32_t h) {
  const int32_t session = w.DisplaySession;
  const std::string caption = name + ":";
  // The caption's height counts in each fit test, so that a caption and its picture go to the new
  // page together.
  const int32_t lead = 3 * h / 2;
  const int32_t quarter = (PrintBottom - PrintTop) / 4;
  // One sixth of the width stays free on each side: a width of 2400 gives a box of 1600, a quarter
  // page high unless PrintBottom cuts it.
  auto pictureBox = [&](int32_t top) {
    const int32_t d = (PrintRight - PrintLeft) / 6;
    return EngineRect{PrintLeft + d, top, PrintRight - d, std::min(top + quarter, PrintBottom)};
  };
  switch (kind) {
    case core::BinStructure: {
      // The slot is in the low 16 bits: 0x10005 gives slot 5.
      const int32_t slot = value & 0xFFFF;
      CALLDRAWING(slot, w.RowFlipX[1], w.RowFlipY[1], w.RowAngle[1], session);
      bool fresh = false;
      const int32_t hs = drawStructureBelow(y, lead, session, fresh);
      writeLine(caption, PrintLeft, y, PrintRight);
      y += lead;
      const int32_t bottom = std::min(y + hs, PrintBottom);
      drawStructureBox(y, bottom, session);
      // Freed only after the box is drawn. The caller then sets its value to 0, so that its own
      // release does not touch the slot again.
      FREEDRAWING(slot, session);
      return bottom;
    }
    case core::BinMetafile: {
      if (y + lead + quarter > PrintBottom) newPage(y);
      writeLine(caption, PrintLeft, y, PrintRight);
      y += lead;
      const EngineRect box = pictureBox(y);
      core::PrintPicture(box, value);
      REMOVEMETAFILE(value);
      return box.bottom;
    }
    case core::BinGraph: {
      if (PrintBottom - y - lead < quarter) newPage(y);
      writeLine(caption, PrintLeft, y, PrintRight);
      y += lead;
      return pictureBox(y).bottom;   // the graph component draws nothing here
    }
    case core::BinCompoundLink: {
      w.BuildCompoundIdBlock(value);
      int32_t end = y;
      if (w.StructureNumber > 0) {
        SETDRAWING(w.StructureKind, w.StructureNumber, w.RowFlipX[1], w.RowFlipY[1], w.RowAngle[1],
                   core::DrawingOptions, session);
        bool fresh = false;
        const int32_t hs = drawStructureBelow(y, lead, session, fresh);
        writeLine(caption, PrintLeft, y, PrintRight);
        y += lead;
        end = std::min(y + hs, PrintBottom);
        drawStructureBox(y, end, session);
      } else {
        writeLine(caption, PrintLeft, y, PrintRight);
        end = y + lead;
      }
      // The linked compound had taken over the window's compound fields; they are loaded again for
      // the compound whose property is being printed.
      w.BuildCompoundIdBlock(printedCompound);
      return end;
    }
    case core::BinReferenceLink: {
      writeLine(caption, PrintLeft, y, PrintRight);
      y += lead;
      const ReferenceRead ref = readReference(w, value, true);
      ReferenceEntry(ref.label, ref.text, LabelColumnWidth(textWidth(ref.label), h), y, h);
      return y;
    }
    default: return y;
  }
}

}  // namespace

void PrintSingleProperties(Display& w) {
  if (!AskPrintRange(w)) return;
  if (!core::StartPrintJob()) return;
  core::NewPrintPage();
  const int32_t session = w.DisplaySession;
  const int16_t bits = core::PSFields;
  // The other loops compare with PrintFirst, but here deleted properties are skipped: if the first
  // is deleted, the next one must still use the page already open.
  bool printedOne = false;
  for (int32_t p = core::PrintFirst; p <= core::PrintLast; ++p) {
    int32_t compound = 0, reference = 0, next = 0, value = 0;
    int16_t kind = 0;
    std::string compoundLabel, referenceLabel, full;
    GETSINGLEPROPERTY(p, compound, reference, compoundLabel, referenceLabel, full, next,
                      core::ShowUpdate + 2 + 16, kind, value, session);
    std::string name, text = full;
    // The part before Chr(7) names the binary item, less everything up to its first dot:
    // "12.Curve", Chr(7), "text" gives the name "Curve" and the text "text". Without Chr(7) it is
    // all text.
    const size_t bell = full.find('\x07');
    if (bell != std::string::npos) {
      name = full.substr(0, bell);
      text = full.substr(bell + 1);
      const size_t dot = name.find('.');
      if (dot != std::string::npos) name = name.substr(dot + 1);
    }
    text = trimEnd(text);
    if (isDeleted(text)) {
      core::ReleaseBinaryItem(kind, value, session);
      continue;
    }
    if (printedOne && (bits & PrintNewPage)) core::NewPrintPage();
    printedOne = true;

    w.BuildCompoundIdBlock(compound);
    int32_t y = core::PrintY;
    const int32_t h = LineUnit();

    if ((bits & PrintStructure) && w.StructureNumber > 0) {
      SETDRAWING(w.StructureKind, w.StructureNumber, w.RowFlipX[1], w.RowFlipY[1], w.RowAngle[1],
                 core::DrawingOptions, session);
      bool fresh = false;
      // The lead of 3 h covers the heading, which takes 2 h, with one line unit to spare.
      const int32_t hs = drawStructureBelow(y, 3 * h, session, fresh);
      writeLine("Compound structure:", PrintLeft, y, PrintRight);
      y += 3 * h / 2;
      rule(y);
      y += h / 2;
      const int32_t bottom = std::min(y + hs, PrintBottom);
      drawStructureBox(y, bottom, session);
      y = bottom + h / 2;
      BlockEnd(y, h);
    }

    if (bits & PrintIdData) printIdBlock(w, y, h);

    if (bits & PrintProperties) {
      // Asks for more room than Heading does, so that about six line units remain for the property
      // below its title.
      if (y + 8 * h > PrintBottom) newPage(y);
      writeLine("Property:", PrintLeft, y, PrintRight);
      y += 3 * h / 2;
      rule(y);
      y += h / 2;
      WrappedText(text, PrintLeft, y, h);
      if (value != 0) {
        y = printBinaryItem(w, name, kind, value, compound, y, h) + h / 2;
        // The item's slot and picture are gone; nothing is left to release.
        if (kind == core::BinStructure || kind == core::BinMetafile) value = 0;
      }
      BlockEnd(y, h);
    }
    // Reached with the properties bit off as well, when the item was fetched but not printed; the
    // two kinds already freed arrive here with value 0.
    core::ReleaseBinaryItem(kind, value, session);

    if ((bits & PrintReferences) && reference > 0) {
      Heading("Reference:", y, h);
      const ReferenceRead ref = readReference(w, reference, true);
      ReferenceEntry(ref.label, ref.text, LabelColumnWidth(textWidth(ref.label), h), y, h);
      BlockEnd(y, h);
    }
    core::PrintY = y;
    core::PrintX = PrintLeft;
  }
  endJob();
  w.FillPage(1);
}

// --- References ------------------------------------------------------------------------------

namespace {

void printReferenceBlock(Display& w, int32_t r, int16_t bits) {
  int32_t y = core::PrintY;
  const int32_t h = LineUnit();
  // For this kind the properties bit selects the details lines and the references bit the short
  // entry; with both, an extra gap separates them.
  if (bits & PrintProperties) {
    std::string label, text;
    GETSINGLEREFERENCE(r, label, text, core::ShowUpdate + 2, w.DisplaySession);
    const auto lines = DetailLines(trimEnd(text));
    std::vector<std::string> labels;
    for (const auto& [l, v] : lines) labels.push_back(l);
    const int32_t c = LabelColumnWidth(widestOf(labels), h);
    for (const auto& [l, v] : lines) {
      int32_t bottom = measureWrapped(v, PrintLeft + c, y, PrintRight);
      // One line unit more than the value needs is kept free below it.
      if (bottom + h > PrintBottom) {
        newPage(y);
        bottom = measureWrapped(v, PrintLeft + c, y, PrintRight);
      }
      writeLine(l, PrintLeft, y, PrintLeft + c);
      bottom = writeWrapped(v, PrintLeft + c, y, PrintRight);
      if (bottom - y > 5 * h / 4) y = bottom;
      else y += h;
    }
    y += h / 2;
  }
  if (bits & PrintReferences) {
    if (bits & PrintProperties) y += 3 * h / 2;
    const ReferenceRead ref = readReference(w, r, true);
    ReferenceEntry(ref.label, ref.text, LabelColumnWidth(textWidth(ref.label), h), y, h);
  }
  BlockEnd(y, h);
  core::PrintY = y;
  core::PrintX = PrintLeft;
}

}  // namespace

void PrintReferenceList(Display& w) {
  if (!AskPrintRange(w)) return;
  if (!core::StartPrintJob()) return;
  core::NewPrintPage();
  // The ids passed on are at least 1, as printListPages stops below that, so the call prints one
  // block and does not ask for a range inside the running job.
  printListPages(w, core::RLFields, [&w](int32_t id) { PrintSingleReferences(w, id); });
}

void PrintSingleReferences(Display& w, int32_t reference) {
  if (reference > 0) {
    printReferenceBlock(w, reference, core::RLFields);
    return;
  }
  if (!AskPrintRange(w)) return;
  if (!core::StartPrintJob()) return;
  core::NewPrintPage();
  // The single window keeps its choice of parts apart from the list's RLFields, used in the branch
  // above.
  const int16_t bits = core::RSFields;
  for (int32_t r = core::PrintFirst; r <= core::PrintLast; ++r) {
    if (r > core::PrintFirst && (bits & PrintNewPage)) core::NewPrintPage();
    printReferenceBlock(w, r, bits);
  }
  endJob();
  w.FillPage(1);
}

}  // namespace results
