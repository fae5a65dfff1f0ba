// Codes 16, 20 to 24 and 50 of the data display window: related records
// through the engine's extraction calls, the selection as a new list, and
// combining a list with the other lists of its kind.
#include "results/extraction.h"

#include <QPalette>
#include <QWidget>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <string>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"
#include "results/combine.h"
#include "results/display.h"
#include "results/display_jobs.h"
#include "results/sel_row.h"

namespace results {
namespace {

// The result of the engine call of the last job (0 when none was made).
int32_t LastJobResult = 0;

// The smallest size, in words, given to the hit bitmaps. A negative capacity counts as 0, so there
// is at least one word.
size_t hitWords() { return static_cast<size_t>(std::max(0, core::HitCapacity)) + 1; }

bool onTemplate(const Display& w) { return w.SourceSlot == core::SlotTemplate; }

// HitBitmap becomes a copy of source.
void copyIntoHitBitmap(const HitBitmap& source) {
  // Clearing first also brings the bitmap up to full size and removes the hits of an earlier
  // result.
  ClearHitBitmap();
  combineBits(core::HitBitmap, source, core::CombineCopy);
}

// The one record of a single window as the result.
void singleHit(int32_t record) {
  // Counts on the caller having cleared HitBitmap and HitCount. Without a valid record the result
  // simply stays empty.
  if (record <= 0) return;
  setBit(core::HitBitmap, static_cast<size_t>(record));
  core::HitCount = 1;
}

// Hits rebuilt from every member of every pair of a pair list.
void pairMembersAsHits(Display& w) {
  // The engine calls take w.Hits, while a pair list has its members in columns. Pairs (4, 7) and
  // (7, 9) give the bits 4, 7 and 9. Whatever Hits held before is lost.
  w.Hits.assign(std::max(w.Hits.size(), hitWords()), 0);
  CompoundsOfPairs(w.PairColumn1, w.PairColumn2, w.PairColumn3, w.HitTotal, {1, 2, 3}, w.Hits);
}

// The shared pair list holds rows 0 to MaxPairs.
void ensureSharedPairRows() {
  // Pairs are numbered from 1, so MaxPairs of them need one row more. Call this before
  // copyPairOut, which writes without a range check.
  const size_t rows = static_cast<size_t>(core::MaxPairs) + 1;
  for (std::vector<int32_t>* v : {&core::PairFirst, &core::PairSecond, &core::PairThird})
    if (v->size() < rows) v->resize(rows, 0);
}

// A pair outside the column reads as 0, the value for no member, so columns of unequal length can
// be copied.
int32_t memberOf(const std::vector<int32_t>& column, int32_t pair) {
  return pair >= 0 && static_cast<size_t>(pair) < column.size() ? column[static_cast<size_t>(pair)] : 0;
}

// Pair `pair` of the window becomes row `row` of the shared pair list.
void copyPairOut(const Display& w, int32_t pair, int32_t row) {
  const auto k = static_cast<size_t>(row);
  core::PairFirst[k] = memberOf(w.PairColumn1, pair);
  core::PairSecond[k] = memberOf(w.PairColumn2, pair);
  // Written even for lists without three columns, so that no third member of an earlier list is
  // left in the row.
  core::PairThird[k] = w.PairColumnCount == 3 ? memberOf(w.PairColumn3, pair) : 0;
}

// Runs a job under the progress window, which sends 16 back to the window.
// False when the window went away meanwhile.
bool runJob(Display& w, int16_t job) {
  // The window can be destroyed while the job runs; the guarded pointer then turns null, and w
  // must not be touched again.
  QPointer<Display> self(&w);
  w.PendingExtraction = job;
  // Reset before the start, so that a job that never reaches an engine call does not show the
  // error of an earlier one.
  LastJobResult = 0;
  core::RunLongJob(&w);
  return self && self->IsLoaded();
}

// Shows the result of an extraction; a refused job shows the engine's reason.
void showResult(const Display& w, int16_t kind, bool ranJob) {
  // LastJobResult and CancelFlag may still hold values from an earlier job, so both are consulted
  // just when this extraction ran one.
  if (ranJob && LastJobResult < 0) {
    core::ShowMessage(EngineReason(w.DisplaySession));
    return;
  }
  ShowExtractionResult(kind, ranJob && core::CancelFlag == core::CancelStopped);
}

// Code 22 on a pair list: the compounds of the columns the user chooses.
void compoundsOfChosenRows(Display& w) {
  const std::vector<int> columns = ChosenColumns(ChoosePairRows(w.PairColumnCount != 2));
  // An empty choice ends here with the empty result that RunExtraction prepared, and no list is
  // shown.
  if (columns.empty()) return;
  {
    // The inner block ends the wait cursor before the new list is shown.
    platform::WaitCursor wait;
    core::HitCount = 0;
    // CompoundsOfPairs counts the bits it newly sets, so its return value is the full hit count
    // only when the bitmap starts empty.
    ClearHitBitmap();
    core::HitCount = CompoundsOfPairs(w.PairColumn1, w.PairColumn2, w.PairColumn3, w.HitTotal,
                                      columns, core::HitBitmap);
  }
  core::ShowHitList(core::WinCompoundList, QString(), QString());
}

}  // namespace

// --- Shared helpers ------------------------------------------------------------------

void PrepareJobDialog(QWidget* dialog, const QString& name, const QString& caption) {
  dialog->setObjectName(name);
  dialog->setWindowTitle(caption);
  dialog->setFont(core::ScreenFont());
  dialog->setAutoFillBackground(true);
  QPalette pal = dialog->palette();
  pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  dialog->setPalette(pal);
}

// Converts twips to pixels, rounding down: 1500 twips at 15 per pixel give 100. The lower limit of
// 1 prevents a division by zero.
QSize DesignedPixels(int twipsWidth, int twipsHeight) {
  return {twipsWidth / std::max<int>(1, core::TwipsPerPixelX),
          twipsHeight / std::max<int>(1, core::TwipsPerPixelY)};
}

// Fetches the engine's message for the session and falls back to a general text when it is blank,
// so the user never gets an empty message box.
QString EngineReason(int32_t session) {
  std::string message;
  GETENGINEMESSAGE(message, session);
  const QString text = platform::fromEngine(message).trimmed();
  return text.isEmpty() ? QStringLiteral("Error, function failed or not allowed") : text;
}

// A completed job goes to ShowHitList even with no hits. A stopped job shows what it found under
// the incomplete title, or a message if it found nothing.
void ShowExtractionResult(int16_t kind, bool stopped) {
  if (!stopped)
    core::ShowHitList(kind, QString(), QString());
  else if (core::HitCount <= 0)
    core::ShowMessage(core::NothingFoundIncomplete);
  else
    core::ShowHitList(kind, QString(), core::IncompleteTitle);
}

// 0 marks a code that is not an extraction; RunExtraction then returns before it touches any
// shared state.
int16_t ExtractionTargetKind(int16_t code) {
  switch (code) {
    case core::CmdExtractCompounds: return core::WinCompoundList;
    case core::CmdExtractProperties: return core::WinPropertyList;
    case core::CmdExtractReferences: return core::WinReferenceList;
    default: return 0;
  }
}

// Zeroes every word and keeps a bitmap that is already larger than hitWords at its size.
void ClearHitBitmap() {
  const size_t words = std::max(core::HitBitmap.size(), hitWords());
  core::HitBitmap.assign(words, 0);
}

// Sets the members of the chosen columns in bits and returns how many were new. Pairs (4, 7) and
// (7, 9) with columns 1 and 2 return 3, as the second 7 is already set. Existing bits stay and are
// not counted.
int32_t CompoundsOfPairs(const std::vector<int32_t>& first, const std::vector<int32_t>& second,
                         const std::vector<int32_t>& third, int32_t count,
                         const std::vector<int>& columns, HitBitmap& bits) {
  int32_t added = 0;
  for (int32_t pair = 1; pair <= count; ++pair) {
    for (int column : columns) {
      const std::vector<int32_t>* v = column == 1 ? &first : column == 2 ? &second
                                                    : column == 3 ? &third : nullptr;
      // Skips column numbers other than 1 to 3 and columns too short for this pair.
      if (!v || static_cast<size_t>(pair) >= v->size()) continue;
      const int32_t member = (*v)[static_cast<size_t>(pair)];
      if (member <= 0 || bitIsSet(bits, static_cast<size_t>(member))) continue;
      setBit(bits, static_cast<size_t>(member));
      ++added;
    }
  }
  return added;
}

// --- Code 16 -------------------------------------------------------------------------

void RunPendingJob(Display& w) {
  // Cleared before the template test, so a template window yields an empty result and not the
  // previous hits.
  ClearHitBitmap();
  core::HitCount = 0;
  if (onTemplate(w)) return;
  // References to the shared state: the engine calls write straight into HitCount and HitBitmap.
  int32_t& count = core::HitCount;
  HitBitmap& result = core::HitBitmap;
  const int32_t session = w.DisplaySession;
  switch (w.PendingExtraction) {
    case JobCompoundsOfProperties:
      LastJobResult = EXTRACTCOMPFROMPROP(count, result, w.Hits, session);
      break;
    case JobCompoundsOfReferences:
      // Reads UsedReferences, not Hits, because RunExtraction fills that bitmap for a single
      // reference as well as for a reference list.
      LastJobResult = EXTRACTCOMPFROMREF(count, result, w.UsedReferences, session);
      break;
    case JobPropertiesOfCompounds:
      LastJobResult = EXTRACTPROPFROMCOMP(count, result, w.Hits, session);
      break;
    case JobPropertiesById: {
      std::string report;
      // RunExtraction sets one of the two ids and makes the other 0, so this one job serves both
      // single compounds and single references.
      LastJobResult = SEARCHPROPBYID(count, result, w.ExtractCompoundId, w.ExtractReferenceId,
                                     "", 0, report, session);
      break;
    }
    case JobPropertiesOfReferences:
      LastJobResult = EXTRACTPROPFROMREF(count, result, w.Hits, session);
      break;
    case JobReferencesOfCompounds:
      LastJobResult = EXTRACTREFFROMCOMP(count, result, w.Hits, session);
      break;
    case JobReferencesOfProperties:
      LastJobResult = EXTRACTREFFROMPROP(count, result, w.Hits, session);
      break;
    default:
      count = 0;
      break;
  }
  // After a failure the count may not be relied on. LastJobResult stays negative, and showResult
  // reports the engine's reason.
  if (LastJobResult < 0) count = 0;
}

// --- Codes 22, 23, 24 ----------------------------------------------------------------

void RunExtraction(Display& w, int16_t code) {
  const int16_t target = ExtractionTargetKind(code);
  // A list cannot be extracted to its own kind. A single window has a different kind, so a single
  // compound can still give a compound list with one entry.
  if (target == 0 || target == w.DisplayKind) return;
  core::HitCount = 0;
  // Needed ahead of the switch, since the cases without a job write their result directly and
  // singleHit expects an empty bitmap.
  ClearHitBitmap();
  core::JobCaller = &w;

  int16_t job = 0;
  switch (code) {
    case core::CmdExtractCompounds:
      switch (w.DisplayKind) {
        case core::WinSingleCompound:
        // These windows already know the related record, so no engine job is needed: job stays 0
        // and showResult shows the one hit.
        case core::WinSingleProperty: singleHit(w.ShownCompoundId); break;
        case core::WinSingleReference:
          // Emptied first, so that the job looks for the compounds of the shown reference alone.
          w.UsedReferences.assign(std::max(w.UsedReferences.size(), hitWords()), 0);
          if (w.ShownReferenceId > 0) setBit(w.UsedReferences, static_cast<size_t>(w.ShownReferenceId));
          job = JobCompoundsOfReferences;
          break;
        case core::WinPropertyList: job = JobCompoundsOfProperties; break;
        case core::WinReferenceList:
          w.UsedReferences.assign(std::max(w.UsedReferences.size(), hitWords()), 0);
          combineBits(w.UsedReferences, w.Hits, core::CombineCopy);
          job = JobCompoundsOfReferences;
          break;
        // Returns at once because compoundsOfChosenRows shows its own list.
        case core::WinPairList: compoundsOfChosenRows(w); return;
        default: return;
      }
      break;
    case core::CmdExtractProperties:
      switch (w.DisplayKind) {
        case core::WinSingleCompound:
          w.ExtractCompoundId = w.ShownCompoundId;
          w.ExtractReferenceId = 0;
          job = JobPropertiesById;
          break;
        case core::WinSingleProperty: singleHit(w.ShownPropertyId); break;
        case core::WinSingleReference:
          w.ExtractCompoundId = 0;
          w.ExtractReferenceId = w.ShownReferenceId;
          job = JobPropertiesById;
          break;
        case core::WinCompoundList: job = JobPropertiesOfCompounds; break;
        case core::WinReferenceList: job = JobPropertiesOfReferences; break;
        case core::WinPairList:
          // The pairs are first flattened into w.Hits; after that a pair list runs the same job as
          // a compound list.
          pairMembersAsHits(w);
          job = JobPropertiesOfCompounds;
          break;
        default: return;
      }
      break;
    case core::CmdExtractReferences:
      switch (w.DisplayKind) {
        case core::WinSingleCompound:
          // The references of the compound's properties, as the window
          // collected them when it drew the compound.
          copyIntoHitBitmap(w.UsedReferences);
          core::HitCount = COUNTBITS(core::HitBitmap);
          break;
        case core::WinSingleProperty:
        case core::WinSingleReference: singleHit(w.ShownReferenceId); break;
        case core::WinCompoundList: job = JobReferencesOfCompounds; break;
        case core::WinPairList:
          pairMembersAsHits(w);
          job = JobReferencesOfCompounds;
          break;
        case core::WinPropertyList: job = JobReferencesOfProperties; break;
        default: return;
      }
      break;
    default: return;
  }
  // False means that the window is gone. Nothing may use w from here on, so the result is dropped.
  if (job != 0 && !runJob(w, job)) return;
  showResult(w, target, job != 0);
}

// --- Code 21 -------------------------------------------------------------------------

void ExtractSelected(Display& w) {
  // With nothing to extract, both counts are set to 0, so no earlier result is taken for the
  // selection.
  if (w.IsSingle || w.SelectedCount <= 0) {
    core::HitCount = 0;
    core::PairCount = 0;
    return;
  }
  // isHidden tells whether the button itself was hidden, whatever the state of its parent;
  // isVisible would also depend on the parent being shown.
  if (!w.CommandKeep->isHidden()) {
    const int16_t answer = core::AskMessage(
        QStringLiteral("keep old list"), platform::MbYesNoCancel + platform::MbIconQuestion);
    if (answer != platform::IdYes && answer != platform::IdNo) return;
    if (answer == platform::IdYes) w.CommandKeep_Click();
  }
  if (w.DisplayKind == core::WinPairList) {
    ensureSharedPairRows();
    int32_t n = 0;
    // Selected pairs are packed without gaps: pairs 2 and 5 become rows 1 and 2. Copying stops
    // when the shared list has MaxPairs rows.
    for (int32_t pair = 1; pair <= w.HitTotal && n < core::MaxPairs; ++pair) {
      // Selection can be shorter than the list, as it grows just as far as the highest pair
      // toggled; the pairs beyond it are unselected.
      if (static_cast<size_t>(pair) >= w.Selection.size() || w.Selection[static_cast<size_t>(pair)] == 0)
        continue;
      copyPairOut(w, pair, ++n);
    }
    core::PairCount = n;
    core::PairColumns = w.PairColumnCount;
    // No window is opened here. The kind is left in NewWindowKind beside the filled shared pair
    // list.
    core::NewWindowKind = core::WinPairList;
    return;
  }
  copyIntoHitBitmap(w.Selection);
  core::HitCount = COUNTBITS(core::HitBitmap);
  core::NewWindowKind = w.DisplayKind;
}

// --- Code 20 -------------------------------------------------------------------------

void CombineLists(Display& w) {
  // Pair lists hold rows, not a record bitmap, and cannot be merged bit by bit.
  if (!core::IsListKind(w.DisplayKind) || w.DisplayKind == core::WinPairList || onTemplate(w))
    return;
  core::WindowRegistry& registry = core::RegistryOf(w.DisplayKind);
  std::vector<CombineEntry> entries;
  for (int16_t slot = 1; slot <= 5; ++slot) {
    const QString& title = registry.Titles[static_cast<size_t>(slot)];
    // Offers the other lists of the same kind. The slot travels with the title, because skipped
    // slots make the position in entries differ from the slot number.
    if (slot != w.WindowSlot && !title.isEmpty()) entries.emplace_back(title, slot);
  }
  const CombineChoice choice = AskCombine(w.WindowCaption, entries);
  if (choice.method == MethodNone) return;

  QPointer<Display> self(&w);
  // The window's own hits are the starting value; each chosen list is then merged into them.
  copyIntoHitBitmap(w.Hits);
  if (choice.method == MethodInvert) {
    invertBits(core::HitBitmap, w.DatabaseRecordCount);
  } else {
    // Set before any command is sent, as ContributeList reads it in the other windows. Methods
    // other than intersection and subtraction add.
    core::CombineOp = choice.method == MethodIntersection ? core::CombineIntersect
                      : choice.method == MethodSubtract   ? core::CombineSubtract
                                                          : core::CombineAddAll;
    // The lists are applied one after another. Own hits 1, 2, 3, 4 less a list with 2 and then one
    // with 4 leave 1 and 3.
    for (int16_t slot : choice.listSlots) {
      // Looked up again for each slot, because a window listed in the dialog may have closed
      // since.
      platform::Form* other = registry.Windows[static_cast<size_t>(slot)].data();
      if (other && other != &w) core::SendCommand(other, core::CmdContributeList);
    }
  }
  if (!self) return;
  // Merging changes bits without updating HitCount, so the count is taken once, after the last
  // list.
  core::HitCount = COUNTBITS(core::HitBitmap);
  core::ShowHitList(w.DisplayKind, QString(), QString());
}

// --- Code 50 -------------------------------------------------------------------------

void ContributeList(Display& w) {
  switch (w.DisplayKind) {
    // In the single windows CurrentPage serves as the record number, which is published as the
    // current id of its kind.
    case core::WinSingleCompound: core::CurrentCompoundId = w.CurrentPage; break;
    case core::WinSingleProperty: core::CurrentPropertyId = w.CurrentPage; break;
    case core::WinSingleReference: core::CurrentReferenceId = w.CurrentPage; break;
    case core::WinPairList: {
      ensureSharedPairRows();
      // Limits the copy to the rows that ensureSharedPairRows provides; a negative total becomes
      // 0.
      const int32_t n = std::clamp(w.HitTotal, 0, core::MaxPairs);
      core::PairColumns = w.PairColumnCount;
      core::PairCount = n;
      for (int32_t pair = 1; pair <= n; ++pair) copyPairOut(w, pair, pair);
      break;
    }
    case core::WinCompoundList:
    case core::WinPropertyList:
    case core::WinReferenceList:
      // Grown with resize and not with ClearHitBitmap, because the bits gathered so far are one
      // side of the merge.
      if (core::HitBitmap.size() < hitWords()) core::HitBitmap.resize(hitWords(), 0);
      combineBits(core::HitBitmap, w.Hits, core::CombineOp);
      break;
    default: break;
  }
}

}  // namespace results
