// Codes 35 and 39 of the data display window: delete the current record
// (from the database at the highest access level, or only from the list),
// and one action for every property of a property list.  The main
// database's level is tested when the command is asked for and again when
// it is carried out; the engine refuses below that level as well, and every
// refusal is shown.
#include "results/delete_modify.h"

#include <QRegularExpression>
#include <cmath>
#include <vector>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/screen.h"
#include "platform/text_codec.h"
#include "results/display.h"
#include "results/display_jobs.h"
#include "results/extraction.h"
#include "results/paging.h"

namespace results {
namespace {

// Yes and No with the exclamation icon; every question here deletes or
// changes stored records, so No is the default and Enter keeps them.
constexpr int16_t StyleYesNoWarning =
    platform::MbYesNo + platform::MbIconExclamation + platform::MbDefaultButton2;

// Reads the slot at each call and keeps no copy, so a level that changed while a question was open
// is noticed by the next test.
bool masterLevel() { return core::Slots[core::SlotMain].SlotLevel == core::LevelMaster; }

QString missingMasterRights() {
  return QStringLiteral("Missing access rights") + core::CrLf +
         QStringLiteral("Master rights are required");
}

enum RecordKind { RecordCompound, RecordProperty, RecordReference, RecordNone };

// A single window and the list of the same records map to one kind, and the members of a pair list
// are compounds. Kinds without a record give RecordNone, which the callers treat as nothing to
// delete.
RecordKind recordKindOf(int16_t windowKind) {
  switch (windowKind) {
    case core::WinSingleCompound:
    case core::WinCompoundList:
    case core::WinPairList: return RecordCompound;
    case core::WinSingleProperty:
    case core::WinPropertyList: return RecordProperty;
    case core::WinSingleReference:
    case core::WinReferenceList: return RecordReference;
    default: return RecordNone;
  }
}

// "compound #12", the property text of the row as plain text, "reference #3".
QString describeRecord(const Display& w, int32_t record) {
  switch (recordKindOf(w.DisplayKind)) {
    case RecordCompound: return QStringLiteral("compound #%1").arg(record);
    case RecordReference: return QStringLiteral("reference #%1").arg(record);
    case RecordProperty: {
      std::string plain;
      // The row text is in the engine's markup, which a message box would show literally.
      // CurrentRow must be a valid row here; the caller makes sure by getting a record from
      // CurrentRecordOf first.
      CONVERTTOASCII(platform::toEngine(w.RowInfo[static_cast<size_t>(w.CurrentRow)]), plain);
      QString text = platform::fromEngine(plain).trimmed();
      const qsizetype tab = text.indexOf(QLatin1Char('\t'));
      // Only the first tab becomes a colon, so a name, a tab and a value read as name:value.
      if (tab >= 0) text.replace(tab, 1, QLatin1Char(':'));
      return text;
    }
    default: return QString();
  }
}

// Deletes the record from the database, with its properties after the
// question when it is a compound or a reference.  False when nothing was
// deleted (a No, or a refusal, which is shown).
bool deleteFromDatabase(Display& w, int32_t record) {
  if (!masterLevel()) {
    core::ShowMessage(missingMasterRights());
    return false;
  }
  const RecordKind kind = recordKindOf(w.DisplayKind);
  const int32_t session = w.DisplaySession;
  // Only compounds and references have properties that go with them, so a single property skips
  // the search and its question.
  if (kind == RecordCompound || kind == RecordReference) {
    // The search fills the shared hit bitmap and count, so the hits of an earlier search are lost
    // here. Both are cleared first to keep old hits out of the number shown in the question.
    ClearHitBitmap();
    core::HitCount = 0;
    std::string report;
    const int32_t found =
        SEARCHPROPBYID(core::HitCount, core::HitBitmap, kind == RecordCompound ? record : 0,
                       kind == RecordReference ? record : 0, "", 0, report, session);
    if (found < 0) {
      core::ShowMessage(EngineReason(session));
      return false;
    }
    // A record without properties is deleted without this second question. A No leaves the
    // function before anything has been deleted.
    if (core::HitCount >= 1) {
      const QString question =
          (kind == RecordCompound ? QStringLiteral("Compound has ") : QStringLiteral("Reference has ")) +
          QString::number(core::HitCount) + QStringLiteral(" property entries") + core::CrLf +
          QStringLiteral("These entries will also be deleted") + core::CrLf +
          QStringLiteral("Continue");
      if (core::AskMessage(question, StyleYesNoWarning) != platform::IdYes) return false;
    }
  }
  // One call: the engine deletes a compound's or a reference's properties
  // in the same transaction.
  int32_t result = ErrBadArgument;
  // The result starts as an error, so a kind without a case here ends as a refusal and not as a
  // success.
  switch (kind) {
    case RecordCompound: result = DELETECOMPOUND(record, session); break;
    case RecordProperty: result = DELETEPROPERTY(record, session); break;
    case RecordReference: result = DELETEREFERENCE(record, session); break;
    default: break;
  }
  if (result < 0) {
    core::ShowMessage(EngineReason(session));
    return false;
  }
  platform::WaitCursor wait;
  // The counts are refreshed only after a successful deletion, and the wait cursor lasts until the
  // function returns.
  core::RefreshDatabaseCounts(&w);
  return true;
}

// The record leaves the window's list: on the pair list its member becomes
// 0, on the other lists its bit (and its selection) is cleared.
void dropFromList(Display& w, int32_t record) {
  // A single window has no list to shorten.
  if (w.IsSingle) return;
  // A file saved earlier still contains the record, so it no longer stands for this list.
  w.ListFile.clear();
  if (w.DisplayKind == core::WinPairList) {
    // On the pair list the page is the pair's number and the row picks the column: page 5, row 2
    // sets PairColumn2[5] to 0. The pair keeps its place and HitTotal stays, because the other
    // members remain.
    const auto pair = static_cast<size_t>(w.CurrentPage);
    std::vector<int32_t>* column = w.CurrentRow == 1   ? &w.PairColumn1
                                   : w.CurrentRow == 2 ? &w.PairColumn2
                                   : w.CurrentRow == 3 && w.PairColumnCount == 3 ? &w.PairColumn3
                                                                                  : nullptr;
    if (column && pair < column->size()) (*column)[pair] = 0;
    return;
  }
  const auto n = static_cast<size_t>(record);
  // Each count is lowered only if its bit was set, which keeps HitTotal and SelectedCount equal to
  // the bits in their bitmaps.
  if (bitIsSet(w.Hits, n)) {
    setBit(w.Hits, n, false);
    --w.HitTotal;
  }
  if (bitIsSet(w.Selection, n)) {
    setBit(w.Selection, n, false);
    --w.SelectedCount;
  }
}

// A refusal that every further property would meet as well: the level, the
// session, the database, a busy engine, a failing file.
bool stopsTheAction(int32_t result) {
  // The four results named here concern one property alone, so the loop may go on to the next.
  // Meant for negative results only; any other refusal ends the action.
  return result != ErrBadArgument && result != ErrNotFound && result != ErrFormat &&
         result != ErrTooLarge;
}

// Carries the plan out on every property of the list, in ascending number.
ModifyOutcome applyToProperties(Display& w, const ModifyPlan& plan) {
  // The numbers are copied out of the bitmap first, since the loop clears bits in w.Hits as it
  // deletes.
  std::vector<int32_t> properties = RecordsFromRank(w.Hits, 1, COUNTBITS(w.Hits));
  // Bit 0 is no record, so a number below 1 is dropped before it reaches the engine.
  std::erase_if(properties, [](int32_t n) { return n < 1; });
  ModifyOutcome out;
  const int32_t session = w.DisplaySession;
  for (size_t i = 0; i < properties.size(); ++i) {
    const int32_t p = properties[i];
    const int32_t result =
        plan.action == core::RedefineDelete
            ? DELETEPROPERTY(p, session)
            : REDEFINEPROPERTY(p, plan.compound, plan.reference, plan.oldText, plan.newText,
                               plan.mode, session);
    if (result >= 0) {
      if (plan.action == core::RedefineDelete) {
        // Only the bits are cleared inside the loop; the two totals are counted anew once it has
        // ended.
        setBit(w.Hits, static_cast<size_t>(p), false);
        setBit(w.Selection, static_cast<size_t>(p), false);
      }
      // A text replacement that returns 0 did not fail but changed nothing, so it is not counted.
      // Deleting and moving count with any result from 0 up.
      if (plan.action != core::RedefineReplaceText || result > 0) ++out.changed;
      continue;
    }
    // Keeps the first reason, so later refusals do not replace it in the summary.
    if (out.reason.isEmpty()) out.reason = EngineReason(session);
    if (stopsTheAction(result)) break;
  }
  // Covers refused properties, those without the text and those not reached after a stop. If the
  // fourth of 10 deletions stops the action, 3 are changed and 7 are left.
  out.left = static_cast<int32_t>(properties.size()) - out.changed;
  // Moving or replacing text keeps the same properties in the list, so only deletions affect the
  // totals and the saved file.
  if (plan.action == core::RedefineDelete && out.changed > 0) {
    w.HitTotal = COUNTBITS(w.Hits);
    w.SelectedCount = COUNTBITS(w.Selection);
    w.ListFile.clear();
  }
  return out;
}

QString propertyCount(int32_t n) {
  return n == 1 ? QStringLiteral("1 property") : QStringLiteral("%1 properties").arg(n);
}

}  // namespace

// --- Rules ---------------------------------------------------------------------------

int32_t CurrentRecordOf(const Display& w) {
  // In a single window the page is the record number, valid from 1 to the database's record count.
  // A result of 0 means no current record.
  if (w.IsSingle)
    return w.CurrentPage >= 1 && w.CurrentPage <= w.DatabaseRecordCount ? w.CurrentPage : 0;
  // On a list the row must lie on the filled part of the page and inside the row arrays, so an
  // empty page gives 0.
  if (w.RowsOnPage < 1 || w.CurrentRow < 1 || w.CurrentRow > w.RowsOnPage ||
      w.CurrentRow > MaxRows)
    return 0;
  // The rows of a pair list are the members of one pair. With two columns, row 3 gives 0 even if
  // the other limits allow it.
  if (w.DisplayKind == core::WinPairList &&
      (w.CurrentPage < 1 || w.CurrentPage > w.HitTotal || w.CurrentRow > w.PairColumnCount))
    return 0;
  // A stored number below 0 is also reported as no record.
  return std::max(0, w.RowIds[static_cast<size_t>(w.CurrentRow)]);
}

// Reads the number at the start of the text and ignores what follows: "#12 abc" gives 12, while "#
// 12" gives nothing because the number must come directly after the sign.
std::optional<int32_t> TypedRecordNumber(const QString& text, int32_t count) {
  QString t = text.trimmed();
  if (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
  static const QRegularExpression leading(
      QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
  const QRegularExpressionMatch m = leading.match(t);
  if (!m.hasMatch()) return std::nullopt;
  // Decimals and exponents are accepted, so "1e2" means 100. In the default rounding mode halves
  // go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double n = std::nearbyint(m.captured(0).toDouble());
  // The range is tested on the double, before the cast, so a number too large for int32_t is
  // turned away instead of overflowing. Written as a negation, the test also rejects NaN.
  if (!(n >= 1 && n <= count)) return std::nullopt;
  return static_cast<int32_t>(n);
}

// Turns the dialog's answer into a complete plan without touching any record. A cancelled and an
// incomplete answer both give nothing, so a caller that must tell them apart has to test for
// cancelling first.
std::optional<ModifyPlan> PlanModify(const core::PropRedefineAnswer& answer, int32_t compounds,
                                     int32_t references) {
  if (answer.Action < 0 || answer.CheckCancel) return std::nullopt;
  // The entry's text names the action; the index stands in for an
  // unknown text.
  static const char* const names[4] = {"delete", "move to compound", "move to reference",
                                       "replace text"};
  ModifyPlan plan;
  plan.action = answer.Action;
  // The position in names becomes the action code, so the order of the array must match the
  // Redefine constants. A known text wins over the index.
  for (int16_t i = 0; i < 4; ++i)
    if (answer.ActionText == QLatin1String(names[i])) plan.action = i;
  switch (plan.action) {
    case core::RedefineDelete:
      plan.question = QStringLiteral("Delete records from database");
      return plan;
    case core::RedefineMoveToCompound: {
      // A chosen number above 0 takes precedence over the typed text. If it exceeds the count
      // there is no plan, and the typed text is not tried: target 900 among 500 compounds fails
      // even with "12" typed.
      const std::optional<int32_t> n =
          answer.TargetCompound > 0
              ? (answer.TargetCompound <= compounds ? std::optional<int32_t>(answer.TargetCompound)
                                                    : std::nullopt)
              : TypedRecordNumber(answer.TextComp, compounds);
      if (!n) return std::nullopt;
      plan.compound = *n;
      plan.question = QStringLiteral("Move records to compound #%1").arg(*n);
      return plan;
    }
    case core::RedefineMoveToReference: {
      // The same precedence as for compounds, checked against the number of references.
      const std::optional<int32_t> n =
          answer.TargetReference > 0
              ? (answer.TargetReference <= references ? std::optional<int32_t>(answer.TargetReference)
                                                      : std::nullopt)
              : TypedRecordNumber(answer.TextRef, references);
      if (!n) return std::nullopt;
      plan.reference = *n;
      plan.question = QStringLiteral("Move records to reference #%1").arg(*n);
      return plan;
    }
    case core::RedefineReplaceText:
      // Both texts are required, so a text cannot be removed by replacing it with nothing. Equal
      // texts are refused because they would change no record.
      if (answer.Text1.isEmpty() || answer.Text2.isEmpty() || answer.Text1 == answer.Text2)
        return std::nullopt;
      // The plan holds the texts in the engine's encoding, converted once for the whole list,
      // while the question shows them as typed.
      plan.oldText = platform::toEngine(answer.Text1);
      plan.newText = platform::toEngine(answer.Text2);
      plan.mode = answer.Check1 ? 2 : 1;
      plan.question = QStringLiteral("Replace '") + answer.Text1 + QStringLiteral("' with '") +
                      answer.Text2 + QStringLiteral("' in text and text/value fields");
      return plan;
    default: return std::nullopt;
  }
}

// One property deleted and two left gives "1 property deleted, 2 left unchanged". The engine's
// reason, if there is one, follows on a line of its own.
QString ModifySummary(int16_t action, const ModifyOutcome& outcome) {
  QString text = propertyCount(outcome.changed) +
                 (action == core::RedefineDelete ? QStringLiteral(" deleted")
                                                 : QStringLiteral(" changed"));
  if (outcome.left > 0) text += QStringLiteral(", %1 left unchanged").arg(outcome.left);
  if (!outcome.reason.isEmpty()) text += core::CrLf + outcome.reason;
  return text;
}

// --- Query answers -------------------------------------------------------------------

bool DeleteApplies(const Display& w) {
  if (w.SourceSlot != core::SlotMain || recordKindOf(w.DisplayKind) == RecordNone) return false;
  // A list window may always offer the command, because without master level the record can still
  // leave the list. A single window can delete only from the database and so needs that level.
  return !w.IsSingle || masterLevel();
}

bool ModifyApplies(const Display& w) {
  return w.DisplayKind == core::WinPropertyList && w.SourceSlot == core::SlotMain &&
         masterLevel() && static_cast<bool>(core::PropRedefine);
}

// --- Code 35 -------------------------------------------------------------------------

void DeleteCurrentRecord(Display& w) {
  // Repeats the conditions of DeleteApplies, but a single window without master level gets a
  // message instead of silence.
  if (w.SourceSlot != core::SlotMain || recordKindOf(w.DisplayKind) == RecordNone) return;
  const bool master = masterLevel();
  if (w.IsSingle && !master) {
    core::ShowMessage(missingMasterRights());
    return;
  }
  const int32_t record = CurrentRecordOf(w);
  if (record <= 0) return;

  bool fromDatabase = false;
  // There are three ways on: a single window asks about the database, a list at master level
  // offers both targets, and a list below that level drops the record without a question.
  if (w.IsSingle) {
    if (core::AskMessage(QStringLiteral("Delete record from database"), StyleYesNoWarning) !=
        platform::IdYes)
      return;
    fromDatabase = true;
  } else if (master) {
    const int16_t choice = core::ChooseOption(
        QStringLiteral("Delete"),
        QStringLiteral("Deleting entry: ") + core::CrLf + describeRecord(w, record),
        {QStringLiteral("Remove from List"), QStringLiteral("Delete from Database")});
    // 0 means the choice was cancelled, 1 is the list and 2 the database, in the order of the
    // options above.
    if (choice == 0) return;
    fromDatabase = choice == 2;
  }
  // The database comes first, so a No or a refusal leaves the list unchanged as well.
  if (fromDatabase && !deleteFromDatabase(w, record)) return;
  dropFromList(w, record);
  // Sent last, when the list and the database are both up to date for the windows that receive it.
  core::SendCommand(&w, core::CmdRefresh);
}

// --- Code 39 -------------------------------------------------------------------------

void ModifyProperties(Display& w) {
  if (w.DisplayKind != core::WinPropertyList || w.SourceSlot != core::SlotMain ||
      !core::PropRedefine)
    return;
  if (!masterLevel()) {
    core::ShowMessage(missingMasterRights());
    return;
  }
  const core::PropRedefineAnswer answer = core::PropRedefine(w.WindowCaption);
  // Cancelling ends quietly. It has to be tested before PlanModify, whose empty result is then
  // left to mean incomplete input and leads to the message below.
  if (answer.Action < 0 || answer.CheckCancel) return;
  const core::DatabaseSlot& main = core::Slots[core::SlotMain];
  // The counts are taken after the dialog has closed, so the numbers entered are checked against
  // the current size of the database.
  const std::optional<ModifyPlan> plan =
      PlanModify(answer, main.CompoundCount, main.ReferenceCount);
  if (!plan) {
    core::ShowMessage(QStringLiteral("Missing data"));
    return;
  }
  if (core::AskMessage(plan->question + QStringLiteral("?") + core::CrLf +
                           QStringLiteral("(no undo function available)"),
                       StyleYesNoWarning) != platform::IdYes)
    return;
  // The dialog and the question may have been open for a long time, so the level is tested again
  // just before the first change.
  if (!masterLevel()) {
    core::ShowMessage(missingMasterRights());
    return;
  }
  ModifyOutcome outcome;
  {
    // The block ends the wait cursor before the summary waits for the user.
    platform::WaitCursor wait;
    outcome = applyToProperties(w, *plan);
    if (outcome.changed > 0) core::RefreshDatabaseCounts(&w);
    // The page is filled again unless the deletion emptied the list, in which case the window
    // closes below.
    if (plan->action != core::RedefineDelete || w.HitTotal > 0) w.FillPage(1);
  }
  core::ShowMessage(ModifySummary(plan->action, outcome));
  // Stays the last statement, so nothing uses the window once it has been unloaded.
  if (plan->action == core::RedefineDelete && w.HitTotal <= 0) w.Unload();
}

}  // namespace results
