// An SD file analysed, and (ZT_FUZZ_IMPORT=1) imported into a fresh
// database, whose compounds are then read back and drawn.  With
// ZT_FUZZ_IMPORT=2, 3 or 4 the input is an RD, reaction or PDB file imported
// by its own call.
#include "fuzz_support.h"

#ifndef ZT_FUZZ_IMPORT
#define ZT_FUZZ_IMPORT 0
#endif

namespace {

namespace fs = std::filesystem;

// A new, empty database made once; every input is imported into a copy.
const fs::path& Template() {
  static const fs::path file = [] {
    const fs::path t = zfuzz::Scratch() / "template.0zt";
    if (CREATEDATABASEZT(t, "", "", "", "", "", 0, zfuzz::Client()) != EngineOk)
      zfuzz::Fail("cannot create the database: " + zfuzz::Message(zfuzz::Client()));
    return t;
  }();
  return file;
}

bool Open(const fs::path& db, int32_t s) {
  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  return OPENDATABASEZT(db, copyright, info, "(default)", "", 0, id, attributes, s) >= 4;
}

}  // namespace

// The analysis only reads the database: the template stays open for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zfuzz::StartGui();
  // PDB input is read by the engine's own path, not converted by a child
  // program for every input: without a PATH the converter is not found.
  if (ZT_FUZZ_IMPORT == 4) setenv("PATH", "", 1);
  if (!ZT_FUZZ_IMPORT && !Open(Template(), zfuzz::Client()))
    zfuzz::Fail("the fresh database does not open: " + zfuzz::Message(zfuzz::Client()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t s = zfuzz::Client();
  static const char* const Extensions[] = {".sdf", ".sdf", ".rdf", ".rxn", ".pdb"};
  const fs::path sdf = zfuzz::Scratch() / (std::string("input") + Extensions[ZT_FUZZ_IMPORT]);
  zfuzz::WriteFile(sdf, data, size);

  if (ZT_FUZZ_IMPORT) {
    const fs::path db = zfuzz::Scratch() / "import.0zt";
    std::error_code ignored;
    for (const char* extra : {"-journal", "-wal", "-shm"}) fs::remove(fs::path(db.string() + extra), ignored);
    fs::copy_file(Template(), db, fs::copy_options::overwrite_existing);
    if (!Open(db, s)) zfuzz::Fail("the fresh database does not open: " + zfuzz::Message(s));
  }

  std::string report;
  int16_t percent = -2;   // the whole file
  bool imported = false;
  const fs::path reportFile = zfuzz::Scratch() / "report.txt";
  if (ZT_FUZZ_IMPORT >= 2) {
    const int32_t result = ZT_FUZZ_IMPORT == 2   ? UPDATERDFFILE(sdf, reportFile, s)
                           : ZT_FUZZ_IMPORT == 3 ? UPDATERXNFILE(sdf, reportFile, 0, s)
                                                 : UPDATEPDBFILE(sdf, reportFile, 0, s);
    // The number of compounds added, or a negative error with its reason.
    if (result < 0 && zfuzz::Message(s).empty()) zfuzz::Fail("a refused import gives no reason");
    imported = true;
  } else if (ANALYSESDF(sdf, report, percent, s) == EngineOk && ZT_FUZZ_IMPORT) {
    int32_t hits = 0;
    HitBitmap problems;
    UPDATESDFFILE(sdf, reportFile, 3, hits, problems, s);
    imported = true;
  }
  if (imported) {
    int32_t compounds = 0, properties = 0, references = 0;
    if (GETDATABASECOUNTS(compounds, properties, references, s) != EngineOk)
      zfuzz::Fail("no counts after an import: " + zfuzz::Message(s));
    for (int32_t n = 1; n <= compounds && n <= 50; ++n)
      if (!zfuzz::ReadCompound(n, s)) zfuzz::Fail("an imported compound does not read: " + zfuzz::Message(s));
  }
  if (ZT_FUZZ_IMPORT) CLOSEDATABASEZT(s);
  return 0;
}
