// The query sketcher window: drawing through its mouse handlers, its
// command slot, Start, the strips' commands, the dialogs, files and drops.
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/Substruct/SubstructMatch.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>

#include "core/hand_over.h"
#include "engine/search/structure_search.h"
#include "platform/common_dialogs.h"
#include "search/s_draw.h"
#include "search/search_fixture.h"
#include "common/sample_database.h"
#include "search/sketch_dialogs.h"

using namespace search;

namespace {

// Drives the sketcher window through its mouse, command and drop handlers, and checks the sketch,
// the labels and the messages that result. The fixture puts hooks in place of message boxes and
// file dialogs, so a test queues its answers and file names before it triggers a command. The
// dialogs for atoms and bonds are worked by a zero timer that is queued before the click that
// opens them. The second fixture adds a real database, built once for its suite, and compares the
// hits of a drawn query with RDKit's own substructure matches.
const char* const QueryMol = "/usr/share/RDKit/Projects/DbCLI/testData/bzr_q1.mol";

class SketcherWindowTest : public searchtest::SearchFixture {
 protected:
  // The hooks are in place before the window is made, so a question asked while it opens is
  // answered here too. The window comes last because it opens on the counts set just before.
  void SetUp() override {
    SearchFixture::SetUp();
    // Both returns must have the same type, since the lambda's return type is deduced from them.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t style) {
      messages.push_back(text);
      styles.push_back(style);
      // With no answer queued every question gets OK, so a test queues answers only where the
      // choice matters. An answer that is not used stays in the queue for the next question.
      if (answers.empty()) return platform::IdOk;
      const int16_t a = answers.front();
      answers.pop_front();
      return a;
    });
    platform::SetFileDialogHook([this](const platform::FileDialogRequest&) {
      // Load and Save share this hook and both get the files the test has chosen. The counter lets
      // a test show that a command ended before its file dialog.
      ++fileDialogs;
      return chosenFiles;
    });
    Counts(10);
    w = new S_Draw;
    w->Show();
  }

  // The file dialog hook holds a pointer to this fixture, so it is taken off before the fixture
  // goes.
  void TearDown() override {
    platform::SetFileDialogHook({});
    SearchFixture::TearDown();
  }

  // Calls the handlers directly, so their effect is complete on return without an event loop. The
  // move comes first, as with a real mouse, and press and release share one point, so nothing is
  // dragged.
  void Click(Qt::MouseButton button, int x, int y) {
    w->SketchMouseMove(x, y);
    w->SketchMousePress(button, x, y);
    w->SketchMouseRelease(button, x, y);
  }

  // A ring of n atoms of radius r about (200, 150), drawn by clicks and
  // closed on the first atom; the chain is ended.
  void DrawRing(int n, double r = 40) {
    // Runs n + 1 times, and i % n brings the last click back to angle 0, on the first atom. For n
    // = 6 and r = 40 the clicks are (240,150), (220,185), (180,185), (160,150), (180,115),
    // (220,115) and again (240,150).
    for (int i = 0; i <= n; ++i) {
      const double a = 2 * M_PI * (i % n) / n;
      Click(Qt::LeftButton, 200 + static_cast<int>(std::lround(r * std::cos(a))),
            150 + static_cast<int>(std::lround(r * std::sin(a))));
    }
    // The point must be clear of the drawing, because a right click on an atom or a bond opens its
    // dialog.
    Click(Qt::RightButton, 5, 300);
  }

  // A reference into the live window: tests also write through it to set symbols and orders
  // without a dialog. Atoms and bonds count from 1 in its arrays, and the reference is valid only
  // while the window exists.
  QuerySketch& Sketch() { return w->Editor.Sketch; }

  // Never deleted by this class. The window goes by itself once it is closed, and from then on
  // this pointer must not be used.
  S_Draw* w = nullptr;
  // Answers for coming message boxes, taken from the front.
  std::deque<int16_t> answers;
  std::vector<int16_t> styles;
  QStringList chosenFiles;
  int fileDialogs = 0;
};

}  // namespace

