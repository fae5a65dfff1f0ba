// Who may read the database files: a file with a password is its owner's
// alone, with the log and index SQLite keeps beside it, on every path that
// makes or fills one; a file without keeps the user's mask.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/process_umask.h"
#include "test_records_fixture.h"

namespace {

mode_t ModeOf(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The file and, when SQLite keeps them, its -wal and -shm.
void ExpectModes(const fs::path& file, mode_t mode, bool companionsThere, const std::string& what) {
  EXPECT_EQ(ModeOf(file), mode) << what << std::oct << ": mode 0" << ModeOf(file);
  for (const char* tail : {"-wal", "-shm"}) {
    const fs::path p(file.native() + tail);
    if (companionsThere) { EXPECT_TRUE(fs::exists(p)) << what << tail; }
    if (fs::exists(p)) { EXPECT_EQ(ModeOf(p), mode) << what << tail << std::oct << ": mode 0" << ModeOf(p); }
  }
}

constexpr mode_t OwnerOnly = 0600, UserMask = 0644;

// Whether another process finds the log beside the file in use: a child
// asks the kernel whether anyone holds SQLite's lock of a connection on
// the log's index.
bool LogInUseSeenByAnotherProcess(const fs::path& file) {
  const std::string index = file.native() + "-shm";
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 128;
    lock.l_len = 1;
    ::_exit(fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK ? 0 : 1);
  }
  int status = 0;
  return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A database without a password and one with: the modes of its files.
constexpr struct {
  const char* master;
  mode_t mode;
} WithAndWithoutPassword[] = {{"", UserMask}, {"m-pass", OwnerOnly}};

class FileModes : public RecordsFixture {
 protected:
  void SetUp() override {
    previousMask = ::umask(022);
    RecordsFixture::SetUp();
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
  void TearDown() override {
    RecordsFixture::TearDown();
    ::umask(previousMask);
  }

  // A database with the sample records, open with Master rights.
  fs::path Filled(const std::string& name, const std::string& master, int32_t session = 0) {
    const int32_t s = session ? session : mainClient;
    const fs::path file = Path(name);
    EXPECT_EQ(Create(file, "", "", master, "", "", s), EngineOk) << Message(s);
    EXPECT_EQ(Open(file, master.empty() ? "(default)" : "", master, 0, s).level, zt1::session::LevelMaster);
    EXPECT_GT(Import(SdFile(name + ".sdf", SmallSdf), 3, {}, s), 0) << Message(s);
    return file;
  }

  mode_t previousMask = 0;
};

TEST_F(FileModes, ANewDatabaseIsItsOwnersOnlyWithAnyPassword) {
  const struct {
    const char *read, *edit, *master;
    mode_t mode;
  } cases[] = {{"", "", "", UserMask},
               {"", "", "m-pass", OwnerOnly},
               {"", "e-pass", "m-pass", OwnerOnly},
               {"r-pass", "e-pass", "m-pass", OwnerOnly}};
  int n = 0;
  for (const auto& c : cases) {
    const fs::path file = Path("new" + std::to_string(++n) + ".0zt");
    ASSERT_EQ(Create(file, c.read, c.edit, c.master), EngineOk) << Message(mainClient);
    ExpectModes(file, c.mode, false, file.filename().string());
    // Opened and written: the log and its index take the file's mode.
    ASSERT_EQ(Open(file, *c.master ? "" : "(default)", c.master).level, zt1::session::LevelMaster);
    int32_t attributes = 0;
    ASSERT_EQ(PUTDATABASEATTRIBUTES("changed", "", {}, {}, {}, attributes, mainClient), EngineOk)
        << Message(mainClient);
    ExpectModes(file, c.mode, true, file.filename().string() + " open");
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

// Also on a file that another SQLite program switched to the rollback
// journal, whose log the login makes anew, and whether or not anything was
// written before: the call answers done, and nothing readable by others
// stays beside the file, open or closed.
TEST_F(FileModes, TheFirstPasswordOnAnOpenDatabaseTakesTheOthersRights) {
  const struct {
    const char* name;
    bool rollbackJournal, writtenBefore;
  } cases[] = {{"plain.0zt", false, true}, {"delete-journal.0zt", true, true}, {"delete-unwritten.0zt", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Filled(c.name, "");
    ExpectModes(file, UserMask, true, "before");
    const int32_t compounds = Counts(mainClient)[1];
    ASSERT_GT(compounds, 0);
    if (c.rollbackJournal) {
      ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
      RawDb(file, true).exec("PRAGMA journal_mode = DELETE");
      ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    }
    int32_t attributes = 0;
    if (c.writtenBefore) {
      // Descriptions alone change nothing.
      ASSERT_EQ(PUTDATABASEATTRIBUTES("c", "", {}, {}, {}, attributes, mainClient), EngineOk);
      ExpectModes(file, UserMask, true, "descriptions");
    }
    ASSERT_EQ(PUTDATABASEATTRIBUTES("c", "", {}, {}, {PasswordChange::Set, "m-pass"}, attributes, mainClient),
              EngineOk)
        << Message(mainClient);
    ExpectModes(file, OwnerOnly, false, "master password");
    EXPECT_EQ(Counts(mainClient)[1], compounds) << Message(mainClient);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);
    ExpectModes(file, OwnerOnly, false, "closed");
    ASSERT_EQ(Open(file, "", "m-pass").level, zt1::session::LevelMaster) << Message(mainClient);
    EXPECT_EQ(Counts(mainClient)[1], compounds);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

// The pack and the export make or fill another file with the records.
TEST_F(FileModes, PackAndExportOfAProtectedDatabaseAreItsOwnersOnly) {
  int n = 0;
  for (const auto& c : WithAndWithoutPassword) {
    const std::string tag = std::to_string(++n);
    const fs::path source = Filled("source" + tag + ".0zt", c.master);
    const fs::path packed = Path("packed" + tag + ".0zt");
    ASSERT_EQ(PACKDATABASEZT(packed, mainClient), -1) << Message(mainClient);
    ExpectModes(packed, c.mode, false, "pack " + tag);

    const fs::path exported = Path("export" + tag + ".0zt");
    ASSERT_EQ(Create(exported), EngineOk);
    const int32_t target = GETSECONDARYUSERID(mainClient);
    ASSERT_GT(target, 0);
    ASSERT_EQ(Open(exported, "(default)", "", 4, target).level, zt1::session::LevelMaster);
    ExportSelection all;
    all.explicitCompounds = {1, 2, 3};
    ASSERT_GT(EXPORT0ZT(all, target, mainClient), 0) << Message(mainClient);
    ExpectModes(exported, c.mode, true, "export " + tag);
    // A target that others could read and now cannot is told.
    EXPECT_EQ(Message(mainClient), c.mode == OwnerOnly ? "The records come from a protected database, so " +
                                                             exported.string() +
                                                             " may now be read and written by its owner only: users "
                                                             "who shared it before (its group, for a team's "
                                                             "database) can no longer open it."
                                                       : "")
        << tag;
    ASSERT_GT(EXPORT0ZT(all, target, mainClient), 0) << Message(mainClient);
    EXPECT_EQ(Message(mainClient), "") << "owner-only already: " << tag;
    ASSERT_EQ(CLOSEDATABASEZT(target), EngineOk);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);

    // The packed file opened: its log follows it.
    ASSERT_EQ(Open(packed, *c.master ? "" : "(default)", c.master).level, zt1::session::LevelMaster);
    int32_t attributes = 0;
    ASSERT_EQ(PUTDATABASEATTRIBUTES("packed", "", {}, {}, {}, attributes, mainClient), EngineOk);
    ExpectModes(packed, c.mode, true, "packed and opened " + tag);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    ExpectModes(source, c.mode, false, "source " + tag);
  }
}

// Every file written from a database with passwords is its owner's alone:
// exports, structure files, reports, new or replacing a file of the user's
// mask, also a report file the window made.  Without passwords they keep
// the mask, or the mode of the file they replace; a report file the engine
// makes itself is owner-only either way.
TEST_F(FileModes, EveryFileWrittenFromAProtectedDatabaseIsItsOwnersOnly) {
  using Writer = std::function<bool(const fs::path&)>;
  const struct {
    const char* what;
    bool report;
    Writer write;
  } writers[] = {
      {"EXPORTSDF", false, [&](const fs::path& p) { return EXPORTSDF(p, {}, mainClient) > 0; }},
      {"EXPORTRTF", false, [&](const fs::path& p) { return EXPORTRTF(p, 1000, {}, 0, mainClient) > 0; }},
      {"EXPORTREFERENCES", false, [&](const fs::path& p) { return EXPORTREFERENCES(p, mainClient) >= 0; }},
      {"SAVEMOLFILE", false,
       [&](const fs::path& p) {
         std::string message;
         return SETDRAWING(2, 1, 0, 0, 0, 0, mainClient) == EngineOk && SAVEMOLFILE(p, message, mainClient) == 1;
       }},
      {"REPORTCOMPLIST", true, [&](const fs::path& p) { return REPORTCOMPLIST(p, 0, 4, mainClient) > 0; }},
      {"REPORTREFERENCES", true, [&](const fs::path& p) { return REPORTREFERENCES(p, mainClient) >= 0; }},
      {"VERIFYDATASTRUCTURE", true, [&](const fs::path& p) { return VERIFYDATASTRUCTURE(p, 0, mainClient) >= 0; }},
  };
  int n = 0;
  for (const auto& c : WithAndWithoutPassword) {
    Filled("written" + std::to_string(++n) + ".0zt", c.master);
    for (const auto& w : writers)
      for (const bool existing : {false, true}) {
        const std::string what = w.what;
        const fs::path target = Path(what + "-" + std::to_string(n) + (existing ? "-old" : "-new") + ".txt");
        // The user's own file, or the empty one a window makes for a report.
        if (existing) {
          WriteBytes(target, "");
          fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
        }
        const std::string name = what + (existing ? " over a file" : " into a new file") +
                                 (*c.master ? ", protected" : "");
        ASSERT_TRUE(w.write(target)) << name << ": " << Message(mainClient);
        const mode_t expected = w.report && !existing ? OwnerOnly : c.mode;
        EXPECT_EQ(ModeOf(target), expected) << name << std::oct << ": mode 0" << ModeOf(target);
      }
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  }
}

// The compound sort builds the sorted file beside the database.
TEST_F(FileModes, TheSortLeavesNothingReadableBehind) {
  const fs::path file = Filled("sorted.0zt", "m-pass");
  ASSERT_EQ(SORTCOMPS("FMN-", mainClient), EngineOk) << Message(mainClient);
  ExpectModes(file, OwnerOnly, true, "sorted");
  ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
  for (const auto& e : fs::directory_iterator(scratch.path().toStdString()))
    if (e.path().extension() != ".sdf" && e.path().filename().string().find("sorted") != std::string::npos) {
      EXPECT_EQ(ModeOf(e.path()), OwnerOnly) << e.path();
    }
}

// The owner narrows the rights of an open database while its log and index
// stay readable by others, then opens it in a second window: the log and
// index that the first window uses are neither removed nor made anew under
// it, and its locks on the index stay, also where the log's note is not the
// one this process wrote (another process put a copy there) and is made
// anew.  The second window opens, the first goes on writing, and
// everything saved is in the file once both are closed.
TEST_F(FileModes, ASecondWindowOfANarrowedFileLeavesTheOpenLogToTheFirst) {
  for (const bool noteCopied : {false, true}) {
    SCOPED_TRACE(noteCopied ? "the note copied in" : "this process's note");
    const fs::path file = Filled(noteCopied ? "copied-note.0zt" : "narrowed.0zt", "");
    ExpectModes(file, UserMask, true, "open");
    ASSERT_TRUE(LogInUseSeenByAnotherProcess(file));
    if (noteCopied) {
      const fs::path note(file.native() + "-wal-owner"), copy(note.native() + ".copy");
      fs::copy_file(note, copy);
      fs::rename(copy, note);
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    const int32_t second = Connect();
    const Opened o = Open(file, "(default)", "", 0, second);
    ASSERT_EQ(o.level, zt1::session::LevelMaster) << o.message;
    EXPECT_TRUE(LogInUseSeenByAnotherProcess(file)) << "after the second open";
    // Nobody opens them again with the rights the file no longer gives.
    ExpectModes(file, OwnerOnly, true, "second open");

    ASSERT_GT(Import(SdFile("more.sdf", SmallSdf), 3, {}, mainClient), 0) << Message(mainClient);
    int32_t attributes = 0;
    ASSERT_EQ(PUTDATABASEATTRIBUTES("second", "", {}, {}, {}, attributes, second), EngineOk) << Message(second);
    const int32_t compounds = Counts(mainClient)[1];
    EXPECT_EQ(Counts(second)[1], compounds);
    EXPECT_TRUE(LogInUseSeenByAnotherProcess(file)) << "after the writes";
    ASSERT_EQ(CLOSEDATABASEZT(second), EngineOk) << Message(second);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk) << Message(mainClient);

    ASSERT_EQ(Open(file, "(default)", "").level, zt1::session::LevelMaster) << Message(mainClient);
    EXPECT_EQ(Counts(mainClient)[1], compounds);
    ASSERT_EQ(CLOSEDATABASEZT(mainClient), EngineOk);
    EXPECT_EQ(RawDb(file).column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  }
  for (const std::string& name : Files()) EXPECT_EQ(name.find("set-aside"), std::string::npos) << name;
}

TEST(ProcessUmask, TellsTheMaskWithoutChangingIt) {
  const mode_t previous = ::umask(022);
  for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
    ::umask(mask);
    EXPECT_EQ(zt1::ProcessUmask(), mask) << std::oct << mask;
    EXPECT_EQ(::umask(mask), mask) << std::oct << mask;
  }
  ::umask(previous);
}

}  // namespace
