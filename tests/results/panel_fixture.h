// A small database for the panels' mouse tests: the related records of
// tests/data/related_records.sdf (references from their REFNO fields), with
// binary items on its first five properties: a drawing (compound 1's
// structure), an SVG picture, a link to compound 2, a link to reference 1
// and graph data.  The program opens it like any database file.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <sqlite3.h>

#include "engine/engine.h"
#include "platform/text_codec.h"

inline constexpr int32_t FixtureDrawingProperty = 1;
inline constexpr int32_t FixturePictureProperty = 2;
inline constexpr int32_t FixtureCompoundLinkProperty = 3;
inline constexpr int32_t FixtureReferenceLinkProperty = 4;
inline constexpr int32_t FixtureGraphProperty = 5;
inline constexpr int32_t FixtureLinkedCompound = 2;
inline constexpr int32_t FixtureLinkedReference = 1;

inline const char* const FixturePicture =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 20\" width=\"40\" height=\"20\">"
    "<rect x=\"2\" y=\"2\" width=\"36\" height=\"16\" fill=\"#2060c0\"/></svg>";

inline QString PanelFixtureSdFile() {
  return QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("../data/related_records.sdf"));
}

// Writes the database at path with the client's main session (which it
// leaves without an open database).  False when a step failed.
inline bool WritePanelFixture(const QString& path, int32_t client) {
  const auto file = platform::toPath(path);
  if (CREATEDATABASEZT(file, "", "panel fixture", "", "", "", 0, client) != 0) return false;
  std::string copyright, info, report, message;
  int32_t id = 0, attributes = 0, problems = 0;
  if (OPENDATABASEZT(file, copyright, info, "", "", 0, id, attributes, client) < 3) return false;
  const auto sd = platform::toPath(PanelFixtureSdFile());
  int16_t percent = 0;
  HitBitmap problemBits;
  ANALYSESDF(sd, report, percent, client);
  const QString importReport = path + QStringLiteral(".txt");
  UPDATESDFFILE(sd, platform::toPath(importReport), 1 | 2, problems, problemBits, client);
  QFile::remove(importReport);
  // Compound 1's structure as the drawing item, in the engine's sketch form.
  const QString sketchFile = path + QStringLiteral(".skc");
  SETDRAWING(2, 1, 0, 0, 0, 0, client);
  const bool saved = SAVESKCFILE(platform::toPath(sketchFile), message, client) == 1;
  CLOSEDATABASEZT(client);
  QFile f(sketchFile);
  if (!saved || !f.open(QIODevice::ReadOnly)) return false;
  const QByteArray sketch = f.readAll();
  f.close();
  QFile::remove(sketchFile);

  sqlite3* db = nullptr;
  if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  bool ok = true;
  auto item = [&](int32_t property, int kind, int value, const QByteArray& data) {
    sqlite3_stmt* st = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "UPDATE property SET binary_kind = ?, binary_value = ?, "
                                  "binary_data = ? WHERE id = ?",
                                  -1, &st, nullptr) == SQLITE_OK;
    if (!ok) return;
    sqlite3_bind_int(st, 1, kind);
    sqlite3_bind_int(st, 2, value);
    if (data.isEmpty())
      sqlite3_bind_null(st, 3);
    else
      sqlite3_bind_blob(st, 3, data.constData(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 4, property);
    ok = sqlite3_step(st) == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_finalize(st);
  };
  item(FixtureDrawingProperty, 1, 0, sketch);
  item(FixturePictureProperty, 2, 0, QByteArray(FixturePicture));
  item(FixtureCompoundLinkProperty, 4, FixtureLinkedCompound, {});
  item(FixtureReferenceLinkProperty, 5, FixtureLinkedReference, {});
  item(FixtureGraphProperty, 3, 7, {});
  sqlite3_close(db);
  return ok;
}
