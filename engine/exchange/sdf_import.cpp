/*
 * Imports the records of an SD file, or of another record source, into the store and notes in a
 * text report what could not be taken over. The SD entry point wraps a reader as a source and
 * calls the general one, which opens the report and then drives an importer through the pipeline.
 * For each record the importer maps fields to targets, gathers names, numbers and structure into a
 * candidate compound, looks for a stored match, adds, merges or skips, and writes properties last.
 * Writes are grouped into transactions of many records. Field mappings come from a state kept per
 * session.
 */
#include "engine/exchange/sdf_import.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "engine/chem/formula_text.h"
#include "engine/chem/cas_number.h"
#include "engine/chem/mol_chem.h"
#include "engine/exchange/file_write.h"
#include "engine/store/imported_structure.h"
#include "engine/exchange/report_file.h"
#include "engine/exchange/sdf_import_internal.h"
#include "engine/exchange/sdf_pipeline.h"
#include "engine/exchange/sdf_reader.h"
#include "engine/engine_types.h"
#include "engine/text/value_text.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/import_store.h"
#include "engine/store/sd_field_groups.h"
#include "engine/text/utf8.h"
#include "engine/store/records.h"
#include "engine/text/latin1.h"

namespace zt1::exchange {
namespace {

using namespace sd_import;

namespace fs = std::filesystem;
using store::Definition;

constexpr size_t MaxNameCharacters = 250;

// --- Session states ---------------------------------------------------------

std::map<int32_t, ImportSessionState>& States() {
  // Built on the first call and shared by all sessions. A std::map keeps its entries in place, so
  // a reference to one state survives the insertion of others.
  static std::map<int32_t, ImportSessionState> states;
  return states;
}

// --- Small text helpers -----------------------------------------------------

bool PositiveNumber(const std::string& s, int64_t& value) {
  // Ten digits are the length of INT32_MAX, so the sum cannot overflow 64 bits and the range test
  // at the end does the rest: "2147483648" passes the length test and is refused there, "007"
  // gives 7, "0" is refused. On false, value may hold a partial number.
  if (s.empty() || s.size() > 10) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= INT32_MAX;
}

// --- The report file --------------------------------------------------------

// Appends to the job's report.  The file is opened once, never through a
// symbolic link and only when it is a regular file; a missing one is made
// (exclusively) when there is something to say.
class Report {
 public:
  Report(fs::path file, std::string header) : file_(std::move(file)), header_(std::move(header)) {}
  ~Report() {
    if (fd_ >= 0) ::close(fd_);
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // Opens a report that is there already; false with a reason when it
  // cannot be written.
  bool open(std::string& reason) {
    // Without a report file this succeeds, and line() then drops whatever it is given.
    if (file_.empty()) return true;
    // O_NOFOLLOW makes a symbolic link fail, and O_NONBLOCK keeps a FIFO without a reader from
    // blocking the call. The ENOENT test needs errno to be still as open() left it when use()
    // returns.
    if (!use(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) &&
        errno != ENOENT) {
      reason = error_;
      return false;
    }
    // A missing file is no failure yet, but use() has already marked one. The mark is cleared so
    // that line() can create the file later.
    failed_ = false;
    error_.clear();
    return true;
  }

  void line(const std::string& utf8) {
    // After the first failure all further lines are dropped; the caller learns of it from failed()
    // at the end, and the import itself goes on.
    if (file_.empty() || failed_) return;
    if (fd_ < 0) {
      // O_EXCL refuses a file that has appeared under this name since open() found none. Mode 0600
      // leaves the new file to its owner.
      if (!use(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)))
        return;
    }
    // The header waits for the first line, so a run with nothing to say adds nothing to a report
    // that exists already.
    if (!headed_) {
      headed_ = true;
      write(header_ + "\n");
    }
    write(utf8 + "\n");
  }
  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }

