/*
 * Lays out a database, fills its first rows, and decides on opening whether a file has exactly the
 * layout that its version number promises. The expected layout is not written down a second time:
 * the creation script and the upgrade statements are run in a memory database, and the schema text
 * SQLite keeps there is compared with the file's. A file of an earlier version is read through
 * temporary views until UpgradeSchema drops them and changes the tables. The same upgrade
 * statements serve new files, old files and the comparison, so a change made in one place reaches
 * all three. A separate check bounds the running numbers by what the file has room for.
 */
#include "engine/store/schema.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/engine_types.h"
#include "engine/store/fold.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// A row takes at least a 4-byte cell and its 2-byte pointer on a page.
constexpr int64_t SmallestRow = 6;

// One script for everything a database holds.  Record tables keep their
// running numbers as INTEGER PRIMARY KEY; deleted records stay as rows with
// deleted = 1 (tombstones) until a sort or a packed copy renumbers, so
// max(id) is the count of a kind.  Dependants follow a renumbering through
// ON UPDATE CASCADE.  Texts are UTF-8; *_fold columns hold the case-blind
// form that searches compare.
constexpr const char* SchemaScript = R"sql(
CREATE TABLE meta(
  key   TEXT PRIMARY KEY,
  value
) WITHOUT ROWID;

-- Level passwords: 2 Read, 3 Edit, 4 Master; no row = no password.
-- equal_to: the other levels with the same password (1 Read, 2 Edit, 4 Master).
CREATE TABLE password(
  level      INTEGER PRIMARY KEY CHECK (level BETWEEN 2 AND 4),
  salt       BLOB NOT NULL,
  iterations INTEGER NOT NULL,
  hash       BLOB NOT NULL,
  equal_to   INTEGER NOT NULL DEFAULT 0
);

-- Users by position 1 to 32; 1 to 3 are built in and log in with the level
-- passwords.  uid is never reused (meta next_user_key).
CREATE TABLE user_account(
  position    INTEGER PRIMARY KEY CHECK (position BETWEEN 1 AND 32),
  uid         INTEGER NOT NULL UNIQUE CHECK (uid > 0),
  name        TEXT NOT NULL,
  name_fold   TEXT NOT NULL UNIQUE,
  salt        BLOB,
  iterations  INTEGER,
  hash        BLOB,
  use_count   INTEGER NOT NULL DEFAULT 0,
  description TEXT NOT NULL DEFAULT '',
  deny_mask   INTEGER NOT NULL DEFAULT 0,
  reserved    BLOB
);

-- Property definitions by table position (0-based); id is NULL for free
-- records.  record is the 128-byte exchange layout.
CREATE TABLE definition(
  position INTEGER PRIMARY KEY CHECK (position BETWEEN 0 AND 999),
  id       INTEGER UNIQUE,
  record   BLOB NOT NULL CHECK (length(record) = 128)
);

CREATE TABLE ref_type(
  code      INTEGER PRIMARY KEY CHECK (code BETWEEN 0 AND 31),
  name      TEXT NOT NULL,
  name_fold TEXT NOT NULL UNIQUE
);

CREATE TABLE compound(
  id          INTEGER PRIMARY KEY,
  deleted     INTEGER NOT NULL DEFAULT 0,
  registry_no INTEGER,
  cas_no      INTEGER,
  formula     TEXT,
  mass_milli  INTEGER,
  mixture_of  INTEGER REFERENCES compound(id) ON UPDATE CASCADE ON DELETE SET NULL,
  created_at  TEXT,
  created_by  INTEGER,
  updated_at  TEXT,
  updated_by  INTEGER
);
CREATE UNIQUE INDEX compound_registry ON compound(registry_no) WHERE registry_no IS NOT NULL;
CREATE INDEX compound_cas ON compound(cas_no);
CREATE INDEX compound_mass ON compound(mass_milli);
CREATE INDEX compound_mixture ON compound(mixture_of) WHERE mixture_of IS NOT NULL;
CREATE INDEX compound_tombstone ON compound(id) WHERE deleted <> 0;
CREATE INDEX compound_created ON compound(created_at);
CREATE INDEX compound_creator ON compound(created_by);

