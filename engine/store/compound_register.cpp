/*
 * Turns tagged text lines and an optional drawing into the rows of one compound. Text and
 * structure are worked out before the transaction opens; inside it come the refusals, then the
 * questions the user has to confirm, and last the writes. No row is written before the final
 * question is settled, so a refusal or a question leaves the record as it was. Replacing just the
 * structure takes the same path without text and without questions. Both write through one small
 * row writer that relies on the caller's transaction and leaves the commit to it.
 */
#include "engine/store/compound_register.h"

#include <cmath>
#include <cstdlib>
#include <optional>
#include <set>

#include "engine/draw/drawing.h"
#include "engine/chem/formula_text.h"
#include "engine/chem/mol_chem.h"
#include "engine/chem/cas_number.h"
#include "engine/store/database.h"
#include "engine/store/fold.h"
#include "engine/store/import_store.h"
#include "engine/store/imported_structure.h"
#include "engine/store/record_edit.h"
#include "engine/store/record_stamp.h"
#include "engine/store/records.h"
#include "engine/store/register_internal.h"
#include "engine/store/sqlite.h"
#include "engine/text/blanks.h"
#include "engine/text/utf8.h"

namespace zt1::store {
namespace {

// Digits only (an optional "#" before them), 1 to 2147483647.
bool RecordNumber(const std::string& text, int64_t& value) {
  std::string s = text;
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  // Ten digits are enough for 2147483647 and far too few to overflow the 64-bit sum, so the range
  // can wait until the end. "#0012" gives 12.
  if (s.empty() || s.size() > 10) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= INT32_MAX;
}

// A mass in g/mol with a point as decimal separator, in thousandths
// rounded half to even; false for anything else or a value not above 0.
bool MassValue(const std::string& s, int32_t& milli) {
  // The character check comes before strtod, which would also take signs, exponents, hexadecimal
  // and "inf". So "1e3" and "-5" are refused, while ".5" and "5." pass.
  if (s.empty() || s.size() > 20) return false;
  bool point = false, digit = false;
  for (char c : s) {
    if (c == '.' && !point) point = true;
    else if (c >= '0' && c <= '9') digit = true;
    else return false;
  }
  if (!digit) return false;
  const double v = std::strtod(s.c_str(), nullptr) * 1000.0;
  // The limit applies to thousandths, so the largest mass is about 2147483 g/mol.
  if (!(v > 0) || v > INT32_MAX) return false;
  milli = static_cast<int32_t>(std::nearbyint(v));
  // A tiny mass can still round to nothing: 0.0004 becomes 0.4 thousandths, then 0, and is
  // refused.
  return milli > 0;
}

// What the store keeps of a structure, or the reason it cannot be kept.
struct StructureRows {
  // Filled from the structure alone; RegisterCompound adds the names and numbers of the text
  // afterwards.
  ImportCompound facts;
  std::string extras;
  // Remarks for the user about a structure that is stored all the same; empty when there are none.
  std::string note;
};

// Returns nothing and sets the reason when no molblock can be made or the molblock cannot be read.
// A structure that merely fails its valence checks is kept, with a note.
std::optional<StructureRows> StructureOf(const draw::Drawing& drawing, std::string& reason) {
  // The marks are cleared on a copy, because the caller's drawing must stay unchanged. Both the
  // molblock and the extras come from this copy.
  draw::Drawing copy(drawing);
  for (int i = 0; i < copy.atomCount(); ++i) copy.setMarked(i, false);
  std::string why;
  const std::string molblock = copy.molBlock(false, &why);
  if (molblock.empty()) {
    reason = "The structure cannot be stored: " + why;
    return std::nullopt;
  }
  chem::StructureFacts f = chem::AnalyseMolBlock(molblock, &draw::DepictionMolBlock);
  if (!f.readable) {
    reason = "The structure cannot be stored: " + f.problem;
    return std::nullopt;
  }
  StructureRows r;
  if (!f.sanitized) r.note = "The structure was stored without its valence checks: " + f.problem;
  // The longer opening is used when this is the first remark; after a valence remark, "; " joins
  // the two.
  if (!f.note.empty())
    r.note += (r.note.empty() ? "The structure was stored with what its drawing does not show: " : "; ") + f.note;
  TakeStructure(r.facts, molblock, f, datafile::Elements());
  r.extras = draw::SketchExtrasFromDrawing(copy);
  return r;
}

// Gives 0 for no row, which works because compound numbers start at 1. The reset lets a caller
// bind and run the same statement again, as the loop over names does.
int32_t FirstId(Statement& s) {
  const int32_t id = s.step() ? static_cast<int32_t>(s.integer(0)) : 0;
  s.reset();
  return id;
}

// The writes of one compound, inside the caller's transaction.
class CompoundRows {
 public:
  // The time is taken once, so all rows this object writes carry the same stamp, and a new
  // compound has equal creation and update times.
  CompoundRows(Connection& c, int32_t userKey) : c_(c), userKey_(userKey), stamp_(NowStamp()) {}

