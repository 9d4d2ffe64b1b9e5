// The tool as a real process in a private folder, over generated texts and
// the sample documents.
#include "shingles/shingle_tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/testing/temp_dir.h"
#include "shingles/shingle.h"

namespace shingles {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// What one run left behind; status is the exit code, or -1 if the command did not exit normally.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs the tool in folder with the arguments (single-quoted: they hold
// wildcards the tool expands itself), standard input from stdinFile if given.
Result RunTool(const TempDir& dir, const std::vector<std::string>& args,
               const std::string& stdinFile = "/dev/null") {
  // Changing into the folder first makes relative patterns, and the files the tool writes, land in
  // this test's own folder. Each run overwrites .out and .err, so they are read into the Result at
  // once.
  std::string command = "cd '" + dir.path() + "' && '" SHINGLE_TOOL "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " < '" + stdinFile + "' > .out 2> .err";
  const int rc = std::system(command.c_str());
  Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / ".out"), ReadFile(dir / ".err")};
  return r;
}

// Gives distinct words by writing each number in base 26 with letters, lowest digit first: 0 is
// wa, 25 is wz, 26 is wab. The size check makes 0 yield a letter too. Different one-letter stems
// never give the same word, and the blank after each word lets two results be joined with +.
std::string Words(int from, int count, const std::string& stem = "w") {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    std::string word = stem;
    for (int v = i; v > 0 || word.size() == stem.size(); v /= 26)
      word.push_back(static_cast<char>('a' + v % 26));
    text += word + " ";
  }
  return text;
}

TEST(ShingleTool, HelpAndOptionValues) {
  TempDir dir;
  // The help option ends the run with status 0 even though -p is given and a bad -z value follows
  // it.
  const Result help = RunTool(dir, {"-p", "x", "-h", "-z", "bad"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: shingle [OPTION] -pFILES [-uFILES] [-dFILES]\n\n", 0), 0u);
  EXPECT_NE(help.out.find("  -o, --lm-formula          use formula, possible values: 1, 2\n"),
            std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"-l", "-1"}, 2},
      {{"-s", "-3"}, 2},
      {{"-o", "-1"}, 2},
      {{"-l", "0", "-s", "0"}, 0},
  };
  // Negative values are refused with status 2, while zero is accepted for both length and shift.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + c.args[1]);
    EXPECT_EQ(RunTool(dir, c.args).status, c.status);
  }
}

