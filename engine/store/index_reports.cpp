/*
 * Writes two tab-separated text reports: an index that pairs two columns of the live compounds,
 * and a list of the properties that use one definition. For the index the columns are read whole
 * into memory; the first is sorted, while the second stays in compound order so that its values
 * can be found by binary search. Both reports gather their output in Lines, which passes it on in
 * large pieces and needs a last flush, as it writes nothing on destruction.
 */
#include "engine/store/index_reports.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/exchange/export_files.h"
#include "engine/exchange/report_file.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/records.h"
#include "engine/store/sort_records.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::store {
namespace {

// Fixed statements per column code: compound, shown value, sort text; live
// compounds in running-number order.  Codes come only through this table.
struct ColumnSql {
  const char* caption;
  const char* sql;
  // The same rows in any order, for the column that is sorted anyway; null
  // when sql costs no more.
  const char* unordered;
  // Decides both how ReadColumn formats a value and whether WriteCompoundIndex sorts by number or
  // by text, so a new numeric kind has to be made known in both places.
  enum Shown { Number, Cas, Mass, Text, Formula } shown;
};

// A column code is the index into this table, so the order of the entries matters. Each sql must
// deliver its rows by ascending compound number, because the second column of an index is searched
// by it.
const ColumnSql Columns[IndexColumnCount] = {
    {"running number", "SELECT id, id, NULL FROM compound WHERE deleted = 0 ORDER BY id", nullptr,
     ColumnSql::Number},
    {"reg. number",
     "SELECT id, registry_no, NULL FROM compound WHERE deleted = 0 AND registry_no IS NOT NULL ORDER BY id",
     nullptr, ColumnSql::Number},
    {"CAS-RN", "SELECT id, cas_no, NULL FROM compound WHERE deleted = 0 AND cas_no > 0 ORDER BY id", nullptr,
     ColumnSql::Cas},
    // The deleted numbers of the CAS-DR data join these once they are compiled.
    {"CAS-RN + CAS-DR", "SELECT id, cas_no, NULL FROM compound WHERE deleted = 0 AND cas_no > 0 ORDER BY id",
     nullptr, ColumnSql::Cas},
    {"name (1st name)",
     "SELECT n.compound_id, n.name, n.name_fold FROM compound_name n JOIN compound c ON c.id = n.compound_id "
     "WHERE c.deleted = 0 AND n.position = 0 ORDER BY n.compound_id",
     "SELECT n.compound_id, n.name, n.name_fold FROM compound_name n JOIN compound c ON c.id = n.compound_id "
     "WHERE c.deleted = 0 AND n.position = 0",
     ColumnSql::Text},
    {"names (all)",
     "SELECT n.compound_id, n.name, n.name_fold FROM compound_name n JOIN compound c ON c.id = n.compound_id "
     "WHERE c.deleted = 0 ORDER BY n.compound_id, n.position",
     "SELECT n.compound_id, n.name, n.name_fold FROM compound_name n JOIN compound c ON c.id = n.compound_id "
     "WHERE c.deleted = 0",
     ColumnSql::Text},
    {"formula",
     "SELECT id, formula, NULL FROM compound WHERE deleted = 0 AND formula IS NOT NULL AND formula <> '' "
     "ORDER BY id",
     nullptr, ColumnSql::Formula},
    {"mass",
     "SELECT id, mass_milli, NULL FROM compound WHERE deleted = 0 AND mass_milli IS NOT NULL ORDER BY id",
     nullptr, ColumnSql::Mass},
    {"SMILES",
     "SELECT s.compound_id, s.canonical_smiles, NULL FROM structure s JOIN compound c ON c.id = s.compound_id "
     "WHERE c.deleted = 0 AND s.canonical_smiles IS NOT NULL AND s.canonical_smiles <> '' "
     "ORDER BY s.compound_id",
     nullptr, ColumnSql::Text},
};

// The values of a column: texts and keys in one block of memory, so that a
// column of 100 000 entries costs few allocations.
struct Cell {
  int64_t compound = 0;
  int64_t number = 0;        // numeric columns: the sort value
  uint32_t at = 0, length = 0;        // the shown value in the arena
  uint32_t keyAt = 0, keyLength = 0;  // text columns: the sort value, when it differs
};

// Cells hold offsets rather than pointers because the arena may move while it grows. For the same
// reason a view from text() or key() lasts only until the next put.
struct Column {
  std::vector<Cell> cells;
  std::string arena;
  std::string_view text(const Cell& c) const { return {arena.data() + c.at, c.length}; }
  std::string_view key(const Cell& c) const {
    // A key of length 0 counts as absent, so an empty folded name also sorts by its shown text.
    return c.keyLength ? std::string_view(arena.data() + c.keyAt, c.keyLength) : text(c);
  }
  void put(uint32_t& at, uint32_t& length, std::string_view v) {
    // The offset is taken before the append: with 6 bytes in the arena, putting "44.010" gives at
    // 6 and length 6.
    at = static_cast<uint32_t>(arena.size());
    length = static_cast<uint32_t>(v.size());
    arena.append(v);
  }
};

// keyed: the column is the one sorted by, so its sort keys are made.
Column ReadColumn(Connection& c, int code, bool keyed) {
  const ColumnSql& col = Columns[code];
  Column out;
  // Only the column to be sorted may come in any order; the other one is searched by compound
  // number and needs the ordered statement.
  Statement s(c, keyed && col.unordered ? col.unordered : col.sql);
  char buffer[32];
  while (s.step()) {
    if (out.cells.empty()) {
      // Sized once from the highest running number: growing a large block
      // again and again costs more than the reading.
      const int64_t highest = c.queryInt("SELECT coalesce(max(id), 0) FROM compound");
      // A guess, not a limit: with 100000 as the highest number there is room for 100016 cells
      // and, when keyed, 3200256 bytes of text. Several names per compound may still make the
      // blocks grow.
      out.cells.reserve(static_cast<size_t>(highest) + 16);
      out.arena.reserve(static_cast<size_t>(highest) * (keyed ? 32 : 16) + 256);
    }
    Cell& cell = out.cells.emplace_back();
    cell.compound = s.integer(0);
    switch (col.shown) {
      case ColumnSql::Number:
        cell.number = s.integer(1);
        out.put(cell.at, cell.length, std::to_string(cell.number));
        break;
      case ColumnSql::Cas:
        cell.number = s.integer(1);
        out.put(cell.at, cell.length, exchange::CasText(cell.number));
        break;
      case ColumnSql::Mass:
        cell.number = s.integer(1);
        // Stored in thousandths: 18015 is shown as "18.015", while the sort uses the whole number.
        std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(cell.number) / 1000.0);
        out.put(cell.at, cell.length, buffer);
        break;
      case ColumnSql::Formula: {
        const std::string f = s.text(1);
        out.put(cell.at, cell.length, f);
        if (keyed) out.put(cell.keyAt, cell.keyLength, HillSortKey(f));
        break;
      }
      case ColumnSql::Text:
        out.put(cell.at, cell.length, s.text(1));
        // Without a folded form the text is its own key.
        if (keyed && !s.isNull(2)) out.put(cell.keyAt, cell.keyLength, s.text(2));
        break;
    }
  }
  return out;
}

