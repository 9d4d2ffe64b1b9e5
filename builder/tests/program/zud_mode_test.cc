// The program in Zud mode over hand-made ZUD archives in a folder tree: the
// archives of sub-folders, an archive that does not open, the document
// limit of an iteration counted in archive entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "builder/proc_list_format.h"
#include "builder/tests/test_util.h"
#include "core/coding.h"
#include "core/testing/temp_dir.h"
#include "core/zip_file.h"
#include "search/near_searcher.h"

namespace builder {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;
namespace fs = std::filesystem;

std::string ZudDoc(int64_t id, const std::string& word) {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<doc id=\"" + std::to_string(id) +
         "\">\n<zone>\n<text>" + word +
         "</text>\n<hdr>\n</hdr>\n<shifts>\n1\t0\n</shifts>\n"
         "<index>\nz\tSLF\t" +
         word + "\t-1\t99\t1|1|1\nz\tLEM\t" + word + "\t-1\t99\t1|1|1\n</index>\n</zone>\n</doc>\n";
}

// An archive of n entries with the documents first, first + 1, ...
void WriteZud(const std::string& path, int64_t first, int n) {
  core::TZipFile zip;
  for (int i = 0; i < n; ++i) {
    zip.AddFile("e" + std::to_string(first + i) + ".xml");
    zip.SetUncompressed(i, ZudDoc(first + i, "WORD" + std::to_string(first + i)));
  }
  fs::create_directories(fs::path(path).parent_path());
  zip.SaveToFile(path);
}

// archive path -> result code of the process list of the work folder.
std::map<std::string, int16_t> Codes(const std::string& work) {
  const std::string list = ReadFile(work + "/proclist.dat");
  const std::string names = ReadFile(work + "/procliststr.dat");
  std::map<std::string, int16_t> out;
  for (size_t at = 0; at + kDocFileListItemSize <= list.size(); at += kDocFileListItemSize) {
    const TDocFileListItem item = DecodeDocFileListItem(list.data() + at);
    out[names.substr(static_cast<size_t>(item.DocPlmNamePos), item.DocPlmNameLen)] = item.Error;
  }
  return out;
}

// The start of a real archive, cut short: it does not open.
void WriteBrokenZud(const std::string& path) {
  core::TZipFile zip;
  zip.AddFile("e.xml");
  zip.SetUncompressed(0, ZudDoc(99, "BROKEN"));
  fs::create_directories(fs::path(path).parent_path());
  zip.SaveToFile(path);
  std::string bytes = ReadFile(path);
  bytes.resize(60);
  core::testing::WriteFile(path, bytes);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ZudProgramTest : public ::testing::Test {
 protected:
  test_util::TRunResult Run(const std::string& extra = "") {
    dir_.Write("b.ini", "UNION_OFF=TRUE\nSaveDocDateLoad=FALSE\n" + extra);
    fs::create_directories(dir_ / "out");
    return test_util::RunProgram({PEMBRIK_PROGRAM, "-ini", dir_ / "b.ini", "-zud", "-recurs", "-i",
                                  dir_ / "in", "-o", dir_ / "out", "-temp", dir_ / "work"});
  }
  TempDir dir_;
};

TEST_F(ZudProgramTest, SubFoldersAndAnArchiveThatDoesNotOpen) {
  WriteZud(dir_ / "in/sub/1zud.zip", 1, 2);
  WriteZud(dir_ / "in/3zud.zip", 10, 1);
  WriteBrokenZud(dir_ / "in/2zud.zip");
  const test_util::TRunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.output;
  // Tried once in this run, not once per iteration for ever.
  EXPECT_EQ(Count(r.output, "Error open ZIP-file: "), 1u) << r.output;
  EXPECT_NE(r.output.find("Search files in " + dir_ / "in/sub"), std::string::npos) << r.output;
  const auto codes = Codes(dir_ / "work");
  EXPECT_EQ(codes.at(dir_ / "in/sub/1zud.zip"), 100);
  EXPECT_EQ(codes.at(dir_ / "in/3zud.zip"), 100);
  EXPECT_EQ(codes.at(dir_ / "in/2zud.zip"), -1);
  search::TNearSearcher s(dir_ / "work/Iter_1", "", false);
  EXPECT_EQ(s.GetDocCount(), 3);
  EXPECT_FALSE(fs::exists(dir_ / "work/Iter_2"));
}

TEST_F(ZudProgramTest, DocumentLimitCountsEntries) {
  for (int a = 0; a < 3; ++a)
    WriteZud(dir_ / ("in/" + std::to_string(a) + "zud.zip"), a * 6 + 1, 6);
  const test_util::TRunResult r = Run("MAX_DOC_COUNT_PROC=10\n");
  ASSERT_EQ(r.status, 0) << r.output;
  search::TNearSearcher first(dir_ / "work/Iter_1", "", false);
  search::TNearSearcher second(dir_ / "work/Iter_2", "", false);
  EXPECT_EQ(first.GetDocCount(), 12);
  EXPECT_EQ(second.GetDocCount(), 6);
  for (const auto& [name, code] : Codes(dir_ / "work")) EXPECT_EQ(code, 100) << name;
}

// Every iteration tries the broken archive again until MaxErrorCount (3)
// attempts, which mark it as an archive that failed to unpack.
TEST_F(ZudProgramTest, BrokenArchiveIsGivenUpAfterThreeAttempts) {
  WriteBrokenZud(dir_ / "in/sub/0zud.zip");
  for (int a = 1; a <= 4; ++a) WriteZud(dir_ / ("in/" + std::to_string(a) + "zud.zip"), a * 3, 3);
  const test_util::TRunResult r = Run("MAX_DOC_COUNT_PROC=2\n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Count(r.output, "Error open ZIP-file: "), 3u) << r.output;
  const auto codes = Codes(dir_ / "work");
  EXPECT_EQ(codes.at(dir_ / "in/sub/0zud.zip"), -120);
  for (int a = 1; a <= 4; ++a)
    EXPECT_EQ(codes.at(dir_ / ("in/" + std::to_string(a) + "zud.zip")), 100);
  EXPECT_TRUE(fs::exists(dir_ / "work/Iter_4"));
}

// Documents the pipeline found no id for: its stand-in document, or an id
// that is no number. They are counted, and a run that took none of its
// documents fails.
TEST_F(ZudProgramTest, DocumentsWithoutIdsAreCountedAndAnEmptyBuildFails) {
  const std::string no_id =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
      "<doc id=\"Error doc_id in HDR by Tag=DOCID Val=\" />\n";
  std::string bad_number = ZudDoc(7, "WORDX");
  bad_number.replace(bad_number.find("\"7\""), 3, "\"x7\"");
  struct TCase {
    std::string name;
    std::vector<std::string> entries;
    int status;
    std::vector<std::string> messages;
    int docs;  // in the built index; -1 none built
  };
  const std::vector<TCase> cases = {
      {"none has an id",
       {no_id, no_id, bad_number},
       1,
       {"Error: 3 documents without a document id dropped (0 taken)",
        "Error: no document built: 3 documents without a document id"},
       -1},
      {"some have ids",
       {ZudDoc(1, "WORDA"), no_id, ZudDoc(2, "WORDB"), bad_number},
       0,
       {"Error: 2 documents without a document id dropped (2 taken)"},
       2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "in");
    fs::remove_all(dir_ / "work");
    core::TZipFile zip;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      zip.AddFile("e" + std::to_string(i) + ".xml");
      zip.SetUncompressed(static_cast<int32_t>(i), c.entries[i]);
    }
    fs::create_directories(dir_ / "in");
    zip.SaveToFile(dir_ / "in/1zud.zip");
    const test_util::TRunResult r = Run();
    EXPECT_EQ(r.status, c.status) << r.output;
    for (const std::string& m : c.messages)
      EXPECT_EQ(Count(r.output, m), 1u) << m << "\n" << r.output;
    if (c.docs < 0) {
      EXPECT_EQ(r.output.find("no document built"), r.output.rfind("no document built"));
    } else {
      EXPECT_EQ(r.output.find("no document built"), std::string::npos) << r.output;
      search::TNearSearcher s(dir_ / "work/Iter_1", "", false);
      EXPECT_EQ(s.GetDocCount(), c.docs);
    }
  }
}

}  // namespace
}  // namespace builder
