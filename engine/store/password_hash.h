// Salted PBKDF2-HMAC-SHA256 password hashes.  A password itself is never
// stored; the hash keeps its salt and iteration count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zt1::store {

inline constexpr int64_t PasswordIterations = 200000;
inline constexpr size_t SaltBytes = 16;
inline constexpr size_t KeyBytes = 32;

struct PasswordHash {
  std::string salt;
  int64_t iterations = 0;
  std::string key;
};

// A new hash with a fresh random salt.
PasswordHash HashPassword(std::string_view password);
// Whether the password gives the stored hash; the keys are compared in
// constant time.  A malformed hash matches nothing.
bool VerifyPassword(std::string_view password, const PasswordHash& stored);
// Costs as much as one VerifyPassword and matches nothing: keeps an unknown
// login name as slow as a wrong password.
void VerifyNothing(std::string_view password);
// Equality in time that depends on the lengths only.
bool SameBytes(std::string_view a, std::string_view b);

}  // namespace zt1::store
