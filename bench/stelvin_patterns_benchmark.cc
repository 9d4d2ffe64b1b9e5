// Tag-pattern scanning of the text-style classifier against pcre2grep: the
// shipped patterns over the stripped text of every sample document (one
// file), by our Boost.Regex scan (every hit of every pattern) and by
// "pcre2grep -c" with the same expressions (matching lines); the peer's
// process start, measured on an empty file, is taken off. Best of three.
// Then the markup strip on pages of 1, 2 and 4 MB, ordinary and
// pathological (openings without a closing), whose time must grow linearly.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_corpus.h"
#include "style/tag_patterns.h"

extern char** environ;

namespace {

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template <typename Body>
double Best(int passes, Body&& body) {
  double best = 1e30;
  for (int i = 0; i < passes; ++i) {
    const double start = WallSeconds();
    body();
    best = std::min(best, WallSeconds() - start);
  }
  return best;
}

// Runs pcre2grep -c -f patterns file, output to /dev/null; false on failure.
bool Pcre2grep(const std::string& patterns, const std::string& file) {
  std::vector<std::string> args = {"pcre2grep", "-c", "-f", patterns, file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "pcre2grep", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

}  // namespace

int main() {
  const std::string source = VOSTREL_SOURCE_DIR;
  std::string text;
  for (const std::string& d : bench::LoadCorpus(source + "/data/sample")) text += d + "\n";
  const std::string stripped = style::StripMarkup(text);

  std::vector<style::CTagPattern> patterns;
  if (!style::LoadPatterns(source + "/style/data/patterns.txt", patterns)) return 1;
  const std::string dir = bench::Setting("TMPDIR", "/tmp");
  const std::string textFile = dir + "/stelvin_bench_text.txt";
  const std::string emptyFile = dir + "/stelvin_bench_empty.txt";
  const std::string patternFile = dir + "/stelvin_bench_patterns.txt";
  std::ofstream(textFile, std::ios::binary) << stripped;
  std::ofstream(emptyFile, std::ios::binary) << "";
  {
    std::ofstream out(patternFile, std::ios::binary);
    for (const style::CTagPattern& p : patterns) out << p.expression << "\n";
  }

  const double ours = Best(3, [&] {
    style::FeatureMap features;
    std::string header;
    ::style::processTxt(stripped, 0, patterns, features, header);
  });
  bool peerOk = true;
  const double start = Best(3, [&] { peerOk = Pcre2grep(patternFile, emptyFile) && peerOk; });
  const double peer = Best(3, [&] { peerOk = Pcre2grep(patternFile, textFile) && peerOk; }) - start;
  const double mb = static_cast<double>(stripped.size()) / 1e6;
  std::printf("stripped text %.2f MB, %zu patterns\n", mb, patterns.size());
  std::printf("our scan (every hit)     %8.2f MB/s\n", mb / ours);
  if (peerOk) {
    std::printf("pcre2grep -c (lines)     %8.2f MB/s\n", mb / peer);
    std::printf("ratio ours / pcre2grep: %.2f\n", peer / ours);
  } else {
    std::printf("pcre2grep not available (pcre2-utils)\n");
  }

  // The strip pass must stay linear, also on openings that never close.
  const std::string page = bench::ReadFile(source + "/data/sample/debian-faq/basic-defs.ru.html");
  for (const char* kind : {"page", "open"}) {
    const std::string unit = std::string(kind) == "page" ? page : std::string("<script <style <a ");
    double perMb1 = 0;
    for (int mbs : {1, 2, 4}) {
      std::string big;
      while (big.size() < static_cast<size_t>(mbs) * 1000000) big += unit;
      const double t = Best(3, [&] {
        volatile size_t n = style::StripMarkup(big).size();
        (void)n;
      });
      const double perMb = t / (static_cast<double>(big.size()) / 1e6);
      if (mbs == 1) perMb1 = perMb;
      std::printf("strip %-4s %d MB: %7.2f ms (%.2f x the 1 MB time per MB)\n", kind, mbs, t * 1e3,
                  perMb / perMb1);
    }
  }
  std::remove(textFile.c_str());
  std::remove(emptyFile.c_str());
  std::remove(patternFile.c_str());
  return 0;
}
