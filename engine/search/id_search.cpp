/*
 * Turns typed search terms into a parameterised SQL statement over one record table and passes the
 * matching ids to a sink. The Read functions parse dates, CAS numbers and CAS abstract numbers
 * into query values, and Build turns the criteria that are set into conditions, keeping their
 * values in placeholder order. SearchIds resolves the client keys first, then builds, binds and
 * steps through the rows. Deleted records and the tail of a CAS abstract number are tested row by
 * row in C++, so the statement alone does not give the final answer.
 */
#include "engine/search/id_search.h"

#include <algorithm>
#include <cstdio>

#include "engine/text/value_text.h"
#include "engine/search/sink_pace.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"

namespace zt1::search {
namespace {

// Any number of 18 digits fits in an int64_t, so ReadCasNumber can accumulate without overflow.
constexpr int MaxCasDigits = 18;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char SmallAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "yyyy-mm-dd hh:mm:ss" of a date key yyyymmddhhmm and the seconds.
std::string Stamp(int64_t key, int seconds) {
  // The divisor drops the fields to the right and the modulo those to the left: 202403051430 /
  // 10000 % 100 gives day 5.
  const auto part = [&](int64_t divisor, int64_t modulo) {
    return static_cast<int>((key / divisor) % modulo);
  };
  char out[32];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d", part(100000000, 10000),
                part(1000000, 100), part(10000, 100), part(100, 100), part(1, 100), seconds);
  return out;
}

// A bound value: a number or a text.
struct Value {
  // Both constructors are implicit, so term() can be handed a number or a string directly.
  Value(int64_t n) : number(n) {}
  Value(std::string t) : text(std::move(t)), isText(true) {}
  int64_t number = 0;
  std::string text;
  bool isText = false;
};

struct Sql {
  std::string text;
  std::vector<Value> values;
  bool selectsCasAn = false;

  void term(const char* t, const Value& v) {
    // The value goes in first, so that the new size is its placeholder number, counted from 1 as
    // SQLite does.
    values.push_back(v);
    text += " AND ";
    text += t;
    text += " ?" + std::to_string(values.size());
  }
};

const char* Table(RecordKind kind) {
  return kind == RecordKind::Compound ? "compound" : kind == RecordKind::Property ? "property" : "reference";
}

// Tombstones are left out by the caller, so that an index that holds the
// criterion answers alone.
Sql Build(RecordKind kind, const IdQuery& q, const std::vector<int64_t>& clientKeys) {
  Sql s;
  s.selectsCasAn = kind == RecordKind::Reference && q.casAn.has_value();
  // The constant condition lets every later one start with AND, whichever comes first.
  s.text = std::string("SELECT id") + (s.selectsCasAn ? ", cas_an" : "") + " FROM " + Table(kind) +
           " WHERE 1";
  if (kind == RecordKind::Compound && (q.massLow != 0 || q.massHigh != 0)) {
    // A compound without a mass (none stored, or 0) never matches.
    s.term("mass_milli >=", int64_t{q.massLow < 1 ? 1 : q.massLow});
    s.term("mass_milli <=", int64_t{q.massHigh});
  }
  if (kind != RecordKind::Property) {
    if (q.registry > 0) s.term("registry_no =", int64_t{q.registry});
    if (q.registry == AnyRegistryNumber) s.term("registry_no >", int64_t{0});
  }
  if (kind == RecordKind::Compound && q.cas) s.term("cas_no =", *q.cas);
  if (s.selectsCasAn) {
    // The index range of every text that begins with the prefix; the rest
    // (check letter) is tested on the rows.
    std::string end = q.casAn->prefix;
    // The prefix must not be empty. For "120:345" the end is "120:346"; a final 9 becomes ':', the
    // character that follows it in ASCII. The range also takes in "120:3451", which
    // CasAnRestMatches rejects.
    end.back() = static_cast<char>(end.back() + 1);
    s.term("cas_an >=", q.casAn->prefix);
    s.term("cas_an <", end);
  }
  if (kind == RecordKind::Property) {
    if (q.compound > 0) s.term("compound_id =", int64_t{q.compound});
    if (q.reference > 0) s.term("reference_id =", int64_t{q.reference});
  }
  if (q.date) {
    // The stamps are compared as text, which follows time because their fields are zero-padded and
    // run from year to second.
    if (const auto& l = q.date->lower) s.term(l->inclusive ? "created_at >=" : "created_at >", l->stamp);
    if (const auto& u = q.date->upper) s.term(u->inclusive ? "created_at <=" : "created_at <", u->stamp);
  }
  if (q.client > 0) {
    s.text += " AND created_by IN (";
    for (size_t i = 0; i < clientKeys.size(); ++i) {
      s.values.push_back(clientKeys[i]);
      s.text += (i ? ", ?" : "?") + std::to_string(s.values.size());
    }
    s.text += ")";
  }
  return s;
}

// The rest of a stored CAS-AN after the query's prefix: nothing, or a
// check letter (the query's, when it gave one).
bool CasAnRestMatches(std::string_view rest, char letter) {
  if (rest.empty()) return letter == 0;
  // Only the stored letter is folded, since ReadCasAn has already made the query's letter small.
  return rest.size() == 1 && IsAsciiLetter(rest[0]) && (letter == 0 || SmallAscii(rest[0]) == letter);
}

}  // namespace

