/*
 * Works out which records stand on a page and loads their texts into the window. Free functions do
 * the arithmetic and text building; the Display methods apply them to the window's fields.
 * RowsPerPage and DatabaseRecordCount, which UpdateRowSettings computes, are what FillPage pages
 * by, so they have to be current before it runs. FillPage then clamps CurrentPage, fills RowIds,
 * reads the single record if there is one, and passes on to BuildCompoundIdBlock and, for compound
 * and pair lists, fillCompoundRows. The row arrays are used from index 1, and an id of 0 means an
 * empty row.
 */
#include "results/paging.h"

#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>
#include <bit>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/settings.h"
#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/picture_box.h"

namespace results {

// --- Pure rules ---------------------------------------------------------------

int32_t PageCountOf(int32_t total, int32_t rowsPerPage) {
  if (rowsPerPage < 1) rowsPerPage = 1;
  if (total < 1) return 1;
  // Rounds up by stepping back one record first: 61 records at 10 rows give 60 / 10 + 1 = 7 pages,
  // 60 records give 59 / 10 + 1 = 6. Adding rowsPerPage before the division instead could overflow
  // for very large totals.
  return (total - 1) / rowsPerPage + 1;
}

int32_t RowsOnPageOf(int32_t total, int32_t rowsPerPage, int32_t page) {
  if (rowsPerPage < 1) rowsPerPage = 1;
  const int32_t pages = PageCountOf(total, rowsPerPage);
  if (total < 1 || page < 1 || page > pages) return 0;
  if (page < pages) return rowsPerPage;
  // With 25 records at 10 rows, page 3 has 25 - 20 = 5 rows; with 30 records it has the full 10,
  // so the last page is never empty.
  return total - (pages - 1) * rowsPerPage;
}

// Skips whole 16-bit words by their bit count and looks at single bits only from the word that
// holds rank first. RankOf in panel_mouse.cpp is the inverse and must keep the same numbering.
std::vector<int32_t> RecordsFromRank(const HitBitmap& hits, int64_t first, int32_t count) {
  std::vector<int32_t> out;
  if (count < 1 || first < 1) return out;
  out.reserve(static_cast<size_t>(count));
  int64_t rank = 0;
  for (size_t w = 0; w < hits.size(); ++w) {
    const uint16_t word = hits[w];
    if (word == 0) continue;
    const int bits = std::popcount(word);
    // For first = 20 and 15 hits counted so far, a word with 4 hits is skipped (19 < 20), while
    // one with 5 is scanned because its last hit is the wanted one.
    if (rank + bits < first) {   // the whole word lies before the page
      rank += bits;
      continue;
    }
    for (int b = 0; b < 16; ++b) {
      if (!(word & (1u << b))) continue;
      ++rank;
      if (rank < first) continue;
      // The record number is the bit's position in the whole bitmap: bit 3 of word 2 is record 35.
      out.push_back(static_cast<int32_t>(w * 16 + static_cast<size_t>(b)));
      if (static_cast<int32_t>(out.size()) >= count) return out;
    }
  }
  return out;
}

RowSettings CurrentRowSettings() {
  return RowSettings{core::CompoundRows, core::PropertyRows, core::ReferenceRows};
}

int16_t RowsPerPageOf(int16_t kind, int16_t pairColumns, const RowSettings& rows) {
  int32_t n = 1;
  switch (kind) {
    case core::WinCompoundList: n = rows.compoundRows; break;
    case core::WinPropertyList: n = rows.propertyRows; break;
    case core::WinReferenceList: n = rows.referenceRows; break;
    // A pair list shows one pair per page, so its rows are the members of the pair and no setting
    // applies.
    case core::WinPairList: n = pairColumns == 3 ? 3 : 2; break;
    default: n = 1; break;
  }
  // The clamp keeps a zero or oversized setting from causing a page without rows or an index
  // beyond the row arrays.
  return static_cast<int16_t>(std::clamp<int32_t>(n, 1, MaxRows));
}

int32_t RecordCountOf(int16_t kind, int32_t compounds, int32_t properties, int32_t references) {
  switch (kind) {
    case core::WinSingleProperty:
    case core::WinPropertyList: return properties;
    case core::WinSingleReference:
    case core::WinReferenceList: return references;
    // Compound windows and pair lists both end here, since the members of a pair are compounds.
    default: return compounds;
  }
}

QString FormatMass(int32_t thousandths) {
  const int32_t whole = thousandths / 1000;
  const int32_t part = thousandths % 1000;
  // Padding to three digits keeps the value right: 12005 becomes "12.005", not "12.5".
  QString s = whole > 0 ? QString::number(whole) : QString();
  s += QLatin1Char('.');
  s += QStringLiteral("%1").arg(part, 3, 10, QLatin1Char('0'));
  return s + QStringLiteral(" g/mol");
}

// CompoundIdentificationText takes this line apart again by "CAS-RN: " and " / ", so a change of
// either text has to be made in both places.
QString CompoundRowInfo(int32_t cas, const QString& formula, bool casAbbreviation) {
  if (cas <= 0 || casAbbreviation) return formula;
  QString s = QStringLiteral("CAS-RN: ") + core::FormatCASNumber(cas);
  if (!formula.isEmpty()) s += QStringLiteral(" / ") + formula;
  return s;
}

QString FirstName(const QString& names) {
  const qsizetype p = names.indexOf(QChar(0x7F));
  return p < 0 ? names : names.left(p);
}

QStringList Synonyms(const QString& names) {
  const qsizetype p = names.indexOf(QChar(0x7F));
  if (p < 0) return {};
  QStringList out;
  // Two separators in a row leave an empty piece, which is dropped: "A", separator, separator, "B"
  // yields the single synonym "B".
  for (const QString& piece : names.mid(p + 1).split(QChar(0x7F)))
    if (!piece.isEmpty()) out << piece;
  return out;
}

IdBlock MakeIdBlock(int32_t number, int32_t registryNumber, const QString& names,
                    const QString& formula, int32_t cas, int32_t massThousandths,
                    int32_t structureNumber) {
  IdBlock b;
  auto add = [&b](const QString& label, const QString& value) {
    // Lines beyond MaxIdLines are dropped silently. Synonyms are added last, so they are the first
    // to go.
    if (b.labels.size() >= MaxIdLines) return;
    b.labels << label;
    b.values << value;
  };
  QString id;
  // A registry number takes precedence over the record number; "#7" appears only for a compound
  // without one, and "(none)" when there is no compound at all.
  if (registryNumber != 0)
    id = QStringLiteral("[%1]").arg(registryNumber);
  else if (number > 0)
    id = QStringLiteral("#%1").arg(number);
  else
    id = QStringLiteral("(none)");
  add(QStringLiteral("Comp. ID:"), id);
  if (cas > 0) add(QStringLiteral("CAS-RN:"), core::FormatCASNumber(cas));
  if (!formula.isEmpty()) add(QStringLiteral("Formula:"), formula);
  if (massThousandths > 0) add(QStringLiteral("Mass:"), FormatMass(massThousandths));
  const QString first = FirstName(names);
  if (!first.isEmpty()) {
    add(QStringLiteral("Name:"), first);
    for (const QString& s : Synonyms(names)) add(QStringLiteral("Name:"), s);
  }
  b.shownNames = first;
  // A replacement text is needed only if there is neither a name nor a structure to draw. It tries
  // the CAS number, then the registry number; the plain record number is not used, so "#7" alone
  // still gives "(nothing defined)".
  if (first.isEmpty() && structureNumber == 0) {
    if (cas >= 1)
      b.shownNames = core::FormatCASNumber(cas);
    else if (registryNumber != 0)
      b.shownNames = QStringLiteral("Compound [%1]").arg(registryNumber);
    else
      b.shownNames = QStringLiteral("(nothing defined)");
  }
  return b;
}

QString ReadFailureText(int32_t result, const QString& engineMessage) {
  if (result >= EngineOk || result == ErrNotFound) return QString();
  const QString why = engineMessage.trimmed();
  return why.isEmpty() ? QStringLiteral("The record cannot be read") : why;
}

// Callers pass the engine call itself as the result argument, so the read has just finished when
// the message is fetched; another engine call in between could leave a different message in the
// session.
QString ReadFailure(int32_t result, int32_t session) {
  if (result >= EngineOk || result == ErrNotFound) return QString();
  std::string message;
  GETENGINEMESSAGE(message, session);
  return ReadFailureText(result, platform::fromEngine(message));
}

// --- The window's fonts, rows and loading ------------------------------------------

void Display::SetFonts() {
  // Starts from the default font, so an empty font name or a size of 0 leaves that property at its
  // default.
  QFont f;
  if (!core::ScreenFontName.isEmpty()) f.setFamily(core::ScreenFontName);
  if (core::ScreenFontSize > 0) f.setPointSizeF(core::ScreenFontSize);
  f.setBold(core::ScreenFontBold != 0);
  f.setItalic(core::ScreenFontItalic != 0);
  WindowFont = f;
  for (PictureBox* p : {Lupe, CGraph, PictureSingleComp, PictureSingleProp, PictureSingleRef,
                        PellinDraw, PellinData, PictureCompID, PicturePropList, PictureRefList})
    p->setFont(f);
}

void Display::UpdateRowSettings() {
  // PairColumnCount must already be set for a pair list, because it decides between 2 and 3 rows.
  RowsPerPage = RowsPerPageOf(DisplayKind, PairColumnCount, CurrentRowSettings());
  // Every slot other than the template counts its records from the main slot; CountsOf in
  // panel_mouse.cpp follows the same rule.
  const int16_t slot = SourceSlot == core::SlotTemplate ? core::SlotTemplate : core::SlotMain;
  const core::DatabaseSlot& s = core::Slots[static_cast<size_t>(slot)];
  DatabaseRecordCount = RecordCountOf(DisplayKind, s.CompoundCount, s.PropertyCount, s.ReferenceCount);
}

// For number 0 nothing is read, and the zeros and empty texts overwrite the fields of the compound
// shown before, leaving one "Comp. ID:" line with "(none)".
void Display::BuildCompoundIdBlock(int32_t number) {
  int32_t registry = 0, structure = 0, first = 0, cas = 0, mass = 0;
  int16_t kind = 0;
  std::string label, names, formula;
  QString failed;
  if (number > 0)
    failed = ReadFailure(GETSINGLECOMPOUND(number, registry, label, kind, structure, first, names,
                                           formula, cas, mass, DisplaySession),
                         DisplaySession);
  StructureKind = kind;
  StructureNumber = structure;
  FirstPropertyId = first;
  CasNumber = cas;
  MassThousandths = mass;
  const QString allNames = TrimEngineText(platform::fromEngine(names));
  Formula = TrimEngineText(platform::fromEngine(formula));
  const IdBlock b = MakeIdBlock(number, registry, allNames, Formula, cas, mass, structure);
  IdLineCount = static_cast<int16_t>(std::max<qsizetype>(1, b.labels.size()));
  // One element more than there are lines, because lines are numbered from 1 and element 0 stays
  // empty.
  IdLabels.assign(static_cast<size_t>(IdLineCount) + 1, QString());
  IdValues.assign(static_cast<size_t>(IdLineCount) + 1, QString());
  for (qsizetype i = 0; i < b.labels.size(); ++i) {
    IdLabels[static_cast<size_t>(i) + 1] = b.labels[i];
    IdValues[static_cast<size_t>(i) + 1] = b.values[i];
  }
  // The reason for a failed read goes before the replacement text, which would otherwise call a
  // damaged record "(nothing defined)".
  CompoundNames = failed.isEmpty() ? b.shownNames : failed;
}

// Loads CurrentPage in three ways: single windows take the page as the record number, pair lists
// as the index of the pair, and the other lists convert it to a range of ranks in Hits. With
// redraw 0 the data is loaded but no layout follows.
void Display::FillPage(int16_t redraw) {
  if (CurrentPage == 0) CurrentPage = 1;
  StructureNumber = 0;
  StructureKind = 0;
  Resizing = false;
  LayoutPending = false;
  Lupe->hide();
  CGraph->hide();

  if (IsSingle) {
    PageCount = DatabaseRecordCount;
    CurrentPage = std::clamp(CurrentPage, 1, std::max(1, PageCount));
    // A scroll bar reports a changed value from within setValue, so the flag has to be up before
    // the resets; it is taken back once the rows are set.
    Loading = true;
    PropScroll->setValue(0);
    RefScroll->setValue(0);
    PropTextScroll->setValue(0);
    RowsOnPage = 1;
  } else if (DisplayKind == core::WinPairList) {
    PageCount = HitTotal;
    CurrentPage = std::clamp(CurrentPage, 1, std::max(1, PageCount));
    RowsOnPage = RowsPerPage;
    RowIds.fill(0);
    const auto pair = static_cast<size_t>(CurrentPage);
    // A column too short for this page yields 0, which shows as an empty row.
    auto at = [pair](const std::vector<int32_t>& column) {
      return pair < column.size() ? column[pair] : 0;
    };
    // An empty list still stands on page 1, and this test then leaves its rows at 0.
    if (CurrentPage <= HitTotal) {
      RowIds[1] = at(PairColumn1);
      RowIds[2] = at(PairColumn2);
      if (PairColumnCount == 3) RowIds[3] = at(PairColumn3);
    }
  } else {
    // A new layout is requested only if the number of rows differs from the last list fill, not on
    // each turn of the page.
    if (RowsPerPage != lastFillRows_) {
      lastFillRows_ = RowsPerPage;
      LayoutPending = true;
    }
    PageCount = PageCountOf(HitTotal, RowsPerPage);
    CurrentPage = std::clamp(CurrentPage, 1, PageCount);
    RowsOnPage = static_cast<int16_t>(RowsOnPageOf(HitTotal, RowsPerPage, CurrentPage));
    RowIds.fill(0);
    // Page 4 at 12 rows starts at rank 12 * 3 + 1 = 37. The cast comes before the multiplication
    // so that the product is formed in 64 bits.
    const int64_t first = static_cast<int64_t>(RowsPerPage) * (CurrentPage - 1) + 1;
    const std::vector<int32_t> ids = RecordsFromRank(Hits, first, RowsOnPage);
    for (size_t i = 0; i < ids.size() && i < MaxRows; ++i) RowIds[i + 1] = ids[i];
  }

  if (!IsSingle) {
    CurrentRow = 1;
    RowLineCount.fill(0);
    RowFirstPropertyId.fill(0);
    for (auto& row : RowPropertyIds) row.fill(0);
  }
  Loading = false;
  TextPage->setText(QString::number(CurrentPage));
  TextPage->selectAll();

  ShownCompoundId = 0;
  ShownReferenceId = 0;
  RowFlipX.fill(0);
  RowFlipY.fill(0);
  RowAngle.fill(0);

  switch (DisplayKind) {
    case core::WinSingleCompound:
      ShownCompoundId = CurrentPage;
      RowIds.fill(0);
      RowIds[1] = CurrentPage;
      break;
    case core::WinSingleProperty: {
      // Runs while BinKind and BinValue still hold the previous property's item; the read below
      // overwrites both.
      FreeBinData();
      BinValue = 0;
      int32_t next = 0;
      std::string compoundLabel, referenceLabel, text;
      const QString failed = ReadFailure(
          GETSINGLEPROPERTY(CurrentPage, ShownCompoundId, ShownReferenceId, compoundLabel,
                            referenceLabel, text, next, core::ShowUpdate + 2, BinKind, BinValue,
                            DisplaySession),
          DisplaySession);
      PropertyText = failed.isEmpty() ? TrimEngineText(platform::fromEngine(text)) : failed;
      ShownPropertyId = CurrentPage;
      break;
    }
    case core::WinSingleReference:
      ShownReferenceId = CurrentPage;
      break;
    default:
      break;
  }

  // Must follow the switch, because in a single property window the compound and reference ids
  // come out of the property read. List windows arrive with 0 and get the empty block.
  BuildCompoundIdBlock(ShownCompoundId);

  ReferenceText.clear();
  if (ShownReferenceId > 0) {
    std::string label, text;
    const QString failed = ReadFailure(
        GETSINGLEREFERENCE(ShownReferenceId, label, text, core::ShowUpdate + 2, DisplaySession),
        DisplaySession);
    ReferenceText = failed.isEmpty() ? TrimEngineText(platform::fromEngine(text)) : failed;
  }

  if (DisplayKind == core::WinCompoundList || DisplayKind == core::WinPairList) fillCompoundRows();

  if (redraw) Form_Resize();
}

void Display::fillCompoundRows() {
  for (int i = 1; i <= RowsOnPage && i <= MaxRows; ++i) {
    RowScrollValue[i] = 0;
    // An empty pair member has its texts cleared here, as the row would otherwise keep those of
    // the previous page.
    if (RowIds[i] < 1) {
      RowLabel[i].clear();
      RowInfo[i].clear();
      RowNames[i].clear();
      RowStructureNumber[i] = 0;
      RowStructureKind[i] = 0;
      RowFirstPropertyId[i] = 0;
      continue;
    }
    int32_t registry = 0, structure = 0, first = 0, cas = 0, mass = 0;
    int16_t kind = 0;
    std::string label, names, formula;
    const QString failed =
        ReadFailure(GETSINGLECOMPOUND(RowIds[i], registry, label, kind, structure, first, names,
                                      formula, cas, mass, DisplaySession),
                    DisplaySession);
    RowStructureKind[i] = kind;
    RowStructureNumber[i] = structure;
    RowFirstPropertyId[i] = first;
    RowNames[i] = FirstName(TrimEngineText(platform::fromEngine(names)));
    RowLabel[i] = platform::fromEngine(label).trimmed();
    RowInfo[i] = CompoundRowInfo(cas, TrimEngineText(platform::fromEngine(formula)),
                                 core::CASAbbreviation != 0);
    // The label stands in only when there is neither name nor drawing; a read failure on the next
    // line overrides both.
    if (RowNames[i].isEmpty() && structure == 0) RowNames[i] = RowLabel[i];
    if (!failed.isEmpty()) RowNames[i] = failed;
  }
}

}  // namespace results
