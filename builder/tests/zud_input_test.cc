/*
 * Hand-built document text goes through the archive reader of a first index, and the document
 * table and occurrences that come out are compared with expected strings. Zone and Doc build the
 * text, SetUp opens an index with two zones, and Read runs one input and flattens the result into
 * a single string. One test checks what survives an exception halfway through. Another runs the
 * whole pass over twelve real zip files, which it finds through the two list files written
 * beforehand. Standard output is captured around the reader calls.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "builder/first_index.h"
#include "builder/proc_list_format.h"
#include "builder/step_log.h"
#include "builder/tests/first_index_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/zip_file.h"

namespace builder {
namespace {

using test_util::Join;

// A zone as the pipeline writes it: its index section escaped.
std::string Zone(const std::string& open, const std::string& word, int pos = 1) {
  // The word is put in as given, so callers pass it already escaped. Zone("<zone>", "A") carries
  // the index line z, SLF, A, -1, 99, 1|1|1 and comes back from Read as "0:30:A:1:1:0:0".
  return open + "\n<text>t</text>\n<hdr>\ntitle=" + word + "\n</hdr>\n<shifts>\n" +
         std::to_string(pos) + "\t0\n</shifts>\n<index>\nz\tSLF\t" + word + "\t-1\t99\t" +
         std::to_string(pos) + "|1|1\n</index>\n</zone>\n";
}

// The id is a string so that cases can pass one that is no number, such as "x2".
std::string Doc(const std::string& id, const std::string& zones) {
  return "<doc id=\"" + id + "\">\n" + zones + "</doc>\n";
}

class ZudReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    // The order of the two AddZone calls fixes the zone numbers in the expected strings: 0 is the
    // unnamed zone, 1 is TITLE.
    Open({"SaveDocDateLoad=FALSE"});
    fi_->AddZone("", "", "");
    fi_->AddZone("TITLE", "", "");
    Begin();
  }
  // (doc id, name) of the table and the occurrences "zone:type:name:pos".
  std::string Read(const std::string& data, int32_t want = 100) {
    testing::internal::CaptureStdout();
    // The entry "e.xml" shows up in the table as "e", so the expected strings carry the name
    // without its extension.
    EXPECT_EQ(fi_->ProcZudFile("/a/1zud.zip", "e.xml", data), want);
    testing::internal::GetCapturedStdout();
    std::string out;
    for (int64_t i = 0; i < fi_->DocCount(); ++i)
      out += std::to_string(fi_->GetDoc(i).DocId) + "=" + fi_->GetDoc(i).DocFile + "@" +
             fi_->GetDoc(i).DocPath + ";";
    for (int z = 0; z < 2; ++z)
      for (const std::string& o : Occurrences(z)) out += std::to_string(z) + ":" + o + ";";
    return out;
  }
};

TEST_F(ZudReaderTest, DocumentsAndZones) {
  struct Case {
    const char* name;
    std::string data, want;
  };
  const std::vector<Case> cases = {
      {"letters in the second id",
       Doc("1", Zone("<zone>", "A")) + Doc("x2", Zone("<zone>", "B")) +
           Doc("3", Zone("<zone>", "C")),
       "1=e@/a/1zud.zip;3=e@/a/1zud.zip;0:30:A:1:1:0:0;0:30:C:1:1:0:0;"},
      {"zones in another order; a lower-case zone name is not found",
       Doc("4", Zone("<zone name=\"TITLE\" pos=\"0\">", "T") + Zone("<zone>", "M")) +
           Doc("5", Zone("<zone name=\"title\">", "L")),
       "4=e@/a/1zud.zip;0:30:M:1:1:0:0;1:30:T:1:1:0:0;"},
      // (the feature table keeps a double quote as "&QUOT;", as in list mode)
      {"escaped names are indexed as characters",
       Doc("6", Zone("<zone>", "A&amp;B&lt;&gt;&quot;&apos;")),
       "6=e@/a/1zud.zip;0:30:A&B<>&QUOT;':1:1:0:0;"},
      {"index without shifts, index end behind the zone end",
       Doc("7", "<zone>\n<index>\nz\tSLF\tX\t-1\t99\t1|1|1\n</index>\n</zone>\n") +
           Doc("8", "<zone>\n<shifts>\n</shifts>\n<index>\n</zone>\n</index>\n"),
       "7=e@/a/1zud.zip;8=e@/a/1zud.zip;"},
      {"a repeated id keeps the first",
       Doc("9", Zone("<zone>", "F")) + Doc("9", Zone("<zone>", "S")),
       "9=e@/a/1zud.zip;0:30:F:1:1:0:0;"},
      {"negative id, no closing quote", Doc("-1", Zone("<zone>", "N")) + "<doc id=\"5></doc>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run again for every case, because the expected strings list no documents of the cases
    // before.
    SetUp();
    EXPECT_EQ(Read(c.data), c.want);
  }
}

TEST_F(ZudReaderTest, MissingDocEndKeepsTheDocumentsBefore) {
  testing::internal::CaptureStdout();
  // The second document lacks its end tag, which raises; the first was complete by then and has to
  // stay in the table.
  EXPECT_THROW(
      fi_->ProcZudFile("/a/1zud.zip", "e.xml",
                       Doc("1", Zone("<zone>", "A")) + "<doc id=\"2\">\n" + Zone("<zone>", "B")),
      core::Exception);
  testing::internal::GetCapturedStdout();
  // An assertion rather than an expectation, since the next line reads entry 0.
  ASSERT_EQ(fi_->DocCount(), 1);
  EXPECT_EQ(fi_->GetDoc(0).DocId, 1);
  EXPECT_EQ(Join(Occurrences()), "30:A:1:1:0:0;");
}

// The pass stops, every 10 archives, when the disk has less room than four
// times the feature files written so far; the archives after stay unread.
TEST_F(ZudReaderTest, PassStopsOnLowDiskSpace) {
  Open({"SaveDocDateLoad=FALSE"});  // the pass opens its files itself
  fi_->AddZone("", "", "");
  std::string list, names;
  for (int a = 0; a < 12; ++a) {
    const std::string path = dir_ / ("a" + std::to_string(a) + "zud.zip");
    core::TZipFile zip;
    zip.AddFile("e.xml");
    // Ids run from 1 to 12, one document to an archive.
    zip.SetUncompressed(0, Doc(std::to_string(a + 1), Zone("<zone>", "W" + std::to_string(a))));
    zip.SaveToFile(path);
    TDocFileListItem item;
    // Taken before the path is appended: the names lie end to end in procliststr.dat, and an item
    // finds its own by offset and length.
    item.DocPlmNamePos = static_cast<int64_t>(names.size());
    item.DocPlmNameLen = static_cast<uint16_t>(path.size());
    names += path;
    EncodeDocFileListItem(item, &list);
  }
  dir_.Write("proclist.dat", list);
  dir_.Write("procliststr.dat", names);
  const int fd = ::open((dir_ / "process.tmp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  TStepLog step_log(fd);
  core::TStringList log;
  fi_->ProcessFile = &step_log;
  fi_->ProtocolLog = &log;
  // With one free byte reported, feature files of a single byte already ask for more room: four
  // times 1 is 4.
  fi_->TEST_FreeBytes = 1;
  fi_->TEST_SetPosBuffSize(1);
  testing::internal::CaptureStdout();
  fi_->FirstProcDirZip();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(log.Text().find("FreeBytes: 1 MaxNeedFreeBytes: "), std::string::npos) << log.Text();
  const std::string after = core::testing::ReadFile(dir_ / "proclist.dat");
  // Archives 0 to 9 are marked 100 as processed; 10 and 11 keep the 0 they were listed with, so
  // the check came after the tenth.
  for (int a = 0; a < 12; ++a)
    EXPECT_EQ(DecodeDocFileListItem(after.data() + a * kDocFileListItemSize).Error,
              a < 10 ? 100 : 0)
        << a;
  EXPECT_EQ(step_log.GetLastStep(), 3000);
  ::close(fd);
}

}  // namespace
}  // namespace builder
