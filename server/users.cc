#include "server/users.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <filesystem>
#include <memory>

#include "core/errors.h"

namespace server {

bool IsPasswordHash(const std::string& stored) { return stored.size() > 3 && stored[0] == '$'; }

std::string HashPassword(const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof(salt)) == nullptr)
    throw core::Exception("Cannot make a password salt");
  auto data = std::make_unique<crypt_data>();
  const char* h = crypt_r(password.c_str(), salt, data.get());
  if (h == nullptr || h[0] == '*') throw core::Exception("Cannot hash the password");
  return h;
}

bool CheckPassword(const std::string& password, const std::string& stored) {
  if (IsPasswordHash(stored)) {
    auto data = std::make_unique<crypt_data>();
    const char* h = crypt_r(password.c_str(), stored.c_str(), data.get());
    if (h == nullptr || h[0] == '*') return false;
    const std::string got = h;
    return got.size() == stored.size() && CRYPTO_memcmp(got.data(), stored.data(), got.size()) == 0;
  }
  // Plain values: the lengths may differ, the comparison of the bytes must
  // not tell how many matched.
  const size_t n = std::max(password.size(), stored.size());
  unsigned diff = password.size() != stored.size() ? 1u : 0u;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char a = i < password.size() ? static_cast<unsigned char>(password[i]) : 0;
    const unsigned char b = i < stored.size() ? static_cast<unsigned char>(stored[i]) : 0;
    diff |= static_cast<unsigned>(a ^ b);
  }
  return diff == 0;
}

void TUsers::Load(const std::string& file, const std::string& default_account,
                  const std::function<void(const std::string&)>& warn) {
  list_.Clear();
  list_.SetSorted(false);
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec))
    list_.LoadFromFile(file);
  else if (!default_account.empty())
    list_.Add(default_account);
  list_.SetCaseSensitive(true);
  list_.SetSorted(true);
  for (int i = 0; i < list_.Count(); ++i) {
    const std::string& line = list_[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (!IsPasswordHash(line.substr(eq + 1)) && warn) warn(line.substr(0, eq));
  }
}

bool TUsers::Check(const std::string& login, const std::string& password) const {
  if (login.empty()) return false;
  for (int i = 0; i < list_.Count(); ++i) {
    const std::string& line = list_[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos || line.compare(0, eq, login) != 0 || eq != login.size()) continue;
    return CheckPassword(password, line.substr(eq + 1));
  }
  return false;
}

}  // namespace server