 private:
  // Takes an opened descriptor when it is a regular file.
  bool use(int fd) {
    if (!UseReportDescriptor(fd, file_, error_)) {
      failed_ = true;
      return false;
    }
    fd_ = fd;
    return true;
  }
  void write(const std::string& s) {
    if (!WriteFully(fd_, s.data(), s.size())) {
      failed_ = true;
      error_ = "Cannot write to " + file_.string() + ": " + std::strerror(errno);
    }
  }
  fs::path file_;
  std::string header_;
  int fd_ = -1;
  bool headed_ = false, failed_ = false;
  std::string error_;
};

// --- The import of one file ------------------------------------------------------

class Importer {
 public:
  Importer(session::LongCall& call, int32_t session, store::Database& db, int32_t userKey,
           int32_t options, const ImportSessionState& state, HitBitmap& problems, Report& report,
           bool reportStored = false)
      : call_(call), session_(session), db_(db),
        writer_(db, userKey, (options & ImportEveryRecordNew) == 0), options_(options),
        state_(state), problems_(problems), report_(report), reportStored_(reportStored) {
    // Making every record new implies adding and overrides adding to existing compounds. When
    // neither adding nor merging is chosen, the run only checks: it reads, matches and reports,
    // but begins no transaction.
    everyNew_ = (options & ImportEveryRecordNew) != 0;
    addNew_ = everyNew_ || (options & ImportAddNew) != 0;
    addToExisting_ = !everyNew_ && (options & ImportAddToExisting) != 0;
    checkOnly_ = !addNew_ && !addToExisting_;
    table_ = store::ReadDefinitions(db.connection());
    for (const Definition& d : table_)
      if (d.field()) definitions_[d.id] = d;
    if (state.hasMapping) {
      // The later of two fields with one single-valued target wins.
      std::map<int16_t, std::string> winner;
      for (const FieldTarget& t : state.mapping) {
        mapping_[t.field] = t.target;
        if (SingleValued(t.target)) {
          // If fields A and B are both mapped to the CAS target, A is the winner at first; when B
          // comes, A is set to be skipped and B takes its place.
          if (auto it = winner.find(t.target); it != winner.end()) {
            mapping_[it->second] = TargetSkip;
            report_.line("Fields " + Quoted(it->second) + " and " + Quoted(t.field) +
                         " both go to " + TargetText(t.target, table_) + "; " +
                         Quoted(t.field) + " is used");
          }
          winner[t.target] = t.field;
        }
      }
    }
  }

  bool run(RecordSource& reader, ImportOutcome& outcome, std::string& reason) {
    const std::unique_ptr<Workers> workers = StartWorkers();
    // The window gets its turn only between transactions: what it sees (or
    // does to the session) meets the database in a committed state.
    const std::function<void()> commitFirst = [&] {
      // The counter goes back to 0 with the commit, so the next record begins a fresh transaction
      // with a full batch before it.
      if (writer_.inTransaction()) {
        writer_.commit();
        inTransaction_ = 0;
      }
    };
    auto turn = [&] { return call_.tick(commitFirst); };
    const Flow flow = Pipeline(
        reader, call_, workers.get(), true, 0, 0,
        [&](Prepared& p) {
          // A transaction begins with the first record that needs one. The estimate assumes
          // records of even size: at the 500th record with 25 percent read, 500 * 75 / 25 gives
          // 1500 still ahead. At 0 percent there is nothing to scale from and -1 is passed.
          if (!checkOnly_ && !writer_.inTransaction()) {
            // The records after this one, from the share of the file read.
            writer_.setRecordsAhead(p.percent > 0 ? (records_ + 1) * (100 - p.percent) / p.percent : -1);
            writer_.begin();
          }
          importRecord(p);
          ++records_;
          // The batch size is asked of the writer after every record, so it may change during the
          // run. In a check the counter stays at 0.
          if (!checkOnly_ && ++inTransaction_ >= writer_.transactionRecords()) {
            writer_.commit();
            inTransaction_ = 0;
          }
          call_.setStatus(std::to_string(records_) + " records", p.percent);
          return turn();
        },
        turn);
    if (flow == Flow::Gone) {
      // The session and its database went while the window had its turn.
      writer_.abandon();
      outcome.sessionGone = true;
      reason = "The session was closed during the import";
      return false;
    }
    // A stopped run and a failed read come through here too, so the records taken before the end
    // are finished and counted in the outcome. Only a closed session skips this.
    if (!checkOnly_) writer_.finish();
    outcome.added = added_;
    // Stopping is no error: the run returns true and the outcome carries the flag.
    outcome.stopped = flow == Flow::Stopped;
    if (flow == Flow::Failed) {
      reason = reader.error();
      return false;
    }
    return true;
  }

