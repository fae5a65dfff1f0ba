#include "engine/services/index_reports.h"

#include <sys/mman.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <map>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/services/cas_services.h"
#include "engine/exchange/export_files.h"
#include "engine/exchange/report_file.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/records.h"
#include "engine/store/sort_records.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::services {

// The index and the report are made of the store's records through and
// through.
using namespace zt1::store;

namespace {

// The columns: the table a value comes from, its expression, its sort text
// and the condition for a value, all fixed.  "@" stands for the alias of the
// column's own table; compound columns read the compound row "c".  Codes come
// only through this table.
enum class Source { Compound, Names, Structure };

constexpr int CasWithDeleted = 3;

struct ColumnSql {
  const char* caption;
  Source source;
  const char* value;
  const char* fold;      // text columns: the sort text, when it differs
  const char* present;   // the condition for a value, or ""
  const char* position;  // the entry's place among its compound's
  enum Shown { Number, Cas, Mass, Text, Formula } shown;
};

const ColumnSql Columns[IndexColumnCount] = {
    {"running number", Source::Compound, "c.id", nullptr, "", "0", ColumnSql::Number},
    {"reg. number", Source::Compound, "c.registry_no", nullptr, "c.registry_no IS NOT NULL", "0",
     ColumnSql::Number},
    {"CAS-RN", Source::Compound, "c.cas_no", nullptr, "c.cas_no > 0", "0", ColumnSql::Cas},
    // With the deleted numbers the CAS-DR data map to each (added after reading).
    {"CAS-RN + CAS-DR", Source::Compound, "c.cas_no", nullptr, "c.cas_no > 0", "0", ColumnSql::Cas},
    {"name (1st name)", Source::Names, "@.name", "@.name_fold", "@.position = 0", "0", ColumnSql::Text},
    {"names (all)", Source::Names, "@.name", "@.name_fold", "", "@.position", ColumnSql::Text},
    {"formula", Source::Compound, "c.formula", nullptr, "c.formula IS NOT NULL AND c.formula <> ''", "0",
     ColumnSql::Formula},
    {"mass", Source::Compound, "c.mass_milli", nullptr, "c.mass_milli IS NOT NULL", "0", ColumnSql::Mass},
    {"SMILES", Source::Structure, "@.canonical_smiles", nullptr,
     "@.canonical_smiles IS NOT NULL AND @.canonical_smiles <> ''", "0", ColumnSql::Text},
};

// What a compound lacks when a column has no entry at all, for the reason.
const char* const ColumnNouns[IndexColumnCount] = {"running number", "registry number", "CAS-RN", "CAS-RN",
                                                   "name", "name", "formula", "mass", "SMILES"};

bool Numeric(const ColumnSql& c) {
  return c.shown == ColumnSql::Number || c.shown == ColumnSql::Cas || c.shown == ColumnSql::Mass;
}

std::string Aliased(const char* text, const char* alias) {
  std::string out;
  for (const char* p = text; *p; ++p)
    if (*p == '@') out += alias;
    else out += *p;
  return out;
}

// One statement for both columns: compound, column 1's value, sort text and
// place, column 2's value (NULL when the compound has none) and place.  Live
// compounds only, with a value in column 1; the order is the sort's.
std::string IndexSql(int column1, int column2) {
  const ColumnSql& a = Columns[column1];
  const ColumnSql& b = Columns[column2];
  auto table = [](Source s) { return s == Source::Names ? "compound_name" : "structure"; };
  std::string select = "SELECT c.id, " + Aliased(a.value, "t1") + ", " +
                       (a.fold ? Aliased(a.fold, "t1") : std::string("NULL")) + ", " +
                       Aliased(a.position, "t1") + ", ";
  if (b.source == Source::Compound && *b.present)
    select += "CASE WHEN " + Aliased(b.present, "t2") + " THEN " + Aliased(b.value, "t2") + " END";
  else
    select += Aliased(b.value, "t2");
  select += ", " + (b.source == Source::Compound ? std::string("0") : Aliased(b.position, "t2"));
  std::string from = " FROM compound c";
  std::string where = " WHERE c.deleted = 0";
  if (a.source != Source::Compound) {
    from += std::string(" JOIN ") + table(a.source) + " t1 ON t1.compound_id = c.id";
    if (*a.present) from += " AND " + Aliased(a.present, "t1");
  } else if (*a.present) {
    // One scan of the compounds, not a look-up per entry through the
    // column's index: the look-ups jump across the table and cost several
    // times the scan once a good part of the compounds has a value.
    where += " AND +(" + Aliased(a.present, "t1") + ")";
  }
  if (b.source != Source::Compound) {
    from += std::string(" LEFT JOIN ") + table(b.source) + " t2 ON t2.compound_id = c.id";
    if (*b.present) from += " AND " + Aliased(b.present, "t2");
  }
  return select + from + where;
}

// Memory for the large arrays of an index.  Fresh pages cost a fault each on
// their first touch, and an index of 100 000 lines touches thousands of
// them, which costs more than reading the lines; large blocks are therefore
// asked for in huge pages where the system has them.
template <class T>
struct BlockAllocator {
  using value_type = T;
  static constexpr size_t Huge = size_t(2) << 20;
  BlockAllocator() = default;
  template <class U>
  BlockAllocator(const BlockAllocator<U>&) {}
  static size_t Rounded(size_t n) { return (n * sizeof(T) + Huge - 1) / Huge * Huge; }
  T* allocate(size_t n) {
    if (n * sizeof(T) < Huge) return static_cast<T*>(::operator new(n * sizeof(T)));
    void* p = ::mmap(nullptr, Rounded(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, Rounded(n), MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < Huge) ::operator delete(p);
    else ::munmap(p, Rounded(n));
  }
  template <class U>
  bool operator==(const BlockAllocator<U>&) const { return true; }
};

using Arena = std::basic_string<char, std::char_traits<char>, BlockAllocator<char>>;

// One line of the index.  Texts live in one block of memory, so that a large
// index costs few allocations.
struct Line {
  int32_t compound = 0, place1 = 0, place2 = 0;
  uint32_t keyAt = 0, keyLength = 0;        // text sort values
  uint32_t textAt = 0, textLength = 0;      // column 1 as stored, or as shown
  uint32_t secondAt = 0, secondLength = 0;  // column 2 likewise
};

// What the sort moves: the first 16 bytes of a line's sort value (a number
// in the first), so that most comparisons touch nothing else.
struct Order {
  uint64_t head = 0, next = 0;
  uint32_t line = 0;
};

uint64_t NumberPrefix(int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t(1) << 63); }

// Eight bytes of a text from `from`, big-endian, zeros past its end.
uint64_t TextPrefix(std::string_view key, size_t from) {
  uint64_t p = 0;
  for (size_t i = from; i < from + 8; ++i)
    p = p << 8 | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return p;
}

template <class S>
void AppendNumber(S& out, int64_t v) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  out.append(digits, r.ptr);
}

