/*
 * Turns the tagged text of a reference into fields and saves them as a new reference or over an
 * existing one. ParseReferenceText checks the text by itself, without the database, and collects
 * notes on what it changed. RegisterReference then checks the fields against the stored records
 * and writes the row, its people, keywords and search terms in one transaction. The index forms
 * built here level out case, brackets, blanks and, for people and sources, punctuation, so that
 * different spellings meet under one entry.
 */
#include "engine/store/reference_register.h"

#include <set>

#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/record_edit.h"
#include "engine/store/record_stamp.h"
#include "engine/store/records.h"
#include "engine/store/register_internal.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/utf8.h"

namespace zt1::store {
namespace {

// The loop settles plain ASCII quickly. After it, any text that FoldUtf8 changes counts as having
// a capital.
bool HasCapital(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return FoldUtf8(s) != s;   // a capital outside ASCII
}

// Words separated by blanks, empty words dropped.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  if (!w.empty()) out.push_back(w);
  return out;
}

// The gap goes in once the output is non-empty, so empty parts at the front leave no trace but
// later ones do: "", "12", "" joined with a blank gives "12 ".
std::string Join(const std::vector<std::string>& parts, const char* gap) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : gap) + p;
  return out;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Folded, "[" and "]" as "(" and ")", the given characters as blanks, and
// single blanks between words.
std::string IndexWords(const std::string& text, const char* asBlank) {
  // Folding comes first, and brackets are dealt with before `asBlank` is looked at. With ".," as
  // blanks, "J. Chem. Soc." and "J.Chem.Soc." both become "j chem soc".
  std::string s = FoldUtf8(text);
  for (char& c : s) {
    if (c == '[') c = '(';
    else if (c == ']') c = ')';
    else if (std::string(asBlank).find(c) != std::string::npos) c = ' ';
  }
  return Join(Words(s), " ");
}

// Splits a person or keyword line at ";".
std::vector<std::string> Items(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  // Runs up to and including the size, so a text ending in ";" gets one more pass with an empty
  // item, which is dropped. Then start passes the size and the loop ends.
  while (start <= value.size()) {
    size_t end = value.find(';', start);
    if (end == std::string::npos) end = value.size();
    const std::string item = text::Trim(value.substr(start, end - start));
    if (!item.empty()) out.push_back(item);
    start = end + 1;
  }
  return out;
}

// "0000" is refused by the last test. `year` is overwritten even on failure ("19x5" leaves 19), so
// callers must not use it after false.
bool Year(const std::string& s, int32_t& year) {
  if (s.size() != 4) return false;
  year = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    year = year * 10 + (c - '0');
  }
  return year > 0;
}

// "volume:number" and a check letter, e.g. "101:34589a".
bool CasAbstract(const std::string& s) {
  // Allows one to six digits before the colon, and one to seven digits and a letter after it. For
  // "101:34589a" the colon is at 3, so the size must lie between 6 and 12; it is 10.
  const size_t colon = s.find(':');
  if (colon == 0 || colon == std::string::npos || colon > 6 || s.size() < colon + 3 ||
      s.size() > colon + 9)
    return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == colon) continue;
    if (i + 1 == s.size()) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

// Gives the surname and the initials of the given names; without a comma the first word is the
// surname. "Smith, John A." and "Smith J. A." both give "smith j a". A hyphen splits given names
// only, so "Smith-Jones, Jean-Paul" gives "smith-jones j p".
std::string PersonIndexForm(const std::string& person) {
  const size_t comma = person.find(',');
  std::string surname = comma == std::string::npos ? person : person.substr(0, comma);
  std::string given = comma == std::string::npos ? std::string() : person.substr(comma + 1);
  if (comma == std::string::npos) {
    std::vector<std::string> w = Words(person);
    if (w.size() > 1) {
      surname = w.front();
      w.erase(w.begin());
      given = Join(w, " ");
    }
  }
  std::string out = IndexWords(surname, ".,");
  for (const std::string& w : Words(IndexWords(given, ".,-"))) out += " " + w.substr(0, 1);
  return text::Trim(out);
}