TEST(ShingleTool, LengthZeroKeepsTheDefault) {
  TempDir dir;
  dir.Write("p/a.txt", Words(0, 6));
  const Result r = RunTool(dir, {"-p", "p/*", "-l", "0", "-v"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(dir / "p.bin").size(), 2u * 16);  // 6 words, five-word shingles
  // Empty two-word sets made the library flag nothing; the counting mode
  // leaves them unwritten and says so.
  EXPECT_FALSE(std::filesystem::exists(dir / "p.bin.2"));
  EXPECT_FALSE(std::filesystem::exists(dir / "u.bin.2"));
  EXPECT_NE(r.err.find("written with -o only"), std::string::npos) << r.err;
  // With -o the two-word sets are written as well: 6 words give 5 pairs, so 80 bytes. The file
  // u.bin.2 appears although no -u was given.
  ASSERT_EQ(RunTool(dir, {"-p", "p/*", "-o", "1", "-v"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "p.bin.2").size(), 5u * 16);
  EXPECT_TRUE(std::filesystem::exists(dir / "u.bin.2"));
}

// The number of protected shingles found is held against a threshold of 10 that shrinks for short
// texts. With 40 words the factor is 0.4, so 3 stays below 4 and 4 reaches it; with 150 words the
// full 10 applies. An empty text has factor 0, and its 0 hits meet the threshold of 0.
TEST(ShingleTool, CountingModeVerdicts) {
  TempDir dir;
  // Learning: one protected file of 200 distinct words; data files of
  // distinct one-word shingles, some of them protected.
  dir.Write("p/a.txt", Words(0, 200));
  // The q words occur in none of the data files, so the unprotected set matches nothing there.
  dir.Write("u/b.txt", Words(0, 2, "q"));
  struct Case {
    const char* name;
    std::string text;
    const char* line;
  } cases[] = {
      {"d1.txt", Words(0, 3) + Words(0, 37, "x"), "d1.txt\t3\t0\t0\t3<10*0.4\n"},
      {"d2.txt", Words(0, 4) + Words(0, 36, "x"), "d2.txt\t4\t0\t0\t4>=10*0.4\n"},
      {"d3.txt", Words(0, 10) + Words(0, 140, "x"), "d3.txt\t10\t0\t0\t10>=10\n"},
      {"d4.txt", "", "d4.txt\t0\t0\t0\t0>=10*0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write(c.name, c.text);
    const Result r = RunTool(dir, {"-p", "p/*", "-u", "u/*", "-l", "1", "-d", c.name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.line);
  }
}

// The value goes on a line of its own: a missing final line feed is added first (b), an empty
// header gets none (c), and a header that has to be created starts with an empty line (d). A
// header that already has the key stays as it is (e), even though 1 is passed and 0 is stored.
TEST(ShingleTool, HeaderUpdate) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* before;  // nullptr: no header file
    const char* after;
  } cases[] = {
      {"a", "KEY = 1\n", "KEY = 1\nQSTB_SHINGLES_VALUE    = 1\n"},
      {"b", "KEY = 1", "KEY = 1\nQSTB_SHINGLES_VALUE    = 0\n"},
      {"c", "", "QSTB_SHINGLES_VALUE    = 1\n"},
      {"d", nullptr, "\nQSTB_SHINGLES_VALUE    = 1\n"},
      {"e", "X\nQSTB_SHINGLES_VALUE    = 0\n", "X\nQSTB_SHINGLES_VALUE    = 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = dir / (std::string(c.name) + ".txt");
    if (c.before != nullptr) dir.Write(std::string(c.name) + ".hdr", c.before);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(UpdateHdrFile(data, c.name[0] == 'b' ? 0 : 1));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ReadFile(dir / (std::string(c.name) + ".hdr")), c.after);
    // Only the header that was already upgraded causes a message, and the call still returns true.
    EXPECT_EQ(out.empty(), c.name[0] != 'e') << out;
  }
  // Only the last component's extension changes: never a file elsewhere.
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The last component has no extension, so .hdr is appended to it. Cutting at the last dot of the
  // whole path would give x.hdr instead, which the checks below rule out.
  EXPECT_FALSE(UpdateHdrFile(dir / "x.y/c", 1));  // its folder is missing
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error opening file: " + (dir / "x.y/c.hdr") + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x.hdr"));
  std::filesystem::create_directory(dir / "x.y");
  EXPECT_TRUE(UpdateHdrFile(dir / "x.y/c", 1));
  EXPECT_TRUE(std::filesystem::exists(dir / "x.y/c.hdr"));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.hdr"));
}

// Subtraction prints the records of the first set that the second lacks, as 16 raw bytes and a
// line feed each: 1 and 3 remain once 2 is taken out.
TEST(ShingleTool, SubtractAndMissingInputs) {
  TempDir dir;
  std::string a, b;
  for (char v : {'1', '2', '3'}) a += std::string(16, v);
  b = std::string(16, '2');
  dir.Write("a.bin", a);
  dir.Write("b.bin", b);
  const Result sub = RunTool(dir, {"-b", "-p", "a.bin", "-u", "b.bin"});
  EXPECT_EQ(sub.status, 0);
  EXPECT_EQ(sub.out, std::string(16, '1') + "\n" + std::string(16, '3') + "\n");
  const Result missing = RunTool(dir, {"-b", "-p", "a.bin", "-u", "none.bin"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error opening file(s)\n");

  // With -f the -p argument names a saved set instead of texts; the two-word set is looked for
  // under the same name with .2 added, and both failures are reported before the run ends.
  const Result fromFile = RunTool(dir, {"-f", "-p", "none.bin", "-o", "1"});
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.err, "Error opening file: none.bin\nError opening file: none.bin.2\n");
  const Result stop = RunTool(dir, {"-t", "none.txt", "-p", "a.bin", "-f"});
  EXPECT_EQ(stop.status, 1);
  std::filesystem::create_directories(dir / "dirs/folder.txt");  // matches, cannot be read
  const Result folder = RunTool(dir, {"-p", "dirs/*", "-o", "1"});
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "Is a directory\nIs a directory\n");
  // A pattern without a match is only reported and the status stays 0, unlike a match that cannot
  // be read.
  const Result noMatch = RunTool(dir, {"-p", "nothing/*"});
  EXPECT_EQ(noMatch.status, 0);
  EXPECT_EQ(noMatch.err, "No match found for: \"nothing/*\"\n");
}