// As exchange::CasText: digits, a dash before the last three and the last one.
template <class S>
void AppendCas(S& out, int64_t v) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v);
  size_t n = static_cast<size_t>(r.ptr - digits);
  std::string_view d(digits, n);
  const std::string_view zeros = "000";
  std::string padded;
  if (n < 3) {
    padded = std::string(zeros.substr(0, 3 - n)) + std::string(d);
    d = padded;
    n = 3;
  }
  out.append(d.substr(0, n - 3));
  out += '-';
  out.append(d.substr(n - 3, 2));
  out += '-';
  out += d[n - 1];
}

// Thousandths as "%.3f" would print them.
template <class S>
void AppendMass(S& out, int64_t milli) {
  if (milli < 0) out += '-';
  const uint64_t m = milli < 0 ? uint64_t(0) - static_cast<uint64_t>(milli) : static_cast<uint64_t>(milli);
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, m / 1000);
  out.append(digits, r.ptr);
  const unsigned f = static_cast<unsigned>(m % 1000);
  out += '.';
  out += static_cast<char>('0' + f / 100);
  out += static_cast<char>('0' + f / 10 % 10);
  out += static_cast<char>('0' + f % 10);
}

// Lines go out in large pieces: one write for many lines.
class ReportLines {
 public:
  explicit ReportLines(exchange::ReportFile& file) : file_(file) {}
  void add(const std::string& line) {
    if (!chunk_.empty()) chunk_ += '\n';
    chunk_ += line;
    ++count_;
    if (chunk_.size() > (1 << 16)) flush();
  }
  void flush() {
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

class Index {
 public:
  Index(int column1, int column2) : a_(Columns[column1]), b_(Columns[column2]) {}

  bool empty() const { return lines_.empty(); }

  void read(Connection& c) {
    Statement s(c, IndexSql(column(a_), column(b_)).c_str());
    const bool placed1 = std::string_view(a_.position) != "0";
    const bool placed2 = b_.source != Source::Compound && std::string_view(b_.position) != "0";
    while (s.step()) {
      if (lines_.empty()) {
        // Sized once from the number of compounds: growing a large block
        // again and again costs more than the reading.
        const size_t highest = static_cast<size_t>(c.queryInt("SELECT coalesce(max(id), 0) FROM compound"));
        lines_.reserve(highest + 16);
        order_.reserve(highest + 16);
        arena_.reserve(highest * 40 + 256);
      }
      Line& l = lines_.emplace_back();
      Order& o = order_.emplace_back();
      o.line = static_cast<uint32_t>(lines_.size() - 1);
      l.compound = static_cast<int32_t>(s.integer(0));
      // Each column read costs a call into the library: places that are
      // always 0 are not read.
      if (placed1) l.place1 = static_cast<int32_t>(s.integer(3));
      if (placed2) l.place2 = static_cast<int32_t>(s.integer(5));
      l.textAt = at();
      switch (a_.shown) {
        case ColumnSql::Number:
        case ColumnSql::Cas:
        case ColumnSql::Mass: {
          const int64_t v = s.integer(1);
          o.head = NumberPrefix(v);
          Shown(a_.shown, v);
          l.textLength = at() - l.textAt;
          break;
        }
        case ColumnSql::Formula:
        case ColumnSql::Text: {
          const std::string_view text = s.blobView(1);
          arena_.append(text);
          l.textLength = static_cast<uint32_t>(text.size());
          l.keyAt = l.textAt;
          l.keyLength = l.textLength;
          if (a_.shown == ColumnSql::Formula) {
            hill_.clear();
            AppendHillSortKey(hill_, text);
            l.keyAt = at();
            l.keyLength = static_cast<uint32_t>(hill_.size());
            arena_.append(hill_);
          } else if (a_.fold) {
            // An empty sort text falls back to the text itself.
            if (const std::string_view fold = s.blobView(2); !fold.empty()) {
              l.keyAt = at();
              l.keyLength = static_cast<uint32_t>(fold.size());
              arena_.append(fold);
            }
          }
          const std::string_view k = key(l);
          o.head = TextPrefix(k, 0);
          o.next = TextPrefix(k, 8);
          break;
        }
      }
      l.secondAt = at();
      if (Numeric(b_)) {
        if (!s.isNull(4)) {
          const int64_t v = s.integer(4);
          Shown(b_.shown, v);
          if (b_.shown == ColumnSql::Cas) numbers2_.emplace_back(o.line, v);
        }
      } else {
        arena_.append(s.blobView(4));
      }
      l.secondLength = at() - l.secondAt;
    }
  }

  // The deleted numbers of column code 3, each a line of its own.
  void addDeleted(bool first, bool second) {
    if (second && !numbers2_.empty()) {
      std::vector<int64_t> numbers;
      numbers.reserve(numbers2_.size());
      for (const auto& n : numbers2_) numbers.push_back(n.second);
      const auto deleted = Deleted(std::move(numbers));
      for (const auto& [line, v] : numbers2_) {
        auto it = std::lower_bound(deleted.begin(), deleted.end(), std::pair<int64_t, int64_t>(v, INT64_MIN));
        for (int32_t place = 1; it != deleted.end() && it->first == v; ++it, ++place) {
          Line l = lines_[line];
          Order o = order_[line];
          l.place2 = place;
          l.secondAt = at();
          AppendCas(arena_, it->second);
          l.secondLength = at() - l.secondAt;
          add(l, o);
        }
      }
    }
    if (first) {
      std::vector<int64_t> numbers;
      numbers.reserve(order_.size());
      for (const Order& o : order_) numbers.push_back(Number(o));
      const auto deleted = Deleted(std::move(numbers));
      const size_t read = lines_.size();
      for (size_t i = 0; i < read && !deleted.empty(); ++i) {
        const int64_t v = Number(order_[i]);
        auto it = std::lower_bound(deleted.begin(), deleted.end(), std::pair<int64_t, int64_t>(v, INT64_MIN));
        for (int32_t place = 1; it != deleted.end() && it->first == v; ++it, ++place) {
          Line l = lines_[i];
          Order o = order_[i];
          o.head = NumberPrefix(it->second);
          l.place1 = place;
          l.textAt = at();
          AppendCas(arena_, it->second);
          l.textLength = at() - l.textAt;
          add(l, o);
        }
      }
    }
  }

  // By column 1; equal values in running-number order, then in the order of
  // each compound's entries.
  void sort() {
    auto less = [this](const Order& x, const Order& y) {
      if (x.head != y.head) return x.head < y.head;
      if (x.next != y.next) return x.next < y.next;
      const Line& a = lines_[x.line];
      const Line& b = lines_[y.line];
      if (a.keyLength != b.keyLength || a.keyLength > 16)
        if (const int d = key(a).compare(key(b)); d != 0) return d < 0;
      if (a.compound != b.compound) return a.compound < b.compound;
      if (a.place1 != b.place1) return a.place1 < b.place1;
      return a.place2 < b.place2;
    };
    if (!std::is_sorted(order_.begin(), order_.end(), less)) std::sort(order_.begin(), order_.end(), less);
  }

  // The header and the lines, in blocks of about 256 KB; the number of
  // entry lines.
  int64_t write(exchange::ReportFile& file) const {
    constexpr size_t BlockSize = 256 * 1024;
    std::string block;
    block.reserve(BlockSize + 4096);
    block.append(a_.caption).append("\t").append(b_.caption).append("\r\n");
    int64_t held = 1;
    constexpr size_t Ahead = 16;
    for (size_t i = 0; i < order_.size(); ++i) {
      // In sorted order the lines and their texts are met at random: each
      // is asked for a few lines before it is needed.
      if (i + Ahead < order_.size()) {
        const Line& next = lines_[order_[i + Ahead].line];
        __builtin_prefetch(arena_.data() + next.textAt);
        __builtin_prefetch(arena_.data() + next.secondAt);
      }
      if (i + 2 * Ahead < order_.size()) __builtin_prefetch(&lines_[order_[i + 2 * Ahead].line]);
      const Line& l = lines_[order_[i].line];
      AppendCell(block, {arena_.data() + l.textAt, l.textLength});
      block += '\t';
      AppendCell(block, {arena_.data() + l.secondAt, l.secondLength});
      block += "\r\n";
      if (++held, block.size() >= BlockSize) flush(file, block, held);
    }
    flush(file, block, held);
    return static_cast<int64_t>(lines_.size());
  }

 private:
  static int column(const ColumnSql& c) { return static_cast<int>(&c - Columns); }
  static int64_t Number(const Order& o) { return static_cast<int64_t>(o.head ^ (uint64_t(1) << 63)); }
  uint32_t at() const { return static_cast<uint32_t>(arena_.size()); }
  std::string_view key(const Line& l) const { return {arena_.data() + l.keyAt, l.keyLength}; }
  void Shown(ColumnSql::Shown shown, int64_t v) {
    if (shown == ColumnSql::Number) AppendNumber(arena_, v);
    else if (shown == ColumnSql::Cas) AppendCas(arena_, v);
    else AppendMass(arena_, v);
  }
  void add(const Line& l, Order o) {
    o.line = static_cast<uint32_t>(lines_.size());
    lines_.push_back(l);
    order_.push_back(o);
  }
  static void flush(exchange::ReportFile& file, std::string& block, int64_t& held) {
    file.block(block, held);
    block.clear();
    held = 0;
    if (file.failed()) throw std::runtime_error(file.error());
  }

  static std::vector<std::pair<int64_t, int64_t>> Deleted(std::vector<int64_t> numbers) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<std::pair<int64_t, int64_t>> out;
    // Without CAS-DR data the numbers stand alone.
    services::DeletedCasNumbers(numbers, out);
    return out;
  }

  const ColumnSql& a_;
  const ColumnSql& b_;
  std::vector<Line, BlockAllocator<Line>> lines_;
  std::vector<Order, BlockAllocator<Order>> order_;
  Arena arena_;
  std::string hill_;
  std::vector<std::pair<uint32_t, int64_t>> numbers2_;
};

}  // namespace

