/*
 * Builds the modal dialogs and drawing helpers through which the program asks and tells the user
 * things. Message boxes go to the platform layer with the main window as owner. Choices run either
 * through a dialog built on the stack or through a pop-up menu, and both block until the user has
 * answered. The dialogs' font sits in one function-local static that SetScreenFont writes and each
 * choice dialog reads while it is built. Centring is split into pure arithmetic on rectangles and
 * a wrapper that gathers those from live windows.
 */
#include "core/messages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <cmath>
#include <vector>

#include "core/mdi.h"
#include "core/shared_state.h"
#include "core/text_helpers.h"
#include "platform/message_box.h"
#include "platform/placement.h"

namespace core {
namespace {

// The font is constructed on first use, so a dialog opened before SetScreenFont gets a default
// QFont.
QFont& screenFont() {
  static QFont f;
  return f;
}

// The choice dialog.  Option 0 is never visible; it is selected by Cancel
// and carries the result.  The first option starts selected.
class DecideFrm : public QDialog {
 public:
  DecideFrm(QWidget* owner, const QString& title, const QString& info, const QStringList& options)
      : QDialog(owner) {
    setObjectName(QStringLiteral("DecideFrm"));
    setWindowTitle(title.isEmpty() ? QStringLiteral("Decide") : title);
    setFont(ScreenFont());
    const QFontMetrics fm(font());
    const int width = 360;
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    LabelInfo->setTextFormat(Qt::PlainText);
    LabelInfo->setWordWrap(true);
    LabelInfo->setText(info);
    // At least two text lines are reserved; longer texts get the height they need when wrapped to
    // 336 pixels.
    const int infoHeight = std::max(fm.height() * 2, LabelInfo->heightForWidth(width - 24));
    LabelInfo->setGeometry(12, 10, width - 24, infoHeight);

    Frame1 = new QGroupBox(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    optionHeight = fm.height() + 8;
    const int frameTop = 16 + infoHeight;
    const int baseFrameHeight = optionHeight + 16;
    // Option 0 shares the parent Frame1 with the visible buttons, so Qt's auto-exclusive rule
    // unchecks them when it is checked, and the reverse.
    auto* zero = new QRadioButton(Frame1);
    zero->setObjectName(QStringLiteral("Option1_0"));
    zero->setChecked(true);
    zero->hide();
    zero->setGeometry(12, 8, width - 48, optionHeight);
    Option1.push_back(zero);
    // With a font height of 16, optionHeight is 24 and the step is 43 (43.2 rounded).
    const int step = static_cast<int>(std::lround(1.8 * optionHeight));
    for (int k = 1; k <= options.size(); ++k) {
      auto* b = new QRadioButton(options[k - 1], Frame1);
      b->setObjectName(QStringLiteral("Option1_%1").arg(k));
      b->setGeometry(12, 8 + (k - 1) * step, width - 48, optionHeight);
      // clicked comes from activating the button, not from setChecked, so the checks made in code
      // leave result alone and must set it themselves.
      connect(b, &QRadioButton::clicked, this, [this, k] { result = static_cast<int16_t>(k); });
      Option1.push_back(b);
    }
    // The dialog and the frame grow by the distance from option 0 to the
    // last option; the buttons move down by as much.
    grownBy = options.isEmpty() ? 0 : (static_cast<int>(options.size()) - 1) * step;
    // Three options at a step of 43 add 86 pixels; none or one add nothing.
    Frame1->setGeometry(12, frameTop, width - 24, baseFrameHeight + grownBy);

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    const int buttonsTop = frameTop + baseFrameHeight + grownBy + 8;
    Picture1->setGeometry(0, buttonsTop, width, 44);
    CommandCancel = new QPushButton(QStringLiteral("Cancel"), Picture1);
    CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
    CommandCancel->setGeometry(12, 8, 96, 28);
    CommandOK = new QPushButton(QStringLiteral("OK"), Picture1);
    CommandOK->setObjectName(QStringLiteral("CommandOK"));
    CommandOK->setGeometry(width - 108, 8, 96, 28);
    CommandOK->setDefault(true);
    // accept does not touch result, so OK returns the last option clicked, or the initial 1.
    connect(CommandOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(CommandCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(width, buttonsTop + 44);
    baseHeight = height() - grownBy;
    // OK without a choice answers 1, so the first option shows chosen.
    result = 1;
    // With an empty option list only the hidden button exists, and OK still answers 1.
    if (Option1.size() > 1) Option1[1]->setChecked(true);
  }

  // QDialog routes Esc and the close button through this virtual, and the Cancel connection
  // reaches it too, so result is 0 on each of those ways out.
  void reject() override {
    // Cancel, Esc and the title bar select option 0.
    Option1[0]->setChecked(true);
    result = 0;
    QDialog::reject();
  }

  QLabel* LabelInfo = nullptr;
  QGroupBox* Frame1 = nullptr;
  QWidget* Picture1 = nullptr;
  QPushButton* CommandOK = nullptr;
  QPushButton* CommandCancel = nullptr;
  // The index equals the option number. Frame1 owns the buttons as their Qt parent.
  std::vector<QRadioButton*> Option1;
  // Hides QDialog::result(): ChooseOption reads this option number, not the accepted or rejected
  // code.
  int16_t result = 1;
  int optionHeight = 0;
  int grownBy = 0;
  int baseHeight = 0;
};

}  // namespace

void ShowMessage(const QString& text) {
  platform::MessageBox(MainForm.data(), text, AppTitle, platform::MbOk);
}

// Blanks alone count as empty. For box Width, the text " 1x " gives: Width: "1x" is not a number.
void ShowNotANumber(const QString& box, const QString& text) {
  const QString typed = text.trimmed();
  ShowMessage(typed.isEmpty() ? box + QStringLiteral(": enter a number")
                              : box + QStringLiteral(": \"") + typed + QStringLiteral("\" is not a number"));
}

int16_t AskMessage(const QString& text, int16_t style) {
  return platform::MessageBox(MainForm.data(), text, AppTitle, style);
}

// A null window only skips the bringing to front. Anything but Yes counts as keeping the changes.
bool AskDiscardChanges(platform::Form* window) {
  if (window) BringUp(window);
  return AskMessage(QStringLiteral("Discard the changes?"),
                    platform::MbYesNo + platform::MbIconQuestion + platform::MbDefaultButton2) ==
         platform::IdYes;
}

// A dialog takes the font when it is constructed, so a new font reaches only the choice dialogs
// opened afterwards.
void SetScreenFont(const QFont& font) { screenFont() = font; }
QFont ScreenFont() { return screenFont(); }

int16_t ChooseOption(const QString& title, const QString& info, const QStringList& options) {
  DecideFrm dlg(MainForm.data(), title, info, options);
  dlg.exec();
  return dlg.result;
}

// The cut is at the end, so the returned number also counts in the full list; a shorter list
// passes whole.
int16_t ChooseOptionFromList(const QString& title, const QString& info, const QStringList& list) {
  return ChooseOption(title, info, list.mid(0, 6));
}

namespace {

// An entry's text cut at its "[" and the blanks before it.
QString withoutBracketTail(QString t) {
  const qsizetype br = t.indexOf(QLatin1Char('['));
  return br >= 0 ? RightTrimmed(t.left(br)) : t;
}

}  // namespace

// Only the first ampersand goes, as the mnemonic mark: "&Copy [x]" gives "Copy".
QString PopupEntryResult(const QString& caption) {
  QString t = caption;
  const qsizetype amp = t.indexOf(QLatin1Char('&'));
  if (amp >= 0) t.remove(amp, 1);
  return withoutBracketTail(t);
}

// Joins the title up to its first dot with the caption. PopupChoice passes the title with " ..."
// added, so "E&xport ..." and "&All [x]" give "E&xport &All [x]", then "Export All"; the blank
// before the dots separates the words.
QString PopupSubEntryResult(const QString& subTitle, const QString& caption) {
  const qsizetype dot = subTitle.indexOf(QLatin1Char('.'));
  const QString head = dot < 0 ? subTitle : subTitle.left(dot);
  QString t = head + caption;
  // Two passes, one for the title's mnemonic mark and one for the caption's.
  for (int n = 0; n < 2; ++n) {
    const qsizetype amp = t.indexOf(QLatin1Char('&'));
    if (amp >= 0) t.remove(amp, 1);
  }
  return withoutBracketTail(t);
}

QString PopupChoice(QWidget* window, const QStringList& items) {
  QMenu menu(window);
  menu.setObjectName(QStringLiteral("mnuPopup"));
  QString result;
  qsizetype i = 0;
  // Leaves i at the "--", or at the end of the list when there is none.
  for (; i < items.size() && items[i] != QLatin1String("--"); ++i) {
    const QString caption = items[i];
    QObject::connect(menu.addAction(caption), &QAction::triggered, &menu,
                     [&result, caption] { result = PopupEntryResult(caption); });
  }
  // A sub-menu needs a title after the separator; a list ending in "--" gets none.
  if (i < items.size() && i + 1 < items.size()) {
    const QString subTitle = items[i + 1] + QStringLiteral(" ...");
    QMenu* sub = menu.addMenu(subTitle);
    sub->setObjectName(QStringLiteral("mnuPopupSub"));
    for (qsizetype k = i + 2; k < items.size(); ++k) {
      const QString caption = items[k];
      QObject::connect(sub->addAction(caption), &QAction::triggered, &menu,
                       [&result, subTitle, caption] { result = PopupSubEntryResult(subTitle, caption); });
    }
  }
  // exec blocks while the handlers write to the local result, which stays empty if no entry is
  // triggered.
  menu.exec(QCursor::pos());
  return result;
}

// Works in coordinates whose screen starts at (0, 0). A 400 wide dialog that would start at 900 on
// a 1024 wide screen is moved to 624.
QPoint CenteredPosition(const QRect& mainWindow, const QSize& dialog, const QSize& screen) {
  int x = mainWindow.left() + (mainWindow.width() - dialog.width()) / 2;
  int y = mainWindow.top() + (mainWindow.height() - dialog.height()) / 2;
  if (x < 0)
    x = 0;
  else if (x + dialog.width() > screen.width())
    x = screen.width() - dialog.width();
  if (y < 0)
    y = 0;
  else if (y + dialog.height() > screen.height())
    y = screen.height() - dialog.height();
  return {x, y};
}

void CenterForm(QWidget* dialog) {
  if (!dialog) return;
  QWidget* main = MainForm.data();
  QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
  const QSize screenSize = screen ? screen->geometry().size() : QSize(1024, 768);
  // Without a main window the whole screen stands in for it, which centres the dialog on the
  // screen.
  const QRect mainRect = main ? main->frameGeometry() : QRect(QPoint(0, 0), screenSize);
  // Comes before frameGeometry is read, so that a change of width enters the computed position.
  platform::WidenForTitle(dialog);
  dialog->move(CenteredPosition(mainRect, dialog->frameGeometry().size(), screenSize));
  platform::PlaceOnScreen(dialog);
}

// Grey is drawn last and so wins at the two corners it shares with white. The right edge runs one
// pixel below y2, and the painter keeps the grey pen.
void Draw3DFrame(QPainter& p, int x1, int y1, int x2, int y2) {
  p.setPen(Qt::white);
  p.drawLine(x1, y2, x1, y1);
  p.drawLine(x1, y1, x2, y1);
  p.setPen(QColor(128, 128, 128));
  p.drawLine(x2, y1, x2, y2 + 1);
  p.drawLine(x2, y2, x1, y2);
}

}  // namespace core
