// The ZUD modes over real zip files, with the small stand-in of the
// morphology library (a simple but well-formed PLM text), the stand-in of
// the fact library and the stand-in of the outside extractor, so that every
// document can be checked exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "core/cp1251.h"
#include "core/date_time.h"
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

std::string WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  // Stored, so that a test can spoil an entry's checksum in place.
  return testing::WriteZip(path, entries, core::TZipCompressionLevel::clNone);
}

// Spoils the stored checksum of entry k, so that reading it fails.
void CorruptEntry(const std::string& path, int k) {
  // The scan steps from one local file header signature to the next, resuming 4 bytes past the
  // last hit, so k = 3 stops at the fourth entry. It relies on entry texts that don't hold the
  // signature bytes themselves.
  std::string bytes = ReadFile(path);
  size_t at = 0;
  for (int i = 0; i <= k; ++i) at = bytes.find("PK\x03\x04", i == 0 ? 0 : at + 4);
  // ASSERT leaves only this helper, which must therefore return void; the calling test goes on
  // after a failure here.
  ASSERT_NE(at, std::string::npos);
  // The CRC-32 field starts 14 bytes into a local header. XOR with a nonzero value is sure to
  // change the byte, whatever the checksum was.
  bytes[at + 14] ^= 0x55;
  core::testing::WriteFile(path, bytes);
}

bool Has(const std::string& s, const std::string& what) {
  return s.find(what) != std::string::npos;
}

// Gives the raw status of std::system, 0 when the command succeeded. A tool that isn't installed
// also gives a nonzero status, so the tests that use this need unzip and xmllint on the machine.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// The pre-index of "Мама мыла раму." as the archive mode writes it.
const std::string kMamaShifts = "<shifts>\n1\t1\n2\t6\n3\t11\n</shifts>\n";
// The last field is first word, number of words, sentence: "3|1|1" is the third word alone,
// "1|3|1" the whole sentence of three words. The text is held in the source's own encoding, so a
// test must pass it through Cp before comparing it with a document.
const std::string kMamaIndex =
    "\tLEM\tМАМА\t\t99\t1|1|1\n"
    "\tSLF\tМАМА\t\t99\t1|1|1\n"
    "\tSENT\tABZ\t\t99\t1|1|1\n"
    "\tLEM\tМЫЛА\t\t99\t2|1|1\n"
    "\tSLF\tМЫЛА\t\t99\t2|1|1\n"
    "\tLEM\tРАМУ\t\t99\t3|1|1\n"
    "\tSLF\tРАМУ\t\t99\t3|1|1\n"
    "\tSENT\t@\t\t99\t1|3|1\n"
    "\tSENT\t1\t\t99\t1|3|1\n";

// Drives the ZUD modes at two levels: Doc turns one text and header into a document in memory,
// RunArchive processes a zip file in data_. Both need a successful Start first, and whatever adds
// to h_.ini, such as WithFacts, has to run before Start.
class ZudMode : public ::testing::Test {
 protected:
  std::string Start(std::initializer_list<std::string> settings) {
    h_.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    h_.ini.Add("MorphVocsPath=" + h_.dir.path());
    h_.ini.Add("CreateZUDFile=TRUE");
    h_.ini.Add("WithCalcRank=FALSE");
    return h_.Start(settings);
  }
  // One document through ProcHTM_HDR_2_ZUD; the entry text.
  std::string Doc(const std::string& htm, const std::string& hdr, std::string* out_hdr = nullptr) {
    core::TStringList res;
    std::string out;
    // File name, archive name and entry date are fixed. The date matters to the fact tests: it is
    // the one used when the header's own date can't be read.
    h_.g->ProcHTM_HDR_2_ZUD(htm, hdr, "a.htm", "xhtm.zip", core::EncodeDate(2015, 3, 5), res, out,
                            "");
    if (out_hdr != nullptr) *out_hdr = out;
    return res.Text();
  }
  // The fact library's stand-in, in the program folder as the settings name it.
  void WithFacts() {
    // A link is enough to make the library appear under the program folder, where the relative
    // path "qav" is looked up. The dictionary folder stays empty but has to exist under the name
    // given in the settings.
    fs::create_directory_symlink(std::string(STUB_LIBS_DIR) + "/qav", h_.dir / "qav");
    fs::create_directory(h_.dir / "qavvocs");
    h_.ini.Add("QAV_DLLPath=qav");
    h_.ini.Add("QAV_DicPath=qavvocs");
  }
  // Gives the message of an exception that ends the whole archive, empty when the run completes. A
  // single unreadable entry doesn't show here, only in h_.out.
  std::string RunArchive(const std::string& archive) {
    return testing::ErrorOf([&] { h_.g->ProcZipFile2ZUD(archive); });
  }
  // Holds the program folder, the settings, the running object g and the captured console output.
  testing::GostrinHarness h_;
  // The archives live apart from the program folder, so checks on TEMP or on result files don't
  // see each other's files.
  TempDir data_;
};

