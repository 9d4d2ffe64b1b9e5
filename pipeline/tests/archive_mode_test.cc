// The archive mode over real zip files, with the small stand-in of the
// morphology library (a simple but well-formed PLM text) so that every
// result can be checked exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

struct Entry {
  std::string name, text;
};

std::string WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  core::TZipFile z;
  for (const Entry& e : entries) {
    z.AddFile(e.name);
    z.SetUncompressed(z.Count() - 1, e.text);
    z.SetDateTime(z.Count() - 1, core::EncodeDateTime(2015, 3, 5, 14, 7, 10, 0));
  }
  fs::create_directories(fs::path(path).parent_path());
  z.SaveToFile(path);
  return path;
}

std::vector<Entry> ReadZip(const std::string& path) {
  core::TZipFile z;
  z.LoadFromFile(path);
  std::vector<Entry> out;
  for (int32_t i = 0; i < z.Count(); ++i) out.push_back({z.GetName(i), z.GetUncompressed(i)});
  return out;
}

std::string Names(const std::vector<Entry>& entries) {
  std::string s;
  for (const Entry& e : entries) s += e.name + " ";
  return s;
}

bool UnzipAccepts(const std::string& path) {
  return std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// Records the queries; answers by a table, or fails.
class FakeSql : public TSqlConnection {
 public:
  FakeSql(std::vector<std::string>* log, bool down) : log_(log), down_(down) {}
  void Open(const TSqlLogin&) override {}
  std::optional<std::string> QueryFirstColumn(const std::string& sql) override {
    log_->push_back(sql);
    if (down_) throw core::Exception("connection lost");
    if (sql.find("'A'") != std::string::npos) return std::string("1001");
    return std::nullopt;
  }

 private:
  std::vector<std::string>* log_;
  bool down_;
};

class ArchiveMode : public ::testing::Test {
 protected:
  std::string Start(std::initializer_list<std::string> settings, TGostrinEnv env = {}) {
    h_.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    h_.ini.Add("MorphVocsPath=" + h_.dir.path());
    return h_.Start(settings, std::move(env));
  }
  std::string Run(const std::string& archive) {
    try {
      h_.g->ProcZipFile(archive);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  testing::GostrinHarness h_;
  TempDir data_;
};

TEST_F(ArchiveMode, PlmAndPreArchivesBesideTheInput) {
  const std::string in =
      WriteZip(data_ / "d1htm.zip", {{"a.htm", Cp("Мама мыла раму.")}, {"b.htm", "Debian 12."}});
  const std::string before = ReadFile(in);
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "WithCalcRank=FALSE"}), "");
  ASSERT_EQ(Run(in), "");
  EXPECT_EQ(ReadFile(in), before);  // nothing asked to change the input
  const auto plm = ReadZip(data_ / "d1plm.zip");
  const auto pre = ReadZip(data_ / "d1pre.zip");
  EXPECT_EQ(Names(plm), "a.plm b.plm ");
  EXPECT_EQ(Names(pre), "a.pre b.pre ");
  EXPECT_EQ(pre[0].text, Cp("<shifts>\n1\t1\n2\t6\n3\t11\n</shifts>\n<index>\n"
                            "\tLEM\tМАМА\t\t99\t1|1|1\n"
                            "\tSLF\tМАМА\t\t99\t1|1|1\n"
                            "\tSENT\tABZ\t\t99\t1|1|1\n"
                            "\tLEM\tМЫЛА\t\t99\t2|1|1\n"
                            "\tSLF\tМЫЛА\t\t99\t2|1|1\n"
                            "\tLEM\tРАМУ\t\t99\t3|1|1\n"
                            "\tSLF\tРАМУ\t\t99\t3|1|1\n"
                            "\tSENT\t@\t\t99\t1|3|1\n"
                            "\tSENT\t1\t\t99\t1|3|1\n"
                            "</index>\n"));
  EXPECT_NE(pre[1].text.find("\tLEM\tDEBIAN\t\t99\t1|1|1\n"), std::string::npos)
      << pre[1].text << plm[1].text;
  EXPECT_TRUE(UnzipAccepts(data_ / "d1plm.zip"));
  EXPECT_TRUE(UnzipAccepts(data_ / "d1pre.zip"));
  const std::string out = h_.out.str();
  EXPECT_NE(out.find(in + " - Zip OK [2 files]\n"), std::string::npos) << out;
  // No temporary file is left beside the results.
  for (const auto& e : fs::directory_iterator(data_.path()))
    EXPECT_EQ(e.path().filename().string()[0] == '.', false) << e.path();
}

