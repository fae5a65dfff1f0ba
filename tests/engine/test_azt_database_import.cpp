// Import of the engine's ASCII exchange files and of whole databases: what
// comes in against what went out, bad input named in the report while the
// good records are stored, and a database never copied into itself.
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/exchange/azt_file.h"
#include "engine/session/registry.h"
#include "engine/store/database.h"
#include "test_records_fixture.h"

namespace {

// Runs the engine's two imports from end to end. Exchange text is written to a file, read in by
// UPDATEAZTFILE and judged by the returned count, the stored fields and the report; UPDATE0ZTFILE
// copies from a database open in a second session into the one mainClient holds. Both return the
// number of records added, and the copy answers a refusal with an error code instead. The copying
// tests fill a source, open it with OpenImport, copy, then read the records back. The vector from
// Counts holds a status, then compounds, properties and references, so index 1 is compounds
// throughout.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One oxygen, no bonds and no written hydrogens. The exchange record that carries this block has
// no MF line, so the H2O expected of it can only come from hydrogens the engine adds to the bare
// atom. With "$$$$" appended it also serves as a one-record SD file.
const std::string WaterMol =
    "Water\n  test\n\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  END\n";

class AztImport : public RecordsFixture {
 protected:
  fs::path Azt(const std::string& name, const std::string& text) {
    const fs::path p = Path(name);
    WriteBytes(p, text);
    return p;
  }
  // Hands back two results: the report text as the return value and the engine's count through
  // `rc`, so a caller can print the report when the count is wrong.
  std::string ImportReport(const fs::path& file, int32_t& rc) {
    const fs::path report = Path("report-" + file.filename().string() + ".txt");
    // The report's name comes from the input's name, so importing one file twice writes to the
    // same path. Removing the old report first keeps a second call from being judged by the text
    // of the first.
    fs::remove(report);
    rc = UPDATEAZTFILE(file, report, mainClient);
    return ReadBytes(report);
  }
};

TEST_F(AztImport, WrittenRecordsComeBackWithTheirLinks) {
  using namespace zt1::exchange;
  const fs::path file = Path("records.azt");
  {
    AztWriter w;
    std::string reason;
    ASSERT_TRUE(w.open(file, reason)) << reason;
    w.comment("made by the test");
    AztRecord ref;
    ref.kind = AztKind::Reference;
    ref.key = "R1";
    ref.lines = {{"AU", "Smith, J. A.; Jones, B.", 0}, {"SO", "J. Test Chem.", 0}, {"VO", "12", 0},
                 {"PA", "34-38", 0}, {"PY", "1999", 0}, {"KW", "water; tests", 0}};
    w.write(ref);
    AztRecord c;
    c.kind = AztKind::Compound;
    c.key = "C1";
    // Two names go out on separate lines of one CN entry and are expected back joined by the byte
    // 0x7F; the CAS number loses its hyphens and comes back as the integer 7732185.
    c.lines = {{"CN", "Water\nOxidane", 0}, {"RN", "7732-18-5", 0}};
    c.molblock = WaterMol;
    w.write(c);
    AztRecord p;
    p.kind = AztKind::Property;
    p.key = "P1";
    // CP and RF name their targets by the keys given above, C1 and R1, not by record numbers. The
    // import has to turn both into the numbers the database assigned, which the checks on `pr`
    // expect to be 1 and 1.
    p.lines = {{"CP", "C1", 0}, {"RF", "R1", 0}, {"GR", "NMR", 0}, {"NMR.solvent", "D2O", 0},
               {"NMR.shift", "4.79", 0}};
    w.write(p);
    ASSERT_TRUE(w.commit(reason)) << reason;
  }
  // A search backwards from position 0 can match only at the very start, so this tests that the
  // header is the first line and not merely somewhere in the file.
  ASSERT_EQ(ReadBytes(file).rfind("#AZT 1\n", 0), 0u);

  int32_t rc = 0;
  const std::string report = ImportReport(file, rc);
  // Three records: one reference, one compound and one property.
  EXPECT_EQ(rc, 3) << report << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 1, 1, 1}));
  const CompoundRead w = Compound(1);
  EXPECT_EQ(w.names, "Water\x7FOxidane");
  EXPECT_EQ(w.cas, 7732185);
  EXPECT_EQ(Plain(w.formula), "H2O");
  const PropertyRead pr = Property(1, 1);
  EXPECT_EQ(pr.compound, 1);
  EXPECT_EQ(pr.reference, 1);
  EXPECT_TRUE(Contains(pr.text, "D2O") && Contains(pr.text, "4.79")) << pr.text;
  std::string label, text;
  ASSERT_EQ(GETSINGLEREFERENCE(1, label, text, 6, mainClient), EngineOk);
  // The single AU entry with two authors split by a semicolon is expected as two AU lines, one for
  // each author.
  EXPECT_TRUE(Contains(text, "AU Smith, J. A.") && Contains(text, "AU Jones, B.") && Contains(text, "PY 1999"))
      << text;

  // Again: the reference is the stored one, the compound matches by CAS
  // number; only the property is new and cites the stored records.
  const std::string again = ImportReport(file, rc);
  EXPECT_EQ(rc, 1) << again;
  EXPECT_TRUE(Contains(again, "Reference R1 (line ")) << again;
  EXPECT_TRUE(Contains(again, "matches compound #1")) << again;
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 1, 2, 1}));
  EXPECT_EQ(Property(2, 1).reference, 1);
}

