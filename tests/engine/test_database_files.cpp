// Database files: create, open, close, flush, counts; refusals of foreign
// files; sessions and clients sharing and releasing files.
#include "common/as_root.h"
#include "database_fixture.h"
#include "engine/store/compound_register.h"
#include "engine/store/schema.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <thread>

namespace {

using namespace zt1::session;

// Drives the session calls for database files on real files and checks access levels, answer
// codes, message texts and what is left on disk. The usual path is Create, then Open on mainClient
// or another session, then the call under test; the result is read from the call's own outputs or
// through RawDb, a direct SQLite connection beside the engine. Open takes a kind before the
// session: 0 is the main database, 2 a template, 3 an import source and 4 an export target. A
// session holds one file at a time and keeps its kind until it is closed, so tests that change the
// kind close first. Tests about file permissions run the engine in a forked child, because root
// passes over permission bits.
class DatabaseFiles : public DatabaseFixture {};

TEST_F(DatabaseFiles, CreateOpenCloseRoundTripKeepsTexts) {
  const fs::path file = Path("Round Trip.0zt");
  // Latin-1 bytes, a character outside Latin-1 as a reference, a literal
  // "&#" and SQL punctuation that must stay plain text.
  const std::string copyright = "\xA9 Zethra Lab 'x'); DROP TABLE meta; --";
  // Character references are decoded once on the way in: &#945; becomes U+03B1, the bytes CE B1,
  // and &#38; becomes a plain ampersand, so "&#38;#40" is stored as "&#40". Reading has to escape
  // both again, or the text would not come back as it was given. The Latin-1 byte E9 is stored as
  // C3 A9.
  const std::string info = "Greek &#945;-pinene, &#38;#40 literal, caf\xE9";
  ASSERT_EQ(Create(file, "", "", "", copyright, info), EngineOk) << Message(mainClient);
  EXPECT_EQ(Files(), std::vector<std::string>{"Round Trip.0zt"}) << "no temporary file is left";

  const Opened o = Open(file, "(default)", "");
  ASSERT_EQ(o.level, LevelMaster) << o.message;
  EXPECT_EQ(o.copyright, copyright);
  EXPECT_EQ(o.info, info);
  EXPECT_GT(o.databaseId, 0);
  EXPECT_EQ(o.attributes & AttrPasswords, 0);
  EXPECT_EQ(o.message, "");
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 0, 0, 0})) << "nothing open";

  {
    RawDb raw(file);
    // SQLite leaves application_id at 0 unless a program sets it, so this value marks the file as
    // belonging to one program. It lies in the file header with user_version, which carries the
    // schema version.
    EXPECT_EQ(raw.integer("PRAGMA application_id"), 0x5A543130);
    EXPECT_EQ(raw.integer("PRAGMA user_version"), zt1::store::SchemaVersion);
    // WAL mode is recorded in the file itself, which is why a fresh connection that set nothing
    // still reports it.
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(raw.column("SELECT value FROM meta WHERE key = 'info'"),
              std::vector<std::string>{"Greek \xCE\xB1-pinene, &#40 literal, caf\xC3\xA9"})
        << "stored as UTF-8";
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE name = 'meta'"), 1);
  }

  // Without passwords an empty login reaches the same level as "(default)" did above.
  const Opened again = Open(file, "", "");
  EXPECT_EQ(again.level, LevelMaster);
  EXPECT_EQ(again.databaseId, o.databaseId) << "the id is fixed for the file";
  EXPECT_EQ(again.info, info);
}

TEST_F(DatabaseFiles, NewDatabaseHoldsTheSeedTables) {
  const fs::path a = Path("a.0zt"), b = Path("b.0zt");
  ASSERT_EQ(Create(a), EngineOk);
  ASSERT_EQ(Create(b), EngineOk);
  const Opened oa = Open(a, "", "");
  ASSERT_EQ(oa.level, LevelMaster);
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 0, 0, 0}));

  // The list starts with a stale entry, so the size check below fails if the call appends to the
  // caller's vector instead of replacing its contents.
  std::vector<ReferenceType> types{{99, "stale", 5}};
  ASSERT_EQ(GETREFDATACOUNTS(types, mainClient), EngineOk);
  const std::vector<std::string> names{"journal", "book",       "book chapter",
                                       "patent",  "thesis",     "report",
                                       "conference", "internal", "other"};
  ASSERT_EQ(types.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    // The code of a type is its place in this list, so reordering the seed names would give stored
    // references another type.
    EXPECT_EQ(types[i].code, static_cast<int16_t>(i));
    EXPECT_EQ(types[i].name, names[i]);
    EXPECT_EQ(types[i].count, 0);
  }

  RawDb raw(a);
  EXPECT_EQ(raw.column("SELECT name FROM user_account ORDER BY position"),
            (std::vector<std::string>{"masteruser", "edituser", "viewer"}));
  EXPECT_EQ(raw.integer("SELECT count(*) FROM definition"), 250);
  // Definition records are fixed blocks of 128 bytes. The offsets read below hold only because of
  // that length.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM definition WHERE length(record) <> 128"), 0);
  // The NMR group: container 1100 with children 1101..1105 in sort order.
  const std::vector<std::string> nmr = raw.column(
      "SELECT record FROM definition WHERE id BETWEEN 1100 AND 1105 ORDER BY position");
  ASSERT_EQ(nmr.size(), 6u);
  // Reads a two-byte little-endian number. The container id 1100 is 0x044C and lies there as 4C
  // 04, giving 76 + 4 * 256 = 1100. Without the casts to unsigned char a byte of 0x80 or more
  // would be sign-extended and set the upper bits.
  auto int16At = [](const std::string& r, size_t at) {
    return static_cast<int16_t>(static_cast<unsigned char>(r[at]) |
                                (static_cast<unsigned char>(r[at + 1]) << 8));
  };
  EXPECT_EQ(int16At(nmr[0], 10), 1) << "a container";
  // Starts at 1 because record 0 is the container itself. A child carries the container's id at
  // offset 12 and its place in the group at offset 16, so the first child has 1100 and 1, the
  // fifth 1100 and 5.
  for (size_t i = 1; i < nmr.size(); ++i) {
    EXPECT_EQ(int16At(nmr[i], 12), 1100);
    EXPECT_EQ(int16At(nmr[i], 16), static_cast<int16_t>(i));
  }
  // Text fields are 20 bytes wide and padded with blanks: "NMR.shift" has 9 characters and 11
  // blanks follow. The field at 108 ends at 128, exactly the end of the record.
  EXPECT_EQ(nmr[1].substr(18, 20), "NMR.shift           ");
  EXPECT_EQ(nmr[1].substr(108, 20), "NMR.SHIFT           ");
  const std::vector<std::string> last =
      raw.column("SELECT record FROM definition ORDER BY position DESC LIMIT 1");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(int16At(last[0], 8), 15) << "the last record is free";
  EXPECT_EQ(last[0].substr(18, 5), "[New]");

  // The second file is opened in a secondary session of the same client, so the first one stays
  // open in mainClient while the two ids are compared.
  EXPECT_NE(Open(b, "", "", 0, GETSECONDARYUSERID(mainClient)).databaseId, oa.databaseId)
      << "every new file gets its own id";
}

