/*
 * Checks how TDocRepInfo takes the features a query tree names from a document's feature stream
 * and slides a window of sentences over their occurrences. Most tests feed it a small table
 * through FakeDoc, so the expected windows can be worked out by hand; the last one indexes real
 * files and compares each window with a plain scan of the recorded occurrences. The order of use
 * is fixed: build the tree, build the representation from the stream, set the start window, then
 * step with SetNextWindow and query the tree against the current window.
 */
#include "views/doc_rep_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "core/cp1251.h"
#include "index/feat_id.h"
#include "search/near_search_res.h"
#include "views/tests/views_fixture.h"

namespace views {
namespace {

// A document's feature stream from a table: (type, id, rank, positions as
// (position, sentence)).
struct FakeFeat {
  int32_t type, id;
  uint8_t rank;
  std::vector<std::pair<int32_t, int32_t>> pos;
};

// Two nested cursors over the table: n_ picks the feature, and the inherited FCurrPosNumber picks
// the position within it. The table is copied in, so a test can pass a temporary.
class FakeDoc : public search::TDocSearchRes {
 public:
  // Starts on the first feature, so a reader may call CurrFeat without calling First.
  explicit FakeDoc(std::vector<FakeFeat> f) : feats_(std::move(f)) { First(); }
  void First() override {
    n_ = 0;
    Load();
  }
  bool Next() override {
    ++n_;
    Load();
    return !Eof();
  }
  search::TFeatData CurrFeat() override { return FCurrFeat; }
  bool Eof() override { return n_ >= feats_.size(); }
  // FCurrPosNumber counts from 1, so position k is read from pos[k - 1]. Past the last position
  // the call returns false and leaves the position fields as they were.
  bool NextPos() override {
    ++FCurrPosNumber;
    if (FCurrPosNumber > FCurrFeat.PosCount) return false;
    const auto& p = feats_[n_].pos[FCurrPosNumber - 1];
    FCurrPos = p.first;
    FCurrSent = p.second;
    FCurrFeatLen = 1;
    return true;
  }

