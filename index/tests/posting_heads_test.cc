// The side file of posting-entry heads over folders written by the test
// index writer from the sample texts: every long list's heads against a
// straight walk of its postings, the block search, the files the reader
// must ignore or refuse, damage inside blocks, and packing 1.
#include "index/posting_heads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/feat_reader.h"
#include "index/stream_reader.h"
#include "index/testing/test_index_writer.h"
#include "index/tests/temp_folder.h"

namespace idx {
namespace {

using test_support::TTestIndexRecord;
using testing::SampleFiles;

int32_t DecodeInTwo(TListHeadsReader& r, int32_t k, TEntryHeads* heads) {
  const int32_t n = r.DecodeIds(k, heads);
  r.DecodeRest(heads);
  return n;
}
using testing::TempFolder;

std::string Slurp(const std::string& fn) {
  core::TMemoryStream m;
  m.LoadFromFile(fn);
  return m.Data();
}

void Spit(const std::string& fn, const std::string& bytes) {
  core::TMemoryStream(bytes).SaveToFile(fn);
}

// One posting list of a folder, with the read mask of its feature type.
struct TListRef {
  std::string Name;
  int32_t Zone = 0;
  TFeatPLF Plf;
  int32_t Conf = 0;
};

std::vector<TListRef> AllLists(const std::string& dir) {
  const TDescrFile d(dir);
  std::vector<TListRef> out;
  TFeatReader r(dir + "/idx_feats.dat", 0, 1 << 16);
  for (; !r.Eof(); r.Next()) {
    const int32_t t = r.Current().FeatType;
    const int32_t conf = t < static_cast<int32_t>(d.ReadFeatTypeConf.size())
                             ? d.ReadFeatTypeConf[static_cast<size_t>(t)]
                             : d.DefFeatTypeRead;
    for (int32_t z = 0; z < r.ZoneCount(); ++z)
      if (r.PLF(z).DocCount > 0) out.push_back({r.Name(), z, r.PLF(z), conf});
  }
  std::sort(out.begin(), out.end(), [](const TListRef& a, const TListRef& b) {
    return a.Plf.DocFirstPos < b.Plf.DocFirstPos;
  });
  return out;
}

std::vector<TListRef> LongLists(const std::string& dir) {
  std::vector<TListRef> out;
  for (const TListRef& l : AllLists(dir))
    if (l.Plf.DocCount >= TPostingHeads::kMinDocs) out.push_back(l);
  return out;
}

// An entry as the postings give it read straight through.
struct TWalked {
  TDocId DocId = 0;
  int32_t PosCnt = 0;
  uint8_t Rank = 0;
  int64_t OccOffset = 0;  // after the head
  int64_t End = 0;        // after the occurrences
  TDocPosSentLen First;
};

std::vector<TWalked> Walk(core::TStream& postings, const TListRef& l, int32_t pack) {
  const bool rank = (l.Conf & 1) != 0, pos = (l.Conf & 2) != 0;
  const bool sent = (l.Conf & 4) != 0, len = (l.Conf & 8) != 0;
  TStreamReader r(TDataAction::daRead, &postings, l.Plf.DocFirstPos, l.Plf.Len,
                  static_cast<uint8_t>(pack), 0, 1 << 16);
  std::vector<TWalked> out;
  for (int32_t d = 0; d < l.Plf.DocCount; ++d) {
    TWalked w;
    const TDocFeatInfo2 e = r.ReadDocFeatInfo2(rank, pos);
    w.DocId = e.DocId;
    w.PosCnt = e.PosCnt;
    w.Rank = e.Rank;
    w.OccOffset = r.ReadOffset();
    for (int32_t k = 0; k < e.PosCnt; ++k) {
      const TDocPosSentLen o = r.ReadDocPosSentLen(sent, len);
      if (k == 0) w.First = o;
    }
    w.End = r.ReadOffset();
    out.push_back(w);
  }
  return out;
}

// The word's weight in a document, so that ranks vary from entry to entry.
uint8_t RankOf(const std::string& word, TDocId doc) {
  return static_cast<uint8_t>((word.size() * 7 + static_cast<size_t>(doc) * 13) % 100);
}

struct TFolder {
  const char* Name;
  int32_t Pack;
  bool Ranks;
  // A zone of each document's first line, a heading that every document
  // starts with ("from the collection, part N"), so that the zone has long
  // lists of its own.
  bool Heading;
  size_t Docs;
};

// Packing 0 without ranks: its postings are long enough for the sampled
// checksum.
const TFolder kFolders[] = {{"packing 2, ranks", 2, true, true, 286},
                            {"packing 0", 0, false, false, 200}};

bool InHeading(const std::string& word) {
  for (const char* w : {"из", "сборника", "часть"})
    if (word == core::Cp(w)) return true;
  return false;
}

class PostingHeadsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempFolder("posting_heads");
    const std::vector<std::string> fortunes = SampleFiles("fortunes");
    for (const TFolder& f : kFolders) {
      TTestIndexRecord rec;
      rec.Pack = f.Pack;
      if (f.Heading) rec.Zones = {"TEXT", "FIRST"};
      if (f.Ranks) rec.DocRankOf = RankOf;
      std::vector<std::string> files(fortunes.begin(),
                                     fortunes.begin() + static_cast<std::ptrdiff_t>(f.Docs));
      if (f.Heading) {
        for (size_t i = 0; i < files.size(); ++i) {
          const std::string fn = root_->File("doc" + std::to_string(i) + ".txt");
          Spit(fn,
               core::Cp("Из сборника, часть ") + std::to_string(i % 7) + "\r\n" + Slurp(files[i]));
          files[i] = fn;
        }
      }
      test_support::WriteTestIndex(Dir(f), files, rec);
    }
  }
  static void TearDownTestSuite() { delete root_; }
  static std::string Dir(const TFolder& f) { return root_->File(std::to_string(&f - kFolders)); }

