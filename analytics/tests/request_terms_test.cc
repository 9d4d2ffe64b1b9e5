// Request terms of the collection: trigrams of real annotated text, terms
// for any feature of a type, similar-document requests, and the
// feature-type statistics as JSON read back by python3.
#include "analytics/request_terms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/cp1251.h"
#include "core/pelgor_dic.h"
#include "core/plm_file.h"
#include "core/string_list.h"
#include "core/testing/real_morph.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using core::Cp;

class TrigramTest : public core::testing::RealMorphTest {
 protected:
  static void SetUpTestSuite() {
#ifdef MORPH_SO
    OpenSuite(MORPH_SO);
#endif
  }
  // Trigrams of the whole text (its first line is the text-start mark), and
  // the translation.
  static std::string Trgm(const std::string& text, std::string* trans = nullptr,
                          int32_t* cnt = nullptr, int32_t last = -1) {
    const auto p = Plm(text);
    std::string t;
    int32_t c = 0;
    const std::string out = GetPlmTrgm(*p, {1, last < 0 ? p->Count() - 1 : last}, 2,
                                       trans ? *trans : t, cnt ? *cnt : c);
    return out;
  }
};

TEST_F(TrigramTest, WordsCommasOneLetterWordsAndQuotes) {
  std::string trans;
  int32_t cnt = 5;
  const std::string out = Trgm(Cp("Дом, и сад."), &trans, &cnt);
  auto has = [&](const std::string& tri) {
    return out.find("$TRGM_\"" + Cp(tri) + "\"#2, ") != std::string::npos;
  };
  EXPECT_EQ(0u, out.find("$TRGM_\"" + Cp(" ДО") + "\"#2, "));  // the opening trigram first
  EXPECT_TRUE(has("ДОМ"));
  EXPECT_TRUE(has("ОМ,"));  // a word followed by a comma
  EXPECT_TRUE(has("И С"));  // a one-letter word, a blank, the next word
  EXPECT_TRUE(has("САД"));
  EXPECT_TRUE(has("Д. "));  // the last word before the closing point
  EXPECT_EQ(Cp("$TRGM_\" ДО\"#2, $TRGM_\"ДОМ\"#2, $TRGM_\"ОМ,\"#2, $TRGM_\"М, \"#2, "
               "$TRGM_\", И\"#2, $TRGM_\" И \"#2, $TRGM_\"И С\"#2, $TRGM_\" СА\"#2, "
               "$TRGM_\"САД\"#2, $TRGM_\"АД \"#2, $TRGM_\"Д. \"#2, "),
            out);
  EXPECT_EQ(5 + 11, cnt);
  EXPECT_EQ(", ", out.substr(out.size() - 2));
  EXPECT_NE(std::string::npos, trans.find(" /TRGM=\"" + Cp("САД") + "\""));

  // A quotation mark is doubled inside the term.
  const std::string q = Trgm(Cp("ООО \"Ромашка\" работает"));
  EXPECT_NE(std::string::npos, q.find("\"\"")) << core::AnsiToUtf8(q);
  EXPECT_EQ(std::string::npos, q.find("_\"\"\"#")) << core::AnsiToUtf8(q);
}

TEST_F(TrigramTest, RealFortunesAndTheEndOfTheRun) {
  const std::vector<std::string> files = collection::testing::SampleFiles("fortunes", 3);
  for (const std::string& f : files) {
    const std::string text = core::testing::ReadFile(f);
    std::string trans;
    int32_t cnt = 0;
    const std::string out = Trgm(text.substr(0, 2000), &trans, &cnt);
    EXPECT_GT(cnt, 50) << f;
    size_t terms = 0;
    for (size_t at = 0; (at = out.find("$TRGM_", at)) != std::string::npos; ++at) ++terms;
    EXPECT_EQ(static_cast<size_t>(cnt), terms);
  }
  // The text's last word gives its trigrams too, the last one with a blank.
  EXPECT_EQ(Cp("$TRGM_\" ПА\"#2, $TRGM_\"ПАК\"#2, $TRGM_\"АКЕ\"#2, $TRGM_\"КЕТ\"#2, "
               "$TRGM_\"ЕТ \"#2, "),
            Trgm(Cp("пакет")));
  EXPECT_NE(std::string::npos, Trgm(Cp("мама мыла")).find(Cp("$TRGM_\"ЫЛА\"#2, ")));
  // Tokens after the run's last entry count as the end.
  const auto p = Plm(Cp("кот сад"));
  std::string t;
  int32_t c = 0;
  const std::string first = GetPlmTrgm(*p, {1, 1}, 0, t, c);
  EXPECT_EQ(std::string::npos, first.find(Cp("С"))) << core::AnsiToUtf8(first);
  EXPECT_EQ("", GetPlmTrgm(*p, {}, 0, t, c));
}

