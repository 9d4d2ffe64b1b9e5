#include "morphology/file_list.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace morphology {

bool WildcardMatch(const std::string& pattern, const std::string& name) {
  // Greedy match with one back-track point: linear in practice, never
  // exponential whatever the pattern holds.
  size_t p = 0, n = 0;
  size_t starP = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool ListFolder(const std::string& folder, const std::function<void(const std::string&)>& visit) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    std::printf("FindFirstFile failed (%d)\n", errno);
    std::fflush(stdout);
    return false;
  }
  bool ok = true;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) {
        std::printf("FindNextFile failed (%d)\n", errno);
        std::fflush(stdout);
        ok = false;
      }
      break;
    }
    visit(entry->d_name);
  }
  ::closedir(dir);
  return ok;
}

std::vector<std::string> docList(const std::string& pattern) {
  std::vector<std::string> result;
  const std::string folder = dirName(pattern);
  const std::string mask = pattern.substr(folder.size());
  // A name without wildcards matches one entry at most, the one of that
  // exact name: looked up alone instead of reading the whole folder. A list
  // file names every document this way, and reading a folder of tens of
  // thousands of entries once per line made the tool's runs quadratic. Any
  // failure takes the listing road, which reports it as the search does.
  if (!mask.empty() && mask.find_first_of("*?") == std::string::npos) {
    struct stat st;
    const std::string where = folder.empty() ? "." : folder;
    if (::lstat(pattern.c_str(), &st) == 0 && ::access(where.c_str(), R_OK) == 0) {
      result.push_back(pattern);
      return result;
    }
  }
  if (!ListFolder(folder, [&](const std::string& name) {
        if (WildcardMatch(mask, name)) result.push_back(folder + name);
      })) {
    return result;
  }
  if (result.empty()) {
    // What the wildcard search reports when no entry matches.
    constexpr int kFileNotFound = 2;
    std::printf("FindFirstFile failed (%d)\n", kFileNotFound);
    std::fflush(stdout);
  }
  return result;
}

std::vector<std::string> loadListFromFile(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::string dirName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash) + "/";
}

std::string getFileExt(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string getFileName(const std::string& path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string FormatElapsedTime(std::chrono::milliseconds elapsed) {
  long long ms = elapsed.count() < 0 ? 0 : static_cast<long long>(elapsed.count());
  const long long hours = ms / 3600000;
  ms %= 3600000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld.%03lld", hours, ms / 60000, ms / 1000 % 60,
                ms % 1000);
  return buf;
}

void printElapsedTime(std::chrono::steady_clock::time_point start, std::ostream& out) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  out << "Elapsed time: " << FormatElapsedTime(elapsed) << std::endl;
}

void printElapsedTime(std::chrono::steady_clock::time_point start) {
  printElapsedTime(start, std::cout);
}

}  // namespace morphology
