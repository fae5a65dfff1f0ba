// The demo database as ./run.sh makes it: the demo maker run on the same
// files in the same order.  Every search of the Search menu finds records
// on it, and what a new user tries first (a CAS number, an author, the
// references of a compound) finds what the demo's own files hold.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/session/access.h"

namespace fs = std::filesystem;

namespace {

using Ids = std::set<int32_t>;
using Search = std::function<int32_t(int32_t& count, HitBitmap& hits)>;

// Runs the demo maker as a separate process, opens the database it wrote through the engine's
// calls, and checks the import report, the searches and the extractions. A search is passed as a
// lambda to one helper, which checks its count against its bitmap and returns the record ids as a
// set, so that results of different routes can be compared directly. Records are looked up by
// registry or CAS number, so the tests do not depend on record ids. The client must be connected
// before the database is opened, and the record counts must be read before a search.
const fs::path SourceDir = ZT_SOURCE_DIR;

// The files run.sh makes the demo from, in its order.
const std::vector<fs::path> DemoSources = {
    SourceDir / "data/demo/references.azt",
    SourceDir / "data/demo/compounds.sdf",
    "/usr/share/RDKit/Data/NCI/first_200.props.sdf",
    "/usr/share/RDKit/Projects/DbCLI/testData/pubchem.200.sdf",
    "/usr/share/RDKit/Projects/DbCLI/testData/bzr.sdf",
};

// Each test gets its own fixture, so the maker runs again for each one, in a fresh directory.
class DemoDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = fs::path(dir_.path().toStdString()) / "demo.0zt";
    // The new database comes first and the sources follow in their fixed order, which decides the
    // record numbers, such as compounds 1 to 30 for the demo's own file.
    QStringList arguments{QString::fromStdString(file_.string())};
    for (const fs::path& p : DemoSources) arguments << QString::fromStdString(p.string());
    QProcess maker;
    maker.start(QStringLiteral(ZT_DEMO_MAKER), arguments);
    // Waits at most 300000 ms, that is five minutes.
    ASSERT_TRUE(maker.waitForFinished(300000));
    // Checked before the exit code, which means nothing after a crash.
    ASSERT_EQ(maker.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(maker.exitCode(), 0) << maker.readAllStandardError().toStdString();
    said_ = maker.readAllStandardOutput().toStdString();
    int32_t version = 0;
    ASSERT_EQ(CONNECTCLIENT(100, version, 0, client_), EngineOk);
    std::string copyright, info;
    int32_t id = 0, attributes = 0;
    // On success the open returns the access level it gave, not EngineOk.
    ASSERT_EQ(OPENDATABASEZT(file_, copyright, info, "(default)", "", 0, id, attributes, client_),
              zt1::session::LevelMaster);
    // The three counts tell the helpers how many records of each kind a hit bitmap covers.
    ASSERT_EQ(GETDATABASECOUNTS(compounds_, properties_, references_, client_), EngineOk);
  }
  void TearDown() override {
    // TearDown runs also when SetUp stopped early, and client_ is still 0 if no client was
    // connected. The database is closed first, as that call needs the client.
    if (client_ > 0) {
      CLOSEDATABASEZT(client_);
      FREECLIENT(client_);
    }
  }

  // The hits of a search of records of which there are `count`.
  Ids Hits(const Search& search, int32_t count) const {
    // Both outputs start with values no good search leaves: a count of -1 and a bitmap with bits
    // set. A search that does not write them fails the comparison below.
    int32_t n = -1;
    HitBitmap hits(4, 0xFFFF);
    const int32_t rc = search(n, hits);
    // A negative return is an error. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    EXPECT_GE(rc, 0) << Message();
    const std::vector<int32_t> set = setRecords(hits, count);
    // The count the search reports must equal the number of bits it set.
    EXPECT_EQ(n, static_cast<int32_t>(set.size()));
    return Ids(set.begin(), set.end());
  }
  // These three only choose the count for the kind of record the search returns. A count of the
  // wrong kind would read too few or too many bits.
  Ids Compounds(const Search& search) const { return Hits(search, compounds_); }
  Ids Properties(const Search& search) const { return Hits(search, properties_); }
  Ids References(const Search& search) const { return Hits(search, references_); }

