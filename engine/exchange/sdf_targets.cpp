// The targets a data field of an SD file can go to, and the one proposed
// for it by its name.
#include "engine/exchange/sdf_import.h"

#include "engine/exchange/sdf_import_internal.h"
#include "engine/store/fold.h"
#include "engine/store/sd_field_groups.h"
#include "engine/text/latin1.h"

namespace zt1::exchange {
using store::Definition;

namespace sd_import {

bool Selectable(const Definition& d) {
  return d.field() && !d.hidden() && d.dataType != store::TypeContainer &&
         !store::BinaryOnlyType(d.dataType);
}

bool SingleValued(int16_t target) {
  return target == TargetName || target == TargetCas || target == TargetRegistry ||
         target == TargetFormula || target == TargetReference;
}

}  // namespace sd_import

namespace {

using sd_import::Selectable;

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

}  // namespace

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

}  // namespace zt1::exchange
