/*
 * Lets the user choose a target file and ranges of compounds and properties, then exports them
 * from the main database. List items carry integer range codes; gatherSelection resolves the
 * chosen codes by asking open windows for their contents, which come back through shared cells in
 * core. CommandExport_Click then starts a long job, and the engine call made in Funktionen_Change
 * leaves its count in ExportResult for runExportJob to report. ExportFile, Kind and Selection
 * therefore have to be set before the job starts. A database target is created and opened before
 * the job and closed after it.
 */
#include "admin/export_sdf.h"

#include "admin/create.h"
#include "admin/dialog_support.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/help.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace admin {

namespace {

constexpr int32_t HelpTopicExport = core::HelpExport;
// Offsets that keep window kinds apart within one integer code: pair list slot 3 becomes 13,
// single property slot 2 becomes 102. Plain list slots stay 1 to 5, so the base must stay above 6,
// the code for compounds with properties.
constexpr int16_t PairRangeBase = 10;
constexpr int16_t SinglePropertyBase = 100;

// Goes through Qt's file name encoding, so the engine receives the path in the bytes Qt uses for
// file names.
std::filesystem::path EnginePath(const QString& p) {
  return std::filesystem::path(QFile::encodeName(p).toStdString());
}

HitBitmap CurrentHits() {
  // Copies the shared bitmap, because the next window that contributes writes to the same cells.
  // The length is HitCapacity + 1 words, or the whole bitmap if that is shorter.
  HitBitmap out(core::HitBitmap.begin(),
                core::HitBitmap.begin() + std::min<size_t>(core::HitBitmap.size(),
                                                           static_cast<size_t>(core::HitCapacity) + 1));
  return out;
}

// Sends 50 as a command to perform, with the kind's current-record cell
// cleared first.
void Contribute(platform::Form* w) {
  // Both cells are set before the send so that they are in place when the window handles the
  // command. Callers read the answer from core as soon as this returns, and those that need a
  // record cell cleared do it themselves beforehand.
  core::CommandReply = core::ReplyPerform;
  core::CombineOp = core::CombineCopy;
  core::SendCommand(w, core::CmdContributeList);
}

}  // namespace

ExportKind ExportKindOf(const QString& path) {
  // The directory is dropped first, so a dot in a folder name does not count: "run.sdf/data" has
  // no extension and gives ExportNone.
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return ExportNone;
  const QString ext = name.mid(dot + 1).toLower();
  if (ext == QLatin1String("sdf")) return ExportSdf;
  if (ext == QLatin1String("rtf")) return ExportRtf;
  if (ext == QLatin1String("0zt")) return ExportDatabase;
  return ExportNone;
}

// Each entry starts with a bar so that entries can be joined directly. The text also serves as the
// remembered last type, so changing an entry means that a stored value no longer matches it. An
// empty result is how CommandFile_Click recognises an unsupported name.
QString ExportFilterEntry(ExportKind kind) {
  switch (kind) {
    case ExportSdf: return QStringLiteral("|MDL SDF Files (*.sdf)|*.sdf");
    case ExportRtf: return QStringLiteral("|Rich Text Files (*.rtf)|*.rtf");
    case ExportDatabase: return QStringLiteral("|Zethra DataBases (*.0zt)|*.0zt");
    default: return QString();
  }
}

// Two passes put the matching entry first and keep the others in their order. If lastType matches
// none, the first pass adds nothing and the order is database, SDF, RTF.
QString ExportFilter(const QString& lastType) {
  const QStringList entries{ExportFilterEntry(ExportDatabase), ExportFilterEntry(ExportSdf),
                            ExportFilterEntry(ExportRtf)};
  QString out;
  for (const QString& e : entries)
    if (e == lastType) out += e;
  for (const QString& e : entries)
    if (e != lastType) out += e;
  // Drops the leading bar of the first entry.
  return out.mid(1);
}

