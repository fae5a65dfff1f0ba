// The store underneath the database calls: folding, the schema's search
// indexes and renumbering, statements and transactions.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <functional>

#include "engine/store/fold.h"
#include "engine/store/password_hash.h"
#include "engine/store/schema.h"
#include "engine/store/sqlite.h"

namespace {

using namespace zt1::store;
namespace fs = std::filesystem;

// FoldUtf8 works on byte sequences and leaves the length as it was. It lowers ASCII letters and
// the two-byte Latin-1 capitals, and passes all else in the table through untouched.
TEST(Fold, LatinOneLettersOnly) {
  struct Case {
    std::string in, lower;
  };
  // The last input is written as two literals because a hex escape takes in each hex digit that
  // follows, and A is one. Its lone lead byte stays as it is while the A after it is still folded.
  const std::vector<Case> utf8{
      {"ABC xyz 09", "abc xyz 09"},
      {"\xC3\x80\xC3\x89\xC3\x9E", "\xC3\xA0\xC3\xA9\xC3\xBE"},   // ÀÉÞ -> àéþ
      {"\xC3\x97", "\xC3\x97"},                                   // × stays
      {"\xC3\x9F", "\xC3\x9F"},                                   // ß stays
      {"\xCE\xA3\xCE\xB1", "\xCE\xA3\xCE\xB1"},                   // Greek is not folded
      {"\xC3" "A", "\xC3" "a"},                                   // a broken sequence
  };
  for (const Case& c : utf8) EXPECT_EQ(FoldUtf8(c.in), c.lower) << c.in;
  // In Latin-1 a capital and its small letter lie 0x20 apart: C0 becomes E0, DE becomes FE. D7 (×)
  // sits between the capitals and DF (ß) after them, and both must stay.
  EXPECT_EQ(FoldLatin1("AZ\xC0\xD6\xD7\xD8\xDE\xDF"), "az\xE0\xF6\xD7\xF8\xFE\xDF");
  // The way up has its own exceptions: F7 (÷) is no letter, and FF (ÿ) and DF (ß) have no single
  // capital within Latin-1.
  EXPECT_EQ(FoldUpperLatin1("nmr.shift \xE0\xF7\xFE\xFF\xDF"), "NMR.SHIFT \xC0\xF7\xDE\xFF\xDF");
}

// Gives each test a new database file with the schema and the seeded tables already committed. The
// directory is declared before the connection, so the connection is destroyed first and the file
// is closed before its directory is removed.
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    c = Connection::Open(file(), Connection::Mode::Create);
    // Schema and seed rows go in as one unit; without the commit the tests would start on a
    // database that has neither.
    Transaction t(c);
    CreateSchema(c);
    SeedTables(c);
    t.commit();
  }
  // Binds one text to ?1 and collects the first column of each row in the order the query gives.
  // Parameters count from 1, result columns from 0.
  std::vector<int64_t> ids(const char* sql, std::string_view arg) {
    Statement s(c, sql);
    s.bindText(1, arg);
    std::vector<int64_t> out;
    while (s.step()) out.push_back(s.integer(0));
    return out;
  }
  // The caller passes the name as written and the folded copy is made here. The search index is
  // filled from name_fold by triggers, so a row with an unfolded copy would not be found by a
  // folded query.
  void addName(int64_t compound, int position, const std::string& name) {
    Statement s(c,
                "INSERT INTO compound_name(compound_id, position, name, name_fold) "
                "VALUES (?1, ?2, ?3, ?4)");
    s.bindInt(1, compound).bindInt(2, position).bindText(3, name).bindText(4, FoldUtf8(name));
    s.run();
  }
  fs::path file() const { return fs::path(dir.path().toStdString()) / "s.0zt"; }
  QTemporaryDir dir;
  Connection c;
};

// A hit in the index carries the rowid of a name, which the join turns into its compound. DISTINCT
// is needed because several names of one compound can match, and the order makes the result
// comparable to a fixed vector.
constexpr const char* NameSearch =
    "SELECT DISTINCT n.compound_id FROM compound_name_fts f "
    "JOIN compound_name n ON n.name_id = f.rowid WHERE compound_name_fts MATCH ?1 "
    "ORDER BY 1";

TEST_F(Schema, FileIsStampedAsOurs) {
  EXPECT_EQ(CheckFile(c), FileKind::Ours);
  c.exec(("PRAGMA user_version = " + std::to_string(SchemaVersion + 1)).c_str());
  EXPECT_EQ(CheckFile(c), FileKind::Newer);
  // The version is still one too high here, so the answer NotOurs shows that the application id is
  // judged before the version.
  c.exec("PRAGMA application_id = 0");
  EXPECT_EQ(CheckFile(c), FileKind::NotOurs);
}

