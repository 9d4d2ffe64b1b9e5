#include "builder/srt_unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <random>
#include <set>
#include <span>
#include <tuple>

#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/common.h"

namespace builder {
namespace {

using core::testing::TempDir;

std::string WriteRun(const TempDir& dir, const std::string& name,
                     const std::vector<idx::TFeatPosInfo>& recs, bool grouped) {
  const std::string path = dir / name;
  core::TFileStream f(path, core::fmCreate);
  if (!recs.empty())
    idx::SaveArrayFeatPosInfo(recs, static_cast<int32_t>(recs.size()), f, grouped, -1);
  return path;
}

std::vector<idx::TFeatPosInfo> Random(std::mt19937& rng, int n) {
  std::vector<idx::TFeatPosInfo> v;
  for (int i = 0; i < n; ++i) {
    idx::TFeatPosInfo r;
    r.FeatType = static_cast<uint16_t>(std::uniform_int_distribution<int>(9, 12)(rng));
    r.FeatId = std::uniform_int_distribution<int>(1, 50)(rng);
    r.DocId = std::uniform_int_distribution<int64_t>(1, 40)(rng);
    r.Pos = std::uniform_int_distribution<int>(1, 300)(rng);
    r.SentNum = std::uniform_int_distribution<int>(1, 20)(rng);
    if (r.FeatType != 10) {
      r.Len = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 5)(rng));
      r.Rank = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 100)(rng));
    }
    v.push_back(r);
  }
  return v;
}

std::string Key(const idx::TFeatPosInfo& r) {
  return std::to_string(r.FeatType) + "/" + std::to_string(r.FeatId) + "/" +
         std::to_string(r.DocId) + "/" + std::to_string(r.Pos) + "/" + std::to_string(r.SentNum) +
         "/" + std::to_string(r.Len) + "/" + std::to_string(r.Rank);
}

// The order compares pairs of fields as one number: it must be the plain
// field-by-field order, negative and extreme values included.
TEST(SrtUnit, OrderIsFieldByField) {
  std::mt19937 rng(5);
  const int32_t i32[] = {INT32_MIN, -70000, -1, 0, 1, 2, 65535, 65536, INT32_MAX};
  const int64_t i64[] = {INT64_MIN, -5, 0, 1, int64_t{1} << 40, INT64_MAX};
  auto pick32 = [&] { return i32[std::uniform_int_distribution<size_t>(0, 8)(rng)]; };
  std::vector<idx::TFeatPosInfo> recs;
  for (int i = 0; i < 400; ++i) {
    idx::TFeatPosInfo r;
    r.FeatType = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 2)(rng) * 32767);
    r.FeatId = pick32();
    r.DocId = i64[std::uniform_int_distribution<size_t>(0, 5)(rng)];
    r.Pos = pick32();
    r.SentNum = pick32();
    r.Len = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 1)(rng) * 255);
    r.Rank = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 1)(rng) * 200);
    recs.push_back(r);
  }
  for (const auto& a : recs)
    for (const auto& b : recs) {
      const bool doc = std::tie(a.DocId, a.FeatType, a.FeatId, a.Pos, a.SentNum, a.Len, a.Rank) <
                       std::tie(b.DocId, b.FeatType, b.FeatId, b.Pos, b.SentNum, b.Len, b.Rank);
      const bool feat = std::tie(a.FeatType, a.FeatId, a.DocId, a.Pos, a.SentNum, a.Len, a.Rank) <
                        std::tie(b.FeatType, b.FeatId, b.DocId, b.Pos, b.SentNum, b.Len, b.Rank);
      ASSERT_EQ(doc, FeatPosLess(a, b, TSrtType::stDocFeatPos)) << Key(a) << " " << Key(b);
      ASSERT_EQ(feat, FeatPosLess(a, b, TSrtType::stFeatDocPos)) << Key(a) << " " << Key(b);
    }
}

TEST(SrtUnit, FullIndexCount) {
  const int want[] = {1, 1, 1, 3, 3, 6};
  for (int k = 0; k <= 5; ++k) EXPECT_EQ(TFeatInfoSearch::GetFullIndexCount(k), want[k]) << k;
}

