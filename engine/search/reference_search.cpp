/*
 * Finds references by the text of one field, or by year and document type. Each search has two
 * steps: a Read function turns the caller's arguments into a query, and a Search function picks
 * the statement for it and steps through the rows. SearchReferenceField relies on a query that
 * ReadReferenceFieldQuery accepted, since its form is then not empty. Both searches load the ids
 * of the deleted references first and pass their candidates through LiveHits, which turns a
 * deleted match into a miss. A false from it means that the sink asked to stop, and the search
 * returns at once. A reference can reach the sink more than once, for example when two of its
 * authors match.
 */
#include "engine/search/reference_search.h"

#include <set>

#include "engine/search/name_search.h"
#include "engine/search/query_text.h"
#include "engine/search/sink_pace.h"
#include "engine/store/fold.h"
#include "engine/store/reference_register.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"
#include "engine/text/utf8.h"

namespace zt1::search {
namespace {

using store::Statement;

constexpr char ExactMark = '\x7F';

// The half-open range stands for a prefix test: for "ab" it runs from "ab" up to "ab" plus the
// byte 0xFF, so "abz" lies inside and "ac" beyond it.
constexpr const char* SqlPersonPrefix =
    "SELECT p.reference_id, p.index_form FROM reference_person p "
    "WHERE p.role = ?1 AND p.index_form >= ?2 AND p.index_form < ?3";
constexpr const char* SqlKeywordPrefix =
    "SELECT k.reference_id, k.index_form FROM reference_keyword k "
    "WHERE k.index_form >= ?1 AND k.index_form < ?2";
constexpr const char* SqlSourceEqual =
    "SELECT id FROM reference WHERE source_index = ?1";
// The next source after ?1 in index order: the distinct sources one by one.
constexpr const char* SqlNextSource =
    "SELECT source_index FROM reference WHERE source_index > ?1 ORDER BY source_index LIMIT 1";
// Volumes and pages: their words in the terms index, then equality.
constexpr const char* SqlTermsPhrase =
    "SELECT r.id, r.volume, r.pages, r.first_page FROM reference_terms_fts f "
    "CROSS JOIN reference r ON r.id = f.rowid WHERE reference_terms_fts MATCH ?1";
constexpr const char* SqlTerms =
    "SELECT rowid FROM reference_terms_fts WHERE reference_terms_fts MATCH ?1";
constexpr const char* SqlYears =
    "SELECT id, doc_type FROM reference WHERE year >= ?1 AND year <= ?2";
constexpr const char* SqlType = "SELECT id FROM reference WHERE doc_type = ?1";
// The tombstones, through their partial index: the statements above read
// the indexes alone.
constexpr const char* SqlDeleted = "SELECT id FROM reference WHERE deleted <> 0";
// Every type and no year: every live reference is a hit.
constexpr const char* SqlEvery = "SELECT id FROM reference WHERE deleted = 0";

// The first text after every text that begins with prefix (UTF-8 never
// holds the byte 0xFF).
std::string PrefixEnd(const std::string& prefix) { return prefix + '\xFF'; }

// Bytes from 0x80 up count as word characters, so a letter of several UTF-8 bytes is never cut
// apart. The cast is needed because char may be signed.
bool WordCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Splits at every other ASCII character and drops empty pieces: "heat-flow 2" gives "heat", "flow"
// and "2", and "--" gives nothing.
std::vector<std::string> Words(std::string_view fold) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < fold.size()) {
    while (i < fold.size() && !WordCharacter(fold[i])) ++i;
    const size_t from = i;
    while (i < fold.size() && WordCharacter(fold[i])) ++i;
    if (i > from) out.emplace_back(fold.substr(from, i - from));
  }
  return out;
}

std::string FoldedTrim(const std::string& utf8) { return store::FoldUtf8(text::TrimView(utf8)); }

