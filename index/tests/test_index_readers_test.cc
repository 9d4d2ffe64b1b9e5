// The sequential readers and the name dictionary over index folders written
// by the test index writer from the sample documents.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "core/string_list.h"
#include "index/descr_file.h"
#include "index/doc_data_fields.h"
#include "index/doc_reader.h"
#include "index/feat_find_index.h"
#include "index/feat_index.h"
#include "index/feat_name_format.h"
#include "index/feat_reader.h"
#include "index/feat_srt_name_reader.h"
#include "index/stream_reader.h"
#include "index/testing/test_index_writer.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using test_support::TTestIndexRecord;
using test_support::TTestOccurrence;
using testing::SampleFiles;
using testing::TempFolder;

// A start past the end is cut to the list's size and gives an empty list, and the resize only ever
// shortens. From 50 names, start 40 and count 20 give the last 10.
std::vector<std::string> Take(std::vector<std::string> v, size_t from, size_t n) {
  v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())));
  if (v.size() > n) v.resize(n);
  return v;
}

// Reads one posting section back through the posting reader.
std::vector<TTestOccurrence> ReadPostings(core::TStream& fs, const TFeatPLF& plf) {
  // No end marks are read: the document count comes from the feature's entry and the number of
  // positions from each document's entry. Reading one position too few or too many would shift
  // every later read in the section.
  std::vector<TTestOccurrence> out;
  TStreamReader r(TDataAction::daRead, &fs, plf.DocFirstPos, plf.Len, 2, 0, 1 << 16);
  for (int32_t d = 0; d < plf.DocCount; ++d) {
    const TDocFeatInfo2 e = r.ReadDocFeatInfo2(false, true);
    EXPECT_EQ(99, e.Rank);
    for (int32_t k = 0; k < e.PosCnt; ++k) {
      const TDocPosSentLen o = r.ReadDocPosSentLen(true, false);
      // The document number stands only in the document's entry, so it is copied to each position.
      // That gives the flat list in which the writer records its occurrences, and the two can be
      // compared whole.
      out.push_back({e.DocId, o.Pos, o.Sent});
    }
  }
  return out;
}

// One index is written for the whole suite, since building it for each test would repeat the same
// work. The expected values come from the writer's record, not from fixed numbers. A test that
// adds a file to this folder must choose a name that no index file uses.
class SampleIndex : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempFolder("sample_index");
    // Assigned rather than appended, so a repeated run of the suite starts with a fresh list. The
    // order matters: the file at place i becomes document i + 1, and the document test relies on
    // it.
    files_ = Take(SampleFiles("debian-faq"), 0, 8);
    for (const auto& f : Take(SampleFiles("fortunes"), 0, 40)) files_.push_back(f);
    rec_ = new TTestIndexRecord;
    test_support::WriteTestIndex(dir_->Path(), files_, *rec_);
  }
  // The pointers are not reset, which is enough because the next suite setup assigns both again
  // before any test uses them.
  static void TearDownTestSuite() {
    delete rec_;
    delete dir_;
  }
  static std::string F(const std::string& name) { return dir_->File(name); }

  static inline TempFolder* dir_ = nullptr;
  static inline std::vector<std::string> files_;
  static inline TTestIndexRecord* rec_ = nullptr;
};

TEST_F(SampleIndex, DescriptionOpensAsAnIndex) {
  TDescrFile d(dir_->Path());
  EXPECT_EQ(2, d.IndexPack());
  EXPECT_EQ(1, d.Zones.Count());
  // An assertion that stops the test, because the next line reads element 0.
  ASSERT_EQ(1u, d.FeatTypes.size());
  EXPECT_EQ(30, d.FeatTypes[0]);
  EXPECT_EQ(6, d.ReadFeatTypeConf[30]);  // positions and sentences
  EXPECT_TRUE(d.FileNameInStrDat);
  TFeatIndex fi(F("idx_feats.spg"), F("idx_feats.dat"), false);
  // The record holds one entry per feature number, so its size is the number of features and not
  // of single occurrences.
  EXPECT_EQ(static_cast<int64_t>(rec_->Occurrences.size()), fi.Count());
}

