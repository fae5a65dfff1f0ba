// Streaming reader of SD files: one record at a time, with bounded memory.
// The reader cuts the file into the lines of each record (nextRaw), which
// can be parsed on another thread (Parse); next() does both.
//
// A record is a MOL block (header, counts line, connection table up to its
// "M  END" line), then data items ("> ... <NAME> ..." and value lines up to
// a blank line), then "$$$$".  Untrusted input: lines, MOL blocks, values
// and records have size limits; a record that breaks them or the layout is
// returned with a reason in `malformed` and the reader goes on with the
// next record.  Texts are UTF-8: a line that is not valid UTF-8 is read as
// Latin-1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zt1::exchange {

inline constexpr int32_t MaxAtoms = 10000;
inline constexpr size_t MaxFieldCharacters = 20000;
inline constexpr size_t MaxLineBytes = 256 * 1024;
inline constexpr size_t MaxRecordBytes = 16 * 1024 * 1024;
inline constexpr size_t MaxFieldsPerRecord = 1000;

struct SdField {
  std::string name;                 // trimmed, no tabs
  std::vector<std::string> lines;   // value lines, trailing blanks removed, empty ones dropped
  // The lines joined by one blank each.
  std::string joined() const;
};

struct SdRecord {
  int64_t index = 0;       // 1-based number of the record in the file
  int64_t firstLine = 0;   // 1-based line number of its first line
  std::string molblock;    // header to "M  END", "\n" line ends
  std::string title;       // first header line, trimmed
  int32_t atoms = 0, bonds = 0;
  std::vector<SdField> fields;
  std::string malformed;   // non-empty: why the record cannot be used
  std::vector<std::string> notes;   // what was left out of a usable record
  void clear();
};

// The lines of one record as the reader cut them from the file, before the
// "$$$$" line: line ends removed, each line at most MaxLineBytes, joined by
// "\n".  Lines after the one that makes the record too large are not kept
// (parsing stops there anyway).
struct RawSdRecord {
  int64_t index = 0;       // 1-based number of the record in the file
  int64_t firstLine = 0;   // 1-based line number of its first line
  std::string lines;
  std::vector<int64_t> overlong;   // 0-based numbers of lines cut at MaxLineBytes
  bool ended = false;      // a "$$$$" line ended it (not the end of the file)
  // Set by readers of other formats that make SD records: why the record
  // cannot be used, and what was left out of it.
  std::string malformed;
  std::vector<std::string> notes;
  void clear();
};

class SdReader {
 public:
  SdReader() = default;
  ~SdReader();
  SdReader(const SdReader&) = delete;
  SdReader& operator=(const SdReader&) = delete;

  // False with a reason when the file cannot be read.
  bool open(const std::filesystem::path& file, std::string& reason);
  // The next record cut into lines; false at the end of the file or on a
  // read error (error() then says why).  Records of blank lines alone are
  // no records.
  bool nextRaw(RawSdRecord& raw);
  // The next line of the file without its end, for readers of other formats
  // that share the bounded reading; false at the end or on a read error.
  bool nextLine(std::string& out, bool& overlong) { return line(out, overlong); }
  int64_t lineNumber() const { return lineNumber_; }
  // The record of those lines (thread-safe: it touches no reader).
  static void Parse(const RawSdRecord& raw, SdRecord& record);

  uint64_t bytesRead() const { return consumed_; }
  // Nothing but blanks and line ends is left (reads ahead to find out).
  bool atEnd();
  const std::string& error() const { return error_; }
  // Share of the file read so far, 0 to 100.
  int32_t percent() const;

 private:
  // The next line without its end; false at the end of the file.
  // `overlong` tells that the line was cut at MaxLineBytes.
  bool line(std::string& out, bool& overlong);
  bool fill();

  int fd_ = -1;
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
  bool eof_ = false;
  uint64_t consumed_ = 0, size_ = 0;
  int64_t lineNumber_ = 0, records_ = 0;
  std::string error_;
};

// Whether the bytes are valid UTF-8; Latin1ToUtf8 converts bytes as Latin-1.
bool IsUtf8(const std::string& bytes);
std::string Latin1ToUtf8(const std::string& bytes);

}  // namespace zt1::exchange