TEST_F(AztImport, BadInputIsNamedAndTheGoodRecordsStay) {
  // Has no RN line, so there is no CAS number to match it by. The counts below rely on it being
  // added anew by each case that gets as far as reading it, although the cases share one database.
  const std::string good = "*COMPOUND ok\nCN Good one\nMF H2O\n*END\n";
  struct Case {
    const char* what;
    std::string text;
    int32_t added;
    std::string reported;
  };
  const std::vector<Case> cases = {
      {"no header", "*COMPOUND a\nCN X\n*END\n", 0, "not an ASCII exchange file"},
      {"newer version", "#AZT 2.0\n" + good, 0, "newer version"},
      {"unknown tag", "#AZT 1\n*COMPOUND a\nCN Odd\nZZ what\n*END\n" + good, 2, "Line 4: unknown tag 'ZZ'"},
      {"cut off at the end", "#AZT 1\n" + good + "*COMPOUND b\nCN Cut", 1, "ends with the file, without *END"},
      {"no end before next", "#AZT 1\n*COMPOUND b\nCN Cut\n" + good, 1, "has no *END before line 4"},
      {"bad MOL block", "#AZT 1\n*COMPOUND m\nCN Broken\n$MOL\nx\n\n  1  0\nM  END\n*END\n" + good, 2,
       "unreadable structure"},
      {"MOL block without end", "#AZT 1\n*COMPOUND m\n$MOL\nx\n\n*END\n" + good, 1, "no \"M  END\" line"},
      {"stray text", "#AZT 1\nhello\n" + good, 1, "Line 2: text outside a record"},
      {"property of nothing", "#AZT 1\n" + good + "*PROPERTY p\nCP nobody\nNMR.solvent D2O\n*END\n", 1,
       "no compound 'nobody'"},
      {"bad value", "#AZT 1\n" + good + "*PROPERTY p\nCP ok\nNMR.shift abc\nNMR.solvent CDCl3\n*END\n", 2,
       "entry 'NMR.shift'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<int32_t> before = Counts(mainClient);
    // The index comes from the element's address, which works only because `c` is a reference into
    // `cases`; a copy would have an unrelated address. It gives each case its own input file and,
    // through ImportReport, its own report.
    const fs::path file = Azt(std::string("bad-") + std::to_string(&c - cases.data()) + ".azt", c.text);
    int32_t rc = 0;
    const std::string report = ImportReport(file, rc);
    EXPECT_EQ(rc, c.added) << report << Message(mainClient);
    EXPECT_TRUE(Contains(report, c.reported)) << report;
    EXPECT_TRUE(Contains(report, file.string())) << report;
    const std::vector<int32_t> after = Counts(mainClient);
    EXPECT_GE(after[1], before[1]);
  }
}

class DatabaseImport : public RecordsFixture {
 protected:
  // The fixture's database, filled, as the source in an import session;
  // 0, the failure told, where the open fails.
  int32_t SourceSession(const fs::path& file) {
    // These are EXPECT checks because the fatal ASSERT forms of GoogleTest can be used only in
    // functions returning void. Callers therefore have to stop on a result of 0 themselves, as
    // they do with ASSERT_GT(src, 0).
    const int32_t s = GETSECONDARYUSERID(mainClient);
    EXPECT_GT(s, 0);
    const Opened o = Open(file, "(default)", "", zt1::session::OpenImport, s);
    EXPECT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    return o.level == zt1::session::LevelMaster ? s : 0;
  }
};

TEST_F(DatabaseImport, EveryLiveRecordArrivesRenumberedWithItsLinks) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0) << Message(mainClient);
  int32_t ref = 0, flags = 0;
  std::string answer;
  ASSERT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Doe, J.\r\nSO J. Copy\r\nPY 2001\r\n", answer, flags, 0, mainClient),
            -1) << answer;
  // Leaves a gap in the source's numbering, so a copy that kept the old numbers or carried deleted
  // records along would fail the comparisons below.
  ASSERT_EQ(DELETECOMPOUND(2, mainClient), EngineOk) << Message(mainClient);
  const std::vector<int32_t> source = Counts(mainClient);
  std::vector<CompoundRead> compounds;
  for (int32_t i = 1; i <= source[1]; ++i)
    if (i != 2) compounds.push_back(Compound(i));
  std::vector<std::string> properties;
  for (int32_t i = 1; i <= source[2]; ++i) {
    const PropertyRead p = Property(i, 1);
    // Properties of compound 2 are left out along with those already marked deleted, since their
    // compound does not arrive in the target either.
    if (p.rc == EngineOk && p.text != "(deleted)" && p.compound != 2) properties.push_back(p.text);
  }
  // Frees mainClient's session to hold the target; the same file is opened again below as the
  // source, under another session.
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  const fs::path target = Path("target.0zt");
  ASSERT_EQ(Create(target), EngineOk);
  ASSERT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster);
  // Something there already: the copy comes after it.
  ASSERT_EQ(Import(SdFile("one.sdf", WaterMol + "$$$$\n")), 1);
  const int32_t src = SourceSession(db);
  ASSERT_GT(src, 0);
  const fs::path report = Path("copy.txt");
  const int32_t rc = UPDATE0ZTFILE(report, 0, src, mainClient);
  // The last 1 is the reference registered by hand.
  EXPECT_EQ(rc, static_cast<int32_t>(compounds.size() + properties.size() + 1)) << Message(mainClient)
                                                                                 << ReadBytes(report);
  const std::vector<int32_t> after = Counts(mainClient);
  EXPECT_EQ(after[1], 1 + static_cast<int32_t>(compounds.size()));
  EXPECT_EQ(after[3], 1);
  for (size_t i = 0; i < compounds.size(); ++i) {
    // The target's own compound has number 1, so the copies start at 2 and close the gap: source
    // compound 1 becomes 2, source compound 3 is compounds[1] and becomes 3.
    const CompoundRead c = Compound(static_cast<int32_t>(i) + 2);
    EXPECT_EQ(c.names, compounds[i].names);
    EXPECT_EQ(c.formula, compounds[i].formula);
    EXPECT_EQ(c.cas, compounds[i].cas);
    EXPECT_EQ(c.mass, compounds[i].mass);
    EXPECT_EQ(c.registry, compounds[i].registry);
  }
  std::vector<std::string> copied;
  for (int32_t i = 1; i <= after[2]; ++i) {
    const PropertyRead p = Property(i, 1);
    // A link still at 1 would hang a copied property on the compound that was in the target before
    // the copy.
    EXPECT_GE(p.compound, 2);
    copied.push_back(p.text);
  }
  // Compares order as well as content: the properties have to arrive in the sequence they had in
  // the source.
  EXPECT_EQ(copied, properties);
  // The names are searchable through the trigram index the copy fills.
  int32_t hits = 0;
  HitBitmap bits;
  ASSERT_EQ(SEARCHCOMPBYNAME(hits, bits, "thyl alc", mainClient), EngineOk);
  EXPECT_EQ(hits, 1);
  // The target keeps the formula counts for its next open.
  EXPECT_EQ(RawDb(target).integer("SELECT count(*) FROM formula_counts"), 1);

  // The source was only read.
  EXPECT_EQ(Counts(src), source);
  ASSERT_EQ(CLOSEDATABASEZT(src), EngineOk);
  ASSERT_EQ(RELEASESECONDARYUSER(src, mainClient), EngineOk);
}

