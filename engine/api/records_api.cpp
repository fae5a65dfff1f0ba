// Record reads, labels, bit counting and extraction.
#include <cstdlib>

#include "engine/draw/drawing.h"
#include "engine/session/call_guard.h"
#include "engine/engine.h"
#include "engine/chem/formula_text.h"
#include "engine/engine_types.h"
#include "engine/session/access.h"
#include "engine/session/long_call.h"
#include "engine/session/registry.h"
#include "engine/session/slots.h"
#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/records.h"
#include "engine/text/blanks.h"
#include "engine/text/latin1.h"

using namespace zt1;
using session::Guarded;

namespace {

// Answers single-record reads, label look-ups, bit counts and bitmap joins for callers that hold a
// session number. The record reads and extractions clear their outputs first, then run inside
// Guarded and pass session::Require at read level before they touch the database. DatabaseOf
// dereferences the session it finds, so it may run only after Require has returned EngineOk. The
// two label calls share RecordOfLabel and the six extraction calls share ExtractCall, varying only
// the functions or the Extraction kind they hand in. Success ends with an empty session message,
// while a record that cannot be read leaves a "No ..." message and ErrNotFound.
store::Database& DatabaseOf(int32_t session) { return *session::FindSession(session)->database; }

// An empty text replaces whatever an earlier call left, so a message read after a success is not a
// stale refusal.
void Succeeded(int32_t session) { session::SetMessage(session, ""); }

// Sets the message and returns the code together, so a read can refuse in one statement: kind
// "compound" and number 7 give "No compound #7".
int32_t NotFound(int32_t session, const char* kind, int32_t number) {
  session::SetMessage(session, std::string("No ") + kind + " #" + std::to_string(number));
  return ErrNotFound;
}

// Digits only, at most nine of them (so the number fits a record number).
bool SmallNumber(const std::string& s, int64_t& value) {
  // The length is tested before any arithmetic: the largest value is 999999999, which is why
  // callers may cast the result to int32_t. A sign or a blank fails the digit test, but leading
  // zeros pass, so "007" gives 7.
  if (s.empty() || s.size() > 9) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // The value is built in place, so "12x" returns false with 12 already stored; callers may use
    // it only after true.
    value = value * 10 + (c - '0');
  }
  return true;
}

// "[digits]".
bool Bracketed(const std::string& s, int64_t& value) {
  // The size test comes first so that front() and back() have characters to read and "[]" is
  // refused. "[123]" hands "123" to SmallNumber, so the nine-digit limit holds here too.
  return s.size() >= 3 && s.front() == '[' && s.back() == ']' &&
         SmallNumber(s.substr(1, s.size() - 2), value);
}

// A CAS number text: a positive leading number and a second "-" at least
// two characters after the first; the value is the integer of its digits.
bool CasText(const std::string& s, int64_t& value) {
  const size_t first = s.find('-');
  if (first == std::string::npos || first == 0) return false;
  const size_t second = s.find('-', first + 1);
  // Demands at least one character between the hyphens and one after the second. In "50-00-0" the
  // hyphens stand at 2 and 5 of 7 characters, so it passes; "50--0" and "50-00-" do not.
  if (second == std::string::npos || second < first + 2 || second + 1 >= s.size()) return false;
  // A third hyphen means the text is something else, such as a systematic name.
  if (s.find('-', second + 1) != std::string::npos) return false;
  value = 0;
  int digits = 0;
  for (char c : s) {
    if (c == '-') continue;
    // Ten digits at most keeps the sum far inside int64_t; the range test after the loop then
    // refuses ten-digit values above INT32_MAX. "50-00-0" ends as 50000.
    if (c < '0' || c > '9' || ++digits > 10) return false;
    value = value * 10 + (c - '0');
  }
  return value > 0 && value <= INT32_MAX;
}

