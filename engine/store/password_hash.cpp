#include "engine/store/password_hash.h"

// The low-level digest: its state lives on the stack, so that a derivation
// makes no allocation per round (which a checked build pays for dearly).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <iterator>

namespace zt1::store {
namespace {

void WipeBytes(char* p, size_t n) {
  volatile char* v = p;
  for (size_t i = 0; i < n; ++i) v[i] = '\0';
}

// PBKDF2-HMAC-SHA256 of one block (the key is one digest long): the inner
// and outer pad states are hashed once, each round costs two compressions.
std::string Derive(std::string_view password, const std::string& salt, int64_t iterations) {
  static_assert(KeyBytes == SHA256_DIGEST_LENGTH);
  unsigned char block[SHA256_CBLOCK] = {};
  if (password.size() > sizeof block)
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), block);
  else
    std::copy(password.begin(), password.end(), block);
  SHA256_CTX inner, outer;
  unsigned char pad[SHA256_CBLOCK];
  for (size_t i = 0; i < sizeof pad; ++i) pad[i] = static_cast<unsigned char>(block[i] ^ 0x36);
  SHA256_Init(&inner);
  SHA256_Update(&inner, pad, sizeof pad);
  for (size_t i = 0; i < sizeof pad; ++i) pad[i] = static_cast<unsigned char>(block[i] ^ 0x5c);
  SHA256_Init(&outer);
  SHA256_Update(&outer, pad, sizeof pad);
  WipeBytes(reinterpret_cast<char*>(block), sizeof block);
  WipeBytes(reinterpret_cast<char*>(pad), sizeof pad);

  auto hmac = [&](const unsigned char* data, size_t size, unsigned char* out) {
    SHA256_CTX c = inner;
    SHA256_Update(&c, data, size);
    SHA256_Final(out, &c);
    c = outer;
    SHA256_Update(&c, out, SHA256_DIGEST_LENGTH);
    SHA256_Final(out, &c);
  };
  // U1 = HMAC(salt || INT(1)), Ui = HMAC(Ui-1), key = U1 ^ ... ^ Uc.
  std::string first(salt);
  first.append("\0\0\0\1", 4);
  unsigned char u[SHA256_DIGEST_LENGTH], key[SHA256_DIGEST_LENGTH];
  hmac(reinterpret_cast<const unsigned char*>(first.data()), first.size(), u);
  std::copy(std::begin(u), std::end(u), key);
  for (int64_t round = 1; round < iterations; ++round) {
    hmac(u, sizeof u, u);
    for (size_t i = 0; i < sizeof key; ++i) key[i] ^= u[i];
  }
  std::string out(reinterpret_cast<const char*>(key), sizeof key);
  WipeBytes(reinterpret_cast<char*>(key), sizeof key);
  WipeBytes(reinterpret_cast<char*>(u), sizeof u);
  SHA256_CTX* states[] = {&inner, &outer};
  for (SHA256_CTX* c : states) WipeBytes(reinterpret_cast<char*>(c), sizeof *c);
  return out;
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
