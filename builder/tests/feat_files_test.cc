/*
 * These tests check how a build's feature list is saved and then sorted by type and new id, with
 * repeated features dropped. Most of them write the list by hand as ~feat_sync.dat, call
 * SortFeatFile and compare idx_feats.tmp, turned into readable text, with the expected order,
 * while the size of idx_feats.old.new shows how many features were kept. The run size is varied
 * because it decides whether the list is sorted in one piece or merged from several, and the
 * result must not depend on it. One test goes the other way and checks the bytes SaveFeats writes,
 * and another checks a byte conversion on its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "builder/first_index.h"
#include "builder/tests/first_index_fixture.h"
#include "index/pack_int.h"
#include "index/records_format.h"

namespace builder {
namespace {

// Builds one input entry: the fixed 21-byte record and then the bare name. The fourth field
// carries the name's length, which is the only way a reader can tell where the next record starts.
std::string Entry(int type, int new_id, int old_id, const std::string& name) {
  char rec[idx::kFeatInfoSize];
  idx::EncodeFeatInfo(rec,
                      idx::TFeatInfo{type, new_id, old_id, static_cast<int64_t>(name.size()), 0});
  return std::string(rec, sizeof rec) + name;
}

// The sorted list as "type:new:old:pos:name;" and the map as "type:new:old;".
std::string DescribeSorted(const std::string& feats) {
  std::string s;
  const char* p = feats.data();
  const char* end = p + feats.size();
  idx::TFeatInfo fi;
  // The decoder returns the place after the record, or null when there is no further one, which
  // ends the loop. Reading the name moves q past it, so q is then the start of the next record.
  // Unlike in the input, the name here carries its own length.
  while (const char* q = idx::DecodeFeatInfo(p, end, &fi)) {
    const std::string name = idx::ReadStrFromBuffWithLenHBin(q, end);
    s += std::to_string(fi.FeatType) + ":" + std::to_string(fi.NewFeatId) + ":" +
         std::to_string(fi.FeatId) + ":" + std::to_string(fi.FeatStrPos) + ":" + name + ";";
    p = q;
  }
  return s;
}

class FeatFilesTest : public test_util::FirstIndexFixture {
 protected:
  void SetUp() override { Open({"SaveDocDateLoad=FALSE"}); }
};

TEST_F(FeatFilesTest, RunsMergeAndRepeatsDrop) {
  // Seven entries with a run size of 3 make runs of 3, 3 and 1, while 100 holds them all in one.
  // Both repeated keys, 30/7 and 10/3, have their copies in different runs at size 3, so the
  // repeats can only be found during the merge.
  for (int64_t run_size : {3, 100}) {
    SCOPED_TRACE(run_size);
    fi_->TEST_SetSortFeatRunSize(run_size);
    core::testing::WriteFile(dir_ / "~feat_sync.dat",
                             Entry(30, 7, 1, "B") + Entry(10, 9, 2, "X") + Entry(10, 3, 3, "Y") +
                                 Entry(30, 7, 4, "B2") + Entry(10, 3, 5, "Y2") +
                                 Entry(20, 100, 6, "T") + Entry(10, 1, 7, "Z"));
    core::testing::WriteFile(dir_ / "et1_feats_info.dat", "x");
    EXPECT_EQ(fi_->SortFeatFile(), 5);
    EXPECT_EQ(DescribeSorted(core::testing::ReadFile(dir_ / "idx_feats.tmp")),
              "10:1:7:0:Z;10:3:3:21:Y;10:9:2:42:X;20:100:6:63:T;30:7:1:84:B;");
    EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_feats.old.new").size(), 5u * 21);
    // The step's input stays until the step is recorded: its rerun reads it.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "~feat_sync.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "et1_feats_info.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "~1FeatTmpSrtById.tmp"));
  }
}

// A list large enough to be sorted in parts on several threads, with many
// features repeated: merged from memory (one run) or from runs on disk
// (several, or one full run and an empty one), the files are the same, and
// of each repeated feature the first in the list is kept.
TEST_F(FeatFilesTest, OneRunFromMemoryIsTheMergedRuns) {
  constexpr int kEntries = 60000;
  std::string list;
  std::vector<std::pair<int64_t, int>> keys;  // (type, new id) as one number, entry
  uint32_t x = 7;
  for (int i = 0; i < kEntries; ++i) {
    // A fixed start value and 32-bit wraparound give the same list on each run. The top four bits
    // choose the type and the middle bits an id below 20000, so many of the 60000 entries share a
    // key.
    x = x * 1103515245u + 12345u;
    const int type = (x >> 28) % 3 == 0 ? 10 : (x >> 28) % 3 == 1 ? 30 : 60;
    const int new_id = static_cast<int>((x >> 8) % 20000);
    list += Entry(type, new_id, i, "N" + std::to_string(i));
    // With the type in the upper half and the id in the lower, comparing one number orders by type
    // first and then by id.
    keys.emplace_back(int64_t{type} << 32 | new_id, i);
  }
  // The sort must be stable: entries with equal keys stay in list order, so the first of each
  // group is the one SortFeatFile has to keep.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string want;
  int64_t count = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0 && keys[k].first == keys[k - 1].first) continue;
    want += std::to_string(keys[k].first >> 32) + ":" + std::to_string(keys[k].first & 0xFFFFFFFF) +
            ":" + std::to_string(keys[k].second) + ":" + std::to_string(count * 21) + ":N" +
            std::to_string(keys[k].second) + ";";
    ++count;
  }
  // 9000 gives six full runs and one of 6000, 60000 fills a single run exactly, and 2^40 is never
  // reached.
  for (int64_t run_size : {int64_t{9000}, int64_t{kEntries}, int64_t{1} << 40}) {
    SCOPED_TRACE(run_size);
    fi_->TEST_SetSortFeatRunSize(run_size);
    core::testing::WriteFile(dir_ / "~feat_sync.dat", list);
    EXPECT_EQ(fi_->SortFeatFile(), count);
    EXPECT_EQ(DescribeSorted(core::testing::ReadFile(dir_ / "idx_feats.tmp")), want);
    EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_feats.old.new").size(),
              static_cast<size_t>(count) * 21);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "~1FeatTmpSrtById.tmp"));
  }
}

TEST(FirstIndexConsole, EncodeStringTable) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string enc = TFirstIndex::EncodeString(all);
  // Bytes 192 to 239 move down by 64 (192 becomes 128), 240 to 255 by 16 (240 becomes 224), and
  // the rest stay. The cast to unsigned below matters where char is signed, as 128 would otherwise
  // compare as -128.
  for (int b = 0; b < 256; ++b) {
    const int want = b >= 192 && b <= 239 ? b - 64 : b >= 240 ? b - 16 : b;
    EXPECT_EQ(static_cast<unsigned char>(enc[static_cast<size_t>(b)]), want) << b;
  }
}

TEST_F(FeatFilesTest, EmptyListGivesEmptyFiles) {
  core::testing::WriteFile(dir_ / "~feat_sync.dat", "");
  EXPECT_EQ(fi_->SortFeatFile(), 0);
  EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_feats.tmp"), "");
  EXPECT_EQ(core::testing::ReadFile(dir_ / "idx_feats.old.new"), "");
}

TEST_F(FeatFilesTest, SaveFeatsWritesEveryFeature) {
  Begin();
  fi_->AddLemPos("DOM", 1, 1, 1, 0);
  fi_->AddNameFeatPos("A\"B", 60, 1, 1, 1, 0, 1, 1);
  EXPECT_EQ(fi_->SaveFeats(""), 2);
  const std::string bytes = core::testing::ReadFile(dir_ / "et1_feats_info.dat");
  // Two 21-byte records and names of 3 and 8 bytes: the quote in the second name is stored as
  // &QUOT;, so three characters become eight. The entries are searched for, not compared in place,
  // so their order in the file does not matter.
  EXPECT_EQ(bytes.size(), 2u * 21 + 3 + 8);
  EXPECT_NE(bytes.find(Entry(10, 1, 1, "DOM")), std::string::npos);
  EXPECT_NE(bytes.find(Entry(60, 2, 2, "A&QUOT;B")), std::string::npos);
}

}  // namespace
}  // namespace builder