TEST_F(SketcherWindowTest, BenzeneByClicksWithItsCountLineAndOrders) {
  EXPECT_EQ(w->Status->text(), "atoms 0 bonds 0");
  EXPECT_EQ(w->windowTitle(), DrawingCaption);
  DrawRing(6);
  EXPECT_EQ(w->Status->text(), "atoms 6 bonds 6");
  EXPECT_FALSE(w->Editor.ChainActive);
  // With the chain ended, a left click on the middle of a bond turns it from single to double.
  // Bonds 1, 3 and 5 are the odd ones, which the b % 2 of the next check picks out, so the ring
  // alternates.
  for (int b : {1, 3, 5}) Click(Qt::LeftButton, Sketch().BondMidX[b], Sketch().BondMidY[b]);
  for (int b = 1; b <= 6; ++b) EXPECT_EQ(Sketch().BondOrder[b], b % 2 ? BondDouble : BondSingle);
  EXPECT_TRUE(messages.empty());

  // Hovering names what is under the mouse.
  w->SketchMouseMove(Sketch().AtomX[1], Sketch().AtomY[1]);
  EXPECT_EQ(w->ModifyText->text(), "atom");
  EXPECT_TRUE(w->Marker->isVisibleTo(w));
  // Clear of the ring, whose leftmost atom is at x = 160.
  w->SketchMouseMove(5, 200);
  EXPECT_EQ(w->ModifyText->text(), "new");

  // Keys reach the sketch also from the check boxes.
  QTest::keyClick(w->CheckExact, Qt::Key_N);
  EXPECT_EQ(w->NextElement->text(), "N");
  QTest::keyClick(w->CheckExact, Qt::Key_2);
  EXPECT_EQ(w->BondO->text(), "=");
  QTest::keyClick(w, Qt::Key_0);
  EXPECT_EQ(w->BondO->text(), "?");
}

TEST_F(SketcherWindowTest, CommandSlot) {
  // ReplyAsk only asks whether a command applies, and ReplyPerform carries it out. The dialog
  // counter after the loop shows that asking has no effect.
  for (int16_t code : {core::CmdPaste, core::CmdSave, core::CmdImportStructure,
                       core::CmdExportStructure, core::CmdDatabaseClosing})
    EXPECT_EQ(Send(w, code, core::ReplyAsk), core::ReplyApplies) << code;
  EXPECT_EQ(fileDialogs, 0) << "questions save and load nothing";
  EXPECT_EQ(Send(w, core::CmdDatabaseClosing, core::ReplyPerform), core::ReplyApplies);
  // For a command the window does not take, the question comes back unchanged.
  EXPECT_EQ(Send(w, core::CmdCopyText, core::ReplyAsk), core::ReplyAsk);
  EXPECT_EQ(w->Funktionen(), core::CmdNone);

  // 58 takes the rubber line off; the chain stays.
  Click(Qt::LeftButton, 100, 100);
  // After the first click the move stretches the rubber line from the new atom to the mouse, which
  // gives the command something to take off.
  w->SketchMouseMove(150, 120);
  ASSERT_TRUE(w->Editor.RubberShown);
  Send(w, core::CmdMouseLeft, core::ReplyPerform);
  EXPECT_FALSE(w->Editor.RubberShown);
  EXPECT_TRUE(w->Editor.ChainActive);

  // 26 after the last compound went closes the window.
  QPointer<S_Draw> alive(w);
  // The fixture's ten compounds are still there, so this refresh must leave the window open.
  Send(w, core::CmdRefresh, core::ReplyPerform);
  EXPECT_TRUE(alive);
  Counts(0);
  Send(w, core::CmdRefresh, core::ReplyPerform);
  Settle();
  EXPECT_FALSE(alive);
}

TEST_F(SketcherWindowTest, StartRefusalsEndTheChainAndOpenNoProgressWindow) {
  w->CommandStart_Click();
  EXPECT_EQ(statusMessages.back(), core::MsgNothingToSearch);
  EXPECT_EQ(core::StatusMessageText(), QStringLiteral("Nothing to search: draw a structure first"));
  // One atom gets past the refusal for an empty sketch, and the move leaves a chain and a rubber
  // line for the next refusal to end. The count of 0 is then the only reason left to refuse.
  Click(Qt::LeftButton, 100, 100);
  w->SketchMouseMove(150, 100);
  Counts(0);
  statusMessages.clear();
  w->CommandStart_Click();
  // Comparing the whole list shows that this one message came and no other status with it.
  EXPECT_EQ(statusMessages, std::vector<int16_t>{core::MsgNoRecords});
  EXPECT_FALSE(w->Editor.ChainActive);
  EXPECT_FALSE(w->Editor.RubberShown);
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(SearchFlagsOf(w->CheckExact->isChecked(), w->CheckChain->isChecked()), 2)
      << "chain is chain checked, exact not, as the window opens";
}