  Ids ByCas(const std::string& cas) const {
    return Compounds([&](int32_t& n, HitBitmap& h) {
      std::string report;
      return SEARCHCOMPBYID(n, h, 0, 0, 0, cas, "", 0, report, client_);
    });
  }
  Ids ReferenceByRegistry(int32_t number) const {
    return References([&](int32_t& n, HitBitmap& h) {
      std::string report;
      return SEARCHREFSBYID(n, h, number, "", "", 0, report, client_);
    });
  }
  // The field is the engine's code for a part of the reference: 0 asks for authors, and the table
  // of searches below uses the others.
  Ids ReferencesByField(int32_t field, const std::string& text) const {
    return References([&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, field, text, client_); });
  }

  // The related records of a set, as Extract References and its siblings
  // ask for them.
  using Extraction = int32_t (*)(int32_t&, HitBitmap&, const HitBitmap&, int32_t);
  // The ids become a bitmap again, which the engine takes as the source set. The count belongs to
  // the kind of record extracted, not to the source: from compounds to references it is
  // references_.
  Ids Extract(Extraction extract, const Ids& from, int32_t count) const {
    HitBitmap source;
    for (int32_t id : from) setBit(source, id);
    return Hits([&](int32_t& n, HitBitmap& h) { return extract(n, h, source, client_); }, count);
  }

  // The 0-based place of a definition in the definition table, -100 when
  // there is none of that name.
  int16_t Definition(const std::string& name) const {
    std::vector<PropertyDefinition> table;
    EXPECT_EQ(GETPROPERTYDEFINITIONS(table, client_), EngineOk);
    for (size_t i = 0; i < table.size(); ++i) {
      std::string n(table[i].Name.begin(), table[i].Name.end());
      // Cuts the blanks that pad the name. For a name of blanks only the search gives npos, and
      // npos + 1 wraps to 0, so the whole string goes. "NMR.shift" followed by blanks is cut at 9.
      n.erase(n.find_last_not_of(' ') + 1);
      if (n == name) return static_cast<int16_t>(i);
    }
    // Kept apart from -1, which the property search takes as any text.
    return -100;
  }

  std::string Message() const {
    std::string m;
    GETENGINEMESSAGE(m, client_);
    return m;
  }

  // Destroyed after TearDown has closed the database, and removes the files with it.
  QTemporaryDir dir_;
  fs::path file_;
  std::string said_;   // what the maker printed
  // A client_ of 0 means not connected, which TearDown relies on.
  int32_t client_ = 0, compounds_ = 0, properties_ = 0, references_ = 0;
};

TEST_F(DemoDatabase, TheDemosOwnFilesImportWholeAndWithoutAProblem) {
  // Eleven references; thirty compounds with twenty-eight properties.
  EXPECT_NE(said_.find("references.azt: 11 records added, no compounds, 0 with problems so far\n"),
            std::string::npos)
      << said_;
  // The 58 records are the 30 compounds and their 28 properties together.
  EXPECT_NE(said_.find("compounds.sdf: 58 records added, compounds 1 to 30, 0 with problems so far\n"),
            std::string::npos)
      << said_;
  // The report names each file before its problems: the demo's own two
  // come first and have none.
  std::ifstream in(file_.native() + ".import.txt");
  std::stringstream report;
  report << in.rdbuf();
  const std::string text = report.str();
  // The third source is the first that is not the demo's own, so the text before its heading must
  // be empty. Without that heading find gives npos and the whole report is compared, which then
  // passes only if it is empty.
  EXPECT_EQ(text.substr(0, text.find("Import of " + DemoSources[2].string())), "");
}

TEST_F(DemoDatabase, EverySearchOfTheSearchMenuFindsRecords) {
  std::string report;
  // Serves as the query of the structure search below.
  const Ids pyridine = ByCas("110-86-1");
  ASSERT_EQ(pyridine.size(), 1u);
  // The braces set every bound to 0, so an element not named below keeps the range 0 to 0. The
  // index is the atomic number, 6 for carbon and 1 for hydrogen.
  FormulaBounds low{}, high{};
  low[0] = -1;
  high[0] = 4;   // exactly C6H6
  low[6] = high[6] = 6;
  low[1] = high[1] = 6;
  const int16_t shifts = Definition("NMR.shift");
  // A negative result would go on as a field code and search something else, so the test stops
  // here.
  ASSERT_GE(shifts, 0);
  // Put on both sides of a text to ask for a whole value. The same character separates the names
  // of a compound in the next test.
  const std::string exact = "\x7f";
  // Each row carries the count of the kind of record it searches. The lambdas capture by
  // reference, so the bounds, the shift field, the pyridine set and the report must live until the
  // loop has run.
  const struct {
    const char* what;
    int32_t count;
    Search search;
  } searches[] = {
      // Compounds
      {"name", compounds_, [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYNAME(n, h, "penicillin", client_); }},
      {"formula", compounds_, [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYFORMULA(n, h, low, high, client_); }},
      {"mass", compounds_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYID(n, h, 78000, 78200, 0, "", "", 0, report, client_); }},
      // Structure Drawing: the compounds that hold a pyridine ring
      {"structure", compounds_,
       [&](int32_t& n, HitBitmap& h) {
         // The structure search takes no structure of its own but uses the client's query drawing,
         // so pyridine has to be set as that drawing first.
         EXPECT_EQ(SETDRAWING(2, *pyridine.begin(), 0, 0, 0, 0, client_), EngineOk) << Message();
         return SEARCHCOMPBYCONN(n, h, 0, client_);
       }},
      // Registration Numbers
      {"compound registry number", compounds_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYID(n, h, 0, 0, 7, "", "", 0, report, client_); }},
      {"CAS-RN", compounds_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYID(n, h, 0, 0, 0, "64-17-5", "", 0, report, client_); }},
      {"compound date", compounds_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYID(n, h, 0, 0, 0, "", ">2000", 0, report, client_); }},
      {"compound client", compounds_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHCOMPBYID(n, h, 0, 0, 0, "", "", 1, report, client_); }},
      {"property date", properties_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHPROPBYID(n, h, 0, 0, ">2000", 0, report, client_); }},
      {"property client", properties_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHPROPBYID(n, h, 0, 0, "", 1, report, client_); }},
      {"reference registry number", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFSBYID(n, h, 5, "", "", 0, report, client_); }},
      {"reference date", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFSBYID(n, h, 0, "", ">2000", 0, report, client_); }},
      {"reference client", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFSBYID(n, h, 0, "", "", 1, report, client_); }},
      // Properties
      {"a value of a field", properties_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHPROPBYDATA(n, h, shifts, "7.26", 9, client_); }},
      {"any text", properties_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHPROPBYDATA(n, h, -1, "bicarburet", 3, client_); }},
      // References
      {"authors", references_, [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, 0, "kroto", client_); }},
      {"source", references_, [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, -1, "nature", client_); }},
      {"volume", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, -2, exact + "318" + exact, client_); }},
      {"page", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, -3, exact + "7512" + exact, client_); }},
      {"keywords", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, -4, "ferrocene", client_); }},
      {"editors", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, -5, "poggendorff", client_); }},
      {"search terms", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYSOURCE(n, h, 1, "benzene constitution", client_); }},
      {"year and type", references_,
       [&](int32_t& n, HitBitmap& h) { return SEARCHREFBYYEAR(n, h, 1800, 1899, -1, client_); }},
  };
  for (const auto& s : searches) {
    // Names the search in every failure below, including those raised inside Hits.
    SCOPED_TRACE(s.what);
    EXPECT_FALSE(Hits(s.search, s.count).empty()) << Message();
  }
}

