// Posting streams, unions and operator nodes over real index folders written
// from the Russian sample documents, checked against the occurrences the
// writer recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "core/typed_list.h"
#include "index/descr_file.h"
#include "index/doc_index.h"
#include "index/dop_ind_format.h"
#include "index/feat_index.h"
#include "index/testing/test_index_writer.h"
#include "search/doc_feats.h"
#include "search/doc_ids_and_len.h"
#include "search/exec_or.h"
#include "search/feat_docs.h"
#include "search/feat_docs_union.h"
#include "search/list_docs_reader.h"
#include "search/tests/test_stream.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using idx::test_support::TTestOccurrence;
using Occ = std::map<int32_t, std::vector<TTestOccurrence>>;

// What the tests need to know about one written index: where it is, what the writer put into it
// and the settings a posting stream has to be opened with. The settings come from the index's own
// descriptor and must match the data, or its postings would be decoded wrongly.
struct Folder {
  std::string dir;
  // Occurrences by feature id. Those of one document stand together, which Expected relies on.
  Occ occ;
  std::map<int64_t, int32_t> lengths;
  // Bit set of what each posting stores: 1 rank, 2 positions, 4 sentences, 8 lengths.
  int32_t ftconf = 0;
  int32_t pack = 0;
  int32_t version = 0;
};

