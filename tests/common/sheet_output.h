// Pictures the tests draw for a developer to look at go into the folder
// test-output/ beside the test program in the build, each written whole
// under a name of its own and then renamed, so that two runs at once never
// meet in one file.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QSaveFile>
#include <QString>

namespace ztest {

inline bool SaveSheet(const QImage& image, const QString& name) {
  const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/test-output");
  if (!QDir().mkpath(folder)) return false;
  QSaveFile file(folder + QLatin1Char('/') + name);
  return file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit();
}

}  // namespace ztest