TEST_F(ArchiveMode, BlankEntryGetsAnEmptyPreAndNoPlm) {
  const std::string in =
      WriteZip(data_ / "xhtm.zip", {{"blank.htm", "  \r\n "}, {"w.htm", "word"}});
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE"}), "");
  ASSERT_EQ(Run(in), "");
  EXPECT_EQ(Names(ReadZip(data_ / "xplm.zip")), "w.plm ");
  const auto pre = ReadZip(data_ / "xpre.zip");
  ASSERT_EQ(Names(pre), "blank.pre w.pre ");
  EXPECT_EQ(pre[0].text, "<shifts>\n</shifts>\n<index>\n</index>\n");
  EXPECT_NE(h_.out.str().find(" - Zip OK [2 files]"), std::string::npos);
}

TEST_F(ArchiveMode, BadInputsLeaveEverythingUntouched) {
  const std::string good = WriteZip(data_ / "tmp.zip", {{"a.htm", std::string(5000, 'a')}});
  std::string crc = ReadFile(good);
  crc[14] ^= 0x55;  // the stored CRC of the first local header
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"not a zip", "this is no archive at all"},
               {"cut short", ReadFile(good).substr(0, 40)},
               {"CRC error", crc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string in = dir / "bhtm.zip";
    core::testing::WriteFile(in, c.bytes);
    testing::GostrinHarness h;
    h.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    ASSERT_EQ(h.Start({"PLMCreate=TRUE", "PRECreate=TRUE", "NormalizeText=TRUE"}), "");
    bool failed = false;
    try {
      h.g->ProcZipFile(in);
    } catch (const std::exception&) {
      failed = true;
    }
    // An empty or unreadable archive may load as no entries; it must never
    // be rewritten or produce results from garbage.
    EXPECT_EQ(ReadFile(in), c.bytes);
    if (failed) {
      EXPECT_FALSE(fs::exists(dir / "bpre.zip"));
      EXPECT_FALSE(fs::exists(dir / "bplm.zip"));
    }
    EXPECT_TRUE(failed);
  }
  ASSERT_EQ(Start({"PRECreate=TRUE"}), "");
  EXPECT_NE(Run(data_ / "missinghtm.zip"), "");
  EXPECT_FALSE(fs::exists(data_ / "missingpre.zip"));
}

TEST_F(ArchiveMode, MissingHeaderArchiveStartsEmptyWithANote) {
  const std::string in = WriteZip(data_ / "hhtm.zip", {{"a.htm", "x"}});
  data_.Write("kind.dic", "moscow=capital\n");
  ASSERT_EQ(Start({"SetTagByHDRName_1=Region", "SetTagByHDRDic_1=" + (data_ / "kind.dic"),
                   "SetTagByHDRRes_1=Kind"}),
            "");
  ASSERT_EQ(Run(in), "");
  EXPECT_NE(h_.out.str().find("No header archive " + (data_ / "hhdr.zip")), std::string::npos);
  EXPECT_TRUE(fs::exists(data_ / "hhdr.zip"));
  EXPECT_EQ(ReadZip(data_ / "hhdr.zip").size(), 0u);
}

TEST_F(ArchiveMode, ExtractedHeadersReplaceThoseReadAndRulesApply) {
  const std::string block = "<BODY>\r\n<NOMORPH>\r\n<I><FONT COLOR=\"gray\">";
  const std::string in = WriteZip(
      data_ / "ehtm.zip",
      {{"a.htm", block + "Title=New<BR>\r\nRegion=Moscow</I></FONT>text"}, {"b.htm", "plain"}});
  WriteZip(data_ / "ehdr.zip", {{"a.hdr", "Title=Old\n"}, {"z.hdr", "Title=Other\n"}});
  data_.Write("kind.dic", "moscow=capital, city\n");
  ASSERT_EQ(Start({"EXTRACT_HDR=TRUE", "SetTagByHDRName_1=Region",
                   "SetTagByHDRDic_1=" + (data_ / "kind.dic"), "SetTagByHDRRes_1=KIND"}),
            "");
  ASSERT_EQ(Run(in), "");
  const auto hdr = ReadZip(data_ / "ehdr.zip");
  ASSERT_EQ(Names(hdr), "a.hdr z.hdr b.hdr ");
  EXPECT_EQ(hdr[0].text, "Title=New\nRegion=Moscow\nKIND_1=capital\nKIND_2=city\n");
  EXPECT_EQ(hdr[1].text, "Title=Other\n");
  EXPECT_EQ(hdr[2].text, "");
  EXPECT_TRUE(UnzipAccepts(data_ / "ehdr.zip"));
}