// Compares the whole document, so any change to section order, line ends or escaping shows up here
// first. The header is escaped inside the document but handed back to the caller unescaped.
TEST_F(ZudMode, DocumentLayoutExactly) {
  ASSERT_EQ(Start({}), "");
  std::string out_hdr;
  const std::string doc = Doc(Cp("Мама мыла раму."), "DocID=42\nTitle=A&B <c>\n", &out_hdr);
  // The header and the index each end in a line feed and get one more from the document, hence the
  // blank line before their closing tags. The shifts section gets none.
  EXPECT_EQ(doc, Cp("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                    "<doc id=\"42\">\n"
                    "<zone>\n"
                    "<text>Мама мыла раму.</text>\n"
                    "<hdr>\n"
                    "DocID=42\nTitle=A&amp;B &lt;c&gt;\n\n"
                    "</hdr>\n" +
                    kMamaShifts + "<index>\n" + kMamaIndex + "\n</index>\n</zone>\n</doc>\n"));
  EXPECT_EQ(out_hdr, "DocID=42\nTitle=A&B <c>\n");
}

TEST_F(ZudMode, RawSectionsAndEscapedText) {
  ASSERT_EQ(Start({"PLMCreate=TRUE"}), "");
  // The control character \x01 can't stand in XML 1.0 and is expected to come out as a blank. The
  // hex escape ends at "<", which is no hex digit.
  const std::string doc = Doc(std::string("a\x01<b>&'\""), "DocID=1\n");
  EXPECT_TRUE(Has(doc, "<text>a &lt;b&gt;&amp;&apos;&quot;</text>\n")) << doc;
  const size_t plm = doc.find("</index>\n<plm_file>\n");
  ASSERT_NE(plm, std::string::npos) << doc;
  EXPECT_TRUE(Has(doc, "</plm_file>\n</zone>\n</doc>\n"));
  // The PLM text goes in escaped: the stand-in writes "<" as a token.
  EXPECT_TRUE(Has(doc.substr(plm), "&lt;")) << doc;
}

// An id is any signed 64-bit number except -1, which counts as no id: -5 passes,
// 9223372036854775807 passes, one more fails. Blanks round the field name and the value are
// ignored, and a refused value is quoted back in escaped form.
TEST_F(ZudMode, HeaderWithoutUsableIdGivesTheErrorDocument) {
  struct Case {
    const char* hdr;
    const char* line;  // the second line, or the document line of a valid id
  } cases[] = {
      {"Title=x\n", "<doc id=\"Error doc_id in HDR by Tag=DocID Val=\" />"},
      {"DocID=-1\n", "<doc id=\"Error doc_id in HDR by Tag=DocID Val=-1\" />"},
      {"DocID = x<\"y\n", "<doc id=\"Error doc_id in HDR by Tag=DocID Val=x&lt;&quot;y\" />"},
      {" DocID = -5 \n", "<doc id=\"-5\">"},
      {"DocID=9223372036854775807\n", "<doc id=\"9223372036854775807\">"},
      {"DocID=9223372036854775808\n",
       "<doc id=\"Error doc_id in HDR by Tag=DocID Val=9223372036854775808\" />"},
  };
  ASSERT_EQ(Start({}), "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hdr);
    std::string out_hdr;
    const std::string doc = Doc("text", c.hdr, &out_hdr);
    // The XML declaration takes 45 characters, so its line feed is at index 45 and the second line
    // starts at 46. Searching from 50 skips the first line feed and finds the end of the second
    // line, even for the shortest case, <doc id="-5">.
    EXPECT_EQ(doc.substr(0, doc.find('\n', 50) + 1),
              std::string("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n") + c.line + "\n");
    if (Has(c.line, "Error")) {
      // An error document stops after its second line: no zone, no closing tag, and the header
      // comes back as it was received.
      EXPECT_EQ(doc.size(), doc.find('\n', 50) + 1);  // two lines, nothing else
      EXPECT_EQ(out_hdr, c.hdr);
    }
  }
}

// The field name comes from the settings and lands inside an attribute, so its & and quote need
// escaping just as the value does.
TEST_F(ZudMode, IdFieldNameIsEscapedInTheErrorDocument) {
  ASSERT_EQ(Start({"DocIdHDRTag=Id&\"x"}), "");
  EXPECT_TRUE(Has(Doc("text", "Title=x\n"),
                  "<doc id=\"Error doc_id in HDR by Tag=Id&amp;&quot;x Val=\" />\n"));
}

