// A database file from anywhere: opened with the default login, counted,
// its first records read and drawn, and closed.  Nothing may hang or crash.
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
  CLOSEDATABASEZT(s);
  return 0;
}