TEST_F(ArchiveMode, TitleEntriesRebuildTheWorkingArchive) {
  const std::string in = WriteZip(data_ / "thtm.zip", {{"a.html", "<title> One </title> text"},
                                                       {"old_header.htm", "dropped"},
                                                       {"b.txt", "no title"}});
  ASSERT_EQ(Start({"FIND_HEADER=TRUE", "BEG_HEADER_STR=<title>", "END_HEADER_STR=</title>",
                   "PRECreate=TRUE"}),
            "");
  ASSERT_EQ(Run(in), "");
  const auto work = ReadZip(in);
  ASSERT_EQ(Names(work), "a_header.htm a.htm b_header.htm b.htm ");
  EXPECT_EQ(work[0].text, "One");
  EXPECT_EQ(work[1].text, "<title> One </title> text");
  EXPECT_EQ(Names(ReadZip(data_ / "tpre.zip")), "a_header.pre a.pre b_header.pre b.pre ");
  EXPECT_NE(h_.out.str().find(" - Zip OK [4 files]"), std::string::npos);
  EXPECT_TRUE(UnzipAccepts(in));
}

TEST_F(ArchiveMode, TitlesFromTheHeaderArchiveInMarkerForm) {
  const std::string in = WriteZip(data_ / "mhtm.zip", {{"a.htm", "text a"}, {"b.htm", "text b"}});
  WriteZip(data_ / "mhdr.zip", {{"a.hdr", "Source=x\nTitle=First\n"}, {"b.hdr", "Title = no\n"}});
  ASSERT_EQ(Start({"FIND_HEADER=TRUE", "BEG_HEADER_STR=$#HDR_TAG#$", "END_HEADER_STR=Title"}), "");
  ASSERT_EQ(Run(in), "");
  const auto work = ReadZip(in);
  ASSERT_EQ(Names(work), "a_header.htm b_header.htm a.htm b.htm ");
  EXPECT_EQ(work[0].text, "First");
  EXPECT_EQ(work[1].text, "");
  // Nothing asked to change the headers: the archive read stays as it was.
  EXPECT_EQ(ReadZip(data_ / "mhdr.zip")[0].text, "Source=x\nTitle=First\n");
}

TEST_F(ArchiveMode, PlmModeWritesNothingOverItsInput) {
  const std::string plm_text = std::string(32, ' ') + "0 -1 0 " + Cp("НЧТ") + "\n" + "word" +
                               std::string(28, ' ') + "4 0 4 " + Cp("ИЛЕ СТС1") + "  + WORD\n";
  const std::string in = WriteZip(data_ / "pplm.zip", {{"a.plm", plm_text}});
  const std::string before = ReadFile(in);
  ASSERT_EQ(
      Start({"USE_PLM_FROM_ZIP=TRUE", "PLMCreate=TRUE", "PRECreate=TRUE", "NormalizeText=TRUE",
             "FIND_HEADER=TRUE", "BEG_HEADER_STR=<t>", "END_HEADER_STR=</t>"}),
      "");
  ASSERT_EQ(Run(in), "");
  EXPECT_EQ(ReadFile(in), before);
  EXPECT_FALSE(fs::exists(data_ / "phtm.zip"));
  const auto pre = ReadZip(data_ / "ppre.zip");
  ASSERT_EQ(pre.size(), 2u);  // title and text entry of the one document
  EXPECT_NE(pre[1].text.find("\tLEM\tWORD\t"), std::string::npos) << pre[1].text;
}

