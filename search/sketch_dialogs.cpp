/*
 * Builds the two dialogs in which the attributes of one sketched atom or bond are chosen, and
 * moves values between plain data and their controls. A common base supplies the OK and Erase
 * buttons, the keys and the close handling, and records in Pressed how the dialog ended. The
 * caller sets the controls, shows the dialog, waits until it has hidden itself and then reads
 * Pressed and the chosen values. Nothing is applied to the sketch here.
 */
#include "search/sketch_dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "core/help.h"

namespace search {

namespace {

constexpr int32_t HelpTopicAtomDialog = core::HelpAtomAttributes;
constexpr int32_t HelpTopicBondDialog = core::HelpBondAttributes;

// Twips of the design, at 15 to the pixel.
QRect Twips(int x, int y, int w, int h) { return QRect(x / 15, y / 15, w / 15, h / 15); }

// The parent must already have its geometry and font, since both decide the place. In the 105
// pixel wide "Elements" frame a right-hand option starts at 64; one that is 50 wide would end at
// 113, so it moves to 105 - 1 - 50 = 54.
QRadioButton* NewOption(QWidget* parent, const QString& caption, int x, int y) {
  auto* b = new QRadioButton(caption, parent);
  // The design width is too narrow for the bold caption of some options
  // ("double") and reaches past the frame in a right-hand column: an option
  // takes the width its caption needs, and one that would end outside its
  // frame moves in from the frame's edge.
  QRect r = Twips(x, y, 840, 240);
  r.setWidth(b->sizeHint().width());
  if (r.right() >= parent->width()) r.moveLeft(std::max(0, parent->width() - 1 - r.width()));
  b->setGeometry(r);
  return b;
}

}  // namespace

AttributeDialog::AttributeDialog(int32_t helpTopic, QWidget* parent)
    : platform::Form(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::MSWindowsFixedSizeDialogHint),
      helpTopic_(helpTopic) {
  setProperty("HelpContextID", helpTopic);
  // Set before the derived constructors add their options, because NewOption measures each caption
  // in the font inherited from the dialog.
  QFont f = font();
  f.setBold(true);
  f.setPixelSize(11);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
  setPalette(p);
  setAutoFillBackground(true);
  ButtonErase = new QPushButton(QStringLiteral("Erase"), this);
  ButtonErase->setObjectName(QStringLiteral("ButtonErase"));
  ButtonOK = new QPushButton(QStringLiteral("OK"), this);
  ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
  ButtonOK->setDefault(true);
  connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOK_Click(); });
  connect(ButtonErase, &QPushButton::clicked, this, [this] { ButtonErase_Click(); });
}

void AttributeDialog::ButtonOK_Click() {
  Pressed = DialogButton::OK;
  hide();
}

void AttributeDialog::ButtonErase_Click() {
  Pressed = DialogButton::Erase;
  hide();
}

void AttributeDialog::showEvent(QShowEvent* event) {
  // Each show starts from Cancel, so that an OK or Erase left from the previous use is not read as
  // the answer to this one.
  Pressed = DialogButton::Cancel;
  platform::Form::showEvent(event);
}

void AttributeDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
      Pressed = DialogButton::Cancel;
      hide();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter goes through click() and so ends in ButtonOK_Click, by the same path as the mouse.
      ButtonOK->click();
      return;
    case Qt::Key_F1:
      core::ShowHelpTopic(helpTopic_);
      return;
    default:
      platform::Form::keyPressEvent(event);
  }
}

void AttributeDialog::closeEvent(QCloseEvent* event) {
  // Closing the frame is Cancel; the dialog stays loaded for its next use.
  event->ignore();
  Pressed = DialogButton::Cancel;
  hide();
}

// --- Atom Attributes ------------------------------------------------------------------------

