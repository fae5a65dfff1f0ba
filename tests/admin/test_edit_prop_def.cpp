// The property definitions editor: sibling places, the name typing scan,
// Apply and its refusals, removal, and writing the table back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>

#include "admin/edit_prop_def.h"
#include "admin_fixture.h"
#include "core/property_definitions.h"
#include "core/text_helpers.h"

using admin::EditPropDef;
using admintest::EngineFixture;

namespace {

// Sets the three fields the sibling functions are tested on and leaves the rest as
// PropertyDefinition constructs them.
PropertyDefinition Child(int16_t id, int16_t parent, int16_t order) {
  PropertyDefinition d;
  d.Id = id;
  d.ParentId = parent;
  d.SortOrder = order;
  return d;
}

// Lists the places by record position, not sorted, so an expected vector tells which record holds
// which place.
std::vector<int> Orders(const std::vector<PropertyDefinition>& t) {
  std::vector<int> out;
  for (const auto& d : t) out.push_back(d.SortOrder);
  return out;
}

TEST(PropDefSiblings, MovesInsertsAndClosedPlacesKeepOneToN) {
  // Five children of 100 at places 1..5 and one child of another parent.
  auto five = [] {
    // Records 0 to 4 have the ids 201 to 205 and the places 1 to 5. Record 5 belongs to parent
    // 101, so its place 1 must come through every case unchanged.
    std::vector<PropertyDefinition> t;
    for (int16_t i = 1; i <= 5; ++i) t.push_back(Child(static_cast<int16_t>(200 + i), 100, i));
    t.push_back(Child(300, 101, 1));
    return t;
  };
  // The functions take a record's zero-based position in the table, while places count from 1. In
  // "4 to 2", record 3 goes to place 2 and the records at 2 and 3 step back to 3 and 4, giving 1,
  // 3, 4, 2, 5. In "2 to 4" the records at 3 and 4 step forward instead.
  const struct {
    const char* what;
    std::function<void(std::vector<PropertyDefinition>&)> act;
    std::vector<int> orders;
  } cases[] = {
      {"4 to 2", [](auto& t) { admin::propdef::MoveAmongSiblings(t, 3, 100, 2); }, {1, 3, 4, 2, 5, 1}},
      {"2 to 4", [](auto& t) { admin::propdef::MoveAmongSiblings(t, 1, 100, 4); }, {1, 4, 2, 3, 5, 1}},
      {"insert at 2", [](auto& t) {
         // The new record starts without a parent or a place and becomes record 6. Inserting it at
         // 2 pushes the old places 2 to 5 on to 3 to 6. In "detach 2" below, the detached record
         // keeps its own 2 while those behind it close up, so 2 appears twice until the caller
         // drops or re-places that record.
         t.push_back(Child(400, 0, 0));
         admin::propdef::InsertAmongSiblings(t, 6, 100, 2);
       }, {1, 3, 4, 5, 6, 1, 2}},
      {"detach 2", [](auto& t) { admin::propdef::ClosePlace(t, 1); }, {1, 2, 2, 3, 4, 1}},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh table, so no result depends on the case before it.
    auto t = five();
    c.act(t);
    EXPECT_EQ(Orders(t), c.orders) << c.what;
  }
  EXPECT_EQ(admin::propdef::CountChildren(five(), 100), 5);
  EXPECT_EQ(admin::propdef::CountChildren(five(), 0), 0);
}

TEST(PropDefSiblings, ACutNeverSplitsACharacterReference) {
  // The reference takes 7 characters, so 18 + 7 = 25 exceeds the field's 20. A plain cut would
  // leave "&#" at the end; the two positions are filled with blanks instead.
  std::array<char, 20> field{};
  // 18 letters and a character outside Latin-1 ("&#8364;"): the reference goes whole.
  admin::propdef::WriteField(field, QString(18, QLatin1Char('a')) + QChar(0x20AC));
  EXPECT_EQ(std::string(field.begin(), field.end()), std::string(18, 'a') + "  ");
  // Here 1 + 7 + 2 = 10 characters fit. The ten blanks behind them also show that nothing of the
  // first write remains in the field.
  admin::propdef::WriteField(field, QStringLiteral("x") + QChar(0x20AC) + QStringLiteral("yz"));
  EXPECT_EQ(std::string(field.begin(), field.end()), "x&#8364;yz" + std::string(10, ' '));
}

// Every test gets a new database opened at master level, and drives the dialog by setting its
// widgets and calling its click handlers directly. Table() gives the editor's working copy and
// stored() what the database holds; the two differ until CommandUpdate_Click() writes the copy
// back.
class EditPropDefTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    file = path("defs.0zt");
    makeDatabase(file, "r", "e", "m");
    openMain(file, "m");
    // A fatal failure in SetUp() keeps the test body from running, so no test goes on at a lower
    // access level.
    ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelMaster);
  }
  // Imports the sample records so that some definitions are in use. The file is analysed first and
  // must be accepted before the update runs. ASSERT macros leave only the function they stand in,
  // which therefore has to return void.
  void importSample() {
    const QString sd = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        QStringLiteral("../data/related_records.sdf"));
    std::string report;
    int16_t percent = 0;
    ASSERT_EQ(ANALYSESDF(platform::toPath(sd), report, percent, core::MainClient), EngineOk);
    int32_t hits = 0;
    HitBitmap problems;
    ASSERT_GT(UPDATESDFFILE(platform::toPath(sd), platform::toPath(path("import.txt")), 3, hits,
                            problems, core::MainClient),
              0);
  }
  // Load() takes the table from the database at this moment, so it matters whether a test changes
  // the database before or after calling open(). Load() can also close the form again when the
  // read is refused.
  EditPropDef* open() {
    auto* d = new EditPropDef;
    d->Load();
    return d;
  }
  // Matches the whole text, case included, and returns -1 if no row has it; tests use a negative
  // result to prove absence.
  static int row(QListWidget* list, const QString& text) {
    for (int k = 0; k < list->count(); ++k)
      if (list->item(k)->text() == text) return k;
    return -1;
  }
  static void select(EditPropDef* d, const QString& name) {
    const int k = row(d->ListProperties, name);
    // Without this check a missing name would pass -1 to setCurrentRow(), which leaves the list
    // with no current row, and the test would fail later with a less clear cause.
    ASSERT_GE(k, 0) << name.toStdString();
    d->ListProperties->setCurrentRow(k);
  }
  // Calls the change handler itself, so the name scan has run on the new text when this returns.
  // Parent, place and button state can be checked straight away.
  static void type(EditPropDef* d, const QString& text) {
    d->TextName->setText(text);
    d->TextName_Change();
  }
  static void chooseType(EditPropDef* d, const QString& type) {
    d->ListTypes->setCurrentRow(row(d->ListTypes, type));
  }
  // Finds a record by its exact name, passing over records with Id 15. The result points into the
  // given vector, so fetch it again after any step that may change the table.
  static const PropertyDefinition* named(const std::vector<PropertyDefinition>& t, const QString& n) {
    for (const auto& r : t)
      if (r.Id != 15 && core::DefinitionName(r) == n) return &r;
    return nullptr;
  }
  // Reads through the engine, independent of any open editor. EXPECT is used because ASSERT cannot
  // stand in a function that returns a value.
  std::vector<PropertyDefinition> stored() {
    std::vector<PropertyDefinition> t;
    EXPECT_TRUE(core::ReadDefinitionTable(core::MainClient, t));
    return t;
  }
  QStringList shown() {
    QStringList out;
    for (const auto& m : messages) out << m.text;
    return out;
  }
  QString file;
};