std::string SourceIndexForm(const std::string& source) { return IndexWords(source, ".,"); }

// Dots and commas stay, unlike in sources, because in a keyword they can carry meaning, as in
// "1,2-diol".
std::string KeywordIndexForm(const std::string& keyword) { return IndexWords(keyword, ""); }

// A name with a capital is taken as deliberately typed and only trimmed. Otherwise "smith, j.a."
// becomes "Smith, J. A.": dots after the comma turn into blanks, and each single letter gets its
// dot back. "smith john" becomes "Smith, John".
std::string NormalisedPerson(const std::string& person) {
  const std::string p = text::Trim(person);
  if (HasCapital(p)) return p;
  const size_t comma = p.find(',');
  std::string surname;
  std::vector<std::string> given;
  if (comma != std::string::npos) {
    surname = text::Trim(p.substr(0, comma));
    std::string rest = p.substr(comma + 1);
    for (char& c : rest)
      if (c == '.') c = ' ';
    given = Words(rest);
  } else {
    given = Words(p);
    if (given.empty()) return p;
    surname = given.front();
    given.erase(given.begin());
  }
  if (!surname.empty()) surname[0] = Upper(surname[0]);
  if (given.empty()) return surname;
  std::string out = surname + ",";
  for (std::string& w : given) {
    w[0] = Upper(w[0]);
    out += " " + (w.size() == 1 ? w + "." : w);
  }
  return out;
}

// `out` is reset at the start, but `notes` is only appended to. After false, `out` may be partly
// filled and only `reason` counts.
bool ParseReferenceText(const std::string& utf8, ReferenceFields& out, std::vector<std::string>& notes,
                        std::string& reason) {
  out = ReferenceFields{};
  if (text::Utf8Characters(utf8) > MaxRecordText) {
    reason = "The text is longer than " + std::to_string(MaxRecordText) + " characters";
    return false;
  }
  const std::vector<std::string> lines = RecordLines(utf8);
  std::set<std::string> once;
  for (size_t i = 0; i < lines.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const std::string line = text::Trim(lines[i]);
    if (line.empty()) continue;
    std::string tag, value;
    if (!ReadTagLine(line, n, tag, value, reason)) return false;
    static const std::set<std::string> Known{"NO", "AU", "ED", "SO", "VO",
                                             "PA", "PY", "KW", "DT", "AN"};
    if (!Known.count(tag)) {
      reason = LinePrefix(n) + "unknown tag '" + line.substr(0, 2) + "'";
      return false;
    }
    // A tag without a value counts neither as data nor as the one permitted line. On an update its
    // field is then stored as empty, the same as if the tag were left out.
    if (value.empty()) continue;
    out.empty = false;
    const bool repeatable = tag == "AU" || tag == "ED" || tag == "KW";
    if (!repeatable && !once.insert(tag).second) {
      reason = LinePrefix(n) + "only one " + tag + " line";
      return false;
    }
    if (tag == "AU" || tag == "ED") {
      for (const std::string& item : Items(value)) {
        const std::string person = NormalisedPerson(item);
        if (person != item) notes.push_back(tag + " '" + item + "' stored as '" + person + "'");
        (tag == "AU" ? out.authors : out.editors).push_back(person);
      }
    } else if (tag == "KW") {
      for (const std::string& item : Items(value)) out.keywords.push_back(item);
    } else if (tag == "NO") {
      int64_t v = 0;
      // The range test before each step keeps v far below the 64-bit limit. "2147483648" passes
      // the loop and fails the test below; an eleventh digit after 9999999999 sets v to 0, which
      // fails there too.
      for (char c : value) {
        if (c < '0' || c > '9' || v > INT32_MAX) {
          v = 0;
          break;
        }
        v = v * 10 + (c - '0');
      }
      if (v < 1 || v > INT32_MAX) {
        reason = LinePrefix(n) + "the registry number must be a positive number";
        return false;
      }
      out.registryNo = v;
    } else if (tag == "SO") {
      out.source = value;
    } else if (tag == "VO") {
      out.volume = value;
    } else if (tag == "PA") {
      out.pages = value;
    } else if (tag == "PY") {
      if (!Year(value, out.year)) {
        reason = LinePrefix(n) + "the year must be four digits";
        return false;
      }
    } else if (tag == "DT") {
      out.docType = value;
    } else if (tag == "AN") {
      if (!CasAbstract(value)) {
        reason = LinePrefix(n) + "'" + value + "' is not a CAS abstract number (101:34589a)";
        return false;
      }
      out.casAn = value;
    }
  }
  return true;
}

