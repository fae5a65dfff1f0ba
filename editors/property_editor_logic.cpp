/*
 * Turns property definitions and field text into what the editor offers and what a save stores,
 * without touching the window. Group entries carry positions in the definition list, so entries
 * and definitions must come from the same load. InsertField builds the text line by line, PlanSave
 * checks and orders it for storing, and EditorLines goes the other way, from stored text to lines.
 * The first definition EditorLines meets leads through GroupEntryFor back to the entry of the
 * group box. No state is kept between calls.
 */
#include "editors/property_editor_logic.h"

#include <algorithm>
#include <utility>

#include "core/shared_state.h"
#include "core/text_helpers.h"

namespace editors {
namespace {

// GroupEntries offers none of these three as a group; FieldsOfGroup adds the comment and the
// colour to the end of a group's fields.
constexpr int16_t ColorId = 14, UpdateId = 16, CommentId = 22;
constexpr int16_t ContainerType = 1;
// Ends the entry of a binary field. PlanSave writes it into the stored text but keeps such lines
// out of the editor's text, and EditorLines skips them.
const QChar BinaryMark(0x02);

bool Hidden(const PropertyDefinition& d) { return (d.Flags & DefinitionHidden) != 0; }

bool IsComment(const QString& line) {
  return line.left(7).toUpper() == QLatin1String("COMMENT");
}
bool IsColour(const QString& line) { return line.left(5).toUpper() == QLatin1String("COLOR"); }

}  // namespace

// PlanSave compares these without regard to case. "Dark" is missing because it is cut off before
// the comparison.
const QStringList ColourNames = {
    QStringLiteral("black"), QStringLiteral("blue"),    QStringLiteral("green"),
    QStringLiteral("cyan"),  QStringLiteral("red"),     QStringLiteral("magenta"),
    QStringLiteral("yellow"), QStringLiteral("grey"),   QStringLiteral("gray"),
};

QString DefinitionName(const PropertyDefinition& d) {
  return core::RightTrimmed(core::FixedToString(d.Name));
}

// Cuts at the first dot: "NMR.Solvent" gives "Solvent", "A.B.C" gives "B.C", and a name without a
// dot stays whole.
QString ShortDefinitionName(const PropertyDefinition& d) {
  const QString n = DefinitionName(d);
  const qsizetype dot = n.indexOf(QLatin1Char('.'));
  return dot < 0 ? n : n.mid(dot + 1);
}

// The index of an entry is the position of its definition, not of the entry, because the two
// orders differ.
std::vector<GroupEntry> GroupEntries(const std::vector<PropertyDefinition>& defs) {
  auto qualifies = [](const PropertyDefinition& d) {
    return !Hidden(d) && d.Id != FreeDefinitionId && d.ParentId < 1 && d.Id != ColorId &&
           d.Id != UpdateId && d.Id != CommentId;
  };
  std::vector<GroupEntry> out;
  // The first pass takes definitions in use, the second the rest, each in list order: usage counts
  // 0, 3, 1 give the indexes 1, 2, 0.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < defs.size(); ++i) {
      const PropertyDefinition& d = defs[i];
      if (!qualifies(d) || (pass == 0) != (d.UsageCount > 0)) continue;
      out.push_back({DefinitionName(d) + (pass == 0 ? QStringLiteral("  (used)") : QString()),
                     static_cast<int>(i)});
    }
  return out;
}

// A result of 0 means a text field; FieldsOfGroup uses it as false to tell the field lines from
// the binary field.
int16_t BinaryKindOfDataType(int16_t dataType) {
  switch (dataType) {
    case 10: return 1;
    case 6: return 2;
    case 11: return 3;
    case 7: return 4;
    case 8: return 5;
    default: return 0;
  }
}

