// SkipTo against the linear walk: posting lists of real sample-document
// occurrences written in every packing and field mask, and operator nodes
// over real index folders (their long lists walked from the postings and
// from the side file of entry heads), moved by random mixes of Next, SkipTo
// and partial position walks. Each stop must show the record and positions
// the linear walk shows on the first document at or beyond the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/descr_file.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/feat_index.h"
#include "index/posting_heads.h"
#include "index/stream_reader.h"
#include "index/testing/test_index_writer.h"
#include "search/exec_or.h"
#include "search/feat_docs.h"
#include "search/feat_docs_union.h"
#include "search/internal/posting_skips.h"
#include "search/list_docs_reader.h"
#include "search/top_docs.h"

namespace search {
namespace {

namespace fs = std::filesystem;
using idx::test_support::TTestOccurrence;

// What a stream shows on its current document: the record's fields that
// the nodes above read, and the positions walked from the current one (all
// of them, or only the first `limit`).
struct Stop {
  int64_t id = -1;
  int32_t pos_cnt = 0;
  double rank = 0;
  int32_t min_win_pos = 0;
  std::vector<int32_t> pos;
  bool operator==(const Stop&) const = default;
};

Stop Look(TNearSearchRes& s, size_t limit) {
  Stop st;
  if (s.Eof()) return st;
  const TDocInfo& d = *s.GetCurrDoc();
  st.id = d.DocId;
  st.pos_cnt = d.PosCnt;
  st.rank = d.RankRes;
  st.min_win_pos = d.MinWinPos;
  for (; s.HasPos() && st.pos.size() < limit; s.NextPos())
    st.pos.push_back(s.CurrPos() * 1000 + s.CurrSent());
  return st;
}

std::string Show(const Stop& s) {
  std::string out = std::to_string(s.id) + " n" + std::to_string(s.pos_cnt) + " w" +
                    std::to_string(s.min_win_pos) + ":";
  for (int32_t p : s.pos) out += " " + std::to_string(p);
  return out;
}

// Walks `probe` with a random mix of Next and SkipTo (targets behind, on,
// just past and far past the current document, and past the end), reading a
// random number of positions at each stop, and compares every stop with the
// linear walk of `linear` (a second stream over the same data).
void CheckRandomSkips(TNearSearchRes& linear, TNearSearchRes& probe, uint32_t seed) {
  std::vector<Stop> all;
  for (linear.First(); !linear.Eof(); linear.Next(0)) all.push_back(Look(linear, SIZE_MAX));
  std::mt19937 rng(seed);
  const int64_t last_id = all.empty() ? 0 : all.back().id;
  for (int round = 0; round < 4; ++round) {
    probe.First();
    size_t at = 0;  // index in `all` of the probe's document
    while (at < all.size()) {
      ASSERT_FALSE(probe.Eof()) << "at " << at;
      ASSERT_EQ(probe.CurrDocId(), all[at].id) << "at " << at;
      // Now and then the document is passed by unread (its record and
      // positions never asked for).
      const bool unread = rng() % 3 == 0;
      const size_t limit = rng() % 4 == 0 ? SIZE_MAX : rng() % 3;
      Stop want = all[at];
      if (want.pos.size() > limit) want.pos.resize(limit);
      if (!unread) {
        const Stop got = Look(probe, limit);
        ASSERT_EQ(Show(got), Show(want)) << "round " << round << " stop " << at;
        ASSERT_EQ(got, want);
      }
      const uint32_t kind = rng() % 6;
      int64_t target;
      switch (kind) {
        case 0:
          target = all[at].id + 1;
          break;
        case 1:
          target = all[at].id - static_cast<int64_t>(rng() % 3);
          break;  // behind or on
        case 2:
          target = all[std::min(all.size() - 1, at + rng() % 4)].id;
          break;
        case 3:
          target = all[at].id + static_cast<int64_t>(rng() % (last_id / 4 + 2));
          break;
        case 4:
          target = rng() % 50 == 0 ? last_id + 1 : all[at].id + 2;
          break;
        default:
          target = -1;
          break;  // a plain Next
      }
      if (target <= all[at].id) {
        // Behind or on the current document: the stream stays where it is
        // (with its position walk), and Next moves on.
        if (target >= 0) {
          probe.SkipTo(target);
          ASSERT_FALSE(probe.Eof());
          ASSERT_EQ(probe.GetCurrDoc()->DocId, all[at].id);
        }
        probe.Next(0);
        ++at;
        continue;
      }
      probe.SkipTo(target);
      at = std::lower_bound(all.begin(), all.end(), target,
                            [](const Stop& s, int64_t t) { return s.id < t; }) -
           all.begin();
    }
    ASSERT_TRUE(probe.Eof()) << "round " << round;
    probe.SkipTo(last_id + 10);  // at the end: stays there
    ASSERT_TRUE(probe.Eof());
  }
}

// An index folder written by the test writer, with what the streams over it
// need.
struct TFolder {
  std::string dir;
  idx::test_support::TTestIndexRecord rec;
  int32_t version = 0;
  int32_t ftconf = 0;
  int32_t pack = 2;
};

void WriteFolder(TFolder& f, const std::vector<std::string>& files) {
  idx::test_support::WriteTestIndex(f.dir, files, f.rec);
  idx::TDescrFile d(f.dir);
  f.version = d.Version();
  f.ftconf = (d.Has_Feat_Rank ? 1 : 0) | (d.Has_Feat_Pos ? 2 : 0) | (d.Has_Feat_Sent ? 4 : 0) |
             (d.Has_Feat_Len ? 8 : 0);
  f.pack = f.rec.Pack;
}

// Feature ids by document frequency: every tenth of the range and the five
// most frequent ones.
std::vector<int32_t> FeaturesOf(const idx::test_support::TTestIndexRecord& rec) {
  std::vector<std::pair<size_t, int32_t>> by_df;
  for (const auto& [id, occ] : rec.Occurrences) {
    size_t docs = 0;
    for (size_t k = 0; k < occ.size(); ++k)
      if (k == 0 || occ[k].DocId != occ[k - 1].DocId) ++docs;
    by_df.push_back({docs, id});
  }
  std::sort(by_df.begin(), by_df.end());
  std::vector<int32_t> ids;
  for (size_t k = 0; k < by_df.size(); k += by_df.size() / 10 + 1) ids.push_back(by_df[k].second);
  for (size_t k = by_df.size() - 5; k < by_df.size(); ++k) ids.push_back(by_df[k].second);
  return ids;
}

// Opens posting streams of a folder's words (a negative id stands for a word
// the index does not hold), with skip points every 3 entries shared by every
// stream as a searcher shares them across queries, and with the folder's
// side file of entry heads or without it.
class TPostings {
 public:
  TPostings(const TFolder& f, bool side)
      : f_(f),
        postings_(f.dir + "idx_feat_docs.dat", core::fmOpenRead | core::fmShareDenyWrite),
        feats_(f.dir + "idx_feats.dat", false),
        skips_(size_t{1} << 20, 3, 4) {
    if (side) {
      heads_ = idx::TPostingHeads::Open(f.dir);
      EXPECT_NE(heads_, nullptr) << f.dir;
    }
  }
  std::unique_ptr<TFeatDocs> Open(int32_t id, bool skips = true,
                                  std::unique_ptr<TListDocsReader> minus = nullptr,
                                  int32_t ext_rank = 0, bool calc_tfidf = false) {
    idx::TFeatInfo fi;
    idx::TFeatPLF plf;
    if (id >= 0) {
      EXPECT_TRUE(feats_.FindFeatInfo(30, id, fi));
      plf = feats_.LastFindPLFs()[0];
    } else {
      fi.FeatType = 30;
      fi.NewFeatId = fi.FeatId = -1;
    }
    auto s = std::make_unique<TFeatDocs>(
        fi, plf, ext_rank, f_.ftconf, false, 0, f_.pack, f_.version, calc_tfidf, &postings_,
        std::move(minus), nullptr, false, 0, 0, false, skips ? &skips_ : nullptr, heads_.get());
    if (s->HasSideHeads()) ++side_lists_;
    return s;
  }
  // How many streams opened read their heads from the side file.
  int32_t SideLists() const { return side_lists_; }
  // The side file read through windows, not its mapping.
  void ReadThroughWindow(uint32_t read_size) {
    if (heads_) heads_->TEST_ReadThroughWindow(read_size);
  }

