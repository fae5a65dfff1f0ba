// Logins and password sets of a database.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_types.h"
#include "engine/store/database.h"

namespace zt1::store {

struct Login {
  int32_t level = 1;     // 1 protected (no login), 2 Read, 3 Edit, 4 Master
  int32_t userKey = 0;   // uid of the user logged in; 0 without a login
};

// Evaluates a login name and password (UTF-8) against the database:
// "(default)" or an empty name takes the highest level whose password
// matches or that has none; the built-in users stand for one level each;
// named users get Edit with their own password.  Without any password or
// named user every login gets Master.  Anything else gives level 1, an
// unknown name in the same time and with the same answer as a wrong password.
Login Authenticate(Database& db, std::string_view loginName, std::string_view password);

// Works out the password set that changes (UTF-8 texts; Read, Edit, Master)
// make of the current one and hashes the new passwords.  Returns the
// refusal reason for an inconsistent set, leaving result alone.
std::optional<std::string> PlanPasswords(const LevelPasswords& current,
                                         const std::array<PasswordChange, 3>& changes,
                                         LevelPasswords& result);

}  // namespace zt1::store
