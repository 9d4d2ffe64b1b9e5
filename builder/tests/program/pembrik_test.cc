/*
 * Checks how command-line options become NAME=value settings, and then how the whole program
 * behaves as a child process. The first tests call the option functions directly: ApplyOptions
 * edits a string list, and FillManager carries settings on into the zip limits. The fixture's
 * tests start the program on a list of the sample files and look at its exit status, console text
 * and the files it leaves. Work folders are claimed through a lock on process.tmp, which the tests
 * hold themselves to imitate another running program.
 */
#include "builder/pembrik.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "builder/manager.h"
#include "builder/tests/test_util.h"
#include "core/file_util.h"
#include "core/testing/temp_dir.h"
#include "core/zip_directory.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
using test_util::RunProgram;

// Joins the entries in list order, so a comparison also catches a wrong order, a leftover entry or
// a setting stored twice.
std::string Settings(const core::TStringList& sl) {
  std::string s;
  for (int i = 0; i < sl.Count(); ++i) s += sl[i] + ";";
  return s;
}

// The first argument is the program's own name. A repeated option replaces the earlier setting,
// and a value that is no number falls back to a fixed one, 3 for INDEX_COUNT and -1 for CLASS_ID.
TEST(PembrikOptions, Table) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* settings;
  } cases[] = {
      {"-o twice, last wins; capitals", {"p", "-O", "a", "-o", "b"}, "OUT=b;"},
      {"-feats lt", {"p", "-feats", "lt"}, "CREATE_LEM=True;CREATE_FORM=False;CREATE_TERM=True;"},
      {"-conn", {"p", "-conn", "user/secret@db"}, "ORA_LOGIN=user;ORA_PASS=secret;ORA_DB=db;"},
      {"-conn without database", {"p", "-conn", "user/secret"}, "ORA_LOGIN=user;"},
      {"-delta_tree 5", {"p", "-delta_tree", "5"}, "INDEX_COUNT=5;"},
      {"-delta_tree 5 0.25", {"p", "-delta_tree", "5", "0.25"}, "INDEX_COUNT=5;INDEX_PROC=0.25;"},
      {"-delta_tree x", {"p", "-delta_tree", "x"}, "INDEX_COUNT=3;"},
      {"-i", {"p", "-i", "list.txt"}, "GOSTRIN=False;IN=list.txt;"},
      {"-class_id x", {"p", "-class_id", "x"}, "CLASS_ID=-1;"},
      {"option without value ignored", {"p", "-o"}, ""},
      {"switches",
       {"p", "-zud", "-recurs", "-manual", "-loadplus", "-bulklist"},
       "ZUD=True;ZUD_SUB_DIR_USE=True;MANUAL=True;LOADPLUS=True;BULKLIST=True;"},
      {"-union_to_addition without value removes", {"p", "-union_to_addition"}, "OUT=x;"},
      {"-mutex ignored", {"p", "-mutex", "m"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::TStringList sl;
    // The case name decides whether the list starts filled: the case needs an existing
    // UNION_TO_ADDITION to see it removed while OUT stays. Renaming it without "removes" would
    // drop this setup.
    if (std::string(c.name).find("removes") != std::string::npos) {
      sl.Add("OUT=x");
      sl.Add("UNION_TO_ADDITION=y");
    }
    ApplyOptions(c.args, &sl);
    EXPECT_EQ(Settings(sl), c.settings);
  }
}

TEST(PembrikOptions, ArgsLineMasksThePassword) {
  // Only the part between the slash and the @ is masked. An argument with a space is quoted, and
  // each argument is followed by a space, the last one included.
  EXPECT_EQ(ArgsLine({"/bin/p", "-conn", "login/pw@db", "-o", "a b"}),
            "/bin/p -conn login/***@db -o \"a b\" ");
}

// "#" with a number stands for the character of that code, and other text is returned as it is, as
// are "#0" and "#x". Codes above 255 keep their low byte: 300 & 0xFF = 44, a comma.
TEST(PembrikOptions, Delimiters) {
  EXPECT_EQ(ConvertDelimiter("#9"), "\t");
  EXPECT_EQ(ConvertDelimiter("#59"), ";");
  EXPECT_EQ(ConvertDelimiter("#0"), "#0");
  EXPECT_EQ(ConvertDelimiter("#x"), "#x");
  EXPECT_EQ(ConvertDelimiter(";"), ";");
  EXPECT_EQ(ConvertDelimiter("#300"), std::string(1, static_cast<char>(300 & 0xFF)));
}

// The limits are read back through global functions, so they outlive each manager and pass from
// case to case. The last case therefore also shows that bad values restore the defaults over the
// 1000 and 0 set before it; 0 itself is accepted as a value.
TEST(PembrikOptions, ZipLimitsAreSettings) {
  struct Case {
    std::vector<std::string> lines;
    uint64_t entry, archive;
  } cases[] = {
      {{}, core::kDefaultMaxZipEntrySize, core::kDefaultMaxZipArchiveSize},
      {{"MAX_ZIP_ENTRY_SIZE=1000", "MAX_ZIP_ARCHIVE_SIZE=0"}, 1000, 0},
      {{"MAX_ZIP_ENTRY_SIZE=-5", "MAX_ZIP_ARCHIVE_SIZE=x"},
       core::kDefaultMaxZipEntrySize,
       core::kDefaultMaxZipArchiveSize},
  };
  for (const Case& c : cases) {
    core::TStringList sl;
    for (const std::string& l : c.lines) sl.Add(l);
    TManagerIndex m(sl);
    FillManager(sl, &m);
    EXPECT_EQ(c.entry, core::DefaultMaxZipEntrySize());
    EXPECT_EQ(c.archive, core::DefaultMaxZipArchiveSize());
  }
}

class PembrikProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_ / "out");
    const std::vector<std::string> files = test_util::SampleFiles();
    std::string text;
    for (size_t i = 0; i < files.size(); ++i)
      text += std::to_string(i + 1) + "\t" + files[i] + "\n";
    list_ = dir_.Write("list.txt", text);
    // OUT is a decoy that -o must override, and ORA_PASS a marker that must not turn up in the
    // console output.
    ini_ = dir_.Write("t.ini",
                      "IN_FILE_FIELDS=doc_id,plm_file\nIN_FILE_DELIMITER=#9\nUNION_OFF=TRUE\n"
                      "OUT=/nowhere\nORA_PASS=hidden\nZONE=title,<t>,</t>\n");
  }
  // Names the work folder with -temp, so that a test can prepare it before the run and inspect it
  // afterwards.
  std::vector<std::string> Args() {
    return {PEMBRIK_PROGRAM, "-ini", ini_, "-i", list_, "-o", dir_ / "out", "-temp", dir_ / "work"};
  }
  TempDir dir_;
  std::string list_, ini_;
};

