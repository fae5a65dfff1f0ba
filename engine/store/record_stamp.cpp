/*
 * Computes a number from the stored columns of one live record, so that two readings can be
 * compared to see whether the record changed in between. RecordStamp checks that the record is
 * live and then runs a fixed series of SELECTs through one Digest, the main row first and the
 * dependent rows after it. The result depends on the order of statements, columns and rows, so
 * changing any of these changes the stamps of untouched records.
 */
#include "engine/store/record_stamp.h"

#include <string>

#include "engine/store/database.h"
#include "engine/store/sqlite.h"

namespace zt1::store {
namespace {

// FNV-1a over the columns of every row a statement gives, with the column
// boundaries and NULLs marked, so that moving text between columns changes
// the digest too.
class Digest {
 public:
  // Each row starts with 0x1E and each column with 0x1F. So "ab","c" and "a","bc" feed different
  // bytes, and a NULL (0x1F 0x00) differs from an empty text (0x1F alone).
  void add(Statement& s, int columns) {
    while (s.step()) {
      byte(0x1E);
      for (int i = 0; i < columns; ++i) {
        byte(0x1F);
        if (s.isNull(i)) {
          byte(0x00);
          continue;
        }
        for (char c : s.text(i)) byte(static_cast<unsigned char>(c));
      }
    }
  }
  // columns must equal the number of columns in the SELECT; a smaller number would leave the last
  // ones out of the stamp.
  void rows(Connection& c, const char* sql, int columns, int32_t id) {
    Statement s(c, sql);
    s.bindInt(1, id);
    add(s, columns);
  }
  // Dropping the top bit keeps the stamp positive as a signed number. A digest of 0 becomes 1,
  // since 0 is the answer for a record that is not there.
  int64_t value() const {
    const auto v = static_cast<int64_t>(h_ & 0x7FFFFFFFFFFFFFFFull);
    return v == 0 ? 1 : v;
  }

 private:
  void byte(unsigned char b) {
    h_ ^= b;
    // The product wraps modulo 2^64, which unsigned arithmetic defines.
    h_ *= 0x100000001B3ull;
  }
  uint64_t h_ = 0xCBF29CE484222325ull;
};

bool Live(Connection& c, const char* sql, int32_t id) {
  Statement s(c, sql);
  s.bindInt(1, id);
  return s.step() && s.integer(0) == 0;
}

}  // namespace

int64_t RecordStamp(Database& db, StampKind kind, int32_t number) {
  if (number < 1) return 0;
  Connection& c = db.connection();
  Digest d;
  switch (kind) {
    case StampKind::Compound:
      if (!Live(c, "SELECT deleted FROM compound WHERE id = ?1", number)) return 0;
      d.rows(c,
             "SELECT registry_no, cas_no, formula, mass_milli, mixture_of, created_at, "
             "created_by, updated_at, updated_by FROM compound WHERE id = ?1",
             9, number);
      d.rows(c, "SELECT position, name FROM compound_name WHERE compound_id = ?1 ORDER BY position",
             2, number);
      d.rows(c, "SELECT molblock, extras, depiction FROM structure WHERE compound_id = ?1", 3,
             number);
      break;
    case StampKind::Property:
      if (!Live(c, "SELECT deleted FROM property WHERE id = ?1", number)) return 0;
      // The binary data is read as hex digits, so it goes through the text path whatever bytes it
      // holds.
      d.rows(c,
             "SELECT compound_id, reference_id, group_id, binary_kind, binary_value, "
             "hex(binary_data), created_at, created_by, updated_at, updated_by "
             "FROM property WHERE id = ?1",
             10, number);
      d.rows(c,
             "SELECT position, definition_id, value FROM property_entry WHERE property_id = ?1 "
             "ORDER BY position",
             3, number);
      break;
    case StampKind::Reference:
      if (!Live(c, "SELECT deleted FROM reference WHERE id = ?1", number)) return 0;
      d.rows(c,
             "SELECT registry_no, cas_an, doc_type, year, volume, pages, source, created_at, "
             "created_by, updated_at, updated_by FROM reference WHERE id = ?1",
             11, number);
      d.rows(c,
             "SELECT role, position, name FROM reference_person WHERE reference_id = ?1 "
             "ORDER BY role, position",
             3, number);
      d.rows(c,
             "SELECT position, keyword FROM reference_keyword WHERE reference_id = ?1 "
             "ORDER BY position",
             2, number);
      break;
    // An unknown kind gives 0, just like a missing record.
    default: return 0;
  }
  return d.value();
}

}  // namespace zt1::store