-- position 0 is the first name, the others are synonyms in order.
CREATE TABLE compound_name(
  name_id     INTEGER PRIMARY KEY,
  compound_id INTEGER NOT NULL REFERENCES compound(id) ON UPDATE CASCADE ON DELETE CASCADE,
  position    INTEGER NOT NULL,
  name        TEXT NOT NULL,
  name_fold   TEXT NOT NULL,
  UNIQUE (compound_id, position)
);
CREATE INDEX compound_name_fold ON compound_name(name_fold);
CREATE VIRTUAL TABLE compound_name_fts USING fts5(
  name_fold, content='compound_name', content_rowid='name_id',
  tokenize='trigram case_sensitive 1');
CREATE TRIGGER compound_name_ai AFTER INSERT ON compound_name BEGIN
  INSERT INTO compound_name_fts(rowid, name_fold) VALUES (new.name_id, new.name_fold);
END;
CREATE TRIGGER compound_name_ad AFTER DELETE ON compound_name BEGIN
  INSERT INTO compound_name_fts(compound_name_fts, rowid, name_fold)
    VALUES ('delete', old.name_id, old.name_fold);
END;
CREATE TRIGGER compound_name_au AFTER UPDATE OF name_id, name_fold ON compound_name BEGIN
  INSERT INTO compound_name_fts(compound_name_fts, rowid, name_fold)
    VALUES ('delete', old.name_id, old.name_fold);
  INSERT INTO compound_name_fts(rowid, name_fold) VALUES (new.name_id, new.name_fold);
END;

CREATE TABLE compound_element(
  compound_id INTEGER NOT NULL REFERENCES compound(id) ON UPDATE CASCADE ON DELETE CASCADE,
  z           INTEGER NOT NULL,
  count       INTEGER NOT NULL,
  PRIMARY KEY (compound_id, z)
) WITHOUT ROWID;
CREATE INDEX compound_element_z ON compound_element(z, count);
-- The counts above in a compact form that the formula search reads at once
-- after an open (one row, part 1); any change of them removes it in the
-- same transaction, so a row that is there is always the counts' own.
CREATE TABLE formula_counts(
  part INTEGER PRIMARY KEY,
  data BLOB NOT NULL
);
CREATE TRIGGER formula_counts_ai AFTER INSERT ON compound_element BEGIN
  DELETE FROM formula_counts;
END;
CREATE TRIGGER formula_counts_ad AFTER DELETE ON compound_element BEGIN
  DELETE FROM formula_counts;
END;
CREATE TRIGGER formula_counts_au AFTER UPDATE ON compound_element BEGIN
  DELETE FROM formula_counts;
END;

CREATE TABLE structure(
  compound_id      INTEGER PRIMARY KEY
                   REFERENCES compound(id) ON UPDATE CASCADE ON DELETE CASCADE,
  molblock         TEXT NOT NULL,
  pickle           BLOB,
  fingerprint      BLOB,
  extras           TEXT,
  canonical_smiles TEXT,
  heavy_atoms      INTEGER,
  bonds            INTEGER,
  depiction        TEXT
);
CREATE INDEX structure_smiles ON structure(canonical_smiles);

CREATE TABLE reference(
  id           INTEGER PRIMARY KEY,
  deleted      INTEGER NOT NULL DEFAULT 0,
  registry_no  INTEGER,
  cas_an       TEXT,
  doc_type     INTEGER NOT NULL DEFAULT 0 REFERENCES ref_type(code),
  year         INTEGER,
  volume       TEXT,
  pages        TEXT,
  first_page   TEXT,
  source       TEXT,
  source_index TEXT,
  created_at   TEXT,
  created_by   INTEGER,
  updated_at   TEXT,
  updated_by   INTEGER
);
CREATE UNIQUE INDEX reference_registry ON reference(registry_no) WHERE registry_no IS NOT NULL;
CREATE INDEX reference_year ON reference(year, doc_type);
CREATE INDEX reference_doc_type ON reference(doc_type);
CREATE INDEX reference_source ON reference(source_index);
CREATE INDEX reference_cas_an ON reference(cas_an);
CREATE INDEX reference_tombstone ON reference(id) WHERE deleted <> 0;
CREATE INDEX reference_created ON reference(created_at);
CREATE INDEX reference_creator ON reference(created_by);

-- role 0 author, 5 editor.
CREATE TABLE reference_person(
  person_id    INTEGER PRIMARY KEY,
  reference_id INTEGER NOT NULL REFERENCES reference(id) ON UPDATE CASCADE ON DELETE CASCADE,
  role         INTEGER NOT NULL,
  position     INTEGER NOT NULL,
  name         TEXT NOT NULL,
  index_form   TEXT NOT NULL,
  UNIQUE (reference_id, role, position)
);
CREATE INDEX reference_person_index ON reference_person(role, index_form, reference_id);

