/*
 * Imports the records of an exchange file into a database and writes what was left out or changed
 * to a report. Records are handled in file order, and the keys of references and compounds are
 * remembered with their database numbers, so a property can link by key only to records that came
 * before it. Compounds and properties go through a shared writer in batched transactions, while
 * references are registered one by one between batches. Bad content costs a line or a record, not
 * the import; the result is false only when the report cannot be opened or written.
 */
#include "engine/exchange/azt_import.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/chem/cas_number.h"
#include "engine/exchange/azt_file.h"
#include "engine/store/imported_structure.h"
#include "engine/chem/formula_text.h"
#include "engine/chem/mol_chem.h"
#include "engine/draw/drawing.h"
#include "engine/exchange/report_file.h"
#include "engine/exchange/sdf_import.h"
#include "engine/text/value_text.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/store/compound_register.h"
#include "engine/store/database.h"
#include "engine/store/definition_table.h"
#include "engine/store/fold.h"
#include "engine/store/import_store.h"
#include "engine/store/records.h"
#include "engine/store/reference_register.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"

namespace zt1::exchange {
namespace fs = std::filesystem;
using store::Definition;

namespace {

constexpr size_t RecordsPerTransaction = 500;
// Limits the attempts for one reference. Confirming a question, dropping the document type and
// dropping a refused line each use one up.
constexpr int MaxConfirmations = 16;

std::string Upper(const std::string& s) { return store::FoldUpperLatin1(s); }

// Spaces and tabs at the start; those and the CR of a CR LF end at the end.
std::string Trim(const std::string& s) { return text::Trim(text::TrimRightView(s, " \t\r")); }

// Takes digits only, without sign or blanks. Twelve digits at most keep strtoll far from overflow,
// and "0" is refused because zero means "none" for the numbers read here.
bool PositiveNumber(const std::string& s, int64_t& v) {
  if (s.empty() || s.size() > 12) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  v = std::strtoll(s.c_str(), nullptr, 10);
  return v > 0;
}

// Each line of a value that continued on "+ " lines.
std::vector<std::string> Pieces(const std::string& value) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    // Empty lines are kept as empty pieces: "a\n\nb" gives three, and an empty value gives one.
    // Callers that want no empties must skip them.
    const size_t nl = value.find('\n', at);
    out.push_back(Trim(value.substr(at, nl == std::string::npos ? std::string::npos : nl - at)));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// One import run. It holds references to the call, the database and the report, which must outlive
// it.
class AztImport {
 public:
  AztImport(session::LongCall& call, store::Database& db, int32_t userKey, ReportFile& report,
            const fs::path& file)
      : call_(call), db_(db), userKey_(userKey), writer_(db, userKey), report_(report), file_(file) {}

  bool run(std::string& reason) {
    AztReader reader;
    std::string why;
    if (!reader.open(file_, why)) {
      // A file that cannot be opened is a line in the report and not a failure of the call.
      report_.line(why + "; nothing imported");
      return true;
    }
    // Read once for the whole run. fieldByName returns pointers into this vector, so it must not
    // change while records are imported.
    table_ = store::ReadDefinitions(db_.connection());
    chem::WarmUpChemistry();
    chem::ChemistryLogPause quiet;
    AztRecord r;
    int64_t records = 0;
    while (reader.next(r)) {
      ++records;
      importRecord(r);
      // Tested between records, so the changes of one compound or property are not divided between
      // two batches.
      if (writer_.inTransaction() && ++inTransaction_ >= RecordsPerTransaction) commitBatch();
      if (call_.due()) {
        commitBatch();
        call_.setStatus(std::to_string(records) + " records", reader.percent());
      }
      if (!call_.tick()) {
        // Closes the batch before the report states that the earlier records are imported. The
        // record just handled is among them, as the stop is noticed after its import.
        commitBatch();
        report_.line(file_.string() + ": stopped after the record opened at line " +
                     std::to_string(r.firstLine) + "; the records before it are imported");
        break;
      }
    }
    if (!reader.error().empty())
      report_.line(file_.string() + ": " + reader.error() + "; the records before it are imported");
    // Text after the last record has no later record to carry its notes.
    for (const std::string& n : reader.takeStrayNotes()) report_.line(file_.string() + ": " + n);
    // The loop commits at thresholds only, so a last batch may still be open when it ends.
    writer_.finish();
    call_.setStatus(std::to_string(records) + " records", 100);
    // Batches committed by then stay in the database; false tells that the report is incomplete,
    // not that the import was undone.
    if (report_.failed()) {
      reason = report_.error();
      return false;
    }
    return true;
  }