TEST_F(DemoDatabase, ACasNumberAnAuthorAndExtractReferencesFindTheRecordsOfTheDemosFiles) {
  // A CAS number finds its one compound, the one of that registry number.
  const Ids benzene = ByCas("71-43-2");
  ASSERT_EQ(benzene.size(), 1u);
  // Two independent routes, the CAS number and registry number 7, must lead to the same compound.
  EXPECT_EQ(benzene, Compounds([&](int32_t& n, HitBitmap& h) {
              std::string report;
              return SEARCHCOMPBYID(n, h, 0, 0, 7, "", "", 0, report, client_);
            }));
  int32_t registry = 0, structureNumber = 0, firstProperty = 0, cas = 0, mass = 0;
  int16_t structureKind = 0;
  std::string label, names, formula;
  ASSERT_EQ(GETSINGLECOMPOUND(*benzene.begin(), registry, label, structureKind, structureNumber,
                              firstProperty, names, formula, cas, mass, client_),
            EngineOk);
  // Several names are joined by the separator and the first one comes before it. With a single
  // name find gives npos and substr returns it whole.
  EXPECT_EQ(names.substr(0, names.find('\x7f')), "Benzene");
  // The CAS number is held as an integer without its hyphens, so 71-43-2 becomes 71432.
  EXPECT_EQ(cas, 71432);

  // An author finds the references of the file by that author.
  const Ids gottlieb = ReferenceByRegistry(1), faraday = ReferenceByRegistry(2),
            kekule = ReferenceByRegistry(3), kroto = ReferenceByRegistry(5),
            fullereneNmr = ReferenceByRegistry(6);
  // The sets are dereferenced at begin() below, which would be undefined on an empty one.
  for (const Ids* one : {&gottlieb, &faraday, &kekule, &kroto, &fullereneNmr}) ASSERT_EQ(one->size(), 1u);
  Ids both = kroto;
  both.insert(fullereneNmr.begin(), fullereneNmr.end());
  // Equal sets rule out a missing reference as well as one too many.
  EXPECT_EQ(ReferencesByField(0, "kroto"), both);
  EXPECT_EQ(ReferencesByField(0, "faraday m"), faraday);

  // Extract References: of the compound, of its properties, and back.
  const Ids cited{*gottlieb.begin(), *faraday.begin(), *kekule.begin()};
  EXPECT_EQ(Extract(EXTRACTREFFROMCOMP, benzene, references_), cited);
  const Ids properties = Extract(EXTRACTPROPFROMCOMP, benzene, properties_);
  EXPECT_EQ(properties.size(), 3u);
  // Going through the three properties reaches the same references as going from the compound
  // directly.
  EXPECT_EQ(Extract(EXTRACTREFFROMPROP, properties, references_), cited);
  EXPECT_EQ(Extract(EXTRACTCOMPFROMREF, kekule, compounds_), benzene);
  // This compound has two references, the same two the author search found.
  EXPECT_EQ(Extract(EXTRACTREFFROMCOMP, ByCas("99685-96-8"), references_), both);
  // The shifts of the solvents' paper: one compound each.
  EXPECT_EQ(Extract(EXTRACTCOMPFROMREF, gottlieb, compounds_).size(), 18u);
}

}  // namespace
