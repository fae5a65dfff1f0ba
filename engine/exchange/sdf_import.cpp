#include "engine/exchange/sdf_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "engine/chem/formula_text.h"
#include "engine/chem/cas_number.h"
#include "engine/chem/mol_chem.h"
#include "engine/draw/drawing.h"
#include "engine/exchange/sdf_reader.h"
#include "engine/chem/bits.h"
#include "engine/chem/value_text.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/import_store.h"
#include "engine/store/records.h"
#include "engine/text/latin1.h"

namespace zt1::exchange {
namespace {

namespace fs = std::filesystem;
using store::Definition;

constexpr size_t QuickRecords = 1000;
constexpr uint64_t QuickBytes = 8ull * 1024 * 1024;
constexpr size_t MaxAnalysedFields = 1000;
constexpr size_t SampleCharacters = 60;
constexpr size_t BatchRecords = 128;
constexpr size_t BatchBytes = 2 * 1024 * 1024;
constexpr size_t MaxNameCharacters = 250;
constexpr size_t ListedProblems = 10;

// --- Session states ---------------------------------------------------------

std::map<int32_t, ImportSessionState>& States() {
  static std::map<int32_t, ImportSessionState> states;
  return states;
}

// --- Small text helpers -----------------------------------------------------

size_t Characters(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Cuts a UTF-8 text to n characters, never inside a sequence.
std::string CutCharacters(const std::string& utf8, size_t n) {
  size_t seen = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (seen == n) return utf8.substr(0, i) + "...";
      ++seen;
    }
  }
  return utf8;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Control characters (the markup codes among them) become blanks.
std::string Clean(const std::string& s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return Trim(out);
}

// Upper case with everything but letters and digits removed: "CAS-No." -> "CASNO".
std::string Key(const std::string& field) {
  std::string k;
  for (char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') k += static_cast<char>(c - 32);
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) k += ch;
  }
  return k;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool PositiveNumber(const std::string& s, int64_t& value) {
  if (s.empty() || s.size() > 10) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= INT32_MAX;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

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
    if (file_.empty()) return true;
    if (!use(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)) &&
        errno != ENOENT) {
      reason = error_;
      return false;
    }
    failed_ = false;
    error_.clear();
    return true;
  }

  void line(const std::string& utf8) {
    if (file_.empty() || failed_) return;
    if (fd_ < 0) {
      if (!use(::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)))
        return;
    }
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
    if (fd < 0) {
      const int e = errno;
      failed_ = true;
      error_ = "Cannot write to " + file_.string() + ": " +
               (e == ELOOP   ? std::string("it is a symbolic link")
                : e == ENXIO ? std::string("it is not a regular file")   // a FIFO nobody reads
                             : std::string(std::strerror(e)));
      errno = e;
      return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      failed_ = true;
      error_ = "Cannot write to " + file_.string() + ": it is not a regular file";
      errno = EINVAL;
      return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fd_ = fd;
    return true;
  }
  void write(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        failed_ = true;
        error_ = "Cannot write to " + file_.string() + ": " + std::strerror(errno);
        return;
      }
      done += static_cast<size_t>(n);
    }
  }
  fs::path file_;
  std::string header_;
  int fd_ = -1;
  bool headed_ = false, failed_ = false;
  std::string error_;
};

// --- Worker threads ----------------------------------------------------------

struct Prepared {
  RawSdRecord raw;
  SdRecord record;
  chem::StructureFacts facts;
  int32_t percent = 0;   // the share of the file read with the record
};

struct Job {
  std::vector<Prepared> items;
  bool structures = false;   // read the structures too, not only the records
  bool done = false;
};

// Parses a record from its lines and, when asked, reads its structure:
// the work that needs no database, done on the workers.
void Prepare(Prepared& p, bool structures) {
  SdReader::Parse(p.raw, p.record);
  p.raw = RawSdRecord{};
  if (!structures || !p.record.malformed.empty() || p.record.atoms <= 0) return;
  try {
    p.facts = chem::AnalyseMolBlock(p.record.molblock, &draw::DepictionMolBlock);
  } catch (...) {
    p.facts = chem::StructureFacts{};
    p.facts.problem = "the structure cannot be read";
  }
}

