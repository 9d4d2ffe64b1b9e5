// The archive mode over real zip files, with the small stand-in of the
// morphology library (a simple but well-formed PLM text) so that every
// result can be checked exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core/code_page.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"
#include "pipeline/tests/gostrin_fixture.h"
#include "pipeline/tests/zip_fixture.h"

namespace pipeline {
namespace {

namespace fs = std::filesystem;
using core::Cp;
using core::testing::ReadFile;
using core::testing::TempDir;

using testing::Entry;
using testing::Names;
using testing::ReadZip;
using testing::WriteZip;

// Has the external unzip program test the archive, so the zip writer is not judged by its own
// reader alone. The path goes through a shell inside single quotes and must hold none itself.
bool UnzipAccepts(const std::string& path) {
  return std::system(("unzip -tqq '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

// Records the queries; answers by a table, or fails.
class FakeSql : public TSqlConnection {
 public:
  // The log is borrowed from the test and must live as long as queries run. It lies outside the
  // fake because the pipeline owns the connection and the test has no other way to see the
  // queries.
  FakeSql(std::vector<std::string>* log, bool down) : log_(log), down_(down) {}
  void Open(const TSqlLogin&) override {}
  std::optional<std::string> QueryFirstColumn(const std::string& sql) override {
    // Logged before the failure below, so a query that fails is recorded as well.
    log_->push_back(sql);
    if (down_) throw core::Exception("connection lost");
    // The quotes are part of the search, so only a literal that is exactly A gets an id. Any other
    // query has no row, which is a different answer from an error.
    if (sql.find("'A'") != std::string::npos) return std::string("1001");
    return std::nullopt;
  }

 private:
  std::vector<std::string>* log_;
  bool down_;
};

// Common ground of the archive tests: h_ holds the pipeline with its settings and output, data_
// the archives. A test writes its input, calls Start once with its settings, then Run for an
// archive, and reads the results beside the input. Result names come from the input name by
// changing its ending: d1htm.zip gives d1plm.zip and d1pre.zip.
class ArchiveMode : public ::testing::Test {
 protected:
  std::string Start(std::initializer_list<std::string> settings, TGostrinEnv env = {}) {
    h_.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    h_.ini.Add("MorphVocsPath=" + h_.dir.path());
    return h_.Start(settings, std::move(env));
  }
  // Gives the text of the exception instead of letting it escape, or an empty string when there is
  // none, so that a test can compare success and failure in the same way.
  std::string Run(const std::string& archive) {
    return testing::ErrorOf([&] { h_.g->ProcZipFile(archive); });
  }
  testing::GostrinHarness h_;
  TempDir data_;
};

// The plain path: two documents give one PLM and one pre-index archive, each with an entry per
// document in the order of the input, and the input keeps its bytes.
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

// A document of blanks still counts as processed: it gets a pre-index with its frame and no lines,
// and is included in the file count, but it gets no PLM entry. The two result archives may
// therefore differ in length, and entries must be matched by name, not by position.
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

// NormalizeText is on so that the pipeline has a reason to write text back; with a damaged archive
// it must still leave the input bytes alone and produce no result archives.
TEST_F(ArchiveMode, BadInputsLeaveEverythingUntouched) {
  const std::string good = WriteZip(data_ / "tmp.zip", {{"a.htm", std::string(5000, 'a')}});
  std::string crc = ReadFile(good);
  // Offset 14 follows the 4-byte signature and five 2-byte fields. XOR with a value other than
  // zero changes the byte whatever it was, while the structure of the archive stays readable, so
  // only the CRC comparison can notice it.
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
    // Each case has its own harness and folder, so no result or state of one can hide a failure in
    // the next.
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
  // An input that does not exist is an error too, and it must not leave an empty result archive
  // behind.
  ASSERT_EQ(Start({"PRECreate=TRUE"}), "");
  EXPECT_NE(Run(data_ / "missinghtm.zip"), "");
  EXPECT_FALSE(fs::exists(data_ / "missingpre.zip"));
}

// The tag rule needs headers, but no header archive came with the input. The run notes this, goes
// on with an empty one and still writes it, so hhdr.zip exists with no entries.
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

// Header lines are taken out of the gray block at the top of a document. For a.htm they replace
// the header supplied, so Title=Old is gone; z.hdr has no document and stays as it was. The tag
// rule then works on the new Region field, which shows that extraction comes before the rules.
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
  // Entries that were there keep their places and new ones go to the end, so b.hdr comes after
  // z.hdr although b.htm has no header lines at all.
  ASSERT_EQ(Names(hdr), "a.hdr z.hdr b.hdr ");
  // Region=Moscow finds the entry "moscow" without regard to case. Its value is split at the
  // comma, and each part gets a numbered field: KIND_1=capital and KIND_2=city.
  EXPECT_EQ(hdr[0].text, "Title=New\nRegion=Moscow\nKIND_1=capital\nKIND_2=city\n");
  EXPECT_EQ(hdr[1].text, "Title=Other\n");
  EXPECT_EQ(hdr[2].text, "");
  EXPECT_TRUE(UnzipAccepts(data_ / "ehdr.zip"));
}

// Each document becomes two entries, its title and then its text, both with the ending .htm. A
// title entry already in the input is dropped, so that it is not taken for a document, and a
// document without a title still gets its title entry. Two documents therefore give the four files
// in the output line.
TEST_F(ArchiveMode, TitleEntriesRebuildTheWorkingArchive) {
  const std::string in = WriteZip(data_ / "thtm.zip", {{"a.html", "<title> One </title> text"},
                                                       {"old_header.htm", "dropped"},
                                                       {"b.txt", "no title"}});
  ASSERT_EQ(Start({"FIND_HEADER=TRUE", "BEG_HEADER_STR=<title>", "END_HEADER_STR=</title>",
                   "PRECreate=TRUE"}),
            "");
  const std::string before = ReadFile(in);
  ASSERT_EQ(Run(in), "");
  // The working archive is the pipeline's own copy; the input stays.
  EXPECT_EQ(ReadFile(in), before);
  const auto work = ReadZip(data_ / "twin.zip");
  ASSERT_EQ(Names(work), "a_header.htm a.htm b_header.htm b.htm ");
  EXPECT_EQ(work[0].text, "One");
  EXPECT_EQ(work[1].text, "<title> One </title> text");
  EXPECT_EQ(Names(ReadZip(data_ / "tpre.zip")), "a_header.pre a.pre b_header.pre b.pre ");
  EXPECT_NE(h_.out.str().find(" - Zip OK [4 files]"), std::string::npos);
  EXPECT_TRUE(UnzipAccepts(data_ / "twin.zip"));
}

// The five documents show where a title comes from: the title element, a heading with its inner
// tags removed, or the first line that is not blank. Supplied headers are only filled in, never
// overruled: Title=Given stays, while the empty Title= of c.hdr counts as lacking and is filled.
TEST_F(ArchiveMode, TitlesAndDatesGoToTheHeadersWhereTheyLackThem) {
  const std::string in = WriteZip(
      data_ / "nhtm.zip",
      {{"a.html", Cp("<?xml version=\"1.0\"?><html><head><title>Глава 1. Обзор &amp; "
                     "&#1082;раткий\r\n  план</title></head><body>x</body></html>")},
       {"b.html", Cp("<html><body><h2 class=\"t\">Установка <b>пакетов</b></h2></body></html>")},
       {"c.txt", Cp("\r\n   \r\nacct(5)     File   Formats\r\nИМЯ\r\n")},
       {"d.htm", "date: 21.04.2016 in text"},
       {"e.html", "<html><body></body></html>"}});
  // A header supplied with the input keeps its own title and source.
  WriteZip(data_ / "nhdr.zip", {{"a.hdr", "Source=faq\nTitle=Given\n"}, {"c.hdr", "Title=\n"}});
  ASSERT_EQ(
      Start({"TitleHDRTag=Title", "DateHDRTag=Date", "BEG_DATE_STR=date: ", "END_DATE_STR= in"}),
      "");
  ASSERT_EQ(Run(in), "");
  const auto hdr = ReadZip(data_ / "nhdr.zip");
  ASSERT_EQ(Names(hdr), "a.hdr c.hdr b.hdr d.hdr e.hdr ");
  // The field order shows what was added: the supplied lines come first and the date is appended.
  // Only d.htm has the date marks and gets its own date at midnight; the other four all get the
  // same 05.03.2015 14:07:10.
  EXPECT_EQ(hdr[0].text, "Source=faq\nTitle=Given\nDate=05.03.2015 14:07:10\n");
  EXPECT_EQ(hdr[1].text, "Title=acct(5) File Formats\nDate=05.03.2015 14:07:10\n");
  EXPECT_EQ(hdr[2].text, Cp("Title=Установка пакетов\nDate=05.03.2015 14:07:10\n"));
  EXPECT_EQ(hdr[3].text, "Title=date: 21.04.2016 in text\nDate=21.04.2016 00:00:00\n");
  EXPECT_EQ(hdr[4].text, "Title=\nDate=05.03.2015 14:07:10\n");
  EXPECT_TRUE(UnzipAccepts(data_ / "nhdr.zip"));
  // The title of a page: its <title>, references decoded, blanks folded.
  testing::GostrinHarness t;
  ASSERT_EQ(t.Start({}), "");
  EXPECT_EQ(t.g->DocTitle(ReadZip(in)[0].text), Cp("Глава 1. Обзор & краткий план"));
  // The limit is 250 bytes. Here the only blank stands after 300 letters, beyond the limit, so the
  // cut is hard.
  EXPECT_EQ(t.g->DocTitle(std::string(300, 'a') + " b"), std::string(250, 'a'));
  // Cut at the last blank in the second half of the limit, else hard.
  EXPECT_EQ(t.g->DocTitle(std::string(200, 'a') + " " + std::string(100, 'b')),
            std::string(200, 'a'));
  // The blank at offset 100 lies in the first half; a cut there would lose too much, so the title
  // is cut hard: 100 letters, the blank and 149 more make 250.
  EXPECT_EQ(t.g->DocTitle(std::string(100, 'a') + " " + std::string(200, 'b')),
            std::string(100, 'a') + " " + std::string(149, 'b'));
}

// The titles and dates the archive mode takes while it has each text at hand
// are those the header step gives the working archive as written: with
// texts converted from another code page, a document above MaxDocSize
// (whose entry keeps its text), empty and blank texts, title entries, a
// header supplied with the input, and either field alone.
TEST(ArchiveModeFields, HeaderFieldsAreThoseOfTheWorkingArchive) {
  // One document arrives in KOI8-R, so its title is right only when the field is taken after the
  // conversion, not from the raw bytes.
  const std::string koi =
      core::UCS4ToKoi8r(core::Cp1251ToUCS4(Cp("<title>Привет, мир</title> date: 21.04.2016 in")));
  const std::vector<Entry> docs = {
      {"a.html", Cp("<html><head><title>Глава 1.\r\n  Обзор</title></head></html>")},
      {"b.htm", koi},
      {"c.htm", ""},
      {"d.htm", "   \r\n "},
      {"e.htm", "<h1>Big</h1> date: 02.03.2001 in " + std::string(200, 'x')},
      {"f.txt", Cp("\r\nпервая строка\r\nвторая")},
      {"g.htm", "<t>Marked</t> date: 31.12.1999 in"}};
  // The cases turn on different parts of the run, since each may take the texts by another path:
  // fields alone, conversion with a size limit, the PLM and pre-index steps, and title entries
  // that rebuild the archive. Every case compares with the same reference.
  const std::vector<std::vector<std::string>> cases = {
      {"TitleHDRTag=Title", "DateHDRTag=Date", "BEG_DATE_STR=date: ", "END_DATE_STR= in"},
      {"TitleHDRTag=Title", "DateHDRTag=Date", "BEG_DATE_STR=date: ", "END_DATE_STR= in",
       "AUTO_DECODE=TRUE", "MaxDocSize=100"},
      {"TitleHDRTag=Title", "MaxDocSize=100", "PLMCreate=TRUE", "PRECreate=TRUE"},
      {"DateHDRTag=Date", "BEG_DATE_STR=date: ", "END_DATE_STR= in", "AUTO_DECODE=TRUE"},
      {"TitleHDRTag=Title", "DateHDRTag=Date", "FIND_HEADER=TRUE", "BEG_HEADER_STR=<t>",
       "END_HEADER_STR=</t>", "AUTO_DECODE=TRUE", "PRECreate=TRUE"},
  };
  for (const std::vector<std::string>& settings : cases) {
    std::string trace;
    for (const std::string& s : settings) trace += s + " ";
    SCOPED_TRACE(trace);
    TempDir data;
    const std::string in = WriteZip(data / "khtm.zip", docs);
    // One header already has a title, and the other has an empty date, so the comparison covers
    // both a field that is kept and a field that is filled.
    const std::vector<Entry> given = {{"a.hdr", "Source=faq\nTitle=Given\n"}, {"f.hdr", "Date=\n"}};
    WriteZip(data / "khdr.zip", given);
    testing::GostrinHarness h;
    h.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    h.ini.Add("MorphVocsPath=" + h.dir.path());
    for (const std::string& s : settings) h.ini.Add(s);
    ASSERT_EQ(h.Start({}), "");
    ASSERT_EQ(testing::ErrorOf([&] { h.g->ProcZipFile(in); }), "");
    // The header step alone over the working archive the run wrote.
    core::TZipFile work, hdr;
    // The run writes a working archive only when it changed the texts or entries; otherwise the
    // input itself is what the header step would see.
    work.LoadFromFile(fs::exists(data / "kwin.zip") ? data / "kwin.zip" : in);
    // The run has already rewritten khdr.zip, so the reference must start from a fresh copy of the
    // supplied headers; reading khdr.zip here would compare the result with itself.
    WriteZip(data / "given.zip", given);
    hdr.LoadFromFile(data / "given.zip");
    h.g->DocFieldsToHeaders(hdr, work);
    const auto got = ReadZip(data / "khdr.zip");
    // An assertion and not an expectation: the loop below indexes got by the count of hdr and
    // would run past its end if the sizes differed.
    ASSERT_EQ(static_cast<int32_t>(got.size()), hdr.Count());
    for (int32_t i = 0; i < hdr.Count(); ++i) {
      EXPECT_EQ(got[i].name, hdr.GetName(i));
      EXPECT_EQ(got[i].text, hdr.GetUncompressed(i)) << got[i].name;
    }
  }
}

// With the marker as BEG_HEADER_STR, END_HEADER_STR is the name of a header field, and titles come
// from the header archive instead of the text. All title entries then stand before the texts,
// unlike the pairs made from marks in the text.
TEST_F(ArchiveMode, TitlesFromTheHeaderArchiveInMarkerForm) {
  const std::string in = WriteZip(data_ / "mhtm.zip", {{"a.htm", "text a"}, {"b.htm", "text b"}});
  // The second header has a blank before the equals sign. That makes its field name different from
  // Title, so b gets an empty title entry, as checked below.
  WriteZip(data_ / "mhdr.zip", {{"a.hdr", "Source=x\nTitle=First\n"}, {"b.hdr", "Title = no\n"}});
  ASSERT_EQ(Start({"FIND_HEADER=TRUE", "BEG_HEADER_STR=$#HDR_TAG#$", "END_HEADER_STR=Title"}), "");
  ASSERT_EQ(Run(in), "");
  const auto work = ReadZip(data_ / "mwin.zip");
  ASSERT_EQ(Names(work), "a_header.htm b_header.htm a.htm b.htm ");
  EXPECT_EQ(work[0].text, "First");
  EXPECT_EQ(work[1].text, "");
  // Nothing asked to change the headers: the archive read stays as it was.
  EXPECT_EQ(ReadZip(data_ / "mhdr.zip")[0].text, "Source=x\nTitle=First\n");
}

// The input is already a PLM archive, so PLMCreate would aim at the very file being read. All
// settings that could change a text are on as well; the input must still keep its bytes, and no
// htm archive may appear.
TEST_F(ArchiveMode, PlmModeWritesNothingOverItsInput) {
  // The word column of a PLM line is 32 bytes wide: 32 blanks for the line without a word, then
  // "word" and 28 blanks. The numbers must start right after it for the reader to find them.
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

// A header's entry name, in capitals and without its ending, is the value looked up. The three
// entries cover an id found, an answer without a row, and a title entry that must cause no query.
TEST_F(ArchiveMode, DocumentIdsThroughTheDatabase) {
  std::vector<std::string> log;
  TGostrinEnv env;
  env.SqlFactory = [&log] { return std::make_unique<FakeSql>(&log, false); };
  const std::string in = WriteZip(data_ / "ihtm.zip", {{"a.htm", "x"}});
  // The old field is written docid, so the test also shows that the name is matched without regard
  // to case: the line is replaced where it stands and now reads DocID=1001.
  WriteZip(data_ / "ihdr.zip", {{"a.hdr", "docid=old\nTitle=T\n"},
                                {"o'brien.hdr", "Title=Q\n"},
                                {"a_header.htm", "Title\n"}});
  ASSERT_EQ(Start({"SetDocId=TRUE", "ClassId=7",
                   "SQLReq=select id from docs where name='$filename$' and class='$class_id$'"},
                  env),
            "");
  ASSERT_EQ(Run(in), "");
  // Two queries for three entries: the title entry is skipped before the database is asked. The
  // size is asserted first because the lines below index the log.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "select id from docs where name='A' and class='7'");
  // The quote in the name is doubled by the template, so it stays inside the literal. The fake has
  // no id for this name, and the header says so instead of staying without the field.
  EXPECT_EQ(log[1], "select id from docs where name='O''BRIEN' and class='7'");
  const auto hdr = ReadZip(data_ / "ihdr.zip");
  EXPECT_EQ(hdr[0].text, "DocID=1001\nTitle=T\n");
  EXPECT_EQ(hdr[1].text, "Title=Q\nDocID=SQL Response is empty!\n");
  EXPECT_EQ(hdr[2].text, "Title\n");  // title entries are left alone
}

// Every query fails, yet the run itself ends without an error: each header gets a mark in place of
// an id, the empty one included, and the output names the archive, the entry and the cause for
// each.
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

// The PLM text is still needed to make the pre-index, so PLMCreate stays on; SaveOnlyPreFile only
// keeps its archive from being written.
TEST_F(ArchiveMode, SaveOnlyPreFileKeepsThePlmArchiveInMemory) {
  const std::string in = WriteZip(data_ / "shtm.zip", {{"a.htm", "word"}});
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "SaveOnlyPreFile=TRUE"}), "");
  ASSERT_EQ(Run(in), "");
  EXPECT_FALSE(fs::exists(data_ / "splm.zip"));
  EXPECT_TRUE(fs::exists(data_ / "spre.zip"));
}

// Names match without regard to case, and only the first match changes, so docid=1 becomes DocID=9
// while DocID=2 stays. A blank before the equals sign belongs to the name: "Title " is not Title,
// and the new field is appended. An empty value still writes its line.
TEST(SetHeaderField, ReplacesFirstOrAppends) {
  core::TStringList h;
  h.SetText("docid=1\nDocID=2\nTitle =x\n");
  TGostrin::SetHeaderField(h, "DocID", "9");
  TGostrin::SetHeaderField(h, "Title", "y");
  TGostrin::SetHeaderField(h, "Empty", "");
  EXPECT_EQ(h.Text(), "DocID=9\nDocID=2\nTitle =x\nTitle=y\nEmpty=\n");
}

// A document above MaxDocSize is refused with a line that names it and the
// limit; it gets the results of an empty document, the others go on.
TEST_F(ArchiveMode, DocumentAboveMaxDocSizeIsRefusedClearly) {
  // 5000 bytes against a limit of 4096: large enough to be refused, while the other document, 15
  // bytes long, is far below it.
  const std::string big(5000, 'a');
  const std::string in =
      WriteZip(data_ / "shtm.zip", {{"a.htm", Cp("Мама мыла раму.")}, {"b.htm", big}});
  ASSERT_EQ(Start({"PRECreate=TRUE", "AUTO_DECODE=TRUE", "MaxDocSize=4096"}), "");
  const std::string before = ReadFile(in);
  ASSERT_EQ(Run(in), "");
  const std::string out = h_.out.str();
  EXPECT_NE(out.find("Error: document too big: " + in + "/b.htm (5000 bytes, MaxDocSize 4096)"),
            std::string::npos)
      << out;
  // The report puts a bracket right after the entry name, so this search finds any complaint about
  // the small document.
  EXPECT_EQ(out.find("a.htm ("), std::string::npos) << out;
  EXPECT_NE(out.find(" - Zip OK [2 files]"), std::string::npos) << out;
  EXPECT_EQ(Names(ReadZip(data_ / "spre.zip")), "a.pre b.pre ");
  EXPECT_EQ(ReadFile(in), before);
}

// Follows one archive through a failed run and a second try. ProcFilePath walks the folder and
// prints an error instead of raising it, so the test looks at the output and at the marker files:
// fhtm.tmp stands for work begun, fhtm.good for work done. An archive with only the first is taken
// up again.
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

