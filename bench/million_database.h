// The 1 000 000-compound database of the benchmarks that measure growth past
// the 100 000 set: nci_1m.sdf (target zt1_bench_data_large, not part of
// zt1_bench_data) imported once into bench/search_1000k.0zt and kept there.
// Only made when a benchmark is asked for the 1m set (ZT_BENCH_SETS=1m):
// the import takes many minutes and the file 4 GB.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/engine.h"

namespace bench {

// Whether ZT_BENCH_SETS names the set; without the variable, the 100k set
// alone is run.
inline bool SetWanted(const std::string& set) {
  const char* only = std::getenv("ZT_BENCH_SETS");
  if (!only) return set == "100k";
  return std::string(only).find(set) != std::string::npos;
}

// The database, imported when missing; empty when its input is missing or
// the import fails.  It is complete: renamed into place only after the
// whole import.
inline std::filesystem::path MillionDatabase(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path sdf = dir / "nci_1m.sdf", file = dir / "search_1000k.0zt", tmp = dir / "search_1000k.tmp.0zt";
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  if (!fs::exists(sdf, ec)) {
    std::fprintf(stderr, "%s is missing: ninja -C build zt1_bench_data_large\n", sdf.c_str());
    return {};
  }
  for (const char* s : {"", "-wal", "-shm"}) fs::remove(tmp.string() + s, ec);
  int32_t version = 0, client = 0;
  if (CONNECTCLIENT(100, version, 0, client) != 0) return {};
  std::string copyright, info, report;
  int32_t id = 0, attributes = 0, hits = 0;
  int16_t percent = 0;
  HitBitmap problems;
  std::fprintf(stderr, "Importing %s into %s (once; many minutes) ...\n", sdf.c_str(), file.c_str());
  bool ok = CREATEDATABASEZT(tmp, "", "benchmark of a million", "", "", "", 0, client) == 0 &&
            OPENDATABASEZT(tmp, copyright, info, "", "", 0, id, attributes, client) >= 2 &&
            ANALYSESDF(sdf, report, percent, client) >= 0 && UPDATESDFFILE(sdf, {}, 16, hits, problems, client) > 0;
  ok = CLOSEDATABASEZT(client) == 0 && ok;
  FREECLIENT(client);
  if (!ok) return {};
  fs::rename(tmp, file, ec);
  return ec ? fs::path() : file;
}

}  // namespace bench