// Target 0 creates a reference, a positive one is replaced as a whole: fields missing from the
// text become NULL, and old people and keywords go. Refusals come before the questions, so nobody
// is asked to confirm a text that would then be refused. Writing starts only after both.
RegisterOutcome RegisterReference(Database& db, int32_t userKey, const ReferenceRequest& request) {
  Connection& c = db.connection();
  const int32_t target = request.reference;
  ReferenceFields t;
  std::vector<std::string> notes;
  std::string reason;
  if (!ParseReferenceText(request.text, t, notes, reason)) return Refused(reason);
  if (t.empty) return Refused("No data");
  if (target < 0) return Refused(Gone("Reference", target));

  Transaction tx(c);
  if (target == 0)
    if (auto full = NoNumberLeft(c, "reference")) return *full;
  if (target > 0) {
    Statement s(c, "SELECT deleted, created_by FROM reference WHERE id = ?1");
    s.bindInt(1, target);
    if (!s.step() || s.integer(0) != 0) return Refused(Gone("Reference", target));
    if (auto refusal = ProtectedFrom(db, userKey, s.isNull(1) ? 0 : s.integer(1)))
      return Refused(*refusal);
  }
  int64_t docType = 0;
  {
    const std::string wanted = t.docType.empty() ? std::string("journal") : t.docType;
    Statement s(c, "SELECT code, name FROM ref_type WHERE name_fold = ?1");
    s.bindText(1, FoldUtf8(wanted));
    if (!s.step()) {
      std::vector<std::string> names;
      Statement all(c, "SELECT name FROM ref_type ORDER BY code");
      while (all.step()) names.push_back(all.text(0));
      return Refused("Unknown document type '" + wanted + "' (known: " + Join(names, ", ") + ")");
    }
    docType = s.integer(0);
    if (t.docType.empty()) notes.push_back("DT " + s.text(1) + " assumed");
  }
  // Deleted references are not excluded here, so a number still held by one is taken too. Leaving
  // out the target lets an update keep its own number.
  if (t.registryNo) {
    Statement s(c, "SELECT id FROM reference WHERE registry_no = ?1 AND id <> ?2 LIMIT 1");
    s.bindInt(1, t.registryNo).bindInt(2, target);
    if (s.step())
      return Refused("Registry number " + std::to_string(t.registryNo) + " is used by reference #" +
                     std::to_string(s.integer(0)));
  }

  if (auto asked = ChangedSinceLoad(db, StampKind::Reference, "Reference", target,
                                    request.expectedStamp, request.flags))
    return *asked;
  const std::string sourceIndex = SourceIndexForm(t.source);
  // The source is compared by index form, the other fields exactly. COALESCE is needed because
  // empty values are stored as NULL, which would not equal the bound "" or 0.
  if (!sourceIndex.empty() && Unconfirmed(request.flags, WarnSameReference)) {
    Statement s(c,
                "SELECT id FROM reference WHERE source_index = ?1 AND deleted = 0 AND id <> ?2 "
                "AND COALESCE(volume, '') = ?3 AND COALESCE(pages, '') = ?4 "
                "AND COALESCE(year, 0) = ?5 ORDER BY id LIMIT 1");
    s.bindText(1, sourceIndex).bindInt(2, target).bindText(3, t.volume).bindText(4, t.pages);
    s.bindInt(5, t.year);
    if (s.step())
      return Asked(request.flags, WarnSameReference,
                   "A reference with the same source, volume, pages and year exists (#" +
                       std::to_string(s.integer(0)) + ")");
  }

  const std::string stamp = NowStamp();
  int32_t id = target;
  auto text = [](Statement& s, int i, const std::string& v) {
    if (v.empty()) s.bindNull(i); else s.bindText(i, v);
  };
  auto number = [](Statement& s, int i, int64_t v) {
    if (v > 0) s.bindInt(i, v); else s.bindNull(i);
  };
  // "123-130" gives "123"; without a hyphen the whole text is taken.
  const std::string firstPage = text::Trim(t.pages.substr(0, t.pages.find('-')));
  if (target == 0) {
    // Deleted rows count towards the maximum, so their ids are not given out again while they
    // remain; an empty table starts at 1.
    id = static_cast<int32_t>(c.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM reference"));
    Statement s(c,
                "INSERT INTO reference(id, deleted, created_at, created_by) VALUES (?1, 0, ?2, ?3)");
    s.bindInt(1, id).bindText(2, stamp);
    number(s, 3, userKey);
    s.run();
  } else {
    // People, keywords and search terms are removed and written anew below, so entries dropped
    // from the text do not linger.
    for (const char* sql : {"DELETE FROM reference_person WHERE reference_id = ?1",
                            "DELETE FROM reference_keyword WHERE reference_id = ?1",
                            "DELETE FROM reference_terms_fts WHERE rowid = ?1"}) {
      Statement d(c, sql);
      d.bindInt(1, id).run();
    }
  }
  {
    // Serves new and existing references alike; the insert above set only the id and the creation
    // data, which an update leaves untouched.
    Statement s(c,
                "UPDATE reference SET registry_no = ?2, cas_an = ?3, doc_type = ?4, year = ?5, "
                "volume = ?6, pages = ?7, first_page = ?8, source = ?9, source_index = ?10, "
                "updated_at = ?11, updated_by = ?12 WHERE id = ?1");
    s.bindInt(1, id);
    number(s, 2, t.registryNo);
    text(s, 3, t.casAn);
    s.bindInt(4, docType);
    number(s, 5, t.year);
    text(s, 6, t.volume);
    text(s, 7, t.pages);
    text(s, 8, firstPage);
    text(s, 9, t.source);
    text(s, 10, sourceIndex);
    s.bindText(11, stamp);
    number(s, 12, userKey);
    s.run();
  }
  std::vector<std::string> terms{FoldUtf8(t.source), FoldUtf8(t.volume), FoldUtf8(t.pages),
                                 FoldUtf8(t.casAn)};
  {
    Statement s(c,
                "INSERT INTO reference_person(reference_id, role, position, name, index_form) "
                "VALUES (?1, ?2, ?3, ?4, ?5)");
    for (const auto& [role, people] : {std::pair<int, const std::vector<std::string>*>{0, &t.authors},
                                       {5, &t.editors}}) {
      // Positions start at 0 for each role, in the order of the text, which is how ReadReference
      // returns them.
      int position = 0;
      for (const std::string& p : *people) {
        s.bindInt(1, id).bindInt(2, role).bindInt(3, position++).bindText(4, p);
        s.bindText(5, PersonIndexForm(p));
        s.run();
        s.reset();
        terms.push_back(FoldUtf8(p));
      }
    }
  }
  {
    Statement s(c,
                "INSERT INTO reference_keyword(reference_id, position, keyword, index_form) "
                "VALUES (?1, ?2, ?3, ?4)");
    int position = 0;
    for (const std::string& k : t.keywords) {
      s.bindInt(1, id).bindInt(2, position++).bindText(3, k).bindText(4, KeywordIndexForm(k));
      s.run();
      s.reset();
      terms.push_back(FoldUtf8(k));
    }
  }
  {
    // One search row per reference, with the reference id as rowid, which is how the delete above
    // finds it.
    Statement s(c, "INSERT INTO reference_terms_fts(rowid, terms) VALUES (?1, ?2)");
    s.bindInt(1, id).bindText(2, Join(terms, " "));
    s.run();
  }
  tx.commit();
  RegisterOutcome o;
  o.flags = request.flags;
  o.result = RegisterSaved;
  o.id = id;
  o.answer = Join(notes, "\r\n");
  return o;
}

}  // namespace zt1::store
