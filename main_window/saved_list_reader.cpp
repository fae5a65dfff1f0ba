/*
 * Loads a saved list from disk, either a bitmap of record numbers or a table of compound pairs,
 * and opens a result window on it. The extension picks the kind, and the parser checks the bytes
 * and returns the list together with the messages and questions it gave rise to. The parser shows
 * no dialogs and changes no shared state; OpenSavedList puts those steps to the user in order,
 * then fits a bitmap to the number of records. The shared hit or pair variables are replaced after
 * the last question, so a refused or unreadable list leaves the current ones as they were.
 */
#include "main_window/saved_list_reader.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <set>

#include "core/database_slots.h"
#include "core/hit_lists.h"
#include "core/messages.h"
#include "core/shared_state.h"
#include "platform/message_box.h"
#include "platform/text_codec.h"
#include "results/saved_list.h"

namespace mainwin {
namespace {

using results::SavedListBodyStart;
using results::SavedListHeaderSize;

const QString WrongFileType = QStringLiteral("wrong file type");
const QString WrongFileFormat = QStringLiteral("wrong file format");
const QString WrongDataFormat = QStringLiteral("wrong data format");
const QString ListEmpty = QStringLiteral("List was empty");
const QString OutOfRange = QStringLiteral("some compound numbers were out of range");
const QString TwiceRecorded = QStringLiteral("some pairs were twice recorded");

// "wrong file type" with the kind the file says it holds, when it names one
// of the known kinds.
QString otherKindText(QByteArrayView held, const QString& expected) {
  // The message uses the known spelling of the kind and not the file's own text, so an unknown
  // value from the header is not shown to the user.
  for (int16_t kind : {core::WinCompoundList, core::WinPropertyList, core::WinReferenceList,
                       core::WinPairList}) {
    const QString known = results::SavedListDatatype(kind);
    if (held.compare(known.toLatin1(), Qt::CaseInsensitive) == 0)
      return WrongFileType + QStringLiteral(": the file holds ") + known + QStringLiteral(", not ") +
             expected;
  }
  return WrongFileType + QStringLiteral(": the file does not hold ") + expected;
}

QString otherDatabaseQuestion() {
  return QStringLiteral("List was saved from a different Database") + core::CrLf +
         QStringLiteral("continue loading");
}
QString listCut() {
  return QStringLiteral("List is cutted") + core::CrLf +
         QStringLiteral("List might be created from a longer Database version");
}
QString reduceQuestion() {
  return QStringLiteral("saved list is longer than total length of database") + core::CrLf +
         QStringLiteral("load reduced list");
}
const QString BeyondDatabase =
    QStringLiteral("First entry of list is higher than total length of database");

// Low byte first, and signed: the bytes 34 12 give 4660 and FF FF give -1, which is why the
// callers test for negative values. The caller must make sure that both bytes exist.
int16_t int16At(QByteArrayView b, qsizetype at) {
  return static_cast<int16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// Goes from the highest byte down and shifts in unsigned arithmetic, so a set top bit is well
// defined: 01 02 00 00 gives 513.
int32_t int32At(QByteArrayView b, qsizetype at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + i]);
  return static_cast<int32_t>(v);
}

// The header's lines are keyed at their start ("key=", any letter case);
// the value runs to the line's CR LF.  The database name's line comes before
// the others, so a name holding a key's text cannot stand in for it.
struct HeaderValue {
  // A view into the file's bytes, valid as long as that buffer lives.
  QByteArrayView text;
  bool ended = false;   // a CR LF follows the value
};

// Returns the first line that starts with the key; later ones are ignored. For the key
// "databaseid=", the line "databaseid=42" yields "42", with ended set if a CR LF follows.
std::optional<HeaderValue> headerValue(QByteArrayView header, QByteArrayView key) {
  qsizetype start = 0;
  while (start < header.size()) {
    const qsizetype end = header.indexOf(QByteArrayView("\r\n"), start);
    const qsizetype lineEnd = end < 0 ? header.size() : end;
    const QByteArrayView line = header.sliced(start, lineEnd - start);
    if (line.size() >= key.size() && line.first(key.size()).compare(key, Qt::CaseInsensitive) == 0)
      return HeaderValue{line.sliced(key.size()), end >= 0};
    // The last line has no line end, so there is nothing left to search after it.
    if (end < 0) break;
    start = end + 2;
  }
  return std::nullopt;
}

QByteArrayView trimmedBlanks(QByteArrayView v) {
  while (!v.isEmpty() && v.front() == ' ') v = v.sliced(1);
  while (!v.isEmpty() && v.back() == ' ') v.chop(1);
  return v;
}

// A value on the header's last line stops at the end mark Chr(26).
QByteArrayView beforeEndMark(QByteArrayView v) {
  const qsizetype mark = v.indexOf('\x1a');
  return mark < 0 ? v : v.first(mark);
}

// The identifier's leading number (blanks before it allowed); none when
// there is no digit or it does not fit.
std::optional<int64_t> leadingNumber(QByteArrayView v) {
  qsizetype i = 0;
  while (i < v.size() && v[i] == ' ') ++i;
  bool negative = false;
  // The index moves on just when a sign is there, and a plus sign is accepted as well.
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  int64_t n = 0;
  qsizetype digits = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i, ++digits) {
    n = n * 10 + (v[i] - '0');
    // Checked after each digit, so n is at most 2^40 before the next multiplication and cannot
    // overflow 64 bits. The limit lies far above a 32-bit identifier.
    if (n > (int64_t{1} << 40)) return std::nullopt;
  }
  // Text after the digits is ignored, so "-12abc" gives -12, but a sign alone gives no number.
  if (digits == 0) return std::nullopt;
  return negative ? -n : n;
}

