// The texts of the record reads: names, property forms and reference forms.
#include <array>
#include <cctype>
#include <cstdio>

#include "engine/engine_types.h"
#include "engine/store/fold.h"
#include "engine/store/records.h"
#include "engine/text/latin1.h"

namespace zt1::store {
namespace {

using text::ToBoundary;

// Stands in for the value of a binary entry in the full and short forms; the edit form uses
// Markup::BinaryEntry instead.
const char* BinaryCaption(int16_t dataType) {
  switch (dataType) {
    case TypeStructure: return "(Structure)";
    case TypePicture: return "(Metafile)";
    case TypeGraph: return "(Graphic)";
    case TypeCompoundLink: return "(Compound)";
    case TypeReferenceLink: return "(Reference)";
    default: return "(Binary)";
  }
}

// The definition points into the map passed to PropertyText and is null for an unknown id. Since
// binary is set only with a definition present, code that has tested binary may read
// definition->dataType without a null test.
struct ShownEntry {
  const Definition* definition = nullptr;
  int16_t definitionId = 0;
  std::string value;      // boundary text
  bool binary = false;
};

std::string NameOf(const ShownEntry& e) {
  return e.definition ? e.definition->name : "(field " + std::to_string(e.definitionId) + ")";
}

// An empty stamp shows as "-", and the client is named only when its number is above 0.
std::string UpdateLine(const char* label, const std::string& stamp, int32_t client) {
  std::string value = stamp.empty() ? std::string("-") : ShownStamp(stamp);
  if (client > 0) value += ", client " + std::to_string(client);
  return std::string(label) + Markup::Tab + value;
}

// A record that was never updated repeats its registration on the second line, so both lines are
// there in either case.
std::string UpdateLines(const UpdateInfo& u) {
  const bool updated = !u.updatedAt.empty();
  return UpdateLine("Registered:", u.createdAt, u.createdClient) + Markup::NewLine +
         UpdateLine("Updated:", updated ? u.updatedAt : u.createdAt,
                    updated ? u.updatedClient : u.createdClient);
}

// Comment and color entries do not count as the group's own, so they are not picked to lead the
// edit form.
bool OwnEntry(const ShownEntry& e) {
  return e.definitionId != CommentDefinitionId && e.definitionId != ColorDefinitionId;
}

// The journal-word table of the CAS abbreviation option: lower-case words
// and their abbreviations; an empty abbreviation drops the word.
struct WordAbbreviation {
  const char* word;
  const char* abbreviation;
};

// AbbreviatedSource compares these words with the folded word for equality, so a new entry must be
// in lower case and without a final period. A word mapped to itself still has an effect, as it
// settles the case: "ACTA" is shown as "Acta".
constexpr WordAbbreviation JournalWords[] = {
    {"academy", "Acad."},         {"acta", "Acta"},
    {"advanced", "Adv."},         {"advances", "Adv."},
    {"american", "Am."},          {"analytical", "Anal."},
    {"and", "and"},               {"angewandte", "Angew."},
    {"annalen", "Ann."},          {"annals", "Ann."},
    {"annual", "Annu."},          {"applied", "Appl."},
    {"archives", "Arch."},        {"australian", "Aust."},
    {"biochemical", "Biochem."},  {"biochemistry", "Biochem."},
    {"biological", "Biol."},      {"biology", "Biol."},
    {"british", "Br."},           {"bulletin", "Bull."},
    {"canadian", "Can."},         {"chemical", "Chem."},
    {"chemie", "Chem."},          {"chemistry", "Chem."},
    {"chimica", "Chim."},         {"chimie", "Chim."},
    {"collection", "Collect."},   {"communications", "Commun."},
    {"computational", "Comput."}, {"crystallography", "Crystallogr."},
    {"czechoslovak", "Czech."},   {"edition", "Ed."},
    {"engineering", "Eng."},      {"environmental", "Environ."},
    {"european", "Eur."},         {"for", ""},
    {"helvetica", "Helv."},       {"industrial", "Ind."},
    {"inorganic", "Inorg."},      {"international", "Int."},
    {"japan", "Jpn."},            {"journal", "J."},
    {"letters", "Lett."},         {"magnetic", "Magn."},
    {"materials", "Mater."},      {"medicinal", "Med."},
    {"medicine", "Med."},         {"molecular", "Mol."},
    {"national", "Natl."},        {"natural", "Nat."},
    {"of", ""},                   {"organic", "Org."},
    {"organometallics", "Organometallics"}, {"pharmaceutical", "Pharm."},
    {"pharmacology", "Pharmacol."}, {"physical", "Phys."},
    {"physics", "Phys."},         {"polymer", "Polym."},
    {"proceedings", "Proc."},     {"quarterly", "Q."},
    {"research", "Res."},         {"resonance", "Reson."},
    {"reviews", "Rev."},          {"royal", "R."},
    {"science", "Sci."},          {"sciences", "Sci."},
    {"society", "Soc."},          {"spectroscopy", "Spectrosc."},
    {"structure", "Struct."},     {"synthesis", "Synth."},
    {"synthetic", "Synth."},      {"the", ""},
    {"theoretical", "Theor."},    {"transactions", "Trans."},
};

// Empty items are left out together with their separator: "A", "" and "B" joined by "; " give "A;
// B". The items are converted to boundary text here, so callers pass them as stored.
std::string Join(const std::vector<std::string>& items, const char* separator) {
  std::string out;
  for (const std::string& i : items) {
    if (i.empty()) continue;
    if (!out.empty()) out += separator;
    out += ToBoundary(i);
  }
  return out;
}

}  // namespace

// Unlike Join, an empty name keeps its separator, so the nth piece of the text is the nth name.
std::string NamesText(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += Markup::Separator;
    out += ToBoundary(names[i]);
  }
  return out;
}

