// Where the engine finds ZT1_X000.BIN.
#include <cstdlib>
#include <system_error>

#include "engine/datafile/element_file.h"

namespace zt1::datafile {

std::filesystem::path Location() {
  const char* dir = std::getenv("ZT1_DATA_DIR");
  // An empty variable counts as not set.
  if (dir != nullptr && *dir != '\0') return std::filesystem::path(dir) / FileName;
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return std::filesystem::path(FileName);  // the current folder
  return exe.parent_path() / FileName;
}

namespace {
// The static inside the function is built on first use, so start-up order does not matter.
std::unique_ptr<ElementTable>& Loaded() {
  static std::unique_ptr<ElementTable> table;
  return table;
}
}  // namespace

const ElementTable* Elements() { return Loaded().get(); }

// Replacing the table destroys the former one and invalidates pointers that Elements() gave out.
void SetElements(std::unique_ptr<ElementTable> table) { Loaded() = std::move(table); }

}  // namespace zt1::datafile
