// Tolvask_multy folder: runs ThreadCount copies of Tolvask on the folder.
#include <unistd.h>

#include <iostream>
#include <string>

#include "programs/pipeline_launcher.h"

int main(int argc, char** argv) {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string exePath = n > 0 ? std::string(exe, static_cast<size_t>(n)) : argv[0];
  return programs::RunLauncher(exePath, argc > 1 ? argv[1] : "", std::cout, std::cerr);
}
