// A database file from anywhere: opened with the default login, counted,
// its first records read and drawn, a record imported when the login may
// write (the import carries the element counts the file keeps), and
// closed.  Nothing may hang or crash.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zfuzz::StartGui();
  zfuzz::Client();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const int32_t s = zfuzz::Client();
  const fs::path db = zfuzz::Scratch() / "input.0zt";
  std::error_code ignored;
  for (const char* extra : {"-journal", "-wal", "-shm"}) fs::remove(fs::path(db.string() + extra), ignored);
  zfuzz::WriteFile(db, data, size);

  std::string copyright, info;
  int32_t id = 0, attributes = 0;
  const int32_t level = OPENDATABASEZT(db, copyright, info, "(default)", "", 0, id, attributes, s);
  if (level < 2) {
    CLOSEDATABASEZT(s);
    return 0;
  }
  int32_t compounds = 0, properties = 0, references = 0;
  GETDATABASECOUNTS(compounds, properties, references, s);
  std::vector<ReferenceType> types;
  GETREFDATACOUNTS(types, s);
  for (int32_t n = 1; n <= compounds && n <= 5; ++n) zfuzz::ReadCompound(n, s);
  int32_t hits = 0;
  HitBitmap found;
  SEARCHCOMPBYNAME(hits, found, "A*", s);
  // The formula search reads the element counts the file keeps.
  FormulaBounds low{}, high{};
  low[0] = -1;
  low[6] = 1, high[6] = 256;
  SEARCHCOMPBYFORMULA(hits, found, low, high, s);
  if (level >= 3) {
    static const fs::path sd = [] {
      const fs::path file = zfuzz::Scratch() / "water.sdf";
      const std::string record =
          "water\n\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
          "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
          "M  END\n$$$$\n";
      zfuzz::WriteFile(file, reinterpret_cast<const uint8_t*>(record.data()), record.size());
      return file;
    }();
    std::string analysis;
    int16_t percent = 0;
    HitBitmap problems;
    if (ANALYSESDF(sd, analysis, percent, s) == 0) UPDATESDFFILE(sd, {}, 16, hits, problems, s);
    // Read from the row the import left, on the counts' own thread.
    SEARCHCOMPBYFORMULA(hits, found, low, high, s);
  }
  CLOSEDATABASEZT(s);
  return 0;
}