std::optional<int32_t> RtfMaxFromText(const QString& text) {
  const std::optional<double> v = core::NumberInBox(text);
  // The limits are exclusive and are checked before rounding: 250.4 gives 250, while 10 and 16000
  // are refused.
  if (v && *v > 10 && *v < 16000) return core::RoundHalfEven(*v);
  return std::nullopt;
}

// Works only from its arguments, so the rules can be followed without any window open. Compound
// range 0 sets neither explicitCompounds nor compoundsFromBits, and that untouched state stands
// for all compounds.
ExportSelection MakeExportSelection(int32_t compoundRange, int32_t propertyRange,
                                    const ExportContributions& c) {
  ExportSelection s;
  if (propertyRange < 0) {
    s.propertyMode = -1;
  } else if (propertyRange == 0) {
    s.propertyMode = 0;
  } else if (propertyRange > SinglePropertyBase) {
    s.propertyMode = 1;
    // Sized to just hold the record's bit at 16 bits a word: property 37 needs 37 / 16 + 1 = 3
    // words. With no record (id 0) one zero word remains, so mode 1 selects no property rather
    // than all.
    s.propertyBits.assign(static_cast<size_t>(std::max(c.propertyId, 0)) / 16 + 1, 0);
    if (c.propertyId > 0) setBit(s.propertyBits, static_cast<size_t>(c.propertyId));
  } else {
    s.propertyMode = 1;
    s.propertyBits = c.propertyHits;
  }
  if (compoundRange > PairRangeBase) {
    // Ids of zero or less are empty cells and are skipped. The third column counts only when the
    // list really has three columns.
    for (const CompoundPair& p : c.pairs) {
      if (p.first > 0) s.explicitCompounds.push_back(p.first);
      if (p.second > 0) s.explicitCompounds.push_back(p.second);
      if (p.third > 0 && c.pairColumns == 3) s.explicitCompounds.push_back(p.third);
    }
    // A pair list without members exports nothing, not everything.
    if (s.explicitCompounds.empty()) {
      s.compoundsFromBits = true;
      s.compoundBits.assign(1, 0);
    }
  } else if (compoundRange == 6) {
    // The property choice decides which compounds qualify. Both "all properties" and "no
    // properties" use a bitmap of all ones, so with "no properties" the compounds are still picked
    // by having any property, though none is exported. This branch needs propertyMode and
    // propertyBits, so the property range is resolved first.
    HitBitmap props = s.propertyMode == 1 ? s.propertyBits
                                          : HitBitmap(static_cast<size_t>(std::max(c.capacityWords, 1)), 0xFFFF);
    s.compoundsFromBits = true;
    s.compoundBits.assign(props.size(), 0);
    if (c.compoundsOfProperties) c.compoundsOfProperties(s.compoundBits, props);
  } else if (compoundRange >= 1 && compoundRange <= 5) {
    s.compoundsFromBits = true;
    s.compoundBits = c.compoundHits;
  } else if (compoundRange < 0) {
    // A single compound is coded as its negated id, so -812 selects compound 812.
    s.explicitCompounds.push_back(-compoundRange);
  }
  return s;
}