 private:
  const TFolder& f_;
  core::TFileStream postings_;
  idx::TFeatIndex feats_;
  internal::TPostingSkips skips_;
  std::unique_ptr<idx::TPostingHeads> heads_;
  int32_t side_lists_ = 0;
};

class SkipToTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> files;
    for (const auto& e :
         fs::recursive_directory_iterator(std::string(VOSTREL_SOURCE_DIR) + "/data/sample"))
      if (e.is_regular_file() && e.path().filename() != "NOTICE")
        files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 440u);
    root_ = new core::testing::TempDir;
    // A small folder, whose lists are all short; two of 240 documents whose
    // frequent words have lists of several side-file blocks, in packings 2
    // (ranks varying by document) and 0.
    folders_ = new std::vector<TFolder>(4);
    TFolder& small = (*folders_)[0];
    small.dir = root_->path() + "/ix/";
    WriteFolder(small, std::vector<std::string>(files.begin(), files.begin() + 40));
    TFolder& big2 = (*folders_)[1];
    big2.dir = root_->path() + "/ix2/";
    big2.rec.DocRankOf = [](const std::string& w, idx::TDocId doc) {
      return static_cast<uint8_t>(20 + (w.size() * 7 + doc) % 70);
    };
    WriteFolder(big2, std::vector<std::string>(files.begin(), files.begin() + 240));
    TFolder& big0 = (*folders_)[2];
    big0.dir = root_->path() + "/ix0/";
    big0.rec.Pack = 0;
    WriteFolder(big0, std::vector<std::string>(files.begin() + 200, files.begin() + 440));
    // Six ranks in no order by document: ties across a side block, and pages
    // of the last documents of the highest rank.
    TFolder& mixed = (*folders_)[3];
    mixed.dir = root_->path() + "/ixm/";
    mixed.rec.DocRankOf = [](const std::string& w, idx::TDocId doc) {
      return static_cast<uint8_t>(20 +
                                  ((static_cast<uint64_t>(doc) * 2654435761u >> 7) ^ w.size()) % 6);
    };
    WriteFolder(mixed, std::vector<std::string>(files.begin() + 100, files.begin() + 300));
    rec_ = &small.rec;
    dir_ = &small.dir;
    version_ = small.version;
    ftconf_ = small.ftconf;
  }
  static void TearDownTestSuite() {
    delete folders_;
    delete root_;
  }

  static std::vector<int32_t> Features() { return FeaturesOf(*rec_); }
  // Runs check over the small folder, and over the big ones with the side
  // file (the packing-2 one without it too).
  static void ForEachFolder(void (*check)(const TFolder& f, bool side)) {
    for (auto [f, side] : {std::pair{0, false}, {1, false}, {1, true}, {2, true}}) {
      SCOPED_TRACE((*folders_)[f].dir + (side ? " side file" : ""));
      check((*folders_)[f], side);
    }
  }

  static core::testing::TempDir* root_;
  static std::vector<TFolder>* folders_;
  static idx::test_support::TTestIndexRecord* rec_;
  static std::string* dir_;
  static int32_t version_;
  static int32_t ftconf_;
};

core::testing::TempDir* SkipToTest::root_ = nullptr;
std::vector<TFolder>* SkipToTest::folders_ = nullptr;
idx::test_support::TTestIndexRecord* SkipToTest::rec_ = nullptr;
std::string* SkipToTest::dir_ = nullptr;
int32_t SkipToTest::version_ = 0;
int32_t SkipToTest::ftconf_ = 0;

// One posting section per feature, written as the index builder writes
// them, in the given packing and field mask.
TEST_F(SkipToTest, PostingListsOfEveryPackingAgreeWithTheLinearWalk) {
  const auto ids = Features();
  for (int32_t pack : {0, 1, 2}) {
    for (int32_t conf : {15, 6, 3, 1}) {
      SCOPED_TRACE("pack " + std::to_string(pack) + " conf " + std::to_string(conf));
      const bool with_rank = conf & 1, with_pos = conf & 2, with_sent = conf & 4,
                 with_len = conf & 8;
      core::TMemoryStream ms;
      std::vector<idx::TFeatPLF> plfs;
      for (int32_t id : ids) {
        const auto& occ = rec_->Occurrences.at(id);
        const int64_t start = ms.Position();
        idx::TStreamReader w(idx::TDataAction::daWrite, &ms, start, 0, static_cast<uint8_t>(pack),
                             version_, 1 << 12);
        int32_t docs_n = 0;
        for (size_t k = 0; k < occ.size();) {
          size_t e = k;
          while (e < occ.size() && occ[e].DocId == occ[k].DocId) ++e;
          const auto rank = static_cast<uint8_t>(40 + occ[k].DocId % 50);
          w.WriteDocFeatInfo2(
              {.DocId = occ[k].DocId, .Rank = rank, .PosCnt = with_pos ? int32_t(e - k) : 0},
              with_rank, with_pos);
          for (; k < e; ++k)
            if (with_pos)
              w.WriteFeatDocSent2(
                  {.Pos = occ[k].Pos, .Sent = occ[k].Sent, .Len = static_cast<int32_t>(1 + k % 3)},
                  with_sent, with_len);
          ++docs_n;
        }
        w.Close();
        ms.Seek(0, core::TSeekOrigin::soEnd);
        plfs.push_back({.DocFirstPos = start, .Len = ms.Position() - start, .DocCount = docs_n});
      }
      for (size_t f = 0; f < ids.size(); ++f) {
        SCOPED_TRACE("feature " + std::to_string(ids[f]) + " docs " +
                     std::to_string(plfs[f].DocCount));
        idx::TFeatInfo fi;
        fi.FeatType = 30;
        fi.FeatId = fi.NewFeatId = ids[f];
        auto open = [&](std::unique_ptr<TListDocsReader> minus,
                        internal::TPostingSkips* skips = nullptr) {
          return std::make_unique<TFeatDocs>(fi, plfs[f], 0, conf, false, 0, pack, version_, false,
                                             &ms, std::move(minus), nullptr, false, 0, 0, false,
                                             skips);
        };
        auto linear = open(nullptr);
        auto probe = open(nullptr);
        CheckRandomSkips(*linear, *probe, static_cast<uint32_t>(ids[f] * 7 + pack * 3 + conf));
        // With skip points every 2 and 5 entries: the first round records
        // them (partly, as far as it reads), the later ones jump by them; a
        // second stream jumps by the points the first one left.
        for (int32_t every : {2, 5}) {
          SCOPED_TRACE("skip points every " + std::to_string(every));
          internal::TPostingSkips skips(size_t{1} << 20, every, 4);
          auto with_skips = open(nullptr, &skips);
          CheckRandomSkips(*linear, *with_skips, static_cast<uint32_t>(ids[f] + every));
          auto again = open(nullptr, &skips);
          CheckRandomSkips(*linear, *again, static_cast<uint32_t>(ids[f] + every + 1));
        }
        // With deleted documents: none (an empty list), every third
        // occurrence's document, all but every fourth one's (runs of deleted
        // entries, the first and last among them).
        for (int32_t every : {0, 3, -4}) {
          SCOPED_TRACE("deleted " + std::to_string(every));
          auto deleted = [&] {
            auto* list = new core::TDocIdList;
            const auto& occ = rec_->Occurrences.at(ids[f]);
            for (size_t k = 0; k < occ.size(); ++k) {
              const bool hit = every > 0 ? k % static_cast<size_t>(every) == 0
                                         : every < 0 && k % static_cast<size_t>(-every) != 1;
              if (hit && (list->Count() == 0 || (*list)[list->Count() - 1] != occ[k].DocId))
                list->Add(occ[k].DocId);
            }
            return std::make_unique<TListDocsReader>(list, true);
          };
          // The walk with deletions is the plain walk without those
          // documents, on every round (each starts the deleted list again).
          auto linear_m = open(deleted());
          std::vector<int64_t> want, got;
          {
            auto list = deleted();
            for (linear->First(); !linear->Eof(); linear->Next(0)) {
              list->SkipTo(linear->CurrDocId());
              if (list->Eof() || list->CurrDocId() != linear->CurrDocId())
                want.push_back(linear->CurrDocId());
            }
          }
          for (int round = 0; round < 2; ++round) {
            got.clear();
            for (linear_m->First(); !linear_m->Eof(); linear_m->Next(0))
              got.push_back(linear_m->CurrDocId());
            ASSERT_EQ(got, want) << "round " << round;
          }
          internal::TPostingSkips skips(size_t{1} << 20, 3, 4);
          auto probe_m = open(deleted(), &skips);
          CheckRandomSkips(*linear_m, *probe_m, static_cast<uint32_t>(ids[f] + pack + every));
        }
      }
    }
  }
}

