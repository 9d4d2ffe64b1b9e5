// Test helper: xmllint --noout over a file, started without a shell.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

namespace facts::testing {

// The exit status of xmllint over File, -1 when it could not run.
inline int XmlLint(const std::string& File) {
  std::vector<std::string> args = {"/usr/bin/xmllint", "--noout", File};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace facts::testing