// The three indexes are costly to write, so they are built once for the suite and only read
// afterwards. File streams and feature indexes are opened anew for each test, so no test inherits
// the read position of another.
class IndexStreamsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> files;
    for (const auto& e :
         fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
      if (e.is_regular_file() && e.path().filename() != "NOTICE")
        files.push_back(e.path().string());
    // Directory iteration has no defined order. Sorting fixes which files land in which folder and
    // which document ids they get.
    std::sort(files.begin(), files.end());
    // Three folders take 20 files each, and the slices below would run past the end of a shorter
    // list.
    ASSERT_GE(files.size(), 60u);
    root_ = new core::testing::TempDir;
    folders_ = new std::vector<Folder>;
    rec_ = new idx::test_support::TTestIndexRecord;
    for (int f = 0; f < 3; ++f) {
      Folder folder;
      folder.dir = root_->path() + "/ix" + std::to_string(f) + "/";
      std::vector<std::string> part(files.begin() + f * 20, files.begin() + f * 20 + 20);
      // The same record serves all three passes, so its occurrences and lengths are copied into
      // the folder before the next pass uses it again.
      idx::test_support::WriteTestIndex(folder.dir, part, *rec_);
      folder.occ = rec_->Occurrences;
      folder.lengths = rec_->DocLengths;
      idx::TDescrFile d(folder.dir);
      // Packs the descriptor's flags into one number; an index with ranks and positions only gives
      // 1 | 2 = 3.
      folder.ftconf = (d.Has_Feat_Rank ? 1 : 0) | (d.Has_Feat_Pos ? 2 : 0) |
                      (d.Has_Feat_Sent ? 4 : 0) | (d.Has_Feat_Len ? 8 : 0);
      folder.pack = d.IndexPack();
      folder.version = d.Version();
      folders_->push_back(std::move(folder));
    }
  }
  static void TearDownTestSuite() {
    // The pointers start as null, so this also works when the setup stopped before creating them.
    delete root_;
    delete folders_;
    delete rec_;
  }

  void SetUp() override {
    // The vectors are filled in folder order, so entry f of each belongs to folder f.
    for (const Folder& f : *folders_) {
      postings_.push_back(std::make_unique<core::TFileStream>(
          f.dir + "idx_feat_docs.dat", core::fmOpenRead | core::fmShareDenyWrite));
      feats_.push_back(std::make_unique<idx::TFeatIndex>(f.dir + "idx_feats.dat", false));
    }
  }

  // The posting stream of word feature id in folder f.
  std::unique_ptr<TFeatDocs> Posting(int f, int32_t id,
                                     std::unique_ptr<TListDocsReader> minus = nullptr,
                                     std::unique_ptr<TDocIdsAndLen> lens = nullptr, int32_t beg = 0,
                                     int32_t end = 0) {
    const Folder& folder = (*folders_)[f];
    idx::TFeatInfo fi;
    idx::TFeatPLF plf;
    // LastFindPLFs describes the most recent lookup, so its entry is copied at once, before
    // another search on the same index replaces it.
    if (feats_[f]->FindFeatInfo(30, id, fi)) {
      plf = feats_[f]->LastFindPLFs()[0];
    } else {
      fi.FeatType = 30;
      // An unknown feature still yields a stream, marked with id -1 and a default location, which
      // is at Eof from the start. Tests can therefore ask for any id without checking first.
      fi.NewFeatId = -1;
    }
    return std::make_unique<TFeatDocs>(fi, plf, 0, folder.ftconf, false, 0, folder.pack,
                                       folder.version, false, postings_[f].get(), std::move(minus),
                                       std::move(lens), false, beg, end, false);
  }

  std::unique_ptr<TDocIdsAndLen> Lengths(int f) {
    // The returned reader only borrows this file, so the fixture keeps it open until the test
    // ends. Growing the vector moves the owning pointers but not the streams, so pointers handed
    // out earlier stay valid.
    lens_files_.push_back(std::make_unique<core::TFileStream>(
        (*folders_)[f].dir + "idx_docs_ids_len.dat", core::fmOpenRead | core::fmShareDenyWrite));
    return std::make_unique<TDocIdsAndLen>(nullptr, lens_files_.back().get(), 0, nullptr, false);
  }

  // Feature ids of folder f by document frequency: a rare, a middling and
  // the most frequent ones.
  std::vector<int32_t> SomeFeatures(int f) const {
    // Pairs sort by document count and then by id, so features of equal frequency have a fixed
    // order.
    std::vector<std::pair<size_t, int32_t>> by_df;
    for (const auto& [id, occ] : (*folders_)[f].occ) {
      std::set<int64_t> docs;
      for (const auto& o : occ) docs.insert(o.DocId);
      by_df.push_back({docs.size(), id});
    }
    std::sort(by_df.begin(), by_df.end());
    std::vector<int32_t> ids;
    // Samples the whole range in at most 40 steps. With 1000 features the step is 1000 / 40 + 1 =
    // 26, giving indexes 0, 26 and so on up to 988. The added 1 keeps the step from being zero
    // when there are fewer than 40.
    for (size_t k = 0; k < by_df.size(); k += by_df.size() / 40 + 1) ids.push_back(by_df[k].second);
    // Appends the five most frequent, so back() is the most frequent of all, which several tests
    // use. At least five features are required, since the unsigned start index would wrap below
    // that.
    for (size_t k = by_df.size() - 5; k < by_df.size(); ++k) ids.push_back(by_df[k].second);
    return ids;
  }

  // A handful of them, for the tests that open a length file per stream.
  std::vector<int32_t> FewFeatures(int f) const {
    const auto all = SomeFeatures(f);
    std::vector<int32_t> few;
    // Every sixth of 44 features gives 8; the most frequent is then added in any case.
    for (size_t k = 0; k < all.size(); k += 6) few.push_back(all[k]);
    few.push_back(all.back());
    return few;
  }

  // Writes the occurrences in the format of Walk, so the two can be compared as text. Document 2
  // at 3/1 and 8/2 followed by document 5 at 1/1 becomes "2:3/1,8/2 5:1/1". A new group starts
  // whenever the document id changes, so the input must be grouped by document.
  static std::string Expected(const std::vector<TTestOccurrence>& occ,
                              const std::set<int64_t>& skip = {}) {
    std::string out;
    int64_t last = -1;
    for (const auto& o : occ) {
      // Skipped documents leave no trace, not even a separator, just as a minus list should make a
      // stream behave.
      if (skip.count(o.DocId)) continue;
      if (o.DocId != last) {
        if (!out.empty()) out += ' ';
        out += std::to_string(o.DocId) + ":";
        last = o.DocId;
      } else {
        out += ',';
      }
      out += std::to_string(o.Pos) + "/" + std::to_string(o.Sent);
    }
    return out;
  }

  // Reads every position of every document and leaves the stream at Eof, so the caller needs First
  // before using it again.
  static std::string Walk(TNearSearchRes& s) {
    std::string out;
    for (; !s.Eof(); s.Next(0)) {
      if (!out.empty()) out += ' ';
      out += std::to_string(s.GetCurrDoc()->DocId) + ":";
      bool first = true;
      for (; s.HasPos(); s.NextPos()) {
        if (!first) out += ',';
        first = false;
        out += std::to_string(s.CurrPos()) + "/" + std::to_string(s.CurrSent());
      }
    }
    return out;
  }

  static core::testing::TempDir* root_;
  static std::vector<Folder>* folders_;
  static idx::test_support::TTestIndexRecord* rec_;
  std::vector<std::unique_ptr<core::TFileStream>> postings_;
  std::vector<std::unique_ptr<core::TFileStream>> lens_files_;
  std::vector<std::unique_ptr<idx::TFeatIndex>> feats_;
};