// Rows go in through a second connection while the session is open, so the counts must come from
// the current state of the file and not from what was read at the open.
TEST_F(DatabaseFiles, CountsAreTheHighestNumbersTombstonesIncluded) {
  const fs::path file = Path("counts.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(file, "", "e").level, LevelEdit);
  {
    // Another program instance writes records while the session holds the file.
    RawDb raw(file, true);
    // SQLite checks foreign keys only on connections that ask for it. With this on, a property row
    // naming a missing compound or reference would make the insert fail instead of giving the test
    // impossible data.
    raw.exec("PRAGMA foreign_keys = ON");
    raw.exec(
        "INSERT INTO compound(id, deleted) VALUES (1, 0), (2, 0), (5, 1);"
        "INSERT INTO reference(id, deleted, doc_type) VALUES (1, 0, 1), (2, 1, 1), (3, 0, 3);"
        "INSERT INTO property(id, compound_id, reference_id) VALUES (1, 1, 1), (3, 2, NULL);");
  }
  // The last three numbers are highest ids, not row counts. Compounds 1, 2 and the deleted 5 give
  // 5 from three rows, properties 1 and 3 give 3 from two rows, and references 1 to 3 give 3
  // although number 2 is deleted.
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 5, 3, 3}));
  std::vector<ReferenceType> types;
  ASSERT_EQ(GETREFDATACOUNTS(types, mainClient), EngineOk);
  ASSERT_GE(types.size(), 4u);
  // References 1 and 2 both have doc_type 1, but 2 is deleted, so one is left. Unlike the highest
  // numbers above, this is a count of living rows.
  EXPECT_EQ(types[1].count, 1) << "deleted references are not counted by type";
  EXPECT_EQ(types[3].count, 1);

  // Level 1 shows no records and refuses the type list.
  EXPECT_EQ(Open(file, "", "wrong").level, LevelProtected);
  // The wrong password took away the Edit level the session had before, though the file is still
  // held. The counts then answer zeros with a success code instead of an error, so a caller cannot
  // tell this from an empty database by the counts alone.
  EXPECT_EQ(Counts(mainClient), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(GETREFDATACOUNTS(types, mainClient), ErrNotAllowed);
  // The vector still held the entries of the successful call above, so this shows that a refusal
  // clears the output too.
  EXPECT_TRUE(types.empty());
  EXPECT_EQ(Message(mainClient), "Missing access rights\r\nRead rights are required");
}

