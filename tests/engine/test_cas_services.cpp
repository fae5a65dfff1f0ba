// The CAS services: check digits, the CAS-DR data compiled and written back,
// the check of the database's numbers, and an online listing through the
// exchange file into records.
#include <QCoreApplication>
#include <QStandardPaths>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/services/cas_services.h"
#include "engine/exchange/export_files.h"
#include "test_records_fixture.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Each test runs on a CAS-DR folder of its own, which starts without compiled data. The base
// fixture supplies the database, mainClient and the temporary paths.
class CasServices : public RecordsFixture {
 protected:
  void SetUp() override {
    // Test mode and the application name must both be set before CasDrFolder() is asked, since the
    // folder it returns is the one kept for the whole test.
    QStandardPaths::setTestModeEnabled(true);
    // A data folder of this process's own: the test programs run in
    // parallel, and each compiles or removes the CAS-DR data there.
    savedName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("cas-test-%1").arg(::getpid()));
    folder = zt1::services::CasDrFolder();
    // remove_all does not fail on a file that is not there, so a first run and a run after an
    // aborted one start alike.
    fs::remove_all(folder / zt1::services::CasDrFileName);
    RecordsFixture::SetUp();
  }
  void TearDown() override {
    // A test may have removed the data itself, as DeletedNumbersOfFewOrManyCurrentNumbers does;
    // remove then returns false and does not throw.
    fs::remove(folder / zt1::services::CasDrFileName);
    std::error_code ec;
    // With the error code, a folder that is missing or still holds something is left alone and
    // does not fail the test.
    fs::remove(folder, ec);
    QCoreApplication::setApplicationName(savedName);
    RecordsFixture::TearDown();
  }
  // Writes the source to a file, compiles it into the test's folder and hands back the engine's
  // return value, which is the number of pairs stored. The report is read back even when lines
  // were refused.
  int32_t Compile(const std::string& source, std::string& report) {
    const fs::path file = Path("dr-rn.txt"), out = Path("compile.txt");
    WriteBytes(file, source);
    const int32_t rc = MODULECREATECASDR(file, out, folder, mainClient);
    report = ReadBytes(out);
    return rc;
  }
  fs::path folder;
  QString savedName;
};

TEST_F(CasServices, CheckDigitsWithAndWithoutADatabase) {
  const int32_t bare = GETSECONDARYUSERID(mainClient);
  struct Case {
    const char* typed;
    std::string verdict;
  };
  // The check digit is the sum of the other digits, weighted 1, 2, 3 and so on from the right,
  // modulo 10. For 7732-18-5 that is 8 + 2 + 6 + 12 + 35 + 42 = 105, so 5; for 50-00 it is 5 * 4 =
  // 20, so 0 and not 1.
  const std::vector<Case> cases = {
      {"50-00-0", "50-00-0: a well-formed CAS-RN with the right check digit"},
      {"50-00-1", "wrong check digit, 0 expected (50-00-0)"},
      {"7732-18-5", "right check digit"},
      {"64175", "64-17-5: a well-formed"},
      {"50-0-0", "is not a CAS-RN"},
      {"x'; DROP TABLE compound; --", "is not a CAS-RN"},
  };
  for (const Case& c : cases) {
    std::string verdict;
    // A malformed number is still EngineOk: the finding is in the verdict, not in the return
    // value.
    EXPECT_EQ(MODULECHECKSINGLECASRN(c.typed, verdict, bare), EngineOk);
    EXPECT_TRUE(Contains(verdict, c.verdict)) << c.typed << ": " << verdict;
  }
  std::string verdict;
  MODULECHECKSINGLECASRN("50-00-0", verdict, bare);
  EXPECT_TRUE(Contains(verdict, "No database open: compounds not searched")) << verdict;
  EXPECT_TRUE(Contains(verdict, "no CAS-DR data compiled")) << verdict;
  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  // The same check under mainClient, now with records imported, names the compound that holds the
  // number.
  MODULECHECKSINGLECASRN("64-17-5", verdict, mainClient);
  EXPECT_TRUE(Contains(verdict, "Compound #1 Ethanol")) << verdict;
}