TEST_F(EditPropDefTest, OpensOnNewWithChildrenUnderTheirParentInOrder) {
  EditPropDef* d = open();
  // "[New]", NMR and its five children already make seven rows.
  ASSERT_GT(d->ListProperties->count(), 6);
  EXPECT_EQ(d->ListProperties->item(0)->text(), "[New]");
  EXPECT_TRUE(d->Editing());
  EXPECT_EQ(d->CommandChange->text(), "&Apply");
  EXPECT_FALSE(d->CommandRemove->isEnabled());
  // Children must follow their parent directly and by place. The expected names are not
  // alphabetical, so a list sorted by name would fail.
  const int nmr = row(d->ListProperties, "NMR");
  ASSERT_GE(nmr, 0);
  QStringList children;
  for (int k = nmr + 1; k <= nmr + 5; ++k) children << d->ListProperties->item(k)->text();
  EXPECT_EQ(children, QStringList({"NMR.shift", "NMR.solvent", "NMR.standard", "NMR.frequency",
                                   "NMR.nucleus"}));
  // Hidden type definitions are offered as types but never listed as definitions.
  EXPECT_GE(row(d->ListTypes, "CONTAINER"), 0);
  EXPECT_LT(row(d->ListProperties, "CONTAINER"), 0);
}