TEST_F(PembrikProgramTest, ParameterErrorsExitWithOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no arguments", {PEMBRIK_PROGRAM}, "Error Params..."},
      {"missing ini", {PEMBRIK_PROGRAM, "-INI", "/no/such.ini"}, "Error! Ini file not found!"},
      {"missing input",
       {PEMBRIK_PROGRAM, "-ini", ini_, "-i", "/no/list", "-o", dir_ / "out"},
       "Error Params..."},
      {"missing output",
       {PEMBRIK_PROGRAM, "-ini", ini_, "-i", list_, "-o", "/no/out"},
       "Error Params..."},
      {"index count 0",
       {PEMBRIK_PROGRAM, "-ini", ini_, "-i", list_, "-o", dir_ / "out", "-delta_tree", "0"},
       "Error Params..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test_util::TRunResult r = RunProgram(c.args);
    EXPECT_EQ(r.status, 1);
    // The newline after the message makes sure that the line ends there.
    EXPECT_NE(r.output.find(std::string(c.message) + "\n"), std::string::npos) << r.output;
  }
  // The cases that name this folder as a valid output are also refused before a log is written
  // into it.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out/index_log.log"));
}

TEST_F(PembrikProgramTest, RelativeOutputAndAPlainRerunResumeWhereTheUserStands) {
  const std::vector<std::string> files = test_util::SampleFiles();
  std::string text;
  for (size_t i = 0; i < 5; ++i) text += std::to_string(i + 1) + "\t" + files[i] + "\n";
  const std::string list = dir_.Write("small.txt", text);
  std::filesystem::create_directories(dir_ / "here/rel");
  // A killed run's work folder (its step log unheld) and a running one's
  // (held): the rerun takes up the first and leaves the second alone.
  std::filesystem::create_directories(dir_ / "here/rel/Temp/killed");
  std::filesystem::create_directories(dir_ / "here/rel/Temp/running");
  dir_.Write("here/rel/Temp/killed/process.tmp", "");
  // The lock belongs to this test process and must live until the program has finished, or the
  // folder would look abandoned like the other one.
  auto held =
      core::TFileLock::TryLock(dir_ / "here/rel/Temp/running/process.tmp",
                               core::TFileLock::Mode::kExclusive, core::TFileLock::Open::kCreate);
  ASSERT_TRUE(held);
  // The current folder is shared by the whole process and inherited by the programs started. It is
  // put back before any check, so a failing one cannot leave later tests in the wrong place.
  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir_ / "here");
  // Without -temp the program looks for work folders in Temp under the output folder, which is
  // where the two were made.
  const test_util::TRunResult r =
      RunProgram({PEMBRIK_PROGRAM, "-ini", ini_, "-i", list, "-o", "rel"});
  const test_util::TRunResult bad =
      RunProgram({PEMBRIK_PROGRAM, "-ini", ini_, "-i", list, "-o", "none"});
  std::filesystem::current_path(cwd);
  // The sample's pages are no PLM texts: the run finishes, sets them aside
  // and says so in its status.
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("OUT=" + (dir_ / "here/rel") + "\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Resume in work folder " + (dir_ / "here/rel/Temp/killed") + "\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "here/rel/index_log.log"));
  // The step log is gone because the resumed run finished in this folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "here/rel/Temp/killed/process.tmp"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "here/rel/Temp/running/process.tmp"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(
      bad.output.find("Error Params...\nNo output folder \"" + (dir_ / "here/none") + "\" (-o)\n"),
      std::string::npos)
      << bad.output;
}

