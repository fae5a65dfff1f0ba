// What the database and the files beside it share.  Private to the
// store's database.cpp and temporary_files.cpp.
#pragma once

#include <filesystem>

namespace zt1::store {

// A database file itself and the files SQLite keeps beside it.
inline constexpr const char* SqliteCompanions[] = {"", "-journal", "-wal", "-shm"};

inline std::filesystem::path FolderOf(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace zt1::store