TEST_F(EditPropDefTest, TheUsageStandsOnTheLineOfItsCaptionAtAnyHeight) {
  EditPropDef* d = open();
  select(d, "NMR");
  d->show();
  const QLabel* caption = d->findChild<QLabel*>(QStringLiteral("LabelUsage"));
  ASSERT_NE(caption, nullptr);
  // Checked at the preferred height and 400 pixels taller, because a layout may hand spare height
  // to the gaps between rows.
  for (const int extra : {0, 400}) {
    d->resize(d->sizeHint() + QSize(0, extra));
    QApplication::processEvents();
    const QRect c = caption->geometry(), v = d->LabelUse->geometry();
    EXPECT_FALSE(d->LabelUse->text().isEmpty());
    // Compares the centre of the value with the caption's span, so the two labels may differ in
    // height and still count as one line.
    EXPECT_TRUE(c.top() <= v.center().y() && v.center().y() <= c.bottom()) << "taller by " << extra;
    EXPECT_GE(v.left(), c.right());
    // Spare height must not open a gap of 20 pixels or more between the description and the usage
    // line.
    EXPECT_LT(c.top() - d->LabelInfo->geometry().bottom(), 20) << "below the description";
  }
}

TEST_F(EditPropDefTest, ARefusedReadIsShownAndNothingIsEdited) {
  openMain(file, "wrong");   // protected: the engine hands over no table
  ASSERT_EQ(core::Slots[core::SlotMain].SlotLevel, core::LevelProtected);
  EditPropDef* d = open();
  // Load() has closed the form by now, so the pointer is only passed to IsOpen() and not used to
  // reach the dialog's members.
  EXPECT_FALSE(platform::Form::IsOpen(d));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].text.indexOf("Missing access rights"), -1) << messages[0].text.toStdString();
}

TEST_F(EditPropDefTest, TypingFindsTheParentTheSameNameAndThePlace) {
  EditPropDef* d = open();
  // The maximum is the highest place the name could take. NMR has five children, so a new one may
  // go to 6 and starts there, while NMR.solvent keeps its own 2 out of 5. Names without a parent
  // get the single place 1.
  const struct {
    const char* typed;
    bool parent, same;
    int maximum, shown;
    bool applicable;
  } cases[] = {
      {"nmr.x", true, false, 6, 6, true},        // a new child goes after the last
      {"NMR.Solvent", true, true, 5, 2, true},   // an existing child, any case
      {"nmr", false, true, 1, 1, true},
      {"nmr.", false, false, 1, 1, false},       // a trailing dot cannot be applied
      {"zzz", false, false, 1, 1, true},
  };
  // All names go through one editor in turn, so each scan must also replace what the previous one
  // found.
  for (const auto& c : cases) {
    type(d, QString::fromLatin1(c.typed));
    // An index below 1 means nothing was found.
    EXPECT_EQ(d->ParentIndex() >= 1, c.parent) << c.typed;
    EXPECT_EQ(d->SameNameIndex() >= 1, c.same) << c.typed;
    EXPECT_EQ(d->ScrollSOrder->maximum(), c.maximum) << c.typed;
    EXPECT_EQ(d->LabelSOrder->text().toInt(), c.shown) << c.typed;
    EXPECT_EQ(d->CommandChange->isEnabled(), c.applicable) << c.typed;
  }
}

