/*
 * Asks in a modal dialog how lists are to be combined, and returns the method and the chosen list
 * slots. AskCombine runs the whole course: it creates and loads the dialog, fills it with Offer,
 * shows it, reads Method and SelectedSlots, and then unloads it. OK, Cancel and the close box
 * merely hide the window, so its state can still be read afterwards. A hidden fifth radio button
 * stands for no choice: once it is checked, Method finds none of the four visible ones checked.
 */
#include "results/combine.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "core/messages.h"
#include "core/shared_state.h"
#include "results/extraction.h"

namespace results {
namespace {

// The designed size in twips.
constexpr int DesignWidth = 5850, DesignHeight = 2985;

const char* const NothingAvailable = "Nothing available.";

}  // namespace

Combine::Combine(QWidget* parent) : platform::Form(parent, JobDialogFlags) {
  PrepareJobDialog(this, QStringLiteral("Combine"), QStringLiteral("Combine Lists"));
  const QSize design = DesignedPixels(DesignWidth, DesignHeight);
  const int line = std::max(fontMetrics().height() + 6, 20);
  // Lower bounds keep the texts readable when the designed size comes out small. With w at 360 the
  // list starts at 158 and is 194 wide.
  const int w = std::max(design.width(), 360);
  const int frameWidth = 140;
  const int listLeft = 8 + frameWidth + 10;
  const int listWidth = w - listLeft - 8;

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setTextFormat(Qt::PlainText);
  Label1->setFrameStyle(QFrame::Box | QFrame::Plain);
  Label1->setGeometry(listLeft, 8, listWidth, line);

  FrameMethod = new QGroupBox(QStringLiteral("Method"), this);
  FrameMethod->setObjectName(QStringLiteral("FrameMethod"));
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  static const char* const methods[4] = {"add all", "intersection", "substract", "invert list"};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QRadioButton(QLatin1String(methods[i]), FrameMethod);
    b->setObjectName(QStringLiteral("OptionMethod_%1").arg(i));
    b->setGeometry(10, line + i * line, frameWidth - 16, line);
    group->addButton(b, i);
    // clicked comes from the user's clicks and not from setChecked, so code that checks a button
    // must call OptionMethod_Click itself, as Offer does.
    connect(b, &QRadioButton::clicked, this, [this, i] { OptionMethod_Click(i); });
    OptionMethod[static_cast<size_t>(i)] = b;
  }
  // An exclusive group does not let its checked button be simply unchecked; checking this hidden
  // one clears the four visible ones.
  nix = new QRadioButton(FrameMethod);
  nix->setObjectName(QStringLiteral("nix"));
  nix->hide();
  group->addButton(nix, 4);
  const int frameHeight = line + 4 * line + 8;
  FrameMethod->setGeometry(8, 8, frameWidth, frameHeight);
  OptionMethod[MethodAddAll]->setChecked(true);

  List1 = new QListWidget(this);
  List1->setObjectName(QStringLiteral("List1"));
  List1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Ends level with the method frame: with line at 20 the frame is 108 high, the list starts at 34
  // and is 82 high, and both end at 116.
  List1->setGeometry(listLeft, 8 + line + 6, listWidth, frameHeight - line - 6);

  CommandOK = new QPushButton(QStringLiteral("OK"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setDefault(true);
  CommandOK->setAutoDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  CommandCancel->setAutoDefault(true);
  const int buttonsTop = 8 + frameHeight + 10;
  const int bw = 96, bh = std::max(line + 2, 26);
  CommandOK->setGeometry(w - 2 * bw - 16, buttonsTop, bw, bh);
  CommandCancel->setGeometry(w - bw - 8, buttonsTop, bw, bh);
  setFixedSize(w, std::max(design.height(), buttonsTop + bh + 10));

  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
}

void Combine::Form_Load() { core::CenterForm(this); }

void Combine::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  // Again now that the window has its frame.
  core::CenterForm(this);
}

// Fills the dialog afresh for one question. Without entries only the invert method stays enabled,
// as it alone needs no other list.
void Combine::Offer(const QString& caption, const std::vector<CombineEntry>& entries) {
  Label1->setText(caption);
  List1->clear();
  for (const CombineEntry& e : entries) {
    auto* item = new QListWidgetItem(e.first, List1);
    // The slot number travels with the item, so SelectedSlots depends on neither the row nor the
    // text.
    item->setData(Qt::UserRole, static_cast<int>(e.second));
  }
  const bool any = !entries.empty();
  List1->setEnabled(any);
  for (int i = MethodAddAll; i <= MethodSubtract; ++i)
    OptionMethod[static_cast<size_t>(i)]->setEnabled(any);
  const int chosen = any ? MethodAddAll : MethodInvert;
  OptionMethod[static_cast<size_t>(chosen)]->setChecked(true);
  OptionMethod_Click(chosen);
}

// Takes the state from the invert button and not from the index passed in, so it must run after
// the check mark has moved.
void Combine::OptionMethod_Click(int) {
  List1->show();
  if (OptionMethod[MethodInvert]->isChecked()) {
    // The placeholder carries no slot, so its data reads as 0 and SelectedSlots passes over it.
    // The count test keeps it from being added twice.
    if (List1->count() == 0) List1->addItem(QLatin1String(NothingAvailable));
    List1->setEnabled(false);
  } else {
    List1->setEnabled(true);
  }
}

void Combine::CommandOK_Click() {
  // OK with no list selected, under a method that needs one, counts as Cancel.
  if (!OptionMethod[MethodInvert]->isChecked() && SelectedSlots().empty()) nix->setChecked(true);
  hide();
}

void Combine::CommandCancel_Click() {
  nix->setChecked(true);
  hide();
}

int16_t Combine::Method() const {
  for (int i = MethodAddAll; i <= MethodInvert; ++i)
    if (OptionMethod[static_cast<size_t>(i)]->isChecked()) return static_cast<int16_t>(i);
  return MethodNone;
}

// Returns the slots in row order, not in the order in which they were selected.
std::vector<int16_t> Combine::SelectedSlots() const {
  std::vector<int16_t> chosen;
  for (int row = 0; row < List1->count(); ++row) {
    const QListWidgetItem* item = List1->item(row);
    const int slot = item->data(Qt::UserRole).toInt();
    if (item->isSelected() && slot > 0) chosen.push_back(static_cast<int16_t>(slot));
  }
  return chosen;
}

void Combine::closeEvent(QCloseEvent* event) {
  // The close box is Cancel; the caller still reads and unloads the dialog.
  event->ignore();
  CommandCancel_Click();
}

void Combine::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: CommandCancel_Click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: CommandOK_Click(); return;
    default: platform::Form::keyPressEvent(event);
  }
}

CombineChoice AskCombine(const QString& caption, const std::vector<CombineEntry>& entries) {
  // The pointer turns null if the dialog is deleted while it is shown; choice then goes back as it
  // was constructed.
  QPointer<Combine> dialog = new Combine;
  dialog->Load();
  dialog->Offer(caption, entries);
  dialog->ShowModal(core::MainForm.data());
  CombineChoice choice;
  if (dialog) {
    choice.method = dialog->Method();
    // For invert or no choice listSlots is left alone, even if rows are still marked as selected
    // in the list.
    if (choice.method != MethodNone && choice.method != MethodInvert)
      choice.listSlots = dialog->SelectedSlots();
    dialog->Unload();
  }
  return choice;
}

}  // namespace results
