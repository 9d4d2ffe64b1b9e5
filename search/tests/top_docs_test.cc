#include "search/top_docs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/quick_sort.h"
#include "core/stream.h"
#include "core/typed_list.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_reader.h"
#include "index/page_format.h"
#include "search/save_query_format.h"
#include "search/sort_spec.h"
#include "search/tests/test_stream.h"

namespace search {
namespace {

using testing::TestDoc;
using testing::TTestStream;

TEST(SortSpecTest, Layouts) {
  struct Case {
    int32_t el_count;
    std::vector<int32_t> pos_beg;
    int32_t root;
  };
  const std::vector<Case> cases = {
      {1, {0}, 0},    {2, {0}, 0},       {3, {0, 2}, 2},
      {4, {0, 2}, 2}, {5, {0, 3, 5}, 5}, {8, {0, 4, 6}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.el_count);
    TSortSpec s;
    EXPECT_EQ(GetSortSpecArrays(c.el_count, s), 0);
    EXPECT_EQ(s.TreePosBeg, c.pos_beg);
    EXPECT_EQ(s.TreeNum, static_cast<int32_t>(c.pos_beg.size()));
    EXPECT_EQ(s.TreeMaxNum, c.root);
    EXPECT_EQ(s.SA_Top[c.root], -1);
    EXPECT_EQ(s.SA_Near[c.root], -1);
  }
  TSortSpec s;
  GetSortSpecArrays(5, s);
  EXPECT_EQ(s.Val_Near[4], -1);
  EXPECT_EQ(s.Val_Near[3], 2);
  EXPECT_EQ(s.Val_Top[4], 2);
  EXPECT_EQ(s.SA_Top, (std::vector<int32_t>{3, 3, 4, 5, 5, -1}));
  EXPECT_EQ(s.SA_Near, (std::vector<int32_t>{1, 0, -1, 4, 3, -1}));
}

// Documents 1..count with ranks drawn from a few values (many ties).
std::vector<TestDoc> RandomDocs(int count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<TestDoc> docs;
  for (int i = 1; i <= count; ++i)
    docs.push_back({i * 3, {{1}}, static_cast<double>(rng() % 7) / 10});
  return docs;
}

TEST(TopDocsTest, MatchesBruteForce) {
  const auto docs = RandomDocs(2000, 5);
  // INT32_MAX: the "all documents" default of the callers, which must not
  // reserve room for 2^31 records up front.
  for (int32_t n :
       {1, 3, 10, 64, 100, 137, 1999, 2000, 2500, 0, std::numeric_limits<int32_t>::max()}) {
    for (double min_wt : {0.0, 0.3}) {
      SCOPED_TRACE(std::to_string(n) + " " + std::to_string(min_wt));
      TTestStream s("t", docs);
      int32_t full = -1;
      TTopDocs top(&s, n, min_wt, full, nullptr, nullptr);
      std::vector<TestDoc> expected;
      for (const auto& d : docs)
        if (d.rank >= min_wt) expected.push_back(d);
      EXPECT_EQ(full, static_cast<int32_t>(expected.size()));
      EXPECT_EQ(top.FullDocCount(), full);
      std::sort(expected.begin(), expected.end(), [](const TestDoc& a, const TestDoc& b) {
        return a.rank != b.rank ? a.rank > b.rank : a.id > b.id;
      });
      if (n > 0 && static_cast<int32_t>(expected.size()) > n) expected.resize(n);
      ASSERT_EQ(top.GetCount(), static_cast<int32_t>(expected.size()));
      size_t k = 0;
      for (; !top.Eof(); top.Next(0), ++k) {
        ASSERT_LT(k, expected.size());
        EXPECT_EQ(top.GetCurrDoc()->DocId, expected[k].id);
      }
      EXPECT_EQ(k, expected.size());
    }
  }
}

// A stream of records with their own sort and result ranks, feature counts
// and source lists.
struct RankedDoc {
  int64_t id;
  double srt;
  double res;
  uint16_t feats;
  std::vector<TFeatInfoSmall> sources;
};

class TRankedStream final : public TNearSearchRes {
 public:
  explicit TRankedStream(std::vector<RankedDoc> docs) : docs_(std::move(docs)) { First(); }
  void First() override {
    at_ = 0;
    Load();
  }
  void Next(int32_t) override {
    ++at_;
    Load();
  }
  bool Eof() override { return at_ >= docs_.size(); }
  bool NextPos() override { return false; }
  std::string Describe() const override { return "ranked"; }