  int32_t added() const { return added_; }

 private:
  // Also called when no transaction may be open, as before each reference. The counter has to
  // restart together with the batch.
  void commitBatch() {
    writer_.commit();
    inTransaction_ = 0;
  }
  void ensureBatch() {
    // Begun only when there is something to store, so skipped records open no transaction.
    if (!writer_.inTransaction()) writer_.begin();
  }

  std::string where(const AztRecord& r) const {
    // Indexed by the enumerator's value, so the order must match AztKind: Reference, Compound,
    // Property.
    static const char* Kind[] = {"Reference", "Compound", "Property"};
    return std::string(Kind[static_cast<int>(r.kind)]) + " " + r.key + " (line " +
           std::to_string(r.firstLine) + ")";
  }
  void note(const AztRecord& r, const std::string& text) { report_.line(where(r) + ": " + text); }

  void importRecord(AztRecord& r) {
    // Notes are reported before the malformed test, so a skipped record still tells about its
    // lines.
    for (const std::string& n : r.notes) note(r, n);
    if (!r.malformed.empty()) {
      note(r, r.malformed + "; skipped");
      return;
    }
    switch (r.kind) {
      case AztKind::Reference: reference(r); break;
      case AztKind::Compound: compound(r); break;
      case AztKind::Property: property(r); break;
    }
  }

  // --- References ---------------------------------------------------------
  void reference(const AztRecord& r) {
    static const std::set<std::string> Tags{"NO", "AU", "ED", "SO", "VO", "PA", "PY", "KW", "DT", "AN"};
    std::string text;
    for (const AztLine& l : r.lines) {
      const std::string tag = Upper(l.tag);
      // The reader empties the tag of an overlong value and has already noted it.
      if (tag.empty()) continue;
      if (!Tags.count(tag)) {
        note(r, "Line " + std::to_string(l.line) + ": unknown tag '" + l.tag + "' ignored");
        continue;
      }
      // Repeats the tag for each line of the value: KW with "acid\nbase" becomes "KW acid" and "KW
      // base", each ended by CR LF.
      for (const std::string& piece : Pieces(l.value)) text += tag + " " + piece + "\r\n";
    }
    // The reference register keeps its own transaction.
    commitBatch();
    store::ReferenceRequest request;
    request.text = text;
    // Sends the text again after each answer that can be dealt with: a question is confirmed, a
    // refused line removed. Success, an already stored reference or any other refusal ends the
    // loop.
    for (int round = 0; round < MaxConfirmations; ++round) {
      const store::RegisterOutcome o = store::RegisterReference(db_, userKey_, request);
      if (o.result == store::RegisterSaved) {
        // Lets later RF lines find the reference by its key; if a key occurs twice in the file,
        // the later record replaces the earlier.
        refs_[r.key] = o.id;
        ++added_;
        return;
      }
      if (o.result == store::RegisterAsk && (o.flags & store::WarnSameReference)) {
        // The stored one stands for it: the properties of the file cite it.
        const size_t hash = o.answer.find('#');
        int64_t id = 0;
        // Takes the digits after the first "#" of the answer, so "#57" in it gives 57. Without
        // such a number the key stays unlinked and properties that name it cite no reference.
        if (hash != std::string::npos) {
          size_t end = hash + 1;
          while (end < o.answer.size() && o.answer[end] >= '0' && o.answer[end] <= '9') ++end;
          PositiveNumber(o.answer.substr(hash + 1, end - hash - 1), id);
        }
        if (id > 0) refs_[r.key] = static_cast<int32_t>(id);
        note(r, o.answer + "; not added");
        return;
      }
      if (o.result == store::RegisterAsk) {
        // Answers the question with yes by repeating the flags it came with plus the confirmation.
        request.flags = o.flags | store::RegisterConfirmed;
        continue;
      }
      // Recognised by the wording of the register's answer, so a change of that message must be
      // made here too.
      if (o.answer.find("Unknown document type") != std::string::npos && text.find("DT ") != std::string::npos) {
        // Another database's document type: the reference comes without it.
        note(r, o.answer + "; imported without the document type");
        std::string kept;
        size_t at = 0;
        while (at < text.size()) {
          const size_t end = text.find("\r\n", at);
          const std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 2);
          if (l.compare(0, 3, "DT ") != 0) kept += l;
          if (end == std::string::npos) break;
          at = end + 2;
        }
        text = kept;
        request.text = text;
        // Confirmations were given for the old text; with the text changed, the questions have to
        // be asked anew.
        request.flags = 0;
        continue;
      }
      // A line the register refuses is left out, and the rest goes in.
      if (o.answer.compare(0, 5, "Line ") == 0) {
        // The number counts the lines of the text sent to the register, from 1, not those of the
        // file. After a line is dropped the rest move up, and the next answer refers to the
        // shortened text.
        const long k = std::strtol(o.answer.c_str() + 5, nullptr, 10);
        std::vector<std::string> kept;
        size_t at = 0;
        long n = 0;
        bool dropped = false;
        while (at < text.size()) {
          const size_t end = text.find("\r\n", at);
          const std::string l = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
          if (++n == k) dropped = true;
          else kept.push_back(l);
          if (end == std::string::npos) break;
          at = end + 2;
        }
        // A number that fits no line, or a refusal of the last remaining line, leaves nothing to
        // retry, and the reference is skipped below.
        if (dropped && !kept.empty()) {
          // Cuts off the "Line n:" of the answer, which would be mistaken for a line number of the
          // file.
          note(r, o.answer.substr(o.answer.find(':') + 1) + "; left out");
          text.clear();
          for (const std::string& l : kept) text += l + "\r\n";
          request.text = text;
          request.flags = 0;
          continue;
        }
      }
      note(r, o.answer + "; skipped");
      return;
    }
    note(r, "not registered; skipped");
  }

