/*
 * Checks CAS registry numbers and compiles, queries and exports a small SQLite table pairing each
 * deleted number with its current one. CompileCasDr builds that table in the folder it is given,
 * while the checks, the look-ups and the export open it read-only through OpenCasDr and report its
 * absence to their callers or users. The checks on the session's compounds combine three sources:
 * the check digit, the compound table and those pairs. Separately, PrecompileCasListing turns a
 * tagged online listing into compound and reference records, gathering one answer at a time and
 * writing it when the next begins.
 */
#include "engine/services/cas_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "engine/chem/cas_number.h"
#include "engine/exchange/azt_file.h"
#include "engine/exchange/export_files.h"
#include "engine/exchange/replacing_file.h"
#include "engine/exchange/sdf_import.h"
#include "engine/exchange/sdf_reader.h"
#include "engine/store/database.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"

namespace zt1::services {
namespace fs = std::filesystem;
using store::Connection;
using store::Statement;

namespace {

constexpr int64_t MaxSourceLines = 10'000'000;

// A missing file and one that cannot be opened both give nullopt, so callers treat the two alike,
// as no data compiled. The error_code form keeps the file test from throwing.
std::optional<Connection> OpenCasDr() {
  const fs::path file = CasDrFolder() / CasDrFileName;
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  try {
    return Connection::Open(file, Connection::Mode::ReadOnly);
  } catch (...) {
    return std::nullopt;
  }
}

// What the CAS-DR data say about a number, as lines.
std::vector<std::string> DrLines(Connection& c, int64_t n) {
  std::vector<std::string> out;
  // `deleted` is the primary key, so one step is enough here. The other direction can give several
  // rows, since many deleted numbers may share one current number, and stops at 20.
  Statement by(c, "SELECT current FROM casdr WHERE deleted = ?1");
  by.bindInt(1, n);
  if (by.step()) out.push_back(exchange::CasText(n) + " is deleted; replaced by " + exchange::CasText(by.integer(0)));
  Statement replaces(c, "SELECT deleted FROM casdr WHERE current = ?1 ORDER BY deleted LIMIT 20");
  replaces.bindInt(1, n);
  while (replaces.step()) out.push_back(exchange::CasText(n) + " replaces " + exchange::CasText(replaces.integer(0)));
  return out;
}

}  // namespace

// Qt derives this per-user location from the organisation and application names, so changing
// either makes data compiled earlier invisible. The folder need not exist: OpenCasDr then simply
// finds no file.
fs::path CasDrFolder() {
  return fs::path(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString());
}

std::string CheckSingleCas(const std::string& typed, store::Database* db, const std::string& noSearch) {
  std::vector<std::string> lines;
  int64_t value = 0;
  int expected = 0;
  const std::string t = text::Trim(typed, " \t\r");
  switch (chem::ParseCas(t, value, expected)) {
    case chem::CasCheck::Ok: lines.push_back(exchange::CasText(value) + ": a well-formed CAS-RN with the right check digit"); break;
    case chem::CasCheck::WrongCheckDigit:
      // The value carries its check digit as the last decimal digit, so the proposal swaps just
      // that one: 50-00-1 is 50001 with 0 expected, and 50001 - 1 + 0 = 50000 gives 50-00-0.
      lines.push_back(t + ": wrong check digit, " + std::to_string(expected) + " expected (" +
                      exchange::CasText(value - value % 10 + expected) + ")");
      break;
    case chem::CasCheck::Malformed: lines.push_back("'" + t + "' is not a CAS-RN (digits-two digits-check digit)"); break;
  }
  // A number with a wrong check digit is looked up too, exactly as typed, because the database may
  // hold the same mistake. The value stays 0 unless ParseCas sets it, and then there is nothing to
  // look up.
  if (value > 0) {
    if (db) {
      // COALESCE gives a compound without names an empty text instead of NULL, so it is still
      // listed by its number.
      Statement s(db->connection(),
                  "SELECT c.id, COALESCE((SELECT name FROM compound_name n WHERE n.compound_id = c.id "
                  "ORDER BY position LIMIT 1), '') FROM compound c WHERE c.cas_no = ?1 AND c.deleted = 0 "
                  "ORDER BY c.id LIMIT 50");
      s.bindInt(1, value);
      int n = 0;
      while (s.step()) {
        lines.push_back("Compound #" + std::to_string(s.integer(0)) + " " + s.text(1));
        ++n;
      }
      if (n == 0) lines.push_back("No compound of the database carries it");
    } else {
      lines.push_back(noSearch);
    }
    if (std::optional<Connection> c = OpenCasDr()) {
      const std::vector<std::string> dr = DrLines(*c, value);
      if (dr.empty()) lines.push_back("The CAS-DR data do not list it");
      lines.insert(lines.end(), dr.begin(), dr.end());
    } else {
      lines.push_back("no CAS-DR data compiled");
    }
  }
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\r\n") + l;
  return out;
}

// Builds the new table under a temporary name and renames it over the target as the last step, so
// a failure on the way leaves the earlier data in place. Returns false with a reason for an
// unreadable source or unwritable folder; database and rename errors come as exceptions.
bool CompileCasDr(const fs::path& source, const fs::path& folder, const Lines& report, CompileOutcome& out,
                  std::string& reason) {
  out = CompileOutcome{};
  exchange::SdReader lines;
  if (!lines.open(source, reason)) return false;
  std::error_code ec;
  // The error is not looked at here: if the folder could not be made, mkostemp below fails and
  // supplies the reason.
  fs::create_directories(folder, ec);
  const fs::path target = folder / CasDrFileName;
  // The temporary file lies in the target's own folder, because a rename replaces a file in one
  // step only within one file system.
  std::string pattern = (folder / ".casdr-XXXXXX").string();
  // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    reason = "Cannot write to " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  ::close(fd);
  const fs::path temporary = name.data();
  // Only the unique name is wanted; the database is then created under it from nothing.
  fs::remove(temporary, ec);
  // Runs on every way out, exceptions included, and also removes the side files SQLite may leave
  // beside a database. It is declared before the block holding the connection, so the connection
  // is gone by the time the files are deleted.
  struct Cleanup {
    fs::path f;
    bool keep = false;
    ~Cleanup() {
      if (keep) return;
      std::error_code e;
      for (const char* tail : {"", "-journal", "-wal", "-shm"}) fs::remove(f.string() + tail, e);
    }
  } cleanup{temporary};
  {
    Connection c = Connection::Open(temporary, Connection::Mode::Create);
    c.exec("CREATE TABLE casdr(deleted INTEGER PRIMARY KEY, current INTEGER NOT NULL)");
    c.exec("CREATE INDEX casdr_current ON casdr(current)");
    store::Transaction t(c);
    // When a deleted number occurs twice in the source, the later line replaces the earlier pair.
    Statement ins(c, "INSERT OR REPLACE INTO casdr(deleted, current) VALUES (?1, ?2)");
    std::string line;
    bool overlong = false;
    int64_t number = 0, listed = 0;
    while (lines.nextLine(line, overlong)) {
      ++number;
      // Reaching the limit ends the reading but not the compile: the pairs stored up to then are
      // committed.
      if (number > MaxSourceLines) break;
      const size_t hash = line.find('#');
      const std::string body = text::Trim(hash == std::string::npos ? line : line.substr(0, hash), " \t\r");
      if (body.empty()) continue;
      // Blank and comment-only lines are not counted, so read always equals stored plus refused.
      ++out.read;
      const size_t gap = body.find_first_of(" \t");
      std::string a = body.substr(0, gap),
                  b = gap == std::string::npos ? std::string() : text::Trim(body.substr(gap), " \t\r");
      int64_t deleted = 0, current = 0;
      int e1 = 0, e2 = 0;
      // Exactly two fields are accepted: one alone leaves b empty, and a third leaves a blank
      // inside b. Both need a right check digit, and a number may not replace itself.
      const bool ok = !b.empty() && b.find_first_of(" \t") == std::string::npos &&
                      chem::ParseCas(a, deleted, e1) == chem::CasCheck::Ok && chem::ParseCas(b, current, e2) == chem::CasCheck::Ok &&
                      deleted != current;
      if (!ok) {
        ++out.refused;
        // Only the first 100 refused lines are reported one by one, so a source of the wrong kind
        // does not flood the report; the rest appear in the closing count.
        if (++listed <= 100) report("Line " + std::to_string(number) + ": not two CAS-RN with right check digits: '" +
                                    body.substr(0, 60) + "'");
        continue;
      }
      ins.bindInt(1, deleted).bindInt(2, current).run();
      ins.reset();
      ++out.stored;
    }
    // A read error also ends the loop above, so it has to be told apart from the end of the source
    // before the commit.
    if (!lines.error().empty()) {
      reason = lines.error();
      return false;
    }
    t.commit();
    c.close();
  }
  // The contents are forced to disk before the rename, so that a crash cannot leave the final name
  // on a file whose data never arrived.
  if (const int f = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC); f >= 0) {
    ::fsync(f);
    ::close(f);
  }
  fs::rename(temporary, target);
  // Set only after the rename, which throws on failure and so still has the temporary file cleaned
  // up.
  cleanup.keep = true;
  report(std::to_string(out.read) + " lines read, " + std::to_string(out.stored) + " pairs stored, " +
         std::to_string(out.refused) + " lines refused");
  return true;
}