ExportSDFDialog::ExportSDFDialog(QWidget* parent) : platform::Form(parent, Qt::Dialog) {
  setObjectName(QStringLiteral("ExportSDFDialog"));
  setWindowTitle(QStringLiteral("Export Data"));
  setProperty("HelpContextID", HelpTopicExport);
  auto* layout = new QVBoxLayout(this);
  auto* fileRow = new QHBoxLayout;
  CommandFile = new QPushButton(QStringLiteral("&File name"), this);
  CommandFile->setObjectName(QStringLiteral("CommandFile"));
  LabelFile = new QLabel(this);
  LabelFile->setObjectName(QStringLiteral("LabelFile"));
  LabelFile->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  LabelFile->setMinimumWidth(320);
  // Plain text keeps a path that contains markup characters from being rendered as rich text.
  LabelFile->setTextFormat(Qt::PlainText);
  fileRow->addWidget(CommandFile);
  fileRow->addWidget(LabelFile, 1);
  layout->addLayout(fileRow);

  auto* ranges = new QHBoxLayout;
  FrameCompounds = new QGroupBox(QStringLiteral("Compounds &Range"), this);
  ListCompounds = new QListWidget(FrameCompounds);
  ListCompounds->setObjectName(QStringLiteral("ListCompounds"));
  (new QVBoxLayout(FrameCompounds))->addWidget(ListCompounds);
  FrameProperties = new QGroupBox(QStringLiteral("&Properties Range"), this);
  ListProperties = new QListWidget(FrameProperties);
  ListProperties->setObjectName(QStringLiteral("ListProperties"));
  (new QVBoxLayout(FrameProperties))->addWidget(ListProperties);
  ranges->addWidget(FrameCompounds);
  ranges->addWidget(FrameProperties);
  layout->addLayout(ranges);

  FrameRTF = new QGroupBox(QStringLiteral("RTF specifications"), this);
  FrameRTF->setObjectName(QStringLiteral("FrameRTF"));
  auto* rtfRow = new QHBoxLayout(FrameRTF);
  Label1 = new QLabel(QStringLiteral("&max. compounds/file"), FrameRTF);
  TextRTFMaxComp = new QLineEdit(QStringLiteral("1000"), FrameRTF);
  TextRTFMaxComp->setObjectName(QStringLiteral("TextRTFMaxComp"));
  Label1->setBuddy(TextRTFMaxComp);
  rtfRow->addWidget(Label1);
  rtfRow->addWidget(TextRTFMaxComp);
  // Shown only once an RTF target is chosen; CommandFile_Click switches it with the kind.
  FrameRTF->hide();
  layout->addWidget(FrameRTF);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  CommandExport = new QPushButton(QStringLiteral("&Export"), this);
  CommandExport->setObjectName(QStringLiteral("CommandExport"));
  CommandExport->setDefault(true);
  CommandCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  CommandCancel->setObjectName(QStringLiteral("CommandCancel"));
  buttons->addWidget(CommandExport);
  buttons->addWidget(CommandCancel);
  layout->addLayout(buttons);

  connect(CommandFile, &QPushButton::clicked, this, &ExportSDFDialog::CommandFile_Click);
  connect(CommandExport, &QPushButton::clicked, this, &ExportSDFDialog::CommandExport_Click);
  connect(CommandCancel, &QPushButton::clicked, this, &ExportSDFDialog::CommandCancel_Click);
}

void ExportSDFDialog::Form_Load() {
  RtfMaxPerFile = 1000;
  TextRTFMaxComp->setText(QStringLiteral("1000"));
  fillRanges();
  core::CenterForm(this);
}

