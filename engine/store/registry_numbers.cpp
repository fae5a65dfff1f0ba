/*
 * Finds, gives and removes registry numbers through two fixed sets of SQL, one for each kind of
 * record, so that the same steps serve both tables. The numbering checks before it writes: it
 * counts the records that need a number, derives the last number from that count and looks for one
 * already taken in between. Counting, checking and writing share one transaction, so the range
 * that was checked is the range that is written.
 */
#include "engine/store/registry_numbers.h"

#include "engine/engine_types.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

struct Sql {
  const char *highest, *without, *collision, *number, *count, *remove;
};

// Fixed statements per kind; no table name is ever pasted from outside.
const Sql& For(RegistryKind kind) {
  static const Sql compound{
      "SELECT coalesce(max(registry_no), 0) FROM compound",
      "SELECT count(*) FROM compound WHERE deleted = 0 AND registry_no IS NULL",
      "SELECT 1 FROM compound WHERE registry_no BETWEEN ?1 AND ?2 LIMIT 1",
      "UPDATE compound SET registry_no = ?1 + n.k - 1 FROM "
      "(SELECT id, row_number() OVER (ORDER BY id) AS k FROM compound "
      " WHERE deleted = 0 AND registry_no IS NULL) AS n WHERE compound.id = n.id",
      "SELECT count(*) FROM compound WHERE registry_no IS NOT NULL",
      "UPDATE compound SET registry_no = NULL WHERE registry_no IS NOT NULL"};
  static const Sql reference{
      "SELECT coalesce(max(registry_no), 0) FROM reference",
      "SELECT count(*) FROM reference WHERE deleted = 0 AND registry_no IS NULL",
      "SELECT 1 FROM reference WHERE registry_no BETWEEN ?1 AND ?2 LIMIT 1",
      "UPDATE reference SET registry_no = ?1 + n.k - 1 FROM "
      "(SELECT id, row_number() OVER (ORDER BY id) AS k FROM reference "
      " WHERE deleted = 0 AND registry_no IS NULL) AS n WHERE reference.id = n.id",
      "SELECT count(*) FROM reference WHERE registry_no IS NOT NULL",
      "UPDATE reference SET registry_no = NULL WHERE registry_no IS NOT NULL"};
  return kind == RegistryKind::Compound ? compound : reference;
}

int64_t One(Connection& c, const char* sql) {
  Statement s(c, sql);
  return s.step() ? s.integer(0) : 0;
}

}  // namespace

// Deleted records count too, since the query does not filter them; 0 when no record has a number.
int32_t HighestRegistryNumber(Connection& c, RegistryKind kind) {
  return static_cast<int32_t>(One(c, For(kind).highest));
}

Numbering CreateRegistryNumbers(Connection& c, RegistryKind kind, int64_t start) {
  if (start < 0) return {ErrBadArgument, "The first registry number must be positive"};
  if (start == 0) start = 1;
  const Sql& sql = For(kind);
  Transaction t(c);
  const int64_t count = One(c, sql.without);
  // Nothing to number is no refusal: the result is 0 and the reason stays empty.
  if (count == 0) return {};
  // Both ends belong to the range: start 5 with 3 records gives 5, 6 and 7.
  const int64_t last = start + count - 1;
  if (last > INT32_MAX)
    return {ErrBadArgument, "The numbers " + std::to_string(start) + " to " + std::to_string(last) +
                                " pass 2147483647"};
  {
    // A number held by a deleted record is a collision as well; the unique index would refuse it
    // in the same way.
    Statement s(c, sql.collision);
    s.bindInt(1, start).bindInt(2, last);
    if (s.step())
      return {ErrExists, "A registry number from " + std::to_string(start) + " to " +
                             std::to_string(last) + " is in use already"};
  }
  // row_number begins at 1, hence the - 1 in the statement: the lowest id gets start itself.
  Statement s(c, sql.number);
  s.bindInt(1, start).run();
  t.commit();
  return {static_cast<int32_t>(count), {}};
}

int32_t RemoveRegistryNumbers(Connection& c, RegistryKind kind) {
  const Sql& sql = For(kind);
  Transaction t(c);
  // Counted before the update, because afterwards no row would match.
  const int64_t count = One(c, sql.count);
  Statement(c, sql.remove).run();
  t.commit();
  return static_cast<int32_t>(count);
}

}  // namespace zt1::store
