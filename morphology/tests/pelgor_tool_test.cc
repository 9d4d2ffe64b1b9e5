/*
 * Runs the Pelgor tool end to end, mostly by calling PelgorMain inside this process with both
 * output streams captured, and in some cases by driving a CMorph engine directly. The fixture
 * builds the small dictionaries once for the suite and copies them into a fresh folder for each
 * test, so a test may damage its copy. Inputs go into a second folder, results appear beside them,
 * and the tests check exit codes, messages and file contents. Cases that change the current
 * folder, TMPDIR or the zip limits put them back, because later tests run in the same process.
 */
#include "morphology/pelgor_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>

#include "core/testing/temp_dir.h"
#include "core/zip_file.h"
#include "morphology/file_list.h"
#include "morphology/morph.h"

// POSIX leaves the declaration of this variable to the program; it is handed to posix_spawn so
// that the child gets the same environment.
extern char** environ;

namespace morphology {
namespace {

namespace fs = std::filesystem;
using core::testing::ReadFile;
using core::testing::TempDir;

// The code is PelgorMain's return value, not a process status, so a failure can appear here as -1
// where a shell would see 255.
struct ToolRun {
  int code = 0;
  std::string out;
  std::string err;
};

// Calls the tool's main function in this process. gtest allows one capture per stream at a time,
// so a caller must not hold an open capture of its own. Both captures end before the result is
// returned, which lets a test run the tool repeatedly.
ToolRun RunTool(std::vector<std::string> args) {
  std::vector<const char*> argv = {"Pelgor"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  ToolRun run;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run.code = PelgorMain(static_cast<int>(argv.size()), argv.data());
  run.err = ::testing::internal::GetCapturedStderr();
  run.out = ::testing::internal::GetCapturedStdout();
  return run;
}

// Resumes one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// A dictionary folder (the small test dictionaries, built once; the data
// files of etc/ and gra/ are absent, which loading reports) and a folder of
// inputs.
class PelgorToolTest : public ::testing::Test {
 protected:
  // Builds with the tool itself, on a copy of the sources, so the test data folder is not written
  // to. The tests rely on a successful build here, hence the check with the tool's stderr as its
  // message.
  static void SetUpTestSuite() {
    built_ = new TempDir;
    fs::copy(std::string(TESTDATA_DIR) + "/vocs/src", built_->path() + "/src",
             fs::copy_options::recursive);
    const ToolRun run = RunTool({"-b", "-v", built_->path()});
    ASSERT_EQ(0, run.code) << run.err;
  }
  static void TearDownTestSuite() {
    delete built_;
    built_ = nullptr;
  }
  void SetUp() override {
    // Just the built language folders are copied, not src; a test that builds has to bring the
    // sources itself.
    for (const char* lang : {"ru", "eng"})
      fs::copy(built_->path() + "/" + lang, Vocs() + "/" + lang, fs::copy_options::recursive);
  }

  // Shared by the whole suite, while vocs_ and in_ are new for each test, because gtest creates a
  // fixture object per test.
  static TempDir* built_;
  std::string Vocs() const { return vocs_.path(); }
  // Plain joining without any check, so the name may be a pattern, a path with subfolders or a
  // file that does not exist.
  std::string In(const std::string& name) const { return in_.path() + "/" + name; }
  TempDir vocs_;
  TempDir in_;
};
TempDir* PelgorToolTest::built_ = nullptr;

TEST_F(PelgorToolTest, HelpListsTheVisibleOptions) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ(0u, run.out.find("Allowed options:\n"));
  EXPECT_NE(std::string::npos, run.out.find("Generic options:"));
  // The default must appear as the text 1.0; a double of that value printed with a stream's
  // default format would read 1.
  EXPECT_NE(std::string::npos, run.out.find("--pm-threshold1 arg (=1.0)"));
  EXPECT_NE(std::string::npos, run.out.find("--sent-nopunct-nocase"));
  // The space after the name lets the visible --input-file-list pass while the hidden option would
  // be caught.
  EXPECT_EQ(std::string::npos, run.out.find("--input-file "));
  EXPECT_EQ("\n\n", run.out.substr(run.out.size() - 2));
}

TEST_F(PelgorToolTest, BuildAloneBuildsAndPrintsOneTime) {
  fs::copy(std::string(TESTDATA_DIR) + "/vocs/src", Vocs() + "/src", fs::copy_options::recursive);
  const ToolRun run = RunTool({"-b", "-v", Vocs()});
  EXPECT_EQ(0, run.code) << run.err;
  // With no inputs the run ends after the build, so the time must not be printed a second time for
  // an empty analysis.
  EXPECT_EQ(1u, Count(run.out, "Elapsed time: "));
  EXPECT_TRUE(fs::exists(Vocs() + "/ru/big.bin"));
  EXPECT_TRUE(fs::exists(Vocs() + "/eng/big.bin"));
}

TEST_F(PelgorToolTest, FailedBuildIsAnError) {
  fs::copy(std::string(TESTDATA_DIR) + "/vocs/src", Vocs() + "/src", fs::copy_options::recursive);
  // Removing one Russian source file makes the build fail. The text given on the same command line
  // must then stay without a result, although SetUp had supplied built dictionaries.
  fs::remove(Vocs() + "/src/ru/paradigms.txt");
  in_.Write("a.txt", "text");
  const ToolRun run = RunTool({"-b", "-v", Vocs(), In("a.txt")});
  EXPECT_EQ(1, run.code);
  EXPECT_NE(std::string::npos, run.err.find("Error opening file: ")) << run.err;
  EXPECT_FALSE(fs::exists(In("a.plm")));
}

TEST_F(PelgorToolTest, TextsOverTheSizeLimitAreRefused) {
  // One byte over the limit of 2999 is refused. The loop below shows the other side of the
  // boundary: 3000 bytes pass with a limit of 3000, and a limit of 0 switches the check off.
  in_.Write("long.txt", std::string(3000, 'x'));
  in_.Write("short.txt", "text");
  // A refused text must leave its earlier result untouched, while the other file matched by the
  // same pattern is still analysed.
  in_.Write("long.plm", "earlier result");
  const ToolRun run = RunTool({"-v", Vocs(), "--max-text-size", "2999", In("*.txt")});
  EXPECT_EQ(1, run.code);
  EXPECT_NE(std::string::npos, run.err.find("Skipped: " + In("long.txt") +
                                            ": 3000 bytes, more than max-text-size (2999)\n"))
      << run.err;
  EXPECT_EQ("earlier result", ReadFile(In("long.plm")));
  EXPECT_TRUE(fs::exists(In("short.plm")));
  // At the limit, or without one, the text is analysed.
  for (const char* limit : {"3000", "0"}) {
    SCOPED_TRACE(limit);
    // The result is removed before each run, so its presence afterwards proves that this run wrote
    // it.
    fs::remove(In("long.plm"));
    EXPECT_EQ(0, RunTool({"-v", Vocs(), "--max-text-size", limit, In("long.txt")}).code);
    EXPECT_TRUE(fs::exists(In("long.plm")));
  }
  EXPECT_NE(std::string::npos, RunTool({"--help"}).out.find("--max-text-size arg (=16777216)"));
}

TEST_F(PelgorToolTest, InputsThatGiveNothingAreErrors) {
  in_.Write("a.txt", "text");
  // The list names one present and one absent file: the first gets its results and the run still
  // ends with 1.
  in_.Write("lists/one.lst", In("a.txt") + "\n" + In("gone.txt") + "\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
    bool analysed;  // a.txt got its results
  };
  const Case cases[] = {
      {"pattern matching nothing", {In("*.none")}, "No input file matches " + In("*.none"), false},
      {"missing input", {In("gone.txt")}, "No input file matches " + In("gone.txt"), false},
      {"missing folder", {In("no/*.txt")}, "No input file matches " + In("no/*.txt"), false},
      {"one good, one missing",
       {In("a.txt"), In("b.txt")},
       "No input file matches " + In("b.txt"),
       true},
      {"no list file",
       {"--input-file-list", In("lists/*.none")},
       "No list file matches " + In("lists/*.none"),
       false},
      {"list naming a missing file",
       {"--input-file-list", In("lists/one.lst")},
       "No input file matches " + In("gone.txt"),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the result of the previous case, which would otherwise make a case that analyses
    // nothing look wrong. Removing a file that is not there is no error, so the first pass needs
    // no special treatment.
    fs::remove(In("a.plm"));
    std::vector<std::string> args = {"-v", Vocs()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(1, run.code);
    // The added newline checks that the message ends right after the path.
    EXPECT_NE(std::string::npos, run.err.find(c.err + "\n")) << run.err;
    EXPECT_EQ(c.analysed, fs::exists(In("a.plm")));
  }
  const ToolRun run = RunTool({"-v", Vocs(), In("*.none")});
  // The carriage return moves the cursor back to the start of the line, so the elapsed time
  // follows it directly when there was nothing to process.
  EXPECT_EQ(0u, run.out.find("FindFirstFile failed (2)\nComplete: 0%.\rElapsed time: "));
}

TEST_F(PelgorToolTest, ResultsThatCannotBeWrittenAreErrors) {
  in_.Write("a.txt", "text");
  // A folder with a file in it cannot be replaced by renaming a file over it, so writing the
  // result is bound to fail even if the tests run with full rights.
  in_.Write("a.plm/keep", "a folder where the result would go");
  const ToolRun run = RunTool({"-v", Vocs(), In("a.txt")});
  EXPECT_EQ(1, run.code);
  EXPECT_NE(std::string::npos, run.err.find("Error writing file: " + In("a.plm"))) << run.err;
  EXPECT_TRUE(fs::is_directory(In("a.plm")));
  // No temporary file is left behind.
  for (const auto& entry : fs::directory_iterator(in_.path()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

TEST_F(PelgorToolTest, DictionariesThatDoNotLoadReplaceNothing) {
  in_.Write("a.txt", "text");
  in_.Write("a.plm", "good old results");
  in_.Write("a.sts", "good old statistics");
  // Each case pairs a way of preparing the dictionary folder with the file name that the error
  // message has to mention.
  struct Case {
    const char* what;
    std::function<std::string()> vocs;  // prepares the folder, returns it
    const char* missing;
  };
  const Case cases[] = {
      {"no folder", [&] { return in_.path() + "/no-dictionaries"; }, "ru/deftong_decode.txt"},
      {"empty big.bin",
       [&] {
         core::testing::WriteFile(Vocs() + "/ru/big.bin", "");
         return Vocs();
       },
       "ru/big.bin"},
      {"big.bin cut short",
       [&] {
         const std::string big = ReadFile(Vocs() + "/ru/big.bin");
         core::testing::WriteFile(Vocs() + "/ru/big.bin", big.substr(0, big.size() / 2));
         return Vocs();
       },
       "ru/big.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string vocs = c.vocs();
    const ToolRun run = RunTool({"-v", vocs, In("a.txt")});
    EXPECT_NE(0, run.code);
    EXPECT_NE(std::string::npos, run.err.find("Dictionaries in " + vocs + " did not load ("))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.missing)) << run.err;
    // The contents are compared, not mere presence, because a run that went on without
    // dictionaries would also leave files with these names.
    EXPECT_EQ("good old results", ReadFile(In("a.plm")));
    EXPECT_EQ("good old statistics", ReadFile(In("a.sts")));
  }
}

TEST_F(PelgorToolTest, FilesGetTheirResultsBeside) {
  in_.Write("a.txt", "first");
  in_.Write("b.txt", "second");
  const ToolRun run = RunTool({"-v", Vocs(), In("*.txt")});
  EXPECT_EQ(0, run.code);
  // With two files the progress goes 0, 50 and 100 percent. The first two steps end in a carriage
  // return and the last in a newline, which closes the line on a terminal.
  EXPECT_EQ(0u, run.out.find("Complete: 0%.\rComplete: 50%.\rComplete: 100%.\nElapsed time: "));
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    // A position of 0 means that the file begins with this line, not just that it contains it.
    EXPECT_EQ(0u, ReadFile(In(name + std::string(".plm"))).find(CPlmWriter::FirstLine()));
    EXPECT_TRUE(fs::exists(In(name + std::string(".sts"))));
    EXPECT_FALSE(fs::exists(In(name + std::string(".ml"))));
  }
  // Missing data files are reported and the run goes on.
  EXPECT_NE(std::string::npos, run.err.find("Error opening file: " + Vocs() + "/etc/mistat.txt\n"));
}

// A result is written whole before it takes its name: into a nameless file
// linked into a free place, or under a temporary name renamed over an old
// result. Both roads give the same bytes and leave nothing else behind.
// The tool writes its results on a thread of its own while it analyses the
// next file. Over many small files, with every kind of message among them,
// that gives the same files, messages (in the same order), progress lines
// and error count as writing each in place.
TEST_F(PelgorToolTest, ResultsWrittenAlongsideMatchThoseWrittenInPlace) {
  // Everything a user could observe of one run, in a form that can be compared with another run in
  // a different folder.
  struct Outcome {
    std::map<std::string, std::string> files;  // by name under the folder
    std::string out, err;
    size_t errors = 0;
  };
  // Both modes get the same inputs in a folder of their own, and share the dictionaries of this
  // test. Keep the input independent of the overlap flag, or the comparison loses its meaning.
  const auto run = [&](bool overlap) {
    TempDir dir;
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
      const std::string name = "doc" + std::to_string(i) + ".txt";
      // Russian sentences of different lengths, some empty.
      std::string text;
      // The number of passes runs from 0 to 6, so documents 0, 7, 14 and so on are empty, and
      // document 13 gets six passes of two sentences each.
      for (int k = 0; k < i % 7; ++k)
        text += "\xcc\xe0\xec\xe0 \xec\xfb\xeb\xe0 \xf0\xe0\xec\xf3. \xd2\xe5\xea\xf1\xf2 " +
                std::to_string(k) + ".\n";
      dir.Write(name, text);
      lines.push_back(dir.path() + "/" + name);
      if (i % 50 == 10) lines.push_back(dir.path() + "/doc" + std::to_string(i) + ".plm");
      if (i % 50 == 20) lines.push_back(dir.path() + "/missing" + std::to_string(i) + ".txt");
      if (i % 50 == 30) lines.push_back(dir.path() + "/doc" + std::to_string(i - 29) + ".txt");
      if (i % 50 == 40) lines.push_back(dir.path() + "/doc1*.txt");
    }
    // A result that replaces an old one, a text over the limit, a result
    // that cannot be written.
    dir.Write("doc5.plm", "old");
    // Overwrites the text from the loop with 5000 bytes, above the limit of 4000 set below; the
    // generated texts are far shorter.
    dir.Write("doc6.txt", std::string(5000, 'x'));
    dir.Write("doc7.plm/keep", "a folder where the result would go");
    // And a result place that is another name of its input.
    fs::create_hard_link(dir.path() + "/doc8.txt", dir.path() + "/doc8.plm");
    CMorph engine;
    engine.vocsDir = Vocs();
    engine.maxTextSize = 4000;
    engine.overlapWrites = overlap;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Loading happens inside the capture, so the messages about absent data files take part in the
    // comparison too.
    engine.LoadVocs("");
    for (const std::string& line : lines) {
      // A return of 0 means that nothing matched. The message goes straight to stderr from this
      // thread, so the comparison also covers its place among the engine's own messages.
      if (engine.ProcessWildcardFile(line) == 0)
        std::cerr << "No input file matches " << line << "\n";
    }
    // Must come before the captures, the error count and the files are read: with overlapping
    // writes, results may still be waiting for the writing thread.
    engine.FinishBatch();
    Outcome outcome;
    outcome.err = ::testing::internal::GetCapturedStderr();
    outcome.out = ::testing::internal::GetCapturedStdout();
    outcome.errors = engine.batchErrors;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
      // Folders are left out, such as the one standing at doc7.plm, but the file inside it is
      // visited and recorded.
      if (!entry.is_regular_file()) continue;
      outcome.files[fs::relative(entry.path(), dir.path()).string()] = ReadFile(entry.path());
    }
    for (std::string* text : {&outcome.out, &outcome.err}) {
      // The two runs use different temporary folders, so each occurrence of the path becomes DIR.
      // The search restarts from the beginning every time and ends because DIR cannot bring the
      // path back.
      for (size_t p; (p = text->find(dir.path())) != std::string::npos;)
        text->replace(p, dir.path().size(), "DIR");
    }
    return outcome;
  };
  const Outcome inPlace = run(false);
  const Outcome alongside = run(true);
  // The two errors are the text over the limit (doc6) and the result that cannot be written
  // (doc7). Skipped inputs are reported without being counted, and the messages for missing files
  // come from this test, not from the engine.
  EXPECT_EQ(2u, inPlace.errors);
  EXPECT_EQ(inPlace.errors, alongside.errors);
  EXPECT_EQ(inPlace.err, alongside.err);
  EXPECT_EQ(inPlace.out, alongside.out);
  // Comparing the runs with each other is not enough, as two runs that both stayed silent would
  // agree. These checks make sure that the intended messages really occurred.
  EXPECT_NE(std::string::npos, inPlace.err.find("Error writing file: DIR/doc7.plm")) << inPlace.err;
  EXPECT_NE(std::string::npos, inPlace.err.find("Skipped: DIR/doc10.plm: ")) << inPlace.err;
  EXPECT_NE(std::string::npos, inPlace.err.find("No input file matches DIR/missing20.txt"));
  EXPECT_NE("old", inPlace.files.at("doc5.plm"));
  // With equal sizes, finding each name of one map in the other proves that both hold the same
  // names. The total expected below is 300 + 594 + 2 = 896 files.
  ASSERT_EQ(inPlace.files.size(), alongside.files.size());
  EXPECT_NE(std::string::npos,
            inPlace.err.find("Skipped: DIR/doc8.txt: its result file would replace it"));
  // Texts, results beside all but the one over the limit, the one that
  // cannot be written and the one skipped, the folder's file and the link.
  EXPECT_EQ(300u + 2u * 297u + 2u, inPlace.files.size());
  for (const auto& [name, bytes] : inPlace.files) {
    SCOPED_TRACE(name);
    // Stops the test with a clear failure where the at() call on the next line would throw for a
    // missing name.
    ASSERT_EQ(1u, alongside.files.count(name));
    EXPECT_EQ(bytes, alongside.files.at(name));
  }
}

// A result that cannot be written on the writing thread is reported, counted
// and leaves nothing behind, as in place; the files before and after it are
// written.
TEST_F(PelgorToolTest, AFailingTargetFolderIsReportedFromTheWritingThread) {
  in_.Write("a.txt", "text");
  in_.Write("b.txt", "text");
  in_.Write("c.txt", "text");
  in_.Write("b.plm/keep", "a folder where the result would go");
  for (const bool overlap : {false, true}) {
    SCOPED_TRACE(overlap);
    // Removes what the first round wrote, so the second mode has to produce its own files.
    fs::remove(In("a.plm"));
    fs::remove(In("c.plm"));
    // No dictionaries are loaded here, which keeps loading messages out of stderr and allows the
    // comparison of its whole text.
    CMorph engine;
    engine.overlapWrites = overlap;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    engine.ProcessWildcardFile(In("*.txt"));
    // Waits for the outstanding results. The error count and the folder contents are settled after
    // this call.
    engine.FinishBatch();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    // The ending is the system's own text for the failed operation, and it must be the same
    // whichever thread did the writing.
    EXPECT_EQ("Error writing file: " + In("b.plm") + ": Is a directory\n", err);
    EXPECT_EQ(1u, engine.batchErrors);
    EXPECT_TRUE(fs::exists(In("a.plm")));
    EXPECT_TRUE(fs::exists(In("c.plm")));
    for (const auto& entry : fs::directory_iterator(in_.path()))
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
  }
}

TEST_F(PelgorToolTest, ResultsReplaceOldOnesWhole) {
  // The Cyrillic text is given as CP1251 byte escapes, so the encoding of this source file has no
  // influence on it.
  in_.Write("a.txt", "\xCC\xE0\xEC\xE0 \xEC\xFB\xEB\xE0 \xF0\xE0\xEC\xF3.");
  in_.Write("sub/b.txt", "\xCF\xE0\xEF\xE0.");
  const std::vector<std::string> args = {"-v", Vocs(), In("a.txt"), In("sub/b.txt")};
  ASSERT_EQ(0, RunTool(args).code);
  const std::string plm = ReadFile(In("a.plm"));
  const std::string sts = ReadFile(In("a.sts"));
  EXPECT_EQ(0u, plm.find(CPlmWriter::FirstLine()));
  EXPECT_NE(std::string::npos, sts.find("\xCC\xE0\xEC\xE0"));  // "Мама"
  // The permissions of any file the tool's user creates.
  in_.Write("reference", "");
  // A temporary file made with mkstemp can be read by its owner alone. Comparing with a plainly
  // created file shows whether such restricted rights reached the result.
  EXPECT_EQ(fs::status(In("reference")).permissions(), fs::status(In("a.plm")).permissions());
  // Old results of other content, and one place taken by the result alone.
  in_.Write("a.plm", "old");
  // Far longer than the new statistics, so writing over it without replacing the whole file would
  // leave a tail of old bytes.
  in_.Write("a.sts", std::string(100000, 'x'));
  // Frees one place while b.plm stays, so the same run has to create one result and replace
  // another.
  fs::remove(In("sub/b.sts"));
  ASSERT_EQ(0, RunTool(args).code);
  EXPECT_EQ(plm, ReadFile(In("a.plm")));
  EXPECT_EQ(sts, ReadFile(In("a.sts")));
  EXPECT_TRUE(fs::exists(In("sub/b.sts")));
  for (const auto& entry : fs::recursive_directory_iterator(in_.path()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
  // A result place that is another name of the input itself is refused.
  in_.Write("h.txt", "text");
  // Both names now lead to the same data, so writing statistics to h.sts could destroy the text.
  // The input is refused as a whole: h.plm, whose place is free, is not written either.
  fs::create_hard_link(In("h.txt"), In("h.sts"));
  const ToolRun run = RunTool({"-v", Vocs(), In("h.txt")});
  EXPECT_NE(std::string::npos,
            run.err.find("Skipped: " + In("h.txt") + ": its result file would replace it"))
      << run.err;
  EXPECT_EQ("text", ReadFile(In("h.txt")));
  EXPECT_FALSE(fs::exists(In("h.plm")));
  // The learning data's four results take the same roads.
  in_.Write("a.ml", "old");
  // The -e option adds the .ml and .off files, while the .plm bytes must stay equal to those of a
  // run without it.
  ASSERT_EQ(0, RunTool({"-e", "-v", Vocs(), In("a.txt")}).code);
  EXPECT_EQ(plm, ReadFile(In("a.plm")));
  EXPECT_NE("old", ReadFile(In("a.ml")));
  EXPECT_TRUE(fs::exists(In("a.off")));
}

TEST_F(PelgorToolTest, ListFilesSkipEmptyLinesAndKeepCarriageReturns) {
  in_.Write("a.txt", "1");
  // Lines are split at the newline alone, so an entry ending in "\r\n" keeps its carriage return
  // and names this file. The return goes away with the extension, which is why the result is plain
  // c.plm.
  in_.Write("c.txt\r", "2");  // named with the carriage return of its list line
  in_.Write("lists/one.lst", In("a.txt") + "\n\n\n" + In("c.txt") + "\r\n");
  in_.Write("lists/two.lst", "\n");
  const ToolRun run = RunTool({"-v", Vocs(), "--input-file-list", In("lists/*.lst")});
  EXPECT_EQ(0, run.code);
  EXPECT_TRUE(fs::exists(In("a.plm")));
  EXPECT_TRUE(fs::exists(In("c.plm")));
  // Two patterns of one file each; the empty lines were no patterns.
  EXPECT_EQ(2u, Count(run.out, "Complete: 0%."));
  // An empty line taken as a pattern would match nothing and print this message.
  EXPECT_EQ(std::string::npos, run.out.find("FindFirstFile failed"));
}

TEST_F(PelgorToolTest, NeverTruncatesAnInput) {
  in_.Write("x.plm", "old plm");
  in_.Write("x.sts", "old sts");
  in_.Write("sub/inner.txt", "inner");
  // The pattern also matches old results, the folder sub, and the entries "." and "..". These are
  // skipped with a message, and the exit code of 0 shows that a skip is not an error.
  const ToolRun run = RunTool({"-v", Vocs(), In("*")});
  EXPECT_EQ(0, run.code);
  EXPECT_EQ("old plm", ReadFile(In("x.plm")));
  EXPECT_EQ("old sts", ReadFile(In("x.sts")));
  // These are the names that would come from replacing the part after the last dot: "." would give
  // ".plm" and ".." would give "..plm".
  EXPECT_FALSE(fs::exists(In(".plm")));
  EXPECT_FALSE(fs::exists(In("..plm")));
  EXPECT_FALSE(fs::exists(In("sub.plm")));
  EXPECT_FALSE(fs::exists(In("sub/inner.plm")));
  // The slash in front and the colon behind pin down the complete name, so the entry for "."
  // cannot be mistaken for the one for "..".
  for (const char* skipped : {"/x.plm: ", "/x.sts: ", "/sub: ", "/.: ", "/..: "}) {
    EXPECT_NE(std::string::npos, run.err.find("Skipped: " + in_.path() + skipped)) << skipped;
  }
  // With learning data the ".ml" and ".off" inputs are protected too.
  in_.Write("y.ml", "old ml");
  const ToolRun ml = RunTool({"-e", "-v", Vocs(), In("y.*")});
  EXPECT_EQ("old ml", ReadFile(In("y.ml")));
}

TEST_F(PelgorToolTest, StatisticsRunWritesBothFilesAndIgnoresTheOldOne) {
  // Writing this file also creates the etc folder, into which the run saves its statistics.
  vocs_.Write("etc/mistat.txt", "OLD\n A 1\n\n\n\n");
  in_.Write("a.txt", "text");
  const ToolRun run = RunTool({"-s", "-v", Vocs(), In("a.txt")});
  EXPECT_EQ(0, run.code);
  EXPECT_TRUE(fs::exists(Vocs() + "/etc/mistat_debug.txt"));
  EXPECT_EQ(std::string::npos, ReadFile(Vocs() + "/etc/mistat.txt").find("OLD"));
  // The old statistics are neither read nor reported while new ones are being gathered.
  EXPECT_EQ(std::string::npos, run.err.find("mistat"));
  EXPECT_NE(std::string::npos, run.out.find("========== ambiguous report ==========\n"
                                            "nonambiguous deftong number: 0\n"));
}

TEST_F(PelgorToolTest, SentenceStatisticsAndLearningData) {
  in_.Write("a.txt", "text");
  // The etc folder does not exist yet, so the sentence statistics cannot be saved and the run says
  // so. The folder is created before the second run.
  const ToolRun noFolder = RunTool({"-n", "-v", Vocs(), In("a.txt")});
  EXPECT_NE(std::string::npos,
            noFolder.err.find("Error saving to: " + Vocs() + "/etc/sentstat.txt\n"));
  fs::create_directory(Vocs() + "/etc");
  const ToolRun run = RunTool({"-n", "--sent", "--sent-nopunct", "-v", Vocs(), In("a.txt")});
  EXPECT_EQ(0, run.code);
  EXPECT_TRUE(fs::exists(Vocs() + "/etc/sentstat_debug.txt"));
  // The file exists after the run although the same run reports below that it could not open it:
  // reading happens at loading, saving after the analysis.
  EXPECT_TRUE(fs::exists(Vocs() + "/etc/sentstat.txt"));
  // One sentence of one word: its features, then the sentence's blank line.
  EXPECT_EQ(
      "probability_2_00 probability_1_00 probability_0_00 probability_1_00 "
      "probability_2_00 sent_begin_yes\n\n",
      ReadFile(In("a.ml")));
  // Laid out in parallel with a.ml: one line for the word, then the blank line that ends the
  // sentence.
  EXPECT_EQ("0\n\n", ReadFile(In("a.off")));
  // Learning data reads the sentence statistics.
  EXPECT_NE(std::string::npos,
            run.err.find("Error opening file: " + Vocs() + "/etc/sentstat.txt\n"));
}

TEST_F(PelgorToolTest, DebugOpensTheLogInTheCurrentFolder) {
  // The log is opened by a relative name, so the test moves into its own folder. The current
  // folder belongs to the whole process and is restored before the checks.
  const fs::path old = fs::current_path();
  fs::current_path(in_.path());
  const ToolRun run = RunTool({"-d", "-v", Vocs()});
  fs::current_path(old);
  EXPECT_EQ(0, run.code);
  EXPECT_TRUE(fs::exists(In("debug.log")));
}

TEST_F(PelgorToolTest, BadOptionValueEndsWithMinusOne) {
  // A value that is not a number stops the run during option parsing, before a.txt, which does not
  // exist, could be looked for.
  const ToolRun run = RunTool({"--pm-number1=many", "a.txt"});
  EXPECT_EQ(-1, run.code);
  EXPECT_NE(std::string::npos, run.err.find("pm-number1"));
  // An unknown option in the config file ends the same way as a bad value on the command line.
  vocs_.Write("morph.cfg", "no-such-option=1\n");
  EXPECT_EQ(-1, RunTool({"-v", Vocs()}).code);
}

// Starts the tool as a process of its own, which shows what PelgorMain's return value becomes as
// an exit status.
TEST_F(PelgorToolTest, TheProgramItself) {
  pid_t pid = 0;
  // posix_spawn needs the list to end with a null pointer; its length is not passed.
  const char* argv[] = {PELGOR_TOOL, "--pm-number1=x", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Sends the child's stderr to the null device, as the expected error message would otherwise mix
  // with the test output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // posix_spawn returns the error number itself and 0 on success. The cast is needed because its
  // parameter is not declared with const characters.
  ASSERT_EQ(0,
            posix_spawn(&pid, PELGOR_TOOL, &actions, nullptr, const_cast<char**>(argv), environ));
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  // The exit code below is meaningful just for a process that ended normally, not for one stopped
  // by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  // The status keeps the low eight bits of the code, so -1 arrives as 255.
  EXPECT_EQ(255, WEXITSTATUS(status));  // -1
}

TEST_F(PelgorToolTest, FolderWalkTakesTxtFilesOnly) {
  CMorph engine;
  in_.Write("a.txt", "1");
  // Accepted although its last extension is .bak. Just that extension is replaced, which gives
  // notes.txt.plm.
  in_.Write("notes.txt.bak", "2");
  in_.Write("sub/deeper/b.txt", "3");
  in_.Write(".hidden/c.txt", "4");
  in_.Write("d.htm", "5");
  // The link leads back to the starting folder, so a walk that followed it would go round in
  // circles.
  fs::create_directory_symlink(in_.path(), In("sub/loop"));
  ::testing::internal::CaptureStderr();
  engine.ProcessDir(in_.path());
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(In("a.plm")));
  EXPECT_TRUE(fs::exists(In("notes.txt.plm")));
  EXPECT_TRUE(fs::exists(In("sub/deeper/b.plm")));
  EXPECT_FALSE(fs::exists(In(".hidden/c.plm")));
  EXPECT_FALSE(fs::exists(In("d.plm")));
}

TEST_F(PelgorToolTest, IdfTableUnpacksArchivesPrivately) {
  in_.Write("page.htm", "<p>text</p>");
  in_.Write("skip.txt", "text");
  {
    core::TZipFile zip;
    zip.AddFile("inner.htm");
    zip.SetUncompressed(0, "<p>one</p>");
    // Joined to the unpacking folder, this name leads one level above it. The test checks both the
    // refusal message and that nothing appeared in the temporary folder.
    zip.AddFile("../escaped.htm");
    zip.SetUncompressed(1, "<p>two</p>");
    zip.AddFile("folder/deep.htm");
    zip.SetUncompressed(2, "<p>three</p>");
    zip.SaveToFile(In("pages.zip"));
  }
  in_.Write("broken.zip", "PK not really");  // holds no pages
  CMorph engine;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  engine.calculateIdf(In("*"), In("idf.txt"), 10, 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(0u, out.find("Calculating file list ...\nProcessing files ...\nComplete: 0%.\r"));
  // page.htm and inner.htm; the entry outside the folder is refused.
  EXPECT_EQ(2u, Count(out, "0%.\r") - 1);
  EXPECT_NE(std::string::npos, out.find("Complete: 100%.\nOutput ...\n"));
  EXPECT_NE(std::string::npos,
            err.find("Skipped archive entry: " + In("pages.zip") + ": ../escaped.htm"));
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "escaped.htm"));
  EXPECT_TRUE(fs::exists(In("idf.txt")));
}

TEST_F(PelgorToolTest, IdfTableLeavesNoTemporaryFolder) {
  // Archives unpacked whole, refused for the inflated-size limit half way,
  // and refused at once: the private folders go in every case.
  {
    core::TZipFile zip;
    zip.AddFile("small.htm");
    zip.SetUncompressed(0, "<p>one</p>");
    zip.AddFile("large.htm");
    // This page has 5007 bytes and breaks the entry limit of 1000 set below, while the first one
    // with its 10 bytes passes. The refusal therefore comes after something has already been
    // unpacked.
    zip.SetUncompressed(1, "<p>" + std::string(5000, 'x') + "</p>");
    zip.SaveToFile(In("bomb.zip"));
  }
  in_.Write("broken.zip", "PK not really");
  // A temporary folder of the test's own makes the final check exact, since other programs do not
  // leave files in it.
  fs::create_directories(In("tmp"));
  const char* old = std::getenv("TMPDIR");
  // Copied because a later setenv may invalidate the memory that getenv returned. After that, old
  // serves just to tell whether the variable was set.
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", In("tmp").c_str(), 1);
  // The limits are process-wide defaults and have to be in place before the engine opens an
  // archive.
  core::SetDefaultZipLimits(1000, 0);
  CMorph engine;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  engine.calculateIdf(In("*.zip"), In("idf.txt"), 10, 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ::testing::internal::GetCapturedStdout();
  // Limits and TMPDIR are put back before the checks, so that a failure here does not carry over
  // into later tests.
  core::SetDefaultZipLimits(core::kDefaultMaxZipEntrySize, core::kDefaultMaxZipArchiveSize);
  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_NE(std::string::npos, err.find("Error reading archive: " + In("bomb.zip"))) << err;
  // Empty means that the private folders are gone for the half-unpacked archive as well as for the
  // broken one.
  EXPECT_TRUE(fs::is_empty(In("tmp")));
}

}  // namespace
}  // namespace morphology
