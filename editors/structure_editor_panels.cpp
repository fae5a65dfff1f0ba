// The structure editor's panels: the molecule, atom and bond panel with
// their key lists, attribute text and functions, the element buttons and
// the bond palette.
#include "editors/structure_editor.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>

#include "core/database_slots.h"
#include "core/command_channel.h"
#include "core/hand_over.h"
#include "core/hit_lists.h"
#include "core/main_loop.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/text_helpers.h"
#include "editors/crlf_text.h"
#include "editors/structure_editor_internal.h"

namespace editors {

namespace {

// The panel text as the logic reads it is the box's CrLfText; the box
// takes it back with CR LF alone ending a line.
void SetBoxText(QPlainTextEdit* box, const QString& text) {
  QString shown = text;
  shown.replace(core::CrLf, QStringLiteral("\n"));
  box->setPlainText(shown);
}
void SetBoxCursor(QPlainTextEdit* box, int crlfPosition) {
  // Each CR LF before the position is one character in the box.
  const QString text = CrLfText(box);
  // In "ab", CR LF, "cd" the position 5 lies before the d. One line break precedes it, so the box
  // position is 4.
  const int lineBreaks = static_cast<int>(text.left(crlfPosition).count(core::CrLf));
  QTextCursor c = box->textCursor();
  c.setPosition(std::clamp(crlfPosition - lineBreaks, 0, static_cast<int>(box->toPlainText().size())));
  box->setTextCursor(c);
}

}  // namespace

// --- Panels ------------------------------------------------------------------------------

void Edit_Str::fillFunctions(int panel, int number) {
  QStringList f;
  const int16_t level = core::Slots[core::SlotMain].SlotLevel;
  // Number may be 0 or beyond the last atom, so it is checked before it indexes AtomText; the
  // functions are then chosen for an empty text.
  if (panel == PanelMolecule) f = MoleculeFunctions(M.AtomCount, level, EditorCompoundId);
  else if (panel == PanelAtom)
    f = AtomFunctions(level != 0, number >= 1 && number <= M.AtomCount ? M.AtomText[number] : QString());
  else f = BondFunctions();
  CFunct[panel]->clear();
  CFunct[panel]->addItems(f);
}

// Types 0 to 2 show that panel, while negative types are requests. -1 takes over an edited text
// and shows the same object again, -2 accepts the box's text as the unedited state, and -3 forgets
// what is shown so that the next call fills the panel anew.
void Edit_Str::ShowObjectPanel(int type, int number) {
  // form_resize and the combo box can lead back here while the panel is being changed; such nested
  // calls end at once.
  if (PanelBusy) return;
  if (type == -2) {
    if (ShownType >= 0 && ShownType <= 2) ShownText = CrLfText(CData[ShownType]);
    return;
  }
  if (number == ShownNo && type == ShownType) return;
  if (type == -3) {
    ShownType = -3;
    return;
  }
  PanelBusy = true;
  if (ShownType >= 0 && ShownType <= 2) {
    // A difference from ShownText means the user has typed. The text is sent for the old object
    // now, because filling the box below would overwrite it.
    if (CrLfText(CData[ShownType]) != ShownText) {
      CommandText = BlockHeader(ObjectHeader(ShownType), ShownNo) +
                    CleanAttributeText(CrLfText(CData[ShownType]));
      form_resize();
    }
    if (type == -1) {
      type = ShownType;
      number = ShownNo;
    }
  }
  if (type < 0 || type > 2) {
    PanelBusy = false;
    return;
  }
  // Without the flag, ComboSelect_Click would go on to change the mode and the current object;
  // with it, only the visible panel changes.
  SuppressEvents = true;
  ComboSelect->setCurrentIndex(type);
  ComboSelect_Click();
  SuppressEvents = false;
  if (type == PanelMolecule) {
    ShownCount = 0;
    SetBoxText(CData[0], M.MoleculeText);
  } else if (type == PanelAtom) {
    ShownCount = M.AtomCount;
    // Number 0 stands for the last object: with 12 atoms it becomes 12 and the label reads "12 of
    // 12". With no atoms it stays 0 and the text is empty.
    if (number == 0) number = ShownCount;
    SetBoxText(CData[1], number >= 1 && number <= M.AtomCount ? M.AtomText[number] : QString());
  } else {
    ShownCount = M.BondCount;
    if (number == 0) number = ShownCount;
    const int order = number >= 1 && number <= M.BondCount ? M.BondOrder[number] : 0;
    SetBoxText(CData[2], number >= 1 && number <= M.BondCount ? M.BondText[number] : QString());
    Palette->frame = PaletteFramePosition(order, Palette->cellW, Palette->cellH);
    Palette->update();
  }
  fillFunctions(type, number);
  LabelNo->setText(ShownCount != 0 ? QStringLiteral("%1 of %2").arg(number).arg(ShownCount)
                                   : QStringLiteral("1 of 1"));
  // Read back from the box, not taken from M, so that a line ending changed by the box does not
  // look like an edit later.
  ShownText = CrLfText(CData[type]);
  SuppressEvents = true;
  NoScroll->setMinimum(ShownCount != 0 ? 1 : 0);
  NoScroll->setMaximum(ShownCount);
  // The value follows the limits because a scroll bar clamps it to the range in force.
  NoScroll->setValue(number);
  SuppressEvents = false;
  ShownType = type;
  ShownNo = number;
  PanelBusy = false;
}

// Makes an object current and puts the selector on it. A number outside 1 to the count, as may
// remain after a deletion, clears the current object and shows the molecule panel.
void Edit_Str::SelectCurrentObject(int type, int number) {
  CurrentType = type;
  CurrentNo = number;
  Structure->selectorVisible = false;
  int limit = 0;
  QPoint at;
  if (type == ObjAtom) limit = M.AtomCount;
  else if (type == ObjBond) limit = M.BondCount;
  else {
    ShowObjectPanel(0, 0);
    Structure->update();
    return;
  }
  if (number < 1 || number > limit) {
    CurrentType = CurrentNo = 0;
    ShowObjectPanel(0, 0);
    Structure->update();
    return;
  }
  ShowObjectPanel(type, number);
  at = type == ObjAtom ? QPoint(M.AtomX[number], M.AtomY[number])
                       : QPoint(M.BondMidX[number], M.BondMidY[number]);
  Structure->selector = at;
  Structure->selectorVisible = true;
  Structure->update();
}

void Edit_Str::ShowPalettePanel() {
  for (int i = 0; i < 3; ++i) SelectBox[i]->setVisible(i == PanelType);
}

// Changes only the text in the box. The callers follow it with ShowObjectPanel(-1, 0), which
// notices the difference from ShownText and issues the command.
void Edit_Str::SetAttributeLine(const QString& key, const QString& value) {
  const int i = std::clamp(ComboSelect->currentIndex(), 0, 2);
  SetBoxText(CData[i], WithAttributeLine(CrLfText(CData[i]), key, value));
}

void Edit_Str::ComboSelect_Click() {
  const int i = std::clamp(ComboSelect->currentIndex(), 0, 2);
  PanelType = i;
  ShowPalettePanel();
  // A panel shown by a redraw (a refresh sent by another window, a save
  // elsewhere) must not pull the focus: focus inside a child window makes
  // it the active one and puts it in front of the window in use.
  if (isActiveEditor()) CData[i]->setFocus();
  if (SuppressEvents) return;
  LabelMod_click(1);
  // Number 0 leads to the last object and sets the scroll bar to it; NoScroll_Change then makes
  // that object the current one.
  ShowObjectPanel(i, 0);
  NoScroll_Change();
}

void Edit_Str::NoScroll_Change() {
  if (SuppressEvents) return;
  LabelMod_click(1);
  SelectCurrentObject(PanelType, NoScroll->value());
}

void Edit_Str::CList_Click(int i, int row) {
  if (i < 0 || i > 2 || row < 0 || row >= CList[i]->count()) return;
  const QString t = CrLfText(CData[i]);
  if (t.size() >= 20000) {
    core::ShowMessage(QStringLiteral("Too much data..."));
    return;
  }
  const QString key = EntryKey(CList[i]->item(row)->text());
  const bool stereo = key.compare(QLatin1String("ST "), Qt::CaseInsensitive) == 0;
  const bool colour = key.compare(QLatin1String("CL "), Qt::CaseInsensitive) == 0;
  KeyPick pick;
  // These two keys need a value from a menu. An empty choice means the menu was left without a
  // pick, and the text stays untouched.
  if (stereo || colour) {
    const QStringList choices = stereo ? StereoChoices(i) : ColourChoices();
    const QString choice =
        ChooseFromMenu ? ChooseFromMenu(choices) : core::PopupChoice(CList[i], choices);
    if (choice.isEmpty()) return;
    pick = PickChoiceKey(t, key, choice);
  } else {
    pick = PickPlainKey(t, key);
  }
  SetBoxText(CData[i], pick.text);
  // Setting the text resets the box's cursor, so the position is applied afterwards; SetBoxCursor
  // converts it from CR LF counting.
  SetBoxCursor(CData[i], pick.cursor);
  CData[i]->setFocus();
}

void Edit_Str::Element_Click(int index) {
  // Button indexes 21 to 41 map to Element[0] to Element[20]; others are ignored.
  const int k = index - 21;
  if (k < 0 || k >= 21) return;
  const QString caption = Element[k]->text();
  if (caption.isEmpty()) return;
  SetAttributeLine(QStringLiteral("SY"), caption);
  ShowObjectPanel(-1, 0);
}

void Edit_Str::Palette_MouseDown(int x, int y) {
  const int k = PaletteCellAt(x, y, Palette->cellW, Palette->cellH);
  // The cell number itself is written as the BO value, so clicks outside the cells and on cell 12
  // must stop here.
  if (k < 1 || k == 12) return;
  Palette->frame = PaletteFramePosition(k, Palette->cellW, Palette->cellH);
  Palette->update();
  SetAttributeLine(QStringLiteral("BO"), core::SignedNumber(k));
  ShowObjectPanel(-1, 0);
}

void Edit_Str::CFunct_Click(int i, int row) {
  if (i < 0 || i > 2 || row < 0 || row >= CFunct[i]->count()) return;
  // The command below already carries the box's text. Accepting it as unedited keeps
  // ShowObjectPanel from sending it a second time.
  ShowObjectPanel(-2, 0);
  CommandText = QStringLiteral("Object ") + ComboSelect->currentText() + core::CrLf +
                QStringLiteral("NO") + core::SignedNumber(LeadingNumber(LabelNo->text())) +
                core::CrLf + CleanAttributeText(CrLfText(CData[i]));
  const QString f = CFunct[i]->item(row)->text();
  if (f == QLatin1String("Rotate")) {
    core::CommandReply = core::ReplyPerform;
    core::SendCommand(this, core::CmdRotate);
  } else {
    if (f == QLatin1String("Delete") && i == PanelMolecule) {
      askToDeleteMolecule();
    } else {
      CommandText += f;
    }
    form_resize();
    // The function's command goes through form_resize first. The search then runs only with atoms
    // present and a slot level other than 0; "search" matches in any case, but EXA only in
    // capitals.
    if (f.left(6).compare(QLatin1String("search"), Qt::CaseInsensitive) == 0 && M.AtomCount > 0 &&
        core::Slots[core::SlotMain].SlotLevel != 0) {
      SearchExact = f.contains(QLatin1String("EXA")) ? 1 : 0;
      runSearch();
    }
  }
  // The calls above can run for long, so the list is touched only if the window is still loaded.
  if (IsLoaded()) CFunct[i]->clearSelection();
}

// CancelFlag is reset before the job and read after it. A stopped search with no hits gives a
// message and one with hits a list titled as incomplete; any other ending shows the list, even an
// empty one.
void Edit_Str::runSearch() {
  searching_ = true;
  core::CancelFlag = core::CancelNone;
  core::RunLongJob(this);
  searching_ = false;
  if (core::CancelFlag == core::CancelStopped) {
    if (core::HitCount <= 0) core::ShowMessage(core::NothingFoundIncomplete);
    else core::ShowHitList(core::WinCompoundList, QString(), core::IncompleteTitle);
  } else {
    core::ShowHitList(core::WinCompoundList, QString(), QString());
  }
}

void Edit_Str::CData_DragDrop(int panel) {
  // Only an element dropped on the atom panel counts; it then takes the same path as a click on an
  // element button.
  if (panel != PanelAtom || core::HandOver.Kind != core::HandOverElement) return;
  SetAttributeLine(QStringLiteral("SY"), core::HandOver.Text.trimmed());
  ShowObjectPanel(-1, 0);
}

}  // namespace editors