CREATE TABLE reference_keyword(
  keyword_id   INTEGER PRIMARY KEY,
  reference_id INTEGER NOT NULL REFERENCES reference(id) ON UPDATE CASCADE ON DELETE CASCADE,
  position     INTEGER NOT NULL,
  keyword      TEXT NOT NULL,
  index_form   TEXT NOT NULL,
  UNIQUE (reference_id, position)
);
CREATE INDEX reference_keyword_index ON reference_keyword(index_form, reference_id);

-- Every text field of a reference, by word; rowid = reference number,
-- kept by the engine with each reference it writes.
CREATE VIRTUAL TABLE reference_terms_fts USING fts5(
  terms, tokenize='unicode61 remove_diacritics 0', prefix='2 3');

CREATE TABLE property(
  id           INTEGER PRIMARY KEY,
  deleted      INTEGER NOT NULL DEFAULT 0,
  compound_id  INTEGER REFERENCES compound(id) ON UPDATE CASCADE ON DELETE SET NULL,
  reference_id INTEGER REFERENCES reference(id) ON UPDATE CASCADE ON DELETE SET NULL,
  group_id     INTEGER,
  binary_kind  INTEGER NOT NULL DEFAULT 0,
  binary_value INTEGER NOT NULL DEFAULT 0,
  binary_data  BLOB,
  created_at   TEXT,
  created_by   INTEGER,
  updated_at   TEXT,
  updated_by   INTEGER
);
CREATE INDEX property_compound ON property(compound_id, id);
CREATE INDEX property_reference ON property(reference_id);
CREATE INDEX property_group ON property(group_id);
CREATE INDEX property_link ON property(binary_kind, binary_value) WHERE binary_kind IN (4, 5);
CREATE INDEX property_tombstone ON property(id) WHERE deleted <> 0;
CREATE INDEX property_created ON property(created_at);
CREATE INDEX property_creator ON property(created_by);

-- Entries in received order; numbers and dates of single values and ranges.
CREATE TABLE property_entry(
  entry_id      INTEGER PRIMARY KEY,
  property_id   INTEGER NOT NULL REFERENCES property(id) ON UPDATE CASCADE ON DELETE CASCADE,
  position      INTEGER NOT NULL,
  definition_id INTEGER NOT NULL,
  value         TEXT NOT NULL,
  value_fold    TEXT NOT NULL,
  num_low       REAL,
  num_high      REAL,
  date_low      INTEGER,
  date_high     INTEGER,
  UNIQUE (property_id, position)
);
-- Values, dates and entries of a definition, with what the searches read of
-- them, so that they never touch the table.
CREATE INDEX property_entry_num ON property_entry(definition_id, num_low, num_high, property_id);
CREATE INDEX property_entry_date ON property_entry(definition_id, date_low, date_high, property_id);
-- The widest stored range of a definition, which bounds the value searches.
CREATE INDEX property_entry_width ON property_entry(definition_id, num_high - num_low);
CREATE VIRTUAL TABLE property_text_fts USING fts5(
  value_fold, content='property_entry', content_rowid='entry_id',
  tokenize='trigram case_sensitive 1');
CREATE TRIGGER property_entry_ai AFTER INSERT ON property_entry BEGIN
  INSERT INTO property_text_fts(rowid, value_fold) VALUES (new.entry_id, new.value_fold);
END;
CREATE TRIGGER property_entry_ad AFTER DELETE ON property_entry BEGIN
  INSERT INTO property_text_fts(property_text_fts, rowid, value_fold)
    VALUES ('delete', old.entry_id, old.value_fold);
END;
CREATE TRIGGER property_entry_au AFTER UPDATE OF entry_id, value_fold ON property_entry BEGIN
  INSERT INTO property_text_fts(property_text_fts, rowid, value_fold)
    VALUES ('delete', old.entry_id, old.value_fold);
  INSERT INTO property_text_fts(rowid, value_fold) VALUES (new.entry_id, new.value_fold);
END;

-- The numbers of a value list entry, one row per number or range.
CREATE TABLE property_number(
  entry_id      INTEGER NOT NULL
                REFERENCES property_entry(entry_id) ON UPDATE CASCADE ON DELETE CASCADE,
  position      INTEGER NOT NULL,
  definition_id INTEGER NOT NULL,
  num_low       REAL NOT NULL,
  num_high      REAL NOT NULL,
  PRIMARY KEY (entry_id, position)
) WITHOUT ROWID;
CREATE INDEX property_number_value ON property_number(definition_id, num_low, num_high);
CREATE INDEX property_number_width ON property_number(definition_id, num_high - num_low);
)sql";

