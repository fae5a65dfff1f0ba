// What the maintenance jobs share: the record checks that the verification
// reports and the rebuild repairs, and the pieces of their report lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zt1::store {

// Holds the SQL checks of records and indexes as a table, with the helpers that turn result rows
// into report lines. Each check pairs a query that selects the faulty rows with a pattern for the
// finding, so a query without rows means nothing was found. A row's two numbers go through Filled
// into the pattern's marks. CountedUsage stands apart from the table: it counts afresh from the
// live properties.
class Connection;

namespace maintenance {

inline constexpr int64_t ListedPerCheck = 200;

inline std::string Num(int64_t n) { return std::to_string(n); }

// The separator goes in only once the result holds text, so empty parts at the front leave none:
// "", "a", "b" with ", " gives "a, b". An empty list gives an empty string.
std::string Join(const std::vector<std::string>& parts, const char* sep);

// Usage counts as the live properties give them, by definition id.
std::map<int16_t, int32_t> CountedUsage(Connection& c);

// The record-level checks that SQL answers: (finding text, repair kind).
struct SqlCheck {
  // Both columns must be numbers, since Filled takes integers. A check with no detail selects 0 as
  // its second column.
  const char* sql;      // rows: id and an optional detail
  // %1 stands for the row's first column and %2 for its second; a pattern may leave out %2.
  const char* finding;  // text after "#id"
};

// The LEFT JOINs keep rows whose partner is absent, which then show a null id. A live property 12
// with compound 7 deleted gives the row (12, 7) and "Property #12: its compound #7 is missing or
// deleted"; a null compound is reported as #0, while a null reference is no finding. The index
// checks compare ids with the full-text tables' docsize rows, so they notice missing or surplus
// entries but not an entry whose indexed words differ from the record. The name and property text
// checks also cover deleted records.
inline constexpr SqlCheck RecordChecks[] = {
    {"SELECT p.id, COALESCE(p.compound_id, 0) FROM property p LEFT JOIN compound c ON c.id = p.compound_id "
     "WHERE p.deleted = 0 AND (c.id IS NULL OR c.deleted <> 0) ORDER BY p.id",
     "Property #%1: its compound #%2 is missing or deleted"},
    {"SELECT p.id, p.reference_id FROM property p LEFT JOIN reference r ON r.id = p.reference_id "
     "WHERE p.deleted = 0 AND p.reference_id IS NOT NULL AND (r.id IS NULL OR r.deleted <> 0) ORDER BY p.id",
     "Property #%1: its reference #%2 is missing or deleted"},
    {"SELECT p.id, p.binary_value FROM property p LEFT JOIN compound c ON c.id = p.binary_value "
     "WHERE p.deleted = 0 AND p.binary_kind = 4 AND p.binary_value <> 0 AND (c.id IS NULL OR c.deleted <> 0) "
     "ORDER BY p.id",
     "Property #%1: its link to compound #%2 names no live compound"},
    {"SELECT p.id, p.binary_value FROM property p LEFT JOIN reference r ON r.id = p.binary_value "
     "WHERE p.deleted = 0 AND p.binary_kind = 5 AND p.binary_value <> 0 AND (r.id IS NULL OR r.deleted <> 0) "
     "ORDER BY p.id",
     "Property #%1: its link to reference #%2 names no live reference"},
    {"SELECT p.id, COALESCE(p.group_id, 0) FROM property p LEFT JOIN definition d ON d.id = p.group_id "
     "WHERE p.deleted = 0 AND d.id IS NULL ORDER BY p.id",
     "Property #%1: its group %2 has no definition"},
    {"SELECT e.property_id, e.definition_id FROM property_entry e LEFT JOIN definition d ON d.id = e.definition_id "
     "JOIN property p ON p.id = e.property_id WHERE p.deleted = 0 AND d.id IS NULL ORDER BY e.property_id",
     "Property #%1: an entry names definition %2, which does not exist"},
    {"SELECT n.compound_id, n.name_id FROM compound_name n LEFT JOIN compound_name_fts_docsize d ON d.id = n.name_id "
     "WHERE d.id IS NULL ORDER BY n.compound_id",
     "Compound #%1: name %2 is missing from the name index"},
    {"SELECT d.id, 0 FROM compound_name_fts_docsize d LEFT JOIN compound_name n ON n.name_id = d.id "
     "WHERE n.name_id IS NULL ORDER BY d.id",
     "Name index entry %1 belongs to no name"},
    {"SELECT e.property_id, e.entry_id FROM property_entry e LEFT JOIN property_text_fts_docsize d ON d.id = e.entry_id "
     "WHERE d.id IS NULL ORDER BY e.property_id",
     "Property #%1: entry %2 is missing from the text index"},
    {"SELECT d.id, 0 FROM property_text_fts_docsize d LEFT JOIN property_entry e ON e.entry_id = d.id "
     "WHERE e.entry_id IS NULL ORDER BY d.id",
     "Text index entry %1 belongs to no property entry"},
    {"SELECT r.id, 0 FROM reference r LEFT JOIN reference_terms_fts_docsize d ON d.id = r.id "
     "WHERE r.deleted = 0 AND d.id IS NULL ORDER BY r.id",
     "Reference #%1 is missing from the word index"},
    {"SELECT c.id, 0 FROM compound c WHERE c.deleted = 0 AND c.formula IS NOT NULL AND c.formula <> '' AND "
     "NOT EXISTS (SELECT 1 FROM structure s WHERE s.compound_id = c.id) AND "
     "NOT EXISTS (SELECT 1 FROM compound_element e WHERE e.compound_id = c.id) ORDER BY c.id",
     "Compound #%1: its formula has no element counts"},
};

// The pattern with %1 and %2 replaced by the numbers.
std::string Filled(const char* pattern, int64_t a, int64_t b);

}  // namespace maintenance
}  // namespace zt1::store
