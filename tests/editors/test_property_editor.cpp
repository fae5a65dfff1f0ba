// The property editor and the modify-properties dialog: the group box and
// field lists of a small definition table, field insertion and quick picks,
// the save checks and order, the edit form read back; on a real database
// saves, loads, warnings, stamps, the binary field, refreshes, deletion and
// the dialog's choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <deque>
#include <filesystem>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/picture_box.h"
#include "core/shared_state.h"
#include "core/structure_editor_open.h"
#include "editors/prop_redefine.h"
#include "editors/property_editor.h"
#include "editors/property_editor_logic.h"
#include "editors/record_views.h"
#include "engine/engine.h"
#include "engine/draw/drawing.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "platform/message_box.h"

using namespace editors;

namespace {

const QString NL = QStringLiteral("\r\n");

// Builds one definition row. The name is copied into the fixed-size array and the rest is filled
// with blanks, not zero bytes; a name longer than the array loses its tail.
PropertyDefinition Def(int16_t id, int16_t type, int16_t parent, const char* name, uint8_t flags = 0,
                       int32_t usage = 0) {
  PropertyDefinition d;
  d.Flags = flags;
  d.Id = id;
  d.DataType = type;
  d.ParentId = parent;
  d.UsageCount = usage;
  const std::string n = name;
  for (size_t i = 0; i < d.Name.size(); ++i) d.Name[i] = i < n.size() ? n[i] : ' ';
  return d;
}

// A small table: a type record, COLOR, COMMENT, UPDATE, a container in use
// with a hidden child, a value group, a free record, a structure group, a
// picture container and a hidden group.
std::vector<PropertyDefinition> Table() {
  // The position of a row matters as much as its Id. The tests below name groups by zero-based row
  // (4 is NMR, 8 Melting, 10 Structure, 11 Pic) and the edit form uses the same numbers, so a new
  // row belongs at the end or those numbers shift.
  return {Def(1, 1, 0, "CONTAINER", 0x48),       Def(14, 2, 0, "COLOR"),
          Def(22, 24, 0, "COMMENT"),             Def(16, 24, 0, "UPDATE", 0x08),
          Def(1100, 1, 0, "NMR", 0, 3),          Def(1101, 25, 1100, "NMR.shift"),
          Def(1102, 2, 1100, "NMR.solvent"),     Def(1106, 2, 1100, "NMR.secret", 0x08),
          Def(2000, 40, 0, "Melting"),           Def(15, 0, 0, "[New]"),
          Def(2001, 10, 0, "Structure", 0, 1),   Def(2002, 1, 0, "Pic"),
          Def(2003, 6, 2002, "Pic.image"),       Def(2004, 2, 2002, "Pic.title"),
          Def(2005, 2, 0, "Secret", 0x08)};
}

TEST(PropertyEditorLogic, GroupsAndFieldLists) {
  const auto defs = Table();
  const auto groups = GroupEntries(defs);
  std::vector<std::pair<QString, int>> got;
  for (const GroupEntry& g : groups) got.emplace_back(g.text, g.index);
  // Groups with a usage count come first and carry the "(used)" suffix: Structure, row 10, moves
  // ahead of Melting, row 8. Child rows, COLOR and COMMENT, the free row and rows with flag 0x08
  // are no entries. The int is the row in the table, not the place in the list.
  EXPECT_EQ(got, (std::vector<std::pair<QString, int>>{{QStringLiteral("NMR  (used)"), 4},
                                                      {QStringLiteral("Structure  (used)"), 10},
                                                      {QStringLiteral("Melting"), 8},
                                                      {QStringLiteral("Pic"), 11}}));
  // Child names lose their "NMR." prefix, and COMMENT and COLOR close the list in that order
  // although COLOR stands first in the table. A binary row, type 10 for kind 1 or type 6 for kind
  // 2, is left out of the list and reported through its kind and caption.
  const struct {
    int group;
    QStringList fields;
    int16_t kind;
    QString caption;
  } cases[] = {
      {4, {"shift", "solvent", "COMMENT", "COLOR"}, 0, ""},
      {8, {"Melting", "COMMENT", "COLOR"}, 0, ""},   // a value group lists itself
      {10, {"COMMENT", "COLOR"}, 1, "Structure (Structure)"},
      {11, {"title", "COMMENT", "COLOR"}, 2, "image (Metafile)"},
  };
  for (const auto& c : cases) {
    const GroupFields f = FieldsOfGroup(defs, c.group);
    EXPECT_EQ(f.fields, c.fields) << c.group;
    EXPECT_EQ(f.binaryKind, c.kind) << c.group;
    EXPECT_EQ(f.binaryCaption, c.caption) << c.group;
  }
}

// Checks both the new text and the caret, which counts each line break as two characters. After
// "solvent CDCl3" (13), the break (2) and "shift " (6) the caret is at 21. For a line that exists
// it goes to the start of the value: "shift 7.26" and its break take 12, "solvent " another 8,
// which gives 20.
TEST(PropertyEditorLogic, FieldInsertionAndQuickPicks) {
  const struct {
    QString text, name, quick, result;
    int caret;
  } cases[] = {
      {"", "shift ", "", "shift ", 6},
      {"solvent CDCl3", "shift ", "", "solvent CDCl3\r\nshift ", 21},
      {"solvent CDCl3   ", "shift ", "", "solvent CDCl3\r\nshift ", 21},
      {"solvent CDCl3\r\n", "shift ", "", "solvent CDCl3\r\nshift ", 21},
      // An existing line only takes the caret; a quick pick replaces its value.
      {"shift 7.26\r\nsolvent x", "solvent ", "", "shift 7.26\r\nsolvent x", 20},
      {"shift 7.26\r\nsolvent x\r\nCOMMENT c", "solvent ", "CDCl3",
       "shift 7.26\r\nsolvent CDCl3\r\nCOMMENT c", 20},
      {"shift\r\nCOMMENT c", "shift ", "", "shift\r\nCOMMENT c", 5},
      {"shift\r\nCOMMENT c", "shift ", "TMS", "shift TMS\r\nCOMMENT c", 6},
      // Case-sensitive search: another line.
      {"Shift 1", "shift ", "", "Shift 1\r\nshift ", 15},
  };
  for (const auto& c : cases) {
    const auto e = InsertField(c.text, c.name, c.quick);
    ASSERT_TRUE(e) << c.text.toStdString();
    EXPECT_EQ(e->text, c.result) << c.text.toStdString();
    EXPECT_EQ(e->caret, c.caret) << c.text.toStdString();
  }
  // The limit applies to the text as it is before the insertion: 20000 characters are refused,
  // while 19999 pass even though the added break and field name take the result beyond 20000.
  EXPECT_FALSE(InsertField(QString(20000, QLatin1Char('x')), QStringLiteral("shift "), {}));
  EXPECT_TRUE(InsertField(QString(19999, QLatin1Char('x')), QStringLiteral("shift "), {}));
  // The name is cut at its first blank and one blank is put behind it, so "ab cd" becomes "ab ".
  // That blank is part of the search text InsertField gets.
  EXPECT_EQ(FieldLineName(QStringLiteral("shift")), QStringLiteral("shift "));
  EXPECT_EQ(FieldLineName(QStringLiteral("ab cd")), QStringLiteral("ab "));

  for (const char* colour : {"color ", "Color ", "COLOR "})
    EXPECT_EQ(QuickPickItems(QLatin1String(colour)).size(), 17) << colour;
  // value() yields an empty string for an index past the end, so a shortened list fails the
  // comparison instead of stopping the whole test program.
  EXPECT_EQ(QuickPickItems(QStringLiteral("solvent ")).value(1), QStringLiteral("CDCl3"));
  EXPECT_EQ(QuickPickItems(QStringLiteral("Standard ")).value(0), QStringLiteral("TMS"));
  for (const char* none : {"ak ", "AK ", "User ", "shift "})
    EXPECT_TRUE(QuickPickItems(QLatin1String(none)).isEmpty()) << none;
  // The dark colours come from the sub-menu headed "&Dark".
  const QStringList colours = QuickPickItems(QStringLiteral("color "));
  // Entry 9 heads the sub-menu and entry 10 is its first colour. The result joins both into "Dark
  // Blue", the two-word form that the save check accepts for COLOR.
  EXPECT_EQ(core::PopupSubEntryResult(colours[9] + QStringLiteral(" ..."), colours[10]),
            QStringLiteral("Dark Blue"));
  EXPECT_EQ(core::PopupEntryResult(colours[0]), QStringLiteral("Black"));
}

// PlanSave works on plain values without a window or a database. It decides whether to save and
// yields two texts: the one shown in the editor afterwards and the one for the engine, in which a
// container's own fields carry the group name as prefix.
TEST(PropertyEditorLogic, SaveChecksOrderAndStoredForm) {
  const QStringList nmr{"shift", "solvent", "COMMENT", "COLOR"};
  // Empty text is Nothing, without a message, but text made of blanks and line breaks is a Stop
  // with one. Field names match in either case and keep the typed spelling, a tab may follow the
  // name, and lines are put into the order of the field list. COMMENT and COLOR get no group
  // prefix.
  const struct {
    QString text;
    SavePlan::Outcome outcome;
    QString message, editor, stored;
    QStringList fields = {};
  } cases[] = {
      {"", SavePlan::Nothing, "", "", ""},
      {"\r\n   \r\n", SavePlan::Stop, "nothing defined", "", ""},
      {"SHIFT 7.26", SavePlan::Send, "", "SHIFT 7.26\r\n", "NMR.SHIFT 7.26\r\n"},
      {"  shift\t7.26  ", SavePlan::Send, "", "shift\t7.26\r\n", "NMR.shift\t7.26\r\n"},
      {"COLOR dark blue", SavePlan::Send, "", "COLOR dark blue\r\n", "COLOR dark blue\r\n"},
      {"color Gray", SavePlan::Send, "", "color Gray\r\n", "color Gray\r\n"},
      {"COLOR navy", SavePlan::Stop, "Color 'navy' not found", "", ""},
      {"Colorful x", SavePlan::Stop, "Color 'ful x' not found", "", "",
       {"Colorful", "COMMENT", "COLOR"}},
      {"shift", SavePlan::Stop, "Entry 'shift' is empty", "", ""},
      {"foo 1", SavePlan::Stop, "Entry 'foo'not found", "", ""},
      {"COMMENT c\r\nsolvent s\r\nshift 1", SavePlan::Send, "",
       "shift 1\r\nsolvent s\r\nCOMMENT c\r\n", "NMR.shift 1\r\nNMR.solvent s\r\nCOMMENT c\r\n"},
  };
  for (const auto& c : cases) {
    SaveInput in;
    in.text = c.text;
    // A row without its own field list falls back to the NMR list, which is why the member has an
    // empty default.
    in.fields = c.fields.isEmpty() ? nmr : c.fields;
    in.container = true;
    in.groupName = QStringLiteral("NMR");
    const SavePlan p = PlanSave(in);
    EXPECT_EQ(p.outcome, c.outcome) << c.text.toStdString();
    EXPECT_EQ(p.message, c.message) << c.text.toStdString();
    EXPECT_EQ(p.editorText, c.editor) << c.text.toStdString();
    EXPECT_EQ(p.storedText, c.stored) << c.text.toStdString();
  }
  // The binary entry: stored, never shown; "Group." for a container.
  SaveInput s;
  // The container flag is not set here, so the binary line is stored as "Structure" without a
  // group prefix. The character \x02 stands in the text where the value would be; the drawing
  // itself travels as binaryValue.
  s.fields = {"COMMENT", "COLOR"};
  s.groupName = QStringLiteral("Structure");
  s.groupBinaryKind = 1;
  s.binaryValue = 5;
  s.binaryFieldName = QStringLiteral("Structure");
  s.text = QStringLiteral("COMMENT drawn");
  SavePlan p = PlanSave(s);
  EXPECT_EQ(p.storedKind, 1);
  EXPECT_EQ(p.editorText, QStringLiteral("COMMENT drawn\r\n"));
  EXPECT_EQ(p.storedText, QStringLiteral("COMMENT drawn\r\nStructure \x02\r\n"));
  // With a drawing at hand, empty text still gives something to store: the binary line alone.
  s.text.clear();
  EXPECT_EQ(PlanSave(s).storedText, QStringLiteral("Structure \x02\r\n"));
  SaveInput pic;
  pic.fields = {"title", "COMMENT", "COLOR"};
  pic.container = true;
  pic.groupName = QStringLiteral("Pic");
  pic.groupBinaryKind = 2;
  pic.binaryValue = 3;
  pic.binaryFieldName = QStringLiteral("image");
  pic.text = QStringLiteral("COLOR red\r\ntitle t");
  p = PlanSave(pic);
  // COLOR was typed first but ends up last, and the picture's line goes between title and COLOR.
  // The editor text shows the same order without the picture's line.
  EXPECT_EQ(p.storedText, QStringLiteral("Pic.title t\r\nPic.image \x02\r\nCOLOR red\r\n"));
  EXPECT_EQ(p.editorText, QStringLiteral("title t\r\nCOLOR red\r\n"));
  // The group still has a binary kind, but a value of 0 means nothing is held, so the plan stores
  // no binary entry.
  pic.binaryValue = 0;
  EXPECT_EQ(PlanSave(pic).storedKind, 0);

  // The edit form read back: short names, the binary entry left out.
  const auto defs = Table();
  // An entry is a three-digit table row, a blank and the value, ended by \x01\x0D. Row 12 holds
  // the binary mark and is skipped; row 99 lies beyond the 15 rows and is dropped. The literals
  // are split because a hex escape takes in the hex digits that follow, so "\x0D002" would be read
  // as one character.
  const LoadedText l = EditorLines(
      QStringLiteral("005 7.26 3.31\x01\x0D" "002 twice\x01\x0D" "012 \x02\x01\x0D" "099 x"), defs);
  EXPECT_EQ(l.firstDefinition, 5);
  EXPECT_EQ(l.lines, QStringLiteral("shift 7.26 3.31\r\nCOMMENT twice\r\n"));
  const auto groups = GroupEntries(defs);
  // The last argument is a table row and the result a position in the group list, so the two
  // numbers differ: Melting is row 8 in the table but entry 2 in the list.
  EXPECT_EQ(GroupEntryFor(groups, defs, 5), 0);    // NMR.shift: its parent's entry
  EXPECT_EQ(GroupEntryFor(groups, defs, 8), 2);    // a value group names itself
  EXPECT_EQ(GroupEntryFor(groups, defs, 2), -1);   // COMMENT: no group
}

TEST(RecordViews, ColumnsLinesAndStandIns) {
  // The values fit (width / height + 1) * height + 2 in whole numbers: 30 / 10 + 1 is 4, giving
  // 42, while 29 / 10 + 1 is 3, giving 32. A height of 0 counts as 1, which gives 3.
  EXPECT_EQ(ValueColumnX(30, 10), 42) << "an exact multiple starts one line height further";
  EXPECT_EQ(ValueColumnX(29, 10), 32);
  EXPECT_EQ(ValueColumnX(0, 0), 3) << "no division by zero";
  QString text;
  // Builds 45 lines, five more than ReferenceLines returns, so the cut at 40 is exercised. The
  // separator goes in front of each line except the first, which avoids an empty line at the
  // start.
  for (int i = 0; i < 45; ++i)
    text += (i ? core::MarkupNewLine : QString()) + QStringLiteral("L%1").arg(i) + core::MarkupTab +
            QStringLiteral("v");
  const auto lines = ReferenceLines(text);
  ASSERT_EQ(lines.size(), 40u);
  EXPECT_EQ(lines[3], std::make_pair(QStringLiteral("L3"), QStringLiteral("v")));
  EXPECT_TRUE(ReferenceLines(QStringLiteral("   ")).empty());
  EXPECT_EQ(ReferenceLines(QStringLiteral("label only")).front().second, QString());

  // \x7F separates the names and the first one is taken. The literal is split there because the
  // "A" of "Alcohol" is a hex digit and would join the escape.
  EXPECT_EQ(CompoundStandIn("Ethanol\x7F" "Alcohol   ", 0, 64175), QStringLiteral("Ethanol"));
  // Without a name the registry number is shown, its last digit and the two before it split off:
  // 64175 becomes 64-17-5. With 3 as the second argument the same input gives no text.
  EXPECT_EQ(CompoundStandIn("", 0, 64175), QStringLiteral("CAS-RN: 64-17-5"));
  EXPECT_EQ(CompoundStandIn("", 3, 64175), QString());
  // The text is centred across and starts at half the height: (200 - 60) / 2 is 70 and 100 / 2 is
  // 50. Text wider than the frame would begin at (50 - 80) / 2 = -15, so x is held at 2.
  EXPECT_EQ(StandInPlace(200, 100, 60), std::make_pair(70, 50));
  EXPECT_EQ(StandInPlace(50, 101, 80), std::make_pair(2, 50));
}

// --- On a real database ------------------------------------------------------------

class Recorder : public platform::Form {};

// Gives each test a fresh database in a temporary folder with compounds 1 to 3, reference 1, the
// groups NMR and Structure and no property. Message boxes, menus and display windows are replaced
// by hooks that record the call, so nothing waits for a user.
class PropertyEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core::ResetSharedState();
    core::ResetHitLists();
    core::CurrentCompoundId = core::CurrentPropertyId = core::CurrentReferenceId = 0;
    // The default text lives outside the editor windows and survives their closing, so one left by
    // an earlier test would fill the next new editor.
    PropertyDefault = {};
    // A box takes the next queued answer, or 1 (OK) when the queue is empty. Tests queue the
    // Windows codes 6 for Yes and 7 for No in the order the questions are asked.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages << text;
      styles.push_back(style);
      if (answers.empty()) return int16_t{1};
      const int16_t a = answers.front();
      answers.pop_front();
      return a;
    });
    zt1::session::ResetForTests();
    ASSERT_TRUE(dir.isValid());
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, core::MainClient), EngineOk);
    file = dir.filePath(QStringLiteral("p.0zt")).toStdString();
    ASSERT_EQ(CREATEDATABASEZT(file, "", "", "", "", "", 0, core::MainClient), EngineOk);
    std::string c, i;
    int32_t id = 0, attr = 0;
    ASSERT_EQ(OPENDATABASEZT(file, c, i, "(default)", "", 0, id, attr, core::MainClient), 4);
    // The level is set to Master by hand because the Delete button is hidden at Edit level; one
    // test lowers it to see just that.
    core::Slots[core::SlotMain].SlotLevel = core::LevelMaster;
    int32_t n = 0, flags = 0;
    std::string answer;
    for (const char* text : {"CN Alpha", "CN Beta", "RN 50-00-0"}) {
      n = 0;
      flags = 1 | (1 << 14);
      ASSERT_EQ(REGISTERCOMPOUNDMANUAL(n, 0, 0, 0, 0, text, answer, flags, 0, core::MainClient), -1)
          << answer;
    }
    n = 0;
    flags = 0;
    ASSERT_EQ(REGISTERREFERENCEMANUAL(n, "AU Smith, J.\r\nSO J. Test\r\nPY 2001\r\n", answer, flags,
                                      0, core::MainClient),
              -1);
    // A structure group beside the seed's NMR.
    std::vector<PropertyDefinition> table;
    // The table is read, changed and written back whole. One free row (Id 15) becomes the
    // Structure group, and its new Id is built from the row number, so further rows converted by a
    // test get different Ids.
    ASSERT_EQ(GETPROPERTYDEFINITIONS(table, core::MainClient), EngineOk);
    for (size_t k = 0; k < table.size(); ++k)
      if (table[k].Id == 15) {
        table[k] = Def(static_cast<int16_t>(10001 + k), 10, 0, "Structure");
        break;
      }
    ASSERT_EQ(SETPROPERTYDEFINITIONS(table, core::MainClient), EngineOk);
    // The records above went straight to the engine, so the main slot's counts are fetched once
    // here before an editor is opened.
    Counts();
    // Notes which window would open and the current numbers at that moment, then returns an empty
    // form in its place.
    core::CreateDisplayWindow = [this] {
      opened.push_back({core::NewWindowKind, core::CurrentCompoundId, core::CurrentReferenceId,
                        core::CurrentPropertyId});
      return new Recorder;
    };
  }
  // The hooks hold a pointer to this fixture and must go before it does. Forms are unloaded while
  // the engine session still exists, because editors release drawings and pictures on unloading.
  // Deferred deletes are run by hand, as no event loop turns between tests.
  void TearDown() override {
    platform::SetMessageBoxHook({});
    core::CreateDisplayWindow = {};
    platform::Form::UnloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    zt1::session::ResetForTests();
    core::MainClient = 0;
  }
  void Counts() {
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    GETDATABASECOUNTS(m.CompoundCount, m.PropertyCount, m.ReferenceCount, core::MainClient);
  }
  // Opens an editor the way the program does, through the shared current numbers, which must be
  // set before Load; property 0 means a new one. QuickPick is also replaced before Load, so a menu
  // would reach the hook. Tests do not delete the form: they call Unload or leave it to TearDown.
  PropertyEditor* Editor(int32_t compound = 1, int32_t property = 0, int32_t reference = 1) {
    core::CurrentCompoundId = compound;
    core::CurrentPropertyId = property;
    core::CurrentReferenceId = reference;
    auto* e = new PropertyEditor;
    e->resize(700, 500);
    e->QuickPick = [this](const QStringList& items) {
      menus << items;
      return quick;
    };
    e->Load();
    return e;
  }
  // Compares the beginning only, so "NMR" also finds "NMR  (used)". A miss is recorded as a
  // failure but does not end the test; the caller goes on with -1.
  int Entry(PropertyEditor* e, const QString& name) {
    for (int i = 0; i < e->CCombo->count(); ++i)
      if (e->CCombo->itemText(i).startsWith(name)) return i;
    ADD_FAILURE() << name.toStdString();
    return -1;
  }
  int Row(PropertyEditor* e, const QString& field) {
    for (int i = 0; i < e->CList->count(); ++i)
      if (e->CList->item(i)->text() == field) return i;
    ADD_FAILURE() << field.toStdString();
    return -1;
  }
  // Asks the engine, not the editor, for the property in its readable one-line form, so a check
  // shows what was really stored. A deleted property reads "(deleted)".
  std::string Stored(int32_t property) {
    int32_t c = 0, r = 0, next = 0, value = 0;
    int16_t kind = 0;
    std::string cl, rl, text;
    GETSINGLEPROPERTY(property, c, r, cl, rl, text, next, 1, kind, value, core::MainClient);
    return text;
  }
  // The display window hook fills this by position, so the order of the members must stay as it
  // is.
  struct Opened {
    int16_t kind;
    int32_t compound, reference, property;
  };
  QTemporaryDir dir;
  std::filesystem::path file;
  QStringList messages;
  std::vector<int16_t> styles;
  std::deque<int16_t> answers;
  QList<QStringList> menus;
  // What the quick pick hook returns; empty, as at the start, stands for a menu closed without a
  // choice.
  QString quick;
  std::vector<Opened> opened;
};

