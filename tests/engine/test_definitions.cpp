// The definition table as the windows read and write it.
#include <cstring>
#include <functional>
#include <set>

#include "test_records_fixture.h"

namespace {

// Cuts trailing blanks from a fixed-width field so it compares with a plain string. Blanks inside
// the text stay, and a field of nothing but blanks gives an empty string.
std::string Field(const auto& array) {
  std::string s(array.begin(), array.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Records with Id 15 are skipped because free records share that Id and carry a placeholder name.
// The result points into the table, so it holds as long as the vector lives and does not
// reallocate; it is null when no name matches.
const PropertyDefinition* Named(const std::vector<PropertyDefinition>& table, const std::string& name) {
  for (const PropertyDefinition& d : table)
    if (d.Id != 15 && Field(d.Name) == name) return &d;
  return nullptr;
}

// Overwrites the whole field: short text is padded with blanks, text longer than the array is cut,
// and an empty string blanks the field. No remains of the former value survive.
void Put(auto& array, const std::string& text) {
  for (size_t i = 0; i < array.size(); ++i) array[i] = i < text.size() ? text[i] : ' ';
}

// The same search on a table that may be edited: writing through the result changes the record in
// place, ready for Set.
PropertyDefinition* Named(std::vector<PropertyDefinition>& table, const std::string& name) {
  for (PropertyDefinition& d : table)
    if (d.Id != 15 && Field(d.Name) == name) return &d;
  return nullptr;
}

// Takes the records' raw memory, so comparing two results also covers reserved bytes and flags
// that no field check looks at.
std::string Bytes(const std::vector<PropertyDefinition>& table) {
  return {reinterpret_cast<const char*>(table.data()), table.size() * sizeof(PropertyDefinition)};
}

class Definitions : public RecordsFixture {
 protected:
  // Session 0 stands for the main client. A failed read is recorded as a test failure, but the
  // table is still returned and the test goes on.
  std::vector<PropertyDefinition> Read(int32_t session = 0) {
    std::vector<PropertyDefinition> table;
    EXPECT_EQ(GETPROPERTYDEFINITIONS(table, session ? session : mainClient), EngineOk)
        << Message(session ? session : mainClient);
    return table;
  }
  // The first free record's place, made a definition as the editor makes one.
  PropertyDefinition& New(std::vector<PropertyDefinition>& table, const std::string& name,
                          int16_t type, int16_t parent = 0) {
    for (size_t i = 0; i < table.size(); ++i)
      if (table[i].Id == 15) {
        // The provisional id follows from the place: index 0 gives 10001 and index 247 gives
        // 10248. It is unique within the table, and a child can name its parent by it before the
        // engine has assigned a lasting id.
        table[i].Id = static_cast<int16_t>(10000 + i + 1);
        table[i].DataType = type;
        table[i].ParentId = parent;
        table[i].SortOrder = parent ? 1 : 0;
        Put(table[i].Name, name);
        return table[i];
      }
    // A reference has to be returned even on failure, so the first record stands in; the table
    // must not be empty.
    ADD_FAILURE() << "no free record";
    return table[0];
  }
  // Hands the engine's code back unchecked, since some tests expect a refusal.
  int32_t Set(const std::vector<PropertyDefinition>& table) {
    return SETPROPERTYDEFINITIONS(table, mainClient);
  }
};

TEST_F(Definitions, ReadGivesTheStoredRecordsByteForByteInTableOrder) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  const int32_t n = GETPROPERTYDEFINITIONCOUNTS(mainClient);
  EXPECT_EQ(n, 250);
  const std::vector<PropertyDefinition> table = Read();
  ASSERT_EQ(table.size(), static_cast<size_t>(n));

  RawDb raw(db);
  // Reads the records straight from the database, which makes the comparison below independent of
  // the engine's own reading.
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
  // Both bits of the mask, 0x40 and 0x08, must be set; other flags are ignored.
  EXPECT_EQ(container->Flags & 0x48, 0x48);
  EXPECT_EQ(Named(table, "UPDATE")->Flags & 0x08, 0x08) << "hidden records are handed out too";
  EXPECT_EQ(table.back().Id, 15);
  EXPECT_EQ(Field(table.back().Name), "[New]");

  // The import's new fields carry their usage: MP is used by two compounds.
  int32_t used = 0;
  // If no imported MP field is found, the count stays 0 and the check below fails.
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
  // Starts with three records so that an empty table afterwards shows that the refused call
  // cleared it.
  std::vector<PropertyDefinition> table(3);
  EXPECT_EQ(GETPROPERTYDEFINITIONS(table, mainClient), ErrNotAllowed);
  EXPECT_TRUE(table.empty());

  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(GETPROPERTYDEFINITIONCOUNTS(mainClient), 0) << "no database";
  EXPECT_EQ(GETPROPERTYDEFINITIONCOUNTS(9999), 0) << "no session";
}

TEST_F(Definitions, AnUnchangedTableWritesBackAsItWasAndKeepsForeignBytes) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  std::vector<PropertyDefinition> table = Read();
  ASSERT_EQ(Set(table), EngineOk) << Message(mainClient);
  EXPECT_EQ(Bytes(Read()), Bytes(table));

  // Reserved bytes, unknown flags and hidden records travel unchanged; the
  // usage counts and upper-case names are the engine's.
  PropertyDefinition& shift = *Named(table, "NMR.shift");
  // shift refers into the table, so these edits are part of what Set sends. The bits are or-ed in
  // to keep the flags already there.
  shift.Flags |= 0x81;
  shift.Reserved1 = {'a', 'b', 'c'};
  shift.Reserved2 = {'\x01', '\x02'};
  shift.Reserved3.fill('\xEE');
  shift.UsageCount = 777;
  Put(shift.UpperName, "junk");
  Named(table, "UPDATE")->Reserved3[0] = 'h';
  table.back().Reserved3[5] = 'f';
  ASSERT_EQ(Set(table), EngineOk) << Message(mainClient);
  const std::vector<PropertyDefinition> back = Read();
  // Expected is the record as sent, except for the two fields the engine fills itself: the 777
  // must come back as 0 and the junk as the upper-case name.
  PropertyDefinition expected = shift;
  expected.UsageCount = 0;
  Put(expected.UpperName, "NMR.SHIFT");
  const PropertyDefinition& got = *Named(back, "NMR.shift");
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
  EXPECT_EQ(Named(back, "UPDATE")->Reserved3[0], 'h');
  EXPECT_EQ(back.back().Reserved3[5], 'f');
}

TEST_F(Definitions, NewRecordsGetFreshIdsAndTheirChildrenFollow) {
  std::vector<PropertyDefinition> table = Read();
  const size_t n = table.size();
  PropertyDefinition& group = New(table, "Solubility", 1);
  const int16_t editorId = group.Id;
  New(table, "Solubility.water", 3, editorId);
  // The last one in use is followed by fewer than ten free records.
  Put(table[n - 3].Name, "Late");
  // Index n - 3 gets the id New would give it, 10000 + (n - 3) + 1. Two free records remain behind
  // it.
  table[n - 3].Id = static_cast<int16_t>(10000 + n - 2);
  table[n - 3].DataType = 2;
  ASSERT_EQ(Set(table), EngineOk) << Message(mainClient);

  const std::vector<PropertyDefinition> back = Read();
  // The table up to the last used record has n - 2 entries, and ten free ones follow: 250 records
  // would become 258.
  EXPECT_EQ(back.size(), n - 2 + 10) << "ten free records after the last one";
  EXPECT_EQ(GETPROPERTYDEFINITIONCOUNTS(mainClient), static_cast<int32_t>(back.size()));
  const PropertyDefinition* solubility = Named(back, "Solubility");
  const PropertyDefinition* water = Named(back, "Solubility.water");
  ASSERT_TRUE(solubility && water && Named(back, "Late"));
  std::set<int16_t> ids;
  for (const PropertyDefinition& d : back) {
    if (d.Id == 15) continue;
    // 10001 to 11000 is the range of provisional ids, so none of them may survive the write.
    EXPECT_TRUE(d.Id < 10001 || d.Id > 11000) << Field(d.Name) << " " << d.Id;
    EXPECT_TRUE(ids.insert(d.Id).second) << "twice: " << d.Id;
  }
  // The child was sent with the group's provisional id and must now carry the id the group was
  // given.
  EXPECT_EQ(water->ParentId, solubility->Id);
  EXPECT_EQ(back.back().Id, 15);
  EXPECT_EQ(Field(back.back().Name), "[New]");
}

TEST_F(Definitions, RefusedTablesChangeNothing) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  const std::vector<PropertyDefinition> stored = Read();
  std::string usedName;
  // Picks a field in use that is not a container (type 1), as the cases for removing and retyping
  // need one.
  for (const PropertyDefinition& d : stored)
    if (d.Id != 15 && d.UsageCount == 2 && d.DataType != 1) usedName = Field(d.Name);
  ASSERT_FALSE(usedName.empty());

