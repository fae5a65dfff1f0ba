/*
 * Formats numbers and trims, replaces and converts texts for the rest of the core. The functions
 * keep no state and return new texts, except StringToFixed, which fills the caller's field.
 * FixedToString and StringToFixed are the two directions between Latin-1 byte fields and QString.
 */
#include "core/text_helpers.h"

#include <cmath>

namespace core {

QString FormatCASNumber(int32_t n) {
  if (n <= 0) return {};
  QString s = QString::number(n);
  // Four digits leave at least one before the first hyphen: 7 becomes "0007" and then "0-00-7".
  if (s.size() < 4) s = s.rightJustified(4, QLatin1Char('0'));
  return s.left(s.size() - 3) + QLatin1Char('-') + s.mid(s.size() - 3, 2) + QLatin1Char('-') +
         s.right(1);
}

QString SignedNumber(double value) {
  // Narrowed first, so a value too small for single precision counts as 0. The comparison with
  // itself catches NaN, which also gives " 0".
  const float single = static_cast<float>(value);
  if (single == 0.0f || single != single) return QStringLiteral(" 0");
  QString digits = QString::number(static_cast<double>(std::fabs(single)), 'g', 7).toUpper();
  if (digits.startsWith(QLatin1String("0."))) digits.remove(0, 1);
  return (single < 0 ? QLatin1Char('-') : QLatin1Char(' ')) + digits;
}

QString SignedNumber(int value) {
  return value >= 0 ? QLatin1Char(' ') + QString::number(value) : QString::number(value);
}

QString DirectoryOf(const QString& path) {
  // The later separator of either kind wins: "a/b\c.mol" gives "a/b\".
  const qsizetype i = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return i < 0 ? QString() : path.left(i + 1);
}

QString RemoveAll(const QString& text, const QString& find) {
  if (find.isEmpty()) return text;
  QString t = text;
  // Each search starts again at the front, because a removal can join a new match: "ab" taken from
  // "aabb" leaves "ab", which goes too.
  for (qsizetype i = t.indexOf(find); i >= 0; i = t.indexOf(find)) t.remove(i, find.size());
  return t;
}

QString ReplaceAll(const QString& text, const QString& find, const QString& replacement) {
  if (find.isEmpty()) return text;
  // Scanning from the start of a replacement that holds find would find it
  // again forever; then the scan goes on after the replacement.
  const bool skipReplacement = replacement.contains(find);
  QString t = text;
  qsizetype pos = 0;
  while ((pos = t.indexOf(find, pos)) >= 0) {
    t.replace(pos, find.size(), replacement);
    if (skipReplacement) pos += replacement.size();
  }
  return t;
}

QString FixedToString(std::span<const char> field) {
  size_t end = 0;   // one past the last byte that is neither blank nor 0
  size_t i = 0;
  for (; i < field.size() && field[i] != 0; ++i)
    if (field[i] != ' ') end = i + 1;
  // With end at 0, any byte passed was a blank, so field[0] is that one blank. A field that is
  // empty or starts with 0 gives an empty text.
  if (end == 0) return i > 0 ? QString(QLatin1Char(field[0])) : QString();
  return QString::fromLatin1(field.data(), static_cast<qsizetype>(end));
}

QString TrimmedOf(const QString& text, QStringView characters) {
  qsizetype from = 0, to = text.size();
  while (from < to && characters.contains(text[from])) ++from;
  while (to > from && characters.contains(text[to - 1])) --to;
  return text.mid(from, to - from);
}

QString RightTrimmed(QString text) {
  while (text.endsWith(QLatin1Char(' '))) text.chop(1);
  return text;
}

QString RightTrimmedWhiteSpace(QString text) {
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  return text;
}

QString TrimEngineText(const QString& text) {
  // Unlike Shown in the structure file code, this strips only blanks, so a line break at the end
  // stays.
  qsizetype end = text.indexOf(QChar(0));
  if (end < 0) end = text.size();
  while (end > 0 && text[end - 1] == QLatin1Char(' ')) --end;
  return text.left(end);
}

void StringToFixed(std::span<char> field, const QString& text) {
  const QByteArray bytes = text.toLatin1();
  // In a field of four bytes "CO" becomes "CO" and two blanks, and "ABCDE" becomes "ABCD".
  for (size_t i = 0; i < field.size(); ++i)
    field[i] = i < static_cast<size_t>(bytes.size()) ? bytes[static_cast<qsizetype>(i)] : ' ';
}

QString ShortenedPath(const QString& path, const QFontMetrics& fm, int maxWidth) {
  return fm.elidedText(path, Qt::ElideMiddle, maxWidth);
}

int ShortenedPathWidth(const QFontMetrics& fm) { return 60 * fm.averageCharWidth(); }

}  // namespace core