TEST_F(SketcherWindowTest, EraseSaveLoadQuestionsAndDrops) {
  w->MnuSave_Click();
  EXPECT_EQ(messages.back(), "no data");
  DrawRing(3);
  answers = {platform::IdNo};
  w->MnuErase_Click();
  EXPECT_EQ(Sketch().AtomCount, 3);
  answers = {platform::IdCancel};
  // The sketch holds a ring, so Load first asks whether to erase it.
  w->MnuLoad_Click();
  EXPECT_EQ(messages.back(), "Erase drawing");
  // The counter has run since the start of the test, so it also shows that saving the empty sketch
  // opened no file dialog.
  EXPECT_EQ(fileDialogs, 0) << "Cancel ends Load before the file dialog";
  EXPECT_EQ(Sketch().AtomCount, 3);

  // A drop that carries no structure (an element from the periodic table).
  core::ClearHandOverRecord();
  core::HandOver.Kind = core::HandOverElement;
  core::HandOver.Text = QStringLiteral(" Fe");
  w->DropHandOver(100, 100);
  EXPECT_EQ(statusMessages.back(), core::MsgWrongDragData);
  // A stale slot is no structure either.
  core::HandOver.Drawing = 31000;
  core::HandOver.DrawingKind = 1;
  core::HandOver.Session = core::MainClient;
  w->DropHandOver(100, 100);
  EXPECT_EQ(statusMessages.back(), core::MsgWrongDragData);
  EXPECT_EQ(Sketch().AtomCount, 3);

  answers = {platform::IdYes};
  w->MnuErase_Click();
  EXPECT_EQ(Sketch().AtomCount, 0);
  EXPECT_EQ(w->Status->text(), "atoms 0 bonds 0");
  EXPECT_EQ(w->Editor.SketchMode, ModeDraw);
}

TEST_F(SketcherWindowTest, AtomDialogListsHCountsEscAndRefusal) {
  // Atom 1 is at (100,100) and atom 2 at (150,100), with one bond between them, which the erase at
  // the end needs.
  Click(Qt::LeftButton, 100, 100);
  Click(Qt::LeftButton, 150, 100);
  Click(Qt::RightButton, 5, 300);
  struct Case {
    const char* list;     // nullptr: the "O" option
    // Index into the dialog's OptO buttons: 0 sets no hydrogen condition, 1 gives QueryH0 and 3
    // gives QueryH2.
    int hOption;
    bool esc;
    QString symbol;
    int16_t attributes;
  };
  // The cases run in order on the same atom, so each starts from what the one before left: the
  // refused and the escaped case expect the values of the first. An accepted list is put into
  // normal form, with "s, o,n" becoming "N,O,S" and "NOT cl,f" becoming "not F,Cl".
  const Case cases[] = {
      {"s, o,n", 1, false, "N,O,S", QueryH0},
      {"xyz", 0, false, "N,O,S", QueryH0},        // refused: unchanged
      {"br", 2, true, "N,O,S", QueryH0},          // Esc: unchanged
      {nullptr, 0, false, "O", 0},
      {"NOT cl,f", 3, false, "not F,Cl", QueryH2},
  };
  for (const Case& c : cases) {
    messages.clear();
    // The right click returns only when the dialog has closed, so the steps inside the dialog must
    // be queued before it. The timer fires once the dialog runs its event loop, and the captured
    // case outlives the click.
    QTimer::singleShot(0, [&] {
      Attatom* d = w->AtomDialog;
      ASSERT_TRUE(d && d->isVisible());
      if (c.list) {
        d->EleText->clear();
        QTest::keyClicks(d->EleText, QString::fromLatin1(c.list));
      }
      else
        d->OptE[1]->setChecked(true);
      d->OptO[c.hOption]->setChecked(true);
      if (c.esc)
        QTest::keyClick(d, Qt::Key_Escape);
      else
        d->ButtonOK->click();
    });
    Click(Qt::RightButton, 100, 100);
    EXPECT_EQ(Sketch().AtomSymbol[1], c.symbol) << (c.list ? c.list : "O");
    EXPECT_EQ(Sketch().AtomAttributes[1], c.attributes);
    // Only the unknown symbol may bring a message. The null list is replaced first, because a
    // std::string cannot be made from a null pointer.
    EXPECT_EQ(messages.empty(), std::string(c.list ? c.list : "") != "xyz");
  }

  // Erase in the dialog takes the atom with its bond.
  QTimer::singleShot(0, [&] { w->AtomDialog->ButtonErase->click(); });
  Click(Qt::RightButton, 150, 100);
  EXPECT_EQ(Sketch().AtomCount, 1);
  EXPECT_EQ(Sketch().BondCount, 0);
  EXPECT_TRUE(w->EraseCheck->isChecked());
}