core::testing::TempDir* IndexStreamsTest::root_ = nullptr;
std::vector<Folder>* IndexStreamsTest::folders_ = nullptr;
idx::test_support::TTestIndexRecord* IndexStreamsTest::rec_ = nullptr;

TEST_F(IndexStreamsTest, PostingStreamYieldsWhatWasWritten) {
  for (int32_t id : SomeFeatures(0)) {
    SCOPED_TRACE(id);
    auto s = Posting(0, id);
    const auto& occ = (*folders_)[0].occ.at(id);
    EXPECT_EQ(Walk(*s), Expected(occ));
    // The checks below look at the first document before any of its positions are read again, so
    // its count and first position have to be there without a walk.
    s->First();
    ASSERT_FALSE(s->Eof());
    const TDocInfo& d = *s->GetCurrDoc();
    EXPECT_EQ(d.FromFeat.NewFeatId, id);
    // The comparison is made in single precision, since the rank need not equal the double 0.99
    // exactly.
    EXPECT_FLOAT_EQ(static_cast<float>(d.RankTFIDF), 0.99f);
    EXPECT_EQ(d.MinWinPos, occ[0].Pos);
    EXPECT_EQ(d.PosCnt, std::count_if(occ.begin(), occ.end(),
                                      [&](auto& o) { return o.DocId == occ[0].DocId; }));
  }
}

TEST_F(IndexStreamsTest, SkippingPositionsKeepsTheStreamInStep) {
  // Documents are walked without reading their positions.
  const int32_t id = SomeFeatures(0).back();
  auto s = Posting(0, id);
  std::set<int64_t> docs;
  for (const auto& o : (*folders_)[0].occ.at(id)) docs.insert(o.DocId);
  std::string expected, got;
  for (int64_t d : docs) expected += std::to_string(d) + " ";
  // Next has to pass over the unread positions itself. Without that the following document would
  // be decoded from the middle of the previous one's occurrences.
  for (; !s->Eof(); s->Next(0)) got += std::to_string(s->GetCurrDoc()->DocId) + " ";
  EXPECT_EQ(got, expected);
}