  int32_t insert(const ImportCompound& k, int32_t mixtureOf) {
    // The maximum runs over deleted rows as well, so the number of a compound still kept as
    // deleted is not given out again. An empty table gives 1.
    const auto id = static_cast<int32_t>(c_.queryInt("SELECT COALESCE(max(id), 0) + 1 FROM compound"));
    Statement s(c_,
                "INSERT INTO compound(id, deleted, registry_no, cas_no, formula, mass_milli, "
                "mixture_of, created_at, created_by, updated_at, updated_by) "
                "VALUES (?1, 0, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?7, ?8)");
    s.bindInt(1, id);
    optional(s, 2, k.registryNo);
    optional(s, 3, k.casNo);
    text(s, 4, k.formula);
    optional(s, 5, k.massMilli);
    optional(s, 6, mixtureOf);
    s.bindText(7, stamp_);
    optional(s, 8, userKey_);
    s.run();
    return id;
  }

  // Replaces the registry number, CAS number, formula and mass as a whole: a value missing from k
  // becomes NULL. The creation data and mixture_of are not touched.
  void update(int32_t id, const ImportCompound& k) {
    Statement s(c_,
                "UPDATE compound SET registry_no = ?2, cas_no = ?3, formula = ?4, "
                "mass_milli = ?5, updated_at = ?6, updated_by = ?7 WHERE id = ?1");
    s.bindInt(1, id);
    optional(s, 2, k.registryNo);
    optional(s, 3, k.casNo);
    text(s, 4, k.formula);
    optional(s, 5, k.massMilli);
    s.bindText(6, stamp_);
    optional(s, 7, userKey_);
    s.run();
    // names() inserts without deleting, so the old names have to go here before it runs.
    Statement n(c_, "DELETE FROM compound_name WHERE compound_id = ?1");
    n.bindInt(1, id).run();
  }

  // For a change of structure alone: names, registry number and CAS number stay as they are.
  void formulaOnly(int32_t id, const ImportCompound& k) {
    Statement s(c_,
                "UPDATE compound SET formula = ?2, mass_milli = ?3, updated_at = ?4, "
                "updated_by = ?5 WHERE id = ?1");
    s.bindInt(1, id);
    text(s, 2, k.formula);
    optional(s, 3, k.massMilli);
    s.bindText(4, stamp_);
    optional(s, 5, userKey_);
    s.run();
  }

  // The folded form is stored beside the name because the search for a compound of the same name
  // compares folded text.
  void names(int32_t id, const std::vector<std::string>& names) {
    Statement s(c_,
                "INSERT INTO compound_name(compound_id, position, name, name_fold) "
                "VALUES (?1, ?2, ?3, ?4)");
    int32_t position = 0;
    for (const std::string& n : names) {
      s.bindInt(1, id).bindInt(2, position++).bindText(3, n).bindText(4, FoldUtf8(n));
      s.run();
      s.reset();
    }
  }

