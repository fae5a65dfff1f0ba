// Structure file import and export: the filter order by the last type used,
// extensions, the texts shown for files that cannot be read or written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/file_dialogs.h"
#include "core/settings.h"
#include "core/shared_state.h"
#include "core/structure_files.h"
#include "engine/draw/drawing.h"
#include "engine/engine.h"
#include "engine/session/slots.h"
#include "platform/common_dialogs.h"
#include "platform/message_box.h"
#include "platform/profile.h"

using namespace core;

namespace {

const char* const Ethanol =
    "ethanol\n  test\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    1.2990    0.7500    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    2.5980    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  2  3  1  0\nM  END\n";

// The dialog and message hooks stand in for the user: a test sets the path the dialog will return,
// runs an import or save, then looks at the recorded requests, the shown texts and the settings
// file.
class StructureFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSharedState();
    ResetSettings();
    ProgramDir = dir.path() + "/";
    // The settings file lies in the temporary folder, so the stored type starts out empty and no
    // real settings are touched.
    IniPath = dir.filePath("zethra.ini");
    int32_t version = 0;
    // The connection fills MainClient, the number under which the session keeps the current
    // drawing.
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, MainClient), EngineOk);
    platform::SetMessageBoxHook([this](const QString& t, const QString&, int16_t) {
      shown << t;
      return platform::IdOk;
    });
  }
  void TearDown() override {
    platform::SetFileDialogHook({});
    platform::SetMessageBoxHook({});
    // Freeing needs the number in MainClient, so it comes before the shared state is reset.
    FREECLIENT(MainClient);
    ResetSettings();
    ResetSharedState();
  }
  // The dialog answers with `path` (empty: Cancel) and records what it was asked.
  void answer(const QString& path) {
    // The path is captured by value because the hook runs later, when the argument of answer is
    // gone.
    platform::SetFileDialogHook([this, path](const platform::FileDialogRequest& r) {
      asked.push_back(r);
      return path.isEmpty() ? QStringList() : QStringList{path};
    });
  }
  void drawEthanol() {
    std::string reason;
    zt1::session::SetCurrentDrawing(MainClient, zt1::draw::DrawingFromMolBlock(Ethanol, &reason));
  }
  int atoms() const { return zt1::session::CurrentDrawing(MainClient)->atomCount(); }
  // Reads the settings file itself and not LastStructureType, so a test can tell a stored type
  // from one held in memory. A missing entry gives an empty string.
  QString storedType() const {
    return platform::GetPrivateProfileString("Recent", "StructureType", "", 200, IniPath);
  }
  // Writes the current drawing through the save procedure.
  void save(const QString& path) {
    answer(path);
    SaveStructureFile();
  }

  QTemporaryDir dir;
  QStringList shown;
  std::vector<platform::FileDialogRequest> asked;
};