TEST_F(SketcherWindowTest, BondDialogSetsTheOrderOrErases) {
  Click(Qt::LeftButton, 100, 100);
  Click(Qt::LeftButton, 160, 100);
  Click(Qt::RightButton, 5, 300);
  QTimer::singleShot(0, [&] {
    // The dialog opens with the order the bond has now, single as it was drawn.
    EXPECT_TRUE(w->BondDialog->OptBO[BondSingle]->isChecked());
    w->BondDialog->OptBO[BondDouble]->setChecked(true);
    w->BondDialog->ButtonOK->click();
  });
  // The middle of the bond between x = 100 and x = 160, away from both atoms, so that the bond is
  // hit.
  Click(Qt::RightButton, 130, 100);
  EXPECT_EQ(Sketch().BondOrder[1], BondDouble);
  QTimer::singleShot(0, [&] { w->BondDialog->ButtonErase->click(); });
  Click(Qt::RightButton, 130, 100);
  EXPECT_EQ(Sketch().BondCount, 0);
  // Erasing a bond leaves its two atoms, while erasing an atom takes its bond along.
  EXPECT_EQ(Sketch().AtomCount, 2);
}

TEST_F(SketcherWindowTest, AtTheMinimumSizeNoStripLabelOverlapsAndTheFullCountFits) {
  w->resize(w->minimumSize());
  QApplication::processEvents();
  // Stops here if the window did not take the size, since the measurements below would say nothing
  // about the minimum.
  ASSERT_EQ(w->size(), w->minimumSize());
  // Listed from left to right, so comparing neighbours is enough to show that no two overlap. A
  // new label of the strip has to go in at its place in this order.
  const QLabel* row[] = {w->MnuLoad, w->MnuSave, w->MnuErase, w->LabelScale[9],
                         w->ModifyText, w->BondO, w->NextElement, w->Status};
  for (size_t i = 0; i + 1 < std::size(row); ++i)
    EXPECT_LT(row[i]->geometry().right(), row[i + 1]->geometry().left())
        << qPrintable(row[i]->objectName()) << " and " << qPrintable(row[i + 1]->objectName());
  EXPECT_LE(w->Status->geometry().right(), w->Bild1->width());
  // One arg call fills both %1 markers, which gives the count line of a full sketch.
  const QString full = QStringLiteral("atoms %1 bonds %1").arg(SketchCapacity);
  EXPECT_GE(w->Status->contentsRect().width(), w->Status->fontMetrics().horizontalAdvance(full));
  for (const QLabel* l : {w->MnuLoad, w->MnuSave, w->MnuErase})
    EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()))
        << qPrintable(l->text());
  EXPECT_LE(w->LabelScale[8]->geometry().right(), w->Bild2->width());
  EXPECT_LT(w->CheckChain->geometry().right(), w->CheckExact->geometry().left());
  EXPECT_LT(w->CheckExact->geometry().right(), w->CommandStart->geometry().left());
  EXPECT_LE(w->CommandStart->geometry().right(), w->Steuerfeld->width());
}