  // A folder of copies of the files a test needs from a fixture folder.
  static void CopyFiles(const std::string& from, const std::string& to,
                        std::initializer_list<const char*> names) {
    std::filesystem::create_directories(to);
    for (const char* n : names)
      std::filesystem::copy_file(from + "/" + n, to + "/" + n,
                                 std::filesystem::copy_options::overwrite_existing);
  }

  static inline TempFolder* root_ = nullptr;
};

TEST_F(PostingHeadsTest, HeadsEqualAStraightWalkOfThePostings) {
  for (const TFolder& f : kFolders) {
    SCOPED_TRACE(f.Name);
    const std::string dir = Dir(f);
    auto heads = TPostingHeads::Open(dir);
    ASSERT_NE(heads, nullptr);
    core::TFileStream postings(dir + "/idx_feat_docs.dat", core::fmOpenRead);
    const std::vector<TListRef> lists = AllLists(dir);
    const std::string file = Slurp(dir + "/" + PostingHeadsFileName);
    const int64_t dir_offset = static_cast<int64_t>(core::DecodeFixed64(file.data() + 24));
    size_t long_lists = 0, partial_last = 0, several_blocks = 0, other_zones = 0;
    // Of the densest list of a word of the texts (not of the heading).
    double densest_bytes = 0;
    int32_t densest = 0;
    for (size_t li = 0; li < lists.size(); ++li) {
      const TListRef& l = lists[li];
      const TPostingHeads::TList* h = heads->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount);
      if (l.Plf.DocCount < TPostingHeads::kMinDocs) {
        EXPECT_EQ(h, nullptr) << l.Name;
        continue;
      }
      SCOPED_TRACE(l.Name + " zone " + std::to_string(l.Zone));
      ASSERT_NE(h, nullptr);
      ++long_lists;
      other_zones += l.Zone > 0;
      const std::vector<TWalked> want = Walk(postings, l, f.Pack);
      TListHeadsReader r(*heads, *h);
      ASSERT_EQ(r.BlockCount(), (l.Plf.DocCount + 63) / 64);
      several_blocks += r.BlockCount() > 1;
      partial_last += l.Plf.DocCount % 64 != 0;
      TStreamReader jump(TDataAction::daRead, &postings, l.Plf.DocFirstPos, l.Plf.Len,
                         static_cast<uint8_t>(f.Pack), 0, 1 << 16);
      size_t at = 0;
      TEntryHeads got;
      for (int32_t k = 0; k < r.BlockCount(); ++k) {
        const int32_t n = r.DecodeBlock(k, &got);
        ASSERT_EQ(n, std::min<int32_t>(64, l.Plf.DocCount - 64 * k)) << k;
        EXPECT_EQ(got.DocId[n], INT64_MAX);
        // In two steps, the ids first: the same heads.
        TEntryHeads split;
        ASSERT_EQ(r.DecodeIds(k, &split), n);
        ASSERT_TRUE(std::equal(got.DocId, got.DocId + n + 1, split.DocId)) << k;
        r.DecodeRest(&split);
        ASSERT_TRUE(std::equal(got.PosCnt, got.PosCnt + n, split.PosCnt)) << k;
        ASSERT_TRUE(std::equal(got.Rank, got.Rank + n, split.Rank)) << k;
        ASSERT_TRUE(std::equal(got.OccOffset, got.OccOffset + n, split.OccOffset)) << k;
        for (int32_t i = 0; i < n; ++i, ++at) {
          const TWalked& w = want[at];
          ASSERT_EQ(got.DocId[i], w.DocId) << "entry " << at;
          EXPECT_EQ(got.PosCnt[i], w.PosCnt) << "entry " << at;
          EXPECT_EQ(got.Rank[i], w.Rank) << "entry " << at;
          ASSERT_EQ(got.OccOffset[i], w.OccOffset) << "entry " << at;
          // The postings entered at the head's offset give the entry's
          // occurrences.
          if (w.PosCnt > 0) {
            ASSERT_TRUE(jump.JumpToEntry(got.OccOffset[i], got.DocId[i]));
            const TDocPosSentLen o = jump.ReadDocPosSentLen((l.Conf & 4) != 0, (l.Conf & 8) != 0);
            EXPECT_EQ(o.Pos, w.First.Pos) << "entry " << at;
            EXPECT_EQ(o.Sent, w.First.Sent) << "entry " << at;
            EXPECT_EQ(o.Len, w.First.Len) << "entry " << at;
          }
        }
        EXPECT_EQ(r.BlockLastDocId(k), want[at - 1].DocId);
        EXPECT_EQ(r.BlockEndOffset(k), want[at - 1].End);
      }
      EXPECT_EQ(at, want.size());
      EXPECT_EQ(r.BlockEndOffset(r.BlockCount() - 1), l.Plf.Len);
      // The list's bytes: up to the next list's, or to the directory.
      int64_t next = dir_offset;
      for (size_t lj = li + 1; lj < lists.size(); ++lj)
        if (const auto* o =
                heads->Find(lists[lj].Plf.DocFirstPos, lists[lj].Plf.Len, lists[lj].Plf.DocCount)) {
          next = o->ListOffset;
          break;
        }
      if (l.Plf.DocCount > densest && !InHeading(l.Name)) {
        densest = l.Plf.DocCount;
        densest_bytes = static_cast<double>(next - h->ListOffset) / l.Plf.DocCount;
      }
    }
    EXPECT_EQ(heads->ListCount(), long_lists);
    EXPECT_GT(several_blocks, 10u);
    EXPECT_GT(partial_last, 10u);
    if (f.Heading) {
      EXPECT_GT(other_zones, 0u);
    }
    EXPECT_LE(heads->MemoryBytes(), 1024 + 40 * long_lists);
    // Dense lists cost about a byte a column: rank, count, id and offset
    // deltas, and the block's directory entry (constant ranks store once).
    std::cout << f.Name << ": " << long_lists << " long lists, the densest of " << densest
              << " entries takes " << densest_bytes << " bytes an entry\n";
    EXPECT_LT(densest_bytes, f.Ranks ? 4.6 : 3.6);
  }
}