// `current` must be in ascending order: the walk below takes its bounds from the first and last
// elements and moves through the list once. False means there are no compiled data; true with an
// empty `out` means that no number given replaces another.
bool DeletedCasNumbers(const std::vector<int64_t>& current, std::vector<std::pair<int64_t, int64_t>>& out) {
  out.clear();
  std::optional<Connection> c = OpenCasDr();
  if (!c) return false;
  if (current.empty()) return true;
  // A few numbers are looked up one by one; many are met in one walk of the
  // index by current number, which is cheaper than as many look-ups.
  const int64_t pairs = c->queryInt("SELECT count(*) FROM casdr");
  // With 80,000 pairs the quotient is 10,000: 500 numbers are looked up singly, while 10,000 or
  // more take the walk.
  if (pairs / 8 > static_cast<int64_t>(current.size())) {
    Statement s(*c, "SELECT deleted FROM casdr WHERE current = ?1 ORDER BY deleted");
    for (const int64_t n : current) {
      s.reset();
      s.bindInt(1, n);
      while (s.step()) out.emplace_back(n, s.integer(0));
    }
    return true;
  }
  Statement s(*c,
              "SELECT current, deleted FROM casdr WHERE current BETWEEN ?1 AND ?2 "
              "ORDER BY current, deleted");
  s.bindInt(1, current.front());
  s.bindInt(2, current.back());
  auto next = current.begin();
  while (s.step()) {
    const int64_t n = s.integer(0);
    while (next != current.end() && *next < n) ++next;
    if (next == current.end()) break;
    // `next` stays put on a match, since the following row may have the same current number. For
    // {5, 9} and the rows (5,1), (5,3), (7,2), (9,4), both rows of 5 match, 7 moves `next` on to 9
    // without a match, and the last row matches.
    if (*next == n) out.emplace_back(n, s.integer(1));
  }
  return true;
}

