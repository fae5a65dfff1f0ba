#include "engine/exchange/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "engine/exchange/file_write.h"
#include "engine/text/latin1.h"

namespace fs = std::filesystem;

namespace zt1::exchange {
namespace {

// Paths in messages: the file system's bytes as an engine text.
std::string Shown(const fs::path& p) { return text::ToBoundary(p.string()); }

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::optional<std::string> ReplaceRefusal(const fs::path& target) {
  if (target.empty() || target.filename().empty()) return "No file name was given";
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  const fs::file_status fst = fs::status(folder, ec);
  if (!fs::exists(fst)) return "The folder " + Shown(folder) + " does not exist";
  if (!fs::is_directory(fst)) return Shown(folder) + " is not a folder";
  struct stat old {};
  if (::lstat(target.c_str(), &old) != 0 || S_ISLNK(old.st_mode)) return std::nullopt;
  if (S_ISDIR(old.st_mode)) return Shown(target) + " is a folder";
  // A device or pipe of that name is never replaced by a file.
  if (!S_ISREG(old.st_mode)) return Shown(target) + " is not a regular file";
  // Nor a file its owner made read-only, or one this user may not write.
  if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
      ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return Shown(target) + " is write-protected";
  return std::nullopt;
}

bool ReplacingFile::open(const fs::path& target, std::string& reason, bool ownerOnly) {
  discard();
  error_ = 0;
  if (std::optional<std::string> refusal = ReplaceRefusal(target)) {
    reason = *refusal;
    return false;
  }
  target_ = target;
  folder_ = target.has_parent_path() ? target.parent_path() : fs::path(".");
  struct stat old {};
  const bool existed = ::lstat(target.c_str(), &old) == 0;
  const bool link = existed && S_ISLNK(old.st_mode);

  // O_EXCL with O_NOFOLLOW: a name someone else placed, link or not, is
  // never opened; another random name is tried instead.
  std::random_device random;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    const fs::path temp = folder_ / ("." + target.filename().string() + "." + tag + ".tmp");
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                 ownerOnly ? 0600 : 0666);
    if (fd_ >= 0) {
      temporary_ = temp;
    } else if (errno != EEXIST) {
      reason = "No file can be created in the folder " + Shown(folder_) + ": " + ErrorText(errno);
      return false;
    }
  }
  if (fd_ < 0) {
    reason = "No temporary file can be created in the folder " + Shown(folder_);
    return false;
  }
  // A link's own mode says nothing; the file it named is not ours to copy.
  if (ownerOnly)
    (void)::fchmod(fd_, S_IRUSR | S_IWUSR);
  else if (existed && !link)
    (void)::fchmod(fd_, old.st_mode & 07777);
  return true;
}

bool ReplacingFile::write(const char* data, size_t size) {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  if (!WriteFully(fd_, data, size)) {
    error_ = errno;
    return false;
  }
  return true;
}

bool ReplacingFile::commit(std::string& reason, bool* diskFull) {
  if (diskFull) *diskFull = false;
  if (fd_ < 0 && error_ == 0) error_ = EBADF;
  int error = error_;
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  if (error != 0) {
    discard();
    if (error == ENOSPC || error == EDQUOT) {
      if (diskFull) *diskFull = true;
      reason = "The disk is full";
    } else {
      reason = "The file " + Shown(target_) + " cannot be written: " + ErrorText(error);
    }
    return false;
  }
  // rename replaces a link at the target by the file, not what it names.
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    reason = "The file " + Shown(target_) + " cannot be put in place: " + ErrorText(errno);
    discard();
    return false;
  }
  temporary_.clear();
  const int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool WriteFileReplacing(const fs::path& file, const std::string& bytes, std::string& reason,
                        bool* diskFull, bool ownerOnly) {
  if (diskFull) *diskFull = false;
  ReplacingFile out;
  if (!out.open(file, reason, ownerOnly)) return false;
  out.write(bytes);
  return out.commit(reason, diskFull);
}

}  // namespace zt1::exchange