void ExportSDFDialog::fillRanges() {
  // The window the export was called from; its own entry, if it has one, is preselected in place
  // of the "all" default.
  const platform::Form* caller = core::JobCaller.data();
  auto add = [](QListWidget* list, const QString& text, int32_t data) {
    auto* item = new QListWidgetItem(text, list);
    item->setData(Qt::UserRole, data);
    return item;
  };
  ListCompounds->clear();
  ListProperties->clear();
  ListCompounds->setCurrentItem(add(ListCompounds, QStringLiteral("all compounds"), 0));
  add(ListCompounds, QStringLiteral("compounds with properties"), 6);
  add(ListProperties, QStringLiteral("no properties"), -1);
  ListProperties->setCurrentItem(add(ListProperties, QStringLiteral("all properties"), 0));
  // Walks the five slots of one window kind, numbered from 1, and skips those without a title. The
  // window pointer may be null even when a title is present, so callbacks must check it before
  // use.
  auto each = [&](int16_t kind, auto&& fn) {
    core::WindowRegistry& r = core::RegistryOf(kind);
    for (int slot = 1; slot <= 5; ++slot) {
      const QString& title = r.Titles[static_cast<size_t>(slot)];
      platform::Form* w = r.Windows[static_cast<size_t>(slot)].data();
      if (title.isEmpty()) continue;
      fn(slot, title, w, w && w == caller);
    }
  };
  each(core::WinCompoundList, [&](int slot, const QString& title, platform::Form*, bool own) {
    auto* item = add(ListCompounds, title, slot);
    if (own) ListCompounds->setCurrentItem(item);
  });
  each(core::WinSingleCompound, [&](int, const QString& title, platform::Form* w, bool own) {
    // Cleared before asking, so a window that gives no answer leaves 0 and is skipped instead of
    // being listed under the previous window's compound. The id is fixed here, whereas list
    // windows are stored by slot and asked again at export.
    core::CurrentCompoundId = 0;
    if (w) Contribute(w);
    if (core::CurrentCompoundId <= 0) return;
    auto* item = add(ListCompounds, title + QStringLiteral(": ") + QString::number(core::CurrentCompoundId),
                     -core::CurrentCompoundId);
    if (own) ListCompounds->setCurrentItem(item);
  });
  each(core::WinPairList, [&](int slot, const QString& title, platform::Form*, bool own) {
    auto* item = add(ListCompounds, title, slot + PairRangeBase);
    if (own) ListCompounds->setCurrentItem(item);
  });
  each(core::WinPropertyList, [&](int slot, const QString& title, platform::Form*, bool own) {
    auto* item = add(ListProperties, title, slot);
    if (own) ListProperties->setCurrentItem(item);
  });
  each(core::WinSingleProperty, [&](int slot, const QString& title, platform::Form*, bool own) {
    auto* item = add(ListProperties, title, slot + SinglePropertyBase);
    if (own) ListProperties->setCurrentItem(item);
  });
}

void ExportSDFDialog::showEvent(QShowEvent* event) {
  platform::Form::showEvent(event);
  if (firstShown_) return;
  firstShown_ = true;
  // The dialog opens with the file choice in front.
  QTimer::singleShot(0, this, [this] {
    if (IsLoaded() && LabelFile->text().isEmpty()) CommandFile_Click();
  });
}

void ExportSDFDialog::keyPressEvent(QKeyEvent* event) {
  if (!detail::HandleDialogKey(this, event, CommandCancel, HelpTopicExport)) platform::Form::keyPressEvent(event);
}

void ExportSDFDialog::CommandFile_Click() {
  if (core::Slots[core::SlotMain].CompoundCount <= 0) return;
  // No fixed extension: a name typed without one takes the chosen type's.
  const QString path = core::SaveFileDialog(QStringLiteral("Export Data"), ExportFilter(core::LastExportType),
                                            QString(), core::DirExportData, this);
  // Cancelling the first choice closes the dialog; cancelling a later one keeps the file already
  // chosen.
  if (path.isEmpty()) {
    if (LabelFile->text().isEmpty()) Unload();
    return;
  }
  const ExportKind kind = ExportKindOf(path);
  FrameRTF->setVisible(kind == ExportRtf);
  const QString entry = ExportFilterEntry(kind);
  if (entry.isEmpty()) {
    // The earlier path is cleared too, and export stays disabled until a name with a known
    // extension is chosen.
    LabelFile->clear();
    CommandExport->setEnabled(false);
    core::ShowMessage(QStringLiteral("wrong file name: ") + path);
    return;
  }
  core::LastExportType = entry;
  core::WriteFilterEntry(QStringLiteral("ExportType"), entry);
  LabelFile->setText(path);
  CommandExport->setEnabled(true);
  CommandExport->setFocus();
}

void ExportSDFDialog::CommandCancel_Click() { Unload(); }