// What each version after the first changed: the statement that brings a
// file of the version before up to it, and how a file of that version
// reads meanwhile (a temporary view, found before the file's table of that
// name).  A new file is made by the same statements, so that its schema
// text is an upgraded file's to the byte and one comparison knows both.
struct SchemaUpgrade {
  // Kept without a closing semicolon: ScriptOf adds it when it joins the statements, while
  // UpgradeSchema runs each one alone.
  const char* change;
  const char* dropView;
  // The view names main.definition in full. Without the schema name it would refer to itself,
  // since temporary objects are found first.
  const char* readAs;
};
// The change that leads to version v stands at [v - 2], as version 1 is the script itself: version
// 2 is entry 0. New entries go at the end, because their position is their version.
constexpr SchemaUpgrade SchemaUpgrades[] = {
    // 2: the SD data field a definition was made from, whole: definition
    // names hold 20 bytes, and an export names the field as it came.
    {"ALTER TABLE definition ADD COLUMN source_name TEXT", "DROP VIEW IF EXISTS temp.definition",
     "CREATE TEMP VIEW definition AS "
     "SELECT position, id, record, NULL AS source_name FROM main.definition"},
};
// Raising SchemaVersion without adding its entry, or the reverse, stops the build here instead of
// reading past the array.
static_assert(std::size(SchemaUpgrades) == SchemaVersion - 1);

// One property definition of a new database. dataType is the id of a type entry in the same list,
// and parentId the id of the group: {0, 1101, 25, 1100, 1} is field 1101 of type 25, VALUELIST,
// first in group 1100. The type entries name themselves as their dataType.
struct SeedDefinition {
  uint8_t flags;
  int16_t id, dataType, parentId, sortOrder;
  const char* name;
  // A degree sign before C or F is written as two adjoining literals, because a hex escape takes
  // every hex digit that follows and would swallow the letter.
  const char* description;
};

constexpr uint8_t HiddenType = DefinitionIsType | DefinitionHidden;

// Texts are Latin-1 bytes, as the record crosses the boundary.
constexpr std::array<SeedDefinition, 25> SeedDefinitions{{
    {HiddenType, 1, 1, 0, 0, "CONTAINER", "Group of fields"},
    {HiddenType, 2, 2, 0, 0, "TEXT", "Text up to 2000 characters"},
    {HiddenType, 3, 3, 0, 0, "VALUE", "Number or range, optional unit"},
    {HiddenType, 4, 4, 0, 0, "TEXTVALUE", "Text; a leading number is a value"},
    {HiddenType, 5, 5, 0, 0, "RANGE", "Range a-b or a number"},
    {HiddenType, 6, 6, 0, 0, "PICTURE", "Picture"},
    {HiddenType, 7, 7, 0, 0, "COMPLINK", "Link to a compound"},
    {HiddenType, 8, 8, 0, 0, "REFLINK", "Link to a reference"},
    {HiddenType, 9, 9, 0, 0, "DATE", "Date yyyy/mm/dd hh:mm"},
    {HiddenType, 10, 10, 0, 0, "STRUCTURE", "Structure drawing"},
    {HiddenType, 11, 11, 0, 0, "GRAPH", "Graph"},
    {HiddenType, 24, 24, 0, 0, "LONGTEXT", "Text up to 20000 characters"},
    {HiddenType, 25, 25, 0, 0, "VALUELIST", "Numbers or ranges separated by blanks"},
    {HiddenType, 40, 40, 0, 0, "TEMPERATURE", "Temperature in \xB0" "C, K or \xB0" "F"},
    {HiddenType, 41, 41, 0, 0, "PRESSURE", "Pressure in bar, Pa, Torr, atm, ..."},
    {HiddenType, 42, 42, 0, 0, "UNITVALUE", "Number or range with a unit"},
    {0, 14, 2, 0, 0, "COLOR", "Colour"},
    {0, 22, 24, 0, 0, "COMMENT", "Comment"},
    {DefinitionHidden, 16, 24, 0, 0, "UPDATE", "Update information"},
    {0, 1100, 1, 0, 0, "NMR", "NMR spectrum"},
    {0, 1101, 25, 1100, 1, "NMR.shift", "Chemical shifts"},
    {0, 1102, 2, 1100, 2, "NMR.solvent", "Solvent"},
    {0, 1103, 2, 1100, 3, "NMR.standard", "Standard"},
    {0, 1104, 42, 1100, 4, "NMR.frequency", "Spectrometer frequency"},
    {0, 1105, 2, 1100, 5, "NMR.nucleus", "Observed nucleus"},
}};

