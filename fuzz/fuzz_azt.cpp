// An ASCII exchange file read record by record; every usable record written
// again reads back the same; then the file imported into a fresh database,
// whose records read back.
#include "engine/engine.h"
#include "engine/exchange/azt_file.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using namespace zt1::exchange;

// The static initialiser runs on the first call only, so the empty database is created once per
// process and later calls just return its path. Inputs are imported into a copy of it, which keeps
// the template empty.
const fs::path& Template() {
  static const fs::path file = [] {
    const fs::path t = zfuzz::Scratch() / "template.0zt";
    if (CREATEDATABASEZT(t, "", "", "", "", "", 0, zfuzz::Client()) != EngineOk)
      zfuzz::Fail("cannot create the database: " + zfuzz::Message(zfuzz::Client()));
    return t;
  }();
  return file;
}

// Compares the lines in file order, so the same lines in another order count as a difference. The
// sizes are checked first because the loop indexes b.lines by the length of a.lines. The fields
// malformed and notes are not compared: the caller passes over records where either is filled.
bool SameRecord(const AztRecord& a, const AztRecord& b) {
  if (a.kind != b.kind || a.key != b.key || a.molblock != b.molblock || a.lines.size() != b.lines.size())
    return false;
  for (size_t i = 0; i < a.lines.size(); ++i)
    if (a.lines[i].tag != b.lines[i].tag || a.lines[i].value != b.lines[i].value) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zfuzz::StartGui();
  (void)Template();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t s = zfuzz::Client();
  const fs::path input = zfuzz::Scratch() / "input.azt", again = zfuzz::Scratch() / "again.azt";
  zfuzz::WriteFile(input, data, size);

  // The round trip of every record the reader takes whole.
  {
    AztReader reader;
    std::string reason;
    if (reader.open(input, reason)) {
      AztRecord r;
      int records = 0;
      // Skipped records count towards the 200 as well, which bounds the file writes one large
      // input can cause.
      while (reader.next(r) && ++records <= 200) {
        if (!r.malformed.empty() || !r.notes.empty()) continue;
        // Only records without these line breaks and tags have to survive the round trip. A value
        // "a\nb" is still compared, while one with "\r" in it, or a tag such as "*x", takes the
        // record out.
        bool plain = r.key.find_first_of("\r\n") == std::string::npos;
        for (const AztLine& l : r.lines)
          plain = plain && !l.tag.empty() && l.tag[0] != '#' && l.tag[0] != '*' && l.tag[0] != '+' &&
                  l.tag != "$MOL" && l.value.find('\r') == std::string::npos;
        if (!plain) continue;
        AztWriter w;
        if (!w.open(again, reason)) zfuzz::Fail("cannot write: " + reason);
        w.write(r);
        if (!w.commit(reason)) zfuzz::Fail("cannot commit: " + reason);
        AztReader back;
        AztRecord b;
        if (!back.open(again, reason) || !back.next(b) || !SameRecord(r, b))
          zfuzz::Fail("a written record does not read back the same");
      }
    } else if (reason.empty()) {
      zfuzz::Fail("a refused exchange file gives no reason");
    }
  }

  const fs::path db = zfuzz::Scratch() / "import.0zt";
  std::error_code ignored;
  // These are SQLite's side files. One left by the previous input would be taken as belonging to
  // the new copy of the same name, so they go before the copy is made.
  for (const char* extra : {"-journal", "-wal", "-shm"}) fs::remove(fs::path(db.string() + extra), ignored);
  fs::copy_file(Template(), db, fs::copy_options::overwrite_existing);
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  if (OPENDATABASEZT(db, copyright, info, "(default)", "", 0, id, attributes, s) < 4)
    zfuzz::Fail("the fresh database does not open: " + zfuzz::Message(s));
  // A refused import does not end the run: the counts and compounds below must still be readable
  // afterwards.
  const int32_t result = UPDATEAZTFILE(input, zfuzz::Scratch() / "report.txt", s);
  if (result < 0 && zfuzz::Message(s).empty()) zfuzz::Fail("a refused import gives no reason");
  int32_t compounds = 0, properties = 0, references = 0;
  if (GETDATABASECOUNTS(compounds, properties, references, s) != EngineOk)
    zfuzz::Fail("no counts after an import: " + zfuzz::Message(s));
  for (int32_t n = 1; n <= compounds && n <= 50; ++n)
    if (!zfuzz::ReadCompound(n, s)) zfuzz::Fail("an imported compound does not read: " + zfuzz::Message(s));
  CLOSEDATABASEZT(s);
  return 0;
}