TEST_F(PropertyEditorTest, NewNmrPropertySavedChecksKeepTheTextAndLoadsUpdate) {
  PropertyEditor* e = Editor();
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new property"));
  EXPECT_EQ(e->TextComp->text(), QStringLiteral("#1"));
  EXPECT_EQ(e->TextRef->text(), QStringLiteral("#1"));
  e->CCombo_Click(Entry(e, QStringLiteral("NMR")));
  EXPECT_EQ(e->CList->count(), 7);
  EXPECT_EQ(e->Text(), QStringLiteral("shift ")) << "the first field's line is put in";
  quick = QStringLiteral("CDCl3");
  e->CList_Click(Row(e, QStringLiteral("solvent")));
  // One menu for two fields: "shift" went in without a quick pick list, "solvent" asked for a
  // value.
  ASSERT_EQ(menus.size(), 1);
  EXPECT_EQ(e->Text(), QStringLiteral("shift\r\nsolvent CDCl3")) << "trailing blanks go first";

  // A failed check must leave the text exactly as typed, without reordering or a closing line
  // break, so the user can correct it.
  e->SetText(QStringLiteral("shift 7.26 3.31\r\nsolvent CDCl3\r\nfoo 1"));
  e->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Entry 'foo'not found")});
  EXPECT_EQ(e->Text(), QStringLiteral("shift 7.26 3.31\r\nsolvent CDCl3\r\nfoo 1"));
  messages.clear();
  e->SetText(QStringLiteral("COLOR navy\r\nshift 7.26 3.31"));
  e->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Color 'navy' not found")});
  messages.clear();
  // COLOR is typed first on purpose. After the save the editor shows the planned text, with COLOR
  // moved to the end and a closing line break.
  e->SetText(QStringLiteral("COLOR dark blue\r\nshift 7.26 3.31\r\nsolvent CDCl3"));
  e->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("ok")});
  EXPECT_EQ(e->PropertyNumber, 1);
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit existing property 1"));
  EXPECT_EQ(e->Text(), QStringLiteral("shift 7.26 3.31\r\nsolvent CDCl3\r\nCOLOR dark blue\r\n"));
  EXPECT_EQ(e->CommandCancel->text(), QStringLiteral("&Close"));
  EXPECT_FALSE(e->CommandDelete->isHidden());
  EXPECT_EQ(e->LabPropAnz->text(), QStringLiteral("of 1"));
  EXPECT_EQ(Stored(1), "NMR: shift 7.26 3.31; solvent CDCl3; COLOR dark blue");

  // Another editor loads it by number, changes it and saves: an update.
  e->Unload();
  // Starts without compound and reference, so the numbers checked further down can only come from
  // the loaded property.
  PropertyEditor* f = Editor(0, 0, 0);
  f->TextProp->setText(QStringLiteral("5"));
  f->TextProp_Enter();
  EXPECT_EQ(f->TextProp->text(), QString()) << "a number above the count restores the box";
  f->TextProp->setText(QStringLiteral("1"));
  f->TextProp_Enter();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Edit existing property 1"));
  EXPECT_EQ(f->CCombo->currentText(), QStringLiteral("NMR  (used)"));
  EXPECT_EQ(f->CompoundNumber, 1);
  EXPECT_EQ(f->ReferenceNumber, 1);
  // The loaded text ends with a line break, so the addition forms a line of its own behind COLOR.
  f->SetText(f->Text() + QStringLiteral("COMMENT measured again"));
  messages.clear();
  f->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("ok")});
  EXPECT_EQ(core::Slots[core::SlotMain].PropertyCount, 1);
  EXPECT_EQ(Stored(1), "NMR: shift 7.26 3.31; solvent CDCl3; COMMENT measured again; COLOR dark blue")
      << "COMMENT comes before COLOR, as in the field list";
}

