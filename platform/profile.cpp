#include "platform/profile.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace platform {
namespace {

QStringList readLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // Settings files are small; a huge file is not ours and reads as empty.
  if (f.size() > 4 * 1024 * 1024) return {};
  QString text = QString::fromUtf8(f.readAll());
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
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
  for (const QString& line : readLines(path)) {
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
      value = v;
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
  QStringList lines = readLines(path);
  const QString entry = key + QLatin1Char('=') + value;
  int sectionLine = -1, lastInSection = -1;
  bool inSection = false, done = false;
  for (int i = 0; i < lines.size() && !done; ++i) {
    const QString s = sectionOf(lines[i]);
    if (!s.isNull()) {
      if (inSection) break;
      inSection = s.compare(section, Qt::CaseInsensitive) == 0;
      if (inSection) sectionLine = lastInSection = i;
      continue;
    }
    if (!inSection) continue;
    QString k, v;
    if (splitEntry(lines[i], k, v)) {
      if (k.compare(key, Qt::CaseInsensitive) == 0) {
        lines[i] = entry;
        done = true;
      }
    }
    if (!lines[i].trimmed().isEmpty()) lastInSection = i;
  }
  if (!done) {
    if (sectionLine < 0) {
      if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
      lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    } else {
      lines.insert(lastInSection + 1, entry);
    }
  }

  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) {
    if (reason) *reason = f.errorString();
    return false;
  }
  QByteArray out = lines.join(QLatin1String("\r\n")).toUtf8();
  out += "\r\n";
  if (f.write(out) != out.size() || !f.commit()) {
    if (reason) *reason = f.errorString();
    return false;
  }
  return true;
}

}  // namespace platform