// Prepares record batches on worker threads.
class Workers {
 public:
  explicit Workers(size_t threads) {
    chem::WarmUpChemistry();
    for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
      trash_.clear();
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  size_t size() const { return threads_.size(); }

  void submit(const std::shared_ptr<Job>& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    work_.notify_one();
  }

  // Hands a consumed job over to be freed here: its records were made on
  // the workers, and freeing them on the writing thread costs it a lock
  // on the worker's heap for every block.
  void dispose(std::shared_ptr<Job> job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      trash_.push_back(std::move(job));
    }
    work_.notify_one();
  }

  // True when the job is done; waits at most `timeout`.
  bool wait(const Job& job, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return job.done; });
  }

 private:
  void run() {
    // The workers run at the caller's priority.  There is one fewer of them
    // than cores, so the writing (window) thread keeps a core of its own;
    // a lower priority would make them yield to every other program on a
    // busy machine too, and the import would wait for them.
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty() || !trash_.empty(); });
        if (stop_) return;
        // Freeing first, so that consumed jobs never pile up.
        if (!trash_.empty()) {
          job = std::move(trash_.front());
          trash_.pop_front();
          lock.unlock();
          job.reset();
          continue;
        }
        job = queue_.front();
        queue_.pop_front();
      }
      for (Prepared& p : job->items) Prepare(p, job->structures);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->done = true;
      }
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<std::shared_ptr<Job>> queue_, trash_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

// The worker count set for the imports and full analyses; -1: the default.
std::atomic<int> ConfiguredWorkers{-1};

// Workers for the imports and full analyses: one per core but the calling
// thread's, or as set; none means the calling thread prepares the records.
std::unique_ptr<Workers> StartWorkers() {
  size_t n = 0;
  if (const int set = ConfiguredWorkers.load(); set >= 0) {
    n = static_cast<size_t>(std::min(set, 64));
  } else {
    const unsigned cores = std::thread::hardware_concurrency();
    n = std::min<size_t>(cores > 1 ? cores - 1 : 1, 15);
  }
  if (n == 0) {
    chem::WarmUpChemistry();
    return nullptr;
  }
  return std::make_unique<Workers>(n);
}

enum class Flow { Done, Stopped, Gone, Failed };

// Reads records, prepares them (on the workers when there are any, else
// here; with their structures when `structures`) and hands them to
// `consume` in file order on this thread.  With workers, the records are
// read on a thread of its own too.  While it waits it gives the window its
// turn through `turn` (false: stop).  `consume` returns false to stop.
// `limitRecords` and `limitBytes` (0 = none) stop the reading early.  A
// read error ends the reading: the records read before it are consumed,
// then the flow is Failed.
template <class Reader, class Consume, class Turn>
Flow Pipeline(Reader& reader, session::LongCall& call, Workers* workers, bool structures,
              size_t limitRecords, uint64_t limitBytes, Consume&& consume, Turn&& turn) {
  const size_t maxInFlight = workers ? workers->size() * 2 + 2 : 1;
  size_t readRecords = 0;
  auto limited = [&] {
    return (limitRecords && readRecords >= limitRecords) ||
           (limitBytes && reader.bytesRead() >= limitBytes);
  };
  // The next batch of records; eof at the end, the limit or a read error.
  auto readJob = [&](bool& eof) {
    auto job = std::make_shared<Job>();
    job->structures = structures;
    size_t bytes = 0;
    while (job->items.size() < BatchRecords && bytes < BatchBytes && !limited()) {
      Prepared p;
      if (!reader.nextRaw(p.raw)) {
        eof = true;
        break;
      }
      p.percent = reader.percent();
      bytes += p.raw.lines.size() + 256;
      ++readRecords;
      job->items.push_back(std::move(p));
    }
    if (limited() || !reader.error().empty()) eof = true;
    return job;
  };
  auto ended = [&] { return call.sessionGone() ? Flow::Gone : Flow::Stopped; };

  if (!workers) {
    for (bool eof = false; !eof;) {
      const std::shared_ptr<Job> job = readJob(eof);
      for (Prepared& p : job->items) {
        Prepare(p, structures);
        if (!consume(p)) return ended();
      }
    }
    return reader.error().empty() ? Flow::Done : Flow::Failed;
  }

  // The reading thread keeps up to maxInFlight batches ahead, each handed
  // to the workers as soon as it is read.  It is stopped and waited for on
  // every way out, exceptions included; an exception of its own is thrown
  // here once the batches read before it are consumed.
  struct Reading {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> inFlight;
    bool eof = false, stop = false;
    std::exception_ptr failure;
    std::thread thread;
    void end() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      changed.notify_all();
      if (thread.joinable()) thread.join();
    }
    ~Reading() { end(); }
  } r;
  r.thread = std::thread([&] {
    for (bool end = false; !end;) {
      {
        std::unique_lock<std::mutex> lock(r.mutex);
        r.changed.wait(lock, [&] { return r.stop || r.inFlight.size() < maxInFlight; });
        if (r.stop) return;
      }
      std::shared_ptr<Job> job;
      std::exception_ptr failure;
      try {
        job = readJob(end);
      } catch (...) {
        failure = std::current_exception();
        end = true;
      }
      if (job && !job->items.empty()) workers->submit(job);
      {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (job && !job->items.empty()) r.inFlight.push_back(std::move(job));
        r.failure = failure;
        r.eof = end;
      }
      r.changed.notify_all();
    }
  });
  for (;;) {
    std::shared_ptr<Job> front;
    {
      std::unique_lock<std::mutex> lock(r.mutex);
      if (r.inFlight.empty() && !r.eof)
        r.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return r.eof || !r.inFlight.empty(); });
      if (!r.inFlight.empty()) {
        front = r.inFlight.front();
      } else if (r.eof) {
        lock.unlock();
        r.end();
        if (r.failure) std::rethrow_exception(r.failure);
        return reader.error().empty() ? Flow::Done : Flow::Failed;
      }
    }
    if (!front) {
      if (!turn()) return ended();
      continue;
    }
    while (!workers->wait(*front, std::chrono::milliseconds(20)))
      if (!turn()) return ended();
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.inFlight.pop_front();
    }
    r.changed.notify_all();
    for (Prepared& p : front->items)
      if (!consume(p)) return ended();
    workers->dispose(std::move(front));
  }
}