// Covers both kinds of zone: one filled from a header field, which has pos 0, and one cut out
// between an opening and a closing text, which has the place of its opening text as pos.
TEST_F(ZudMode, ZonesOfHeaderAndText) {
  ASSERT_EQ(Start({"ZONE_1=TITLE", "ZONE_HDRTAG_1=Title", "ZONE_2=BODY", "ZONE_TXTBEG_2=<b>",
                   "ZONE_TXTEND_2=</b>", "ZONE_3=LATE", "ZONE_TXTBEG_3=[[", "ZONE_TXTEND_3=]]",
                   "ZONE_4=A\"<", "ZONE_HDRTAG_4=Missing", "MaxHTMLen=10", "HDRSaveAsHDRTag=RAW"}),
            "");
  // Laid out for the numbers below. The first 10 characters are "]] xx [[ h"; "[[" begins at the
  // 7th character and "<b>" at the 20th, counted from 1. The only "]]" comes before "[[".
  const std::string text = "]] xx [[ head text <b>Body words</b>";
  std::string out_hdr;
  const std::string doc = Doc(text, "DocID=7\nTitle=Big title\n", &out_hdr);
  // The main zone is cut to MaxHTMLen; the text zones search the whole text.
  EXPECT_TRUE(Has(doc, "<zone>\n<text>]] xx [[ h</text>\n")) << doc;
  // The field's value becomes the zone's text. It has no place in the document text, hence pos 0.
  EXPECT_TRUE(Has(doc, "<zone name=\"TITLE\" pos=\"0\">\n<text>Big title</text>\n")) << doc;
  // pos is where "<b>" starts, not where "Body" does, and it lies beyond the 10 characters kept in
  // the main zone.
  EXPECT_TRUE(Has(doc, "<zone name=\"BODY\" pos=\"20\">\n<text>Body words</text>\n")) << doc;
  // The closing text stands only before the opening one.
  EXPECT_TRUE(Has(doc, "<zone name=\"LATE\" pos=\"7\">\n<text></text>\n<hdr>\n")) << doc;
  // An empty zone: nothing analysed, empty sections.
  EXPECT_TRUE(Has(doc, "<zone name=\"A&quot;&lt;\" pos=\"0\">\n<text></text>\n<hdr>\nRAW=")) << doc;
  // Even without text the sections are written, so a reader of the document finds the same
  // structure in each zone.
  EXPECT_TRUE(Has(doc, "<shifts>\n</shifts>\n<index>\n\n</index>\n</zone>\n</doc>\n")) << doc;
  // Only the main zone's header keeps the document's fields; every zone
  // gets the received header as JSON, which is never stored back.
  EXPECT_TRUE(Has(doc, "<hdr>\nDocID=7\nTitle=Big title\nRAW=DocID=7\\nTitle=Big title\\n\n\n"))
      << doc;
  // A zone other than the main one carries the RAW field alone. The line breaks of the received
  // header are the two characters \n within that single line.
  EXPECT_TRUE(Has(doc, "<hdr>\nRAW=DocID=7\\nTitle=Big title\\n\n\n</hdr>")) << doc;
  // The RAW field was added for the document only; the header handed back is the received one.
  EXPECT_EQ(out_hdr, "DocID=7\nTitle=Big title\n");
  // Zone order is the table's: main, TITLE, BODY, LATE, then the fourth.
  EXPECT_LT(doc.find("name=\"TITLE\""), doc.find("name=\"BODY\""));
  EXPECT_LT(doc.find("name=\"BODY\""), doc.find("name=\"LATE\""));
}

// The facts reach the document three ways: as index lines, as an escaped raw section, and as
// fields added to the header that goes back to the caller.
TEST_F(ZudMode, FactXmlBecomesLinesAndFields) {
  WithFacts();
  ASSERT_EQ(
      Start({"FIOCreate=TRUE", "SGNExtCreate=TRUE", "SGNEXT_HDRName=Kind", "SGNEXT_HDRValue=mail"}),
      "");
  const std::string htm = Cp("Мама мыла раму.");
  std::string out_hdr;
  const std::string doc = Doc(htm, "DocID=3\n Kind = mail \n", &out_hdr);
  // The index item is escaped as a whole: the name's own "&amp;" doubles.
  EXPECT_TRUE(
      Has(doc, "\tFIO\tIvanov &amp;amp; Co\t\t5\t1|1|1\n\tFIO\tIvanov &amp;amp; Co\t\t5\t3|2|1\n"))
      << doc;
  // A numbered fact tag gives two lines per position, one under its full name and one without the
  // number, so a search can use either.
  EXPECT_TRUE(Has(doc, "\tFCT_FIO_2\tparty\t\t3\t2|1|1\n\tFCT_FIO\tparty\t\t3\t2|1|1\n")) << doc;
  EXPECT_FALSE(Has(doc, "\tFIO\tno rank"));
  EXPECT_FALSE(Has(doc, "\tx\t\t"));
  EXPECT_TRUE(Has(doc, "<qav_file>\n&lt;?xml")) << doc;
  // The length counts bytes of the windows-1251 text, one per character: 15 here.
  EXPECT_TRUE(Has(out_hdr, "QAV_HTM_LEN=" + std::to_string(htm.size()) + "\n")) << out_hdr;
  EXPECT_TRUE(Has(out_hdr, "QAV_PARAMS=512\n")) << out_hdr;
  EXPECT_TRUE(Has(out_hdr, Cp("QAV_FIRST=")));
}