std::set<int64_t> Deleted(store::Connection& c) {
  std::set<int64_t> out;
  Statement s(c, SqlDeleted);
  while (s.step()) out.insert(s.integer(0));
  return out;
}

}  // namespace

bool ReadReferenceFieldQuery(int32_t field, const std::string& boundaryText,
                             ReferenceFieldQuery& out, std::string& reason) {
  out = {};
  out.field = field;
  if (field < FieldEditors || field > FieldTerms) {
    reason = "Unknown reference field " + std::to_string(field);
    return false;
  }
  std::string utf8 = text::FromBoundary(boundaryText);
  std::string_view t = text::TrimView(utf8);
  // The size test keeps a lone mark from serving as both the opening and the closing one.
  if (t.size() >= 2 && t.front() == ExactMark && t.back() == ExactMark) {
    out.exact = true;
    t = text::TrimView(t.substr(1, t.size() - 2));
  }
  // Counted after the marks are gone, and in characters rather than bytes.
  if (text::Utf8Characters(t) > MaxReferenceQueryCharacters) {
    reason = "The query is longer than " + std::to_string(MaxReferenceQueryCharacters) +
             " characters";
    return false;
  }
  const std::string text(t);
  switch (field) {
    case FieldAuthors:
    case FieldEditors: out.form = store::PersonIndexForm(text); break;
    case FieldKeywords: out.form = store::KeywordIndexForm(text); break;
    case FieldSource: out.form = store::SourceIndexForm(text); break;
    case FieldVolume:
    case FieldPage:
      out.form = store::FoldUtf8(text);
      // The search looks these up as a phrase in the terms index, so a text of punctuation alone,
      // such as "-", is refused as nothing to search for.
      if (Words(out.form).empty()) out.form.clear();
      break;
    case FieldTerms:
      out.words = Words(store::FoldUtf8(text));
      // The term search reads only the words; the form is set so that the test for an empty query
      // below lets them through.
      if (!out.words.empty()) out.form = text;
      break;
    default:
      reason = "Unknown reference field " + std::to_string(field);
      return false;
  }
  if (out.form.empty()) {
    reason = "Nothing to search for";
    return false;
  }
  return true;
}

void SearchReferenceField(store::Connection& c, const ReferenceFieldQuery& q,
                          const std::function<bool(int32_t, int32_t)>& sink) {
  LiveHits pass(Deleted(c), sink);
  auto all = [&](Statement& s) {
    while (s.step())
      if (!pass(true, s.integer(0))) return false;
    return true;
  };
  // Index forms that begin with the query; equal to it when exact.
  auto prefixed = [&](Statement& s) {
    // An exact query walks the same prefix range, and longer forms in it count as misses.
    while (s.step())
      if (!pass(!q.exact || s.text(1) == q.form, s.integer(0))) return;
  };

  switch (q.field) {
    case FieldAuthors:
    case FieldEditors: {
      Statement s(c, SqlPersonPrefix);
      s.bindInt(1, q.field == FieldAuthors ? 0 : 5).bindText(2, q.form).bindText(3, PrefixEnd(q.form));
      prefixed(s);
      return;
    }
    case FieldKeywords: {
      Statement s(c, SqlKeywordPrefix);
      s.bindText(1, q.form).bindText(2, PrefixEnd(q.form));
      prefixed(s);
      return;
    }
    case FieldSource: {
      if (q.exact) {
        Statement s(c, SqlSourceEqual);
        s.bindText(1, q.form);
        all(s);
        return;
      }
      // Few sources stand for many references: each distinct source once.
      Statement next(c, SqlNextSource);
      Statement equal(c, SqlSourceEqual);
      // Each step asks for the next source above the last one seen, so starting from the empty
      // text reaches every source that is not empty.
      std::string at;
      while (true) {
        next.reset();
        next.bindText(1, at);
        if (!next.step()) return;
        at = next.text(0);
        if (at.find(q.form) == std::string::npos) {
          // A source that does not fit still counts as a miss, so the sink gets its looks during a
          // long walk and can stop it.
          if (!pass(false, 0)) return;
          continue;
        }
        equal.reset();
        equal.bindText(1, at);
        if (!all(equal)) return;
      }
    }
    case FieldVolume:
    case FieldPage: {
      Statement s(c, SqlTermsPhrase);
      s.bindText(1, Phrase(q.form));
      // The phrase may stand in another indexed text of the reference, so each row is only a
      // candidate: volume "12" is a hit only if the stored volume, trimmed and folded, equals
      // "12".
      while (s.step()) {
        bool match = false;
        if (q.field == FieldVolume)
          match = FoldedTrim(s.text(1)) == q.form;
        else
          match = FoldedTrim(s.text(2)) == q.form || FoldedTrim(s.text(3)) == q.form;
        if (!pass(match, s.integer(0))) return;
      }
      return;
    }
    case FieldTerms: {
      std::string match;
      // The words "heat" and "flow" become "heat"* AND "flow"*. The quotes keep a word such as
      // "and" or "not" from being read as an operator.
      for (const std::string& w : q.words) {
        if (!match.empty()) match += " AND ";
        match += Phrase(w) + "*";
      }
      Statement s(c, SqlTerms);
      s.bindText(1, match);
      all(s);
      return;
    }
    default:
      return;
  }
}

