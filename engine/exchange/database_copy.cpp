#include "engine/exchange/database_copy.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/exchange/report_file.h"
#include "engine/store/formula_counts.h"
#include "engine/session/long_call.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/log_copier.h"
#include "engine/store/maintenance.h"
#include "engine/store/records.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"
#include "engine/text/latin1.h"

namespace zt1::exchange {
namespace fs = std::filesystem;
using store::Connection;
using store::Definition;
using store::Statement;

namespace {

// Each batch drops and puts back the index triggers and fills the word
// indexes of its names and texts at once; fewer, larger batches do that
// less often.
constexpr int64_t RecordsPerBatch = 10000;
constexpr int ListedProblems = 20;
// Records per statement when the rows move inside SQLite: small enough
// that the window gets its turn often, large enough that each statement
// moves many rows.
// Smaller copies go record by record, so that a Stop comes after the
// record under way.
constexpr int64_t RecordsPerChunk = 1000;

std::atomic<CopyPath> chosenPath{CopyPath::Auto};
std::atomic<int64_t> chunkForTests{0}, batchForTests{0};
std::atomic<bool> copiedWhole{false};

// A read-only "file:" name of a path, every byte outside the unreserved set
// escaped, so that no character of the path can become part of the query.
std::string ReadOnlyUri(const fs::path& file) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  const std::string path = fs::absolute(file).native();
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 0xF];
    }
  }
  return uri + "?mode=ro";
}

void BindOpt(Statement& s, int i, const Statement& from, int c) {
  if (from.isNull(c)) s.bindNull(i);
  else s.bindInt(i, from.integer(c));
}
void BindOptText(Statement& s, int i, const Statement& from, int c) {
  if (from.isNull(c)) s.bindNull(i);
  else s.bindText(i, from.text(c));
}
void BindOptBlob(Statement& s, int i, const Statement& from, int c) {
  if (from.isNull(c)) s.bindNull(i);
  else s.bindBlob(i, from.blob(c));
}

class Copy {
 public:
  Copy(session::LongCall& call, store::Database& source, store::Database& target, int32_t userKey,
       ReportFile& report)
      : call_(call), target_(target), src_(source.connection()), dst_(target.connection()), userKey_(userKey),
        report_(report), sourceFile_(source.file()), targetFile_(target.file()),
        targetReadOnly_(target.readOnly()) {}

  ~Copy() {
    if (open_) {
      try {
        dst_.exec("ROLLBACK");
      } catch (...) {
      }
      open_ = false;
    }
    if (relaxed_) {
      try {
        restoreSettings();
      } catch (...) {
      }
    }
    detach();
  }

  bool run(CopyOutcome& out) {
    mapDefinitions();
    mapRefTypes();
    totalRecords_ = src_.queryInt(
        "SELECT (SELECT count(*) FROM reference WHERE deleted = 0) + "
        "(SELECT count(*) FROM compound WHERE deleted = 0) + "
        "(SELECT count(*) FROM property WHERE deleted = 0)");
    const CopyPath path = chosenPath.load();
    chunk_ = chunkForTests.load() > 0 ? chunkForTests.load() : RecordsPerChunk;
    batch_ = batchForTests.load() > 0 ? batchForTests.load() : RecordsPerBatch;
    bulk_ = path == CopyPath::InSql || path == CopyPath::Whole ||
            (path == CopyPath::Auto && totalRecords_ >= RecordsPerChunk);
    bulk_ = bulk_ && attach();
    copiedWhole.store(false);
    if (bulk_ && path != CopyPath::InSql && !filter_ && !targetReadOnly_) {
      switch (readingSource([this] { return copyWhole(); })) {
        case Whole::Done:
          copiedWhole.store(true);
          return finish(out, false);
        case Whole::Stopped:
          return finish(out, true);
        case Whole::NotTaken:
          break;
      }
    }
    relaxSettings();
    if (bulk_) {
      // Every number the rows get comes from the maps, which hold only rows
      // written before or in the same transaction, so the link checks of
      // each row are spared.
      dst_.exec("PRAGMA foreign_keys = OFF");
      linksOff_ = dst_.queryInt("PRAGMA foreign_keys") == 0;
    }
    bool whole = false;
    if (!bulk_) {
      whole = references() && compounds() && properties();
    } else {
      whole = readingSource([this] { return bulkReferences() && bulkCompounds() && bulkProperties(); });
    }
    commit();
    return finish(out, !whole);
  }

 private:
  // Runs f, which reads the source attached to the target's connection.
  template <class F>
  std::invoke_result_t<F> readingSource(F f) {
    const bool targetDamaged = dst_.damaged();
    try {
      return f();
    } catch (const store::Error& e) {
      // Read through the target's connection, a damaged source would mark
      // the target as damaged.  Its own connection tells which file it was.
      if (!e.damaged() || targetDamaged || !dst_.damaged() || sourceGone_) throw;
      bool sourceSound = false;
      try {
        std::vector<std::string> findings;
        sourceSound = store::QuickCheck(src_, findings);
      } catch (const store::Error&) {
      }
      if (!sourceSound) dst_.forgetDamage();
      throw;
    }
  }

  // --- Settings ---------------------------------------------------------------
  // As the import does: the batches are not synced one by one (the flush at
  // the end syncs them), a larger page cache spares rereading the index
  // pages every batch touches, and rarer checkpoints spare rewriting them.
  // Fixed sizes, whatever the number of records; the connection gets its
  // own settings back.
  void relaxSettings() {
    synchronous_ = dst_.queryInt("PRAGMA synchronous");
    cacheSize_ = dst_.queryInt("PRAGMA cache_size");
    autoCheckpoint_ = dst_.queryInt("PRAGMA wal_autocheckpoint");
    relaxed_ = true;
    dst_.exec("PRAGMA synchronous = NORMAL");
    dst_.exec("PRAGMA cache_size = -65536");
    // The log is copied into the file by a thread of its own after each
    // batch, as the SD import does; when that cannot be had, by rarer
    // checkpoints of this connection.
    if (!targetReadOnly_) {
      try {
        copier_ = std::make_unique<store::LogCopier>(targetFile_);
      } catch (...) {
        copier_.reset();
      }
    }
    dst_.exec(copier_ ? "PRAGMA wal_autocheckpoint = 0" : "PRAGMA wal_autocheckpoint = 10000");
  }

  void restoreSettings() {
    relaxed_ = false;
    copier_.reset();
    if (linksOff_ && !open_) {
      dst_.exec("PRAGMA foreign_keys = ON");
      linksOff_ = false;
    }
    // Numbers of our own, read back from the connection.
    const std::string sync = "PRAGMA synchronous = " + std::to_string(synchronous_);
    const std::string cache = "PRAGMA cache_size = " + std::to_string(cacheSize_);
    const std::string checkpoint = "PRAGMA wal_autocheckpoint = " + std::to_string(autoCheckpoint_);
    dst_.exec(sync.c_str());
    dst_.exec(cache.c_str());
    dst_.exec(checkpoint.c_str());
  }

  // --- Transactions ---------------------------------------------------------
  void begin() {
    if (open_) return;
    if (copier_ && copier_->failed()) {
      copier_.reset();
      dst_.exec("PRAGMA wal_autocheckpoint = 10000");
    }
    if (copier_) copier_->beforeBegin();
    dst_.exec("BEGIN IMMEDIATE");
    open_ = true;
    store::DropBulkTriggers(dst_);
    firstNameId_ = dst_.queryInt("SELECT COALESCE(max(name_id), 0) + 1 FROM compound_name");
    firstEntryId_ = dst_.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM property_entry");
    inBatch_ = 0;
  }

  void commit() {
    if (!open_) return;
    resolveMixtures();
    store::AddUsage(dst_, usage_);
    usage_.clear();
    store::IndexNewWords(dst_, firstNameId_, firstEntryId_);
    store::RestoreBulkTriggers(dst_);
    dst_.exec("COMMIT");
    open_ = false;
    if (copier_) copier_->committed();
  }

