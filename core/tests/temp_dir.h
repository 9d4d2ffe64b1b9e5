// The shared temporary folder and whole-file reads and writes
// (core/testing/temp_dir.h) under the names the older tests use, and running
// an outside tool to compare with.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "core/testing/temp_dir.h"

namespace testing_util {

using core::testing::ReadFile;
using core::testing::TempDir;
using core::testing::WriteFile;

// Runs a shell command line built by the test itself (never from data) and
// returns its standard output; *status receives the exit status.
inline std::string RunTool(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

}  // namespace testing_util