TEST_F(DatabaseImport, TheOpenFileIsNeverCopiedIntoItself) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  const std::vector<int32_t> before = Counts(mainClient);
  // Another name for the same file.
  const fs::path link = Path("alias.0zt");
  // A hard link gives one file two unrelated paths, so comparing names would not reveal that
  // source and target are the same.
  fs::create_hard_link(db, link);
  const int32_t src = SourceSession(link);
  ASSERT_GT(src, 0);
  const fs::path report = Path("self.txt");
  EXPECT_EQ(UPDATE0ZTFILE(report, 0, src, mainClient), ErrExists);
  EXPECT_TRUE(Contains(ReadBytes(report), "do not copy database in it self"));
  EXPECT_EQ(Counts(mainClient), before);
  // A source below Master is refused.
  const int32_t low = GETSECONDARYUSERID(mainClient);
  const fs::path other = Path("protected.0zt");
  ASSERT_EQ(Create(other, "r", "e", "m"), EngineOk);
  // The open itself succeeds at read level, which shows that the refusal below comes from the
  // copy's own check of the level.
  ASSERT_EQ(Open(other, "viewer", "r", zt1::session::OpenImport, low).level, zt1::session::LevelRead);
  EXPECT_EQ(UPDATE0ZTFILE(report, 0, low, mainClient), ErrNotAllowed);
  EXPECT_EQ(Counts(mainClient), before);
}