TEST_F(Schema, TrigramIndexFollowsTheNames) {
  c.exec("INSERT INTO compound(id) VALUES (1), (2), (3)");
  addName(1, 0, "Ethanol");
  addName(2, 0, "M\xC3\xA9thanol");   // Méthanol
  addName(2, 1, "\xCE\xB1-Pinene");   // α-Pinene
  addName(3, 0, "Benzene");

  // The inner double quotes make the text one FTS5 string. Without them a hyphen, as in the α-pin
  // query below, would be read as query syntax.
  EXPECT_EQ(ids(NameSearch, "\"than\""), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(ids(NameSearch, "\"" + FoldUtf8("M\xC3\x89THANOL") + "\""), std::vector<int64_t>{2});
  EXPECT_EQ(ids(NameSearch, "\"\xCE\xB1-pin\""), std::vector<int64_t>{2});
  EXPECT_EQ(ids(NameSearch, "\"Than\""), std::vector<int64_t>{}) << "the index holds folded text";

  // The index has to drop the old trigrams as well as add the new ones: "than" must lose compound
  // 1 and "propa" must find it.
  c.exec("UPDATE compound_name SET name = 'Propane', name_fold = 'propane' WHERE compound_id = 1");
  EXPECT_EQ(ids(NameSearch, "\"than\""), std::vector<int64_t>{2});
  EXPECT_EQ(ids(NameSearch, "\"propa\""), std::vector<int64_t>{1});
  c.exec("DELETE FROM compound WHERE id = 2");
  EXPECT_EQ(ids(NameSearch, "\"than\""), std::vector<int64_t>{}) << "names go with the compound";
  // This is a command to FTS5, not a row. With rank 1 it also compares the index with its external
  // content table and raises an error on a difference, which would fail the test through exec.
  c.exec("INSERT INTO compound_name_fts(compound_name_fts, rank) VALUES ('integrity-check', 1)");
}

TEST_F(Schema, AFileIsTrustedOnlyOnceItsSchemaIsTheEnginesOwn) {
  c.close();
  c = Connection::Open(file(), Connection::Mode::ReadWrite);
  // A row in compound is accepted before the check; it is the name insert below, with its
  // triggers, that is refused.
  c.exec("INSERT INTO compound(id) VALUES (1)");
  // The name triggers write the search index, a virtual table: not from a
  // schema that nobody has checked.
  EXPECT_THROW(addName(1, 0, "Ethanol"), Error);
  // CheckFile does more than answer: once it has returned Ours, the same addName call that just
  // threw goes through on this connection.
  EXPECT_EQ(CheckFile(c), FileKind::Ours);
  addName(1, 0, "Ethanol");
  EXPECT_EQ(ids(NameSearch, "\"than\""), std::vector<int64_t>{1});
  // Defensive: no SQL rewrites the schema or the index's shadow tables.
  EXPECT_THROW(c.exec("PRAGMA writable_schema = ON; "
                      "UPDATE sqlite_schema SET sql = 'CREATE TABLE meta(x)' WHERE name = 'meta'"),
               Error);
  EXPECT_THROW(c.exec("DELETE FROM compound_name_fts_data"), Error);
  EXPECT_EQ(CheckFile(c), FileKind::Ours);
}

TEST(PasswordHash, OnlyTheShapesTheEngineWritesAreComputed) {
  const PasswordHash h = HashPassword("secret");
  EXPECT_TRUE(VerifyPassword("secret", h));
  struct Case {
    int64_t iterations;
    size_t salt, key;
    bool accepted;
  };
  // The first row is the one accepted shape, and each other row changes a single value of it, so a
  // refusal can be put down to that value.
  for (const Case& c : std::vector<Case>{{PasswordIterations, SaltBytes, KeyBytes, true},
                                         {10'000'000, SaltBytes, KeyBytes, false},
                                         {PasswordIterations - 1, SaltBytes, KeyBytes, false},
                                         {PasswordIterations, SaltBytes + 1, KeyBytes, false},
                                         {PasswordIterations, 0, KeyBytes, false},
                                         {PasswordIterations, SaltBytes, KeyBytes - 1, false},
                                         {-PasswordIterations, SaltBytes, KeyBytes, false}}) {
    EXPECT_EQ(AcceptedHashShape(c.iterations, c.salt, c.key), c.accepted) << c.iterations;
    PasswordHash other = h;
    other.iterations = c.iterations;
    // Salt and key are cut or padded to the size under test. The password is the right one, so a
    // refused shape has to make VerifyPassword answer false whatever the password.
    other.salt.resize(c.salt, 'x');
    other.key.resize(c.key, 'x');
    if (!c.accepted) { EXPECT_FALSE(VerifyPassword("secret", other)) << c.iterations; }
  }
}

TEST(PasswordHash, HashesStoredBeforeStillVerify) {
  // PBKDF2-HMAC-SHA256 keys of files written by earlier builds (and by any
  // other implementation): an empty password, a plain one, and one of
  // Latin-1 bytes longer than a hash block.
  struct Case {
    std::string password, keyHex;
  };
  for (const Case& c : std::vector<Case>{
           {"", "3208ac892270f1f5fe38282bfa194ea15bccf02a02ffe6a64ab22251ac95a16d"},
           {"secret", "14879d055f10bc74a28570e744696d59085dd0633677f0cf5de05e3aec1286fb"},
           {"\xe9t\xe9 p\xe4ssword with more than sixty-four bytes of text in it, to be hashed first",
            "79fe3ca65fac5cca8f5f96595294221bd1719611aa2f5238947fe62bc1efd35a"}}) {
    PasswordHash stored;
    // The salt is these 16 characters as they stand, not hex. The expected keys belong to one
    // fixed iteration count, so changing PasswordIterations makes this test fail.
    stored.salt = "0123456789abcdef";
    stored.iterations = PasswordIterations;
    // Two hex digits give one byte, so the 64 digits become a key of 32 bytes; "32" at the start
    // of the first is the byte 0x32.
    for (size_t i = 0; i < c.keyHex.size(); i += 2)
      stored.key += static_cast<char>(std::stoi(c.keyHex.substr(i, 2), nullptr, 16));
    EXPECT_TRUE(VerifyPassword(c.password, stored)) << c.password;
    EXPECT_FALSE(VerifyPassword(c.password + "x", stored)) << c.password;
  }
}

TEST(PasswordHash, WipeOverwritesTheWholeBuffer) {
  // Short texts live inside the string; a text cut shorter keeps its old
  // bytes in the spare capacity.
  struct Case {
    size_t length, cutTo;
  };
  // The lengths cover an empty string, short texts, and 40 characters, which common libraries keep
  // on the heap. In the last case 197 old characters lie beyond the new end.
  for (const Case& c : std::vector<Case>{{0, 0}, {6, 6}, {15, 15}, {40, 40}, {200, 3}}) {
    std::string secret(c.length, 'S');
    secret.resize(c.cutTo);
    // Pointer and capacity are taken before the wipe, because afterwards the string is empty and
    // no longer tells how much there was to overwrite.
    const char* buffer = secret.data();
    const size_t capacity = secret.capacity();
    {
      WipeOnExit wipe(secret);
    }
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), buffer) << "the buffer is overwritten, not given up";
    // The comparison runs over the full capacity, not the length, so bytes left behind by the cut
    // from 200 to 3 would show.
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0')) << c.length;
  }
}