QString BinaryKindSuffix(int16_t kind) {
  switch (kind) {
    case 1: return QStringLiteral(" (Structure)");
    case 2: return QStringLiteral(" (Metafile)");
    case 3: return QStringLiteral(" (Graphic)");
    case 4: return QStringLiteral(" (Compound)");
    case 5: return QStringLiteral(" (Reference)");
    default: return {};
  }
}

// Collects the children of the group and the group itself, unless it is a container. An index
// outside the list gives an empty result.
GroupFields FieldsOfGroup(const std::vector<PropertyDefinition>& defs, int groupIndex) {
  GroupFields g;
  if (groupIndex < 0 || groupIndex >= static_cast<int>(defs.size())) return g;
  const int16_t id = defs[static_cast<size_t>(groupIndex)].Id;
  for (const PropertyDefinition& d : defs) {
    if (Hidden(d) || d.Id == FreeDefinitionId || d.DataType == ContainerType) continue;
    if (d.ParentId != id && d.Id != id) continue;
    const QString name = ShortDefinitionName(d);
    // There is room for one binary field: if several definitions qualify, the last one stays.
    if (const int16_t kind = BinaryKindOfDataType(d.DataType)) {
      g.binaryKind = kind;
      g.binaryName = name;
      g.binaryCaption = name + BinaryKindSuffix(kind);
    } else {
      g.fields << name;
    }
  }
  // Comment and colour close the list, in this order and under their full names. GroupChoice
  // preselects a line when there are more than two, that is, more than this pair can account for.
  for (int16_t appended : {CommentId, ColorId})
    for (const PropertyDefinition& d : defs)
      if (d.Id == appended) g.fields << DefinitionName(d);
  return g;
}

// Keeps the first word and one blank: "Color" and "Color x" both give "Color ". InsertField and
// QuickPickItems count on that blank, which stops a name from matching the start of a longer one.
QString FieldLineName(const QString& entry) {
  const qsizetype blank = entry.indexOf(QLatin1Char(' '));
  return blank < 0 ? entry + QLatin1Char(' ') : entry.left(blank + 1);
}

// Finds the line of the field, or adds it, and says where the caret goes. No value means that the
// name is blank or the text is full. The caret counts a line break as CrLf, which CList_Click
// converts for the text box.
std::optional<TextEdit> InsertField(const QString& text, const QString& name, const QString& quick) {
  if (name.trimmed().isEmpty() || text.size() >= MaxPropertyText) return std::nullopt;
  const QString& crlf = core::CrLf;
  // The line's first character: a line beginning with the name, else a line
  // holding only the name.
  qsizetype at = (crlf + text).indexOf(crlf + name);
  // The CrLf put in front of the text makes up for the one searched for, so the match is already a
  // position in the text: in "A 1", CrLf, "B 2" the name "B " is found at 5, where the B stands.
  if (at < 0) {
    const QString bare = core::RightTrimmed(name);
    at = (crlf + text + crlf).indexOf(crlf + bare + crlf);
  }
  TextEdit e;
  if (at >= 0) {
    qsizetype end = text.indexOf(crlf, at);
    if (end < 0) end = text.size();
    e.text = text;
    // A quick pick replaces the rest of the line: "Solvent D2O" with "CDCl3" becomes "Solvent
    // CDCl3". Without one the text stays as it is and only the caret moves.
    if (!quick.isEmpty()) {
      e.text = text.left(at) + name + quick + text.mid(end);
      end = at + name.size() + quick.size();
    }
    // Behind the name and its blank; a line of the name alone ends before.
    e.caret = static_cast<int>(std::min(at + name.size(), end));
    return e;
  }
  if (text.isEmpty()) {
    e.text = name + quick;
  } else {
    QString t = core::RightTrimmed(text);
    // A break is added only where the text does not end in one, so no empty line comes in between.
    if (!t.endsWith(crlf)) t += crlf;
    e.text = t + name + quick;
  }
  e.caret = static_cast<int>(e.text.size());
  return e;
}

