#include "engine/exchange/database_copy.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "engine/exchange/database_copy_internal.h"
#include "engine/store/bulk_indexes.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/formula_counts.h"
#include "engine/store/import_batching.h"
#include "engine/store/records.h"
#include "engine/store/schema.h"
#include "engine/text/latin1.h"

namespace zt1::exchange {
namespace fs = std::filesystem;

namespace database_copy {
using store::Definition;

namespace {

constexpr int ListedProblems = 20;

std::atomic<CopyPath> chosenPath{CopyPath::Auto};
std::atomic<int64_t> batchForTests{0};
std::atomic<bool> copiedWhole{false};

}  // namespace

Copy::~Copy() {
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

bool Copy::run(CopyOutcome& out) {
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

void Copy::relaxSettings() {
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
  dst_.exec(copier_ ? "PRAGMA wal_autocheckpoint = 0" : store::CheckpointWithoutCopier);
}

void Copy::restoreSettings() {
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

void Copy::begin() {
  if (open_) return;
  if (copier_ && copier_->failed()) {
    copier_.reset();
    dst_.exec(store::CheckpointWithoutCopier);
  }
  if (copier_) copier_->beforeBegin();
  dst_.exec("BEGIN IMMEDIATE");
  open_ = true;
  store::DropBulkTriggers(dst_);
  firstNameId_ = dst_.queryInt("SELECT COALESCE(max(name_id), 0) + 1 FROM compound_name");
  firstEntryId_ = dst_.queryInt("SELECT COALESCE(max(entry_id), 0) + 1 FROM property_entry");
  inBatch_ = 0;
}

void Copy::commit() {
  if (!open_) return;
  // A batch whose numbers pass what the file allows is not written: the
  // copy stops with the reason, the batches before stay.
  const int64_t allowed = store::HighestNumberAllowed(dst_);
  for (const char* table : {"reference", "compound", "property"}) {
    // A table name of ours, not outside text.
    const std::string highest = std::string("SELECT COALESCE(max(id), 0) FROM main.") + table;
    if (dst_.queryInt(highest.c_str()) > allowed) throw std::runtime_error(store::NoMoreNumbers(table));
  }
  resolveMixtures();
  store::AddUsage(dst_, usage_);
  usage_.clear();
  store::IndexNewWords(dst_, firstNameId_, firstEntryId_);
  store::RestoreBulkTriggers(dst_);
  dst_.exec("COMMIT");
  open_ = false;
  if (copier_) copier_->committed();
}

bool Copy::step(const char* kind) {
  if (++inBatch_ >= RecordsPerBatch) {
    commit();
    begin();
  }
  return turn(kind);
}

bool Copy::turn(const char* kind) {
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

void Copy::problem(const std::string& key, const std::string& line) {
  int& n = problemCounts_[key];
  if (++n <= ListedProblems) report_.line(line);
}

void Copy::registryTaken(const char* key, const char* label, int64_t old, int64_t registryNo, int64_t id) {
  problem(key, std::string(label) + " #" + std::to_string(old) + ": registry number " + std::to_string(registryNo) +
                   " is taken in this database; imported as #" + std::to_string(id) + " without it");
}

void Copy::propertyProblem(PropertyProblem what, int64_t old) {
  const std::string property = "Property #" + std::to_string(old);
  switch (what) {
    case PropertyProblem::NoCompound:
      problem("propcomp", property + ": its compound is not a live compound of the source; not imported");
      break;
    case PropertyProblem::NoDefinition:
      problem("propdef", property + ": a definition it uses has no room in this database; not imported");
      break;
    case PropertyProblem::NoReference:
      problem("propref", property + ": its reference is not a live reference of the source; it cites none");
      break;
  }
}

void Copy::linkCleared(int64_t old, int64_t kind, int64_t value) {
  problem("proplink", "Property #" + std::to_string(old) + ": its link to " + (kind == 4 ? "compound #" : "reference #") +
                          std::to_string(value) + " names no live record of the source; link cleared");
}

void Copy::dropLostMixtures() {
  for (const auto& [id, old] : mixtures_)
    if (!copiedCompound(old))
      problem("mixture", "Compound #" + std::to_string(id) + ": its mixture partner #" + std::to_string(old) +
                             " is not a live compound of the source; link dropped");
}

void Copy::mapDefinitions() {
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

void Copy::mapRefTypes() {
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

void Copy::resolveMixtures() {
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

std::optional<int64_t> Copy::copiedCompound(int64_t old) {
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

void Copy::bindUser(Statement& s, int i) {
  if (userKey_ > 0) s.bindInt(i, userKey_);
  else s.bindNull(i);
}

bool Copy::finish(CopyOutcome& out, bool stopped) {
  if (stopped) out.stopped = true;
  detach();
  if (relaxed_) restoreSettings();
  dst_.flush();
  summary();
  out.added = added_;
  return true;
}

void Copy::summary() {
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

}  // namespace database_copy

using database_copy::batchForTests;
using database_copy::chosenPath;
using database_copy::chunkForTests;
using database_copy::Connection;
using database_copy::Copy;
using database_copy::copiedWhole;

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
  ReportFile report(reportFile, ReportFile::Append, "Import of " + source.file().string() + ":",
                    source.ownerOnly());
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