TEST_F(PostingHeadsTest, WindowReadsOfEverySizeAndOrderGiveTheSameHeads) {
  // The blocks decoded in every order of visit, from the file's mapping
  // and by readers of windows of every size (a block alone, a few blocks,
  // the usual), two readers alive at once over different lists: each block
  // as the reader of the usual window decodes it in turn.
  const uint32_t sizes[] = {0, 1, 600, 3000, TListHeadsReader::kWindow};
  for (const TFolder& f : kFolders) {
    SCOPED_TRACE(f.Name);
    const std::string dir = Dir(f);
    auto usual = TPostingHeads::Open(dir);
    ASSERT_NE(usual, nullptr);
    usual->TEST_ReadThroughWindow(TListHeadsReader::kWindow);
    const std::vector<TListRef> lists = LongLists(dir);
    ASSERT_GT(lists.size(), 1u);
    // Every list's heads, block by block.
    std::vector<std::vector<std::vector<TDocId>>> want(lists.size());
    std::vector<std::vector<std::vector<int64_t>>> want_occ(lists.size());
    for (size_t li = 0; li < lists.size(); ++li) {
      const TListRef& l = lists[li];
      TListHeadsReader r(*usual, *usual->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount));
      for (int32_t k = 0; k < r.BlockCount(); ++k) {
        TEntryHeads h;
        const int32_t n = r.DecodeBlock(k, &h);
        want[li].emplace_back(h.DocId, h.DocId + n);
        want_occ[li].emplace_back(h.OccOffset, h.OccOffset + n);
      }
    }
    for (uint32_t z : sizes) {
      SCOPED_TRACE(z == 0 ? "mapped" : "window of " + std::to_string(z));
      auto heads = TPostingHeads::Open(dir);
      if (z > 0) heads->TEST_ReadThroughWindow(z);
      EXPECT_EQ(heads->Mapped(), z == 0);
      std::mt19937 rng(z);
      for (size_t li = 0; li < lists.size(); ++li) {
        const size_t lj = (li * 7 + 3) % lists.size();
        const TListRef& a = lists[li];
        const TListRef& b = lists[lj];
        TListHeadsReader ra(*heads, *heads->Find(a.Plf.DocFirstPos, a.Plf.Len, a.Plf.DocCount));
        TListHeadsReader rb(*heads, *heads->Find(b.Plf.DocFirstPos, b.Plf.Len, b.Plf.DocCount));
        const int32_t na = ra.BlockCount();
        std::vector<int32_t> order;
        for (int32_t k = 0; k < na; ++k) order.push_back(k);     // on, block by block
        for (int32_t k = 0; k < na; k += 2) order.push_back(k);  // every other
        for (int32_t k = na; k-- > 0;) order.push_back(k);       // back
        for (int32_t k = 0; k < 2 * na; ++k) order.push_back(static_cast<int32_t>(rng() % na));
        order.push_back(na - 1);
        order.push_back(0);
        for (size_t s = 0; s < order.size(); ++s) {
          const int32_t k = order[s];
          SCOPED_TRACE(a.Name + " block " + std::to_string(k) + " step " + std::to_string(s));
          TEntryHeads h;
          int32_t n;
          if (s % 3 == 0) {
            n = ra.DecodeBlock(k, &h);
          } else {
            // The ids, a block of the other list, then the rest.
            n = ra.DecodeIds(k, &h);
            TEntryHeads other;
            const int32_t kb = static_cast<int32_t>(s % static_cast<size_t>(rb.BlockCount()));
            const int32_t nb = rb.DecodeBlock(kb, &other);
            ASSERT_TRUE(std::equal(other.DocId, other.DocId + nb, want[lj][kb].begin(),
                                   want[lj][kb].end()));
            ra.DecodeRest(&h);
          }
          ASSERT_TRUE(std::equal(h.DocId, h.DocId + n, want[li][k].begin(), want[li][k].end()));
          ASSERT_TRUE(std::equal(h.OccOffset, h.OccOffset + n, want_occ[li][k].begin(),
                                 want_occ[li][k].end()));
          // An entry found by its id, wherever the walk stands.
          const TDocId id = want[li][k][static_cast<size_t>(s) % want[li][k].size()];
          int32_t cnt = -1;
          int64_t occ = -1;
          ASSERT_TRUE(ra.FindEntry(id, &cnt, &occ));
          EXPECT_EQ(occ, want_occ[li][k][static_cast<size_t>(s) % want[li][k].size()]);
        }
      }
    }
  }
}