// Returns the number of pairs written, 0 for an empty table, or -1 with a reason.
int64_t ExportCasDr(const fs::path& target, std::string& reason) {
  std::optional<Connection> c = OpenCasDr();
  if (!c) {
    reason = "No CAS-DR data compiled yet";
    return -1;
  }
  // The text can be fed back to CompileCasDr, which drops everything from '#' on and splits the
  // pair at the tab.
  std::string text = "# deleted-number current-number\n";
  Statement s(*c, "SELECT deleted, current FROM casdr ORDER BY deleted");
  int64_t n = 0;
  while (s.step()) {
    text += exchange::CasText(s.integer(0)) + "\t" + exchange::CasText(s.integer(1)) + "\n";
    ++n;
  }
  if (!exchange::WriteFileReplacing(target, text, reason)) return -1;
  return n;
}

// Findings are counted per compound for wrong check digits and deleted numbers, but once per
// number for sharing: a valid deleted number held by two compounds makes 1 + 2 = 3.
int64_t VerifyCasNumbers(store::Database& db, const Lines& report, const std::function<bool()>& tick) {
  int64_t findings = 0, checked = 0;
  std::optional<Connection> dr = OpenCasDr();
  if (!dr) report("no CAS-DR data compiled: deleted numbers are not checked");
  // Grouping by number first brings the holders of a shared number together and lets each number
  // be checked once; the query's order keeps their ids ascending.
  std::map<int64_t, std::vector<int64_t>> holders;
  {
    Statement s(db.connection(),
                "SELECT id, cas_no FROM compound WHERE deleted = 0 AND cas_no IS NOT NULL AND cas_no > 0 ORDER BY id");
    while (s.step()) holders[s.integer(1)].push_back(s.integer(0));
  }
  for (const auto& [number, ids] : holders) {
    ++checked;
    int64_t v = 0;
    int expected = 0;
    const std::string text = exchange::CasText(number);
    if (chem::ParseCas(text, v, expected) != chem::CasCheck::Ok) {
      for (int64_t id : ids) {
        ++findings;
        report("Compound #" + std::to_string(id) + ": " + text + " has a wrong check digit (" +
               std::to_string(expected) + " expected)");
      }
    }
    if (ids.size() > 1) {
      ++findings;
      std::string list;
      for (int64_t id : ids) list += (list.empty() ? "#" : ", #") + std::to_string(id);
      report(text + " is the CAS-RN of several compounds: " + list);
    }
    if (dr) {
      Statement by(*dr, "SELECT current FROM casdr WHERE deleted = ?1");
      by.bindInt(1, number);
      if (by.step()) {
        for (int64_t id : ids) {
          ++findings;
          report("Compound #" + std::to_string(id) + ": " + text + " is deleted; the current number is " +
                 exchange::CasText(by.integer(0)));
        }
      }
    }
    // Asked after each number, so a stop still leaves that number fully checked, and the closing
    // line counts what was done.
    if (tick && !tick()) {
      report("Stopped before every number was checked");
      break;
    }
  }
  report(std::to_string(checked) + " CAS-RN checked, " + std::to_string(findings) + " findings");
  return findings;
}

