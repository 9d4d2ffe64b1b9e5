// Similar-document requests over real fortunes written as terms or lemmas
// with chosen ranks: the references chosen, their caps, and the documents a
// request finds.
#include <gtest/gtest.h>

#include <algorithm>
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
       std::function<uint8_t(const std::string&)> rank_of,
       std::function<uint8_t(const std::string&, int64_t)> doc_rank_of = nullptr) {
    TManyNearSearcher::TEST_SetFolderLockWaitMs(20);
    rec.FeatType = type;
    rec.FeatTypeName = type_name;
    rec.RankOf = std::move(rank_of);
    rec.DocRankOf = std::move(doc_rank_of);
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

TEST(SimilarDoc, TheRequestPutsTheListedDocumentsOnTop) {
  // Ranks per document: a word the two documents share is strong in them
  // (their common vocabulary), and weak in every other document, where it
  // is one common word among many; all other words are weak everywhere.
  // Sixteen of the 250 documents hold every shared word, so the references
  // alone do not single the two out: their ranks must.
  const std::vector<std::string> files = collection::testing::SampleFiles("fortunes", 250);
  std::vector<std::set<std::string>> words(files.size());
  for (size_t d = 0; d < files.size(); ++d)
    for (const auto& w : idx::test_support::SplitTestText(core::testing::ReadFile(files[d])))
      words[d].insert(w.Word);
  std::set<std::string> shared;
  for (const std::string& w : words[16])
    if (words[229].count(w)) shared.insert(w);
  auto rank_of = [&](const std::string& w, int64_t doc) -> uint8_t {
    return (doc == 17 || doc == 230) && shared.count(w) ? 99 : 40;
  };
  Coll c(250, 20, "TERM", nullptr, rank_of);
  int hold_all = 0;
  for (const auto& ws : words)
    hold_all +=
        std::all_of(shared.begin(), shared.end(), [&](const auto& w) { return ws.count(w); });
  ASSERT_GE(hold_all, 4);
  const std::string req = CreateSimilarDocRequest(*c.ns, "17, 230", 0, 1);
  ASSERT_EQ(0u, req.find("SOFT_OR(0.5")) << req;
  // The references are the strong words of the two documents, each once.
  std::set<std::string> refs;
  const std::regex term("\\$TERM_\"([^\"]*)\"#0");
  for (auto it = std::sregex_iterator(req.begin(), req.end(), term); it != std::sregex_iterator();
       ++it)
    EXPECT_TRUE(refs.insert((*it)[1].str()).second) << (*it)[1].str();
  ASSERT_GE(shared.size(), 4u);
  EXPECT_EQ(shared, refs);

  // Term names to numbers, the query layer's part.
  TExecQueryArgs args;
  args.Translate = [&](const std::string& q, bool, core::TStringList&) {
    std::string out;
    std::smatch m;
    std::string rest = q;
    while (std::regex_search(rest, m, term)) {
      out += m.prefix().str() + "$20_" + std::to_string(c.rec.Ids.at(m[1].str()));
      rest = m.suffix().str();
    }
    return out + rest;
  };
  std::vector<std::pair<double, int64_t>> found;
  for (auto r = GetExecQuery(*c.ns, req, 0, args); !r->Eof(); r->Next(0))
    found.emplace_back(r->GetCurrDoc()->RankRes, r->GetCurrDoc()->DocId);
  std::sort(found.rbegin(), found.rend());
  // Every document holding all the references is found, not only the two.
  ASSERT_GE(found.size(), static_cast<size_t>(hold_all)) << req;
  EXPECT_EQ((std::set<int64_t>{17, 230}), (std::set<int64_t>{found[0].second, found[1].second}))
      << req;
  // Strictly above every other document the request finds.
  EXPECT_GT(found[1].first, found[2].first);
  EXPECT_LT(found.size(), 250u);
}

}  // namespace
}  // namespace analytics
