/*
 * Turns a property query text into conditions and runs them against the indexed entries.
 * ReadPropertyQuery resolves the selector to definition ids, checks the mode and hands the text to
 * the value, list or date reader; SearchProperties then works from the finished PropertyQuery. For
 * values and dates, candidateBounds gives a deliberately wide range over the stored low ends,
 * which an index can serve, and matches decides on each row. Texts work alike: a broad SQL pick,
 * then an exact test. A search ends as soon as passing a candidate returns false, and one property
 * may be passed more than once.
 */
#include "engine/search/property_search.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "engine/search/name_search.h"
#include "engine/search/query_text.h"
#include "engine/search/sink_pace.h"
#include "engine/text/value_text.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"
#include "engine/text/utf8.h"

namespace zt1::search {
namespace {

using store::Statement;

// A trigram index holds runs of three characters, so a shorter text has nothing in it to be found
// by.
constexpr size_t TrigramCharacters = 3;
constexpr double Unbounded = 1e308;
// Query text quoted in a reason, at most.
constexpr size_t QuotedCharacters = 40;

// The widest stored range of a definition's entries or value-list numbers.
constexpr const char* SqlWidestEntry =
    "SELECT num_high - num_low FROM property_entry WHERE definition_id = ?1 "
    "AND num_high - num_low IS NOT NULL ORDER BY num_high - num_low DESC LIMIT 1";
constexpr const char* SqlWidestNumber =
    "SELECT num_high - num_low FROM property_number WHERE definition_id = ?1 "
    "AND num_high - num_low IS NOT NULL ORDER BY num_high - num_low DESC LIMIT 1";
// The tombstones, through their partial index.
constexpr const char* SqlDeleted = "SELECT id FROM property WHERE deleted <> 0";
// Values by the low end of their number.
constexpr const char* SqlValues =
    "SELECT e.property_id, e.num_low, e.num_high FROM property_entry e "
    "WHERE e.definition_id = ?1 AND e.num_low >= ?2 AND e.num_low <= ?3";
// CROSS JOIN makes SQLite keep the written order: the number range is read first, then the entry
// of each number found.
constexpr const char* SqlListNumbers =
    "SELECT e.property_id, n.num_low, n.num_high FROM property_number n "
    "CROSS JOIN property_entry e ON e.entry_id = n.entry_id "
    "WHERE n.definition_id = ?1 AND n.num_low >= ?2 AND n.num_low <= ?3";
constexpr const char* SqlDates =
    "SELECT e.property_id, e.date_low, e.date_high FROM property_entry e "
    "WHERE e.definition_id = ?1 AND e.date_low >= ?2 AND e.date_low <= ?3";
// Texts of three characters or more through the trigram index, shorter
// ones by instr() on one definition's entries.
constexpr const char* SqlTextTrigram =
    "SELECT e.property_id, e.definition_id, e.value, e.value_fold FROM property_text_fts f "
    "CROSS JOIN property_entry e ON e.entry_id = f.rowid WHERE property_text_fts MATCH ?1";
constexpr const char* SqlTextShort =
    "SELECT e.property_id, e.definition_id, e.value, e.value_fold FROM property_entry e "
    "WHERE e.definition_id = ?1 AND instr(e.value_fold, ?2) > 0";
// Gives a row per entry, so a property with two entries of the definition comes twice.
constexpr const char* SqlExist =
    "SELECT e.property_id FROM property_entry e WHERE e.definition_id = ?1";
constexpr const char* SqlGroup =
    "SELECT p.id FROM property p WHERE p.group_id = ?1 AND p.deleted = 0";
// The entries of each candidate through their property (the unary "+"
// keeps the definition's indexes out of the inner loop).
constexpr const char* SqlGroupWithout =
    "SELECT p.id FROM property p WHERE p.group_id = ?1 AND p.deleted = 0 AND NOT EXISTS "
    "(SELECT 1 FROM property_entry e WHERE e.property_id = p.id AND +e.definition_id = ?2)";
// COMMENT and COLOR stand in every group: every property is a candidate.
constexpr const char* SqlEveryWithout =
    "SELECT p.id FROM property p WHERE p.deleted = 0 AND NOT EXISTS "
    "(SELECT 1 FROM property_entry e WHERE e.property_id = p.id AND +e.definition_id = ?1)";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A query quoted in a reason, as a boundary text.
std::string Quoted(std::string_view utf8) {
  // Cut before the conversion, because a boundary text may spell one character as a longer "&#n;"
  // reference that a later cut could split.
  return "\"" + text::ToBoundary(text::Utf8Cut(utf8, QuotedCharacters)) + "\"";
}

// The length of one number at s[from]: [+-] digits [. digits] [e [+-] digits];
// 0 when there is none.  `decimals` gets the digits after the point,
// `exponent` the power of ten.
size_t NumberLength(std::string_view s, size_t from, int& decimals, int& exponent) {
  // For example "1.25e-3" gives length 7 with decimals 2 and exponent -3, and "7-8" gives length
  // 1, stopping at the dash.
  size_t i = from;
  decimals = 0;
  exponent = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits, ++decimals;
  }
  // A lone sign or point is no number, but "5." and ".5" are, since digits on either side of the
  // point count.
  if (digits == 0) return 0;
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    // Looks ahead with j and moves i only once a digit follows, so "5e" or "5e+" has length 1 and
    // the rest is left to the caller.
    size_t j = i + 1;
    bool negative = false;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) negative = s[j++] == '-';
    if (j < s.size() && IsDigit(s[j])) {
      int e = 0;
      while (j < s.size() && IsDigit(s[j])) {
        // Further digits are read but no longer added, which keeps e at 9999 or less and the int
        // from overflowing.
        if (e < 1000) e = e * 10 + (s[j] - '0');
        ++j;
      }
      exponent = negative ? -e : e;
      i = j;
    }
  }
  return i - from;
}

