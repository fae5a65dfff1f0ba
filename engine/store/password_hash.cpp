#include "engine/store/password_hash.h"

#include <openssl/evp.h>

#include <QRandomGenerator>

#include <array>
#include <stdexcept>

namespace zt1::store {
namespace {

void WipeBytes(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = '\0';
}

std::string Derive(std::string_view password, const std::string& salt, int64_t iterations) {
  std::string key(KeyBytes, '\0');
  // The caller's shape check keeps the count within an int.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(KeyBytes),
                        reinterpret_cast<unsigned char*>(key.data())) != 1)
    throw std::runtime_error("The password could not be hashed");
  return key;
}

}  // namespace

bool AcceptedHashShape(int64_t iterations, size_t saltBytes, size_t keyBytes) {
  if (keyBytes != KeyBytes) return false;
  for (const HashShape& shape : AcceptedHashShapes)
    if (shape.iterations == iterations && shape.saltBytes == saltBytes) return true;
  return false;
}

void WipeSecret(std::string& text) {
  // Up to the capacity, so that bytes of a longer earlier content go too.
  text.resize(text.capacity());
  WipeBytes(text.data(), text.size());
  text.clear();
}

bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

PasswordHash HashPassword(std::string_view password) {
  std::array<quint32, SaltBytes / 4> words{};
  QRandomGenerator::system()->generate(words.begin(), words.end());
  PasswordHash h;
  h.salt.assign(reinterpret_cast<const char*>(words.data()), SaltBytes);
  h.iterations = PasswordIterations;
  h.key = Derive(password, h.salt, h.iterations);
  return h;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
  if (!AcceptedHashShape(stored.iterations, stored.salt.size(), stored.key.size())) return false;
  return SameBytes(Derive(password, stored.salt, stored.iterations), stored.key);
}

void VerifyNothing(std::string_view password) {
  static const std::string salt(SaltBytes, '\x5A');
  static_cast<void>(Derive(password, salt, PasswordIterations));
}

}  // namespace zt1::store
