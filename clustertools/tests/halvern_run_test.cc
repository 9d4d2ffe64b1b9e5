// Halvern as a program on real documents, and the faults a run must survive:
// interrupted commits, leftovers of older runs, oversized bodies, a second
// tool in the same folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "clustertools/halvern.h"
#include "clustertools/tool_error.h"
#include "clustertools/tool_main.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace clustertools::halvern {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

const std::string kSource = VOSTREL_SOURCE_DIR;

// std::system returns a wait status, not the exit code. A command ended by a signal gives -1,
// which matches none of the codes the tests expect.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool works on relative paths, hence the cd. Each run overwrites out.txt, which takes both
// output streams, so a test must read the report before it starts another run.
int RunHalvern(const TempDir& dir, const std::string& args = "") {
  return Shell("cd '" + dir.path() + "' && '" + HALVERN_TOOL + "' " + args + " > out.txt 2>&1");
}

std::string Record(int id, const std::string& text) {
  return "<doc><doc_id>" + std::to_string(id) +
         "</doc_id><date>07.05.2011</date><rank>1</rank><fulltext>1</fulltext><region>R</region>"
         "<type>t</type><type_ext> * t * </type_ext><beg_end_date>01.05.2011@10.05.2011"
         "</beg_end_date><source>S</source><title>Title</title><text>" +
         text + "</text></doc>\r\n";
}

TEST(HalvernProgramTest, SampleInTwoRunsMatchesThePythonReader) {
  TempDir dir;
  const std::string script = kSource + "/scripts/make_cluster_input.py";
  ASSERT_EQ(Shell("cd '" + dir.path() + "' && python3 '" + script + "' run1.txt '" + kSource +
                  "/data/sample' && python3 '" + script + "' run2.txt '" + kSource +
                  "/data/sample' --first 1001 --count 60"),
            0);
  dir.Write("StopSymbols.txt", ".\r\n,\r\n\r\n");
  dir.Write("config.ini", "[halvern]\r\nIgnoreStopSymbols=0\r\n");
  fs::copy_file(dir / "run1.txt", dir / "InputFile.txt");
  ASSERT_EQ(RunHalvern(dir), 0) << ReadFile(dir / "out.txt");
  std::string table = ReadFile(dir / "FilesTable.tbl");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 454);
  // 454 documents took the ids 1 to 454, and the file holds the next free one. The second run adds
  // 60 and must reach 514 rows.
  EXPECT_EQ(ReadFile(dir / "CounterFile.txt"), "455\r\n");
  EXPECT_FALSE(fs::exists(dir / "ReverseBrick/L/brick.body.new"));

  fs::copy_file(dir / "run2.txt", dir / "InputFile.txt", fs::copy_options::overwrite_existing);
  ASSERT_EQ(RunHalvern(dir), 0) << ReadFile(dir / "out.txt");
  table = ReadFile(dir / "FilesTable.tbl");
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 514);
  const std::string out = ReadFile(dir / "out.txt");
  EXPECT_NE(out.find("Complete in: "), std::string::npos);
  // The script gets both inputs because the bricks now hold the documents of both runs; the 0
  // repeats IgnoreStopSymbols from config.ini.
  EXPECT_EQ(
      Shell("python3 '" + kSource + "/clustertools/tests/brick_check.py' '" + dir.path() + "' 0 '" +
            (dir / "run1.txt") + "' '" + (dir / "run2.txt") + "' > '" + (dir / "check.txt") + "'"),
      0)
      << ReadFile(dir / "check.txt");
  EXPECT_EQ(ReadFile(dir / "check.txt").substr(0, 3), "ok ");

  // The other stop-symbol mode (symbols cut out, the text joined).
  TempDir joined;
  // A second folder, so that these bricks start empty and hold documents cut in this one mode.
  joined.Write("StopSymbols.txt", ".\r\n,\r\n\r\n");
  joined.Write("config.ini", "[halvern]\r\nIgnoreStopSymbols=1\r\n");
  fs::copy_file(dir / "run2.txt", joined / "InputFile.txt");
  ASSERT_EQ(RunHalvern(joined), 0) << ReadFile(joined / "out.txt");
  EXPECT_EQ(Shell("python3 '" + kSource + "/clustertools/tests/brick_check.py' '" + joined.path() +
                  "' 1 '" + (joined / "InputFile.txt") + "' > '" + (joined / "check.txt") + "'"),
            0)
      << ReadFile(joined / "check.txt");
}