TEST(SrtUnit, MergesAreAscendingInBothOrders) {
  std::mt19937 rng(7);
  for (TSrtType type : {TSrtType::stFeatDocPos, TSrtType::stDocFeatPos})
    for (int runs : {0, 1, 2, 3, 5})
      for (int per_run : {2, 3, 5}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " runs " + std::to_string(runs) +
                     " x " + std::to_string(per_run));
        TempDir dir;
        std::multiset<std::string> all;
        std::vector<std::unique_ptr<TSrtUnit>> units;
        std::vector<TSrtUnit*> ptrs;
        for (int r = 0; r < runs; ++r) {
          std::vector<idx::TFeatPosInfo> recs = Random(rng, per_run);
          if (type == TSrtType::stFeatDocPos)
            SortFeatPosInfo2(static_cast<int32_t>(recs.size()), recs);
          else
            SortFeatSentInfo2(static_cast<int32_t>(recs.size()), recs);
          for (const auto& x : recs) all.insert(Key(x));
          const bool grouped = r % 2 == 0;
          units.push_back(std::make_unique<TSrtUnit>(
              WriteRun(dir, "run" + std::to_string(r), recs, grouped), grouped));
          ptrs.push_back(units.back().get());
        }
        TFeatInfoSearch merge(ptrs, type);
        std::multiset<std::string> got;
        idx::TFeatPosInfo prev;
        bool first = true;
        for (; !merge.Eof(); merge.Next()) {
          if (!first) {
            EXPECT_FALSE(FeatPosLess(merge.Current(), prev, type));
          }
          prev = merge.Current();
          first = false;
          got.insert(Key(prev));
        }
        EXPECT_EQ(got, all);
      }
}

// Runs that give long stretches in a row (documents of one chunk, a
// feature's postings), disjoint ranges and single records among them, with
// up to 33 runs: the merge yields exactly the sorted records.
TEST(SrtUnit, StretchesOfOneRunMergeAsTheSort) {
  std::mt19937 rng(11);
  for (TSrtType type : {TSrtType::stFeatDocPos, TSrtType::stDocFeatPos})
    for (int runs : {1, 2, 7, 16, 33})
      for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(std::to_string(static_cast<int>(type)) + " runs " + std::to_string(runs) +
                     " shape " + std::to_string(shape));
        TempDir dir;
        std::vector<idx::TFeatPosInfo> all;
        std::vector<std::unique_ptr<TSrtUnit>> units;
        std::vector<TSrtUnit*> ptrs;
        for (int r = 0; r < runs; ++r) {
          std::vector<idx::TFeatPosInfo> recs;
          const int stretches = std::uniform_int_distribution<int>(0, 12)(rng);
          for (int k = 0; k < stretches; ++k) {
            // shape 0: stretches anywhere; 1: each run its own key range;
            // 2: one-record stretches over a few keys (many ties).
            const int base =
                shape == 1 ? r * 1000 + k * 50 : std::uniform_int_distribution<int>(0, 400)(rng);
            const int len = shape == 2 ? 1 : std::uniform_int_distribution<int>(1, 40)(rng);
            for (int i = 0; i < len; ++i) {
              const int key = shape == 2 ? base % 5 : base + i;
              recs.push_back(idx::TFeatPosInfo{20, key % 7 + 1, key / 7 + 1, key % 3 + 1, 1,
                                               static_cast<uint8_t>(shape == 2 ? 1 : 2), 5});
            }
          }
          if (type == TSrtType::stFeatDocPos)
            SortFeatPosInfo2(static_cast<int32_t>(recs.size()), recs);
          else
            SortFeatSentInfo2(static_cast<int32_t>(recs.size()), recs);
          all.insert(all.end(), recs.begin(), recs.end());
          const bool grouped = type == TSrtType::stDocFeatPos;
          units.push_back(std::make_unique<TSrtUnit>(
              WriteRun(dir, "run" + std::to_string(r), recs, grouped), grouped));
          ptrs.push_back(units.back().get());
        }
        std::stable_sort(all.begin(), all.end(),
                         [&](const auto& a, const auto& b) { return FeatPosLess(a, b, type); });
        std::vector<std::string> want, got;
        for (const auto& x : all) want.push_back(Key(x));
        TFeatInfoSearch merge(ptrs, type);
        for (; !merge.Eof(); merge.Next()) got.push_back(Key(merge.Current()));
        EXPECT_EQ(got, want);
      }
}