TEST_F(ArchiveMode, DocumentIdsThroughTheDatabase) {
  std::vector<std::string> log;
  TGostrinEnv env;
  env.SqlFactory = [&log] { return std::make_unique<FakeSql>(&log, false); };
  const std::string in = WriteZip(data_ / "ihtm.zip", {{"a.htm", "x"}});
  WriteZip(data_ / "ihdr.zip", {{"a.hdr", "docid=old\nTitle=T\n"},
                                {"o'brien.hdr", "Title=Q\n"},
                                {"a_header.htm", "Title\n"}});
  ASSERT_EQ(Start({"SetDocId=TRUE", "ClassId=7",
                   "SQLReq=select id from docs where name='$filename$' and class='$class_id$'"},
                  env),
            "");
  ASSERT_EQ(Run(in), "");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "select id from docs where name='A' and class='7'");
  EXPECT_EQ(log[1], "select id from docs where name='O''BRIEN' and class='7'");
  const auto hdr = ReadZip(data_ / "ihdr.zip");
  EXPECT_EQ(hdr[0].text, "DocID=1001\nTitle=T\n");
  EXPECT_EQ(hdr[1].text, "Title=Q\nDocID=SQL Response is empty!\n");
  EXPECT_EQ(hdr[2].text, "Title\n");  // title entries are left alone
}

TEST_F(ArchiveMode, DatabaseDownMarksEveryHeaderAndSaysSo) {
  std::vector<std::string> log;
  TGostrinEnv env;
  env.SqlFactory = [&log] { return std::make_unique<FakeSql>(&log, true); };
  const std::string in = WriteZip(data_ / "jhtm.zip", {{"a.htm", "x"}});
  WriteZip(data_ / "jhdr.zip", {{"a.hdr", "Title=T\n"}, {"b.hdr", ""}});
  ASSERT_EQ(Start({"SetDocId=TRUE", "SQLReq=select id from d where n='$filename$'"}, env), "");
  ASSERT_EQ(Run(in), "");
  const auto hdr = ReadZip(data_ / "jhdr.zip");
  EXPECT_EQ(hdr[0].text, "Title=T\nDocID=Error in sql request!\n");
  EXPECT_EQ(hdr[1].text, "DocID=Error in sql request!\n");
  const std::string out = h_.out.str();
  EXPECT_NE(out.find("Error in sql request! jhtm.zip/a.hdr: connection lost\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Error in sql request! jhtm.zip/b.hdr: connection lost\n"), std::string::npos);
}

TEST_F(ArchiveMode, SaveOnlyPreFileKeepsThePlmArchiveInMemory) {
  const std::string in = WriteZip(data_ / "shtm.zip", {{"a.htm", "word"}});
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "SaveOnlyPreFile=TRUE"}), "");
  ASSERT_EQ(Run(in), "");
  EXPECT_FALSE(fs::exists(data_ / "splm.zip"));
  EXPECT_TRUE(fs::exists(data_ / "spre.zip"));
}

TEST(SetHeaderField, ReplacesFirstOrAppends) {
  core::TStringList h;
  h.SetText("docid=1\nDocID=2\nTitle =x\n");
  TGostrin::SetHeaderField(h, "DocID", "9");
  TGostrin::SetHeaderField(h, "Title", "y");
  TGostrin::SetHeaderField(h, "Empty", "");
  EXPECT_EQ(h.Text(), "DocID=9\nDocID=2\nTitle =x\nTitle=y\nEmpty=\n");
}

TEST_F(ArchiveMode, FailedWriteLeavesTheInputWholeAndTheArchiveUnclaimed) {
  const std::string in = WriteZip(data_ / "fhtm.zip", {{"a.htm", "a . b"}});
  const std::string before = ReadFile(in);
  // A folder where the pre-index archive goes: its rename must fail.
  fs::create_directory(data_ / "fpre.zip");
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "NormalizeText=TRUE"}), "");
  h_.g->ProcFilePath(data_.path());
  EXPECT_NE(h_.out.str().find("Error: "), std::string::npos) << h_.out.str();
  EXPECT_EQ(ReadFile(in), before);  // the normalised text was not written over it
  EXPECT_FALSE(fs::exists(data_ / "fhtm.good"));
  EXPECT_TRUE(fs::exists(data_ / "fhtm.tmp"));  // stale: taken up again next time
  for (const auto& e : fs::directory_iterator(data_.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary left

  fs::remove(data_ / "fpre.zip");
  h_.g->ProcFilePath(data_.path());
  EXPECT_TRUE(fs::exists(data_ / "fhtm.good"));
  EXPECT_EQ(ReadZip(in)[0].text, "a. b");
}

}  // namespace
}  // namespace pipeline