TEST_F(PropertyEditorTest, WarningsStampsRefreshAndHandChosenGroups) {
  PropertyEditor* e = Editor();
  e->CCombo_Click(Entry(e, QStringLiteral("NMR")));
  e->SetText(QStringLiteral("shift 1"));
  e->CommandOK_Click();
  ASSERT_EQ(e->PropertyNumber, 1);

  // A second property of the group for the same compound and reference.
  e->CCombo_Click(Entry(e, QStringLiteral("NMR")));
  EXPECT_EQ(e->PropertyNumber, 0) << "a group chosen by hand is a new property";
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new property"));
  e->SetText(QStringLiteral("shift 2"));
  messages.clear();
  answers = {7};
  e->CommandOK_Click();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].endsWith(QStringLiteral("\r\nSave (yes) or Edit again (no)"))) << messages[0].toStdString();
  // 52 is 4 for the Yes and No buttons plus 48 for the warning sign; without a further bit, Yes is
  // the default button.
  EXPECT_EQ(styles.back(), 52);
  // Reads the count from the engine again, so a property stored by mistake would show even if the
  // editor had not updated the slot.
  Counts();
  EXPECT_EQ(core::Slots[core::SlotMain].PropertyCount, 1) << "No saves nothing";
  answers = {6};
  messages.clear();
  // The text is still there after No, so a second OK asks the same question again; this time Yes
  // lets the save through.
  e->CommandOK_Click();
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  EXPECT_EQ(e->PropertyNumber, 2);
  EXPECT_EQ(Stored(1), "NMR: shift 1") << "the property shown before stays as it was";

  // Changed by another window between load and OK.
  int32_t id = 2, flags = 1 | (1 << 12);
  std::string answer;
  // Writes property 2 past the editor, which still holds what it loaded. The next OK must notice
  // the difference.
  ASSERT_EQ(REGISTERPROPERTYMANUAL(id, 1, 1, "NMR.shift 3\r\n", answer, flags, 0, 0, 0, core::MainClient), -1)
      << answer;
  e->SetText(QStringLiteral("shift 4"));
  messages.clear();
  answers = {7};
  e->CommandOK_Click();
  // Just one box appears: No to overwriting ends the save before the warning about property 1 is
  // reached.
  EXPECT_EQ(messages, QStringList{QStringLiteral("Property #2 was changed since it was loaded. Overwrite?")});
  EXPECT_EQ(styles.back(), 52 + platform::MbDefaultButton2) << "Enter keeps the other edit";
  EXPECT_EQ(e->Text(), QStringLiteral("shift 4\r\n"));
  EXPECT_EQ(Stored(2), "NMR: shift 3");
  // Yes overwrites; the warning about property 1 is then asked as well.
  messages.clear();
  // Two answers for three boxes: overwrite, the warning, and "ok", which takes the fallback answer
  // 1.
  answers = {6, 6};
  e->CommandOK_Click();
  ASSERT_EQ(messages.size(), 3);
  EXPECT_TRUE(messages[1].endsWith(QStringLiteral("Save (yes) or Edit again (no)")));
  EXPECT_EQ(messages.last(), QStringLiteral("ok"));
  EXPECT_EQ(Stored(2), "NMR: shift 4");

  // A save elsewhere (26) keeps what is typed, the caption and the number.
  e->SetText(QStringLiteral("shift 5\r\nsolvent typed"));
  core::CommandReply = core::ReplyPerform;
  core::SendCommand(e, core::CmdRefresh);
  EXPECT_EQ(e->Text(), QStringLiteral("shift 5\r\nsolvent typed"));
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit existing property 2"));
  EXPECT_EQ(e->TextProp->text(), QStringLiteral("2"));
  EXPECT_EQ(e->CList->count(), 7);
  // The field list is built again without calling the quick pick hook, so a refresh does not bring
  // up a menu while the user types.
  EXPECT_TRUE(menus.isEmpty());

  // An empty or unknown compound: the engine refuses and the text stays.
  e->TextComp->setText(QStringLiteral("#99"));
  // Three compounds exist, so #99 resolves to 0 and the box is emptied. OK then sends 0, and the
  // refusal shown comes from the engine.
  e->TextComp_Enter();
  EXPECT_EQ(e->CompoundNumber, 0);
  EXPECT_EQ(e->TextComp->text(), QString());
  messages.clear();
  e->CommandOK_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Compound #0 does not exist")});
  // The added line break shows that the text had already been put in its planned form when the
  // engine refused.
  EXPECT_EQ(e->Text(), QStringLiteral("shift 5\r\nsolvent typed\r\n"));
}