// Lines go out in large pieces: one write for many lines.
class Lines {
 public:
  explicit Lines(exchange::ReportFile& file) : file_(file) {}
  // The line break goes before a line, so a piece never ends in one. Past 65536 bytes the piece is
  // written, which means that a write error may be thrown from here, many lines after the start.
  void add(const std::string& line) {
    if (!chunk_.empty()) chunk_ += '\n';
    chunk_ += line;
    ++count_;
    if (chunk_.size() > (1 << 16)) flush();
  }
  void flush() {
    // Compares the counts instead of testing for an empty chunk, because a piece made of a single
    // empty line has to be written too.
    if (count_ == flushed_) return;
    file_.line(chunk_);
    chunk_.clear();
    flushed_ = count_;
    if (file_.failed()) throw std::runtime_error(file_.error());
  }
  int64_t count() const { return count_; }

 private:
  exchange::ReportFile& file_;
  std::string chunk_;
  int64_t count_ = 0, flushed_ = 0;
};

// Values are UTF-8 already; a text may not break the two columns.
void AppendCell(std::string& line, std::string_view text) {
  // Only the appended part is cleaned, so the tabs already in the line as column separators
  // survive.
  const size_t from = line.size();
  line.append(text);
  for (size_t i = from; i < line.size(); ++i)
    if (line[i] == '\t' || line[i] == '\r' || line[i] == '\n') line[i] = ' ';
}

