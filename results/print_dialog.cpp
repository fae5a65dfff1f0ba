/*
 * Asks which fields and which range of pages or records to print, and hands the answer back
 * through shared variables in core. AskPrintRange puts the starting page in PrintFirst and the
 * upper limit in PrintLast, lends the window kind's field bits to CLFields and runs a Print_cl.
 * Form_Load takes the limit over and zeroes PrintLast, so a nonzero PrintLast afterwards means
 * that CommandOK_Click accepted a range. Scroll bars and text boxes follow each other through the
 * change and lost-focus handlers.
 */
#include "results/print_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/printing.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "results/display.h"
#include "results/extraction.h"

namespace results {
namespace {

// A static inside the function exists from the first call on, whatever the order in which other
// files' statics are set up. While it is empty, AskPrintRange shows the dialog modally.
PrintDialogHook& hook() {
  static PrintDialogHook h;
  return h;
}

// Designed twips in pixels, enlarged by scale where the font is wider than
// the design's.
QRect designed(int x, int y, int w, int h, double scale) {
  const QSize pos = DesignedPixels(x, y), size = DesignedPixels(w, h);
  return {qRound(pos.width() * scale), qRound(pos.height() * scale), qRound(size.width() * scale),
          qRound(size.height() * scale)};
}

// What each print kind changes, and where its choice is kept.
struct PrintKind {
  const char* caption;
  int16_t* fields;
  const char* key;
};

// The entry points at the shared variable itself, so AskPrintRange both reads the old choice and
// stores the new one through it. Kinds without a case use the compound list's entry.
PrintKind printKindOf(int16_t kind) {
  switch (kind) {
    case core::WinSingleCompound: return {"Print single compounds", &core::CSFields, "CSFields"};
    case core::WinSingleProperty: return {"Print single properties", &core::PSFields, "PSFields"};
    case core::WinSingleReference: return {"Print single references", &core::RSFields, "RSFields"};
    case core::WinPropertyList: return {"Print property list", &core::PLFields, "PLFields"};
    case core::WinReferenceList: return {"Print reference list", &core::RLFields, "RLFields"};
    default: return {"Print compound list", &core::CLFields, "CLFields"};
  }
}

// Only the boxes change here; the bits follow when OK collects them. For a property list boxes 1
// and 2 are fixed on (2 + 4) and boxes 0 and 4 off, so the user can only get 6, or 14 with box 3
// checked.
void changeBoxes(Print_cl& d, int16_t kind) {
  auto box = [&d](int i) { return d.CheckField[static_cast<size_t>(i)]; };
  switch (kind) {
    case core::WinPropertyList:
      box(0)->setChecked(false);
      box(0)->setEnabled(false);
      box(1)->setChecked(true);
      box(1)->setEnabled(false);
      box(1)->setText(QStringLiteral("Compound ID Label"));
      box(2)->setChecked(true);
      box(2)->setEnabled(false);
      box(4)->hide();
      box(4)->setChecked(false);
      break;
    case core::WinSingleProperty:
      box(2)->setText(QStringLiteral("&Property"));
      box(2)->setChecked(true);
      box(2)->setEnabled(false);
      box(4)->setText(QStringLiteral("&Each property starts on a new page"));
      break;
    case core::WinReferenceList:
    case core::WinSingleReference:
      // Cleared as well as hidden: a leftover check would still be collected by OK and pass its
      // test for at least one field, with nothing visible selected.
      box(0)->setChecked(false);
      box(0)->hide();
      box(1)->setChecked(false);
      box(1)->hide();
      box(2)->setText(QStringLiteral("Reference &Details"));
      box(3)->setText(QStringLiteral("Reference &Summary"));
      box(4)->setChecked(false);
      box(4)->setText(QStringLiteral("&Each reference starts on a new page"));
      break;
    default: break;
  }
}

}  // namespace

std::optional<int32_t> PrintRangeValue(const QString& text, int32_t limit) {
  const std::optional<double> v = core::NumberInBox(text);
  if (!v) return std::nullopt;
  if (*v < 1) return 1;
  if (*v > limit) return limit;
  return core::RoundHalfEven(*v);
}

Print_cl::Print_cl(QWidget* parent) : platform::Form(parent, JobDialogFlags) {
  PrepareJobDialog(this, QStringLiteral("Print_cl"), QStringLiteral("Print compound tables"));
  QFont bold = font();
  bold.setBold(true);
  setFont(bold);
  // The widest caption sets the scale of the whole form.
  const int longest = fontMetrics().horizontalAdvance(QStringLiteral("Each compound starts on a new page")) + 28;
  // Never below 1, so the form grows but does not shrink. A caption needing 300 pixels where the
  // design allows 240 gives 1.25, applied to every position and size alike.
  const double scale = std::max(1.0, static_cast<double>(longest) / DesignedPixels(3615, 0).width());
  auto designed = [scale](int x, int y, int w, int h) { return results::designed(x, y, w, h, scale); };
  static const char* const captions[5] = {"&Structure drawing", "&Compound ID data (Name etc)",
                                          "&Properties", "&References",
                                          "&Each compound starts on a new page"};
  for (int i = 0; i < 5; ++i) {
    auto* b = new QCheckBox(QLatin1String(captions[i]), this);
    b->setObjectName(QStringLiteral("CheckField_%1").arg(i));
    // The four field boxes stand 240 twips apart (box 2 at 720); the fifth sits below the page
    // range.
    b->setGeometry(i < 4 ? designed(360, 240 + 240 * i, 3252, 192) : designed(360, 2400, 3615, 195));
    CheckField[static_cast<size_t>(i)] = b;
  }

  Label1 = new QLabel(QStringLiteral("&First page"), this);
  Label1->setGeometry(designed(240, 1470, 975, 255));
  PageMini = new QLineEdit(this);
  PageMini->setObjectName(QStringLiteral("PageMini"));
  PageMini->setGeometry(designed(1440, 1440, 735, 285));
  Label1->setBuddy(PageMini);
  PageMin = new QScrollBar(Qt::Horizontal, this);
  PageMin->setObjectName(QStringLiteral("PageMin"));
  PageMin->setGeometry(designed(2400, 1440, 1335, 255));
  Label2 = new QLabel(QStringLiteral("&Last page"), this);
  Label2->setGeometry(designed(240, 1950, 1095, 255));
  PageMaxi = new QLineEdit(this);
  PageMaxi->setObjectName(QStringLiteral("PageMaxi"));
  PageMaxi->setGeometry(designed(1440, 1920, 735, 285));
  Label2->setBuddy(PageMaxi);
  PageMax = new QScrollBar(Qt::Horizontal, this);
  PageMax->setObjectName(QStringLiteral("PageMax"));
  PageMax->setGeometry(designed(2400, 1920, 1335, 255));
  for (QScrollBar* s : {PageMin, PageMax}) {
    s->setMinimum(1);
    s->setPageStep(10);
  }

  CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  CommandCancel->setGeometry(designed(360, 2880, 1335, 375));
  CommandOK = new QPushButton(QStringLiteral("Print"), this);
  CommandOK->setObjectName(QStringLiteral("CommandOK"));
  CommandOK->setGeometry(designed(2400, 2880, 1335, 375));
  CommandOK->setDefault(true);
  setFixedSize(designed(0, 0, 4170, 3465).size());

  // Connected only now, because setMinimum(1) above moves each bar from 0 to 1 and would already
  // have written that into the text boxes.
  connect(PageMin, &QScrollBar::valueChanged, this, [this] { PageMin_Change(); });
  connect(PageMax, &QScrollBar::valueChanged, this, [this] { PageMax_Change(); });
  connect(CommandOK, &QPushButton::clicked, this, [this] { CommandOK_Click(); });
  connect(CommandCancel, &QPushButton::clicked, this, [this] { CommandCancel_Click(); });
  PageMini->installEventFilter(this);
  PageMaxi->installEventFilter(this);
}

void Print_cl::Form_Load() {
  // Bit i belongs to box i, as in CommandOK_Click: a value of 5 checks boxes 0 and 2.
  for (int i = 0; i < 5; ++i)
    CheckField[static_cast<size_t>(i)]->setChecked((core::CLFields >> i) & 1);
  PageLimit = core::PrintLast;
  core::PrintLast = 0;   // any close but Print is a cancel
  // A limit of 29999 still gets scroll bars; from 30000 on the range can only be typed.
  UseScrollBars = PageLimit < 30000;
  PageMin->setVisible(UseScrollBars);
  PageMax->setVisible(UseScrollBars);
  if (UseScrollBars) {
    PageMin->setMaximum(std::max(1, PageLimit));
    PageMax->setMaximum(std::max(1, PageLimit));
  }
  core::CenterForm(this);
  if (core::PrintFirst > 0) {
    if (UseScrollBars) {
      PageMin->setValue(core::PrintFirst);
      PageMax->setValue(core::PrintFirst);
    }
    // Written directly, since the bars may be out of use, and a bar already at 1 sends no signal
    // when set to 1.
    PageMini->setText(QString::number(core::PrintFirst));
    PageMaxi->setText(QString::number(core::PrintFirst));
    core::PrintFirst = 0;
  }
}

// Pushes the other bar along so that the first page never passes the last: with 5 to 6, moving the
// first to 8 makes it 8 to 8. The nested PageMax_Change then finds both equal and stops there.
void Print_cl::PageMin_Change() {
  PageMini->setText(QString::number(PageMin->value()));
  if (PageMax->value() < PageMin->value()) PageMax->setValue(PageMin->value());
}

void Print_cl::PageMax_Change() {
  PageMaxi->setText(QString::number(PageMax->value()));
  if (PageMax->value() < PageMin->value()) PageMin->setValue(PageMax->value());
}

// Brings the bar in line with the typed number, and the bar's change handler then rewrites the
// text and moves the other bar if needed. Numbers above the maximum or below 0 are dropped in
// favour of the bar's present value.
void Print_cl::textLostFocus(QLineEdit* box, QScrollBar* bar) {
  if (!UseScrollBars) return;
  const std::optional<double> typed = core::NumberInBox(box->text());
  if (!typed) return;   // no number: stays for OK to refuse
  const double v = core::RoundHalfEven(*typed);
  if (v == 0) {
    bar->setValue(bar->minimum());
  } else if (v > bar->maximum() || v < 0) {
    box->setText(QString::number(bar->value()));
  } else if (static_cast<int>(v) != bar->value()) {
    bar->setValue(static_cast<int>(v));
  } else {
    // The bar would send no signal for an unchanged value, so text such as 4.2 is turned into 4
    // here.
    box->setText(QString::number(bar->value()));
  }
}

void Print_cl::PageMini_LostFocus() { textLostFocus(PageMini, PageMin); }
void Print_cl::PageMaxi_LostFocus() { textLostFocus(PageMaxi, PageMax); }

void Print_cl::CommandOK_Click() {
  int16_t bits = 0;
  for (int i = 0; i < 5; ++i)
    if (CheckField[static_cast<size_t>(i)]->isChecked()) bits = static_cast<int16_t>(bits | (1 << i));
  core::CLFields = bits;   // kept, also when refused below
  // The mask covers the four field boxes; the new-page box (16) alone prints nothing.
  if ((bits & 15) == 0) {
    core::ShowMessage(QStringLiteral("Nothing defined, select at least one field for printing."));
    return;
  }
  // Limits the texts again, because Enter can arrive while a box still has the focus and its
  // lost-focus handler has not run.
  const int32_t limit = std::max(1, PageLimit);
  const std::optional<int32_t> first = PrintRangeValue(PageMini->text(), limit);
  const std::optional<int32_t> last = PrintRangeValue(PageMaxi->text(), limit);
  if (!first || !last) {
    // When both texts are refused, the first page is reported first.
    QLineEdit* box = first ? PageMaxi : PageMini;
    core::ShowNotANumber(first ? QStringLiteral("Last page") : QStringLiteral("First page"), box->text());
    box->setFocus();
    box->selectAll();
    return;
  }
  core::PrintFirst = *first;
  core::PrintLast = *last;
  hide();
}

void Print_cl::CommandCancel_Click() {
  core::PrintLast = 0;
  hide();
}

// The close is turned into a cancel that only hides the form; AskPrintRange still has to read the
// result and unloads the dialog itself.
void Print_cl::closeEvent(QCloseEvent* event) {
  event->ignore();
  CommandCancel_Click();
}

void Print_cl::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: CommandCancel_Click(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: CommandOK_Click(); return;
    default: platform::Form::keyPressEvent(event);
  }
}