// --- Targets --------------------------------------------------------------------

bool Selectable(const Definition& d) {
  return d.field() && !d.hidden() && d.dataType != store::TypeContainer &&
         !store::BinaryOnlyType(d.dataType);
}

bool SingleValued(int16_t target) {
  return target == TargetName || target == TargetCas || target == TargetRegistry ||
         target == TargetFormula || target == TargetReference;
}

struct Special {
  const char* key;
  int16_t target;
};

constexpr Special SpecialFields[] = {
    {"NAME", TargetName},           {"SYNONYM", TargetSynonym},
    {"SYNONYMS", TargetSynonym},    {"CAS", TargetCas},
    {"CASRN", TargetCas},           {"CASNO", TargetCas},
    {"CASNR", TargetCas},           {"CASNUMBER", TargetCas},
    {"CASREGNO", TargetCas},        {"CASREGISTRYNUMBER", TargetCas},
    {"REGNO", TargetRegistry},      {"REGNR", TargetRegistry},
    {"REGNUMBER", TargetRegistry},  {"REGISTRYNO", TargetRegistry},
    {"REGISTRYNUMBER", TargetRegistry},
    {"FORMULA", TargetFormula},     {"MF", TargetFormula},
    {"MOLFORMULA", TargetFormula},  {"MOLECULARFORMULA", TargetFormula},
    {"REFID", TargetReference},     {"REFNO", TargetReference},
    {"REFERENCEID", TargetReference}, {"REFERENCENO", TargetReference},
    {"REFERENCENUMBER", TargetReference},
};

// Name-like fields ("IUPAC_NAME", "COMMON_NAME", "SYNONYMS") become synonyms;
// names of files, users and suppliers do not.
bool NameLike(const std::string& key) {
  if (key.find("SYNONYM") != std::string::npos) return true;
  if (!EndsWith(key, "NAME") && !EndsWith(key, "NAMES")) return false;
  for (const char* other : {"FILE", "USER", "SOURCE", "SUPPLIER", "VENDOR", "AUTHOR", "PROJECT",
                            "DATABASE", "LAB", "PLATE", "BATCH"})
    if (key.find(other) != std::string::npos) return false;
  return true;
}

// --- Record analysis shared by the check and the import ------------------------