  // One record more in the batch; false when the job is to stop (the
  // batch is committed first, so the records so far stay whole).
  bool step(const char* kind) {
    if (++inBatch_ >= RecordsPerBatch) {
      commit();
      begin();
    }
    return turn(kind);
  }

  // The progress shown and the window's turn after a record or a chunk;
  // false when the job is to stop, with what was done committed.
  bool turn(const char* kind) {
    if (call_.due()) {
      const int64_t all = totalRecords_ ? totalRecords_ : 1;
      call_.setStatus(std::to_string(records_) + " records",
                      static_cast<int32_t>(std::min<int64_t>(99, (records_ * 100) / all)));
    }
    const bool go = call_.tick();
    if (sourceOpen_ && !sourceOpen_()) {
      // The source was closed while the window had its turn.
      sourceGone_ = true;
      commit();
      stoppedAt_ = kind;
      return false;
    }
    if (!go) {
      commit();
      stoppedAt_ = kind;
      return false;
    }
    return true;
  }

  void problem(const std::string& key, const std::string& line) {
    int& n = problemCounts_[key];
    if (++n <= ListedProblems) report_.line(line);
  }

  // --- Definitions and document types ----------------------------------------
  void mapDefinitions() {
    const std::vector<Definition> from = store::ReadDefinitions(src_);
    std::vector<Definition> to = store::ReadDefinitions(dst_);
    std::map<std::string, int16_t> byName;
    for (const Definition& d : to)
      if (d.field() || d.typeDefinition()) byName[store::FoldUpperLatin1(d.name)] = d.id;
    // Parents before their children.
    std::vector<Definition> order;
    for (const Definition& d : from)
      if (d.parentId == 0) order.push_back(d);
    for (const Definition& d : from)
      if (d.parentId != 0) order.push_back(d);
    std::optional<store::Transaction> tx;
    for (const Definition& d : order) {
      if (d.free() || d.id == 0) continue;
      if (d.typeDefinition()) {
        defs_[d.id] = d.id;
        continue;
      }
      const std::string key = store::FoldUpperLatin1(d.name);
      if (auto it = byName.find(key); it != byName.end()) {
        defs_[d.id] = it->second;
        continue;
      }
      int16_t parent = 0;
      if (d.parentId != 0) {
        auto p = defs_.find(d.parentId);
        if (p == defs_.end()) {
          report_.line("Definition " + text::FromBoundary(d.name) +
                       ": its group has no definition in this database; its entries are not imported");
          continue;
        }
        parent = p->second;
      }
      if (!tx) tx.emplace(dst_);
      Definition n = d;
      n.parentId = parent;
      n.usageCount = 0;
      if (const std::optional<Definition> made = store::AddDefinition(dst_, n)) {
        defs_[d.id] = made->id;
        byName[key] = made->id;
        report_.line("Definition " + text::FromBoundary(d.name) + " copied");
      } else {
        report_.line("Definition " + text::FromBoundary(d.name) +
                     ": the definition table is full; properties using it are not imported");
      }
    }
    if (tx) tx->commit();
  }

  void mapRefTypes() {
    std::map<std::string, int64_t> byName;
    std::set<int64_t> used;
    {
      Statement s(dst_, "SELECT code, name_fold FROM ref_type");
      while (s.step()) {
        byName[s.text(1)] = s.integer(0);
        used.insert(s.integer(0));
      }
    }
    Statement s(src_, "SELECT code, name, name_fold FROM ref_type ORDER BY code");
    std::optional<store::Transaction> tx;
    while (s.step()) {
      const int64_t code = s.integer(0);
      if (auto it = byName.find(s.text(2)); it != byName.end()) {
        types_[code] = it->second;
        continue;
      }
      int64_t free = -1;
      for (int64_t c = 0; c <= 31; ++c)
        if (!used.count(c)) {
          free = c;
          break;
        }
      if (free < 0) {
        types_[code] = 0;
        report_.line("Document type " + s.text(1) + ": no free type; its references become type 0");
        continue;
      }
      if (!tx) tx.emplace(dst_);
      Statement ins(dst_, "INSERT INTO ref_type(code, name, name_fold) VALUES (?1, ?2, ?3)");
      ins.bindInt(1, free).bindText(2, s.text(1)).bindText(3, s.text(2)).run();
      used.insert(free);
      types_[code] = free;
    }
    if (tx) tx->commit();
  }

  // --- References -------------------------------------------------------------
  bool references() {
    Statement rows(src_,
                   "SELECT id, registry_no, cas_an, doc_type, year, volume, pages, first_page, source, "
                   "source_index, created_at, updated_at FROM reference WHERE deleted = 0 ORDER BY id");
    Statement persons(src_,
                      "SELECT role, position, name, index_form FROM reference_person "
                      "WHERE reference_id = ?1 ORDER BY role, position");
    Statement keywords(src_,
                       "SELECT position, keyword, index_form FROM reference_keyword WHERE reference_id = ?1 "
                       "ORDER BY position");
    Statement terms(src_, "SELECT terms FROM reference_terms_fts WHERE rowid = ?1");
    Statement insert(dst_,
                     "INSERT INTO reference(id, deleted, registry_no, cas_an, doc_type, year, volume, pages, "
                     "first_page, source, source_index, created_at, created_by, updated_at, updated_by) "
                     "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?12)");
    Statement insPerson(dst_,
                        "INSERT INTO reference_person(reference_id, role, position, name, index_form) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    Statement insKeyword(dst_,
                         "INSERT INTO reference_keyword(reference_id, position, keyword, index_form) "
                         "VALUES (?1, ?2, ?3, ?4)");
    Statement insTerms(dst_, "INSERT INTO reference_terms_fts(rowid, terms) VALUES (?1, ?2)");
    Statement registry(dst_, "SELECT 1 FROM reference WHERE registry_no = ?1");
    int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM reference");
    begin();
    while (rows.step()) {
      if (filter_ && !filter_->references.count(rows.integer(0))) continue;
      const int64_t old = rows.integer(0), id = next++;
      insert.bindInt(1, id);
      bool registryFree = !rows.isNull(1);
      if (registryFree) {
        registry.bindInt(1, rows.integer(1));
        registryFree = !registry.step();
        registry.reset();
        if (!registryFree)
          problem("refreg", "Reference #" + std::to_string(old) + ": registry number " +
                                std::to_string(rows.integer(1)) +
                                " is taken in this database; imported as #" + std::to_string(id) +
                                " without it");
      }
      if (registryFree) insert.bindInt(2, rows.integer(1)); else insert.bindNull(2);
      BindOptText(insert, 3, rows, 2);
      const auto t = types_.find(rows.integer(3));
      insert.bindInt(4, t == types_.end() ? 0 : t->second);
      BindOpt(insert, 5, rows, 4);
      for (int c = 5; c <= 9; ++c) BindOptText(insert, c + 1, rows, c);
      BindOptText(insert, 11, rows, 10);
      if (userKey_ > 0) insert.bindInt(12, userKey_); else insert.bindNull(12);
      BindOptText(insert, 13, rows, 11);
      insert.run();
      insert.reset();
      persons.bindInt(1, old);
      while (persons.step()) {
        insPerson.bindInt(1, id).bindInt(2, persons.integer(0)).bindInt(3, persons.integer(1));
        insPerson.bindText(4, persons.text(2)).bindText(5, persons.text(3)).run();
        insPerson.reset();
      }
      persons.reset();
      keywords.bindInt(1, old);
      while (keywords.step()) {
        insKeyword.bindInt(1, id).bindInt(2, keywords.integer(0));
        insKeyword.bindText(3, keywords.text(1)).bindText(4, keywords.text(2)).run();
        insKeyword.reset();
      }
      keywords.reset();
      terms.bindInt(1, old);
      insTerms.bindInt(1, id).bindText(2, terms.step() ? terms.text(0) : std::string());
      insTerms.run();
      insTerms.reset();
      terms.reset();
      refs_[old] = id;
      ++refCount_;
      ++added_;
      ++records_;
      if (!step("references")) return false;
    }
    return true;
  }

