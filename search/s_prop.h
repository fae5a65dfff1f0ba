// The property search window: the user picks a property definition (or
// "any text" / "any value"), a search mode of that definition's data type
// and, for most modes, a query; Start runs one engine search and shows the
// hits as a list of properties, or as the list of their compounds.  Typed
// queries are kept as a history; the compound-list choice is remembered in
// the settings file.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/engine_types.h"
#include "search/search_frame.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;

namespace search {

// The selectors of the two entries before the definitions.
inline constexpr int16_t EntryAnyText = -1;
inline constexpr int16_t EntryAnyValue = -2;

// One entry of the property list after the two "any" entries.
struct PropertyListEntry {
  QString name;           // the definition's full name
  int16_t dataType = 0;
  int16_t position = 0;   // 0-based place in the definition table
  int16_t id = 0;
};

// The definitions the list offers, in list order: those of
// core::UsedDefinitions, each with its data type and Id.
std::vector<PropertyListEntry> PropertyListEntries(const std::vector<PropertyDefinition>& table);

// The modes offered for an entry's data type (-1 and -2 for the "any"
// entries), in list order, and the one selected at first.
struct ModeChoice {
  std::vector<int32_t> modes;
  int32_t selected = 0;
};
ModeChoice ModesForDataType(int16_t dataType);
QString ModeCaption(int32_t mode);
QString ModeHint(int32_t mode);

class S_Prop : public SearchFrame {
  Q_OBJECT

 public:
  explicit S_Prop(QWidget* parent = nullptr);
  ~S_Prop() override;

  QLabel* Label1 = nullptr;          // "&Property:"
  QLabel* Label2 = nullptr;          // "Search &Mode:"
  QLabel* Label3 = nullptr;          // "Info on Property:"
  QLabel* Label4 = nullptr;          // "Info on Search Mode:"
  QLabel* LabelPropInfo = nullptr;
  QLabel* LabelModeInfo = nullptr;
  QListWidget* ListProperties = nullptr;
  QListWidget* ListMode = nullptr;
  QCheckBox* chk_NoPropList = nullptr;   // "Show as &Compound List"
  QLabel* LabelQuery = nullptr;          // "&Query:"
  QComboBox* ComboQuery = nullptr;
  QFrame* Line1 = nullptr;

  // The window's copy of the definition table and, per list entry, the
  // selector passed to the engine.
  std::vector<PropertyDefinition> Definitions;
  std::vector<int16_t> DefinitionOfEntry;

  // The engine's answer to the last search, and its reason on failure.
  int32_t SearchResult = 0;
  QString SearchMessage;

  // The selected entry's selector and mode (0 when none).
  int16_t SelectedSelector() const;
  int32_t SelectedMode() const;
  // Selects the entry with that selector, or the mode; false when not listed.
  bool SelectSelector(int16_t selector);
  bool SelectMode(int32_t mode);

  void FillPropertyList();
  void ListProperties_Click();
  void ListMode_Click();
  void CommandStart_Click();

 protected:
  void Form_Load() override;
  void MakeEngineSearch() override;
  bool HoldsRecords() const override;
  void RefreshFromDatabase() override;
  void ApplyScreenFont() override;
};

// The Search menu's "&Properties": the one property search window, created
// when needed, restored and focused.  Null when it closed at once.
S_Prop* ShowPropertySearch();

}  // namespace search