TEST_F(PostingHeadsTest, FindBlockAgreesWithALinearScan) {
  const std::string dir = Dir(kFolders[0]);
  auto heads = TPostingHeads::Open(dir);
  ASSERT_NE(heads, nullptr);
  std::mt19937 rnd(17);
  for (const TListRef& l : LongLists(dir)) {
    SCOPED_TRACE(l.Name);
    TListHeadsReader r(*heads, *heads->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount));
    const int32_t blocks = r.BlockCount();
    const int64_t last = r.BlockLastDocId(blocks - 1);
    for (int t = 0; t < 100; ++t) {
      const int64_t target = std::uniform_int_distribution<int64_t>(0, last + 2)(rnd);
      const int32_t from = std::uniform_int_distribution<int32_t>(0, blocks)(rnd);
      int32_t want = from;
      while (want < blocks && r.BlockLastDocId(want) < target) ++want;
      ASSERT_EQ(r.FindBlock(target, from), want) << "target " << target << " from " << from;
    }
    // Exactly at the block ends, searched from the start.
    for (int32_t k = 0; k < blocks; ++k) ASSERT_EQ(r.FindBlock(r.BlockLastDocId(k), 0), k);
  }
}

TEST_F(PostingHeadsTest, MissingStaleOrMalformedFilesAreIgnored) {
  const std::string src = Dir(kFolders[1]);
  const std::string heads_name = PostingHeadsFileName;
  const std::string heads_bytes = Slurp(src + "/" + heads_name);
  const std::string postings = Slurp(src + "/idx_feat_docs.dat");
  ASSERT_GT(postings.size(), 384u << 10) << "the sampled checksum is not reached";
  const int64_t dir_offset = static_cast<int64_t>(core::DecodeFixed64(heads_bytes.data() + 24));
  // A byte in piece 32 of the sample that neither 64 KiB end covers.
  const size_t sampled = postings.size() / 64 * 32 + 100;
  ASSERT_GT(sampled, 64u << 10);
  ASSERT_LT(sampled, postings.size() - (64 << 10));
  struct TCase {
    const char* Name;
    std::function<void(std::string& heads, std::string& postings)> Change;
    bool Opens;
  };
  const TCase cases[] = {
      // New files, new inodes and times: the same bytes still match.
      {"both files written again unchanged", [](std::string&, std::string&) {}, true},
      {"wrong magic", [](std::string& h, std::string&) { h[0] = 'X'; }, false},
      {"another version", [](std::string& h, std::string&) { h[4] = 2; }, false},
      {"cut after the header", [](std::string& h, std::string&) { h.resize(40); }, false},
      {"cut by one byte", [](std::string& h, std::string&) { h.pop_back(); }, false},
      {"cut inside the header", [](std::string& h, std::string&) { h.resize(20); }, false},
      {"a byte of a sampled piece of the postings",
       [&](std::string&, std::string& p) { p[sampled] ^= 0x20; }, false},
      {"the postings a byte longer", [](std::string&, std::string& p) { p.push_back('\0'); },
       false},
      {"a byte of the directory",
       [&](std::string& h, std::string&) { h[static_cast<size_t>(dir_offset) + 3] ^= 1; }, false},
      {"the directory's checksum", [](std::string& h, std::string&) { h[36] ^= 1; }, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder dir;
    std::string h = heads_bytes, p = postings;
    c.Change(h, p);
    Spit(dir.File(heads_name), h);
    Spit(dir.File("idx_feat_docs.dat"), p);
    EXPECT_EQ(TPostingHeads::Open(dir.Path()) != nullptr, c.Opens);
  }
  TempFolder none;
  Spit(none.File("idx_feat_docs.dat"), postings);
  EXPECT_EQ(TPostingHeads::Open(none.Path()), nullptr);
  EXPECT_EQ(TPostingHeads::Open(none.File("missing")), nullptr);
}

TEST_F(PostingHeadsTest, FindWantsTheSameSection) {
  const std::string dir = Dir(kFolders[0]);
  auto heads = TPostingHeads::Open(dir);
  ASSERT_NE(heads, nullptr);
  const TListRef l = LongLists(dir).at(0);
  const TFeatPLF& p = l.Plf;
  EXPECT_NE(heads->Find(p.DocFirstPos, p.Len, p.DocCount), nullptr);
  EXPECT_EQ(heads->Find(p.DocFirstPos, p.Len + 1, p.DocCount), nullptr);
  EXPECT_EQ(heads->Find(p.DocFirstPos, p.Len, p.DocCount - 1), nullptr);
  EXPECT_EQ(heads->Find(p.DocFirstPos + 1, p.Len, p.DocCount), nullptr);
  EXPECT_EQ(heads->Find(-1, p.Len, p.DocCount), nullptr);
  // Every list of both folders is found, at the first, inside and at the
  // end of the runs Find searches (of the usual length and of short ones,
  // so that these folders hold many); the positions between them are not.
  for (const TFolder& f : kFolders)
    for (size_t every : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      SCOPED_TRACE(std::string(f.Name) + " runs of " + std::to_string(every));
      auto h = TPostingHeads::Open(Dir(f));
      ASSERT_NE(h, nullptr);
      if (every > 0) h->TEST_FindInRunsOf(every);
      const std::vector<TListRef> lists = LongLists(Dir(f));
      ASSERT_GT(lists.size(), 2 * every);
      for (size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE(i);
        const TFeatPLF& q = lists[i].Plf;
        const TPostingHeads::TList* found = h->Find(q.DocFirstPos, q.Len, q.DocCount);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->SectionPos, q.DocFirstPos);
        EXPECT_EQ(h->Find(q.DocFirstPos - 1, q.Len, q.DocCount), nullptr);
        EXPECT_EQ(h->Find(q.DocFirstPos + 1, q.Len, q.DocCount), nullptr);
      }
      const TFeatPLF& last = lists.back().Plf;
      EXPECT_EQ(h->Find(last.DocFirstPos + last.Len, 1, 64), nullptr);
      EXPECT_EQ(h->Find(INT64_MAX, 1, 64), nullptr);
    }
}

