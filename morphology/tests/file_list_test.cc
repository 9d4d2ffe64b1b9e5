/*
 * Checks the file helpers: cutting a path into pieces, printing a run time, matching wildcards,
 * listing a folder and reading a list file. The pure helpers run through tables of cases, while
 * those that need a disk get a TempDir of their own in each test. docList reports failure in two
 * ways, an empty list and a line on stdout, so its tests capture stdout around the call and check
 * both.
 */
#include "morphology/file_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/testing/temp_dir.h"

namespace morphology {
namespace {

using core::testing::TempDir;

TEST(FileListTest, PathPieces) {
  struct Case {
    std::string path, dir, ext, name;
  };
  // The extension is cut at the last dot of the whole path, slashes included: "c.tar.gz" gives
  // "gz", and "dir.d/file" gives "d/file" with the name "dir". A backslash also ends the folder
  // part, where it comes back as '/', but the name keeps it as written.
  const Case cases[] = {
      {"a/b/c.txt", "a/b/", "txt", "a/b/c"},
      {"c.tar.gz", "", "gz", "c.tar"},
      {"noext", "", "", "noext"},
      {"dir.d/file", "dir.d/", "d/file", "dir"},
      {"a\\b.htm", "a/", "htm", "a\\b"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.dir, dirName(c.path));
    EXPECT_EQ(c.ext, getFileExt(c.path));
    EXPECT_EQ(c.name, getFileName(c.path));
  }
}

TEST(FileListTest, ElapsedTimeFormat) {
  // 3725401 ms is 1 h (3600000) + 2 min (120000) + 5 s (5000) + 401 ms. Hours are not padded, the
  // other fields are, and a negative time prints as zero.
  const std::pair<long long, std::string> cases[] = {
      {3725401, "1:02:05.401"},           {0, "0:00:00.000"},  {59999, "0:00:59.999"},
      {36000000 + 61001, "10:01:01.001"}, {-5, "0:00:00.000"},
  };
  for (const auto& [ms, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(expected, FormatElapsedTime(std::chrono::milliseconds(ms)));
  }
  std::ostringstream out;
  // The clock runs on between taking the start and printing, so the check stops before the
  // milliseconds; 401 ms leaves 599 ms before the seconds would change.
  printElapsedTime(std::chrono::steady_clock::now() - std::chrono::milliseconds(3725401), out);
  EXPECT_EQ(0u, out.str().find("Elapsed time: 1:02:05."));
  EXPECT_EQ('\n', out.str().back());
}

TEST(FileListTest, WildcardMatch) {
  // Only '*' and '?' are special, brackets stand for themselves, and the pattern must cover the
  // whole name. The last case has several stars and no 'b' to find, so a matcher that retries
  // every split would do much needless work.
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"*.txt", "a.txt", true},
      {"*.txt", "a.txt.plm", false},
      {"?.txt", "ab.txt", false},
      {"a*b*c", "aXbYbc", true},
      {"*", ".", true},
      {"*", "..", true},
      {"[a].txt", "[a].txt", true},
      {"[a].txt", "a.txt", false},
      {"", "", true},
      {"", "a", false},
      {"a*", "a", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& [pattern, name, expected] : cases) {
    SCOPED_TRACE(pattern + " " + name);
    EXPECT_EQ(expected, WildcardMatch(pattern, name));
  }
}

TEST(FileListTest, DocListListsMatchesWithTheFolderPart) {
  TempDir dir;
  dir.Write("a.txt", "1");
  dir.Write("b.txt", "2");
  dir.Write("c.htm", "3");
  dir.Write("sub.txt/x", "4");  // a folder that matches is listed too
  ::testing::internal::CaptureStdout();
  std::vector<std::string> list = docList(dir.path() + "/*.txt");
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  // A folder gives its entries in no fixed order, so the list is sorted before comparing.
  std::sort(list.begin(), list.end());
  EXPECT_EQ((std::vector<std::string>{dir.path() + "/a.txt", dir.path() + "/b.txt",
                                      dir.path() + "/sub.txt"}),
            list);

  ::testing::internal::CaptureStdout();
  list = docList(dir.path() + "/*");
  ::testing::internal::GetCapturedStdout();
  // "*" also matches the entries "." and "..", so a caller listing a whole folder must expect
  // them.
  EXPECT_NE(list.end(), std::find(list.begin(), list.end(), dir.path() + "/."));
  EXPECT_NE(list.end(), std::find(list.begin(), list.end(), dir.path() + "/.."));
}

TEST(FileListTest, DocListReportsNothingFound) {
  TempDir dir;
  dir.Write("a.txt", "1");
  // A folder without a match and a folder that does not exist give the same message.
  const std::string patterns[] = {dir.path() + "/*.none", dir.path() + "/missing/*.txt"};
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(docList(pattern).empty());
    EXPECT_EQ("FindFirstFile failed (2)\n", ::testing::internal::GetCapturedStdout());
  }
}

// A name without wildcards, as every line of a list file is, gives that
// entry alone, whatever else the folder holds; a missing one reports as the
// search does. Names are compared exactly.
TEST(FileListTest, DocListOfAPlainName) {
  TempDir dir;
  for (int i = 0; i < 50; ++i) dir.Write("doc" + std::to_string(i) + ".txt", "x");
  dir.Write("sub/x", "1");
  struct Case {
    std::string pattern;
    std::vector<std::string> want;
    const char* out;
  };
  // "/." is found as an entry like another, while a path ending in '/' leaves an empty name, which
  // finds nothing.
  const Case cases[] = {
      {dir.path() + "/doc7.txt", {dir.path() + "/doc7.txt"}, ""},
      {dir.path() + "/sub", {dir.path() + "/sub"}, ""},
      {dir.path() + "/.", {dir.path() + "/."}, ""},
      {dir.path() + "/DOC7.TXT", {}, "FindFirstFile failed (2)\n"},
      {dir.path() + "/doc99.txt", {}, "FindFirstFile failed (2)\n"},
      {dir.path() + "/", {}, "FindFirstFile failed (2)\n"},
      {dir.path() + "/missing/doc7.txt", {}, "FindFirstFile failed (2)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.want, docList(c.pattern));
    EXPECT_EQ(c.out, ::testing::internal::GetCapturedStdout());
  }
}

TEST(FileListTest, ListFileSkipsEmptyLinesAndKeepsCarriageReturns) {
  TempDir dir;
  // Lines end at '\n' alone, so the '\r' stays part of "b.txt\r"; the last line counts without a
  // line end.
  const std::string path = dir.Write("list.txt", "a.txt\n\nb.txt\r\n\n\nc.txt");
  EXPECT_EQ((std::vector<std::string>{"a.txt", "b.txt\r", "c.txt"}), loadListFromFile(path));
  EXPECT_TRUE(loadListFromFile(dir.path() + "/none").empty());
  EXPECT_TRUE(loadListFromFile(dir.path()).empty());  // a folder reads as nothing
}

}  // namespace
}  // namespace morphology