// The flags select one of three forms: ReadFull with ReadEdit gives the edit form, ReadFull alone
// the full form, anything else the short form. ReadNamePrefix affects the last two, ReadShowUpdate
// the full form only.
std::string PropertyText(const PropertyRow& row, const std::map<int16_t, Definition>& definitions,
                         int32_t flags) {
  if (row.deleted) return DeletedText;
  // The pointers returned stay valid as long as the caller's map does, which outlives this call.
  auto find = [&](int16_t id) -> const Definition* {
    auto it = definitions.find(id);
    return it == definitions.end() ? nullptr : &it->second;
  };
  std::vector<ShownEntry> entries;
  for (const EntryRow& e : row.entries) {
    ShownEntry s;
    s.definitionId = e.definitionId;
    s.definition = find(e.definitionId);
    s.binary = s.definition && BinaryOnlyType(s.definition->dataType);
    s.value = ToBoundary(e.value);
    entries.push_back(std::move(s));
  }
  const Definition* group = find(row.group);
  // A group without a definition is still shown, by its number, such as "(group 7)".
  const std::string groupName = group ? group->name : "(group " + std::to_string(row.group) + ")";

  // Tested before the plain full form, whose condition would also be true here.
  if ((flags & ReadFull) && (flags & ReadEdit)) {
    // Edit form: the first entry of the group leads, the others follow in
    // stored order; each is the definition's position and the value.
    std::vector<const ShownEntry*> order;
    // The list holds pointers into entries, which must not grow from here on. If there are only
    // comment and color entries, none is picked, and the next loop then starts with the first one
    // and keeps the stored order.
    for (const ShownEntry& e : entries)
      if (OwnEntry(e)) {
        order.push_back(&e);
        break;
      }
    for (const ShownEntry& e : entries)
      if (order.empty() || &e != order.front()) order.push_back(&e);
    std::string out;
    for (const ShownEntry* e : order) {
      if (!out.empty()) out += Markup::NewLine;
      char position[8];
      // Position 7 is written as "007"; an entry without a definition gets "000".
      std::snprintf(position, sizeof position, "%03d", e->definition ? e->definition->position : 0);
      out += position;
      out += ' ';
      out += e->binary ? std::string(1, Markup::BinaryEntry) : e->value;
    }
    return out;
  }

  std::string prefix;
  if (flags & ReadNamePrefix) {
    // The prefix names the first binary entry if there is one, then the group unless it is a
    // container, then the first entry. The group name is the last resort, for a container or
    // unknown group without entries.
    const ShownEntry* binary = nullptr;
    for (const ShownEntry& e : entries)
      if (e.binary) {
        binary = &e;
        break;
      }
    if (binary)
      prefix = NameOf(*binary);
    else if (group && group->dataType != TypeContainer)
      prefix = group->name;
    else if (!entries.empty())
      prefix = NameOf(entries.front());
    else
      prefix = groupName;
    prefix += Markup::NameEnd;
  }

  if (flags & ReadFull) {
    std::string out = prefix + Markup::BoldOn + groupName + Markup::Plain;
    for (const ShownEntry& e : entries) {
      out += Markup::NewLine;
      out += ShortName(NameOf(e));
      out += Markup::Tab;
      out += e.binary ? BinaryCaption(e.definition->dataType) : e.value;
    }
    // The update lines come last, each in the same label, tab, value layout as the entries.
    if (flags & ReadShowUpdate) out += Markup::NewLine + UpdateLines(row.update);
    return out;
  }

  std::string out = prefix + groupName + ": ";
  // A flag is needed because out already holds the group name, so testing it for emptiness would
  // put "; " before the first entry.
  bool first = true;
  for (const ShownEntry& e : entries) {
    if (!first) out += "; ";
    first = false;
    out += ShortName(NameOf(e));
    out += ' ';
    out += e.binary ? BinaryCaption(e.definition->dataType) : e.value;
  }
  return out;
}