// A full date with seconds keeps its time, 14:30 being 0.604167 of a day. Without seconds only the
// day is kept, and an unreadable date falls back to the entry date that Doc passes.
TEST_F(ZudMode, DocumentDateForTheFactsAndHeaderRules) {
  WithFacts();
  // The dictionary key is in lower case while the header says "Moscow", so the lookup has to
  // ignore case for "capital" to appear.
  data_.Write("kind.dic", "moscow=capital\n");
  // The suffix _1 ties the three settings into one rule: which field to read, which dictionary to
  // look in, which field to set.
  ASSERT_EQ(Start({"FIOCreate=TRUE", "DocDateTimeHDRTag=Date", "SetTagByHDRName_1=Region",
                   "SetTagByHDRDic_1=" + (data_ / "kind.dic"), "SetTagByHDRRes_1=Kind"}),
            "");
  struct Case {
    const char* date;
    const char* want;  // days since 1899-12-30 as the stand-in prints them
  } cases[] = {{"05.03.2000 14:30:00", "36590.604167"},
               {"05.03.2000 14:30", "36590.000000"},
               {"2000-03-05", "36590.000000"},
               {"soon", "42068.000000"}};  // the entry date, 2015-03-05
  for (const Case& c : cases) {
    SCOPED_TRACE(c.date);
    std::string out_hdr;
    Doc(Cp("Мама мыла раму."), std::string("DocID=3\nDate= ") + c.date + "\nRegion=Moscow\n",
        &out_hdr);
    EXPECT_TRUE(Has(out_hdr, std::string("QAV_DATE=") + c.want + "\n")) << out_hdr;
    EXPECT_TRUE(Has(out_hdr, "=capital")) << out_hdr;
  }
}

TEST_F(ZudMode, SaveOnlyPreFileWritesNoRawSection) {
  WithFacts();
  ASSERT_EQ(Start({"FIOCreate=TRUE", "PLMCreate=TRUE", "SaveOnlyPreFile=TRUE"}), "");
  const std::string doc = Doc(Cp("Мама мыла раму."), "DocID=3\n");
  // "_file>" is the end of both raw section tags, plm_file and qav_file, opening and closing, so
  // one search rules out both.
  EXPECT_FALSE(Has(doc, "_file>"));
  // The analysis itself still runs: facts and lemmas keep their index lines.
  EXPECT_TRUE(Has(doc, "\tFIO\t"));
  EXPECT_TRUE(Has(doc, Cp("\tLEM\tМАМА\t")));
}

TEST(ZudXml, FactXmlLinesTable) {
  // Only the conversion of a given XML text is tested, so this harness starts without the
  // morphology library.
  testing::GostrinHarness h;
  ASSERT_EQ(h.Start({testing::kNoMorph}), "");
  core::TStringList pre;
  core::TStringListN hdr;
  hdr.Add("A=old");
  h.g->QAVXML2PreIndexAndHdr(
      "<x>\r\n<fields>\r\nA=new\r\nB=2=3\r\nplain\r\n</fields>\r\n<entity>\n"
      "<fio name=\"N\" rank=\"0\"><doc_pos_sent>12|1,40|3|2</doc_pos_sent></fio>\n"
      "<fct_org_3 name=\"O\" rank=\"2\"> 7|2|0, x|1, 8|-1, \"9 | 4\"</fct_org_3>\n"
      "<fio name=\"\" rank=\"1\">1|1</fio>\n"
      "<fio name=\"R\" rank=\"-3\">1|1</fio>\n"
      "</entity>\n<fio name=\"outside\" rank=\"1\">1|1</fio>\n",
      pre, hdr);
  // A field that exists is replaced in place, a value keeps its further "=" signs, and a line
  // without "=" is stored under an empty name.
  EXPECT_EQ(hdr.Text(), "A=new\nB=2=3\n=plain\n");
  // Input positions are word, sentence, count, and the output swaps the last two: "40|3|2" becomes
  // "40|2|3". A missing or zero count becomes 1, as in "7|2|0" to "7|1|2". "x|1" and "8|-1" are
  // dropped, while quotes and blanks are tolerated in "9 | 4". Items with an empty name or a
  // negative rank, or outside <entity>, give no lines; rank 0 does.
  EXPECT_EQ(pre.Text(),
            "\tFIO\tN\t\t0\t12|1|1\n"
            "\tFIO\tN\t\t0\t40|2|3\n"
            "\tFCT_ORG_3\tO\t\t2\t7|1|2\n"
            "\tFCT_ORG\tO\t\t2\t7|1|2\n"
            "\tFCT_ORG_3\tO\t\t2\t9|1|4\n"
            "\tFCT_ORG\tO\t\t2\t9|1|4\n");
}

