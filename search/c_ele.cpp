/*
 * Lets the user pick two elements and a way of replacement, and compares compounds by them.
 * Form_Load fills both lists with the same sorted symbols. CommandStart_Click checks the choice,
 * stores it in FirstElement, SecondElement and ReplaceMode and calls StartComparison;
 * MakeEngineSearch hands these fields to COMPAREBYELE, so they must be set before the comparison
 * starts.
 */
#include "search/c_ele.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/command_channel.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine.h"

namespace search {

const QString MsgSelectElements = QStringLiteral("Select elements first");
const QString MsgDifferentElements = QStringLiteral("Choose different elements");

namespace {

constexpr int32_t HelpTopicCompareByElements = core::HelpCompareElements;
constexpr int16_t FirstListed = 2;     // hydrogen is not offered
constexpr int16_t LastListed = 136;

bool Offered(int16_t z) {
  // Chemical elements only: the pseudo elements (query symbols, D, T)
  // cannot be compared.
  return !core::ElementSymbols[z].isEmpty() && core::ElementKinds[z] == 0;
}

}  // namespace

// Sorting loses the link between list position and element number, so ComparedElementNumber has to
// find the number again from the symbol.
QStringList ComparedElementSymbols() {
  QStringList symbols;
  for (int16_t z = FirstListed; z <= LastListed; ++z)
    if (Offered(z)) symbols << core::ElementSymbols[z];
  std::sort(symbols.begin(), symbols.end());
  return symbols;
}

// Searches the same range with the same Offered test as the list, so 0 means that the symbol is
// not one of those offered.
int16_t ComparedElementNumber(const QString& symbol) {
  int16_t found = 0;
  for (int16_t z = FirstListed; z <= LastListed; ++z)
    if (Offered(z) && core::ElementSymbols[z] == symbol) found = z;
  return found;
}

C_Ele::C_Ele(QWidget* parent)
    : CompareFrame(Setup{core::WinPairList, Runner::Single, HelpTopicCompareByElements,
                        QStringLiteral("Compare Compounds by Elements"), QString()},
                  parent) {
  setObjectName(QStringLiteral("C_Ele"));
  setWindowFlag(Qt::WindowMinimizeButtonHint, false);

  // The ampersand makes the digit a shortcut, and setBuddy sends the focus from the label to its
  // list. There must be one text for each entry of ComboEle.
  static const char* const labels[] = {"&1st Element:", "&2nd Element:"};
  auto* lists = new QGridLayout;
  for (size_t i = 0; i < ComboEle.size(); ++i) {
    ComboEle[i] = new QComboBox(this);
    ComboEle[i]->setObjectName(QStringLiteral("ComboEle%1").arg(i));
    ComboEle[i]->setMinimumWidth(90);
    auto* label = new QLabel(QString::fromLatin1(labels[i]), this);
    label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
    label->setBuddy(ComboEle[i]);
    lists->addWidget(label, static_cast<int>(i), 0);
    lists->addWidget(ComboEle[i], static_cast<int>(i), 1);
    (i == 0 ? Label1 : Label2) = label;
  }

  Frame1 = new QGroupBox(QStringLiteral("Way of Replacement"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  auto* options = new QVBoxLayout(Frame1);
  static const char* const ways[] = {"single", "multiple", "complete"};
  // The order of the buttons is the order of the ReplaceMode values 0, 1 and 2. Sharing Frame1 as
  // parent makes them exclude each other.
  for (size_t i = 0; i < Option1.size(); ++i) {
    Option1[i] = new QRadioButton(QString::fromLatin1(ways[i]), Frame1);
    Option1[i]->setObjectName(QStringLiteral("Option1_%1").arg(i));
    options->addWidget(Option1[i]);
  }
  // One button is checked from the start, so a way of replacement is always chosen.
  Option1[0]->setChecked(true);

  Line1 = new QFrame(this);
  Line1->setObjectName(QStringLiteral("Line1"));
  Line1->setFrameShape(QFrame::HLine);
  Line1->setFrameShadow(QFrame::Sunken);

  connect(CommandStart, &QPushButton::clicked, this, [this] { CommandStart_Click(); });

  auto* top = new QHBoxLayout;
  top->addLayout(lists);
  top->addWidget(Frame1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(Line1);
  layout->addWidget(CommandStart, 0, Qt::AlignRight);
  // Ties the window to the size its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  setTabOrder(ComboEle[0], ComboEle[1]);
  setTabOrder(ComboEle[1], Option1[0]);
  FirstFocus = ComboEle[0];
}

C_Ele::~C_Ele() = default;

void C_Ele::Form_Load() {
  ApplyScreenFont();
  const QStringList symbols = ComparedElementSymbols();
  for (QComboBox* list : ComboEle) {
    list->clear();
    list->addItems(symbols);
    // Qt selects the first item when an empty list is filled. Resetting to -1 leaves both lists
    // unselected, so CommandStart_Click can tell that no choice was made.
    list->setCurrentIndex(-1);
  }
}

void C_Ele::ApplyScreenFont() {
  const QFont font = core::ScreenFont();
  for (QComboBox* list : ComboEle) list->setFont(font);
}

void C_Ele::CommandStart_Click() {
  if (ComboEle[0]->currentIndex() < 0 || ComboEle[1]->currentIndex() < 0) {
    core::ShowMessage(MsgSelectElements);
    return;
  }
  // Comparing positions is enough because both lists hold the same symbols in the same order.
  if (ComboEle[0]->currentIndex() == ComboEle[1]->currentIndex()) {
    core::ShowMessage(MsgDifferentElements);
    return;
  }
  FirstElement = ComparedElementNumber(ComboEle[0]->currentText());
  SecondElement = ComparedElementNumber(ComboEle[1]->currentText());
  if (FirstElement == 0 || SecondElement == 0) return;
  // Tests the last button first and falls back to 0: "complete" gives 2, "multiple" 1 and "single"
  // 0.
  ReplaceMode = Option1[2]->isChecked() ? 2 : Option1[1]->isChecked() ? 1 : 0;
  StartComparison();
}

void C_Ele::MakeEngineSearch() {
  MakeComparison([this](PairList& rows) {
    // Puts PairCount at -1, which no real count can be, before the engine call, so an earlier
    // count is gone by then.
    core::PairCount = -1;
    return COMPAREBYELE(rows, core::MaxPairs, FirstElement, SecondElement, ReplaceMode,
                        core::MainClient);
  });
}

C_Ele* ShowCompareByElements() {
  // The QPointer turns null when the window is deleted, so no dangling pointer stays behind for
  // the next call.
  static QPointer<C_Ele> instance;
  return ShowTheWindow(instance, [](C_Ele* window) {
    // A fixed border without minimise and maximise buttons.
    if (QMdiSubWindow* sub = core::AddChildWindow(
            window, (core::ToolWindowFlags & ~Qt::WindowMinimizeButtonHint) |
                        Qt::MSWindowsFixedSizeDialogHint))
      sub->adjustSize();
    window->Show();
  });
}

}  // namespace search
