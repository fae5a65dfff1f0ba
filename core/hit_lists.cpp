/*
 * Turns a finished search into a list window and keeps the table of windows by kind. ShowHitList
 * reports the count, gets a place from ReserveWindowSlot and calls OpenWindowInSlot, which creates
 * the window through the CreateDisplayWindow callback. The request travels in global cells, not in
 * arguments, so the kind, slot, file and title must all be set before OpenWindowInSlot runs.
 */
#include "core/hit_lists.h"

#include <QMdiSubWindow>

#include "core/database_slots.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "engine/engine.h"

namespace core {

int16_t NewWindowKind = 0;
int16_t NewWindowSlot = 0;
QString NewWindowFile;
QString NewWindowTitle;
int32_t CurrentCompoundId = 0;
int32_t CurrentPropertyId = 0;
int32_t CurrentReferenceId = 0;
int32_t PairCount = 0;
int16_t PairColumns = 2;
// One element more than MaxPairs, because the rows count from 1.
std::vector<int32_t> PairFirst(MaxPairs + 1, 0);
std::vector<int32_t> PairSecond(MaxPairs + 1, 0);
std::vector<int32_t> PairThird(MaxPairs + 1, 0);
int16_t CombineOp = CombineCopy;
int16_t PropertyHitsAsCompounds = 0;
const QString IncompleteTitle = QStringLiteral("(incomplete)");
const QString NothingFoundIncomplete = QStringLiteral("nothing found (incomplete)");
std::function<platform::Form*()> CreateDisplayWindow;

namespace {

std::array<WindowRegistry, 8>& registries() {
  static std::array<WindowRegistry, 8> r;
  return r;
}

// Maps the scattered kind numbers to places 1 to 7 of the registry array. An unknown kind gives 0,
// which IsWindowKind tests for and RegistryOf uses as the dummy entry.
int indexOf(int16_t kind) {
  switch (kind) {
    case WinSingleCompound: return 1;
    case WinSingleProperty: return 2;
    case WinSingleReference: return 3;
    case WinCompoundList: return 4;
    case WinPropertyList: return 5;
    case WinReferenceList: return 6;
    case WinPairList: return 7;
    default: return 0;
  }
}

QString countMessage(int16_t kind, int32_t count, const QString& title) {
  const bool one = count == 1;
  switch (kind) {
    case WinCompoundList:
      // The title decides the wording in any letter case: "Import check" reports possible problems
      // instead of plain finds.
      if (title.toUpper().contains(QLatin1String("IMPORT")))
        return one ? QStringLiteral("1 compound with possible problems found")
                   : QString::number(count) + QStringLiteral(" compounds with possible problems found");
      return one ? QStringLiteral("1 compound found") : QString::number(count) + QStringLiteral(" compounds found");
    case WinPropertyList:
      return one ? QStringLiteral("1 property found")
                 : QLatin1Char(' ') + QString::number(count) + QStringLiteral(" properties found");
    case WinReferenceList:
      return one ? QStringLiteral("1 reference found") : QString::number(count) + QStringLiteral(" references found");
    default:
      return one ? QStringLiteral("1 pair found")
                 : QLatin1Char(' ') + QString::number(count) + QStringLiteral(" pairs found");
  }
}

}  // namespace

bool IsWindowKind(int16_t kind) { return indexOf(kind) != 0; }
bool IsListKind(int16_t kind) { return kind == WinCompoundList || kind == WinPropertyList ||
                                       kind == WinReferenceList || kind == WinPairList; }

WindowRegistry& RegistryOf(int16_t kind) { return registries()[static_cast<size_t>(indexOf(kind))]; }

int16_t ReserveWindowSlot(int16_t kind) {
  if (!IsWindowKind(kind)) return 0;
  WindowRegistry& r = RegistryOf(kind);
  // Takes the first slot not marked as kept, even if a window is still open there;
  // OpenWindowInSlot then unloads that window. The user is asked only when all five are kept.
  for (int16_t slot = 1; slot <= 5; ++slot)
    if (r.Kept[static_cast<size_t>(slot)] == 0) return slot;

  QString title, info;
  if (IsListKind(kind)) {
    r.Titles[0] = QStringLiteral("New list from searching");
    title = QStringLiteral("Reduce number of active lists");
    info = QStringLiteral("Too many lists are active. Please, remove one from the following list.");
  } else {
    r.Titles[0] = QStringLiteral("New window");
    title = QStringLiteral("Reduce number of active windows");
    const char* what = kind == WinSingleCompound ? "Single Compound"
                       : kind == WinSingleProperty ? "Single Property" : "Single Reference";
    info = QStringLiteral("Too many '%1' windows are active. Please, remove one from the following list.")
               .arg(QLatin1String(what));
  }
  QStringList offered;
  for (size_t i = 0; i <= 5; ++i) offered << r.Titles[i];
  // Entry 1 of the list is the new window itself, so subtracting one turns a choice into a slot:
  // entry 4 gives slot 3, entry 1 gives 0 and a cancelled dialog gives -1.
  return static_cast<int16_t>(ChooseOptionFromList(title, info, offered) - 1);
}

platform::Form* OpenWindowInSlot() {
  WindowRegistry& r = RegistryOf(NewWindowKind);
  const size_t slot = static_cast<size_t>(NewWindowSlot);
  // Slot 6 is accepted although ReserveWindowSlot does not hand it out, so a caller has to set it
  // in NewWindowSlot itself.
  if (slot < 1 || slot > 6 || !CreateDisplayWindow) return nullptr;
  // The registry holds QPointers, so a window already destroyed reads as null and is skipped.
  if (platform::Form* old = r.Windows[slot]) old->Unload();
  platform::Form* w = CreateDisplayWindow();
  if (!w) return nullptr;
  r.Windows[slot] = w;
  w->Show();
  return w;
}

void ShowHitList(int16_t kind, const QString& file, const QString& title) {
  // Pairs are counted apart from the bitmap; copying their count lets the tests below serve every
  // kind.
  if (kind == WinPairList) HitCount = PairCount;
  if (HitCount > 0) {
    int16_t shown = 0;
    switch (kind) {
      case WinCompoundList:
      case WinReferenceList:
      case WinPairList: shown = kind; break;
      case WinPropertyList:
        if (PropertyHitsAsCompounds) {
          // The property hits are copied first because HitBitmap is also the target: it is emptied
          // before the extraction fills it with compounds.
          const ::HitBitmap properties = HitBitmap;
          std::fill(HitBitmap.begin(), HitBitmap.end(), 0);
          EXTRACTCOMPFROMPROP(HitCount, HitBitmap, properties, MainClient);
          shown = WinCompoundList;
        } else {
          shown = WinPropertyList;
        }
        break;
      default:
        ShowMessage(QStringLiteral("Error: no list loaded"));
        return;
    }
    NewWindowKind = shown;
  }
  // A test of its own rather than an else, so that it also covers a HitCount brought to zero by
  // the extraction above.
  if (HitCount <= 0) {
    ShowMessage(QStringLiteral("nothing found"));
    return;
  }
  ShowMessage(countMessage(NewWindowKind, NewWindowKind == WinPairList ? PairCount : HitCount, title));
  NewWindowSlot = ReserveWindowSlot(NewWindowKind);
  // Both 0 and -1 end here: the count has been reported, but no window opens and the file and
  // title cells keep their old values.
  if (NewWindowSlot <= 0) return;
  NewWindowFile = NewWindowKind == WinPairList ? QString() : file;
  // A pair list keeps only a title that marks it incomplete.
  NewWindowTitle = NewWindowKind == WinPairList && title != IncompleteTitle ? QString() : title;
  OpenWindowInSlot();
}

void ResetHitLists() {
  // Fresh registries only forget the windows; none is unloaded here.
  for (auto& r : registries()) r = WindowRegistry{};
  NewWindowKind = NewWindowSlot = 0;
  NewWindowFile.clear();
  NewWindowTitle.clear();
  CurrentCompoundId = CurrentPropertyId = CurrentReferenceId = 0;
  PairCount = 0;
  PairColumns = 2;
  std::fill(PairFirst.begin(), PairFirst.end(), 0);
  std::fill(PairSecond.begin(), PairSecond.end(), 0);
  std::fill(PairThird.begin(), PairThird.end(), 0);
  CombineOp = CombineCopy;
  PropertyHitsAsCompounds = 0;
  // From here on OpenWindowInSlot returns null until a callback is set again.
  CreateDisplayWindow = nullptr;
}

}  // namespace core