// Taking a whole leading key at a time (a feature of the feature order, a
// document of the document order) yields the records of the plain merge in
// its order: keys that only one run has, keys whose records the runs share
// (the other runs' best has the same key, so the stretch stops inside it),
// stretches longer than a run's decoded batch, and single records.
TEST(SrtUnit, TakingALeadingKeyGivesThePlainMerge) {
  struct Case {
    const char* name;
    int runs;
    int keys;        // leading keys over all runs
    int per_key;     // records of a key in a run that has it
    bool shared;     // every run has every key (else each key is one run's)
    int batch_runs;  // runs given one key of 40,000 records (past the batch)
  } cases[] = {
      {"keys of one run each", 5, 60, 30, false, 0},
      {"keys shared by all runs", 5, 40, 25, true, 0},
      {"single records, shared", 9, 30, 1, true, 0},
      {"one run", 1, 20, 10, false, 0},
      {"stretch past the batch, alone", 3, 10, 5, false, 1},
      {"stretch past the batch, shared", 3, 10, 5, true, 2},
  };
  std::mt19937 rng(17);
  for (TSrtType type : {TSrtType::stFeatDocPos, TSrtType::stDocFeatPos})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) +
                   (type == TSrtType::stFeatDocPos ? " feature" : " document"));
      const bool by_feat = type == TSrtType::stFeatDocPos;
      // The leading key k goes to FeatId (feature order) or DocId; the other
      // fields vary so that shared keys interleave between runs.
      auto make = [&](int key, int r, int i) {
        const int other = std::uniform_int_distribution<int>(1, 50)(rng);
        return idx::TFeatPosInfo{
            20, by_feat ? key : other,  by_feat ? other : key, r * 100000 + i, i % 7,
            2,  static_cast<uint8_t>(r)};
      };
      TempDir dir;
      std::vector<idx::TFeatPosInfo> all;
      std::vector<std::unique_ptr<TSrtUnit>> units, plain_units;
      std::vector<TSrtUnit*> ptrs, plain_ptrs;
      for (int r = 0; r < c.runs; ++r) {
        std::vector<idx::TFeatPosInfo> recs;
        for (int k = 1; k <= c.keys; ++k) {
          if (!c.shared && k % c.runs != r) continue;
          const int n = r < c.batch_runs && k == 3 ? 40000 : c.per_key;
          for (int i = 0; i < n; ++i) recs.push_back(make(k, r, i));
        }
        if (by_feat)
          SortFeatPosInfo2(static_cast<int32_t>(recs.size()), recs);
        else
          SortFeatSentInfo2(static_cast<int32_t>(recs.size()), recs);
        all.insert(all.end(), recs.begin(), recs.end());
        for (int copy = 0; copy < 2; ++copy) {
          auto& u = copy == 0 ? units : plain_units;
          u.push_back(std::make_unique<TSrtUnit>(
              WriteRun(dir, "run" + std::to_string(r) + "_" + std::to_string(copy), recs, !by_feat),
              !by_feat));
          (copy == 0 ? ptrs : plain_ptrs).push_back(u.back().get());
        }
      }
      std::vector<std::string> plain;
      for (TFeatInfoSearch m(plain_ptrs, type); !m.Eof(); m.Next())
        plain.push_back(Key(m.Current()));
      ASSERT_EQ(plain.size(), all.size());
      TFeatInfoSearch merge(ptrs, type);
      std::vector<idx::TFeatPosInfo> taken;
      int takes = 0;
      while (!merge.Eof()) {
        const idx::TFeatPosInfo head = merge.Current();
        auto same = [&](const idx::TFeatPosInfo& r) {
          return by_feat ? r.FeatId == head.FeatId : r.DocId == head.DocId;
        };
        const size_t before = taken.size();
        merge.TakeWhile(same, &taken);
        ASSERT_GT(taken.size(), before);
        if (!merge.Eof()) {
          ASSERT_FALSE(same(merge.Current())) << "a key left behind";
        }
        ++takes;
      }
      EXPECT_EQ(takes, c.keys);
      std::vector<std::string> got;
      for (const auto& x : taken) got.push_back(Key(x));
      EXPECT_EQ(got, plain);
    }
}

TEST(SrtUnit, LemmaRecordsLoseLengthAndRank) {
  TempDir dir;
  idx::TFeatPosInfo lem{10, 5, 3, 7, 2, 7, 50};
  idx::TFeatPosInfo term{20, 5, 3, 7, 2, 7, 50};
  TSrtUnit u(WriteRun(dir, "r", {lem, term}, false), false);
  EXPECT_EQ(Key(u.Current()), "10/5/3/7/2/0/0");
  ASSERT_TRUE(u.Next());
  EXPECT_EQ(Key(u.Current()), "20/5/3/7/2/7/50");
  EXPECT_FALSE(u.Next());
  EXPECT_TRUE(u.IsEof());
}