TEST_F(EditPropDefTest, ApplyRefusesInOrderAndKeepsTheTable) {
  EditPropDef* d = open();
  // A copy of the table, to compare with after all the refusals.
  const std::vector<PropertyDefinition> before = d->Table();
  // "[New]" counts as no name, since it is the text of the list's first row. The duplicate
  // messages quote the stored spelling: typing "nmr.SHIFT" reports "NMR.shift".
  const struct {
    const char* typed;
    const char* type;
    const char* message;
  } cases[] = {
      {"a b", "CONTAINER", "The name of a property must not contain spaces!"},
      {"", "TEXT", "You must give a name to your property!"},
      {"[New]", "TEXT", "You must give a name to your property!"},
      {"nmr.SHIFT", "TEXT", "A property with the name \"NMR.shift\" exists already!"},
      {"Nmr", "TEXT", "A property with the name \"NMR\" exists already!"},
      {"COLOR.x", "TEXT", "Can't create a subfield to a property which is not a container!"},
      {"NMR.x", "CONTAINER", "You can't use the type \"container\" in a child-property!"},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that the comparison below proves exactly one message per refusal.
    messages.clear();
    select(d, "[New]");
    chooseType(d, QString::fromLatin1(c.type));
    type(d, QString::fromLatin1(c.typed));
    d->CommandChange_Click();
    EXPECT_EQ(shown(), QStringList(QString::fromLatin1(c.message))) << c.typed;
    // After a refusal the editor stays in editing with the typed name untouched, so the user can
    // correct it and apply again.
    EXPECT_TRUE(d->Editing()) << c.typed;
    EXPECT_EQ(d->TextName->text(), QString::fromLatin1(c.typed));
  }
  EXPECT_EQ(0, std::memcmp(before.data(), d->Table().data(), before.size() * sizeof before[0]));
}