// Every feature's postings read back equal to what the writer recorded.
TEST_F(SampleIndex, FeatReaderYieldsEveryFeatureWithItsPostings) {
  TFeatReader r(F("idx_feats.dat"), 0, 8 << 20);
  core::TFileStream postings(F("idx_feat_docs.dat"), core::fmOpenRead | core::fmShareDenyWrite);
  std::map<int32_t, std::string> names;
  // The record maps words to numbers; it is turned round here so a name can be looked up by the
  // feature just read.
  for (const auto& [w, id] : rec_->Ids) names[id] = w;
  auto want = rec_->Occurrences.begin();
  int64_t n = 0;
  for (; !r.Eof(); r.Next(), ++want, ++n) {
    // Stops before the end iterator is dereferenced if the reader yields more features than were
    // recorded.
    ASSERT_NE(want, rec_->Occurrences.end());
    SCOPED_TRACE(core::AnsiToUtf8(r.Name()));
    EXPECT_EQ(30, r.Current().FeatType);
    EXPECT_EQ(want->first, r.Current().FeatId);
    EXPECT_EQ(want->first, r.Current().NewFeatId);
    EXPECT_EQ(-1, r.Current().FeatStrPos);
    EXPECT_EQ(n, r.CurrIndex());
    EXPECT_EQ(names[want->first], r.Name());
    // The stored count is of documents, while the record lists occurrences. Occurrences in
    // documents 4, 4 and 9 must give 2, so the set drops repeats.
    std::set<TDocId> docs;
    for (const auto& o : want->second) docs.insert(o.DocId);
    EXPECT_EQ(static_cast<int32_t>(docs.size()), r.PLF(0).DocCount);
    ASSERT_EQ(want->second, ReadPostings(postings, r.PLF(0)));
  }
  // The loop ends with the reader, so only this check notices features missing from the tail of
  // the file.
  EXPECT_EQ(rec_->Occurrences.end(), want);
  EXPECT_EQ(r.Count(), n);
  // First starts over.
  r.First();
  EXPECT_FALSE(r.Eof());
  EXPECT_EQ(rec_->Occurrences.begin()->first, r.Current().FeatId);
}

TEST_F(SampleIndex, FeatReaderFromAPageOffset) {
  TFeatIndex fi(F("idx_feats.spg"), F("idx_feats.dat"), false);
  // The feature numbered 300 lies on the second page (256 features a page).
  TFeatInfo probe;
  int64_t pos = 0;
  // Number 300 has index 299, and 299 / 256 = 1, so its page starts at index 256. The position
  // returned is that page's start, not the feature itself.
  ASSERT_TRUE(fi.FindFeatPosOrFirstNear(30, 300, probe, pos));
  TFeatReader r(F("idx_feats.dat"), pos, 1 << 16);
  // Numbers run from 1 without gaps, so index 256 holds feature 257. The current index counts from
  // the start of the file even though reading began in the middle.
  EXPECT_EQ(257, r.Current().FeatId);
  EXPECT_EQ(256, r.CurrIndex());
}

// Names found through the paged file, and enumerated in name order.
TEST_F(SampleIndex, EveryNameFoundAndEnumeratedInNameOrder) {
  TFeatFindIndex fi(F("idx_feat_srt.spg"), F("idx_feat_srt.dat"), "", false);
  EXPECT_EQ(static_cast<int64_t>(rec_->Ids.size()), fi.Count());
  for (const auto& [word, id] : rec_->Ids) {
    SCOPED_TRACE(core::AnsiToUtf8(word));
    ASSERT_EQ(id, fi.FindFeat(word, 30));
  }
  core::TIntegerList ids;
  fi.GetFeatByNum4FeatType(30, ids);
  ASSERT_EQ(static_cast<int32_t>(rec_->Ids.size()), ids.Count());
  int32_t i = 0;
  // The record is walked in word order, so the two sequences agree only if the numbers were
  // returned by name and not by value.
  for (const auto& [word, id] : rec_->Ids) EXPECT_EQ(id, ids[i++]) << core::AnsiToUtf8(word);
  // The same names in a flat file, directory built at opening.
  std::string flat;
  // Records are appended in the record's word order, which keeps the flat file sorted by name as
  // the paged one is.
  for (const auto& [word, id] : rec_->Ids) PutFlatFeatNameRecord(&flat, 30, id, word);
  core::TMemoryStream(flat).SaveToFile(F("flat_names.dat"));
  TFeatFindIndex ff(F("flat_names.dat"), "", false);
  for (const auto& [word, id] : rec_->Ids)
    ASSERT_EQ(id, ff.FindFeat(word, 30)) << core::AnsiToUtf8(word);
  // The sequential name reader sees the same order.
  TFeatSrtNameReader nr(F("idx_feat_srt.dat"));
  EXPECT_TRUE(nr.Pagging());
  auto it = rec_->Ids.begin();
  // Both sides advance together; the check after the loop catches names the reader left out.
  for (; !nr.Eof(); nr.Next(), ++it) {
    ASSERT_NE(rec_->Ids.end(), it);
    EXPECT_EQ(it->first, nr.Name());
    EXPECT_EQ(it->second, nr.CurrentId());
  }
  EXPECT_EQ(rec_->Ids.end(), it);
}