// The record a label names: its number, "#" and its number, "[registry
// number]", or what `byText` finds for any other text (a CAS number, a
// name).  A record found becomes the label in its stored form; 0 when none
// is found.
int32_t RecordOfLabel(std::string& label, int32_t session, bool (*live)(store::Database&, int64_t),
                      int32_t (*byRegistry)(store::Database&, int64_t),
                      const std::function<int32_t(store::Database&, const std::string&)>& byText) {
  // The lambda returns 0 for a refusal, a blank label and a miss alike, and the same 0 is given to
  // Guarded, so the test below needs only one "nothing found" value.
  const int32_t found = Guarded(session, 0, [&]() -> int32_t {
    if (session::Require(session, session::LevelRead, false) != EngineOk) return 0;
    store::Database& db = DatabaseOf(session);
    const std::string t = text::Trim(label);
    if (t.empty()) return 0;
    int64_t n = 0;
    // A number counts as a record number only when that record is live. Otherwise the text goes on
    // through the later forms to byText, so a name made of digits can still be found.
    if (SmallNumber(t, n) && live(db, n)) return static_cast<int32_t>(n);
    // A lone "#" leaves an empty rest, which SmallNumber refuses. Each attempt that gets past the
    // length test restarts n at 0, so nothing carries over from the one before.
    if (t[0] == '#' && SmallNumber(t.substr(1), n) && live(db, n)) return static_cast<int32_t>(n);
    // A registry number without a record does not end the search: the whole text, brackets
    // included, still goes to byText.
    if (Bracketed(t, n))
      if (const int32_t id = byRegistry(db, n)) return id;
    return byText(db, t);
  });
  // The label is rewritten only for a record that was found; after a miss the caller still has the
  // text as it was typed.
  if (found > 0) {
    label = store::Label(found);
    Succeeded(session);
    return found;
  }
  return 0;
}

using Sink = std::function<bool(int32_t)>;

// The extraction calls: the source's live records joined to the result kind.
int32_t ExtractCall(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                    store::Extraction kind, int32_t session) {
  hitCount = 0;
  // The result is cleared before the source is read, so the two must be different bitmaps.
  // Clearing ahead of the guard also means that a refused call shows no hits.
  zeroBits(result);
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    session::LongCall call(session);
    if (call.begun() != EngineOk) return call.begun();
    store::Database& db = DatabaseOf(session);
    const store::Counts counts = db.counts();
    int32_t sourceCount = 0;
    // The count belongs to the kind of record in the source bitmap, not the kind being produced:
    // CompoundsOfReferences takes counts.references.
    switch (kind) {
      case store::Extraction::CompoundsOfProperties:
      case store::Extraction::ReferencesOfProperties:
        sourceCount = counts.properties;
        break;
      case store::Extraction::CompoundsOfReferences:
      case store::Extraction::PropertiesOfReferences:
        sourceCount = counts.references;
        break;
      case store::Extraction::PropertiesOfCompounds:
      case store::Extraction::ReferencesOfCompounds:
        sourceCount = counts.compounds;
        break;
    }
    const std::vector<int32_t> sources = setRecords(source, sourceCount);
    // With 3 records and 3 of them set, all is true and Extract is told that the source is the
    // whole set. The test for a count above 0 keeps an empty table from passing as "all" because 0
    // equals 0.
    const bool all = sourceCount > 0 && static_cast<int32_t>(sources.size()) == sourceCount;
    int32_t hits = 0;
    int64_t rows = 0;
    call.setStatus("0");
    const Sink sink = [&](int32_t n) {
      // A row without a valid record number is passed over and the walk goes on; it does not count
      // towards the next tick.
      if (n <= 0) return true;
      // setBit tells whether the bit was set before, so a record reached from several sources
      // counts as one hit.
      if (!setBit(result, n)) ++hits;
      // Rows are counted rather than hits, so long runs of duplicates still reach tick, at rows
      // 256, 512 and so on. When tick returns false the sink passes that on to end the walk.
      if (++rows % 256 == 0) {
        call.setStatus(std::to_string(hits));
        if (!call.tick()) return false;
      }
      return true;
    };
    // An empty source skips the walk but still ends as a finished call with 0 hits.
    if (!sources.empty()) store::Extract(db, kind, sources, all, sink);
    call.setStatus(std::to_string(hits), 100);
    call.finish();
    // Counted from the bitmap itself, so the number agrees with what the caller receives. A walk
    // ended early by tick also arrives here and returns its partial hits with EngineOk.
    hitCount = countSetBits(result);
    Succeeded(session);
    return EngineOk;
  });
}

}  // namespace

