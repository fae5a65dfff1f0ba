// A temporary folder for local sockets.  A socket's path is limited to 107
// bytes, which a long temporary folder (TMPDIR under a deep home folder)
// leaves no room for: the folder is made in the temporary folder when its
// path is short, else in /tmp.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

class SocketFolder : public QTemporaryDir {
 public:
  SocketFolder() : QTemporaryDir(Root() + QStringLiteral("/zt-XXXXXX")) {}

 private:
  static QString Root() {
    const QString temp = QDir::tempPath();
    return temp.toUtf8().size() <= 48 ? temp : QStringLiteral("/tmp");
  }
};
