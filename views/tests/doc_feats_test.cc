// The feature list of a document over a real sample document: filters,
// mask, positions, both forms, and the bad inputs.
#include "views/doc_feats.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;
using testing::Count;

class DocFeatsTest : public testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    WriteIndex({tmp_.Write("d/a.htm", Cp("кот кот пёс кошка. <b>кот</b> & \"да\""))}, true);
    ns_ = Open();
  }
  // The defaults aim at zone 0 of document 1, the single document SetUp writes; the bad-input test
  // overrides both.
  std::string Feats(int32_t min_freq, int32_t max_freq, int32_t min_rank, bool pos,
                    const std::string& type, const std::string& show, const std::string& mask,
                    int32_t zone = 0, int64_t doc = 1) {
    return GetDocFeats(*ns_, doc, zone, min_freq, max_freq, min_rank, 2147483647, pos, type, show,
                       mask);
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(DocFeatsTest, FiltersAndForms) {
  const std::string all = Feats(0, 2147483647, 0, false, "", "xml", "");
  EXPECT_EQ(0u, all.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_feats doc_id=\"1\" "
                          "zone=\"TEXT\">\n",
                          0));
  EXPECT_EQ(4u, Count(all, "<feat "));  // кот пёс кошка да
  // The word stands first, second and fifth in the text, hence pos_cnt 3; the occurrence inside
  // the bold tag counts like the other two.
  EXPECT_NE(std::string::npos,
            all.find(Cp("<feat id=\"1\" type=\"SLF\" name=\"кот\" rank=\"99\" pos_cnt=\"3\"/>")));
  // Each want is how many of the document's four features pass. Frequency 2 to 3 leaves one,
  // because the other three words occur once. The best rank is 99, so a minimum of 99 drops even
  // that one. In a mask, the star matches any beginning, and the question mark stands for one
  // letter, so the longer кошка fails КО?.
  struct Case {
    const char* name;
    int32_t min_freq, max_freq, min_rank;
    std::string type, mask;
    size_t want;
  } cases[] = {
      {"frequency", 2, 3, 0, "", "", 1},
      {"rank is strictly greater", 0, 2147483647, 99, "", "", 0},
      {"unknown type lists every feature", 0, 2147483647, 0, "NOPE", "", 4},
      {"star and an ending", 0, 2147483647, 0, "", Cp("*ка"), 1},
      {"mask case-insensitive", 0, 2147483647, 0, "SLF", Cp("КО?"), 1},
      {"a mask that does not compile keeps all", 0, 2147483647, 0, "", "[", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, Count(Feats(c.min_freq, c.max_freq, c.min_rank, false, c.type, "xml", c.mask),
                            "<feat "));
  }
  // Both frequency bounds are inclusive, so 3 to 3 selects кот. Word positions run on across
  // sentences: four words fill sentence 1, so the third occurrence is number 5 in sentence 2.
  const std::string pos = Feats(3, 3, 0, true, "", "xml", "");
  EXPECT_NE(std::string::npos, pos.find("pos_cnt=\"3\">\n<pos num=\"1\" len=\"1\" sent=\"1\"/>\n"
                                        "<pos num=\"2\" len=\"1\" sent=\"1\"/>\n"
                                        "<pos num=\"5\" len=\"1\" sent=\"2\"/>\n</feat>\n"));
  // The JSON form carries no position list even though pos is true, and it writes its numbers as
  // strings.
  const std::string json = Feats(3, 3, 0, true, "", "json", "");
  EXPECT_EQ(Cp("{\"total\":1,\"rows\":[\n{\n\"id\":\"1\"\n,\"type\":\"SLF\"\n,\"name\":\"кот\"\n,"
               "\"rank\":\"99\"\n,\"pos_cnt\":\"3\"\n}\n]}\n"),
            json);
}

TEST_F(DocFeatsTest, BadInputs) {
  // A zone out of range throws, while an unknown document id, as below, gives a well-formed empty
  // list in either form.
  EXPECT_THROW(Feats(0, 2147483647, 0, false, "", "xml", "", 5), core::Exception);
  EXPECT_THROW(Feats(0, 2147483647, 0, false, "", "xml", "", -1), core::Exception);
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_feats doc_id=\"999\" "
      "zone=\"TEXT\">\n</doc_feats>\n",
      Feats(0, 2147483647, 0, false, "", "xml", "", 0, 999));
  EXPECT_EQ("{\"total\":0,\"rows\":[\n]}\n",
            Feats(0, 2147483647, 0, false, "", "json", "", 0, 999));
}

}  // namespace
}  // namespace views