// A stream whose positions are walked only in part (none, the first, two,
// all) yields the same documents, counts, ranks and first positions as one
// read in full, with and without a minus list; the positions it does read
// are the stored ones.
TEST_F(IndexStreamsTest, PartlyReadPositionsGiveTheSameDocuments) {
  const std::set<int64_t> deleted = {2, 3, 7, 11, 12};
  for (bool minus : {false, true}) {
    for (int32_t id : SomeFeatures(0)) {
      SCOPED_TRACE(std::to_string(id) + (minus ? " minus" : ""));
      // Each call makes a separate list because each reader takes over the one it gets.
      auto list = [&] {
        auto l = new core::TDocIdList;
        for (int64_t d : deleted) l->Add(d);
        return std::make_unique<TListDocsReader>(l, true);
      };
      auto full = Posting(0, id, minus ? list() : nullptr);
      auto part = Posting(0, id, minus ? list() : nullptr);
      const std::string all = Walk(*full);
      // The complete text is now in all. From here on this stream only moves in step with part and
      // supplies the document records to compare with. Both read the same file, so each has to
      // keep its own place in it.
      full->First();
      for (int round = 0; round < 2; ++round) {  // and again after First
        std::string got;
        int k = 0;
        for (; !part->Eof(); part->Next(0), ++k) {
          const TDocInfo& d = *part->GetCurrDoc();
          if (!got.empty()) got += ' ';
          got += std::to_string(d.DocId) + ":";
          // The positions the walk reads; the rest are left to Next.
          const int want = k % 4 == 3 ? 1 << 30 : k % 4;
          for (int n = 0; n < want && part->HasPos(); ++n, part->NextPos())
            got += (n ? "," : "") + std::to_string(part->CurrPos()) + "/" +
                   std::to_string(part->CurrSent());
          ASSERT_FALSE(full->Eof());
          const TDocInfo& e = *full->GetCurrDoc();
          ASSERT_EQ(d.DocId, e.DocId);
          EXPECT_EQ(d.PosCnt, e.PosCnt);
          EXPECT_EQ(d.MinWinPos, e.MinWinPos);
          EXPECT_EQ(d.MinWinPosSent, e.MinWinPosSent);
          EXPECT_EQ(d.RankRes, e.RankRes);
          full->Next(0);
        }
        EXPECT_TRUE(full->Eof());
        // Each document's read positions are a prefix of its stored ones.
        std::string expect;
        size_t at = 0;
        int doc = 0;
        // Splits the text at spaces. Running to size() inclusive closes the last document, which
        // has no space after it.
        for (size_t p = 0; p <= all.size(); ++p) {
          if (p < all.size() && all[p] != ' ') continue;
          const std::string one = all.substr(at, p - at);
          at = p + 1;
          // If the minus list removed every document, the piece is empty and no colon is found.
          // Adding 1 to npos then wraps to 0, so both parts come out empty and match an empty
          // walk.
          const size_t colon = one.find(':');
          std::string pos = one.substr(colon + 1);
          const int want = doc % 4 == 3 ? 1 << 30 : doc % 4;
          size_t cut = 0;
          // Looks for the comma after the last wanted position, starting each search one past the
          // previous find. For "4/1,9/1,12/2" and want 2 it stops at index 7, leaving "4/1,9/1".
          // Running out of commas gives npos, and the whole list is kept.
          for (int n = 0; n < want && cut != std::string::npos; ++n)
            cut = pos.find(',', cut + (n ? 1 : 0));
          if (want == 0)
            pos.clear();
          else if (cut != std::string::npos)
            pos.resize(cut);
          if (!expect.empty()) expect += ' ';
          expect += one.substr(0, colon + 1) + pos;
          ++doc;
        }
        EXPECT_EQ(got, expect);
        part->First();
        full->First();
      }
    }
  }
}

// A posting section cut short fails in the same way whether its positions
// are read or passed over.
TEST_F(IndexStreamsTest, TruncatedPostingFailsWithOrWithoutPositions) {
  const int32_t id = SomeFeatures(0).back();
  idx::TFeatInfo fi;
  ASSERT_TRUE(feats_[0]->FindFeatInfo(30, id, fi));
  idx::TFeatPLF plf = feats_[0]->LastFindPLFs()[0];
  // Shortens only the recorded length, not the file, so a section of 900 bytes is read as if it
  // ended after 600.
  plf.Len = plf.Len * 2 / 3;
  const Folder& folder = (*folders_)[0];
  for (bool read_positions : {true, false}) {
    SCOPED_TRACE(read_positions);
    // Built directly and not through Posting, which would look up the full length. Construction is
    // outside the try block, so the first document has to load; the error is expected during the
    // walk.
    TFeatDocs s(fi, plf, 0, folder.ftconf, false, 0, folder.pack, folder.version, false,
                postings_[0].get(), nullptr, nullptr, false, 0, 0, false);
    std::string error;
    try {
      for (; !s.Eof(); s.Next(0))
        while (read_positions && s.NextPos()) {
        }
    } catch (const core::CorruptionError& e) {
      error = e.what();
    }
    // The message is compared exactly as thrown, spelling included. An empty string would mean
    // that the walk ended without noticing the cut.
    EXPECT_EQ(error, "SreamReader Range Check Error 1!");
  }
}

