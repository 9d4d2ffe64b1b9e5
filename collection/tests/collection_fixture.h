// Test fixtures of the collection: index folders written by the test index
// writer tool from the sample documents, a main folder with its data folder,
// and a child process runner.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "core/testing/temp_dir.h"

extern char** environ;

namespace collection::testing {

// Runs argv[0] with the arguments; the exit status, or -1.
inline int Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sample documents of one folder of data/sample, sorted by name.
inline std::vector<std::string> SampleFiles(const std::string& folder, size_t count) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::string(VOSTREL_SOURCE_DIR) +
                                                           "/data/sample/" + folder))
    if (e.is_regular_file()) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  if (out.size() > count) out.resize(count);
  return out;
}

// Writes an index folder from the files; true on success.
inline bool WriteIndex(const std::string& out_folder, const std::vector<std::string>& files) {
  std::vector<std::string> args{TEST_INDEX_WRITER, out_folder};
  args.insert(args.end(), files.begin(), files.end());
  return Run(args) == 0;
}

// Appends lines to an index description (extra feature types without data).
inline void AppendDescr(const std::string& index_folder, const std::vector<std::string>& lines) {
  std::string text = core::testing::ReadFile(index_folder + "/idx_descr.txt");
  for (const std::string& l : lines) text += l + "\n";
  core::testing::WriteFile(index_folder + "/idx_descr.txt", text);
}

inline core::TStringList Lines(const std::vector<std::string>& lines) {
  core::TStringList sl;
  for (const std::string& l : lines) sl.Add(l);
  return sl;
}

}  // namespace collection::testing
