/*
 * Reads single records from the SQLite database into plain row structs, finds records by label,
 * and runs the joins that lead from one kind of record to another. A row reader empties its
 * output, fetches the main row, stops at a missing or deleted record, and only then reads the
 * ordered child rows. Statements are prepared per call; what stays on the connection between calls
 * is the temporary table zt_source, which Extract fills and empties. Exceptions pass to the
 * caller, except from ReadStructure, which turns them into a reason.
 */
#include "engine/store/records.h"

#include <QDateTime>

#include <algorithm>
#include <limits>
#include <set>

#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// A value outside the 32-bit range becomes 0, which the look-ups also use for "none", instead of
// wrapping: 2147483648 gives 0.
int32_t Int32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return 0;
  return static_cast<int32_t>(v);
}

// Meant for queries on min(id): these give one row even when nothing matches, with NULL in it, so
// the NULL test and not step() tells that there is no record.
int32_t FirstId(Statement& s) {
  const int32_t id = s.step() && !s.isNull(0) ? Int32(s.integer(0)) : 0;
  s.reset();
  return id;
}

// The user position a record's key stands for ("client"); the key itself
// when the user has gone.
constexpr const char* ClientOfKey =
    "COALESCE((SELECT position FROM user_account WHERE uid = ?1), ?1)";

int32_t ClientOf(Connection& c, int64_t key) {
  if (key <= 0) return 0;
  const std::string sql = std::string("SELECT ") + ClientOfKey;
  Statement s(c, sql.c_str());
  s.bindInt(1, key);
  return s.step() ? Int32(s.integer(0)) : 0;
}

// The two forms of one extraction. Both give a single id column and admit only live records, so
// Extract reads them alike. ExtractionQueries must keep the order of the Extraction values, which
// index it.
struct ExtractionSql {
  const char* some;   // joined to temp.zt_source
  const char* all;
};

// The source ids sit in temp.zt_source; every join goes through the
// compound and reference columns' indexes.  CROSS JOIN keeps the joins in
// the order written, from the source ids out: without statistics on the
// temporary table the planner would rather scan every property.
constexpr ExtractionSql ExtractionQueries[] = {
    {"SELECT p.compound_id FROM temp.zt_source s CROSS JOIN property p ON p.id = s.id "
     "CROSS JOIN compound c ON c.id = p.compound_id WHERE p.deleted = 0 AND c.deleted = 0",
     "SELECT p.compound_id FROM property p JOIN compound c ON c.id = p.compound_id "
     "WHERE p.deleted = 0 AND c.deleted = 0"},
    {"SELECT p.compound_id FROM temp.zt_source s CROSS JOIN reference r ON r.id = s.id "
     "CROSS JOIN property p ON p.reference_id = r.id "
     "CROSS JOIN compound c ON c.id = p.compound_id "
     "WHERE r.deleted = 0 AND p.deleted = 0 AND c.deleted = 0",
     "SELECT p.compound_id FROM property p JOIN reference r ON r.id = p.reference_id "
     "JOIN compound c ON c.id = p.compound_id "
     "WHERE r.deleted = 0 AND p.deleted = 0 AND c.deleted = 0"},
    {"SELECT p.id FROM temp.zt_source s CROSS JOIN compound c ON c.id = s.id "
     "CROSS JOIN property p ON p.compound_id = c.id WHERE c.deleted = 0 AND p.deleted = 0",
     "SELECT p.id FROM property p JOIN compound c ON c.id = p.compound_id "
     "WHERE c.deleted = 0 AND p.deleted = 0"},
    {"SELECT p.id FROM temp.zt_source s CROSS JOIN reference r ON r.id = s.id "
     "CROSS JOIN property p ON p.reference_id = r.id WHERE r.deleted = 0 AND p.deleted = 0",
     "SELECT p.id FROM property p JOIN reference r ON r.id = p.reference_id "
     "WHERE r.deleted = 0 AND p.deleted = 0"},
    {"SELECT p.reference_id FROM temp.zt_source s CROSS JOIN compound c ON c.id = s.id "
     "CROSS JOIN property p ON p.compound_id = c.id "
     "CROSS JOIN reference r ON r.id = p.reference_id "
     "WHERE c.deleted = 0 AND p.deleted = 0 AND r.deleted = 0",
     "SELECT p.reference_id FROM property p JOIN compound c ON c.id = p.compound_id "
     "JOIN reference r ON r.id = p.reference_id "
     "WHERE c.deleted = 0 AND p.deleted = 0 AND r.deleted = 0"},
    {"SELECT p.reference_id FROM temp.zt_source s CROSS JOIN property p ON p.id = s.id "
     "CROSS JOIN reference r ON r.id = p.reference_id WHERE p.deleted = 0 AND r.deleted = 0",
     "SELECT p.reference_id FROM property p JOIN reference r ON r.id = p.reference_id "
     "WHERE p.deleted = 0 AND r.deleted = 0"},
};

}  // namespace

