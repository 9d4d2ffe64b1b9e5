/*
 * Hashes and checks passwords through libcrypt and keeps the users list as an immutable object
 * behind a shared pointer. A load builds a new list aside and swaps it in under the mutex; a check
 * takes a snapshot and works on it without the lock. The list also carries a spare hash, so that a
 * check without a hashed user still does the hashing work.
 */
#include "server/users.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <filesystem>
#include <memory>

#include "core/errors.h"

namespace server {

namespace {

// crypt_r of password with the setting (or whole hash) stored; empty when
// libcrypt refuses it.
std::string Crypt(const std::string& password, const std::string& setting) {
  // The work area is too large for a comfortable stack frame, and make_unique zeroes it, as
  // crypt_r needs before its first use.
  auto data = std::make_unique<crypt_data>();
  const char* h = crypt_r(password.c_str(), setting.c_str(), data.get());
  // libcrypt reports failure either by null or by a string that begins with an asterisk.
  if (h == nullptr || h[0] == '*') return {};
  return h;
}

}  // namespace

bool IsPasswordHash(const std::string& stored) { return stored.size() > 3 && stored[0] == '$'; }

std::string HashPassword(const std::string& password, unsigned long cost) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // With no random bytes passed in, the library draws them from the system itself.
  if (crypt_gensalt_rn("$y$", cost, nullptr, 0, salt, sizeof(salt)) == nullptr)
    throw core::Exception("Cannot make a password salt");
  const std::string h = Crypt(password, salt);
  if (h.empty()) throw core::Exception("Cannot hash the password");
  return h;
}

bool CheckPassword(const std::string& password, const std::string& stored) {
  if (IsPasswordHash(stored)) {
    // A stored hash begins with its scheme, cost and salt, so it serves as the setting, and the
    // right password reproduces it whole.
    const std::string got = Crypt(password, stored);
    return !got.empty() && got.size() == stored.size() &&
           CRYPTO_memcmp(got.data(), stored.data(), got.size()) == 0;
  }
  // Plain values: the lengths may differ, the comparison of the bytes must
  // not tell how many matched.
  const size_t n = std::max(password.size(), stored.size());
  // Bytes past the end read as 0 below, so "ab" and "ab" plus a zero byte would look equal without
  // this mark for the length.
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
  auto list = std::make_shared<TList>();
  core::TStringListN& lines = list->lines;
  std::error_code ec;
  if (std::filesystem::is_regular_file(file, ec))
    lines.LoadFromFile(file);
  else if (!default_account.empty())
    lines.Add(default_account);
  // Case sensitivity is set before sorting, so the order follows it.
  lines.SetCaseSensitive(true);
  lines.SetSorted(true);
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string stored = line.substr(eq + 1);
    if (!IsPasswordHash(stored)) {
      // Only the login is passed on, not the password.
      if (warn) warn(line.substr(0, eq));
    } else if (list->dummy.empty() && !Crypt("", stored).empty()) {
      list->dummy = stored;
    }
  }
  if (list->dummy.empty()) {
    try {
      list->dummy = HashPassword("");
    } catch (const core::Exception&) {
      // Without libcrypt's salts no hash can be checked either; plain
      // values still are.
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  list_ = std::move(list);
}

std::shared_ptr<const TUsers::TList> TUsers::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return list_;
}

int TUsers::Count() const {
  const auto list = Snapshot();
  // The pointer is null until the first load.
  return list ? list->lines.Count() : 0;
}

bool TUsers::Check(const std::string& login, const std::string& password) const {
  const auto list = Snapshot();
  std::string stored;
  bool found = false;
  for (int i = 0; list && !login.empty() && i < list->lines.Count() && !found; ++i) {
    const std::string& line = list->lines[i];
    const size_t eq = line.find('=');
    // The "=" must stand right after the login: for "ann" the line "anna=x" has it at 4, not 3,
    // and is passed over.
    if (eq == std::string::npos || eq != login.size() || line.compare(0, eq, login) != 0) continue;
    stored = line.substr(eq + 1);
    found = true;
  }
  ++hashes_;
  // Returning here keeps a hashed user from also paying for the spare hash.
  if (found && IsPasswordHash(stored)) return CheckPassword(password, stored);
  // No user, or one with a plain value: the same one hash all the same.
  if (list && !list->dummy.empty()) (void)CheckPassword(password, list->dummy);
  return found && CheckPassword(password, stored);
}

}  // namespace server