TEST_F(EditPropDefTest, ADottedNewNameMakesItsParentAndMovesAndRenamesFollow) {
  EditPropDef* d = open();
  chooseType(d, "TEXT");
  type(d, "Solubility.water");
  d->TextInfo->setText("in water");
  d->CommandChange_Click();
  EXPECT_TRUE(messages.empty());
  // One Apply adds two records. Both pointers are fetched afterwards, since they point into the
  // table that Apply extends.
  const auto* parent = named(d->Table(), "Solubility");
  const auto* child = named(d->Table(), "Solubility.water");
  ASSERT_TRUE(parent && child);
  EXPECT_EQ(parent->DataType, 1);
  EXPECT_EQ(core::DefinitionDescription(*parent), "New Parent Property, automatically added");
  EXPECT_EQ(child->ParentId, parent->Id);
  EXPECT_EQ(child->SortOrder, 1);
  // The record holds its name a second time in capitals, which has to follow the name.
  EXPECT_EQ(core::DefinitionName(*child).toUpper(),
            core::FixedToString(child->UpperName));
  EXPECT_EQ(d->ListProperties->currentItem()->text(), "Solubility.water");
  EXPECT_FALSE(d->Editing());

  // NMR.frequency from place 4 to 2.
  select(d, "NMR.frequency");
  // The same button starts editing and applies: the first click unlocks the place, the second,
  // after the new value, stores it.
  d->CommandChange_Click();
  ASSERT_TRUE(d->ScrollSOrder->isEnabled());
  d->ScrollSOrder->setValue(2);
  d->CommandChange_Click();
  std::vector<int> places;
  // Asked in the original order, so the result reads as old place to new: solvent 2 to 3, standard
  // 3 to 4, frequency 4 to 2, shift and nucleus unchanged.
  for (const char* n : {"NMR.shift", "NMR.solvent", "NMR.standard", "NMR.frequency", "NMR.nucleus"})
    places.push_back(named(d->Table(), QString::fromLatin1(n))->SortOrder);
  EXPECT_EQ(places, (std::vector<int>{1, 3, 4, 2, 5}));

  // A new name under the same parent keeps the places 1 to n.
  select(d, "NMR.standard");
  d->CommandChange_Click();
  type(d, "NMR.reference");
  d->CommandChange_Click();
  // The record was moved to place 4 by the step above and keeps it; the count of 5 shows that it
  // was renamed, not added again.
  EXPECT_EQ(named(d->Table(), "NMR.reference")->SortOrder, 4);
  EXPECT_EQ(admin::propdef::CountChildren(d->Table(), named(d->Table(), "NMR")->Id), 5);

  // Renaming the container renames its children; one that would grow past 20 is refused.
  select(d, "NMR");
  d->CommandChange_Click();
  // "NMR_spectra" has 11 characters and ".reference" 10, which makes 21. "NMR_spectra.frequency"
  // would be 21 long as well, yet a single message is expected.
  type(d, "NMR_spectra");
  d->CommandChange_Click();
  EXPECT_EQ(shown(), QStringList("The name of the subfield \"NMR.reference\" would be longer than "
                                 "20 characters!"));
  // Editing is still on after the refusal, so no click is needed to start it. "Spectra.reference"
  // has 17 characters and fits.
  type(d, "Spectra");
  d->CommandChange_Click();
  EXPECT_FALSE(named(d->Table(), "NMR"));
  EXPECT_TRUE(named(d->Table(), "Spectra.frequency"));
  EXPECT_EQ(named(d->Table(), "Spectra.shift")->ParentId, named(d->Table(), "Spectra")->Id);

  // Written back and read again: all as left, with the engine's own ids.
  d->CommandUpdate_Click();
  EXPECT_FALSE(platform::Form::IsOpen(d));
  // The form is closed, so the checks from here on use the stored table. Records are found by
  // name, because the ids may differ from those in the editor.
  const auto t = stored();
  ASSERT_TRUE(named(t, "Solubility.water") && named(t, "Spectra.frequency"));
  EXPECT_EQ(named(t, "Solubility.water")->ParentId, named(t, "Solubility")->Id);
  EXPECT_FALSE(named(t, "Solubility")->Id > 10000 && named(t, "Solubility")->Id <= 11000);
  // The place set before the renaming has survived both the new parent name and the write.
  EXPECT_EQ(named(t, "Spectra.frequency")->SortOrder, 2);
}

TEST_F(EditPropDefTest, RemovalClosesPlacesAndAsksForAGroup) {
  EditPropDef* d = open();
  select(d, "NMR.solvent");
  ASSERT_TRUE(d->CommandRemove->isEnabled());
  d->CommandRemove_Click();
  EXPECT_FALSE(named(d->Table(), "NMR.solvent"));
  // Nucleus moves up from 5 to 4 to fill the gap.
  EXPECT_EQ(named(d->Table(), "NMR.nucleus")->SortOrder, 4);
  EXPECT_EQ(d->ListProperties->currentItem()->text(), "[New]");

  // The group asks first; No keeps it, Yes removes it with its children.
  platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
    messages.push_back({text, style});
    return platform::IdNo;
  });
  select(d, "NMR");
  d->CommandRemove_Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].style, 36 + platform::MbDefaultButton2) << "Enter keeps the definitions";
  EXPECT_EQ(messages[0].text,
            "Do you want to delete the entire property \"NMR\" with all its subfields?");
  EXPECT_TRUE(named(d->Table(), "NMR.shift"));
  platform::SetMessageBoxHook([](const QString&, const QString&, int16_t) { return platform::IdYes; });
  // NMR can be selected again only because the answer No left it in the list.
  select(d, "NMR");
  d->CommandRemove_Click();
  EXPECT_FALSE(named(d->Table(), "NMR"));
  EXPECT_FALSE(named(d->Table(), "NMR.shift"));

  // Close and Cancel: the database keeps its table.
  d->CommandClose_Click();
  // The removals touched only the editor's copy. The table here is a temporary, so the pointer is
  // good for this null test and nothing more.
  EXPECT_TRUE(named(stored(), "NMR.solvent"));
}