// Operator nodes over a real folder's postings: every kind skips to the
// documents its linear walk yields, with the same records and positions. The
// linear walks read the postings alone; the probes, with side = true, the
// side file's heads.
void CheckOperatorNodes(const TFolder& f, bool side) {
  TPostings plain(f, false), probed(f, side);
  const auto ids = FeaturesOf(f.rec);
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], c = ids[ids.size() - 4],
                r = ids[ids.size() / 2];
  struct Case {
    const char* name;
    TExecType type;
    double stiffness;
    std::vector<int32_t> feats;
    int32_t pos_win;
    bool near;
  };
  const std::vector<Case> cases = {
      {"and2", TExecType::etAnd, 0, {a, b}, 0, false},
      {"and2 near", TExecType::etAnd, 0, {a, b}, 0, true},
      {"and rare first", TExecType::etAnd, 0, {r, a}, 0, true},
      {"and rare last", TExecType::etAnd, 0, {a, c, r}, 0, true},
      {"and3 window", TExecType::etAnd, 0, {a, b, c}, 8, false},
      {"or3", TExecType::etSoftOr, 1, {a, b, r}, 0, true},
      {"soft or", TExecType::etSoftOr, 0.5, {a, b, c, r}, 0, true},
      {"variant", TExecType::etVariant, 1, {b, r}, 0, false},
      {"var first", TExecType::etVarFirst, 1, {b, c}, 0, false},
      {"minus", TExecType::etMinus, 0.1, {a, b}, 0, false},
      {"minus rare", TExecType::etMinus, 0.1, {b, r}, 0, false},
      {"minus absent", TExecType::etMinus, 0.1, {a, -1}, 0, false},
      {"and absent", TExecType::etAnd, 0, {a, -1}, 0, false},
      {"or absent", TExecType::etSoftOr, 1, {-1, b}, 0, false},
      {"phrase", TExecType::etPhrase, 1, {a, b}, 0, false},
      {"include", TExecType::etIncludePos, 1, {a, b}, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto node = [&](TPostings& from) {
      TNearSearchResArr arr;
      for (int32_t id : k.feats) arr.push_back(from.Open(id));
      TCalcParam cp;
      cp.CalcNear = k.near;
      cp.NearAlpha = 0.5;
      cp.TFIDFAlpha = 1;
      return std::make_unique<TExec_OR>(k.stiffness, std::move(arr), k.type, 40, cp, k.pos_win, 0,
                                        false);
    };
    auto linear = node(plain);
    auto probe = node(probed);
    CheckRandomSkips(*linear, *probe, 17);
    // A node over nodes: the inner ones are skipped too.
    TNearSearchResArr outer_l, outer_p;
    outer_l.push_back(node(plain));
    outer_l.push_back(plain.Open(a));
    outer_p.push_back(node(probed));
    outer_p.push_back(probed.Open(a));
    TCalcParam cp;
    TExec_OR lo(0, std::move(outer_l), TExecType::etAnd, 40, cp, 0, 0, false);
    TExec_OR po(0, std::move(outer_p), TExecType::etAnd, 40, cp, 0, 0, false);
    CheckRandomSkips(lo, po, 29);
  }
  if (side) {
    EXPECT_GT(probed.SideLists(), 0);
  }
}

TEST_F(SkipToTest, OperatorNodesAgreeWithTheLinearWalk) { ForEachFolder(CheckOperatorNodes); }

// Hides a stream's willingness to defer occurrences: the consumer gets
// every record complete, as before deferring existed.
class TNoDefer final : public TNearSearchRes {
 public:
  explicit TNoDefer(std::unique_ptr<TNearSearchRes> in) : in_(std::move(in)) { Sync(); }
  void First() override {
    in_->First();
    Sync();
  }
  void Next(int32_t m) override {
    in_->Next(m);
    Sync();
  }
  bool Eof() override { return in_->Eof(); }
  bool NextPos() override { return in_->NextPos(); }
  std::string Describe() const override { return in_->Describe(); }

 private:
  void Sync() { FCurrDocRef = in_->GetCurrDoc(); }
  std::unique_ptr<TNearSearchRes> in_;
};

// A list drained alone (a one-word query) defers where its heads are in the
// side file, and gives the same page; it passes over what cannot enter the
// page, counted under a result-rank floor, with the external rank, and with
// deleted documents (none, every third, all but every fourth: blocks with and
// without them).
// A page drained from deferred records against the page of complete ones:
// the same documents with the same figures, and no occurrences read.
void ExpectSamePage(TTopDocs& deferred, TTopDocs& complete, bool tfidf) {
  for (deferred.First(), complete.First(); !complete.Eof(); deferred.Next(0), complete.Next(0)) {
    const TDocInfo& x = *deferred.GetCurrDoc();
    const TDocInfo& y = *complete.GetCurrDoc();
    EXPECT_EQ(x.DocId, y.DocId);
    EXPECT_EQ(x.PosCnt, y.PosCnt) << x.DocId;
    EXPECT_EQ(x.MinWinPos, y.MinWinPos) << x.DocId;
    EXPECT_EQ(x.MinWinPosSent, y.MinWinPosSent) << x.DocId;
    EXPECT_EQ(x.RankRes, y.RankRes) << x.DocId;
    if (tfidf) {
      EXPECT_EQ(x.RankTFIDF, y.RankTFIDF) << x.DocId;
    }
    EXPECT_EQ(x.FeatsFound, y.FeatsFound) << x.DocId;
    EXPECT_EQ(x.OccFrom, nullptr);
  }
}

void CheckTermPages(const TFolder& f, bool side) {
  TPostings from(f, side);
  auto posting_with = [&](int32_t id, std::unique_ptr<TListDocsReader> minus, int32_t ext_rank,
                          bool calc_tfidf) {
    return from.Open(id, true, std::move(minus), ext_rank, calc_tfidf);
  };
  const auto ids = FeaturesOf(f.rec);
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], c = ids[ids.size() - 4],
                r = ids[ids.size() / 2];
  int32_t terms_deferred = 0, terms_passing = 0;
  struct TermCase {
    int32_t keep;
    double min_wt;
    int32_t deleted;
    int32_t ext_rank = 0;  // with the external rank, the result rank is no stored share
    bool calc_tfidf = false;
  };
  const std::vector<TermCase> term_cases = {
      {3, 0.0, 0},          {10, 0.0, 0},     {300, 0.0, 0},         {1, 0.5, 0},
      {10, 0.55, 0},        {10, 0.0, 3},     {3, 0.5, -4},          {63, 0.0, 0},
      {64, 0.0, 3},         {10, 0.6, 0, 30}, {3, 0.6, 3, 30, true}, {10, 0.65, 0, 30, true},
      {10, 0.0, 0, 0, true}};
  for (int32_t id : {a, b, c, r, -1}) {
    std::vector<int64_t> docs;
    for (auto all = from.Open(id, false); !all->Eof(); all->Next(0))
      docs.push_back(all->CurrDocId());
    for (const TermCase& tc : term_cases) {
      const int32_t keep = tc.keep;
      SCOPED_TRACE("term " + std::to_string(id) + " keep " + std::to_string(keep) + " floor " +
                   std::to_string(tc.min_wt) + " deleted " + std::to_string(tc.deleted));
      auto deleted = [&]() -> std::unique_ptr<TListDocsReader> {
        if (tc.deleted == 0) return nullptr;
        auto* list = new core::TDocIdList;
        for (size_t k = 0; k < docs.size(); ++k)
          if (tc.deleted > 0 ? k % static_cast<size_t>(tc.deleted) == 0
                             : k % static_cast<size_t>(-tc.deleted) != 1)
            list->Add(docs[k]);
        return std::make_unique<TListDocsReader>(list, true);
      };
      auto deferring = posting_with(id, deleted(), tc.ext_rank, tc.calc_tfidf);
      if (deferring->DeferOccurrences()) ++terms_deferred;
      TNoDefer complete(posting_with(id, deleted(), tc.ext_rank, tc.calc_tfidf));
      int32_t full_d = 0, full_c = 0;
      TTopDocs page_d(deferring.get(), keep, tc.min_wt, full_d, nullptr, nullptr);
      TTopDocs page_c(&complete, keep, tc.min_wt, full_c, nullptr, nullptr);
      if (deferring->PassedMatches() > 0) ++terms_passing;
      ASSERT_EQ(full_d, full_c);
      ASSERT_EQ(page_d.GetCount(), page_c.GetCount());
      ExpectSamePage(page_d, page_c, true);
    }
  }
  EXPECT_EQ(terms_deferred > 0, side);
  EXPECT_EQ(terms_passing > 0, side);
}