// One number or range taking the whole of t.
bool ReadNumberItem(std::string_view t, ValueCondition& out) {
  int decimals = 0, exponent = 0;
  // This length serves to tell a single number, which fills the whole text, from a range, which
  // goes on after its first number. The values themselves come from LeadingNumber.
  const size_t first = NumberLength(t, 0, decimals, exponent);
  if (first == 0) return false;
  size_t used = 0;
  const auto n = text::LeadingNumber(t, used);
  if (!n || used != t.size()) return false;
  if (first == t.size()) {
    out.kind = ValueCondition::Near;
    out.low = n->low;
    // For Near, high is not an upper end but a tolerance: half a unit of the last digit written.
    // "0.3" gives 0.05, "-6" gives 0.5, and "1.25e3" gives 0.5 * 10^(3-2) = 5.
    out.high = 0.5 * std::pow(10.0, exponent - decimals);
  } else {
    out.kind = ValueCondition::Between;
    out.low = n->low;
    out.high = n->high;
  }
  return true;
}

// Keys are decimal yyyymmddhhmm. The division drops the lower eight digits and the sum puts in
// January 1st, 00:00: 199907151230 becomes 199901010000.
int64_t YearStart(int64_t key) { return key / 100000000 * 100000000 + 1010000; }

bool IsTextType(int16_t t) {
  return t == store::TypeText || t == store::TypeTextValue || t == store::TypeLongText;
}
// Value lists are not among these, because their numbers stand in property_number and are searched
// through listDefinitions. TypeTextValue counts both here and as a text type.
bool IsValueType(int16_t t) {
  return t == store::TypeValue || t == store::TypeTextValue || t == store::TypeRange ||
         t == store::TypeTemperature || t == store::TypePressure || t == store::TypeUnitValue;
}

}  // namespace

// ReadPropertyQuery refuses a mode that is not listed for the type, so a new mode must be entered
// here before it can be searched. Types not named, containers among them, get just 1 and 2.
std::vector<int32_t> ModesOfDataType(int16_t dataType) {
  switch (dataType) {
    case AnyText: return {3, 4, 5, 6};
    case AnyValue: return {8};
    case store::TypeText:
    case store::TypeLongText: return {1, 2, 3, 4, 5, 6};
    case store::TypeTextValue: return {1, 2, 8, 3, 4, 5, 6};
    case store::TypeValue:
    case store::TypeRange:
    case store::TypeTemperature:
    case store::TypePressure:
    case store::TypeUnitValue: return {1, 2, 8};
    case store::TypeDate: return {1, 2, 10};
    case store::TypeValueList: return {1, 2, 9};
    default: return {1, 2};
  }
}

bool ValueCondition::matches(double storedLow, double storedHigh) const {
  switch (kind) {
    case Near:
      // A stored single number may differ by the tolerance, with a tiny relative margin for
      // rounding: a query of 0.3 takes 0.25 to 0.35. A stored range must contain the query number
      // itself, so 0.31-0.4 does not match 0.3.
      if (storedLow == storedHigh) return std::fabs(storedLow - low) <= high * (1 + 1e-9);
      return storedLow <= low && low <= storedHigh;
    // Overlap is enough and touching ends count: 7-8 meets a stored 8-10.
    case Between: return storedLow <= high && storedHigh >= low;
    // Open conditions are strict and need only part of a stored range: 60-70 meets >67 through its
    // upper end, while a plain 67 does not.
    case Above: return storedHigh > low;
    case Below: return storedLow < low;
  }
  return false;
}