 private:
  void Load() {
    // Past the last feature, or with an empty table, there is nothing to index; the current fields
    // keep their old values and Eof tells the reader to stop.
    if (Eof()) return;
    const FakeFeat& f = feats_[n_];
    FCurrFeat.FeatType = f.type;
    FCurrFeat.FeatId = f.id;
    FCurrFeat.RankTFIDF = f.rank;
    FCurrFeat.PosCount = static_cast<int32_t>(f.pos.size());
    // The count restarts for the new feature and its first position is fetched at once, so after
    // First or Next a reader already stands on position 1.
    FCurrPosNumber = 0;
    NextPos();
  }
  std::vector<FakeFeat> feats_;
  size_t n_ = 0;
};

// Ten sentences of words 10s+1 .. 10s+5; feature 30_1 in sentences 5 and 9,
// 30_2 in sentences 6 and 9.
std::vector<FakeFeat> TenSentences() {
  // The filler puts a word at each of the 50 positions, so every sentence has known bounds:
  // sentence 3 runs from 31 to 35. It comes first although its id is the highest, so the stream is
  // not in id order.
  std::vector<FakeFeat> f;
  FakeFeat filler{30, 100, 1, {}};
  for (int s = 1; s <= 10; ++s)
    for (int w = 1; w <= 5; ++w) filler.pos.emplace_back(10 * s + w, s);
  f.push_back(filler);
  f.push_back({30, 1, 7, {{52, 5}, {93, 9}}});
  f.push_back({30, 2, 9, {{61, 6}, {94, 9}}});
  return f;
}

TEST(DocRepInfoTest, WindowsMoveAsTheTableSays) {
  // Feature numbers in the calls below follow the ids, not the stream: 30_1 is 0, 30_2 is 1 and
  // 30_77 is 2.
  query::TReqTree rq({}, {"AND($30_1, $30_2)", "$30_77"});
  FakeDoc d(TenSentences());
  TDocRepInfo ri(5, d, rq, {});
  ASSERT_EQ(10, ri.MaxSnt());
  EXPECT_EQ(7, ri.GetFeatWt(0));
  // 30_77 is absent: its range is empty and no window holds it.
  ri.SetStartSentWindow(3, 1);
  EXPECT_EQ(0, ri.GetCurrWinPosCount(2));
  EXPECT_EQ(std::make_pair(1, 3), std::make_pair(ri.CurrWinSentBeg(), ri.CurrWinSentEnd()));
  // The second range widens the window by the margin of one sentence on each side, cut at the
  // document's start: 1-3 becomes 1-4, not 0-4.
  EXPECT_EQ(std::make_pair(1, 4), std::make_pair(ri.DopCurrWinSentBeg(), ri.DopCurrWinSentEnd()));
  // The bounds 11 and 35 come from the filler word, which no request names, so sentence limits are
  // taken from the whole stream and not just from the requested features.
  EXPECT_EQ(11, ri.GetCurrWinSentBegPos());
  EXPECT_EQ(35, ri.GetCurrWinSentEndPos());
  ri.SetNextWindow();
  EXPECT_EQ(std::make_pair(2, 4), std::make_pair(ri.CurrWinSentBeg(), ri.CurrWinSentEnd()));
  EXPECT_EQ(std::make_pair(1, 5), std::make_pair(ri.DopCurrWinSentBeg(), ri.DopCurrWinSentEnd()));
  // Sentence 5, with 30_1 at position 52, is in the widened range 1-5 but not in the window 2-4.
  // Requests are checked against the window itself, so the AND below fails.
  EXPECT_EQ(1, ri.GetDopCurrWinPosCount(0));
  EXPECT_EQ(52, ri.GetDopCurrWinPos(0, 0));
  EXPECT_EQ(5, ri.GetDopCurrWinPosSent(0, 0));
  EXPECT_EQ(0, ri.GetCurrWinPosCount(0));
  double r;
  EXPECT_FALSE(rq.CheckFeatFound(0, ri, r));
  EXPECT_EQ(1, ri.SetNextWindow());  // 3-5: 30_1 only
  EXPECT_EQ(2, ri.SetNextWindow());  // 4-6
  EXPECT_EQ(std::make_pair(3, 7), std::make_pair(ri.DopCurrWinSentBeg(), ri.DopCurrWinSentEnd()));
  EXPECT_TRUE(rq.CheckFeatFound(0, ri, r));
  EXPECT_DOUBLE_EQ(1, r);
  // Near the end the window shrinks from the left, then stops.
  for (int i = 0; i < 5; ++i) ri.SetNextWindow();  // 9-10
  // Five steps from 4-6 go through 5-7, 6-8, 7-9 and 8-10 to 9-10. Sentence 9 holds one occurrence
  // of each feature, at 93 and 94.
  EXPECT_EQ(2, ri.GetCurrWinPosCount(0) + ri.GetCurrWinPosCount(1));
  EXPECT_EQ(0, ri.SetNextWindow());  // 10-10: nothing there
  EXPECT_EQ(std::make_pair(10, 10), std::make_pair(ri.CurrWinSentBeg(), ri.CurrWinSentEnd()));
  EXPECT_EQ(0, ri.GetCurrWinPosCount(0));
  EXPECT_EQ(0, ri.SetNextWindow());
  // One past the last sentence is the resting state: further steps return 0 and do not move the
  // start.
  EXPECT_EQ(11, ri.CurrWinSentBeg());
  EXPECT_EQ(0, ri.SetNextWindow());
  EXPECT_EQ(11, ri.CurrWinSentBeg());
  // Occurrences in position order.
  ASSERT_EQ(4, ri.GetFi_Count());
  // The two features are merged by position into 52, 61, 93, 94, so entry 1 is 30_2 in sentence 6
  // and entry 3 is 30_2 in sentence 9.
  EXPECT_EQ(52, ri.GetFi_Pos(0));
  EXPECT_EQ(61, ri.GetFi_Pos(1));
  EXPECT_EQ(2, ri.GetFi_FeatId(1));
  EXPECT_EQ(30, ri.GetFi_FeatType(1));
  EXPECT_EQ(9, ri.GetFi_Sent(3));
}

TEST(DocRepInfoTest, FirstSentsMakeRuns) {
  query::TReqTree rq({}, {"AND($30_1, $30_2, $30_100)"});
  FakeDoc d(TenSentences());
  TDocRepInfo ri(5, d, rq, {});
  // The marker pair shows that GetFirstSents appends to the list and keeps what is there.
  std::vector<std::pair<int32_t, int32_t>> res{{-7, -7}};
  // 30_1 takes 5, 30_2 takes 6; 30_100 (in every sentence) takes 1.
  ri.GetFirstSents(3, {0, 1, 2}, res);
  // Sentences 5 and 6 are neighbours and join into one run, 51 to 65; sentence 1 stands alone as
  // 11 to 15.
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{-7, -7}, {11, 15}, {51, 65}}), res);
  res.clear();
  // With a limit of 0 the first listed feature still yields its sentence: 30_2 takes sentence 6.
  ri.GetFirstSents(0, {1, 0}, res);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{61, 65}}), res);
  // Sentences 5, 6 and 9 through the tree's own call.
  query::TReqTree rq2({}, {"AND($30_1, $30_2)"});
  // 30_1 and 30_2 share sentence 5. In the order 0, 1, 0 the first takes 5, the second finds it
  // taken and moves to 6, and the first then takes 9. The unrequested 30_3 still stretches
  // sentence 9 to position 95.
  FakeDoc d2({{30, 1, 1, {{52, 5}, {93, 9}}},
              {30, 2, 1, {{52, 5}, {61, 6}}},
              {30, 3, 1, {{95, 9}, {100, 10}}}});
  TDocRepInfo r2(1, d2, rq2, {});
  res.clear();
  r2.GetFirstSents(3, {0, 1, 0}, res);
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{52, 61}, {93, 95}}), res);
  res.clear();
  EXPECT_EQ(0, rq2.FindOptimalSents(0, r2, res));
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{52, 61}}), res);
}

