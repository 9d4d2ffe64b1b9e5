// Helpers of the builder tests: a step log on a temporary file, the sample
// document list, and running the program with captured output.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "builder/pembrik.h"
#include "core/testing/temp_dir.h"

extern char** environ;

namespace builder::test_util {

// The sample documents, sorted by path.
inline std::vector<std::string> SampleFiles() {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(
           std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

struct TRunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string output;
};

// Runs args[0] with args, extra environment entries added, stdout and
// stderr captured.
inline TRunResult RunProgram(const std::vector<std::string>& args,
                             const std::vector<std::string>& env = {},
                             const std::string& out_file = "") {
  const std::string out = out_file.empty() ? std::filesystem::temp_directory_path().string() +
                                                 "/pembrik_out_" + std::to_string(getpid()) + ".txt"
                                           : out_file;
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) envs.push_back(*e);
  for (const std::string& e : env) envs.push_back(e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  TRunResult r;
  if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.output = core::testing::ReadFile(out);
  if (out_file.empty()) unlink(out.c_str());
  return r;
}

// The program's own rendering of its arguments.
inline std::string ArgsLineForTest(const std::vector<std::string>& args) { return ArgsLine(args); }

}  // namespace builder::test_util
