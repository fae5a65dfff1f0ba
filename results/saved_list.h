// Saved hit-list files: a list window's list written to disk, to be opened
// again later as a new list window.
//
// Layout (little-endian): a 1024-byte text header, then the body.
//   header  "Zethra 1.0", "Database=" name, "DatabaseID=" id, "Datatype=" kind
//           and, for a titled list, "Label=" title, each line ended by CR LF;
//           then Chr(26) and blanks up to byte 1023.  Latin-1; characters
//           outside it as "&#n;" (a literal "&#" as "&#38;#"), control
//           characters as blanks.
//   bitmap  FirstWord, LastWord (int16): the first and last non-zero word
//           (both 0 for an empty list), then the words FirstWord..LastWord
//           (uint16; record n is bit n mod 16 of word n div 16).
//   pairs   count, columns (int16: 2 or 3), then per pair its members
//           (int32 each; 0 = a member removed from the list).
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <span>

namespace results {

inline constexpr int SavedListHeaderSize = 1024;
inline constexpr int SavedListBodyStart = 1028;   // after the two 16-bit body fields
// The last word a 16-bit word index reaches, and the last record it holds.
inline constexpr int32_t SavedListLastWord = 32767;
inline constexpr int32_t SavedListLastRecord = 16 * SavedListLastWord + 15;   // 524287

// ".ZLC", ".ZLP", ".ZLR", ".ZL2" for the list kinds 11, 12, 13, 21; empty
// for any other kind.
QString SavedListExtension(int16_t kind);
// The body kind word of the header's "Datatype=" line: "compounds",
// "properties", "references", "pairs"; empty for any other kind.
QString SavedListDatatype(int16_t kind);
// The save dialog's filter of a kind, e.g. "Compounds List (*.ZLC)|*.zlc".
QString SavedListFilter(int16_t kind);

struct SavedListHeader {
  int16_t kind = 0;         // 11, 12, 13 or 21
  QString databaseName;     // the main database's Name, in its own case
  int32_t databaseId = 0;
  QString title;            // empty: no "Label=" line
};

// The 1024 header bytes.  When the lines do not fit, the database name is
// shortened first, then the title, each only between whole characters.
QByteArray SavedListHeaderBytes(const SavedListHeader& header);

// What a list becomes on disk: the file's bytes, or why it cannot be saved.
struct SavedListBytes {
  QByteArray bytes;
  QString refusal;   // not empty: nothing may be written
};

// A bitmap list (kinds 11, 12, 13).  A list holding a record above
// SavedListLastRecord is refused.  Bit 0 of word 0 (no record) is not saved.
SavedListBytes BuildSavedBitmapList(const SavedListHeader& header, std::span<const uint16_t> hits);

// A pair list (kind 21): pairs 1..count of the member columns (element 0 of
// each column unused; third only with 3 columns).  Columns above 2 write
// three members per pair, otherwise two.
SavedListBytes BuildSavedPairList(const SavedListHeader& header, int32_t count, int16_t columns,
                                  std::span<const int32_t> first, std::span<const int32_t> second,
                                  std::span<const int32_t> third);

// Writes the bytes through a temporary file renamed over path, so that a
// failure leaves an existing file whole.  On failure shows "Cannot write to "
// + path + CR LF + the reason and returns false.  A refusal is shown instead
// of writing.  The hourglass is up while the file is written.
bool WriteSavedList(const QString& path, const SavedListBytes& list);

// Command 8 of a list window: a refused list is reported before any dialog;
// otherwise the "Save Hit List" dialog for the kind, then WriteSavedList.
// Returns the chosen path when the file was written (and sets the status
// message "saved"), else an empty text; the caller then keeps its file name
// and caption.
QString SaveHitList(int16_t kind, const SavedListBytes& list);

}  // namespace results