TEST_F(CasServices, CasDrRoundTripAndTheDatabaseCheck) {
  std::string report;
  // Export comes before the first compile here, so it has to fail with a message and not write an
  // empty file.
  EXPECT_EQ(MODULEEXPORTCASDR(Path("none.txt"), mainClient), ErrFile);
  EXPECT_TRUE(Contains(Message(mainClient), "No CAS-DR data compiled yet"));
  ASSERT_EQ(Compile("# deleted current\n64-17-5 7732-18-5\n50-00-0\t7440-70-2\nnot a line\n64-17-4 50-00-0\n", report),
            2)
      << report;
  EXPECT_TRUE(Contains(report, "4 lines read, 2 pairs stored, 2 lines refused")) << report;
  EXPECT_TRUE(Contains(report, "Line 4:")) << report;
  const fs::path back = Path("back.txt");
  ASSERT_EQ(MODULEEXPORTCASDR(back, mainClient), 2) << Message(mainClient);
  const std::string text = ReadBytes(back);
  // The export is ordered by deleted number, not by source order: 50-00-0 was compiled second and
  // comes out first.
  EXPECT_TRUE(Contains(text, "50-00-0\t7440-70-2\n64-17-5\t7732-18-5\n")) << text;
  // The exported text is valid source again and gives the same two pairs.
  ASSERT_EQ(Compile(text, report), 2) << report;

  ASSERT_GT(Import(SdFile("small.sdf", SmallSdf)), 0);
  std::string verdict;
  MODULECHECKSINGLECASRN("64-17-5", verdict, mainClient);
  EXPECT_TRUE(Contains(verdict, "64-17-5 is deleted; replaced by 7732-18-5")) << verdict;
  const fs::path out = Path("verify.txt");
  // The return value counts the findings: one compound holds a deleted number.
  EXPECT_EQ(MODULEVERIFYCASRN(out, mainClient), 1) << ReadBytes(out);
  EXPECT_TRUE(Contains(ReadBytes(out), "Compound #1: 64-17-5 is deleted; the current number is 7732-18-5"))
      << ReadBytes(out);
  // A source that cannot be read: -1 and the reason in the report.
  EXPECT_EQ(MODULECREATECASDR(Path("missing.txt"), out, folder, mainClient), -1);
  EXPECT_FALSE(ReadBytes(out).empty());
}

// The deleted numbers of a set of current numbers, the same whether the set
// is small against the data (looked up one by one) or large (one walk).
TEST_F(CasServices, DeletedNumbersOfFewOrManyCurrentNumbers) {
  // Appends the check digit to a number given without it: 1000 has the weighted sum 1 * 4 = 4 and
  // becomes 10004.
  auto cas = [](int64_t base) {
    int64_t sum = 0, weight = 1;
    for (int64_t d = base; d > 0; d /= 10) sum += d % 10 * weight++;
    return base * 10 + sum % 10;
  };
  // Current numbers 1000..1039, two deleted numbers each for the even ones.
  std::string source;
  // Expected pairs are (current, deleted), the reverse of the order on a source line.
  std::vector<std::pair<int64_t, int64_t>> all;
  for (int64_t n = 1000; n < 1040; n += 2)
    for (int64_t k : {1, 2}) {
      const int64_t current = cas(n), deleted = cas(n * 100 + k);
      source += zt1::exchange::CasText(deleted) + " " + zt1::exchange::CasText(current) + "\n";
      all.emplace_back(current, deleted);
    }
  std::string report;
  ASSERT_EQ(Compile(source, report), 40) << report;
  std::vector<int64_t> many;
  // 999 to 1040 takes in the odd numbers and one at either end without deleted numbers; they must
  // add nothing to the result.
  for (int64_t n = 999; n < 1041; ++n) many.push_back(cas(n));
  std::sort(many.begin(), many.end());
  std::sort(all.begin(), all.end());
  std::vector<std::pair<int64_t, int64_t>> out;
  ASSERT_TRUE(zt1::services::DeletedCasNumbers(many, out));
  EXPECT_EQ(out, all);
  // 1001 has no deleted number, so both pairs belong to 1002.
  const std::vector<int64_t> few = {cas(1001), cas(1002)};
  ASSERT_TRUE(zt1::services::DeletedCasNumbers(few, out));
  EXPECT_EQ(out, (std::vector<std::pair<int64_t, int64_t>>{{cas(1002), cas(100201)}, {cas(1002), cas(100202)}}));
  // out still holds the two pairs from the call before, so an empty result shows that it is
  // cleared.
  ASSERT_TRUE(zt1::services::DeletedCasNumbers({}, out));
  EXPECT_TRUE(out.empty());
  fs::remove(folder / zt1::services::CasDrFileName);
  // Missing data is reported as false, unlike an empty set of numbers, which succeeds with no
  // pairs.
  EXPECT_FALSE(zt1::services::DeletedCasNumbers(few, out));
}

