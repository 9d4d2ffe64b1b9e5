// Loose document files driven by a test caller: sibling result files, the
// header file, the title file, code-page conversion on disk.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/cp1251.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

// Names in the folder, sorted because directory order is unspecified, each followed by a blank,
// the last one too. Comparing the whole string also catches files that should not have been
// written.
std::string Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string s;
  for (const std::string& n : names) s += n + " ";
  return s;
}

// Documents live in data_, apart from the program folder in h_, so a listing of data_ shows only
// the documents and what processing wrote beside them.
class LooseFiles : public ::testing::Test {
 protected:
  // Puts the morphology settings ahead of the test's own. Ranks are switched off, which leaves the
  // fixed 99 in the index lines the tests look for.
  std::string Start(std::initializer_list<std::string> settings) {
    h_.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    h_.ini.Add("MorphVocsPath=" + h_.dir.path());
    h_.ini.Add("WithCalcRank=FALSE");
    return h_.Start(settings);
  }
  // Call it before Start: it only prepares folders and settings lines, and the object takes its
  // settings when it is built. The libraries are linked into the program folder, where the
  // relative paths in the settings point.
  void WithFactsAndStyle() {
    const std::string prog = h_.dir.path();
    fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/qav", prog + "/qav");
    fs::create_directory(prog + "/qavvocs");
    fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/stelvin", prog + "/stv");
    fs::create_directory(prog + "/stvvocs");
    for (const char* s : {"QAV_DLLPath=qav", "QAV_DicPath=qavvocs", "StelvinDLLPath=stv",
                          "StelvinVocsPath=stvvocs"})
      h_.ini.Add(s);
  }
  testing::GostrinHarness h_;
  TempDir data_;
};

