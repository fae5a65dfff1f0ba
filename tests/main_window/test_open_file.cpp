// File > Open File: a list saved by its window comes back as the same list,
// and a text file goes to the information window.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "core/command_channel.h"
#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/info_form.h"
#include "core/main_loop.h"
#include "core/file_dialogs.h"
#include "core/settings.h"
#include "core/structure_files.h"
#include "core/shared_state.h"
#include "database_fixture.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/saved_list_reader.h"
#include "main_window/zethra.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "results/display.h"
#include "results/saved_list.h"

using namespace mainwin;

namespace {

// Runs File > Open File and the save commands against a main database that exists only as values
// in its slot. Hooks stand in for the message boxes and file dialogs and note what was asked, so a
// test can answer a dialog beforehand and check the request afterwards.
class OpenFileTest : public MainWindowLoaded {
 protected:
  void SetUp() override {
    // The hit lists are shared globals, so they are reset before the window loads and again in
    // TearDown(), and no test sees the records of another.
    core::ResetHitLists();
    MainWindowLoaded::SetUp();
    if (HasFatalFailure()) return;
    MarkMainLoopStarted();
    // A main database as the windows and the reader see it.
    core::DatabaseSlot& m = core::Slots[core::SlotMain];
    m.SlotLevel = core::LevelRead;
    // The folder part, "/data/", is what the last test expects as the start folder of a dialog
    // with no folder of its own yet.
    m.Name = QStringLiteral("/data/Demo");
    m.DatabaseId = 5;
    m.CompoundCount = m.PropertyCount = m.ReferenceCount = 400;
    core::NewWindowSession = core::MainClient;
    // Comes after the counts are set; the tests then write records up to 399 into the shared
    // bitmap without growing it themselves.
    core::EnsureHitListCapacity();
    // Each box is answered with Yes and its text kept, so an empty messages list at the end of a
    // test means that no box came up.
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages << text;
      return platform::IdYes;
    });
  }
  void TearDown() override {
    MainWindowLoaded::TearDown();
    core::ResetHitLists();
  }

  // Answers the next dialogs with path, and notes what they were.
  void AnswerDialogs(const QString& path) {
    // The path is captured by value because the hook is called after this function has returned.
    // An empty path gives an empty list, which is how a cancelled dialog answers.
    platform::SetFileDialogHook([this, path](const platform::FileDialogRequest& r) {
      requests.push_back(r);
      return path.isEmpty() ? QStringList{} : QStringList{path};
    });
  }

  // Null when the slot is empty or holds a window of another type, since qobject_cast gives null
  // for both.
  static results::Display* WindowIn(int16_t kind, int16_t slot = 1) {
    return qobject_cast<results::Display*>(
        core::RegistryOf(kind).Windows[static_cast<size_t>(slot)].data());
  }

  QStringList messages;
  std::vector<platform::FileDialogRequest> requests;
};