TEST(SrtUnit, LongRunsAndSplitGroupsAndEmptyRuns) {
  TempDir dir;
  std::vector<idx::TFeatPosInfo> recs;
  for (int i = 0; i < 300000; ++i)
    recs.push_back(idx::TFeatPosInfo{20, i, i / 1000, 100000 + i, i, 3, 1});
  // The same document again after others: a second group of document 0.
  recs.push_back(idx::TFeatPosInfo{20, 1, 0, 5, 1, 1, 1});
  const std::string path = WriteRun(dir, "long", recs, true);
  ASSERT_GT(std::filesystem::file_size(path), 3u * 1048576);
  {
    TSrtUnit u(path, true);
    size_t n = 1;
    while (u.Next()) ++n;
    EXPECT_EQ(n, recs.size());
    EXPECT_EQ(Key(u.Current()), "20/1/0/5/1/1/1");
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // a run is consumed once
  TSrtUnit empty(WriteRun(dir, "empty", {}, true), true);
  EXPECT_TRUE(empty.IsEof());
  TFeatInfoSearch merge({&empty}, TSrtType::stFeatDocPos);
  EXPECT_TRUE(merge.Eof());
}

TEST(SrtUnit, EqualKeysAreAllDelivered) {
  TempDir dir;
  TSrtUnit a(WriteRun(dir, "a", {idx::TFeatPosInfo{20, 1, 1, 1, 1, 1, 5}}, false), false);
  TSrtUnit b(WriteRun(dir, "b", {idx::TFeatPosInfo{20, 1, 1, 1, 1, 2, 6}}, false), false);
  TFeatInfoSearch merge({&a, &b}, TSrtType::stFeatDocPos);
  std::multiset<std::string> got;
  for (; !merge.Eof(); merge.Next()) got.insert(Key(merge.Current()));
  EXPECT_EQ(got, (std::multiset<std::string>{"20/1/1/1/1/1/5", "20/1/1/1/1/2/6"}));
}

// Records equal in their key but not in length or rank (a rubric found
// twice at one place, say) are ordered by those too, so a run's bytes do
// not depend on the order the records came in or on how they were chunked.
TEST(SrtUnit, SortedRunsDoNotDependOnTheInputOrder) {
  TempDir dir;
  std::mt19937 rng(7);
  std::vector<idx::TFeatPosInfo> recs = Random(rng, 300);
  for (uint8_t len = 1; len <= 4; ++len)
    for (uint8_t rank : {uint8_t{90}, uint8_t{10}}) recs.push_back({20, 5, 3, 8, 2, len, rank});
  for (bool feat_order : {true, false}) {
    std::string first_bytes;
    for (int round = 0; round < 6; ++round) {
      std::shuffle(recs.begin(), recs.end(), rng);
      std::vector<idx::TFeatPosInfo> v = recs;
      const auto cnt = static_cast<int32_t>(v.size());
      if (feat_order)
        SortFeatPosInfo2(cnt, v);
      else
        SortFeatSentInfo2(cnt, v);
      const std::string bytes =
          core::testing::ReadFile(WriteRun(dir, "run" + std::to_string(round), v, !feat_order));
      if (round == 0)
        first_bytes = bytes;
      else
        EXPECT_EQ(bytes, first_bytes)
            << "round " << round << (feat_order ? " feature" : " document");
    }
  }
}

// The feature order made from the document order by counting is the
// order of the sort, record for record, and so is the run written through
// it: ids close together (counted), far
// apart (sorted), negative, of the highest type, repeated records, one
// record, and records past cnt left where they are.
TEST(SrtUnit, FeatureOrderFromDocumentOrderEqualsTheSort) {
  auto bytes = [](const std::vector<idx::TFeatPosInfo>& v) {
    std::string b;
    for (const idx::TFeatPosInfo& r : v)
      b += std::to_string(r.FeatType) + "/" + std::to_string(r.FeatId) + "/" +
           std::to_string(r.DocId) + "/" + std::to_string(r.Pos) + "/" + std::to_string(r.SentNum) +
           "/" + std::to_string(r.Len) + "/" + std::to_string(r.Rank) + ";";
    return b;
  };
  struct Case {
    const char* name;
    int n;
    int32_t id_lo, id_hi;
    std::vector<uint16_t> types;
    int tail;  // records after cnt
  } cases[] = {
      {"ids close together", 5000, 1, 900, {10, 30, 1, 100}, 0},
      {"ids far apart", 3000, 1, INT_MAX, {10, 30}, 0},
      {"negative ids", 2000, -500, 500, {10, 30}, 0},
      {"extreme ids, counted", 200, INT_MIN, INT_MIN + 300, {0, 65535}, 0},
      {"extreme ids, sorted", 200, INT_MIN, INT_MAX, {0, 65535}, 0},
      {"few ids, many repeats", 4000, 7, 9, {10}, 0},
      {"one record", 1, 3, 3, {10}, 0},
      {"records past cnt", 1000, 1, 100, {10, 30}, 50},
  };
  std::mt19937 rng(90);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<idx::TFeatPosInfo> v;
    for (int i = 0; i < c.n + c.tail; ++i) {
      idx::TFeatPosInfo r;
      r.FeatType = c.types[std::uniform_int_distribution<size_t>(0, c.types.size() - 1)(rng)];
      r.FeatId = std::uniform_int_distribution<int32_t>(c.id_lo, c.id_hi)(rng);
      r.DocId = std::uniform_int_distribution<int64_t>(1, 60)(rng);
      r.Pos = std::uniform_int_distribution<int>(1, 40)(rng);
      r.SentNum = std::uniform_int_distribution<int>(1, 4)(rng);
      r.Len = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 2)(rng));
      r.Rank = static_cast<uint8_t>(std::uniform_int_distribution<int>(98, 99)(rng));
      v.push_back(r);
    }
    // Repeats of whole records, as a word found twice at one place gives.
    for (int i = 0; i + 1 < c.n; i += 7) v[static_cast<size_t>(i + 1)] = v[static_cast<size_t>(i)];
    SortFeatSentInfo2(c.n, v);
    std::vector<idx::TFeatPosInfo> want = v;
    SortFeatPosInfo2(c.n, want);
    const std::vector<idx::TFeatPosInfo> before = v;
    const std::vector<uint32_t> order = FeatOrderOfDocOrder(c.n, v);
    ASSERT_EQ(order.size(), static_cast<size_t>(c.n));
    std::vector<idx::TFeatPosInfo> got;
    for (uint32_t i : order) got.push_back(v[i]);
    got.insert(got.end(), v.begin() + c.n, v.end());
    EXPECT_EQ(bytes(got), bytes(want));
    // Records past cnt are never touched, whichever way the order was made.
    EXPECT_EQ(bytes({v.begin() + c.n, v.end()}), bytes({before.begin() + c.n, before.end()}));
    // The run written through the order is the run of the sorted records.
    core::TMemoryStream through, sorted;
    idx::SaveArrayFeatPosInfo(v, c.n, through, false, 4096, order);
    idx::SaveArrayFeatPosInfo(want, c.n, sorted, false, 4096);
    EXPECT_EQ(std::string(through.Memory(), static_cast<size_t>(through.Size())),
              std::string(sorted.Memory(), static_cast<size_t>(sorted.Size())));
  }
}