  // With the obstacle gone, the same pipeline object handles the archive again without a new
  // start. The normalised text, "a . b" made into "a. b", goes to fwin.zip, and the input stays as
  // it came.
  fs::remove(data_ / "fpre.zip");
  h_.g->ProcFilePath(data_.path());
  EXPECT_TRUE(fs::exists(data_ / "fhtm.good"));
  EXPECT_EQ(ReadFile(in), before);
  EXPECT_EQ(ReadZip(data_ / "fwin.zip")[0].text, "a. b");
}

}  // namespace
}  // namespace pipeline

namespace pipeline {
namespace {

// A document converted by the iconv program, as it would arrive; false when
// iconv cannot represent it in that code page.
bool Iconv(const std::string& path, const char* to, std::string& out) {
  // The path passes through a shell in single quotes and must hold none itself. Messages of iconv
  // are thrown away, because a page that cannot be converted is an expected outcome, told by the
  // exit code.
  const std::string cmd = "iconv -f CP1251 -t " + std::string(to) + " '" + path + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // iconv exits with an error when a sign has no place in the target code page, so out counts only
  // if this is true; it may hold the part converted before the failure.
  return ::pclose(p) == 0;
}

bool OnlyLettersAboveAscii(const std::string& s) {
  // In Windows-1251 the bytes from 0xC0 up are the Russian letters, except for the two forms of Ё,
  // which lie below with the signs. The casts are needed because char may be signed, and then
  // every high byte would pass as less than 0x80.
  return std::all_of(s.begin(), s.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 || static_cast<unsigned char>(c) >= 0xC0;
  });
}

TEST_F(ArchiveMode, AutoDecodeBringsSampleArchivesBackToWindows1251) {
  // Every fifth sample document; the KOI8-R archive only takes the pages
  // whose signs KOI8-R has and whose every high byte is a letter.
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(VOSTREL_SOURCE_DIR "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path());
  // A folder is walked in no fixed order; sorting makes every fifth file the same choice on each
  // machine and run.
  std::sort(files.begin(), files.end());
  std::vector<Entry> win, utf, koi, koiWin;
  for (size_t i = 0; i < files.size(); i += 5) {
    // The index in the sorted list serves as the name, so files with the same name in different
    // folders do not clash in the archive.
    const std::string name = std::to_string(i) + ".htm";
    const std::string text = ReadFile(files[i].string());
    std::string conv;
    win.push_back({name, text});
    ASSERT_TRUE(Iconv(files[i].string(), "UTF-8", conv)) << files[i];
    utf.push_back({name, conv});
    // koi and koiWin grow together, so entry i of one is the converted form of entry i of the
    // other. The comparison after the run depends on this.
    if (OnlyLettersAboveAscii(text) && Iconv(files[i].string(), "KOI8-R", conv)) {
      koi.push_back({name, conv});
      koiWin.push_back({name, text});
    }
  }
  // Guards the filter above: if it let almost nothing through, the KOI8-R part would pass without
  // testing much.
  ASSERT_GT(koi.size(), 20u);
  const std::string u = WriteZip(data_ / "uhtm.zip", utf);
  const std::string k = WriteZip(data_ / "khtm.zip", koi);
  const std::string w = WriteZip(data_ / "whtm.zip", win);
  ASSERT_EQ(Start({"AUTO_DECODE=TRUE"}), "");
  // One pipeline takes all three archives in turn, so the code page found for one must not carry
  // over to the next. The Windows-1251 archive is the control: its texts must come through
  // unchanged.
  for (const auto& [path, expected] :
       {std::pair{u, &win}, std::pair{k, &koiWin}, std::pair{w, &win}}) {
    SCOPED_TRACE(path);
    // The user's archive keeps every byte (UTF-8 letters Windows-1251 lacks
    // included); the decoded texts are the pipeline's own copy.
    const std::string before = ReadFile(path);
    ASSERT_EQ(Run(path), "");
    EXPECT_TRUE(ReadFile(path) == before);
    // The last 7 bytes of the path are "htm.zip"; replacing them with "win.zip" gives the name of
    // the working archive.
    const auto back = ReadZip(path.substr(0, path.size() - 7) + "win.zip");
    ASSERT_EQ(back.size(), expected->size());
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].name, (*expected)[i].name);
      // Comparing inside EXPECT_TRUE keeps a failure from printing two whole documents in a code
      // page the terminal may not show.
      EXPECT_TRUE(back[i].text == (*expected)[i].text) << back[i].name;
    }
  }
}