// The name must follow a blank, so "xname" doesn't match "name", and the value must be in double
// quotes. A value that is never closed runs to the end of the string.
TEST(ZudXml, GetXMLParamTable) {
  struct Case {
    const char* str;
    const char* prm;
    const char* want;
  } cases[] = {{"<a name=\"x\" rank=\"2\">", "rank", "2"}, {"<a name=\"x y\">", "name", "x y"},
               {"<a name=\"open", "name", "open"},         {"<a xname=\"no\">", "name", ""},
               {"<a name='single'>", "name", ""},          {"", "name", ""}};
  for (const Case& c : cases) EXPECT_EQ(TGostrin::GetXMLParam(c.str, c.prm), c.want) << c.str;
}

// The archives belong together by the part of the name before "htm", "hdr" and "zud", and entries
// pair by their name without the extension. Here doc1 and doc2 have headers, doc3 has none, and
// sub/doc4 can't be read.
TEST_F(ZudMode, ArchiveWithHeadersSizesAndCount) {
  const std::string in = WriteZip(data_ / "dhtm.zip", {{"doc1.htm", Cp("Мама мыла раму.")},
                                                       {"doc2.htm", std::string(1001, 'x')},
                                                       {"doc3.txt", "no header"},
                                                       {"sub/doc4.htm", "bad entry"}});
  CorruptEntry(in, 3);
  WriteZip(data_ / "dhdr.zip",
           {{"doc1.hdr", "DocID=11\n"}, {"doc2.hdr", "DocID=12\n"}, {"other.hdr", "DocID=13\n"}});
  ASSERT_EQ(Start({"ShowHTMFileName=TRUE", "QuorvyAnnoHDRTag=Anno"}), "");
  ASSERT_EQ(RunArchive(in), "");
  const auto zud = ReadZip(data_ / "dzud.zip");
  // The unreadable entry still gets a document in its place, so the result has as many entries as
  // the input, in the same order.
  ASSERT_EQ(Names(zud), "doc1.zud doc2.zud doc3.zud sub/doc4.zud ");
  EXPECT_TRUE(Has(zud[0].text, "<doc id=\"11\">\n<zone>\n<text>" + Cp("Мама мыла раму.")));
  EXPECT_TRUE(Has(zud[1].text, "<doc id=\"12\">"));
  EXPECT_TRUE(Has(zud[2].text, "Tag=DocID Val=\" />"));
  EXPECT_TRUE(Has(zud[3].text, "Tag=DocID Val=\" />"));
  core::TZipFile z;
  z.LoadFromFile(data_ / "dzud.zip");
  // The document takes over the date and time of its source entry, not the time of the run.
  EXPECT_EQ(z.GetDateTime(0), core::EncodeDateTime(2015, 3, 5, 14, 7, 10, 0));
  // The header archive gets the new headers of the paired documents.
  const auto hdr = ReadZip(data_ / "dhdr.zip");
  ASSERT_EQ(Names(hdr), "doc1.hdr doc2.hdr other.hdr ");
  // The annotation field is added even when there is no annotation, with an empty value.
  // "other.hdr" has no document and keeps its text.
  EXPECT_EQ(hdr[0].text, "DocID=11\nAnno=\n");
  EXPECT_EQ(hdr[2].text, "DocID=13\n");
  const std::string out = h_.out.str();
  // The number in brackets is the entry's place in the archive, counted from 1. Sizes from 1 KB up
  // are shown in KB, so 1001 bytes already read as 1KB.
  EXPECT_TRUE(Has(out, " doc2.htm [1KB] (2)\n")) << out;
  EXPECT_TRUE(Has(out, " doc1.htm [15B] (1)\n")) << out;
  EXPECT_TRUE(Has(out, " Error unzip htm file: " + in + "/sub/doc4.htm\n")) << out;
  EXPECT_TRUE(Has(out, in + " - Zip OK [4 files]\n")) << out;
  // The documents the builder will drop are counted where they arise.
  EXPECT_TRUE(Has(out, " Error: " + in +
                           " - 2 of 4 documents without a document id in header field \"DocID\"\n"))
      << out;
  // An independent program checks the archive, so an error shared by the writing and reading code
  // of TZipFile can't hide.
  EXPECT_EQ(Shell("unzip -tqq '" + (data_ / "dzud.zip") + "'"), 0);
  // Every document is well-formed XML in its declared code page.
  const std::string xml = data_ / "doc.xml";
  for (const Entry& e : zud) {
    core::testing::WriteFile(xml, e.text);
    EXPECT_EQ(Shell("xmllint --noout '" + xml + "'"), 0) << e.name << "\n" << e.text;
  }
}