TEST_F(SketcherWindowTest, TheHoverFrameGoesWithWhatADeletionRemoves) {
  DrawRing(3);
  w->LabelScale_Click(9);
  ASSERT_EQ(w->Editor.SketchMode, ModeDelete);
  // Atom by atom, then a bond: the frame never stays where nothing is left.
  for (const bool atom : {true, false}) {
    // A copy taken before the press, so the release goes to the same point although the sketch has
    // changed by then. In a triangle, deleting atom 1 with its two bonds still leaves a bond for
    // the second pass.
    const QPoint at = atom ? QPoint(Sketch().AtomX[1], Sketch().AtomY[1])
                           : QPoint(Sketch().BondMidX[1], Sketch().BondMidY[1]);
    w->SketchMouseMove(at.x(), at.y());
    ASSERT_TRUE(w->Marker->isVisibleTo(w));
    const int atoms = Sketch().AtomCount, bonds = Sketch().BondCount;
    // No move follows the press, so the frame can go only through the deletion itself.
    w->SketchMousePress(Qt::LeftButton, at.x(), at.y());
    w->SketchMouseRelease(Qt::LeftButton, at.x(), at.y());
    // The sum of atoms and bonds falls whichever kind was hit, so one check serves both passes.
    ASSERT_LT(Sketch().AtomCount + Sketch().BondCount, atoms + bonds);
    EXPECT_FALSE(w->Marker->isVisibleTo(w)) << (atom ? "atom" : "bond");
  }
}

TEST_F(SketcherWindowTest, DialogOptionsAreWideEnoughForTheirCaptions) {
  auto* atom = new Attatom;
  auto* bond = new Attbond;
  std::vector<QRadioButton*> options(std::begin(bond->OptBO), std::end(bond->OptBO));
  options.insert(options.end(), std::begin(atom->OptE), std::end(atom->OptE));
  options.insert(options.end(), std::begin(atom->OptO), std::end(atom->OptO));
  // Widths are checked against the size hint, which depends on the caption and the font, so a
  // longer caption shows up here.
  for (QRadioButton* b : options) {
    EXPECT_GE(b->width(), b->sizeHint().width()) << qPrintable(b->text());
    EXPECT_LE(b->geometry().right(), b->parentWidget()->width()) << qPrintable(b->text());
  }
  // Options side by side in the element frame do not cover each other.
  for (QRadioButton* a : atom->OptE)
    for (QRadioButton* b : atom->OptE) {
      if (a == b) continue;
      EXPECT_FALSE(a->geometry().intersects(b->geometry()))
          << qPrintable(a->text()) << " and " << qPrintable(b->text());
    }
  atom->Unload();
  bond->Unload();
}

TEST_F(SketcherWindowTest, LoadReadsAFileAndRefusesBadOrLargeOnesKeepingTheSketch) {
  ASSERT_TRUE(QFile::exists(QueryMol)) << QueryMol;
  // The two false arguments turn off sanitizing and the removal of hydrogens, so RDKit's counts
  // are those of the file as written.
  std::unique_ptr<RDKit::RWMol> mol(RDKit::MolFileToMol(QueryMol, false, false));
  ASSERT_TRUE(mol);
  chosenFiles = {QString::fromLatin1(QueryMol)};
  w->MnuLoad_Click();
  ASSERT_EQ(Sketch().AtomCount, static_cast<int>(mol->getNumAtoms()));
  EXPECT_EQ(Sketch().BondCount, static_cast<int>(mol->getNumBonds()));
  EXPECT_EQ(w->Status->text(), CountLine(Sketch()));
  for (int i = 1; i <= Sketch().AtomCount; ++i) EXPECT_FALSE(Sketch().AtomSymbol[i].isEmpty());
  // A copy to compare with after the refused loads.
  const QuerySketch loaded = Sketch();

  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.mol");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a molfile\n");
  f.close();
  chosenFiles = {bad};
  messages.clear();
  // The sketch is no longer empty, so Load asks before it reads. OK lets it go on to the bad file.
  answers = {platform::IdOk};
  w->MnuLoad_Click();
  EXPECT_GE(messages.size(), 2u) << "the question and the reader's reason";
  EXPECT_EQ(Sketch().AtomCount, loaded.AtomCount);

  // 499 atoms: refused before the old sketch is erased.
  const QString large = dir.filePath("large.mol");
  QFile g(large);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  // The three header lines and the counts line of a V2000 molfile: 499 atoms in the first three
  // columns and no bonds.
  QByteArray text = "large\n  test\n\n499  0  0  0  0  0  0  0  0  0999 V2000\n";
  // Puts carbons 1.5 apart on a line. The x value is padded to the ten columns of its field, so i
  // = 498 gives "  747.0000".
  for (int i = 0; i < 499; ++i)
    text += QByteArray::number(i * 1.5, 'f', 4).rightJustified(10) +
            "    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n";
  text += "M  END\n";
  g.write(text);
  g.close();
  chosenFiles = {large};
  messages.clear();
  answers = {platform::IdOk};
  w->MnuLoad_Click();
  EXPECT_EQ(messages.back(), MsgDrawingTooLarge);
  EXPECT_EQ(Sketch().AtomCount, loaded.AtomCount);
  // Equal coordinates show that the old sketch was neither replaced nor moved.
  EXPECT_EQ(Sketch().AtomX, loaded.AtomX);
}