 private:
  // The lines of one record are held back until its compound is known, because each is written
  // with the compound number in front.
  struct Problems {
    std::vector<std::string> lines;
    void add(std::string s) { lines.push_back(std::move(s)); }
  };

  int16_t targetOf(const std::string& field) {
    // The decision for a field is stored under its name on first sight, so the line about an
    // unmapped field appears once per import and not once per record.
    if (auto it = mapping_.find(field); it != mapping_.end()) return it->second;
    int16_t t = TargetSkip;
    if (state_.hasMapping) {
      report_.line("Field " + Quoted(field) +
                   " is not named by the field mapping and was not imported");
    } else {
      t = ProposeTarget(field, table_);
    }
    mapping_[field] = t;
    return t;
  }

  // The definition that takes a field's values; null when none can.
  const Definition* definitionFor(const std::string& field, int16_t target) {
    // A positive target is the id of an existing definition. Any other target that gets here asks
    // for a definition found or made under the field's own name.
    if (target > 0) {
      auto it = definitions_.find(target);
      if (it == definitions_.end() || !Selectable(it->second)) {
        // The set lets the line through once per field, though the lookup fails again for each
        // record.
        if (unusable_.insert(field).second)
          report_.line("Field " + Quoted(field) + " goes to a property field that does not exist; "
                       "its values were not imported");
        return nullptr;
      }
      return &it->second;
    }
    // A 0 stands for a field that got no definition, so neither the attempt nor its report line is
    // repeated.
    if (auto it = newFields_.find(field); it != newFields_.end())
      return it->second ? &definitions_[it->second] : nullptr;
    int16_t id = 0;
    if (checkOnly_) {
      // Nothing is written: the field a new definition would be.
      checkField_.id = -1;
      checkField_.dataType = store::TypeTextValue;
      return &checkField_;
    }
    if (!group_) group_ = store::SdFieldGroup(db_.connection(), false);
    if (group_) {
      // A definition of that name is used again before a new one is added, so importing the same
      // file twice does not double the fields.
      auto d = store::SdFieldDefinition(db_.connection(), *group_, field);
      if (!d) d = store::AddSdFieldDefinition(db_.connection(), *group_, field);
      if (d) {
        id = d->id;
        // Kept here so that the returned pointer has a lasting home: a std::map does not move its
        // entries when later fields add more.
        definitions_[id] = *d;
        definitions_[group_->id] = *group_;
      }
    }
    if (id == 0)
      report_.line("Field " + Quoted(field) +
                   ": the definition table is full; its values were not imported");
    newFields_[field] = id;
    return id ? &definitions_[id] : nullptr;
  }

  // The values of a record's mapped fields.
  struct Value {
    // Points into definitions_ or at checkField_, so it is valid as long as the importer and is
    // not owned.
    const Definition* definition;
    std::string field, value;
  };
  struct Mapped {
    std::vector<std::string> nameLines, synonymLines;
    std::string cas, casField, registry, registryField, formula, formulaField, reference,
        referenceField;
    std::vector<Value> values;
  };
  // The MOL header id (option 8): "#n" is a running number, a positive
  // number a registry number; the line is then no name.
  struct HeaderId {
    int32_t compound = 0;
    int64_t registry = 0;
    bool titleIsId = false;
  };
  // The reference the properties cite: a stored one, or one to add for a
  // registry number.
  struct Cited {
    int32_t id = 0;
    bool isNew = false;
    int64_t registry = 0;
  };

