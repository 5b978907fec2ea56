#include "board/auth/password_hash.h"

#include <crypt.h>
#include <sys/random.h>

#include <array>
#include <cstring>
#include <memory>

namespace kestovar::board {
namespace {

// yescrypt at libcrypt's default cost.
constexpr const char* kMethod = "$y$";
constexpr std::size_t kSaltEntropy = 16;
// A fixed, valid hash of a password nobody knows, for SpendOneCheck.
constexpr const char* kDecoyHash =
    "$y$j9T$u9EUa1sYFXcsbIWmVoiC1.$Tl3C4rWWh6ArpmJ5yPOcIz9hAN5M1mD3gD6tBtxH2N8";

// Wipes a buffer that held a password or its hash.
void Wipe(void* data, std::size_t size) {
  explicit_bzero(data, size);
}

// Hashes with `setting` (a method, a cost and a salt, or a whole stored hash); empty when the
// setting is not one libcrypt takes.
std::string Crypt(std::string_view password, const char* setting) {
  const std::string phrase(password);
  if (phrase.find('\0') != std::string::npos) return {};
  auto data = std::make_unique<crypt_data>();
  const char* result = crypt_r(phrase.c_str(), setting, data.get());
  std::string hash = (result != nullptr && result[0] != '*') ? result : "";
  Wipe(data.get(), sizeof(crypt_data));
  return hash;
}

// Compares without stopping at the first difference.
bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace

std::optional<std::string> HashPassword(std::string_view password) {
  std::array<char, kSaltEntropy> entropy{};
  if (getrandom(entropy.data(), entropy.size(), 0) != static_cast<ssize_t>(entropy.size())) {
    return std::nullopt;
  }
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  const char* made = crypt_gensalt_rn(kMethod, 0, entropy.data(), static_cast<int>(entropy.size()),
                                      setting.data(), static_cast<int>(setting.size()));
  Wipe(entropy.data(), entropy.size());
  if (made == nullptr) return std::nullopt;
  std::string hash = Crypt(password, setting.data());
  if (hash.empty()) return std::nullopt;
  return hash;
}

bool PasswordMatches(std::string_view password, std::string_view hash) {
  const std::string stored(hash);
  if (stored.rfind(kMethod, 0) != 0) return false;
  const std::string computed = Crypt(password, stored.c_str());
  return !computed.empty() && SameBytes(computed, stored);
}

void SpendOneCheck(std::string_view password) {
  (void)Crypt(password, kDecoyHash);
}

}  // namespace kestovar::board