// Lines are grouped by the first number after the tab; each output row holds that number, the
// lines in its group and the running total. Two lines with 3 and one with 5 give 3 2 2 and 5 1 3.
// A last line without a line feed is not counted, and a malformed line gives status 1 after the
// groups before it are printed.
TEST(ShingleTool, Histogram) {
  TempDir dir;
  struct Case {
    const char* input;
    const char* out;
    int status;
  } cases[] = {
      {"a\t3 1 0\nb\t3 2 0\nc\t5 0 0\n", "3\t2\t2\n5\t1\t3\n", 0},
      {"a\t3 1 0\nb\t4 2 0", "3\t1\t1\n", 0},
      {"", "", 0},
      {"a\t3 1 0\nb\tx y z\n", "3\t1\t1\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Result r = RunTool(dir, {"-x"}, dir.Write("in.txt", c.input));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
  }
}

TEST(ShingleTool, Sweep) {
  TempDir dir;
  // Protected tables: with threshold t, mP is the count of the last group
  // below t. Collection tables likewise give mN.
  for (const char* col : {"B1", "C1", "B1C1"})
    for (const char* len : {"1", "2", "3", "4", "5"}) {
      const std::string base = std::string("experiments/shingle_l") + len + "_A_" + col + "_";
      // Only C1 with length 2 gets the larger C2 counts, so the C2 search has a single winner. Its
      // 600 counts from t = 7, where group 6 first lies below the threshold.
      const bool best = std::string(col) == "C1" && std::string(len) == "2";
      dir.Write(base + "A_X", "0 0 0\n5 0 1\n7 0 2\n9 0 30");
      dir.Write(base + "C2_X", best ? "0 0 100\n6 0 600\n" : "0 0 50\n6 0 300\n");
      dir.Write(base + "B2_X", "0 0 10\n");
    }
  const Result r = RunTool(dir, {"-z", "0.02"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "0.02\n0.02\n");
  // The B2 tables are equal for all lengths and columns, so the tie goes to the first combination,
  // length 1 with B1. Its threshold is 1, the lowest with group 0 below it.
  EXPECT_EQ(r.out,
            "[C2] Fmax: 0.511073; len_max: 2; col_max: C1; threshold_max: 7\n"
            "[B2] Fmax: 0.0413223; len_max: 1; col_max: B1; threshold_max: 1\n");
  const std::string res = ReadFile(dir / "res_C2_C1_2");
  // t = 0: the first group is not below 0, so mP = 0 and recall 1.
  EXPECT_EQ(res.rfind("C1\t0\t2\t1\t0\t0\n", 0), 0u);
  // t = 7: mP = 1 (64/65 keeps F); t = 8: mP = 2 (63/65 drops it); t = 10:
  // the last group counts although no line feed ends it.
  EXPECT_NE(res.find("C1\t7\t2\t0.984615\t0.511073\t0.511073\n"), std::string::npos);
  // The last column falls to 0 while the one before it keeps the best value so far, so the recall
  // that is required lies between 0.969231 and 0.984615.
  EXPECT_NE(res.find("C1\t8\t2\t0.969231\t0.511073\t0\n"), std::string::npos);
  EXPECT_NE(res.find("C1\t10\t2\t0.538462\t0.511073\t0\n"), std::string::npos);
  EXPECT_NE(res.find("Fmax: 0.511073; threshold_max: 7\n"), std::string::npos);

  // One table out of the 45 is enough to fail the whole sweep, whether it is absent or, as below,
  // holds a count that is no number.
  std::filesystem::remove(dir / "experiments/shingle_l3_A_B1_B2_X");
  const Result missing = RunTool(dir, {"-z", "0.02"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error opening file: experiments/shingle_l3_A_B1_B2_X"),
            std::string::npos);
  dir.Write("experiments/shingle_l3_A_B1_B2_X", "0 0 x\n");
  EXPECT_EQ(RunTool(dir, {"-z", "0.02"}).status, 1);
}

}  // namespace
}  // namespace shingles