TEST_F(Schema, RenumberingCarriesTheDependants) {
  // Parents are inserted before their dependants to satisfy the foreign keys. Property 9 hangs on
  // both compound 4 and reference 7, and has an entry of its own.
  c.exec(
      "INSERT INTO compound(id) VALUES (4);"
      "INSERT INTO reference(id, doc_type) VALUES (7, 0);"
      "INSERT INTO compound_element(compound_id, z, count) VALUES (4, 6, 2);"
      "INSERT INTO property(id, compound_id, reference_id) VALUES (9, 4, 7);"
      "INSERT INTO property_entry(property_id, position, definition_id, value, value_fold) "
      "  VALUES (9, 0, 1102, 'CDCl3', 'cdcl3');"
      "INSERT INTO reference_person(reference_id, role, position, name, index_form) "
      "  VALUES (7, 0, 0, 'Smith, J.', 'smith j');");
  addName(4, 0, "Ethane");
  c.exec("UPDATE compound SET id = 1 WHERE id = 4; UPDATE reference SET id = 2 WHERE id = 7;"
         "UPDATE property SET id = 3 WHERE id = 9");
  EXPECT_EQ(c.queryInt("SELECT compound_id FROM compound_name"), 1);
  EXPECT_EQ(c.queryInt("SELECT compound_id FROM compound_element"), 1);
  // One number checks both columns: compound 1 times 100 plus reference 2 gives 102.
  EXPECT_EQ(c.queryInt("SELECT compound_id * 100 + reference_id FROM property"), 102);
  EXPECT_EQ(c.queryInt("SELECT property_id FROM property_entry"), 3);
  EXPECT_EQ(c.queryInt("SELECT reference_id FROM reference_person"), 2);
  EXPECT_EQ(ids(NameSearch, "\"ethan\""), std::vector<int64_t>{1});
  // The count must be exactly 1: the renumbering may neither lose the entry's indexed text nor
  // index it twice.
  Statement fts(c, "SELECT count(*) FROM property_text_fts WHERE property_text_fts MATCH ?1");
  fts.bindText(1, "\"cdcl\"");
  ASSERT_TRUE(fts.step());
  EXPECT_EQ(fts.integer(0), 1);
  EXPECT_EQ(c.queryInt("PRAGMA foreign_key_check"), 0);
}