TEST_F(DatabaseFiles, ForeignAndUnusableFilesAreRefusedWithTheirReason) {
  const fs::path ours = Path("ours.0zt");
  ASSERT_EQ(Create(ours), EngineOk);
  const std::string oursBytes = ReadBytes(ours);
  // The cut below keeps 8192 bytes. A whole file of more than twice that size makes sure that the
  // copy really lacks pages its header counts.
  ASSERT_GT(oursBytes.size(), 16384u);

  const fs::path truncated = Path("truncated.0zt");
  // The SQLite header lies in the first 100 bytes and survives the cut, so this file is recognised
  // as a database and then found too short, unlike the garbage file.
  WriteBytes(truncated, oursBytes.substr(0, 8192));
  const fs::path garbage = Path("garbage.0zt");
  std::string noise(4096, '\0');
  // A fixed formula gives the same bytes on each run: 13, 151, 38 and so on. They do not begin
  // with SQLite's header text, so the file must be refused as no database at all.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
  WriteBytes(garbage, noise);
  const fs::path text = Path("text.0zt");
  WriteBytes(text, "This is a plain text file, long enough to look like a header. " +
                       std::string(200, 'x'));
  const fs::path sd = Path("structures.0zt");
  // 5000 bytes from the start of RDKit's sample file are enough for its format to be recognised.
  // The test needs that file installed at this path.
  WriteBytes(sd, ReadBytes("/usr/share/RDKit/Data/NCI/first_200.props.sdf").substr(0, 5000));
  const fs::path empty = Path("empty.0zt");
  WriteBytes(empty, "");
  const fs::path plain = Path("plain.0zt");
  {
    sqlite3* db = nullptr;
    sqlite3_open(plain.c_str(), &db);
    // This foreign database has a table named meta as well, so the presence of that name must not
    // be enough for a file to be accepted.
    sqlite3_exec(db, "CREATE TABLE meta(key, value); INSERT INTO meta VALUES ('a', 1)", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  const fs::path newer = Path("newer.0zt");
  fs::copy_file(ours, newer);
  // The temporary connection ends with this statement, so the changed version is in the file
  // before its bytes are taken for the comparison below. One above the current schema version is
  // the smallest step that must be refused.
  RawDb(newer, true).exec("PRAGMA user_version = " + std::to_string(zt1::store::SchemaVersion + 1));
  const fs::path folder = Path("folder.0zt");
  fs::create_directory(folder);
  const fs::path missing = Path("missing.0zt");

  auto refused = [](const fs::path& f, const std::string& detail) {
    std::string why = detail;
    why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return "Cannot open " + f.string() + ": " + why;
  };
  struct Case {
    fs::path file;
    std::string message;
  };
  const std::vector<Case> cases{
      {missing, "File not found: " + missing.string()},
      {truncated, refused(truncated, "It is shorter than its header says: the file was cut off.")},
      {garbage, refused(garbage, "It is not a database file.")},
      {text, refused(text, "It is not a database file.")},
      {sd, refused(sd, "It is a structure file (SD or MOL): such files are imported, not opened.")},
      {empty, refused(empty, "The file is empty.")},
      {plain, refused(plain, "It is an SQLite database of another program.")},
      {newer, "The database was written by a newer version of this program: " + newer.string()},
      {folder, refused(folder, "It is a folder.")},
  };
  for (const Case& c : cases) {
    // A folder and a missing file have no bytes to compare, so they get an empty text here and are
    // left out of the comparison after the inner loop.
    const std::string before = fs::is_regular_file(c.file) ? ReadBytes(c.file) : "";
    for (int16_t kind : {int16_t(0), int16_t(2)}) {
      // Something open before is given up for the other file.
      ASSERT_EQ(Open(ours, "", "").level, LevelMaster);
      const Opened o = Open(c.file, "(default)", "", kind);
      EXPECT_EQ(o.level, LevelClosed) << c.file;
      EXPECT_EQ(o.message, c.message);
      // The session had a valid id and level from the open just before. Zeros and empty texts here
      // show that a failed open does not leave the earlier file's values in the outputs.
      EXPECT_EQ(o.databaseId, 0);
      EXPECT_EQ(o.attributes, 0);
      EXPECT_EQ(o.copyright, "");
      std::vector<ReferenceType> types;
      EXPECT_EQ(GETREFDATACOUNTS(types, mainClient), ErrNoDatabase) << "nothing is held";
      EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
    }
    if (fs::is_regular_file(c.file)) {
      EXPECT_EQ(ReadBytes(c.file), before) << "a refused file is left untouched: " << c.file;
    }
  }
  // SQLite creates a missing file when it is opened with its default flags, so a refused open
  // could otherwise leave an empty database under this name.
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(DatabaseFiles, LockedFileIsRefusedAtLevelZero) {
  const fs::path file = Path("locked.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  RawDb locker(file, true);
  // In WAL mode BEGIN EXCLUSIVE alone keeps out other writers but still lets readers in. The
  // exclusive locking mode is what also stops the session from reading, so that the open itself
  // fails.
  locker.exec("PRAGMA locking_mode = EXCLUSIVE");
  locker.exec("BEGIN EXCLUSIVE");
  locker.exec("INSERT INTO meta(key, value) VALUES ('lock', 1)");
  const Opened o = Open(file, "", "");
  EXPECT_EQ(o.level, LevelClosed);
  EXPECT_EQ(o.message, "The database is locked by another program: " + file.string());
  locker.exec("ROLLBACK");
}

// Another program holds the write lock (an import writing its batches):
// a writing call says so and what to do, not SQLite's own words.
TEST_F(DatabaseFiles, AWriteWhileAnotherProgramWritesSaysToTryAgain) {
  const fs::path file = Path("shared.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  ASSERT_EQ(Open(file, "", "").level, LevelMaster);
  RawDb other(file, true);
  // BEGIN IMMEDIATE takes the write lock at once without changing anything. The session was opened
  // before, and readers are not hindered in WAL mode, so just its writing calls meet the lock.
  other.exec("BEGIN IMMEDIATE");
  const std::string told = "Another program is writing the database: try again when it has finished";
  int32_t ref = 0, flags = 0, attributes = 0;
  std::string answer;
  EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Doe, J.\r\nSO J. Busy\r\nPY 2001\r\n", answer, flags, 0, mainClient),
            0)
      << "refused";
  EXPECT_EQ(Message(mainClient), told);
  EXPECT_NE(PUTDATABASEATTRIBUTES("changed", "", {}, {}, {}, attributes, mainClient), EngineOk);
  EXPECT_EQ(Message(mainClient), told);
  other.exec("ROLLBACK");
  // The same text on the same session is accepted once the lock is gone, so the refused attempt
  // left neither a half-made reference nor an open transaction behind. Here -1 is the answer for a
  // registered reference and 0 the refusal above.
  EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Doe, J.\r\nSO J. Busy\r\nPY 2001\r\n", answer, flags, 0, mainClient),
            -1)
      << answer << Message(mainClient);
}

// The owner of the files in the tests below.  Root writes into any file and
// folder, so what the owner sees is found in a child process that has given
// up root for this one.
constexpr uid_t Owner = 65534;

// Without root the files already belong to the user running the tests, so there is nothing to do.
// chown does not descend into folders, so callers list the folder and the file. A failing ASSERT
// leaves this helper, not the test that called it.
void GiveToOwner(const std::vector<fs::path>& paths) {
  if (::getuid() != 0) return;
  for (const fs::path& p : paths) ASSERT_EQ(::chown(p.c_str(), Owner, Owner), 0) << p;
}

// What runs as the owner reports; an empty text when the child could not
// give up root.
std::string AsOwner(const std::function<std::string()>& run) {
  // The child's answer comes back as text through this pipe, because a value or a failed
  // expectation in the child changes only the child's copy of the process.
  int answer[2];
  if (::pipe(answer) != 0) return "no pipe";
  // The child starts with a copy of the engine's state, so run can use mainClient there. What it
  // opens or closes does not change the parent's sessions.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    // The group has to go first: once setuid has given up root, setgid would no longer be
    // permitted. _exit ends the child without running destructors or exit handlers, which belong
    // to the parent's copy of the test.
    if (::getuid() == 0 && (::setgid(Owner) != 0 || ::setuid(Owner) != 0)) ::_exit(2);
    const std::string report = run();
    (void)!::write(answer[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string report;
  char buffer[512];
  // Reads until the end of the pipe, which comes when no write end is open any more; that is why
  // the parent closes its own first. Reading before waitpid matters too: a child with a report
  // larger than the pipe holds would block in write while the parent waited for it.
  for (ssize_t n; (n = ::read(answer[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(answer[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return report;
}

// Each case sets the modes of file and folder, runs open, a writing call, the registering check
// and close as the owner, and compares the joined answers as one text, so a failure shows the
// whole course of the case.
TEST_F(DatabaseFiles, AFileThatCannotBeWrittenOpensReadOnlyAndSaysWhy) {
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const auto readWrite = readOnly | fs::perms::owner_write;
  // Read and execute without write: the folder can be listed and entered, but no log, index or
  // journal can be made in it.
  const auto closedFolder = readOnly | fs::perms::owner_exec | fs::perms::group_exec |
                            fs::perms::others_exec;
  const std::string cannotWrite = "The database file is read-only";
  struct Case {
    const char* name;
    fs::perms fileMode, folderMode;
    std::string login, password;
    // "level|attributes|writing call|its message|registering refusal|close"
    std::string report;
    bool rollbackJournal = false;   // switched to it by another SQLite program
  };
  const std::string master = std::to_string(LevelMaster), refused = std::to_string(ErrNotAllowed);
  const std::string both = std::to_string(AttrNoPack | AttrReadOnlyFile);
  // The folder name in this text is the mkdtemp pattern. The real name is known only inside the
  // loop and is put in there before the comparison.
  const std::string folderProtected = "The database cannot be written: its folder /tmp/zt-protected-XXXXXX/cd is "
                                      "write-protected, and the changes are kept beside the file until they are "
                                      "written into it. Make the folder writable, then open the database again.";
  const Case cases[] = {
      // SQLite opens a write-protected file in a writable folder read-only,
      // making its log and index beside it.
      {"write-protected file", readOnly, fs::perms::owner_all, "", "",
       master + "|" + both + "|" + refused + "|" + cannotWrite + "|" + cannotWrite + "|0"},
      // As on a read-only disc: nothing can be made beside the file, which
      // is read as it is.
      {"write-protected file and folder", readOnly, closedFolder, "", "",
       master + "|" + both + "|" + refused + "|" + cannotWrite + "|" + cannotWrite + "|0"},
      // A level too low is said first.
      {"read login on a write-protected file", readOnly, fs::perms::owner_all, "viewer", "r",
       std::to_string(LevelRead) + "|" + std::to_string(AttrNoPack | AttrReadOnlyFile | AttrPasswords) +
           "|" + refused + "|Missing access rights\r\nMaster rights are required|"
           "Missing access rights\r\nEdit rights are required|0"},
      {"writable file", readWrite, fs::perms::owner_all, "", "", master + "|0|0||ok|0"},
      // Read as it is, without a log, but nothing can be saved beside it:
      // the folder is named.
      {"writable file in the rollback journal, write-protected folder", readWrite, closedFolder, "", "",
       master + "|" + both + "|" + refused + "|" + folderProtected + "|" + folderProtected + "|0", true},
  };
  for (const Case& c : cases) {
    char pattern[] = "/tmp/zt-protected-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern));
    const fs::path top(pattern), folder = top / "cd", file = folder / "protected.0zt";
    fs::create_directory(folder);
    // The case with a login needs all three passwords, since a Read password is refused unless the
    // higher levels have one too.
    const bool passwords = !c.login.empty();
    ASSERT_EQ(Create(file, passwords ? "r" : "", passwords ? "e" : "", passwords ? "m" : "",
                     "on a disc"),
              EngineOk);
    // The journal mode is stored in the file and so outlasts this connection. The switch has to
    // come before the modes are changed, because it writes the file and needs a journal in the
    // folder.
    if (c.rollbackJournal) RawDb(file, true).exec("PRAGMA journal_mode = DELETE");
    GiveToOwner({folder, file});
    fs::permissions(file, c.fileMode);
    fs::permissions(folder, c.folderMode);
    // mkdtemp makes a folder that only its creator can enter. Without this the child could not
    // reach the file, and the open would fail for a reason the case is not about.
    fs::permissions(top, closedFolder | fs::perms::owner_write);
    const std::string before = ReadBytes(file);

    const std::string report = AsOwner([&] {
      const Opened o = Open(file, c.login, c.password);
      int32_t attributes = 0;
      // Below Master the child asks Require directly for the same level, so the case with the read
      // login shows that the missing level is named before the write protection.
      const int32_t put = o.level == LevelMaster
                              ? PUTDATABASEATTRIBUTES("on a disc", "", {}, {}, {}, attributes, mainClient)
                              : Require(mainClient, LevelMaster, true);
      // Taken at once, because the calls that follow can replace the session's last message.
      const std::string refusal = Message(mainClient);
      std::string registering;
      if (MayRegister(mainClient, registering)) registering = "ok";
      return std::to_string(o.level) + "|" + std::to_string(o.attributes) + "|" +
             std::to_string(put) + "|" + refusal + "|" + registering + "|" +
             std::to_string(CLOSEDATABASEZT(mainClient));
    });
    std::string expected = c.report;
    // The pattern is 24 characters long, 18 for "/tmp/zt-protected-" and 6 for the X's. The loop
    // is needed because a report can hold the folder text twice, once for the attributes and once
    // for registering.
    for (size_t at; (at = expected.find("/tmp/zt-protected-XXXXXX")) != std::string::npos;)
      expected.replace(at, 24, top.string());
    EXPECT_EQ(report, expected) << c.name;
    // The case that is writable throughout is left out, since its attributes call succeeds and may
    // change the file.
    if (c.fileMode == readOnly || c.rollbackJournal) { EXPECT_EQ(ReadBytes(file), before) << c.name; }
    // Files cannot be removed from a folder without write permission, so a user other than root
    // needs this before remove_all.
    fs::permissions(folder, fs::perms::owner_all);
    fs::permissions(file, readWrite);
    fs::remove_all(top);
  }
}

// A writable file in a write-protected folder: SQLite can neither write nor
// even read it, for its log cannot be made; the reason says what to change.
TEST_F(DatabaseFiles, AWritableFileInAWriteProtectedFolderIsRefusedWithTheRemedy) {
  char pattern[] = "/tmp/zt-protected-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path top(pattern), folder = top / "cd", file = folder / "writable.0zt";
  fs::create_directory(folder);
  ASSERT_EQ(Create(file), EngineOk);
  GiveToOwner({folder, file});
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Others get execute alone on the outer folder: enough to pass through to the inner one, which
  // belongs to the owner, but not to list it.
  fs::permissions(top, fs::perms::owner_all | fs::perms::others_exec);
  const std::string report = AsOwner([&] {
    const Opened o = Open(file, "", "");
    return std::to_string(o.level) + "|" + o.message;
  });
  EXPECT_EQ(report, std::to_string(LevelClosed) +
                        "|The database cannot be read: its folder is write-protected but the file "
                        "is not, and its log cannot be made beside it; make the folder writable, "
                        "or the file read-only to read it as it is: " + file.string());
  fs::permissions(folder, fs::perms::owner_all);
  fs::remove_all(top);
}

// Another user's database with passwords is owner-only: the reason says
// that this user cannot read it, not what its folder is.
TEST_F(DatabaseFiles, AnotherUsersProtectedDatabaseIsRefusedAsUnreadableAsRoot) {
  // The test needs two users, one who owns the file and one who is refused. Without root AsOwner
  // would run as the file's own user, who can read it.
  ZT_SKIP_UNLESS_ROOT();
  char pattern[] = "/tmp/zt-protected-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path top(pattern), folder = top / "theirs", file = folder / "private.0zt";
  fs::create_directory(folder);
  ASSERT_EQ(Create(file, "", "", "m"), EngineOk) << Message(mainClient);
  const auto open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec;
  // Both folders are opened to everyone and the file is not handed to the owner, so the file's own
  // mode is the one thing left that can cause the refusal.
  fs::permissions(top, open);
  fs::permissions(folder, open);
  const std::string report = AsOwner([&] {
    const Opened o = Open(file, "", "m");
    return std::to_string(o.level) + "|" + o.message;
  });
  EXPECT_EQ(report, std::to_string(LevelClosed) +
                        "|The database cannot be read: the file's permissions do not let this user read it "
                        "(its owner can change them): " + file.string());
  fs::remove_all(top);
}

TEST_F(DatabaseFiles, CreateRefusesAFileOpenInAnySessionAndReplacesOtherwise) {
  const fs::path file = Path("target.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  const int32_t otherClient = Connect();
  const int32_t held = GETSECONDARYUSERID(otherClient);
  const Opened first = Open(file, "", "", 2, held);
  ASSERT_EQ(first.level, LevelMaster);

  // By file identity, also through another name of the same file.
  const fs::path link = Path("link.0zt");
  // A hard link is a second name for the same inode, so comparing paths would miss it. Replacing
  // the file through either name must be refused while a session holds it.
  fs::create_hard_link(file, link);
  for (const fs::path& p : {file, link}) {
    EXPECT_EQ(Create(p), ErrExists) << p;
    EXPECT_NE(Message(mainClient).find("open"), std::string::npos);
  }
  // The same id as in the first open proves that the two refused creates did not touch the file.
  // mainClient then has to close it again, or it would itself block the create further down.
  EXPECT_EQ(Open(file, "", "", 0).databaseId, first.databaseId) << "the file was not replaced";
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

  // The release gave the file up, so it can be replaced now.
  EXPECT_EQ(RELEASESECONDARYUSER(held, otherClient), EngineOk);
  ASSERT_EQ(Create(file, "", "", "", "second"), EngineOk) << Message(mainClient);
  const Opened replaced = Open(file, "", "");
  EXPECT_EQ(replaced.copyright, "second");
  EXPECT_NE(replaced.databaseId, first.databaseId);
}

TEST_F(DatabaseFiles, FreeClientClosesEveryFileOfTheClient) {
  const fs::path a = Path("a.0zt"), b = Path("b.0zt");
  ASSERT_EQ(Create(a), EngineOk);
  ASSERT_EQ(Create(b), EngineOk);
  const int32_t other = Connect();
  // The second file is held by a secondary session that belongs to this client. Freeing the client
  // must therefore end that session too, which the two successful creates at the end show.
  const int32_t second = GETSECONDARYUSERID(other);
  ASSERT_EQ(Open(a, "", "", 0, other).level, LevelMaster);
  ASSERT_EQ(Open(b, "", "", 2, second).level, LevelMaster);
  EXPECT_EQ(Create(a), ErrExists);
  EXPECT_EQ(Create(b), ErrExists);
  EXPECT_EQ(FREECLIENT(other), EngineOk);
  EXPECT_EQ(Create(a), EngineOk);
  EXPECT_EQ(Create(b), EngineOk);
}

TEST_F(DatabaseFiles, SecondClientReadsWhatTheFirstWrote) {
  const fs::path file = Path("shared.0zt");
  ASSERT_EQ(Create(file, "", "", "", "old note", "old info"), EngineOk);
  ASSERT_EQ(Open(file, "", "").level, LevelMaster);

  const int32_t reader = Connect();
  Opened seen = Open(file, "", "", 0, reader);
  ASSERT_EQ(seen.level, LevelMaster);
  EXPECT_EQ(seen.copyright, "old note");

  int32_t attributes = 0;
  // Read stays without a password while Edit and Master get one. This keeps the rule that a level
  // with a password needs passwords on the levels above it.
  ASSERT_EQ(PUTDATABASEATTRIBUTES("new note", "new info", {PasswordChange::Keep, ""},
                                  {PasswordChange::Set, "edit"}, {PasswordChange::Set, "master"},
                                  attributes, mainClient),
            EngineOk)
      << Message(mainClient);
  EXPECT_NE(attributes & AttrPasswords, 0);

  // The passwords put the records into a new file under the name: the
  // reader's open file gets nothing more, and the reader is told why.
  int32_t ref = 0, flags = 0;
  std::string answer;
  EXPECT_EQ(REGISTERREFERENCEMANUAL(ref, "AU Late, L.\r\nSO Journal\r\nPY 2001\r\n", answer, flags, 0, reader), zt1::store::RegisterRefused);
  EXPECT_NE(answer.find(file.string() + " was protected in another session: its records are in a new file"),
            std::string::npos)
      << answer;

  // A re-login of the reader on the file it holds sees the new state.
  seen = Open(file, "", "", 0, reader);
  EXPECT_EQ(seen.level, LevelRead) << "Read has no password now";
  EXPECT_EQ(seen.copyright, "new note");
  EXPECT_EQ(seen.info, "new info");
  EXPECT_NE(seen.attributes & AttrPasswords, 0);
  // The reader moves from Read to Edit on the file it holds by logging in again, without closing
  // first.
  EXPECT_EQ(Open(file, "edituser", "edit", 0, reader).level, LevelEdit);
}

// Another session of the file closes after the first passwords moved the
// file into a new one: no entry of the files open here outlives them, so
// a file that has the protected file's inode now, under a name of its own,
// opens under that name, also when a file has the old name again.
TEST_F(DatabaseFiles, AFileOpensUnderItsOwnNameAfterAnEarlierFileHadItsInode) {
  const fs::path shared = Path("shared.0zt"), file = Path("export.0zt");
  ASSERT_EQ(Create(shared, "", "", "", "the protected file"), EngineOk);
  ASSERT_EQ(Open(shared, "", "").level, LevelMaster);
  const int32_t other = Connect();
  ASSERT_EQ(Open(shared, "", "", 0, other).level, LevelMaster);
  int32_t attributes = 0;
  ASSERT_EQ(PUTDATABASEATTRIBUTES("the protected file", "", {}, {}, {PasswordChange::Set, "m"}, attributes,
                                  mainClient),
            EngineOk)
      << Message(mainClient);
  EXPECT_EQ(CLOSEDATABASEZT(other), EngineOk) << Message(other);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  fs::rename(shared, file);
  ASSERT_EQ(Create(shared, "", "", "", "another file"), EngineOk);
  const Opened o = Open(file, "", "m");
  EXPECT_EQ(o.level, LevelMaster) << o.message;
  EXPECT_EQ(o.copyright, "the protected file");
}

// A file renamed while open here keeps its log beside the old name: under
// the new one it is refused until it is closed, and the file that takes
// the old name meanwhile is never opened in its place.
TEST_F(DatabaseFiles, AFileRenamedWhileOpenIsRefusedUnderItsNewNameUntilClosed) {
  const fs::path before = Path("before.0zt"), after = Path("after.0zt");
  ASSERT_EQ(Create(before, "", "", "", "renamed"), EngineOk);
  ASSERT_EQ(Open(before, "", "").level, LevelMaster);
  fs::rename(before, after);
  // This succeeds although a file opened under this name is still held, because the open file is
  // known by its identity and no longer stands here.
  ASSERT_EQ(Create(before, "", "", "", "another file"), EngineOk);
  const int32_t other = Connect();
  const Opened refused = Open(after, "", "", 0, other);
  EXPECT_EQ(refused.level, LevelClosed);
  EXPECT_EQ(refused.message, "Cannot open " + after.string() + ": it is open in this program under the name " +
                                 before.string() + ", which no longer names it: close it there, then open it again.");
  CLOSEDATABASEZT(mainClient);
  // Once mainClient has closed, no log under the old name is in use, and the same request that was
  // refused before succeeds with the renamed file's own contents.
  const Opened o = Open(after, "", "", 0, other);
  EXPECT_EQ(o.level, LevelMaster) << o.message;
  EXPECT_EQ(o.copyright, "renamed");
}

TEST_F(DatabaseFiles, ExportTargetIsRefusedWhileOpenAsMainOrTemplateElsewhere) {
  const fs::path file = Path("export.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  // Both sessions belong to one client, so the conflict is judged between sessions and not just
  // between clients.
  const int32_t exportSession = GETSECONDARYUSERID(mainClient);
  const int32_t other = GETSECONDARYUSERID(mainClient);

  for (int16_t kind : {int16_t(0), int16_t(2)}) {
    ASSERT_EQ(Open(file, "", "", kind, other).level, LevelMaster);
    const Opened o = Open(file, "", "", 4, exportSession);
    EXPECT_EQ(o.level, LevelClosed) << kind;
    EXPECT_NE(o.message.find("open"), std::string::npos);
    // The close is needed before the next round: a session that opens its file again keeps the
    // kind of its first open, so kind 2 would not take effect.
    ASSERT_EQ(CLOSEDATABASEZT(other), EngineOk);
  }
  // Kind 3 only reads its file, and the export target is accepted beside it. Kind 2 is read-only
  // as well but is refused above, so being read-only is not what decides.
  ASSERT_EQ(Open(file, "", "", 3, other).level, LevelMaster);
  EXPECT_EQ(Open(file, "", "", 4, exportSession).level, LevelMaster) << "an import source is no conflict";
}

TEST_F(DatabaseFiles, TemplateAndImportSessionsAreReadOnly) {
  const fs::path file = Path("template.0zt");
  ASSERT_EQ(Create(file, "", "", "", "note"), EngineOk);
  for (int16_t kind : {int16_t(2), int16_t(3)}) {
    ASSERT_EQ(Open(file, "", "", kind).level, LevelMaster);
    int32_t set = -1, attributes = 0;
    EXPECT_EQ(GETDATABASEATTRIBUTES(set, mainClient), EngineOk) << "reading is allowed";
    EXPECT_EQ(PUTDATABASEATTRIBUTES("changed", "", {}, {}, {}, attributes, mainClient),
              ErrNotAllowed);
    EXPECT_EQ(Message(mainClient), "Missing access rights\r\nThe database is open read-only");
    EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
    EXPECT_NE(Open(file, "", "", kind).attributes & AttrNoPack, 0);
    // A re-login asking for the main kind keeps the first open's kind.
    EXPECT_EQ(Open(file, "", "", 0).level, LevelMaster);
    EXPECT_EQ(PUTDATABASEATTRIBUTES("changed", "", {}, {}, {}, attributes, mainClient),
              ErrNotAllowed);
    // Without this close the session would stay at kind 2 and the second round would not test kind
    // 3.
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
  // A fresh main open still shows "note", so none of the refused changes reached the file, and it
  // can be written and flushed again.
  const Opened main = Open(file, "", "");
  EXPECT_EQ(main.copyright, "note");
  EXPECT_EQ(main.attributes & AttrNoPack, 0);
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 1);
}

TEST_F(DatabaseFiles, FlushNeedsEditAndCloseIsAlwaysHarmless) {
  const fs::path file = Path("flush.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m"), EngineOk);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << "nothing held";
  ASSERT_EQ(Open(file, "viewer", "r").level, LevelRead);
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
  EXPECT_EQ(Message(mainClient), "Missing access rights\r\nEdit rights are required");
  ASSERT_EQ(Open(file, "edituser", "e").level, LevelEdit);
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 1);
  EXPECT_EQ(Message(mainClient), "");
  // The empty login fails against the passwords and lowers the level from Edit to protected, but
  // the session still holds the file. The first close below gives it up and the second finds
  // nothing to do.
  EXPECT_EQ(Open(file, "", "").level, LevelProtected) << "a pending file";
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 0);
  // SQLite removes the log when the last connection to a database closes cleanly, so a remaining
  // -wal file would point to a connection still open.
  EXPECT_FALSE(fs::exists(Path("flush.0zt-wal")));
}

TEST_F(DatabaseFiles, AFlushPutsEveryCommittedChangeIntoTheFilePastAnOlderReader) {
  const fs::path file = Path("reader.0zt");
  ASSERT_EQ(Create(file, "", "", "", "", "before"), EngineOk);
  ASSERT_EQ(Open(file, "(default)", "").level, LevelMaster);
  // A reader on the state before the change, as the read-ahead of an open
  // database is, which ends a moment later.
  auto reader = std::make_unique<RawDb>(file);
  reader->exec("BEGIN");
  // BEGIN alone takes no snapshot in SQLite; the first read does. Without this query the reader
  // would not hold the state before the change.
  ASSERT_EQ(reader->integer("SELECT count(*) FROM meta WHERE key = 'info'"), 1);
  {
    // Closing this writer does not move its change into the main file, as closing a last
    // connection would, because the session and the reader are still connected. The change stays
    // in the log until the flush.
    RawDb writer(file, true);
    writer.exec("UPDATE meta SET value = 'after' WHERE key = 'info'");
  }
  // While the reader holds its older snapshot, the log's newer pages cannot be moved into the
  // file. The reader leaves after 300 ms, so the flush has to wait that long instead of giving up
  // at the first try.
  std::thread ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    reader.reset();
  });
  EXPECT_EQ(FLUSHDATABASEZT(mainClient), 1) << Message(mainClient);
  ends.join();
  // The file alone, without its log, holds the change.
  const fs::path copy = Path("copy.0zt");
  // Copying the main file without its -wal leaves out whatever is still in the log, so the copy
  // shows "after" only if the flush really moved the change.
  fs::copy_file(file, copy);
  EXPECT_EQ(RawDb(copy).column("SELECT value FROM meta WHERE key = 'info'"), std::vector<std::string>{"after"});
}

// A database on a disk that has no room left for the log beside it: the
// open says that the disk is full and names it, not an input/output error.
TEST_F(DatabaseFiles, AnOpenOnAFullDiskSaysTheDiskIsFullAsRoot) {
  // Mounting a file system needs root.
  ZT_SKIP_UNLESS_ROOT();
  const fs::path made = Path("made.0zt");
  ASSERT_EQ(Create(made), EngineOk);
  char pattern[] = "/tmp/zt-full-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const fs::path top(pattern), file = top / "full.0zt";
  // A small file system of its own, filled to the last byte, or all but
  // room for the log's note (a page or two).
  ASSERT_EQ(::mount("tmpfs", top.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m"), 0) << std::strerror(errno);
  fs::copy_file(made, file);
  const int fd = ::open((top / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  // Whole blocks are written until one fails, then single bytes fill what is left, so the file
  // system has no room at all when the filler's length is measured.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  const off_t filled = ::lseek(fd, 0, SEEK_END);
  std::vector<std::string> said;
  // Cutting the filler gives back an exact amount: 0 bytes, then 4096, then 8192, counted from the
  // full length and not from the round before. The open then fails at different points while
  // making its log and must give the same message.
  for (const off_t room : {0, 4096, 8192}) {
    ASSERT_EQ(::ftruncate(fd, filled - room), 0);
    const Opened o = Open(file, "", "");
    said.push_back(std::to_string(o.level) + " " + o.message);
    // Whatever a failed open left beside the file would take up room in the next round, so it is
    // removed to keep the free space exact.
    for (const char* tail : {"-wal", "-shm", "-wal-owner"}) fs::remove(file.native() + tail);
  }
  ::close(fd);
  ::umount2(top.c_str(), MNT_DETACH);
  // After the unmount only the empty mount point is left here.
  fs::remove_all(top);
  const std::string full = std::to_string(LevelClosed) + " The database cannot be opened: the disk of its folder " +
                           top.string() + " is full. Make room on it, then open the database again: " + file.string();
  EXPECT_EQ(said, std::vector<std::string>(3, full));
}

TEST_F(DatabaseFiles, CreateFailuresLeaveNoFile) {
  // The page limit brings on the disk-full failure in the middle of a create without a small disk.
  // It has to be set back to 0 below, or the later creates here would fail for the same reason.
  zt1::store::SetPageLimitForTests(8);
  const fs::path full = Path("full.0zt");
  EXPECT_EQ(Create(full, "", "", "", "note"), ErrDiskFull);
  EXPECT_NE(Message(mainClient).find("disk is full"), std::string::npos) << Message(mainClient);
  zt1::store::SetPageLimitForTests(0);
  EXPECT_TRUE(Files().empty()) << "neither the target nor a temporary file";

  EXPECT_LT(Create(Path("no such folder/x.0zt")), -1);
  EXPECT_NE(Message(mainClient), "");
  // A Read password without the higher ones cannot be in force.
  EXPECT_EQ(Create(Path("inconsistent.0zt"), "r", "", ""), ErrBadArgument);
  EXPECT_EQ(Message(mainClient), "Passwords inconsistent: a higher level needs a password too");
  EXPECT_EQ(Create(Path("long.0zt"), "", "", "", std::string(501, 'c')), ErrBadArgument);
  EXPECT_EQ(Create(Path("long.0zt"), "", "", "", "", std::string(501, 'i')), ErrBadArgument);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(Create(Path("just.0zt"), "", "", "", std::string(500, '\xE9')), EngineOk)
      << "500 characters, 1000 bytes in UTF-8";
}

TEST_F(DatabaseFiles, CallsOnUnknownSessionsAnswerNoSession) {
  const fs::path file = Path("any.0zt");
  ASSERT_EQ(Create(file), EngineOk);
  const int32_t released = GETSECONDARYUSERID(mainClient);
  ASSERT_EQ(RELEASESECONDARYUSER(released, mainClient), EngineOk);
  // A released number, zero, a negative number and a large one must be answered alike, with no
  // trace of the session that once had the first.
  for (int32_t s : {released, 0, -1, 999999}) {
    std::string a = "x", b = "y";
    // The outputs start at 7 and the texts at "x" and "y", so the checks for 0 and empty prove
    // that a refused call clears them instead of leaving them alone.
    int32_t id = 7, attributes = 7, c = 7, p = 7, r = 7;
    std::vector<ReferenceType> types{{}};
    EXPECT_EQ(CREATEDATABASEZT(Path("new.0zt"), "", "", "", "", "", 0, s), ErrNoSession);
    EXPECT_EQ(OPENDATABASEZT(file, a, b, "", "", 0, id, attributes, s), ErrNoSession);
    EXPECT_EQ(a + b, "");
    EXPECT_EQ(id, 0);
    EXPECT_EQ(CLOSEDATABASEZT(s), ErrNoSession);
    EXPECT_EQ(FLUSHDATABASEZT(s), 0) << "flush answers only done or failed";
    EXPECT_EQ(GETDATABASECOUNTS(c, p, r, s), ErrNoSession);
    EXPECT_EQ(c + p + r, 0);
    EXPECT_EQ(GETDATABASEATTRIBUTES(c, s), ErrNoSession);
    EXPECT_EQ(PUTDATABASEATTRIBUTES("", "", {}, {}, {}, attributes, s), ErrNoSession);
    EXPECT_EQ(GETREFDATACOUNTS(types, s), ErrNoSession);
    EXPECT_TRUE(types.empty());
    EXPECT_EQ(Require(s, LevelRead, false), ErrNoSession);
  }
  EXPECT_FALSE(fs::exists(Path("new.0zt")));
}

// The checks follow one order: without an open database that is said first, and only then is the
// level compared. The message names the level that was asked for, not the one the session has.
TEST_F(DatabaseFiles, RequireNamesTheMissingLevel) {
  EXPECT_EQ(Require(mainClient, LevelRead, false), ErrNoDatabase);
  EXPECT_EQ(Message(mainClient), "No database is open");
  const fs::path file = Path("levels.0zt");
  ASSERT_EQ(Create(file, "r", "e", "m"), EngineOk);
  ASSERT_EQ(Open(file, "viewer", "r").level, LevelRead);
  EXPECT_EQ(Require(mainClient, LevelRead, true), EngineOk);
  EXPECT_EQ(Require(mainClient, LevelEdit, false), ErrNotAllowed);
  EXPECT_EQ(Message(mainClient), "Missing access rights\r\nEdit rights are required");
  EXPECT_EQ(Require(mainClient, LevelMaster, true), ErrNotAllowed);
  EXPECT_EQ(Message(mainClient), "Missing access rights\r\nMaster rights are required");
}

}  // namespace