  // The order matters. The header id decides whether the title is a name; numbers and structure
  // must be in the candidate before findMatch reads them; and the properties need the compound
  // number that placeRecord returns.
  void importRecord(Prepared& p) {
    SdRecord& r = p.record;
    const std::string where =
        "Record " + std::to_string(r.index) + " (line " + std::to_string(r.firstLine) + ")";
    if (!r.malformed.empty()) {
      report_.line(where + ": " + r.malformed + "; skipped");
      return;
    }
    Problems problems;
    // What the reader left out of the record.
    for (const std::string& note : r.notes) problems.add(note);
    const Mapped m = mapFields(r);
    const HeaderId header = headerId(r, problems);
    store::ImportCompound c;
    takeNames(c, m, r, header.titleIsId, problems);
    takeNumbers(c, m, header.registry, problems);
    takeStructure(c, p, m, problems);
    const int32_t match = findMatch(c, header.compound, problems);
    std::vector<store::ImportProperty> properties = propertiesOf(m.values, problems);
    Cited cited = citedReference(m, problems);
    const int32_t compound = placeRecord(match, c, properties, where, problems);
    // In a check, compound may be the match that was found, so a compound number alone does not
    // permit writing.
    if (!checkOnly_ && compound && !properties.empty())
      writeProperties(compound, properties, cited, where);
    if (!problems.lines.empty()) {
      const std::string who =
          compound ? where + ", compound #" + std::to_string(compound) : where;
      for (const std::string& line : problems.lines) report_.line(who + ": " + line);
      // Only a record that has a compound can be marked here; one that was left out shows up in
      // the report alone.
      if (compound) setBit(problems_, compound);
    }
    // The large texts go back to the record, which is freed on a worker.
    if (c.structure) {
      r.molblock = std::move(c.structure->molblock);
      p.facts.pickle = std::move(c.structure->pickle);
      p.facts.fingerprint = std::move(c.structure->fingerprint);
      p.facts.canonicalSmiles = std::move(c.structure->canonicalSmiles);
      p.facts.depiction = std::move(c.structure->depiction);
    }
  }

  Mapped mapFields(const SdRecord& r) {
    Mapped m;
    // When several fields of a record share a target, synonyms add up and other property values
    // each stay separate, while a later name, CAS, registry, formula or reference field replaces
    // the earlier one.
    for (const SdField& f : r.fields) {
      const int16_t t = targetOf(f.name);
      switch (t) {
        case TargetSkip: case TargetHeading:
          break;
        case TargetName:
          m.nameLines = f.lines;
          break;
        case TargetSynonym:
          m.synonymLines.insert(m.synonymLines.end(), f.lines.begin(), f.lines.end());
          break;
        case TargetCas:
          // Only the first line counts as the CAS number, whereas the registry number, formula and
          // reference use all lines joined.
          m.cas = f.lines.empty() ? std::string() : Clean(f.lines.front());
          m.casField = f.name;
          break;
        case TargetRegistry:
          m.registry = Clean(f.joined());
          m.registryField = f.name;
          break;
        case TargetFormula:
          m.formula = Clean(f.joined());
          m.formulaField = f.name;
          break;
        case TargetReference:
          m.reference = Clean(f.joined());
          m.referenceField = f.name;
          break;
        default: {
          const std::string v = Clean(f.joined());
          // Empty values leave before definitionFor is called, so a field that is empty throughout
          // the file does not create a definition.
          if (v.empty()) break;
          if (const Definition* d = definitionFor(f.name, t)) m.values.push_back({d, f.name, v});
          break;
        }
      }
    }
    return m;
  }

  HeaderId headerId(const SdRecord& r, Problems& problems) {
    HeaderId h;
    if (!(options_ & ImportUseMolHeaderIds)) return h;
    int64_t n = 0;
    if (!r.title.empty() && r.title[0] == '#' && PositiveNumber(r.title.substr(1), n)) {
      // Set even when the compound turns out not to exist: a title such as "#999" must not become
      // a compound name. The casts below are in range because PositiveNumber stops at INT32_MAX.
      h.titleIsId = true;
      if (writer_.liveCompound(static_cast<int32_t>(n)))
        h.compound = static_cast<int32_t>(n);
      else
        problems.add("the MOL header names compound #" + std::to_string(n) + ", which does not exist");
    } else if (PositiveNumber(r.title, n)) {
      h.titleIsId = true;
      h.registry = n;
    }
    return h;
  }