// The page of a plain intersection whose first occurrences are read only for
// the records kept is the page built from complete records, field for field,
// for a page and for a batch-sized keep, over lists walked in blocks, read
// through, and led by a rare list.
void CheckDeferred(const TFolder& f, bool side) {
  TPostings from(f, side);
  auto posting = [&](int32_t id, bool with_skips) { return from.Open(id, with_skips); };
  const auto ids = FeaturesOf(f.rec);
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], c = ids[ids.size() - 4],
                r = ids[ids.size() / 2];
  const std::vector<std::vector<int32_t>> queries = {{a, b}, {b, a, c}, {r, a}, {a, c, r}, {c, c}};
  for (const auto& q : queries) {
    for (bool with_skips : {true, false}) {
      for (int32_t keep : {3, 10, 300}) {
        SCOPED_TRACE(std::to_string(q.size()) + " operands, first " + std::to_string(q[0]) +
                     (with_skips ? " skips" : " read through") + " keep " + std::to_string(keep));
        auto node = [&] {
          TNearSearchResArr arr;
          for (int32_t id : q) arr.push_back(posting(id, with_skips));
          return std::make_unique<TExec_OR>(0, std::move(arr), TExecType::etAnd, 240, TCalcParam(),
                                            0, 0, false);
        };
        auto deferring = node();
        ASSERT_TRUE(deferring->DeferOccurrences());
        TNoDefer complete(node());
        int32_t full_d = 0, full_c = 0;
        TTopDocs page_d(deferring.get(), keep, 0.0, full_d, nullptr, nullptr);
        TTopDocs page_c(&complete, keep, 0.0, full_c, nullptr, nullptr);
        ASSERT_EQ(full_d, full_c);
        ASSERT_EQ(page_d.GetCount(), page_c.GetCount());
        ASSERT_GT(page_d.GetCount(), 0);
        ExpectSamePage(page_d, page_c, true);
      }
    }
  }
  CheckTermPages(f, side);
  // A difference defers with its first operand, and gathers no positions.
  int32_t minus_deferred = 0, minus_pages = 0;
  for (const auto& [x, y] : {std::pair{a, c}, {b, r}, {c, a}, {r, b}}) {
    SCOPED_TRACE("minus " + std::to_string(x) + " " + std::to_string(y));
    auto node = [&] {
      TNearSearchResArr arr;
      arr.push_back(posting(x, true));
      arr.push_back(posting(y, true));
      return std::make_unique<TExec_OR>(0, std::move(arr), TExecType::etMinus, 240, TCalcParam(), 0,
                                        0, false);
    };
    auto deferring = node();
    if (deferring->DeferOccurrences()) ++minus_deferred;
    TNoDefer complete(node());
    int32_t full_d = 0, full_c = 0;
    TTopDocs page_d(deferring.get(), 10, 0.0, full_d, nullptr, nullptr);
    TTopDocs page_c(&complete, 10, 0.0, full_c, nullptr, nullptr);
    ASSERT_EQ(full_d, full_c);
    ASSERT_EQ(page_d.GetCount(), page_c.GetCount());
    if (page_d.GetCount() > 0) ++minus_pages;
    ExpectSamePage(page_d, page_c, false);
  }
  EXPECT_EQ(minus_deferred > 0, side);
  EXPECT_GT(minus_pages, 1);
  // A record resolved while its stream stands anywhere: lazily on it in the
  // block walk, on it complete with its positions half walked, or at the
  // end. The stream's own walk must not notice.
  for (bool with_skips : {true, false}) {
    auto linear = posting(a, with_skips);
    std::vector<Stop> all;
    for (; !linear->Eof(); linear->Next(0)) all.push_back(Look(*linear, SIZE_MAX));
    ASSERT_GT(all.size(), 20u);
    int32_t resolved = 0;
    for (size_t at = 1; at < all.size(); ++at) {
      for (bool walk_first : {false, true}) {
        SCOPED_TRACE("at " + std::to_string(at) + (walk_first ? " walked" : " unread"));
        auto probe = posting(a, with_skips);
        probe->SkipTo(all[at].id);
        TDocInfo h = probe->HeadRecord();
        if (h.OccFrom == nullptr) continue;  // nothing to read
        ++resolved;
        TDocInfo again = h, last = h;
        if (walk_first) {
          Stop part = Look(*probe, 1);
          probe->ReadFirstOccurrence(h);
          for (; probe->HasPos(); probe->NextPos())
            part.pos.push_back(probe->CurrPos() * 1000 + probe->CurrSent());
          EXPECT_EQ(Show(part), Show(all[at]));
        } else {
          probe->ReadFirstOccurrence(h);
        }
        EXPECT_EQ(h.MinWinPos, all[at].min_win_pos);
        EXPECT_EQ(h.OccFrom, nullptr);
        for (size_t k = at + 1; k < all.size(); ++k) {
          probe->Next(0);
          ASSERT_EQ(Show(Look(*probe, SIZE_MAX)), Show(all[k]));
          if (k == at + 1) {
            probe->ReadFirstOccurrence(again);
            EXPECT_EQ(again.MinWinPos, all[at].min_win_pos);
          }
        }
        probe->Next(0);
        ASSERT_TRUE(probe->Eof());
        probe->ReadFirstOccurrence(last);
        EXPECT_EQ(last.MinWinPos, all[at].min_win_pos);
      }
    }
    EXPECT_GT(resolved, 10);
  }

  // Nodes that read positions cannot defer.
  TNearSearchResArr arr;
  arr.push_back(posting(a, true));
  arr.push_back(posting(b, true));
  TCalcParam near;
  near.CalcNear = true;
  TExec_OR n(0, std::move(arr), TExecType::etAnd, 40, near, 0, 0, false);
  EXPECT_FALSE(n.DeferOccurrences());
  if (side) {
    EXPECT_GT(from.SideLists(), 0);
  }
}

TEST_F(SkipToTest, DeferredOccurrencesGiveThePageOfCompleteRecords) {
  ForEachFolder(CheckDeferred);
  SCOPED_TRACE("mixed ranks");
  CheckTermPages((*folders_)[3], true);
}

// Deleted documents: every `every`-th up to last_doc (none when every is 0).
std::unique_ptr<TListDocsReader> EveryNth(int32_t every, int64_t last_doc) {
  if (every <= 0) return nullptr;
  auto* list = new core::TDocIdList;
  for (int64_t doc = every; doc <= last_doc; doc += every) list->Add(doc);
  return std::make_unique<TListDocsReader>(list, true);
}

// A collector's answer: per kept record "id:rank:count:" and its cluster
// members "doc/rank/first position".
std::string Answer(TTopDocs& top) {
  std::string out;
  for (top.First(); !top.Eof(); top.Next(0)) {
    const TDocInfo& r = *top.GetCurrDoc();
    out += std::to_string(r.DocId) + ":" + std::to_string(r.RankRes) + ":" +
           std::to_string(r.MinWindow) + ":";
    for (int32_t m = 0; m < top.GetGetDocForClustCount(); ++m) {
      const TDocInfo d = top.GetGetDocForClust(m);
      out += (m ? "," : "") + std::to_string(d.DocId) + "/" + std::to_string(d.RankRes) + "/" +
             std::to_string(d.MinWinPos);
    }
    out += " ";
  }
  return out;
}

