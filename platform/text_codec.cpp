/*
 * Translates texts between QString and the engine's Latin-1 bytes, and paths between QString and
 * the file system's bytes. toEngine writes what a byte cannot hold as a numeric reference and
 * fromEngine turns it back; both stop at a zero character.
 */
#include "platform/text_codec.h"

#include <QFile>

namespace platform {

QString fromEngine(const std::string& text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == 0) break;
    if (c == '&' && i + 2 < text.size() && text[i + 1] == '#') {
      size_t j = i + 2;
      char32_t cp = 0;
      // At most eight digits are read, so cp stays below 100000000 and cannot overflow; a longer
      // number fails the ';' test and stays as text.
      while (j < text.size() && j - i < 10 && text[j] >= '0' && text[j] <= '9')
        cp = cp * 10 + char32_t(text[j++] - '0');
      if (j > i + 2 && j < text.size() && text[j] == ';' && cp > 0 && cp <= 0x10FFFF &&
          !(cp >= 0xD800 && cp <= 0xDFFF)) {
        out += QString::fromUcs4(&cp, 1);
        i = j;
        continue;
      }
    }
    out += QChar(c);
  }
  return out;
}

std::string toEngine(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  const auto cps = text.toUcs4();
  for (qsizetype i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    if (cp == 0) break;
    // A typed "&#65;" goes out as "&#38;#65;" and so comes back as typed, not as "A".
    if (cp == '&' && i + 1 < cps.size() && cps[i + 1] == '#')
      out += "&#38;";
    else if (cp > 0xFF)
      out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
    else
      out += static_cast<char>(cp);
  }
  return out;
}

std::filesystem::path toPath(const QString& path) {
  return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString fromPath(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

}  // namespace platform