// Every byte of one list's block directory and blocks flipped in turn: the
// reader either raises core::CorruptionError naming the file or gives heads
// that keep every promise DecodeBlock makes, with the right document ids
// (a changed id delta or last id never adds up); ranks, counts and offsets
// may be changed unseen within those promises. ASan sees every read.
TEST_F(PostingHeadsTest, DamagedBlocksRaiseOrKeepTheirPromises) {
  const std::string src = Dir(kFolders[0]);
  TempFolder dir;
  CopyFiles(src, dir.Path(), {PostingHeadsFileName, "idx_feat_docs.dat"});
  auto heads = TPostingHeads::Open(dir.Path());
  ASSERT_NE(heads, nullptr);
  // A list of four blocks, the last one partial.
  const std::vector<TListRef> lists = LongLists(src);
  const auto it = std::find_if(lists.begin(), lists.end(), [](const TListRef& l) {
    return l.Plf.DocCount > 192 && l.Plf.DocCount < 256;
  });
  ASSERT_NE(it, lists.end());
  const TListRef& l = *it;
  const TPostingHeads::TList& h = *heads->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount);
  const std::string bytes = Slurp(dir.File(PostingHeadsFileName));
  // The list's bytes end where the next list's begin, or at the directory.
  const int64_t end =
      it + 1 == lists.end()
          ? static_cast<int64_t>(core::DecodeFixed64(bytes.data() + 24))
          : heads->Find((it + 1)->Plf.DocFirstPos, (it + 1)->Plf.Len, (it + 1)->Plf.DocCount)
                ->ListOffset;
  std::vector<TDocId> ids;
  {
    TListHeadsReader r(*heads, h);
    TEntryHeads got;
    for (int32_t k = 0; k < r.BlockCount(); ++k) {
      const int32_t n = r.DecodeBlock(k, &got);
      ids.insert(ids.end(), got.DocId, got.DocId + n);
    }
  }
  const int fd = ::open(dir.File(PostingHeadsFileName).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  core::TFileStream postings(dir.File("idx_feat_docs.dat"), core::fmOpenRead);
  TStreamReader jump(TDataAction::daRead, &postings, l.Plf.DocFirstPos, l.Plf.Len, 2, 0, 1 << 16);
  std::mt19937 rnd(5);
  int raised = 0, passed = 0;
  for (int64_t at = h.ListOffset; at < end; ++at) {
    for (const uint8_t mask : {0x01, 0x10, 0x80, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(at - h.ListOffset) + " ^ " + std::to_string(mask));
      const char flipped = static_cast<char>(bytes[static_cast<size_t>(at)] ^ mask);
      ASSERT_EQ(::pwrite(fd, &flipped, 1, at), 1);
      // Opened again, as a changed index is: the file keeps the block
      // directories it has read.
      const auto damaged_heads = TPostingHeads::Open(dir.Path());
      ASSERT_NE(damaged_heads, nullptr);
      TListHeadsReader r(*damaged_heads,
                         *damaged_heads->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount));
      std::vector<TDocId> got_ids;
      try {
        TEntryHeads got;
        int64_t prev_id = -1, prev_end = 0;
        for (int32_t k = 0; k < r.BlockCount(); ++k) {
          // Every other damaged byte is read in the two steps a skip takes.
          const int32_t n = at % 2 == 0 ? r.DecodeBlock(k, &got) : DecodeInTwo(r, k, &got);
          ASSERT_EQ(n, std::min(64, l.Plf.DocCount - 64 * k));
          ASSERT_EQ(got.DocId[n], INT64_MAX);
          ASSERT_GT(got.DocId[0], prev_id);
          ASSERT_GT(got.OccOffset[0], prev_end);
          for (int32_t i = 0; i < n; ++i) {
            if (i > 0) {
              ASSERT_GT(got.DocId[i], got.DocId[i - 1]);
              ASSERT_GT(got.OccOffset[i], got.OccOffset[i - 1]);
            }
            ASSERT_GE(got.PosCnt[i], 0);
            // The postings entered where a damaged head says: read or refused.
            if (got.PosCnt[i] > 0 && jump.JumpToEntry(got.OccOffset[i], got.DocId[i])) {
              try {
                jump.ReadDocPosSentLen(true, false);
              } catch (const core::CorruptionError&) {
              }
            }
          }
          ASSERT_EQ(got.DocId[n - 1], r.BlockLastDocId(k));
          ASSERT_LE(got.OccOffset[n - 1], r.BlockEndOffset(k));
          got_ids.insert(got_ids.end(), got.DocId, got.DocId + n);
          prev_id = r.BlockLastDocId(k);
          prev_end = r.BlockEndOffset(k);
        }
        ASSERT_EQ(prev_end, l.Plf.Len);
        ASSERT_EQ(got_ids, ids);
        for (int t = 0; t < 8; ++t) {
          const int64_t target = std::uniform_int_distribution<int64_t>(0, prev_id + 1)(rnd);
          const int32_t from = std::uniform_int_distribution<int32_t>(0, 4)(rnd);
          const int32_t k = r.FindBlock(target, from);
          ASSERT_TRUE(k == r.BlockCount() || (k >= from && r.BlockLastDocId(k) >= target));
        }
        ++passed;
      } catch (const core::CorruptionError& e) {
        ASSERT_NE(std::string(e.what()).find(dir.File(PostingHeadsFileName)), std::string::npos)
            << e.what();
        ++raised;
      }
      ASSERT_EQ(::pwrite(fd, &bytes[static_cast<size_t>(at)], 1, at), 1);
    }
  }
  ::close(fd);
  std::cout << raised << " damaged lists refused, " << passed << " read as valid\n";
  EXPECT_GT(raised, 0);
  EXPECT_GT(passed, 0);
}