// --- The online listing -------------------------------------------------------------

namespace {

// Accepts two to four capitals followed by a blank or the line's end. The count runs to five so
// that a longer word shows itself: "TITLE" gives 5 and is refused, while "RN   50-00-0" gives "RN"
// and "50-00-0".
bool FieldCode(const std::string& line, std::string& code, std::string& value) {
  size_t n = 0;
  while (n < line.size() && n < 5 && line[n] >= 'A' && line[n] <= 'Z') ++n;
  if (n < 2 || n > 4) return false;
  if (n < line.size() && line[n] != ' ' && line[n] != '\t') return false;
  code = line.substr(0, n);
  value = text::Trim(line.substr(n), " \t\r");
  return true;
}

// Recognises the heading of an answer, with or without a set number before it: in "L12 ANSWER 3"
// the scan passes 'L', the digits and the space, then compares at index 4. `at` cannot pass the
// line's length, so a short line merely compares unequal.
bool AnswerLine(const std::string& line) {
  size_t at = 0;
  if (!line.empty() && line[0] == 'L') {
    at = 1;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    while (at < line.size() && line[at] == ' ') ++at;
  }
  return line.compare(at, 6, "ANSWER") == 0;
}

struct Answer {
  std::vector<std::pair<std::string, std::string>> fields;   // code, value (continuations joined)
  int64_t line = 0;
};

}  // namespace

