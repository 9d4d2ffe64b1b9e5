// The sample_stats tool run as a process over small folders and over
// random bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/cp1251.h"
#include "core/tests/temp_dir.h"

namespace core {
namespace {

using testing_util::RunTool;
using testing_util::TempDir;
using testing_util::WriteFile;

const std::string kTool = std::string(VOSTREL_BINARY_DIR) + "/core/sample_stats";

TEST(SampleStatsTest, CountsWordsOfTextAndPages) {
  TempDir dir;
  WriteFile(dir / "a.txt", Cp("Мама мыла раму. Мама! Mother"));
  WriteFile(dir / "b.html", Cp("<p>Рама&nbsp;рама&amp раме</p>&") + std::string(40, 'x'));
  int status = 0;
  const std::string out = RunTool(kTool + " " + dir.path() + " 3", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ("folder:          " + dir.path() +
                "\n"
                "documents:       2\n"
                "words:           10\n"
                "Russian words:   7 (5 distinct)\n"
                "most frequent Russian words:\n"
                "   1. мама                   2\n"
                "   2. рама                   2\n"
                "   3. мыла                   1\n",
            out);
}

TEST(SampleStatsTest, RandomBytesTakeLinearTime) {
  // A megabyte of random bytes is some 170,000 distinct Russian "words"
  // and thousands of '&' without ';'. Counted in linear time this takes
  // well under a second even under the sanitizers; the quadratic count it
  // replaces took over 30 s there. The CPU limit turns a relapse into a
  // failure rather than a slow run.
  TempDir dir;
  std::mt19937 random(69);
  std::string bytes(1 << 20, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  WriteFile(dir / "random.txt", bytes);
  WriteFile(dir / "random.html", bytes);
  int status = 0;
  const std::string out = RunTool("ulimit -t 20; " + kTool + " " + dir.path() + " 1", &status);
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("documents:       2\n")) << out;
}

}  // namespace
}  // namespace core