 private:
  void Load() {
    if (Eof()) return;
    const RankedDoc& r = docs_[at_];
    FCurrDoc = TDocInfo{};
    FCurrDoc.DocId = r.id;
    FCurrDoc.RankSrt = r.srt;
    FCurrDoc.RankRes = r.res;
    FCurrDoc.FeatsFound = r.feats;
    FCurrDoc.MinWinPos = static_cast<int32_t>(r.id % 1000);
    FCurrDoc.SourceFeats = r.sources;
  }
  std::vector<RankedDoc> docs_;
  size_t at_ = 0;
};

// The kept records against a full sort, over rank patterns that send
// accepted documents to every place of the kept set (the best end, the
// worst end, the middle) and counts around the page-sized and the batched
// selections. Every third record carries sources, so a record written over
// a kept one must neither lose nor inherit a source list.
TEST(TopDocsTest, KeepsTheBestUnderEveryRankPattern) {
  constexpr int kDocs = 700;
  struct Pattern {
    const char* name;
    std::function<std::pair<double, double>(int, std::mt19937&)> rank;  // sort, result
  };
  const std::vector<Pattern> patterns = {
      {"equal",
       [](int, std::mt19937&) {
         return std::pair{0.5, 0.5};
       }},
      {"rising",
       [](int i, std::mt19937&) {
         return std::pair{i * 0.01, 0.5};
       }},
      {"falling",
       [](int i, std::mt19937&) {
         return std::pair{-i * 0.01, 0.5};
       }},
      {"few values",
       [](int, std::mt19937& g) {
         return std::pair{g() % 3 * 0.1, 0.5};
       }},
      {"distinct",
       [](int, std::mt19937& g) {
         return std::pair{g() / 4294967296.0, 0.5};
       }},
      {"sawtooth",
       [](int i, std::mt19937&) {
         return std::pair{(i % 37) * 0.1, 0.5};
       }},
      {"result rank decides",
       [](int, std::mt19937& g) {
         return std::pair{g() % 2 * 1.0, g() % 4 * 0.25};
       }},
      {"rare better",
       [](int i, std::mt19937&) {
         return std::pair{i % 50 == 0 ? 0.9 : 0.5, 0.5};
       }},
  };
  for (const Pattern& p : patterns) {
    std::mt19937 gen(11);
    std::vector<RankedDoc> docs;
    for (int i = 0; i < kDocs; ++i) {
      const auto [srt, res] = p.rank(i, gen);
      RankedDoc d{i * 2 + 1, srt, res, static_cast<uint16_t>(i % 5 + 1), {}};
      if (i % 3 == 0) d.sources.assign(static_cast<size_t>(i % 2 + 1), TFeatInfoSmall{7, i});
      docs.push_back(std::move(d));
    }
    std::vector<RankedDoc> sorted = docs;
    std::sort(sorted.begin(), sorted.end(), [](const RankedDoc& a, const RankedDoc& b) {
      if (a.srt != b.srt) return a.srt > b.srt;
      if (a.res != b.res) return a.res > b.res;
      return a.id > b.id;
    });
    for (int32_t keep : {1, 2, 9, 10, 64, 255, 256, 257, 699, 700, 701}) {
      SCOPED_TRACE(std::string(p.name) + ", keep " + std::to_string(keep));
      TRankedStream s(docs);
      int32_t full = 0;
      TTopDocs top(&s, keep, -1e9, full, nullptr, nullptr);
      EXPECT_EQ(full, kDocs);
      const size_t want = std::min<size_t>(static_cast<size_t>(keep), sorted.size());
      ASSERT_EQ(top.GetCount(), static_cast<int32_t>(want));
      for (size_t k = 0; k < want; ++k) {
        const TDocInfo& got = top.Record(static_cast<int32_t>(k));
        const RankedDoc& exp = sorted[k];
        ASSERT_EQ(got.DocId, exp.id) << "place " << k;
        EXPECT_EQ(got.RankSrt, exp.srt);
        EXPECT_EQ(got.RankRes, exp.res);
        EXPECT_EQ(got.FeatsFound, exp.feats);
        EXPECT_EQ(got.MinWinPos, exp.id % 1000);
        ASSERT_EQ(got.SourceFeats.size(), exp.sources.size()) << "place " << k;
        for (size_t j = 0; j < exp.sources.size(); ++j)
          EXPECT_EQ(got.SourceFeats[j].NewFeatId, exp.sources[j].NewFeatId);
      }
    }
  }
}

TEST(TopDocsTest, TiesKeepHigherIdsFirst) {
  TTestStream s("t", {{1, {{1}}, 0.5}, {2, {{1}}, 0.5}, {3, {{1}}, 0.5}});
  int32_t full = 0;
  TTopDocs top(&s, 2, 0, full, nullptr, nullptr);
  EXPECT_EQ(testing::Ids(top), "3 2");
  EXPECT_EQ(full, 3);
  EXPECT_TRUE(s.Eof());
}

TEST(TopDocsTest, ExtraDocumentsAndPositionCounts) {
  TTestStream s("t", {{1, {{4}, {6}}, 0.9}, {5, {{1}}, 0.2}, {7, {{1}}, 0.4}});
  core::TDocIdList extra;
  extra.Add(9);
  extra.Add(5);
  int32_t full = 0;
  TTopDocs top(&s, 1, 0, full, &extra, nullptr);
  // Document 5 matched with rank 0.2; 9 never matched and comes last, rank 0.
  EXPECT_EQ(full, 5);
  ASSERT_EQ(top.GetCount(), 3);
  EXPECT_EQ(top.GetCurrDoc()->DocId, 1);
  EXPECT_EQ(top.GetCurrDoc()->PosCnt, 2);  // the first record keeps its count
  top.Next(0);
  EXPECT_EQ(top.GetCurrDoc()->DocId, 5);
  EXPECT_DOUBLE_EQ(top.GetCurrDoc()->RankRes, 0.2);
  EXPECT_EQ(top.GetCurrDoc()->PosCnt, 0);
  top.Next(0);
  EXPECT_EQ(top.GetCurrDoc()->DocId, 9);
  EXPECT_EQ(top.GetCurrDoc()->RankRes, 0);
  top.Next(0);
  EXPECT_TRUE(top.Eof());
  top.SortArrayByDocId();
  EXPECT_EQ(testing::Ids(top), "1 5 9");
}

TEST(TopDocsTest, MinimumWeightIsInclusive) {
  TTestStream s("t", {{1, {{1}}, 0.25}, {2, {{1}}, 0.2499}, {3, {{1}}, 0.3}});
  int32_t full = 0;
  TTopDocs top(&s, 0, 0.25, full, nullptr, nullptr);
  EXPECT_EQ(testing::Ids(top), "3 1");
}

TEST(TopDocsTest, SavedResultCountsRecordsWritten) {
  TTestStream s("t", {{3, {{4, 2}}, 0.1234}, {300, {{7, 5}}, 0.0625}, {301, {{1}}, 0.01}});
  core::TDocIdList extra;
  extra.Add(1000);
  core::TMemoryStream ms;
  int32_t full = 0;
  TTopDocs top(&s, 10, 0.05, full, &extra, &ms);
  EXPECT_EQ(full, 3);  // two accepted and one extra document
  ms.Seek(0, core::TSeekOrigin::soBeginning);
  int32_t count = 0;
  ASSERT_EQ(ms.Read(&count, 4), 4);
  EXPECT_EQ(count, 2);
  TSaveQueryRecord r;
  ASSERT_TRUE(DecodeSaveQueryRecord(ms, &r));
  EXPECT_EQ(r.DocIdDelta, 3);
  EXPECT_EQ(r.MinWinPos, 4);
  EXPECT_EQ(r.MinWinPosSent, 2);
  EXPECT_EQ(r.MinWinLen, 1);
  EXPECT_EQ(r.Rank, 123);
  ASSERT_TRUE(DecodeSaveQueryRecord(ms, &r));
  EXPECT_EQ(r.DocIdDelta, 297);
  EXPECT_EQ(r.Rank, 62);  // 62.5 rounds to even
  EXPECT_FALSE(DecodeSaveQueryRecord(ms, &r));
  // Golden bytes: count, then 03 04 02 01 7B and A9 02 07 05 01 3E.
  EXPECT_EQ(ms.Data(),
            std::string("\x02\x00\x00\x00\x03\x04\x02\x01\x7B\xA9\x02\x07\x05\x01\x3E", 15));
}

}  // namespace
}  // namespace search

