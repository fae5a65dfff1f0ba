// The definition table as the windows read and write it.
#include <cstring>

#include "test_records_fixture.h"

namespace {

std::string Field(const auto& array) {
  std::string s(array.begin(), array.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const PropertyDefinition* Named(const std::vector<PropertyDefinition>& table, const std::string& name) {
  for (const PropertyDefinition& d : table)
    if (d.Id != 15 && Field(d.Name) == name) return &d;
  return nullptr;
}

class Definitions : public RecordsFixture {
 protected:
  std::vector<PropertyDefinition> Read(int32_t session = 0) {
    std::vector<PropertyDefinition> table;
    EXPECT_EQ(GETPROPERTYDEFINITIONS(table, session ? session : mainClient), EngineOk)
        << Message(session ? session : mainClient);
    return table;
  }
};

TEST_F(Definitions, ReadGivesTheStoredRecordsByteForByteInTableOrder) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  const int32_t n = GETPROPERTYDEFINITIONCOUNTS(mainClient);
  EXPECT_EQ(n, 250);
  const std::vector<PropertyDefinition> table = Read();
  ASSERT_EQ(table.size(), static_cast<size_t>(n));

  RawDb raw(db);
  const std::vector<std::string> stored = raw.column("SELECT record FROM definition ORDER BY position");
  ASSERT_EQ(stored.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(std::memcmp(&table[i], stored[i].data(), 128), 0) << "position " << i;

  // The fields the windows rely on.
  const PropertyDefinition* nmr = Named(table, "NMR");
  const PropertyDefinition* shift = Named(table, "NMR.shift");
  const PropertyDefinition* container = Named(table, "CONTAINER");
  ASSERT_TRUE(nmr && shift && container);
  EXPECT_EQ(nmr->Id, 1100);
  EXPECT_EQ(nmr->DataType, 1);
  EXPECT_EQ(shift->ParentId, 1100);
  EXPECT_EQ(shift->SortOrder, 1);
  EXPECT_EQ(shift->DataType, 25);
  EXPECT_EQ(Field(shift->UpperName), "NMR.SHIFT");
  EXPECT_EQ(container->Flags & 0x48, 0x48);
  EXPECT_EQ(Named(table, "UPDATE")->Flags & 0x08, 0x08) << "hidden records are handed out too";
  EXPECT_EQ(table.back().Id, 15);
  EXPECT_EQ(Field(table.back().Name), "[New]");

  // The import's new fields carry their usage: MP is used by two compounds.
  int32_t used = 0;
  for (const PropertyDefinition& d : table)
    if (d.Id >= 10000 && d.Id != 15 && Field(d.Name).find("MP") != std::string::npos)
      used = d.UsageCount;
  EXPECT_EQ(used, 2);
}

TEST_F(Definitions, ReadsBelowReadLevelGiveNothing) {
  const fs::path guarded = Path("guarded.0zt");
  ASSERT_EQ(Create(guarded, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(guarded, "(default)", "").level, zt1::session::LevelProtected);
  EXPECT_EQ(GETPROPERTYDEFINITIONCOUNTS(mainClient), 0);
  EXPECT_NE(Message(mainClient).find("Missing access rights"), std::string::npos);
  std::vector<PropertyDefinition> table(3);
  EXPECT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), ErrNotAllowed);
  EXPECT_TRUE(table.empty());

  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(GETPROPERTYDEFINITIONCOUNTS(mainClient), 0) << "no database";
  EXPECT_EQ(GETPROPERTYDEFINITIONCOUNTS(9999), 0) << "no session";
}

}  // namespace
