/*
 * Asks the system for the path of the running executable and cuts it at its last slash.
 */
#include "core/program_dir.h"

#include <unistd.h>

#include <climits>

namespace core {

std::string ProgramDir() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/app" the cut would leave an empty text.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace core