// The cluster collectors ask the union of indexes to defer first
// occurrences and read them for their kept members alone: their clusters,
// weights, counts and members (first positions included) are those of
// complete records, and so is the top-N page over the union. One index and
// two (the same folder twice: equal ids meet), with the external rank and
// deleted documents; cluster ids of few and many values, the missing mark,
// -1 and documents the value index lacks.
void CheckDeferredClusters(const TFolder& f, bool side) {
  TPostings from(f, side);
  const auto ids = FeaturesOf(f.rec);
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], r = ids[ids.size() / 2];
  int64_t last_doc = 0;
  for (const auto& [id, occ] : f.rec.Occurrences)
    if (!occ.empty()) last_doc = std::max<int64_t>(last_doc, occ.back().DocId);
  std::string few, many;
  for (int64_t doc = 1; doc <= last_doc; ++doc) {
    if (doc % 11 == 0) continue;
    const uint8_t rank = static_cast<uint8_t>(doc % 3);
    few += idx::EncodeDopSingleRecord('L', doc,
                                      {0, doc % 7 == 0 ? INT64_MAX : (doc * 5) % 4 - 1, rank});
    many += idx::EncodeDopSingleRecord('L', doc, {0, (doc - 1) / 3, rank});
  }
  struct Case {
    int32_t feat;
    int32_t inputs;
    int32_t ext_rank;
    int32_t deleted_every;
  };
  const std::vector<Case> cases = {
      {a, 1, 0, 0}, {a, 2, 0, 0}, {r, 1, 30, 0}, {b, 1, 30, 4}, {a, 2, 7, 3}};
  int32_t deferred = 0;
  for (const Case& k : cases) {
    auto union_of = [&]() -> std::unique_ptr<TNearSearchRes> {
      TNearSearchResArr arr;
      for (int32_t i = 0; i < k.inputs; ++i) {
        arr.push_back(from.Open(k.feat, true, EveryNth(k.deleted_every, last_doc), k.ext_rank));
      }
      return std::make_unique<TFeatDocsUnion>(std::move(arr), k.inputs, nullptr);
    };
    for (const std::string* file : {&few, &many}) {
      for (int form = 0; form < 3; ++form) {
        SCOPED_TRACE("feature " + std::to_string(k.feat) + " inputs " + std::to_string(k.inputs) +
                     " ext " + std::to_string(k.ext_rank) + " deleted " +
                     std::to_string(k.deleted_every) + (file == &few ? " few" : " many") +
                     " form " + std::to_string(form));
        core::TMemoryStream ms_d, ms_c;
        auto values = [&](core::TMemoryStream& ms) {
          ms.WriteString(*file);
          ms.Seek(0, core::TSeekOrigin::soBeginning);
          std::vector<std::unique_ptr<idx::TDopIndReader>> readers;
          readers.push_back(std::make_unique<idx::TDopIndReader>(&ms, "L", nullptr));
          return std::make_unique<idx::TDopIndReaderUnion>(std::move(readers), false);
        };
        auto v_d = values(ms_d), v_c = values(ms_c);
        auto deferring = union_of();
        TNoDefer complete(union_of());
        int32_t full_d = 0, full_c = 0, clust_d = 0, clust_c = 0;
        std::unique_ptr<TTopDocs> top_d, top_c;
        if (form == 0) {
          top_d =
              std::make_unique<TTopDocs>(v_d.get(), deferring.get(), 7, 3, full_d, clust_d, 0.0);
          top_c = std::make_unique<TTopDocs>(v_c.get(), &complete, 7, 3, full_c, clust_c, 0.0);
        } else if (form == 1) {
          top_d = std::make_unique<TTopDocs>(0, 64, nullptr, nullptr, v_d.get(), nullptr, nullptr,
                                             deferring.get(), 7, 3, true, full_d, clust_d, 0.0, 0);
          top_c = std::make_unique<TTopDocs>(0, 64, nullptr, nullptr, v_c.get(), nullptr, nullptr,
                                             &complete, 7, 3, true, full_c, clust_c, 0.0, 0);
        } else {
          top_d = std::make_unique<TTopDocs>(deferring.get(), 10, 0.0, full_d, nullptr, nullptr);
          top_c = std::make_unique<TTopDocs>(&complete, 10, 0.0, full_c, nullptr, nullptr);
        }
        if (deferring->DeferOccurrences()) ++deferred;
        ASSERT_GT(top_c->GetCount(), 0);
        EXPECT_EQ(full_d, full_c);
        EXPECT_EQ(clust_d, clust_c);
        EXPECT_EQ(Answer(*top_d), Answer(*top_c));
        if (form == 2) ExpectSamePage(*top_d, *top_c, true);
      }
    }
  }
  EXPECT_EQ(deferred > 0, side);
}

TEST_F(SkipToTest, ClusterCollectorsReadOnlyTheirMembersOccurrences) {
  ForEachFolder(CheckDeferredClusters);
  SCOPED_TRACE("mixed ranks");
  CheckDeferredClusters((*folders_)[3], true);
}

// A run of hits (NextHits) against the records a walk by Next gives: each
// hit's id, result rank, first position (read through OccFrom where it
// waits), window and where the stream stands after the run, for a list, a
// union of one index and of two, deferring or not, with the external rank
// and deleted documents, runs started after 0 to 65 single steps and mixed
// with steps. Lists of one block and less, of several, and of more than a
// run holds (the word of every document of a folder of 700).
void CheckHitRuns(const TFolder& f, bool side, const std::vector<int32_t>& feats) {
  TPostings from(f, side);
  int64_t last_doc = 0;
  for (const auto& [id, occ] : f.rec.Occurrences)
    if (!occ.empty()) last_doc = std::max<int64_t>(last_doc, occ.back().DocId);
  struct Case {
    int32_t inputs;  // 0: the list itself
    int32_t ext_rank;
    int32_t deleted_every;
    bool defer;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, true},  {0, 30, 0, true}, {0, 0, 3, true}, {1, 0, 0, true},  {1, 30, 5, true},
      {1, 0, 0, false}, {2, 0, 0, true},  {2, 7, 3, true}, {0, 0, 0, false}, {1, 0, 64, true}};
  auto first_pos = [](const TOccurrenceSource* occ_from, int64_t at, int64_t doc, int32_t pos) {
    if (occ_from == nullptr) return pos;
    TDocInfo d;
    d.DocId = doc;
    d.OccFrom = occ_from;
    d.OccAt = at;
    occ_from->ReadFirstOccurrence(d);
    return d.MinWinPos;
  };
  int32_t runs_from_blocks = 0;
  for (const int32_t feat : feats) {
    for (const Case& k : cases) {
      for (const int32_t lead : {0, 1, 5, 63, 64, 65}) {
        SCOPED_TRACE("feature " + std::to_string(feat) + " inputs " + std::to_string(k.inputs) +
                     " ext " + std::to_string(k.ext_rank) + " deleted " +
                     std::to_string(k.deleted_every) + (k.defer ? " deferring" : "") + " lead " +
                     std::to_string(lead));
        auto make = [&]() -> std::unique_ptr<TNearSearchRes> {
          if (k.inputs == 0)
            return from.Open(feat, true, EveryNth(k.deleted_every, last_doc), k.ext_rank);
          TNearSearchResArr arr;
          for (int32_t i = 0; i < k.inputs; ++i)
            arr.push_back(from.Open(feat, true, EveryNth(k.deleted_every, last_doc), k.ext_rank));
          return std::make_unique<TFeatDocsUnion>(std::move(arr), k.inputs, nullptr);
        };
        auto runs = make(), steps = make();
        if (k.defer) {
          ASSERT_EQ(runs->DeferOccurrences(), steps->DeferOccurrences());
        }
        // One record of the walk against hit i of b.
        auto expect_hit = [&](const THitBatch& b, int32_t i) {
          ASSERT_FALSE(steps->Eof()) << i;
          const TDocInfo& d = *steps->GetCurrDoc();
          ASSERT_EQ(b.DocId[i], d.DocId);
          EXPECT_EQ(b.RankRes[i], d.RankRes) << d.DocId;
          EXPECT_EQ(b.MinWinLen[i], d.MinWinLen) << d.DocId;
          EXPECT_EQ(b.OccFrom[i] == nullptr, d.OccFrom == nullptr) << d.DocId;
          EXPECT_EQ(first_pos(b.OccFrom[i], b.OccAt[i], b.DocId[i], b.MinWinPos[i]),
                    first_pos(d.OccFrom, d.OccAt, d.DocId, d.MinWinPos))
              << d.DocId;
          steps->Next(0);
        };
        auto b = std::make_unique<THitBatch>();
        auto step = [&] {
          if (runs->Eof()) return;
          b->N = 0;
          b->Add(*runs->GetCurrDoc());
          expect_hit(*b, 0);
          runs->Next(0);
        };
        for (int32_t i = 0; i < lead; ++i) step();
        for (int32_t round = 0;; ++round) {
          runs->NextHits(*b);
          if (b->N == 0) break;
          if (b->N > 1 && b->OccFrom[1] != nullptr) ++runs_from_blocks;
          for (int32_t i = 0; i < b->N; ++i) expect_hit(*b, i);
          ASSERT_EQ(runs->Eof(), steps->Eof());
          if (!runs->Eof()) {
            ASSERT_EQ(runs->CurrDocId(), steps->CurrDocId());
          }
          if (round % 2 == 1) step();
        }
        EXPECT_TRUE(runs->Eof());
        EXPECT_TRUE(steps->Eof());
      }
    }
  }
  if (side) {
    EXPECT_GT(runs_from_blocks, 0);
  }
}