bool ExportSDFDialog::gatherSelection() {
  const QListWidgetItem* c = ListCompounds->currentItem();
  const QListWidgetItem* p = ListProperties->currentItem();
  // With no current item the range falls back to 0, which means all.
  const int32_t compoundRange = c ? c->data(Qt::UserRole).toInt() : 0;
  const int32_t propertyRange = p ? p->data(Qt::UserRole).toInt() : 0;
  ExportContributions got;
  got.capacityWords = core::HitCapacity + 1;
  got.compoundsOfProperties = [](HitBitmap& compounds, const HitBitmap& properties) {
    // Preset to -1 before the engine call, which receives this shared counter as its first
    // argument.
    core::HitCount = -1;
    EXTRACTCOMPFROMPROP(core::HitCount, compounds, properties, core::MainClient);
  };
  // Properties are collected before compounds. Both list kinds answer through the same shared
  // bitmap, so the property hits must be copied out before the compound list contributes. If the
  // window has gone, the hits stay empty.
  if (propertyRange >= 1 && propertyRange <= 5) {
    if (platform::Form* w = core::RegistryOf(core::WinPropertyList).Windows[static_cast<size_t>(propertyRange)]) {
      Contribute(w);
      got.propertyHits = CurrentHits();
    }
  } else if (propertyRange > SinglePropertyBase && propertyRange <= SinglePropertyBase + 5) {
    core::CurrentPropertyId = 0;
    if (platform::Form* w =
            core::RegistryOf(core::WinSingleProperty).Windows[static_cast<size_t>(propertyRange - SinglePropertyBase)])
      Contribute(w);
    got.propertyId = core::CurrentPropertyId;
  }
  if (compoundRange >= 1 && compoundRange <= 5) {
    if (platform::Form* w = core::RegistryOf(core::WinCompoundList).Windows[static_cast<size_t>(compoundRange)]) {
      Contribute(w);
      got.compoundHits = CurrentHits();
    }
  } else if (compoundRange > PairRangeBase && compoundRange <= PairRangeBase + 5) {
    if (platform::Form* w = core::RegistryOf(core::WinPairList).Windows[static_cast<size_t>(compoundRange - PairRangeBase)]) {
      Contribute(w);
      got.pairColumns = core::PairColumns;
      // The pair arrays are filled from index 1. A missing third column becomes 0, which
      // MakeExportSelection ignores.
      for (int32_t i = 1; i <= core::PairCount && i < static_cast<int32_t>(core::PairFirst.size()); ++i)
        got.pairs.push_back({core::PairFirst[static_cast<size_t>(i)], core::PairSecond[static_cast<size_t>(i)],
                             i < static_cast<int32_t>(core::PairThird.size()) ? core::PairThird[static_cast<size_t>(i)] : 0});
    }
  }
  Selection = MakeExportSelection(compoundRange, propertyRange, got);
  return true;
}

void ExportSDFDialog::CommandExport_Click() {
  ExportFile = LabelFile->text();
  Kind = ExportKindOf(ExportFile);
  if (ExportFile.isEmpty()) {
    Unload();
    return;
  }
  if (Kind == ExportNone) {
    core::ShowMessage(QStringLiteral("wrong file name: ") + ExportFile);
    return;
  }
  if (Kind == ExportRtf) {
    // A refused value leaves the dialog open with the text selected; the message tells a number
    // out of range from text that is no number.
    const std::optional<int32_t> perFile = RtfMaxFromText(TextRTFMaxComp->text());
    if (!perFile) {
      const QString box = QStringLiteral("max. compounds/file");
      if (core::NumberInBox(TextRTFMaxComp->text()))
        core::ShowMessage(box + QStringLiteral(": enter a number from 11 to 15999"));
      else
        core::ShowNotANumber(box, TextRTFMaxComp->text());
      TextRTFMaxComp->setFocus();
      TextRTFMaxComp->selectAll();
      return;
    }
    RtfMaxPerFile = *perFile;
  }
  // Must run before the job, which reads Selection, and before the database path hides the dialog
  // and changes the current slot.
  gatherSelection();
  if (Kind == ExportDatabase) {
    exportToDatabase();
    Unload();
    return;
  }
  runExportJob(QStringLiteral(" Compound exported"), QStringLiteral(" Compounds exported"));
  Unload();
}

