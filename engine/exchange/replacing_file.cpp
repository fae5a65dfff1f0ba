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

bool ReplacingFile::open(const fs::path& target, std::string& reason) {
  discard();
  error_ = 0;
  if (target.empty() || target.filename().empty()) {
    reason = "No file name was given";
    return false;
  }
  target_ = target;
  folder_ = target.parent_path();
  if (folder_.empty()) folder_ = ".";
  std::error_code ec;
  const fs::file_status fst = fs::status(folder_, ec);
  if (!fs::exists(fst)) {
    reason = "The folder " + Shown(folder_) + " does not exist";
    return false;
  }
  if (!fs::is_directory(fst)) {
    reason = Shown(folder_) + " is not a folder";
    return false;
  }
  struct stat old {};
  const bool existed = ::lstat(target.c_str(), &old) == 0;
  const bool link = existed && S_ISLNK(old.st_mode);
  if (existed && S_ISDIR(old.st_mode)) {
    reason = Shown(target) + " is a folder";
    return false;
  }
  // A device or pipe of that name is never replaced by a file.
  if (existed && !link && !S_ISREG(old.st_mode)) {
    reason = Shown(target) + " is not a regular file";
    return false;
  }

  // O_EXCL with O_NOFOLLOW: a name someone else placed, link or not, is
  // never opened; another random name is tried instead.
  std::random_device random;
  for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
    const fs::path temp = folder_ / ("." + target.filename().string() + "." + tag + ".tmp");
    fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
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
  if (existed && !link) (void)::fchmod(fd_, old.st_mode & 07777);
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
                        bool* diskFull) {
  if (diskFull) *diskFull = false;
  ReplacingFile out;
  if (!out.open(file, reason)) return false;
  out.write(bytes);
  return out.commit(reason, diskFull);
}

}  // namespace zt1::exchange