  using Edit = std::function<void(std::vector<PropertyDefinition>&)>;
  struct Case { const char* what; Edit edit; const char* reason; };
  // Each edit breaks one rule, and the reason is a part of the expected message. The removed field
  // is overwritten with a free record instead of erased, which keeps the record count and so
  // avoids the "fewer than" refusal.
  const std::vector<Case> cases = {
      {"fewer records", [](auto& t) { t.pop_back(); }, "fewer than"},
      {"an id twice", [](auto& t) { Named(t, "NMR.solvent")->Id = Named(t, "NMR.standard")->Id; },
       "is used twice"},
      {"a used field removed", [&](auto& t) { t[Named(t, usedName) - t.data()] = t.back(); },
       "cannot be removed"},
      {"a used field retyped", [&](auto& t) { Named(t, usedName)->DataType = 24; },
       "cannot change its type"},
      {"a parent that is no container", [](auto& t) { Named(t, "NMR.solvent")->ParentId = 1102; },
       "is not a container"},
      {"a container as a child", [](auto& t) { Named(t, "NMR.nucleus")->DataType = 1; },
       "cannot be a child"},
      {"a blank in a name", [](auto& t) { Put(Named(t, "NMR.nucleus")->Name, "NMR.nu cleus"); },
       "holds no blanks"},
      {"a name twice, case-blind", [](auto& t) { Put(Named(t, "NMR.nucleus")->Name, "nmr.SHIFT"); },
       "used twice"},
      {"a type name twice", [](auto& t) { Put(Named(t, "TEXT")->Name, "VALUE"); }, "used twice"},
      {"a new record without a name", [this](auto& t) { Put(New(t, "x", 2).Name, ""); },
       "has no name"},
      {"a full table", [](auto& t) {
         while (t.size() < 1000) t.push_back(t.back());
         // The record at the last of 1000 places is put to use, leaving no room for free records
         // behind it.
         t.back().Id = 20000;
         t.back().DataType = 2;
         Put(t.back().Name, "Last");
       }, "The definition table is full"},
  };
  RawDb raw(db);
  // Joins the records as hex into a single string, so one comparison notices a changed byte in any
  // of them.
  const std::string before = raw.column("SELECT group_concat(hex(record)) FROM definition")[0];
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from causing the next refusal.
    std::vector<PropertyDefinition> table = stored;
    c.edit(table);
    EXPECT_EQ(Set(table), ErrBadArgument) << c.what;
    EXPECT_NE(Message(mainClient).find(c.reason), std::string::npos) << c.what << ": " << Message(mainClient);
    EXPECT_EQ(raw.column("SELECT group_concat(hex(record)) FROM definition")[0], before) << c.what;
  }
  EXPECT_EQ(Bytes(Read()), Bytes(stored));
}