// Low byte first, whatever the byte order of the machine: 1100 is 0x044C and is stored as 4C 04. A
// negative value keeps its two's complement bytes.
void PutInt16(std::string& r, size_t at, int16_t v) {
  r[at] = static_cast<char>(v & 0xFF);
  r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Fills exactly width bytes: a shorter text is followed by blanks, a longer one is cut without
// notice, and no terminating NUL is written.
void PutPadded(std::string& r, size_t at, size_t width, std::string_view text) {
  for (size_t i = 0; i < width; ++i) r[at + i] = i < text.size() ? text[i] : ' ';
}

// Builds the 128 bytes that the definition table's CHECK demands. The numbers lie at 8, 10, 12 and
// 16, the name at 18 to 37, the description at 38 to 77 and the folded name at 108 to 127; bytes
// not written here stay zero. The offsets are part of stored data, so moving one would make
// existing records unreadable.
std::string Record(uint8_t flags, int16_t id, int16_t dataType, int16_t parentId,
                   int16_t sortOrder, std::string_view name, std::string_view description) {
  std::string r(128, '\0');
  r[0] = static_cast<char>(flags);
  PutInt16(r, 8, id);
  PutInt16(r, 10, dataType);
  PutInt16(r, 12, parentId);
  PutInt16(r, 16, sortOrder);
  PutPadded(r, 18, 20, name);
  PutPadded(r, 38, 40, description);
  // The folded name is derived from the same name here, so that the two cannot differ in a record
  // built by this function.
  PutPadded(r, 108, 20, FoldUpperLatin1(name));
  return r;
}

struct SeedType {
  int code;
  const char* name;
};

// Code 0 has to be present: reference.doc_type defaults to 0 and refers to this table, so a
// reference without a type of its own points at "journal".
constexpr std::array<SeedType, 9> SeedTypes{{
    {0, "journal"}, {1, "book"}, {2, "book chapter"}, {3, "patent"}, {4, "thesis"},
    {5, "report"}, {6, "conference"}, {7, "internal"}, {8, "other"},
}};

struct SeedUser {
  int position;
  const char* name;
  const char* description;
};

// The position is also used as the user's uid when the rows are inserted, so these keys are fixed
// for every new database.
constexpr std::array<SeedUser, BuiltInUsers> SeedUsers{{
    {1, "masteruser", "Master password"},
    {2, "edituser", "Edit password"},
    {3, "viewer", "Read password"},
}};

// The schema objects the script makes, as SQLite keeps them.
std::vector<SchemaObject> SchemaMadeBy(const std::string& script) {
  std::vector<SchemaObject> list;
  sqlite3* db = nullptr;
  // A private memory database gives the text exactly as this SQLite library stores it, including
  // the tables that fts5 makes for itself and the table text that an ALTER rewrites.
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it must be closed then too;
    // closing a null handle does nothing.
    sqlite3_close(db);
    throw Error(SQLITE_CANTOPEN, "The schema cannot be prepared");
  }
  char* error = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // Copied before the message is freed, because the exception is built after that.
    const std::string why = error ? error : "unknown";
    sqlite3_free(error);
    sqlite3_close(db);
    throw Error(SQLITE_ERROR, "The schema cannot be prepared: " + why);
  }
  sqlite3_stmt* st = nullptr;
  // Must select and order as the query in CheckFile does, since the two lists are compared side by
  // side. The indexes SQLite makes for UNIQUE and PRIMARY KEY have no sql, hence the coalesce to
  // an empty text.
  sqlite3_prepare_v2(db,
                     "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
                     "ORDER BY type, name",
                     -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    auto column = [&](int i) {
      const unsigned char* t = sqlite3_column_text(st, i);
      return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    list.push_back({column(0), column(1), column(2), column(3)});
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return list;
}

// The script of a version: the first layout and the changes up to it.
std::string ScriptOf(int64_t version) {
  // Version 1 gives the bare script, as the loop does not run; version 2 adds the statement at
  // [0].
  std::string script = SchemaScript;
  for (int64_t v = 2; v <= version; ++v) script += std::string(SchemaUpgrades[v - 2].change) + ";\n";
  return script;
}

// The schema of every version, 1 to SchemaVersion, at [version - 1].
const std::vector<std::vector<SchemaObject>>& SchemaOfVersions() {
  // Built at the first call and kept for the life of the process, so later checks cost no further
  // memory databases. An exception while building leaves it unset, and the next call tries again.
  static const std::vector<std::vector<SchemaObject>> versions = [] {
    std::vector<std::vector<SchemaObject>> all;
    for (int64_t v = 1; v <= SchemaVersion; ++v) all.push_back(SchemaMadeBy(ScriptOf(v)));
    return all;
  }();
  return versions;
}

}  // namespace