  // --- Compounds --------------------------------------------------------------
  bool compounds() {
    Statement rows(src_,
                   "SELECT id, registry_no, cas_no, formula, mass_milli, mixture_of, created_at, updated_at "
                   "FROM compound WHERE deleted = 0 ORDER BY id");
    Statement names(src_, "SELECT position, name, name_fold FROM compound_name WHERE compound_id = ?1 "
                   "ORDER BY position");
    Statement elements(src_, "SELECT z, count FROM compound_element WHERE compound_id = ?1 ORDER BY z");
    Statement structure(src_,
                        "SELECT molblock, pickle, fingerprint, extras, canonical_smiles, heavy_atoms, "
                        "bonds, depiction FROM structure WHERE compound_id = ?1");
    Statement insert(dst_,
                     "INSERT INTO compound(id, deleted, registry_no, cas_no, formula, mass_milli, created_at, "
                     "created_by, updated_at, updated_by) VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?7)");
    Statement insName(dst_,
                      "INSERT INTO compound_name(compound_id, position, name, name_fold) VALUES (?1, ?2, ?3, ?4)");
    Statement insElement(dst_, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)");
    Statement insStructure(dst_,
                           "INSERT INTO structure(compound_id, molblock, pickle, fingerprint, extras, "
                           "canonical_smiles, heavy_atoms, bonds, depiction) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Statement registry(dst_, "SELECT 1 FROM compound WHERE registry_no = ?1");
    int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM compound");
    while (rows.step()) {
      if (filter_ && !filter_->compounds.count(rows.integer(0))) continue;
      const int64_t old = rows.integer(0), id = next++;
      insert.bindInt(1, id);
      bool registryFree = !rows.isNull(1);
      if (registryFree) {
        registry.bindInt(1, rows.integer(1));
        registryFree = !registry.step();
        registry.reset();
        if (!registryFree)
          problem("compreg", "Compound #" + std::to_string(old) + ": registry number " +
                                 std::to_string(rows.integer(1)) +
                                 " is taken in this database; imported as #" + std::to_string(id) +
                                 " without it");
      }
      if (registryFree) insert.bindInt(2, rows.integer(1)); else insert.bindNull(2);
      BindOpt(insert, 3, rows, 2);
      BindOptText(insert, 4, rows, 3);
      BindOpt(insert, 5, rows, 4);
      BindOptText(insert, 6, rows, 6);
      if (userKey_ > 0) insert.bindInt(7, userKey_); else insert.bindNull(7);
      BindOptText(insert, 8, rows, 7);
      insert.run();
      insert.reset();
      if (!rows.isNull(5)) mixtures_.emplace_back(id, rows.integer(5));
      names.bindInt(1, old);
      while (names.step()) {
        insName.bindInt(1, id).bindInt(2, names.integer(0)).bindText(3, names.text(1)).bindText(4, names.text(2));
        insName.run();
        insName.reset();
      }
      names.reset();
      elements.bindInt(1, old);
      while (elements.step()) {
        insElement.bindInt(1, id).bindInt(2, elements.integer(0)).bindInt(3, elements.integer(1));
        insElement.run();
        insElement.reset();
      }
      elements.reset();
      structure.bindInt(1, old);
      if (structure.step()) {
        insStructure.bindInt(1, id).bindText(2, structure.text(0));
        BindOptBlob(insStructure, 3, structure, 1);
        BindOptBlob(insStructure, 4, structure, 2);
        BindOptText(insStructure, 5, structure, 3);
        BindOptText(insStructure, 6, structure, 4);
        BindOpt(insStructure, 7, structure, 5);
        BindOpt(insStructure, 8, structure, 6);
        BindOptText(insStructure, 9, structure, 7);
        insStructure.run();
        insStructure.reset();
      }
      structure.reset();
      compounds_[old] = id;
      ++compoundCount_;
      ++added_;
      ++records_;
      if (!step("compounds")) return false;
    }
    return true;
  }

  // The mixture links whose compounds are both copied.
  void resolveMixtures() {
    if (mixtures_.empty()) return;
    Statement set(dst_, "UPDATE compound SET mixture_of = ?2 WHERE id = ?1");
    std::vector<std::pair<int64_t, int64_t>> rest;
    for (const auto& [id, old] : mixtures_) {
      const std::optional<int64_t> partner = copiedCompound(old);
      if (!partner) {
        rest.emplace_back(id, old);
        continue;
      }
      set.bindInt(1, id).bindInt(2, *partner).run();
      set.reset();
    }
    mixtures_.swap(rest);
  }

  // The new number of a source compound copied so far.
  std::optional<int64_t> copiedCompound(int64_t old) {
    if (!bulk_) {
      const auto it = compounds_.find(old);
      if (it == compounds_.end()) return std::nullopt;
      return it->second;
    }
    Statement s(dst_, "SELECT new FROM temp.copy_compounds WHERE old = ?1");
    s.bindInt(1, old);
    if (!s.step()) return std::nullopt;
    return s.integer(0);
  }

  // --- Properties ---------------------------------------------------------------
  bool properties() {
    // Mixture links to compounds that were not copied are dropped now.
    for (const auto& [id, old] : mixtures_)
      if (!copiedCompound(old))
        problem("mixture", "Compound #" + std::to_string(id) + ": its mixture partner #" +
                               std::to_string(old) + " is not a live compound of the source; link dropped");
    Statement rows(src_,
                   "SELECT id, compound_id, reference_id, group_id, binary_kind, binary_value, binary_data, "
                   "created_at, updated_at FROM property WHERE deleted = 0 ORDER BY id");
    Statement entries(src_,
                      "SELECT entry_id, position, definition_id, value, value_fold, num_low, num_high, "
                      "date_low, date_high FROM property_entry WHERE property_id = ?1 ORDER BY position");
    Statement numbers(src_, "SELECT position, num_low, num_high FROM property_number WHERE entry_id = ?1 "
                    "ORDER BY position");
    Statement insert(dst_,
                     "INSERT INTO property(id, deleted, compound_id, reference_id, group_id, binary_kind, "
                     "binary_value, binary_data, created_at, created_by, updated_at, updated_by) "
                     "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?9)");
    Statement insEntry(dst_,
                       "INSERT INTO property_entry(property_id, position, definition_id, value, value_fold, "
                       "num_low, num_high, date_low, date_high) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    Statement insNumber(dst_,
                        "INSERT INTO property_number(entry_id, position, definition_id, num_low, num_high) "
                        "VALUES (?1, ?2, ?3, ?4, ?5)");
    int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM property");
    struct Entry {
      int64_t oldId, position;
      int16_t definition;
      std::string value, fold;
      bool hasNum, hasDate;
      double low, high;
      int64_t dateLow, dateHigh;
    };
    std::vector<Entry> list;
    while (rows.step()) {
      if (filter_ && !filter_->properties.count(rows.integer(0))) continue;
      const int64_t old = rows.integer(0);
      ++records_;
      const auto compound = rows.isNull(1) ? compounds_.end() : compounds_.find(rows.integer(1));
      if (compound == compounds_.end()) {
        problem("propcomp", "Property #" + std::to_string(old) +
                                ": its compound is not a live compound of the source; not imported");
        if (!step("properties")) return false;
        continue;
      }
      const auto group = defs_.find(static_cast<int16_t>(rows.integer(3)));
      bool usable = group != defs_.end();
      list.clear();
      entries.bindInt(1, old);
      while (usable && entries.step()) {
        const auto d = defs_.find(static_cast<int16_t>(entries.integer(2)));
        if (d == defs_.end()) {
          usable = false;
          break;
        }
        Entry e;
        e.oldId = entries.integer(0);
        e.position = entries.integer(1);
        e.definition = d->second;
        e.value = entries.text(3);
        e.fold = entries.text(4);
        e.hasNum = !entries.isNull(5);
        e.low = e.hasNum ? entries.real(5) : 0;
        e.high = e.hasNum && !entries.isNull(6) ? entries.real(6) : e.low;
        e.hasDate = !entries.isNull(7);
        e.dateLow = e.hasDate ? entries.integer(7) : 0;
        e.dateHigh = e.hasDate && !entries.isNull(8) ? entries.integer(8) : e.dateLow;
        list.push_back(std::move(e));
      }
      entries.reset();
      if (!usable) {
        problem("propdef", "Property #" + std::to_string(old) +
                               ": a definition it uses has no room in this database; not imported");
        if (!step("properties")) return false;
        continue;
      }
      const int64_t id = next++;
      insert.bindInt(1, id).bindInt(2, compound->second);
      if (rows.isNull(2)) {
        insert.bindNull(3);
      } else if (auto r = refs_.find(rows.integer(2)); r != refs_.end()) {
        insert.bindInt(3, r->second);
      } else {
        insert.bindNull(3);
        problem("propref", "Property #" + std::to_string(old) +
                               ": its reference is not a live reference of the source; it cites none");
      }
      insert.bindInt(4, group->second);
      const int64_t kind = rows.integer(4);
      int64_t value = rows.integer(5);
      if (kind == 4 || kind == 5) {
        const auto& map = kind == 4 ? compounds_ : refs_;
        const auto it = map.find(value);
        if (it == map.end()) {
          if (value != 0)
            problem("proplink", "Property #" + std::to_string(old) + ": its link to " +
                                    (kind == 4 ? "compound #" : "reference #") + std::to_string(value) +
                                    " names no live record of the source; link cleared");
          value = 0;
        } else {
          value = it->second;
        }
      }
      insert.bindInt(5, kind).bindInt(6, value);
      BindOptBlob(insert, 7, rows, 6);
      BindOptText(insert, 8, rows, 7);
      if (userKey_ > 0) insert.bindInt(9, userKey_); else insert.bindNull(9);
      BindOptText(insert, 10, rows, 8);
      insert.run();
      insert.reset();
      std::set<int16_t> used{group->second};
      for (const Entry& e : list) {
        insEntry.bindInt(1, id).bindInt(2, e.position).bindInt(3, e.definition);
        insEntry.bindText(4, e.value).bindText(5, e.fold);
        if (e.hasNum) insEntry.bindReal(6, e.low).bindReal(7, e.high);
        else insEntry.bindNull(6).bindNull(7);
        if (e.hasDate) insEntry.bindInt(8, e.dateLow).bindInt(9, e.dateHigh);
        else insEntry.bindNull(8).bindNull(9);
        insEntry.run();
        insEntry.reset();
        const int64_t entryId = dst_.lastInsertId();
        numbers.bindInt(1, e.oldId);
        while (numbers.step()) {
          insNumber.bindInt(1, entryId).bindInt(2, numbers.integer(0)).bindInt(3, e.definition);
          insNumber.bindReal(4, numbers.real(1)).bindReal(5, numbers.real(2)).run();
          insNumber.reset();
        }
        numbers.reset();
        used.insert(e.definition);
      }
      for (int16_t d : used) ++usage_[d];
      ++added_;
      if (!step("properties")) return false;
    }
    return true;
  }

  bool finish(CopyOutcome& out, bool stopped) {
    if (stopped) out.stopped = true;
    detach();
    if (relaxed_) restoreSettings();
    dst_.flush();
    summary();
    out.added = added_;
    return true;
  }

  // --- A database without records takes the source whole -----------------------
  // When the target holds no record and every record of the source keeps
  // its number (no tombstones, numbers 1..n, every definition and document
  // type under its own number, no link to a record that is not there), the
  // tables are copied inside SQLite as they stand, most of them with their
  // index pages and the word indexes' pages, in one transaction of a
  // connection of this code's own.  When no other connection has the file
  // open, it takes a rollback journal for that transaction: the pages then
  // go into the file once, instead of into the log and then into the file.
  // A kill leaves the empty database; a Stop keeps nothing.
  enum class Whole { NotTaken, Done, Stopped };

  // The tables that hold records or their indexes, copied row for row.
  static constexpr const char* WholeTables[] = {
      "compound_name", "compound_element", "structure", "reference_person", "reference_keyword",
      "property_entry", "property_number", "compound_name_fts_data", "compound_name_fts_idx",
      "compound_name_fts_docsize", "property_text_fts_data", "property_text_fts_idx",
      "property_text_fts_docsize", "reference_terms_fts_data", "reference_terms_fts_idx",
      "reference_terms_fts_content", "reference_terms_fts_docsize"};

  // Whether the numbers of a kind's table run 1..n without tombstones; n.
  std::optional<int64_t> denseCount(const char* table) {
    const std::string sql = std::string("SELECT count(*), COALESCE(max(id), 0), EXISTS (SELECT 1 FROM copy_source.") +
                            table + " WHERE deleted <> 0) FROM copy_source." + table;
    Statement s(dst_, sql.c_str());
    if (!s.step() || s.integer(0) != s.integer(1) || s.integer(2) != 0) return std::nullopt;
    return s.integer(0);
  }

  // min and max of a column over the rows sql selects; true when every
  // value lies in 1..n (or there is none).
  bool within(const char* sql, int64_t n) {
    Statement s(dst_, sql);
    if (!s.step() || s.isNull(0)) return true;
    return s.integer(0) >= 1 && s.integer(1) <= n;
  }

  bool wholeCopyFits(int64_t& refs, int64_t& compounds, int64_t& properties) {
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

  // Each property counts once for its group and for every definition its
  // entries use.
  static std::map<int16_t, int32_t> UsageOf(Connection& c, int64_t properties) {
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

  Whole copyWhole() {
    int64_t refs = 0, compounds = 0, properties = 0;
    if (!wholeCopyFits(refs, compounds, properties)) return Whole::NotTaken;
    // The source must be sound: its pages are taken as they stand.
    std::vector<std::string> findings;
    std::future<bool> check = std::async(std::launch::async, [file = sourceFile_, &findings] {
      try {
        Connection own = Connection::Open(file, Connection::Mode::ReadOnly);
        return store::QuickCheck(own, findings);
      } catch (const std::exception& e) {
        findings.assign(1, e.what());
        return false;
      }
    });
    // Readers of the target kept by the database (the structure screen,
    // the formula counts being read) end first; the next search that needs
    // them reads them again.
    target_.structureScreen().reset();
    target_.formulaCountLoad().reset();
    dst_.flush();
    // Only when no other connection has the file open.
    bool rollback = false;
    dst_.setBusyTimeout(0);
    try {
      Statement mode(dst_, "PRAGMA main.journal_mode = DELETE");
      rollback = mode.step() && mode.text(0) == "delete";
    } catch (const store::Error&) {
    }
    dst_.setBusyTimeout(Connection::DefaultBusyTimeoutMs);
    // The log again on every way out.
    struct BackToLog {
      Connection& c;
      bool on;
      void now() {
        if (!on) return;
        on = false;
        try {
          c.exec("PRAGMA main.journal_mode = WAL");
        } catch (...) {
          // The next open that allows writing takes the log again.
        }
      }
      ~BackToLog() { now(); }
    } back{dst_, rollback};

    bool stopped = false;
    Whole result = Whole::Done;
    {
      Connection own = Connection::Open(targetFile_, Connection::Mode::ReadWrite);
      own.allowShadowTableWrites();
      own.exec(rollback ? "PRAGMA synchronous = FULL" : "PRAGMA synchronous = NORMAL");
      own.exec("PRAGMA foreign_keys = OFF");
      // Tests that give a chunk size get a cache of a few pages, so that
      // pages go into the file long before the commit.
      own.exec(chunkForTests.load() > 0 ? "PRAGMA cache_size = 8" : "PRAGMA cache_size = -8192");
      Statement a(own, "ATTACH ?1 AS copy_source");
      a.bindText(1, ReadOnlyUri(sourceFile_)).run();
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
        const auto copyTable = [&](const char* t) {
          if (std::string_view(t).find("_fts_") != std::string_view::npos)
            own.exec((std::string("DELETE FROM main.") + t).c_str());
          own.exec((std::string("INSERT INTO main.") + t + " SELECT * FROM copy_source." + t).c_str());
        };
        Statement r(own,
                    "INSERT INTO main.reference(id, deleted, registry_no, cas_an, doc_type, year, volume, pages, "
                    "first_page, source, source_index, created_at, created_by, updated_at, updated_by) "
                    "SELECT id, 0, registry_no, cas_an, doc_type, year, volume, pages, first_page, source, "
                    "source_index, created_at, ?1, updated_at, ?1 FROM copy_source.reference ORDER BY id");
        bindUser(r, 1);
        r.run();
        for (const char* t : {"reference_person", "reference_keyword", "reference_terms_fts_data",
                              "reference_terms_fts_idx", "reference_terms_fts_content", "reference_terms_fts_docsize"})
          copyTable(t);
        if (progress(refs)) {
          Statement c(own,
                      "INSERT INTO main.compound(id, deleted, registry_no, cas_no, formula, mass_milli, mixture_of, "
                      "created_at, created_by, updated_at, updated_by) "
                      "SELECT id, 0, registry_no, cas_no, formula, mass_milli, mixture_of, created_at, ?1, "
                      "updated_at, ?1 FROM copy_source.compound ORDER BY id");
          bindUser(c, 1);
          c.run();
          for (const char* t : {"compound_name", "compound_element", "structure", "compound_name_fts_data",
                                "compound_name_fts_idx", "compound_name_fts_docsize"})
            copyTable(t);
        }
        if (!stopped && progress(refs + compounds)) {
          Statement p(own,
                      "INSERT INTO main.property(id, deleted, compound_id, reference_id, group_id, binary_kind, "
                      "binary_value, binary_data, created_at, created_by, updated_at, updated_by) "
                      "SELECT id, 0, compound_id, reference_id, group_id, binary_kind, binary_value, binary_data, "
                      "created_at, ?1, updated_at, ?1 FROM copy_source.property ORDER BY id");
          bindUser(p, 1);
          p.run();
          for (const char* t : {"property_entry", "property_number", "property_text_fts_data",
                                "property_text_fts_idx", "property_text_fts_docsize"})
            copyTable(t);
          // A range's upper end as the copy record by record stores it.
          own.exec("UPDATE main.property_entry SET num_high = COALESCE(num_high, num_low), "
                   "date_high = COALESCE(date_high, date_low) "
                   "WHERE (num_low IS NOT NULL AND num_high IS NULL) OR (date_low IS NOT NULL AND date_high IS NULL)");
          store::AddUsage(own, UsageOf(own, properties));
        }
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
            try {
              own.exec("ROLLBACK");
            } catch (...) {
            }
            open = false;
          }
          // Pages of a damaged source can fail in any way; the copy row by
          // row then meets the damage and reports it.
          if (!check.valid() || check.get()) throw;
          result = Whole::NotTaken;
          stopped = false;
        }
      }
      if (open) {
        try {
          own.exec("ROLLBACK");
        } catch (...) {
        }
      }
      if (check.valid()) check.wait();
    }
    back.now();
    if (result == Whole::NotTaken) {
      // The copy goes on record by record, which reads what it can.
      std::string finding = findings.empty() ? std::string() : ": " + findings.front();
      for (char& ch : finding)
        if (ch == '\n' || ch == '\r') ch = ' ';
      report_.line("The file is damaged" + finding + "; the records that can be read are imported");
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

  // --- Rows moved inside SQLite -------------------------------------------------
  // The source is attached read-only to the target's connection, and each
  // kind of row moves with one statement per chunk of records.  Temporary
  // tables map the source's numbers to the new ones; the rows come out in
  // the same order and with the same numbers as record by record.
  bool attach() {
    if (sqlite3_compileoption_used("USE_URI") == 0) return false;
    try {
      Statement a(dst_, "ATTACH ?1 AS copy_source");
      a.bindText(1, ReadOnlyUri(sourceFile_)).run();
      attached_ = true;
      // The source must be the engine's own kind of file, seen the same way.
      const int64_t live = dst_.queryInt("SELECT count(*) FROM copy_source.compound WHERE deleted = 0");
      if (live != src_.queryInt("SELECT count(*) FROM compound WHERE deleted = 0")) {
        detach();
        return false;
      }
      dst_.exec("DROP TABLE IF EXISTS temp.copy_references");
      dst_.exec("DROP TABLE IF EXISTS temp.copy_compounds");
      dst_.exec("DROP TABLE IF EXISTS temp.copy_properties");
      dst_.exec("DROP TABLE IF EXISTS temp.copy_entries");
      dst_.exec("DROP TABLE IF EXISTS temp.copy_definitions");
      dst_.exec("DROP TABLE IF EXISTS temp.copy_types");
      dst_.exec("CREATE TEMP TABLE copy_references(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
                "clash INTEGER NOT NULL)");
      dst_.exec("CREATE TEMP TABLE copy_compounds(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
                "clash INTEGER NOT NULL)");
      dst_.exec("CREATE TEMP TABLE copy_properties(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
                "compound INTEGER, reference INTEGER, grp INTEGER, value INTEGER)");
      dst_.exec("CREATE TEMP TABLE copy_entries(new INTEGER PRIMARY KEY, old INTEGER NOT NULL UNIQUE, "
                "property INTEGER NOT NULL, def INTEGER NOT NULL)");
      dst_.exec("CREATE TEMP TABLE copy_definitions(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
      dst_.exec("CREATE TEMP TABLE copy_types(old INTEGER PRIMARY KEY, new INTEGER NOT NULL)");
      hasNumbers_ = dst_.queryInt("SELECT EXISTS (SELECT 1 FROM copy_source.property_number)") != 0;
      Statement d(dst_, "INSERT INTO temp.copy_definitions(old, new) VALUES (?1, ?2)");
      for (const auto& [from, to] : defs_) {
        d.bindInt(1, from).bindInt(2, to).run();
        d.reset();
      }
      Statement t(dst_, "INSERT INTO temp.copy_types(old, new) VALUES (?1, ?2)");
      for (const auto& [from, to] : types_) {
        t.bindInt(1, from).bindInt(2, to).run();
        t.reset();
      }
      return true;
    } catch (const store::Error&) {
      detach();
      return false;
    }
  }

  void detach() {
    if (!attached_ || open_) return;
    attached_ = false;
    for (const char* sql : {"DROP TABLE IF EXISTS temp.copy_references", "DROP TABLE IF EXISTS temp.copy_compounds",
                            "DROP TABLE IF EXISTS temp.copy_properties", "DROP TABLE IF EXISTS temp.copy_entries",
                            "DROP TABLE IF EXISTS temp.copy_definitions", "DROP TABLE IF EXISTS temp.copy_types",
                            "DETACH copy_source"}) {
      try {
        dst_.exec(sql);
      } catch (...) {
      }
    }
  }

  void bindUser(Statement& s, int i) {
    if (userKey_ > 0) s.bindInt(i, userKey_);
    else s.bindNull(i);
  }

  // One chunk more; false when the job is to stop (the batch is committed
  // first, so the records so far stay whole).
  bool chunkDone(const char* kind, int64_t records) {
    inBatch_ += records;
    if (inBatch_ >= batch_) {
      commit();
      begin();
    }
    return turn(kind);
  }

  // The next chunk of a kind's live source records, numbered from next on
  // into the map table; the registry numbers taken in the target are
  // reported and marked.  The range of new numbers, empty at the end.
  std::pair<int64_t, int64_t> mapChunk(const char* selectSql, const char* insertSql, const RecordSet* chosen,
                                       int64_t& last, int64_t& next, const char* problemKey,
                                       const char* label) {
    const int64_t first = next;
    Statement rows(dst_, selectSql);
    Statement ins(dst_, insertSql);
    bool more = true;
    while (more && next - first < chunk_) {
      rows.bindInt(1, last).bindInt(2, chunk_);
      more = false;
      while (rows.step()) {
        more = true;
        const int64_t old = rows.integer(0);
        last = old;
        if (chosen && !chosen->count(old)) continue;
        const int64_t id = next++;
        const bool clash = rows.integer(2) != 0;
        if (clash)
          problem(problemKey, std::string(label) + " #" + std::to_string(old) + ": registry number " +
                                  std::to_string(rows.integer(1)) + " is taken in this database; imported as #" +
                                  std::to_string(id) + " without it");
        ins.bindInt(1, id).bindInt(2, old).bindInt(3, clash ? 1 : 0).run();
        ins.reset();
        if (next - first >= chunk_) break;
      }
      rows.reset();
    }
    return {first, next - 1};
  }

  bool bulkReferences() {
    int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM main.reference"), last = 0;
    begin();
    for (;;) {
      const auto [a, b] = mapChunk(
          "SELECT id, registry_no, registry_no IS NOT NULL AND EXISTS "
          "(SELECT 1 FROM main.reference r WHERE r.registry_no = s.registry_no) "
          "FROM copy_source.reference s WHERE deleted = 0 AND id > ?1 ORDER BY id LIMIT ?2",
          "INSERT INTO temp.copy_references(new, old, clash) VALUES (?1, ?2, ?3)",
          filter_ ? &filter_->references : nullptr, last, next, "refreg", "Reference");
      if (b < a) return true;
      Statement rows(dst_,
                     "INSERT INTO main.reference(id, deleted, registry_no, cas_an, doc_type, year, volume, "
                     "pages, first_page, source, source_index, created_at, created_by, updated_at, updated_by) "
                     "SELECT m.new, 0, CASE WHEN m.clash THEN NULL ELSE s.registry_no END, s.cas_an, "
                     "COALESCE((SELECT t.new FROM temp.copy_types t WHERE t.old = s.doc_type), 0), s.year, "
                     "s.volume, s.pages, s.first_page, s.source, s.source_index, s.created_at, ?3, "
                     "s.updated_at, ?3 "
                     "FROM temp.copy_references m CROSS JOIN copy_source.reference s ON s.id = m.old "
                     "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
      rows.bindInt(1, a).bindInt(2, b);
      bindUser(rows, 3);
      rows.run();
      Statement persons(dst_,
                        "INSERT INTO main.reference_person(reference_id, role, position, name, index_form) "
                        "SELECT m.new, p.role, p.position, p.name, p.index_form "
                        "FROM temp.copy_references m CROSS JOIN copy_source.reference_person p ON p.reference_id = m.old "
                        "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, p.role, p.position");
      persons.bindInt(1, a).bindInt(2, b).run();
      Statement keywords(dst_,
                         "INSERT INTO main.reference_keyword(reference_id, position, keyword, index_form) "
                         "SELECT m.new, k.position, k.keyword, k.index_form "
                         "FROM temp.copy_references m CROSS JOIN copy_source.reference_keyword k "
                         "ON k.reference_id = m.old "
                         "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, k.position");
      keywords.bindInt(1, a).bindInt(2, b).run();
      Statement terms(dst_,
                      "INSERT INTO main.reference_terms_fts(rowid, terms) "
                      "SELECT m.new, COALESCE((SELECT f.terms FROM copy_source.reference_terms_fts f "
                      "WHERE f.rowid = m.old), '') "
                      "FROM temp.copy_references m WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
      terms.bindInt(1, a).bindInt(2, b).run();
      const int64_t n = b - a + 1;
      refCount_ += n;
      added_ += static_cast<int32_t>(n);
      records_ += n;
      if (!chunkDone("references", n)) return false;
    }
  }

  bool bulkCompounds() {
    int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM main.compound"), last = 0;
    for (;;) {
      const auto [a, b] = mapChunk(
          "SELECT id, registry_no, registry_no IS NOT NULL AND EXISTS "
          "(SELECT 1 FROM main.compound c WHERE c.registry_no = s.registry_no) "
          "FROM copy_source.compound s WHERE deleted = 0 AND id > ?1 ORDER BY id LIMIT ?2",
          "INSERT INTO temp.copy_compounds(new, old, clash) VALUES (?1, ?2, ?3)",
          filter_ ? &filter_->compounds : nullptr, last, next, "compreg", "Compound");
      if (b < a) return true;
      Statement rows(dst_,
                     "INSERT INTO main.compound(id, deleted, registry_no, cas_no, formula, mass_milli, "
                     "created_at, created_by, updated_at, updated_by) "
                     "SELECT m.new, 0, CASE WHEN m.clash THEN NULL ELSE s.registry_no END, s.cas_no, s.formula, "
                     "s.mass_milli, s.created_at, ?3, s.updated_at, ?3 "
                     "FROM temp.copy_compounds m CROSS JOIN copy_source.compound s ON s.id = m.old "
                     "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
      rows.bindInt(1, a).bindInt(2, b);
      bindUser(rows, 3);
      rows.run();
      {
        Statement mixtures(dst_,
                           "SELECT m.new, s.mixture_of FROM temp.copy_compounds m "
                           "CROSS JOIN copy_source.compound s ON s.id = m.old "
                           "WHERE m.new BETWEEN ?1 AND ?2 AND s.mixture_of IS NOT NULL ORDER BY m.new");
        mixtures.bindInt(1, a).bindInt(2, b);
        while (mixtures.step()) mixtures_.emplace_back(mixtures.integer(0), mixtures.integer(1));
      }
      Statement names(dst_,
                      "INSERT INTO main.compound_name(compound_id, position, name, name_fold) "
                      "SELECT m.new, n.position, n.name, n.name_fold "
                      "FROM temp.copy_compounds m CROSS JOIN copy_source.compound_name n ON n.compound_id = m.old "
                      "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, n.position");
      names.bindInt(1, a).bindInt(2, b).run();
      Statement elements(dst_,
                         "INSERT INTO main.compound_element(compound_id, z, count) "
                         "SELECT m.new, e.z, e.count "
                         "FROM temp.copy_compounds m CROSS JOIN copy_source.compound_element e ON e.compound_id = m.old "
                         "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new, e.z");
      elements.bindInt(1, a).bindInt(2, b).run();
      Statement structures(dst_,
                           "INSERT INTO main.structure(compound_id, molblock, pickle, fingerprint, extras, "
                           "canonical_smiles, heavy_atoms, bonds, depiction) "
                           "SELECT m.new, s.molblock, s.pickle, s.fingerprint, s.extras, s.canonical_smiles, "
                           "s.heavy_atoms, s.bonds, s.depiction "
                           "FROM temp.copy_compounds m CROSS JOIN copy_source.structure s ON s.compound_id = m.old "
                           "WHERE m.new BETWEEN ?1 AND ?2 ORDER BY m.new");
      structures.bindInt(1, a).bindInt(2, b).run();
      const int64_t n = b - a + 1;
      compoundCount_ += n;
      added_ += static_cast<int32_t>(n);
      records_ += n;
      if (!chunkDone("compounds", n)) return false;
    }
  }

  // Without a filter the next chunk of properties is mapped by one
  // statement; only the rows with a problem come out, in order, for the
  // report.  False at the end of the source.
  bool mapPropertiesInSql(int64_t& last, int64_t& next, int64_t& seen) {
    int64_t upTo = 0;
    {
      Statement range(dst_,
                      "SELECT max(id), count(*) FROM (SELECT id FROM copy_source.property "
                      "WHERE deleted = 0 AND id > ?1 ORDER BY id LIMIT ?2)");
      range.bindInt(1, last).bindInt(2, chunk_);
      if (!range.step() || range.integer(1) == 0) return false;
      upTo = range.integer(0);
      seen = range.integer(1);
    }
    Statement problems(dst_,
                       "SELECT p.id, cm.new IS NULL, dg.new IS NULL OR EXISTS (SELECT 1 FROM "
                       "copy_source.property_entry e WHERE e.property_id = p.id AND NOT EXISTS "
                       "(SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id)), "
                       "p.reference_id IS NOT NULL AND rm.new IS NULL, p.binary_kind, p.binary_value, "
                       "(p.binary_kind = 4 AND lc.new IS NULL) OR (p.binary_kind = 5 AND lr.new IS NULL) "
                       "FROM copy_source.property p "
                       "LEFT JOIN temp.copy_compounds cm ON cm.old = p.compound_id "
                       "LEFT JOIN temp.copy_definitions dg ON dg.old = p.group_id "
                       "LEFT JOIN temp.copy_references rm ON rm.old = p.reference_id "
                       "LEFT JOIN temp.copy_compounds lc ON p.binary_kind = 4 AND lc.old = p.binary_value "
                       "LEFT JOIN temp.copy_references lr ON p.binary_kind = 5 AND lr.old = p.binary_value "
                       "WHERE p.deleted = 0 AND p.id > ?1 AND p.id <= ?2 AND (cm.new IS NULL OR dg.new IS NULL "
                       "OR (p.reference_id IS NOT NULL AND rm.new IS NULL) "
                       "OR (p.binary_kind IN (4, 5) AND p.binary_value <> 0 AND lc.new IS NULL AND lr.new IS NULL) "
                       "OR EXISTS (SELECT 1 FROM copy_source.property_entry e WHERE e.property_id = p.id AND "
                       "NOT EXISTS (SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id))) "
                       "ORDER BY p.id");
    problems.bindInt(1, last).bindInt(2, upTo);
    while (problems.step()) {
      const std::string old = std::to_string(problems.integer(0));
      if (problems.integer(1) != 0) {
        problem("propcomp", "Property #" + old + ": its compound is not a live compound of the source; not imported");
        continue;
      }
      if (problems.integer(2) != 0) {
        problem("propdef", "Property #" + old + ": a definition it uses has no room in this database; not imported");
        continue;
      }
      if (problems.integer(3) != 0)
        problem("propref", "Property #" + old + ": its reference is not a live reference of the source; it cites none");
      const int64_t kind = problems.integer(4), value = problems.integer(5);
      if ((kind == 4 || kind == 5) && value != 0 && problems.integer(6) != 0)
        problem("proplink", "Property #" + old + ": its link to " + (kind == 4 ? "compound #" : "reference #") +
                                std::to_string(value) + " names no live record of the source; link cleared");
    }
    Statement map(dst_,
                  "INSERT INTO temp.copy_properties(new, old, compound, reference, grp, value) "
                  "SELECT ?3 + row_number() OVER (ORDER BY p.id) - 1, p.id, cm.new, rm.new, dg.new, "
                  "CASE p.binary_kind WHEN 4 THEN COALESCE(lc.new, 0) WHEN 5 THEN COALESCE(lr.new, 0) "
                  "ELSE p.binary_value END "
                  "FROM copy_source.property p "
                  "CROSS JOIN temp.copy_compounds cm ON cm.old = p.compound_id "
                  "CROSS JOIN temp.copy_definitions dg ON dg.old = p.group_id "
                  "LEFT JOIN temp.copy_references rm ON rm.old = p.reference_id "
                  "LEFT JOIN temp.copy_compounds lc ON p.binary_kind = 4 AND lc.old = p.binary_value "
                  "LEFT JOIN temp.copy_references lr ON p.binary_kind = 5 AND lr.old = p.binary_value "
                  "WHERE p.deleted = 0 AND p.id > ?1 AND p.id <= ?2 AND NOT EXISTS (SELECT 1 FROM "
                  "copy_source.property_entry e WHERE e.property_id = p.id AND NOT EXISTS "
                  "(SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id))");
    map.bindInt(1, last).bindInt(2, upTo).bindInt(3, next).run();
    const int64_t mapped = dst_.queryInt("SELECT count(*) FROM temp.copy_properties");
    next += mapped;
    added_ += static_cast<int32_t>(mapped);
    records_ += seen;
    last = upTo;
    return true;
  }

  bool bulkProperties() {
    for (const auto& [id, old] : mixtures_)
      if (!copiedCompound(old))
        problem("mixture", "Compound #" + std::to_string(id) + ": its mixture partner #" + std::to_string(old) +
                               " is not a live compound of the source; link dropped");
    int64_t next = dst_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM main.property"), last = 0;
    // What each property needs, with the record-level problems in the
    // order the records come.
    Statement rows(dst_,
                   "SELECT p.id, cm.new, p.group_id, "
                   "EXISTS (SELECT 1 FROM copy_source.property_entry e WHERE e.property_id = p.id AND NOT EXISTS "
                   "(SELECT 1 FROM temp.copy_definitions d WHERE d.old = e.definition_id)), "
                   "p.reference_id, rm.new, p.binary_kind, p.binary_value, lc.new, lr.new "
                   "FROM copy_source.property p "
                   "LEFT JOIN temp.copy_compounds cm ON cm.old = p.compound_id "
                   "LEFT JOIN temp.copy_references rm ON rm.old = p.reference_id "
                   "LEFT JOIN temp.copy_compounds lc ON p.binary_kind = 4 AND lc.old = p.binary_value "
                   "LEFT JOIN temp.copy_references lr ON p.binary_kind = 5 AND lr.old = p.binary_value "
                   "WHERE p.deleted = 0 AND p.id > ?1 ORDER BY p.id LIMIT ?2");
    Statement map(dst_,
                  "INSERT INTO temp.copy_properties(new, old, compound, reference, grp, value) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (;;) {
      dst_.exec("DELETE FROM temp.copy_properties");
      dst_.exec("DELETE FROM temp.copy_entries");
      const int64_t first = next;
      int64_t seen = 0;
      bool more = !filter_;
      if (!filter_) {
        if (!mapPropertiesInSql(last, next, seen)) return true;
        more = false;
      } else {
        more = true;
      }
      while (more && seen < chunk_) {
        rows.bindInt(1, last).bindInt(2, chunk_ - seen);
        more = false;
        while (rows.step()) {
          more = true;
          const int64_t old = rows.integer(0);
          last = old;
          if (filter_ && !filter_->properties.count(old)) continue;
          ++seen;
          ++records_;
          if (rows.isNull(1)) {
            problem("propcomp", "Property #" + std::to_string(old) +
                                    ": its compound is not a live compound of the source; not imported");
            continue;
          }
          const auto group = defs_.find(static_cast<int16_t>(rows.integer(2)));
          if (group == defs_.end() || rows.integer(3) != 0) {
            problem("propdef", "Property #" + std::to_string(old) +
                                   ": a definition it uses has no room in this database; not imported");
            continue;
          }
          const int64_t id = next++;
          map.bindInt(1, id).bindInt(2, old).bindInt(3, rows.integer(1));
          if (rows.isNull(4)) {
            map.bindNull(4);
          } else if (!rows.isNull(5)) {
            map.bindInt(4, rows.integer(5));
          } else {
            map.bindNull(4);
            problem("propref", "Property #" + std::to_string(old) +
                                   ": its reference is not a live reference of the source; it cites none");
          }
          map.bindInt(5, group->second);
          const int64_t kind = rows.integer(6);
          int64_t value = rows.integer(7);
          if (kind == 4 || kind == 5) {
            const int c = kind == 4 ? 8 : 9;
            if (rows.isNull(c)) {
              if (value != 0)
                problem("proplink", "Property #" + std::to_string(old) + ": its link to " +
                                        (kind == 4 ? "compound #" : "reference #") + std::to_string(value) +
                                        " names no live record of the source; link cleared");
              value = 0;
            } else {
              value = rows.integer(c);
            }
          }
          map.bindInt(6, value).run();
          map.reset();
          ++added_;
        }
        rows.reset();
      }
      if (seen == 0) return true;
      if (next > first) {
        Statement props(dst_,
                        "INSERT INTO main.property(id, deleted, compound_id, reference_id, group_id, binary_kind, "
                        "binary_value, binary_data, created_at, created_by, updated_at, updated_by) "
                        "SELECT m.new, 0, m.compound, m.reference, m.grp, p.binary_kind, m.value, p.binary_data, "
                        "p.created_at, ?1, p.updated_at, ?1 "
                        "FROM temp.copy_properties m CROSS JOIN copy_source.property p ON p.id = m.old ORDER BY m.new");
        bindUser(props, 1);
        props.run();
        if (!hasNumbers_) {
          // Without value lists no entry number has to be known: the
          // entries get theirs in the same order as record by record.
          const int64_t firstEntry = dst_.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM main.property_entry");
          dst_.exec(
              "INSERT INTO main.property_entry(property_id, position, definition_id, value, value_fold, "
              "num_low, num_high, date_low, date_high) "
              "SELECT m.new, e.position, d.new, e.value, e.value_fold, e.num_low, "
              "CASE WHEN e.num_low IS NULL THEN NULL ELSE COALESCE(e.num_high, e.num_low) END, e.date_low, "
              "CASE WHEN e.date_low IS NULL THEN NULL ELSE COALESCE(e.date_high, e.date_low) END "
              "FROM temp.copy_properties m CROSS JOIN copy_source.property_entry e ON e.property_id = m.old "
              "CROSS JOIN temp.copy_definitions d ON d.old = e.definition_id ORDER BY m.new, e.position");
          Statement usage(dst_,
                          "SELECT d, count(*) FROM (SELECT new AS p, grp AS d FROM temp.copy_properties "
                          "UNION SELECT property_id, definition_id FROM main.property_entry WHERE entry_id >= ?1) "
                          "GROUP BY d");
          usage.bindInt(1, firstEntry);
          while (usage.step()) usage_[static_cast<int16_t>(usage.integer(0))] += static_cast<int32_t>(usage.integer(1));
          if (!chunkDone("properties", seen)) return false;
          continue;
        }
        Statement entryMap(dst_,
                           "INSERT INTO temp.copy_entries(new, old, property, def) "
                           "SELECT ?1 + row_number() OVER (ORDER BY m.new, e.position) - 1, e.entry_id, m.new, d.new "
                           "FROM temp.copy_properties m CROSS JOIN copy_source.property_entry e ON e.property_id = m.old "
                           "CROSS JOIN temp.copy_definitions d ON d.old = e.definition_id");
        entryMap.bindInt(1, dst_.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM main.property_entry"));
        entryMap.run();
        dst_.exec(
            "INSERT INTO main.property_entry(entry_id, property_id, position, definition_id, value, value_fold, "
            "num_low, num_high, date_low, date_high) "
            "SELECT m.new, m.property, e.position, m.def, e.value, e.value_fold, e.num_low, "
            "CASE WHEN e.num_low IS NULL THEN NULL ELSE COALESCE(e.num_high, e.num_low) END, e.date_low, "
            "CASE WHEN e.date_low IS NULL THEN NULL ELSE COALESCE(e.date_high, e.date_low) END "
            "FROM temp.copy_entries m CROSS JOIN copy_source.property_entry e ON e.entry_id = m.old ORDER BY m.new");
        dst_.exec(
            "INSERT INTO main.property_number(entry_id, position, definition_id, num_low, num_high) "
            "SELECT m.new, n.position, m.def, n.num_low, n.num_high "
            "FROM temp.copy_entries m CROSS JOIN copy_source.property_number n ON n.entry_id = m.old "
            "ORDER BY m.new, n.position");
        // Each property counts once for its group and every definition its
        // entries use.
        Statement usage(dst_,
                        "SELECT d, count(*) FROM (SELECT new AS p, grp AS d FROM temp.copy_properties "
                        "UNION SELECT property, def FROM temp.copy_entries) GROUP BY d");
        while (usage.step()) usage_[static_cast<int16_t>(usage.integer(0))] += static_cast<int32_t>(usage.integer(1));
      }
      if (!chunkDone("properties", seen)) return false;
    }
  }

  void summary() {
    for (const auto& [key, n] : problemCounts_)
      if (n > ListedProblems)
        report_.line("... and " + std::to_string(n - ListedProblems) + " more of the same kind");
    if (!stoppedAt_.empty())
      report_.line("Stopped while copying the " + stoppedAt_ + "; " + std::to_string(added_) +
                   " records were imported whole");
    else
      report_.line(std::to_string(refCount_) + " references, " + std::to_string(compoundCount_) +
                   " compounds and " + std::to_string(added_ - refCount_ - compoundCount_) +
                   " properties imported");
  }

 public:
  std::function<bool()> sourceOpen_;
  bool sourceGone_ = false;

 private:
  session::LongCall& call_;
  store::Database& target_;
  Connection& src_;
  Connection& dst_;
  int32_t userKey_;
  ReportFile& report_;
  bool open_ = false, relaxed_ = false;
  int64_t synchronous_ = 1, cacheSize_ = -2000, autoCheckpoint_ = 1000;
  int64_t firstNameId_ = 0, firstEntryId_ = 0, inBatch_ = 0, records_ = 0, totalRecords_ = 0;
  std::map<int16_t, int16_t> defs_;
  std::map<int64_t, int64_t> types_;
  std::unordered_map<int64_t, int64_t> refs_, compounds_;
  std::vector<std::pair<int64_t, int64_t>> mixtures_;
  std::map<int16_t, int32_t> usage_;
  std::map<std::string, int> problemCounts_;
  std::string stoppedAt_;
  int32_t added_ = 0;
  int64_t refCount_ = 0, compoundCount_ = 0;
  fs::path sourceFile_, targetFile_;
  bool targetReadOnly_ = false, linksOff_ = false;
  std::unique_ptr<store::LogCopier> copier_;
  bool bulk_ = false, attached_ = false, hasNumbers_ = true;
  int64_t chunk_ = RecordsPerChunk, batch_ = RecordsPerBatch;

 public:
  const CopyFilter* filter_ = nullptr;
};

}  // namespace

void SetCopyPathForTesting(CopyPath path, int64_t recordsPerChunk, int64_t recordsPerBatch) {
  chosenPath.store(path);
  chunkForTests.store(recordsPerChunk);
  batchForTests.store(recordsPerBatch);
}

bool CopiedWholeForTesting() { return copiedWhole.load(); }

bool CopyDatabase(session::LongCall& call, store::Database& source, store::Database& target,
                  int32_t userKey, const fs::path& reportFile, CopyOutcome& outcome, std::string& reason,
                  const CopyFilter* filter, const std::function<bool()>& sourceOpen) {
  outcome = CopyOutcome{};
  ReportFile report(reportFile, ReportFile::Append, "Import of " + source.file().string() + ":");
  if (!report.open(reason)) return false;
  // A read transaction on the source: the copy sees one state of it.
  Copy copy(call, source, target, userKey, report);
  copy.filter_ = filter;
  copy.sourceOpen_ = sourceOpen;
  source.connection().exec("BEGIN");
  struct EndRead {
    Connection& c;
    const Copy& copy;
    ~EndRead() {
      if (copy.sourceGone_) return;
      try {
        c.exec("COMMIT");
      } catch (...) {
      }
    }
  } end{source.connection(), copy};
  copy.run(outcome);
  store::StoreFormulaCounts(target.connection(), target.file());
  if (report.failed()) {
    reason = report.error();
    return false;
  }
  return true;
}

}  // namespace zt1::exchange
