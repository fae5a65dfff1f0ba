#include "platform/profile.h"

#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QList>

#include "platform/text_codec.h"

namespace platform {
namespace {

// Settings files are small; a larger file is not read, and never replaced.
constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

// The file's lines as its own bytes (one byte a Latin-1 character), line
// ends dropped.  A missing file has no lines; false with a reason when the
// file is there but cannot be read whole.
bool readLines(const QString& path, QList<QByteArray>& lines, QString* reason = nullptr) {
  lines.clear();
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  auto fail = [&](const QString& why) {
    if (reason) *reason = path + QStringLiteral(": ") + why;
    return false;
  };
  if (!info.isFile()) return fail(QStringLiteral("not a regular file"));
  if (info.size() > MaxFileSize)
    return fail(QStringLiteral("larger than %1 bytes; the file was left as it is").arg(MaxFileSize));
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString());
  QByteArray text = f.readAll();
  if (text.size() > MaxFileSize)
    return fail(QStringLiteral("larger than %1 bytes; the file was left as it is").arg(MaxFileSize));
  if (f.error() != QFileDevice::NoError) return fail(f.errorString());
  text.replace("\r\n", "\n");
  lines = text.split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return true;
}

// Text to the file's bytes: characters outside Latin-1 and line breaks as
// numeric references, so that every value reads back as it was written.
QByteArray toFile(const QString& text) {
  QByteArray bytes = QByteArray::fromStdString(toEngine(text));
  return bytes.replace('\r', "&#13;").replace('\n', "&#10;");
}

// The section name of a "[name]" line, or a null string.
QString sectionOf(const QString& line) {
  const QString t = line.trimmed();
  if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']')))
    return t.mid(1, t.size() - 2).trimmed();
  return {};
}

bool splitEntry(const QString& line, QString& key, QString& value) {
  const QString t = line.trimmed();
  if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('['))) return false;
  const int eq = t.indexOf(QLatin1Char('='));
  if (eq < 0) return false;
  key = t.left(eq).trimmed();
  value = t.mid(eq + 1).trimmed();
  return true;
}

bool findValue(const QString& section, const QString& key, const QString& path, QString& value) {
  bool inSection = false;
  QList<QByteArray> lines;
  readLines(path, lines);
  for (const QByteArray& bytes : lines) {
    const QString line = QString::fromLatin1(bytes);
    const QString s = sectionOf(line);
    if (!s.isNull()) {
      inSection = s.compare(section, Qt::CaseInsensitive) == 0;
      continue;
    }
    QString k, v;
    if (inSection && splitEntry(line, k, v) && k.compare(key, Qt::CaseInsensitive) == 0) {
      if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) ||
                            (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
      value = fromEngine(v.toLatin1().toStdString());
      return true;
    }
  }
  return false;
}

}  // namespace

QString GetPrivateProfileString(const QString& section, const QString& key, const QString& def,
                                int size, const QString& path) {
  QString value;
  if (!findValue(section, key, path, value)) value = def;
  if (size <= 0) return {};
  return value.left(size - 1);
}

int GetPrivateProfileInt(const QString& section, const QString& key, int def,
                         const QString& path) {
  QString value;
  if (!findValue(section, key, path, value)) return def;
  int i = 0;
  while (i < value.size() && value[i].isSpace()) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  long long n = 0;
  while (i < value.size() && value[i].isDigit() && n < (1LL << 32)) n = n * 10 + value[i++].digitValue();
  n = negative ? -n : n;
  return static_cast<int>(static_cast<uint32_t>(n));
}

bool WritePrivateProfileString(const QString& section, const QString& key, const QString& value,
                               const QString& path, QString* reason) {
  QList<QByteArray> lines;
  if (!readLines(path, lines, reason)) return false;
  const QByteArray entry = toFile(key) + '=' + toFile(value);
  int sectionLine = -1, lastInSection = -1;
  bool inSection = false, done = false;
  for (int i = 0; i < lines.size() && !done; ++i) {
    const QString line = QString::fromLatin1(lines[i]);
    const QString s = sectionOf(line);
    if (!s.isNull()) {
      if (inSection) break;
      inSection = s.compare(section, Qt::CaseInsensitive) == 0;
      if (inSection) sectionLine = lastInSection = i;
      continue;
    }
    if (!inSection) continue;
    QString k, v;
    if (splitEntry(line, k, v)) {
      if (k.compare(key, Qt::CaseInsensitive) == 0) {
        lines[i] = entry;
        done = true;
      }
    }
    if (!line.trimmed().isEmpty()) lastInSection = i;
  }
  if (!done) {
    if (sectionLine < 0) {
      if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QByteArray();
      lines << '[' + toFile(section) + ']' << entry;
    } else {
      lines.insert(lastInSection + 1, entry);
    }
  }

  // The settings file lies in the user's own folder, so a link there is the
  // user's own choice (a file kept elsewhere) and is written through.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (reason) *reason = f.errorString();
    return false;
  }
  QByteArray out = lines.join("\r\n");
  out += "\r\n";
  if (f.write(out) != out.size() || !f.flush() || !f.commit()) {
    if (reason) *reason = f.errorString();
    return false;
  }
  return true;
}

}  // namespace platform