TEST_F(SkipToTest, HitRunsAreTheWalksRecords) {
  for (auto [fi, side] : {std::pair{0, false}, {1, false}, {1, true}, {2, true}, {3, true}}) {
    const TFolder& f = (*folders_)[fi];
    SCOPED_TRACE(f.dir + (side ? " side file" : ""));
    const auto ids = FeaturesOf(f.rec);
    CheckHitRuns(f, side, {ids[0], ids[ids.size() / 2], ids[ids.size() - 1], -1});
  }
  // A word of every document, its stored rank varying by document: lists
  // longer than a run.
  TFolder all;
  all.dir = root_->path() + "/ixall/";
  all.rec.DocRankOf = [](const std::string& w, idx::TDocId d) {
    return static_cast<uint8_t>(w == "all" ? 1 + d * 7919 % 97 : 50);
  };
  idx::test_support::WriteTestIndex(
      all.dir, 700, [](size_t d) { return "docs/d" + std::to_string(d + 1) + ".txt"; },
      [](size_t d) { return "w" + std::to_string(d % 10) + " all"; }, all.rec);
  idx::TDescrFile descr(all.dir);
  all.version = descr.Version();
  all.ftconf = (descr.Has_Feat_Rank ? 1 : 0) | (descr.Has_Feat_Pos ? 2 : 0) |
               (descr.Has_Feat_Sent ? 4 : 0) | (descr.Has_Feat_Len ? 8 : 0);
  all.pack = all.rec.Pack;
  for (const bool side : {false, true}) {
    SCOPED_TRACE(std::string("700 documents") + (side ? " side file" : ""));
    CheckHitRuns(all, side, {all.rec.Ids.at("all"), all.rec.Ids.at("w3")});
  }
}

// With the external rank, a document's result rank is a function of its
// stored rank alone, worked out once per rank: ranks that vary by document
// (from 0.2 to 0.89) must each get their own.
TEST_F(SkipToTest, ExternalRankFollowsEachDocumentsStoredRank) {
  const TFolder& f = (*folders_)[1];
  TPostings from(f, true);
  std::map<int32_t, std::string> word_of;
  for (const auto& [w, id] : f.rec.Ids) word_of[id] = w;
  const auto ids = FeaturesOf(f.rec);
  for (int32_t ext : {7, 30, 55}) {
    for (int32_t id : {ids[ids.size() - 1], ids[ids.size() / 2]}) {
      std::set<double> seen;
      for (auto s = from.Open(id, true, nullptr, ext); !s->Eof(); s->Next(0)) {
        const TDocInfo& d = *s->GetCurrDoc();
        const double share = static_cast<float>(f.rec.DocRankOf(word_of[id], d.DocId)) / 100.0f;
        const double want =
            0.6 * (std::nearbyint(share * 10) / 10 / 10 +
                   std::nearbyint(static_cast<double>(static_cast<float>(ext) / 10.0f)) / 10) +
            0.4;
        ASSERT_EQ(d.RankRes, want) << d.DocId;
        seen.insert(d.RankRes);
      }
      EXPECT_GT(seen.size(), 1u);
    }
  }
}
}  // namespace
// Intersections aligned on the lists' decoded id blocks against the same
// nodes aligned by skips alone: every stop, record and position of a linear
// walk and of random skips, and the page of a deferring drain, over two to
// four lists of every density, with deleted documents, windows and the
// positional kinds.
void CheckAlignedOnIds(const TFolder& f, bool side) {
  TPostings from(f, side);
  const auto ids = FeaturesOf(f.rec);
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], c = ids[ids.size() - 4],
                d = ids[ids.size() - 3], r = ids[ids.size() / 2];
  struct Case {
    const char* name;
    TExecType type;
    std::vector<int32_t> feats;
    int32_t pos_win;
    bool near;
    int32_t deleted_every;  // 0: none deleted
  };
  const std::vector<Case> cases = {
      {"and2", TExecType::etAnd, {a, b}, 0, false, 0},
      {"and2 reversed", TExecType::etAnd, {b, a}, 0, false, 0},
      {"and2 rare", TExecType::etAnd, {r, a}, 0, false, 0},
      {"and2 itself", TExecType::etAnd, {c, c}, 0, false, 0},
      {"and2 deleted", TExecType::etAnd, {a, b}, 0, false, 3},
      {"and2 most deleted", TExecType::etAnd, {a, c}, 0, true, -5},
      {"and3", TExecType::etAnd, {a, b, c}, 0, false, 0},
      {"and3 rare last", TExecType::etAnd, {a, c, r}, 0, true, 0},
      {"and3 deleted", TExecType::etAnd, {b, c, a}, 0, false, 2},
      {"and4", TExecType::etAnd, {a, b, c, d}, 0, false, 0},
      {"and3 window", TExecType::etAnd, {a, b, c}, 8, false, 0},
      {"phrase", TExecType::etPhrase, {a, b}, 0, false, 0},
      {"phrase deleted", TExecType::etPhrase, {b, a}, 0, false, 4},
      {"include", TExecType::etIncludePos, {a, b}, 0, false, 0},
  };
  int64_t last_doc = 0;
  for (const auto& [id, occ] : f.rec.Occurrences)
    if (!occ.empty()) last_doc = std::max<int64_t>(last_doc, occ.back().DocId);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto node = [&](bool aligned) {
      TNearSearchResArr arr;
      for (int32_t id : k.feats) {
        std::unique_ptr<TListDocsReader> minus;
        if (k.deleted_every != 0) {
          auto* list = new core::TDocIdList;
          const int64_t every = std::abs(k.deleted_every);
          for (int64_t doc = 1; doc <= last_doc; ++doc)
            if ((doc % every == 0) == (k.deleted_every > 0)) list->Add(doc);
          minus = std::make_unique<TListDocsReader>(list, true);
        }
        arr.push_back(from.Open(id, true, std::move(minus)));
      }
      TCalcParam cp;
      cp.CalcNear = k.near;
      cp.NearAlpha = 0.5;
      cp.TFIDFAlpha = 1;
      auto n = std::make_unique<TExec_OR>(0, std::move(arr), k.type, 240, cp, k.pos_win, 0, false);
      n->AlignOnIds(aligned);
      return n;
    };
    auto by_skips = node(false);
    auto aligned = node(true);
    std::vector<Stop> want, got;
    for (; !by_skips->Eof(); by_skips->Next(0)) want.push_back(Look(*by_skips, SIZE_MAX));
    for (; !aligned->Eof(); aligned->Next(0)) got.push_back(Look(*aligned, SIZE_MAX));
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(Show(got[i]), Show(want[i])) << i;
    CheckRandomSkips(*node(false), *node(true), 41);
    // The deferring drain of a page.
    auto drained_s = node(false), drained_a = node(true);
    EXPECT_EQ(drained_a->DeferOccurrences(), drained_s->DeferOccurrences());
    int32_t full_s = 0, full_a = 0;
    TTopDocs page_s(drained_s.get(), 10, 0.0, full_s, nullptr, nullptr);
    TTopDocs page_a(drained_a.get(), 10, 0.0, full_a, nullptr, nullptr);
    EXPECT_EQ(full_a, full_s);
    EXPECT_EQ(page_a.GetCount(), page_s.GetCount());
    ExpectSamePage(page_a, page_s, true);
  }
}