// The count and the number of columns stand at offsets 1024 and 1026, followed by rows of 32-bit
// numbers. The caller has already checked that the file reaches the start of the body.
void parsePairs(QByteArrayView bytes, const SavedListTarget& target, SavedListContents& out) {
  const int32_t count = int16At(bytes, 1024);
  const int16_t columns = int16At(bytes, 1026);
  if (columns != 2 && columns != 3) {
    out.steps.push_back({SavedListStep::Message, WrongFileFormat});
    return;
  }
  // The length must match exactly: 5 rows of 3 columns need 60 bytes of body. This also keeps the
  // reads in the loop below inside the buffer.
  if (count < 0 || bytes.size() != SavedListBodyStart + qsizetype{4} * columns * count) {
    out.steps.push_back({SavedListStep::Message, WrongDataFormat});
    return;
  }
  // One element more than the rows that can be kept, because rows are stored from index 1 and
  // element 0 stays zero.
  const size_t room = static_cast<size_t>(std::min(count, core::MaxPairs)) + 1;
  out.pairColumns = columns;
  out.pairFirst.assign(room, 0);
  out.pairSecond.assign(room, 0);
  out.pairThird.assign(room, 0);
  std::set<std::array<int32_t, 3>> kept;
  bool outOfRange = false, repeated = false;
  qsizetype at = SavedListBodyStart;
  // The limit counts the rows kept, so skipped rows do not use up room.
  for (int32_t i = 0; i < count && out.pairCount < core::MaxPairs; ++i) {
    std::array<int32_t, 3> row{};
    // The offset moves on while the row is read, so it is right for the next row even if this one
    // is skipped. With two columns the third value stays 0.
    for (int16_t c = 0; c < columns; ++c, at += 4) row[static_cast<size_t>(c)] = int32At(bytes, at);
    // Zero passes, so the accepted range is 0 to the compound count.
    if (std::any_of(row.begin(), row.end(),
                    [&](int32_t m) { return m < 0 || m > target.compoundCount; })) {
      outOfRange = true;
      continue;
    }
    // Repeated means equal in all three values and in the same order: 3, 7 and 7, 3 are both kept.
    if (!kept.insert(row).second) {
      repeated = true;
      continue;
    }
    const size_t k = static_cast<size_t>(++out.pairCount);
    out.pairFirst[k] = row[0];
    out.pairSecond[k] = row[1];
    out.pairThird[k] = row[2];
  }
  // One message of each sort, however many rows it concerns.
  if (outOfRange) out.steps.push_back({SavedListStep::Message, OutOfRange});
  if (repeated) out.steps.push_back({SavedListStep::Message, TwiceRecorded});
  out.loadable = out.pairCount > 0;
}