ReferenceYearQuery ReadReferenceYearQuery(int16_t yearFrom, int16_t yearTo, int32_t typeMask) {
  ReferenceYearQuery q;
  // The cast keeps the bit pattern, so -1 sets all 32 type bits.
  q.types = static_cast<uint32_t>(typeMask);
  if (yearFrom == 0 && yearTo == 0) return q;
  q.years = true;
  int32_t from = yearFrom, to = yearTo;
  if (from == 0) from = OpenLowerYear;
  if (to == 0) to = OpenUpperYear;
  // Swapped before the open bounds are applied, so these see the smaller and the larger year: 2000
  // and 1990 give 1990 to 2000, while 1985 and 0 give 1985 to INT32_MAX.
  if (from > to) std::swap(from, to);
  q.from = from <= OpenLowerYear ? INT32_MIN : from;
  q.to = to >= OpenUpperYear ? INT32_MAX : to;
  return q;
}

void SearchReferenceYears(store::Connection& c, const ReferenceYearQuery& q,
                          const std::function<bool(int32_t, int32_t)>& sink) {
  LiveHits pass(Deleted(c), sink);
  if (q.types == 0) return;
  if (q.years) {
    Statement s(c, SqlYears);
    s.bindInt(1, q.from).bindInt(2, q.to);
    while (s.step()) {
      const int64_t type = s.integer(1);
      // The range test must come first, as shifting a 32-bit value by 32 or more, or by a negative
      // count, is undefined.
      const bool match = type >= 0 && type < 32 && (q.types >> type & 1u);
      if (!pass(match, s.integer(0))) return;
    }
    return;
  }
  if (q.types == 0xFFFFFFFFu) {
    Statement s(c, SqlEvery);
    while (s.step())
      if (!pass(true, s.integer(0))) return;
    return;
  }
  Statement s(c, SqlType);
  // One indexed lookup for each type whose bit is set: a mask of 5 runs the statement for types 0
  // and 2.
  for (int type = 0; type < 32; ++type) {
    if (!(q.types >> type & 1u)) continue;
    s.reset();
    s.bindInt(1, type);
    while (s.step())
      if (!pass(true, s.integer(0))) return;
  }
}

// SqlEvery is not listed, because it reads all live references instead of seeking in an index.
std::vector<std::string> ReferenceSearchStatements() {
  return {SqlPersonPrefix, SqlKeywordPrefix, SqlSourceEqual, SqlNextSource, SqlTermsPhrase,
          SqlTerms,        SqlYears,         SqlType,        SqlDeleted};
}

}  // namespace zt1::search
