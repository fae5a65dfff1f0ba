// The rules of the property editor that need no window: the group box and
// the field list built from the definition table, the insertion of a field
// line, the quick-pick menus, the check and order of the lines on saving,
// and the editor lines of a property read back in its edit form.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/engine_types.h"

namespace editors {

inline constexpr int MaxPropertyText = 20000;
inline constexpr int16_t PresetGroupId = 1100;

// The trailing-blank-free text of a definition's Name and the part after
// its first "." (the whole name when it has none).
QString DefinitionName(const PropertyDefinition& d);
QString ShortDefinitionName(const PropertyDefinition& d);

struct GroupEntry {
  QString text;    // the name, with "  (used)" for a group in use
  int index = 0;   // the definition's position in the table
};
// The group box: visible top-level definitions other than free records,
// COMMENT, COLOR and UPDATE; first the groups in use, then the others.
std::vector<GroupEntry> GroupEntries(const std::vector<PropertyDefinition>& defs);

struct GroupFields {
  QStringList fields;          // short names, then COMMENT and COLOR
  int16_t binaryKind = 0;      // BinaryKind of the group's binary field
  QString binaryName;          // its short name
  QString binaryCaption;       // "name (Structure)" ...
};
GroupFields FieldsOfGroup(const std::vector<PropertyDefinition>& defs, int groupIndex);

// The binary kind of a data type and the caption suffix of a kind.
int16_t BinaryKindOfDataType(int16_t dataType);
QString BinaryKindSuffix(int16_t kind);

struct TextEdit {
  QString text;
  int caret = 0;   // character position, counted from 0
};
// The field name a list entry stands for: up to and including its first
// blank, or the entry and a blank.
QString FieldLineName(const QString& entry);
// Clicking a field: moves the caret into its line, replaces the line's value
// by quick (when given) or appends the line.  Nothing for an empty name or a
// text of MaxPropertyText characters or more.
std::optional<TextEdit> InsertField(const QString& text, const QString& name, const QString& quick);
// The quick-pick menu of a field name (as FieldLineName gives it), in the
// form PopupChoice takes; empty for a field without one.
QStringList QuickPickItems(const QString& name);

extern const QStringList ColourNames;

struct SaveInput {
  QString text;                 // the text box
  QStringList fields;           // the field list
  bool container = false;       // the group is a container
  QString groupName;
  int16_t groupBinaryKind = 0;
  int32_t binaryValue = 0;      // the value sent for the binary field
  QString binaryFieldName;
};
struct SavePlan {
  enum Outcome { Nothing, Stop, Send } outcome = Nothing;
  QString message;       // Stop: what to show
  QString editorText;    // Send: the text box, rewritten
  QString storedText;    // Send: the stored form
  int16_t storedKind = 0;
};
// Steps 2 to 8 of a save: the checks, the sort and both texts.
SavePlan PlanSave(const SaveInput& in);

struct LoadedText {
  int firstDefinition = -1;   // the definition index of the first entry
  QString lines;              // the editor lines, each ended by CR LF
};
// The editor lines of a property's edit form (engine text, Latin-1 as a
// QString of the same characters).
LoadedText EditorLines(const QString& engineText, const std::vector<PropertyDefinition>& defs);

// The group box entry a loaded property selects: the first whose
// definition's Id is the entry definition's parent, or whose index is the
// entry definition's; -1 when none.
int GroupEntryFor(const std::vector<GroupEntry>& entries,
                  const std::vector<PropertyDefinition>& defs, int definitionIndex);

}  // namespace editors
