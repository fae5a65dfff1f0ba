/*
 * Loads the property definitions from the engine and builds the sorted list of those in use.
 * UsedDefinitions filters the table and sorts by a key made from each name. Its entries point back
 * by index, so they fit only the table they were built from.
 */
#include "core/property_definitions.h"

#include <algorithm>
#include <string>

#include "core/text_helpers.h"
#include "engine/engine.h"
#include "platform/text_codec.h"

namespace core {
namespace {

QString FieldText(std::span<const char> field) {
  // Trims both ends, then goes back to single bytes, which is the form fromEngine decodes.
  const QString stored = FixedToString(field).trimmed();
  return platform::fromEngine(stored.toLatin1().toStdString());
}

}  // namespace

QString DefinitionName(const PropertyDefinition& d) { return FieldText(d.Name); }
QString DefinitionDescription(const PropertyDefinition& d) { return FieldText(d.Description); }

QString DefinitionSortKey(const QString& name, int16_t sortOrder) {
  QString key = name.toLower();
  const qsizetype dot = key.indexOf(QLatin1Char('.'));
  if (dot < 0) return key;
  const int n = sortOrder;
  // The sign is left out of the padding and put in front afterwards: -3 gives "-03", not "-3". A
  // name without a dot never gets this far and ignores its sort order.
  QString digits = QString::number(n < 0 ? -n : n).rightJustified(2, QLatin1Char('0'));
  if (n < 0) digits.prepend(QLatin1Char('-'));
  key.insert(dot + 1, digits);
  return key;
}

bool ReadDefinitionTable(int32_t session, std::vector<PropertyDefinition>& table) {
  table.clear();
  if (GETPROPERTYDEFINITIONCOUNTS(session) <= 0) return false;
  // A refused read may have filled part of the table, so it is emptied again.
  if (GETPROPERTYDEFINITIONS(table, session) != EngineOk) {
    table.clear();
    return false;
  }
  return !table.empty();
}

std::vector<ListedDefinition> UsedDefinitions(const std::vector<PropertyDefinition>& table) {
  struct Keyed {
    QString key;
    ListedDefinition entry;
  };
  std::vector<Keyed> keyed;
  for (size_t i = 0; i < table.size(); ++i) {
    const PropertyDefinition& d = table[i];
    if ((d.Flags & DefinitionHidden) || d.Id == FreeDefinitionId || d.UsageCount < 1) continue;
    const QString name = DefinitionName(d);
    keyed.push_back({DefinitionSortKey(name, d.SortOrder), {static_cast<int>(i), name}});
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<ListedDefinition> out;
  out.reserve(keyed.size());
  for (Keyed& k : keyed) out.push_back(std::move(k.entry));
  return out;
}

}  // namespace core