TEST_F(OpenFileTest, SavedListsComeBackWithTheirRecordsTitleAndFile) {
  // Markup characters and a letter outside ASCII, which have to survive the way into the file and
  // back.
  const QString title = QStringLiteral("Mine <b>& \u00e9");
  for (int16_t kind : {core::WinCompoundList, core::WinPropertyList, core::WinReferenceList,
                       core::WinPairList}) {
    SCOPED_TRACE(kind);
    // The list: records 1, 17, 399 (pairs (1,2,3), (0,7,9), (399,1,0)).
    std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
    for (int32_t r : {1, 17, 399}) setBit(core::HitBitmap, static_cast<size_t>(r));
    core::HitCount = 3;
    core::PairCount = 3;
    core::PairColumns = 3;
    // Row 0 is a filler, as the pair arrays are used from index 1. The zeros in the other rows are
    // data and must come back as zeros.
    const int32_t pairs[4][3] = {{0, 0, 0}, {1, 2, 3}, {0, 7, 9}, {399, 1, 0}};
    for (size_t i = 1; i <= 3; ++i) {
      core::PairFirst[i] = pairs[i][0];
      core::PairSecond[i] = pairs[i][1];
      core::PairThird[i] = pairs[i][2];
    }
    // OpenWindowInSlot() takes no arguments: kind, slot and title reach it through these globals,
    // so they are set first.
    core::NewWindowKind = kind;
    core::NewWindowSlot = 1;
    core::NewWindowTitle = title;
    auto* before = qobject_cast<results::Display*>(core::OpenWindowInSlot());
    ASSERT_NE(before, nullptr);
    // Copies, because the reopened list takes over the slot of this window and its contents are
    // compared after that.
    const HitBitmap hits = before->Hits;
    const std::vector<int32_t> c1 = before->PairColumn1, c2 = before->PairColumn2,
                               c3 = before->PairColumn3;

    const QString path = dir.filePath(QStringLiteral("list%1").arg(kind)) +
                         results::SavedListExtension(kind).toLower();
    AnswerDialogs(path);
    // Set before the command is sent; the save then asks for its file through the hook and gets
    // path.
    core::CommandReply = core::ReplyPerform;
    core::SendCommand(before, core::CmdSave);
    ASSERT_EQ(before->ListFile, path);
    EXPECT_TRUE(before->windowTitle().endsWith(QStringLiteral(", saved ") + path))
        << before->windowTitle().toStdString();
    const QString caption = before->WindowCaption;

    // Reopened: the old window makes room in its slot.
    requests.clear();
    // With the shared lists emptied, the records of the reopened window can come from nowhere but
    // the file.
    core::HitCount = 0;
    std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
    core::PairCount = 0;
    main->MnuFOpen_Click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, platform::FileDialogRequest::Open);
    EXPECT_EQ(requests[0].title, "Open File");
    EXPECT_EQ(requests[0].filter, SavedListOpenFilter(true, true, true));
    results::Display* after = WindowIn(kind);
    ASSERT_NE(after, nullptr);
    ASSERT_NE(after, before);
    EXPECT_EQ(after->DisplayKind, kind);
    EXPECT_EQ(after->ListTitle, title);
    EXPECT_EQ(after->ListFile, path);
    EXPECT_EQ(after->HitTotal, 3);
    EXPECT_EQ(after->WindowCaption, caption);
    if (kind == core::WinPairList) {
      EXPECT_EQ(after->PairColumnCount, 3);
      for (size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(after->PairColumn1[i], c1[i]) << i;
        EXPECT_EQ(after->PairColumn2[i], c2[i]) << i;
        EXPECT_EQ(after->PairColumn3[i], c3[i]) << i;
      }
    } else {
      EXPECT_EQ(after->Hits, hits);
    }
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(OpenFileTest, TextFilesGoToTheInformationWindowAndCancelDoesNothing) {
  // The extension in capitals checks that the kind of file is recognised whatever its case.
  const QString text = dir.filePath(QStringLiteral("report.TXT"));
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("one line\r\n");
  f.close();
  AnswerDialogs(text);
  main->MnuFOpen_Click();
  EXPECT_EQ(core::ReportFileName, text);
  ASSERT_NE(core::InfoWindow(), nullptr);

  // Counted after the information window has opened, so the cancelled dialog must leave exactly
  // this number of forms.
  const size_t forms = platform::Form::OpenForms().size();
  AnswerDialogs(QString());
  main->MnuFOpen_Click();
  EXPECT_EQ(platform::Form::OpenForms().size(), forms);
  EXPECT_TRUE(messages.isEmpty());
}

// In the dialog itself: a full path, or only the name in the folder shown,
// with or without the extension (the name given when the list was saved),
// typed and then Enter, pressed on the dialog as the user presses them while
// the name box's completion list is open, opens the list, as a click on the
// file and on Open does.
TEST_F(OpenFileTest, ATypedPathOrNameAndEnterOpenTheFile) {
  const QString folder = dir.filePath(QStringLiteral("lists"));
  ASSERT_TRUE(QDir().mkpath(folder));
  std::fill(core::HitBitmap.begin(), core::HitBitmap.end(), 0);
  setBit(core::HitBitmap, 17);
  core::HitCount = 1;
  core::NewWindowKind = core::WinCompoundList;
  core::NewWindowSlot = 1;
  auto* saved = qobject_cast<results::Display*>(core::OpenWindowInSlot());
  ASSERT_NE(saved, nullptr);
  const QString stem = folder + QStringLiteral("/hits");
  const QString path = stem + results::SavedListExtension(core::WinCompoundList).toLower();
  AnswerDialogs(path);
  core::CommandReply = core::ReplyPerform;
  core::SendCommand(saved, core::CmdSave);
  ASSERT_TRUE(QFileInfo(path).isFile());
  // Without the hook the real dialog opens, which the key presses below need.
  platform::SetFileDialogHook({});

  // What is typed and the folder the dialog starts in. The full path is tried from its own folder,
  // from the one above and from the root; "hits" without extension is tried alone and with its
  // full path.
  const struct {
    QString typed, start;
  } cases[] = {
      {path, folder},        {QFileInfo(path).fileName(), folder}, {path, dir.path()},
      {path, QStringLiteral("/")}, {QStringLiteral("hits"), folder},     {stem, dir.path()},
  };
  for (const auto& [typed, start] : cases) {
    SCOPED_TRACE((typed + " in " + start).toStdString());
    platform::Form::UnloadAll(main);
    // Deferred deletes wait for the event loop, so they are carried out here. The check that
    // follows makes sure that a window found later was opened in this round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(WindowIn(core::WinCompoundList), nullptr);
    core::SaveLastDirectory(core::DirGeneral, start + QLatin1Char('/'));
    bool completionShown = false, leftOpen = false;
    // A box of the dialog's own (a file it finds missing) is noted and closed.
    QStringList boxes;
    // The timer fires within the dialog's own event loop, so it can close a box that would
    // otherwise hold up the test.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&boxes] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes << box->text();
        box->reject();
      }
    });
    watch.start(50);
    // A lambda of its own, because a failed ASSERT leaves just the function it stands in: the
    // caller still goes on to close the dialog.
    const auto typeAndEnter = [&](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(edit, nullptr);
      ASSERT_TRUE(QTest::qWaitFor([edit] { return QApplication::focusWidget() == edit; }, 3000));
      // The keys go to the window and not to the name box, so they take the same way as a user's
      // keys, through whatever has the focus.
      for (const QChar c : typed) QTest::keyClick(dialog->windowHandle(), c.toLatin1());
      QAbstractItemView* list = edit->completer() ? edit->completer()->popup() : nullptr;
      completionShown = QTest::qWaitFor([list] { return list && list->isVisible(); }, 5000);
      // The open completion list may be the window with the focus, and Enter has to arrive there;
      // the dialog's window serves if none has it.
      QWindow* focus = QGuiApplication::focusWindow();
      QTest::keyClick(focus ? focus : dialog->windowHandle(), Qt::Key_Return);
      leftOpen = !QTest::qWaitFor([dialog] { return !dialog->isVisible(); }, 2000);
    };
    // Queued before the menu call, which does not return until the dialog is closed; the dialog's
    // event loop then runs this.
    QTimer::singleShot(0, [&] {
      QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      typeAndEnter(dialog);
      // A dialog that Enter left open is closed, so that the test goes on.
      if (dialog && dialog->isVisible()) dialog->reject();
    });
    main->MnuFOpen_Click();
    watch.stop();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
    EXPECT_TRUE(completionShown);
    EXPECT_FALSE(leftOpen) << "Enter did not end the dialog";
    results::Display* opened = WindowIn(core::WinCompoundList);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->ListFile, path);
    EXPECT_EQ(opened->HitTotal, 1);
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Each dialog starts in the folder last used for its own kind of file, and
// a kind not used yet beside the open database.
TEST_F(OpenFileTest, DialogsStartInTheFolderOfTheirOwnKindOfFile) {
  const struct {
    const char* title;
    std::function<void()> open;
    // The folder slot whose value the dialog must start in; both structure dialogs share one.
    int16_t slot;
  } dialogs[] = {
      {"Open File", [this] { main->MnuFOpen_Click(); }, core::DirGeneral},
      {"Import Structure", [] { core::ImportStructureFile(); }, core::DirStructures},
      {"Save Structure", [] { core::SaveStructureFile(); }, core::DirStructures},
      {"Save Protocol as File",
       [] {
         // The information window has to exist before it can be sent the save command.
         core::ShowInfoText(QStringLiteral("Report"), QStringLiteral("lines"));
         core::SendCommand(core::InfoWindow(), core::CmdSave);
       },
       core::DirReports},
  };
  // The round without remembered folders comes first, since the folders saved in the second would
  // stay.
  for (const bool remembered : {false, true}) {
    if (remembered)
      for (int16_t slot : {core::DirGeneral, core::DirStructures, core::DirReports, core::DirExportData})
        core::SaveLastDirectory(slot, QStringLiteral("/kind%1/").arg(slot));
    for (const auto& d : dialogs) {
      requests.clear();
      // Every dialog is cancelled, as the request it made is all that is checked.
      AnswerDialogs(QString());
      d.open();
      ASSERT_EQ(requests.size(), 1u) << d.title;
      EXPECT_EQ(requests[0].title, QLatin1String(d.title));
      EXPECT_EQ(requests[0].initialFolder,
                remembered ? QStringLiteral("/kind%1/").arg(d.slot) : QStringLiteral("/data/"))
          << d.title;
    }
  }
}

}  // namespace