  // --- Compounds ----------------------------------------------------------
  void compound(const AztRecord& r) {
    store::ImportCompound c;
    // Folded forms of the names taken so far. Names that fold alike are stored once, in the
    // spelling met first.
    std::set<std::string> folds;
    std::string formula, mass;
    for (const AztLine& l : r.lines) {
      const std::string tag = Upper(l.tag);
      const std::string value = Trim(l.value);
      if (tag.empty()) continue;
      const std::string at = "Line " + std::to_string(l.line) + ": ";
      if (tag == "CN") {
        for (const std::string& n : Pieces(l.value)) {
          if (n.empty() || n == store::DeletedText) continue;
          // Measured on the converted text and not on the UTF-8 bytes, where one accented letter
          // takes two.
          if (text::ToBoundary(n).size() > store::MaxCompoundName) {
            note(r, at + "name longer than 250 characters left out");
            continue;
          }
          if (folds.insert(store::FoldUtf8(n)).second) c.names.push_back(n);
        }
      } else if (tag == "NO") {
        int64_t v = 0;
        if (value.empty()) continue;
        if (PositiveNumber(value, v)) c.registryNo = v;
        else note(r, at + "not a registry number: '" + value + "'");
      } else if (tag == "RN") {
        if (value.empty()) continue;
        int64_t v = 0;
        int expected = 0;
        switch (chem::ParseCas(value, v, expected)) {
          case chem::CasCheck::Ok: c.casNo = v; break;
          case chem::CasCheck::WrongCheckDigit:
            // The number is kept despite the wrong digit: 7732-18-4 is stored, with a note that 5
            // was expected.
            c.casNo = v;
            note(r, at + "wrong CAS check digit in " + value + " (" + std::to_string(expected) + " expected)");
            break;
          case chem::CasCheck::Malformed: note(r, at + "not a CAS registry number: '" + value + "'"); break;
        }
      } else if (tag == "MF") {
        formula = value;
      } else if (tag == "MW") {
        mass = value;
      } else {
        note(r, at + "unknown tag '" + l.tag + "' ignored");
      }
    }
    const datafile::ElementTable* elements = datafile::Elements();
    if (!r.molblock.empty()) {
      chem::StructureFacts f;
      try {
        // An exception from the analysis is treated as an unreadable structure, so the names and
        // numbers of the compound are still imported.
        f = chem::AnalyseMolBlock(r.molblock, &draw::DepictionMolBlock);
      } catch (...) {
        f = chem::StructureFacts{};
        f.problem = "the structure cannot be read";
      }
      if (!f.readable) {
        note(r, "unreadable structure: " + f.problem + "; imported without structure");
      } else {
        store::TakeStructure(c, r.molblock, f, elements);
      }
    }
    // The MF line counts only when no structure was taken. Without the element table it is passed
    // over, as the formula could not be checked.
    if (!c.structure && !formula.empty() && elements) {
      std::vector<chem::ElementCount> counts;
      int32_t charge = 0;
      std::string why;
      if (chem::ParseFormula(formula, *elements, counts, charge, why)) {
        // Stored in Hill order, whatever order the file used: "H6C2O" becomes "C2H6O".
        c.formula = chem::HillFormula(counts, charge, *elements);
        for (const chem::ElementCount& e : counts) c.elements.emplace_back(e.z, e.count);
        c.massMilli = chem::MassMilliOf(counts, *elements);
      } else {
        note(r, "formula '" + formula + "': " + why);
      }
    }
    if (!c.structure && c.formula.empty() && !mass.empty()) {
      char* end = nullptr;
      const double m = std::strtod(mass.c_str(), &end);
      // Used only when neither structure nor formula is there. The value is rounded to
      // thousandths, so 18.015 gives 18015; the bound of 2e6 keeps the product within 32 bits, and
      // the comparisons also refuse "inf" and "nan".
      if (end && *end == '\0' && m > 0 && m < 2e6) c.massMilli = static_cast<int32_t>(m * 1000 + 0.5);
      else note(r, "not a mass: '" + mass + "'");
    }
    // A mass alone does not identify a compound. The key is not remembered either, so properties
    // that name it are skipped too.
    if (c.names.empty() && !c.structure && c.formula.empty() && c.casNo == 0 && c.registryNo == 0) {
      note(r, "no data; skipped");
      return;
    }
    ensureBatch();
    ++inTransaction_;
    // A compound of the database with the same registry number, CAS number
    // or structure takes the record's names and properties.
    int32_t match = 0;
    // Registry number goes before CAS number and CAS number before structure; the first search
    // with a result decides, and its first compound is taken.
    for (const std::vector<int32_t>& found :
         {c.registryNo ? writer_.byRegistry(c.registryNo) : std::vector<int32_t>{},
          c.casNo ? writer_.byCas(c.casNo) : std::vector<int32_t>{},
          c.structure ? writer_.byStructure(c.structure->canonicalSmiles) : std::vector<int32_t>{}})
      if (!found.empty() && !match) match = found.front();
    if (match) {
      const std::optional<store::StoredCompound> s = writer_.stored(match);
      bool named = false;
      if (s) {
        named = writer_.addMissingNames(match, c.names);
        if (named) writer_.touch(match);
        // Only fills a gap: a CAS number already stored is not replaced by that of the file.
        if (c.casNo && s->casNo == 0) writer_.setCas(match, c.casNo);
      }
      note(r, "matches compound #" + std::to_string(match) +
                  (named ? "; its new names were added" : std::string()));
      // Properties of the file that name this key go to the existing compound, which is not
      // counted as added.
      compounds_[r.key] = match;
      return;
    }
    if (c.registryNo && !writer_.byRegistry(c.registryNo).empty()) {
      note(r, "registry number " + std::to_string(c.registryNo) + " belongs to another compound; not stored");
      c.registryNo = 0;
    }
    compounds_[r.key] = writer_.addCompound(c);
    ++added_;
  }

