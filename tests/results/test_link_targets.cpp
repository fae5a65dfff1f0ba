// Every writer of a file the user names, against a symbolic link planted at
// the target: the link is replaced by the new file and what it names is
// never written (nor created, for a dangling link).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "core/command_channel.h"
#include "core/info_form.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/draw/drawing.h"
#include "engine/exchange/replacing_file.h"
#include "engine/session/slots.h"
#include "engine/test_records_fixture.h"
#include "platform/common_dialogs.h"
#include "platform/form.h"
#include "platform/message_box.h"
#include "results/saved_list.h"

namespace {

// A chain of three carbon atoms, made the current drawing before SAVEMOLFILE is called, which
// would otherwise depend on what the session held.
const char* const Propane =
    "\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.3000    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.6000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";

// Provides an imported database in a temporary folder and the parts of the program that the
// writers touch. Message boxes are answered by a hook and their texts collected, so a writer that
// reports a problem does not wait for a user.
class LinkTargetTest : public RecordsFixture {
 protected:
  void SetUp() override {
    RecordsFixture::SetUp();
    ASSERT_EQ(Import(SdFile("small.sdf", SmallSdf)), 7) << Message(mainClient);
    core::ResetSharedState();
    core::ResetInfoState();
    // Both paths are set after the reset and lead into the test's own folder.
    core::ProgramDir = QString::fromStdString(Path("").string());
    core::IniPath = QString::fromStdString(Path("zethra.ini").string());
    platform::SetMessageBoxHook([this](const QString& text, const QString&, int16_t) {
      messages.push_back(text.toStdString());
      return platform::IdOk;
    });
    core::RegisterStatusLine({[](int16_t) {}, [](int16_t) {}, {}});
  }
  void TearDown() override {
    // The hooks go first. The message hook holds a pointer to this fixture and must not outlive
    // it.
    platform::SetFileDialogHook({});
    platform::SetMessageBoxHook({});
    core::RegisterStatusLine({});
    platform::Form::UnloadAll();
    // Forms marked for later deletion are destroyed here, as no event loop runs between tests to
    // do it, and before the state they may use is reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::ResetInfoState();
    core::ResetSharedState();
    zt1::session::ResetDrawingsForTests();
    RecordsFixture::TearDown();
  }

  std::vector<std::string> messages;
};

bool IsLink(const fs::path& p) {
  // lstat looks at the link itself, whereas stat would follow it and report on the file it names.
  // A missing path gives false.
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST_F(LinkTargetTest, ALinkAtTheTargetIsReplacedAndWhatItNamesIsLeftAlone) {
  using Writer = std::function<bool(const fs::path&)>;
  struct Row {
    const char* what;
    Writer write;
  };
  // Each writer returns true only for its full success, which for the two exports means exactly 5
  // records. Otherwise a writer that did nothing would leave the linked file untouched and appear
  // to pass.
  const std::vector<Row> writers = {
      {"EXPORTSDF", [&](const fs::path& p) { return EXPORTSDF(p, {}, mainClient) == 5; }},
      {"EXPORTRTF", [&](const fs::path& p) { return EXPORTRTF(p, 1000, {}, 0, mainClient) == 5; }},
      {"SAVEMOLFILE",
       [&](const fs::path& p) {
         zt1::session::SetCurrentDrawing(mainClient, zt1::draw::DrawingFromMolBlock(Propane, nullptr));
         std::string message;
         return SAVEMOLFILE(p, message, mainClient) == 1;
       }},
      {"WriteFileReplacing",
       [](const fs::path& p) {
         std::string reason;
         return zt1::exchange::WriteFileReplacing(p, "new\n", reason);
       }},
      {"WriteSavedList",
       [](const fs::path& p) {
         HitBitmap bits(3000, 0);
         // 0x6 sets bits 1 and 2 of the first word, so the saved list is not empty.
         bits[0] = 0x6;
         return results::WriteSavedList(QString::fromStdString(p.string()),
                                        results::BuildSavedBitmapList({11, "/db", 1, ""}, bits));
       }},
      {"Save Protocol as File",
       [&](const fs::path& p) {
         core::ShowInfoText("Statistics", "a protocol");
         const QString path = QString::fromStdString(p.string());
         // This writer gets its path from the file dialog, so the hook answers with the target.
         // The command returns no result, and success is read from the absence of a message.
         platform::SetFileDialogHook([path](const platform::FileDialogRequest&) { return QStringList{path}; });
         core::SendCommand(core::InfoWindow(), core::CmdSave);
         return messages.empty();
       }},
  };
  const std::string old = "the file the link names\n";
  enum Kind { LinkToFile, Dangling, ThroughSubFolder };
  for (size_t row = 0; row < writers.size(); ++row) {
    const Row& w = writers[row];
    // Six writers and three kinds of link give 18 runs, each with names of its own, such as w0_1
    // for the first writer and a dangling link.
    for (Kind kind : {LinkToFile, Dangling, ThroughSubFolder}) {
      const std::string name = "w" + std::to_string(row) + "_" + std::to_string(kind);
      static const char* const kinds[] = {"link to a file", "dangling link", "sub/.. path"};
      SCOPED_TRACE(std::string(w.what) + ", " + kinds[kind]);
      const fs::path victim = Path(name + ".victim");
      const fs::path link = Path(name + ".out");
      // For the dangling case the file is left out, so the link points to a name that does not
      // exist.
      if (kind != Dangling) WriteBytes(victim, old);
      fs::create_symlink(victim, link);
      fs::create_directory(Path(name + "sub"));
      // For the first writer this is w0_2sub/../w0_2.out, the same link reached by a detour. The
      // folder has to exist, because the system resolves the path through it.
      const fs::path target = kind == ThroughSubFolder ? Path(name + "sub") / ".." / (name + ".out") : link;
      // Emptied before each run, since the protocol writer takes any message as a failure.
      messages.clear();
      ASSERT_TRUE(w.write(target)) << Message(mainClient) << (messages.empty() ? "" : messages[0]);
      if (kind == Dangling)
        EXPECT_FALSE(fs::exists(fs::symlink_status(victim))) << "a dangling link's destination is made";
      else
        EXPECT_EQ(ReadBytes(victim), old) << "written through the link";
      // The name must now belong to a regular file with new content. A link still in place would
      // mean the writer left it alone, and the old text would mean that nothing new was written.
      EXPECT_FALSE(IsLink(link));
      EXPECT_TRUE(fs::is_regular_file(link));
      const std::string now = ReadBytes(link);
      EXPECT_FALSE(now.empty());
      EXPECT_NE(now, old);
    }
  }
  // No temporary file is left beside the targets.
  for (const auto& e : fs::directory_iterator(Path("")))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

}  // namespace