TEST_F(IndexStreamsTest, MissingFeatureIsEmpty) {
  auto s = Posting(0, 999999);
  EXPECT_TRUE(s->Eof());
}

TEST_F(IndexStreamsTest, MinusListSkipsDocumentsWithTheirOccurrences) {
  const std::set<int64_t> deleted = {1, 2, 5, 8, 13};
  for (bool block : {false, true}) {
    for (int32_t id : FewFeatures(0)) {
      SCOPED_TRACE(std::to_string(id) + (block ? " block" : ""));
      auto list = new core::TDocIdList;
      for (int64_t d : deleted) list->Add(d);
      // A block limit that keeps everything still buffers the positions.
      auto s = block ? Posting(0, id, std::make_unique<TListDocsReader>(list, true), Lengths(0),
                               1000000, 0)
                     : Posting(0, id, std::make_unique<TListDocsReader>(list, true));
      EXPECT_EQ(Walk(*s), Expected((*folders_)[0].occ.at(id), deleted));
    }
  }
}

TEST_F(IndexStreamsTest, BlockLimits) {
  const Folder& f = (*folders_)[0];
  // Covers a limit from the start only, from the end only, and both at once.
  for (auto [beg, end] : std::vector<std::pair<int32_t, int32_t>>{{20, 0}, {0, 30}, {5, 5}}) {
    for (int32_t id : FewFeatures(0)) {
      SCOPED_TRACE(std::to_string(id) + " " + std::to_string(beg) + " " + std::to_string(end));
      std::vector<TTestOccurrence> kept;
      for (const auto& o : f.occ.at(id)) {
        const int32_t len = f.lengths.at(o.DocId);
        // Positions count from 1, and 0 switches a limit off. With limits of 5 and 5, a document
        // of length 8 keeps positions 4 and 5, while one of length 30 would need a position both
        // up to 5 and above 25. A document that keeps nothing must vanish from the stream.
        if ((beg == 0 || o.Pos <= beg) && (end == 0 || o.Pos > len - end)) kept.push_back(o);
      }
      auto s = Posting(0, id, nullptr, Lengths(0), beg, end);
      EXPECT_EQ(Walk(*s), Expected(kept));
    }
  }
}

TEST_F(IndexStreamsTest, DocIdsAndLenYieldsEveryDocumentWithItsLength) {
  auto s = Lengths(1);
  const Folder& f = (*folders_)[1];
  EXPECT_EQ(s->DocCount(), static_cast<int32_t>(f.lengths.size()));
  std::string expected, got;
  for (const auto& [id, len] : f.lengths)
    expected += std::to_string(id) + "=" + std::to_string(len) + " ";
  for (; !s->Eof(); s->Next(0)) {
    // This stream has no occurrences to count and carries the document's length in PosCnt. CurrPos
    // and CurrLen are the same for every document.
    got += std::to_string(s->GetCurrDoc()->DocId) + "=" + std::to_string(s->GetCurrDoc()->PosCnt) +
           " ";
    EXPECT_EQ(s->CurrPos(), 1);
    EXPECT_EQ(s->CurrLen(), 0);
  }
  EXPECT_EQ(got, expected);
}

