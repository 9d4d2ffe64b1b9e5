// Cards of documents over a real index: the JSON and XML forms, the member
// switches, the shown types and fields, the index dump, bad docs items and
// documents no index holds.
#include "views/doc_card.h"

#include <gtest/gtest.h>

#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;
using testing::Count;

// Builds two indexed documents and asks for their cards through Card, which turns name=value lines
// into parameters and passes stub services. Title and preview come from those stubs, while text,
// snippet, fields and features come from the real index, so an expected string shows which source
// filled a member. The tests compare whole cards where they are short and search for single
// members where they are long.
class DocCardTest : public testing::ViewsCollection {
 protected:
  void SetUp() override {
    ViewsCollection::SetUp();
    // Document 1 carries markup and an ampersand to exercise escaping, and repeats one word to
    // exercise the feature count.
    WriteIndex({tmp_.Write("d/a.htm", Cp("<p>Кот & пёс.</p> Кот спит.")),
                tmp_.Write("d/b.htm", Cp("Второй документ."))},
               true);
    ns_ = Open();
    svc_.Title = [](int64_t id, std::string_view) { return "T" + std::to_string(id); };
    // The result spells out the document id, the length asked for and whether a request arrived:
    // F1/600+q means document 1, 600, with a request.
    svc_.Fragment = [](int64_t id, int32_t, int32_t, int32_t n, const core::TStringList* req) {
      return "F" + std::to_string(id) + "/" + std::to_string(n) + (req ? "+q" : "");
    };
  }
  std::string Card(const std::vector<std::string>& p, const core::TStringList* req = nullptr) {
    return GetDocCard(*ns_, testing::Lines(p), req, svc_);
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
  TCardServices svc_;
};

TEST_F(DocCardTest, JsonMembers) {
  // The x and the empty items are dropped, leaving ids 1 and 2; with the main information off and
  // both lengths 0, only doc_id remains.
  EXPECT_EQ(
      "[\n{\n\"doc_id\":\"1\"\n},\n{\n\"doc_id\":\"2\"\n}\n]",
      Card({"docs=1, x,2,,", "show=json", "main_info=0", "snip_max_len=0", "prev_max_len=0"}));
  // Switching off the main information leaves snippet and preview in place; the preview length
  // falls back to 600 when prev_max_len is absent.
  const std::string two = Card({"docs=2", "show=json", "main_info=0"});
  EXPECT_EQ(
      Cp("[\n{\n\"doc_id\":\"2\",\n\"snip\":\"Второй документ.\",\n\"preview\":\"F2/600\"\n}\n]"),
      two);
  core::TStringList req = testing::Lines({"30_1=q"});
  const std::string full = Card({"docs=1", "show=json", "show_filename=1", "show_feat_types=SLF",
                                 "show_doc_fields=*", "show_index=1", "mw_pos=1"},
                                &req);
  SCOPED_TRACE(full);
  EXPECT_NE(std::string::npos, full.find("\"filename\":\"" + tmp_.path() + "/d/a.htm\""));
  EXPECT_NE(std::string::npos, full.find("\"title\":\"T1\""));
  EXPECT_NE(std::string::npos, full.find("\"date\":\"\""));
  // JSON keeps the angle brackets and ampersand as they are; the XML card must turn them into
  // entities.
  EXPECT_NE(std::string::npos, full.find(Cp("\"text\":\"<p>Кот & пёс.</p> Кот спит.\"")));
  EXPECT_NE(std::string::npos, full.find("\"preview\":\"F1/600+q\""));
  // Quotes inside the snippet's markup must be escaped, or they would end the JSON string early.
  EXPECT_NE(std::string::npos, full.find("<span class=\\\"spn-bold\\\""));
  // кот occurs twice in the text but is listed once. The quotes and colon in the pattern keep the
  // SLF of the index dump out of the count.
  EXPECT_EQ(3u, Count(full, "\"SLF\":"));  // кот, пёс, спит
  EXPECT_NE(std::string::npos, full.find("\"TITLE\":\"a.htm\""));
  EXPECT_NE(std::string::npos,
            full.find(Cp("\"index_data\":\"TEXT\\tSLF\\tкот\\t1\\t99\\t1|1|1\\n")));
  // A document no index holds: the card is still written.
  const std::string none = Card({"docs=999", "show=json", "show_index=1", "show_feat_types=SLF"});
  EXPECT_NE(std::string::npos, none.find("\"description\":\"\""));
  EXPECT_EQ(std::string::npos, none.find("\"SLF\""));
  EXPECT_EQ("[\n]", Card({"show=json"}));
}

TEST_F(DocCardTest, XmlForm) {
  // NOPE is no known field or type: the unknown field is skipped, while the plus_ft filter leaves
  // the SLF element present but empty.
  const std::string xml = Card({"docs=1", "show_doc_fields=TITLE,NOPE", "show_index=1",
                                "show_feat_types=SLF", "plus_ft=NOPE", "snip_max_len=0"});
  SCOPED_TRACE(xml);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(0u,
            xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_card>\n  <doc id=\"1\">\n"
                      "    <title>T1</title>\n",
                      0));
  EXPECT_NE(std::string::npos,
            xml.find(Cp("<text>&lt;p&gt;Кот &amp; пёс.&lt;/p&gt; Кот спит.</text>")));
  // With snip_max_len=0 the XML card keeps an empty snip element, unlike JSON, which omits the
  // member. No request was passed, so the preview lacks +q.
  EXPECT_NE(std::string::npos, xml.find("    <preview>F1/600</preview>\n    <snip></snip>\n"));
  EXPECT_NE(std::string::npos, xml.find("      <feat_type name=\"SLF\"></feat_type>\n"));
  EXPECT_NE(std::string::npos, xml.find("      <doc_field name=\"TITLE\">a.htm</doc_field>\n"));
  EXPECT_EQ(1u, Count(xml, "<doc_field"));
  EXPECT_NE(std::string::npos, xml.find("    <index_data>\nTEXT\tSLF\t"));
  EXPECT_TRUE(xml.ends_with("  </doc>\n</doc_card>"));
  // A list with no valid id still gives a complete document with an empty root.
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doc_card>\n</doc_card>",
            Card({"docs=x"}));
}

}  // namespace
}  // namespace views