TEST(DocRepInfoTest, DocumentLevelFeaturesFillEverySentence) {
  // Type 50 has no positions: the item 50_0 stands for the first of its type.
  query::TReqTree rq({}, {"AND($50_0, $30_1)", "$60_4"});
  FakeDoc d({{30, 1, 3, {{12, 1}, {31, 3}}},
             {30, 2, 3, {{21, 2}}},
             {50, 8, 4, {}},
             {50, 9, 5, {}},
             {60, 4, 6, {}}});
  TDocRepInfo ri(1, d, rq, {50, 60});
  // Numbers go by type, then id: 30_1 is 0, 50_0 is 1 and 60_4 is 2.
  const int32_t f50 = 1, f60 = 2;
  ri.SetStartSentWindow(1, 0);
  EXPECT_EQ(1, ri.GetCurrWinPosCount(f50));
  // A feature without positions is placed at the first position of each sentence: 12, 21 and 31.
  // Its weight 4 comes from 50_8, the first of type 50 in the stream.
  EXPECT_EQ(12, ri.GetCurrWinPos(f50, 0));
  EXPECT_EQ(4, ri.GetFeatWt(f50));
  EXPECT_EQ(6, ri.GetFeatWt(f60));
  double r;
  EXPECT_TRUE(rq.CheckFeatFound(0, ri, r));
  EXPECT_TRUE(rq.CheckFeatFound(1, ri, r));
  ri.SetNextWindow();
  EXPECT_EQ(21, ri.GetCurrWinPos(f50, 0));
  EXPECT_FALSE(rq.CheckFeatFound(0, ri, r));
  // Two real occurrences of 30_1, plus one per sentence for 50_0 and for 60_4. 30_2 is in no
  // request and is not counted.
  EXPECT_EQ(2 + 3 + 3, ri.GetFi_Count());
}