// The counterpart of the test before: without AUTO_DECODE the pipeline must count the foreign
// texts and say so, but convert nothing.
TEST_F(ArchiveMode, WithoutAutoDecodeOtherCodePagesAreReported) {
  // Every fifth sample document in UTF-8, KOI8-R and its own Windows-1251.
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(VOSTREL_SOURCE_DIR "/data/sample"))
    if (e.is_regular_file() && e.path().filename() != "NOTICE") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Entry> win, utf, koi;
  for (size_t i = 0; i < files.size(); i += 5) {
    const std::string name = std::to_string(i) + ".htm";
    const std::string text = ReadFile(files[i].string());
    std::string conv;
    win.push_back({name, text});
    ASSERT_TRUE(Iconv(files[i].string(), "UTF-8", conv)) << files[i];
    utf.push_back({name, conv});
    if (OnlyLettersAboveAscii(text) && Iconv(files[i].string(), "KOI8-R", conv))
      koi.push_back({name, conv});
  }
  struct TCase {
    std::string archive;
    const std::vector<Entry>* entries;
    size_t reported;
  };
  // The expected counts are exact: each UTF-8 and KOI8-R document must be recognised, and none of
  // the Windows-1251 ones may be reported by mistake.
  const std::vector<TCase> cases = {
      {"uhtm.zip", &utf, utf.size()}, {"khtm.zip", &koi, koi.size()}, {"whtm.zip", &win, 0}};
  ASSERT_EQ(Start({"PRECreate=TRUE"}), "");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.archive);
    const std::string path = WriteZip(data_ / c.archive, *c.entries);
    const std::string before = ReadFile(path);
    // The output collects over runs; without clearing it, the warning for an earlier archive would
    // still be there when the Windows-1251 archive must give none.
    h_.out.str("");
    ASSERT_EQ(Run(path), "");
    const std::string out = h_.out.str();
    // The line names the archive and gives both numbers, so a single document missed or counted
    // twice makes the search fail.
    const std::string warning = " Warning: " + path + " - " + std::to_string(c.reported) + " of " +
                                std::to_string(c.entries->size()) +
                                " documents not in Windows-1251 (AUTO_DECODE=TRUE converts them)\n";
    if (c.reported > 0)
      EXPECT_NE(out.find(warning), std::string::npos) << out;
    else
      EXPECT_EQ(out.find("Warning"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(path), before);  // reported, not changed
  }
}

