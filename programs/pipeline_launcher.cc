/*
 * Reads a copy count from the settings file beside the executable, starts that many processes of
 * one program with the same folder argument and waits for them. RunLauncher takes the count and
 * its limit from the settings and calls RunCopies when the count is positive and within the limit.
 * A copy that fails to start or to end well makes the result 1, yet the remaining copies are still
 * started and waited for.
 */
#include "programs/pipeline_launcher.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string_view>
#include <vector>

#include "core/cp1251.h"
#include "core/file_util.h"

extern char** environ;

namespace programs {

namespace {

// The trimmed decimal value of key in name=value lines, or fallback.
int IntSettingOf(const std::string& settings, std::string_view key, int fallback) {
  size_t start = 0;
  while (start < settings.size()) {
    // A line ends at either character, so "\r\n" leaves an empty line between the two, which has
    // no '=' and is skipped.
    size_t end = settings.find_first_of("\r\n", start);
    if (end == std::string::npos) end = settings.size();
    const std::string_view line(settings.data() + start, end - start);
    start = end + 1;
    const size_t eq = line.find('=');
    // The key must match exactly, case and blanks included, and the first line that has it
    // decides.
    if (eq == std::string_view::npos || line.substr(0, eq) != key) continue;
    const std::string value = core::Trim(line.substr(eq + 1));
    bool digits = !value.empty();
    for (size_t k = value[0] == '-' || value[0] == '+' ? 1 : 0; k < value.size(); ++k)
      digits = digits && value[k] >= '0' && value[k] <= '9';
    // Ten characters hold at most 9999999999, which stoll reads without overflow; 99999999999 has
    // eleven and gives the fallback.
    if (!digits || value.size() > 10) return fallback;
    const long long n = std::stoll(value);
    // No lower test is needed: a sign leaves room for nine digits, so the least value is
    // -999999999.
    return n > INT32_MAX ? fallback : static_cast<int>(n);
  }
  return fallback;
}

}  // namespace

int ThreadCountOf(const std::string& settings) { return IntSettingOf(settings, "ThreadCount", 8); }

int MaxThreadCountOf(const std::string& settings) {
  return IntSettingOf(settings, "MaxThreadCount", kDefaultMaxThreadCount);
}

int RunCopies(const std::string& program, const std::string& folder, int count, std::ostream& err) {
  std::vector<pid_t> started;
  int status = 0;
  for (int k = 0; k < count; ++k) {
    std::string arg0 = program;
    std::string arg1 = folder;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so rc and not errno names the reason.
    const int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
      err << "Cannot start: " << program << ": " << std::strerror(rc) << "\n";
      status = 1;
      continue;
    }
    started.push_back(pid);
  }
  for (auto it = started.rbegin(); it != started.rend(); ++it) {
    int wstatus = 0;
    while (waitpid(*it, &wstatus, 0) < 0) {
      if (errno != EINTR) {
        wstatus = -1;
        break;
      }
    }
    // A copy ended by a signal has no exit code and counts as failed too.
    if (wstatus == -1 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      err << "Failed: " << program << " (process " << *it << ")\n";
      status = 1;
    }
  }
  return status;
}

int RunLauncher(const std::string& exePath, const std::string& folder, std::ostream& out,
                std::ostream& err) {
  const std::string settingsPath = core::ChangeFileExt(exePath, ".ini");
  std::ifstream in(settingsPath, std::ios::binary);
  if (!in) {
    err << "Cannot open file \"" << settingsPath << "\"\n";
    return 1;
  }
  const std::string settings((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  const int count = ThreadCountOf(settings);
  out << "Thread count: " << count << "\n" << std::flush;
  if (count <= 0) return 0;
  const int limit = MaxThreadCountOf(settings);
  if (count > limit) {
    err << "ThreadCount " << count << " is above MaxThreadCount " << limit << ": no copy started\n";
    return 1;
  }
  return RunCopies(core::ExtractFilePath(exePath) + "Tolvask", folder, count, err);
}

}  // namespace programs
