// The users list of the server ("users.lst" in the data folder): one line
// per user, the login, "=" and the stored password value. A stored value is
// a self-describing crypt(3) hash ("$y$..." yescrypt, or any other scheme
// libcrypt knows); a value that is no such hash is still read as a plain
// password, so old files keep working. Comparisons take constant time, and
// every check hashes once with the cost of the list's own hashes, so a wrong
// login costs the same whether or not the user exists. Passwords are never
// logged. Thread-safe: a load replaces the list whole while checks go on.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/string_list_n.h"

namespace server {

// A new yescrypt hash of password; cost 0 is the library's default, higher
// costs are slower (each step doubles the work). Raises core::Exception
// when libcrypt cannot make one.
std::string HashPassword(const std::string& password, unsigned long cost = 0);
// True when password matches the stored value (hash or plain).
bool CheckPassword(const std::string& password, const std::string& stored);
// True for a stored value written as a hash.
bool IsPasswordHash(const std::string& stored);

class TUsers {
 public:
  // Loads the file when it exists, else the one default_account line
  // ("login=password") when it is not empty; sorted by exact bytes. Calls
  // warn with the login of every user whose password is stored in plain.
  void Load(const std::string& file, const std::string& default_account,
            const std::function<void(const std::string&)>& warn);
  bool Check(const std::string& login, const std::string& password) const;
  int Count() const;
  // Checks made so far; each one computes exactly one password hash.
  int64_t TEST_HashCount() const { return hashes_.load(); }

 private:
  struct TList {
    core::TStringListN lines;
    // The setting (scheme, cost, salt) of the list's first hash, or of a
    // fresh default one: what a check hashes with when the login names no
    // user with a hash.
    std::string dummy;
  };
  std::shared_ptr<const TList> Snapshot() const;

  mutable std::mutex mu_;
  std::shared_ptr<const TList> list_;  // guarded by mu_
  mutable std::atomic<int64_t> hashes_{0};
};

}  // namespace server
