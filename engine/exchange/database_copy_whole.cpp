// The copy into a database without records of the source's tables as
// they stand, inside SQLite on a connection of its own, when every record
// keeps its number.
#include "engine/exchange/database_copy_internal.h"

#include <algorithm>
#include <future>
#include <initializer_list>
#include <string_view>

#include "engine/store/bulk_indexes.h"
#include "engine/store/definition_table.h"
#include "engine/store/formula_counts.h"
#include "engine/store/records.h"
#include "engine/store/schema.h"

namespace zt1::exchange::database_copy {

std::optional<int64_t> Copy::denseCount(const char* table) {
  const std::string sql = std::string("SELECT count(*), COALESCE(max(id), 0), EXISTS (SELECT 1 FROM copy_source.") +
                          table + " WHERE deleted <> 0) FROM copy_source." + table;
  Statement s(dst_, sql.c_str());
  if (!s.step() || s.integer(0) != s.integer(1) || s.integer(2) != 0) return std::nullopt;
  return s.integer(0);
}

bool Copy::within(const char* sql, int64_t n) {
  Statement s(dst_, sql);
  if (!s.step() || s.isNull(0)) return true;
  return s.integer(0) >= 1 && s.integer(1) <= n;
}

bool Copy::wholeCopyFits(int64_t& refs, int64_t& compounds, int64_t& properties) {
  for (const auto& [from, to] : defs_)
    if (from != to) return false;
  for (const auto& [from, to] : types_)
    if (from != to) return false;
  for (const char* t : {"compound", "reference", "property"}) {
    const std::string sql = std::string("SELECT EXISTS (SELECT 1 FROM main.") + t + ")";
    if (dst_.queryInt(sql.c_str()) != 0) return false;
  }
  for (const char* t : WholeTables) {
    const std::string sql = std::string("SELECT EXISTS (SELECT 1 FROM main.") + t + ")";
    // An empty word index still has rows of its own.
    if (std::string_view(t).find("_fts_") != std::string_view::npos &&
        std::string_view(t).find("_content") == std::string_view::npos)
      continue;
    if (dst_.queryInt(sql.c_str()) != 0) return false;
  }
  const auto r = denseCount("reference"), c = denseCount("compound"), p = denseCount("property");
  if (!r || !c || !p) return false;
  refs = *r;
  compounds = *c;
  properties = *p;
  // Every definition, document type and link of the source names what
  // is there.
  {
    Statement s(dst_, "SELECT DISTINCT group_id FROM copy_source.property");
    while (s.step())
      if (s.isNull(0) || !defs_.count(static_cast<int16_t>(s.integer(0))) || s.integer(0) != static_cast<int16_t>(s.integer(0)))
        return false;
  }
  for (const char* sql : {"SELECT DISTINCT definition_id FROM copy_source.property_entry",
                          "SELECT DISTINCT definition_id FROM copy_source.property_number"}) {
    Statement s(dst_, sql);
    while (s.step())
      if (!defs_.count(static_cast<int16_t>(s.integer(0))) || s.integer(0) != static_cast<int16_t>(s.integer(0)))
        return false;
  }
  {
    Statement s(dst_, "SELECT DISTINCT doc_type FROM copy_source.reference");
    while (s.step())
      if (!types_.count(s.integer(0))) return false;
  }
  if (dst_.queryInt("SELECT EXISTS (SELECT 1 FROM copy_source.property WHERE compound_id IS NULL)") != 0)
    return false;
  if (dst_.queryInt("SELECT EXISTS (SELECT 1 FROM copy_source.property_number n WHERE NOT EXISTS "
                    "(SELECT 1 FROM copy_source.property_entry e WHERE e.entry_id = n.entry_id))") != 0)
    return false;
  return within("SELECT min(compound_id), max(compound_id) FROM copy_source.property", compounds) &&
         within("SELECT min(reference_id), max(reference_id) FROM copy_source.property "
                "WHERE reference_id IS NOT NULL", refs) &&
         within("SELECT min(binary_value), max(binary_value) FROM copy_source.property "
                "WHERE binary_kind = 4 AND binary_value <> 0", compounds) &&
         within("SELECT min(binary_value), max(binary_value) FROM copy_source.property "
                "WHERE binary_kind = 5 AND binary_value <> 0", refs) &&
         within("SELECT min(mixture_of), max(mixture_of) FROM copy_source.compound "
                "WHERE mixture_of IS NOT NULL", compounds) &&
         within("SELECT min(compound_id), max(compound_id) FROM copy_source.compound_name", compounds) &&
         within("SELECT min(compound_id), max(compound_id) FROM copy_source.compound_element", compounds) &&
         within("SELECT min(compound_id), max(compound_id) FROM copy_source.structure", compounds) &&
         within("SELECT min(reference_id), max(reference_id) FROM copy_source.reference_person", refs) &&
         within("SELECT min(reference_id), max(reference_id) FROM copy_source.reference_keyword", refs) &&
         within("SELECT min(property_id), max(property_id) FROM copy_source.property_entry", properties) &&
         // Every reference has its row of words, as the copy record by
         // record gives it.
         dst_.queryInt("SELECT count(*) FROM copy_source.reference_terms_fts_content") == refs &&
         within("SELECT min(id), max(id) FROM copy_source.reference_terms_fts_content", refs);
}

std::map<int16_t, int32_t> Copy::UsageOf(Connection& c, int64_t properties) {
  std::vector<int16_t> group(static_cast<size_t>(properties) + 1, 0);
  {
    Statement s(c, "SELECT id, group_id FROM main.property");
    while (s.step()) group[static_cast<size_t>(s.integer(0))] = static_cast<int16_t>(s.integer(1));
  }
  std::map<int16_t, int32_t> usage;
  for (size_t p = 1; p < group.size(); ++p) ++usage[group[p]];
  // The entries of a property come together; the definitions of one
  // property are counted once each, its group not again.
  std::vector<bool> done(group.size(), false);
  std::vector<int16_t> seen;
  int64_t current = 0;
  Statement s(c, "SELECT property_id, definition_id FROM main.property_entry ORDER BY property_id");
  while (s.step()) {
    const int64_t p = s.integer(0);
    const auto d = static_cast<int16_t>(s.integer(1));
    if (p != current) {
      current = p;
      seen.clear();
    }
    if (d == group[static_cast<size_t>(p)] || std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
    seen.push_back(d);
    ++usage[d];
  }
  return usage;
}

namespace {

// Puts the target's log back, at the latest when it goes out of scope.
struct BackToLog {
  Connection& c;
  bool on;
  void now() {
    if (!on) return;
    on = false;
    try {
      c.exec("PRAGMA main.journal_mode = WAL");
      // A new log, made by the first read: the one the close takes if
      // the file loses its name.
      c.queryInt("PRAGMA main.user_version");
      c.noteLog();
    } catch (...) {
      // The next open that allows writing takes the log again.
    }
  }
  ~BackToLog() { now(); }
};

// The word indexes' tables are emptied first: an empty index has rows of
// its own.
void CopyWholeTable(Connection& own, const char* t) {
  if (std::string_view(t).find("_fts_") != std::string_view::npos)
    own.exec((std::string("DELETE FROM main.") + t).c_str());
  own.exec((std::string("INSERT INTO main.") + t + " SELECT * FROM copy_source." + t).c_str());
}

void RollBackQuietly(Connection& own) {
  try {
    own.exec("ROLLBACK");
  } catch (...) {
  }
}

}  // namespace

std::future<bool> Copy::checkSourceBeside(std::vector<std::string>& findings) {
  return std::async(std::launch::async, [file = sourceFile_, &findings] {
    try {
      Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
      return store::QuickCheck(own, findings);
    } catch (const std::exception& e) {
      findings.assign(1, e.what());
      return false;
    }
  });
}

bool Copy::takeRollbackJournal() {
  // Only when no other connection has the file open.
  bool rollback = false;
  dst_.setBusyTimeout(0);
  try {
    Statement mode(dst_, "PRAGMA main.journal_mode = DELETE");
    rollback = mode.step() && mode.text(0) == "delete";
  } catch (const store::Error&) {
  }
  dst_.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
  return rollback;
}

Connection Copy::openWholeTarget(bool rollback) {
  Connection own = Connection::Open(targetFile_, Connection::Mode::ReadWrite);
  own.allowShadowTableWrites();
  own.exec(rollback ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
  own.exec("PRAGMA foreign_keys = OFF");
  // Tests that give a chunk size get a cache of a few pages, so that
  // pages go into the file long before the commit.
  own.exec(chunkForTests.load() > 0 ? "PRAGMA cache_size = 8" : "PRAGMA cache_size = -8192");
  Statement a(own, "ATTACH ?1 AS copy_source");
  a.bindText(1, ReadOnlyUri(sourceFile_)).run();
  return own;
}

void Copy::copyWholeKind(Connection& own, const char* insertSql, std::initializer_list<const char*> tables) {
  Statement s(own, insertSql);
  bindUser(s, 1);
  s.run();
  for (const char* t : tables) CopyWholeTable(own, t);
}

void Copy::copyWholeProperties(Connection& own, int64_t properties) {
  copyWholeKind(own,
                "INSERT INTO main.property(id, deleted, compound_id, reference_id, group_id, binary_kind, "
                "binary_value, binary_data, created_at, created_by, updated_at, updated_by) "
                "SELECT id, 0, compound_id, reference_id, group_id, binary_kind, binary_value, binary_data, "
                "created_at, ?1, updated_at, ?1 FROM copy_source.property ORDER BY id",
                {"property_entry", "property_number", "property_text_fts_data", "property_text_fts_idx",
                 "property_text_fts_docsize"});
  // A range's upper end as the copy record by record stores it.
  own.exec("UPDATE main.property_entry SET num_high = COALESCE(num_high, num_low), "
           "date_high = COALESCE(date_high, date_low) "
           "WHERE (num_low IS NOT NULL AND num_high IS NULL) OR (date_low IS NOT NULL AND date_high IS NULL)");
  store::AddUsage(own, UsageOf(own, properties));
}

Copy::Whole Copy::copyWholeTables(Connection& own, std::future<bool>& check, int64_t refs, int64_t compounds,
                                  int64_t properties, bool& stopped) {
  Whole result = Whole::Done;
  // The window gets its turn within the long statements too.
  const auto going = [this, &stopped] {
    if (!call_.tick()) stopped = true;
    if (sourceOpen_ && !sourceOpen_()) {
      // The source was closed while the window had its turn.
      sourceGone_ = true;
      stopped = true;
    }
    return !stopped;
  };
  own.setProgress(chunkForTests.load() > 0 ? 200 : 20000, going);
  const auto progress = [&](int64_t done) {
    records_ = done;
    call_.setStatus(std::to_string(records_) + " records",
                    static_cast<int32_t>(std::min<int64_t>(99, (records_ * 100) / std::max<int64_t>(1, totalRecords_))));
    return going();
  };
  bool open = false;
  try {
    own.exec("BEGIN IMMEDIATE");
    open = true;
    store::DropBulkTriggers(own);
    copyWholeKind(own,
                  "INSERT INTO main.reference(id, deleted, registry_no, cas_an, doc_type, year, volume, pages, "
                  "first_page, source, source_index, created_at, created_by, updated_at, updated_by) "
                  "SELECT id, 0, registry_no, cas_an, doc_type, year, volume, pages, first_page, source, "
                  "source_index, created_at, ?1, updated_at, ?1 FROM copy_source.reference ORDER BY id",
                  {"reference_person", "reference_keyword", "reference_terms_fts_data", "reference_terms_fts_idx",
                   "reference_terms_fts_content", "reference_terms_fts_docsize"});
    if (progress(refs))
      copyWholeKind(own,
                    "INSERT INTO main.compound(id, deleted, registry_no, cas_no, formula, mass_milli, mixture_of, "
                    "created_at, created_by, updated_at, updated_by) "
                    "SELECT id, 0, registry_no, cas_no, formula, mass_milli, mixture_of, created_at, ?1, "
                    "updated_at, ?1 FROM copy_source.compound ORDER BY id",
                    {"compound_name", "compound_element", "structure", "compound_name_fts_data",
                     "compound_name_fts_idx", "compound_name_fts_docsize"});
    if (!stopped && progress(refs + compounds)) copyWholeProperties(own, properties);
    if (!stopped) {
      store::RestoreBulkTriggers(own);
      if (!check.get()) {
        result = Whole::NotTaken;
      } else {
        own.setProgress(0, {});
        own.exec("COMMIT");
        open = false;
      }
    }
  } catch (const store::Error& e) {
    if (!e.interrupted() || !stopped) {
      if (open) {
        RollBackQuietly(own);
        open = false;
      }
      // Pages of a damaged source can fail in any way; the copy row by
      // row then meets the damage and reports it.
      if (!check.valid() || check.get()) throw;
      result = Whole::NotTaken;
      stopped = false;
    }
  }
  if (open) RollBackQuietly(own);
  return result;
}

void Copy::reportDamagedSource(const std::vector<std::string>& findings) {
  std::string finding = findings.empty() ? std::string() : ": " + findings.front();
  for (char& ch : finding)
    if (ch == '\n' || ch == '\r') ch = ' ';
  report_.line("The file is damaged" + finding + "; the records that can be read are imported");
}

Copy::Whole Copy::copyWhole() {
  int64_t refs = 0, compounds = 0, properties = 0;
  if (!wholeCopyFits(refs, compounds, properties)) return Whole::NotTaken;
  // The source must be sound: its pages are taken as they stand.
  std::vector<std::string> findings;
  std::future<bool> check = checkSourceBeside(findings);
  // Readers of the target kept by the database (the structure screen,
  // the formula counts being read) end first; the next search that needs
  // them reads them again.
  target_.structureScreen().reset();
  target_.formulaCountLoad().reset();
  dst_.flush();
  const bool rollback = takeRollbackJournal();
  // The log again on every way out.
  BackToLog back{dst_, rollback};

  bool stopped = false;
  Whole result = Whole::Done;
  {
    Connection own = openWholeTarget(rollback);
    result = copyWholeTables(own, check, refs, compounds, properties, stopped);
    if (check.valid()) check.wait();
  }
  back.now();
  if (result == Whole::NotTaken) {
    // The copy goes on record by record, which reads what it can.
    reportDamagedSource(findings);
    return result;
  }
  if (stopped) {
    stoppedAt_ = records_ < refs ? "references" : records_ < refs + compounds ? "compounds" : "properties";
    records_ = 0;
    return Whole::Stopped;
  }
  refCount_ = refs;
  compoundCount_ = compounds;
  added_ = static_cast<int32_t>(refs + compounds + properties);
  records_ = refs + compounds + properties;
  return Whole::Done;
}

}  // namespace zt1::exchange::database_copy
