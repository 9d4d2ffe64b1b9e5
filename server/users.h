// The users list of the server ("users.lst" in the data folder): one line
// per user, the login, "=" and the stored password value. A stored value is
// a self-describing crypt(3) hash ("$y$..." yescrypt, or any other scheme
// libcrypt knows); a value that is no such hash is still read as a plain
// password, so old files keep working. Comparisons take constant time.
// Passwords are never logged. Thread-safe once loaded (read only).
#pragma once

#include <functional>
#include <string>

#include "core/string_list_n.h"

namespace server {

// A new yescrypt hash of password; raises core::Exception when libcrypt
// cannot make one.
std::string HashPassword(const std::string& password);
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
  int Count() const { return list_.Count(); }

 private:
  core::TStringListN list_;
};

}  // namespace server