TEST_F(Schema, UnknownReferenceTypeIsRefused) {
  EXPECT_THROW(c.exec("INSERT INTO reference(id, doc_type) VALUES (1, 31)"), Error);
  // The same id with a known type is accepted, so the refusal above was about doc_type and left no
  // row behind.
  c.exec("INSERT INTO reference(id, doc_type) VALUES (1, 8)");
}

TEST_F(Schema, FailedTransactionLeavesNothing) {
  try {
    Transaction t(c);
    Statement s(c, "INSERT INTO meta(key, value) VALUES (?1, ?2)");
    s.bindText(1, "half").bindText(2, "done").run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    s.reset();
    s.bindText(1, "half").bindText(2, "again").run();   // the key exists: fails
    t.commit();
    ADD_FAILURE() << "the second insert must fail";
  } catch (const Error& e) {
    EXPECT_FALSE(e.diskFull());
  }
  // The throw skipped the commit, and leaving the try block destroyed the transaction, which
  // rolled back. The first insert had succeeded by itself, yet its row must be gone too.
  EXPECT_FALSE(c.inTransaction());
  Statement s(c, "SELECT count(*) FROM meta WHERE key = ?1");
  s.bindText(1, "half");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.integer(0), 0);
}

// A database whose connection was closed by a failure midway (its file
// moved into a new one that could not be opened again) is still asked by
// the calls that follow: each is refused, none reaches SQLite without a
// handle.
TEST_F(Schema, EveryCallOnAClosedConnectionIsRefused) {
  c.close();
  EXPECT_FALSE(c.isOpen());
  // A closed connection still answers these questions, and with the cautious value: read-only and
  // in no transaction. Flushing it or closing it again does nothing.
  EXPECT_TRUE(c.readOnly());
  EXPECT_FALSE(c.inTransaction());
  EXPECT_NO_THROW(c.flush());
  EXPECT_NO_THROW(c.close());
  // Each call is wrapped in a lambda so that it runs inside EXPECT_THROW, and the index in the
  // message tells which one was not refused.
  const std::vector<std::function<void()>> calls = {
      [&] { c.exec("SELECT 1"); },
      [&] { c.queryInt("SELECT 1"); },
      [&] { Statement(c, "SELECT 1"); },
      [&] { Transaction t(c); },
      [&] { c.lastInsertId(); },
      [&] { c.setBusyTimeout(10); },
      [&] { c.keepWalOnClose(true); },
      [&] { c.trustSchema(); },
      [&] { c.setProgress(10, [] { return true; }); },
  };
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_THROW(calls[i](), Error) << "call " << i;
}

TEST_F(Schema, TextBoundInPlaceIsNotKeptPastItsRun) {
  Statement s(c, "INSERT INTO meta(key, value) VALUES (?1, ?2)");
  {
    std::string key = "first", value = "in place";
    s.bindTextInPlace(1, key).bindBlobInPlace(2, value).runAndClear();
    // The same key again: the step fails, and the bindings go all the same.
    EXPECT_THROW(s.bindTextInPlace(1, key).bindBlobInPlace(2, value).runAndClear(), Error);
  }
  // The strings are gone; a run without binding reads none of them but
  // NULLs, which the key refuses.
  EXPECT_THROW(s.run(), Error);
  s.reset();
  // The value was bound as a blob, and SQLite never takes a blob and a text as equal, hence the
  // cast.
  EXPECT_EQ(c.queryInt("SELECT count(*) FROM meta WHERE key = 'first' AND value = CAST('in place' AS BLOB)"), 1);
}

TEST_F(Schema, BoundTextNeverBecomesSql) {
  const std::string hostile = "x'); DROP TABLE meta; --";
  // ?1 stands in both places, so one binding fills key and value alike.
  Statement s(c, "INSERT INTO meta(key, value) VALUES (?1, ?1)");
  s.bindText(1, hostile).run();
  Statement q(c, "SELECT value FROM meta WHERE key = ?1");
  q.bindText(1, hostile);
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), hostile);
  EXPECT_EQ(c.queryInt("SELECT count(*) FROM sqlite_master WHERE name = 'meta'"), 1);
}

}  // namespace