const std::vector<SchemaObject>& ExpectedSchema() { return SchemaOfVersions().back(); }

// The statement that makes a named object, taken from the current version's schema. Names are
// unique across tables, indexes and triggers, so the type is not asked for. An automatic index has
// no statement and ends in the exception, like an unknown name.
const std::string& SchemaObjectSql(const std::string& name) {
  for (const SchemaObject& o : ExpectedSchema())
    if (o.name == name && !o.sql.empty()) return o.sql;
  throw Error(SQLITE_ERROR, "No schema object " + name);
}

// The indexes a file may lack and still be accepted by CheckFile. A name added here loosens that
// check for files of every version; an index that is present must still match its text exactly.
const std::vector<std::string>& DeferrableIndexes() {
  static const std::vector<std::string> names{
      "compound_mass",        "compound_name_fold",   StructureIndex,
      "property_entry_num",   "property_entry_width",
  };
  return names;
}

namespace {
bool IsDeferrable(const SchemaObject& o) {
  const std::vector<std::string>& names = DeferrableIndexes();
  return o.type == "index" && std::find(names.begin(), names.end(), o.name) != names.end();
}
}  // namespace

// Tells whether the file can be used, and prepares the connection when it can: after Ours, a file
// of an earlier version already has the views that let it be read as a current one. With the other
// results the connection is left without them.
FileKind CheckFile(Connection& c) {
  int64_t app = 0, version = 0;
  try {
    // The first reads of the file, so something that is no database shows itself here. Only that
    // error becomes an answer; others, such as a lock, go on to the caller.
    app = c.queryInt("PRAGMA application_id");
    version = c.queryInt("PRAGMA user_version");
  } catch (const Error& e) {
    if (e.notADatabase()) return FileKind::NotOurs;
    throw;
  }
  if (app != ApplicationId || version < 1) return FileKind::NotOurs;
  // Has to come before the lookup below, which uses the version as an index into the list of known
  // schemas.
  if (version > SchemaVersion) return FileKind::Newer;
  const std::vector<SchemaObject>& expected = SchemaOfVersions()[static_cast<size_t>(version - 1)];
  Statement s(c,
              "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
              "ORDER BY type, name");
  // Both in the same order; a deferrable index that the file lacks is
  // passed over (an import killed before it made it again).
  size_t n = 0;
  // Walks both lists in step. If the file lacks compound_mass, its next row is compound_mixture
  // while the expected entry is still compound_mass: the inner loop steps over that one entry, and
  // the row is then compared with the expected compound_mixture. An entry that is not deferrable
  // is never stepped over, so its absence shows as a mismatch.
  while (s.step()) {
    while (n < expected.size() && IsDeferrable(expected[n]) &&
           (s.text(0) != expected[n].type || s.text(1) != expected[n].name))
      ++n;
    // The file has an object beyond the expected ones.
    if (n == expected.size()) return FileKind::Altered;
    const SchemaObject& e = expected[n++];
    if (s.text(0) != e.type || s.text(1) != e.name || s.text(2) != e.table || s.text(3) != e.sql)
      return FileKind::Altered;
  }
  while (n < expected.size() && IsDeferrable(expected[n])) ++n;
  // Expected objects remain that the file does not have, and they are not deferrable.
  if (n != expected.size()) return FileKind::Altered;
  // Reached only after every object matched its expected text; the order matters, as this must not
  // happen for an altered schema.
  c.trustSchema();
  if (version < SchemaVersion) {
    // The views are the connection's own; a read-only connection makes
    // them too.
    const bool queryOnly = c.queryInt("PRAGMA query_only") != 0;
    // SQLite refuses CREATE under query_only, even for a temporary view, so it is lifted for these
    // statements and then set again. A connection that did not have it is left as it was.
    if (queryOnly) c.exec("PRAGMA query_only = OFF");
    // Starts after the file's own version: a version 1 file gets the view of version 2, at [0].
    for (int64_t v = version + 1; v <= SchemaVersion; ++v) c.exec(SchemaUpgrades[v - 2].readAs);
    if (queryOnly) c.exec("PRAGMA query_only = ON");
  }
  return FileKind::Ours;
}