// The statements limit num_low alone, yet a range that starts below the query may still reach into
// it, by the widest stored width at most. With widest 10, the query 7-8 reads low ends from -3 to
// 8. These bounds must never leave out what matches accepts, so a change to a tolerance there has
// to be repeated here.
void ValueCondition::candidateBounds(double widest, double& from, double& to) const {
  // A stored high end below its low end gives a negative width, which would otherwise raise the
  // lower bound and lose candidates.
  widest = std::max(widest, 0.0);
  switch (kind) {
    case Near: from = low - high * (1 + 1e-9) - widest, to = low + high * (1 + 1e-9); return;
    case Between: from = low - widest, to = high; return;
    case Above: from = low - widest, to = Unbounded; return;
    case Below: from = -Unbounded, to = low; return;
  }
}

// Periods are compared, not points. A stored 1999, being the whole year, meets both <1999/07 and
// >1999/07, since it reaches beyond July on either side.
bool DateCondition::matches(int64_t storedLow, int64_t storedHigh) const {
  switch (kind) {
    case Within: return storedLow <= high && storedHigh >= low;
    case After: return storedHigh > high;
    case Before: return storedLow < low;
  }
  return false;
}

void DateCondition::candidateBounds(int64_t& from, int64_t& to) const {
  // A stored date is a period inside one calendar year, so its start lies
  // no earlier than the start of the year of any key it reaches.
  switch (kind) {
    case Within: from = YearStart(low), to = high; return;
    // Starting just after high would miss a period that begins before it and ends later, such as
    // the whole year 1999 for >1999/07.
    case After: from = YearStart(high), to = INT64_MAX; return;
    // Keys are integers, so low - 1 expresses the strict "<" of matches exactly.
    case Before: from = INT64_MIN, to = low - 1; return;
  }
}

bool ReadValueQuery(const std::string& utf8, ValueCondition& out, std::string& reason) {
  std::string_view t = text::TrimView(utf8);
  const std::string_view whole = t;
  const char op = !t.empty() && (t.front() == '<' || t.front() == '>') ? t.front() : 0;
  if (op) t = text::TrimView(t.substr(1));
  ValueCondition c;
  // An operator goes with a single number only; ">7-8" is refused.
  if (ReadNumberItem(t, c) && (!op || c.kind == ValueCondition::Near)) {
    // The tolerance is dropped with an operator: >67 begins directly above 67, not at 67.5.
    if (op) c = {op == '>' ? ValueCondition::Above : ValueCondition::Below, c.low, 0};
    out = c;
    return true;
  }
  reason = Quoted(whole) + " is not a value - use a number, a range or an open range, "
                           "e.g. 0.3, -6, 7-8, >67, <7";
  return false;
}

bool ReadValueListQuery(const std::string& utf8, std::vector<ValueCondition>& out,
                        std::string& reason) {
  out.clear();
  std::string_view rest = text::TrimView(utf8);
  const std::string_view whole = rest;
  while (!(rest = text::TrimView(rest)).empty()) {
    // Items end at a blank or tab, so a range must be written without blanks: in "7 - 8" the lone
    // dash is no number and fails the whole list.
    size_t end = 0;
    while (end < rest.size() && rest[end] != ' ' && rest[end] != '\t') ++end;
    ValueCondition c;
    if (!ReadNumberItem(rest.substr(0, end), c)) {
      // One bad item discards the items already read, so a failed list never leaves conditions
      // behind.
      out.clear();
      reason = Quoted(whole) + " is not a list of values - use numbers and ranges separated "
                               "by blanks, e.g. 12-15 67-68 90";
      return false;
    }
    out.push_back(c);
    rest.remove_prefix(end);
  }
  return true;
}

bool ReadDateQuery(const std::string& utf8, DateCondition& out, std::string& reason) {
  std::string_view t = text::TrimView(utf8);
  const std::string_view whole = t;
  DateCondition c;
  if (!t.empty() && (t.front() == '<' || t.front() == '>')) {
    c.kind = t.front() == '<' ? DateCondition::Before : DateCondition::After;
    t = text::TrimView(t.substr(1));
  }
  // The parser sets both ends of the period named. Before then compares with its start and After
  // with its end.
  if (!text::ParseDate(t, c.low, c.high)) {
    reason = Quoted(whole) + " is not a date - use [</>] YYYY/MM/DD hh:mm, e.g. >1999";
    return false;
  }
  out = c;
  return true;
}