// Each named field is judged by itself: Title is in KOI8-R, and Author is in UTF-8, because its
// literal is not passed through Cp. Both must come out in Windows-1251. Keep holds the same bytes
// as Title but is not in the list, so it must stay in KOI8-R.
TEST_F(ArchiveMode, AutoDecodeHdrConvertsTheNamedFields) {
  const std::string in = WriteZip(data_ / "fhtm.zip", {{"a.htm", "x"}});
  const std::string koiTitle =
      core::Encoding(core::TEncoding::CP1251, core::TEncoding::KOI8R, Cp("Новости дня"));
  WriteZip(data_ / "fhdr.zip",
           {{"a.hdr", "Title=" + koiTitle + "\nAuthor=Иван Петров\nKeep=" + koiTitle + "\n"}});
  ASSERT_EQ(Start({"AUTO_DECODE_HDR=Title,Author"}), "");
  ASSERT_EQ(Run(in), "");
  const auto hdr = ReadZip(data_ / "fhdr.zip");
  ASSERT_EQ(hdr.size(), 1u);
  EXPECT_EQ(hdr[0].text, Cp("Title=Новости дня\nAuthor=Иван Петров\n") + "Keep=" + koiTitle + "\n");
}

}  // namespace
}  // namespace pipeline

namespace pipeline {
namespace {

// Runs the analysis steps together in one pass, to show that they share the documents correctly
// and that a failure in one document does not spread to another. Library folders are linked under
// the program folder, because the settings name them relative to it.
TEST_F(ArchiveMode, FactsLemmasShinglesAndStyleOverStandInsAndRealLibraries) {
  const std::string prog = h_.dir.path();
  fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/qav", prog + "/qav");
  fs::create_directory_symlink(LURMEX_SO_DIR, prog + "/lurmex");
  fs::create_directory_symlink(SHINGLE_SO_DIR, prog + "/shl");
  fs::create_directory_symlink(STELVIN_SO_DIR, prog + "/stv");
  fs::create_directory(prog + "/qavvocs");
  fs::create_directory(prog + "/shlvocs");
  const std::string in = WriteZip(data_ / "fhtm.zip", {{"a.htm", Cp("Мама мыла раму.")},
                                                       {"b.htm", "NEGATIVE words here"},
                                                       {"c.htm", "  "},
                                                       {"d.htm", "NOLM"}});
  WriteZip(data_ / "fhdr.zip", {{"a.hdr", "Title=x\n"}, {"z.hdr", "Title=z\n"}});
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "LMCreate=TRUE", "LurmexDLLPath=lurmex",
                   "FIOCreate=TRUE", "FCTCreate=TRUE", "SGNCreate=TRUE", "MRKCreate=TRUE",
                   "SMTCreate=TRUE", "QAV_DLLPath=qav", "QAV_DicPath=qavvocs", "SHLCreate=TRUE",
                   "ShinglesDLLPath=shl", "ShinglesVocsPath=shlvocs", "MSTCreate=TRUE",
                   "StelvinDLLPath=stv", "StelvinVocsPath=stv/data"}),
            "")
      << h_.out.str();
  ASSERT_EQ(Run(in), "") << h_.out.str();
  const std::string out = h_.out.str();
  EXPECT_NE(out.find("Open QAV Vocs...OK\n"), std::string::npos) << out;
  // Facts without the thematic binding: one warning at start, no error per
  // document.
  EXPECT_NE(out.find("Warning: thematic analysis is off"), std::string::npos) << out;
  EXPECT_EQ(out.find("Quorvy Error"), std::string::npos) << out;
  // The library's negative answer is said with its code, once.
  EXPECT_NE(out.find("fhtm.zip/b.htm (code -1)\n"), std::string::npos) << out;
  // Only the failed document may be followed by a bracket with a code.
  EXPECT_EQ(out.find("fhtm.zip/a.htm ("), std::string::npos) << out;
  EXPECT_NE(out.find("Warning: Stelvin not found htm or plm file for fhtm.zip/z.hdr\n"),
            std::string::npos)
      << out;
  for (const char* suffix : {"smt", "plm", "_lm", "fio", "fct", "mrk", "sgn", "pre", "hdr"})
    EXPECT_TRUE(fs::exists(data_ / (std::string("f") + suffix + ".zip"))) << suffix;
  // ORGCreate is not among the settings, so the library may have produced that list, but no
  // archive is written for it.
  EXPECT_FALSE(fs::exists(data_ / "forg.zip"));

  // Every document has its fact entries, empty ones included.
  const auto fio = ReadZip(data_ / "ffio.zip");
  // Fact archives keep an entry for the blank document and for the failed one, unlike the lemma
  // archive below, which leaves out empty results.
  ASSERT_EQ(Names(fio), "a.fio b.fio c.fio d.fio ");
  EXPECT_NE(fio[0].text.find("<fio name=\"fio "), std::string::npos) << fio[0].text;
  EXPECT_EQ(fio[1].text, "");  // a negative answer: nothing, not a's lists
  EXPECT_EQ(fio[2].text, "");
  EXPECT_NE(fio[3].text.find("<fio name=\"fio "), std::string::npos);

  // Lemma files from the real converter: none for the blank text, none for
  // the empty answer it gives the text of Latin words.
  const auto lm = ReadZip(data_ / "f_lm.zip");
  ASSERT_EQ(Names(lm), "a.lm d.lm ");
  EXPECT_NE(lm[0].text.find("<lemmas>"), std::string::npos) << lm[0].text;
  EXPECT_NE(lm[0].text.find(Cp("МАМА")), std::string::npos) << lm[0].text;

  const auto pre = ReadZip(data_ / "fpre.zip");
  ASSERT_EQ(pre.size(), 4u);
  // One tag for each kind of line, checked in the ordinary document: its facts, its sentiment for
  // parts and for the whole, and its signature.
  for (const char* tag : {"\tFIO\t", "\tSMT\t", "\tSMTDOC\t", "\tFCT\t", "\tSGN_FIRST\t"})
    EXPECT_NE(pre[0].text.find(tag), std::string::npos) << tag << pre[0].text;
  // A fct_fio_2 line comes twice: under its own tag, then its group.
  const size_t own = pre[0].text.find("\tFCT_FIO_2\t");
  ASSERT_NE(own, std::string::npos);
  const std::string ownLine = pre[0].text.substr(own, pre[0].text.find('\n', own) - own);
  // The first 10 bytes of ownLine are a tab and FCT_FIO_2, so substr(10) starts at the tab behind
  // the tag. With FCT_FIO put before it, the search asks for the same line under the group tag,
  // with all its other columns equal.
  EXPECT_NE(pre[0].text.find("\tFCT_FIO" + ownLine.substr(10)), std::string::npos) << pre[0].text;
  EXPECT_EQ(pre[1].text.find("\tFIO\t"), std::string::npos);

  const auto hdr = ReadZip(data_ / "fhdr.zip");
  ASSERT_EQ(Names(hdr), "a.hdr z.hdr ");
  EXPECT_NE(hdr[0].text.find("MRK="), std::string::npos) << hdr[0].text;
  // The value comes from the real library and may be either; the test only demands that the field
  // is there with one of the two.
  EXPECT_TRUE(hdr[0].text.find("QSTB_SHINGLES_VALUE=0\n") != std::string::npos ||
              hdr[0].text.find("QSTB_SHINGLES_VALUE=1\n") != std::string::npos)
      << hdr[0].text;
  // The style lines: more fields than the title, the shingles value and
  // the marker.
  core::TStringList lines;
  lines.SetText(hdr[0].text);
  // The title, the shingles value and the marker make three lines, so a fourth can only come from
  // the style step. Its exact text depends on the real library and is not compared.
  EXPECT_GT(lines.Count(), 3) << hdr[0].text;
  EXPECT_EQ(hdr[1].text, "Title=z\n");
}