// The left join lets one query tell the refusals apart: no row means no such compound, a set flag
// a deleted one, and a NULL MOL block a missing structure. On success `reason` is left as it was.
bool ReadStructure(Database& db, int32_t compoundId, std::string& molblock, std::string& extras,
                   std::string& reason, std::string* depiction) {
  molblock.clear();
  extras.clear();
  if (depiction) depiction->clear();
  try {
    Statement s(db.connection(),
                "SELECT c.deleted, s.molblock, s.extras, s.depiction FROM compound c "
                "LEFT JOIN structure s ON s.compound_id = c.id WHERE c.id = ?1");
    s.bindInt(1, compoundId);
    if (!s.step()) {
      reason = "No compound #" + std::to_string(compoundId);
      return false;
    }
    if (s.integer(0) != 0) {
      reason = "Compound #" + std::to_string(compoundId) + " is deleted";
      return false;
    }
    if (s.isNull(1)) {
      reason = "Compound #" + std::to_string(compoundId) + " has no structure";
      return false;
    }
    molblock = s.text(1);
    extras = s.text(2);
    if (depiction && !s.isNull(3)) *depiction = s.text(3);
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "The structure cannot be read";
  }
  // Reached only after an exception, which may have come with some texts already filled; clearing
  // again keeps half a structure from the caller.
  molblock.clear();
  extras.clear();
  if (depiction) depiction->clear();
  return false;
}