namespace search {
namespace {

// A value index of kind "L" (cluster ids) over documents, with rank bytes.
std::unique_ptr<idx::TDopIndReaderUnion> ClusterIndex(core::TMemoryStream& ms,
                                                      std::vector<std::array<int64_t, 3>> recs) {
  std::string file;
  for (auto [doc, clust, rank] : recs)
    file += idx::EncodeDopSingleRecord('L', doc, {0, clust, static_cast<uint8_t>(rank)});
  ms.Clear();
  ms.WriteString(file);
  ms.Seek(0, core::TSeekOrigin::soBeginning);
  std::vector<std::unique_ptr<idx::TDopIndReader>> readers;
  readers.push_back(std::make_unique<idx::TDopIndReader>(&ms, "L", nullptr));
  return std::make_unique<idx::TDopIndReaderUnion>(std::move(readers), false);
}

TEST(TopDocsClusterTest, ValueClusters) {
  core::TMemoryStream ms;
  // Document 4 is not in the cluster index; document 6 has no cluster (the
  // largest value marks a missing one).
  auto clusters = ClusterIndex(ms, {{{1, 100, 7}},
                                    {{2, 200, 0}},
                                    {{3, 100, 0}},
                                    {{5, 100, 0}},
                                    {{6, std::numeric_limits<int64_t>::max(), 0}},
                                    {{7, 300, 0}}});
  TTestStream s("t", {{1, {{4}}, 0.12344},
                      {2, {{1}}, 0.9},
                      {3, {{2}}, 0.5},
                      {4, {{1}}, 0.99},
                      {5, {{3}}, 0.3},
                      {6, {{1}}, 0.7},
                      {7, {{1}}, 0.01}});
  int32_t full = 0, full_clust = 0;
  TTopDocs top(clusters.get(), &s, 3, 2, full, full_clust, 0.0);
  EXPECT_TRUE(top.AsCluster());
  EXPECT_EQ(full, 7);
  EXPECT_EQ(full_clust, 4);  // 100, 200, 300 and "no cluster"
  ASSERT_EQ(top.GetCount(), 3);
  // In weight order: 2 (0.9) opens 200, 6 (0.7) its own, 3 (0.5) opens 100;
  // 5 and 1 join 100; 7 finds no room.
  EXPECT_EQ(top.GetCurrDoc()->DocId, 200);
  EXPECT_FLOAT_EQ(static_cast<float>(top.GetCurrDoc()->RankRes), 0.9f);
  EXPECT_EQ(top.GetGetDocForClustCount(), 1);
  top.Next(0);
  EXPECT_EQ(top.GetCurrDoc()->DocId, -1);
  EXPECT_EQ(top.GetCurrDoc()->MinWindow, 1);
  EXPECT_EQ(top.GetGetDocForClust(0).DocId, 6);
  top.Next(0);
  EXPECT_EQ(top.GetCurrDoc()->DocId, 100);
  EXPECT_EQ(top.GetCurrDoc()->MinWindow, 3);
  EXPECT_EQ(top.GetCurrDoc()->PosCnt, 0);      // the walk reports 0 ...
  EXPECT_EQ(top.GetGetDocForClustCount(), 2);  // ... the record keeps the members
  EXPECT_EQ(top.GetGetDocForClust(0).DocId, 3);
  EXPECT_EQ(top.GetGetDocForClust(1).DocId, 5);
  EXPECT_EQ(top.GetGetDocForClust(1).MinWinPos, 3);
  top.Next(0);
  EXPECT_TRUE(top.Eof());
}

TEST(TopDocsClusterTest, ValueClusterWeightAddsRank) {
  core::TMemoryStream ms;
  auto clusters = ClusterIndex(ms, {{{1, 100, 7}}});
  TTestStream s("t", {{1, {{4}}, 0.12344}});
  int32_t full = 0, full_clust = 0;
  TTopDocs top(clusters.get(), &s, 3, 2, full, full_clust, 0.0);
  EXPECT_EQ(top.GetGetDocForClust(0).RankRes, static_cast<double>(0.123407f));
}

TEST(TopDocsClusterTest, FeatureClustersReportTheirCount) {
  core::TMemoryStream ms;
  auto clusters =
      ClusterIndex(ms, {{{1, 10, 0}}, {{2, 10, 0}}, {{3, 20, 0}}, {{4, 30, 0}}, {{5, 30, 0}}});
  TTestStream s(
      "t", {{1, {{1}}, 0.5}, {2, {{1}}, 0.4}, {3, {{1}}, 0.9}, {4, {{1}}, 0.2}, {5, {{1}}, 0.3}});
  int32_t full = 0, full_clust = -1;
  // Order 1: by the best member weight; clusters of more than one document.
  TTopDocs top(1, 40, nullptr, nullptr, clusters.get(), nullptr, nullptr, &s, 5, 1, false, full,
               full_clust, 0.0, 1);
  EXPECT_EQ(full, 5);
  EXPECT_EQ(full_clust, 2);
  EXPECT_EQ(top.FullClustCount(), 2);
  EXPECT_EQ(testing::Ids(top), "10 30");
  top.First();
  EXPECT_EQ(top.GetCurrDoc()->MinWindow, 2);
  EXPECT_EQ(top.GetGetDocForClust(0).DocId, 1);  // the heavier member first
}

// Clusters that tie on every sort key (documents without a cluster, equal
// weights) keep the order the list's quick sort gives them, through a sort
// by rank and a sort by id; the members travel with their records.
TEST(TopDocsClusterTest, TiedRecordsKeepTheQuickSortOrder) {
  core::TMemoryStream ms;
  std::vector<std::array<int64_t, 3>> recs;
  std::vector<TestDoc> docs;
  for (int64_t id = 1; id <= 24; ++id) {
    recs.push_back({{id, std::numeric_limits<int64_t>::max(), 0}});
    docs.push_back({id, {{static_cast<int32_t>(id)}}, static_cast<double>(id % 3) / 4});
  }
  auto clusters = ClusterIndex(ms, recs);
  TTestStream s("t", docs);
  int32_t full = 0, full_clust = 0;
  TTopDocs top(clusters.get(), &s, 24, 1, full, full_clust, 0.0);
  auto members = [&top] {
    std::string out;
    for (top.First(); !top.Eof(); top.Next(0)) {
      if (!out.empty()) out += ' ';
      out += std::to_string(top.GetGetDocForClust(0).DocId);
    }
    return out;
  };
  EXPECT_EQ(members(), "20 23 8 11 14 17 2 5 19 13 16 7 4 1 10 22 21 24 9 6 3 18 15 12");
  top.SortArrayByRank();
  EXPECT_EQ(members(), "17 14 5 2 23 20 11 8 1 4 22 10 13 19 7 16 18 3 12 15 24 21 6 9");
  top.SortArrayByDocId();
  EXPECT_EQ(members(), "16 18 3 13 19 7 21 6 9 12 15 24 2 23 20 17 14 5 4 22 10 11 8 1");
  top.SortArrayByRank();
  EXPECT_EQ(members(), "14 2 5 11 20 17 23 8 4 13 1 16 19 22 10 7 21 6 18 3 15 24 9 12");
}

// Feature clusters that tie on weight and date (no date reader: every date
// is the least one), with members of equal weight: the clusters and their
// members come in the order the list sorts give them, for each ordering.
TEST(TopDocsClusterTest, FeatureClusterTiesKeepTheListSortOrder) {
  const struct {
    int32_t order_by;
    const char* expected;  // cluster:members of the kept clusters, in order
  } cases[] = {
      {0, "5:38,29,2 2:17,8,26 8:5,23,14 7:10,19,28 1:13,40,22 4:25,7,34"},
      {1, "2:17,8,26 5:38,29,2 8:5,23,14 7:10,19,28 4:25,7,34 1:13,40,22"},
      {4, "5:38,29,2 2:17,8,26 8:5,23,14 7:10,19,28 1:13,40,22 4:25,7,34"},
      {5, "5:38,29,2 2:17,8,26 8:5,23,14 7:10,19,28 1:13,40,22 4:25,7,34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.order_by);
    core::TMemoryStream ms;
    std::vector<std::array<int64_t, 3>> recs;
    std::vector<TestDoc> docs;
    for (int64_t id = 1; id <= 40; ++id) {
      recs.push_back({{id, id * 7 % 9, 0}});
      docs.push_back({id, {{static_cast<int32_t>(id)}}, static_cast<double>(id % 3 + 1) / 4});
    }
    auto clusters = ClusterIndex(ms, recs);
    TTestStream s("t", docs);
    int32_t full = 0, full_clust = 0;
    TTopDocs top(c.order_by, 64, nullptr, nullptr, clusters.get(), nullptr, nullptr, &s, 6, 3,
                 false, full, full_clust, 0.0, 1);
    EXPECT_EQ(full, 40);
    EXPECT_EQ(full_clust, 9);
    std::string got;
    for (top.First(); !top.Eof(); top.Next(0)) {
      got += (got.empty() ? "" : " ") + std::to_string(top.GetCurrDoc()->DocId) + ":";
      for (int32_t m = 0; m < top.GetGetDocForClustCount(); ++m)
        got += (m ? "," : "") + std::to_string(top.GetGetDocForClust(m).DocId);
    }
    EXPECT_EQ(c.expected, got);
  }
}

}  // namespace
}  // namespace search

namespace search {
namespace {

// Every bit of a weight, the sign of a zero included.
std::string Exact(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", static_cast<double>(v));
  return buf;
}

// A collector's clusters as the references write them.
std::string ClusterAnswer(TTopDocs& got) {
  std::string out;
  for (got.First(); !got.Eof(); got.Next(0)) {
    const TDocInfo& r = *got.GetCurrDoc();
    out += std::to_string(r.DocId) + ":" + Exact(static_cast<float>(r.RankRes)) + ":" +
           std::to_string(r.MinWindow) + ":";
    for (int32_t m = 0; m < got.GetGetDocForClustCount(); ++m) {
      const TDocInfo d = got.GetGetDocForClust(m);
      out += (m ? "," : "") + std::to_string(d.DocId) + "/" + Exact(static_cast<float>(d.RankRes)) +
             "/" + std::to_string(d.MinWinPos);
    }
    out += " ";
  }
  return out;
}

// A grouped document of the feature-cluster form, as the drain reads it.
struct RefDoc {
  int64_t DocId;
  int64_t ClustId;
  float Wt;
  float Date;
  int32_t Source;
  int32_t MWP;
};

// The feature-cluster form without a feature reader, read straight off the
// rule: every document sorted by cluster id with the whole list quick sort,
// its runs (each document of id -1 alone) weighed and sorted, the members
// of each kept cluster by key. "id:weight:count:members" per cluster, with
// "doc/rank/pos" members.
std::string ReferenceClusters(const std::vector<RefDoc>& docs, int32_t order_by,
                              const core::TIntegerList* ranks, int32_t top, int32_t keep,
                              bool use_wo, int32_t min_cnt, int32_t* full_clust) {
  struct Keyed {
    int64_t Clust;
    int32_t Doc;
  };
  std::vector<Keyed> ids;
  for (size_t i = 0; i < docs.size(); ++i)
    ids.push_back({docs[i].ClustId, static_cast<int32_t>(i)});
  const auto n = static_cast<int32_t>(ids.size());
  core::QuickSortRange(
      0, n - 1,
      [&](int32_t i, int32_t j) {
        return ids[i].Clust < ids[j].Clust ? -1 : (ids[j].Clust < ids[i].Clust ? 1 : 0);
      },
      [&](int32_t i, int32_t j) { std::swap(ids[i], ids[j]); });
  struct Clust {
    float Wt;
    float Dt;
    int32_t Beg;
    int32_t End;
  };
  std::vector<Clust> clusts;
  for (int32_t i = 0; i < n;) {
    int32_t j = i + 1;
    if (ids[i].Clust != -1)
      while (j < n && ids[j].Clust == ids[i].Clust) ++j;
    double dmax = 0, dsum = 0;
    float dt = -693593.0f;
    for (int32_t k = i; k < j; ++k) {
      const RefDoc& g = docs[ids[k].Doc];
      dmax = k == i ? g.Wt : std::max<double>(dmax, g.Wt);
      dsum += static_cast<double>(g.Wt) * g.Wt;
      dt = std::max(dt, g.Date);
    }
    const double w = order_by == 1 ? dmax : order_by == 2 || order_by == 3 ? 1 : dsum;
    if ((use_wo || ids[i].Clust >= 0) && j - i > min_cnt)
      clusts.push_back({static_cast<float>(w), dt, i, j});
    i = j;
  }
  auto sign = [](float a, float b, bool desc) {
    const int s = a < b ? -1 : (b < a ? 1 : 0);
    return desc ? -s : s;
  };
  const bool wt_first = order_by >= 0 && order_by <= 3;
  core::QuickSortRange(
      0, static_cast<int32_t>(clusts.size()) - 1,
      [&](int32_t i, int32_t j) {
        const Clust &a = clusts[i], &b = clusts[j];
        int s = wt_first ? sign(a.Wt, b.Wt, true) : sign(a.Dt, b.Dt, order_by != 4);
        if (s == 0) s = wt_first ? sign(a.Dt, b.Dt, true) : sign(a.Wt, b.Wt, true);
        return s;
      },
      [&](int32_t i, int32_t j) { std::swap(clusts[i], clusts[j]); });
  *full_clust = static_cast<int32_t>(clusts.size());
  std::string out;
  for (size_t k = 0; k < clusts.size() && static_cast<int32_t>(k) < top; ++k) {
    const Clust& c = clusts[k];
    std::vector<std::pair<double, int32_t>> members;
    for (int32_t p = c.Beg; p < c.End; ++p) {
      const RefDoc& g = docs[ids[p].Doc];
      double key = -static_cast<double>(g.Wt);
      int32_t at = -1;
      if (ranks && ranks->Find(g.Source, &at) && at < ranks->Count() && ranks->Get(at) == g.Source)
        key = -static_cast<double>(g.Wt) * ranks->GetObjectAsInt(at) / 10000;
      members.push_back({key, ids[p].Doc});
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const int64_t id = ids[c.Beg].Clust;
    out += std::to_string(id) + ":" + Exact(c.Wt) + ":" +
           std::to_string(id == -1 ? 1 : c.End - c.Beg) + ":";
    for (size_t m = 0; m < members.size() && static_cast<int32_t>(m) < keep; ++m) {
      const RefDoc& g = docs[members[m].second];
      out += (m ? "," : "") + std::to_string(g.DocId) + "/" + Exact(g.Wt) + "/" +
             std::to_string(g.MWP);
    }
    out += " ";
  }
  return out;
}

std::unique_ptr<idx::TDopIndReaderUnion> ValueIndex(core::TMemoryStream& ms, const char* type,
                                                    const std::string& file) {
  ms.Clear();
  ms.WriteString(file);
  ms.Seek(0, core::TSeekOrigin::soBeginning);
  std::vector<std::unique_ptr<idx::TDopIndReader>> readers;
  readers.push_back(std::make_unique<idx::TDopIndReader>(&ms, type, nullptr));
  return std::make_unique<idx::TDopIndReaderUnion>(std::move(readers), false);
}

// How the cluster ids of a round lie.
enum class TIdShape {
  kRandom,
  kConsecutive,  // the documents of an id follow each other, ids from -2
  // Ids from 0 that never fall (besides -1), but in some rounds one
  // document late in the stream goes back to id 0.
  kInOrder,
};

// One round of the random results below: true when the answer holds a
// cluster.
bool FeatureClusterRound(std::mt19937& rng, int round, TIdShape shape) {
  const bool consecutive = shape != TIdShape::kRandom;
  const bool in_order = shape == TIdShape::kInOrder;
  const double weights[] = {0.0, -0.0, 0.25, 0.5, 0.75, 1.0, 1.0 / 3, 1e-3, 7.0};
  const int32_t n = 1 + static_cast<int32_t>(rng() % (round % 10 == 0 ? 3000 : 120));
  const int32_t spread = 1 + static_cast<int32_t>(rng() % 40);
  const bool far = rng() % 4 == 0;  // ids too far apart for a table
  const int32_t order_by = static_cast<int32_t>(rng() % 6);
  const bool use_wo = rng() % 2 == 0;
  const int32_t min_cnt = static_cast<int32_t>(rng() % 3);
  const int32_t top = 1 + static_cast<int32_t>(rng() % 12);
  const int32_t keep = 1 + static_cast<int32_t>(rng() % 4);
  const bool with_ranks = rng() % 2 == 0;
  const int weight_kinds = 1 + static_cast<int>(rng() % 9);
  // Every fourth round: clusters alone (no date or source reader) and a
  // value for every document (the drain's usual runs), or in every other
  // one for the first half of the documents only (runs of both kinds).
  const bool bare = round % 4 == 2;
  core::TIntegerList ranks;
  ranks.SetSorted(true);
  for (int32_t src = 0; src < 5; src += 2) ranks.AddObject(src, 5000 + 2500 * src);
  std::string clust_file, date_file, src_file;
  std::vector<TestDoc> stream_docs;
  std::vector<RefDoc> grouped;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t id = 2 * i + 1 + static_cast<int64_t>(rng() % 2);
    const double rank = weights[rng() % weight_kinds];
    const int32_t pos = static_cast<int32_t>(rng() % 50);
    stream_docs.push_back({id, {{pos}}, rank});
    // A cluster value, none (not in the index, or the missing mark) or -1.
    int64_t clust = -1;
    bool has_clust = false;
    const uint32_t drawn = rng() % 10;
    const uint32_t kind = bare && (round % 8 == 2 || i < n / 2) ? drawn % 7 : drawn;
    if (kind < 7) {
      // (Consecutive: runs of one to five documents.)
      clust = consecutive ? i / (1 + spread % 5) - (in_order ? 0 : 2)
                          : static_cast<int64_t>(rng() % spread) - 2;
      if (in_order && kind == 6) clust = -1;
      if (in_order && round % 5 == 2 && i == n - 1 - n / 8) clust = 0;
      if (far) clust *= int64_t{1} << 40;
      has_clust = true;
    } else if (kind == 7) {
      clust_file += idx::EncodeDopSingleRecord('L', id, {0, INT64_MAX, 0});
    }
    if (has_clust) clust_file += idx::EncodeDopSingleRecord('L', id, {0, clust, 0});
    float date = -693593.0f;
    if (rng() % 3 != 0) {
      const double d = 40000 + static_cast<double>(rng() % 4);
      date_file += idx::EncodeDopSingleRecord('D', id, {d, 0, 0});
      if (!bare) date = static_cast<float>(d);
    }
    int32_t source = -1;
    if (rng() % 4 != 0) {
      const auto value = static_cast<int32_t>(rng() % 5);
      src_file += idx::EncodeDopSingleRecord('I', id, {0, value, 0});
      if (!bare) source = value;
    }
    if (!has_clust && !use_wo) continue;
    grouped.push_back({id, clust, static_cast<float>(rank), date, source, pos});
  }
  core::TMemoryStream cms, dms, sms;
  auto clusters = ValueIndex(cms, "L", clust_file);
  auto dates = ValueIndex(dms, "D", date_file);
  auto sources = ValueIndex(sms, "I", src_file);
  TTestStream s("t", stream_docs);
  int32_t full = 0, full_clust = 0;
  TTopDocs got(order_by, 64, nullptr, bare ? nullptr : dates.get(), clusters.get(),
               bare ? nullptr : sources.get(), with_ranks ? &ranks : nullptr, &s, top, keep, use_wo,
               full, full_clust, 0.0, min_cnt);
  int32_t want_full_clust = 0;
  const std::string want = ReferenceClusters(grouped, order_by, with_ranks ? &ranks : nullptr, top,
                                             keep, use_wo, min_cnt, &want_full_clust);
  EXPECT_EQ(want, ClusterAnswer(got));
  EXPECT_EQ(full, n);
  EXPECT_EQ(full_clust, want_full_clust);
  return !want.empty();
}

// rounds of FeatureClusterRound from seed; more than min_cases of them
// hold a cluster.
void FeatureClusterRounds(uint32_t seed, int rounds, TIdShape shape, int min_cases) {
  std::mt19937 rng(seed);
  int cases = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    cases += FeatureClusterRound(rng, round, shape) ? 1 : 0;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(cases, min_cases);
}

// Random results against the rule read straight: weights from a few values
// (members and clusters of equal weight, weights of +0 and -0), documents
// without a cluster, dates, source factors, ids close together and far
// apart, every ordering. The collector sorts only where the order of equal
// ids can show; its clusters, weights, counts and members must be the
// whole sort's.
TEST(TopDocsClusterTest, FeatureClustersMatchTheWholeSort) {
  FeatureClusterRounds(91, 400, TIdShape::kRandom, 300);
}

// The same with clusters of consecutive documents, the shape of a
// collection whose clusters were built in document order: the kept
// clusters' members are then read from their spans alone.
TEST(TopDocsClusterTest, FeatureClustersOfConsecutiveDocumentsMatchTheWholeSort) {
  FeatureClusterRounds(93, 200, TIdShape::kConsecutive, 100);
}

// The same with ids from 0 in document order and -1 among them (the shape
// a collector could gather its clusters from while it drains), in some
// rounds with one document late in the stream back at id 0.
TEST(TopDocsClusterTest, FeatureClustersOfIdsInDocumentOrderMatchTheWholeSort) {
  FeatureClusterRounds(95, 300, TIdShape::kInOrder, 150);
}

// One value reader given for two or three roles (cluster, date, source) is
// read document by document, each role's read where the walk stands: the
// answer is that of a reader of the same file for each role. Values of one
// file (every third document missing from it, some values the missing
// mark), as cluster ids, dates and sources, or sources and dates beside
// clusters of another file (members then differ in source factor), over
// more documents than a run of hits holds.
TEST(TopDocsClusterTest, OneReaderForSeveralRoles) {
  std::string values, clusters;
  std::vector<TestDoc> stream_docs;
  for (int64_t id = 1; id <= 700; ++id) {
    stream_docs.push_back(
        {id, {{static_cast<int32_t>(id % 7)}}, 0.25 * static_cast<double>(id % 5)});
    clusters += idx::EncodeDopSingleRecord('I', id, {0, id % 4, 0});
    if (id % 3 == 0) continue;
    values += idx::EncodeDopSingleRecord('I', id, {0, id % 11 == 0 ? INT32_MAX : id % 8, 0});
  }
  core::TIntegerList ranks;
  ranks.SetSorted(true);
  for (int32_t src = 0; src < 8; src += 3) ranks.AddObject(src, 5000 + 2500 * src);
  struct Roles {
    const char* name;
    bool clust_of_values;  // else of the other file
    bool date;
    bool src;
  };
  for (const Roles& r :
       {Roles{"cluster and date", true, true, false},
        Roles{"cluster and source", true, false, true}, Roles{"all three", true, true, true},
        Roles{"date and source", false, true, true}}) {
    for (const bool use_wo : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (use_wo ? ", without a cluster too" : ""));
      core::TMemoryStream ms, mc, m1, m2, m3;
      auto shared = ValueIndex(ms, "I", values);
      auto other = ValueIndex(mc, "I", clusters);
      auto own_clust = ValueIndex(m1, "I", r.clust_of_values ? values : clusters);
      auto own_date = ValueIndex(m2, "I", values);
      auto own_src = ValueIndex(m3, "I", values);
      TTestStream s1("t", stream_docs), s2("t", stream_docs);
      int32_t full1 = 0, clust1 = 0, full2 = 0, clust2 = 0;
      TTopDocs got(0, 64, nullptr, r.date ? shared.get() : nullptr,
                   r.clust_of_values ? shared.get() : other.get(), r.src ? shared.get() : nullptr,
                   &ranks, &s1, 5, 3, use_wo, full1, clust1, 0.0, 0);
      TTopDocs want(0, 64, nullptr, r.date ? own_date.get() : nullptr, own_clust.get(),
                    r.src ? own_src.get() : nullptr, &ranks, &s2, 5, 3, use_wo, full2, clust2, 0.0,
                    0);
      EXPECT_EQ(ClusterAnswer(got), ClusterAnswer(want));
      EXPECT_EQ(full1, full2);
      EXPECT_EQ(clust1, clust2);
    }
  }
}

// The value-cluster form read straight off the rule: every document's
// weight in a single-precision list sorted descending by the list quick
// sort, read in that order (the first of an id opens its cluster while
// fewer than `top` are open, one of id -1 alone; the first `keep` of an open
// cluster are its members), and the distinct ids (-1 among them) counted in
// a set. "id:weight:count:members" per cluster, "doc/weight/pos" members.
struct RefValueDoc {
  int64_t DocId;
  int64_t ClustId;
  float Wt;
  int32_t MWP;
};
std::string ReferenceValueClusters(const std::vector<RefValueDoc>& docs, int32_t top, int32_t keep,
                                   int32_t* full_clust) {
  core::TSingleList wt;
  for (size_t i = 0; i < docs.size(); ++i) wt.AddObject(docs[i].Wt, static_cast<intptr_t>(i));
  wt.SetOrderDesc(true);
  wt.SetSorted(true);
  struct Open {
    int64_t Id;
    float Wt;
    int32_t Count = 0;
    std::vector<size_t> Members;
  };
  std::vector<Open> open;
  std::map<int64_t, size_t> open_of;
  for (int32_t k = 0; k < wt.Count(); ++k) {
    const auto i = static_cast<size_t>(wt.GetObject(k));
    const RefValueDoc& g = docs[i];
    auto it = g.ClustId == -1 ? open_of.end() : open_of.find(g.ClustId);
    size_t c = 0;
    if (it == open_of.end()) {
      if (static_cast<int32_t>(open.size()) >= top) continue;
      open.push_back({g.ClustId, wt.Get(k), 0, {}});
      c = open.size() - 1;
      if (g.ClustId == -1) {
        open[c].Members.push_back(i);
        open[c].Count = 1;
        continue;
      }
      open_of[g.ClustId] = c;
    } else {
      c = it->second;
    }
    if (static_cast<int32_t>(open[c].Members.size()) < keep) open[c].Members.push_back(i);
    ++open[c].Count;
  }
  std::set<int64_t> ids;
  for (const RefValueDoc& g : docs) ids.insert(g.ClustId);
  *full_clust = static_cast<int32_t>(ids.size());
  std::string out;
  for (const Open& o : open) {
    out += std::to_string(o.Id) + ":" + Exact(o.Wt) + ":" + std::to_string(o.Count) + ":";
    for (size_t m = 0; m < o.Members.size(); ++m) {
      const RefValueDoc& g = docs[o.Members[m]];
      out += (m ? "," : "") + std::to_string(g.DocId) + "/" + Exact(g.Wt) + "/" +
             std::to_string(g.MWP);
    }
    out += " ";
  }
  return out;
}

// Random results against the rule read straight: weights of a few values
// (ties within and across clusters, +0 and -0, now and then infinite), value
// ranks, documents the value index lacks, the missing mark and -1, ids
// close together and 2^40 apart, few and many clusters, any number kept,
// and results long enough that the collector sorts only a first part.
TEST(TopDocsClusterTest, ValueClustersMatchTheWholeSort) {
  std::mt19937 rng(92);
  const double ranks[] = {0.0, -0.0, 0.25, 0.5, 0.75, 1.0, 1.0 / 3, 1e-3, 7.0, 0.123456};
  int partial = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const int32_t n = 1 + static_cast<int32_t>(rng() % (round % 3 == 0 ? 6000 : 150));
    const int32_t spread = 1 + static_cast<int32_t>(rng() % (round % 5 == 0 ? 5000 : 60));
    const bool far = rng() % 4 == 0;
    const int32_t top = static_cast<int32_t>(rng() % 14) - 1;
    const int32_t keep = static_cast<int32_t>(rng() % 5) - 1;
    const int rank_kinds = 1 + static_cast<int>(rng() % 10);
    const bool inf = rng() % 20 == 0;
    std::string file;
    std::vector<TestDoc> stream_docs;
    std::vector<RefValueDoc> grouped;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t id = 2 * i + 1 + static_cast<int64_t>(rng() % 2);
      double rank = ranks[rng() % rank_kinds];
      if (inf && rng() % 50 == 0) rank = std::numeric_limits<double>::infinity();
      const int32_t pos = static_cast<int32_t>(rng() % 50);
      stream_docs.push_back({id, {{pos}}, rank});
      const uint32_t kind = rng() % 10;
      if (kind == 9) continue;  // not in the value index: not grouped
      const auto value_rank = static_cast<uint8_t>(rng() % 3);
      int64_t clust = -1;
      bool exists = true;
      if (kind == 8) {
        exists = false;
        file += idx::EncodeDopSingleRecord('L', id, {0, INT64_MAX, value_rank});
      } else {
        clust = static_cast<int64_t>(rng() % spread) - 2;
        if (far) clust *= int64_t{1} << 40;
        file += idx::EncodeDopSingleRecord('L', id, {0, clust, value_rank});
      }
      const double rounded = std::nearbyint(rank * 10000) / 10000;
      const float w = exists ? static_cast<float>(rounded + value_rank / 1000000.0)
                             : static_cast<float>(rounded);
      grouped.push_back({id, clust, w, pos});
    }
    core::TMemoryStream cms;
    auto clusters = ValueIndex(cms, "L", file);
    TTestStream s("t", stream_docs);
    int32_t full = 0, full_clust = 0;
    TTopDocs got(clusters.get(), &s, top, keep, full, full_clust, -1e9);
    int32_t want_full_clust = 0;
    const std::string want = ReferenceValueClusters(grouped, top, keep, &want_full_clust);
    ASSERT_EQ(want, ClusterAnswer(got));
    EXPECT_EQ(full_clust, want_full_clust);
    partial += static_cast<int32_t>(grouped.size()) > 4 * std::max(top, 0) + 1024 ? 1 : 0;
  }
  EXPECT_GT(partial, 60);
}