// With SMTCreate as the only fact setting, the pipeline asks for the sentiment list alone and not
// for all fifteen. The words SMT ONLY in the expected line tell which of the two calls was made.
TEST_F(ArchiveMode, OnlySentimentUsesTheShortCall) {
  const std::string prog = h_.dir.path();
  fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/qav", prog + "/qav");
  fs::create_directory(prog + "/qavvocs");
  const std::string in = WriteZip(data_ / "shtm.zip", {{"a.htm", "word"}});
  ASSERT_EQ(Start({"PLMCreate=TRUE", "PRECreate=TRUE", "SMTCreate=TRUE", "QAV_DLLPath=qav",
                   "QAV_DicPath=qavvocs", "SaveOnlyPreFile=TRUE"}),
            "");
  ASSERT_EQ(Run(in), "");
  EXPECT_FALSE(fs::exists(data_ / "ssmt.zip"));  // SaveOnlyPreFile
  const auto pre = ReadZip(data_ / "spre.zip");
  ASSERT_EQ(pre.size(), 1u);
  EXPECT_NE(pre[0].text.find("\tSMT\tSMT ONLY "), std::string::npos) << pre[0].text;
}

}  // namespace
}  // namespace pipeline

namespace pipeline {
namespace {

// Fourteen settings ask for facts, and fifteen archives are expected: dspfio and reg have no
// setting of their own name, and GEOCreate has no archive of its own name.
TEST_F(ArchiveMode, EveryFactArchiveAndLineKind) {
  const std::string prog = h_.dir.path();
  fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/qav", prog + "/qav");
  fs::create_directory(prog + "/qavvocs");
  const std::string in =
      WriteZip(data_ / "ehtm.zip", {{"a.htm", "word"}, {"b.htm", "SHORTFCT word"}});
  std::initializer_list<std::string> settings = {
      "PLMCreate=TRUE",    "PRECreate=TRUE", "QAV_DLLPath=qav", "QAV_DicPath=qavvocs",
      "SMTCreate=TRUE",    "DSPCreate=TRUE", "FIOCreate=TRUE",  "ORGCreate=TRUE",
      "SUBGEOCreate=TRUE", "GEOCreate=TRUE", "PSSCreate=TRUE",  "DATECreate=TRUE",
      "FCTCreate=TRUE",    "ANLCreate=TRUE", "RFRCreate=TRUE",  "CNTCreate=TRUE",
      "MRKCreate=TRUE",    "SGNCreate=TRUE"};
  ASSERT_EQ(Start(settings), "") << h_.out.str();
  ASSERT_EQ(Run(in), "") << h_.out.str();
  for (const char* kind : {"smt", "fio", "org", "dsp", "dspfio", "pss", "subgeo", "date", "reg",
                           "fct", "anl", "rfr", "cnt", "mrk", "sgn"}) {
    SCOPED_TRACE(kind);
    const auto z = ReadZip(data_ / (std::string("e") + kind + ".zip"));
    EXPECT_EQ(Names(z), std::string("a.") + kind + " b." + kind + " ");
    EXPECT_TRUE(UnzipAccepts(data_ / (std::string("e") + kind + ".zip")));
  }
  const auto pre = ReadZip(data_ / "epre.zip");
  ASSERT_EQ(pre.size(), 2u);
  for (const char* tag :
       {"FIO",       "ORG",       "DSP",       "PSS",       "SUBGEO",    "DATE",      "REG",
        "SMT",       "SMTDOC",    "DSPFIO",    "FCT",       "FCT_FIO",   "FCT_FIO_1", "FCT_FIO_2",
        "FCT_FIO_3", "FCT_PSS",   "FCT_PSS_1", "FCT_PSS_2", "FCT_PSS_3", "FCT_ORG",   "FCT_ORG_1",
        "FCT_ORG_2", "FCT_ORG_3", "ANL",       "ANLDOC",    "RFR",       "CNT",       "SGN_FIRST",
        "SGN_LAST",  "OBR_FIRST", "OBR_LAST"}) {
    SCOPED_TRACE(tag);
    // The line break and both tabs are part of the search, so the tag must be whole: FCT does not
    // pass because of a line tagged FCT_FIO, nor FCT_FIO because of FCT_FIO_1.
    EXPECT_NE(pre[0].text.find("\n\t" + std::string(tag) + "\t"), std::string::npos);
  }
  // A fact list of 15 bytes gives no fact lines; the others still come.
  EXPECT_EQ(pre[1].text.find("\tFCT"), std::string::npos) << pre[1].text;
  EXPECT_NE(pre[1].text.find("\tFIO\t"), std::string::npos);
  const auto fct = ReadZip(data_ / "efct.zip");
  // Confirms the premise of the check above: the list did arrive and was written to its archive,
  // but it is too short to give lines.
  EXPECT_EQ(fct[1].text.size(), 15u);
}

// The error must name the library file, so that the user can tell which of the configured folders
// is wrong.
TEST_F(ArchiveMode, AMissingLemmaConverterStopsTheStart) {
  // Without it every document would lose its lemma lists while the run
  // ended as if all were well.
  EXPECT_NE(Start({"PLMCreate=TRUE", "LMCreate=TRUE", "LurmexDLLPath=none"}).find("liblurmex.so"),
            std::string::npos);
}

// A search from position 0 that must return 0 means the error begins with this text; what follows
// it is left open. The messages are in Windows-1251, hence Cp.
TEST_F(ArchiveMode, AMissingShinglesLibraryStopsTheStart) {
  EXPECT_EQ(Start({"SHLCreate=TRUE", "ShinglesDLLPath=none"})
                .rfind(Cp("Ошибка открытия словарей анализа шинглов. "), 0),
            0u);
  EXPECT_NE(h_.out.str().find(Cp("Shingles: Инициализация DLL анализа...Error!")),
            std::string::npos)
      << h_.out.str();
}

}  // namespace
}  // namespace pipeline