TEST_F(StructureFilesTest, TheLastTypeReadComesFirstInTheImportFilter) {
  // The files to import are made by the program's own save, so the test needs no sample files.
  drawEthanol();
  save(dir.filePath("e.plt"));
  save(dir.filePath("e.mol"));
  ASSERT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();

  // The two saves have left the order alone: the default is MOL, Sketch, PLT.
  EXPECT_EQ(StructureImportFilter(),
            "MOL files (*.mol)|*.mol|Sketch files (*.skc)|*.skc|PLT files (*.plt)|*.plt");
  // The drawing is removed first, so the 3 atoms found afterwards can only come from the file.
  zt1::session::SetCurrentDrawing(MainClient, nullptr);
  answer(dir.filePath("e.plt"));
  // Import returns -1 for a structure taken over and 0 for none.
  EXPECT_EQ(ImportStructureFile(), -1);
  EXPECT_EQ(atoms(), 3);
  EXPECT_EQ(asked.back().title, "Import Structure");
  EXPECT_EQ(asked.back().defaultExtension, "");
  // The remembered type carries a leading bar, which the filter drops when it puts this entry
  // first.
  EXPECT_EQ(LastStructureType, "|PLT files (*.plt)|*.plt");
  EXPECT_EQ(storedType(), "|PLT files (*.plt)|*.plt");

  // The next import lists plot files first, the others in their order.
  answer(dir.filePath("E.MOL.renamed.MOL"));
  // The answer just stores the path, so making the copy after it is early enough. The name holds
  // two such extensions, and the part after the last dot decides.
  QFile::copy(dir.filePath("e.mol"), dir.filePath("E.MOL.renamed.MOL"));
  EXPECT_EQ(ImportStructureFile(), -1) << "upper case counts";
  // The filter was built before this file was read, so it still leads with PLT from the import
  // before.
  EXPECT_EQ(asked.back().filter,
            "PLT files (*.plt)|*.plt|MOL files (*.mol)|*.mol|Sketch files (*.skc)|*.skc");
  EXPECT_EQ(storedType(), "|MOL files (*.mol)|*.mol");

  // A type that fails to read still becomes the last type used.
  QFile f(dir.filePath("foreign.skc"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // A sketch saved by this program begins with "#ZT1-SKETCH 1", which this text lacks.
  f.write("SKETCH of another program\r\n");
  f.close();
  answer(dir.filePath("foreign.skc"));
  EXPECT_EQ(ImportStructureFile(), 0);
  EXPECT_EQ(shown, QStringList{"This .skc file was not written by this program"});
  // The failed read has replaced the 3 atoms with an empty drawing, unlike an unknown extension,
  // which keeps the old one.
  EXPECT_EQ(atoms(), 0);
  EXPECT_EQ(storedType(), "|Sketch files (*.skc)|*.skc");
  EXPECT_EQ(StructureImportFilter(),
            "Sketch files (*.skc)|*.skc|MOL files (*.mol)|*.mol|PLT files (*.plt)|*.plt");
  // Structure files read and written share their folder.
  EXPECT_EQ(GetLastDirectory(DirStructures), dir.path() + "/");
}

TEST_F(StructureFilesTest, UnknownExtensionsAndCancelReadAndWriteNothing) {
  // Set in memory alone, so the loop can show both that this value stays and that nothing is
  // written to the settings file.
  LastStructureType = "|MOL files (*.mol)|*.mol";
  drawEthanol();
  struct Case { const char* name; bool import; QString path; QStringList shown; };
  const std::vector<Case> cases = {
      {"import of x.txt", true, dir.filePath("x.txt"), {"unknown file extension"}},
      {"import of a picture", true, dir.filePath("x.svg"), {"unknown file extension"}},
      {"import without extension", true, dir.filePath("mol"), {"unknown file extension"}},
      {"import cancelled", true, "", {}},
      {"save as y.txt", false, dir.filePath("y.txt"), {"unknown file extension"}},
      {"save without extension", false, dir.filePath("y"), {"unknown file extension"}},
      {"save cancelled", false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The texts add up over the cases, so the list is emptied to hold those of one case.
    shown.clear();
    answer(c.path);
    if (c.import) EXPECT_EQ(ImportStructureFile(), 0);
    else SaveStructureFile();
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(LastStructureType, "|MOL files (*.mol)|*.mol");
    EXPECT_EQ(storedType(), "");
    EXPECT_EQ(atoms(), 3) << "the current drawing is untouched";
  }
  // Neither y.txt nor y was made. The import cases name files that do not exist and still report
  // the extension, so that is judged before the file is opened.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"zethra.ini"});
}

TEST_F(StructureFilesTest, SavingWritesTheFormatOfTheExtension) {
  drawEthanol();
  struct Case { const char* name; const char* start; };
  // The opening bytes tell the formats apart, so a file written in the wrong format under the
  // right name would fail. "s.SVG" shows that case is ignored on saving too.
  for (const Case& c : {Case{"s.mol", "ethanol\n"}, Case{"s.skc", "#ZT1-SKETCH 1\r\n"},
                        Case{"s.plt", "IN;\n"}, Case{"s.SVG", "<?xml"}}) {
    SCOPED_TRACE(c.name);
    save(dir.filePath(c.name));
    EXPECT_TRUE(shown.isEmpty()) << shown.join("|").toStdString();
    QFile f(dir.filePath(c.name));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith(c.start));
  }
  // The last request is enough for the title and filter. The save filter offers SVG, which the
  // import filter does not have.
  const platform::FileDialogRequest& r = asked.back();
  EXPECT_EQ(r.kind, platform::FileDialogRequest::Save);
  EXPECT_EQ(r.title, "Save Structure");
  EXPECT_EQ(r.filter,
            "MOL files (*.mol)|*.mol|Sketch files (*.skc)|*.skc|SVG pictures (*.svg)|*.svg|"
            "PLT files (*.plt)|*.plt");
  EXPECT_EQ(GetLastDirectory(DirStructures), dir.path() + "/");
  // Saving leaves the import's last type alone.
  EXPECT_EQ(storedType(), "");
}

TEST_F(StructureFilesTest, AFailedSaveShowsCannotWriteToWithTheReason) {
  drawEthanol();
  // The folder name holds two letters outside ASCII, given as UTF-8 bytes, so the message must
  // carry such a path through unchanged.
  const QString missing = dir.filePath(QString::fromUtf8("no such folder \xce\xb1 \xc3\xa9/s.mol"));
  save(missing);
  // Asserted, not just expected, because shown[0] is read next.
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], "Cannot write to " + missing + CrLf + "The folder " + dir.filePath(QString::fromUtf8("no such folder \xce\xb1 \xc3\xa9")) +
                          " does not exist");

  shown.clear();
  // WMF is missing from the save filter, yet a typed .wmf gets a reason of its own and not
  // "unknown file extension".
  const QString wmf = dir.filePath("s.wmf");
  save(wmf);
  EXPECT_EQ(shown, QStringList{"Cannot write to " + wmf + CrLf + "WMF pictures are not written - save as .svg"});
  EXPECT_FALSE(QFileInfo::exists(wmf));
}

}  // namespace