// A chunk's document order from its documents' stretches gives the records
// of the whole sort, the document run's bytes and the feature order made
// from it: documents already in order (nothing moves), in any order, one
// document in two stretches (the whole sort), repeats, one record, none.
TEST(SrtUnit, DocumentOrderBySpansEqualsTheSort) {
  struct Case {
    const char* name;
    std::vector<int64_t> docs;  // the documents' stretches, in place order
    bool in_place;              // the spans follow each other where they lie
  } cases[] = {
      {"in order", {3, 5, 9, 12}, true},
      {"as the archive's members", {1, 10, 100, 101, 11, 2, 20}, false},
      {"reversed", {9, 7, 5, 3, 1}, false},
      {"one document in two stretches", {4, 8, 4, 6}, true},
      {"one document", {42}, true},
      {"none", {}, true},
  };
  std::mt19937 rng(23);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<idx::TFeatPosInfo> v;
    for (int64_t doc : c.docs) {
      const int n = std::uniform_int_distribution<int>(1, 300)(rng);
      for (int i = 0; i < n; ++i) {
        idx::TFeatPosInfo r;
        r.FeatType = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 2)(rng) * 10 + 10);
        r.FeatId = std::uniform_int_distribution<int32_t>(1, 200)(rng);
        r.DocId = doc;
        r.Pos = std::uniform_int_distribution<int>(1, 60)(rng);
        r.SentNum = r.Pos / 9;
        r.Len = static_cast<uint8_t>(std::uniform_int_distribution<int>(1, 2)(rng));
        r.Rank = 99;
        v.push_back(r);
        // Whole records repeated, as a word found twice at one place.
        if (i % 11 == 0) v.push_back(r);
      }
    }
    const int32_t cnt = static_cast<int32_t>(v.size());
    std::vector<idx::TFeatPosInfo> want_doc = v, want_feat = v;
    SortFeatSentInfo2(cnt, want_doc);
    SortFeatPosInfo2(cnt, want_feat);
    const std::vector<TDocSpan> spans = DocOrderBySpans(cnt, v);
    std::vector<idx::TFeatPosInfo> got;
    for (const TDocSpan& sp : spans)
      got.insert(got.end(), v.begin() + sp.Begin, v.begin() + sp.End);
    ASSERT_EQ(got.size(), want_doc.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(Key(got[i]), Key(want_doc[i])) << i;
    const std::vector<uint32_t> doc_order = SpansAsOrder(spans);
    EXPECT_EQ(doc_order.empty(), c.in_place);
    core::TMemoryStream through, sorted;
    if (doc_order.empty())
      idx::SaveArrayFeatPosInfo(v, cnt, through, true, 4096);
    else
      idx::SaveArrayFeatPosInfo(v, cnt, through, true, 4096, doc_order);
    idx::SaveArrayFeatPosInfo(want_doc, cnt, sorted, true, 4096);
    EXPECT_EQ(through.Data(), sorted.Data());
    const std::vector<uint32_t> order = FeatOrderOfDocOrder(cnt, v, spans);
    ASSERT_EQ(order.size(), want_feat.size());
    for (size_t i = 0; i < order.size(); ++i) ASSERT_EQ(Key(v[order[i]]), Key(want_feat[i])) << i;
  }
}

