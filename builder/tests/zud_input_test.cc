#include <gtest/gtest.h>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "core/cp1251.h"
#include "core/errors.h"

namespace builder {
namespace {

using test_util::Join;

// A zone as the pipeline writes it: its index section escaped.
std::string Zone(const std::string& open, const std::string& word, int pos = 1) {
  return open + "\n<text>t</text>\n<hdr>\ntitle=" + word + "\n</hdr>\n<shifts>\n" +
         std::to_string(pos) + "\t0\n</shifts>\n<index>\nz\tSLF\t" + word + "\t-1\t99\t" +
         std::to_string(pos) + "|1|1\n</index>\n</zone>\n";
}

std::string Doc(const std::string& id, const std::string& zones) {
  return "<doc id=\"" + id + "\">\n" + zones + "</doc>\n";
}

class ZudReaderTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override {
    Open({"SaveDocDateLoad=FALSE"});
    fi_->AddZone("", "", "");
    fi_->AddZone("TITLE", "", "");
    Begin();
  }
  // (doc id, name) of the table and the occurrences "zone:type:name:pos".
  std::string Read(const std::string& data, int32_t want = 100) {
    testing::internal::CaptureStdout();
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
    SetUp();
    EXPECT_EQ(Read(c.data), c.want);
  }
}

TEST_F(ZudReaderTest, MissingDocEndKeepsTheDocumentsBefore) {
  testing::internal::CaptureStdout();
  EXPECT_THROW(
      fi_->ProcZudFile("/a/1zud.zip", "e.xml",
                       Doc("1", Zone("<zone>", "A")) + "<doc id=\"2\">\n" + Zone("<zone>", "B")),
      core::Exception);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(fi_->DocCount(), 1);
  EXPECT_EQ(fi_->GetDoc(0).DocId, 1);
  EXPECT_EQ(Join(Occurrences()), "30:A:1:1:0:0;");
}

}  // namespace
}  // namespace builder