// A stream over fixed documents that, when a consumer asks, hands out
// records whose first occurrence waits in one of two sources (or none, for
// a document without a stored occurrence) at an offset of its own; a
// source checks the offset it is given against the document's and counts
// its reads. Asked nothing, it hands out complete records.
class TDeferringStream final : public TNearSearchRes {
 public:
  struct Doc {
    int64_t Id;
    double Rank;
    int32_t Pos;
    int32_t WinLen;
    int32_t Source;  // 0 or 1, or -1: no stored occurrence (Pos is taken)
    int64_t At;
  };
  TDeferringStream(std::vector<Doc> docs, bool may_defer)
      : docs_(std::move(docs)), may_defer_(may_defer), sources_{{{this, 0}, {this, 1}}} {
    First();
  }
  bool DeferOccurrences() override {
    defer_ = may_defer_;
    Fill();
    return defer_;
  }
  void First() override {
    at_ = 0;
    Fill();
  }
  void Next(int32_t) override {
    ++at_;
    Fill();
  }
  bool Eof() override { return at_ >= docs_.size(); }
  bool NextPos() override { return false; }
  std::string Describe() const override { return "deferring"; }
  int32_t Reads() const { return reads_; }

 private:
  struct Source final : TOccurrenceSource {
    Source(TDeferringStream* owner, int32_t tag) : Owner(owner), Tag(tag) {}
    void ReadFirstOccurrence(TDocInfo& d) const override {
      ++Owner->reads_;
      auto it = std::lower_bound(Owner->docs_.begin(), Owner->docs_.end(), d.DocId,
                                 [](const Doc& a, int64_t id) { return a.Id < id; });
      const bool right =
          it != Owner->docs_.end() && it->Id == d.DocId && it->Source == Tag && it->At == d.OccAt;
      d.MinWinPos = right ? it->Pos : -1000;
      d.OccFrom = nullptr;
    }
    TDeferringStream* Owner;
    int32_t Tag;
  };
  void Fill() {
    if (Eof()) return;
    const Doc& d = docs_[at_];
    FCurrDoc = TDocInfo{};
    FCurrDoc.DocId = d.Id;
    FCurrDoc.RankRes = FCurrDoc.RankSrt = d.Rank;
    FCurrDoc.MinWinLen = d.WinLen;
    FCurrDoc.PosCnt = 1;
    FCurrDoc.MinWinPos = d.Pos;
    if (defer_ && d.Source >= 0) {
      FCurrDoc.MinWinPos = 0;
      FCurrDoc.OccFrom = &sources_[static_cast<size_t>(d.Source)];
      FCurrDoc.OccAt = d.At;
    }
  }