int32_t GETSINGLECOMPOUND(int32_t compound, int32_t& registryNumber, std::string& label,
                          int16_t& structureKind, int32_t& structureNumber,
                          int32_t& firstProperty, std::string& names, std::string& formula,
                          int32_t& casNumber, int32_t& massThousandths, int32_t session) {
  // Clearing before the level check keeps values of a record read earlier from surviving a refused
  // call.
  registryNumber = structureNumber = firstProperty = casNumber = massThousandths = 0;
  structureKind = 0;
  label.clear();
  names.clear();
  formula.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    store::CompoundRow row;
    // Numbers of 0 or less are refused before the store is asked.
    if (compound <= 0 || !store::ReadCompound(DatabaseOf(session), compound, row))
      return NotFound(session, "compound", compound);
    label = store::Label(compound);
    // A deleted compound still gives its label and the deleted text in names, although the return
    // code is ErrNotFound; a caller can show these while treating the call as failed.
    if (row.deleted) {
      names = store::DeletedText;
      return NotFound(session, "live compound", compound);
    }
    registryNumber = row.registryNo;
    // The structure is addressed by the compound's own number. Without a structure, both the kind
    // and the number stay 0.
    if (row.hasStructure) {
      structureKind = 2;
      structureNumber = compound;
    }
    firstProperty = row.firstProperty;
    names = store::NamesText(row.names);
    formula = chem::FormulaMarkup(text::ToBoundary(row.formula));
    // Stored values of 0 or less come out as 0, so a caller has a single value to test for "none";
    // the mass below follows the same rule.
    casNumber = row.casNo > 0 ? row.casNo : 0;
    massThousandths = row.massMilli > 0 ? row.massMilli : 0;
    Succeeded(session);
    return EngineOk;
  });
}

int32_t GETSINGLEPROPERTY(int32_t property, int32_t& compound, int32_t& reference,
                          std::string& compoundLabel, std::string& referenceLabel,
                          std::string& text, int32_t& nextProperty, int32_t flags,
                          int16_t& binaryKind, int32_t& binaryValue, int32_t session) {
  compound = reference = nextProperty = binaryValue = 0;
  binaryKind = 0;
  compoundLabel.clear();
  referenceLabel.clear();
  text.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    store::Database& db = DatabaseOf(session);
    store::PropertyRow row;
    if (property <= 0 || !store::ReadProperty(db, property, row))
      return NotFound(session, "property", property);
    if (row.deleted) {
      text = store::DeletedText;
      return NotFound(session, "live property", property);
    }
    // The text is built before the switch creates a slot or handle, and is given to the caller
    // only at the end, once the binary part has been dealt with.
    const std::string shown = store::PropertyText(row, store::DefinitionsOf(db, row), flags);
    compound = row.compound;
    reference = row.reference;
    // A link number of 0 or less names no record, so its label stays empty.
    if (compound > 0) compoundLabel = store::Label(compound);
    if (reference > 0) referenceLabel = store::Label(reference);
    nextProperty = row.next;
    binaryKind = row.binaryKind;
    switch (row.binaryKind) {
      case 1:   // a structure drawing: a new slot of the session, full reads only
        // A read without ReadFull still reports kind 1 but leaves the value 0, so browsing uses up
        // no slots. A sketch that yields no drawing, or a NewSlot result of 0 or less, also gives
        // 0, and the call still succeeds. The drawing is moved into the session, which holds it
        // from then on.
        if (flags & store::ReadFull) {
          std::string reason;
          if (auto drawing = draw::DrawingFromSketch(row.binaryData, &reason)) {
            const int32_t slot = session::NewSlot(session, std::move(drawing));
            binaryValue = slot > 0 ? slot : 0;
          }
        }
        break;
      case 2:   // a picture: a new metafile handle, full reads only
        // An empty picture makes no handle; the caller sees kind 2 with value 0 and must not take
        // that for a handle.
        if ((flags & store::ReadFull) && !row.binaryData.empty()) {
          const int32_t handle = session::NewMetafileFor(session, row.binaryData);
          binaryValue = handle > 0 ? handle : 0;
        }
        break;
      // The number of these kinds lies in the row itself, so it is returned whatever the flags
      // say.
      case 3: case 4: case 5:
        binaryValue = row.binaryValue;
        break;
      default:
        binaryValue = row.binaryValue;
        break;
    }
    text = shown;
    Succeeded(session);
    return EngineOk;
  });
}

