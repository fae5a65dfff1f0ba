/*
 * Runs SQLite's quick check and supplies the usage counts and text pieces for maintenance reports;
 * its only SQL reads the database, and callers get the results as strings, a map or appended
 * findings.
 */
#include "engine/store/maintenance.h"

#include "engine/store/maintenance_internal.h"
#include "engine/store/sqlite.h"

namespace zt1::store {

namespace maintenance {

std::string Join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

std::map<int16_t, int32_t> CountedUsage(Connection& c) {
  std::map<int16_t, int32_t> out;
  // UNION drops repeated pairs, so a property whose group and two entries all name definition 5
  // adds one to its count, not three. A definition with no live use gets no key.
  Statement s(c,
              "SELECT d, count(*) FROM ("
              " SELECT id AS p, group_id AS d FROM property WHERE deleted = 0 AND group_id IS NOT NULL"
              " UNION"
              " SELECT e.property_id, e.definition_id FROM property_entry e"
              " JOIN property p ON p.id = e.property_id WHERE p.deleted = 0"
              ") GROUP BY d");
  while (s.step()) out[static_cast<int16_t>(s.integer(0))] = static_cast<int32_t>(s.integer(1));
  return out;
}

std::string Filled(const char* pattern, int64_t a, int64_t b) {
  std::string out = pattern;
  const auto put = [&](const char* mark, int64_t v) {
    const size_t at = out.find(mark);
    // Only the first occurrence is replaced; a pattern without the mark stays as it is.
    if (at != std::string::npos) out.replace(at, 2, Num(v));
  };
  put("%1", a);
  put("%2", b);
  return out;
}

}  // namespace maintenance

// Appends to `findings` without clearing it, at most 100 lines per call.
bool QuickCheck(Connection& c, std::vector<std::string>& findings) {
  Statement s(c, "PRAGMA quick_check(100)");
  bool ok = true;
  while (s.step()) {
    const std::string line = s.text(0);
    if (line == "ok") continue;
    ok = false;
    findings.push_back("SQLite: " + line);
  }
  return ok;
}

}  // namespace zt1::store