// Names are compared with the blank that FieldLineName leaves at their end. An empty list means no
// menu, and the field is inserted without a value.
QStringList QuickPickItems(const QString& name) {
  const QString lower = name.toLower();
  if (lower == QLatin1String("color "))
    return {QStringLiteral("Blac&k"), QStringLiteral("&Blue"),    QStringLiteral("&Green"),
            QStringLiteral("&Red"),   QStringLiteral("&Cyan"),    QStringLiteral("&Magenta"),
            QStringLiteral("&Yellow"), QStringLiteral("&Grey"),   QStringLiteral("--"),
            QStringLiteral("&Dark"),  QStringLiteral("&Blue"),    QStringLiteral("&Green"),
            QStringLiteral("&Red"),   QStringLiteral("&Cyan"),    QStringLiteral("&Magenta"),
            QStringLiteral("&Yellow"), QStringLiteral("&Grey")};
  if (lower == QLatin1String("standard "))
    return {QStringLiteral("TMS"), QStringLiteral("tetramethoxysilane(-78.5)"),
            QStringLiteral("silicon oil(-22.0)"), QStringLiteral("tetrafluorosilane(-113.5)"),
            QStringLiteral("octamethyltetrasiloxane(-19.86)"), QStringLiteral("SiO4 4+(-71.5)")};
  if (lower == QLatin1String("solvent "))
    return {QStringLiteral("C6D6"),        QStringLiteral("CDCl3"),       QStringLiteral("CD2Cl2"),
            QStringLiteral("toluene-d8"),  QStringLiteral("THF-d8"),      QStringLiteral("CD3CN"),
            QStringLiteral("DMSO-d6"),     QStringLiteral("D2O"),         QStringLiteral("methanol-d4"),
            QStringLiteral("CCl4"),        QStringLiteral("pyridine-d5"), QStringLiteral("acetone-d6"),
            QStringLiteral("HMPA-d18"),    QStringLiteral("DMF-d7"),      QStringLiteral("none (solid state)")};
  // The working-group ("AK ") and user ("User ") lists belong to one
  // installation; this one has none.
  return {};
}