TEST_F(LooseFiles, SiblingFilesOfOneDocument) {
  const std::string a = data_.Write("a.htm", Cp("Мама мыла раму."));
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "ShowHTMFileName=TRUE"}), "");
  h_.g->ProcOneFile(a);
  EXPECT_EQ(Listing(data_.path()), "a.htm a.plm a.pre a.sts ");
  // Shifts are byte offsets counted from 1: the words start at 0, 5 and 10, giving 1, 6 and 11.
  // The 32 bytes compared are exactly the shifts block, 9 + 4 + 4 + 5 + 10.
  EXPECT_EQ(ReadFile(data_ / "a.pre").substr(0, 32), "<shifts>\n1\t1\n2\t6\n3\t11\n</shifts>\n");
  EXPECT_NE(ReadFile(data_ / "a.pre").find(Cp("\tLEM\tРАМУ\t\t99\t3|1|1\n")), std::string::npos);
  const std::string out = h_.out.str();
  // In code page 1251 each letter is one byte: 12 letters, two blanks and the full stop make 15.
  EXPECT_NE(out.find(" " + a + " [15B]\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" OK\n"), std::string::npos);
}

TEST_F(LooseFiles, BlankDocumentStillGetsItsFiles) {
  const std::string a = data_.Write("b.htm", " \r\n ");
  WithFactsAndStyle();
  ASSERT_EQ(Start({"PRECreate=TRUE", "FIOCreate=TRUE"}), "");
  h_.g->ProcOneFile(a);
  EXPECT_EQ(Listing(data_.path()), "b.fio b.htm b.pre ");
  // Without words the index keeps its four marker lines, so a reader still finds a well-formed
  // file.
  EXPECT_EQ(ReadFile(data_ / "b.pre"), "<shifts>\n</shifts>\n<index>\n</index>\n");
  EXPECT_EQ(ReadFile(data_ / "b.fio"), "");
}

TEST_F(LooseFiles, DecodedTextReplacesTheFileAndFeedsTheStyle) {
  // UTF-8 bytes: the converted text is shorter, and the style stand-in
  // answers with the length of the text it got.
  const std::string utf8 = "Мама мыла раму.";
  // Twelve two-byte letters and three single bytes make 27 bytes here, against 15 after
  // conversion.
  const std::string a = data_.Write("u.htm", utf8);
  data_.Write("u.hdr", "DocID=1\n");
  WithFactsAndStyle();
  ASSERT_EQ(Start({"AUTO_DECODE=TRUE", "PLMCreate=TRUE", "MSTCreate=TRUE", "SaveOnlyPreFile=TRUE"}),
            "");
  h_.g->ProcOneFile(a);
  EXPECT_EQ(ReadFile(a), Cp(utf8));
  // STYLE=15 proves that the style got the converted text; 27 would mean the raw bytes. The field
  // already in the header file is kept, and the new one goes after it.
  EXPECT_EQ(ReadFile(data_ / "u.hdr").substr(0, 17), "DocID=1\nSTYLE=15\n");
  // Written although only the pre-index is asked for: the style needs it.
  EXPECT_TRUE(fs::exists(data_ / "u.plm"));
  EXPECT_FALSE(fs::exists(data_ / "u.sts"));
  EXPECT_EQ(Listing(data_.path()), "u.hdr u.htm u.plm ");  // no temporary file left
}

TEST_F(LooseFiles, TitleFileIsADocumentOfItsOwn) {
  const std::string a = data_.Write("t.htm", "<html><title>Alpha beta</title>gamma");
  ASSERT_EQ(Start({"PRECreate=TRUE", "PLMCreate=TRUE", "SaveOnlyPreFile=TRUE", "FIND_HEADER=TRUE",
                   "BEG_HEADER_STR=<title>", "END_HEADER_STR=</title>", "EXTRACT_HDR=TRUE"}),
            "");
  h_.g->ProcOneFile(a);
  // No .plm stays for either document although PLMCreate is on, because SaveOnlyPreFile is set and
  // no style needs it here.
  EXPECT_EQ(Listing(data_.path()), "t.hdr t.htm t.pre t_header.htm t_header.pre ");
  EXPECT_EQ(ReadFile(data_ / "t_header.htm"), "Alpha beta");
  EXPECT_NE(ReadFile(data_ / "t_header.pre").find("\tLEM\tALPHA\t"), std::string::npos);
  // The title file itself gets no title, no header of its own from text.
  h_.g->ProcOneFile(data_ / "t_header.htm");
  // Otherwise each title file would lead to another one.
  EXPECT_FALSE(fs::exists(data_ / "t_header_header.htm"));
}

TEST_F(LooseFiles, ListsAndMasks) {
  data_.Write("one.htm", "one");
  data_.Write("two.htm", "two");
  data_.Write("skip.txt", "skip");
  const std::string list =
      data_.Write("list.lst", (data_ / "one.htm") + "\n" + (data_ / "missing.htm") + "\n" +
                                  (data_ / "two.htm") + "\n");
  ASSERT_EQ(Start({"PRECreate=TRUE"}), "");
  // A list file that doesn't exist is passed over without a message, unlike a missing document
  // named inside a list.
  h_.g->ProcFileList(data_ / "nolist.lst");
  EXPECT_EQ(h_.out.str().find("Error"), std::string::npos);
  h_.g->ProcFileList(list);
  EXPECT_TRUE(fs::exists(data_ / "one.pre"));
  // two.htm comes after the missing entry, so its index shows that one failure doesn't stop the
  // rest of the list.
  EXPECT_TRUE(fs::exists(data_ / "two.pre"));
  EXPECT_NE(h_.out.str().find("Error: "), std::string::npos) << h_.out.str();
  // Removed so that finding it again can only be the work of the mask run.
  fs::remove(data_ / "one.pre");
  h_.g->ProcFileMask(data_ / "*.htm", true);
  EXPECT_TRUE(fs::exists(data_ / "one.pre"));
  EXPECT_FALSE(fs::exists(data_ / "skip.pre"));
}

TEST(LooseFileDate, ModificationTimeOrZero) {
  TempDir d;
  const std::string f = d.Write("x", "x");
  // TDateTime counts days, so 48 hours back must read as 2.0; the tolerance of 0.01 is about 14
  // minutes.
  fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(48));
  const core::TDateTime t = TGostrin::GetFileDateTime(f);
  EXPECT_NEAR(core::Now() - t, 2.0, 0.01);
  // A missing file gives 0 instead of an error.
  EXPECT_EQ(TGostrin::GetFileDateTime(d / "none"), 0);
}

}  // namespace
}  // namespace pipeline