TEST_F(PropertyEditorTest, DeleteAtMasterOnlyAndPresetAndDefaults) {
  PropertyEditor* e = Editor();
  e->CCombo_Click(Entry(e, QStringLiteral("NMR")));
  e->SetText(QStringLiteral("shift 1"));
  e->CommandOK_Click();
  ASSERT_EQ(e->PropertyNumber, 1);
  messages.clear();
  answers = {6};
  e->CommandDelete_Click();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Delete record from database")});
  EXPECT_EQ(styles.back(), 52 + platform::MbDefaultButton2) << "Enter keeps the property";
  EXPECT_EQ(e->PropertyNumber, 0);
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit new property"));
  EXPECT_TRUE(e->CommandDelete->isHidden());
  EXPECT_EQ(Stored(1), "(deleted)");

  // At Edit level the button stays hidden for an existing property.
  ASSERT_EQ(e->PropertyNumber, 0);
  e->CCombo_Click(Entry(e, QStringLiteral("NMR")));
  e->SetText(QStringLiteral("shift 2"));
  e->CommandOK_Click();
  // The new property gets number 2, so the number of the deleted one is not used again.
  ASSERT_EQ(e->PropertyNumber, 2);
  core::Slots[core::SlotMain].SlotLevel = core::LevelEdit;
  // The property is loaded again because loading decides whether the button shows; lowering the
  // level alone changes nothing on the open form.
  e->TextProp->setText(QStringLiteral("2"));
  e->TextProp_Enter();
  EXPECT_TRUE(e->CommandDelete->isHidden());
  core::Slots[core::SlotMain].SlotLevel = core::LevelMaster;

  // The structure editor's proposal opens NMR with its lines, once.
  e->Unload();
  // Must be set before the editor opens: loading takes the text and empties the shared variable,
  // so a second new editor would not get it again.
  core::PresetPropertyText = QStringLiteral("shift 7.1\r\nCOMMENT C/H");
  PropertyEditor* p = Editor();
  EXPECT_EQ(p->CCombo->currentText(), QStringLiteral("NMR  (used)"));
  EXPECT_EQ(p->Text(), QStringLiteral("shift 7.1\r\nCOMMENT C/H"));
  EXPECT_TRUE(core::PresetPropertyText.isEmpty());

  // Set Default: its options, the text for one group, every new property.
  QStringList offered;
  int16_t choice = 2;
  // Stands in for the choice dialog and returns the option's number counted from 1. It refers to
  // local variables, so it can be used only within this test.
  p->Choose = [&](const QString&, const QString&, const QStringList& options) {
    offered = options;
    return choice;
  };
  p->SetText(QStringLiteral("solvent C6D6"));
  p->CommandDefault_Click();
  EXPECT_EQ(offered, (QStringList{"every new property", "every property of NMR  (used)"}));
  EXPECT_EQ(PropertyDefault.DefaultText, QStringLiteral("solvent C6D6"));
  EXPECT_FALSE(PropertyDefault.EveryNewProperty);
  // The default belongs to NMR, so Structure starts empty. Going back to NMR brings the default
  // text in place of the usual first line "shift ".
  p->CCombo_Click(Entry(p, QStringLiteral("Structure")));
  EXPECT_EQ(p->Text(), QString());
  p->CCombo_Click(Entry(p, QStringLiteral("NMR")));
  EXPECT_EQ(p->Text(), QStringLiteral("solvent C6D6"));
  choice = 1;
  p->CommandDefault_Click();
  // The option to remove the setting appears once a default exists; on the first call there were
  // two.
  EXPECT_EQ(offered.size(), 3);
  EXPECT_EQ(offered.last(), QStringLiteral("remove default setting"));
  p->Unload();
  // A new editor opens on the default's group with its text although the one that set it is gone:
  // the setting is kept outside the window.
  PropertyEditor* q = Editor();
  EXPECT_EQ(q->CCombo->currentText(), QStringLiteral("NMR  (used)"));
  EXPECT_EQ(q->Text(), QStringLiteral("solvent C6D6"));
  q->Choose = [&](const QString&, const QString&, const QStringList& options) {
    offered = options;
    return choice;
  };
  choice = 3;
  q->CommandDefault_Click();
  EXPECT_TRUE(PropertyDefault.DefaultText.isEmpty());
  EXPECT_TRUE(PropertyDefault.DefaultGroup.isEmpty());
}