// Checks the lines in turn and stops at the first bad one, then orders them and builds two texts.
// With nothing but blanks and no binary value, the plan goes back with its default outcome.
SavePlan PlanSave(const SaveInput& in) {
  SavePlan plan;
  // Blanks only: a text of empty lines is checked (and holds nothing).
  if (in.text.count(QLatin1Char(' ')) == in.text.size() && in.binaryValue == 0) return plan;
  struct Item {
    int key;
    QString editor, stored;
  };
  std::vector<Item> items;
  const QString& crlf = core::CrLf;
  // In a container group "NMR" the line "Solvent D2O" is stored as "NMR.Solvent D2O", while the
  // editor's text keeps it as typed. Comment and colour lines get no prefix.
  const QString prefix = in.container ? in.groupName + QLatin1Char('.') : QString();
  QStringList upperFields;
  for (const QString& f : in.fields) upperFields << f.toUpper();
  // Both texts are still empty wherever this is called, so a stopped plan carries no half-built
  // text.
  auto stop = [&](QString message) {
    plan.outcome = SavePlan::Stop;
    plan.message = std::move(message);
    return plan;
  };
  for (const QString& piece : in.text.split(crlf)) {
    const QString line = piece.trimmed();
    if (line.isEmpty()) continue;
    qsizetype gap = -1;
    for (qsizetype i = 0; i < line.size(); ++i)
      if (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')) {
        gap = i;
        break;
      }
    // The line is already trimmed, so a gap has a value behind it. "Solvent" alone has no gap and
    // is refused as empty, after the name itself has been checked.
    const QString name = gap < 0 ? line : line.left(gap);
    const qsizetype field = upperFields.indexOf(name.toUpper());
    if (field < 0) return stop(QStringLiteral("Entry '") + name + QStringLiteral("'not found"));
    if (gap < 0) return stop(QStringLiteral("Entry '") + line + QStringLiteral("' is empty"));
    if (IsColour(line)) {
      QString value = line.mid(5).toUpper().trimmed();
      // "Color dark blue" is checked as "BLUE"; "Color dark" leaves nothing and is refused.
      if (value.startsWith(QLatin1String("DARK"))) value = value.mid(4).trimmed();
      bool known = false;
      for (const QString& c : ColourNames) known = known || c.toUpper() == value;
      if (!known)
        return stop(QStringLiteral("Color '") + line.mid(5).trimmed() + QStringLiteral("' not found"));
    }
    const bool own = !IsComment(line) && !IsColour(line);
    // The place in the field list is the sort key, with 10000 added for comment and colour:
    // "Solvent" at 0 keeps 0, a comment at 2 gets 10002. The binary field's key of 10000 falls
    // between the two sorts.
    items.push_back({static_cast<int>(field) + (own ? 0 : 10000), line, own ? prefix + line : line});
  }
  if (in.binaryValue > 0) {
    plan.storedKind = in.groupBinaryKind;
    // The value itself is not written into the text, just the name, a blank and the mark.
    const QString entry = prefix + in.binaryFieldName + QLatin1Char(' ') + BinaryMark;
    items.push_back({10000, entry, entry});
  }
  // The exchange order of the original: each later smaller key is swapped in.
  for (size_t i = 0; i + 1 < items.size(); ++i)
    for (size_t j = i + 1; j < items.size(); ++j)
      if (items[j].key < items[i].key) std::swap(items[i], items[j]);
  // Reached by a text of nothing but empty lines, with no binary field to store.
  if (items.empty()) return stop(QStringLiteral("nothing defined"));
  plan.outcome = SavePlan::Send;
  // The items are in key order now, but lines of the same field may have changed places: keys 1,
  // 1, 0 come out as 0 and then the two 1s exchanged.
  for (const Item& it : items) {
    if (!it.editor.contains(BinaryMark)) plan.editorText += it.editor + crlf;
    plan.storedText += it.stored + crlf;
  }
  return plan;
}

// An entry starts with three characters that give the position of its definition. If definition 12
// is "NMR.Solvent", the entry "012 D2O" becomes "Solvent D2O"; the blank comes from the entry.
LoadedText EditorLines(const QString& engineText, const std::vector<PropertyDefinition>& defs) {
  LoadedText out;
  const QString t = core::TrimEngineText(engineText);
  if (t.isEmpty()) return out;
  bool first = true;
  for (const QString& entry : t.split(core::MarkupNewLine)) {
    bool ok = false;
    const int index = entry.left(3).toInt(&ok);
    // An entry without a valid position is passed over and does not count as the first definition
    // either.
    if (!ok || index < 0 || index >= static_cast<int>(defs.size())) continue;
    const QString rest = entry.mid(3);
    // Set before the test for the mark, so a property that holds just a binary field still leads
    // to its group.
    if (first) out.firstDefinition = index;
    first = false;
    if (rest.endsWith(BinaryMark)) continue;
    out.lines += ShortDefinitionName(defs[static_cast<size_t>(index)]) + rest + core::CrLf;
  }
  return out;
}

// A definition belongs to the entry of its parent or is an entry itself; without a match the
// result is -1. The indexes of the entries are used unchecked, so they must have been made from
// the same definitions.
int GroupEntryFor(const std::vector<GroupEntry>& entries,
                  const std::vector<PropertyDefinition>& defs, int definitionIndex) {
  if (definitionIndex < 0 || definitionIndex >= static_cast<int>(defs.size())) return -1;
  const int16_t parent = defs[static_cast<size_t>(definitionIndex)].ParentId;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int e = entries[i].index;
    // A parent below 1 means there is none, so it must not be compared with the ids.
    if ((parent > 0 && defs[static_cast<size_t>(e)].Id == parent) || e == definitionIndex)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace editors
