// The files a database has beside it: the temporary files of a creation,
// a pack or a sort, the markers of a running pack, what killed ones left,
// and the files only their owner may read.
#pragma once

#include <filesystem>

namespace zt1::store {

// Removes what a killed creation of the target left next to it: the
// temporary files of Database::Create (and of the pack and the sort, which
// build their files beside it), by their exact naming pattern, with SQLite's
// companions of them.  Leaves alone anything in use by another process or
// changed in the last minute.
void RemoveCreationLeftovers(const std::filesystem::path& target);
// A free name for a temporary file next to the target, of the pattern that
// RemoveCreationLeftovers knows; the file is not made.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target);

// A pack writes its copy beside its target, which may be in any folder.
// While it runs, a small marker beside the source names that copy and holds
// a lock on itself, so that the source's next open or pack finds what a
// killed pack left, whatever its target.  No marker is made where the
// source's folder takes no file; the marker goes with this object.
class PackMarker {
 public:
  PackMarker(const std::filesystem::path& source, const std::filesystem::path& temporary);
  ~PackMarker();
  PackMarker(const PackMarker&) = delete;
  PackMarker& operator=(const PackMarker&) = delete;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};
// Removes the copies (and SQLite's companions of them) that the unlocked
// markers beside the source name, and those markers: only regular files of
// the temporary pattern, never through a link.  A marker whose pack still
// runs is left with its copy.
void RemovePackLeftovers(const std::filesystem::path& source);

// Makes a new, empty file that only its owner may read or write (0600),
// for a database that will hold protected records: SQLite gives its -wal,
// -shm and -journal the mode of the file.  Throws filesystem_error, also
// when the name is taken.
void CreateOwnerOnly(const std::filesystem::path& file);
// Takes the rights of group and others from the file and from its -wal and
// -shm when they are there.  Throws filesystem_error when refused.
void MakeOwnerOnly(const std::filesystem::path& file);

}  // namespace zt1::store