// The selector is either AnyText or AnyValue, or a position in the table. On failure out may
// already be partly filled, so it is to be used only after true.
bool ReadPropertyQuery(const std::vector<store::Definition>& table, int16_t selector,
                       const std::string& boundaryText, int32_t mode, PropertyQuery& out,
                       std::string& reason) {
  out = {};
  out.mode = mode;
  out.selector = selector;
  std::string name;
  if (selector == AnyText || selector == AnyValue) {
    name = selector == AnyText ? "any text" : "any value";
    out.dataType = selector;
    for (const store::Definition& d : table) {
      if (!d.field()) continue;
      if (selector == AnyText && IsTextType(d.dataType)) out.definitions.push_back(d.id);
      if (selector == AnyValue && IsValueType(d.dataType)) out.definitions.push_back(d.id);
      if (selector == AnyValue && d.dataType == store::TypeValueList)
        out.listDefinitions.push_back(d.id);
    }
  } else {
    if (selector < 0 || static_cast<size_t>(selector) >= table.size() ||
        !table[static_cast<size_t>(selector)].field()) {
      reason = "No property definition at position " + std::to_string(selector);
      return false;
    }
    const store::Definition& d = table[static_cast<size_t>(selector)];
    name = d.name;
    out.dataType = d.dataType;
    out.container = d.dataType == store::TypeContainer;
    // A definition without a parent forms its own group. Properties are looked up by this id when
    // a container is searched or an entry is to be absent.
    out.group = d.parentId != 0 ? d.parentId : d.id;
    out.everyGroup = d.id == store::CommentDefinitionId || d.id == store::ColorDefinitionId;
    if (d.dataType == store::TypeValueList)
      out.listDefinitions.push_back(d.id);
    else
      out.definitions.push_back(d.id);
  }
  const std::vector<int32_t> offered = ModesOfDataType(out.dataType);
  if (std::find(offered.begin(), offered.end(), mode) == offered.end()) {
    reason = "Mode " + std::to_string(mode) + " does not apply to " + name;
    return false;
  }
  // Existence needs no text, so this return has to come before the check for an empty one.
  if (mode == ModeExist || mode == ModeExistNot) return true;

  const std::string utf8(text::TrimView(text::FromBoundary(boundaryText)));
  if (utf8.empty()) {
    reason = "Nothing to search for";
    return false;
  }
  if (text::Utf8Characters(utf8) > MaxPropertyQueryCharacters) {
    reason = "The query is longer than " + std::to_string(MaxPropertyQueryCharacters) +
             " characters";
    return false;
  }
  // Both forms are kept: the case-sensitive modes compare the text as typed, the others the folded
  // one.
  out.text = utf8;
  out.fold = store::FoldUtf8(utf8);
  switch (mode) {
    case ModeValue:
      // A single value is stored as a list of one, so both value modes share one branch of the
      // search.
      out.values.resize(1);
      return ReadValueQuery(utf8, out.values.front(), reason);
    case ModeValueList:
      return ReadValueListQuery(utf8, out.values, reason);
    case ModeDate:
      return ReadDateQuery(utf8, out.date, reason);
    default:
      return true;
  }
}