std::string OneCell(const std::string& text) {
  std::string s;
  AppendCell(s, text);
  return s;
}

}  // namespace

const char* IndexColumnCaption(int code) {
  return code >= 0 && code < IndexColumnCount ? Columns[code].caption : "";
}

// Returns the number of lines below the captions, or -1 without touching the file when there is no
// live compound. Live compounds without a value in column1 are left out, so 0 is possible. Both
// codes must be valid indexes into Columns, as they are not checked here; failing to open or write
// the file throws.
int32_t WriteCompoundIndex(Database& db, const std::filesystem::path& file, int column1, int column2) {
  Connection& c = db.connection();
  if (c.queryInt("SELECT EXISTS (SELECT 1 FROM compound WHERE deleted = 0)") == 0) return -1;
  Column first = ReadColumn(c, column1, true);
  const Column second = first.cells.empty() ? Column() : ReadColumn(c, column2, false);
  // Numbers are compared as numbers: 9 comes before 10, whereas their texts would sort the other
  // way round.
  const bool numeric = Columns[column1].shown == ColumnSql::Number ||
                       Columns[column1].shown == ColumnSql::Cas || Columns[column1].shown == ColumnSql::Mass;
  // Sorted by the first column; entries of equal value keep running-number order.
  std::stable_sort(first.cells.begin(), first.cells.end(), [&](const Cell& a, const Cell& b) {
    return numeric ? a.number < b.number : first.key(a) < first.key(b);
  });

  // Opened only after reading and sorting, so an error in the database is thrown before the report
  // exists.
  exchange::ReportFile report(file, exchange::ReportFile::Replace);
  std::string reason;
  if (!report.open(reason)) throw std::runtime_error(reason);
  Lines out(report);
  out.add(std::string(Columns[column1].caption) + "\t" + Columns[column2].caption);
  std::string line;
  for (const Cell& a : first.cells) {
    // The second column's values of the compound, found by binary search.
    auto it = std::lower_bound(second.cells.begin(), second.cells.end(), a.compound,
                               [](const Cell& x, int64_t v) { return x.compound < v; });
    line.clear();
    AppendCell(line, first.text(a));
    line += '\t';
    // The length of the first cell with its tab, 7 for "18.015"; cutting back to it removes the
    // previous second value. A compound with three names gives three lines, and nine when both
    // columns list all names.
    const size_t left = line.size();
    // A compound without a second value still gets its line, with that cell empty.
    if (it == second.cells.end() || it->compound != a.compound) out.add(line);
    for (; it != second.cells.end() && it->compound == a.compound; ++it) {
      line.resize(left);
      AppendCell(line, second.text(*it));
      out.add(line);
    }
  }
  out.flush();
  return static_cast<int32_t>(out.count() - 1);
}