TEST_F(SkipToTest, IntersectionsAlignedOnIdBlocksAgreeWithSkips) {
  ForEachFolder(CheckAlignedOnIds);
  SCOPED_TRACE("mixed ranks");
  CheckAlignedOnIds((*folders_)[3], true);
}

// Unions that defer: their records are built from the operands' heads and
// the page's are completed by finding each operand's entry again. The page
// must equal the one built from complete records, field for field, with
// short lists among the operands, a quorum, deleted documents and the
// external rank, and under a difference.
void CheckDeferredUnions(const TFolder& f, bool side) {
  TPostings from(f, side);
  const auto ids = FeaturesOf(f.rec);
  const int32_t a = ids[ids.size() - 1], b = ids[ids.size() - 2], c = ids[ids.size() - 4],
                r = ids[ids.size() / 2], rare = ids[1];
  int64_t last_doc = 0;
  for (const auto& [id, occ] : f.rec.Occurrences)
    if (!occ.empty()) last_doc = std::max<int64_t>(last_doc, occ.back().DocId);
  struct Case {
    const char* name;
    std::vector<int32_t> feats;
    double stiffness;
    int32_t deleted_every;
    int32_t ext_rank;
    bool under_minus;
  };
  const std::vector<Case> cases = {
      {"or3", {a, b, r}, 1, 0, 0, false},
      {"or3 rare first", {rare, c, a}, 1, 0, 0, false},
      {"or2", {b, c}, 1, 0, 0, false},
      {"or of short lists", {r, rare}, 1, 0, 0, false},
      {"quorum", {a, b, c, r}, 0.5, 0, 0, false},
      {"deleted", {a, r, b}, 1, 3, 0, false},
      {"external rank", {c, a}, 1, 0, 7, false},
      {"under a difference", {a, r}, 1, 0, 0, true},
  };
  int32_t deferred = 0;
  for (const Case& k : cases) {
    for (int32_t keep : {3, 10, 300}) {
      SCOPED_TRACE(std::string(k.name) + " keep " + std::to_string(keep));
      auto node = [&]() -> std::unique_ptr<TNearSearchRes> {
        TNearSearchResArr arr;
        for (int32_t id : k.feats) {
          arr.push_back(from.Open(id, true, EveryNth(k.deleted_every, last_doc), k.ext_rank));
        }
        auto u = std::make_unique<TExec_OR>(k.stiffness, std::move(arr), TExecType::etSoftOr, 240,
                                            TCalcParam(), 0, 0, false);
        if (!k.under_minus) return u;
        TNearSearchResArr outer;
        outer.push_back(std::move(u));
        outer.push_back(from.Open(c));
        return std::make_unique<TExec_OR>(0, std::move(outer), TExecType::etMinus, 240,
                                          TCalcParam(), 0, 0, false);
      };
      auto deferring = node();
      const bool defers = deferring->DeferOccurrences();
      if (defers) ++deferred;
      // Begun again, as the readers that wrap a node begin it on their own
      // First: the walk of the first document moved the union's start, yet
      // it must align and defer as the fresh node does, with the same page.
      auto again = node();
      again->First();
      EXPECT_EQ(again->DeferOccurrences(), defers);
      TNoDefer complete(node());
      int32_t full_d = 0, full_c = 0;
      TTopDocs page_d(deferring.get(), keep, 0.0, full_d, nullptr, nullptr);
      TTopDocs page_c(&complete, keep, 0.0, full_c, nullptr, nullptr);
      ASSERT_EQ(full_d, full_c);
      ASSERT_EQ(page_d.GetCount(), page_c.GetCount());
      ASSERT_GT(page_d.GetCount(), 0);
      ExpectSamePage(page_d, page_c, true);
      int32_t full_r = 0;
      TTopDocs page_r(again.get(), keep, 0.0, full_r, nullptr, nullptr);
      ASSERT_EQ(full_r, full_c);
      ExpectSamePage(page_r, page_c, true);
      for (page_d.First(), page_c.First(); !page_c.Eof(); page_d.Next(0), page_c.Next(0)) {
        const TDocInfo& x = *page_d.GetCurrDoc();
        const TDocInfo& y = *page_c.GetCurrDoc();
        EXPECT_EQ(x.RankNear, y.RankNear) << x.DocId;
        EXPECT_EQ(x.MinWindow, y.MinWindow) << x.DocId;
        EXPECT_EQ(x.MinWinLen, y.MinWinLen) << x.DocId;
        EXPECT_EQ(x.ElemFeats, y.ElemFeats) << x.DocId;
        EXPECT_EQ(x.FeatsFound, y.FeatsFound) << x.DocId;
        EXPECT_EQ(x.RankQuorum, y.RankQuorum) << x.DocId;
        EXPECT_EQ(x.AvgTF, y.AvgTF) << x.DocId;
        EXPECT_EQ(x.AvgIDF, y.AvgIDF) << x.DocId;
        EXPECT_EQ(x.RankSrt, y.RankSrt) << x.DocId;
      }
    }
  }
  EXPECT_GT(deferred, 0);
}

TEST_F(SkipToTest, DeferredUnionsGiveThePageOfCompleteRecords) {
  ForEachFolder(CheckDeferredUnions);
  SCOPED_TRACE("mixed ranks");
  CheckDeferredUnions((*folders_)[3], true);
}

}  // namespace search

namespace search {
namespace {

// Lists of chosen shapes over 700 documents (empty, one document, the
// first and the last, disjoint halves, every document, runs of a hundred,
// random ones of three densities, a short list read without the side file,
// a word the index lacks, and a word of every document with up to forty
// occurrences each and a few thousand in some, whose postings outgrow the
// fills after a jump), written as one index folder.
struct TShapedFolder {
  static constexpr int64_t kDocs = 700;
  std::map<std::string, std::set<int64_t>> shapes;
  core::testing::TempDir tmp;
  TFolder f;

