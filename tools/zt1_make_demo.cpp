// zt1_make_demo <out.0zt> <file>...
// zt1_make_demo --schema-stamp
//
// Creates a database without passwords and imports the files into it, in
// the order given, through the engine's own calls: SD files with the
// proposed field mapping and the default import options, ASCII exchange
// files (.azt) as they are.  Problems of the import go to <out>.import.txt.
// --schema-stamp prints a stamp of the schema that new databases get, so
// that a demo made under another schema is made again.
#include <QCoreApplication>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/engine_files.h"

namespace fs = std::filesystem;

namespace {

std::string Message(int32_t session) {
  std::string m;
  GETENGINEMESSAGE(m, session);
  for (char& c : m)
    if (c == '\r' || c == '\n') c = ' ';
  return m;
}

int Fail(const std::string& what, int32_t client) {
  std::fprintf(stderr, "zt1_make_demo: %s\n", what.c_str());
  if (client > 0) {
    CLOSEDATABASEZT(client);
    FREECLIENT(client);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "--schema-stamp") {
    std::printf("%s\n", zt1::SchemaStamp().c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: zt1_make_demo <out.0zt> <sdf or azt file>...\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  std::error_code ec;
  if (fs::exists(out, ec)) return Fail(out.string() + " exists already", 0);

  int32_t version = 0, client = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0 || client <= 0)
    return Fail(version == -1 ? "cannot find the engine's data file ZT1_X000.BIN"
                              : "the engine refused the connection",
                0);
  if (CREATEDATABASEZT(out, "", "Demonstration database made from sample SD files", "", "", "", 0,
                       client) != 0)
    return Fail("cannot create " + out.string() + ": " + Message(client), client);
  std::string copyright, info;
  int32_t databaseId = 0, attributes = 0;
  if (OPENDATABASEZT(out, copyright, info, "(default)", "", 0, databaseId, attributes, client) < 3)
    return Fail("cannot open " + out.string() + ": " + Message(client), client);

  const fs::path report = fs::path(out.native() + ".import.txt");
  HitBitmap problems;
  int32_t problemCount = 0;
  for (int i = 2; i < argc; ++i) {
    const fs::path file = fs::absolute(argv[i]);
    int32_t before = 0, properties = 0, references = 0;
    GETDATABASECOUNTS(before, properties, references, client);
    int32_t added = 0;
    if (file.extension() == ".azt") {
      added = UPDATEAZTFILE(file, report, client);
    } else {
      std::string analysis;
      int16_t percent = 0;
      if (ANALYSESDF(file, analysis, percent, client) != 0)
        return Fail("cannot analyse " + file.string() + ": " + Message(client), client);
      added = UPDATESDFFILE(file, report, 3, problemCount, problems, client);
    }
    if (added < 0) return Fail("cannot import " + file.string() + ": " + Message(client), client);
    int32_t compounds = 0;
    GETDATABASECOUNTS(compounds, properties, references, client);
    const std::string range = compounds > before
                                  ? "compounds " + std::to_string(before + 1) + " to " + std::to_string(compounds)
                                  : std::string("no compounds");
    std::printf("%s: %d records added, %s, %d with problems so far\n", file.filename().c_str(), added,
                range.c_str(), problemCount);
  }
  if (CLOSEDATABASEZT(client) != 0) return Fail("cannot close " + out.string() + ": " + Message(client), client);
  FREECLIENT(client);
  return 0;
}
