// Profile strings on the settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/profile.h"

using namespace platform;

namespace {

// Runs the profile string functions on real INI files and compares both the values read and the
// raw bytes left behind. A test puts exact bytes into a temporary folder, calls the functions on
// that path, and reads the file back unconverted, so line ends and odd bytes count too. Closing is
// left to the QFile destructor, which flushes the content before the path is used. The path is
// good only while the caller's QTemporaryDir lives, since that removes the folder.
QString write(const QTemporaryDir& dir, const QByteArray& content) {
  const QString path = dir.filePath("test.ini");
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(content);
  return path;
}

QByteArray read(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

TEST(Profile, ReadsCaseBlindTrimmedValues) {
  QTemporaryDir dir;
  const QString path = write(dir,
                             "; comment\r\n[Screen]\r\nFontName =  Arial  \r\nFontSize=12.5\r\n"
                             "[recent]\nD1=\"/data/a b\"\nEmpty=\n");
  struct Case {
    const char *section, *key, *def;
    // Counts the terminator as in a C buffer: 3 leaves room for two characters, so Arial comes
    // back as Ar.
    int size;
    QString expected;
  } cases[] = {
      {"Screen", "FontName", "", 100, "Arial"},
      {"SCREEN", "fontname", "", 100, "Arial"},       // case-blind
      {"Screen", "FontSize", "", 10, "12.5"},
      {"Screen", "FontName", "", 3, "Ar"},            // cut to the buffer
      {"Recent", "D1", "", 1024, "/data/a b"},        // one pair of quotes dropped
      {"Recent", "Empty", "x", 10, ""},               // present but empty
      {"Recent", "Missing", "-1", 255, "-1"},         // missing: the default
      {"Nowhere", "FontName", "", 100, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileString(c.section, c.key, c.def, c.size, path), c.expected)
        << c.section << "/" << c.key;
}

TEST(Profile, ReadsWholeNumbers) {
  QTemporaryDir dir;
  // The number ends at the first character that is no digit, so " 7x" gives 7. A key that is
  // present without a number gives 0, not the default 1; the default is for a missing key or file.
  const QString path = write(dir, "[G]\na=15\nb= 7x\nc=abc\nd=-3\ne=\n");
  EXPECT_EQ(GetPrivateProfileInt("G", "a", 1, path), 15);
  EXPECT_EQ(GetPrivateProfileInt("G", "b", 1, path), 7);
  EXPECT_EQ(GetPrivateProfileInt("G", "c", 1, path), 0);
  EXPECT_EQ(GetPrivateProfileInt("G", "d", 1, path), -3);
  EXPECT_EQ(GetPrivateProfileInt("G", "e", 1, path), 0);
  EXPECT_EQ(GetPrivateProfileInt("G", "missing", 9, path), 9);
  EXPECT_EQ(GetPrivateProfileInt("G", "a", 9, dir.filePath("none.ini")), 9);
}

TEST(Profile, WritesReplaceInPlaceAndKeepTheRest) {
  QTemporaryDir dir;
  const QString path = write(dir, "; keep me\r\n[Screen]\r\nFontName=Arial\r\n\r\n[Tables]\r\nCompoundRows=3\r\n");
  // Section and key match whatever their case; the line takes the caller's spelling of the key,
  // while the section header keeps its own.
  ASSERT_TRUE(WritePrivateProfileString("screen", "FONTNAME", "Courier", path));
  // A new key goes after the section's last entry, before the blank line that parts it from
  // [Tables].
  ASSERT_TRUE(WritePrivateProfileString("Screen", "FontSize", "12", path));
  // A new section goes to the end after a blank line. The leading blank of the value is stored,
  // and dropped again on reading.
  ASSERT_TRUE(WritePrivateProfileString("Graphics", "MaxBondScreen", " 10", path));
  EXPECT_EQ(read(path),
            "; keep me\r\n[Screen]\r\nFONTNAME=Courier\r\nFontSize=12\r\n\r\n[Tables]\r\n"
            "CompoundRows=3\r\n\r\n[Graphics]\r\nMaxBondScreen= 10\r\n");
  EXPECT_EQ(GetPrivateProfileString("Graphics", "MaxBondScreen", "", 255, path), "10");
}

TEST(Profile, FirstWriteCreatesTheFileAndFailuresAreReported) {
  QTemporaryDir dir;
  const QString path = dir.filePath("new.ini");
  ASSERT_TRUE(WritePrivateProfileString("Recent", "D1", "/x/y", path));
  EXPECT_EQ(GetPrivateProfileString("Recent", "D1", "", 1024, path), "/x/y");

  QString reason;
  // Missing folders are not created, so this write fails and fills in the reason.
  EXPECT_FALSE(WritePrivateProfileString("Recent", "D1", "v", dir.filePath("no/such/dir/a.ini"), &reason));
  EXPECT_FALSE(reason.isEmpty());
}

TEST(Profile, WritesKeepEveryOtherByteAndTextsReadBackAsWritten) {
  QTemporaryDir dir;
  // Latin-1 bytes and bytes that are no UTF-8 at all.
  const QByteArray before = "; K\xf6ln \x80\xff\r\n[Recent]\r\nD1=/data/M\xfcnchen\r\n";
  const QString path = write(dir, before);
  // The byte FC is not valid UTF-8 here and is read as Latin-1, giving ü.
  EXPECT_EQ(GetPrivateProfileString("Recent", "D1", "", 255, path), QString::fromUtf8("/data/München"));

  const struct {
    const char* key;
    QString value;
    // Latin-1 characters are stored as one byte (ä is E4), others as decimal references (日,
    // U+65E5, is &#26085;). Line ends are escaped too, so a value stays on its own line.
    QByteArray stored;
  } cases[] = {
      {"D2", QString::fromUtf8("/daten/Käse"), "D2=/daten/K\xe4se"},
      {"D3", QString::fromUtf8("/data/日本"), "D3=/data/&#26085;&#26412;"},
      {"D4", "a\r\n[Graphics]\r\nMaxBondScreen=1", "D4=a&#13;&#10;[Graphics]&#13;&#10;MaxBondScreen=1"},
  };
  // [Recent] is the last section and has no blank line after it, so each new key simply extends
  // the file.
  QByteArray expected = before;
  for (const auto& c : cases) {
    ASSERT_TRUE(WritePrivateProfileString("Recent", c.key, c.value, path)) << c.key;
    expected += c.stored + "\r\n";
    EXPECT_EQ(GetPrivateProfileString("Recent", c.key, "", 1024, path), c.value) << c.key;
  }
  EXPECT_EQ(read(path), expected);
  // The section header inside D4's value must not be taken for a real one, so the default comes
  // back.
  EXPECT_EQ(GetPrivateProfileString("Graphics", "MaxBondScreen", "none", 255, path), "none");
}

TEST(Profile, AFileThatCannotBeReadWholeIsLeftAloneAndTheWriteFails) {
  QTemporaryDir dir;
  QByteArray big = "[Screen]\r\nFontName=Arial\r\n";
  // With the 26 bytes before it this takes the file just past 4 MiB, a size at which the write is
  // refused.
  big += QByteArray(4 * 1024 * 1024, ';');
  const QString path = write(dir, big);
  // A folder under the settings file's name exists but cannot be read as a file.
  QDir(dir.path()).mkdir("folder.ini");
  for (const QString& target : {path, dir.filePath("folder.ini")}) {
    QString reason;
    EXPECT_FALSE(WritePrivateProfileString("Screen", "FontSize", "12", target, &reason)) << target.toStdString();
    EXPECT_TRUE(reason.contains(target)) << reason.toStdString();
  }
  // Writing back a partly read file would lose its remainder, so a refused write has to leave
  // every byte as it was.
  EXPECT_EQ(read(path), big);
  EXPECT_TRUE(QFileInfo(dir.filePath("folder.ini")).isDir());
}

}  // namespace