  // Names: the name field, the title line, the synonyms; each once.
  static void takeNames(store::ImportCompound& c, const Mapped& m, const SdRecord& r, bool titleIsId,
                        Problems& problems) {
    // This order is the order of c.names: the name field comes first, and the title line follows
    // unless it was an id.
    std::vector<std::string> all = m.nameLines;
    if (!titleIsId) all.push_back(r.title);
    all.insert(all.end(), m.synonymLines.begin(), m.synonymLines.end());
    std::set<std::string> folds;
    for (const std::string& raw : all) {
      const std::string n = Clean(raw);
      if (n.empty() || n == "(deleted)") continue;
      // The limit counts characters, not bytes: a name of 250 is kept, one of 251 is left out.
      if (text::Utf8Characters(n) > MaxNameCharacters) {
        problems.add("a name longer than 250 characters was left out: " + Quoted(text::Utf8Cut(n, 40)));
        continue;
      }
      // Names that fold to the same text count as one, and the spelling met first is kept.
      if (folds.insert(store::FoldUtf8(n)).second) c.names.push_back(n);
    }
  }

  // The CAS and registry numbers.
  static void takeNumbers(store::ImportCompound& c, const Mapped& m, int64_t headerRegistry,
                          Problems& problems) {
    if (!m.cas.empty()) {
      int64_t v = 0;
      int expected = 0;
      // A wrong check digit is reported but the number is still taken and used for matching. For
      // 64-17-6 the sum 7*1 + 1*2 + 4*3 + 6*4 = 45 asks for 5. A malformed number is not taken at
      // all.
      switch (chem::ParseCas(m.cas, v, expected)) {
        case chem::CasCheck::Ok:
          c.casNo = v;
          break;
        case chem::CasCheck::WrongCheckDigit:
          c.casNo = v;
          problems.add("wrong CAS check digit in " + m.cas + " (" + std::to_string(expected) + " expected)");
          break;
        case chem::CasCheck::Malformed:
          problems.add("field " + Quoted(m.casField) + ": not a CAS registry number: " + Quoted(m.cas));
          break;
      }
    }
    if (!m.registry.empty()) {
      int64_t v = 0;
      if (PositiveNumber(m.registry, v))
        c.registryNo = v;
      else
        problems.add("field " + Quoted(m.registryField) + ": not a registry number: " + Quoted(m.registry));
    }
    // A number from a field goes before the one in the MOL header; the header's steps in when the
    // field is absent or was refused above.
    if (c.registryNo == 0 && headerRegistry > 0) c.registryNo = headerRegistry;
  }

  // Structure, formula and mass.
  static void takeStructure(store::ImportCompound& c, Prepared& p, const Mapped& m, Problems& problems) {
    SdRecord& r = p.record;
    if (r.atoms > 0) {
      if (!p.facts.readable) {
        problems.add("unreadable structure: " + p.facts.problem + "; imported without structure");
      } else {
        if (!p.facts.sanitized)
          problems.add("the structure was read without its valence checks: " + p.facts.problem);
        if (!p.facts.note.empty()) problems.add(p.facts.note);
        // The molblock is moved out of the record here, and importRecord moves it back once the
        // compound is written.
        store::TakeStructure(c, std::move(r.molblock), p.facts, datafile::Elements());
      }
    }
    // The formula field is used only when no structure was taken, which includes a record whose
    // structure was unreadable; otherwise the field is ignored.
    if (!c.structure && !m.formula.empty()) {
      const datafile::ElementTable* elements = datafile::Elements();
      std::vector<chem::ElementCount> counts;
      int32_t charge = 0;
      std::string why;
      if (elements && chem::ParseFormula(m.formula, *elements, counts, charge, why)) {
        // Formula text, element counts and mass all come from the same parsed counts, so they
        // agree with each other. The text is rewritten in Hill order, so H6C2O becomes C2H6O.
        c.formula = chem::HillFormula(counts, charge, *elements);
        for (const chem::ElementCount& e : counts) c.elements.emplace_back(e.z, e.count);
        c.massMilli = chem::MassMilliOf(counts, *elements);
      } else {
        problems.add("field " + Quoted(m.formulaField) + ": " + why);
      }
    }
  }