TEST(HalvernProgramTest, ExitCodesReportsAndTheLock) {
  TempDir dir;
  // Exit code 2 means the run was canceled, for lack of input here and for a held lock below; 1
  // means it ended in an exception.
  EXPECT_EQ(RunHalvern(dir), 2);
  EXPECT_NE(ReadFile(dir / "out.txt").find("Process canceled; file not exists: ./InputFile.txt\n"),
            std::string::npos);

  EXPECT_EQ(ReadFile(dir / "CounterFile.txt"), "1\r\n");  // written back unchanged
  fs::remove(dir / "CounterFile.txt");
  dir.Write("InputFile.txt", Record(1, "abcd"));
  dir.Write("config.ini", "[halvern]\r\nDaysDelta=many\r\n");
  EXPECT_EQ(RunHalvern(dir), 1);
  const std::string out = ReadFile(dir / "out.txt");
  EXPECT_NE(
      out.find("\n--------------------------------------------------\nProcess terminated\n"
               "Exception: EConvertError\nMessage: 'many' is not a valid floating point value\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("Complete in: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "CounterFile.txt"));  // settings never completed

  dir.Write("config.ini", "[halvern]\r\n");
  {
    // The test process holds the lock while the tool tries for it from a process of its own.
    // Leaving the block destroys the lock object, and the next run succeeds.
    auto lock = core::TFileLock::TryLock(dir / kLockFile, core::TFileLock::Mode::kExclusive,
                                         core::TFileLock::Open::kCreate);
    ASSERT_TRUE(lock);
    EXPECT_EQ(RunHalvern(dir), 2);
    EXPECT_NE(ReadFile(dir / "out.txt").find("Process canceled; the working folder is in use"),
              std::string::npos);
  }
  EXPECT_EQ(RunHalvern(dir), 0);
  EXPECT_EQ(RunHalvern(dir, "-I"), 0);  // not "-i": another incremental run
}

// The builder run in a working folder, inside the test process.
class HalvernFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    testing::internal::CaptureStdout();
  }
  // The current folder and TEST_fault belong to the whole process, so both are put back here;
  // otherwise the next test would inherit them.
  void TearDown() override {
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::cerr << out;  // failure lines went to the captured stream
    fs::current_path(old_);
    TEST_fault = nullptr;
  }
  // Each call builds a new THalvern, so what carries over between runs is what lies on disk. The
  // capture is closed to get the text and reopened at once, because TearDown expects one to be
  // open.
  std::string Run(const std::string& input) {
    dir_.Write("InputFile.txt", input);
    THalvern h;
    h.Run();
    std::string out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    return out;
  }
  // doc ids of the row of an n-gram in the text brick, in row order.
  std::string Row(const std::string& gram) {
    // Reads the brick from disk, not from a builder: the head maps the n-gram's code to an offset
    // and an entry count, which select the slice of the body to decode. "none" means the head has
    // no such row, as opposed to an empty one.
    THead head;
    head.LoadFromFile("ReverseBrick/L/brick.head");
    const std::string body = ReadFile("ReverseBrick/L/brick.body");
    THalvern h;
    const auto it = head.rows().find(h.EncodeNgram(gram));
    if (it == head.rows().end()) return "none";
    std::string out;
    for (const TWBlock& e : DecodeBrickRow(std::string_view(body).substr(
             it->second.offset, size_t{it->second.count} * kBrickEntry)))
      out += std::to_string(e.id) + " ";
    return out;
  }

  TempDir dir_;
  fs::path old_;
};

TEST_F(HalvernFaultTest, CrashBetweenBodyAndHeadIsFinishedByTheNextRun) {
  Run(Record(1, "abcd"));
  EXPECT_EQ(Row("ABC"), "1 ");
  // The hook stops the run once the body is done and before the head follows, which leaves
  // brick.commit behind as the sign of unfinished work.
  TEST_fault = [](std::string_view stage) {
    if (stage == "after-body") throw TToolError("EAbort", "injected");
  };
  dir_.Write("InputFile.txt", Record(2, "abcx"));
  {
    THalvern h;
    EXPECT_THROW(h.Run(), TToolError);
  }
  TEST_fault = nullptr;
  EXPECT_TRUE(fs::exists("ReverseBrick/L/brick.commit"));
  EXPECT_EQ(ReadFile("CounterFile.txt"), "3\r\n");  // the ids given out stay spent
  // With no new documents in the input, id 2 can only come from finishing the pending update; "1 2
  // " also shows that it was added once.
  const std::string out = Run("");
  EXPECT_NE(out.find("Warning; finishing an interrupted brick update"), std::string::npos) << out;
  EXPECT_EQ(Row("ABC"), "1 2 ");
  EXPECT_EQ(Row("BCX"), "2 ");
  EXPECT_FALSE(fs::exists("ReverseBrick/L/brick.commit"));
}

TEST_F(HalvernFaultTest, LeftoversAndHeadsWithoutBodies) {
  Run(Record(1, "abcd"));
  // An older run stopped mid-merge: the previous body sits under ".tmp" and
  // the head on disk describes it.
  fs::rename("ReverseBrick/L/brick.body", "ReverseBrick/L/brick.body.tmp");
  core::testing::WriteFile("ReverseBrick/L/brick.body", "half");
  std::string out = Run(Record(2, "abce"));
  EXPECT_NE(out.find("Warning; restoring the body of an interrupted merge"), std::string::npos);
  // Document 1 comes from the restored body and 2 from the new input; merging into "half" would
  // have lost the first.
  EXPECT_EQ(Row("ABC"), "1 2 ");
  EXPECT_FALSE(fs::exists("ReverseBrick/L/brick.body.tmp"));

  // A head whose body is gone is dropped, not merged into.
  fs::remove("ReverseBrick/H/brick.body");
  out = Run(Record(3, "xyz"));
  EXPECT_NE(out.find("Warning; brick head without body dropped: ./ReverseBrick/H/brick.head"),
            std::string::npos)
      << out;

  // Uncommitted new files of a run that never reached its marker go away.
  core::testing::WriteFile("ReverseBrick/L/brick.body.new", "junk");
  // There is no brick.commit beside the file, so it is discarded. That marker is what separates
  // this case from the interrupted commit in the test above, which is completed.
  Run("");
  EXPECT_FALSE(fs::exists("ReverseBrick/L/brick.body.new"));
  EXPECT_EQ(Row("ABC"), "1 2 ");
}