// Looks for running numbers that this program could not have given, and returns the sentence to
// show, or nothing when all three kinds pass. It reads only the lowest and highest id of each
// table, so the cost does not grow with the records.
std::optional<std::string> NumberingProblem(Connection& c) {
  // The page count is only what the file claims; the disk space measured below can lower this
  // limit but never raise it.
  int64_t allowed = HighestNumberAllowed(c);
  std::string file;
  {
    // The first row is the main database, with its path in the third column; the path is empty for
    // a memory database, and the disk test is then left out.
    Statement s(c, "PRAGMA database_list");
    if (s.step()) file = s.text(2);
  }
  struct stat main {}, log {};
  // A file with a size but no blocks comes from a file system that does not report them, and is
  // not judged by them. An empty file passes this test, since its pages may still be in the log.
  if (!file.empty() && ::stat(file.c_str(), &main) == 0 && (main.st_blocks > 0 || main.st_size == 0)) {
    const int64_t blocks = main.st_blocks + (::stat((file + "-wal").c_str(), &log) == 0 ? log.st_blocks : 0);
    // st_blocks counts units of 512 bytes, whatever the page size: 8 blocks are 4096 bytes and
    // hold at most 682 rows of 6 bytes. Space that a sparse file merely claims is thereby not
    // counted.
    allowed = std::min(allowed, blocks * 512 / SmallestRow);
  }
  static constexpr struct {
    // The lowest and highest id are separate subqueries because SQLite takes min or max straight
    // from the end of the table only when it stands alone; together they would scan it. An empty
    // table gives 1 and 0, which pass both tests.
    const char* sql;
    const char* noun;
    const char* plural;
  } Kinds[] = {
      {"SELECT coalesce((SELECT min(id) FROM compound), 1), coalesce((SELECT max(id) FROM compound), 0)",
       "compound", "compounds"},
      {"SELECT coalesce((SELECT min(id) FROM property), 1), coalesce((SELECT max(id) FROM property), 0)",
       "property", "properties"},
      {"SELECT coalesce((SELECT min(id) FROM reference), 1), coalesce((SELECT max(id) FROM reference), 0)",
       "reference", "references"},
  };
  for (const auto& k : Kinds) {
    Statement s(c, k.sql);
    try {
      if (!s.step()) continue;
    } catch (const Error& e) {
      // A damaged page is told by the reads that meet it, as elsewhere.
      if (e.damaged()) continue;
      throw;
    }
    const int64_t lowest = s.integer(0), highest = s.integer(1);
    const std::string start = std::string("Its ") + k.noun + " numbers are not this program's: ";
    if (lowest < 1) return start + "they start at 1, not at " + std::to_string(lowest) + ".";
    if (highest > allowed)
      return start + "the highest is " + std::to_string(highest) + ", but the file cannot hold that many " +
             k.plural + ".";
  }
  return std::nullopt;
}

// The highest running number the file has room for, from its page count and the smallest possible
// row. Pages of 4096 bytes hold 682 rows, so 100 pages allow 68200. The limit rises as the file
// grows, so a kept value can be too low but is a valid bound for the size at which it was read.
int64_t HighestNumberAllowed(Connection& c) {
  const int64_t pageSize = c.queryInt("PRAGMA page_size");
  // The division comes first because a row does not share the leftover bytes of two pages. The cap
  // is one below the largest int32_t, so the number after the highest still fits that type.
  return std::min<int64_t>(std::numeric_limits<int32_t>::max() - 1,
                           c.queryInt("PRAGMA page_count") * (pageSize / SmallestRow));
}

std::string NoMoreNumbers(const char* noun) { return std::string("The database has no more ") + noun + " numbers"; }

// Takes the limit afresh, since the file may have grown since the last reading, and throws only
// when the number passes the new limit too.
void NumberBound::reread(int64_t number, const char* noun) {
  highest_ = HighestNumberAllowed(c_);
  if (number > highest_) throw std::runtime_error(NoMoreNumbers(noun));
}