  // Matching: the header id, the registry number, the CAS number, the
  // structure.  The first key that finds a compound decides; any other
  // compound found is a second match.
  int32_t findMatch(const store::ImportCompound& c, int32_t headerCompound, Problems& problems) {
    int32_t match = 0;
    // With every record new nothing is looked up, and 0 means no match.
    if (everyNew_) return match;
    std::set<int32_t> others;
    std::vector<std::vector<int32_t>> found;
    if (headerCompound) found.push_back({headerCompound});
    if (c.registryNo) found.push_back(writer_.byRegistry(c.registryNo));
    if (c.casNo) found.push_back(writer_.byCas(c.casNo));
    if (c.structure) found.push_back(writer_.byStructure(c.structure->canonicalSmiles));
    // If the registry number finds 12, the CAS number 12 and 40, and the structure 7, the match is
    // 12 and the others are 7 and 40. The set drops repeats and sorts them for the report.
    for (const std::vector<int32_t>& ids : found)
      for (int32_t id : ids) {
        if (match == 0) match = id;
        else if (id != match) others.insert(id);
      }
    if (!others.empty()) {
      std::string list;
      for (int32_t id : others) list += (list.empty() ? "#" : ", #") + std::to_string(id);
      problems.add("two matches: compound #" + std::to_string(match) + " and " + list +
                   "; the record went to #" + std::to_string(match));
    }
    return match;
  }

  // The properties of the record, one per group, in field order.
  static std::vector<store::ImportProperty> propertiesOf(const std::vector<Value>& values,
                                                         Problems& problems) {
    std::vector<store::ImportProperty> properties;
    std::vector<store::ImportEntry> extra;   // COMMENT and COLOR entries
    for (const Value& v : values) {
      text::IndexedValue indexed;
      std::string why;
      // A value that does not fit the type of its definition costs only itself; the other values
      // of the record are still stored.
      if (!text::ReadValue(v.definition->dataType, v.value, indexed, why)) {
        problems.add("field " + Quoted(v.field) + ": " + why + "; value " +
                     Quoted(text::Utf8Cut(v.value, 40)) + " not stored");
        continue;
      }
      store::ImportEntry e;
      e.definitionId = v.definition->id;
      e.value = v.value;
      if (indexed.number) e.number = std::make_pair(indexed.number->low, indexed.number->high);
      for (const text::NumberRange& n : indexed.list) e.numbers.emplace_back(n.low, n.high);
      if (indexed.dateLow) e.date = std::make_pair(*indexed.dateLow, *indexed.dateHigh);
      if (e.definitionId == store::CommentDefinitionId || e.definitionId == store::ColorDefinitionId) {
        // Held back until the loop ends, because the property they will join may come from a later
        // field.
        extra.push_back(std::move(e));
        continue;
      }
      // A definition without a parent is its own group. Two fields whose definitions share parent
      // 30 become one property of group 30 with two entries.
      const int16_t group = v.definition->parentId != 0 ? v.definition->parentId : v.definition->id;
      auto it = std::find_if(properties.begin(), properties.end(),
                             [&](const store::ImportProperty& x) { return x.group == group; });
      if (it == properties.end()) {
        properties.push_back({group, 0, {}});
        // push_back may have moved the vector's contents, so the iterator is taken anew.
        it = properties.end() - 1;
      }
      it->entries.push_back(std::move(e));
    }
    if (!extra.empty()) {
      // They go to the first property of the record, after its own entries. With no property to
      // join, they are reported and dropped.
      if (properties.empty())
        problems.add("COMMENT and COLOR values need another property field; not stored");
      else
        properties.front().entries.insert(properties.front().entries.end(), extra.begin(), extra.end());
    }
    return properties;
  }

  // The reference the properties cite.
  Cited citedReference(const Mapped& m, Problems& problems) {
    Cited cited;
    const std::string& reference = m.reference;
    if (reference.empty()) return cited;
    int64_t n = 0;
    // "#12" names a stored reference, which must exist. "12" and "[12]" are registry numbers, for
    // which a reference can be added.
    if (reference[0] == '#' && PositiveNumber(reference.substr(1), n)) {
      if (store::LiveReference(db_, n))
        cited.id = static_cast<int32_t>(n);
      else
        problems.add("field " + Quoted(m.referenceField) + ": no reference " + reference);
    } else if (PositiveNumber(reference, n) ||
               (reference.size() > 2 && reference.front() == '[' && reference.back() == ']' &&
                PositiveNumber(reference.substr(1, reference.size() - 2), n))) {
      cited.registry = n;
      cited.id = writer_.referenceByRegistry(n);
      // The new reference is only noted here. Adding it waits for writeProperties, so a check or a
      // record without properties leaves no reference behind.
      cited.isNew = cited.id == 0;
    } else {
      problems.add("field " + Quoted(m.referenceField) + ": not a reference label or registry number: " +
                   Quoted(reference));
    }
    return cited;
  }