// Everything a reader gives of one list: per block its last id and end
// offset, then every entry's head.
std::vector<int64_t> ReadWhole(const TPostingHeads& heads, const TListRef& l) {
  const TPostingHeads::TList* h = heads.Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount);
  if (h == nullptr) return {};
  TListHeadsReader r(heads, *h);
  std::vector<int64_t> out;
  TEntryHeads got;
  for (int32_t k = 0; k < r.BlockCount(); ++k) {
    out.push_back(r.BlockLastDocId(k));
    out.push_back(r.BlockEndOffset(k));
    const int32_t n = r.DecodeBlock(k, &got);
    for (int32_t i = 0; i < n; ++i)
      out.insert(out.end(), {got.DocId[i], got.PosCnt[i], got.Rank[i], got.OccOffset[i]});
  }
  return out;
}

// Readers opened again and again over the same lists (a search per query)
// read each block directory once, and give what the first reader gave,
// within the cache's budget or beyond it.
TEST_F(PostingHeadsTest, KeptBlockDirectoriesGiveTheSameHeads) {
  const std::string dir = Dir(kFolders[0]);
  const std::vector<TListRef> lists = LongLists(dir);
  ASSERT_GT(lists.size(), 20u);
  std::vector<std::vector<int64_t>> want;
  {
    // Each from an object of its own: nothing kept before.
    for (const TListRef& l : lists) want.push_back(ReadWhole(*TPostingHeads::Open(dir), l));
  }
  size_t largest = 0, all = 0;
  for (const TListRef& l : lists) {
    const size_t blocks = static_cast<size_t>(l.Plf.DocCount + 63) / 64;
    largest = std::max(largest, blocks);
    all += blocks;
  }
  struct TCase {
    const char* Name;
    size_t Budget;
    bool KeepsAll;
  };
  // Twenty bytes a block and a little per directory; the smallest budget
  // keeps the directory read last alone.
  const TCase cases[] = {{"the default budget", TPostingHeads::kDirCacheBytes, true},
                         {"room for about a third", all * 20 / 3, false},
                         {"no room", 0, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto heads = TPostingHeads::Open(dir);
    ASSERT_NE(heads, nullptr);
    heads->SetDirCacheBudget(c.Budget);
    std::mt19937 rnd(3);
    for (int round = 0; round < 5; ++round) {
      std::vector<size_t> order(lists.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::shuffle(order.begin(), order.end(), rnd);
      for (size_t i : order) {
        ASSERT_EQ(ReadWhole(*heads, lists[i]), want[i]) << lists[i].Name << " round " << round;
        EXPECT_LE(heads->DirCacheBytes(), std::max(c.Budget, 100 + 20 * largest + 4));
      }
    }
    if (c.KeepsAll) {
      EXPECT_EQ(heads->DirReads(), lists.size());
    } else {
      EXPECT_GT(heads->DirReads(), 2 * lists.size());
    }
    // Two readers of one list at once share the directory and read alike.
    const TListRef& l = lists.back();
    const TPostingHeads::TList* h = heads->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount);
    TListHeadsReader a(*heads, *h), b(*heads, *h);
    EXPECT_EQ(a.BlockLastDocId(0), b.BlockLastDocId(0));
    heads->SetDirCacheBudget(0);
    for (const TListRef& other : lists) ReadWhole(*heads, other);
    // The first reader's directory outlives its place in the cache.
    EXPECT_EQ(a.FindBlock(b.BlockLastDocId(b.BlockCount() - 1), 0), a.BlockCount() - 1);
  }
}

// A damaged block directory is kept by no one: the first reader and every
// later one raise the same error, while the other lists read on.
TEST_F(PostingHeadsTest, DamagedBlockDirectoryIsRefusedByEveryReader) {
  const std::string src = Dir(kFolders[0]);
  const std::vector<TListRef> lists = LongLists(src);
  const auto it = std::find_if(lists.begin(), lists.end(),
                               [](const TListRef& l) { return l.Plf.DocCount > 192; });
  ASSERT_NE(it, lists.end());
  TempFolder dir;
  CopyFiles(src, dir.Path(), {PostingHeadsFileName, "idx_feat_docs.dat"});
  int64_t list_offset = 0;
  {
    auto heads = TPostingHeads::Open(dir.Path());
    list_offset = heads->Find(it->Plf.DocFirstPos, it->Plf.Len, it->Plf.DocCount)->ListOffset;
  }
  std::string bytes = Slurp(dir.File(PostingHeadsFileName));
  // Block 1's last id, the one of block 0 (the directory's entries are
  // outside the file's checksum).
  std::memcpy(&bytes[static_cast<size_t>(list_offset) + 24],
              &bytes[static_cast<size_t>(list_offset)], 8);
  Spit(dir.File(PostingHeadsFileName), bytes);
  auto heads = TPostingHeads::Open(dir.Path());
  ASSERT_NE(heads, nullptr);
  const std::string want = "Damaged index file \"" + dir.File(PostingHeadsFileName) +
                           "\": the heads of the list at " + std::to_string(it->Plf.DocFirstPos) +
                           ", block 1: the last document ids do not ascend";
  const TPostingHeads::TList* h = heads->Find(it->Plf.DocFirstPos, it->Plf.Len, it->Plf.DocCount);
  for (int reader = 0; reader < 3; ++reader) {
    SCOPED_TRACE("reader " + std::to_string(reader));
    const size_t reads = heads->DirReads(), kept = heads->DirCacheBytes();
    TListHeadsReader r(*heads, *h);
    try {
      r.FindBlock(1, 0);
      FAIL() << "read";
    } catch (const core::CorruptionError& e) {
      EXPECT_EQ(e.what(), want);
    }
    EXPECT_EQ(heads->DirReads(), reads);
    EXPECT_EQ(heads->DirCacheBytes(), kept);
    // Another list, kept between the damaged one's readers.
    const TListRef& other = *(it == lists.begin() ? it + 1 : lists.begin());
    EXPECT_FALSE(ReadWhole(*heads, other).empty());
  }
}

// A folder whose files are replaced (new files under the old names, as a
// rebuild or union leaves them) is opened again: the new object reads the
// new lists, never a directory the old one kept, and the old object keeps
// reading the files it opened.
TEST_F(PostingHeadsTest, AnIndexOpenedAgainReadsItsNewDirectories) {
  const std::string a = Dir(kFolders[0]), b = Dir(kFolders[1]);
  TempFolder dir;
  CopyFiles(a, dir.Path(), {PostingHeadsFileName, "idx_feat_docs.dat"});
  auto old_heads = TPostingHeads::Open(dir.Path());
  ASSERT_NE(old_heads, nullptr);
  const std::vector<TListRef> a_lists = LongLists(a), b_lists = LongLists(b);
  std::vector<std::vector<int64_t>> a_want, b_want;
  for (const TListRef& l : a_lists) a_want.push_back(ReadWhole(*old_heads, l));
  auto b_heads = TPostingHeads::Open(b);
  for (const TListRef& l : b_lists) b_want.push_back(ReadWhole(*b_heads, l));
  // Lists of both folders start at the same offsets of the side file: a
  // directory kept by offset alone would be found for the other folder.
  size_t shared_offsets = 0;
  for (const TListRef& l : b_lists)
    for (const TListRef& m : a_lists)
      shared_offsets += b_heads->Find(l.Plf.DocFirstPos, l.Plf.Len, l.Plf.DocCount)->ListOffset ==
                        old_heads->Find(m.Plf.DocFirstPos, m.Plf.Len, m.Plf.DocCount)->ListOffset;
  EXPECT_GT(shared_offsets, 0u);

  for (const char* n : {PostingHeadsFileName, "idx_feat_docs.dat"}) {
    std::filesystem::copy_file(b + "/" + n, dir.File(std::string("~") + n));
    std::filesystem::rename(dir.File(std::string("~") + n), dir.File(n));
  }
  auto new_heads = TPostingHeads::Open(dir.Path());
  ASSERT_NE(new_heads, nullptr);
  for (size_t i = 0; i < b_lists.size(); ++i)
    ASSERT_EQ(ReadWhole(*new_heads, b_lists[i]), b_want[i]) << b_lists[i].Name;
  for (size_t i = 0; i < a_lists.size(); ++i)
    ASSERT_EQ(ReadWhole(*old_heads, a_lists[i]), a_want[i]) << a_lists[i].Name;
}

// Heads made from the description's text, before its file is written,
// are the bytes made from the file, in both packings; packing 1's text
// leaves no side file.
TEST_F(PostingHeadsTest, HeadsFromTheDescriptionsTextAreTheFilesOwn) {
  for (const TFolder& f : kFolders) {
    SCOPED_TRACE(f.Name);
    const std::string src = Dir(f);
    TempFolder dir;
    CopyFiles(src, dir.Path(), {"idx_feat_docs.dat", "idx_feats.dat"});
    const std::string descr = Slurp(src + "/" + kIdxDescrFileName);
    WritePostingHeadsWithDescr(dir.Path(), descr);
    EXPECT_FALSE(std::filesystem::exists(dir.File(kIdxDescrFileName)));
    EXPECT_TRUE(Slurp(dir.File(PostingHeadsFileName)) == Slurp(src + "/" + PostingHeadsFileName));
  }
  TempFolder packed;
  TTestIndexRecord rec;
  rec.Pack = 1;
  test_support::WriteTestIndex(packed.Path(), {SampleFiles("fortunes").front()}, rec);
  std::filesystem::copy_file(Dir(kFolders[0]) + "/" + PostingHeadsFileName,
                             packed.File(PostingHeadsFileName));
  WritePostingHeadsWithDescr(packed.Path(), Slurp(packed.File(kIdxDescrFileName)));
  EXPECT_FALSE(std::filesystem::exists(packed.File(PostingHeadsFileName)));
}

TEST_F(PostingHeadsTest, PackingOneHasNone) {
  TempFolder dir;
  TTestIndexRecord rec;
  rec.Pack = 1;
  test_support::WriteTestIndex(dir.Path(), {SampleFiles("fortunes").front()}, rec);
  EXPECT_FALSE(std::filesystem::exists(dir.File(PostingHeadsFileName)));
  // One left from an index of another packing goes.
  std::filesystem::copy_file(Dir(kFolders[0]) + "/" + PostingHeadsFileName,
                             dir.File(PostingHeadsFileName));
  WritePostingHeads(dir.Path());
  EXPECT_FALSE(std::filesystem::exists(dir.File(PostingHeadsFileName)));
  EXPECT_EQ(TPostingHeads::Open(dir.Path()), nullptr);
}

TEST_F(PostingHeadsTest, DamagedPostingsAreRefusedAndTheOldFileStays) {
  const std::string src = Dir(kFolders[0]);
  const TListRef l = LongLists(src).at(0);
  struct TCase {
    const char* Name;
    std::function<void(std::string& postings)> Change;
    const char* Named;  // the file the error names
  };
  const TCase cases[] = {
      {"an entry's id delta longer than ten bytes",
       [&](std::string& p) { std::fill_n(p.begin() + l.Plf.DocFirstPos, 11, '\xFF'); },
       "idx_feat_docs.dat"},
      {"postings shorter than the feature index says",
       [&](std::string& p) { p.resize(static_cast<size_t>(l.Plf.DocFirstPos + l.Plf.Len / 2)); },
       "idx_feats.dat"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempFolder dir;
    CopyFiles(src, dir.Path(),
              {"idx_descr.txt", "idx_feats.dat", "idx_feat_docs.dat", PostingHeadsFileName});
    std::string p = Slurp(dir.File("idx_feat_docs.dat"));
    c.Change(p);
    Spit(dir.File("idx_feat_docs.dat"), p);
    const std::string before = Slurp(dir.File(PostingHeadsFileName));
    try {
      WritePostingHeads(dir.Path());
      ADD_FAILURE() << "written";
    } catch (const core::CorruptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Named), std::string::npos) << e.what();
    }
    EXPECT_EQ(Slurp(dir.File(PostingHeadsFileName)), before);
    EXPECT_EQ(TPostingHeads::Open(dir.Path()), nullptr);  // stale now
    // Nothing left under a temporary name.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
      (void)e;
      ++files;
    }
    EXPECT_EQ(files, 4u);
  }
}