TEST(DocRepInfoTest, DocumentWithoutPositions) {
  query::TReqTree rq({}, {"$30_1"});
  FakeDoc d({{30, 1, 3, {}}});
  TDocRepInfo ri(1, d, rq, {});
  // With no positions there are no sentences, so the window ends at -1, holds nothing and cannot
  // advance.
  ri.SetStartSentWindow(3, 2);
  EXPECT_EQ(-1, ri.CurrWinSentEnd());
  EXPECT_EQ(-1, ri.GetCurrWinSentEndPos());
  EXPECT_EQ(0, ri.GetCurrWinPosCount(0));
  EXPECT_EQ(0, ri.SetNextWindow());
}

// The real sample, window by window, against a scan of the writer's own
// occurrence record.
class DocRepInfoSample : public testing::ViewsCollection {};

TEST_F(DocRepInfoSample, WindowsAgreeWithABruteForceScan) {
  WriteIndex(testing::SampleFiles("debian-faq", 3), false);
  auto ns = Open();
  // Two frequent words of the first document.
  std::vector<std::pair<size_t, int32_t>> freq;
  for (const auto& [id, occ] : rec_.Occurrences) {
    size_t n = 0;
    for (const auto& o : occ) n += o.DocId == 1;
    freq.emplace_back(n, id);
  }
  // Descending by count, so the picks below are the sixth and tenth most frequent words of
  // document 1.
  std::sort(freq.rbegin(), freq.rend());
  ASSERT_GE(freq.size(), 10u);
  const int32_t a = freq[5].second, b = freq[9].second;
  const std::string sa = "30_" + std::to_string(a), sb = "30_" + std::to_string(b);
  query::TReqTree rq({}, {"AND($" + sa + ", $" + sb + ")", "PHRASE($" + sa + ", $" + sb + ")"});
  auto d = ns->GetDocSearchRes(1, 0, true);
  ASSERT_TRUE(d);
  TDocRepInfo ri(1, *d, rq, {});
  auto sents = [&](int32_t id, int32_t lo, int32_t hi) {
    std::vector<int32_t> pos;
    for (const auto& o : rec_.Occurrences.at(id))
      if (o.DocId == 1 && o.Sent >= lo && o.Sent <= hi) pos.push_back(o.Pos);
    return pos;
  };
  // Both words have type 30, so the lower id gets feature number 0, whichever of the two was more
  // frequent.
  const int32_t fa = a < b ? 0 : 1, fb = 1 - fa;
  ri.SetStartSentWindow(3, 1);
  int windows = 0, found = 0;
  // A step returns 0 for an empty window in mid-document too, so the loop ends only when the start
  // has also passed the last sentence.
  do {
    ++windows;
    const int32_t lo = ri.CurrWinSentBeg(), hi = ri.CurrWinSentEnd();
    for (const auto& [f, id] : {std::pair{fa, a}, std::pair{fb, b}}) {
      const std::vector<int32_t> want = sents(id, lo, hi);
      ASSERT_EQ(static_cast<int32_t>(want.size()), ri.GetCurrWinPosCount(f)) << lo << "-" << hi;
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i], ri.GetCurrWinPos(f, i));
      EXPECT_EQ(sents(id, ri.DopCurrWinSentBeg(), ri.DopCurrWinSentEnd()).size(),
                static_cast<size_t>(ri.GetDopCurrWinPosCount(f)));
    }
    double r;
    const bool both = !sents(a, lo, hi).empty() && !sents(b, lo, hi).empty();
    EXPECT_EQ(both, rq.CheckFeatFound(0, ri, r));
    found += both;
  } while (ri.SetNextWindow() > 0 || ri.CurrWinSentBeg() <= ri.MaxSnt());
  // Keeps the comparison from passing on nothing: there must be many windows, and at least one
  // must hold both words.
  EXPECT_GT(windows, 10);
  EXPECT_GT(found, 0);
}

}  // namespace
}  // namespace views