// Fixed-width fields from year down to second make stored stamps sort as text in time order, and
// let ShownStamp work by character position.
std::string NowStamp() {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

// A stamp too short to hold the minutes, an empty one included, comes back unchanged. Otherwise
// the seconds are cut off: "2024-03-05 14:07:59" gives "2024/03/05 14:07".
std::string ShownStamp(const std::string& stamp) {
  // "yyyy-mm-dd hh:mm:ss" -> "yyyy/mm/dd hh:mm"
  if (stamp.size() < 16) return stamp;
  std::string out = stamp.substr(0, 16);
  out[4] = '/';
  out[7] = '/';
  out[10] = ' ';
  return out;
}

std::string Label(int32_t number) { return "#" + std::to_string(number); }

// True means only that the row exists: for a deleted compound nothing but the flag is set, so
// callers must test it first. ReadProperty and ReadReference keep the same rule.
bool ReadCompound(Database& db, int32_t id, CompoundRow& out) {
  out = {};
  Connection& c = db.connection();
  Statement s(c,
              "SELECT c.deleted, c.registry_no, c.cas_no, c.formula, c.mass_milli, "
              "EXISTS(SELECT 1 FROM structure WHERE compound_id = c.id), "
              "(SELECT min(p.id) FROM property p WHERE p.compound_id = c.id AND p.deleted = 0) "
              "FROM compound c WHERE c.id = ?1");
  s.bindInt(1, id);
  if (!s.step()) return false;
  out.deleted = s.integer(0) != 0;
  if (out.deleted) return true;
  out.registryNo = Int32(s.integer(1));
  out.casNo = Int32(s.integer(2));
  out.formula = s.text(3);
  out.massMilli = Int32(s.integer(4));
  out.hasStructure = s.integer(5) != 0;
  out.firstProperty = Int32(s.integer(6));
  Statement n(c, "SELECT name FROM compound_name WHERE compound_id = ?1 ORDER BY position");
  n.bindInt(1, id);
  while (n.step()) out.names.push_back(n.text(0));
  return true;
}

// The user joins are left joins, so a property whose creator or last editor has no account row is
// still found, and COALESCE falls back to the stored key. `next` is the lowest live id above this
// one: with live properties 4, 9 and 12 in a compound, 4 leads to 9.
bool ReadProperty(Database& db, int32_t id, PropertyRow& out) {
  out = {};
  Connection& c = db.connection();
  Statement s(c,
              "SELECT p.deleted, p.compound_id, p.reference_id, p.group_id, p.binary_kind, "
              "p.binary_value, p.binary_data, p.created_at, "
              "COALESCE(uc.position, p.created_by), p.updated_at, "
              "COALESCE(uu.position, p.updated_by), "
              "(SELECT min(n.id) FROM property n WHERE n.compound_id = p.compound_id "
              " AND n.id > p.id AND n.deleted = 0) "
              "FROM property p LEFT JOIN user_account uc ON uc.uid = p.created_by "
              "LEFT JOIN user_account uu ON uu.uid = p.updated_by WHERE p.id = ?1");
  s.bindInt(1, id);
  if (!s.step()) return false;
  out.deleted = s.integer(0) != 0;
  if (out.deleted) return true;
  out.compound = Int32(s.integer(1));
  out.reference = Int32(s.integer(2));
  out.group = static_cast<int16_t>(s.integer(3));
  out.binaryKind = static_cast<int16_t>(s.integer(4));
  out.binaryValue = Int32(s.integer(5));
  out.binaryData = s.blob(6);
  out.update.createdAt = s.text(7);
  out.update.createdClient = std::max(0, Int32(s.integer(8)));
  out.update.updatedAt = s.text(9);
  out.update.updatedClient = std::max(0, Int32(s.integer(10)));
  out.next = out.compound > 0 ? Int32(s.integer(11)) : 0;

  Statement e(c,
              "SELECT definition_id, value FROM property_entry WHERE property_id = ?1 "
              "ORDER BY position");
  e.bindInt(1, id);
  while (e.step()) out.entries.push_back({static_cast<int16_t>(e.integer(0)), e.text(1)});
  return true;
}

bool ReadReference(Database& db, int32_t id, ReferenceRow& out) {
  out = {};
  Connection& c = db.connection();
  Statement s(c,
              "SELECT r.deleted, r.registry_no, r.year, r.doc_type, t.name, r.cas_an, r.source, "
              "r.volume, r.pages, r.created_at, r.created_by, r.updated_at, r.updated_by "
              "FROM reference r LEFT JOIN ref_type t ON t.code = r.doc_type WHERE r.id = ?1");
  s.bindInt(1, id);
  if (!s.step()) return false;
  out.deleted = s.integer(0) != 0;
  if (out.deleted) return true;
  out.registryNo = Int32(s.integer(1));
  out.year = Int32(s.integer(2));
  out.docType = Int32(s.integer(3));
  out.docTypeName = s.text(4);
  out.casAn = s.text(5);
  out.source = s.text(6);
  out.volume = s.text(7);
  out.pages = s.text(8);
  out.update.createdAt = s.text(9);
  out.update.updatedAt = s.text(11);
  const int64_t createdBy = s.integer(10), updatedBy = s.integer(12);
  out.update.createdClient = ClientOf(c, createdBy);
  out.update.updatedClient = ClientOf(c, updatedBy);

  // Role 5 goes to the editors and any other role to the authors; RegisterReference writes 0 and
  // 5. Within a role the stored positions give the order.
  Statement p(c,
              "SELECT role, name FROM reference_person WHERE reference_id = ?1 "
              "ORDER BY role, position");
  p.bindInt(1, id);
  while (p.step()) (p.integer(0) == 5 ? out.editors : out.authors).push_back(p.text(1));
  Statement k(c, "SELECT keyword FROM reference_keyword WHERE reference_id = ?1 ORDER BY position");
  k.bindInt(1, id);
  while (k.step()) out.keywords.push_back(k.text(0));
  return true;
}

// The map can lack an id the property uses: one without a row, or whose record parses as free, is
// left out.
std::map<int16_t, Definition> DefinitionsOf(Database& db, const PropertyRow& row) {
  // A set, so an id used by several entries is asked for once; the group is in it from the start,
  // so the list is never empty. Group 12 with entries 40, 41 and 40 gives "12,40,41", which the
  // query wraps to [12,40,41].
  std::set<int16_t> ids{row.group};
  for (const EntryRow& e : row.entries) ids.insert(e.definitionId);
  std::string list;
  for (int16_t id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  // One look-up for all of them; the ids travel as one bound text.
  Statement s(db.connection(),
              "SELECT position, record FROM definition WHERE id IN "
              "(SELECT value FROM json_each('[' || ?1 || ']'))");
  s.bindText(1, list);
  std::map<int16_t, Definition> defs;
  while (s.step()) {
    Definition d = ParseDefinition(static_cast<int32_t>(s.integer(0)), s.blob(1));
    if (!d.free()) defs.emplace(d.id, std::move(d));
  }
  return defs;
}

bool LiveCompound(Database& db, int64_t id) {
  Statement s(db.connection(), "SELECT 1 FROM compound WHERE id = ?1 AND deleted = 0");
  s.bindInt(1, id);
  return s.step();
}

bool LiveReference(Database& db, int64_t id) {
  Statement s(db.connection(), "SELECT 1 FROM reference WHERE id = ?1 AND deleted = 0");
  s.bindInt(1, id);
  return s.step();
}

int32_t CompoundByRegistry(Database& db, int64_t registryNo) {
  Statement s(db.connection(),
              "SELECT min(id) FROM compound WHERE registry_no = ?1 AND deleted = 0");
  s.bindInt(1, registryNo);
  return FirstId(s);
}

int32_t CompoundByCas(Database& db, int64_t casNo) {
  Statement s(db.connection(), "SELECT min(id) FROM compound WHERE cas_no = ?1 AND deleted = 0");
  s.bindInt(1, casNo);
  return FirstId(s);
}

// The argument is compared as it stands with name_fold, so it must be folded the same way
// beforehand. The join skips names of deleted compounds.
int32_t CompoundByName(Database& db, const std::string& nameFold) {
  Statement s(db.connection(),
              "SELECT min(n.compound_id) FROM compound_name n JOIN compound c "
              "ON c.id = n.compound_id WHERE n.name_fold = ?1 AND c.deleted = 0");
  s.bindText(1, nameFold);
  return FirstId(s);
}

int32_t ReferenceByRegistry(Database& db, int64_t registryNo) {
  Statement s(db.connection(),
              "SELECT min(id) FROM reference WHERE registry_no = ?1 AND deleted = 0");
  s.bindInt(1, registryNo);
  return FirstId(s);
}

// The stored value is lowered in the query itself. SQLite's built-in lower() changes ASCII letters
// only, which is enough for the digits, colon and letter that CasAbstract admits.
int32_t ReferenceByCasAn(Database& db, const std::string& casAnFold) {
  Statement s(db.connection(),
              "SELECT min(id) FROM reference WHERE lower(cas_an) = ?1 AND deleted = 0");
  s.bindText(1, casAnFold);
  return FirstId(s);
}

// The sink runs while the query is still being stepped. With a source list it must not start
// another listed Extract on the same connection, since that would empty zt_source under the
// running query.
void Extract(Database& db, Extraction kind, const std::vector<int32_t>& sources, bool all,
             const std::function<bool(int32_t)>& sink) {
  Connection& c = db.connection();
  const ExtractionSql& q = ExtractionQueries[static_cast<size_t>(kind)];
  if (all) {
    Statement s(c, q.all);
    while (s.step())
      if (!s.isNull(0) && !sink(Int32(s.integer(0)))) return;
    return;
  }
  c.exec("CREATE TEMP TABLE IF NOT EXISTS zt_source(id INTEGER PRIMARY KEY)");
  // A savepoint nests inside a transaction the caller has open and starts one of its own when
  // there is none.
  c.exec("SAVEPOINT zt_extract");
  try {
    c.exec("DELETE FROM temp.zt_source");
    {
      // The ids are primary keys, so OR IGNORE drops repeats: sources 7, 3, 7 leave the rows 3 and
      // 7.
      Statement ins(c, "INSERT OR IGNORE INTO temp.zt_source(id) VALUES (?1)");
      for (int32_t id : sources) {
        ins.bindInt(1, id);
        ins.run();
        ins.reset();
      }
    }
    Statement s(c, q.some);
    while (s.step())
      if (!s.isNull(0) && !sink(Int32(s.integer(0)))) break;
  } catch (...) {
    // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE has to follow. An
    // exception thrown by the sink comes this way too.
    c.exec("ROLLBACK TO zt_extract");
    c.exec("RELEASE zt_extract");
    throw;
  }
  // Finished and stopped runs both end here. The reading statement went with the try block, so it
  // no longer holds the table.
  c.exec("DELETE FROM temp.zt_source");
  c.exec("RELEASE zt_extract");
}

}  // namespace zt1::store