void SearchProperties(store::Connection& c, const PropertyQuery& q,
                      const std::function<bool(int32_t, int32_t)>& sink) {
  // Entries are read from the indexes alone; deleted properties (which
  // keep no entries once deleted by the engine) are left out here.
  std::set<int64_t> deleted;
  {
    // The entry statements do not look at the deleted flag, so the tombstones are collected before
    // the first candidate is passed.
    Statement s(c, SqlDeleted);
    while (s.step()) deleted.insert(s.integer(0));
  }
  // A candidate that matched, or one more that did not.
  LiveHits pass(std::move(deleted), sink);

  switch (q.mode) {
    case ModeExist: {
      // For a container, existence is answered by the live properties of its group and not by
      // entries.
      if (q.container) {
        Statement s(c, SqlGroup);
        s.bindInt(1, q.group);
        while (s.step())
          if (!pass(true, s.integer(0))) return;
        return;
      }
      for (const auto* ids : {&q.definitions, &q.listDefinitions})
        for (int16_t id : *ids) {
          Statement s(c, SqlExist);
          s.bindInt(1, id);
          while (s.step())
            if (!pass(true, s.integer(0))) return;
        }
      return;
    }
    case ModeExistNot: {
      // Since each live property of the group counts as having the container, none can lack it.
      if (q.container) return;
      // ReadPropertyQuery puts a single definition into exactly one of the two lists. A query with
      // both lists empty must not get here, as front() needs an element.
      const int16_t id = q.definitions.empty() ? q.listDefinitions.front() : q.definitions.front();
      Statement s(c, q.everyGroup ? SqlEveryWithout : SqlGroupWithout);
      // The parameters are numbered differently: the definition is ?1 in the statement over every
      // property but ?2 after the group.
      if (q.everyGroup) {
        s.bindInt(1, id);
      } else {
        s.bindInt(1, q.group).bindInt(2, id);
      }
      while (s.step())
        if (!pass(true, s.integer(0))) return;
      return;
    }
    case ModeSubstring:
    case ModeSubstringCase:
    case ModeExact:
    case ModeExactCase: {
      // The trigram index covers the texts of all definitions together, so rows of other
      // definitions are sorted out by this set.
      const std::set<int64_t> wanted(q.definitions.begin(), q.definitions.end());
      auto test = [&](const std::string& value, const std::string& fold) {
        switch (q.mode) {
          case ModeSubstring: return fold.find(q.fold) != std::string::npos;
          case ModeSubstringCase: return value.find(q.text) != std::string::npos;
          // The query was trimmed when it was read, so the stored text is trimmed too, or outer
          // blanks would prevent equality.
          case ModeExact: return text::TrimView(fold) == q.fold;
          default: return text::TrimView(value) == q.text;
        }
      };
      if (text::Utf8Characters(q.fold) >= TrigramCharacters) {
        Statement s(c, SqlTextTrigram);
        // The folded phrase is looked up even for the case-sensitive modes. It finds candidates in
        // any case, and test then compares the unfolded value.
        s.bindText(1, Phrase(q.fold));
        while (s.step()) {
          const bool match = wanted.count(s.integer(1)) && test(s.text(2), s.text(3));
          if (!pass(match, s.integer(0))) return;
        }
        return;
      }
      for (int16_t id : q.definitions) {
        Statement s(c, SqlTextShort);
        s.bindInt(1, id).bindText(2, q.fold);
        while (s.step())
          if (!pass(test(s.text(2), s.text(3)), s.integer(0))) return;
      }
      return;
    }
    case ModeValue:
    case ModeValueList: {
      // Both passes run the same steps on different tables: plain entries first, then the numbers
      // of value lists. An "any value" query may use both.
      for (const auto& [ids, widestSql, valuesSql] :
           {std::tuple{&q.definitions, SqlWidestEntry, SqlValues},
            std::tuple{&q.listDefinitions, SqlWidestNumber, SqlListNumbers}}) {
        for (int16_t id : *ids) {
          double widest = 0;
          {
            Statement w(c, widestSql);
            w.bindInt(1, id);
            // A definition without usable numbers gives no row, and widest stays 0.
            if (w.step() && !w.isNull(0)) widest = w.real(0);
          }
          Statement s(c, valuesSql);
          // The conditions are alternatives. A stored 14 meets both items of "12-15 14" and is
          // passed once for each.
          for (const ValueCondition& v : q.values) {
            double from = 0, to = 0;
            v.candidateBounds(widest, from, to);
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset comes first.
            s.reset();
            s.bindInt(1, id).bindReal(2, from).bindReal(3, to);
            while (s.step())
              if (!pass(v.matches(s.real(1), s.real(2)), s.integer(0))) return;
          }
        }
      }
      return;
    }
    case ModeDate: {
      int64_t from = 0, to = 0;
      // Unlike values, dates need no widest width per definition, so one pair of bounds serves
      // them all.
      q.date.candidateBounds(from, to);
      for (int16_t id : q.definitions) {
        Statement s(c, SqlDates);
        s.bindInt(1, id).bindInt(2, from).bindInt(3, to);
        while (s.step())
          if (!pass(q.date.matches(s.integer(1), s.integer(2)), s.integer(0))) return;
      }
      return;
    }
    default:
      return;
  }
}

std::vector<std::string> PropertySearchStatements() {
  return {SqlDeleted,     SqlWidestEntry, SqlWidestNumber, SqlValues, SqlListNumbers, SqlDates,
          SqlTextTrigram, SqlTextShort,   SqlExist,        SqlGroup,  SqlGroupWithout};
}

}  // namespace zt1::search