bool IdQuery::empty() const {
  return massLow == 0 && massHigh == 0 && registry == 0 && !cas && !casAn && compound == 0 &&
         reference == 0 && !date && client == 0 && !nothing;
}

bool ReadRegistrationDate(const std::string& text, StampRange& out, std::string& report) {
  out = {};
  std::string_view t = text::TrimView(text);
  enum { Within, Before, UpTo, After, From } op = Within;
  // The two-character signs are tested first, because "<=" also starts with "<".
  if (t.starts_with("<=")) op = UpTo;
  else if (t.starts_with(">=")) op = From;
  else if (t.starts_with("<")) op = Before;
  else if (t.starts_with(">")) op = After;
  t.remove_prefix(op == UpTo || op == From ? 2 : op == Within ? 0 : 1);
  // Trimmed again for a blank between sign and date, which the test for a time of day would
  // otherwise refuse.
  t = text::TrimView(t);
  int64_t low = 0, high = 0;
  // Days at most: a time of day is not part of this query.
  if (t.find(' ') != std::string_view::npos || !text::ParseDate(t, low, high)) {
    report = "Date not understood: " + std::string(text::TrimView(text)) + " - use (</>) yyyy/mm/dd";
    return false;
  }
  // Second 59 takes the upper bound to the end of its minute. "<" and ">=" work from the first
  // stamp, "<=" and ">" from the last, so the period written is wholly in or wholly out.
  const StampBound first{Stamp(low, 0), true}, last{Stamp(high, 59), true};
  switch (op) {
    case Within: out.lower = first; out.upper = last; break;
    case Before: out.upper = StampBound{first.stamp, false}; break;
    case UpTo: out.upper = last; break;
    case After: out.lower = StampBound{last.stamp, false}; break;
    case From: out.lower = first; break;
  }
  return true;
}

// Keeps the digits and ignores everything else, leading zeros included. A wrong check digit still
// returns true and only fills report, which is otherwise left as it came in.
bool ReadCasNumber(const std::string& text, int64_t& number, std::string& report) {
  number = 0;
  const std::string shown(text::TrimView(text));
  std::string digits;
  for (char c : shown)
    if (IsDigit(c) && !(digits.empty() && c == '0')) digits += c;
  // Nothing but zeros is no number either.
  if (digits.empty() || digits.size() > MaxCasDigits) {
    report = "Not a CAS registry number: " + shown;
    return false;
  }
  for (char c : digits) number = number * 10 + (c - '0');
  if (digits.size() >= 2) {
    // Each digit before the check digit times its place from the right.
    int sum = 0;
    // For 7732-18-5 the sum is 7*6 + 7*5 + 3*4 + 2*3 + 1*2 + 8*1 = 105, so 5 is expected.
    for (size_t i = 0; i + 1 < digits.size(); ++i)
      sum += (digits[i] - '0') * static_cast<int>(digits.size() - 1 - i);
    const int expected = sum % 10;
    if (digits.back() - '0' != expected)
      report = "Check digit of " + shown + " is wrong (" + std::to_string(expected) + " expected)";
  }
  return true;
}