struct FieldStats {
  std::vector<FieldSummary> fields;
  std::unordered_map<std::string, size_t> index;
  bool more = false;

  void add(const SdRecord& r) {
    std::set<size_t> seen;
    for (const SdField& f : r.fields) {
      auto it = index.find(f.name);
      if (it == index.end()) {
        if (fields.size() >= MaxAnalysedFields) {
          more = true;
          continue;
        }
        it = index.emplace(f.name, fields.size()).first;
        fields.push_back({f.name, 0, {}});
      }
      FieldSummary& s = fields[it->second];
      if (seen.insert(it->second).second) ++s.count;
      if (s.sample.empty()) s.sample = CutCharacters(Clean(f.joined()), SampleCharacters);
    }
  }
};

// --- The import of one file ------------------------------------------------------

class Importer {
 public:
  Importer(session::LongCall& call, int32_t session, store::Database& db, int32_t userKey,
           int32_t options, const ImportSessionState& state, HitBitmap& problems, Report& report,
           bool reportStored = false)
      : call_(call), session_(session), db_(db), writer_(db, userKey), options_(options),
        state_(state), problems_(problems), report_(report), reportStored_(reportStored) {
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
      if (writer_.inTransaction()) {
        writer_.commit();
        inTransaction_ = 0;
      }
    };
    auto turn = [&] { return call_.tick(commitFirst); };
    const Flow flow = Pipeline(
        reader, call_, workers.get(), true, 0, 0,
        [&](Prepared& p) {
          if (!checkOnly_ && !writer_.inTransaction()) writer_.begin();
          importRecord(p);
          ++records_;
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
    if (!checkOnly_) writer_.finish();
    outcome.added = added_;
    outcome.stopped = flow == Flow::Stopped;
    if (flow == Flow::Failed) {
      reason = reader.error();
      return false;
    }
    return true;
  }

 private:
  struct Problems {
    std::vector<std::string> lines;
    void add(std::string s) { lines.push_back(std::move(s)); }
  };

  int16_t targetOf(const std::string& field) {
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
    if (target > 0) {
      auto it = definitions_.find(target);
      if (it == definitions_.end() || !Selectable(it->second)) {
        if (unusable_.insert(field).second)
          report_.line("Field " + Quoted(field) + " goes to a property field that does not exist; "
                       "its values were not imported");
        return nullptr;
      }
      return &it->second;
    }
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
      auto d = store::SdFieldDefinition(db_.connection(), *group_, field);
      if (!d) d = store::AddSdFieldDefinition(db_.connection(), *group_, field);
      if (d) {
        id = d->id;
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

    // The mapped values.
    std::vector<std::string> nameLines, synonymLines;
    std::string cas, casField, registry, registryField, formula, formulaField, reference,
        referenceField;
    struct Value {
      const Definition* definition;
      std::string field, value;
    };
    std::vector<Value> values;
    for (const SdField& f : r.fields) {
      const int16_t t = targetOf(f.name);
      switch (t) {
        case TargetSkip: case TargetHeading:
          break;
        case TargetName:
          nameLines = f.lines;
          break;
        case TargetSynonym:
          synonymLines.insert(synonymLines.end(), f.lines.begin(), f.lines.end());
          break;
        case TargetCas:
          cas = f.lines.empty() ? std::string() : Clean(f.lines.front());
          casField = f.name;
          break;
        case TargetRegistry:
          registry = Clean(f.joined());
          registryField = f.name;
          break;
        case TargetFormula:
          formula = Clean(f.joined());
          formulaField = f.name;
          break;
        case TargetReference:
          reference = Clean(f.joined());
          referenceField = f.name;
          break;
        default: {
          const std::string v = Clean(f.joined());
          if (v.empty()) break;
          if (const Definition* d = definitionFor(f.name, t)) values.push_back({d, f.name, v});
          break;
        }
      }
    }

    // The MOL header id (option 8): "#n" is a running number, a positive
    // number a registry number; the line is then no name.
    int32_t headerCompound = 0;
    int64_t headerRegistry = 0;
    bool titleIsId = false;
    if (options_ & ImportUseMolHeaderIds) {
      int64_t n = 0;
      if (!r.title.empty() && r.title[0] == '#' && PositiveNumber(r.title.substr(1), n)) {
        titleIsId = true;
        if (writer_.liveCompound(static_cast<int32_t>(n)))
          headerCompound = static_cast<int32_t>(n);
        else
          problems.add("the MOL header names compound #" + std::to_string(n) + ", which does not exist");
      } else if (PositiveNumber(r.title, n)) {
        titleIsId = true;
        headerRegistry = n;
      }
    }

    // Names: the name field, the title line, the synonyms; each once.
    store::ImportCompound c;
    {
      std::vector<std::string> all = nameLines;
      if (!titleIsId) all.push_back(r.title);
      all.insert(all.end(), synonymLines.begin(), synonymLines.end());
      std::set<std::string> folds;
      for (const std::string& raw : all) {
        const std::string n = Clean(raw);
        if (n.empty() || n == "(deleted)") continue;
        if (Characters(n) > MaxNameCharacters) {
          problems.add("a name longer than 250 characters was left out: " + Quoted(CutCharacters(n, 40)));
          continue;
        }
        if (folds.insert(store::FoldUtf8(n)).second) c.names.push_back(n);
      }
    }

    // Numbers.
    if (!cas.empty()) {
      int64_t v = 0;
      int expected = 0;
      switch (chem::ParseCas(cas, v, expected)) {
        case chem::CasCheck::Ok:
          c.casNo = v;
          break;
        case chem::CasCheck::WrongCheckDigit:
          c.casNo = v;
          problems.add("wrong CAS check digit in " + cas + " (" + std::to_string(expected) + " expected)");
          break;
        case chem::CasCheck::Malformed:
          problems.add("field " + Quoted(casField) + ": not a CAS registry number: " + Quoted(cas));
          break;
      }
    }
    if (!registry.empty()) {
      int64_t v = 0;
      if (PositiveNumber(registry, v))
        c.registryNo = v;
      else
        problems.add("field " + Quoted(registryField) + ": not a registry number: " + Quoted(registry));
    }
    if (c.registryNo == 0 && headerRegistry > 0) c.registryNo = headerRegistry;

    // Structure, formula and mass.
    if (r.atoms > 0) {
      if (!p.facts.readable) {
        problems.add("unreadable structure: " + p.facts.problem + "; imported without structure");
      } else {
        if (!p.facts.sanitized)
          problems.add("the structure was read without its valence checks: " + p.facts.problem);
        store::ImportStructure s;
        s.molblock = std::move(r.molblock);
        s.pickle = std::move(p.facts.pickle);
        s.fingerprint = std::move(p.facts.fingerprint);
        s.canonicalSmiles = std::move(p.facts.canonicalSmiles);
        s.depiction = std::move(p.facts.depiction);
        s.heavyAtoms = p.facts.heavyAtoms;
        s.bonds = p.facts.bonds;
        c.structure = std::move(s);
        if (const datafile::ElementTable* elements = datafile::Elements())
          c.formula = chem::HillFormula(p.facts.elements, p.facts.charge, *elements);
        for (const chem::ElementCount& e : p.facts.elements) c.elements.emplace_back(e.z, e.count);
        c.massMilli = p.facts.massMilli;
      }
    }
    if (!c.structure && !formula.empty()) {
      const datafile::ElementTable* elements = datafile::Elements();
      std::vector<chem::ElementCount> counts;
      int32_t charge = 0;
      std::string why;
      if (elements && chem::ParseFormula(formula, *elements, counts, charge, why)) {
        c.formula = chem::HillFormula(counts, charge, *elements);
        for (const chem::ElementCount& e : counts) c.elements.emplace_back(e.z, e.count);
        c.massMilli = chem::MassMilliOf(counts, *elements);
      } else {
        problems.add("field " + Quoted(formulaField) + ": " + why);
      }
    }

    // Matching: the header id, the registry number, the CAS number, the
    // structure.  The first key that finds a compound decides; any other
    // compound found is a second match.
    int32_t match = 0;
    std::set<int32_t> others;
    if (!everyNew_) {
      std::vector<std::vector<int32_t>> found;
      if (headerCompound) found.push_back({headerCompound});
      if (c.registryNo) found.push_back(writer_.byRegistry(c.registryNo));
      if (c.casNo) found.push_back(writer_.byCas(c.casNo));
      if (c.structure) found.push_back(writer_.byStructure(c.structure->canonicalSmiles));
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
    }

    // The properties of the record, one per group, in field order.
    std::vector<store::ImportProperty> properties;
    std::vector<store::ImportEntry> extra;   // COMMENT and COLOR entries
    for (const Value& v : values) {
      chem::IndexedValue indexed;
      std::string why;
      if (!chem::ReadValue(v.definition->dataType, v.value, indexed, why)) {
        problems.add("field " + Quoted(v.field) + ": " + why + "; value " +
                     Quoted(CutCharacters(v.value, 40)) + " not stored");
        continue;
      }
      store::ImportEntry e;
      e.definitionId = v.definition->id;
      e.value = v.value;
      if (indexed.number) e.number = std::make_pair(indexed.number->low, indexed.number->high);
      for (const chem::NumberRange& n : indexed.list) e.numbers.emplace_back(n.low, n.high);
      if (indexed.dateLow) e.date = std::make_pair(*indexed.dateLow, *indexed.dateHigh);
      if (e.definitionId == store::CommentDefinitionId || e.definitionId == store::ColorDefinitionId) {
        extra.push_back(std::move(e));
        continue;
      }
      const int16_t group = v.definition->parentId != 0 ? v.definition->parentId : v.definition->id;
      auto it = std::find_if(properties.begin(), properties.end(),
                             [&](const store::ImportProperty& x) { return x.group == group; });
      if (it == properties.end()) {
        properties.push_back({group, 0, {}});
        it = properties.end() - 1;
      }
      it->entries.push_back(std::move(e));
    }
    if (!extra.empty()) {
      if (properties.empty())
        problems.add("COMMENT and COLOR values need another property field; not stored");
      else
        properties.front().entries.insert(properties.front().entries.end(), extra.begin(), extra.end());
    }

    // The reference the properties cite.
    int32_t referenceId = 0;
    bool newReference = false;
    int64_t referenceRegistry = 0;
    if (!reference.empty()) {
      int64_t n = 0;
      if (reference[0] == '#' && PositiveNumber(reference.substr(1), n)) {
        if (store::LiveReference(db_, n))
          referenceId = static_cast<int32_t>(n);
        else
          problems.add("field " + Quoted(referenceField) + ": no reference " + reference);
      } else if (PositiveNumber(reference, n) ||
                 (reference.size() > 2 && reference.front() == '[' && reference.back() == ']' &&
                  PositiveNumber(reference.substr(1, reference.size() - 2), n))) {
        referenceRegistry = n;
        referenceId = writer_.referenceByRegistry(n);
        newReference = referenceId == 0;
      } else {
        problems.add("field " + Quoted(referenceField) + ": not a reference label or registry number: " +
                     Quoted(reference));
      }
    }

    // What happens to the record.
    int32_t compound = 0;
    if (checkOnly_) {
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
      properties.clear();
    } else if (addNew_) {
      if (c.registryNo && !writer_.byRegistry(c.registryNo).empty()) {
        problems.add("registry number " + std::to_string(c.registryNo) +
                     " belongs to another compound; not stored");
        c.registryNo = 0;
      }
      compound = writer_.addCompound(c);
      ++added_;
    }
    if (!checkOnly_ && compound && !properties.empty()) {
      if (newReference) {
        referenceId = writer_.addReference(referenceRegistry);
        ++added_;
        report_.line(where + ": new reference #" + std::to_string(referenceId) +
                     " for registry number " + std::to_string(referenceRegistry));
      }
      for (store::ImportProperty& prop : properties) {
        prop.reference = referenceId;
        writer_.addProperty(compound, prop);
        ++added_;
      }
    }

    if (!problems.lines.empty()) {
      const std::string who =
          compound ? where + ", compound #" + std::to_string(compound) : where;
      for (const std::string& line : problems.lines) report_.line(who + ": " + line);
      if (compound) chem::PutBit(problems_, static_cast<size_t>(compound));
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

  // Option 2: names, numbers, a missing or (option 128) differing structure.
  void addToCompound(int32_t id, store::ImportCompound& c, Problems& problems) {
    const std::optional<store::StoredCompound> s = writer_.stored(id);
    if (!s) return;
    std::set<std::string> known(s->nameFolds.begin(), s->nameFolds.end());
    std::vector<std::string> names;
    for (const std::string& n : c.names)
      if (known.insert(store::FoldUtf8(n)).second) names.push_back(n);
    bool changed = false;
    if (!names.empty()) {
      writer_.addNames(id, names, s->namePositions);
      changed = true;
    }
    if (c.casNo && s->casNo == 0) {
      writer_.setCas(id, c.casNo);
      changed = true;
    } else if (c.casNo && s->casNo != c.casNo) {
      problems.add("the compound keeps its CAS number; the file gives another one");
    }
    if (c.registryNo && s->registryNo == 0) {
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
    if (it->first != session && !session::FindSession(it->first))
      it = states.erase(it);
    else
      ++it;
  }
  return states[session];
}

void DropImportState(int32_t session) { States().erase(session); }

void SetImportWorkers(int count) { ConfiguredWorkers.store(count < 0 ? -1 : count); }

// --- Targets --------------------------------------------------------------------

std::vector<ImportFieldEntry> ImportTargets(const std::vector<Definition>& table) {
  std::vector<ImportFieldEntry> out{
      {"(do not import)", TargetSkip},
      {"-- compound --", TargetHeading},
      {"Compound: name", TargetName},
      {"Compound: synonym", TargetSynonym},
      {"Compound: CAS-RN", TargetCas},
      {"Compound: registry no.", TargetRegistry},
      {"Compound: formula", TargetFormula},
      {"Reference: label or registry no.", TargetReference},
      {"-- properties --", TargetHeading},
      {"Property: new field", TargetNewField},
  };
  for (const Definition& d : table)
    if (Selectable(d)) out.push_back({d.name, d.id});
  return out;
}

bool ValidTarget(int16_t target, const std::vector<Definition>& table) {
  if (target < 0) return target >= TargetNewField;
  if (target == 0) return false;
  for (const Definition& d : table)
    if (d.id == target) return Selectable(d);
  return false;
}

std::string TargetText(int16_t target, const std::vector<Definition>& table) {
  for (const ImportFieldEntry& e : ImportTargets(table))
    if (e.id == target && target != TargetHeading) return e.text;
  return "(unknown target " + std::to_string(target) + ")";
}

int16_t ProposeTarget(const std::string& field, const std::vector<Definition>& table) {
  const std::string key = Key(field);
  if (key.empty()) return TargetSkip;
  // The definition an earlier import made from a field of that very name,
  // whatever it is called now: so an exported file comes back into the
  // fields it came from.
  for (const Definition& d : table)
    if (Selectable(d) && !d.sourceName.empty() && d.sourceName == field) return d.id;
  for (const Special& s : SpecialFields)
    if (key == s.key) return s.target;
  if (EndsWith(key, "MOLECULARFORMULA")) return TargetFormula;
  // A definition named like the field (full or short name, case-blind), or
  // a field made for it by an earlier import (before source names were
  // kept, it has the name's start as its description).
  const std::string upper = store::FoldUpperLatin1(text::ToBoundary(field));
  for (const Definition& d : table)
    if (Selectable(d) && store::FoldUpperLatin1(d.name) == upper) return d.id;
  for (const Definition& d : table)
    if (Selectable(d) && store::FoldUpperLatin1(store::ShortName(d.name)) == upper) return d.id;
  const std::string description = text::ToBoundary(field).substr(0, store::DefinitionDescriptionBytes);
  for (const Definition& g : table)
    if (store::IsSdFieldGroup(g))
      for (const Definition& d : table)
        if (Selectable(d) && d.parentId == g.id && d.sourceName.empty() && d.description == description)
          return d.id;
  if (NameLike(key)) return TargetSynonym;
  return TargetNewField;
}

// --- Analysis ---------------------------------------------------------------------

bool AnalyseSdf(session::LongCall& call, store::Database& db, const fs::path& file, bool full,
                ImportSessionState& state, std::string& report, int16_t& percent,
                std::string& reason) {
  SdReader reader;
  if (!reader.open(file, reason)) return false;
  const std::vector<Definition> table = store::ReadDefinitions(db.connection());
  chem::ChemistryLogPause quiet;
  std::unique_ptr<Workers> workers;
  if (full) workers = StartWorkers();

  FieldStats stats;
  int64_t records = 0, withStructure = 0, malformed = 0, unreadable = 0, lenient = 0, wrongCas = 0;
  std::vector<std::string> listed;
  auto list = [&](const std::string& s) {
    if (listed.size() < ListedProblems) listed.push_back(s);
  };
  // Fields that the proposal takes as CAS numbers are checked in full.
  std::unordered_map<std::string, bool> casField;
  auto turn = [&] { return call.tick(); };
  const Flow flow = Pipeline(
      reader, call, workers.get(), full, full ? 0 : QuickRecords, full ? 0 : QuickBytes,
      [&](Prepared& p) {
        const SdRecord& r = p.record;
        ++records;
        const std::string where = "record " + std::to_string(r.index) + " (line " +
                                  std::to_string(r.firstLine) + ")";
        if (!r.malformed.empty()) {
          ++malformed;
          list(where + ": " + r.malformed);
        } else {
          if (r.atoms > 0) ++withStructure;
          stats.add(r);
          if (full) {
            if (r.atoms > 0 && !p.facts.readable) {
              ++unreadable;
              list(where + ": unreadable structure: " + p.facts.problem);
            } else if (r.atoms > 0 && !p.facts.sanitized) {
              ++lenient;
              list(where + ": structure without valence checks: " + p.facts.problem);
            }
            for (const SdField& f : r.fields) {
              auto it = casField.find(f.name);
              if (it == casField.end())
                it = casField.emplace(f.name, ProposeTarget(f.name, table) == TargetCas).first;
              int64_t v = 0;
              int expected = 0;
              if (it->second && !f.lines.empty() &&
                  chem::ParseCas(Clean(f.lines.front()), v, expected) != chem::CasCheck::Ok) {
                ++wrongCas;
                list(where + ": field " + Quoted(f.name) + ": " + Quoted(Clean(f.lines.front())) +
                     " is no valid CAS number");
              }
            }
          }
        }
        call.setStatus(std::to_string(records) + " records", p.percent);
        return call.tick();
      },
      turn);
  if (flow == Flow::Gone) {
    reason = "The session was closed during the analysis";
    return false;
  }
  if (flow == Flow::Failed) {
    reason = reader.error();
    return false;
  }
  const bool whole = reader.atEnd() && flow == Flow::Done;
  percent = static_cast<int16_t>(whole ? 100 : std::clamp(reader.percent(), 1, 99));

  state.analysed = true;
  state.fields = stats.fields;
  state.hasMapping = true;
  state.mapping.clear();
  for (const FieldSummary& f : stats.fields)
    state.mapping.push_back({f.name, ProposeTarget(f.name, table)});

  std::string r = "File: " + file.string() + "\r\n";
  r += "Records: " + std::to_string(records) +
       (whole ? " (the whole file)" : " in the first " + std::to_string(percent) + "% of the file") +
       "\r\n";
  r += "Records with structures: " + std::to_string(withStructure) + "\r\n";
  if (malformed) r += "Malformed records (skipped by the import): " + std::to_string(malformed) + "\r\n";
  if (full) {
    r += "Unreadable structures: " + std::to_string(unreadable) + "\r\n";
    if (lenient) r += "Structures without valence checks: " + std::to_string(lenient) + "\r\n";
    if (wrongCas) r += "Invalid CAS numbers: " + std::to_string(wrongCas) + "\r\n";
  }
  for (const std::string& l : listed) r += "  " + l + "\r\n";
  r += "Data fields: " + std::to_string(stats.fields.size()) + (stats.more ? " (and more)" : "") + "\r\n";
  for (size_t i = 0; i < stats.fields.size(); ++i) {
    const FieldSummary& f = stats.fields[i];
    r += "  " + f.name + ": " + std::to_string(f.count) + " records, e.g. \"" + f.sample + "\" -> " +
         TargetText(state.mapping[i].target, table) + "\r\n";
  }
  report = text::ToBoundary(r);
  return true;
}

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
  if (!report.open(reason)) return false;
  chem::ChemistryLogPause quiet;
  {
    Importer importer(call, session, db, userKey, options, state, problems, report, reportStored);
    if (!importer.run(source, outcome, reason)) return false;
  }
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
  SdSource source(reader, file);
  return ImportRecords(call, session, db, userKey, source, "Import of " + file.string() + ":",
                       reportFile, options, state, problems, outcome, reason);
}

}  // namespace zt1::exchange