// A document's records as the first pass writes them, feature by feature
// and each feature's in order of place, sort as the whole sort does when
// only their features' stretches are put in order; any other layout falls
// back to the whole sort, with the same records: stretches already in
// order, in the order the words were first met, one stretch out of place
// order, one feature in two stretches, repeats, ids on both sides of zero
// and of every type, one record.
TEST(SrtUnit, DocumentRecordsByFeatureStretchesEqualTheSort) {
  struct TFeat {
    uint16_t type;
    int32_t id;
    std::vector<int32_t> places;  // as written
  };
  struct Case {
    const char* name;
    std::vector<TFeat> feats;  // as written
  } cases[] = {
      {"in key order", {{10, 1, {4, 9}}, {10, 2, {1}}, {30, 1, {4}}, {30, 7, {1, 9}}}},
      {"as first met",
       {{30, 9, {1}}, {10, 5, {1, 7}}, {30, 2, {2, 3}}, {10, 1, {2}}, {15, 4, {5}}}},
      {"a stretch out of place order", {{10, 8, {3}}, {10, 2, {9, 4}}, {30, 1, {1}}}},
      {"one feature in two stretches", {{10, 3, {5}}, {30, 1, {2}}, {10, 3, {1}}}},
      {"one feature in two neighbouring stretches of one key", {{10, 3, {5, 8}}, {10, 3, {6}}}},
      {"repeated records", {{30, 4, {2, 2, 6}}, {10, 4, {6, 6}}, {10, 1, {1}}}},
      {"ids about zero, every type",
       {{12, 5, {1}}, {12, -5, {2}}, {0, INT32_MAX, {3}}, {65535, INT32_MIN, {4}}, {0, -1, {5}}}},
      {"one record", {{10, 1, {1}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<idx::TFeatPosInfo> v;
    for (const TFeat& f : c.feats)
      for (int32_t place : f.places) {
        idx::TFeatPosInfo r;
        r.FeatType = f.type;
        r.FeatId = f.id;
        r.DocId = 77;
        r.Pos = place;
        r.SentNum = place / 4;
        if (f.type != 10 && f.type != 30) {
          r.Len = 2;
          r.Rank = 50;
        }
        v.push_back(r);
      }
    // A second document after it, written the same way.
    const size_t first_doc = v.size();
    for (size_t i = 0; i < first_doc; ++i) {
      v.push_back(v[i]);
      v.back().DocId = 78;
    }
    const int32_t cnt = static_cast<int32_t>(v.size());
    std::vector<idx::TFeatPosInfo> want = v;
    SortFeatSentInfo2(cnt, want);
    const std::vector<TDocSpan> spans = DocOrderBySpans(cnt, v);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_TRUE(SpansAsOrder(spans).empty());
    ASSERT_EQ(v.size(), want.size());
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(Key(v[i]), Key(want[i])) << i;
  }
}

// A plain run's count of documents per stretch sums, over a key's
// stretches, to the documents that hold the key: a document counted once
// however many of its records the key has, whether the run is written
// through an order or not, and the directory and bytes as without counts.
TEST(SrtUnit, PlainRunCountsTheDocumentsOfEachKey) {
  TempDir dir;
  std::mt19937 rng(41);
  for (bool through_order : {false, true}) {
    SCOPED_TRACE(through_order ? "through an order" : "in place");
    std::vector<idx::TFeatPosInfo> v = Random(rng, 3000);
    // Whole records repeated, and a key found in one document only.
    for (size_t i = 0; i + 1 < v.size(); i += 5) v[i + 1] = v[i];
    idx::TFeatPosInfo lone;
    lone.FeatType = 200;
    lone.FeatId = -4;
    lone.DocId = 9;
    v.push_back(lone);
    lone.Pos = 3;
    v.push_back(lone);
    SortFeatPosInfo2(static_cast<int32_t>(v.size()), v);
    std::map<int64_t, std::set<int64_t>> want;
    for (const idx::TFeatPosInfo& r : v) want[FeatRunKey(r.FeatType, r.FeatId)].insert(r.DocId);
    std::vector<uint32_t> order;
    std::vector<idx::TFeatPosInfo> input = v;
    if (through_order) {
      std::vector<uint32_t> perm(v.size());
      for (uint32_t i = 0; i < perm.size(); ++i) perm[i] = i;
      std::shuffle(perm.begin(), perm.end(), rng);
      order = perm;
      for (uint32_t i = 0; i < perm.size(); ++i) input[perm[i]] = v[i];
    }
    TRunDir counted, plain;
    std::vector<uint32_t> docs;
    core::TMemoryStream with, without;
    SaveRun(input, order, false, with, 4096, &counted, &docs);
    SaveRun(input, order, false, without, 4096, &plain);
    EXPECT_EQ(with.Data(), without.Data());
    ASSERT_EQ(counted.size(), plain.size());
    ASSERT_EQ(docs.size(), counted.size());
    std::map<int64_t, uint64_t> got;
    for (size_t g = 0; g < counted.size(); ++g) {
      EXPECT_EQ(counted[g].Key, plain[g].Key);
      got[counted[g].Key] += docs[g];
    }
    ASSERT_EQ(got.size(), want.size());
    for (const auto& [key, in] : want) EXPECT_EQ(got[key], in.size()) << key;
    EXPECT_EQ(got[FeatRunKey(200, -4)], 1u);
  }
}

// A run written with its directory is the run idx::SaveArrayFeatPosInfo
// writes, through an order or not, in both layouts, and the directory is
// the one read back from the file: a stretch per feature or document group,
// lemmas without length and rank, a document in two groups, one record,
// none, and a buffer smaller than the run.
TEST(SrtUnit, RunsWrittenWithTheirDirectoryReadBackTheSame) {
  TempDir dir;
  std::mt19937 rng(31);
  struct Case {
    const char* name;
    int n;
    bool through_order;
    bool wide = false;  // values of every varint length, negative ones too
  } cases[] = {{"many", 20000, false},
               {"many, through an order", 20000, true},
               {"values of every length", 5000, false, true},
               {"one record", 1, false},
               {"none", 0, false}};
  const int32_t edges[] = {INT32_MIN, -1,      0,       127,       128,       16383,
                           16384,     2097151, 2097152, 268435455, 268435456, INT32_MAX};
  for (const Case& c : cases)
    for (bool grouped : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (grouped ? ", by document" : ", by feature"));
      std::vector<idx::TFeatPosInfo> v = Random(rng, c.n);
      if (c.wide)
        for (idx::TFeatPosInfo& r : v) {
          auto edge = [&] { return edges[std::uniform_int_distribution<size_t>(0, 11)(rng)]; };
          const uint16_t types[] = {10, 30, 0, 127, 128, 65535};
          r.FeatType = types[std::uniform_int_distribution<size_t>(0, 5)(rng)];
          r.FeatId = edge();
          r.Pos = edge();
          r.SentNum = edge();
          r.DocId = std::uniform_int_distribution<int64_t>(-3, 3)(rng) * (int64_t{1} << 40);
          r.Len = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
          r.Rank = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
          if (r.FeatType == 10 || r.FeatType == 30) r.Len = r.Rank = 0;
        }
      if (c.n > 1) v.push_back(v.front());  // a document's second group, a feature's repeat
      std::vector<idx::TFeatPosInfo> sorted = v;
      if (!grouped) SortFeatPosInfo2(static_cast<int32_t>(sorted.size()), sorted);
      std::vector<uint32_t> order;
      std::vector<idx::TFeatPosInfo> input = sorted;
      if (c.through_order) {
        // The same records shuffled, taken back through the order.
        std::vector<uint32_t> perm(sorted.size());
        for (uint32_t i = 0; i < perm.size(); ++i) perm[i] = i;
        std::shuffle(perm.begin(), perm.end(), rng);
        order.resize(perm.size());
        for (uint32_t i = 0; i < perm.size(); ++i) {
          input[perm[i]] = sorted[i];
          order[i] = perm[i];
        }
      }
      core::TMemoryStream want;
      if (!sorted.empty())
        idx::SaveArrayFeatPosInfo(sorted, static_cast<int32_t>(sorted.size()), want, grouped, 4096);
      const std::string path = dir / (std::string("run") + (grouped ? "g" : "f"));
      TRunDir written;
      {
        core::TFileStream f(path, core::fmCreate);
        SaveRun(input, order, grouped, f, 4096, &written);
      }
      EXPECT_TRUE(core::testing::ReadFile(path) == want.Data());
      uint64_t records = 0;
      for (const TRunGroup& g : written) records += g.Count;
      EXPECT_EQ(records, sorted.size());
      for (size_t k = 1; k < written.size() && !grouped; ++k)
        EXPECT_LT(written[k - 1].Key, written[k].Key);
      const TRunFile read(path, grouped, false);
      ASSERT_EQ(read.Dir().size(), written.size());
      for (size_t k = 0; k < written.size(); ++k) {
        EXPECT_EQ(read.Dir()[k].Key, written[k].Key) << k;
        EXPECT_EQ(read.Dir()[k].Count, written[k].Count) << k;
        EXPECT_EQ(read.Dir()[k].Bytes, written[k].Bytes) << k;
      }
    }
}

// Lists gathered from the runs' directories, read and decoded apart from
// the walk, are the lists the merge of the runs gives: in feature order and
// in document order, over runs whose documents overlap (a document's
// records in several chunks, as a list out of document order leaves them),
// keys that no list asks for passed over, and pieces read through reads of
// several pieces or one, and more runs than the walk marks at once.
TEST(SrtUnit, ListsFromTheDirectoriesAreTheMergesLists) {
  TempDir dir;
  std::mt19937 rng(77);
  struct Shape {
    size_t runs;
    int records;  // a run
  };
  for (const Shape shape : {Shape{5, 3000}, Shape{70, 300}})
    for (bool by_doc : {false, true}) {
      SCOPED_TRACE(std::to_string(shape.runs) + " runs, " +
                   (by_doc ? "document order" : "feature order"));
      const TSrtType type = by_doc ? TSrtType::stDocFeatPos : TSrtType::stFeatDocPos;
      std::vector<std::vector<idx::TFeatPosInfo>> chunks(shape.runs);
      for (auto& ch : chunks) {
        ch = Random(rng, shape.records);
        if (by_doc)
          SortFeatSentInfo2(static_cast<int32_t>(ch.size()), ch);
        else
          SortFeatPosInfo2(static_cast<int32_t>(ch.size()), ch);
      }
      std::vector<std::unique_ptr<TRunFile>> files;
      std::vector<std::unique_ptr<TSrtUnit>> units;
      std::vector<TSrtUnit*> unit_ptrs;
      std::vector<const TRunFile*> run_list;
      std::vector<std::pair<const TRunFile*, uint32_t>> zone;
      for (size_t i = 0; i < chunks.size(); ++i) {
        const std::string path = dir / ("r" + std::to_string(i));
        TRunDir d;
        {
          core::TFileStream f(path, core::fmCreate);
          SaveRun(chunks[i], {}, by_doc, f, 4096, &d);
        }
        files.push_back(std::make_unique<TRunFile>(path, by_doc, std::move(d), false));
        units.push_back(std::make_unique<TSrtUnit>(path, by_doc, false));
        unit_ptrs.push_back(units.back().get());
        zone.emplace_back(files.back().get(), static_cast<uint32_t>(run_list.size()));
        run_list.push_back(files.back().get());
      }
      // The keys of the merge, every third one left out.
      TFeatInfoSearch merge(unit_ptrs, type);
      std::vector<int64_t> keys;
      std::vector<std::vector<idx::TFeatPosInfo>> want;
      while (!merge.Eof()) {
        const int64_t key = RunKey(merge.Current(), by_doc);
        std::vector<idx::TFeatPosInfo> list;
        merge.TakeWhile([&](const idx::TFeatPosInfo& r) { return RunKey(r, by_doc) == key; },
                        &list);
        if (keys.size() % 3 != 2) {
          want.push_back(std::move(list));
          keys.push_back(key);
        } else {
          keys.push_back(INT64_MIN);  // not asked
        }
      }
      TRunWalk walk(zone);
      std::vector<TRunPiece> pieces;
      std::vector<std::pair<size_t, size_t>> lists;  // first piece, records
      size_t records = 0;
      for (int64_t key : keys) {
        if (key == INT64_MIN) continue;
        const size_t first = pieces.size();
        const uint64_t n = walk.Take(key, &pieces);
        lists.emplace_back(first, static_cast<size_t>(n));
        records += static_cast<size_t>(n);
      }
      std::vector<idx::TFeatPosInfo> got(records);
      std::string scratch;
      LoadPieces(run_list, pieces, got.data(), &scratch);
      ASSERT_EQ(lists.size(), want.size());
      size_t at = 0, asked = 0;
      bool overlapped = false;
      for (size_t k = 0; k < lists.size(); ++k) {
        while (keys[asked] == INT64_MIN) ++asked;
        const size_t end_piece = k + 1 < lists.size() ? lists[k + 1].first : pieces.size();
        const std::span<const TRunPiece> mine =
            std::span<const TRunPiece>(pieces).subspan(lists[k].first, end_piece - lists[k].first);
        overlapped = overlapped || mine.size() > 1;
        OrderPieces(got.data() + at, mine, type, keys[asked++]);
        ASSERT_EQ(lists[k].second, want[k].size()) << k;
        for (size_t i = 0; i < want[k].size(); ++i)
          ASSERT_EQ(Key(got[at + i]), Key(want[k][i])) << k << " " << i;
        at += lists[k].second;
      }
      EXPECT_TRUE(overlapped);
    }
}

// A directory that does not cover its run, or a run whose bytes do not
// match its directory, is refused with the file's name, never decoded
// into wrong lists.
TEST(SrtUnit, RunsThatDoNotMatchTheirDirectoryAreRefused) {
  TempDir dir;
  const std::vector<idx::TFeatPosInfo> recs = {
      {20, 1, 3, 7, 2, 1, 5}, {20, 1, 4, 8, 2, 1, 5}, {20, 2, 3, 9, 2, 1, 5}};
  const std::string path = dir / "run";
  TRunDir d;
  {
    core::TFileStream f(path, core::fmCreate);
    SaveRun(recs, {}, false, f, 4096, &d);
  }
  ASSERT_EQ(d.size(), 2u);
  auto refused = [&](TRunDir bad, const std::string& what) {
    SCOPED_TRACE(what);
    try {
      TRunFile f(path, false, std::move(bad), false);
      std::vector<TRunPiece> pieces;
      TRunWalk walk({{&f, 0}});
      uint64_t n = 0;
      for (const TRunGroup& g : f.Dir()) n += walk.Take(g.Key, &pieces);
      std::vector<idx::TFeatPosInfo> out(n);
      std::string scratch;
      const TRunFile* runs[] = {&f};
      LoadPieces(runs, pieces, out.data(), &scratch);
      ADD_FAILURE() << "not refused";
    } catch (const core::CorruptionError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  };
  TRunDir longer = d;
  longer.back().Bytes += 1;
  refused(longer, "a directory longer than the run");
  TRunDir one = {{d[0].Key, 3, d[0].Bytes + d[1].Bytes}};
  refused(one, "two features as one");
  TRunDir shifted = d;
  shifted[0].Bytes -= 1;
  shifted[1].Bytes += 1;
  refused(shifted, "a stretch cut inside a record");
  TRunDir counted = d;
  counted[0].Count = 1;
  refused(counted, "a count that is not the stretch's");
}

}  // namespace
}  // namespace builder