TEST_F(PropertyEditorTest, BinaryFieldDropsSavesLoadsAndReleases) {
  std::string reason;
  auto drawing = zt1::draw::DrawingFromMolBlock(
      "\n  test\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
      "    0.0000    0.0000    0.0000 C   0  0\n    1.5000    0.0000    0.0000 O   0  0\n"
      "  1  2  1  0\nM  END\n",
      &reason);
  ASSERT_TRUE(drawing);
  const int32_t handed = zt1::session::NewSlot(core::MainClient, drawing);
  // Counted after the handed drawing got its slot, so this number includes it. One more means the
  // editor holds a drawing of its own; the same number means it has released it.
  const int slotsBefore = zt1::session::SlotCount(core::MainClient);

  PropertyEditor* e = Editor();
  // A structure from a window of the main database, on no group yet.
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverItem;
  core::HandOver.Drawing = handed;
  core::HandOver.DrawingKind = 1;
  core::HandOver.CompoundId = 2;
  core::HandOver.ReferenceId = 1;
  core::HandOver.Session = core::MainClient;
  e->DropOnBinary();
  EXPECT_EQ(e->CCombo->currentText(), QStringLiteral("Structure"));
  EXPECT_EQ(e->GroupBinaryKind, 1);
  EXPECT_FALSE(e->CommandClear->isHidden());
  EXPECT_EQ(e->LabelBinType->text(), QStringLiteral("Structure (Structure)"));
  EXPECT_GT(e->DrawingSlot, 0);
  // The link is kept apart from the compound the property belongs to, which is still compound 1
  // from Editor().
  EXPECT_EQ(e->LinkedCompound, 2);
  EXPECT_EQ(e->LinkedReference, 1) << "kept, though the group has no reference field";
  EXPECT_EQ(e->StoredBinaryKind, 0) << "dragging out and opening follow what is stored";

  // Paste and import answer for a structure group only.
  for (int16_t code : {core::CmdPasteMetafile, core::CmdPaste, core::CmdImportStructure})
    EXPECT_TRUE(core::QueryCommand(e, code)) << code;
  EXPECT_FALSE(core::QueryCommand(e, core::CmdImportMetafile));
  core::CommandReply = core::ReplyPerform;

  e->SetText(QStringLiteral("COMMENT dropped"));
  e->CommandOK_Click();
  ASSERT_EQ(e->PropertyNumber, 1) << messages.join(QStringLiteral("|")).toStdString();
  EXPECT_EQ(e->Text(), QStringLiteral("COMMENT dropped\r\n")) << "the binary entry is never shown";
  EXPECT_EQ(e->StoredBinaryKind, 1);
  EXPECT_EQ(e->LinkedReference, 0) << "the reload takes only what is stored";
  EXPECT_EQ(zt1::session::SlotCount(core::MainClient), slotsBefore + 1) << "one slot: the editor's";
  int32_t c = 0, r = 0, next = 0, value = 0;
  int16_t kind = 0;
  std::string cl, rl, text;
  // Asking with 2 instead of 1 also returns the binary part, here in a new drawing slot. The test
  // owns that slot and must free it, or the slot counts below would be one too high.
  GETSINGLEPROPERTY(1, c, r, cl, rl, text, next, 2, kind, value, core::MainClient);
  EXPECT_EQ(kind, 1);
  FREEDRAWING(value, core::MainClient);

  // Loading again releases before it takes.
  e->TextProp->setText(QStringLiteral("1"));
  e->TextProp_Enter();
  EXPECT_EQ(zt1::session::SlotCount(core::MainClient), slotsBefore + 1);

  // Double click opens the structure editor on the stored drawing.
  int32_t editorDrawing = 0;
  core::CreateStructureEditor = [&]() -> platform::Form* {
    editorDrawing = core::HandOver.Drawing;
    return new Recorder;
  };
  e->BinaryDoubleClick();
  // The structure editor is given the number of the editor's own slot, not a second copy.
  EXPECT_EQ(editorDrawing, e->DrawingSlot);
  core::CreateStructureEditor = {};

  // Clear empties the field; a structure copied elsewhere is pasted in.
  e->CommandClear_Click();
  EXPECT_EQ(e->DrawingSlot, 0);
  EXPECT_EQ(zt1::session::SlotCount(core::MainClient), slotsBefore);
  ASSERT_EQ(CALLDRAWING(handed, 0, 0, 0, core::MainClient), EngineOk);
  ASSERT_EQ(COPYWMF(0, core::MainClient), 1);
  core::SendCommand(e, core::CmdPaste);
  EXPECT_GT(e->DrawingSlot, 0);
  e->CommandClear_Click();
  // The pasted drawing was cleared without a save, so loading property 1 again brings back the
  // stored one.
  e->TextProp_Enter();
  EXPECT_GT(e->DrawingSlot, 0);
  e->Unload();
  EXPECT_EQ(zt1::session::SlotCount(core::MainClient), slotsBefore);

  // Links come from the main database only.
  PropertyEditor* f = Editor();
  core::ClearHandOverRecord();
  core::HandOver.CompoundId = 2;
  // A session number other than the main client's plays another database, where compound 2 would
  // be a different record. Both drops must ignore it.
  core::HandOver.Session = core::MainClient + 1000;
  f->DropOnBinary();
  EXPECT_EQ(f->LinkedCompound, 0);
  f->DropOnCompound();
  EXPECT_EQ(f->CompoundNumber, 1) << "a template compound names nothing here";
  core::HandOver.Session = core::MainClient;
  f->DropOnCompound();
  EXPECT_EQ(f->CompoundNumber, 2);
}