  // --- Properties ---------------------------------------------------------
  const Definition* fieldByName(const std::string& utf8) const {
    // Both names are compared in the converted, upper-case form, so case does not matter. The
    // first matching field wins; null means that there is none.
    const std::string wanted = Upper(text::ToBoundary(utf8));
    for (const Definition& d : table_)
      if (d.field() && Upper(d.name) == wanted) return &d;
    return nullptr;
  }

  int32_t linked(const std::map<std::string, int32_t>& keys, const std::string& value, bool compound) {
    const std::string v = Trim(value);
    // Keys of the file go first, so a record whose key is "#12" hides compound or reference 12 of
    // the database. Otherwise "#12" must name a live record, and 0 means not found.
    if (auto it = keys.find(v); it != keys.end()) return it->second;
    int64_t n = 0;
    if (v.size() > 1 && v[0] == '#' && PositiveNumber(v.substr(1), n)) {
      if (compound ? writer_.liveCompound(static_cast<int32_t>(n)) : store::LiveReference(db_, n))
        return static_cast<int32_t>(n);
    }
    return 0;
  }

  void property(const AztRecord& r) {
    int32_t compound = 0, reference = 0;
    const Definition* group = nullptr;
    bool compoundGiven = false;
    store::ImportProperty p;
    for (const AztLine& l : r.lines) {
      const std::string tag = Upper(l.tag);
      if (tag.empty()) continue;
      const std::string at = "Line " + std::to_string(l.line) + ": ";
      if (tag == "CP") {
        // Tells a missing CP line from one that names an unknown compound; the latter is reported
        // at its line.
        compoundGiven = true;
        compound = linked(compounds_, l.value, true);
        if (!compound) note(r, at + "no compound '" + Trim(l.value) + "' in the file or the database");
        continue;
      }
      if (tag == "RF") {
        if (Trim(l.value).empty()) continue;
        reference = linked(refs_, l.value, false);
        if (!reference) note(r, at + "no reference '" + Trim(l.value) + "'; the property cites none");
        continue;
      }
      if (tag == "GR") {
        group = fieldByName(Trim(l.value));
        // A group is a top-level definition. An unknown one ends the whole record, since its
        // entries could not be placed.
        if (!group || group->parentId != 0) {
          note(r, at + "no property group '" + Trim(l.value) + "' in the database; skipped");
          return;
        }
        continue;
      }
      // Any other tag is the name of a field. CP, RF and GR are tested first, so a field with one
      // of these names cannot be reached.
      const Definition* d = fieldByName(l.tag);
      if (!d) {
        note(r, at + "entry '" + l.tag + "' not known in the database; left out");
        continue;
      }
      if (l.value.find('\x02') != std::string::npos || store::BinaryOnlyType(d->dataType)) {
        note(r, at + "binary entry '" + l.tag + "' is not imported");
        continue;
      }
      const std::string value = Trim(l.value);
      text::IndexedValue indexed;
      std::string why;
      // The type of the definition decides how the text is read; a value that does not fit costs
      // this entry, not the property.
      if (!text::ReadValue(d->dataType, value, indexed, why)) {
        note(r, at + "entry '" + l.tag + "': " + why + "; left out");
        continue;
      }
      store::ImportEntry e;
      e.definitionId = d->id;
      e.value = value;
      if (indexed.number) e.number = std::make_pair(indexed.number->low, indexed.number->high);
      for (const text::NumberRange& n : indexed.list) e.numbers.emplace_back(n.low, n.high);
      // The high end is read without a test of its own, so ReadValue has to set both ends
      // together.
      if (indexed.dateLow) e.date = std::make_pair(*indexed.dateLow, *indexed.dateHigh);
      // Comment and color entries may stand in any group, so they neither choose the group nor are
      // checked against it.
      const bool extra = d->id == store::CommentDefinitionId || d->id == store::ColorDefinitionId;
      if (!extra) {
        // A child belongs to its parent's group, a top-level definition to its own: a field with
        // parentId 7 and definition 7 itself both give 7.
        const int16_t own = d->parentId != 0 ? d->parentId : d->id;
        // Without a GR line before it, the first ordinary entry sets the group, and later entries
        // of another group are left out.
        if (!group) {
          for (const Definition& g : table_)
            if (g.id == own) group = &g;
        } else if (own != group->id) {
          note(r, at + "entry '" + l.tag + "' not known in group " + text::FromBoundary(group->name) +
                      "; left out");
          continue;
        }
      }
      p.entries.push_back(std::move(e));
    }
    if (!compoundGiven) {
      note(r, "no CP line naming its compound; skipped");
      return;
    }
    if (!compound) {
      note(r, "skipped");
      return;
    }
    const bool anyField = std::any_of(p.entries.begin(), p.entries.end(), [](const store::ImportEntry& e) {
      return e.definitionId != store::CommentDefinitionId && e.definitionId != store::ColorDefinitionId;
    });
    // Refuses a record with just a comment or color, and one whose entries were all left out
    // above.
    if (!group || !anyField) {
      note(r, "a property needs at least one field of its group; skipped");
      return;
    }
    p.group = group->id;
    p.reference = reference;
    ensureBatch();
    ++inTransaction_;
    writer_.addProperty(compound, p);
    ++added_;
  }

  session::LongCall& call_;
  store::Database& db_;
  int32_t userKey_;
  store::ImportWriter writer_;
  ReportFile& report_;
  fs::path file_;
  std::vector<Definition> table_;
  // Keys of the file mapped to database numbers, for new records and for the existing ones that
  // stand in for them.
  std::map<std::string, int32_t> refs_, compounds_;
  size_t inTransaction_ = 0;
  // Counts references, compounds and properties stored as new, in one sum.
  int32_t added_ = 0;
};

}  // namespace

bool ImportAzt(session::LongCall& call, store::Database& db, int32_t userKey, const fs::path& file,
               const fs::path& reportFile, int32_t& added, std::string& reason) {
  // Set first, so the caller reads 0 when the report cannot be opened; in that case the database
  // is not touched.
  added = 0;
  ReportFile report(reportFile, ReportFile::Append, "Import of " + file.string() + ":");
  if (!report.open(reason)) return false;
  AztImport job(call, db, userKey, report, file);
  const bool ok = job.run(reason);
  // Passed on even when run returns false, as records stored before the report failed remain.
  added = job.added();
  return ok;
}

}  // namespace zt1::exchange
