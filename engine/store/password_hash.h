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

// The iteration counts and salt sizes this engine writes, the current one
// first.  A stored hash of any other shape is not one of ours: it is never
// computed, so a file cannot make a login take arbitrarily long.
struct HashShape {
  int64_t iterations;
  size_t saltBytes;
};
inline constexpr HashShape AcceptedHashShapes[] = {{PasswordIterations, SaltBytes}};
bool AcceptedHashShape(int64_t iterations, size_t saltBytes, size_t keyBytes);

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

// Overwrites the whole buffer of a text (its spare capacity included) in a
// way the compiler cannot drop, then empties it.
void WipeSecret(std::string& text);

// Wipes the engine's own copy of a password when it goes out of scope.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  ~WipeOnExit() { WipeSecret(text_); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
 private:
  std::string& text_;
};

}  // namespace zt1::store