// Two runs over the same input: first without a header archive, then with one whose first entry is
// spoiled. The second run replaces the documents of the first.
TEST_F(ZudMode, NoHeaderArchiveWritesAnEmptyOneAndUnreadableHeadersStay) {
  const std::string in = WriteZip(data_ / "ehtm.zip", {{"a.htm", "one"}, {"b.htm", "two"}});
  ASSERT_EQ(Start({"QuorvyAnnoHDRTag=Anno"}), "");
  ASSERT_EQ(RunArchive(in), "");
  EXPECT_TRUE(ReadZip(data_ / "ehdr.zip").empty());
  EXPECT_TRUE(Has(ReadZip(data_ / "ezud.zip")[0].text, "Val=\" />"));
  EXPECT_TRUE(Has(h_.out.str(), in + " - 2 of 2 documents without a document id")) << h_.out.str();

  WriteZip(data_ / "ehdr.zip", {{"a.hdr", "DocID=1\nKeep=me\n"}, {"b.hdr", "DocID=2\n"}});
  CorruptEntry(data_ / "ehdr.zip", 0);
  const std::string spoiled = ReadFile(data_ / "ehdr.zip");
  ASSERT_EQ(RunArchive(in), "");
  EXPECT_TRUE(Has(h_.out.str(), " Error unzip hdr file: " + (data_ / "ehdr.zip") + "/a.hdr\n"));
  const auto zud = ReadZip(data_ / "ezud.zip");
  EXPECT_TRUE(Has(zud[0].text, "Val=\" />"));
  EXPECT_TRUE(Has(zud[1].text, "<doc id=\"2\">"));
  // The unreadable entry keeps its bytes; the other one got its new text.
  core::TZipFile z;
  z.LoadFromFile(data_ / "ehdr.zip");
  // Still failing to read proves that the spoiled entry was copied as it stood, not rewritten with
  // a fresh checksum or an empty text.
  EXPECT_THROW((void)z.GetUncompressed(0), std::exception);
  EXPECT_EQ(z.GetUncompressed(1), "DocID=2\nAnno=\n");
  // The archive as a whole did change, so the entry survived a real rewrite.
  EXPECT_NE(ReadFile(data_ / "ehdr.zip"), spoiled);
}

// With SaveHDR off no header archive appears, although the same run with the default setting would
// create an empty one.
TEST_F(ZudMode, SaveHdrOffLeavesHeadersAlone) {
  const std::string in = WriteZip(data_ / "fhtm.zip", {{"a.htm", "one"}});
  ASSERT_EQ(Start({"SaveHDR=FALSE", "QuorvyAnnoHDRTag=Anno"}), "");
  ASSERT_EQ(RunArchive(in), "");
  EXPECT_FALSE(fs::exists(data_ / "fhdr.zip"));
  EXPECT_TRUE(fs::exists(data_ / "fzud.zip"));
}

// The input has to be opened before any result is created; otherwise a broken archive would leave
// empty result files behind.
TEST_F(ZudMode, BadInputArchiveFailsWithoutResults) {
  core::testing::WriteFile(data_ / "ghtm.zip", "no archive");
  ASSERT_EQ(Start({}), "");
  EXPECT_NE(RunArchive(data_ / "ghtm.zip"), "");
  EXPECT_FALSE(fs::exists(data_ / "gzud.zip"));
  EXPECT_FALSE(fs::exists(data_ / "ghdr.zip"));
}

// The header value holds an "&" on purpose: if the stored header weren't unescaped on reading, the
// second run would turn "a&amp;b" into "a&amp;amp;b" and the documents would differ.
TEST_F(ZudMode, ReprocessingZudArchiveReplacesIt) {
  const std::string in =
      WriteZip(data_ / "rhtm.zip", {{"a.htm", Cp("Мама мыла раму.")}, {"b.htm", "x"}});
  WriteZip(data_ / "rhdr.zip", {{"a.hdr", "DocID=5\nT=a&b\n"}});
  ASSERT_EQ(Start({}), "");
  ASSERT_EQ(RunArchive(in), "");
  const auto first = ReadZip(data_ / "rzud.zip");
  h_.g->ProcZudZipFile2ZUD(data_ / "rzud.zip");
  const auto again = ReadZip(data_ / "rzud.zip");
  ASSERT_EQ(Names(again), "a.zud b.zud ");
  // The stored text and header come back unescaped and give the same doc.
  EXPECT_EQ(again[0].text, first[0].text);
  // An error document carries neither text nor header, so processing it again can only give
  // another error document.
  EXPECT_TRUE(Has(again[1].text, "Val=\" />"));
}

// A finished archive is marked by a ".good" file. No "pre" archive may appear, since the ZUD mode
// takes the place of the ordinary one.
TEST_F(ZudMode, FolderWalkRunsTheZudMode) {
  WriteZip(data_ / "whtm.zip", {{"a.htm", "one"}});
  ASSERT_EQ(Start({}), "");
  h_.g->ProcFilePath(data_.path());
  EXPECT_TRUE(fs::exists(data_ / "wzud.zip"));
  EXPECT_TRUE(fs::exists(data_ / "whtm.good"));
  EXPECT_FALSE(fs::exists(data_ / "wpre.zip"));
}

