// Hit lists and the registry of data display windows: five slots per kind
// (and a sixth for single windows on the template database), the choice of
// a slot for a new window, and the hand-over of the current hit list to a
// new list window.
#pragma once

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/form.h"

namespace core {

enum WindowKind : int16_t {
  WinSingleCompound = 1,
  WinSingleProperty = 2,
  WinSingleReference = 3,
  WinCompoundList = 11,
  WinPropertyList = 12,
  WinReferenceList = 13,
  WinPairList = 21,
};

bool IsWindowKind(int16_t kind);
bool IsListKind(int16_t kind);

struct WindowRegistry {
  std::array<QPointer<platform::Form>, 7> Windows;   // slots 1..6
  std::array<int16_t, 7> Kept{};                     // -1 kept, 0 not; slots 0..6
  std::array<QString, 7> Titles;                     // slot 0: first choice of the dialog
  std::array<int16_t, 7> PairWindowColumns{};        // kind 21 only
};

// The registry of a kind; kinds outside the table share a dummy registry.
WindowRegistry& RegistryOf(int16_t kind);

// Cells a new data display window reads when it loads.
extern int16_t NewWindowKind;
extern int16_t NewWindowSlot;
extern QString NewWindowFile;
extern QString NewWindowTitle;
extern int32_t CurrentCompoundId;
extern int32_t CurrentPropertyId;
extern int32_t CurrentReferenceId;

// The shared pair list: rows 1..PairCount of two or three compounds.
inline constexpr int32_t MaxPairs = 20000;
extern int32_t PairCount;
extern int16_t PairColumns;                  // 2 or 3
extern std::vector<int32_t> PairFirst;       // index 0..MaxPairs
extern std::vector<int32_t> PairSecond;
extern std::vector<int32_t> PairThird;

// How code 50 merges a list window's hits into HitBitmap; whoever sends
// 50 sets CombineOp just before.
enum CombineOperation : int16_t {
  CombineCopy = 0,
  CombineIntersect = 1,
  CombineAddAll = 2,
  CombineSubtract = 3,
};
extern int16_t CombineOp;

// Show the next property hit list as the list of its compounds.
extern int16_t PropertyHitsAsCompounds;

// A search or extraction the user stopped: the list's title, or what is
// reported when it found nothing.
extern const QString IncompleteTitle;         // "(incomplete)"
extern const QString NothingFoundIncomplete;  // "nothing found (incomplete)"

// 1..5: the slot to use; 0: the user kept the old windows; -1: cancelled.
int16_t ReserveWindowSlot(int16_t kind);

// Reports the hits of HitBitmap/HitCount (or the pair list for 21) and
// opens a list window of the kind for them.
void ShowHitList(int16_t kind, const QString& file, const QString& title);

// Unloads the window in the slot of NewWindowKind's registry and opens a
// new data display window there (the cells above are set by the caller).
platform::Form* OpenWindowInSlot();

// The data display window class registers how it is created.
extern std::function<platform::Form*()> CreateDisplayWindow;

void ResetHitLists();   // tests

}  // namespace core
