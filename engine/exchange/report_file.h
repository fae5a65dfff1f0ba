// The report files of the maintenance, comparison and CAS calls: UTF-8 text
// with CR LF line ends, written in place into the file the window handed
// over (replaced), or appended to a job's report.  The file is never opened
// through a symbolic link and only when it is a regular file; a missing one
// is made exclusively.  An empty path means no report: lines go nowhere.
// A report that fails to be written whole is not left behind as part of
// one: with Replace, the file goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zt1::exchange {

class ReportFile {
 public:
  enum Mode { Replace, Append };
  // ownerOnly: the report comes from a database with passwords, so only its
  // owner may read the file (0600), also one the window made.
  ReportFile(std::filesystem::path file, Mode mode, std::string header = {}, bool ownerOnly = false);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Opens (and with Replace empties) the file; false with a reason.
  // Append opens lazily: nothing is made before the first line.
  bool open(std::string& reason);
  void line(const std::string& utf8);
  // Lines the caller has already ended by CR LF (`lines` of them), written
  // as they stand.
  void block(std::string_view crlfText, int64_t lines);
  int64_t lines() const { return lines_; }
  // Both write out what is held back first, so a failure shows here.
  bool failed() const;
  const std::string& error() const;
  bool enabled() const { return !file_.empty(); }

 private:
  bool use(int fd);
  // Lines are held back and written in pieces of about 64 KB.
  void write(const std::string& s);
  void flush() const;
  void writeAll(std::string_view bytes) const;
  // Opens the file when it is made lazily, and writes the header once;
  // false when nothing can be written.
  bool begin();
  std::filesystem::path file_;
  Mode mode_;
  std::string header_;
  int fd_ = -1;
  bool ownerOnly_ = false;
  bool headed_ = false;
  mutable bool failed_ = false, writeFailed_ = false;
  int64_t lines_ = 0;
  mutable std::string error_, held_;
};

// Whether a report file opened (fd) can be written: a regular file, opened
// not through a symbolic link.  It is then made blocking; else it is closed
// and error says why, with errno kept (EINVAL when it is no regular file).
bool UseReportDescriptor(int fd, const std::filesystem::path& file, std::string& error);

// The refusal or failure of a reporting call as the report's only line,
// when the report file can be written.
void ReportOnly(const std::filesystem::path& file, const std::string& utf8);

}  // namespace zt1::exchange