int32_t WriteCompoundIndex(Database& db, const std::filesystem::path& file, int column1, int column2,
                           std::string& reason) {
  Connection& c = db.connection();
  if (c.queryInt("SELECT EXISTS (SELECT 1 FROM compound WHERE deleted = 0)") == 0) {
    reason = "No compounds";
    return -1;
  }
  Index index(column1, column2);
  index.read(c);
  index.addDeleted(column1 == CasWithDeleted, column2 == CasWithDeleted);
  if (index.empty()) {
    reason = std::string("No compound has a ") + ColumnNouns[column1] + "; choose another first column";
    return -1;
  }
  index.sort();
  exchange::ReportFile report(file, exchange::ReportFile::Replace, {}, db.ownerOnly());
  std::string failure;
  if (!report.open(failure)) throw std::runtime_error(failure);
  return static_cast<int32_t>(index.write(report));
}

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

  exchange::ReportFile report(file, exchange::ReportFile::Replace, {}, db.ownerOnly());
  if (!report.open(reason)) return -1;
  ReportLines out(report);
  out.add("Property: " + text::FromBoundary(d.name));
  out.add("Description: " + text::FromBoundary(d.description));
  out.add("Type: " + text::FromBoundary(typeName));
  out.add("Usage: " + std::to_string(d.usageCount));
  out.add("");
  out.add("Property\tCompound\tName\tReference\tValue");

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
      if (ReadProperty(db, static_cast<int32_t>(s.integer(0)), p))
        value = text::FromBoundary(PropertyText(p, DefinitionsOf(db, p), ReadOneLine));
      row(s.integer(0), s.isNull(1) ? 0 : s.integer(1), s.isNull(2) ? "" : s.text(2),
          s.isNull(3) ? 0 : s.integer(3), value);
    }
  } else {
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

int32_t WriteReferenceIndex(Database& db, exchange::ReportFile& report,
                            const std::function<bool(int32_t done, int32_t percent)>& turn) {
  std::vector<int32_t> ids;
  {
    store::Statement s(db.connection(),
                       "SELECT r.id FROM reference r LEFT JOIN reference_person p ON "
                       "p.reference_id = r.id AND p.role = 0 AND p.position = 0 "
                       "WHERE r.deleted = 0 ORDER BY p.index_form IS NULL, p.index_form, r.id");
    while (s.step()) ids.push_back(static_cast<int32_t>(s.integer(0)));
  }
  report.line("Label\tAuthors\tSource\tKeywords");
  int32_t n = 0;
  for (int32_t id : ids) {
    store::ReferenceRow row;
    if (!store::ReadReference(db, id, row) || row.deleted) continue;
    const std::string shortForm = text::FromBoundary(store::ReferenceText(row, store::ReadOneLine, false));
    const size_t cut = shortForm.find('\x7F');
    std::string keywords;
    for (const std::string& k : row.keywords) keywords += (keywords.empty() ? "" : "; ") + k;
    report.line(store::Label(id) + "\t" + shortForm.substr(0, cut) + "\t" +
                (cut == std::string::npos ? std::string() : shortForm.substr(cut + 1)) + "\t" +
                keywords);
    ++n;
    if ((n % 256) == 0) {
      if (!turn(n, static_cast<int32_t>(n * 100LL / ids.size()))) {
        report.line("Stopped after " + std::to_string(n) + " references");
        break;
      }
    }
  }
  if (n == 0) report.line("no references");
  return n;
}

}  // namespace zt1::services