// The export under the progress window, then its count (or its failure)
// shown, " (incomplete)" after a Stop.
void ExportSDFDialog::runExportJob(const QString& exportedOne, const QString& exportedMany) {
  // The stop flag, count and notice are reset because they are read after the job and would
  // otherwise carry over from an earlier run.
  core::CancelFlag = core::CancelNone;
  ExportResult = 0;
  ExportNotice.clear();
  core::RunLongJob(this);
  QString message;
  // A negative result means failure. Otherwise the directory is remembered and the count shown: 1
  // takes the singular text, while 0 or 3 takes the plural, as in " 3 Compounds exported".
  if (ExportResult < 0) {
    message = QStringLiteral("unexpected error");
  } else {
    core::SaveLastDirectory(core::DirExportData, ExportFile);
    message = QStringLiteral(" ") + QString::number(ExportResult) + (ExportResult == 1 ? exportedOne : exportedMany);
    if (core::CancelFlag == core::CancelStopped) message += QStringLiteral(" (incomplete)");
    if (!ExportNotice.isEmpty()) message += core::CrLf + ExportNotice;
  }
  core::ShowMessage(message);
}

void ExportSDFDialog::exportToDatabase() {
  hide();
  core::CurrentSlot = core::SlotExport;
  // The creation step returns the path to use, which replaces the typed one for opening and for
  // the remembered directory.
  ExportFile = RunCreateNew(ExportFile);
  // No database made (cancelled, or refused with its reason shown): no job.
  if (ExportFile.isEmpty()) return;
  core::OpenDatabase(ExportFile, core::OpenExport);
  runExportJob(QStringLiteral(" Record (C+P+R) exported"), QStringLiteral(" Records (C+P+R) exported"));
  // The target lives in slot 4 only for the job.
  CLOSEDATABASEZT(core::ExportSession);
  // The shared slot record is reset after the session is closed, so its counts and level no longer
  // describe the finished target.
  core::DatabaseSlot& slot = core::Slots[core::SlotExport];
  slot.CompoundCount = slot.PropertyCount = slot.ReferenceCount = 0;
  slot.SlotLevel = core::LevelClosed;
}

void ExportSDFDialog::Funktionen_Change() {
  const int16_t code = Funktionen();
  // Zero is the idle value that this method writes at its end, so it is not treated as a command.
  if (code == 0) return;
  if (code == core::CmdRun) {
    const std::filesystem::path file = EnginePath(ExportFile);
    if (Kind == ExportSdf)
      ExportResult = EXPORTSDF(file, Selection, core::MainClient);
    else if (Kind == ExportRtf)
      ExportResult = EXPORTRTF(file, RtfMaxPerFile, Selection, core::DrawingOptions, core::MainClient);
    else if (Kind == ExportDatabase) {
      // Takes the session opened by exportToDatabase instead of a path. The engine's message is
      // fetched only after a result of zero or more, and becomes the notice under the count.
      ExportResult = EXPORT0ZT(Selection, core::ExportSession, core::MainClient);
      std::string said;
      if (ExportResult >= 0 && GETENGINEMESSAGE(said, core::MainClient) == EngineOk)
        ExportNotice = platform::fromEngine(said);
    }
  }
  // Resets the code after any command, including those not handled here.
  setFunktionen(0);
}

void ShowExportDialog() {
  auto* dialog = new ExportSDFDialog;
  dialog->Load();
  dialog->ShowModal(core::MainForm.data());
}

}  // namespace admin