  // What happens to the record: the compound it goes to, 0 for none.
  int32_t placeRecord(int32_t match, store::ImportCompound& c,
                      std::vector<store::ImportProperty>& properties, const std::string& where,
                      Problems& problems) {
    int32_t compound = 0;
    if (checkOnly_) {
      // Nothing is written in a check; the match is returned so that the report can name it.
      compound = match;
    } else if (match && addToExisting_) {
      compound = match;
      addToCompound(match, c, problems);
    } else if (match) {
      // A known compound while only new ones are added: nothing to do.
      if (!problems.lines.empty()) compound = match;
      if (reportStored_)
        report_.line(where + ": the structure is stored already as compound #" +
                     std::to_string(match) + "; not added again");
      // compound may be set above merely to name it in the report, so it is the emptied list that
      // keeps importRecord from writing properties to it.
      properties.clear();
    } else if (addNew_) {
      // findMatch would have returned a compound holding this number, so this case arises when
      // every record is made new and no match was sought. The record is still added, without the
      // number.
      if (c.registryNo && !writer_.byRegistry(c.registryNo).empty()) {
        problems.add("registry number " + std::to_string(c.registryNo) +
                     " belongs to another compound; not stored");
        c.registryNo = 0;
      }
      compound = writer_.addCompound(c);
      ++added_;
    }
    return compound;
  }

  // The record's properties, with the reference they cite added first when new.
  void writeProperties(int32_t compound, std::vector<store::ImportProperty>& properties, Cited& cited,
                       const std::string& where) {
    // All properties of the record cite this one reference, so it is added once, ahead of them.
    // The count in added_ covers compounds, references and properties alike.
    if (cited.isNew) {
      cited.id = writer_.addReference(cited.registry);
      ++added_;
      report_.line(where + ": new reference #" + std::to_string(cited.id) +
                   " for registry number " + std::to_string(cited.registry));
    }
    for (store::ImportProperty& prop : properties) {
      prop.reference = cited.id;
      writer_.addProperty(compound, prop);
      ++added_;
    }
  }

  // Option 2: names, numbers, a missing or (option 128) differing structure.
  void addToCompound(int32_t id, store::ImportCompound& c, Problems& problems) {
    const std::optional<store::StoredCompound> s = writer_.stored(id);
    if (!s) return;
    // changed gathers whether anything was really altered, so that touch() at the end is called at
    // most once and not for a record that brought nothing new.
    bool changed = writer_.addMissingNames(id, c.names);
    // A stored number is never replaced, only a missing one filled in; a different number in the
    // file is just reported.
    if (c.casNo && s->casNo == 0) {
      writer_.setCas(id, c.casNo);
      changed = true;
    } else if (c.casNo && s->casNo != c.casNo) {
      problems.add("the compound keeps its CAS number; the file gives another one");
    }
    if (c.registryNo && s->registryNo == 0) {
      // This compound has no registry number of its own here, so any holder that is found is
      // another compound.
      if (writer_.byRegistry(c.registryNo).empty()) {
        writer_.setRegistry(id, c.registryNo);
        changed = true;
      } else {
        problems.add("registry number " + std::to_string(c.registryNo) +
                     " belongs to another compound; not stored");
      }
    }
    if (c.structure) {
      if (!s->hasStructure) {
        writer_.setStructure(id, c);
        // Equal canonical SMILES count as the same structure, and the stored one then stays as it
        // is even with overwriting on.
        changed = true;
      } else if (s->canonicalSmiles != c.structure->canonicalSmiles) {
        if (options_ & ImportOverwriteStructures) {
          writer_.setStructure(id, c);
          changed = true;
        } else {
          problems.add("the structure differs from the stored one; not replaced");
        }
      }
    }
    if (changed) writer_.touch(id);
  }

