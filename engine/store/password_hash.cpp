#include "engine/store/password_hash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

#include <array>

namespace zt1::store {
namespace {

// Hashes from a file are bounded so that a crafted file cannot stall a login.
constexpr int64_t MaxIterations = 10'000'000;

std::string Derive(std::string_view password, const std::string& salt, int64_t iterations) {
  QByteArray secret(password.data(), static_cast<qsizetype>(password.size()));
  const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
      QCryptographicHash::Sha256, secret, QByteArray(salt.data(), static_cast<qsizetype>(salt.size())),
      static_cast<int>(iterations), KeyBytes);
  secret.fill('\0');
  return std::string(key.constData(), static_cast<size_t>(key.size()));
}

}  // namespace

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
  if (stored.salt.empty() || stored.key.size() != KeyBytes || stored.iterations < 1 ||
      stored.iterations > MaxIterations)
    return false;
  return SameBytes(Derive(password, stored.salt, stored.iterations), stored.key);
}

void VerifyNothing(std::string_view password) {
  static const std::string salt(SaltBytes, '\x5A');
  static_cast<void>(Derive(password, salt, PasswordIterations));
}

}  // namespace zt1::store