TEST_F(SampleIndex, DocReaderWalksDocumentsWithTheirStoredData) {
  TDocReader r(F("idx_docs.dat"), F("idx_docs_str.dat"));
  core::TStringList field_names;
  for (size_t i = 0; i < files_.size(); ++i, r.Next()) {
    ASSERT_FALSE(r.Eof());
    // Document numbers start at 1 and the reader's index at 0.
    const TDocId id = static_cast<TDocId>(i) + 1;
    EXPECT_EQ(id, r.Current().DocId);
    EXPECT_EQ(static_cast<int32_t>(i), r.Current().Index);
    EXPECT_EQ(rec_->DocLengths[id], r.CurrPLFs()[0].DocPosCnt);
    TDocDataFields f(1, false, true, &field_names);
    core::TMemoryStream rec(r.CurrDocDataString());
    f.LoadFromStream(rec, 0, id, false, -1);
    // Only the part after the last slash is expected, because the index stores the bare file name
    // and not its folder.
    const std::string base = files_[i].substr(files_[i].rfind('/') + 1);
    EXPECT_EQ(base, f.FileName());
    EXPECT_EQ(base, f.GetFieldStrByNum(0, 1));
    int32_t unc = 0;
    EXPECT_FALSE(r.GetDocCompTextFromStream(0, 2, unc).empty());
    EXPECT_GT(unc, 0);
    EXPECT_TRUE(r.GetDocCompTextFromStream(0, 1, unc).empty());
    // The same variable held a positive size from the call before, so -1 shows that the call for
    // absent text sets it too.
    EXPECT_EQ(-1, unc);
  }
  EXPECT_TRUE(r.Eof());
}

// Three folders with shared feature numbers: the union yields each feature
// once and sums its document counts; PLFByIndex gives each folder's own.
TEST(TestIndexUnion, FeatAndDocUnionsOverThreeFolders) {
  TempFolder root("union3");
  const std::vector<std::string> all = Take(SampleFiles("fortunes"), 0, 60);
  // One record passes through all three writes, so a word met again keeps its number. That shared
  // numbering is what lets the union match features by number.
  TTestIndexRecord shared;
  std::map<int32_t, int32_t> doc_count;  // summed over folders
  std::vector<std::map<int32_t, int32_t>> per_folder(3);
  for (int k = 0; k < 3; ++k) {
    test_support::WriteTestIndex(root.File("i" + std::to_string(k)),
                                 Take(all, static_cast<size_t>(k) * 20, 20), shared);
    // Counts are taken straight after each write, while the record describes the folder just
    // written.
    for (const auto& [id, occ] : shared.Occurrences) {
      std::set<TDocId> docs;
      for (const auto& o : occ) docs.insert(o.DocId);
      per_folder[static_cast<size_t>(k)][id] = static_cast<int32_t>(docs.size());
      doc_count[id] += static_cast<int32_t>(docs.size());
    }
  }
  std::vector<std::unique_ptr<TFeatReader>> readers;
  for (int k = 0; k < 3; ++k)
    readers.push_back(std::make_unique<TFeatReader>(
        root.File("i" + std::to_string(k) + "/idx_feats.dat"), 0, 1 << 16));
  // The union takes over the readers, and their order in the list gives the folder numbers it
  // reports.
  TFeatReaderUnion u(std::move(readers));
  EXPECT_EQ(3, u.IndexCount());
  auto want = doc_count.begin();
  for (; !u.Eof(); u.Next(), ++want) {
    ASSERT_NE(doc_count.end(), want);
    const int32_t id = u.Current().FeatId;
    EXPECT_EQ(want->first, id);
    EXPECT_EQ(want->second, u.PLF(0).DocCount);
    // The lowest-numbered folder holding the feature supplies it.
    int32_t first = 0;
    while (per_folder[static_cast<size_t>(first)].count(id) == 0) ++first;
    EXPECT_EQ(first, u.ReaderIndex());
    for (int k = 0; k < 3; ++k) {
      const auto& m = per_folder[static_cast<size_t>(k)];
      // A feature in 2 documents of folder 0, none of folder 1 and 5 of folder 2 has a union count
      // of 7 and own counts of 2, 0 and 5. Absence is a count of 0 with position -1.
      EXPECT_EQ(m.count(id) ? m.at(id) : 0, u.PLFByIndex(0, k).DocCount);
      if (m.count(id) == 0) {
        EXPECT_EQ(-1, u.PLFByIndex(0, k).DocFirstPos);
      }
    }
  }
  EXPECT_EQ(doc_count.end(), want);
  EXPECT_EQ(-1, u.Current().FeatType);
  // Past the end the count is -1, which differs from the 0 of a folder lacking the feature.
  EXPECT_EQ(-1, u.PLF(0).DocCount);
  EXPECT_EQ("", u.Name());
  u.First();
  EXPECT_EQ(doc_count.begin()->first, u.Current().FeatId);

  // The documents: ids 1..20 in each folder, so the union yields 1..20 once,
  // from the first folder.
  std::vector<std::unique_ptr<TDocReader>> docs;
  for (int k = 0; k < 3; ++k) {
    const std::string d = root.File("i" + std::to_string(k));
    docs.push_back(std::make_unique<TDocReader>(d + "/idx_docs.dat", d + "/idx_docs_str.dat"));
  }
  TDocReaderUnion du(std::move(docs));
  EXPECT_EQ(1, du.ZoneCount());
  for (TDocId id = 1; id <= 20; ++id, du.Next()) {
    ASSERT_FALSE(du.Eof());
    EXPECT_EQ(id, du.Current().DocId);
    EXPECT_EQ(0, du.ReaderIndex());
    EXPECT_EQ(static_cast<int32_t>(id - 1), du.CurrIndex());
    // The file name in the stored data proves that the data, and not just the reported index,
    // comes from the first folder.
    EXPECT_NE(std::string::npos,
              du.CurrDocDataString().find(all[static_cast<size_t>(id - 1)].substr(
                  all[static_cast<size_t>(id - 1)].rfind('/') + 1)));
  }
  // Documents 1 to 20 of the other two folders must have been skipped along with their twins, not
  // left to follow.
  EXPECT_TRUE(du.Eof());
  EXPECT_EQ(-1, du.Current().DocId);
  EXPECT_EQ("", du.CurrDocDataString());
}