// A collection of two indexes with shared feature numbers.
class TermsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    idx::test_support::WriteTestIndex(dir_ / "main/IDX_0",
                                      collection::testing::SampleFiles("fortunes", 3), rec_);
    first_ = rec_.Occurrences;
    rec_.FirstDocId = 101;
    idx::test_support::WriteTestIndex(dir_ / "main/IDX_1",
                                      collection::testing::SampleFiles("debian-faq", 2), rec_);
    collection::testing::AppendDescr(dir_ / "main/IDX_1", {"FEAT_TYPE=70,EMPTY,,"});
    fs::create_directories(dir_ / "prog/BROMMEL");
    core::TStringList ini, conn;
    conn.Add("KEX=localhost:1");
    ns_ = std::make_unique<TManyNearSearcher>(dir_ / "prog/Vostrel.ini", ini, conn, 100,
                                              dir_ / "main", dir_ / "prog");
  }
  core::testing::TempDir dir_;
  idx::test_support::TTestIndexRecord rec_;
  std::map<int32_t, std::vector<idx::test_support::TTestOccurrence>> first_;
  std::unique_ptr<TManyNearSearcher> ns_;
};

TEST_F(TermsTest, FeatTypeInfoIsJsonWithTheIndexCounts) {
  const std::string json = GetFeatTypeInfo(*ns_, nullptr);
  EXPECT_NE(std::string::npos, json.find("},\r\n{\"index\": 1"));
  const std::string fn = dir_.Write("info.json", json);
  int64_t pairs0 = 0, pairs1 = 0;
  for (const auto& [id, occ] : first_) {
    std::set<int64_t> docs;
    for (const auto& o : occ) docs.insert(o.DocId);
    pairs0 += static_cast<int64_t>(docs.size());
  }
  for (const auto& [id, occ] : rec_.Occurrences) {
    std::set<int64_t> docs;
    for (const auto& o : occ) docs.insert(o.DocId);
    pairs1 += static_cast<int64_t>(docs.size());
  }
  const std::string script = dir_.Write(
      "check.py",
      "import json,sys\n"
      "a=json.load(open(sys.argv[1]))\n"
      "assert [x['index'] for x in a]==[0,1], a\n"
      "assert a[0]['dir'].endswith('IDX_0/'), a[0]['dir']\n"
      "c=[[t['doc_feat_count'] for t in x['feattypes'] if t['feattypeid']==30][0] for x in a]\n"
      "assert c==[int(sys.argv[2]),int(sys.argv[3])], c\n");
  EXPECT_EQ(0, collection::testing::Run({"/usr/bin/python3", script, fn, std::to_string(pairs0),
                                         std::to_string(pairs1)}));
}

TEST_F(TermsTest, AnyFeatureOfATypeAndUnknownTypes) {
  const std::string out = GetAnyFeatReqStr(*ns_, "SLF", 3);
  ASSERT_EQ(0u, out.find("OR($SLF_\""));
  EXPECT_EQ(")", out.substr(out.size() - 1));
  size_t terms = 0;
  for (size_t at = 0; (at = out.find("\"#3", at)) != std::string::npos; ++at) ++terms;
  EXPECT_EQ(rec_.Ids.size(), terms);
  EXPECT_EQ(std::string::npos, out.find(",)"));
  for (const std::string& name : {std::string("NOPE"), std::string(""), std::string("EMPTY")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ("$LEM_\"0\"", GetAnyFeatReqStr(*ns_, name, 0));
  }
}

TEST_F(TermsTest, SimilarDocumentsOfListsWithoutStrongFeatures) {
  // The sample indexes hold words only: no strong term or lemma.
  for (const std::string ids : {"1, 101", "abc", "-5", ",,", "\"7\"", "", "999999"}) {
    SCOPED_TRACE(ids);
    EXPECT_EQ("$10_0", CreateSimilarDocRequest(*ns_, ids, 0, 1));
  }
}

}  // namespace
}  // namespace analytics
