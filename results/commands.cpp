/*
 * Decides which command codes apply to a result window at the moment and carries out those that
 * need no job of their own. CommandApplies only reads the window and the shared core state, while
 * the command bodies act on the current row, page or list. Structure commands first make the row's
 * structure the current drawing of a session, and the engine call or dialog that follows works on
 * that drawing, so the order matters. Other commands leave their result in shared core variables,
 * such as the current record numbers, HandOver and XYDataRequest, where the receiver reads it.
 */
#include "results/commands.h"

#include <QInputDialog>
#include <algorithm>
#include <span>
#include <string>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/printing.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/structure_files.h"
#include "editors/rotate.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "results/delete_modify.h"
#include "results/display.h"
#include "results/display_jobs.h"
#include "results/paging.h"
#include "results/panel_mouse_internal.h"
#include "results/picture_box.h"
#include "results/printing.h"
#include "results/saved_list.h"
#include "results/sel_row.h"

namespace results {

namespace {

// The hook lives in a function-local static, so it is built on first use and both askTitle and
// SetTitleInputHook reach the same object whatever the order of static initialisation.
TitleInputHook& titleInputHook() {
  static TitleInputHook hook;
  return hook;
}

// The pair list counts as a list here, so it can be saved, extracted from and selected. Commands
// that leave it out, such as combining, name their kinds one by one instead of calling this.
bool isList(int16_t kind) {
  return kind == core::WinCompoundList || kind == core::WinPropertyList ||
         kind == core::WinReferenceList || kind == core::WinPairList;
}

// A window on another slot fails this test and keeps only commands such as copy, print, rotate,
// name and select.
bool onMain(const Display& w) { return w.SourceSlot == core::SlotMain; }

// Kinds 1, 2, 11, 21 while the current compound has a structure.
bool holdsStructure(const Display& w) {
  switch (w.DisplayKind) {
    case core::WinSingleCompound:
    case core::WinSingleProperty:
    case core::WinCompoundList:
    case core::WinPairList: return w.StructureNumber > 0;
    default: return false;
  }
}

// The opener of the editor for the window's record kind (empty when that
// editor is not part of the program).
const std::function<void()>& editorOf(int16_t kind) {
  // The function returns a reference, so the empty opener has to be static. The other cases return
  // the core variables themselves, so an opener installed later is seen at the next call.
  static const std::function<void()> none;
  switch (kind) {
    case core::WinSingleCompound:
    case core::WinCompoundList:
    case core::WinPairList: return core::OpenCompoundEditor;
    case core::WinSingleProperty:
    case core::WinPropertyList: return core::OpenPropertyEditor;
    case core::WinSingleReference:
    case core::WinReferenceList: return core::OpenReferenceEditor;
    default: return none;
  }
}

// Keeps the index within 0 to MaxRows: a CurrentRow of -1 gives 0, and MaxRows + 3 gives MaxRows.
// The row arrays indexed with it must therefore hold MaxRows + 1 entries.
size_t rowIndex(const Display& w) {
  return static_cast<size_t>(std::clamp<int>(w.CurrentRow, 0, MaxRows));
}

// The current structure, drawn with the current row's orientation, as the
// current drawing of target (0: the window's own session).
void setCurrentDrawing(const Display& w, int32_t target) {
  const size_t row = rowIndex(w);
  // Flip and angle come from the row, so a copy or an export shows the structure as
  // RotateStructure last left it.
  SETDRAWING(w.StructureKind, w.StructureNumber, w.RowFlipX[row], w.RowFlipY[row], w.RowAngle[row],
             core::DrawingOptions, w.DisplaySession, target);
}

// Fifty underscores that close each block of the copied text, built once and shared by reference.
const QString& rule() {
  static const QString r(50, QLatin1Char('_'));
  return r;
}

// The text of an engine record field: trailing blanks removed, cut at Chr(0).
QString engineText(const std::string& text) { return TrimEngineText(platform::fromEngine(text)); }

// Builds the identification, property and reference blocks in that order. The property walk notes
// in w.UsedReferences which references it met and the last block reads them back, so the two
// cannot change places. This is also why the window is not const: its bitmap and count are
// overwritten by each copy.
QString singleCompoundText(Display& w) {
  using core::MarkupNewLine;
  using core::MarkupTab;
  QString t;
  // The lines count from 1 and entry 0 is not used. Where a vector is shorter than IdLineCount,
  // the missing label or value becomes empty text instead of a read past the end.
  for (int i = 1; i <= w.IdLineCount; ++i) {
    const auto at = static_cast<size_t>(i);
    t += (at < w.IdLabels.size() ? w.IdLabels[at] : QString()) + MarkupTab +
         (at < w.IdValues.size() ? w.IdValues[at] : QString()) + MarkupNewLine;
  }
  t += rule() + MarkupNewLine + MarkupNewLine;

  // One bit for each reference number, 16 to a word. Clearing the whole bitmap keeps references of
  // a compound copied earlier out of this text, and a negative capacity still leaves one word.
  w.UsedReferences.assign(static_cast<size_t>(std::max(0, core::HitCapacity)) + 1, 0);
  w.UsedReferenceCount = 0;
  // The clamp keeps the index inside slots 1 to 4 whatever SourceSlot holds.
  const size_t slot = static_cast<size_t>(std::clamp<int>(w.SourceSlot, 1, 4));
  const int32_t referenceCount = core::Slots[slot].ReferenceCount;

  if (w.FirstPropertyId > 0) {
    t += core::MarkupBoldOn + QStringLiteral("Properties: ") + core::MarkupPlain + MarkupNewLine;
    int32_t id = w.FirstPropertyId;
    // Follows the chain from one property to the next until the number is 0. ChainLimit ends the
    // walk if the stored chain runs in a circle.
    for (int32_t n = 0; id > 0 && n < ChainLimit; ++n) {
      int32_t compound = 0, reference = 0, next = 0, binValue = 0;
      int16_t binKind = 0;
      std::string compoundLabel, referenceLabel, text;
      const QString failed = ReadFailure(
          GETSINGLEPROPERTY(id, compound, reference, compoundLabel, referenceLabel, text, next, 1,
                            binKind, binValue, w.DisplaySession),
          w.DisplaySession);
      // The text copy has no use for the binary item of a property, so it is released at once,
      // before the next read can produce another.
      core::ReleaseBinaryItem(binKind, binValue, w.DisplaySession);
      // A property that cannot be read contributes the reason as its line, and the copy goes on.
      QString line = failed.isEmpty() ? engineText(text) : failed;
      if (reference > 0) {
        const QString label = platform::fromEngine(referenceLabel).trimmed();
        if (!label.startsWith(QLatin1Char('I'))) line += QStringLiteral(", ref=") + label;
        // The bit test counts a reference once however many properties cite it: citations of 5, 5
        // and 9 give a count of 2. Numbers above the database's reference count are left out.
        if (reference <= referenceCount && !bitIsSet(w.UsedReferences, static_cast<size_t>(reference))) {
          setBit(w.UsedReferences, static_cast<size_t>(reference));
          ++w.UsedReferenceCount;
        }
      }
      t += line + MarkupNewLine;
      id = next;
    }
    t += rule() + MarkupNewLine + MarkupNewLine;
  }

  if (w.UsedReferenceCount >= 1) {
    t += core::MarkupBoldOn + QStringLiteral("References: ") + core::MarkupPlain + MarkupNewLine;
    // Going through words and then bits lists the references in ascending number without sorting.
    // Bit 3 of word 1 is reference 1 * 16 + 3 = 19. A word of 0 ends the inner loop at once.
    for (size_t word = 0; word < w.UsedReferences.size(); ++word) {
      for (unsigned b = 0; b < 16 && w.UsedReferences[word] != 0; ++b) {
        if (!(w.UsedReferences[word] & (1u << b))) continue;
        const auto reference = static_cast<int32_t>(word * 16 + b);
        std::string label, text;
        const QString failed = ReadFailure(
            GETSINGLEREFERENCE(reference, label, text, 1, w.DisplaySession), w.DisplaySession);
        const QString body = failed.isEmpty() ? engineText(text) : failed;
        // The separator divides the reference over two lines, the second one indented by a tab.
        // Without a separator the whole text stands on the first line and the second holds only
        // the tab.
        const qsizetype sep = body.indexOf(core::MarkupSeparator);
        t += engineText(label) + MarkupTab + (sep < 0 ? body : body.left(sep)) + MarkupNewLine +
             MarkupTab + (sep < 0 ? QString() : body.mid(sep + 1)) + MarkupNewLine;
      }
    }
    t += rule() + MarkupNewLine + MarkupNewLine;
  }
  return t;
}

// In a single-record window CurrentPage is the record number, so the property is read by it
// directly, and its reference follows after a blank line.
QString singlePropertyText(const Display& w) {
  int32_t compound = 0, reference = 0, next = 0;
  int16_t binKind = 0;
  int32_t binValue = w.WindowSlot + 7;   // the window's graph number
  std::string compoundLabel, referenceLabel, text;
  const QString failed = ReadFailure(
      GETSINGLEPROPERTY(w.CurrentPage, compound, reference, compoundLabel, referenceLabel, text,
                        next, core::ShowUpdate + 2, binKind, binValue, w.DisplaySession),
      w.DisplaySession);
  // The window keeps its own binary item; the one this read made goes.
  core::ReleaseBinaryItem(binKind, binValue, w.DisplaySession);
  QString t = failed.isEmpty() ? engineText(text) : failed;
  // The reference delivered with the property comes first, and the one the window shows is used
  // only if the property names none. If neither is above 0, the text ends with the property.
  const int32_t shownReference = reference > 0 ? reference : w.ShownReferenceId;
  if (shownReference >= 1) {
    std::string label, referenceText;
    const QString refFailed = ReadFailure(
        GETSINGLEREFERENCE(shownReference, label, referenceText, 2, w.DisplaySession),
        w.DisplaySession);
    t += core::MarkupNewLine + core::MarkupNewLine +
         (refFailed.isEmpty() ? engineText(referenceText) : refFailed);
  }
  return t;
}

// An empty optional means cancelled, while an empty string means the user cleared the text. With a
// hook set, no dialog is built at all.
std::optional<QString> askTitle(const QString& current) {
  if (titleInputHook()) return titleInputHook()(current);
  QInputDialog dialog(core::MainForm);
  dialog.setWindowTitle(QStringLiteral("Enter Title of Window"));
  dialog.setLabelText(QStringLiteral("Title"));
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextValue(current);
  // The size is settled before centring, since the centred position depends on it.
  dialog.adjustSize();
  core::CenterForm(&dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

}  // namespace

void SetTitleInputHook(TitleInputHook hook) { titleInputHook() = std::move(hook); }

// A code listed here takes effect even while the sender only asks, so adding one changes what a
// mere query does.
bool IsPerformedWhenAsked(int16_t code) {
  switch (code) {
    case core::CmdRun:
    case core::CmdRefresh:
    case core::CmdDatabaseClosing:
    case core::CmdShowsMainDatabase:
    case core::CmdResizeHitLists:
    case core::CmdLocate:
    case core::CmdGraphData: return true;
    default: return false;
  }
}

// Tests the present state and changes nothing, so the answer can differ from one call to the next.
// For saving it even depends on CommandReply, that is, on whether the sender asks or orders.
bool CommandApplies(const Display& w, int16_t code) {
  const int16_t kind = w.DisplayKind;
  const bool main = onMain(w);
  const bool list = isList(kind);
  switch (code) {
    case core::CmdCopyText:
      return kind == core::WinSingleCompound || kind == core::WinSingleProperty ||
             kind == core::WinSingleReference || kind == core::WinPropertyList ||
             kind == core::WinReferenceList;
    case core::CmdCopyImage:
    case core::CmdExportStructure:
    case core::CmdPublishStructure:
    case core::CmdSelectStructure: return holdsStructure(w);
    case core::CmdPrint: return core::IsWindowKind(kind);
    case core::CmdSave:
      // A single compound window is told 8 only to export its structure;
      // asked, it does not answer.
      return main && (list || (kind == core::WinSingleCompound &&
                               core::CommandReply == core::ReplyPerform));
    case core::CmdRun: return main;
    case core::CmdRotate:
      // isVisibleTo tells whether the box would show if the window itself were shown, so a hidden
      // window gives the same answer as a visible one.
      return w.PictureSingleComp->isVisibleTo(&w) || w.PellinDraw->isVisibleTo(&w);
    case core::CmdCombineLists:
      // Pair lists keep their members in columns instead of a hit bitmap and are not offered for
      // combining.
      return main && (kind == core::WinCompoundList || kind == core::WinPropertyList ||
                      kind == core::WinReferenceList);
    case core::CmdExtractSelected: return list && w.SelectedCount >= 1;
    // Each of the three extractions is refused on the list kind it would produce.
    case core::CmdExtractCompounds: return main && kind != core::WinCompoundList;
    case core::CmdExtractProperties: return main && kind != core::WinPropertyList;
    case core::CmdExtractReferences: return main && kind != core::WinReferenceList;
    case core::CmdRefresh:
    case core::CmdResizeHitLists:
    case core::CmdNameWindow: return core::IsWindowKind(kind);
    case core::CmdNewPropertyContext:
    case core::CmdContributeList:
    case core::CmdDatabaseClosing:
    case core::CmdShowsMainDatabase:
    case core::CmdGraphData: return main;
    case core::CmdEditRecord:
      // The editor must exist, and a row to edit: an empty page offers none.
      return main && static_cast<bool>(editorOf(kind)) && CurrentRecordOf(w) > 0;
    case core::CmdDelete: return main && DeleteApplies(w);
    // With 10 hits, this applies until all 10 are selected. On an empty list both counts are 0, so
    // neither selecting nor unselecting applies.
    case core::CmdSelectAll: return list && w.SelectedCount != w.HitTotal;
    case core::CmdUnselectAll: return list && w.SelectedCount != 0;
    case core::CmdModifyProperties:
      return main && kind == core::WinPropertyList && static_cast<bool>(core::PropRedefine) &&
             ModifyApplies(w);
    case core::CmdPublishCompound:
      return main && (kind == core::WinSingleCompound || kind == core::WinSingleProperty ||
                      kind == core::WinCompoundList || kind == core::WinPropertyList ||
                      kind == core::WinPairList);
    case core::CmdPublishProperty:
      return main && (kind == core::WinSingleProperty || kind == core::WinPropertyList);
    case core::CmdPublishReference:
      return main && (kind == core::WinSingleProperty || kind == core::WinSingleReference ||
                      kind == core::WinPropertyList || kind == core::WinReferenceList);
    default: return false;
  }
}

// --- Copy, print, save, export, rotate ---------------------------------------------------

QString WindowCopyText(Display& w) {
  using core::MarkupNewLine;
  using core::MarkupTab;
  QString t;
  switch (w.DisplayKind) {
    case core::WinSingleCompound: return singleCompoundText(w);
    case core::WinSingleProperty: return singlePropertyText(w);
    case core::WinSingleReference: return w.ReferenceText;
    case core::WinPropertyList:
      // Copies the rows of the page on display, not the whole list. Rows count from 1, and the
      // second limit keeps the index inside the row arrays.
      for (int r = 1; r <= w.RowsOnPage && r <= MaxRows; ++r) {
        const auto i = static_cast<size_t>(r);
        t += w.RowLabel[i] + MarkupTab + w.RowText2[i] + MarkupTab + w.RowInfo[i] + MarkupNewLine;
      }
      return t;
    case core::WinReferenceList:
      for (int r = 1; r <= w.RowsOnPage && r <= MaxRows; ++r) {
        const auto i = static_cast<size_t>(r);
        // The same two-line layout as the reference block of a single compound: label and first
        // part, then a tab and the second part.
        t += w.RefLabels[i] + MarkupTab + w.RefText1[i] + MarkupNewLine + MarkupTab +
             w.RefText2[i] + MarkupNewLine;
      }
      return t;
    default: return t;
  }
}

// The Edit menu's copies say so on the status line, as the copies by mouse do.
void CopyWindowText(Display& w) { mouse::Copied(COPYRTF(platform::toEngine(WindowCopyText(w)))); }

void CopyStructurePicture(Display& w) {
  // Target 0 sets the drawing in the window's own session, the one COPYWMF reads next, so this has
  // to come first.
  setCurrentDrawing(w, 0);
  mouse::Copied(COPYWMF(core::DrawingOptions, w.DisplaySession));
}

void ExportStructure(Display& w) {
  // The export works on the main session's current drawing.
  setCurrentDrawing(w, core::MainClient);
  // Takes no argument and relies on the drawing just set in the main session.
  core::SaveStructureFile();
}

// Does the first half of ExportStructure and leaves the structure as the main session's current
// drawing.
void SelectStructure(Display& w) { setCurrentDrawing(w, core::MainClient); }

// InitPrinter and ReleasePrinter form a pair around the job. The cases leave the switch with break
// instead of returning, so the printer is released after each of them; when InitPrinter fails
// there is nothing to release.
void PrintWindow(Display& w) {
  if (!core::InitPrinter()) {
    core::ShowMessage(QStringLiteral("Error accessing printer"));
    return;
  }
  switch (w.DisplayKind) {
    case core::WinSingleCompound: PrintCompounds(w, false); break;
    case core::WinCompoundList:
    case core::WinPairList: PrintCompounds(w, true); break;
    case core::WinSingleProperty: PrintSingleProperties(w); break;
    case core::WinPropertyList: PrintPropertyList(w); break;
    case core::WinSingleReference: PrintSingleReferences(w, 0); break;
    case core::WinReferenceList: PrintReferenceList(w); break;
    default: break;
  }
  core::ReleasePrinter();
}

// Writes either the pair columns or the hit bitmap, behind a header that ties the list to its
// kind, database and title.
void SaveWindowList(Display& w) {
  const core::DatabaseSlot& db = core::Slots[core::SlotMain];
  const SavedListHeader header{w.DisplayKind, db.Name, db.DatabaseId, w.ListTitle};
  SavedListBytes bytes;
  if (w.DisplayKind == core::WinPairList) {
    // Holds the count between 0 and MaxPairs before it is used as the number of pairs to write.
    const int32_t count = std::clamp<int32_t>(w.HitTotal, 0, core::MaxPairs);
    bytes = BuildSavedPairList(header, count, w.PairColumnCount, w.PairColumn1, w.PairColumn2,
                               w.PairColumn3);
  } else {
    // Takes the smaller of the real size and the capacity, so the span never reaches past w.Hits.
    // With 200 words in the vector and a capacity of 99, 100 words are written.
    const size_t words = std::min(w.Hits.size(), static_cast<size_t>(std::max(0, core::HitCapacity)) + 1);
    bytes = BuildSavedBitmapList(header, std::span<const uint16_t>(w.Hits.data(), words));
  }
  const QString path = SaveHitList(w.DisplayKind, bytes);
  // Without a path the window keeps the ListFile it had.
  if (path.isEmpty()) return;
  // ListFile stands for a file that matches the list as shown, so code that changes the list or
  // its title clears it again.
  w.ListFile = path;
  w.Form_Resize();
}

void RotateStructure(Display& w) {
  // The row is fixed before the dialog opens, so the result goes back to the row it was taken
  // from. The dialog receives and returns flip and angle through the shared core variables, which
  // must be filled before it and read after it.
  const size_t row = rowIndex(w);
  core::RotateFlipX = w.RowFlipX[row];
  core::RotateFlipY = w.RowFlipY[row];
  core::RotateAngle = w.RowAngle[row];
  editors::ShowRotateDialog();
  w.RowFlipX[row] = core::RotateFlipX;
  w.RowFlipY[row] = core::RotateFlipY;
  w.RowAngle[row] = core::RotateAngle;
  w.Form_Resize();
}

// --- Title, editor, selection ---------------------------------------------------------------

void NameWindow(Display& w) {
  // From here on Cancel and an emptied box are the same empty answer. With a title present either
  // leads to the question, and any reply but Yes keeps the title.
  const QString answer = askTitle(w.ListTitle).value_or(QString()).trimmed();
  if (answer.isEmpty() && !w.ListTitle.isEmpty() &&
      core::AskMessage(QStringLiteral("Delete current title: ") + w.ListTitle,
                       platform::MbYesNo + platform::MbIconExclamation + platform::MbDefaultButton2) !=
          platform::IdYes)
    return;
  const QString title = answer.left(MaxTitleLength);
  // The saved file carries the old title in its header, so a new title breaks the link to it.
  // Comparing after the cut means that characters beyond the limit do not count as a change.
  if (title != w.ListTitle) w.ListFile.clear();
  w.ListTitle = title;
  w.Form_Resize();
}

// The opener has no parameter and finds its record in the shared current number, which must
// therefore be set before open() runs. Without an editor or a record nothing is touched.
void EditCurrentRecord(Display& w) {
  const std::function<void()>& open = editorOf(w.DisplayKind);
  const int32_t record = CurrentRecordOf(w);
  if (!open || record < 1) return;
  switch (w.DisplayKind) {
    case core::WinSingleProperty:
    case core::WinPropertyList: core::CurrentPropertyId = record; break;
    case core::WinSingleReference:
    case core::WinReferenceList: core::CurrentReferenceId = record; break;
    default: core::CurrentCompoundId = record; break;
  }
  open();
}

// Property windows publish nothing, because their record number is neither a compound nor a
// reference. On an empty page the other kinds publish 0.
void PublishNewPropertyContext(Display& w) {
  switch (w.DisplayKind) {
    case core::WinSingleCompound:
    case core::WinCompoundList:
    case core::WinPairList: core::CurrentCompoundId = CurrentRecordOf(w); break;
    case core::WinSingleReference:
    case core::WinReferenceList: core::CurrentReferenceId = CurrentRecordOf(w); break;
    default: break;
  }
}

void PublishRecord(Display& w, int16_t code) {
  const int16_t kind = w.DisplayKind;
  switch (code) {
    case core::CmdPublishCompound:
      // The current record of a single property window is the property itself, so the compound it
      // shows is published instead. A property list leaves the value as it was, since its row
      // numbers are property numbers.
      if (kind == core::WinSingleProperty) core::CurrentCompoundId = w.ShownCompoundId;
      else if (kind != core::WinPropertyList) core::CurrentCompoundId = CurrentRecordOf(w);
      break;
    case core::CmdPublishProperty: core::CurrentPropertyId = CurrentRecordOf(w); break;
    case core::CmdPublishReference:
      // The same distinction as for the compound, here with the reference that the window shows.
      if (kind == core::WinSingleProperty) core::CurrentReferenceId = w.ShownReferenceId;
      else if (kind != core::WinPropertyList) core::CurrentReferenceId = CurrentRecordOf(w);
      break;
    default: break;
  }
}

// Passes on the structure's number, not a drawing, so the session in which that number is read has
// to go with it. The row's orientation is not part of the hand-over.
void PublishStructure(Display& w) {
  core::HandOver.Drawing = w.StructureNumber;
  core::HandOver.DrawingKind = w.StructureKind;
  core::HandOver.Session = w.DisplaySession;
}

void SelectAllHits(Display& w) {
  if (w.DisplayKind == core::WinPairList) {
    const auto last = static_cast<size_t>(std::max(0, w.HitTotal));
    // The pair list uses one entry for each pair, counted from 1, so 3 pairs need 4 entries.
    // Growing to at least one entry also keeps begin() + 1 valid when there are no pairs.
    if (w.Selection.size() <= last) w.Selection.resize(last + 1, 0);
    std::fill(w.Selection.begin() + 1, w.Selection.begin() + static_cast<std::ptrdiff_t>(last) + 1,
              uint16_t{0xFFFF});
  } else {
    // Selection and hits share one bitmap layout on these lists, so a copy selects exactly the
    // hits.
    w.Selection = w.Hits;
  }
  w.SelectedCount = w.HitTotal;
  w.FillPage(1);
}

void UnselectAllHits(Display& w) {
  // Zero means unselected in both layouts, so no distinction by kind is needed and the size stays.
  std::fill(w.Selection.begin(), w.Selection.end(), uint16_t{0});
  w.SelectedCount = 0;
  w.FillPage(1);
}

// --- Graph data ----------------------------------------------------------------------------

void AnswerGraphData(Display& w) {
  // XYDataRequest carries both the request and the answer. It is read before anything overwrites
  // it; -2 asks for the data to be prepared, and other values ask only for the number of rows.
  const bool prepare = core::XYDataRequest == -2;
  switch (w.DisplayKind) {
    case core::WinSingleCompound:
      if (!prepare) core::XYDataRequest = 0;
      break;
    case core::WinCompoundList:
    case core::WinPairList: {
      const int16_t rows = w.DisplayKind == core::WinPairList ? w.PairColumnCount : int16_t{1};
      if (prepare) {
        // Operation and reply mode are set first because the command sent below is carried out
        // under them.
        core::CombineOp = core::CombineCopy;
        core::CommandReply = core::ReplyPerform;
        core::SendCommand(&w, core::CmdContributeList);
        // The answer is stored after the contribution. A pair list with three columns answers 3
        // and passes true to ChoosePairRows; a compound list answers 1 and passes false.
        core::XYDataRequest = rows;
        ChoosePairRows(w.DisplayKind == core::WinPairList && w.PairColumnCount == 3);
      } else {
        core::XYDataRequest = rows;
      }
      break;
    }
    default: break;
  }
}

}  // namespace results
