// Small shared functions on texts and numbers.
#pragma once

#include <QString>
#include <QFontMetrics>
#include <cstdint>
#include <span>
#include <utility>

namespace core {

// The display form of a CAS registry number: 50000 gives "50-00-0"; 0 (and
// a negative number) gives an empty text.
QString FormatCASNumber(int32_t n);

// A number as structure command texts write it (the general number form of
// a single-precision value): a blank before a value of 0 or more, "-" before
// a negative one, up to seven significant digits, a point as the decimal
// separator and no 0 before it: 5 gives " 5", -1.5 gives "-1.5", 0.25 gives
// " .25".
QString SignedNumber(double value);
// The same form of a whole number, every digit written: 12345678 gives
// " 12345678", -3 gives "-3".
QString SignedNumber(int value);
// The folder part of a path with its last separator ("/" or "\"), or an
// empty text.
QString DirectoryOf(const QString& path);

// Removes every occurrence of find, also those that a removal forms.
QString RemoveAll(const QString& text, const QString& find);

// Replaces every occurrence of find and scans again from where the
// replacement begins, so runs collapse ("   " with "  " -> " " gives " ").
// An empty find leaves the text unchanged; a replacement that contains find
// is scanned past, so the call always ends.
QString ReplaceAll(const QString& text, const QString& find, const QString& replacement);

template <typename T>
void SwapVariants(T& a, T& b) {
  std::swap(a, b);
}

// The text of a blank-padded byte field of an engine record (Latin-1): up to
// the last byte that is neither blank nor 0, stopping at a 0.  A field of
// blanks only gives one blank.
QString FixedToString(std::span<const char> field);

// The text without any of `characters` at either end; each caller names
// its own set (u" " blanks only, u" \t" blanks and tabs, ...).
QString TrimmedOf(const QString& text, QStringView characters);
// The text without the spaces at its end (tabs and line breaks stay).
QString RightTrimmed(QString text);
// The text without the white space (spaces, tabs, line breaks) at its end.
QString RightTrimmedWhiteSpace(QString text);
// An engine text as the windows show it: cut at its first Chr(0), without
// the spaces at its end.
QString TrimEngineText(const QString& text);

// Writes text into the field, blank-padded or cut to its length, without a
// terminator.
void StringToFixed(std::span<char> field, const QString& text);

// A path as menus and labels show it: shortened in the middle to maxWidth
// pixels of fm, so that its start and its file name stay readable.
QString ShortenedPath(const QString& path, const QFontMetrics& fm, int maxWidth);
// The width paths are shortened to: 60 average characters of fm.
int ShortenedPathWidth(const QFontMetrics& fm);

}  // namespace core
