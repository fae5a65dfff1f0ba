/*
 * Edits one compound as tagged text lines with a structure drawing above them. The drawing lives
 * in an engine slot, DrawingSlot, where 0 means none; mirror and angle are kept beside it and
 * handed over with it. Loading, pasting, importing and dropping fill the slot. A save passes
 * through SaveTarget, which picks the compound number, and Register, which sends text, slot and
 * orientation to the engine; AfterSave then loads the record again. A load ends with KeepRecord,
 * or HoldsChanges would report what was just loaded as an edit.
 */
#include "editors/compound_editor.h"

#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/editor_types.h"
#include "core/hand_over.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/mdi.h"
#include "core/messages.h"
#include "core/picture_box.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/structure_files.h"
#include "editors/rotate.h"
#include "engine/engine.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

namespace editors {
namespace {

QPointer<CompoundEditor> Instance;

int32_t Options() { return core::DrawingOptions & ~0x80; }

// Hyphens are counted from the right: the last digit stands alone with two digits before it, so
// 50000 gives 50-00-0. Under four digits nothing would be left in front, and the number is
// returned plain.
QString CasText(int32_t cas) {
  const QString d = QString::number(cas);
  if (d.size() < 4) return d;
  return d.left(d.size() - 3) + QLatin1Char('-') + d.mid(d.size() - 3, 2) + QLatin1Char('-') + d.right(1);
}

CompoundData ReadCompound(int32_t id, int32_t session) {
  CompoundData c;
  int32_t first = 0;
  std::string label;
  GETSINGLECOMPOUND(id, c.registryNumber, label, c.structureKind, c.structureNumber, first,
                    c.names, c.formula, c.casNumber, c.massThousandths, session);
  return c;
}

}  // namespace

QString CompoundEditorText(const CompoundData& c, bool withMass) {
  QString t;
  if (c.registryNumber > 0) t += QStringLiteral("NO ") + QString::number(c.registryNumber) + core::CrLf;
  if (c.casNumber > 0) t += QStringLiteral("RN ") + CasText(c.casNumber) + core::CrLf;
  std::string names;
  CONVERTTORTF(c.names, names);
  for (const QString& piece : platform::fromEngine(names).split(core::MarkupSeparator))
    if (!piece.isEmpty() && piece != QLatin1String("(deleted)"))
      t += QStringLiteral("CN ") + piece + core::CrLf;
  if (!c.formula.empty() && c.structureNumber == 0) {
    std::string plain;
    CONVERTTOASCII(c.formula, plain);
    t += QStringLiteral("MF ") + platform::fromEngine(plain) + core::CrLf;
  }
  // Thousandths become a plain decimal: 180157 gives 180.157 and 18000 gives 18. Twelve digits
  // hold any int32_t value divided by 1000, so nothing is rounded off.
  if (withMass && c.formula.empty() && c.structureNumber == 0 && c.massThousandths > 0)
    t += QStringLiteral("MW ") + QString::number(c.massThousandths / 1000.0, 'g', 12) + core::CrLf;
  return t;
}

// Decides without touching the window; SaveTarget does the showing and asking. A target of 0 means
// that no stored compound is updated, and go stays false when the mode needs a number and neither
// recordId nor n gives one.
CompoundTarget CompoundSaveTarget(int16_t mode, int32_t recordId, int32_t n, const QString& text) {
  CompoundTarget t;
  t.text = text;
  if (mode == EditModeNew) {
    t.go = true;
    return t;
  }
  if (mode == EditModeNewMixture) {
    // A new mixture is always a new compound; it names the loaded one, or
    // the one the box names when none is loaded.
    const int32_t of = recordId > 0 ? recordId : n;
    if (of < 1) {
      t.message = QStringLiteral("Please specify a compound number or register as new compound");
      return t;
    }
    // target stays 0; the link to the other compound travels in the text. With 12 loaded the last
    // line sent is PR 12, whatever n is.
    t.go = true;
    t.text = text + core::CrLf + QStringLiteral("PR ") + QString::number(of);
    return t;
  }
  // The loaded compound is the target for now. With 12 loaded and 15 in the box, target is 12 and
  // the chooser offers #15 first and #12 second; SaveTarget depends on that order.
  if (recordId > 0) {
    t.go = true;
    t.target = recordId;
    if (n >= 1 && n != recordId)
      t.chooser = {QStringLiteral("Compound #") + QString::number(n),
                   QStringLiteral("Compound #") + QString::number(recordId)};
    return t;
  }
  if (n < 1) {
    t.message = QStringLiteral("Please specify a compound number or register as new compound");
    return t;
  }
  t.go = true;
  t.target = n;
  return t;
}

CompoundEditor::CompoundEditor(QWidget* parent)
    : RecordEditor(Setup{{QStringLiteral("NO  Comp. Reg."), QStringLiteral("CN  Name"),
                          QStringLiteral("RN  CAS-RN"), QStringLiteral("MF  Formula")},
                         {QStringLiteral("new compound"), QStringLiteral("exist"),
                          QStringLiteral("new mixture")},
                         core::HelpCompoundEditor},
                   parent) {
  setObjectName(QStringLiteral("Edit_C"));
  CommandDelete = new QPushButton(QStringLiteral("&Clear Draw"), this);
  Structure = new core::PictureBox(this, true);
  Structure->show();
  Structure->setAcceptDrops(true);
  Structure->installEventFilter(this);
  // Drop events of a text box arrive at its viewport, so the filter sits there, and eventFilter
  // compares with the same object.
  CData->viewport()->setAcceptDrops(true);
  CData->viewport()->installEventFilter(this);
  connect(CommandDelete, &QPushButton::clicked, this, [this] { CommandDelete_Click(); });
  connect(CList, &QListWidget::itemDoubleClicked, this, [this] { CData->setFocus(); });
  // Slot, mirror and angle are read when a save runs, not now, so the engine gets the drawing as
  // it stands then. r starts from the target and flags handed in and carries back what the engine
  // leaves in them.
  Register = [this](int32_t target, const QString& text, int32_t flags, int64_t stamp) {
    RegisterReply r;
    r.id = target;
    r.flags = flags;
    std::string answer;
    r.result = REGISTERCOMPOUNDMANUAL(r.id, DrawingSlot, MirrorX, MirrorY, Degrees,
                                      platform::toEngine(text), answer, r.flags, stamp,
                                      core::MainClient);
    r.answer = platform::fromEngine(answer);
    return r;
  };
  resize(640, 480);
}

CompoundEditor::~CompoundEditor() = default;

// The record comes from CurrentCompoundId, so whoever opens the window sets it first; 0 gives a
// new compound. Nothing is drawn yet, as resizeEvent paints once the panels have their size.
void CompoundEditor::Form_Load() {
  SetFonts();
  RecordId = core::CurrentCompoundId;
  LoadCompound(false);
  ComboTyp_Click();
}

void CompoundEditor::Form_Unload() {
  if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
  DrawingSlot = 0;
}

void CompoundEditor::setOrientation(int16_t x, int16_t y, int16_t d) {
  MirrorX = x;
  MirrorY = y;
  Degrees = d;
}

// Shows the compound that RecordId names, or goes to new-compound mode when there is none. The
// slot is freed when the record has no structure.
void CompoundEditor::LoadCompound(bool redraw) {
  CommandDelete->setVisible(true);
  if (RecordId <= 0) {
    setWindowTitle(QStringLiteral("Edit new compound"));
    if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
    DrawingSlot = 0;
    RecordStamp = 0;
    SetMode(EditModeNew);
    KeepRecord();
    if (redraw) Redraw();
    return;
  }
  setWindowTitle(QStringLiteral("Edit compound ") + QString::number(RecordId));
  const CompoundData c = ReadCompound(RecordId, core::MainClient);
  setOrientation(0, 0, 0);
  if (c.structureNumber <= 0) {
    if (DrawingSlot > 0) FREEDRAWING(DrawingSlot, core::MainClient);
    DrawingSlot = 0;
  } else {
    // SETDRAWING makes the stored structure the current drawing, and SAVEDRAWING keeps it in the
    // slot. Only a slot number above 0 is taken over; otherwise DrawingSlot stays as it was.
    SETDRAWING(c.structureKind, c.structureNumber, 0, 0, 0, Options(), core::MainClient);
    const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
    if (s > 0) DrawingSlot = s;
  }
  SetText(CompoundEditorText(c, false));
  TakeStamp(1);
  SetMode(EditModeExisting);
  TextNum->setText(QString::number(RecordId));
  // Comes after text and slot are in place, so that they become the state HoldsChanges measures
  // against.
  KeepRecord();
  if (redraw) Redraw();
}

void CompoundEditor::KeepRecord() {
  KeepText();
  structureChanged_ = false;
}

bool CompoundEditor::HoldsChanges() const { return structureChanged_ || RecordEditor::HoldsChanges(); }

void CompoundEditor::ComboTyp_Click() {
  // This title is replaced below only if a record is loaded and the mode is not new. The number
  // box shows for a new mixture too, which needs a compound to refer to.
  setWindowTitle(QStringLiteral("Edit new compound"));
  const int16_t mode = RecordEditMode();
  TextNum->setVisible(mode != EditModeNew);
  if (mode != EditModeNew && RecordId > 0)
    setWindowTitle(QStringLiteral("Edit compound ") + QString::number(RecordId));
}

void CompoundEditor::TextNum_Enter() {
  std::string label = platform::toEngine(TextNum->text());
  const int32_t n = LABELCOMPTOCURR(label, core::MainClient);
  // A label that gives no compound puts the old number back and leaves the record alone.
  if (n < 1) {
    TextNum->setText(QString::number(RecordId));
    return;
  }
  TextNum->setText(QString::number(n));
  RecordId = n;
  setOrientation(0, 0, 0);
  LoadCompound(true);
}

void CompoundEditor::CList_Click(int row) {
  if (row < 0) return;
  if (Text().size() >= MaxRecordText) {
    core::ShowMessage(QStringLiteral("Too much data..."));
    return;
  }
  // The tag is the first two characters and one space: the list line "CN  Name" gives "CN ", as
  // the record lines begin.
  const QString tag = CList->item(row)->text().left(2) + QLatin1Char(' ');
  const TagEdit e = CompoundTagLine(Text(), tag);
  if (e.text != Text()) SetText(e.text);
  PutCaret(e.caret);
}

bool CompoundEditor::SaveTarget(int32_t& target, QString& text) {
  std::string label = platform::toEngine(TextNum->text());
  // A new compound with the number box hidden looks nothing up and goes on with n = 0.
  const int32_t n = TextNum->isVisible() || RecordEditMode() != EditModeNew
                        ? LABELCOMPTOCURR(label, core::MainClient)
                        : 0;
  const CompoundTarget t = CompoundSaveTarget(RecordEditMode(), RecordId, n, Text());
  if (!t.go) {
    if (!t.message.isEmpty()) core::ShowMessage(t.message);
    return false;
  }
  target = t.target;
  text = t.text;
  if (!t.chooser.isEmpty()) {
    const int16_t k = core::ChooseOption(QStringLiteral("Choose Compound"),
                                         QStringLiteral("Please specify which compound you want to update"),
                                         t.chooser);
    // 0 ends the save. Option 1 moves the editor to n and clears the stamp, which was taken for
    // the record loaded before; option 2 keeps RecordId.
    if (k == 0) return false;
    if (k == 1) {
      RecordId = n;
      RecordStamp = 0;
    }
    target = RecordId;
  }
  return true;
}

int16_t CompoundEditor::AskUser(const QString& answer, int32_t target) {
  QString q = answer;
  switch (RecordEditMode()) {
    case EditModeNew: q += core::CrLf + QStringLiteral("Save as new?"); break;
    case EditModeExisting:
      q += core::CrLf + QStringLiteral("Update compound ") + QString::number(target) +
           QStringLiteral(" anyway?");
      break;
    default: break;
  }
  // Updating a stored compound: Enter cancels, so nothing is replaced unasked.
  return core::AskMessage(q, 49 + (target > 0 ? platform::MbDefaultButton2 : 0));
}

void CompoundEditor::AfterSave() {
  setOrientation(0, 0, 0);
  LoadCompound(true);
  core::RefreshDatabaseCounts(this);
}

void CompoundEditor::CommandDelete_Click() {
  // Without a drawing nothing changes, so the editor must not count as edited.
  if (DrawingSlot < 1) return;
  FREEDRAWING(DrawingSlot, core::MainClient);
  DrawingSlot = 0;
  structureChanged_ = true;
  Redraw();
}

void CompoundEditor::Redraw() {
  Structure->Cls();
  if (DrawingSlot == 0) {
    QPainter p(&Structure->canvas());
    p.setFont(font());
    p.drawText(QPoint(2, p.fontMetrics().ascent() + 2), QStringLiteral("no structure yet given"));
  } else {
    // CurrentDrawing paints whatever drawing is current, so the slot is called up first, turned as
    // set. Both painters end with their branch, before Refresh.
    CALLDRAWING(DrawingSlot, MirrorX, MirrorY, Degrees, core::MainClient);
    core::PanelPainter painter(*Structure);
    painter.CurrentDrawing(2, 2, Structure->innerWidth() - 4, Structure->innerHeight() - 4,
                           core::DrawingOptions, core::MainClient);
  }
  Structure->Refresh();
}

// Serves both a query and the command itself. With a drawing in the slot, a query for CmdCopyImage
// sets ReplyApplies and copies nothing; under ReplyPerform, applies gives true and the copy runs.
// The result true only says that the code is known here.
bool CompoundEditor::EditorCommand(int16_t code) {
  const bool ask = core::CommandReply != core::ReplyPerform;
  auto applies = [&](bool condition) {
    if (!condition) return false;
    if (ask) core::CommandReply = core::ReplyApplies;
    return !ask;
  };
  switch (code) {
    case core::CmdRefresh:
      Redraw();
      return true;
    case core::CmdCopyImage:
      if (applies(DrawingSlot > 0)) {
        CALLDRAWING(DrawingSlot, MirrorX, MirrorY, Degrees, core::MainClient);
        COPYWMF(core::DrawingOptions, core::MainClient);
      }
      return true;
    case core::CmdPaste:
      if (applies(true)) {
        const int32_t s = READCLIPBOARDSTRUCTURE(DrawingSlot, core::MainClient);
        if (s > 0) {
          DrawingSlot = s;
          structureChanged_ = true;
          setOrientation(0, 0, 0);
          Redraw();
        }
      }
      return true;
    case core::CmdImportStructure:
      // applies stands first, so a mere query imports nothing. The import leaves a current
      // drawing, which SAVEDRAWING puts into the slot.
      if (applies(true) && core::ImportStructureFile() != 0) {
        setOrientation(0, 0, 0);
        const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
        if (s > 0) DrawingSlot = s;
        structureChanged_ = true;
        Redraw();
      }
      return true;
    case core::CmdExportStructure:
      if (applies(true)) {
        CALLDRAWING(DrawingSlot, MirrorX, MirrorY, Degrees, core::MainClient);
        core::SaveStructureFile();
      }
      return true;
    case core::CmdRotate:
      if (applies(true)) {
        // The dialog works on these three shared values, which are read back when it returns. The
        // comparison must come before setOrientation, after which both sides are equal.
        core::RotateFlipX = MirrorX;
        core::RotateFlipY = MirrorY;
        core::RotateAngle = Degrees;
        ShowRotateDialog();
        if (core::RotateFlipX != MirrorX || core::RotateFlipY != MirrorY || core::RotateAngle != Degrees)
          structureChanged_ = true;
        setOrientation(core::RotateFlipX, core::RotateFlipY, core::RotateAngle);
        Redraw();
      }
      return true;
    case core::CmdPublishCompound:
      if (applies(RecordEditMode() != EditModeNew && RecordId != 0))
        core::CurrentCompoundId = RecordId;
      return true;
    case core::CmdPublishStructure:
      if (applies(DrawingSlot > 0)) {
        // Kind 1 goes with a slot number, here and in the drag of eventFilter; DropOnStructure
        // passes both on to SETDRAWING.
        core::HandOver.Drawing = DrawingSlot;
        core::HandOver.DrawingKind = 1;
        core::HandOver.Session = core::MainClient;
      }
      return true;
    case core::CmdSelectStructure:
      if (applies(DrawingSlot > 0))
        CALLDRAWING(DrawingSlot, MirrorX, MirrorY, Degrees, core::MainClient);
      return true;
    default: return false;
  }
}

// Puts a dropped compound's content into the record being edited: RecordId and the number box stay
// with the loaded compound. KeepRecord is not called, so the new content counts as a change.
void CompoundEditor::DropOnText() {
  const core::HandOverRecord h = core::HandOver;
  if (h.CompoundId < 1 || (h.Session != core::MainClient && h.Session != core::TemplateSession))
    return;
  const CompoundData c = ReadCompound(h.CompoundId, h.Session);
  setOrientation(0, 0, 0);
  if (c.structureNumber > 0) {
    SETDRAWING(c.structureKind, c.structureNumber, 0, 0, 0, Options(), h.Session, core::MainClient);
    const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
    if (s > 0) DrawingSlot = s;
    structureChanged_ = true;
  }
  SetText(CompoundEditorText(c, true));
  SetMode(EditModeExisting);
  TextNum->setText(QString::number(RecordId));
  Redraw();
}

void CompoundEditor::DropOnStructure() {
  const core::HandOverRecord h = core::HandOver;
  if (h.Drawing < 1) return;
  setOrientation(0, 0, 0);
  // A drawing that cannot be set ends the drop before the slot is touched.
  if (SETDRAWING(h.DrawingKind, h.Drawing, 0, 0, 0, Options(), h.Session, core::MainClient) != EngineOk)
    return;
  const int32_t s = SAVEDRAWING(DrawingSlot, core::MainClient);
  if (s > 0) DrawingSlot = s;
  structureChanged_ = true;
  Redraw();
}

bool CompoundEditor::eventFilter(QObject* watched, QEvent* event) {
  const bool text = watched == CData->viewport();
  const bool picture = watched == Structure;
  if (text || picture) {
    // The text box wants a compound and the picture a drawing, so one drag can suit either or
    // both.
    const bool wanted = text ? core::HandOver.CompoundId > 0 : core::HandOver.Drawing > 0;
    if (core::FilterOwnDrop(event, this, wanted, [&] { text ? DropOnText() : DropOnStructure(); }))
      return true;
    if (event->type() == QEvent::MouseButtonPress && picture && DrawingSlot != 0) {
      // The record is filled before exec, which runs until the drop, when the target reads it.
      // Clearing first keeps fields of an earlier drag out. Qt disposes of the QDrag and its mime
      // data.
      core::ClearHandOverRecord();
      core::HandOver.Session = core::MainClient;
      core::HandOver.Drawing = DrawingSlot;
      core::HandOver.DrawingKind = 1;
      auto* drag = new QDrag(Structure);
      drag->setMimeData(core::NewHandOverMimeData());
      drag->exec(Qt::CopyAction);
      return true;
    }
  }
  return RecordEditor::eventFilter(watched, event);
}

void CompoundEditor::resizeEvent(QResizeEvent* event) {
  RecordEditor::resizeEvent(event);
  const int w = width(), h = height();
  if (isMinimized() || h < 10) return;
  const int left = ColumnWidth;
  PlaceColumn(CommandDelete);
  // Picture and text meet edge to edge: at height 480 top is 239, the picture reaches from -1 down
  // to 239, and the text takes the remaining 241.
  const int top = h / 2 - 1;
  Structure->setGeometry(left, -1, w - left, top + 1);
  CData->setGeometry(left, top, w - left, h - top);
  CList->setGeometry(8, top, left - 16, h - top - 4);
  Redraw();
}

CompoundEditor* OpenCompoundEditorWindow() {
  // If the old window does not give way, it is returned and no second one is made.
  if (!core::UnloadForReopening(Instance)) return Instance;
  Instance = new CompoundEditor;
  ShowRecordEditor(Instance, 660, 520);
  return Instance;
}

}  // namespace editors