// Brings the file to the current version and removes this connection's reading views. Either may
// be needed alone: when another connection has upgraded the file, the views here would still hide
// the new column behind NULL.
void UpgradeSchema(Connection& c) {
  if (c.queryInt("PRAGMA main.user_version") >= SchemaVersion &&
      c.queryInt("SELECT count(*) FROM sqlite_temp_schema WHERE type = 'view'") == 0)
    return;
  Transaction t(c);
  // Read again under the write lock: another program may have upgraded it
  // since the open.
  const int64_t version = c.queryInt("PRAGMA main.user_version");
  // Every view is dropped, even for versions the file already has. The drop must precede the
  // change, because the name definition would otherwise mean the temporary view, to which no
  // column can be added.
  for (int64_t v = 2; v <= SchemaVersion; ++v) {
    c.exec(SchemaUpgrades[v - 2].dropView);
    if (v > version) c.exec(SchemaUpgrades[v - 2].change);
  }
  if (version < SchemaVersion) {
    // A constant of ours, not outside text.
    const std::string stamp = "PRAGMA main.user_version = " + std::to_string(SchemaVersion);
    // The version is stored in the file's header and is part of the transaction, so the new number
    // and the changed tables take effect together or not at all.
    c.exec(stamp.c_str());
  }
  t.commit();
}

// Expects an empty database, as the script has no IF NOT EXISTS, and opens no transaction itself.
// The stamps come last, so a script that fails leaves no file marked as finished.
void CreateSchema(Connection& c) {
  c.exec(ScriptOf(SchemaVersion).c_str());
  c.trustSchema();
  // Constants of ours, not outside text.
  const std::string stamp = "PRAGMA application_id = " + std::to_string(ApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(SchemaVersion);
  c.exec(stamp.c_str());
}

// The 128-byte record for a table position in a new database. Positions beyond the seed list give
// a free record named "[New]", and a negative position does too.
std::string SeedDefinitionRecord(int position) {
  if (position >= 0 && position < static_cast<int>(SeedDefinitions.size())) {
    const SeedDefinition& d = SeedDefinitions[static_cast<size_t>(position)];
    return Record(d.flags, d.id, d.dataType, d.parentId, d.sortOrder, d.name, d.description);
  }
  return Record(0, FreeDefinitionId, 0, 0, 0, "[New]", "");
}

// Fills the tables that CreateSchema made. It is meant for a new database only: a second run would
// fail on the primary keys.
void SeedTables(Connection& c) {
  {
    Statement s(c, "INSERT INTO ref_type(code, name, name_fold) VALUES (?1, ?2, ?3)");
    for (const SeedType& t : SeedTypes) {
      s.bindInt(1, t.code).bindText(2, t.name).bindText(3, FoldUtf8(t.name));
      s.run();
      // The statement is compiled once and run for each row, and SQLite needs the reset before it
      // takes new bindings.
      s.reset();
    }
  }
  {
    Statement s(c,
                "INSERT INTO user_account(position, uid, name, name_fold, description) "
                "VALUES (?1, ?1, ?2, ?3, ?4)");
    // Parameter 1 fills both position and uid.
    for (const SeedUser& u : SeedUsers) {
      s.bindInt(1, u.position).bindText(2, u.name).bindText(3, FoldUtf8(u.name));
      s.bindText(4, u.description);
      s.run();
      s.reset();
    }
  }
  {
    Statement s(c, "INSERT INTO definition(position, id, record) VALUES (?1, ?2, ?3)");
    // Every position gets a row, free ones included, so that a later definition can take the place
    // of an existing row.
    for (int p = 0; p < DefinitionRecords; ++p) {
      s.bindInt(1, p);
      // The id column of a free record is NULL, although its record holds FreeDefinitionId: the
      // column is UNIQUE, which admits many NULLs but no repeated number.
      if (p < static_cast<int>(SeedDefinitions.size()))
        s.bindInt(2, SeedDefinitions[static_cast<size_t>(p)].id);
      else
        s.bindNull(2);
      s.bindBlob(3, SeedDefinitionRecord(p));
      s.run();
      s.reset();
    }
  }
  Statement s(c, "INSERT INTO meta(key, value) VALUES ('next_user_key', ?1)");
  // The built-in users hold the keys 1 to BuiltInUsers, so the next user gets the one after them.
  s.bindInt(1, BuiltInUsers + 1).run();
}

}  // namespace zt1::store