TEST_F(PropertyEditorTest, PicturesArePastedSavedAndReleased) {
  // A picture container beside the structure group.
  std::vector<PropertyDefinition> table;
  ASSERT_EQ(GETPROPERTYDEFINITIONS(table, core::MainClient), EngineOk);
  int16_t parent = 0;
  // The container has to come first because the picture field names it as parent. Its Id is kept
  // in the call itself, and a parent other than 0 ends the loop; the second loop then takes the
  // next free row.
  for (size_t k = 0; k < table.size() && !parent; ++k)
    if (table[k].Id == 15) table[k] = Def(parent = static_cast<int16_t>(10001 + k), 1, 0, "Pic");
  for (size_t k = 0; k < table.size(); ++k)
    if (table[k].Id == 15) {
      table[k] = Def(static_cast<int16_t>(10001 + k), 6, parent, "Pic.image");
      break;
    }
  ASSERT_EQ(SETPROPERTYDEFINITIONS(table, core::MainClient), EngineOk) << core::MainClient;
  const int handles = zt1::session::MetafileCount();
  PropertyEditor* e = Editor();
  e->CCombo_Click(Entry(e, QStringLiteral("Pic")));
  EXPECT_EQ(e->GroupBinaryKind, 2);
  EXPECT_TRUE(core::QueryCommand(e, core::CmdImportMetafile));
  EXPECT_FALSE(core::QueryCommand(e, core::CmdImportStructure));
  auto* data = new QMimeData;
  data->setData(QStringLiteral("image/svg+xml"),
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                "<rect width=\"20\" height=\"10\" fill=\"red\"/></svg>");
  // The clipboard takes ownership of the data, so the test must not delete it.
  QGuiApplication::clipboard()->setMimeData(data);
  core::SendCommand(e, core::CmdPasteMetafile);
  ASSERT_GT(e->MetafileHandle, 0);
  const int32_t first = e->MetafileHandle;
  core::SendCommand(e, core::CmdPaste);
  EXPECT_NE(e->MetafileHandle, first) << "a second paste replaces the first picture";
  // One handle above the start after two pastes: the first picture was released, not just replaced
  // by number.
  EXPECT_EQ(zt1::session::MetafileCount(), handles + 1);
  e->SetText(QStringLiteral("COMMENT a picture"));
  e->CommandOK_Click();
  ASSERT_EQ(e->PropertyNumber, 1) << messages.join(QStringLiteral("|")).toStdString();
  EXPECT_EQ(e->StoredBinaryKind, 2);
  EXPECT_EQ(zt1::session::MetafileCount(), handles + 1) << "the reload replaced the handle";
  e->Unload();
  EXPECT_EQ(zt1::session::MetafileCount(), handles);
}

