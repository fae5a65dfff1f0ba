#include "engine/exchange/report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/exchange/file_write.h"

namespace zt1::exchange {

ReportFile::ReportFile(std::filesystem::path file, Mode mode, std::string header, bool ownerOnly)
    : file_(std::move(file)), mode_(mode), header_(std::move(header)), ownerOnly_(ownerOnly) {}

ReportFile::~ReportFile() {
  flush();
  if (fd_ < 0) return;
  // A report cut short by a full disk would read as the whole one.  Only
  // the file written here goes, not one that took its name meanwhile.
  struct stat held {}, named {};
  if (mode_ == Replace && writeFailed_ && ::fstat(fd_, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino)
    ::unlink(file_.c_str());
  ::close(fd_);
}

bool ReportFile::failed() const {
  flush();
  return failed_;
}

const std::string& ReportFile::error() const {
  flush();
  return error_;
}

bool UseReportDescriptor(int fd, const std::filesystem::path& file, std::string& error) {
  if (fd < 0) {
    const int e = errno;
    struct stat there {};
    const bool writeProtected = e == EACCES && ::lstat(file.c_str(), &there) == 0 && S_ISREG(there.st_mode);
    error = "Cannot write to " + file.string() + ": " +
            (e == ELOOP       ? std::string("it is a symbolic link")
             : e == ENXIO     ? std::string("it is not a regular file")   // a FIFO nobody reads
             : writeProtected ? std::string("it is write-protected")
                              : std::string(std::strerror(e)));
    errno = e;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "Cannot write to " + file.string() + ": it is not a regular file";
    errno = EINVAL;
    return false;
  }
  // The rule of the replacing writer: a file made read-only is not written,
  // also where the user may write it all the same.
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    ::close(fd);
    error = "Cannot write to " + file.string() + ": it is write-protected";
    errno = EACCES;
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return true;
}

bool ReportFile::use(int fd) {
  if (!UseReportDescriptor(fd, file_, error_)) {
    failed_ = true;
    return false;
  }
  fd_ = fd;
  struct stat st {};
  if (ownerOnly_ && ::fstat(fd_, &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    (void)::fchmod(fd_, st.st_mode & S_IRWXU);
  return true;
}

bool ReportFile::open(std::string& reason) {
  if (file_.empty() || fd_ >= 0) return true;
  const int common = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  if (mode_ == Replace) {
    int fd = ::open(file_.c_str(), common);
    if (fd < 0 && errno == ENOENT) fd = ::open(file_.c_str(), common | O_CREAT | O_EXCL, 0600);
    if (!use(fd)) {
      reason = error_;
      return false;
    }
    // Emptied only once it is known to be a regular file of ours to write.
    if (::ftruncate(fd_, 0) != 0) {
      failed_ = true;
      error_ = "Cannot write to " + file_.string() + ": " + std::strerror(errno);
      reason = error_;
      return false;
    }
    return true;
  }
  const int fd = ::open(file_.c_str(), common | O_APPEND);
  if (fd < 0 && errno == ENOENT) return true;   // made with the first line
  if (!use(fd)) {
    reason = error_;
    return false;
  }
  return true;
}

void ReportFile::write(const std::string& s) {
  held_ += s;
  if (held_.size() >= 64 * 1024) flush();
}

void ReportFile::flush() const {
  if (held_.empty() || fd_ < 0 || failed_) {
    held_.clear();
    return;
  }
  writeAll(held_);
  held_.clear();
}

void ReportFile::writeAll(std::string_view bytes) const {
  if (!WriteFully(fd_, bytes.data(), bytes.size())) {
    failed_ = writeFailed_ = true;
    error_ = "Cannot write to " + file_.string() + ": " + std::strerror(errno);
  }
}

bool ReportFile::begin() {
  if (file_.empty() || failed_) return false;
  if (fd_ < 0) {
    const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_CREAT | O_EXCL |
                      (mode_ == Append ? O_APPEND : 0);
    if (!use(::open(file_.c_str(), flags, 0600))) return false;
  }
  if (!headed_ && !header_.empty()) {
    headed_ = true;
    write(header_ + "\r\n");
  }
  headed_ = true;
  return true;
}

void ReportFile::block(std::string_view text, int64_t lines) {
  if (text.empty() || !begin()) return;
  // What is held back goes first; the block itself is not copied again.
  flush();
  if (!failed_) writeAll(text);
  lines_ += lines;
}

void ReportFile::line(const std::string& utf8) {
  if (!begin()) return;
  // Two scans for one character each: a scan for either of two characters
  // looks up every character of the line in the set.
  if (utf8.find('\n') == std::string::npos && utf8.find('\r') == std::string::npos) {
    // Most lines: no line end of their own to make CR LF of.
    held_.append(utf8).append("\r\n");
    if (held_.size() >= 64 * 1024) flush();
    ++lines_;
    return;
  }
  std::string out;
  out.reserve(utf8.size() + 2);
  for (char c : utf8) {
    if (c == '\n') out += "\r\n";
    else if (c != '\r') out += c;
  }
  write(out + "\r\n");
  ++lines_;
}

void ReportOnly(const std::filesystem::path& file, const std::string& utf8) {
  if (file.empty()) return;
  ReportFile r(file, ReportFile::Replace);
  std::string reason;
  if (r.open(reason)) r.line(utf8);
}

}  // namespace zt1::exchange