Attatom::Attatom(QWidget* parent) : AttributeDialog(HelpTopicAtomDialog, parent) {
  setObjectName(QStringLiteral("Attatom"));
  setWindowTitle(QStringLiteral("Atom Attributes"));
  setFixedSize(Twips(0, 0, 3435, 2910).size());

  FrameE = new QGroupBox(QStringLiteral("Elements"), this);
  FrameE->setGeometry(Twips(120, 120, 1575, 2652));
  static constexpr int left[] = {14, 10, 1, 2, 3, 4, 9};
  static constexpr int right[] = {13, 5, 6, 7, 8, 11, 12};
  // The two columns together hold the options 1 to 14, each once. The number, not the place, ties
  // a button to its AtomOptionCaption and to AtomDialogState::element, so rows can be rearranged
  // without touching the rules.
  for (int row = 0; row < 7; ++row) {
    OptE[left[row]] = NewOption(FrameE, AtomOptionCaption(left[row]), 120, 240 + 240 * row);
    OptE[right[row]] = NewOption(FrameE, AtomOptionCaption(right[row]), 960, 240 + 240 * row);
  }
  OptE[5]->setToolTip(QStringLiteral("Any element, not H."));
  OptE[6]->setToolTip(QStringLiteral("Any element, not H or C."));
  OptE[7]->setToolTip(QStringLiteral("Any halogen."));
  OptE[8]->setToolTip(QStringLiteral("Any metal."));
  OptE[11]->setToolTip(QStringLiteral("Any metal, but not Li,Na,K,Rb,Cs,Mg,Ca,Sr,Ba."));
  OptE[12]->setToolTip(QStringLiteral("Any ionic metal (Li,Na,K,Rb,Cs,Mg,Ca,Sr,Ba)."));
  // Option 0 has to exist before the next loop, which names all 15 buttons.
  OptE[0] = NewOption(FrameE, QStringLiteral("List"), 120, 2040);
  for (int i = 0; i < 15; ++i) OptE[i]->setObjectName(QStringLiteral("OptE%1").arg(i));
  EleText = new QLineEdit(FrameE);
  EleText->setObjectName(QStringLiteral("EleText"));
  EleText->setGeometry(Twips(120, 2280, 1335, 285));
  EleText->setToolTip(QStringLiteral("Example: \"N,O,S\" or \"not F,Cl\"."));
  // textEdited is sent for typing but not for setText, so SetState can fill the box without
  // switching the choice to "List".
  connect(EleText, &QLineEdit::textEdited, this, [this] { EleText_Change(); });
  EleText->installEventFilter(this);

  FrameO = new QGroupBox(QStringLiteral("H Counts"), this);
  FrameO->setGeometry(Twips(1800, 120, 1575, 1695));
  static const char* const hCaptions[5] = {"any H", "no H", "1 H", "2 H", "3 H"};
  // Radio buttons exclude one another within the same parent; the separate frame keeps the H count
  // independent of the element.
  for (int i = 0; i < 5; ++i) {
    OptO[i] = NewOption(FrameO, QString::fromLatin1(hCaptions[i]), 120, 360 + 240 * i);
    OptO[i]->setObjectName(QStringLiteral("OptO%1").arg(i));
  }

  Check2nd = new QCheckBox(QStringLiteral("2nd Structure"), this);
  Check2nd->setGeometry(Twips(1800, 2040, 1575, 240));
  Check2nd->hide();
  ButtonErase->setGeometry(Twips(1800, 2400, 735, 375));
  ButtonErase->setToolTip(QStringLiteral("Delete the atom."));
  ButtonOK->setGeometry(Twips(2640, 2400, 735, 375));
}

void Attatom::SetState(const AtomDialogState& state) {
  // Numbers outside the array go to its nearest end: 20 checks option 14, and -1 checks option 0.
  OptE[std::clamp(state.element, 0, 14)]->setChecked(true);
  EleText->setText(state.listText);
  OptO[std::clamp(state.hOption, 0, 4)]->setChecked(true);
}

// Each frame has at most one checked button, and without one the default of AtomDialogState
// stands. The list text is returned even when a named symbol is chosen.
AtomDialogState Attatom::State() const {
  AtomDialogState state;
  for (int i = 0; i < 15; ++i)
    if (OptE[i]->isChecked()) state.element = i;
  state.listText = EleText->text();
  for (int i = 0; i < 5; ++i)
    if (OptO[i]->isChecked()) state.hOption = i;
  return state;
}

void Attatom::EleText_Change() { OptE[0]->setChecked(true); }

void Attatom::EleText_Click() {
  // A click into an empty box leaves the chosen symbol alone, as there is no list to use yet.
  if (!EleText->text().isEmpty()) OptE[0]->setChecked(true);
}

bool Attatom::eventFilter(QObject* watched, QEvent* event) {
  // The press is only observed; the event then goes on to the base filter.
  if (watched == EleText && event->type() == QEvent::MouseButtonPress) EleText_Click();
  return AttributeDialog::eventFilter(watched, event);
}

// --- Bond Attributes -------------------------------------------------------------------------

Attbond::Attbond(QWidget* parent) : AttributeDialog(HelpTopicBondDialog, parent) {
  setObjectName(QStringLiteral("Attbond"));
  setWindowTitle(QStringLiteral("Bond Attributes"));
  setFixedSize(Twips(0, 0, 2190, 2100).size());
  FrameBO = new QGroupBox(QStringLiteral("Bond Order"), this);
  FrameBO->setGeometry(Twips(240, 120, 1695, 1455));
  group_ = new QButtonGroup(this);
  static const char* const captions[4] = {"any", "single", "double", "triple"};
  for (int i = 0; i < 4; ++i) {
    OptBO[i] = NewOption(FrameBO, QString::fromLatin1(captions[i]), 120, 360 + 240 * i);
    OptBO[i]->setObjectName(QStringLiteral("OptBO%1").arg(i));
    // The button id equals the option number, which is what Option returns.
    group_->addButton(OptBO[i], i);
  }
  ButtonExchange = new QPushButton(QStringLiteral("Exchange 1 <> 2"), this);
  ButtonExchange->setGeometry(Twips(240, 120, 1695, 375));
  ButtonExchange->hide();
  ButtonErase->setGeometry(Twips(240, 1680, 735, 375));
  ButtonOK->setGeometry(Twips(1200, 1680, 735, 375));
}

void Attbond::SetOption(int option) {
  FrameBO->show();
  ButtonExchange->hide();
  if (option >= 0 && option <= 3) {
    OptBO[option]->setChecked(true);
    return;
  }
  // An exclusive group does not let its checked button be unchecked, so exclusion is lifted while
  // all four are cleared.
  group_->setExclusive(false);
  for (QRadioButton* b : OptBO) b->setChecked(false);
  group_->setExclusive(true);
}

// checkedId is -1 when no button is checked, the same value that SetOption takes for no choice.
int Attbond::Option() const { return group_->checkedId(); }

}  // namespace search
