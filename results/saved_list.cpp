/*
 * Turns a hit list into the bytes of a saved-list file and puts them on disk. Both Build functions
 * start from the fixed-size header block and append a little-endian body of bitmap words or pair
 * members. Their result carries either bytes or a refusal text, and the writing functions look at
 * the refusal first, so a list that cannot be represented is reported instead of written.
 * SaveHitList puts the file dialog in front of WriteSavedList and remembers the directory once the
 * write has succeeded.
 */
#include "results/saved_list.h"

#include <QFile>
#include <algorithm>
#include <vector>

#include "core/database_slots.h"
#include "core/file_dialogs.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "core/status.h"
#include "engine/engine_files.h"
#include "platform/screen.h"
#include "platform/text_codec.h"

namespace results {
namespace {

// One character of the header as its bytes: Latin-1, "&#n;" beyond it, a
// blank for a control character.  Kept whole when a line is shortened.
std::vector<QByteArray> headerCharacters(const QString& text) {
  std::vector<QByteArray> out;
  // Working on code points keeps a surrogate pair together: U+1F600 becomes "&#128512;", not two
  // references.
  const QList<uint> cps = text.toUcs4();
  out.reserve(static_cast<size_t>(cps.size()));
  for (qsizetype i = 0; i < cps.size(); ++i) {
    const uint cp = cps[i];
    // Blanking CR and LF also keeps a name or title from starting a new header line.
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
      out.emplace_back(1, ' ');
    else if (cp == '&' && i + 1 < cps.size() && cps[i + 1] == '#')
      out.emplace_back("&#38;");
    else if (cp <= 0xFF)
      out.emplace_back(1, static_cast<char>(cp));
    else
      out.push_back("&#" + QByteArray::number(cp) + ';');
  }
  return out;
}

qsizetype lengthOf(const std::vector<QByteArray>& chars, size_t count) {
  qsizetype n = 0;
  for (size_t i = 0; i < count; ++i) n += chars[i].size();
  return n;
}

// The most whole characters from the front that take at most budget bytes.
QByteArray fitted(const std::vector<QByteArray>& chars, qsizetype budget) {
  QByteArray out;
  for (const QByteArray& c : chars) {
    // Stops at the first character that does not fit, so the result stays a true prefix: "ab"
    // followed by "&#937;" needs 8 bytes, and a budget of 7 gives "ab".
    if (out.size() + c.size() > budget) break;
    out += c;
  }
  return out;
}

void putInt16(QByteArray& out, int32_t v) {
  const auto u = static_cast<uint16_t>(v);
  out += static_cast<char>(u & 0xFF);
  out += static_cast<char>(u >> 8);
}

void putInt32(QByteArray& out, int32_t v) {
  // Shifting an unsigned copy gives two's-complement bytes, low byte first, whatever the host's
  // byte order: -2 is written FE FF FF FF.
  const auto u = static_cast<uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((u >> shift) & 0xFF);
}

// A negative index becomes a huge size_t and fails the same bound test, so an index outside the
// column reads as 0. This lets a column be short or empty.
int32_t at(std::span<const int32_t> column, int32_t i) {
  return static_cast<size_t>(i) < column.size() ? column[static_cast<size_t>(i)] : 0;
}

}  // namespace

QString SavedListExtension(int16_t kind) {
  switch (kind) {
    case core::WinCompoundList: return QStringLiteral(".ZLC");
    case core::WinPropertyList: return QStringLiteral(".ZLP");
    case core::WinReferenceList: return QStringLiteral(".ZLR");
    case core::WinPairList: return QStringLiteral(".ZL2");
    default: return {};
  }
}

QString SavedListDatatype(int16_t kind) {
  switch (kind) {
    case core::WinCompoundList: return QStringLiteral("compounds");
    case core::WinPropertyList: return QStringLiteral("properties");
    case core::WinReferenceList: return QStringLiteral("references");
    case core::WinPairList: return QStringLiteral("pairs");
    default: return {};
  }
}

QString SavedListFilter(int16_t kind) {
  const QString ext = SavedListExtension(kind);
  // An unknown kind has an empty datatype too, so what[0] below would have no character to change.
  if (ext.isEmpty()) return {};
  QString what = SavedListDatatype(kind);
  what[0] = what[0].toUpper();
  return what + QStringLiteral(" List (*") + ext + QStringLiteral(")|*") + ext.toLower();
}

QByteArray SavedListHeaderBytes(const SavedListHeader& header) {
  static const QByteArray crlf("\r\n");
  // A non-negative number gets a blank in the place of the sign: 7 gives " 7", -7 gives "-7".
  const QByteArray id = header.databaseId < 0 ? QByteArray::number(header.databaseId)
                                              : ' ' + QByteArray::number(header.databaseId);
  const QByteArray start = core::AppTitle.toLatin1() + " 1.0" + crlf + "Database=";
  const QByteArray middle = crlf + "DatabaseID=" + id + crlf + "Datatype=" +
                            SavedListDatatype(header.kind).toLatin1() + crlf;
  const bool titled = !header.title.isEmpty();
  const QByteArray labelKey = titled ? QByteArray("Label=") : QByteArray();
  const QByteArray labelEnd = titled ? crlf : QByteArray();

  const std::vector<QByteArray> name = headerCharacters(header.databaseName);
  const std::vector<QByteArray> title = headerCharacters(header.title);
  // Room for the name and the title together, with the closing Chr(26).
  const qsizetype room = SavedListHeaderSize - 1 - start.size() - middle.size() -
                         labelKey.size() - labelEnd.size();
  // The title reserves its bytes first and the name gets the remainder. With room for 900, a title
  // of 100 and a name of 850, the name is cut to 800; a title of 950 takes all 900 and leaves the
  // name empty.
  const qsizetype titleBytes = std::min(lengthOf(title, title.size()), room);
  const QByteArray nameText = fitted(name, room - titleBytes);
  const QByteArray titleText = fitted(title, room - nameText.size());

  QByteArray out = start + nameText + middle + labelKey + titleText + labelEnd + '\x1a';
  // Shortening can stop a few bytes early, because a reference is dropped whole; the padding
  // absorbs that and keeps the body at a fixed offset.
  out.append(SavedListHeaderSize - out.size(), ' ');
  return out;
}

SavedListBytes BuildSavedBitmapList(const SavedListHeader& header, std::span<const uint16_t> hits) {
  // Masks bit 0 of word 0 for both the range search and the output, so a list with only that bit
  // set counts as empty.
  auto word = [&](size_t i) -> uint16_t { return i == 0 ? hits[0] & 0xFFFE : hits[i]; };
  int64_t first = -1, last = -1;
  for (size_t i = 0; i < hits.size(); ++i) {
    if (word(i) == 0) continue;
    if (first < 0) first = static_cast<int64_t>(i);
    last = static_cast<int64_t>(i);
  }
  // The test is on the last non-zero word, not on hits.size(), so a long bitmap whose high words
  // are all zero can still be saved.
  if (last > SavedListLastWord)
    return {{}, QStringLiteral("This list holds records above %1 and cannot be saved as a file")
                    .arg(SavedListLastRecord)};
  if (first < 0) first = last = 0;

  SavedListBytes out;
  out.bytes = SavedListHeaderBytes(header);
  // Records 17 and 40 set word 1 to 0x0002 and word 2 to 0x0100. The body is then 1, 2, 0x0002,
  // 0x0100, and the file has 1028 + 4 = 1032 bytes.
  out.bytes.reserve(SavedListBodyStart + 2 * static_cast<qsizetype>(last - first + 1));
  putInt16(out.bytes, static_cast<int32_t>(first));
  putInt16(out.bytes, static_cast<int32_t>(last));
  // An empty list still writes one word, word 0; the size check supplies its zero when hits has no
  // elements at all.
  for (int64_t i = first; i <= last; ++i)
    putInt16(out.bytes, static_cast<size_t>(i) < hits.size() ? word(static_cast<size_t>(i)) : 0);
  return out;
}

SavedListBytes BuildSavedPairList(const SavedListHeader& header, int32_t count, int16_t columns,
                                  std::span<const int32_t> first, std::span<const int32_t> second,
                                  std::span<const int32_t> third) {
  // A negative count becomes 0 and gives a file with the two body fields and no pairs.
  count = std::clamp(count, 0, core::MaxPairs);
  columns = columns > 2 ? int16_t{3} : int16_t{2};
  SavedListBytes out;
  out.bytes = SavedListHeaderBytes(header);
  // Each member takes 4 bytes: 2 pairs of 3 columns make 1028 + 24 = 1052 bytes.
  out.bytes.reserve(SavedListBodyStart + 4 * columns * count);
  putInt16(out.bytes, count);
  putInt16(out.bytes, columns);
  for (int32_t i = 1; i <= count; ++i) {
    putInt32(out.bytes, at(first, i));
    putInt32(out.bytes, at(second, i));
    if (columns == 3) putInt32(out.bytes, at(third, i));
  }
  return out;
}

bool WriteSavedList(const QString& path, const SavedListBytes& list) {
  if (!list.refusal.isEmpty()) {
    core::ShowMessage(list.refusal);
    return false;
  }
  QString reason;
  {
    // The block ends the hourglass before the error message below is shown.
    platform::WaitCursor busy;
    std::string why;
    // The explicit length matters: the body usually contains zero bytes, which would end a C
    // string.
    const std::string bytes(list.bytes.constData(), static_cast<size_t>(list.bytes.size()));
    // A list of a database with passwords is its owner's alone, as the
    // database is.
    const bool ownerOnly = (core::Slots[core::SlotMain].Attributes & core::AttrPasswords) != 0;
    if (zt1::WriteFileReplacing(QFile::encodeName(path).toStdString(), bytes, why, ownerOnly)) return true;
    reason = platform::fromEngine(why);
  }
  core::ShowMessage(QStringLiteral("Cannot write to ") + path + core::CrLf + reason);
  return false;
}

QString SaveHitList(int16_t kind, const SavedListBytes& list) {
  if (!list.refusal.isEmpty()) {
    core::ShowMessage(list.refusal);
    return {};
  }
  const QString ext = SavedListExtension(kind);
  if (ext.isEmpty()) return {};
  // The default extension is passed without its dot, "ZLC" for ".ZLC".
  const QString path = core::SaveFileDialog(QStringLiteral("Save Hit List"), SavedListFilter(kind),
                                            ext.mid(1), core::DirGeneral, nullptr);
  if (path.isEmpty() || !WriteSavedList(path, list)) return {};
  // Reached only after a successful write, so a cancelled dialog or failed write leaves the
  // remembered directory and the status line alone.
  core::SaveLastDirectory(core::DirGeneral, path);
  core::SetStatusMessage(core::MsgSaved);
  return path;
}

}  // namespace results