// The lists are decoded a run at a time beside each other: with two damaged
// lists far apart, the error names the first, as a single pass meets it,
// and the same heads come out of the folder rewritten whole.
TEST_F(PostingHeadsTest, TheFirstDamagedListIsTheOneNamed) {
  const std::string src = Dir(kFolders[0]);
  const std::vector<TListRef> lists = LongLists(src);
  ASSERT_GT(lists.size(), 20u);
  const TListRef& first = lists[2];
  const TListRef& last = lists[lists.size() - 2];
  // Far enough apart to lie in different runs of the decode (a 32nd of the
  // postings each, 16 KiB at least).
  ASSERT_GT(last.Plf.DocFirstPos - first.Plf.DocFirstPos,
            static_cast<int64_t>(std::filesystem::file_size(src + "/idx_feat_docs.dat")) / 4);
  TempFolder dir;
  CopyFiles(src, dir.Path(), {"idx_descr.txt", "idx_feats.dat", "idx_feat_docs.dat"});
  WritePostingHeads(dir.Path());
  // The bytes of one writer given every list in turn, from a straight walk.
  {
    core::TFileStream postings(src + "/idx_feat_docs.dat", core::fmOpenRead);
    TPostingHeadsWriter one(dir.File("one_pass.dat"));
    int64_t prev = -1;
    for (const TListRef& l : lists) {
      if (l.Plf.DocFirstPos == prev) continue;
      prev = l.Plf.DocFirstPos;
      std::vector<TPostingHeadsWriter::THead> heads;
      for (const TWalked& w : Walk(postings, l, kFolders[0].Pack))
        heads.push_back({w.DocId, w.PosCnt, w.Rank, w.OccOffset, w.End});
      one.AddList(l.Plf.DocFirstPos, l.Plf.Len, heads);
    }
    one.Finish(src + "/idx_feat_docs.dat");
  }
  ASSERT_TRUE(Slurp(dir.File(PostingHeadsFileName)) == Slurp(dir.File("one_pass.dat")));
  std::string p = Slurp(dir.File("idx_feat_docs.dat"));
  for (const TListRef* l : {&last, &first}) std::fill_n(p.begin() + l->Plf.DocFirstPos, 11, '\xFF');
  Spit(dir.File("idx_feat_docs.dat"), p);
  try {
    WritePostingHeads(dir.Path());
    ADD_FAILURE() << "written";
  } catch (const core::CorruptionError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(" entries at " + std::to_string(first.Plf.DocFirstPos) + ":"),
              std::string::npos)
        << what;
  }
}

}  // namespace
}  // namespace idx