TEST_F(IndexStreamsTest, UnionOverThreeFoldersWithMinusStream) {
  // The word most frequent in folder 0 (the same number in every folder).
  const int32_t id = SomeFeatures(0).back();
  const std::set<int64_t> excluded = {3, 4};
  TNearSearchResArr arr;
  std::map<int64_t, int> first_folder;
  for (int f = 0; f < 3; ++f) {
    arr.push_back(Posting(f, id));
    auto it = (*folders_)[f].occ.find(id);
    if (it == (*folders_)[f].occ.end()) continue;
    // emplace does not replace an existing entry, so a document found in several folders stays
    // with the lowest one, as the union prefers the earlier input.
    for (const auto& o : it->second) first_folder.emplace(o.DocId, f);
  }
  arr.insert(arr.begin() + 1, nullptr);  // an absent input is skipped
  auto list = new core::TDocIdList;
  for (int64_t d : excluded) list->Add(d);
  // The 4 counts the null slot. Because of that slot, folders 1 and 2 sit at indexes 2 and 3,
  // which is why the expected text uses f + 1 for them.
  TFeatDocsUnion u(std::move(arr), 4, std::make_unique<TListDocsReader>(list, true));
  std::string expected, got;
  for (const auto& [doc, f] : first_folder) {
    if (excluded.count(doc)) continue;
    std::vector<TTestOccurrence> occ;
    // Only the winning folder's occurrences are expected; those of the same document id in later
    // folders must not be mixed in.
    for (const auto& o : (*folders_)[f].occ.at(id))
      if (o.DocId == doc) occ.push_back(o);
    expected +=
        (expected.empty() ? "" : " ") + Expected(occ) + "@" + std::to_string(f == 0 ? 0 : f + 1);
  }
  for (; !u.Eof(); u.Next(0)) {
    const int16_t idx = u.GetCurrDoc()->SearcherIndex;
    std::string one;
    one += std::to_string(u.GetCurrDoc()->DocId) + ":";
    bool first = true;
    for (; u.HasPos(); u.NextPos()) {
      if (!first) one += ',';
      first = false;
      one += std::to_string(u.CurrPos()) + "/" + std::to_string(u.CurrSent());
    }
    got += (got.empty() ? "" : " ") + one + "@" + std::to_string(idx);
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(u.GetFullIndexCount(), 3);  // levels of 2 and 1 over three inputs
}

TEST_F(IndexStreamsTest, EmptyUnion) {
  TNearSearchResArr none;
  none.push_back(nullptr);
  // An array with nothing but null has to work as well as one whose streams exist but hold no
  // documents, which u2 checks.
  TFeatDocsUnion u(std::move(none), 1, nullptr);
  EXPECT_TRUE(u.Eof());
  TNearSearchResArr empties;
  empties.push_back(Posting(0, 999999));
  empties.push_back(Posting(1, 999999));
  TFeatDocsUnion u2(std::move(empties), 2, nullptr);
  EXPECT_TRUE(u2.Eof());
}

// Documents of each feature in folder 0.
std::map<int64_t, std::vector<int32_t>> DocPositions(const std::vector<TTestOccurrence>& occ) {
  std::map<int64_t, std::vector<int32_t>> m;
  for (const auto& o : occ) m[o.DocId].push_back(o.Pos);
  return m;
}

TEST_F(IndexStreamsTest, OperatorsAgreeWithBruteForce) {
  const Folder& f = (*folders_)[0];
  const auto ids = SomeFeatures(0);
  // The two most frequent words are likely to share documents and to stand close together; c comes
  // from the middle of the sample.
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], c = ids[ids.size() / 2];
  const auto pa = DocPositions(f.occ.at(a)), pb = DocPositions(f.occ.at(b)),
             pc = DocPositions(f.occ.at(c));
  auto ids_of = [](const std::set<int64_t>& s) {
    std::string out;
    for (int64_t d : s) out += (out.empty() ? "" : " ") + std::to_string(d);
    return out;
  };
  std::set<int64_t> and2, and3, or3, minus, phrase, window8;
  // Going through the documents of a is enough for these sets, since each of the operators
  // requires the first operand. Only the disjunction needs all three maps.
  for (const auto& [d, p] : pa) {
    if (pb.count(d)) and2.insert(d);
    if (pb.count(d) && pc.count(d)) and3.insert(d);
    if (!pb.count(d)) minus.insert(d);
    if (pb.count(d)) {
      // The phrase needs b exactly one position after a, in that order.
      for (int32_t x : p)
        if (std::find(pb.at(d).begin(), pb.at(d).end(), x + 1) != pb.at(d).end()) phrase.insert(d);
      for (int32_t x : p)
        for (int32_t y : pb.at(d))
          if (std::abs(x - y) + 1 <= 8) window8.insert(d);
    }
  }
  for (const auto* m : {&pa, &pb, &pc})
    for (const auto& [d, p] : *m) or3.insert(d);

  auto node = [&](TExecType t, double st, std::vector<int32_t> feats, int32_t pos_win = 0) {
    TNearSearchResArr arr;
    // All operands read the same posting file, so the operator may advance them in any order only
    // because each stream finds its own place again.
    for (int32_t id : feats) arr.push_back(Posting(0, id));
    TCalcParam cp;
    return std::make_unique<TExec_OR>(st, std::move(arr), t, 20, cp, pos_win, 0, false);
  };
  EXPECT_EQ(testing::Ids(*node(TExecType::etAnd, 0, {a, b})), ids_of(and2));
  EXPECT_EQ(testing::Ids(*node(TExecType::etAnd, 0, {a, b, c})), ids_of(and3));
  EXPECT_EQ(testing::Ids(*node(TExecType::etSoftOr, 1, {a, b, c})), ids_of(or3));
  EXPECT_EQ(testing::Ids(*node(TExecType::etMinus, 0.1, {a, b})), ids_of(minus));
  EXPECT_EQ(testing::Ids(*node(TExecType::etPhrase, 1, {a, b})), ids_of(phrase));
  EXPECT_EQ(testing::Ids(*node(TExecType::etAnd, 0, {a, b}, 8)), ids_of(window8));
}

