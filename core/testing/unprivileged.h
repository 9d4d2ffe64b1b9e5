// Failure paths of file permissions under root. Root passes every
// permission check, so a test that takes rights away to provoke an error
// would prove nothing when run as root (as CI runs). For its scope this
// object gives the process the identity of an unprivileged user, after
// handing the test's own folder over to that user so that only the rights
// the test takes away stand in the way; for any other user it does nothing,
// as the permissions bind it already. Children started in the scope inherit
// the identity.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace core::testing {

class TAsUnprivilegedUser {
 public:
  // "nobody" and "nogroup" on Debian; they need not exist for the switch.
  static constexpr uid_t kUid = 65534;
  static constexpr gid_t kGid = 65534;

  explicit TAsUnprivilegedUser(const std::string& tree) {
    if (::geteuid() != 0) return;
    namespace fs = std::filesystem;
    Own(tree);
    for (const auto& e : fs::recursive_directory_iterator(tree)) Own(e.path().string());
    gid_ = ::getegid();
    if (::setegid(kGid) != 0) throw std::system_error(errno, std::generic_category(), "setegid");
    if (::seteuid(kUid) != 0) {
      const int err = errno;
      (void)::setegid(gid_);
      throw std::system_error(err, std::generic_category(), "seteuid");
    }
    // The folders above the tree must let the user through, or every
    // operation would fail for that reason instead of the one under test.
    if (::faccessat(AT_FDCWD, tree.c_str(), X_OK, AT_EACCESS) != 0) {
      if (::seteuid(0) != 0 || ::setegid(gid_) != 0) std::terminate();
      throw std::runtime_error("the unprivileged user cannot reach " + tree +
                               "; set TMPDIR to a folder all may pass");
    }
    switched_ = true;
  }
  ~TAsUnprivilegedUser() {
    if (!switched_) return;
    // The saved user id is still root's, so both switches back succeed.
    if (::seteuid(0) != 0 || ::setegid(gid_) != 0) std::terminate();
  }
  TAsUnprivilegedUser(const TAsUnprivilegedUser&) = delete;
  TAsUnprivilegedUser& operator=(const TAsUnprivilegedUser&) = delete;

  bool Switched() const { return switched_; }

 private:
  static void Own(const std::string& path) {
    if (::lchown(path.c_str(), kUid, kGid) != 0)
      throw std::system_error(errno, std::generic_category(), "lchown " + path);
  }

  bool switched_ = false;
  gid_t gid_ = 0;
};

}  // namespace core::testing
