// The File-menu sort commands: Cancel opens nothing; OK closes the windows of
// the main database, reads the counts again and opens one new window of the
// sorted kind.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>

#include "admin/admin_fixture.h"
#include "admin/sortcomp.h"
#include "database_fixture.h"
#include "core/database_slots.h"
#include "core/main_loop.h"
#include "core/progress.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "engine/engine.h"
#include "engine/session/registry.h"
#include "main_window/zethra.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"

using mainwin::Zethra;

namespace {

class AdminCommandsTest : public MainWindowLoaded {
 protected:
  // The sample records in a database of their own, opened as the main one.
  void openSample() {
    const QString path = dir.filePath("sorted.0zt");
    ASSERT_EQ(CREATEDATABASEZT(platform::toPath(path), "", "", "", "", "", 0, core::MainClient), 0);
    const int32_t s = GETSECONDARYUSERID(core::MainClient);
    std::string c, i, report;
    int32_t id = 0, attributes = 0, hits = 0;
    int16_t percent = 0;
    ASSERT_EQ(OPENDATABASEZT(platform::toPath(path), c, i, "", "", 0, id, attributes, s), 4);
    const QString sd = QFileInfo(QStringLiteral(__FILE__)).dir().filePath(
        QStringLiteral("../data/related_records.sdf"));
    ANALYSESDF(platform::toPath(sd), report, percent, s);
    HitBitmap problems;
    ASSERT_GT(UPDATESDFFILE(platform::toPath(sd), {}, 3, hits, problems, s), 0);
    ASSERT_EQ(DELETECOMPOUND(1, s), EngineOk);
    CLOSEDATABASEZT(s);
    RELEASESECONDARYUSER(s, core::MainClient);
    core::OpenDatabase(path, core::OpenMain);
    main->OpenMainDatabase();
    QCoreApplication::processEvents();
  }
  // Runs the menu item and presses the sort dialog's button.
  void sortWith(const char* item, bool ok) {
    admintest::Script script;
    script.then([](QWidget* w) { return qobject_cast<admin::Sortcomp*>(w) != nullptr; },
                [ok](QWidget* w) {
                  auto* d = static_cast<admin::Sortcomp*>(w);
                  (ok ? d->CommandOK : d->CommandCancel)->click();
                });
    main->Item(item)->trigger();
    EXPECT_TRUE(script.done());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

TEST_F(AdminCommandsTest, SortCancelOpensNothingAndOkOpensOneNewWindow) {
  openSample();
  const int32_t before = core::Slots[core::SlotMain].CompoundCount;
  const int windows = static_cast<int>(main->MDIArea()->subWindowList().size());
  ASSERT_GE(windows, 1);
  sortWith("MnuFSortCompounds", false);
  EXPECT_EQ(core::CancelFlag, 0);
  EXPECT_EQ(main->MDIArea()->subWindowList().size(), windows);

  sortWith("MnuFSortCompounds", true);
  EXPECT_TRUE(shown.isEmpty()) << shown.join('|').toStdString();
  // The deleted compound is gone from the counts; one compound window is open.
  EXPECT_EQ(core::Slots[core::SlotMain].CompoundCount, before - 1);
  const auto subs = main->MDIArea()->subWindowList();
  ASSERT_EQ(subs.size(), 1);
  EXPECT_TRUE(subs[0]->isVisible());
}

}  // namespace