// Folders numbered independently: the same word has different numbers, and
// the name union yields it once with the lowest.
TEST(TestIndexUnion, NameUnionKeepsTheLowestId) {
  TempFolder root("name_union");
  const std::vector<std::string> all = Take(SampleFiles("fortunes"), 0, 30);
  std::vector<TTestIndexRecord> recs(3);
  std::map<std::string, int32_t> lowest;
  for (int k = 0; k < 3; ++k) {
    // Each folder starts its numbers elsewhere, in its own order of words.
    recs[static_cast<size_t>(k)].NextId = 1 + k * 7;
    test_support::WriteTestIndex(root.File("n" + std::to_string(k)),
                                 Take(all, static_cast<size_t>(k) * 10, 10),
                                 recs[static_cast<size_t>(k)]);
    for (const auto& [w, id] : recs[static_cast<size_t>(k)].Ids) {
      // An existing word is not overwritten by emplace, so the smaller number is chosen by hand:
      // 12 and then 8 leave 8.
      auto [it, added] = lowest.emplace(w, id);
      if (!added) it->second = std::min(it->second, id);
    }
  }
  std::vector<std::unique_ptr<TFeatSrtNameReader>> owned;
  // The union gets plain pointers, so the owning list is declared before it and outlives it.
  std::vector<TFeatSrtNameReader*> ar;
  for (int k = 0; k < 3; ++k) {
    owned.push_back(std::make_unique<TFeatSrtNameReader>(
        root.File("n" + std::to_string(k) + "/idx_feat_srt.dat")));
    ar.push_back(owned.back().get());
  }
  ar.insert(ar.begin() + 1, nullptr);  // empty entries are left out
  TFeatSrtNameReaderUnion u(ar, 4);
  auto want = lowest.begin();
  int32_t dup_ids = 0;
  for (; !u.Eof(); u.Next(), ++want) {
    ASSERT_NE(lowest.end(), want);
    ASSERT_EQ(want->first, u.Name());
    EXPECT_EQ(want->second, u.CurrentId());
    EXPECT_EQ(30, u.FeatType());
    // Presence is tested first because the subscripts after it would insert a missing word into
    // the record.
    if (recs[0].Ids.count(want->first) && recs[1].Ids.count(want->first) &&
        recs[0].Ids[want->first] != recs[1].Ids[want->first])
      ++dup_ids;
  }
  EXPECT_EQ(lowest.end(), want);
  EXPECT_GT(dup_ids, 10);  // the case the union decides did occur
}

}  // namespace
}  // namespace idx