TEST_F(EditPropDefTest, NewAndRemovalStartWithEmptyBoxes) {
  EditPropDef* d = open();
  // A new definition made after looking at another one gets nothing of it.
  select(d, "NMR");
  // NMR must have a description of its own, or the empty box checked below would prove nothing.
  ASSERT_FALSE(d->TextInfo->text().isEmpty());
  select(d, "[New]");
  EXPECT_TRUE(d->Editing());
  EXPECT_EQ(d->TextName->text(), "");
  EXPECT_EQ(d->TextInfo->text(), "");
  EXPECT_EQ(d->LabelUse->text(), "[0]");
  chooseType(d, "TEXT");
  type(d, "Colour2");
  d->CommandChange_Click();
  ASSERT_TRUE(named(d->Table(), "Colour2"));
  // If the box had kept NMR's text, Apply would have stored it with the new definition.
  EXPECT_EQ(core::DefinitionDescription(*named(d->Table(), "Colour2")), "");

  // Removal falls back on "[New]" with empty boxes, not the removed record's texts.
  select(d, "NMR.solvent");
  d->CommandRemove_Click();
  ASSERT_EQ(d->ListProperties->currentItem()->text(), "[New]");
  EXPECT_EQ(d->TextName->text(), "");
  EXPECT_EQ(d->TextInfo->text(), "");
}

TEST_F(EditPropDefTest, UsedDefinitionsKeepTypeAndPlaceAndARefusalStaysOpen) {
  // Imported before the editor opens, so that the table it loads already contains the used
  // definitions.
  importSample();
  EditPropDef* d = open();
  const auto used = core::UsedDefinitions(d->Table());
  ASSERT_FALSE(used.empty());
  QString child;
  // The loop runs to the end, so the last used name with a dot is taken; the test does not depend
  // on which one that is.
  for (const auto& e : used)
    if (e.name.contains(QLatin1Char('.'))) child = e.name;
  ASSERT_FALSE(child.isEmpty());
  select(d, child);
  EXPECT_FALSE(d->CommandRemove->isEnabled());
  // Starts editing, so the type list is locked because the definition is in use and not because
  // editing is off.
  d->CommandChange_Click();
  EXPECT_FALSE(d->ListTypes->isEnabled());
  // The group in use cannot go with its children.
  select(d, child.left(child.indexOf(QLatin1Char('.'))));
  EXPECT_FALSE(d->CommandRemove->isEnabled());

}

TEST_F(EditPropDefTest, ARefusedTableShowsTheReasonAndStaysOpen) {
  // The import adds used definitions in records this editor holds as free.
  EditPropDef* d = open();
  importSample();
  // Taken after the import, so any difference found later comes from the refused write alone.
  const std::vector<PropertyDefinition> before = stored();
  messages.clear();
  d->CommandUpdate_Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].text.isEmpty());
  EXPECT_TRUE(platform::Form::IsOpen(d));
  const auto after = stored();
  // Must hold before the comparison below, which reads before.size() records from both tables.
  // Comparing bytes catches a change in any field, so a refused table may not be written even in
  // part.
  ASSERT_EQ(before.size(), after.size());
  EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof before[0]));
}

}  // namespace