  TShapedFolder() {
    std::mt19937 rng(91);
    for (int64_t d = 1; d <= kDocs; ++d) {
      shapes["all"].insert(d);
      shapes[d % 2 == 0 ? "even" : "odd"].insert(d);
      if ((d - 1) / 100 % 2 == 0) shapes["runs"].insert(d);
      if (rng() % 100 < 30) shapes["rnda"].insert(d);
      if (rng() % 100 < 4) shapes["rndb"].insert(d);
      if (rng() % 100 < 65) shapes["rndc"].insert(d);
      shapes["long"].insert(d);
    }
    shapes["one"] = {350};
    shapes["ends"] = {1, kDocs};
    shapes["few"] = {3, 90, 91, 400, 699};
    std::vector<std::string> files;
    for (int64_t d = 1; d <= kDocs; ++d) {
      char name[32];
      std::snprintf(name, sizeof name, "/d%04lld.txt", static_cast<long long>(d));
      files.push_back(tmp.path() + name);
      std::ofstream out(files.back());
      // Words of a document at varying positions, some twice.
      for (const auto& [word, docs] : shapes) {
        if (!docs.count(d)) continue;
        if (word == "long") {
          const int64_t times = d == 2 || d == 351 || d == kDocs ? 3000 : 1 + d % 40;
          for (int64_t k = 0; k < times; ++k) out << "long filler\n";
          continue;
        }
        out << word << (d % 3 == 0 ? " filler " + word : "") << "\n";
      }
    }
    f.dir = tmp.path() + "/ix/";
    WriteFolder(f, files);
  }
  int32_t IdOf(const std::string& w) const {
    const auto it = f.rec.Ids.find(w);
    return it == f.rec.Ids.end() ? -1 : it->second;
  }
  // The set operation's documents.
  std::set<int64_t> Want(const std::vector<std::string>& ws, TExecType type,
                         int32_t deleted_every) const {
    std::set<int64_t> want;
    for (int64_t d = 1; d <= kDocs; ++d) {
      if (deleted_every > 0 && d % deleted_every == 0) continue;
      int32_t held = 0;
      for (const auto& w : ws) held += shapes.count(w) && shapes.at(w).count(d) ? 1 : 0;
      if (type == TExecType::etAnd ? held == static_cast<int32_t>(ws.size()) : held > 0)
        want.insert(d);
    }
    return want;
  }
  // The node of the operation over the words' lists, aligned on id blocks
  // or moved by skips alone.
  std::unique_ptr<TExec_OR> Node(TPostings& from, const std::vector<std::string>& ws,
                                 TExecType type, int32_t deleted_every, bool aligned) const {
    TNearSearchResArr arr;
    for (const auto& w : ws) {
      std::unique_ptr<TListDocsReader> minus;
      if (deleted_every > 0) {
        auto* list = new core::TDocIdList;
        for (int64_t d = deleted_every; d <= kDocs; d += deleted_every) list->Add(d);
        minus = std::make_unique<TListDocsReader>(list, true);
      }
      arr.push_back(from.Open(IdOf(w), true, std::move(minus)));
    }
    auto n = std::make_unique<TExec_OR>(type == TExecType::etAnd ? 0 : 1, std::move(arr), type,
                                        kDocs, TCalcParam(), 0, 0, false);
    n->AlignOnIds(aligned);
    return n;
  }
  static const std::vector<std::string>& Words() {
    static const std::vector<std::string> words = {"all",  "even", "odd",  "runs", "rnda", "rndb",
                                                   "rndc", "one",  "ends", "few",  "none", "long"};
    return words;
  }
  // Every pair of words (a word with itself too) and forty random triples.
  static std::vector<std::vector<std::string>> Sets() {
    std::mt19937 rng(191);
    const auto& words = Words();
    std::vector<std::vector<std::string>> sets;
    for (size_t a = 0; a < words.size(); ++a)
      for (size_t b = a; b < words.size(); ++b) sets.push_back({words[a], words[b]});
    for (int k = 0; k < 40; ++k)
      sets.push_back(
          {words[rng() % words.size()], words[rng() % words.size()], words[rng() % words.size()]});
    return sets;
  }
};

// Intersected and united two and three at a time, the same list twice
// among them, with and without deleted documents. Each node's documents
// must be the set operation's, its walk aligned on id blocks the same stops
// as by skips alone, and its deferred page the page of complete records.
TEST(ShapedListsTest, IntersectionsAndUnionsGiveTheSetOperations) {
  const TShapedFolder sf;
  TPostings from(sf.f, true);
  int32_t deferred_ands = 0;
  for (const auto& ws : TShapedFolder::Sets()) {
    for (TExecType type : {TExecType::etAnd, TExecType::etSoftOr}) {
      for (int32_t deleted_every : {0, 7}) {
        std::string name = type == TExecType::etAnd ? "and" : "or";
        for (const auto& w : ws) name += " " + w;
        SCOPED_TRACE(name + " deleted every " + std::to_string(deleted_every));
        const std::set<int64_t> want = sf.Want(ws, type, deleted_every);
        auto node = [&](bool aligned) { return sf.Node(from, ws, type, deleted_every, aligned); };
        auto by_skips = node(false);
        auto on_ids = node(true);
        std::set<int64_t> got;
        std::vector<Stop> stops_s, stops_a;
        for (; !by_skips->Eof(); by_skips->Next(0)) {
          got.insert(by_skips->CurrDocId());
          stops_s.push_back(Look(*by_skips, SIZE_MAX));
        }
        for (; !on_ids->Eof(); on_ids->Next(0)) stops_a.push_back(Look(*on_ids, SIZE_MAX));
        ASSERT_EQ(got, want);
        ASSERT_EQ(stops_a.size(), stops_s.size());
        for (size_t i = 0; i < stops_s.size(); ++i)
          ASSERT_EQ(Show(stops_a[i]), Show(stops_s[i])) << i;
        CheckRandomSkips(*node(false), *node(true), 7);
        // The page drained with deferred records, and from complete ones:
        // pages of one, ten and either side of the sorted selection's
        // bound, whose documents' first occurrences are read a window of a
        // list at a time (near each other, far apart, at a list's end, in
        // a short list).
        for (int32_t keep : {1, 10, 256, 257}) {
          SCOPED_TRACE("page of " + std::to_string(keep));
          auto deferring = node(true);
          if (deferring->DeferOccurrences() && type == TExecType::etAnd) ++deferred_ands;
          TNoDefer complete(node(true));
          int32_t full_d = 0, full_c = 0;
          TTopDocs page_d(deferring.get(), keep, 0.0, full_d, nullptr, nullptr);
          TTopDocs page_c(&complete, keep, 0.0, full_c, nullptr, nullptr);
          ASSERT_EQ(full_d, static_cast<int32_t>(want.size()));
          ASSERT_EQ(full_c, full_d);
          ASSERT_EQ(page_d.GetCount(), page_c.GetCount());
          ExpectSamePage(page_d, page_c, true);
        }
      }
    }
  }
  EXPECT_GT(from.SideLists(), 0);
  EXPECT_GT(deferred_ands, 0);
}

// What a query gives: every stop of its walk, and its deferred page of ten
// with the full count.
std::string Answer(const TShapedFolder& sf, TPostings& from, const std::vector<std::string>& ws,
                   TExecType type, int32_t deleted_every) {
  std::string out;
  auto walk = sf.Node(from, ws, type, deleted_every, true);
  for (; !walk->Eof(); walk->Next(0)) out += Show(Look(*walk, SIZE_MAX)) + ";";
  auto deferring = sf.Node(from, ws, type, deleted_every, true);
  deferring->DeferOccurrences();
  int32_t full = 0;
  TTopDocs page(deferring.get(), 10, 0.0, full, nullptr, nullptr);
  out += " full " + std::to_string(full) + ":";
  for (page.First(); !page.Eof(); page.Next(0)) {
    const TDocInfo& d = *page.GetCurrDoc();
    out += " " + std::to_string(d.DocId) + "/" + std::to_string(d.PosCnt) + "/" +
           std::to_string(d.MinWinPos) + "/" + std::to_string(d.MinWinPosSent) + "/" +
           std::to_string(d.RankRes);
  }
  return out;
}

// The readers' caches and windows are taken from a store kept per thread
// and handed from query to query: a query run after others of every shape
// (on one thread, with the searcher's skip points and kept block
// directories of those before) gives what it gives alone on a fresh thread,
// whose store holds nothing yet.
TEST(ShapedListsTest, QueriesAfterQueriesOfOtherShapesGiveTheirOwnAnswers) {
  const TShapedFolder sf;
  struct Query {
    std::vector<std::string> ws;
    TExecType type;
    int32_t deleted_every;
  };
  std::vector<Query> queries;
  int k = 0;
  for (const auto& ws : TShapedFolder::Sets())
    queries.push_back(
        {ws, k++ % 3 == 0 ? TExecType::etSoftOr : TExecType::etAnd, k % 4 == 0 ? 7 : 0});
  std::vector<std::string> alone(queries.size());
  for (size_t i = 0; i < queries.size(); ++i) {
    std::thread t([&] {
      TPostings fresh(sf.f, true);
      alone[i] = Answer(sf, fresh, queries[i].ws, queries[i].type, queries[i].deleted_every);
    });
    t.join();
  }
  // From the side file's mapping, and through windows of a block at a
  // time, so that the lists here cross them.
  for (uint32_t window : {0u, 1u}) {
    TPostings shared(sf.f, true);
    if (window > 0) shared.ReadThroughWindow(window);
    for (bool backwards : {false, true}) {
      for (size_t n = 0; n < queries.size(); ++n) {
        const size_t i = backwards ? queries.size() - 1 - n : n;
        const Query& q = queries[i];
        std::string name = q.type == TExecType::etAnd ? "and" : "or";
        for (const auto& w : q.ws) name += " " + w;
        SCOPED_TRACE(name + " deleted every " + std::to_string(q.deleted_every) + " read " +
                     std::to_string(window) + (backwards ? " backwards" : ""));
        ASSERT_EQ(Answer(sf, shared, q.ws, q.type, q.deleted_every), alone[i]);
      }
    }
  }
}

}  // namespace
}  // namespace search