namespace pipeline {
namespace {

// The three headers cover the three outcomes of the style step: lines added, an empty-handed
// library for b, and no document for c. The last two leave the header as it was and give a warning
// each.
TEST_F(ArchiveMode, StyleLinesReachTheHeaderAsWritten) {
  const std::string prog = h_.dir.path();
  fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/stelvin", prog + "/stv");
  fs::create_directory(prog + "/stvvocs");
  const std::string in = WriteZip(data_ / "yhtm.zip", {{"a.htm", "words"}, {"b.htm", "NOSTYLE"}});
  WriteZip(data_ / "yhdr.zip", {{"a.hdr", "T=1\n"}, {"b.hdr", "T=2\n"}, {"c.hdr", "T=3\n"}});
  ASSERT_EQ(Start({"PLMCreate=TRUE", "SaveOnlyPreFile=TRUE", "MSTCreate=TRUE", "StelvinDLLPath=stv",
                   "StelvinVocsPath=stvvocs", "ShowHTMFileName=TRUE"}),
            "")
      << h_.out.str();
  ASSERT_EQ(Run(in), "");
  EXPECT_FALSE(fs::exists(data_ / "yplm.zip"));  // kept in memory for the style step only
  const auto hdr = ReadZip(data_ / "yhdr.zip");
  ASSERT_EQ(hdr.size(), 3u);
  // The first 19 bytes are the old line with 4, the style line with 8, and 7 of the next one,
  // which begins with a blank. They show that new lines go after the old and are not trimmed.
  EXPECT_EQ(hdr[0].text.substr(0, 19), "T=1\nSTYLE=5\n PADDED");
  // The blanks around the name and at the end of the value must survive; a header routine that
  // tidied its fields would lose them.
  EXPECT_NE(hdr[0].text.find("\n PADDED = kept \nPLM="), std::string::npos) << hdr[0].text;
  EXPECT_EQ(hdr[0].text.find("no name"), std::string::npos);
  EXPECT_EQ(hdr[1].text, "T=2\n");
  const std::string out = h_.out.str();
  EXPECT_NE(out.find("Stelvin add HDR-field\n"), std::string::npos);
  EXPECT_NE(out.find("Warning: Stelvin result is null\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Warning: Stelvin not found htm or plm file for yhtm.zip/c.hdr\n"),
            std::string::npos);
}

}  // namespace
}  // namespace pipeline

