/*
 * Checks a fixed-size selection of the best-ranked documents and a buffer of the concepts
 * documents hold. The selection tests feed ranks through AddDoc and read them back with the Ranks
 * helper, against hand-worked lists or a plain sort. The buffer test opens a searcher over two
 * small indexes in a temporary folder and repeats the same questions at several buffer sizes,
 * since the answers must not depend on what is buffered.
 */
#include "query/doc_top_n.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "collection/many_near_searcher.h"
#include "core/cp1251.h"
#include "core/string_list.h"
#include "core/testing/temp_dir.h"
#include "index/testing/test_index_writer.h"

namespace query {
namespace {

// Also checks that GetResultDocs returns as many documents as Count reports. Ids are appended to
// *ids, so a caller that reuses the vector clears it first.
std::vector<float> Ranks(const TDocTopNFilter& f, std::vector<int64_t>* ids = nullptr) {
  core::TDocIdList d;
  core::TSingleList r;
  EXPECT_EQ(f.Count(), f.GetResultDocs(d, r));
  std::vector<float> out;
  for (int32_t i = 0; i < r.Count(); ++i) {
    out.push_back(r[i]);
    if (ids) ids->push_back(d[i]);
  }
  return out;
}

TEST(DocTopNFilterTest, TreeSizes) {
  const std::pair<int32_t, int32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 6}};
  for (const auto& [n, len] : cases) EXPECT_EQ(len, TDocTopNFilter(n).GetFullIndexCount()) << n;
  // Each level is half the one below, rounded up, down to one node: 5 gives 3 + 2 + 1 = 6, and
  // 1000 gives 500 + 250 + ... + 1 = 1001. For n below 2 this sum would be 0, where the table
  // expects 1.
  int32_t a = 1000, s = 0;
  while (a > 1) s += (a = (a + 1) / 2);
  EXPECT_EQ(s, TDocTopNFilter(1000).GetFullIndexCount());
  EXPECT_EQ(4, TDocTopNFilter::GetNearIndex(5));
}

TEST(DocTopNFilterTest, KeepsTheBest) {
  TDocTopNFilter f(3);
  EXPECT_EQ(0, f.AddDoc(1, 0.5));
  EXPECT_EQ(1, f.AddDoc(2, 0.7));
  EXPECT_EQ(2, f.AddDoc(3, 0.1));
  // AddDoc returns the slot taken: 0.9 evicts 0.1 and inherits its slot 2. The weakest rank kept
  // is then 0.5, so 0.2 is refused with -1.
  EXPECT_EQ(2, f.AddDoc(4, 0.9));
  EXPECT_EQ(-1, f.AddDoc(5, 0.2));
  std::vector<int64_t> ids;
  EXPECT_EQ((std::vector<float>{0.9f, 0.7f, 0.5f}), Ranks(f, &ids));
  EXPECT_EQ((std::vector<int64_t>{4, 2, 1}), ids);

  TDocTopNFilter one(1);
  EXPECT_EQ(0, one.AddDoc(1, 0.3));
  EXPECT_EQ(-1, one.AddDoc(2, 0.2));
  EXPECT_EQ(0, one.AddDoc(3, 0.3));  // an equal rank replaces
  EXPECT_EQ(0, one.AddDoc(4, 0.8));
  ids.clear();
  EXPECT_EQ((std::vector<float>{0.8f}), Ranks(one, &ids));
  EXPECT_EQ(4, ids[0]);

  TDocTopNFilter none(0);
  EXPECT_EQ(-1, none.AddDoc(1, 1));
  EXPECT_TRUE(Ranks(none).empty());
}

TEST(DocTopNFilterTest, AgreesWithASortOnRandomStreams) {
  std::mt19937 gen(7);
  for (const int32_t n : {2, 3, 5, 8, 13, 100}) {
    for (int round = 0; round < 5; ++round) {
      TDocTopNFilter f(n);
      std::vector<double> all;
      std::uniform_int_distribution<int> dist(0, 50);  // many ties
      // Round 0 fills the filter exactly and later rounds overflow it: for n = 3 the counts are 3,
      // 5, 7, 9 and 11.
      const int count = n * (round + 1) - round;
      for (int i = 0; i < count; ++i) {
        all.push_back(dist(gen) / 50.0);
        f.AddDoc(i, all.back());
      }
      std::sort(all.rbegin(), all.rend());
      all.resize(std::min<size_t>(all.size(), n));
      // Narrowed to float because Ranks returns floats. Ids are left out, since among ties they
      // depend on the order of arrival.
      std::vector<float> want(all.begin(), all.end());
      EXPECT_EQ(want, Ranks(f)) << n << " " << count;
    }
  }
}

