// The list of definitions in use: which records it takes and its order.
#include <gtest/gtest.h>

#include "core/property_definitions.h"
#include "core/text_helpers.h"

namespace {

// The name passes through StringToFixed, so the record holds it as a fixed, space-padded field.
PropertyDefinition Def(int16_t id, const char* name, int32_t usage, int16_t order = 0,
                       uint8_t flags = 0) {
  PropertyDefinition d;
  d.Id = id;
  d.Flags = flags;
  d.UsageCount = usage;
  d.SortOrder = order;
  core::StringToFixed(d.Name, QString::fromLatin1(name));
  return d;
}

// The key is the name in lower case with the order put in after the first dot, padded to two
// digits: "A.b.c" with 7 gives "a.07b.c", and 100 keeps its three digits. Without a dot the order
// is left out.
TEST(PropertyDefinitionList, SortKeys) {
  const struct {
    const char* name;
    int16_t order;
    const char* key;
  } cases[] = {{"Solvent.Name", 3, "solvent.03name"}, {"Mass", 0, "mass"},
               {"NMR.shift", 12, "nmr.12shift"},     {"A.b", 100, "a.100b"},
               {"A.b.c", 7, "a.07b.c"},             {"X.", 0, "x.00"}};
  for (const auto& c : cases)
    EXPECT_EQ(core::DefinitionSortKey(QString::fromLatin1(c.name), c.order), c.key) << c.name;
}

// A count of 0, the flag bit 0x08 or the name [New] keeps a record out. The rest follow their sort
// keys: nmr.01solvent comes before nmr.02shift although it stands later in the table.
TEST(PropertyDefinitionList, TakesUsedVisibleRecordsParentsFirstChildrenInOrder) {
  const std::vector<PropertyDefinition> table = {
      Def(2, "TEXT", 5, 0, 0x48),         // hidden type definition
      Def(1100, "NMR", 9),                // a group in use counts its properties
      Def(1101, "NMR.shift", 4, 2),
      Def(1102, "NMR.solvent", 5, 1),
      Def(1103, "NMR.standard", 0, 3),    // unused
      Def(15, "[New]", 3),                // free
      Def(20001, "Boiling", 1),
      Def(20002, "boiling.point", 1, 10),
      Def(20003, "Secret", 2, 0, 0x08),   // hidden
  };
  std::vector<std::pair<int, QString>> got;
  for (const auto& e : core::UsedDefinitions(table)) got.emplace_back(e.index, e.name);
  // The number is the position in the whole table, not the Id: Boiling is the seventh record,
  // hence 6.
  const std::vector<std::pair<int, QString>> want = {
      {6, "Boiling"}, {7, "boiling.point"}, {1, "NMR"}, {3, "NMR.solvent"}, {2, "NMR.shift"}};
  EXPECT_EQ(got, want);
}

}  // namespace