  void elements(int32_t id, const ImportCompound& k) {
    // Deleting first makes this fit new and existing compounds alike, and an empty element list
    // clears the old counts.
    Statement d(c_, "DELETE FROM compound_element WHERE compound_id = ?1");
    d.bindInt(1, id).run();
    Statement s(c_, "INSERT INTO compound_element(compound_id, z, count) VALUES (?1, ?2, ?3)");
    for (const auto& [z, count] : k.elements) {
      s.bindInt(1, id).bindInt(2, z).bindInt(3, count);
      s.run();
      s.reset();
    }
  }

  // Leaves the compound with one structure row or none: no structure deletes the row, and a
  // structure replaces whatever was there.
  void structure(int32_t id, const ImportCompound& k, const std::string& extras) {
    if (!k.structure) {
      Statement d(c_, "DELETE FROM structure WHERE compound_id = ?1");
      d.bindInt(1, id).run();
      return;
    }
    const ImportStructure& st = *k.structure;
    Statement s(c_,
                "INSERT OR REPLACE INTO structure(compound_id, molblock, pickle, fingerprint, "
                "extras, canonical_smiles, heavy_atoms, bonds, depiction) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    s.bindInt(1, id).bindText(2, st.molblock);
    if (st.pickle.empty()) s.bindNull(3); else s.bindBlob(3, st.pickle);
    if (st.fingerprint.empty()) s.bindNull(4); else s.bindBlob(4, st.fingerprint);
    text(s, 5, extras);
    text(s, 6, st.canonicalSmiles);
    s.bindInt(7, st.heavyAtoms).bindInt(8, st.bonds);
    text(s, 9, st.depiction);
    s.run();
  }

 private:
  // Zero stands for "not given" in the numbers written here, so it is stored as NULL. The mass,
  // the user key and the mixture number depend on this.
  static void optional(Statement& s, int i, int64_t v) {
    if (v > 0) s.bindInt(i, v); else s.bindNull(i);
  }
  static void text(Statement& s, int i, const std::string& v) {
    if (v.empty()) s.bindNull(i); else s.bindText(i, v);
  }
  Connection& c_;
  int32_t userKey_;
  std::string stamp_;
};

struct LiveRecord {
  bool live = false;
  int64_t creator = 0;
};

// A missing row and a deleted one look the same to the caller. A creator of 0 means that none is
// recorded.
LiveRecord Live(Connection& c, int32_t id) {
  Statement s(c, "SELECT deleted, created_by FROM compound WHERE id = ?1");
  s.bindInt(1, id);
  LiveRecord r;
  if (s.step() && s.integer(0) == 0) {
    r.live = true;
    r.creator = s.isNull(1) ? 0 : s.integer(1);
  }
  return r;
}

}  // namespace

// Stops at the first bad line with its number in the reason; out may then be partly filled, so use
// it after a true result. Formula and mass are taken as plain text and checked later, because a
// structure makes them irrelevant.
bool ParseCompoundText(const std::string& utf8, CompoundText& out, std::string& reason) {
  out = CompoundText{};
  if (text::Utf8Characters(utf8) > MaxRecordText) {
    reason = "The text is longer than " + std::to_string(MaxRecordText) + " characters";
    return false;
  }
  std::set<std::string> folds;
  const std::vector<std::string> lines = RecordLines(utf8);
  bool registrySeen = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Counted from 1 and over blank lines too, so it matches what the user sees. It also lets a
    // line number of 0 mean that the tag did not occur.
    const int n = static_cast<int>(i) + 1;
    const std::string line = text::Trim(lines[i]);
    if (line.empty()) continue;
    std::string tag, value;
    if (!ReadTagLine(line, n, tag, value, reason)) return false;
    const bool known = tag == "NO" || tag == "CN" || tag == "RN" || tag == "MF" || tag == "MW" ||
                       tag == "PR";
    if (!known) {
      reason = LinePrefix(n) + "unknown tag '" + line.substr(0, 2) + "'";
      return false;
    }
    // A known tag without a value is passed over and does not count as data, whereas an unknown
    // tag has already been refused.
    if (value.empty()) continue;
    out.empty = false;
    if (tag == "NO") {
      int64_t v = 0;
      if (registrySeen) {
        reason = LinePrefix(n) + "only one registry number";
        return false;
      }
      // RecordNumber takes a leading "#", which is right for a compound number after PR but not
      // for a registry number.
      if (value[0] == '#' || !RecordNumber(value, v)) {
        reason = LinePrefix(n) + "the registry number must be a positive number";
        return false;
      }
      registrySeen = true;
      out.registryNo = v;
    } else if (tag == "CN") {
      if (value == DeletedText) continue;
      if (text::Utf8Characters(value) > MaxCompoundName) {
        reason = LinePrefix(n) + "name longer than " + std::to_string(MaxCompoundName) + " characters";
        return false;
      }
      // Names equal after folding count as one; the first spelling is kept, and the order of the
      // lines is kept with it.
      if (folds.insert(FoldUtf8(value)).second) out.names.push_back(value);
    } else if (tag == "RN") {
      if (!out.casText.empty()) {
        reason = LinePrefix(n) + "only one CAS number";
        return false;
      }
      int64_t v = 0;
      int expected = 0;
      switch (chem::ParseCas(value, v, expected)) {
        case chem::CasCheck::Ok: break;
        // Not a refusal: the expected digit is remembered, and RegisterCompound asks the user
        // about it.
        case chem::CasCheck::WrongCheckDigit: out.casExpectedDigit = expected; break;
        case chem::CasCheck::Malformed:
          reason = LinePrefix(n) + "'" + value + "' is not a CAS registry number (n-nn-n)";
          return false;
      }
      if (v <= 0 || v > INT32_MAX) {
        reason = LinePrefix(n) + "'" + value + "' is not a CAS registry number (n-nn-n)";
        return false;
      }
      out.casNo = v;
      out.casText = value;
    } else if (tag == "MF") {
      // A second MF line replaces the first, unlike NO and RN, where a second value is an error.
      out.formula = value;
      out.formulaLine = n;
    } else if (tag == "MW") {
      out.mass = value;
      out.massLine = n;
    } else if (tag == "PR") {
      int64_t v = 0;
      if (!RecordNumber(value, v)) {
        reason = LinePrefix(n) + "PR needs the number of a compound";
        return false;
      }
      // The cast loses nothing, since RecordNumber stops at the 32-bit limit.
      out.mixtureOf = static_cast<int32_t>(v);
      out.mixtureLine = n;
    }
  }
  return true;
}

// Compound 0 in the request makes a new record and a positive number updates that one. The result
// is a refusal, a question or the saved number, with any remarks in the answer.
RegisterOutcome RegisterCompound(Database& db, int32_t userKey, const CompoundRequest& request) {
  Connection& c = db.connection();
  const int32_t target = request.compound;
  CompoundText t;
  std::string reason;
  if (!ParseCompoundText(request.text, t, reason)) return Refused(reason);
  const bool hasStructure = request.structure && !request.structure->empty();
  // A compound that is only a structure saves as such, new or updated; an
  // empty text without a structure would be a record of nothing.
  if (t.empty && !hasStructure) return Refused("No data");
  if (target < 0) return Refused(Gone("Compound", target));

  std::vector<std::string> notes;
  ImportCompound k;
  std::string extras;
  if (hasStructure) {
    // Done before the transaction opens, so that it does not last through the chemical analysis.
    std::optional<StructureRows> rows = StructureOf(*request.structure, reason);
    if (!rows) return Refused(reason);
    k = std::move(rows->facts);
    extras = std::move(rows->extras);
    if (!rows->note.empty()) notes.push_back(rows->note);
    // The structure outranks MF, and MF outranks MW. A line that loses is reported as ignored, not
    // refused; its text is not even checked.
    if (t.formulaLine)
      notes.push_back(LinePrefix(t.formulaLine) + "MF ignored: the structure gives the formula");
    if (t.massLine)
      notes.push_back(LinePrefix(t.massLine) + "MW ignored: the structure gives the mass");
  } else if (t.formulaLine) {
    const datafile::ElementTable* elements = datafile::Elements();
    std::vector<chem::ElementCount> counts;
    int32_t charge = 0;
    if (!elements) return Refused("The element data are not available");
    if (!chem::ParseFormula(t.formula, *elements, counts, charge, reason))
      return Refused(LinePrefix(t.formulaLine) + reason);
    // What is stored is the formula rewritten in Hill order from the parsed counts, not the text
    // as typed.
    k.formula = chem::HillFormula(counts, charge, *elements);
    for (const chem::ElementCount& e : counts) k.elements.emplace_back(e.z, e.count);
    k.massMilli = chem::MassMilliOf(counts, *elements);
    if (t.massLine)
      notes.push_back(LinePrefix(t.massLine) + "MW ignored: the formula gives the mass");
  } else if (t.massLine) {
    // A mass on its own is stored without formula or element counts.
    if (!MassValue(t.mass, k.massMilli))
      return Refused(LinePrefix(t.massLine) + "'" + t.mass + "' is not a mass (a point as decimal separator)");
  }
  // Has to follow the structure branch, where the move into k replaces every field.
  k.names = t.names;
  k.registryNo = t.registryNo;
  k.casNo = t.casNo;

  // The checks share the transaction with the writes, so a registry number found free here is
  // still free when the row is saved.
  Transaction tx(c);
  if (target == 0)
    if (auto full = NoNumberLeft(c, "compound")) return *full;
  if (target > 0) {
    const LiveRecord live = Live(c, target);
    if (!live.live) return Refused(Gone("Compound", target));
    if (auto refusal = ProtectedFrom(db, userKey, live.creator)) return Refused(*refusal);
    // update() does not write mixture_of, so the line is refused rather than silently dropped.
    if (t.mixtureLine) return Refused(LinePrefix(t.mixtureLine) + "PR is only for a new compound");
  }
  if (t.mixtureLine && !Live(c, t.mixtureOf).live)
    return Refused(LinePrefix(t.mixtureLine) + "PR names no compound (#" + std::to_string(t.mixtureOf) + ")");
  if (t.registryNo) {
    const int32_t other = CompoundByRegistry(db, t.registryNo);
    // An update may repeat its own registry number. For a new compound the target is 0, so any
    // holder is another one.
    if (other != 0 && other != target)
      return Refused("Registry number " + std::to_string(t.registryNo) + " is used by compound #" +
                     std::to_string(other));
    if (other == 0) {
      // A tombstone keeps no registry number, but a number is unique over
      // every row; a deleted compound never holds one.
      Statement any(c, "SELECT id FROM compound WHERE registry_no = ?1 AND id <> ?2");
      any.bindInt(1, t.registryNo).bindInt(2, target);
      if (const int32_t held = FirstId(any))
        return Refused("Registry number " + std::to_string(t.registryNo) +
                       " is used by compound #" + std::to_string(held));
    }
  }

  // Questions, each asked until it is confirmed.
  if (auto asked = ChangedSinceLoad(db, StampKind::Compound, "Compound", target,
                                    request.expectedStamp, request.flags))
    return *asked;
  // Each question returns at once, so the user meets one per call and repeats the request with
  // that bit set. A new compound sharing both name and CAS number with #5 is asked about the name
  // first, then about the CAS number, and is saved on the third call.
  auto ask = [&](int32_t bit, std::string text) { return Asked(request.flags, bit, std::move(text)); };
  if (t.casExpectedDigit >= 0 && Unconfirmed(request.flags, WarnCasCheckDigit))
    return ask(WarnCasCheckDigit, "Wrong check digit in CAS number " + t.casText + " (" +
                                      std::to_string(t.casExpectedDigit) + " expected)");
  // A formula or mass alone does not identify a compound, so a new record with just "MF C6H6" is
  // asked about. Updates are not.
  if (target == 0 && !hasStructure && t.names.empty() && t.casNo == 0 &&
      Unconfirmed(request.flags, WarnEmptyCompound))
    return ask(WarnEmptyCompound, "New compound without structure, name and CAS number");
  // Structures without canonical SMILES are stored with NULL there and have nothing to compare, so
  // the search is skipped.
  if (k.structure && !k.structure->canonicalSmiles.empty() &&
      Unconfirmed(request.flags, WarnSameStructure)) {
    Statement s(c,
                "SELECT s.compound_id FROM structure s JOIN compound c ON c.id = s.compound_id "
                "WHERE s.canonical_smiles = ?1 AND c.deleted = 0 AND s.compound_id <> ?2 "
                "ORDER BY 1 LIMIT 1");
    s.bindText(1, k.structure->canonicalSmiles).bindInt(2, target);
    if (const int32_t other = FirstId(s))
      return ask(WarnSameStructure, "Same structure as compound #" + std::to_string(other));
  }
  if (!t.names.empty() && Unconfirmed(request.flags, WarnSameName)) {
    Statement s(c,
                "SELECT n.compound_id FROM compound_name n JOIN compound c ON c.id = n.compound_id "
                "WHERE n.name_fold = ?1 AND c.deleted = 0 AND n.compound_id <> ?2 "
                "ORDER BY 1 LIMIT 1");
    // Names are tried in the order of the text, and the first one found elsewhere is the one asked
    // about.
    for (const std::string& name : t.names) {
      s.bindText(1, FoldUtf8(name)).bindInt(2, target);
      if (const int32_t other = FirstId(s))
        return ask(WarnSameName, "Same name as compound #" + std::to_string(other) + ": " + name);
    }
  }
  if (t.casNo && Unconfirmed(request.flags, WarnSameCas)) {
    Statement s(c,
                "SELECT id FROM compound WHERE cas_no = ?1 AND deleted = 0 AND id <> ?2 "
                "ORDER BY id LIMIT 1");
    s.bindInt(1, t.casNo).bindInt(2, target);
    if (const int32_t other = FirstId(s))
      return ask(WarnSameCas, "Same CAS number as compound #" + std::to_string(other) + ": " +
                                  t.casText);
  }

  CompoundRows rows(c, userKey);
  int32_t id = target;
  // The main row comes first: insert() yields the number the other rows need, and update() clears
  // the old names before new ones go in.
  if (target > 0) rows.update(target, k);
  else id = rows.insert(k, t.mixtureOf);
  rows.names(id, k.names);
  rows.elements(id, k);
  // Without a drawing this deletes the stored structure, so an update has to send the structure
  // again to keep it.
  rows.structure(id, k, extras);
  tx.commit();

  RegisterOutcome o;
  o.flags = request.flags;
  o.result = RegisterSaved;
  o.id = id;
  for (const std::string& n : notes) o.answer += (o.answer.empty() ? "" : "\r\n") + n;
  return o;
}

// An empty drawing removes the structure. Names, registry number and CAS number are left alone,
// and nothing is asked, not even about another compound with the same structure.
RegisterOutcome ReplaceCompoundStructure(Database& db, int32_t userKey, int32_t compound,
                                         const draw::Drawing& structure) {
  Connection& c = db.connection();
  std::string reason;
  ImportCompound k;
  std::string extras;
  RegisterOutcome o;
  if (!structure.empty()) {
    std::optional<StructureRows> rows = StructureOf(structure, reason);
    if (!rows) return Refused(reason);
    k = std::move(rows->facts);
    extras = std::move(rows->extras);
    o.answer = rows->note;
  }
  Transaction tx(c);
  // Numbers below 1 skip the query and are refused like a deleted compound.
  const LiveRecord live = compound > 0 ? Live(c, compound) : LiveRecord{};
  if (!live.live) return Refused(Gone("Compound", compound));
  if (auto refusal = ProtectedFrom(db, userKey, live.creator)) return Refused(*refusal);
  CompoundRows rows(c, userKey);
  if (k.structure) {
    rows.formulaOnly(compound, k);
    rows.elements(compound, k);
  } else {
    // A default record writes NULL for formula and mass and leaves no element counts, so nothing
    // derived from the removed structure remains.
    rows.formulaOnly(compound, ImportCompound{});
    rows.elements(compound, ImportCompound{});
  }
  rows.structure(compound, k, extras);
  tx.commit();
  o.result = RegisterSaved;
  o.id = compound;
  return o;
}

}  // namespace zt1::store