// The outside extractor: the stand-in copied to where the pipeline starts it.
class Vexnar : public ZudMode {
 protected:
  // Runs before each test body, so the program is already in place when Start and the archive run
  // come.
  void SetUp() override {
    dist_ = h_.dir / "BROMMEL/VEXNAR/dist";
    fs::create_directories(dist_);
    fs::copy_file(STUB_EXTRACT_EXE, dist_ + "/extract.exe");
  }
  std::string dist_;
};

// The extractor's finds become index lines of the main zone, its text places turned into word
// positions: "Раму" is word 3, and the pair "Мама мыла" starts at word 1 and covers 2 words.
TEST_F(Vexnar, EntitiesReachTheMainZone) {
  const std::string in =
      WriteZip(data_ / "vhtm.zip", {{"a.htm", Cp("Мама мыла Раму.")}, {"a.txt", "Big ship"}});
  WriteZip(data_ / "vhdr.zip", {{"a.hdr", "DocID=1\n"}});
  ASSERT_EQ(Start({"VexnarCreate=TRUE", "ZONE_1=T", "ZONE_HDRTAG_1=DocID"}), "");
  ASSERT_EQ(RunArchive(in), "");
  const auto zud = ReadZip(data_ / "vzud.zip");
  ASSERT_EQ(zud.size(), 2u);
  const std::string& doc = zud[0].text;
  EXPECT_TRUE(Has(doc, Cp("\tVEXNARCAP\tМама\t\t99\t1|1|1\n\tVEXNARCAP\tРаму\t\t99\t3|1|1\n"
                          "\tVEXNARPAIR\tМама мыла\t\t99\t1|2|1\n")))
      << doc;
  // Finds of these kinds have to be dropped without harming the good ones round them.
  for (const char* skipped : {"FOUR", "SIX", "NEG", "MID", "EMPTY"})
    EXPECT_FALSE(Has(doc, std::string("VEXNAR") + skipped)) << skipped;
  // The header zone gets none.
  EXPECT_EQ(doc.find("VEXNAR", doc.find("name=\"T\"")), std::string::npos);
  // The entry that differs only in its extension has files of its own.
  EXPECT_TRUE(Has(zud[1].text, "\tVEXNARCAP\tBig\t\t99\t1|1|1\n")) << zud[1].text;
  EXPECT_FALSE(Has(zud[1].text, Cp("Раму")));
  const std::string out = h_.out.str();
  EXPECT_TRUE(Has(out, "> Save VEXNAR Zip File\n"));
  EXPECT_TRUE(Has(out, "> Start VEXNAR process\n"));
  EXPECT_TRUE(Has(out, "> Finish VEXNAR process\n"));
  // One call, two arguments, in the extractor's folder, over a folder of
  // TEMP that is gone again.
  const std::string log = ReadFile(dist_ + "/calls.log");
  // A log line holds the argument count, the working folder and the arguments. The working folder
  // is compared in canonical form, because a process sees its real path even when it was reached
  // through links.
  const std::string prefix = "2 " + fs::canonical(dist_).string() + " " + h_.dir.path() + "/TEMP/{";
  EXPECT_EQ(log.substr(0, prefix.size()), prefix) << log;
  // One line in the log for two entries: the program is started once per archive, not once per
  // document.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  EXPECT_TRUE(fs::is_directory(h_.dir / "TEMP"));
  EXPECT_TRUE(fs::is_empty(h_.dir / "TEMP"));
}

// Normalising comes before cutting. "Alpha, Beta gamma " is exactly 18 characters with its last
// blank; cutting the raw text first would lose that blank.
TEST_F(Vexnar, ExtractorReadsTheTextTheMainZoneAnalyses) {
  // Normalised ("Alpha , Beta" loses a blank) and cut: offsets of the
  // extractor and positions of the PLM text refer to the same text.
  const std::string in = WriteZip(data_ / "phtm.zip", {{"a.htm", "Alpha , Beta gamma Delta"}});
  WriteZip(data_ / "phdr.zip", {{"a.hdr", "DocID=1\n"}});
  ASSERT_EQ(Start({"VexnarCreate=TRUE", "NormalizeText=TRUE", "MaxHTMLen=18"}), "");
  ASSERT_EQ(RunArchive(in), "");
  const std::string doc = ReadZip(data_ / "pzud.zip")[0].text;
  EXPECT_TRUE(Has(doc, "<text>Alpha, Beta gamma </text>")) << doc;
  EXPECT_TRUE(Has(doc, "\tVEXNARCAP\tAlpha\t\t99\t1|1|1\n\tVEXNARCAP\tBeta\t\t99\t2|1|1\n")) << doc;
  // "Delta" lies past the cut. Had the extractor been given the full text, its capital letter
  // would have produced a line here.
  EXPECT_FALSE(Has(doc, "Delta"));
}

