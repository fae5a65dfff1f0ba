// The 100 000-compound database the benchmarks that only need one share:
// whichever of the databases of the display, search or edit benchmark
// (made by those from nci_100k.sdf) is there.
#pragma once

#include <filesystem>

namespace bench {

inline std::filesystem::path ExistingDatabase(const std::filesystem::path& dir) {
  for (const char* name : {"display_100k.0zt", "search_100k.0zt", "edit_100k.0zt"}) {
    std::error_code ec;
    if (std::filesystem::exists(dir / name, ec)) return dir / name;
  }
  return {};
}

}  // namespace bench