  std::vector<Doc> docs_;
  bool may_defer_;
  bool defer_ = false;
  size_t at_ = 0;
  mutable int32_t reads_ = 0;
  std::array<Source, 2> sources_;
};

// The kept clusters with their members' ids, first positions and windows.
std::string MembersAnswer(TTopDocs& top) {
  std::string out;
  for (top.First(); !top.Eof(); top.Next(0)) {
    out += std::to_string(top.GetCurrDoc()->DocId) + ":";
    for (int32_t m = 0; m < top.GetGetDocForClustCount(); ++m) {
      const TDocInfo d = top.GetGetDocForClust(m);
      out += (m ? "," : "") + std::to_string(d.DocId) + "/" + std::to_string(d.MinWinPos) + "/" +
             std::to_string(d.MinWinLen);
    }
    out += " ";
  }
  return out;
}

// The feature-cluster form keeps each document's id, window and where its
// first occurrence waits until it has chosen, and reads the occurrences of
// the members it keeps alone: over 1,001 documents (chunks of the drain's
// store, a partial one last) with ids, offsets, sources and windows that
// are alike within a chunk or not, the members must be those of the same
// documents handed out complete, each occurrence read once from its own
// source and offset.
TEST(TopDocsClusterTest, DeferredMembersKeepTheirOwnOccurrences) {
  constexpr int64_t kFar = int64_t{1} << 40;
  const struct {
    const char* name;
    std::function<TDeferringStream::Doc(int32_t)> doc;
  } cases[] = {
      {"alike", [](int32_t i) { return TDeferringStream::Doc{i + 1, 0, 0, 2, 0, 16 * i}; }},
      {"ids far apart in one chunk",
       [](int32_t i) {
         return TDeferringStream::Doc{i + 1 + (i >= 600 ? kFar : 0), 0, 0, 2, 0, 16 * i};
       }},
      {"ids apart, alike steps",
       [](int32_t i) { return TDeferringStream::Doc{kFar + 3 * i, 0, 0, 2, 0, kFar + i}; }},
      {"offsets far apart",
       [](int32_t i) { return TDeferringStream::Doc{i + 1, 0, 0, 2, 0, (int64_t{1} << 26) * i}; }},
      {"a source a chunk",
       [](int32_t i) { return TDeferringStream::Doc{i + 1, 0, 0, 2, (i / 256) % 2, 7 * i}; }},
      {"sources in turn",
       [](int32_t i) { return TDeferringStream::Doc{i + 1, 0, 0, 2, i % 2, 7 * i}; }},
      {"some without an occurrence",
       [](int32_t i) {
         return TDeferringStream::Doc{i + 1, 0, 0, 2, i % 97 == 5 ? -1 : 0, 7 * i};
       }},
      {"windows differ",
       [](int32_t i) { return TDeferringStream::Doc{i + 1, 0, 0, 1 + i % 3, 0, 7 * i}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TDeferringStream::Doc> docs;
    std::string file;
    for (int32_t i = 0; i < 1001; ++i) {
      TDeferringStream::Doc d = c.doc(i);
      d.Rank = 0.1 + static_cast<double>(i * 37 % 101) / 101;
      d.Pos = 1 + i * 13 % 500;
      docs.push_back(d);
      file += idx::EncodeDopSingleRecord('L', d.Id, {0, i / 3, 0});
    }
    core::TMemoryStream ms1, ms2;
    auto clusters1 = ValueIndex(ms1, "L", file);
    auto clusters2 = ValueIndex(ms2, "L", file);
    TDeferringStream deferring(docs, true), complete(docs, false);
    int32_t full1 = 0, clust1 = 0, full2 = 0, clust2 = 0;
    TTopDocs got(0, 64, nullptr, nullptr, clusters1.get(), nullptr, nullptr, &deferring, 60, 3,
                 false, full1, clust1, 0.0, 0);
    TTopDocs want(0, 64, nullptr, nullptr, clusters2.get(), nullptr, nullptr, &complete, 60, 3,
                  false, full2, clust2, 0.0, 0);
    const std::string answer = MembersAnswer(want);
    EXPECT_EQ(answer, MembersAnswer(got));
    EXPECT_EQ(clust1, 334);
    int32_t members = 0, deferred = 0;
    for (got.First(); !got.Eof(); got.Next(0))
      for (int32_t m = 0; m < got.GetGetDocForClustCount(); ++m, ++members) {
        const int64_t id = got.GetGetDocForClust(m).DocId;
        deferred += std::lower_bound(
                        docs.begin(), docs.end(), id,
                        [](const auto& a, int64_t v) {
                          return a.Id < v;
                        })->Source >= 0
                        ? 1
                        : 0;
      }
    EXPECT_EQ(members, 180);
    EXPECT_EQ(deferring.Reads(), deferred);
    EXPECT_EQ(complete.Reads(), 0);
  }
}

// The feature-cluster form weighs a cluster by its feature's document count
// where the feature reader holds one of the cluster type (order 0: size
// times the sum of squares over the count; a count of 0 keeps the sum):
// clusters 2 and 3 have features, 1 and 4 none, and the features of the next
// type (one numbered 4) are not the clusters'.
TEST(TopDocsClusterTest, FeatureClustersWeighedByTheirFeaturesDocumentCount) {
  core::TMemoryStream feats;
  feats.WriteString(idx::EncodeFeatsHeader({3, 1}));
  auto page = [&feats](int32_t type, std::vector<std::pair<int32_t, int32_t>> counts) {
    idx::TFeatPage p;
    p.FeatType = type;
    for (const auto& [id, count] : counts)
      p.Records.push_back({id, "f" + std::to_string(id), {{0, count > 0 ? 1 : 0, count}}});
    idx::WritePage(feats, static_cast<int32_t>(p.Records.size()), idx::EncodeFeatPageBody(p),
                   false);
  };
  page(64, {{2, 6}, {3, 0}});
  page(65, {{1, 5}, {4, 1}});
  feats.Seek(0, core::TSeekOrigin::soBeginning);
  std::vector<std::unique_ptr<idx::TFeatReader>> readers;
  readers.push_back(std::make_unique<idx::TFeatReader>(feats));
  idx::TFeatReaderUnion fr(std::move(readers));
  // Documents 1 to 12, three a cluster, cluster c of rank 0.5, 0.5, 0.25
  // and 0.4: sums of squares 0.75, 0.75, 0.1875 and 0.48.
  const double ranks[] = {0.5, 0.5, 0.25, 0.4};
  std::vector<TestDoc> docs;
  std::string file;
  for (int64_t id = 1; id <= 12; ++id) {
    const int64_t c = (id - 1) / 3 + 1;
    docs.push_back({id, {{1}}, ranks[c - 1]});
    file += idx::EncodeDopSingleRecord('L', id, {0, c, 0});
  }
  core::TMemoryStream ms;
  auto clusters = ValueIndex(ms, "L", file);
  TTestStream s("t", docs);
  int32_t full = 0, full_clust = 0;
  TTopDocs top(0, 64, &fr, nullptr, clusters.get(), nullptr, nullptr, &s, 10, 3, false, full,
               full_clust, 0.0, 0);
  std::string got;
  for (top.First(); !top.Eof(); top.Next(0))
    got += std::to_string(top.GetCurrDoc()->DocId) + ":" +
           std::to_string(top.GetCurrDoc()->RankRes) + " ";
  // 1: 0.75; 4: 0.48; 2: 3 * 0.75 / 6; 3: 0.1875 (its count is 0).
  EXPECT_EQ("1:0.750000 4:0.480000 2:0.375000 3:0.187500 ", got);
}
}  // namespace
}  // namespace search