// Each word holds 16 records, bit b of word w standing for record 16 * w + b, so record 37 is bit
// 5 of word 2. The file stores just the words from first to last: 2 to 3 takes 4 bytes of body.
void parseBitmap(QByteArrayView bytes, const SavedListTarget& target, SavedListContents& out) {
  const int32_t capacity = std::max(0, target.hitCapacity);
  const int32_t first = int16At(bytes, 1024);
  int32_t last = int16At(bytes, 1026);
  // The length is tested against the last word as the file states it, so this has to come before
  // last is lowered to the capacity.
  if (first < 0 || first > last || first > capacity ||
      bytes.size() != SavedListBodyStart + qsizetype{2} * (last - first + 1)) {
    out.steps.push_back({SavedListStep::Message, WrongDataFormat});
    return;
  }
  if (last > capacity) {
    last = capacity;
    out.steps.push_back({SavedListStep::Message, listCut()});
  }
  // The bitmap covers words 0 to capacity, and those outside the stored range stay zero.
  out.bits.assign(static_cast<size_t>(capacity) + 1, 0);
  for (int32_t w = first; w <= last; ++w)
    out.bits[static_cast<size_t>(w)] =
        static_cast<uint16_t>(int16At(bytes, SavedListBodyStart + qsizetype{2} * (w - first)));
  out.bits[0] &= 0xFFFE;   // record 0 does not exist
  for (int32_t w = first; w <= last; ++w) {
    const uint16_t word = out.bits[static_cast<size_t>(w)];
    out.hitCount += std::popcount(word);
    // Ends as the highest word with a hit, not the last word stored; the later length check relies
    // on it.
    if (word != 0) out.lastWord = w;
  }
  if (out.hitCount < 1) {
    out.steps.push_back({SavedListStep::Message, ListEmpty});
    return;
  }
  out.loadable = true;
}

int32_t countOfKind(int16_t kind) {
  const core::DatabaseSlot& m = core::Slots[core::SlotMain];
  switch (kind) {
    case core::WinCompoundList: return m.CompoundCount;
    case core::WinPropertyList: return m.PropertyCount;
    default: return m.ReferenceCount;
  }
}

}  // namespace

// Takes the last four characters, dot included, in upper case. An unknown extension gives 0, which
// the parser reports as a wrong file type.
int16_t SavedListKindOf(const QString& path) {
  const QString ext = path.right(4).toUpper();
  for (int16_t kind : {core::WinCompoundList, core::WinPropertyList, core::WinReferenceList,
                       core::WinPairList})
    if (ext == results::SavedListExtension(kind)) return kind;
  return 0;
}

// The largest body each format can have. Pairs take up to 3 columns of 4 bytes for 32767 rows, the
// highest 16-bit count, which makes 393204 bytes; a bitmap takes 2 bytes per word.
qint64 SavedListSizeCap(int16_t kind) {
  return SavedListBodyStart +
         (kind == core::WinPairList ? qint64{12} * 32767 : qint64{2} * (results::SavedListLastWord + 1));
}