  session::LongCall& call_;
  int32_t session_;
  store::Database& db_;
  store::ImportWriter writer_;
  int32_t options_;
  // Like the other reference members this belongs to the caller and must outlive the importer.
  const ImportSessionState& state_;
  HitBitmap& problems_;
  Report& report_;
  bool reportStored_ = false;
  bool everyNew_ = false, addNew_ = false, addToExisting_ = false, checkOnly_ = false;
  std::vector<Definition> table_;
  std::map<int16_t, Definition> definitions_;
  std::unordered_map<std::string, int16_t> mapping_;
  std::unordered_map<std::string, int16_t> newFields_;
  std::set<std::string> unusable_;
  std::optional<Definition> group_;
  Definition checkField_;
  int64_t records_ = 0;
  size_t inTransaction_ = 0;
  int32_t added_ = 0;
};

}  // namespace

// --- Session states -----------------------------------------------------------

ImportSessionState& ImportStateOf(int32_t session) {
  auto& states = States();
  for (auto it = states.begin(); it != states.end();) {
    // States of sessions that no longer exist are cleared on each call, but the requested one is
    // kept without asking whether its session is live. The last line creates an empty state for a
    // new session.
    if (it->first != session && !session::FindSession(it->first))
      it = states.erase(it);
    else
      ++it;
  }
  return states[session];
}

// Ends any reference that ImportStateOf gave for this session; a session without a state is no
// error.
void DropImportState(int32_t session) { States().erase(session); }

// --- Import -------------------------------------------------------------------------

namespace {

// The SD reader as a record source.  A file without any record gives one
// refused record, so that the report names it as the other imports do.
class SdSource : public RecordSource {
 public:
  SdSource(SdReader& reader, const fs::path& file) : reader_(reader), file_(file) {}
  bool nextRaw(RawSdRecord& raw) override {
    if (reader_.nextRaw(raw)) {
      any_ = true;
      return true;
    }
    // A read error gets no substitute record, since the importer reports it through error().
    // Setting any_ below makes the next call return false, so the refused record comes just once.
    if (any_ || !reader_.error().empty()) return false;
    any_ = true;
    raw.clear();
    raw.index = raw.firstLine = 1;
    raw.ended = true;
    raw.malformed = "The file " + file_.string() + " is empty";
    return true;
  }
  const std::string& error() const override { return reader_.error(); }
  int32_t percent() const override { return reader_.percent(); }
  uint64_t bytesRead() const override { return reader_.bytesRead(); }

 private:
  SdReader& reader_;
  fs::path file_;
  bool any_ = false;
};

}  // namespace

bool ImportRecords(session::LongCall& call, int32_t session, store::Database& db,
                   int32_t userKey, RecordSource& source, const std::string& header,
                   const fs::path& reportFile, int32_t options, const ImportSessionState& state,
                   HitBitmap& problems, ImportOutcome& outcome, std::string& reason,
                   bool reportStored) {
  Report report(reportFile, header);
  // Opened before anything is imported, so a report that cannot be written stops the job while the
  // database is still unchanged.
  if (!report.open(reason)) return false;
  chem::ChemistryLogPause quiet;
  {
    // The inner block ends the importer and its writer before the report is looked at.
    Importer importer(call, session, db, userKey, options, state, problems, report, reportStored);
    if (!importer.run(source, outcome, reason)) return false;
  }
  // By now the records are stored and the outcome is filled in, so false here does not mean that
  // nothing was imported.
  if (report.failed()) {
    reason = report.error();
    return false;
  }
  return true;
}

bool ImportSdf(session::LongCall& call, int32_t session, store::Database& db, int32_t userKey,
               const fs::path& file, const fs::path& reportFile, int32_t options,
               const ImportSessionState& state, HitBitmap& problems, ImportOutcome& outcome,
               std::string& reason) {
  SdReader reader;
  if (!reader.open(file, reason)) return false;
  // The source only refers to the reader, which is declared first and so outlives it.
  SdSource source(reader, file);
  return ImportRecords(call, session, db, userKey, source, "Import of " + file.string() + ":",
                       reportFile, options, state, problems, outcome, reason);
}

}  // namespace zt1::exchange