TEST_F(Definitions, PropertyTextsShowARenamedDefinition) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  // The literal is split after \xB0 because the C would otherwise be read as another hex digit of
  // the escape.
  ASSERT_EQ(Property(1, 1).text, "SD: MP -114 \xB0" "C; Comment_text a clear liquid");
  std::vector<PropertyDefinition> table = Read();
  ASSERT_TRUE(Named(table, "SD.MP") && Named(table, "SD"));
  Put(Named(table, "SD.MP")->Name, "SD.Melting");
  // The child is sent as "SD.Melting" under a group now called "Sample"; the text expected below
  // takes its heading from the group's new name.
  Put(Named(table, "SD")->Name, "Sample");
  ASSERT_EQ(Set(table), EngineOk) << Message(mainClient);
  EXPECT_EQ(Property(1, 1).text, "Sample: Melting -114 \xB0" "C; Comment_text a clear liquid");
}

TEST_F(Definitions, WritingNeedsMasterOnAWritableSession) {
  const fs::path guarded = Path("guarded.0zt");
  ASSERT_EQ(Create(guarded, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(guarded, "(default)", "e").level, zt1::session::LevelEdit);
  const std::vector<PropertyDefinition> table = Read();
  // The table goes back unedited, so the refusal comes from the access level and not from its
  // contents.
  EXPECT_EQ(Set(table), ErrNotAllowed);
  EXPECT_NE(Message(mainClient).find("Master rights are required"), std::string::npos);
}

}  // namespace