TEST_F(CasServices, AListingBecomesRecordsThroughTheExchangeFile) {
  const fs::path listing = Path("listing.txt");
  WriteBytes(listing,
             "=> d all\n"
             "L3   ANSWER 1 OF 2\n"
             "AN   101:34589\n"
             "TI   On the water\n"
             "AU   Smith, J. A.; Jones, B.\n"
             "SO   J. Test Chem.\n"
             "VO   12\n"
             "PG   34-38\n"
             "PY   1999\n"
             "IT   water\n"
             "RN   7732-18-5\n"
             "CN   Water; Oxidane\n"
             "MF   H2O\n"
             "ZZ   odd field\n"
             "\n"
             "ANSWER 2 OF 2\n"
             "RN   64-17-5\n"
             "CN   Ethanol\n"
             "MF   C2 H6 O\n");
  const fs::path azt = Path("listing.azt");
  // Three records from two answers: the first gives a reference and a compound, the second a
  // compound.
  ASSERT_EQ(PRECOMPILECASLIST(listing, azt, mainClient), 3) << Message(mainClient);
  // An output file that exists is refused, so the listing cannot be overwritten by its own
  // translation.
  EXPECT_EQ(PRECOMPILECASLIST(listing, listing, mainClient), ErrExists);
  const std::string text = ReadBytes(azt);
  // A field that is not known is counted in the output and does not stop the translation.
  EXPECT_TRUE(Contains(text, "other fields: ZZ 1")) << text;
  const fs::path report = Path("import.txt");
  EXPECT_EQ(UPDATEAZTFILE(azt, report, mainClient), 3) << ReadBytes(report) << Message(mainClient);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 2, 0, 1}));
  EXPECT_EQ(Compound(1).cas, 7732185);
  // The semicolon of the CN line has become the \x7F that separates names in a record.
  EXPECT_EQ(Compound(1).names, "Water\x7FOxidane");
  EXPECT_EQ(Plain(Compound(2).formula), "C2H6O");
  std::string label, ref;
  ASSERT_EQ(GETSINGLEREFERENCE(1, label, ref, 6, mainClient), EngineOk);
  // Field names change on the way: PG is stored as PA, and the IT term as KW.
  EXPECT_TRUE(Contains(ref, "AU Smith, J. A.") && Contains(ref, "PA 34-38") && Contains(ref, "KW water")) << ref;
}

// The sample files under tests/data, which the walk-through and the fuzz
// seeds use, stay readable: each gives its records.
TEST_F(CasServices, TheSampleFilesGiveTheirRecords) {
  // Two levels up from this source file, so the source tree must be present where the test runs.
  const fs::path data = fs::path(__FILE__).parent_path().parent_path() / "data";
  std::string report;
  {
    const fs::path out = Path("compile.txt");
    EXPECT_EQ(MODULECREATECASDR(data / "dr-rn.txt", out, folder, mainClient), 3) << ReadBytes(out);
  }
  const fs::path azt = Path("listing.azt");
  EXPECT_EQ(PRECOMPILECASLIST(data / "cas_listing.txt", azt, mainClient), 3) << Message(mainClient);
  const fs::path out = Path("import.txt");
  EXPECT_EQ(UPDATEAZTFILE(data / "sample.azt", out, mainClient), 4) << ReadBytes(out) << Message(mainClient);
  // The four records are two compounds, one property and one reference.
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 2, 1, 1}));
  EXPECT_EQ(Property(1, 1).reference, 1);
  std::string verdict;
  MODULECHECKSINGLECASRN("67-56-1", verdict, mainClient);
  EXPECT_TRUE(Contains(verdict, "67-56-1 is deleted; replaced by 64-17-5")) << verdict;
}

}  // namespace
