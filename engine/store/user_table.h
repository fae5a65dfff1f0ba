// The user table as the user editor reads and writes it: 32 records by
// position, users 1 to 3 built in.  Passwords are only ever stored hashed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt1::store {

class Connection;

inline constexpr int UserRecords = 32;
inline constexpr int BuiltInUserCount = 3;

struct UserRow {
  std::string name;          // UTF-8; empty = free record
  std::string password;      // in: empty = keep; never filled on reading
  int32_t useCount = 0;
  std::string description;   // UTF-8
  uint32_t denyMask = 0;
  int32_t key = 0;           // 0 = free (read) or new (write)
};

// The 32 records in position order, with the live records each user made.
std::vector<UserRow> ReadUsers(Connection& c);

// Checks and writes the whole table in one transaction.  Empty on success;
// else the reason, and nothing changed.
std::string WriteUsers(Connection& c, const std::vector<UserRow>& rows);

}  // namespace zt1::store