TEST(DocTopNFilterTest, AmongEqualRanksTheLastOfferStays) {
  TDocTopNFilter f(2);
  f.AddDoc(1, 0.5);
  f.AddDoc(2, 0.5);
  f.AddDoc(3, 0.5);  // replaces the weakest, which along ties is the older
  f.AddDoc(4, 0.5);
  std::vector<int64_t> ids;
  Ranks(f, &ids);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<int64_t>{3, 4}), ids);
}

// Two index folders with concepts (type 20) as their words; document 2 is in
// both.
class DocTermsBuffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    collection::TManyNearSearcher::TEST_SetFolderLockWaitMs(50);
    std::filesystem::create_directories(tmp_ / "main");
    std::filesystem::create_directories(tmp_ / "prog/BROMMEL");
    idx::test_support::TTestIndexRecord rec;
    rec.FeatType = 20;
    rec.FeatTypeName = "TERM";
    // The rank is the word's length, hence 5 for delta and 7 for epsilon in the test.
    rec.RankOf = [](const std::string& w) { return static_cast<uint8_t>(w.size()); };
    idx::test_support::WriteTestIndex(
        tmp_ / "main/IDX_0", {tmp_.Write("a/1.txt", "alpha beta"), tmp_.Write("a/2.txt", "gamma")},
        rec);
    ids_ = rec.Ids;
    // This index gets documents 2 and 3. The same rec keeps the word numbers, so the ids_ taken
    // after it still covers alpha and beta.
    rec.FirstDocId = 2;
    idx::test_support::WriteTestIndex(
        tmp_ / "main/IDX_1",
        {tmp_.Write("b/2.txt", "delta epsilon"), tmp_.Write("b/3.txt", "zeta")}, rec);
    ids_ = rec.Ids;
    core::TStringList ini, conn;
    conn.Add("PID=1");
    ns_ = std::make_unique<collection::TManyNearSearcher>(tmp_ / "prog/Vostrel.ini", ini, conn, 100,
                                                          tmp_ / "main", tmp_ / "prog");
  }
  std::vector<int32_t> Ids(std::initializer_list<const char*> words) {
    std::vector<int32_t> out;
    for (const char* w : words) out.push_back(ids_.at(w));
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<int32_t> Sorted(const core::TIntegerList& l, int32_t from = 0) {
    std::vector<int32_t> v;
    for (int32_t i = from; i < l.Count(); ++i) v.push_back(l[i]);
    std::sort(v.begin(), v.end());
    return v;
  }

  core::testing::TempDir tmp_;
  std::map<std::string, int32_t> ids_;
  std::unique_ptr<collection::TManyNearSearcher> ns_;
};

TEST_F(DocTermsBuffTest, BuffersAndAnswersFromTheIndexes) {
  ASSERT_EQ(2, ns_->Count());
  for (const auto& [max_docs, init] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{10, 2}}) {
    SCOPED_TRACE(max_docs);
    TDocTermsBuff b(max_docs, init, 0);
    core::TIntegerList c, r;
    EXPECT_EQ(1, b.GetDocConcepts(*ns_, 2, c, r));  // the later index wins
    EXPECT_EQ(Ids({"delta", "epsilon"}), Sorted(c));
    EXPECT_EQ((std::vector<int32_t>{5, 7}), Sorted(r));
    EXPECT_EQ(0, b.GetDocConcepts(*ns_, 1, c, r));
    EXPECT_EQ(Ids({"alpha", "beta"}), Sorted(c, 2));
    EXPECT_EQ(1, b.GetDocConcepts(*ns_, 2, c, r));  // again, buffered or not
    // GetDocConcepts appends, so the third answer starts at index 4. The unknown document 99 adds
    // nothing, which leaves 6 entries.
    EXPECT_EQ(Ids({"delta", "epsilon"}), Sorted(c, 4));
    EXPECT_EQ(-1, b.GetDocConcepts(*ns_, 99, c, r));
    EXPECT_EQ(6, c.Count());
    EXPECT_EQ(std::min(max_docs, 2), b.Count());
    int32_t at = -1;
    // Document 1 stays buffered only when there is room for two, but the position reported is 0
    // either way.
    EXPECT_EQ(max_docs >= 2, b.FindIndexDocId(1, at));
    EXPECT_EQ(0, at);
  }
}

}  // namespace
}  // namespace query
