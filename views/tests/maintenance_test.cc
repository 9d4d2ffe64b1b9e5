// Maintenance views over a collection written from the sample: feature
// types, index information of a document and of a feature (checked with
// python3's JSON parser), deletion of a saved query's documents.
#include "views/maintenance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

using core::Cp;
using testing::Count;

class MaintenanceTest : public testing::ViewsCollection {
 protected:
  // The index and the data file are written before Open, so that the searcher starts with both in
  // place.
  void SetUp() override {
    ViewsCollection::SetUp();
    WriteIndex(testing::SampleFiles("debian-faq", 3), false);
    // The angle brackets and quotes in this synonym make the checks below depend on escaping:
    // entities in XML, backslashes in JSON. The views return it in upper case.
    DataFile("feats_syn.lst", Cp("SLF=Слово <и> \"знак\"\n"));
    ns_ = Open();
  }
  // Answers come in the ANSI code page while a JSON parser expects UTF-8, hence the conversion.
  // Validity is the exit status of python3, so without that program every answer counts as
  // invalid.
  bool Json(const std::string& text) {
    const std::string fn = tmp_.Write("check.json", core::AnsiToUtf8(text));
    return std::system(("python3 -c 'import json,sys; json.load(open(sys.argv[1]))' " + fn +
                        " >/dev/null 2>&1")
                           .c_str()) == 0;
  }
  std::string Info(const std::vector<std::string>& params) {
    core::TStringList sl = testing::Lines(params);
    return GetIdxInfo(*ns_, sl);
  }
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(MaintenanceTest, FeatureTypes) {
  // With true the name is the synonym and the JSON id a number; with false the name is the code
  // SLF and the id a string. A null parameter list gives XML.
  const std::string xml = GetFeatTypes(*ns_, true, nullptr);
  SCOPED_TRACE(xml);
  EXPECT_EQ(0u, xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?><feat_types>"));
  EXPECT_NE(std::string::npos,
            xml.find(Cp("<item  id=\"30\">СЛОВО &lt;И&gt; &quot;ЗНАК&quot;</item>")));
  core::TStringList p = testing::Lines({"show=json"});
  const std::string js = GetFeatTypes(*ns_, false, &p);
  EXPECT_NE(std::string::npos, js.find("{\"id\":\"30\",\"name\":\"SLF\", \"sft\":\"\"}"));
  EXPECT_TRUE(Json(js));
  const std::string js2 = GetFeatTypes(*ns_, true, &p);
  EXPECT_NE(std::string::npos, js2.find("{\"id\":30, \"name\":\""));
  EXPECT_TRUE(Json(js2)) << js2;
  p = testing::Lines({"show=json", "only_sft=1"});
  EXPECT_EQ("{\"total\":0,\"rows\":[]}", GetFeatTypes(*ns_, true, &p));
}

TEST_F(MaintenanceTest, IndexInformation) {
  const std::string doc = Info({"docid=2", "action=doc_spec_data"});
  SCOPED_TRACE(doc);
  EXPECT_EQ(0u, doc.find("{\"doc_id\":\"2\", \"srch_index\":0"));
  EXPECT_TRUE(Json(doc));
  // The key joins the synonym, its quotes escaped for JSON, and the type code in brackets. The
  // expected frequency is asked from the searcher, so it need not be worked out from the sample
  // texts.
  EXPECT_NE(std::string::npos, doc.find("\"" + Cp("СЛОВО <И> \\\"ЗНАК\\\"") + " (SLF)\":\"" +
                                        std::to_string(ns_->GetDocFeatFreq(2, 0, 30)) + "\""));
  struct Case {
    std::vector<std::string> params;
  };
  // Nothing for these.
  for (const auto& params :
       std::vector<std::vector<std::string>>{{"docid=99", "action=doc_spec_data"},
                                             {"docid=x", "action=doc_spec_data"},
                                             {"docid=2", "action=feat_spec_data"},
                                             {"feat_id=$abc", "action=feat_spec_data"},
                                             {"feat_id=30_x", "action=feat_spec_data"},
                                             {"feat_id=", "action=feat_spec_data"},
                                             {"feat_id=30_1"}})
    EXPECT_EQ("", Info(params)) << params[0];
  // An id reads as type and feature: 30_1 is feature 1 of type 30. A leading $ makes no
  // difference.
  const std::string f = Info({"feat_id=$30_1", "action=feat_spec_data"});
  EXPECT_EQ(f, Info({"feat_id=30_1", "action=feat_spec_data"}));
  EXPECT_TRUE(Json(f)) << f;
  EXPECT_EQ(0u, f.find("{\"feat_id\":1, \"feattype_id\":30, \"ft_name\":\""));
  EXPECT_NE(std::string::npos, f.find("\"srch_index\":0, \"zones\":["));
  EXPECT_NE(std::string::npos, f.find("{\"num\":0, \"feat_index\":"));
}

TEST_F(MaintenanceTest, DeletingASavedQuerysDocuments) {
  EXPECT_EQ("", DocDeleteList(*ns_, testing::Lines({"show=xml"})));
  // A query number without documents is still a success with the message 0, whereas a request
  // without use_query gets an empty answer.
  EXPECT_EQ("{\"status\":\"OK\", \"message\":\"0\"}",
            DocDeleteList(*ns_, testing::Lines({"use_query=12345"})));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><status oper=\"del_doc\" result=\"OK\"></status>",
      DocDeleteList(*ns_, testing::Lines({"use_query=x<&", "show=xml"})));
  // One document: deleted once, then no index holds it as a live one.
  ns_->SetNeedReopenMinus(false);
  // Deleting an absent document returns 0 but still sets the reopen flag cleared just above. The
  // file exclusive.tmp must not remain after the call.
  EXPECT_EQ(0, ns_->DocDelete(999));
  EXPECT_TRUE(ns_->NeedReopenMinus());
  EXPECT_FALSE(std::filesystem::exists(main_ + "/exclusive.tmp"));
  // A word of document 2: its document count drops once the sets are read.
  int32_t id = -1;
  // Takes the first word whose first recorded occurrence is in document 2. That document is part
  // of the word's count, so deleting it must lower the count by exactly one.
  for (const auto& [i, occ] : rec_.Occurrences)
    if (id < 0 && occ.front().DocId == 2) id = i;
  ASSERT_GT(id, 0);
  const int64_t before = ns_->GetDocCountForFeat(30, id, 0);
  EXPECT_EQ(1, ns_->DocDelete(2));
  // The deletion shows in the counts after the sets are read again; this call also clears the
  // flag.
  ns_->ReOpenMinus();
  EXPECT_FALSE(ns_->NeedReopenMinus());
  EXPECT_FALSE(std::filesystem::exists(main_ + "/exclusive.tmp"));
  EXPECT_EQ(before - 1, ns_->GetDocCountForFeat(30, id, 0));
  EXPECT_EQ(0, ns_->DocUndelete(2));
}

}  // namespace
}  // namespace views
