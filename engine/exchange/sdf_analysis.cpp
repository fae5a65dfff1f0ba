// The analysis of an SD file: its records counted, its data fields with
// a sample each and the target proposed for them, and (in full) the
// structures and CAS numbers checked.
#include "engine/exchange/sdf_import.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "engine/chem/cas_number.h"
#include "engine/exchange/sdf_import_internal.h"
#include "engine/exchange/sdf_pipeline.h"
#include "engine/store/database.h"
#include "engine/text/latin1.h"
#include "engine/text/utf8.h"

namespace zt1::exchange {
namespace fs = std::filesystem;
using namespace sd_import;
using store::Definition;

namespace {

// The quick analysis hands these two limits to the pipeline; the full one passes 0 for both, as
// the import does.
constexpr size_t QuickRecords = 1000;
constexpr uint64_t QuickBytes = 8ull * 1024 * 1024;
constexpr size_t MaxAnalysedFields = 1000;
constexpr size_t SampleCharacters = 60;
constexpr size_t ListedProblems = 10;

// The fields stand in order of first appearance, and index maps a name to its position in that
// list. Entries are never removed, so a position stays good for the whole run.
struct FieldStats {
  std::vector<FieldSummary> fields;
  std::unordered_map<std::string, size_t> index;
  bool more = false;

  void add(const SdRecord& r) {
    // Holds the positions already counted for this record: a field that occurs twice in one record
    // raises its count by 1, so count means records and not occurrences.
    std::set<size_t> seen;
    for (const SdField& f : r.fields) {
      auto it = index.find(f.name);
      if (it == index.end()) {
        if (fields.size() >= MaxAnalysedFields) {
          // Only new names are refused at the limit. The loop goes on, because later fields of the
          // record may be known ones that still need counting.
          more = true;
          continue;
        }
        it = index.emplace(f.name, fields.size()).first;
        fields.push_back({f.name, 0, {}});
      }
      FieldSummary& s = fields[it->second];
      if (seen.insert(it->second).second) ++s.count;
      // The sample is the first value that is not empty after cleaning; a field with empty values
      // throughout keeps an empty sample.
      if (s.sample.empty()) s.sample = text::Utf8Cut(Clean(f.joined()), SampleCharacters);
    }
  }
};

}  // namespace

bool AnalyseSdf(session::LongCall& call, store::Database& db, const fs::path& file, bool full,
                ImportSessionState& state, std::string& report, int16_t& percent,
                std::string& reason) {
  SdReader reader;
  if (!reader.open(file, reason)) return false;
  const std::vector<Definition> table = store::ReadDefinitions(db.connection());
  chem::ChemistryLogPause quiet;
  std::unique_ptr<Workers> workers;
  // Without workers, in the quick analysis, the facts of a record are not looked at below; every
  // use of them stands under full.
  if (full) workers = StartWorkers();

  FieldStats stats;
  int64_t records = 0, withStructure = 0, malformed = 0, unreadable = 0, lenient = 0, wrongCas = 0;
  std::vector<std::string> listed;
  // Only the first ten problems are listed, while the counters go on.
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
          // Counts every record with atoms, readable or not, so the unreadable and lenient counts
          // are parts of this one.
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
              // The proposal is worked out once per field name and remembered, not once per
              // record.
              auto it = casField.find(f.name);
              if (it == casField.end())
                it = casField.emplace(f.name, ProposeTarget(f.name, table) == TargetCas).first;
              int64_t v = 0;
              int expected = 0;
              // Only the first line of the field is tested, as the import also reads just that
              // line. A wrong check digit counts here as well, although the import still takes
              // such a number.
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
  // Ending at a quick limit is not the whole file. The clamp then keeps the figure between 1 and
  // 99, so a partial run never shows 0 or 100 percent.
  const bool whole = reader.atEnd() && flow == Flow::Done;
  percent = static_cast<int16_t>(whole ? 100 : std::clamp(reader.percent(), 1, 99));

  // The state is changed only from here on: a closed session or a failed read has returned above
  // and leaves an earlier mapping as it was.
  state.analysed = true;
  state.fields = stats.fields;
  state.hasMapping = true;
  // The proposals replace any earlier mapping, one entry per field in the order of stats.fields.
  // The report below relies on that order when it reads mapping[i] for field i.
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

}  // namespace zt1::exchange