SavedListContents ParseSavedList(int16_t kind, QByteArrayView bytes, const SavedListTarget& target) {
  SavedListContents out;
  out.kind = kind;
  const QByteArrayView header = bytes.first(std::min<qsizetype>(bytes.size(), SavedListHeaderSize));
  // The size test guards the reads at fixed offsets in the two body parsers, which do not repeat
  // it.
  if (kind == 0 || bytes.size() < SavedListBodyStart || !header.startsWith(core::AppTitle.toLatin1())) {
    out.steps.push_back({SavedListStep::Message, WrongFileType});
    return out;
  }
  // A list renamed to another kind's extension would be read as that kind.
  if (const std::optional<HeaderValue> datatype = headerValue(header, "datatype=")) {
    // A header without this line is accepted, and the extension alone decides.
    const QByteArrayView held = trimmedBlanks(beforeEndMark(datatype->text));
    const QString expected = results::SavedListDatatype(kind);
    if (held.compare(expected.toLatin1(), Qt::CaseInsensitive) != 0) {
      out.steps.push_back({SavedListStep::Message, otherKindText(held, expected)});
      return out;
    }
  }

  const std::optional<HeaderValue> id = headerValue(header, "databaseid=");
  const std::optional<int64_t> savedId = id ? leadingNumber(id->text) : std::nullopt;
  // A missing or unreadable identifier compares unequal to a number, so it leads to the same
  // question as a different one.
  if (savedId != int64_t{target.databaseId})
    out.steps.push_back({SavedListStep::AskOtherDatabase, otherDatabaseQuestion()});

  // A label whose line is not closed by CR LF is not taken as the title.
  if (const std::optional<HeaderValue> label = headerValue(header, "label="); label && label->ended)
    out.title = platform::fromEngine(trimmedBlanks(label->text).toByteArray().toStdString());

  if (kind == core::WinPairList)
    parsePairs(bytes, target, out);
  else
    parseBitmap(bytes, target, out);
  return out;
}

// Tests whether the list holds records beyond recordCount and, if so, counts those within it. For
// 40 records and hits at 10 and 50, word 3 lies beyond word 2, one hit is within range, and the
// verdict is AskReduce with a count of 1.
SavedListFit CheckSavedListLength(std::span<const uint16_t> bits, int32_t lastWord,
                                  int32_t recordCount) {
  recordCount = std::max(0, recordCount);
  const int32_t w = recordCount / 16, b = recordCount % 16;
  // Words outside the span read as zero, so a bitmap shorter than the database needs no special
  // case.
  const auto wordAt = [&](int32_t i) -> uint16_t {
    return i >= 0 && static_cast<size_t>(i) < bits.size() ? bits[static_cast<size_t>(i)] : 0;
  };
  // For 40 records b is 8 and the mask is 0x1FF, which covers records 32 to 40. At b = 15 the
  // shift gives 65536 in 32 bits, and subtracting 1 leaves the full word.
  const uint16_t within = static_cast<uint16_t>((2u << b) - 1);   // bits 0..b
  if (lastWord < w || (lastWord == w && (wordAt(w) & ~within & 0xFFFF) == 0)) return {};
  int32_t count = std::popcount(static_cast<uint16_t>(wordAt(w) & within));
  for (int32_t i = 0; i < w; ++i) count += std::popcount(wordAt(i));
  return {count == 0 ? SavedListFit::BeyondDatabase : SavedListFit::AskReduce, count};
}

// Uses the same split as the check, so what remains is just what the check counted. With 40
// records, word 2 keeps bits 0 to 8 and the words from 3 to lastWord become zero.
void CutSavedList(std::span<uint16_t> bits, int32_t lastWord, int32_t recordCount) {
  recordCount = std::max(0, recordCount);
  const int32_t w = recordCount / 16, b = recordCount % 16;
  // Signed arithmetic lets an empty span give -1, so the clearing loop does not run.
  const int64_t end = std::min<int64_t>(lastWord, static_cast<int64_t>(bits.size()) - 1);
  if (static_cast<size_t>(w) < bits.size())
    bits[static_cast<size_t>(w)] &= static_cast<uint16_t>((2u << b) - 1);
  for (int64_t i = int64_t{w} + 1; i <= end; ++i) bits[static_cast<size_t>(i)] = 0;
}

