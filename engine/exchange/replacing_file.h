#pragma once
// The one way the program writes a file the user names: a temporary file
// beside the target, renamed over it once complete.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace zt1::exchange {

// Whether a new file may take the target's place, for every writer that
// replaces a file the user names (those that make their file themselves,
// the pack and the creation of a database, ask it first): refused with a
// reason naming the file when no name is given, the folder is missing, the
// target is a folder, a pipe, a device or any other non-regular file, or a
// write-protected file.  A symbolic link there is replaced itself.
std::optional<std::string> ReplaceRefusal(const std::filesystem::path& target);

// A file being written in place of a target path.  The bytes go to a
// temporary file created exclusively in the target's folder; commit renames
// it over the target.  A symbolic link at the target is replaced itself,
// never written through, so a link planted in a shared folder cannot turn a
// save into an overwrite of the file it names.  Until commit the target is
// as it was; a file dropped uncommitted leaves no trace.
class ReplacingFile {
 public:
  ReplacingFile() = default;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  // False with a reason (naming the file) for a target ReplaceRefusal
  // refuses, or when no temporary file can be made.  A new file gets 0666
  // less the umask; a regular file it replaces passes its permissions on.
  // With ownerOnly (what is written comes from a database with passwords)
  // the file is 0600, whatever it replaces.
  bool open(const std::filesystem::path& target, std::string& reason, bool ownerOnly = false);
  bool isOpen() const { return fd_ >= 0; }
  const std::filesystem::path& target() const { return target_; }

  // Appends bytes; a failure is kept and reported by commit.
  bool write(const char* data, size_t size);
  bool write(const std::string& bytes) { return write(bytes.data(), bytes.size()); }

  // Flushes the bytes to disk and puts the file in place.  False with a
  // reason (the target untouched); diskFull is set when the disk ran out of
  // space.
  bool commit(std::string& reason, bool* diskFull = nullptr);

  // Drops the temporary file; the target stays as it was.
  void discard();

 private:
  int fd_ = -1;
  int error_ = 0;
  std::filesystem::path target_, folder_, temporary_;
};

// Writes bytes in place of file through a ReplacingFile.  False with a
// reason (the target is left as it was); diskFull is set when the disk ran
// out of space.
bool WriteFileReplacing(const std::filesystem::path& file, const std::string& bytes,
                        std::string& reason, bool* diskFull = nullptr, bool ownerOnly = false);

}  // namespace zt1::exchange