TEST_F(DatabaseImport, EveryCallAfterASourceThatDidNotOpenAnswers) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  const std::vector<int32_t> before = Counts(mainClient);
  const fs::path broken = Path("broken.0zt");
  // The file exists and has a plausible size but holds no database, so the open fails on its
  // content and not on a missing path.
  WriteBytes(broken, std::string(8192, 'x'));
  const int32_t src = GETSECONDARYUSERID(mainClient);
  ASSERT_GT(src, 0);
  EXPECT_EQ(Open(broken, "(default)", "", zt1::session::OpenImport, src).level, 0);
  // A failed open leaves the session registered with a null database. Calls made with its number
  // must cope with that: the copy answers ErrNoDatabase, while the counts come back as zeros with
  // EngineOk.
  EXPECT_EQ(zt1::session::FindSession(src)->database, nullptr);
  EXPECT_EQ(UPDATE0ZTFILE(Path("none.txt"), 0, src, mainClient), ErrNoDatabase);
  EXPECT_EQ(Counts(src), (std::vector<int32_t>{EngineOk, 0, 0, 0}));
  EXPECT_EQ(Counts(mainClient), before);
  // The session serves the next open.
  EXPECT_EQ(Open(db, "(default)", "", zt1::session::OpenImport, src).level, zt1::session::LevelMaster)
      << Message(src);
  EXPECT_EQ(CLOSEDATABASEZT(src), EngineOk);
  EXPECT_EQ(RELEASESECONDARYUSER(src, mainClient), EngineOk);
}

TEST_F(DatabaseImport, ASecondNameOfAnOpenFileSharesItsLog) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  // A change that stays in the log: a connection that looked for the log
  // under the other name would read the compound as still there.
  ASSERT_EQ(DELETECOMPOUND(1, mainClient), EngineOk) << Message(mainClient);
  const fs::path link = Path("alias.0zt");
  fs::create_hard_link(db, link);
  const int32_t src = SourceSession(link);
  ASSERT_GT(src, 0);
  // This reference is good only while the session holds its database, so it must not be used after
  // the release below.
  zt1::store::Database& alias = *zt1::session::FindSession(src)->database;
  // The database reports the name it was first opened under, not the link it was asked for; the
  // log's name is formed from that path.
  EXPECT_EQ(alias.file(), db);
  EXPECT_NE(alias.connection().queryInt("SELECT deleted FROM compound WHERE id = 1"), 0);
  EXPECT_FALSE(fs::exists(link.string() + "-wal"));
  // Once the first name is closed, the second is a name of its own.
  ASSERT_EQ(RELEASESECONDARYUSER(src, mainClient), EngineOk);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  ASSERT_EQ(Open(link, "(default)", "").level, zt1::session::LevelMaster);
  EXPECT_EQ(zt1::session::FindSession(mainClient)->database->file(), link);
}

}  // namespace

#include "engine/session/long_call.h"

namespace {

TEST_F(DatabaseImport, ASourceClosedWhileTheWindowHasItsTurnEndsTheCopyCleanly) {
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  const fs::path target = Path("target.0zt");
  ASSERT_EQ(Create(target), EngineOk);
  ASSERT_EQ(Open(target, "(default)", "").level, zt1::session::LevelMaster);
  const int32_t src = SourceSession(db);
  ASSERT_GT(src, 0);
  // Every step gives the window its turn, and the first turn releases the
  // source.
  auto now = std::chrono::steady_clock::time_point{};
  // Each reading moves the clock on by a second, so no real waiting is needed for a turn to come
  // due. The lambda refers to the local `now` and must be taken out before the test returns.
  zt1::session::SetLongCallClockForTests([&] { return now += std::chrono::seconds(1); });
  ProgressTarget t;
  t.jobStart = [] {};
  t.progress = [] {};
  // Runs again on later turns, when the source is already released; its return value is ignored
  // for that reason.
  t.pump = [&] { RELEASESECONDARYUSER(src, mainClient); };
  CANCELSEARCHADDRESS(t, mainClient);
  const int32_t rc = UPDATE0ZTFILE(Path("gone.txt"), 0, src, mainClient);
  // Both hooks are removed before anything is checked, so the verification below runs without the
  // pump and on the normal clock, and no lambda outlives the locals it refers to.
  CANCELSEARCHADDRESS({}, mainClient);
  zt1::session::SetLongCallClockForTests({});
  // Being cut short is not an error: the result is still a count, below 8, and the target must
  // pass its structure check with whatever had been copied by then.
  EXPECT_GE(rc, 0) << Message(mainClient);
  EXPECT_LT(rc, 5 + 3);
  EXPECT_EQ(VERIFYDATASTRUCTURE(Path("v.txt"), 0, mainClient), 0) << ReadBytes(Path("v.txt"));
}

}  // namespace