// A position that is out of range or free, or a file that cannot be opened, gives -1 and a reason;
// a failed write throws from Lines instead. Otherwise the result counts every line, including the
// six above the rows, so a definition nobody uses gives 6.
int32_t WriteDefinitionReport(Database& db, const std::filesystem::path& file, int32_t position,
                              bool abbreviate, std::string& reason) {
  Connection& c = db.connection();
  const std::vector<Definition> table = ReadDefinitions(c);
  if (position < 0 || position >= static_cast<int32_t>(table.size()) || table[position].free()) {
    reason = "No property definition at position " + std::to_string(position);
    return -1;
  }
  const Definition& d = table[static_cast<size_t>(position)];
  std::string typeName;
  for (const Definition& t : table)
    if (t.typeDefinition() && t.id == d.dataType) typeName = t.name;

  exchange::ReportFile report(file, exchange::ReportFile::Replace);
  if (!report.open(reason)) return -1;
  Lines out(report);
  out.add("Property: " + text::FromBoundary(d.name));
  out.add("Description: " + text::FromBoundary(d.description));
  out.add("Type: " + text::FromBoundary(typeName));
  out.add("Usage: " + std::to_string(d.usageCount));
  out.add("");
  out.add("Property\tCompound\tName\tReference\tValue");

  // Many properties may cite the same reference, so each text is built once. Deleted or unreadable
  // references are kept as empty texts and are not looked up again either.
  std::map<int64_t, std::string> referenceTexts;
  auto referenceText = [&](int64_t id) -> std::string {
    if (id <= 0) return {};
    auto it = referenceTexts.find(id);
    if (it != referenceTexts.end()) return it->second;
    ReferenceRow r;
    std::string t = ReadReference(db, static_cast<int32_t>(id), r) && !r.deleted
                        ? text::FromBoundary(ReferenceText(r, ReadOneLine, abbreviate))
                        : std::string();
    return referenceTexts.emplace(id, OneCell(t)).first->second;
  };
  auto row = [&](int64_t property, int64_t compound, const std::string& name, int64_t reference,
                 const std::string& value) {
    out.add(Label(static_cast<int32_t>(property)) + "\t" + (compound > 0 ? Label(static_cast<int32_t>(compound)) : "") +
            "\t" + OneCell(name) + "\t" + referenceText(reference) + "\t" + OneCell(value));
  };

  // A container is matched through the property's group, any other definition through the entries.
  if (d.dataType == TypeContainer) {
    // Every property of the group, with its one-line form as the value.
    Statement s(c,
                "SELECT p.id, p.compound_id, n.name, p.reference_id FROM property p "
                "LEFT JOIN compound_name n ON n.compound_id = p.compound_id AND n.position = 0 "
                "WHERE p.deleted = 0 AND p.group_id = ?1 ORDER BY p.id");
    s.bindInt(1, d.id);
    while (s.step()) {
      PropertyRow p;
      std::string value;
      // A property that cannot be read keeps its line, with an empty value.
      if (ReadProperty(db, static_cast<int32_t>(s.integer(0)), p))
        value = text::FromBoundary(PropertyText(p, DefinitionsOf(db, p), ReadOneLine));
      row(s.integer(0), s.isNull(1) ? 0 : s.integer(1), s.isNull(2) ? "" : s.text(2),
          s.isNull(3) ? 0 : s.integer(3), value);
    }
  } else {
    // One line per entry, so a property that holds the definition twice appears twice. The left
    // join keeps properties whose compound has no first name or that have no compound at all.
    Statement s(c,
                "SELECT p.id, p.compound_id, n.name, p.reference_id, e.value FROM property_entry e "
                "JOIN property p ON p.id = e.property_id "
                "LEFT JOIN compound_name n ON n.compound_id = p.compound_id AND n.position = 0 "
                "WHERE e.definition_id = ?1 AND p.deleted = 0 ORDER BY e.property_id, e.position");
    s.bindInt(1, d.id);
    while (s.step())
      row(s.integer(0), s.isNull(1) ? 0 : s.integer(1), s.isNull(2) ? "" : s.text(2),
          s.isNull(3) ? 0 : s.integer(3), s.text(4));
  }
  out.flush();
  return static_cast<int32_t>(out.count());
}

}  // namespace zt1::store