// Works word by word and puts single spaces between the words that remain. Example: "Journal of
// the American Chemical Society" becomes "J. Am. Chem. Soc.", with "of" and "the" dropped by their
// empty abbreviations.
std::string AbbreviatedSource(const std::string& source) {
  std::string out;
  size_t i = 0;
  while (i < source.size()) {
    while (i < source.size() && source[i] == ' ') ++i;
    size_t j = i;
    while (j < source.size() && source[j] != ' ') ++j;
    // Reached when only spaces were left at the end of the source.
    if (j == i) break;
    std::string word = source.substr(i, j - i);
    // The key is used for the lookup alone. "Society," is found as "society" and shown as "Soc.",
    // its comma going with the word, while a word not in the table keeps its case and punctuation.
    std::string key = FoldUtf8(word);
    while (!key.empty() && (key.back() == '.' || key.back() == ',')) key.pop_back();
    std::string shown = word;
    for (const WordAbbreviation& w : JournalWords)
      if (key == w.word) {
        shown = w.abbreviation;
        break;
      }
    if (!shown.empty()) {
      if (!out.empty()) out += ' ';
      out += shown;
    }
    i = j;
  }
  return out;
}

// Fields without a value give no line, and authors, editors and keywords give one line each in
// their stored order. The values are not converted; ReferenceText does that when it builds the
// edit form.
std::vector<TagLine> ReferenceTagLines(const ReferenceRow& row) {
  std::vector<TagLine> lines;
  auto add = [&](const char* tag, const std::string& value) {
    if (!value.empty()) lines.push_back({tag, value});
  };
  if (row.registryNo > 0) add("NO", std::to_string(row.registryNo));
  for (const std::string& a : row.authors) add("AU", a);
  for (const std::string& e : row.editors) add("ED", e);
  add("SO", row.source);
  add("VO", row.volume);
  add("PA", row.pages);
  if (row.year > 0) add("PY", std::to_string(row.year));
  for (const std::string& k : row.keywords) add("KW", k);
  // A missing type name is written as "journal", so there is a DT line for every reference.
  add("DT", row.docTypeName.empty() ? std::string("journal") : row.docTypeName);
  add("AN", row.casAn);
  return lines;
}

// Has the same three forms as PropertyText, chosen by the same flags. The abbreviate argument
// matters for the short form only; the edit and full forms show the source as stored.
std::string ReferenceText(const ReferenceRow& row, int32_t flags, bool abbreviate) {
  if (row.deleted) return DeletedText;
  const std::string year = row.year > 0 ? std::to_string(row.year) : std::string();
  const std::string type = row.docTypeName.empty() ? std::string("journal") : row.docTypeName;

  if ((flags & ReadFull) && (flags & ReadEdit)) {
    std::string out;
    for (const TagLine& l : ReferenceTagLines(row)) {
      if (!out.empty()) out += Markup::NewLine;
      out += std::string(l.tag) + " " + ToBoundary(l.value);
    }
    return out;
  }

  if (flags & ReadFull) {
    std::vector<std::string> lines;
    // Takes text that is already boundary text, as Join has converted its items; converting inside
    // the lambda would do it twice for the lists.
    auto add = [&](const char* label, const std::string& boundaryValue) {
      if (!boundaryValue.empty()) lines.push_back(std::string(label) + Markup::Tab + boundaryValue);
    };
    add("Authors:", Join(row.authors, "; "));
    add("Editors:", Join(row.editors, "; "));
    add("Source:", ToBoundary(row.source));
    add("Volume:", ToBoundary(row.volume));
    add("Pages:", ToBoundary(row.pages));
    add("Year:", year);
    add("Keywords:", Join(row.keywords, "; "));
    add("Type:", ToBoundary(type));
    add("CAS-AN:", ToBoundary(row.casAn));
    add("Reg. No.:", row.registryNo > 0 ? std::to_string(row.registryNo) : std::string());
    std::string out;
    for (const std::string& l : lines) {
      if (!out.empty()) out += Markup::NewLine;
      out += l;
    }
    // The line break is set only between existing lines and the update lines, not at the start of
    // the text.
    if (flags & ReadShowUpdate) out += (out.empty() ? "" : Markup::NewLine) + UpdateLines(row.update);
    return out;
  }

  // Short form: authors, Chr(127), then source, volume, pages and year.
  std::string authors = Join(row.authors, "; ");
  // Keeps the part before the separator filled, so a reader of the short form finds something
  // there for every live reference.
  if (authors.empty()) authors = "(no authors)";
  // Abbreviated first and converted afterwards, since the word lookup folds UTF-8.
  std::string second = ToBoundary(abbreviate ? AbbreviatedSource(row.source) : row.source);
  // The gap belongs to the piece that follows and is left out while second is empty. Source "J.
  // Chem. Soc.", volume 12, pages 345 and year 1999 give "J. Chem. Soc. 12, 345 (1999)"; without
  // source and volume the text starts at "345 (1999)".
  auto append = [&](const char* gap, const std::string& piece) {
    if (piece.empty()) return;
    if (!second.empty()) second += gap;
    second += piece;
  };
  append(" ", ToBoundary(row.volume));
  append(", ", ToBoundary(row.pages));
  append(" ", year.empty() ? std::string() : "(" + year + ")");
  // Without any source data the authors stand alone, with no separator after them.
  if (second.empty()) return authors;
  return authors + Markup::Separator + second;
}

}  // namespace zt1::store
