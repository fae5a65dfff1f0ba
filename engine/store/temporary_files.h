// The files a database has beside it: the temporary files of a creation,
// a pack or a sort, the markers of a running pack, what killed ones left,
// and the files only their owner may read.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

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
// The first `size` bytes of `from` copied into a new file beside the
// target, with that mode and on the disc, under a free name of
// TemporaryBeside; its name, or empty (errno set where a call failed) when
// the copy cannot be made, nothing then left of it.
std::filesystem::path CopyBeside(int from, off_t size, mode_t mode, const std::filesystem::path& target);
// Puts the folder's new and renamed names on the disc; nothing when the
// folder cannot be opened.
void SyncFolder(const std::filesystem::path& folder);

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

// SQLite takes a -journal, -wal or -shm beside a database file as it finds
// it, so one that someone else put there would read and change the records;
// so does the engine with the note that ties the log to the file
// (log_owner.h).  Why those beside an existing database file may not be
// used, looked at before SQLite opens them: one that is no regular file,
// has a second name, belongs to another user than the file who may not
// write the file anyway, or lets group or others write what the file does
// not.  One that only lets them read more is made anew with
// the file's own rights (its bytes copied into a new file, the index
// removed), so that nobody who opened the old one sees what is written from
// now on; refused where that cannot be done.  What connections of this
// process use already is taken as they use it (CompanionUsedHere).
// `sqliteName` is the file's name as SQLite resolves it (links followed);
// the text starts with a capital and names the companion.
std::optional<std::string> CompanionRefusal(const std::filesystem::path& sqliteName);
// Whether a companion of that user may serve the database: the file's own
// user, or one whom the file's group or other write bits let write it (a
// team's member in the file's group), who could change its records anyway.
bool CompanionOwnerAccepted(uid_t user, const struct stat& database);
// Whether the database's rights let that user read it.
bool MayReadDatabase(uid_t user, const struct stat& database);
// SQLite's file layer opens every file through this (open(2)'s arguments).
// A companion of an existing file is looked at through the descriptor
// SQLite gets, before SQLite reads or writes it: one made by this call is
// this process's own; one found there is refused, as CompanionRefusal would
// refuse it, also one that only others may read.  A refusal fails with
// EACCES and leaves its reason for TakeCompanionRefusal on this thread.
int OpenCompanionChecked(const char* path, int flags, int mode);
std::optional<std::string> TakeCompanionRefusal();
// Before a new database file takes the target's name: throws Error naming
// the companion when one there is no regular file or is another user's;
// with `remove`, takes away the others (an earlier file's, which would be
// replayed into the new one).
void ClearCompanions(const std::filesystem::path& target, bool remove);

// Makes a new, empty file that only its owner may read or write (0600),
// for a database that will hold protected records: SQLite gives its -wal,
// -shm and -journal the mode of the file.  Throws filesystem_error, also
// when the name is taken.
void CreateOwnerOnly(const std::filesystem::path& file);

}  // namespace zt1::store