// The first two names differ only in extension and the last two point outside the folder. Each
// entry must still get a work file of its own, and its finds must return to its own document.
TEST_F(Vexnar, ClashingAndHostileNamesStayInTheWorkFolder) {
  const std::string in = WriteZip(data_ / "nhtm.zip", {{"x.htm", "Alpha beta"},
                                                       {"x.txt", "Gamma delta"},
                                                       {"../../evil.htm", "Epsilon zeta"},
                                                       {"/abs/path.htm", "Eta theta"}});
  WriteZip(data_ / "nhdr.zip", {{"x.hdr", "DocID=1\n"}, {"../../evil.hdr", "DocID=2\n"}});
  ASSERT_EQ(Start({"VexnarCreate=TRUE"}), "");
  ASSERT_EQ(RunArchive(in), "");
  const auto zud = ReadZip(data_ / "nzud.zip");
  ASSERT_EQ(zud.size(), 4u);
  EXPECT_TRUE(Has(zud[0].text, "\tVEXNARCAP\tAlpha\t\t99\t1|1|1\n"));
  EXPECT_FALSE(Has(zud[0].text, "Gamma"));
  EXPECT_TRUE(Has(zud[1].text, "\tVEXNARCAP\tGamma\t\t99\t1|1|1\n"));
  EXPECT_TRUE(Has(zud[2].text, "\tVEXNARCAP\tEpsilon\t\t99\t1|1|1\n"));
  EXPECT_FALSE(fs::exists(h_.dir / "../evil.txt"));
  EXPECT_FALSE(fs::exists("/abs"));
  EXPECT_TRUE(fs::is_empty(h_.dir / "TEMP"));
}

// Unlike an unreadable entry, a failed extractor gives up the whole archive: no result, no ".good"
// mark, only an error line in the output.
TEST_F(Vexnar, ExtractorFailuresFailTheArchive) {
  struct Case {
    const char* name;
    const char* mode;  // empty: no program at all
  } cases[] = {{"missing", ""}, {"exit code", "fail"}, {"killed", "kill"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A harness per case, so that neither the program nor the mode file of one case is left over
    // for the next.
    testing::GostrinHarness h;
    const std::string dist = h.dir / "BROMMEL/VEXNAR/dist";
    fs::create_directories(dist);
    if (*c.mode != '\0') {
      fs::copy_file(STUB_EXTRACT_EXE, dist + "/extract.exe");
      core::testing::WriteFile(dist + "/mode", c.mode);
    }
    TempDir data;
    const std::string in = WriteZip(data / "khtm.zip", {{"a.htm", "Alpha"}});
    h.ini.Add(std::string("MorphDLLPath=") + STUB_MORPH_DIR);
    ASSERT_EQ(h.Start({"CreateZUDFile=TRUE", "VexnarCreate=TRUE"}), "");
    // The folder walk reports the error and returns, so the check reads the captured output
    // instead of an exception.
    h.g->ProcFilePath(data.path());
    EXPECT_FALSE(fs::exists(data / "kzud.zip"));
    EXPECT_FALSE(fs::exists(data / "khtm.good"));
    EXPECT_TRUE(Has(h.out.str(), "Error: ")) << h.out.str();
  }
}

TEST_F(Vexnar, WorkFolderPlaceMustBeARealFolder) {
  const std::string in = WriteZip(data_ / "lhtm.zip", {{"a.htm", "Alpha"}});
  TempDir elsewhere;
  // TEMP exists, but as a link to another folder. The run must refuse it, and the link's target
  // must stay empty.
  fs::create_directory_symlink(elsewhere.path(), h_.dir / "TEMP");
  ASSERT_EQ(Start({"VexnarCreate=TRUE"}), "");
  EXPECT_NE(RunArchive(in), "");
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// The name is the entry number padded to six digits, "_", then the last path part without its
// extension, each unusual byte replaced by "_". Both kinds of slash separate parts. "Мир" is three
// bytes and gives three "_" after the number's own. A number above 999999 just gets longer, and
// the name part is cut to 64 characters.
TEST(VexnarNames, WorkNamesAreUniqueAndSafe) {
  EXPECT_EQ(TGostrin::VexnarWorkName(0, "a.htm"), "000000_a");
  EXPECT_EQ(TGostrin::VexnarWorkName(1, "a.txt"), "000001_a");
  EXPECT_EQ(TGostrin::VexnarWorkName(12, "../../x y.htm"), "000012_x_y");
  EXPECT_EQ(TGostrin::VexnarWorkName(3, "dir\\..\\.."), "000003__");
  EXPECT_EQ(TGostrin::VexnarWorkName(1234567, Cp("Мир.htm")), "1234567____");
  EXPECT_EQ(TGostrin::VexnarWorkName(0, std::string(300, 'a') + ".htm").size(), 7u + 64u);
}

// "*.*" has the Windows meaning here: it also takes names without a dot. The result is the number
// of files deleted, and the subfolder is neither counted nor removed.
TEST(VexnarFiles, DeleteAllFilesTakesEveryFile) {
  TempDir d;
  for (const char* n : {"a.txt", "noext", ".hidden", "b.task1"}) d.Write(n, "x");
  fs::create_directory(d / "sub");
  EXPECT_EQ(TGostrin::DeleteAllFiles(d / "*.*"), 4);
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pipeline