TEST_F(HalvernFaultTest, BadHeadsAndBodiesStopBeforeAnythingIsWritten) {
  Run(Record(1, "abcd"));
  const std::string table = ReadFile("FilesTable.tbl");
  // A head row past the end of its body.
  const std::string body = ReadFile("ReverseBrick/L/brick.body");
  // Eight bytes are half of a 16-byte entry, so a row the head describes now runs past the end of
  // the body.
  core::testing::WriteFile("ReverseBrick/L/brick.body", body.substr(0, body.size() - 8));
  dir_.Write("InputFile.txt", Record(2, "abcd"));
  {
    THalvern h;
    EXPECT_THROW(h.Run(), TToolError);
  }
  EXPECT_EQ(ReadFile("FilesTable.tbl"), table);

  // A body about to pass 4 GiB: a sparse body with one row that fills it.
  {
    const int fd = open("ReverseBrick/L/brick.body", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data: 4294967280 bytes, or 268435455 entries of
    // 16. One more entry makes 4294967296, which a 32-bit offset cannot hold.
    ASSERT_EQ(ftruncate(fd, off_t{UINT32_MAX} - 15), 0);
    close(fd);
    THead head;
    head.Insert(1, TDeployment(0, (UINT32_MAX - 15) / 16));
    head.SaveToFile("ReverseBrick/L/brick.head");
  }
  {
    THalvern h;
    try {
      h.Run();
      ADD_FAILURE() << "no error";
    } catch (const TToolError& e) {
      EXPECT_NE(std::string(e.what()).find("would pass 4 GiB"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(fs::exists("ReverseBrick/L/brick.body.new"));
  EXPECT_EQ(ReadFile("FilesTable.tbl"), table);
  fs::remove("ReverseBrick/L/brick.body");
}

TEST_F(HalvernFaultTest, CounterIsSavedBeforeTheBricks) {
  // A plain file where the folder should be makes the brick step fail. By then ids 1 and 2 are
  // given out, so the counter says 3 and neither is used twice, while the files table, saved
  // later, does not exist yet.
  core::testing::WriteFile("ReverseBrick", "not a folder");
  dir_.Write("InputFile.txt", Record(1, "abcd") + Record(2, "bcde"));
  THalvern h;
  EXPECT_THROW(h.Run(), TToolError);
  EXPECT_EQ(ReadFile("CounterFile.txt"), "3\r\n");
  EXPECT_FALSE(fs::exists("FilesTable.tbl"));
}

TEST_F(HalvernFaultTest, DocumentFrequencyMode) {
  dir_.Write("a.txt", std::string(12, 'a'));  // AAA ten times: counts once
  std::string many;
  // "xyz abc" yields XYZ, "YZ ", "Z A", " AB" and ABC, so each of them counts 12 documents.
  for (int k = 0; k < 12; ++k) dir_.Write("f" + std::to_string(k) + ".txt", "xyz abc");
  for (int k = 0; k < 12; ++k) many += "f" + std::to_string(k) + ".txt\r\n";
  dir_.Write("InputFile.txt", many + "a.txt\r\nmissing.txt\r\n");
  // New counts are added to these: XYZ has 3 + 12 = 15. QQQ with 5 and AAA with 1 are not above 10
  // and drop out of the file, so the next run counts them from zero.
  dir_.Write("IdfFile.txt", "BAD\r\nQQQ\t5\r\nXYZ\t3\r\nZ Z\t20\r\n");
  {
    THalvern h;
    // A listed file that is missing is reported and passed over, and the run still completes.
    EXPECT_EQ(h.RunIdf(), THalvern::TOutcome::kComplete);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  EXPECT_NE(out.find("Process canceled; file not exists: missing.txt"), std::string::npos);
  EXPECT_NE(out.find("line 1 is not an n-gram count: skipped"), std::string::npos);
  // Counts above 10, largest first, equal counts in code order; "Z Z"
  // keeps its blank through the TAB form.
  EXPECT_EQ(ReadFile("IdfFile.txt"),
            "Z Z\t20\r\nXYZ\t15\r\n AB\t12\r\nABC\t12\r\nYZ \t12\r\nZ A\t12\r\n");
  {
    THalvern h;
    h.RunIdf();
  }
  // The second run starts from the saved 15 and adds the same 12 files.
  EXPECT_NE(ReadFile("IdfFile.txt").find("XYZ\t27\r\n"), std::string::npos);
}

}  // namespace
}  // namespace clustertools::halvern
