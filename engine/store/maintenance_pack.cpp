// The packed copy of a database: VACUUM INTO a temporary file beside the
// target, the tombstones dropped and the records renumbered there, then
// the file renamed over the target.
#include "engine/store/maintenance.h"

#include <fcntl.h>
#include <unistd.h>

#include <QRandomGenerator>
#include <system_error>
#include <utility>

#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace fs = std::filesystem;

void PackInto(Database& db, const fs::path& target) {
  // What killed packs from this database left, wherever they packed to;
  // and what a killed creation of the target left, by the pattern of the
  // temporary name below.
  RemovePackLeftovers(db.file());
  ClearCompanions(target, false);
  RemoveCreationLeftovers(target);
  // VACUUM INTO wants a file that is not there.
  const fs::path temporary = TemporaryBeside(target);
  // Named beside the source before the copy is begun; it goes after the
  // copy is renamed or removed (objects end in reverse order).
  const PackMarker marker(db.file(), temporary);
  struct Cleanup {
    fs::path file;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      std::error_code ec;
      for (const char* tail : {"", "-wal", "-shm", "-journal"}) fs::remove(file.string() + tail, ec);
    }
  } cleanup{temporary};
  // VACUUM INTO also takes an empty file; one made owner-only keeps a
  // protected database's records from other users.
  if (db.ownerOnly()) CreateOwnerOnly(temporary);
  {
    Statement v(db.connection(), "VACUUM INTO ?1");
    v.bindText(1, temporary.string()).run();
  }
  {
    Connection c = Connection::Open(temporary, Connection::Mode::ReadWrite);
    c.trustSchema();
    Transaction t(c);
    // Tombstones and what still hangs on them.
    c.exec("DELETE FROM property WHERE deleted <> 0");
    c.exec("DELETE FROM compound WHERE deleted <> 0");
    c.exec("DELETE FROM reference WHERE deleted <> 0");
    c.exec("DELETE FROM reference_terms_fts WHERE rowid NOT IN (SELECT id FROM reference)");
    for (const char* kind : {"compound", "property", "reference"}) {
      const std::string map = std::string("CREATE TEMP TABLE map_") + kind +
                              "(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)";
      c.exec(map.c_str());
      const std::string fill = std::string("INSERT INTO temp.map_") + kind +
                               " SELECT id, row_number() OVER (ORDER BY id) FROM " + kind;
      c.exec(fill.c_str());
    }
    // Only the records after the first gap get new numbers; a file without
    // tombstones keeps every number.
    auto moved = [&](const char* kind) {
      const std::string sql = std::string("SELECT count(*) FROM temp.map_") + kind + " WHERE old <> new";
      return c.queryInt(sql.c_str()) > 0;
    };
    const bool compounds = moved("compound"), properties = moved("property"), references = moved("reference");
    // Links that are no foreign keys.
    if (compounds)
      c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.map_compound WHERE old = "
             "property.binary_value), 0) WHERE binary_kind = 4");
    if (references) {
      c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.map_reference WHERE old = "
             "property.binary_value), 0) WHERE binary_kind = 5");
      // The word index of the references is keyed by their numbers.
      c.exec("CREATE TEMP TABLE terms AS SELECT m.new AS id, f.terms AS terms FROM reference_terms_fts f "
             "JOIN temp.map_reference m ON m.old = f.rowid WHERE m.old <> m.new");
      c.exec("DELETE FROM reference_terms_fts WHERE rowid IN (SELECT old FROM temp.map_reference WHERE old <> new)");
    }
    // Every dependant follows its record by ON UPDATE CASCADE; the detour
    // through negative numbers keeps the numbers unique on the way.
    for (const auto& [kind, renumber] : {std::pair<const char*, bool>{"compound", compounds},
                                         {"property", properties}, {"reference", references}}) {
      if (!renumber) continue;
      const std::string k = kind;
      const std::string away = "UPDATE " + k + " SET id = -id WHERE id IN (SELECT old FROM temp.map_" + k +
                               " WHERE old <> new)";
      c.exec(away.c_str());
      const std::string back = "UPDATE " + k + " SET id = (SELECT new FROM temp.map_" + k + " WHERE old = -" + k +
                               ".id) WHERE id < 0";
      c.exec(back.c_str());
    }
    if (references) {
      c.exec("INSERT INTO reference_terms_fts(rowid, terms) SELECT id, terms FROM temp.terms");
      c.exec("DROP TABLE temp.terms");
    }
    Statement id(c, "UPDATE meta SET value = ?1 WHERE key = 'database_id'");
    id.bindInt(1, static_cast<int64_t>(QRandomGenerator::system()->bounded(0x7FFFFFFFu)) + 1).run();
    for (const char* kind : {"compound", "property", "reference"}) {
      const std::string drop = std::string("DROP TABLE temp.map_") + kind;
      c.exec(drop.c_str());
    }
    t.commit();
    c.flush();
    c.close();
  }
  // Synced before it takes the target's name.
  if (const int f = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC); f >= 0) {
    ::fsync(f);
    ::close(f);
  }
  std::error_code ec;
  for (const char* tail : {"-wal", "-shm"}) fs::remove(temporary.string() + tail, ec);
  // What an earlier file of the target's name left would be replayed into
  // the copy.
  ClearCompanions(target, true);
  fs::rename(temporary, target);
  cleanup.keep = true;
}

}  // namespace zt1::store
