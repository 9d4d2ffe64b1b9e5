// Similar-document requests over real fortunes written as terms or lemmas
// with chosen ranks: the references chosen, their caps, and the documents a
// request finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "analytics/exec_query.h"
#include "analytics/request_terms.h"
#include "collection/many_near_searcher.h"
#include "collection/tests/collection_fixture.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"
#include "search/near_search_res.h"

namespace analytics {
namespace {

namespace fs = std::filesystem;
using collection::TManyNearSearcher;
using idx::test_support::TTestIndexRecord;

// A collection of the first n fortunes whose words are features of one type.
struct Coll {
  Coll(size_t n, int32_t type, const std::string& type_name,
       std::function<uint8_t(const std::string&)> rank_of) {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    rec.FeatType = type;
    rec.FeatTypeName = type_name;
    rec.RankOf = std::move(rank_of);
    idx::test_support::WriteTestIndex(dir / "main/IDX_0",
                                      collection::testing::SampleFiles("fortunes", n), rec);
    fs::create_directories(dir / "prog/BROMMEL");
    core::TStringList ini, conn;
    conn.Add("KEX=localhost:1");
    ns = std::make_unique<TManyNearSearcher>(dir / "prog/Vostrel.ini", ini, conn, 100, dir / "main",
                                             dir / "prog");
    for (const auto& [w, id] : rec.Ids) word[id] = w;
  }
  // The words of a document in feature-number order.
  std::vector<std::string> Words(int64_t doc) const {
    std::vector<std::string> out;
    for (const auto& [id, occ] : rec.Occurrences)
      for (const auto& o : occ)
        if (o.DocId == doc) {
          out.push_back(word.at(id));
          break;
        }
    return out;
  }
  size_t Refs(const std::string& req) const {
    size_t n = 0;
    for (size_t at = 0; (at = req.find("\"#0", at)) != std::string::npos; ++at) ++n;
    return n;
  }

  core::testing::TempDir dir;
  TTestIndexRecord rec;
  std::map<int32_t, std::string> word;
  std::unique_ptr<TManyNearSearcher> ns;
};

TEST(SimilarDoc, StrongTermsAboveFortyInFeatureOrderEachOnce) {
  auto strong = [](const std::string& w) -> uint8_t { return w.size() >= 9 ? 41 : 40; };
  Coll c(3, 20, "TERM", strong);
  std::string want;
  std::set<std::string> seen;
  int count = 0;
  for (int64_t d : {2, 1, 2}) {
    for (const std::string& w : c.Words(d)) {
      if (strong(w) != 41 || !seen.insert(w).second) continue;
      want += ", $TERM_\"" + w + "\"#0";
      ++count;
    }
  }
  ASSERT_GT(count, 1);
  ASSERT_LT(count, 40);
  EXPECT_EQ("SOFT_OR(0.5" + want + ")", CreateSimilarDocRequest(*c.ns, "2, 1, \"2\"", 0, 1));
}

TEST(SimilarDoc, FiftyTermsThenOneADocumentAndNoLemmaPhase) {
  Coll c(3, 20, "TERM", nullptr);
  ASSERT_GT(c.Words(1).size(), 60u);
  EXPECT_EQ(50u, c.Refs(CreateSimilarDocRequest(*c.ns, "1", 0, 1)));
  EXPECT_EQ(51u, c.Refs(CreateSimilarDocRequest(*c.ns, "1 2", 0, 1)));
  EXPECT_EQ(52u, c.Refs(CreateSimilarDocRequest(*c.ns, "1,2,3", 0, 1)));
  EXPECT_EQ("$10_0", CreateSimilarDocRequest(*c.ns, "999, -1", 0, 1));
}

TEST(SimilarDoc, LemmasAboveTwentyUpToThirty) {
  Coll c(3, 10, "LEM", [](const std::string& w) -> uint8_t { return w.size() > 3 ? 21 : 20; });
  const std::string one = CreateSimilarDocRequest(*c.ns, "1", 0, 1);
  EXPECT_EQ(30u, c.Refs(one));
  EXPECT_EQ(0u, one.find("SOFT_OR(0.5, $LEM_\""));
  EXPECT_EQ(31u, c.Refs(CreateSimilarDocRequest(*c.ns, "1,2", 0, 1)));
}

TEST(SimilarDoc, OneStrongFeatureIsASingleReference) {
  std::string only;
  Coll c(1, 20, "TERM", [&](const std::string& w) -> uint8_t {
    if (only.empty() && w.size() > 6) only = w;
    return w == only ? 99 : 10;
  });
  EXPECT_EQ("$TERM_\"" + only + "\"#0", CreateSimilarDocRequest(*c.ns, "1", 0, 1));
}

TEST(SimilarDoc, TheRequestFindsTheListedDocumentsOnTop) {
  // Strong terms: the longer words the two documents share, which few other
  // documents hold all of.
  const std::vector<std::string> files = collection::testing::SampleFiles("fortunes", 250);
  std::set<std::string> in17, shared;
  for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(files[16])))
    in17.insert(w.Word);
  for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(files[229])))
    if (in17.count(w.Word) && w.Word.size() >= 3) shared.insert(w.Word);
  ASSERT_GE(shared.size(), 3u) << shared.size();
  Coll c(250, 20, "TERM",
         [&](const std::string& w) -> uint8_t { return shared.count(w) ? 99 : 10; });
  const std::string req = CreateSimilarDocRequest(*c.ns, "17, 230", 0, 1);
  ASSERT_EQ(0u, req.find("SOFT_OR(0.5")) << req;
  // Term names to numbers, the query layer's part.
  TExecQueryArgs args;
  args.Translate = [&](const std::string& q, bool, core::TStringList&) {
    std::string out;
    std::smatch m;
    std::string rest = q;
    const std::regex term("\\$TERM_\"([^\"]*)\"#0");
    while (std::regex_search(rest, m, term)) {
      out += m.prefix().str() + "$20_" + std::to_string(c.rec.Ids.at(m[1].str()));
      rest = m.suffix().str();
    }
    return out + rest;
  };
  // The sample index ranks every document holding the terms alike: the
  // listed documents stand among the best.
  std::map<int64_t, double> rank;
  double best = 0;
  for (auto r = GetExecQuery(*c.ns, req, 0, args); !r->Eof(); r->Next(0)) {
    rank[r->GetCurrDoc()->DocId] = r->GetCurrDoc()->RankRes;
    best = std::max(best, r->GetCurrDoc()->RankRes);
  }
  ASSERT_TRUE(rank.count(17) && rank.count(230)) << req;
  EXPECT_EQ(best, rank[17]);
  EXPECT_EQ(best, rank[230]);
  EXPECT_LT(rank.size(), 250u);
}

}  // namespace
}  // namespace analytics
