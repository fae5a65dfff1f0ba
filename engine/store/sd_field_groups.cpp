/*
 * Finds or makes the definitions under which imported SD data fields are kept: a top-level
 * container and text/value fields below it. SdFieldGroup gives the container, which the caller
 * hands to SdFieldDefinition to look a field up and to AddSdFieldDefinition to make one. The
 * lookup has to come first, since adding does not compare source names and would make a second
 * field with a numbered name. Names are compared folded to upper case, and nothing is kept between
 * calls.
 */
#include "engine/store/sd_field_groups.h"

#include <algorithm>
#include <set>
#include <vector>

#include "engine/store/fold.h"
#include "engine/store/schema.h"
#include "engine/text/latin1.h"

namespace zt1::store {
namespace {

constexpr const char* SdGroupName = "SD";
constexpr const char* SdGroupDescription = "Data fields of imported SD files";
constexpr size_t MaxShortName = DefinitionNameBytes - 3;   // "SD." + short name

// A definition name piece: letters, digits, "_" and "-"; anything else
// becomes "_".
std::string NamePiece(const std::string& latin1) {
  std::string out;
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '-';
    out += keep ? ch : '_';
  }
  return out;
}

// Shortens a name piece to `room` characters word by word ("_" separates
// words): the longest word loses a letter at a time, so that the words that
// tell fields apart ("..._CID", "..._O") stay.
std::string Shortened(const std::string& piece, size_t room) {
  // Starts with one empty word so that back() is valid from the first character on; a leading or
  // doubled "_" gives empty words and so survives the joining.
  std::vector<std::string> words{""};
  for (char c : piece) {
    if (c == '_')
      words.emplace_back();
    else
      words.back() += c;
  }
  auto length = [&] {
    size_t n = words.size() - 1;
    for (const std::string& w : words) n += w.size();
    return n;
  };
  // With room 12, "MOLECULAR_WEIGHT_CID" becomes "MOL_WEIG_CID": of equally long words the first
  // loses its letter.
  while (length() > room) {
    auto longest = std::max_element(words.begin(), words.end(),
                                     [](const std::string& a, const std::string& b) {
                                       return a.size() < b.size();
                                     });
    // Words of one letter are not shortened further; the substr below then cuts the end.
    if (longest->size() <= 1) break;
    longest->pop_back();
  }
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) out += (i ? "_" : "") + words[i];
  return out.substr(0, room);
}

}  // namespace

std::optional<Definition> SdFieldGroup(Connection& c, bool lookOnly) {
  const std::vector<Definition> table = ReadDefinitions(c);
  std::set<std::string> taken;
  for (const Definition& d : table) {
    if (!d.field()) continue;
    const std::string upper = FoldUpperLatin1(d.name);
    if (d.parentId == 0 && d.dataType == TypeContainer && d.description == SdGroupDescription)
      return d;
    taken.insert(upper);
  }
  // A second pass, so that a match by description anywhere in the table goes before one by name.
  for (const Definition& d : table)
    if (d.field() && d.parentId == 0 && d.dataType == TypeContainer &&
        FoldUpperLatin1(d.name) == SdGroupName)
      return d;
  if (lookOnly) return std::nullopt;
  std::string name = SdGroupName;
  for (int k = 1; taken.count(FoldUpperLatin1(name)) && k < 10; ++k)
    name = std::string(SdGroupName) + std::to_string(k);
  // The loop can also end with "SD9" still untested, hence this check.
  if (taken.count(FoldUpperLatin1(name))) return std::nullopt;
  Definition d;
  d.dataType = TypeContainer;
  d.name = name;
  d.description = SdGroupDescription;
  return AddDefinition(c, d);
}

bool IsSdFieldGroup(const Definition& d) {
  return d.field() && d.parentId == 0 && d.dataType == TypeContainer &&
         (d.description == SdGroupDescription || FoldUpperLatin1(d.name) == SdGroupName);
}

std::optional<Definition> SdFieldDefinition(Connection& c, const Definition& group,
                                            const std::string& fieldName) {
  const std::vector<Definition> table = ReadDefinitions(c);
  // Searches the whole table, not just the group, and compares the name without folding.
  for (const Definition& d : table)
    if (d.field() && d.sourceName == fieldName && d.dataType != TypeContainer && !BinaryOnlyType(d.dataType))
      return d;
  // Fields made before the source name was kept have the name's start as
  // their description.
  const std::string description = text::ToBoundary(fieldName).substr(0, DefinitionDescriptionBytes);
  for (const Definition& d : table)
    if (d.field() && d.sourceName.empty() && d.parentId == group.id && d.description == description) return d;
  return std::nullopt;
}

std::optional<Definition> AddSdFieldDefinition(Connection& c, const Definition& group,
                                               const std::string& utf8FieldName) {
  const std::string fieldName = text::ToBoundary(utf8FieldName);
  std::set<std::string> taken;
  for (const Definition& d : ReadDefinitions(c))
    if (d.field()) taken.insert(FoldUpperLatin1(d.name));
  const std::string prefix = group.name + ".";
  // The inner min keeps the unsigned subtraction from wrapping when the prefix is longer than a
  // whole definition name may be.
  const size_t room = std::min(MaxShortName, DefinitionNameBytes - std::min(prefix.size(), DefinitionNameBytes));
  // The longest tail, "~999", takes 4 characters, so room - tail.size() below cannot wrap.
  if (room < 4) return std::nullopt;
  std::string piece = NamePiece(fieldName);
  if (piece.empty()) piece = "FIELD";
  std::string name = prefix + Shortened(piece, room);
  // Each try shortens the whole piece anew to make place for the tail, so the name stays within
  // the limit.
  for (int k = 2; taken.count(FoldUpperLatin1(name)); ++k) {
    if (k > 999) return std::nullopt;
    const std::string tail = "~" + std::to_string(k);
    name = prefix + Shortened(piece, room - tail.size()) + tail;
  }
  Definition d;
  d.dataType = TypeTextValue;
  d.parentId = group.id;
  d.name = name;
  d.description = fieldName.substr(0, DefinitionDescriptionBytes);
  // Kept uncut, unlike the name and the description, because SdFieldDefinition looks for it first.
  d.sourceName = utf8FieldName;
  return AddDefinition(c, d);
}

}  // namespace zt1::store
