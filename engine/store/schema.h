// The layout of a database file (.0zt) and its seed content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zt1::store {

class Connection;

// "ZT10" in PRAGMA application_id marks a database of this program.
inline constexpr int32_t ApplicationId = 0x5A543130;
// PRAGMA user_version: the schema this engine writes.  It reads the older
// ones too (see CheckFile and UpgradeSchema).
inline constexpr int32_t SchemaVersion = 2;

// Record counts of a new database.
inline constexpr int DefinitionRecords = 250;
inline constexpr int UserRecords = 32;
inline constexpr int BuiltInUsers = 3;

// Altered: stamped as ours, but its tables, indexes, triggers or views are
// not the ones this engine writes.
enum class FileKind { Ours, NotOurs, Newer, Altered };

// Reads the file's application id and schema version and compares its
// schema, object by object with its SQL, with ExpectedSchema().  Nothing but
// the header and the schema table is read, so a file can run nothing of its
// own before it is known to be ours; then the connection trusts its schema.
// Throws Error for anything but a file that is not an SQLite database
// (NotOurs).  A file of an older version with that version's schema is
// ours as well: until UpgradeSchema, the connection reads it through
// temporary views in which what later versions added is empty, so that the
// file stays as found (a read-only open never changes it).
FileKind CheckFile(Connection& c);

// Records keep their numbers from 1 on (tombstones included), so the
// highest number of a kind is its count.  Why a file CheckFile took as ours
// breaks that: a number below 1, or a highest one past HighestNumberAllowed
// or past the rows that the blocks the file and its log take on the disk
// can hold.  The page count alone is not enough: a sparse file claims
// gigabytes in its header that it does not hold (a file system that tells
// no blocks, 0 for a file with data, leaves the page count).  Each is one
// look at an end of an index; a gap below a number the file can hold is
// not looked for (counting every record of a large file would take
// seconds).  A damaged page met here is left to the reads, which tell it.
std::optional<std::string> NumberingProblem(Connection& c);

// The highest record number of any kind the file may hold: one that leaves
// a next 32-bit number, and no more than the rows its pages can hold, those
// a transaction under way has added included.  A registration or an import
// that would pass it is refused (NoMoreNumbers).  Once the open has taken a
// file, every record written adds its rows to pages of the disk, so that
// the file still opens afterwards.
int64_t HighestNumberAllowed(Connection& c);

// "The database has no more compound numbers", for the noun "compound",
// "property" or "reference".
std::string NoMoreNumbers(const char* noun);

// The numbers one writer hands out: require() throws std::runtime_error
// with NoMoreNumbers(noun) when `number` would pass HighestNumberAllowed.
// The bound is read again only when a number passes the one read before,
// since the file grows as records are written.
class NumberBound {
 public:
  explicit NumberBound(Connection& c) : c_(c) {}
  void require(int64_t number, const char* noun) {
    if (number > highest_) reread(number, noun);
  }

 private:
  void reread(int64_t number, const char* noun);
  Connection& c_;
  int64_t highest_ = 0;
};

// Brings a file that CheckFile found older up to SchemaVersion, in one
// transaction of its own, and drops the temporary views; nothing for a
// file of this version.  For a connection that may write.
void UpgradeSchema(Connection& c);

// Creates every table, index and trigger and stamps the file; runs inside
// the caller's transaction.  The connection trusts the schema it made.
void CreateSchema(Connection& c);

// One object of the schema as SQLite keeps it in sqlite_schema.
struct SchemaObject {
  std::string type, name, table, sql;  // sql empty for automatic indexes
};

// Every table, index, trigger and view this engine creates, with its SQL
// exactly as SQLite stores it, ordered by type and name.  Made once from the
// engine's own script; never from text read out of a file.
const std::vector<SchemaObject>& ExpectedSchema();

// The engine's own CREATE statement of a named index or trigger (for the
// objects an import drops and re-creates).  Throws Error for an unknown name.
const std::string& SchemaObjectSql(const std::string& name);

// The indexes whose keys come in no order (masses, folded names, SMILES,
// property values and range widths).  A large import drops them and makes
// them after its rows: SQLite then sorts each once instead of putting every
// record's key into a leaf of its own.  A file may lack any of them (an
// import killed before it made them); CheckFile takes such a file as ours
// and Database::enableWrites makes them again.
const std::vector<std::string>& DeferrableIndexes();
// The index of the structures' SMILES among them, which the import's
// matching by structure reads.
inline constexpr const char* StructureIndex = "structure_smiles";
// Seed tables of a new database: reference types, built-in users and the
// property definition table.
void SeedTables(Connection& c);

// The 128-byte property definition records of a new database, in order.
std::string SeedDefinitionRecord(int position);

}  // namespace zt1::store