TEST_F(PropertyEditorTest, FramesShowCompoundsAndOpenWindowsAfterAPress) {
  PropertyEditor* e = Editor(2, 0, 0);
  EXPECT_EQ(e->TextComp->text(), QStringLiteral("#2"));
  // Neither compound has a structure, so the frame shows text instead: the name for 2, the
  // registry number for 3. Number 4 does not exist and comes back as 0.
  const CompoundShown beta = ShowCompound(*e->Structure, 2, 3, core::MainClient);
  EXPECT_EQ(beta.text, QStringLiteral("Beta"));
  const CompoundShown cas = ShowCompound(*e->Structure, 3, 3, core::MainClient);
  EXPECT_EQ(cas.text, QStringLiteral("CAS-RN: 50-00-0"));
  EXPECT_EQ(ShowCompound(*e->Structure, 4, 3, core::MainClient).number, 0);
  EXPECT_EQ(e->TextRef->text(), QString());
  EXPECT_EQ(ShowReferenceIn(*e->Reference, 1, 1, core::MainClient).label, QStringLiteral("#1"));
  const ReferenceShown none = ShowReferenceIn(*e->Reference, 2, 1, core::MainClient);
  EXPECT_EQ(none.number, 0);
  EXPECT_EQ(none.label, QString());

  e->OpenCompoundWindow();
  EXPECT_TRUE(opened.empty()) << "no double click before a left press";
  // The left press puts the shown compound into the hand-over record and also arms the double
  // click that follows.
  e->StructureLeftPress(QPoint(5, 5));
  EXPECT_EQ(core::HandOver.CompoundId, 2);
  e->OpenCompoundWindow();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].kind, core::WinSingleCompound);
  EXPECT_EQ(opened[0].compound, 2);
  e->StructureRightPress(false);
  EXPECT_EQ(e->PressX, 0);
  EXPECT_FALSE(e->Lupe->isHidden());
  e->OpenCompoundWindow();
  EXPECT_EQ(opened.size(), 1u) << "after an enlarged view, nothing until the next left press";

  // Closing the main database closes the editor.
  core::CommandReply = core::ReplyPerform;
  // CommandReply works both ways: ReplyPerform goes in with the command, and the editor leaves
  // ReplyApplies in it as its answer.
  core::SendCommand(e, core::CmdDatabaseClosing);
  EXPECT_EQ(core::CommandReply, core::ReplyApplies);
}