TEST_F(PembrikProgramTest, ConsoleBlockStepsAndLists) {
  std::vector<std::string> args = Args();
  args.push_back("-conn");
  args.push_back("me/secret@db");
  const test_util::TRunResult r = RunProgram(args);
  // The plain sample texts are taken as HTML, which this run does not read
  // (LOAD_FROM_HTM off): their documents come without words, each with its
  // block of absent additional values. None is indexed as "OK": the run
  // says how many it left out and exits with its own status.
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("Documents not indexed: 454 ("), std::string::npos) << r.output;
  const std::string stars(53, '*');
  // The output must begin with exactly this text: the arguments with the password masked, the ini
  // path and a row of 53 stars.
  const std::string head =
      "args: \n" + test_util::ArgsLineForTest(args) + "\nLoad Ini: \n" + ini_ + "\n" + stars + "\n";
  EXPECT_EQ(r.output.substr(0, head.size()), head);
  EXPECT_NE(r.output.find("OUT=" + (dir_ / "out") + "\n"), std::string::npos);
  EXPECT_NE(r.output.find("ORA_LOGIN=me\n"), std::string::npos);
  // The two passwords come by different ways, "secret" through -conn and "hidden" from the ini.
  EXPECT_EQ(r.output.find("secret"), std::string::npos);
  EXPECT_EQ(r.output.find("hidden"), std::string::npos);
  EXPECT_NE(r.output.find(stars + "\nProcessId: "), std::string::npos);
  EXPECT_NE(r.output.find("TempFolder: " + (dir_ / "work") + "\n"), std::string::npos);
  EXPECT_NE(r.output.find("DocListItemCount: 454\n"), std::string::npos);
  // Three index folders are made although neither the arguments nor the ini set a count.
  for (int i = 1; i <= 3; ++i)
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / ("out/Idx_" + std::to_string(i))));
  // A finished run removes its step log.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/process.tmp"));
  // The process list holds one record of 42 bytes per document: 454 * 42 = 19068.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "work/proclist.dat"), 454u * 42u);
  struct stat st;
  ASSERT_EQ(stat((dir_ / "work").c_str(), &st), 0);
  // Octal 022 is the write permission for group and others, which the work folder must not grant.
  EXPECT_EQ(st.st_mode & 022, 0u);
  EXPECT_EQ(ReadFile(dir_ / "list.log"), "");
}

TEST_F(PembrikProgramTest, HeldStepLogMakesASecondRunWait) {
  std::filesystem::create_directories(dir_ / "work");
  std::optional<core::TFileLock> lock = core::TFileLock::TryLock(
      dir_ / "work/process.tmp", core::TFileLock::Mode::kExclusive, core::TFileLock::Open::kCreate);
  ASSERT_TRUE(lock);
  const std::vector<std::string> args = Args();
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // null pointer ends the array as posix_spawn requires.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // Started directly because RunProgram returns only with a finished run's status, and this one
  // has to be watched while it waits.
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int st = 0;
  // With WNOHANG, waitpid returns 0 while the child is still running; its pid here would mean that
  // it had given up instead of waiting.
  EXPECT_EQ(waitpid(pid, &st, WNOHANG), 0) << "the second run did not wait";
  // The process list must not appear while the lock is held, so the wait comes before any work in
  // the folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "work/proclist.dat"));
  lock->Release();
  // The waiting run tries again every 10 seconds.
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "work/proclist.dat"));
}

}  // namespace
}  // namespace builder