// --- With the engine's query drawing and structure search ----------------------------------

TEST_F(SketcherWindowTest, SavedSketchLoadsBackWithListsAndHConditions) {
  Click(Qt::LeftButton, 100, 100);
  Click(Qt::LeftButton, 130, 100);
  Click(Qt::LeftButton, 160, 120);
  Click(Qt::RightButton, 5, 300);
  // Written straight into the sketch, so this test does not depend on the atom dialog.
  Sketch().AtomSymbol[1] = QStringLiteral("N,O,S");
  Sketch().AtomAttributes[1] = QueryH0;
  Sketch().AtomSymbol[3] = QStringLiteral("not F,Cl");
  Sketch().BondOrder[2] = BondAny;
  const QuerySketch drawn = Sketch();

  QTemporaryDir dir;
  // The hook returns the same name for Save and for Load, so the file just written is the one read
  // back.
  chosenFiles = {dir.filePath("query.skc")};
  w->MnuSave_Click();
  ASSERT_TRUE(QFile::exists(chosenFiles[0]));
  answers = {platform::IdYes};
  // Empties the sketch, so that the atoms found after Load can only come from the file.
  w->MnuErase_Click();
  w->MnuLoad_Click();
  ASSERT_EQ(Sketch().AtomCount, 3);
  ASSERT_EQ(Sketch().BondCount, 2);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(Sketch().AtomSymbol[i], drawn.AtomSymbol[i]) << i;
    EXPECT_EQ(Sketch().AtomAttributes[i], drawn.AtomAttributes[i]) << i;
  }
  // Bond 1 was left as drawn, while bond 2 was set to BondAny by hand.
  EXPECT_EQ(Sketch().BondOrder[1], BondSingle);
  EXPECT_EQ(Sketch().BondOrder[2], BondAny);
}

TEST_F(SketcherWindowTest, StartSearchesTheSketchAndShowsARefusalsReason) {
  // An unknown symbol (or, here, no database): the engine's reason, no list.
  Click(Qt::LeftButton, 100, 100);
  Click(Qt::LeftButton, 130, 100);
  Click(Qt::RightButton, 5, 300);
  Sketch().AtomSymbol[2] = QStringLiteral("E");
  messages.clear();
  w->CommandStart_Click();
  EXPECT_TRUE(lists.empty());
  // Must stop the test when no message came, because back() on an empty list is undefined.
  ASSERT_FALSE(messages.empty());
  EXPECT_FALSE(messages.back().isEmpty());
}

namespace {

// Both the database and RDKit's count are made from this file, so their numbers can be compared.
const char* const SampleFile = "/usr/share/RDKit/Data/NCI/first_200.props.sdf";

// The sample file as a main database, and RDKit's count of the compounds
// a SMARTS matches.
class SketcherSearchTest : public SketcherWindowTest {
 protected:
  // Built once for the suite, as the import is the costly part. An empty string means success, and
  // anything else is kept for SetUp to report in each test.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    path = dir->filePath(QStringLiteral("sketch.0zt"));
    failure = testdb::BuildAlone(platform::toPath(path), {SampleFile},
                                 platform::toPath(dir->filePath("import.txt")));
  }
  static void TearDownTestSuite() {
    // Deleting the QTemporaryDir also removes the database files in it.
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    SketcherWindowTest::SetUp();
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_EQ(failure, "") << "the sample database could not be made";
    // Opening the main database closes the windows that depend on it.
    core::OpenDatabase(path, core::OpenMain);
    ASSERT_GT(core::Slots[core::SlotMain].CompoundCount, 0);
    // Replaces the window made by the base set-up, which the open has just closed.
    w = new S_Draw;
    w->Show();
  }
  void TearDown() override {
    // The slot is closed only when the database was made, since SetUp stops before the open
    // otherwise.
    if (failure.empty()) core::CloseSlot(core::SlotMain);
    SketcherWindowTest::TearDown();
  }