bool Print_cl::eventFilter(QObject* watched, QEvent* event) {
  auto* box = qobject_cast<QLineEdit*>(watched);
  if (box && event->type() == QEvent::FocusIn) {
    // Delayed until the event loop runs again, as the mouse click that gives the focus would
    // otherwise place the cursor and undo the selection. With box as context, the call is dropped
    // if the box is destroyed first.
    QTimer::singleShot(0, box, [box] { box->selectAll(); });
  } else if (box && event->type() == QEvent::FocusOut) {
    if (box == PageMini) PageMini_LostFocus();
    else PageMaxi_LostFocus();
  }
  return platform::Form::eventFilter(watched, event);
}

void SetPrintDialogHook(PrintDialogHook h) { hook() = std::move(h); }

bool AskPrintRange(Display& w) {
  const int16_t kind = w.DisplayKind;
  const core::DatabaseSlot& db = core::Slots[w.SourceSlot];
  // Single windows count records up to the database's total, the lists count pages.
  switch (kind) {
    case core::WinSingleCompound:
      core::PrintFirst = w.ShownCompoundId;
      core::PrintLast = db.CompoundCount;
      break;
    case core::WinSingleProperty:
      core::PrintFirst = w.CurrentPage;
      core::PrintLast = db.PropertyCount;
      break;
    case core::WinSingleReference:
      core::PrintFirst = w.CurrentPage;
      core::PrintLast = db.ReferenceCount;
      break;
    default:
      core::PrintFirst = w.CurrentPage;
      core::PrintLast = w.PageCount;
      break;
  }
  const PrintKind pk = printKindOf(kind);
  const int16_t keptList = core::CLFields;
  // The dialog knows only CLFields, so the kind's own bits stand in for it until the dialog is
  // done.
  core::CLFields = *pk.fields;
  // Becomes null if the dialog is destroyed while it is shown, hence the test before Unload.
  QPointer<Print_cl> dialog = new Print_cl;
  dialog->Load();
  dialog->setWindowTitle(QLatin1String(pk.caption));
  // Must follow Load: Form_Load sets all five boxes from the bits and would undo these forced
  // states.
  changeBoxes(*dialog, kind);
  if (hook()) hook()(*dialog);
  else dialog->ShowModal(core::MainForm.data());
  if (dialog) dialog->Unload();
  *pk.fields = core::CLFields;
  // For the compound list the variable is CLFields itself, and restoring the old value would
  // discard the new choice.
  if (pk.fields != &core::CLFields) core::CLFields = keptList;
  const bool chosen = core::PrintLast != 0;
  // After a cancel, fields kept by a refused OK stay in memory but are not written to the
  // settings, except for single references.
  if (chosen || kind == core::WinSingleReference)
    core::WritePrintField(QLatin1String(pk.key), *pk.fields);
  return chosen;
}

}  // namespace results
