#include "engine/store/sort_records.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "engine/store/database.h"
#include "engine/store/maintenance.h"
#include "engine/store/schema.h"
#include "engine/store/sort_records_internal.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace fs = std::filesystem;
namespace {

struct Row {
  std::string key;
  int64_t id = 0;
};

// --- The compounds: a sorted file built aside ------------------------------------
//
// The sorted database is built in a hidden file beside the database, the way
// SQLite's VACUUM builds its copy: without a journal or syncs, every table
// filled in the new order (the compound tables through a map from the old
// numbers to the new ones, the others as they are), the indexes of the
// renumbered tables and the triggers made after their rows.  One backup then
// writes it over the database in a single transaction of the file: a process
// killed at any moment leaves the old state or the new one, and readers of
// the file see the one or the other.

// One SQLite handle of this code's own (the built file, the backup's
// target); SQL here is fixed text, parameters are bound.
class Handle {
 public:
  // The schema may call nothing with side effects; `defensive` as the
  // engine's own connections, unless this code fills the file itself.
  Handle(const fs::path& file, int flags, bool defensive = true) {
    const int rc = sqlite3_open_v2(file.c_str(), &db_, flags | SQLITE_OPEN_EXRESCODE, nullptr);
    if (rc != SQLITE_OK) {
      const std::string text = std::string("Cannot open the file: ") + sqlite3_errstr(rc) + ": " + file.string();
      sqlite3_close_v2(db_);
      throw Error(rc, text);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, Connection::DefaultBusyTimeoutMs);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, defensive ? 1 : 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  }
  ~Handle() { sqlite3_close_v2(db_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  sqlite3* get() const { return db_; }

  void exec(const std::string& sql) {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(rc, "The sort failed");
  }
  // The first column of the first row; ?1, if there, bound to `bound`.
  int64_t integer(const std::string& sql, std::string_view bound = {}) {
    sqlite3_stmt* st = prepare(sql);
    if (sqlite3_bind_parameter_count(st) > 0)
      sqlite3_bind_text(st, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    const int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) fail(rc, "The sort failed");
    return v;
  }
  // Runs sql with ?1 bound to `bound` as a blob or a text.
  void run(const std::string& sql, std::string_view bound, bool asBlob) {
    sqlite3_stmt* st = prepare(sql);
    if (asBlob)
      sqlite3_bind_blob(st, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_text(st, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail(rc, "The sort failed");
  }
  // Runs sql once for each number, bound to ?1.
  void insertNumbers(const std::string& sql, const std::vector<int64_t>& numbers) {
    sqlite3_stmt* st = prepare(sql);
    int rc = SQLITE_DONE;
    for (const int64_t n : numbers) {
      sqlite3_bind_int64(st, 1, n);
      rc = sqlite3_step(st);
      sqlite3_reset(st);
      if (rc != SQLITE_DONE) break;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail(rc, "The sort failed");
  }
  // The first column of every row of sql, ?1 bound to `bound` as a blob.
  std::vector<int64_t> numbers(const std::string& sql, std::string_view bound) {
    sqlite3_stmt* st = prepare(sql);
    sqlite3_bind_blob(st, 1, bound.data(), static_cast<int>(bound.size()), SQLITE_TRANSIENT);
    std::vector<int64_t> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail(rc, "The sort failed");
    return out;
  }
  std::vector<std::string> texts(const std::string& sql) {
    sqlite3_stmt* st = prepare(sql);
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const unsigned char* t = sqlite3_column_text(st, 0);
      out.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail(rc, "The sort failed");
    return out;
  }
  [[noreturn]] void fail(int rc, const char* what) const {
    const bool damage = (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB;
    std::string text = damage ? "The database file is damaged" : what;
    text += ": ";
    text += db_ && sqlite3_extended_errcode(db_) == rc ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    throw Error(rc, text);
  }

 private:
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) fail(rc, "The sort failed");
    return st;
  }
  sqlite3* db_ = nullptr;
};

// The hidden file and SQLite's companions of it go on every way out.
struct AsideFile {
  fs::path path;
  ~AsideFile() { remove(); }
  void remove() {
    std::error_code ec;
    for (const char* tail : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + tail, ec);
  }
};

std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (const char ch : name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return q + "\"";
}

// The tables whose rows hold compound numbers; every other table is copied
// as it is, except the formula counts kept from the element counts, which
// are left out and made again when next needed.
constexpr const char* Renumbered[] = {"compound", "compound_name", "compound_element", "structure", "property"};
constexpr const char* LeftOut[] = {"formula_counts"};
bool IsRenumbered(const std::string& table) {
  return std::find(std::begin(Renumbered), std::end(Renumbered), table) != std::end(Renumbered);
}
// Indexes of renumbered tables made before their rows: the index of the
// structures' SMILES, which made afterwards would read every structure of
// the built file again.
constexpr const char* MadeBeside[] = {"structure_smiles"};
bool IsMadeBeside(const std::string& index) {
  return std::find(std::begin(MadeBeside), std::end(MadeBeside), index) != std::end(MadeBeside);
}
// The renumbered tables made in the part file beside the structures.
constexpr const char* PartTables[] = {"compound", "compound_name", "compound_element", "property"};
bool IsPartTable(const std::string& table) {
  return std::find(std::begin(PartTables), std::end(PartTables), table) != std::end(PartTables);
}
bool IsLeftOut(const std::string& table) {
  return std::find(std::begin(LeftOut), std::end(LeftOut), table) != std::end(LeftOut);
}

// zt_sort_key(columns, v1, ...): the key of a record as one blob whose
// byte order is the sort order; `columns` lists the values (from 1) in key
// priority.
void SortKeyFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* order = static_cast<const unsigned char*>(sqlite3_value_blob(argv[0]));
  const int count = sqlite3_value_bytes(argv[0]);
  std::string key;
  for (int i = 0; i < count; ++i) {
    const int col = order[i];
    if (col < 1 || col >= argc) continue;
    sqlite3_value* v = argv[col];
    if (sqlite3_value_type(v) == SQLITE_NULL) {
      AppendEmpty(key);
      continue;
    }
    const auto* raw = sqlite3_value_text(v);
    const std::string text(raw ? reinterpret_cast<const char*>(raw) : "",
                           static_cast<size_t>(sqlite3_value_bytes(v)));
    if (col == FormulaColumn) {
      AppendText(key, HillSortKey(text));
      continue;
    }
    if (col == HeavyAtomsColumn) {
      AppendNumber(key, SmilesHeavyAtoms(text));
      continue;
    }
    // Numbers stay numbers; texts compare byte by byte.
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (!text.empty() && end && *end == '\0' && text.find_first_not_of("-0123456789") == std::string::npos)
      AppendNumber(key, n);
    else
      AppendText(key, text);
  }
  sqlite3_result_blob(context, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
}

// The page caches of the built file and of the reading of the new order,
// and with them the memory SQLite's sorts (of the keys, of the index
// entries) hold before they go on in temporary files; the database's own
// pages are read through a cache of their own.  The same at any size.
constexpr int AsideCacheKib = 4096;
constexpr int OrderCacheKib = 2048;
constexpr int SourceCacheKib = 8192;

// Whether the renumbered tables have the columns the statements below copy,
// and no more.
bool CopiedColumnsMatch(Connection& c) {
  return c.queryInt("SELECT (SELECT count(*) FROM pragma_table_info('compound')) = 11 AND "
                    "(SELECT count(*) FROM pragma_table_info('compound_name')) = 5 AND "
                    "(SELECT count(*) FROM pragma_table_info('structure')) = 9 AND "
                    "(SELECT count(*) FROM pragma_table_info('compound_element')) = 3 AND "
                    "(SELECT count(*) FROM pragma_table_info('property')) = 12") == 1;
}

// The live compounds' numbers in the new order (ties keep their order),
// read on a connection of their own beside the copying.  SQLite sorts the
// keys; what does not fit its cache goes to temporary files, so the memory
// stays the same at any size.
std::vector<int64_t> NewOrder(const std::string& file, const std::vector<int>& columns) {
  Handle h(file, SQLITE_OPEN_READONLY);
  if (sqlite3_create_function(h.get(), "zt_sort_key", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY,
                              nullptr, SortKeyFunction, nullptr, nullptr) != SQLITE_OK)
    h.fail(sqlite3_errcode(h.get()), "The sort failed");
  h.exec("PRAGMA main.cache_size = -" + std::to_string(OrderCacheKib));
  std::string order;
  for (const int col : columns) order += static_cast<char>(col);
  // The SMILES come from their index, a small part of the structures'
  // pages.
  return h.numbers("WITH s AS MATERIALIZED (SELECT compound_id, canonical_smiles FROM structure "
                   "INDEXED BY structure_smiles) "
                   "SELECT c.id FROM compound c "
                   "LEFT JOIN s ON s.compound_id = c.id "
                   "LEFT JOIN compound_name n ON n.compound_id = c.id AND n.position = 0 "
                   "WHERE c.deleted = 0 ORDER BY zt_sort_key(?1, s.canonical_smiles, s.canonical_smiles, "
                   "c.registry_no, nullif(c.cas_no, 0), c.formula, c.mass_milli, n.name_fold), c.id",
                   order);
}

// Fills the built file (main) from the database (src) in the new order.
// The settings of a built file: the database's page size and kind, no
// journal, no syncs; numbers of SQLite's, not outside text.
struct BuiltSettings {
  int64_t pageSize = 4096, autoVacuum = 0, applicationId = 0, userVersion = 0;
  std::string sql() const {
    return "PRAGMA main.page_size = " + std::to_string(pageSize) + "; PRAGMA main.auto_vacuum = " +
           std::to_string(autoVacuum) + "; PRAGMA main.journal_mode = OFF; PRAGMA main.synchronous = OFF; "
           "PRAGMA foreign_keys = OFF; PRAGMA main.cache_size = -" + std::to_string(AsideCacheKib) +
           "; PRAGMA main.application_id = " + std::to_string(applicationId) +
           "; PRAGMA main.user_version = " + std::to_string(userVersion);
  }
};

// The renumbered tables but the structures, with their indexes after their
// rows, in the new order into the part file, on a connection of their own.
void FillPart(const fs::path& part, const std::string& file, const BuiltSettings& settings,
              const std::vector<int64_t>& order) {
  Handle h(part, SQLITE_OPEN_READWRITE);
  h.exec(settings.sql());
  h.run("ATTACH ?1 AS src", file, false);
  h.exec("PRAGMA src.cache_size = -" + std::to_string(SourceCacheKib));
  for (const char* table : PartTables) h.exec(SchemaObjectSql(table));
  h.exec("BEGIN");
  h.exec("CREATE TEMP TABLE sort_map(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE)");
  h.insertNumbers("INSERT INTO temp.sort_map(old) VALUES (?1)", order);
  // The compounds and what hangs on them in the new order; a tombstone's
  // names and element counts stay behind, links to it are cleared.
  h.exec("INSERT INTO main.compound(id, deleted, registry_no, cas_no, formula, mass_milli, mixture_of, "
         "created_at, created_by, updated_at, updated_by) "
         "SELECT m.new, c.deleted, c.registry_no, c.cas_no, c.formula, c.mass_milli, "
         "(SELECT p.new FROM temp.sort_map p WHERE p.old = c.mixture_of), c.created_at, c.created_by, "
         "c.updated_at, c.updated_by FROM temp.sort_map m CROSS JOIN src.compound c ON c.id = m.old "
         "ORDER BY m.new");
  h.exec("INSERT INTO main.compound_element(compound_id, z, count) SELECT m.new, e.z, e.count "
         "FROM temp.sort_map m CROSS JOIN src.compound_element e ON e.compound_id = m.old "
         "ORDER BY m.new, e.z");
  // Names keep their own numbers, by which the name index knows them.
  h.exec("INSERT INTO main.compound_name(name_id, compound_id, position, name, name_fold) "
         "SELECT n.name_id, m.new, n.position, n.name, n.name_fold "
         "FROM src.compound_name n CROSS JOIN temp.sort_map m ON m.old = n.compound_id ORDER BY n.name_id");
  h.exec("INSERT INTO main.property(id, deleted, compound_id, reference_id, group_id, binary_kind, binary_value, "
         "binary_data, created_at, created_by, updated_at, updated_by) "
         "SELECT p.id, p.deleted, "
         "CASE WHEN m.new IS NOT NULL THEN m.new "
         "WHEN EXISTS (SELECT 1 FROM src.compound t WHERE t.id = p.compound_id AND t.deleted <> 0) THEN NULL "
         "ELSE p.compound_id END, "
         "p.reference_id, p.group_id, p.binary_kind, "
         "CASE WHEN p.binary_kind = 4 THEN COALESCE((SELECT b.new FROM temp.sort_map b WHERE b.old = p.binary_value), 0) "
         "ELSE p.binary_value END, "
         "p.binary_data, p.created_at, p.created_by, p.updated_at, p.updated_by "
         "FROM src.property p LEFT JOIN temp.sort_map m ON m.old = p.compound_id ORDER BY p.id");
  for (const SchemaObject& o : ExpectedSchema())
    if (o.type == "index" && !o.sql.empty() && IsPartTable(o.table)) h.exec(o.sql);
  h.exec("COMMIT");
}

// h has the part file attached as "part".
void FillSorted(Handle& h, std::future<std::vector<int64_t>>& order, const fs::path& part,
                const std::string& file, const BuiltSettings& settings) {
  const std::vector<SchemaObject>& schema = ExpectedSchema();
  auto isVirtual = [](const SchemaObject& o) { return o.sql.rfind("CREATE VIRTUAL TABLE", 0) == 0; };
  // The tables, the full-text indexes with theirs first.
  for (const SchemaObject& o : schema)
    if (o.type == "table" && isVirtual(o)) h.exec(o.sql);
  for (const SchemaObject& o : schema) {
    if (o.type != "table" || isVirtual(o)) continue;
    // The shadow tables are there already.
    if (h.integer("SELECT count(*) FROM main.sqlite_schema WHERE name = ?1", o.name) == 0) h.exec(o.sql);
  }
  // Indexes of the tables copied as they are come first: the copy takes
  // their entries as they stand.  So do the indexes kept cheaper beside
  // their rows than made after them, which would read the rows again.
  for (const SchemaObject& o : schema)
    if (o.type == "index" && !o.sql.empty() && (!IsRenumbered(o.table) || IsMadeBeside(o.name))) h.exec(o.sql);

  for (const std::string& table : h.texts("SELECT name FROM main.sqlite_schema WHERE type = 'table' AND "
                                          "rootpage > 0 AND name NOT LIKE 'sqlite%' ORDER BY name")) {
    if (IsRenumbered(table)) continue;
    h.exec("DELETE FROM main." + Quoted(table));
    if (IsLeftOut(table)) continue;
    h.exec("INSERT INTO main." + Quoted(table) + " SELECT * FROM src." + Quoted(table));
  }

  // The map: the live compounds by their new numbers.  The structures, by
  // far the largest table, go into the built file while the other tables
  // of the compounds are made in the part file beside them; these then
  // come over with the pages of their tables and indexes as they stand.
  const std::vector<int64_t> newOrder = order.get();
  std::future<void> others = std::async(std::launch::async, [&] { FillPart(part, file, settings, newOrder); });
  struct Join {
    std::future<void>& f;
    ~Join() {
      if (f.valid()) f.wait();
    }
  } join{others};
  h.exec("CREATE TEMP TABLE sort_map(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE)");
  h.insertNumbers("INSERT INTO temp.sort_map(old) VALUES (?1)", newOrder);
  // A tombstone's structure stays behind.
  h.exec("INSERT INTO main.structure(compound_id, molblock, pickle, fingerprint, extras, canonical_smiles, "
         "heavy_atoms, bonds, depiction) SELECT m.new, s.molblock, s.pickle, s.fingerprint, s.extras, "
         "s.canonical_smiles, s.heavy_atoms, s.bonds, s.depiction "
         "FROM temp.sort_map m CROSS JOIN src.structure s ON s.compound_id = m.old ORDER BY m.new");
  h.exec("INSERT INTO main.compound_name_fts(compound_name_fts, rowid, name_fold) "
         "SELECT 'delete', n.name_id, n.name_fold FROM src.compound_name n "
         "WHERE NOT EXISTS (SELECT 1 FROM temp.sort_map m WHERE m.old = n.compound_id)");
  h.exec("DROP TABLE temp.sort_map");
  others.get();
  for (const SchemaObject& o : schema)
    if (o.type == "index" && !o.sql.empty() && IsPartTable(o.table)) h.exec(o.sql);
  for (const char* table : PartTables)
    h.exec(std::string("INSERT INTO main.") + table + " SELECT * FROM part." + table);

  // Then the triggers.
  for (const SchemaObject& o : schema)
    if (o.type == "trigger" || o.type == "view") h.exec(o.sql);
  // The element counts were written before their triggers: one row in and
  // out again tells whatever keeps itself by them that they changed.
  h.exec("INSERT INTO main.compound_element(compound_id, z, count) VALUES (0, 0, 0)");
  h.exec("DELETE FROM main.compound_element WHERE compound_id = 0 AND z = 0");
}

// Sorts the compounds by way of a built file.  SQLite's quick check of the
// file runs beside the building; nothing is written to the file before it
// has found the file sound.
void SortCompoundsAside(Connection& c, const std::vector<int>& columns, std::vector<std::string>& findings,
                        bool& sound) {
  std::string file;
  {
    Statement s(c, "SELECT file FROM pragma_database_list WHERE name = 'main'");
    if (s.step()) file = s.text(0);
  }
  if (file.empty()) throw Error(SQLITE_CANTOPEN, "The database has no file to sort");
  RemoveCreationLeftovers(file);

  // Made here, so that nothing of the same name is taken over; they hold
  // what the database holds, passwords too, so only their owner may read
  // them.
  const auto make = [](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
      throw Error(SQLITE_CANTOPEN, "Cannot write the sorted file beside the database: " + path.string() + ": " +
                                       std::strerror(errno));
    ::close(fd);
  };
  AsideFile aside{TemporaryBeside(file)};
  make(aside.path);
  AsideFile part{TemporaryBeside(file)};
  make(part.path);
  BuiltSettings settings;
  settings.pageSize = c.queryInt("PRAGMA main.page_size");
  settings.autoVacuum = c.queryInt("PRAGMA main.auto_vacuum");
  settings.applicationId = c.queryInt("PRAGMA main.application_id");
  settings.userVersion = c.queryInt("PRAGMA main.user_version");

  // A file of this code's own: its SQL may write the shadow tables of the
  // full-text indexes, which are copied as they stand.
  auto builtFile = std::make_unique<Handle>(aside.path, SQLITE_OPEN_READWRITE, false);
  Handle& built = *builtFile;
  built.exec(settings.sql());
  built.run("ATTACH ?1 AS src", file, false);
  built.run("ATTACH ?1 AS part", part.path.string(), false);
  // The compounds and their element counts are looked up in the new order.
  built.exec("PRAGMA src.cache_size = -" + std::to_string(SourceCacheKib));

  int64_t seen = 0;
  {
    // No other connection commits while the built file is filled: it is
    // made from the file as it stands.
    Transaction hold(c);
    std::future<bool> check = std::async(std::launch::async, [&file, &findings] {
      Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
      return QuickCheck(own, findings);
    });
    std::future<std::vector<int64_t>> order =
        std::async(std::launch::async, [&file, &columns] { return NewOrder(file, columns); });
    try {
      built.exec("BEGIN");
      FillSorted(built, order, part.path, file, settings);
      built.exec("COMMIT");
    } catch (...) {
      // A damaged file is reported by the check, whatever failed here.
      if (order.valid()) order.wait();
      if (!check.get()) {
        sound = false;
        return;
      }
      throw;
    }
    if (!check.get()) {
      sound = false;
      return;
    }
    seen = built.integer("PRAGMA src.data_version");
    hold.commit();
  }

  // A connection of its own writes it over the database: the session's
  // connection then sees the file changed by another, as every other one
  // does, so that what is kept from the file by its change count (the
  // element counts, the structure screen) is read again.  As the session's
  // own connection, it syncs the log before its pages go into the file.
  Handle target(file, SQLITE_OPEN_READWRITE);
  target.exec("PRAGMA synchronous = NORMAL");
  sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", built.get(), "main");
  if (!backup) target.fail(sqlite3_errcode(target.get()), "The sorted file cannot be written over the database");
  // The first step takes the file's write lock; a commit of another
  // connection between the end of the hold and now would be overwritten.
  int rc = sqlite3_backup_step(backup, 1);
  if (rc == SQLITE_OK && built.integer("PRAGMA src.data_version") != seen) {
    sqlite3_backup_finish(backup);
    throw Error(SQLITE_BUSY, "The database was changed by another program during the sort; nothing was sorted");
  }
  if (rc == SQLITE_OK) rc = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) target.fail(rc, "The sorted file cannot be written over the database");
  if (finished != SQLITE_OK) target.fail(finished, "The sorted file cannot be written over the database");
  // Gone before the log is copied into the file: its pages are not written
  // to the disk meanwhile.
  builtFile.reset();
  aside.remove();
  part.remove();
  // The log, now about the size of the file, is copied into the file by the
  // caller, in the background.
}

}  // namespace

bool SortRecords(Connection& c, SortKind kind, const std::vector<int>& columns,
                 std::vector<std::string>& findings) {
  if (kind == SortKind::Compounds && CopiedColumnsMatch(c)) {
    bool sound = true;
    SortCompoundsAside(c, columns, findings, sound);
    return sound;
  }
  if (!QuickCheck(c, findings)) return false;
  const KindSql& sql = For(kind);
  // A temporary table is thrown away whole; its freed pages need no
  // overwriting.
  c.exec("PRAGMA temp.secure_delete = OFF");
  Transaction t(c);
  std::vector<Row> rows;
  {
    Statement s(c, sql.read);
    while (s.step()) {
      Row& r = rows.emplace_back();
      r.id = s.integer(0);
      for (const int col : columns) {
        if (s.isNull(col)) {
          AppendEmpty(r.key);
        } else if (kind == SortKind::Compounds && col == FormulaColumn) {
          AppendText(r.key, HillSortKey(s.text(col)));
        } else if (kind == SortKind::Compounds && col == HeavyAtomsColumn) {
          AppendNumber(r.key, SmilesHeavyAtoms(s.text(col)));
        } else {
          // Numbers stay numbers; texts compare byte by byte.
          const std::string text = s.text(col);
          char* end = nullptr;
          const long long n = std::strtoll(text.c_str(), &end, 10);
          if (!text.empty() && end && *end == '\0' && text.find_first_not_of("-0123456789") == std::string::npos)
            AppendNumber(r.key, n);
          else
            AppendText(r.key, text);
        }
      }
      r.key.shrink_to_fit();
    }
  }
  // Ties keep their order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });

  // By the new numbers, so that reading it in order gives the new order.
  c.exec("CREATE TEMP TABLE sort_map(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE)");
  {
    Statement ins(c, "INSERT INTO temp.sort_map(old, new) VALUES (?1, ?2)");
    int64_t n = 0;
    for (const Row& r : rows) {
      ins.bindInt(1, r.id).bindInt(2, ++n).run();
      ins.reset();
    }
  }
  if (kind == SortKind::Compounds) {
    c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.sort_map WHERE old = "
           "property.binary_value), 0) WHERE binary_kind = 4");
  } else if (kind == SortKind::References) {
    c.exec("UPDATE property SET binary_value = COALESCE((SELECT new FROM temp.sort_map WHERE old = "
           "property.binary_value), 0) WHERE binary_kind = 5");
    // The word index is keyed by the reference numbers.
    c.exec("CREATE TEMP TABLE sort_terms AS SELECT m.new AS id, f.terms AS terms FROM reference_terms_fts f "
           "JOIN temp.sort_map m ON m.old = f.rowid");
    c.exec("DELETE FROM reference_terms_fts");
  }
  c.exec(sql.dropDeleted);
  // Dependants follow by ON UPDATE CASCADE; the detour through negative
  // numbers keeps the numbers unique on the way.
  c.exec(sql.away);
  c.exec(sql.back);
  if (kind == SortKind::References) {
    c.exec("INSERT INTO reference_terms_fts(rowid, terms) SELECT id, terms FROM temp.sort_terms");
    c.exec("DROP TABLE temp.sort_terms");
  }
  c.exec("DROP TABLE temp.sort_map");
  t.commit();
  return true;
}

}  // namespace zt1::store