int32_t GETSINGLEREFERENCE(int32_t reference, std::string& label, std::string& text,
                           int32_t flags, int32_t session) {
  label.clear();
  text.clear();
  return Guarded(session, ErrFailed, [&]() -> int32_t {
    if (const int32_t rc = session::Require(session, session::LevelRead, false); rc != EngineOk)
      return rc;
    store::ReferenceRow row;
    if (reference <= 0 || !store::ReadReference(DatabaseOf(session), reference, row))
      return NotFound(session, "reference", reference);
    // Set before the deleted test, so a deleted reference still comes back with its label next to
    // the deleted text.
    label = store::Label(reference);
    if (row.deleted) {
      text = store::DeletedText;
      return NotFound(session, "live reference", reference);
    }
    // The session is needed for its casAbbreviation setting, which goes into the text: the same
    // reference may read differently in two sessions.
    const session::Session* s = session::FindSession(session);
    text = store::ReferenceText(row, flags, s->graphics.casAbbreviation);
    Succeeded(session);
    return EngineOk;
  });
}

int32_t LABELCOMPTOCURR(std::string& label, int32_t session) {
  return RecordOfLabel(label, session, store::LiveCompound, store::CompoundByRegistry,
                       [](store::Database& db, const std::string& t) -> int32_t {
                         int64_t n = 0;
                         // The CAS form is tried before the name, and a miss falls through:
                         // "50-00-0" without a matching compound is still looked up as a name.
                         if (CasText(t, n))
                           if (const int32_t id = store::CompoundByCas(db, n)) return id;
                         // Names are looked up in folded form, so the text is converted from the
                         // boundary encoding, trimmed again and folded, in that order.
                         return store::CompoundByName(
                             db, store::FoldUtf8(text::Trim(text::FromBoundary(t))));
                       });
}

int32_t LABELREFSTOCURR(std::string& label, int32_t session) {
  return RecordOfLabel(label, session, store::LiveReference, store::ReferenceByRegistry,
                       [](store::Database& db, const std::string& t) -> int32_t {
                         // Only a text with a colon is tried here. References have no look-up by
                         // name, so any other text is a miss.
                         if (t.find(':') != std::string::npos)
                           return store::ReferenceByCasAn(db, store::FoldUtf8(text::FromBoundary(t)));
                         return 0;
                       });
}

int32_t COUNTBITS(const HitBitmap& bits) { return countSetBits(bits); }

// The source holds property numbers and the result compound numbers. The other five calls follow
// the same pattern, with the result kind named before the source kind.
int32_t EXTRACTCOMPFROMPROP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                            int32_t session) {
  return ExtractCall(hitCount, result, source, store::Extraction::CompoundsOfProperties, session);
}

int32_t EXTRACTCOMPFROMREF(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session) {
  return ExtractCall(hitCount, result, source, store::Extraction::CompoundsOfReferences, session);
}

int32_t EXTRACTPROPFROMCOMP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                            int32_t session) {
  return ExtractCall(hitCount, result, source, store::Extraction::PropertiesOfCompounds, session);
}

int32_t EXTRACTPROPFROMREF(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session) {
  return ExtractCall(hitCount, result, source, store::Extraction::PropertiesOfReferences, session);
}

int32_t EXTRACTREFFROMCOMP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session) {
  return ExtractCall(hitCount, result, source, store::Extraction::ReferencesOfCompounds, session);
}

int32_t EXTRACTREFFROMPROP(int32_t& hitCount, HitBitmap& result, const HitBitmap& source,
                           int32_t session) {
  return ExtractCall(hitCount, result, source, store::Extraction::ReferencesOfProperties, session);
}
