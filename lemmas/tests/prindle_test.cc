// Prindle as an operator runs it, over files the real Pelgor tool wrote.
#include "lemmas/prindle.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace lemmas {
namespace {

namespace fs = std::filesystem;
using core::testing::TempDir;

// status is the exit code, or -1 when the shell did not exit normally.
struct Result {
  int status;
  std::string out, err;
};

// A file that cannot be read gives an empty text, so tests ask fs::exists where a file must be
// absent.
std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (!core::ReadWholeFile(path, bytes)) bytes.clear();
  return bytes;
}

Result RunTool(const TempDir& dir, const std::string& program,
               const std::vector<std::string>& args) {
  // The single quotes keep the shell from expanding masks, so the tool itself receives "*.plm";
  // arguments must not contain a single quote. After the cd, relative names and the two output
  // files lie in the test's folder.
  std::string command = "cd '" + dir.path() + "' && '" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " < /dev/null > .out 2> .err";
  const int rc = std::system(command.c_str());
  Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(dir / ".out"), ReadFile(dir / ".err")};
  // Both files are already read into r. Removing them leaves the folder with just the test's and
  // the tool's files.
  fs::remove(dir / ".out");
  fs::remove(dir / ".err");
  return r;
}

std::string Testdata(const std::string& name) {
  return ReadFile(std::string(TESTDATA_DIR) + "/" + name);
}

TEST(Prindle, ConvertsMatchingFilesAndAppends) {
  TempDir dir;
  // A PLM goes with the .sts of the same stem, and its result goes to the .lm beside it.
  dir.Write("docs/a.plm", Testdata("hand.plm"));
  dir.Write("docs/a.sts", Testdata("hand.sts"));
  dir.Write("docs/b.plm", Testdata("hand.plm"));
  dir.Write("docs/b.sts", Testdata("hand.sts"));
  dir.Write("docs/notes.txt", "x");
  fs::create_directory(dir / "docs/c.plm");  // a folder that matches: not converted
  const Result first = RunTool(dir, PRINDLE, {"docs/*.plm", "-s"});
  EXPECT_EQ(first.status, 0) << first.err;
  // The names appear with the folder part of the mask, a before b; neither the text file nor the
  // folder c.plm is announced.
  EXPECT_EQ(first.out, "Analyze file docs/a.plm...\nAnalyze file docs/b.plm...\n");
  EXPECT_EQ(ReadFile(dir / "docs/a.lm"), Testdata("hand.lm"));
  EXPECT_FALSE(fs::exists(dir / "docs/c.lm"));
  // A second run appends a second copy of every section.
  EXPECT_EQ(RunTool(dir, PRINDLE, {"docs/*.plm", "-s"}).status, 0);
  EXPECT_EQ(ReadFile(dir / "docs/a.lm"), Testdata("hand.lm") + Testdata("hand.lm"));
}