QString SavedListOpenFilter(bool compounds, bool properties, bool references) {
  QString f = QStringLiteral("Saved List (*.ZL*)|*.zl*");
  if (compounds) f += QLatin1Char('|') + results::SavedListFilter(core::WinCompoundList);
  if (properties) f += QLatin1Char('|') + results::SavedListFilter(core::WinPropertyList);
  if (references) f += QLatin1Char('|') + results::SavedListFilter(core::WinReferenceList);
  // Pair lists are offered along with compounds because their rows hold compound numbers.
  if (compounds) f += QLatin1Char('|') + results::SavedListFilter(core::WinPairList);
  return f + QStringLiteral("|Text Files (*.TXT)|*.txt");
}

platform::Form* OpenSavedList(const QString& path) {
  const int16_t kind = SavedListKindOf(path);
  QByteArray bytes;
  {
    QFile file(path);
    // The extra byte exposes a file above the cap: the data then has a length that no exact size
    // test accepts, where reading up to the cap could make a cut file look whole.
    if (file.open(QIODevice::ReadOnly)) bytes = file.read(SavedListSizeCap(kind) + 1);
    // Covers a failed opening as well as a failed read.
    if (file.error() != QFileDevice::NoError) {
      core::ShowMessage(QStringLiteral("Cannot read ") + path + core::CrLf + file.errorString());
      return nullptr;
    }
  }
  const core::DatabaseSlot& main = core::Slots[core::SlotMain];
  SavedListContents list =
      ParseSavedList(kind, bytes, {main.DatabaseId, main.CompoundCount, core::HitCapacity});
  // Steps run in the order the parser found them. A message does not stop the loading by itself,
  // but an answer other than yes does.
  for (const SavedListStep& step : list.steps) {
    if (step.kind == SavedListStep::Message)
      core::ShowMessage(step.text);
    else if (core::AskMessage(step.text, platform::MbYesNo + platform::MbIconQuestion) !=
             platform::IdYes)
      return nullptr;
  }
  if (!list.loadable) return nullptr;

  // Pair rows were checked against the compound count while parsing, so just the bitmaps need
  // this.
  if (kind != core::WinPairList) {
    const SavedListFit fit = CheckSavedListLength(list.bits, list.lastWord, countOfKind(kind));
    if (fit.verdict == SavedListFit::BeyondDatabase) {
      core::ShowMessage(BeyondDatabase);
      return nullptr;
    }
    if (fit.verdict == SavedListFit::AskReduce) {
      if (core::AskMessage(reduceQuestion(), platform::MbYesNo + platform::MbIconQuestion) !=
          platform::IdYes)
        return nullptr;
      CutSavedList(list.bits, list.lastWord, countOfKind(kind));
      // The count must follow the cut, or the window would report hits that are no longer in the
      // bitmap.
      list.hitCount = fit.countWithin;
    }
  }

  // Reserved after the last question, so a refusal does not leave a slot taken.
  const int16_t slot = core::ReserveWindowSlot(kind);
  if (slot < 1) return nullptr;
  if (kind == core::WinPairList) {
    core::PairColumns = list.pairColumns;
    core::PairCount = list.pairCount;
    // The shared columns get their full length of MaxPairs + 1, with zeros after the loaded rows.
    // The parser's columns are no longer than that, so the copy fits.
    const auto fill = [&](std::vector<int32_t>& cell, const std::vector<int32_t>& from) {
      cell.assign(static_cast<size_t>(core::MaxPairs) + 1, 0);
      std::copy(from.begin(), from.end(), cell.begin());
    };
    fill(core::PairFirst, list.pairFirst);
    fill(core::PairSecond, list.pairSecond);
    fill(core::PairThird, list.pairThird);
  } else {
    core::HitBitmap = std::move(list.bits);
    core::HitCount = list.hitCount;
  }
  // The kind, slot, file and title are handed over through shared variables and have to be set
  // before the window is opened.
  core::NewWindowKind = kind;
  core::NewWindowSlot = slot;
  core::NewWindowFile = path;
  core::NewWindowTitle = list.title;
  return core::OpenWindowInSlot();
}

}  // namespace mainwin
