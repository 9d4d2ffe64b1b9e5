/*
 * Checks the page directories of the feature and document files and the lookups made through them.
 * Helpers write small idx_feats.dat and idx_docs.dat files from records kept in memory; an index
 * is then opened either by scanning the .dat file or by loading the .spg directory that
 * CreateIndexSpgFile made from it. Both ways must answer alike, field by field, for ids that exist
 * and for ids in the gaps. Further tests vary the page cache budget and the order of lookups,
 * which must not change an answer, and damage the files, which must fail on opening.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/coding.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/doc_index.h"
#include "index/feat_index.h"
#include "index/pack_int.h"
#include "index/page_format.h"

namespace idx {
namespace {

class TempDir : public core::testing::TempDir {
 public:
  std::string File(const std::string& name) const { return *this / name; }
  std::string Path() const { return path(); }
};

// A page on disk is its packed record count followed by the framed body. The count has to be
// written first, since the body does not hold it.
void WritePage(core::TStream& f, int32_t count, const std::string& body, bool compress) {
  WritePackInt2Stream(f, count);
  core::TMemoryStream page(body);
  SavePageWithCompress(page, -1, f, compress);
  // Saving leaves the source stream at its start and not at its end.
  EXPECT_EQ(0, page.Position());
}

// Writes idx_feats.dat page by page, the way the builder does.
void WriteFeats(const std::string& path, int32_t zones, const std::vector<TFeatPage>& pages,
                bool compress = true) {
  // The header goes out with count 0 and is overwritten once the pages are counted. That works
  // because the header has a fixed size of 12 bytes, so writing it again does not move the pages.
  core::TFileStream f(path, core::fmCreate);
  f.WriteString(EncodeFeatsHeader({.Count = 0, .ZoneCount = zones}));
  int64_t count = 0;
  for (const TFeatPage& p : pages) {
    WritePage(f, static_cast<int32_t>(p.Records.size()), EncodeFeatPageBody(p), compress);
    count += static_cast<int64_t>(p.Records.size());
  }
  f.Seek(0, core::TSeekOrigin::soBeginning);
  f.WriteString(EncodeFeatsHeader({.Count = count, .ZoneCount = zones}));
}

// Unlike WriteFeats this adds up the records before writing, so the header is right the first
// time. The pages must be in file order, as their ordinals and base offsets were set by the
// caller.
void WriteDocs(const std::string& path, int32_t zones, const std::vector<TDocPage>& pages,
               bool compress = true) {
  core::TFileStream f(path, core::fmCreate);
  int32_t count = 0;
  for (const TDocPage& p : pages) count += static_cast<int32_t>(p.Records.size());
  f.WriteString(EncodeDocsHeader({.Count = count, .ZoneCount = zones}));
  for (const TDocPage& p : pages)
    WritePage(f, static_cast<int32_t>(p.Records.size()), EncodeDocPageBody(p), compress);
}

// Derives the fields from the id, so expected values can be worked out by hand: id 9 at 900 gives
// {900, 19, 4} and {1900, 3, 1}. Ids divisible by 5 have no documents in zone 0 and even ids none
// in zone 1; id 20 has none in either, though its positions and lengths are not zero.
TFeatPageRecord Feat(int32_t id, int64_t pos) {
  return {id,
          "name" + std::to_string(id),
          {TFeatPLF{pos, 10 + id, id % 5}, TFeatPLF{pos + 1000, 3, id % 2}}};
}

// ids must not be empty, because front() is read for the base offset. The ordinal is the number of
// features in the pages before this one, and the base offset equals the first record's position in
// zone 0.
TFeatPage FeatPage(int32_t type, int64_t ordinal, std::vector<int32_t> ids) {
  TFeatPage p{type, ordinal, ids.front() * 100, {}};
  for (int32_t id : ids) p.Records.push_back(Feat(id, id * 100));
  return p;
}

TEST(FeatIndexTest, OnePageOfThreeFeatures) {
  TempDir dir;
  WriteFeats(dir.File("idx_feats.dat"), 2, {FeatPage(10, 0, {3, 7, 9})});
  TFeatIndex fi(dir.File("idx_feats.dat"), false);
  // Describe prints key/flag@offset for each entry. The first page starts at 12, right after the
  // header; the flagged key 9 is the last id, and its offset is where the page ends, here the end
  // of the file. Then follows the type with its range of entries.
  const int64_t end = core::FileSizeOf(dir.File("idx_feats.dat"));
  EXPECT_EQ("3/0@12 9/1@" + std::to_string(end) + " | 10[0..1]", fi.Describe());
  EXPECT_EQ(3, fi.Count());
  EXPECT_EQ(2, fi.ZoneCount());
}

// A folder with five feature pages (three of type 10, one each of 30 and 80; 11 features) and four
// pages of three documents. The vectors keep what was written, so the tests compare the lookups
// with them.
class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    feat_pages_ = {FeatPage(10, 0, {1, 5, 9}), FeatPage(10, 3, {12, 20}),
                   FeatPage(10, 5, {21, 22, 40}), FeatPage(30, 8, {3, 4}), FeatPage(80, 10, {100})};
    WriteFeats(dir_.File("idx_feats.dat"), 2, feat_pages_);
    int32_t ordinal = 0;
    int64_t pos = 0;
    for (int page = 0; page < 4; ++page) {
      TDocPage p{ordinal, pos, {}};
      for (int k = 0; k < 3; ++k) {
        // Gives 1000, 1007, 1014, then 1050 and so on up to 1164. Gaps lie inside and between
        // pages, and only the middle document of each page has an odd id.
        const TDocId id = 1000 + page * 50 + k * 7;
        TDocPageRecord r{{id, pos, 40 + k, 0}, {}};
        pos += 40 + k;
        // Zone 0 has a feature list; zone 1 only for odd ids. The list
        // offsets go below the data offsets (negative differences).
        r.Zones.push_back(TDocPLF{pos - 500, 77, 3, 9});
        // Even ids have no sentences in zone 1 but a DocPosCnt of 4, which has to be stored and
        // returned all the same.
        r.Zones.push_back(id % 2 ? TDocPLF{pos + 9, 5, 1, 1} : TDocPLF{0, 0, 0, 4});
        p.Records.push_back(r);
        // The Index field was written as 0. The place in docs_ is the index that the lookups must
        // return.
        docs_.push_back(r);
        ++ordinal;
      }
      doc_pages_.push_back(p);
    }
    WriteDocs(dir_.File("idx_docs.dat"), 2, doc_pages_);
  }

  TempDir dir_;
  std::vector<TFeatPage> feat_pages_;
  std::vector<TDocPage> doc_pages_;
  std::vector<TDocPageRecord> docs_;
};

TEST_F(FolderTest, FeaturesFoundByScanAndThroughSpg) {
  // Writes the .spg directories for both the features and the documents of the folder.
  CreateIndexSpgFile(dir_.Path(), "");
  TFeatIndex scanned(dir_.File("idx_feats.dat"), false);
  TFeatIndex loaded(dir_.File("idx_feats.spg"), dir_.File("idx_feats.dat"), true);
  EXPECT_EQ(scanned.Describe(), loaded.Describe());
  EXPECT_EQ(11, scanned.Count());
  EXPECT_EQ(11, loaded.Count());
  // The saved directory equals what the scan builds, byte for byte.
  scanned.SaveToFile(dir_.File("again.spg"));
  core::TMemoryStream a, b;
  a.LoadFromFile(dir_.File("idx_feats.spg"));
  b.LoadFromFile(dir_.File("again.spg"));
  EXPECT_EQ(a.Data(), b.Data());
  for (TFeatIndex* fi : {&scanned, &loaded}) {
    for (const TFeatPage& page : feat_pages_) {
      for (const TFeatPageRecord& want : page.Records) {
        SCOPED_TRACE(std::to_string(page.FeatType) + "_" + std::to_string(want.FeatId));
        TFeatInfo info;
        ASSERT_TRUE(fi->FindFeatInfo(page.FeatType, want.FeatId, info));
        EXPECT_EQ(want.FeatId, info.NewFeatId);
        EXPECT_EQ(want.Name, fi->LastFindName());
        ASSERT_EQ(2u, fi->LastFindPLFs().size());
        for (size_t z = 0; z < 2; ++z) {
          const TFeatPLF& w = want.Zones[z];
          const TFeatPLF& g = fi->LastFindPLFs()[z];
          EXPECT_EQ(w.DocCount, g.DocCount);
          // A zone without documents comes back with length and position 0, whatever the record
          // held. Feature 5 was written with {500, 15, 0} in zone 0 and is expected as zeros.
          EXPECT_EQ(w.DocCount ? w.Len : 0, g.Len);
          EXPECT_EQ(w.DocCount ? w.DocFirstPos : 0, g.DocFirstPos);
        }
      }
    }
    // One miss of each kind: below the first id, in a gap inside a page, past the last id of a
    // type, a type without pages between two that have some, and either side of a page with a
    // single feature.
    struct Miss {
      int32_t type, id;
    } misses[] = {{10, 0}, {10, 6}, {10, 41}, {30, 5}, {20, 5}, {80, 99}, {80, 101}};
    for (const Miss& m : misses) {
      SCOPED_TRACE(std::to_string(m.type) + "_" + std::to_string(m.id));
      TFeatInfo info;
      EXPECT_FALSE(fi->FindFeatInfo(m.type, m.id, info));
    }
  }
  // Starts with a type that the index does not have. It must stay in the list beside the three
  // found ones, and the result is the size of the list, 4.
  std::vector<int32_t> types{1};
  EXPECT_EQ(4, scanned.GetFillFeatTypes(types));
  EXPECT_EQ((std::vector<int32_t>{1, 10, 30, 80}), types);
}

TEST_F(FolderTest, LastIdOfAPageAndRepeatedLookups) {
  TFeatIndex fi(dir_.File("idx_feats.dat"), false);
  int32_t sm, bg;
  ASSERT_TRUE(fi.FindBigSmallIndex(10, 9, sm, bg));
  EXPECT_EQ(sm, bg);  // 9 is the flagged last id of the first page
  TFeatInfo info;
  // Taken after the directory search above, so the difference measured below counts page reads of
  // the feature lookups alone.
  const int before = fi.TEST_RangeLoads();
  ASSERT_TRUE(fi.FindFeatInfo(10, 9, info));
  EXPECT_EQ("name9", fi.LastFindName());
  ASSERT_TRUE(fi.FindFeatInfo(10, 5, info));  // same page: no second read
  ASSERT_TRUE(fi.FindFeatInfo(10, 1, info));
  EXPECT_EQ(before + 1, fi.TEST_RangeLoads());
  int64_t pos = -1;
  // Id 13 is missing, but the call still succeeds with the position of a page to read from, past
  // the first one. For type 20, which has no pages, it gives 12, the start of the first page.
  EXPECT_TRUE(fi.FindFeatPosOrFirstNear(10, 13, info, pos));
  EXPECT_GT(pos, 12);
  EXPECT_TRUE(fi.FindFeatPosOrFirstNear(20, 13, info, pos));
  EXPECT_EQ(12, pos);
}

// Lookups through the page cache: with room for every page, pages seen
// before are not read again; with room for one page only, every lookup
// across page boundaries (first and last id of each page, ids missing
// between pages) answers as a reader that never kept a page.
TEST_F(FolderTest, KeptPagesAnswerAsFreshReads) {
  CreateIndexSpgFile(dir_.Path(), "");
  struct Probe {
    int32_t type, id;
  };
  // The first id, the last id and the id after the last for each of the five pages, then 13 from a
  // gap: 16 probes. No page holds the id after its last, and no other page does either.
  std::vector<Probe> probes;
  for (const TFeatPage& page : feat_pages_) {
    probes.push_back({page.FeatType, page.Records.front().FeatId});
    probes.push_back({page.FeatType, page.Records.back().FeatId});
    probes.push_back({page.FeatType, page.Records.back().FeatId + 1});
  }
  probes.push_back({10, 13});
  // Puts the name and the locators of both zones into one string, so one comparison covers the
  // whole answer; "-" stands for a miss.
  auto answer = [](TFeatIndex& fi, const Probe& p) {
    TFeatInfo info;
    if (!fi.FindFeatInfo(p.type, p.id, info)) return std::string("-");
    std::string out = fi.LastFindName();
    for (const TFeatPLF& z : fi.LastFindPLFs())
      out += " " + std::to_string(z.DocCount) + "/" + std::to_string(z.Len) + "@" +
             std::to_string(z.DocFirstPos);
    return out;
  };
  // A new index for each probe, so no answer can come from a page that an earlier probe left
  // behind.
  std::vector<std::string> fresh;
  for (const Probe& p : probes) {
    TFeatIndex fi(dir_.File("idx_feats.spg"), dir_.File("idx_feats.dat"), false);
    fresh.push_back(answer(fi, p));
  }
  // Fixes two answers by value. Without them the later comparisons would also pass if every lookup
  // failed alike.
  EXPECT_EQ("name9 4/19@900 1/3@1900", fresh[1]);
  EXPECT_EQ("-", fresh[2]);
  // roomy loads the saved directory and keeps the default budget; tight scans the file and has a
  // budget of 0, so it has to change its page whenever a lookup moves to another one.
  TFeatIndex roomy(dir_.File("idx_feats.spg"), dir_.File("idx_feats.dat"), false);
  TFeatIndex tight(dir_.File("idx_feats.dat"), true);
  tight.SetPageCacheBytes(0);
  for (int round = 0; round < 2; ++round) {
    const int loads = roomy.TEST_RangeLoads();
    // Forward and backward, so that neighbouring lookups change pages.
    for (size_t k = 0; k < 2 * probes.size(); ++k) {
      // With 16 probes k runs from 0 to 31: up to 15 it is the index itself, from 16 on it is 31 -
      // k. The last probe is therefore asked twice in a row and the first one ends the round.
      const size_t i = k < probes.size() ? k : 2 * probes.size() - 1 - k;
      SCOPED_TRACE(std::to_string(round) + ": " + std::to_string(probes[i].type) + "_" +
                   std::to_string(probes[i].id));
      EXPECT_EQ(fresh[i], answer(roomy, probes[i]));
      EXPECT_EQ(fresh[i], answer(tight, probes[i]));
    }
    // The first round has touched all the pages, so the second must not load anything more.
    if (round == 1) {
      EXPECT_EQ(loads, roomy.TEST_RangeLoads());
    }
  }
  EXPECT_GT(roomy.PageCacheBytes(), tight.PageCacheBytes());

  TDocIndex docs(dir_.File("idx_docs.spg"), dir_.File("idx_docs.dat"), false);
  docs.SetPageCacheBytes(0);
  for (int round = 0; round < 2; ++round) {
    // Tests i before lowering it, so the loop ends after index 0 without an unsigned value going
    // below zero. Going backward makes the lookups enter each page at its last document.
    for (size_t i = docs_.size(); i-- > 0;) {
      SCOPED_TRACE(docs_[i].Doc.DocId);
      TDoc2 d;
      ASSERT_TRUE(docs.FindDocInfo(docs_[i].Doc.DocId, d));
      EXPECT_EQ(docs_[i].Doc.DocFilePos, d.DocFilePos);
      EXPECT_EQ(static_cast<int32_t>(i), d.Index);
      EXPECT_EQ(docs_[i].Zones[1].DocSentCount ? docs_[i].Zones[1].DocSentPos : 0,
                docs.PLFs()[1].DocSentPos);
      EXPECT_EQ(docs_[i].Zones[1].DocSentCount ? docs_[i].Zones[1].Len : 0, docs.PLFs()[1].Len);
      EXPECT_FALSE(docs.FindDocInfo(docs_[i].Doc.DocId + 1, d));
    }
    EXPECT_EQ(1164, docs.GetMaxDocId());
  }
}

TEST_F(FolderTest, DocumentsFoundByScanAndThroughSpg) {
  CreateIndexSpgFile(dir_.Path(), "");
  TDocIndex scanned(dir_.File("idx_docs.dat"), false);
  TDocIndex loaded(dir_.File("idx_docs.spg"), dir_.File("idx_docs.dat"), false);
  EXPECT_EQ(scanned.Describe(), loaded.Describe());
  EXPECT_EQ(12, loaded.Count());
  EXPECT_EQ(5, loaded.GetPageCount());  // first, three boundaries, end
  EXPECT_EQ(1000, loaded.GetPageBegDocId(0));
  EXPECT_EQ(0, loaded.GetPageBegDocIndex(0));
  EXPECT_EQ(1, loaded.GetPageBegDocIndex(1));
  for (TDocIndex* di : {&scanned, &loaded}) {
    for (size_t i = 0; i < docs_.size(); ++i) {
      SCOPED_TRACE(docs_[i].Doc.DocId);
      ASSERT_TRUE(di->FindDoc(docs_[i].Doc.DocId));
      const TDoc2& d = di->CurrentDoc();
      EXPECT_EQ(docs_[i].Doc.DocFilePos, d.DocFilePos);
      EXPECT_EQ(docs_[i].Doc.FileDataLen, d.FileDataLen);
      EXPECT_EQ(static_cast<int32_t>(i), d.Index);
      EXPECT_EQ(docs_[i].Zones[0].DocSentPos, di->PLFs()[0].DocSentPos);
      EXPECT_EQ(docs_[i].Zones[1].DocSentCount ? docs_[i].Zones[1].DocSentPos : 0,
                di->PLFs()[1].DocSentPos);
      EXPECT_EQ(docs_[i].Zones[1].DocPosCnt, di->PLFs()[1].DocPosCnt);
    }
    // Below the first id, in a gap inside the first page, and past the last id.
    EXPECT_FALSE(di->FindDoc(999));
    EXPECT_FALSE(di->FindDoc(1001));
    EXPECT_FALSE(di->FindDoc(5000));
    EXPECT_EQ(1164, di->GetMaxDocId());
  }
  const int loads = loaded.TEST_RangeLoads();
  ASSERT_TRUE(loaded.FindDoc(1057));
  ASSERT_TRUE(loaded.FindDoc(1057));  // the current document: no lookup
  // At most one load for the two lookups; none is fine too, if the page was still kept from the
  // loop above.
  EXPECT_LE(loaded.TEST_RangeLoads(), loads + 1);
}

// Pages of many records: a lookup searches every 8th key, then a block, and
// decodes from the block's start, so every position in a block must come
// back with its own locators, with or without a kept page. A page whose ids
// do not ascend (no builder of ours writes one) is searched as a whole.
TEST(PageIndexTest, LongPagesEveryRecordAndEveryGap) {
  TempDir dir;
  std::vector<TFeatPage> feats;
  std::vector<int32_t> ids;
  // 37 ids are four blocks of 8 and a rest of 5, and the 41 of the next page leave a rest of 1, so
  // short last blocks are covered. The ids run from 10 to 118.
  for (int32_t i = 0; i < 37; ++i) ids.push_back(10 + 3 * i);
  feats.push_back(FeatPage(10, 0, ids));
  ids.clear();
  // Every seventh id is moved up by one, which makes the steps uneven: 201, 203, 206. The smallest
  // step is 2, so the id after a present one is always missing, as the gap checks below need.
  for (int32_t i = 0; i < 41; ++i) ids.push_back(200 + 3 * i + (i % 7 == 0 ? 1 : 0));
  feats.push_back(FeatPage(10, 37, ids));
  feats.back().Records[5].Zones[0].DocCount = 0;  // a zone without documents in mid-block
  feats.push_back(FeatPage(20, 78, {9, 7, 5, 3, 1}));
  WriteFeats(dir.File("idx_feats.dat"), 2, feats);
  std::vector<TDocPageRecord> docs;
  std::vector<TDocPage> doc_pages;
  int64_t pos = 0;
  for (int page = 0; page < 2; ++page) {
    TDocPage p{static_cast<int32_t>(docs.size()), pos, {}};
    for (int k = 0; k < 29 + 6 * page; ++k) {
      // docs.size() is read before the push, so ids run on over the page border: 5000, 5004 and so
      // on to 5252 for the 64 documents. The first page has 29 of them and the second 35.
      const TDocId id = 5000 + static_cast<TDocId>(docs.size()) * 4;
      TDocPageRecord r{{id, pos, 10 + k, 0},
                       {TDocPLF{pos - 7, 3, k % 3, 2}, TDocPLF{pos + 11, 4, 1, 1}}};
      pos += 10 + k;
      p.Records.push_back(r);
      docs.push_back(r);
    }
    doc_pages.push_back(p);
  }
  WriteDocs(dir.File("idx_docs.dat"), 2, doc_pages);
  // Budget 0 keeps no more than the newest page; 1 MiB has room for all the pages here.
  for (const size_t budget : {size_t{0}, size_t{1} << 20}) {
    SCOPED_TRACE(budget);
    TFeatIndex fi(dir.File("idx_feats.dat"), false);
    fi.SetPageCacheBytes(budget);
    for (int round = 0; round < 2; ++round) {
      for (const TFeatPage& page : feats) {
        for (const TFeatPageRecord& want : page.Records) {
          SCOPED_TRACE(std::to_string(page.FeatType) + "_" + std::to_string(want.FeatId));
          TFeatInfo info;
          // One check for both kinds of page: features of type 10 must be found, and those of the
          // descending page of type 20 must not be.
          ASSERT_EQ(page.FeatType == 10, fi.FindFeatInfo(page.FeatType, want.FeatId, info));
          if (page.FeatType != 10) continue;
          EXPECT_EQ(want.Name, fi.LastFindName());
          for (size_t z = 0; z < 2; ++z) {
            const TFeatPLF& w = want.Zones[z];
            EXPECT_EQ(w.DocCount, fi.LastFindPLFs()[z].DocCount);
            EXPECT_EQ(w.DocCount ? w.DocFirstPos : 0, fi.LastFindPLFs()[z].DocFirstPos);
            EXPECT_EQ(w.DocCount ? w.Len : 0, fi.LastFindPLFs()[z].Len);
          }
          EXPECT_FALSE(fi.FindFeatInfo(page.FeatType, want.FeatId + 1, info));
          EXPECT_EQ(want.Name, fi.LastFindName());  // a miss keeps the last feature found
        }
      }
    }
    // Ids 9, 7, 5, 3, 1: one binary search over the whole page, as without
    // the cache, misses even the directory's first key 9.
    TFeatInfo info;
    // The last hit of the loop above. The miss that follows must leave the name as it is.
    const std::string last = fi.LastFindName();
    EXPECT_FALSE(fi.FindFeatInfo(20, 9, info));
    EXPECT_EQ(last, fi.LastFindName());
    TDocIndex di(dir.File("idx_docs.dat"), false);
    di.SetPageCacheBytes(budget);
    // A lookup after another in the same page reads on from where that one
    // stopped when it can: every order must come back with the same fields.
    const size_t n = docs.size();
    std::vector<std::pair<const char*, std::vector<size_t>>> orders;
    // Steps around the block size: 8 lands on the same place in each block, 7 and 9 move by one
    // place each time, and the small ones hit a block several times.
    for (const size_t step : {1, 2, 3, 7, 8, 9}) {
      orders.emplace_back("ascending by step", std::vector<size_t>{});
      for (size_t i = 0; i < n; i += step) orders.back().second.push_back(i);
    }
    orders.emplace_back("descending", std::vector<size_t>{});
    for (size_t i = n; i-- > 0;) orders.back().second.push_back(i);
    orders.emplace_back("each twice", std::vector<size_t>{});
    for (size_t i = 0; i < n; ++i) orders.back().second.insert(orders.back().second.end(), {i, i});
    orders.emplace_back("back and forth", std::vector<size_t>{});
    // For i = 0 this asks for 5, 0, 1, 4: back, on by one, then ahead over a gap. The test is
    // written i + 5 < n because n - 5 could wrap for a small unsigned n.
    for (size_t i = 0; i + 5 < n; i += 3)
      orders.back().second.insert(orders.back().second.end(), {i + 5, i, i + 1, i + 4});
    // Repeats the first order on the same index object, now with whatever reading position and
    // page the other orders left behind.
    orders.emplace_back("ascending again", std::vector<size_t>{});
    for (size_t i = 0; i < n; ++i) orders.back().second.push_back(i);
    for (const auto& [name, order] : orders) {
      SCOPED_TRACE(name);
      for (const size_t i : order) {
        SCOPED_TRACE(docs[i].Doc.DocId);
        TDoc2 d;
        ASSERT_TRUE(di.FindDocInfo(docs[i].Doc.DocId, d));
        EXPECT_EQ(docs[i].Doc.DocId, d.DocId);
        EXPECT_EQ(docs[i].Doc.DocFilePos, d.DocFilePos);
        EXPECT_EQ(docs[i].Doc.FileDataLen, d.FileDataLen);
        // The index comes from the page's first ordinal and the place in the page, as the records
        // were written with 0: document 30 is the second of the page starting at 29.
        EXPECT_EQ(static_cast<int32_t>(i), d.Index);
        EXPECT_EQ(docs[i].Zones[0].DocSentCount ? docs[i].Zones[0].DocSentPos : 0,
                  di.PLFs()[0].DocSentPos);
        EXPECT_EQ(docs[i].Zones[0].DocPosCnt, di.PLFs()[0].DocPosCnt);
        EXPECT_EQ(docs[i].Zones[1].DocSentPos, di.PLFs()[1].DocSentPos);
        // The id after this one is missing, since ids are 4 apart. The miss comes between two
        // hits, so the next lookup also shows that a failed search does not spoil the reading
        // position.
        EXPECT_FALSE(di.FindDocInfo(docs[i].Doc.DocId + 1, d));
      }
    }
    EXPECT_EQ(docs.back().Doc.DocId, di.GetMaxDocId());
  }
}

// Files with a header and no pages are valid, both for the scan and for building the directories.
TEST(PageIndexTest, EmptyIndexesAndPlainPages) {
  TempDir dir;
  WriteFeats(dir.File("idx_feats.dat"), 1, {});
  WriteDocs(dir.File("idx_docs.dat"), 1, {});
  CreateIndexSpgFile(dir.Path(), "");
  TDocIndex docs(dir.File("idx_docs.spg"), dir.File("idx_docs.dat"), false);
  EXPECT_EQ(0, docs.GetMaxDocId());
  EXPECT_FALSE(docs.FindDoc(1));
  TFeatIndex feats(dir.File("idx_feats.dat"), true);
  TFeatInfo info;
  EXPECT_FALSE(feats.FindFeatInfo(10, 1, info));
  // Set to a value other than 0, to show that the failing call writes pos and does not leave it
  // alone.
  int64_t pos = 5;
  EXPECT_FALSE(feats.FindFeatPosOrFirstNear(10, 1, info, pos));
  EXPECT_EQ(0, pos);
  // A body that deflate cannot shorten is stored plain with S = P.
  core::TMemoryStream page(std::string("\x01\x02\x03", 3));
  core::TMemoryStream out;
  SavePageWithCompress(page, -1, out, true);
  // The two sizes, both 3, and then the three bytes of the body as they were.
  EXPECT_EQ(std::string("\x03\x03\x01\x02\x03", 5), out.Data());
}

TEST_F(FolderTest, DamagedFilesGiveClearErrors) {
  core::TMemoryStream whole;
  whole.LoadFromFile(dir_.File("idx_docs.dat"));
  const std::string& bytes = whole.Data();
  // Cut short inside the last page.
  core::TMemoryStream(bytes.substr(0, bytes.size() - 5)).SaveToFile(dir_.File("cut_docs.dat"));
  // The damage has to be noticed while scanning, in the constructor. FAIL leaves the test function
  // at once, so the handler runs only for a real exception, whose message must name the file.
  try {
    TDocIndex d(dir_.File("cut_docs.dat"), false);
    FAIL() << "no error";
  } catch (const core::CorruptionError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("cut_docs.dat"));
  }
  // A damaged compressed block.
  std::string broken = bytes;
  // Both bytes lie in the first page, past the 8 byte header. The file keeps its length, so this
  // can be noticed only from the content of the page.
  broken[20] = static_cast<char>(broken[20] ^ 0x5A);
  broken[21] = static_cast<char>(broken[21] ^ 0x5A);
  core::TMemoryStream(broken).SaveToFile(dir_.File("bad_docs.dat"));
  EXPECT_THROW(TDocIndex(dir_.File("bad_docs.dat"), false), core::CorruptionError);
  // Header only, with an absurd zone count.
  core::TMemoryStream(std::string("\x01\x00\x00\x00\xFF\xFF\xFF\x7F", 8))
      .SaveToFile(dir_.File("z_docs.dat"));
  // The zone count bytes FF FF FF 7F are 2147483647 in little-endian order. The limit on zones has
  // to refuse it before anything is sized by it.
  EXPECT_THROW(TDocIndex(dir_.File("z_docs.dat"), false), core::CorruptionError);
  // A truncated directory file.
  CreateIndexSpgFile(dir_.Path(), "");
  core::TMemoryStream spg;
  spg.LoadFromFile(dir_.File("idx_docs.spg"));
  core::TMemoryStream(spg.Data().substr(0, spg.Data().size() - 3))
      .SaveToFile(dir_.File("idx_docs.spg"));
  // A damaged directory is also reported on standard output, as the quoted path on a line of its
  // own. The capture must start before the constructor and is ended by GetCapturedStdout below.
  testing::internal::CaptureStdout();
  EXPECT_THROW(TDocIndex(dir_.File("idx_docs.spg"), dir_.File("idx_docs.dat"), false),
               core::CorruptionError);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                   "\n\"" + dir_.File("idx_docs.spg") + "\"\n"));
  core::TMemoryStream fspg;
  fspg.LoadFromFile(dir_.File("idx_feats.spg"));
  std::string bad_spg = fspg.Data();
  // The entry count stands at byte 12. Offsets start after the 16 byte header and n pairs of 8
  // bytes, so 16 + 8 * n + 8 is the second offset, and + 6 its second highest byte. With n = 3
  // that would be byte 54. The size of the directory still fits its counts, so the refusal has to
  // come from comparing the offsets with the index file.
  const size_t n = core::DecodeFixed32(bad_spg.data() + 12);
  bad_spg[16 + 8 * n + 8 + 6] = '\x7F';  // the second offset, far beyond the index file
  core::TMemoryStream(bad_spg).SaveToFile(dir_.File("idx_feats.spg"));
  EXPECT_THROW(TFeatIndex(dir_.File("idx_feats.spg"), dir_.File("idx_feats.dat"), false),
               core::CorruptionError);
  // Missing files raise the stream's error.
  EXPECT_THROW(TFeatIndex(dir_.File("none.dat"), false), core::FileError);
}

}  // namespace
}  // namespace idx