TEST_F(IndexStreamsTest, DocumentFeatureList) {
  const Folder& f = (*folders_)[2];
  idx::TDescrFile d(f.dir);
  idx::TDocIndex docs(f.dir + "idx_docs.dat", false);
  core::TFileStream data(f.dir + "idx_docs_data.dat", core::fmOpenRead | core::fmShareDenyWrite);
  const int64_t doc = 7;
  // The lookup must succeed before PLFs() is read below, as that describes the document just
  // found.
  ASSERT_TRUE(docs.FindDoc(doc));
  // Indexed by feature type, so 31 entries are needed to reach type 30. The zeros leave the other
  // types unconfigured.
  std::vector<int32_t> conf(31, 0);
  // The descriptor's list may be too short to cover type 30, in which case its default applies.
  conf[30] = d.ReadFeatTypeConf.size() > 30 ? d.ReadFeatTypeConf[30] : d.DefFeatTypeRead;
  TDocFeats feats(doc, docs.PLFs()[0], conf, {}, &data, d.IndexPack(), false, nullptr);
  std::map<int32_t, std::string> got, expected;
  // The writer recorded occurrences by feature; this picks out those of one document, which is the
  // view the feature list gives. Both maps are ordered by feature id, so the order in which
  // features are read does not matter.
  for (const auto& [id, occ] : f.occ)
    for (const auto& o : occ)
      if (o.DocId == doc) expected[id] += std::to_string(o.Pos) + ",";
  for (; !feats.Eof(); feats.Next()) {
    const TFeatData fd = feats.CurrFeat();
    EXPECT_EQ(fd.FeatType, 30);
    EXPECT_EQ(fd.FromDocId, doc);
    for (; !feats.EofPos(); feats.NextPos())
      got[fd.FeatId] += std::to_string(feats.CurrPos()) + ",";
  }
  EXPECT_EQ(got, expected);
}

}  // namespace
}  // namespace search