TEST_F(PropertyEditorTest, ModifyPropertiesOpensCentredOverTheMainWindow) {
  auto* main = new platform::Form;
  main->setGeometry(120, 90, 640, 480);
  main->Show();
  // The dialog takes its position from the main form while loading, so the form must be placed,
  // shown and registered before that.
  core::MainForm = main;
  auto* d = new PropRedefine;
  d->Load();
  const QSize screen = d->screen()->geometry().size();
  EXPECT_EQ(d->frameGeometry().topLeft(),
            core::CenteredPosition(main->frameGeometry(), d->frameGeometry().size(), screen));
  d->Unload();
  // Cleared before the form is unloaded, so the shared pointer does not go on naming a form that
  // is gone.
  core::MainForm = nullptr;
  main->Unload();
}

TEST_F(PropertyEditorTest, ModifyPropertiesDialogChoice) {
  PropRedefine& d = *new PropRedefine;
  d.Load();
  EXPECT_EQ(d.ListAction->count(), 4);
  // Action is the chosen row of the list, so -1 means that nothing has been chosen yet.
  EXPECT_EQ(d.Answer().Action, -1);
  d.ListAction->setCurrentRow(1);
  EXPECT_FALSE(d.FrameComp->isHidden());
  d.ListAction->setCurrentRow(0);
  EXPECT_TRUE(d.FrameComp->isHidden());
  EXPECT_EQ(d.Label2->text(), QStringLiteral("no parameter"));
  // Going from row 3 straight to row 2 checks that a change hides the frame shown before as well
  // as showing the new one.
  d.ListAction->setCurrentRow(3);
  EXPECT_FALSE(d.FrameText->isHidden());
  d.ListAction->setCurrentRow(2);
  EXPECT_FALSE(d.FrameRefs->isHidden());
  EXPECT_TRUE(d.FrameText->isHidden());
  EXPECT_EQ(d.Label2->text(), QStringLiteral("&Parameter:"));

  // A label typed but not entered is resolved on OK.
  d.ListAction->setCurrentRow(1);
  d.TextComp->setText(QStringLiteral("#2"));
  d.CommandOK_Click();
  core::PropRedefineAnswer a = d.Answer();
  EXPECT_EQ(a.Action, 1);
  EXPECT_EQ(a.ActionText, QStringLiteral("move to compound"));
  EXPECT_EQ(a.TargetCompound, 2);
  EXPECT_FALSE(a.CheckCancel);
  // An unknown number must also clear the target found before; otherwise OK would still answer
  // with compound 2.
  d.TextComp->setText(QStringLiteral("#9"));
  d.CommandOK_Click();
  EXPECT_EQ(d.Answer().TargetCompound, 0);
  EXPECT_EQ(d.TextComp->text(), QString());

  d.ListAction->setCurrentRow(2);
  d.TextRef->setText(QStringLiteral("#1"));
  d.TextRef_Enter();
  EXPECT_EQ(d.Answer().TargetReference, 1);
  d.CommandCancel_Click();
  a = d.Answer();
  // The answer looks complete after Cancel, so a caller has to look at CheckCancel before it acts
  // on Action.
  EXPECT_EQ(a.Action, 2) << "Cancel keeps the choice";
  EXPECT_TRUE(a.CheckCancel);
  d.Unload();
}

}  // namespace