// Returns the number of records written, up to two per answer, or -1 with a reason.
int64_t PrecompileCasListing(const fs::path& listing, const fs::path& output, std::string& reason,
                             const std::function<bool()>& tick) {
  exchange::SdReader lines;
  if (!lines.open(listing, reason)) return -1;
  exchange::AztWriter w;
  if (!w.open(output, reason)) return -1;
  w.comment("made from the CAS online listing " + listing.filename().string());
  std::map<std::string, int64_t> others;
  int64_t written = 0, answers = 0, number = 0;
  std::optional<Answer> current;
  auto flushAnswer = [&](const Answer& a) {
    exchange::AztRecord compound, reference;
    compound.kind = exchange::AztKind::Compound;
    reference.kind = exchange::AztKind::Reference;
    compound.key = "C" + std::to_string(answers);
    reference.key = "R" + std::to_string(answers);
    std::vector<std::string> titles;
    for (const auto& [code, value] : a.fields) {
      if (value.empty()) continue;
      if (code == "RN") {
        // "50-00-0" possibly followed by a remark.
        const std::string rn = value.substr(0, value.find_first_of(" \t"));
        compound.lines.push_back({"RN", rn, 0});
      } else if (code == "CN") {
        // Names are separated by semicolons and empty pieces are dropped. The bound includes
        // value.size() so that a value ending in ';' makes one last empty piece and leaves by the
        // break.
        for (size_t at = 0; at <= value.size();) {
          const size_t semi = value.find(';', at);
          const std::string n =
              text::Trim(value.substr(at, semi == std::string::npos ? std::string::npos : semi - at), " \t\r");
          if (!n.empty()) compound.lines.push_back({"CN", n, 0});
          if (semi == std::string::npos) break;
          at = semi + 1;
        }
      } else if (code == "MF") {
        // Listings space the elements apart ("C2 H6 O").
        std::string formula;
        for (char ch : value)
          if (ch != ' ' && ch != '\t') formula += ch;
        compound.lines.push_back({"MF", formula, 0});
      } else if (code == "AU" || code == "ED" || code == "SO" || code == "PY" || code == "VO" || code == "AN") {
        reference.lines.push_back({code, value, 0});
      } else if (code == "PG") {
        reference.lines.push_back({"PA", value, 0});
      } else if (code == "IT") {
        reference.lines.push_back({"KW", value, 0});
      } else if (code == "DT") {
        reference.lines.push_back({"DT", value, 0});
      } else if (code == "TI") {
        titles.push_back(value);
      } else {
        // Codes without a place in the records are only counted, for the comment that closes the
        // output.
        ++others[code];
      }
    }
    // Titles go out as comments ahead of their reference, not as lines of it, so an answer with
    // nothing but a title makes no reference record.
    if (!reference.lines.empty()) {
      for (const std::string& t : titles) w.comment("TI " + t);
      w.write(reference);
      ++written;
    }
    if (!compound.lines.empty()) {
      w.write(compound);
      ++written;
    }
  };
  std::string line;
  bool overlong = false;
  while (lines.nextLine(line, overlong)) {
    ++number;
    // Decided line by line, so a listing that mixes both encodings still comes out as UTF-8.
    if (!exchange::IsUtf8(line)) line = exchange::Latin1ToUtf8(line);
    if (AnswerLine(line)) {
      // The earlier answer must be flushed before the counter moves on, because its keys are made
      // from it: the second heading writes C1 and R1, and only then does `answers` become 2.
      if (current) flushAnswer(*current);
      current.emplace();
      current->line = number;
      ++answers;
      continue;
    }
    // Whatever stands before the first answer heading is skipped.
    if (!current) continue;
    std::string code, value;
    // An indented line continues the field before it, joined with one space whatever its
    // indentation.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (!current->fields.empty()) {
        std::string& v = current->fields.back().second;
        const std::string more = text::Trim(line, " \t\r");
        if (!more.empty()) v += (v.empty() ? "" : " ") + more;
      }
      continue;
    }
    if (FieldCode(line, code, value)) current->fields.emplace_back(code, value);
    if (tick && (number % 1000) == 0 && !tick()) break;
  }
  // No heading follows the last answer, so it is written here, as is the one under way when `tick`
  // asked to stop.
  if (current) flushAnswer(*current);
  if (!lines.error().empty()) {
    reason = lines.error();
    return -1;
  }
  std::string counted;
  for (const auto& [code, n] : others) counted += (counted.empty() ? "" : ", ") + code + " " + std::to_string(n);
  w.comment(std::to_string(answers) + " answers; other fields: " + (counted.empty() ? "none" : counted));
  if (!w.commit(reason)) return -1;
  return written;
}

}  // namespace zt1::services