namespace pipeline {
namespace {

// The thematic step over the stand-in library, which returns as CIF the
// very text it analysed: PLM inputs that are CIF lists.
TEST_F(ArchiveMode, ThematicResultsLinesAndAnnotation) {
  const std::string cif = ReadFile(std::string(TESTDATA_DIR) + "/thematic/doc.cif");
  core::testing::WriteFile(h_.dir / "q.ini", "Name=q\n");
  const std::string in =
      WriteZip(data_ / "tplm.zip", {{"a.plm", cif}, {"b.plm", "RC=5"}, {"c.plm", "  "}});
  WriteZip(data_ / "thdr.zip", {{"a.hdr", "Title=a\n"}, {"b.hdr", "Title=b\n"}});
  ASSERT_EQ(Start({testing::kNoMorph, "CIFCreate=TRUE", "ALDCreate=TRUE", "PRECreate=TRUE",
                   std::string("QuorvyDLLPath=") + STUB_QUORVY_DIR, "QuorvyConfFileName=q.ini",
                   "QuorvyAnnoHDRTag=QSTB_ANNO"}),
            "")
      << h_.out.str();
  ASSERT_EQ(Run(in), "") << h_.out.str();
  // A failure the library reports leaves the texts empty and is said with
  // its code.
  EXPECT_NE(h_.out.str().find("tplm.zip/b.plm (code 5)\n"), std::string::npos) << h_.out.str();
  EXPECT_EQ(h_.out.str().find("tplm.zip/a.plm ("), std::string::npos) << h_.out.str();

  const auto cifs = ReadZip(data_ / "tcif.zip");
  // A blank text has no thematic step, so no entries.
  ASSERT_EQ(Names(cifs), "a.cif b.cif ");
  EXPECT_EQ(cifs[0].text, cif);
  EXPECT_EQ(cifs[1].text, "");
  const auto alds = ReadZip(data_ / "tald.zip");
  ASSERT_EQ(Names(alds), "a.ald b.ald ");
  EXPECT_EQ(alds[0].text, "ALD:" + std::to_string(cif.size()) + "\n");
  EXPECT_EQ(alds[1].text, "");

  const auto pre = ReadZip(data_ / "tpre.zip");
  // The pre-index has an entry for all three documents, although the blank one had no thematic
  // step and the second failed in it.
  ASSERT_EQ(Names(pre), "a.pre b.pre c.pre ");
  EXPECT_NE(pre[0].text.find("\n\tRUBR\tCountries/Self\t21\t5\t1|1|1\n"), std::string::npos);
  // The closing index tag is part of the search, so this must be the very last line, with nothing
  // written after the thematic ones.
  EXPECT_NE(pre[0].text.find("\n\tTHEME_LOCAL\tRATE X\t20\t20\t5|3|2\n</index>\n"),
            std::string::npos)
      << pre[0].text;
  EXPECT_EQ(pre[1].text.find("\tTERM\t"), std::string::npos);

  const auto hdr = ReadZip(data_ / "thdr.zip");
  ASSERT_EQ(Names(hdr), "a.hdr b.hdr ");
  // A header field is one line, so the annotation is stored with escapes: a line break becomes a
  // backslash and n, a tab a backslash and t, and quotes, slashes and backslashes get a backslash
  // before them. A raw line break would start a new field in the header.
  EXPECT_NE(
      hdr[0].text.find("QSTB_ANNO=First \\\"sentence\\\" a\\/b\\\\c\\n<BR\\/>\\nSecond\\tone"),
      std::string::npos)
      << hdr[0].text;
}

}  // namespace
}  // namespace pipeline