bool ReadCasAn(const std::string& text, CasAnQuery& out, std::string& report) {
  out = {};
  const std::string_view t = text::TrimView(text);
  size_t i = 0;
  // Moves i past a run of digits and tells whether there was at least one.
  auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && IsDigit(t[i])) ++i;
    return i > from;
  };
  // The comma steps over the colon before the second run of digits is read.
  bool ok = digits() && i < t.size() && t[i] == ':' && (++i, digits());
  if (ok) {
    out.prefix = std::string(t.substr(0, i));
    if (i < t.size() && IsAsciiLetter(t[i])) out.letter = SmallAscii(t[i++]);
    ok = i == t.size();
  }
  if (!ok) {
    out = {};
    report = "Not a CAS abstract number: " + std::string(t) + " - use volume:number and letter";
    return false;
  }
  return true;
}

std::vector<int64_t> Tombstones(store::Connection& c, RecordKind kind) {
  std::vector<int64_t> out;
  // The order by id is required: callers look ids up with a binary search.
  const std::string sql = std::string("SELECT id FROM ") + Table(kind) + " WHERE deleted <> 0 ORDER BY id";
  store::Statement s(c, sql.c_str());
  while (s.step()) out.push_back(s.integer(0));
  return out;
}

// The number is tried as a user's position and, if no user has it as uid, also taken as a key
// itself. With uid 70 at position 3 and no uid 3, client 3 gives 70 and 3. The result is empty
// when it is a uid but no position.
std::vector<int64_t> ClientKeys(store::Connection& c, int32_t client) {
  std::vector<int64_t> keys;
  store::Statement user(c, "SELECT uid FROM user_account WHERE position = ?1");
  user.bindInt(1, client);
  if (user.step()) keys.push_back(user.integer(0));
  // A key whose user has gone shows as itself.
  store::Statement owner(c, "SELECT 1 FROM user_account WHERE uid = ?1");
  owner.bindInt(1, client);
  if (!owner.step()) keys.push_back(client);
  return keys;
}

void SearchIds(store::Connection& c, RecordKind kind, const IdQuery& query,
               const std::function<bool(int32_t, int32_t)>& sink) {
  // A query without criteria would otherwise select the whole table.
  if (query.empty() || query.nothing) return;
  std::vector<int64_t> clientKeys;
  if (query.client > 0) {
    clientKeys = ClientKeys(c, query.client);
    if (clientKeys.empty()) return;
  }
  const Sql sql = Build(kind, query, clientKeys);
  store::Statement s(c, sql.text.c_str());
  for (size_t i = 0; i < sql.values.size(); ++i) {
    const int index = static_cast<int>(i + 1);
    if (sql.values[i].isText)
      s.bindText(index, sql.values[i].text);
    else
      s.bindInt(index, sql.values[i].number);
  }
  const std::vector<int64_t> tombstones = Tombstones(c, kind);
  SinkPace pace(sink);
  while (s.step()) {
    bool meets = !std::binary_search(tombstones.begin(), tombstones.end(), s.integer(0));
    if (sql.selectsCasAn) {
      const std::string stored = s.text(1);
      // A text inside the index range begins with the prefix, so substr never starts beyond its
      // end.
      meets = meets && CasAnRestMatches(std::string_view(stored).substr(query.casAn->prefix.size()),
                               query.casAn->letter);
    }
    // Rows that fail are passed on too, and a false result ends the search.
    if (!pace.pass(meets, s.integer(0))) return;
  }
}

// Gives the statement without running it. The client stands as a single key, whereas a search may
// bind two.
std::string IdStatement(RecordKind kind, const IdQuery& query) {
  std::vector<int64_t> keys;
  if (query.client > 0) keys = {query.client};
  return Build(kind, query, keys).text;
}

}  // namespace zt1::search
