// The engine's ASCII exchange file (.azt): UTF-8 text, a first line
// "#AZT 1", "#" lines are comments; records open with "*REFERENCE k",
// "*COMPOUND k" or "*PROPERTY k" (k a key local to the file) and close with
// "*END".  Inside, lines "TAG value"; a value continues on the following
// lines that begin with "+ ".  A compound may hold a MOL block between a
// line "$MOL" and its "M  END" line.  A property holds "CP k" (its
// compound's key), "RF k" (its reference's key), "GR group" and its
// entries, one "name value" line each.
//
// The reader takes untrusted input: lines, values, MOL blocks and records
// have size limits; a record that breaks them or the layout comes back with
// a reason and the reader goes on after it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/exchange/replacing_file.h"
#include "engine/exchange/sdf_reader.h"

namespace zt1::exchange {

inline constexpr int AztMajorVersion = 1;

enum class AztKind { Reference, Compound, Property };

struct AztLine {
  std::string tag;       // as written (the caller compares case-blind)
  std::string value;     // UTF-8; continuation lines joined by "\n"
  int64_t line = 0;      // 1-based line number of the tag line
};

struct AztRecord {
  AztKind kind = AztKind::Reference;
  std::string key;
  int64_t firstLine = 0;
  std::vector<AztLine> lines;
  std::string molblock;            // compounds: header to "M  END", "\n" line ends
  std::string malformed;           // non-empty: why the record cannot be used
  std::vector<std::string> notes;  // lines left out ("Line n: ...")
};

class AztReader {
 public:
  // False with a reason when the file cannot be read, is not an exchange
  // file or was written by a newer major version.
  bool open(const std::filesystem::path& file, std::string& reason);
  // The next record; false at the end of the file or on a read error
  // (error() says why).  Lines outside records other than comments and
  // blank lines are noted in the next record (or takeStrayNotes()).
  bool next(AztRecord& record);
  const std::string& error() const { return lines_.error(); }
  int32_t percent() const { return lines_.percent(); }
  uint64_t bytesRead() const { return lines_.bytesRead(); }
  // Notes about lines outside any record that no later record took.
  std::vector<std::string> takeStrayNotes();

 private:
  bool line(std::string& out);
  SdReader lines_;
  int64_t lineNumber_ = 0;
  std::vector<std::string> stray_;
  // An opening line met inside an unfinished record: the next record's.
  std::string pendingOpening_;
  int64_t pendingLine_ = 0;
};

// Writes an exchange file through a ReplacingFile: a temporary file in the
// target's folder, renamed over the target when committed; a writer
// destroyed before commit leaves no target and no temporary file.
class AztWriter {
 public:
  // False with a reason for a target ReplaceRefusal refuses; ownerOnly as
  // for ReplacingFile::open.
  bool open(const std::filesystem::path& target, std::string& reason, bool ownerOnly = false);
  void comment(const std::string& utf8);
  void write(const AztRecord& record);
  // Syncs and renames; false with a reason.
  bool commit(std::string& reason);

 private:
  void put(const std::string& s);
  ReplacingFile out_;
};

// The text of one record as the writer writes it (for tests and the fuzz
// target's round trip).
std::string AztRecordText(const AztRecord& record);

}  // namespace zt1::exchange