TEST(Prindle, HeaderMode) {
  TempDir dir;
  // The three documents differ in their header: a has a full one, b an empty one and c none at
  // all.
  for (const char* n : {"a", "b", "c"}) {
    dir.Write(std::string(n) + ".plm", Testdata("hand.plm"));
    dir.Write(std::string(n) + ".sts", Testdata("hand.sts"));
  }
  dir.Write("a_header.plm", Testdata("hand.plm"));
  dir.Write("a_header.sts", Testdata("hand.sts"));
  dir.Write("b_header.plm", "");  // empty: only the body sections
  const Result r = RunTool(dir, PRINDLE, {"*.plm", "-h", "-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  // a_header.plm and b_header.plm match the mask too, but with -h they are not announced as
  // documents of their own.
  EXPECT_EQ(r.out, "Analyze file a.plm...\nAnalyze file b.plm...\nAnalyze file c.plm...\n");
  const std::string body = Testdata("hand.lm");
  const std::string a = ReadFile(dir / "a.lm");
  ASSERT_GT(a.size(), body.size());
  EXPECT_EQ(a.substr(0, body.size()), body);
  // The header's sections come behind the body in a.lm, with hdr_ in their tags.
  EXPECT_EQ(a.substr(body.size()).rfind("<hdr_sts_offsets>\r\n", 0), 0u);
  // An empty header adds nothing, exactly like the missing one of c, and neither counts as a
  // failure.
  EXPECT_EQ(ReadFile(dir / "b.lm"), body);
  EXPECT_EQ(ReadFile(dir / "c.lm"), body);
  EXPECT_FALSE(fs::exists(dir / "a_header.lm"));
  // Without -h a header PLM is an ordinary document.
  const Result plain = RunTool(dir, PRINDLE, {"a_*.plm"});
  EXPECT_EQ(plain.out, "Analyze file a_header.plm...\n");
  EXPECT_TRUE(fs::exists(dir / "a_header.lm"));
}

TEST(Prindle, UnreadableInputsAreReportedAndTheRunGoesOn) {
  TempDir dir;
  dir.Write("a.plm", Testdata("hand.plm"));  // no a.sts
  dir.Write("b.plm", Testdata("hand.plm"));
  dir.Write("b.sts", Testdata("hand.sts"));
  dir.Write("c.plm", Testdata("hand.plm"));
  dir.Write("c.sts", "0       15      15     1      x      0\n");  // makelm fails
  const Result r = RunTool(dir, PRINDLE, {"*.plm", "-s"});
  // One failed document is enough for status 1, even though b.plm was converted.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error opening file: a.sts"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("makelm failed on c.plm"), std::string::npos) << r.err;
  // b stands between the two failures, so its result shows that the run went on after a.
  EXPECT_EQ(ReadFile(dir / "b.lm"), Testdata("hand.lm"));
  // When makelm rejects the sentence table, no lemma file is left behind, not even an empty one.
  EXPECT_FALSE(fs::exists(dir / "c.lm"));
  // A call without arguments has a status of its own, apart from the 1 of failed documents.
  EXPECT_EQ(RunTool(dir, PRINDLE, {}).status, 2);
  // A mask that matches nothing converts nothing, and says so.
  struct TCase {
    std::vector<std::string> args;
    std::string mask;
  };
  // The first mask names a folder that does not exist, the others names that no file here has. All
  // of them give the same message and status 1.
  for (const TCase& c : std::vector<TCase>{{{"missing/*.plm"}, "missing/*.plm"},
                                           {{"*.txt", "-s"}, "*.txt"},
                                           {{"*_header.plm", "-h"}, "*_header.plm"}}) {
    SCOPED_TRACE(c.mask);
    const Result none = RunTool(dir, PRINDLE, c.args);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "Error; no file matches " + c.mask + "\n");
  }
}

// Files above PRINDLE_MAX_FILE_MB are named and left alone before they are
// read; the files beside them are converted.
TEST(Prindle, FilesAboveTheBoundAreRefused) {
  TempDir dir;
  // Grows by whole copies of the PLM until it exceeds 1048576 bytes, so it is still a readable
  // document when the bound allows it.
  std::string big;
  while (big.size() <= (1u << 20)) big += Testdata("hand.plm");
  dir.Write("a.plm", Testdata("hand.plm"));
  dir.Write("a.sts", Testdata("hand.sts"));
  dir.Write("big.plm", big);
  dir.Write("big.sts", Testdata("hand.sts"));
  dir.Write("c.plm", Testdata("hand.plm"));
  // Here the sentence table is too large and the PLM is small, so the bound has to hold for each
  // file of a pair. The blanks do not stop the conversion when the bound is higher.
  dir.Write("c.sts", Testdata("hand.sts") + std::string(1u << 20, ' '));
  const std::string bigSize = std::to_string(big.size());
  const std::string stsSize = std::to_string(Testdata("hand.sts").size() + (1u << 20));
  // A bound of 1 refuses both large documents. A value that is no number is reported and replaced
  // by 256 without changing the status, and an unset variable gives no message. bigDone stands for
  // big.lm and c.lm alike.
  struct Case {
    const char* env;  // PRINDLE_MAX_FILE_MB, or none
    int status;
    std::string err;
    bool bigDone;
  } cases[] = {
      {"1", 1,
       "Error; big.plm holds " + bigSize +
           " bytes, above PRINDLE_MAX_FILE_MB=1: not converted\n"
           "Error; c.sts holds " +
           stsSize + " bytes, above PRINDLE_MAX_FILE_MB=1: not converted\n",
       false},
      {"x", 0, "Error; PRINDLE_MAX_FILE_MB=x is not a positive number; 256 MB taken\n", true},
      {nullptr, 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "none");
    // The tool is started through std::system and inherits this process's environment, so the
    // variable is set here.
    if (c.env != nullptr)
      setenv("PRINDLE_MAX_FILE_MB", c.env, 1);
    else
      unsetenv("PRINDLE_MAX_FILE_MB");
    // Results are appended, so without this a.lm would hold two copies in the second case.
    // Removing a file that does not exist is no error.
    for (const char* lm : {"a.lm", "big.lm", "c.lm"}) fs::remove(dir / lm);
    const Result r = RunTool(dir, PRINDLE, {"*.plm", "-s"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir / "a.lm"), Testdata("hand.lm"));
    EXPECT_EQ(fs::exists(dir / "big.lm"), c.bigDone);
    EXPECT_EQ(fs::exists(dir / "c.lm"), c.bigDone);
  }
  // Later tests in this process would otherwise start the tool with a leftover value.
  unsetenv("PRINDLE_MAX_FILE_MB");
}

TEST(Prindle, OverFilesOfThePelgorTool) {
#ifndef PELGOR_TOOL
  GTEST_SKIP() << "the Pelgor tool is not built";
#else
  const char* dicts = std::getenv("VOSTREL_DICTS");
  if (dicts == nullptr || !fs::exists(std::string(dicts) + "/morph.cfg"))
    GTEST_SKIP() << "VOSTREL_DICTS does not name a built dictionary folder";
  TempDir dir;
  const std::string sample = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/fortunes/";
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(sample)) names.push_back(e.path().filename());
  // Makes the choice of the three documents independent of directory order; the folder must hold
  // at least three.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < 3; ++i)
    fs::copy_file(sample + names[i], dir / ("d" + std::to_string(i) + ".txt"));
  const Result pelgor = RunTool(dir, PELGOR_TOOL, {"-v", dicts, "d0.txt", "d1.txt", "d2.txt"});
  ASSERT_EQ(pelgor.status, 0) << pelgor.err;
  // Reads the .plm and .sts files that the Pelgor run left for d0 to d2, and tries the
  // one-character wildcard.
  const Result r = RunTool(dir, PRINDLE, {"d?.plm", "-s"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 3; ++i) {
    const std::string lm = ReadFile(dir / ("d" + std::to_string(i) + ".lm"));
    EXPECT_EQ(lm.rfind("<sts_offsets>\r\n", 0), 0u);
    // Looks for a position in the first sentence of the first paragraph, which shows that the
    // sentence table was used.
    EXPECT_NE(lm.find(" 1|1|1"), std::string::npos) << "positions with paragraph and sentence";
  }
#endif
}

}  // namespace
}  // namespace lemmas