  // Counts compounds and not matches: one match is enough for a compound, however often the
  // pattern fits.
  static int32_t RdkitCount(const std::string& smarts) {
    std::unique_ptr<RDKit::ROMol> query(RDKit::SmartsToMol(smarts));
    RDKit::SDMolSupplier supplier(SampleFile);
    int32_t count = 0;
    while (!supplier.atEnd()) {
      std::unique_ptr<RDKit::ROMol> mol;
      // The supplier throws on a record it cannot read. Then mol stays null, the record is not
      // counted and the loop goes on with the next one.
      try {
        mol.reset(supplier.next());
      } catch (...) {
      }
      RDKit::MatchVectType match;
      if (mol && RDKit::SubstructMatch(*mol, *query, match)) ++count;
    }
    return count;
  }

  inline static QTemporaryDir* dir = nullptr;
  inline static QString path;
  // Not empty from the start, so SetUp fails also when the database was never built.
  inline static std::string failure = "the suite's set-up did not run";
};

}  // namespace

// The open of the main database reads no structure screen; the sketcher's
// opening begins its load, so that the search finds it read or under way.
TEST_F(SketcherSearchTest, OpeningTheSketcherBeginsTheScreensLoad) {
  // The fixture's window has already been opened on this database, so window and database are
  // closed and opened again to watch each step alone.
  w->Unload();
  core::CloseSlot(core::SlotMain);
  const size_t loads = zt1::search::LastScreenFigures().loads;
  core::OpenDatabase(path, core::OpenMain);
  ASSERT_GT(core::Slots[core::SlotMain].CompoundCount, 0);
  EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads) << "the open read the screen";
  w = new S_Draw;
  w->Show();
  // Exactly one load more, so the sketcher starts the reading once.
  EXPECT_EQ(zt1::search::LastScreenFigures().loads, loads + 1);
}

TEST_F(SketcherSearchTest, DrawnRingsFindWhatRdkitFinds) {
  DrawRing(6);
  for (int b : {1, 3, 5}) Click(Qt::LeftButton, Sketch().BondMidX[b], Sketch().BondMidY[b]);
  struct Case {
    QString atom1;
    int16_t attributes;
    const char* smarts;
  };
  // Each ring bond may have its drawn order or be aromatic, because RDKit turns alternating rings
  // into aromatic ones on reading. Only the first ring atom differs between the cases, and H0 asks
  // for a carbon without hydrogen.
  const Case cases[] = {
      {"C", 0, "[#6]1=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:1"},
      {"N", 0, "[#7]1=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:1"},
      {"N,O,S", 0, "[#7,#8,#16]1=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:1"},
      {"C", QueryH0, "[#6;H0]1=,:[#6]-,:[#6]=,:[#6]-,:[#6]=,:[#6]-,:1"},
  };
  for (const Case& c : cases) {
    Sketch().AtomSymbol[1] = c.atom1;
    Sketch().AtomAttributes[1] = c.attributes;
    // Leaves only the list of this search to be counted below.
    lists.clear();
    w->CommandStart_Click();
    const int32_t expected = RdkitCount(c.smarts);
    // A search without hits opens no list, so there is no lists[0] to look at.
    if (expected == 0) {
      EXPECT_TRUE(lists.empty()) << c.smarts;
      continue;
    }
    ASSERT_EQ(lists.size(), 1u) << c.smarts;
    EXPECT_EQ(lists[0].kind, core::WinCompoundList);
    EXPECT_EQ(lists[0].hitCount, expected) << c.smarts;
  }
}
