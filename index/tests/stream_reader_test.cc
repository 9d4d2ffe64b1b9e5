#include "index/stream_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/buff_file_stream.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/compress.h"
#include "index/tests/test_util.h"

namespace idx {
namespace {

constexpr int kRank = 1, kPos = 2, kSent = 4, kLen = 8;

using testing_util::Hex;

// One file in a private temporary folder.
class TempFile {
 public:
  explicit TempFile(const char* name) : path_(dir_ / name) {}
  const std::string& path() const { return path_; }

 private:
  core::testing::TempDir dir_;
  std::string path_;
};

struct Occ {
  int32_t pos, sent, len;
};
struct Entry {
  int64_t doc;
  uint8_t rank;
  std::vector<Occ> occs;
};

std::vector<Entry> MakePostings(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<Entry> out;
  int64_t doc = 0;
  for (int i = 0; i < n; ++i) {
    doc += 1 + rng() % (i % 7 == 0 ? 100000 : 30);
    Entry e{doc, static_cast<uint8_t>(rng() % 100), {}};
    int32_t pos = 0, sent = 1;
    const int cnt = static_cast<int>(rng() % 5);
    for (int k = 0; k < cnt; ++k) {
      pos += 1 + static_cast<int32_t>(rng() % 300);
      sent += static_cast<int32_t>(rng() % 3);
      e.occs.push_back({pos, sent, 1 + static_cast<int32_t>(rng() % 4)});
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Writes a posting section at start; returns its length.
int64_t WritePostings(core::TStream& f, int64_t start, int pack, int flags,
                      const std::vector<Entry>& entries, uint32_t cache = 4096) {
  const bool rank = flags & kRank, pos = flags & kPos, sent = flags & kSent, len = flags & kLen;
  TStreamReader w(TDataAction::daWrite, &f, start, 0, static_cast<uint8_t>(pack), 0, cache);
  for (const Entry& e : entries) {
    const bool occs = pack != 2 || pos;
    w.WriteDocFeatInfo2({e.doc, e.rank, static_cast<int32_t>(occs ? e.occs.size() : 0)}, rank, pos);
    if (!occs) continue;
    for (const Occ& o : e.occs) w.WriteFeatDocSent2({o.pos, o.sent, o.len}, sent, len);
  }
  w.Close();
  return (pack == 1 ? f.Position() : w.FPosition()) - start;
}

void ExpectPostings(core::TStream& f, int64_t start, int64_t len, int pack, int flags,
                    const std::vector<Entry>& entries, uint32_t cache = 4096) {
  const bool rank = flags & kRank, pos = flags & kPos, sent = flags & kSent, lenf = flags & kLen;
  TStreamReader r(TDataAction::daRead, &f, start, len, static_cast<uint8_t>(pack), 0, cache);
  for (const Entry& e : entries) {
    const TDocFeatInfo2 got = r.ReadDocFeatInfo2(rank, pos);
    ASSERT_EQ(e.doc, got.DocId);
    const bool stored = pack != 2;
    ASSERT_EQ(stored || rank ? e.rank : 99, got.Rank);
    ASSERT_EQ(stored || pos ? static_cast<int32_t>(e.occs.size()) : 0, got.PosCnt);
    for (int k = 0; k < got.PosCnt; ++k) {
      const TDocPosSentLen o = r.ReadDocPosSentLen(sent, lenf);
      const Occ& want = e.occs[static_cast<size_t>(k)];
      ASSERT_EQ(want.pos, o.Pos);
      ASSERT_EQ(sent ? want.sent : (pack == 2 ? 1 : 0), o.Sent);
      ASSERT_EQ(lenf ? want.len : 1, o.Len);
    }
  }
}

TEST(StreamReaderTest, PostingRoundTripEveryPackingAndFlagsThroughAFile) {
  TempFile file("postings.dat");
  const std::vector<Entry> entries = MakePostings(400, 7);
  for (int pack = 0; pack <= 2; ++pack) {
    for (int flags = 0; flags < 16; ++flags) {
      SCOPED_TRACE("pack " + std::to_string(pack) + " flags " + std::to_string(flags));
      int64_t len;
      {
        core::TFileStream f(file.path(), core::fmCreate);
        f.WriteString("prefix!");  // the window does not start at 0
        len = WritePostings(f, 7, pack, flags, entries, 1024);
        f.WriteString("AFTER-THE-WINDOW");
      }
      core::TBuffFileStream f(file.path(), core::fmOpenRead | core::fmShareDenyWrite, 1 << 16);
      ExpectPostings(f, 7, len, pack, flags, entries, 1000);
    }
  }
}

// Reading the first few occurrences of each entry and passing over the rest
// leaves the reader on the next entry, for every packing and flag set, also
// when the skipped occurrences straddle cache refills.
TEST(StreamReaderTest, SkippedOccurrencesLeaveTheReaderOnTheNextEntry) {
  TempFile file("skip.dat");
  std::vector<Entry> entries = MakePostings(600, 11);
  for (size_t i = 0; i < entries.size(); i += 9) {  // some long entries too
    int32_t pos = entries[i].occs.empty() ? 0 : entries[i].occs.back().pos;
    for (int k = 0; k < 200; ++k) entries[i].occs.push_back({pos += 1 + k * 97, 1 + k, 1 + k % 3});
  }
  for (int pack = 0; pack <= 2; ++pack) {
    for (int flags : {kPos, kPos | kSent, kPos | kLen, kRank | kPos | kSent | kLen}) {
      SCOPED_TRACE("pack " + std::to_string(pack) + " flags " + std::to_string(flags));
      const bool sent = flags & kSent, lenf = flags & kLen;
      int64_t len;
      {
        core::TFileStream f(file.path(), core::fmCreate);
        len = WritePostings(f, 0, pack, flags, entries, 1024);
      }
      core::TBuffFileStream f(file.path(), core::fmOpenRead | core::fmShareDenyWrite, 1 << 16);
      TStreamReader r(TDataAction::daRead, &f, 0, len, static_cast<uint8_t>(pack), 0, 1000);
      for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const TDocFeatInfo2 got = r.ReadDocFeatInfo2(flags & kRank, true);
        ASSERT_EQ(e.doc, got.DocId);
        ASSERT_EQ(static_cast<int32_t>(e.occs.size()), got.PosCnt);
        const int32_t read = std::min<int32_t>(got.PosCnt, static_cast<int32_t>(i % 3));
        for (int32_t k = 0; k < read; ++k) {
          const TDocPosSentLen o = r.ReadDocPosSentLen(sent, lenf);
          ASSERT_EQ(e.occs[static_cast<size_t>(k)].pos, o.Pos);
          ASSERT_EQ(lenf ? e.occs[static_cast<size_t>(k)].len : 1, o.Len);
        }
        r.SkipDocPosSentLen(got.PosCnt - read, sent, lenf);
      }
    }
  }
}

// Entry heads decoded a block at a time agree with reading the entries one
// by one, and each head leads back to its occurrences: for both packings
// that can go back, with many packed values to an entry, long values, a
// window that does not start at 0, and caches that end inside entries or
// hold less than one entry.
// The processor's bit selection, where it has one, and the byte counting.
class DecodeWays : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { was_ = internal::SetBitSelectDecode(GetParam()); }
  void TearDown() override { internal::SetBitSelectDecode(was_); }
  bool was_ = false;
};
INSTANTIATE_TEST_SUITE_P(StreamReaderTest, DecodeWays, ::testing::Bool());

TEST_P(DecodeWays, DecodedEntryHeadsAgreeWithReadingTheEntries) {
  std::vector<Entry> entries = MakePostings(500, 23);
  // Deltas of four bytes and more now and then.
  int64_t shift = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i % 97 == 0) shift += 3'000'000;
    entries[i].doc += shift;
  }
  for (size_t i = 0; i < entries.size(); i += 5) {
    auto& occs = entries[i].occs;
    int32_t pos = occs.empty() ? 0 : occs.back().pos;
    int32_t sent = occs.empty() ? 1 : occs.back().sent;
    const int more = i % 50 == 0 ? 300 : 1 + static_cast<int>(i % 23);
    for (int k = 0; k < more; ++k)
      occs.push_back({pos += 1 + (k % 4) * 40000, sent += k % 2, 1 + k % 3});
  }
  for (int pack : {2, 0}) {
    for (int flags : {kPos | kSent, kPos, kRank | kPos | kSent | kLen, kRank, 0}) {
      const bool rank = flags & kRank, pos = flags & kPos, sent = flags & kSent,
                 lenf = flags & kLen;
      core::TMemoryStream m;
      m.WriteString("head");
      const int64_t len = WritePostings(m, 4, pack, flags, entries);
      std::vector<TDocFeatInfo2> heads;
      std::vector<int64_t> ends;  // where the entry after each starts
      {
        TStreamReader lin(TDataAction::daRead, &m, 4, len, static_cast<uint8_t>(pack), 0, 1 << 20);
        for (size_t i = 0; i < entries.size(); ++i) {
          heads.push_back(lin.ReadDocFeatInfo2(rank, pos));
          lin.SkipDocPosSentLen(heads.back().PosCnt, sent, lenf);
          ends.push_back(lin.ReadOffset());
        }
      }
      const int64_t n = static_cast<int64_t>(heads.size());
      for (uint32_t cache : {1u << 20, 200u}) {
        SCOPED_TRACE("pack " + std::to_string(pack) + " flags " + std::to_string(flags) +
                     " cache " + std::to_string(cache));
        TStreamReader r(TDataAction::daRead, &m, 4, len, static_cast<uint8_t>(pack), 0, cache);
        std::mt19937 rng(static_cast<uint32_t>(flags * 31 + pack) + cache);
        TEntryHeads got;
        int64_t at = 0;  // the entry the reader stands at
        while (at < n) {
          // The caller counts the entries: never more than are left.
          const int32_t want = static_cast<int32_t>(std::min<int64_t>(1 + rng() % 40, n - at));
          const int32_t k = r.DecodeEntryHeads(want, rank, pos, sent, lenf, &got);
          ASSERT_GE(k, 1);
          ASSERT_LE(k, std::min<int64_t>(want, TEntryHeads::kMax));
          ASSERT_LE(at + k, n);
          for (int32_t j = 0; j < k; ++j) {
            const TDocFeatInfo2& e = heads[static_cast<size_t>(at + j)];
            ASSERT_EQ(got.DocId[j], e.DocId);
            ASSERT_EQ(got.PosCnt[j], e.PosCnt);
            ASSERT_EQ(got.Rank[j], e.Rank);
          }
          ASSERT_EQ(got.DocId[k], INT64_MAX);
          at += k;
          ASSERT_EQ(r.ReadOffset(), ends[static_cast<size_t>(at - 1)]);
          ASSERT_EQ(r.PrevDocId(), heads[static_cast<size_t>(at - 1)].DocId);
          // One entry of the block has its occurrences read, as a kept
          // document does; the walk then goes on after the block.
          const int32_t j = static_cast<int32_t>(rng() % static_cast<uint32_t>(k));
          const Entry& e = entries[static_cast<size_t>(at - k + j)];
          if (got.PosCnt[j] > 0) {
            ASSERT_TRUE(r.JumpToEntry(got.OccOffset[j], got.DocId[j]));
            for (const Occ& o : e.occs) {
              const TDocPosSentLen read = r.ReadDocPosSentLen(sent, lenf);
              ASSERT_EQ(read.Pos, o.pos);
              if (pack == 2) {
                ASSERT_EQ(read.Sent, sent ? o.sent : 1);
              }
              ASSERT_EQ(read.Len, lenf ? o.len : 1);
            }
          }
          ASSERT_TRUE(r.JumpToEntry(ends[static_cast<size_t>(at - 1)], got.DocId[k - 1]));
        }
      }
    }
  }
  // Packing 1 cannot go back to occurrences: nothing is decoded.
  core::TMemoryStream z;
  const int64_t zlen = WritePostings(z, 0, 1, kPos, entries);
  TStreamReader r(TDataAction::daRead, &z, 0, zlen, 1, 0, 4096);
  TEntryHeads got;
  EXPECT_EQ(r.DecodeEntryHeads(10, false, true, false, false, &got), 0);
}

TEST_P(DecodeWays, DamagedOccurrencesAmongDecodedHeadsRaiseAsReadingDoes) {
  // Entries of one-byte values (delta, count 1, position, sentence), one of
  // them with a position of eleven continuation bytes, inside a stretch long
  // enough for any way of decoding.
  std::string bytes;
  for (int k = 0; k < 30; ++k) bytes += std::string("\x01\x01\x01\x01", 4);
  const std::string bad = std::string("\x01\x01", 2) + std::string(11, '\x85') + "\x01\x01";
  const std::string tail = bytes;
  bytes += bad + tail;
  std::string reading_error;
  {
    core::TMemoryStream m(bytes);
    TStreamReader r(TDataAction::daRead, &m, 0, m.Size(), 2, 0, 0);
    try {
      for (int k = 0; k <= 30; ++k) {
        const TDocFeatInfo2 h = r.ReadDocFeatInfo2(false, true);
        for (int32_t j = 0; j < h.PosCnt; ++j) r.ReadDocPosSentLen(true, false);
      }
    } catch (const core::CorruptionError& e) {
      reading_error = e.what();
    }
  }
  ASSERT_FALSE(reading_error.empty());
  core::TMemoryStream m(bytes);
  TStreamReader r(TDataAction::daRead, &m, 0, m.Size(), 2, 0, 0);
  TEntryHeads got;
  int32_t decoded = 0;
  std::string error;
  try {
    for (;;) {
      const int32_t k = r.DecodeEntryHeads(16, false, true, true, false, &got);
      for (int32_t j = 0; j < k; ++j) ASSERT_EQ(got.DocId[j], decoded + j + 1);
      decoded += k;
      ASSERT_LE(decoded, 30);
    }
  } catch (const core::CorruptionError& e) {
    error = e.what();
  }
  EXPECT_EQ(decoded, 30);
  EXPECT_EQ(error, reading_error);
}

TEST(StreamReaderTest, SkippingDamagedOccurrencesRaisesAsReadingDoes) {
  struct Case {
    std::string bytes;
    int64_t count;
  };
  const std::vector<Case> cases = {
      {std::string("\x05\x85", 2), 2},        // the window ends inside a value
      {std::string("\x05", 1), 2},            // fewer values than occurrences
      {std::string(10, '\x80') + "\x01", 1},  // ten continuation bytes
      {std::string("\x01") + std::string(10, '\xff') + "\x01", 2},
      // a too-long value that starts inside one eight-byte group and runs
      // through the next
      {std::string(5, '\x01') + std::string(12, '\x80') + std::string(9, '\x01'), 10},
      {std::string(21, '\x01') + std::string(3, '\x81'),
       22},  // a long valid run, then the window ends
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    std::string errors[2];
    for (int skip = 0; skip < 2; ++skip) {
      core::TMemoryStream m(c.bytes + "\x01\x01\x01");  // bytes past the window are never taken
      TStreamReader r(TDataAction::daRead, &m, 0, static_cast<int64_t>(c.bytes.size()), 2, 0, 0);
      try {
        if (skip) {
          r.SkipDocPosSentLen(c.count, false, false);
        } else {
          for (int64_t k = 0; k < c.count; ++k) r.ReadDocPosSentLen(false, false);
        }
      } catch (const core::CorruptionError& e) {
        errors[skip] = e.what();
      }
    }
    EXPECT_FALSE(errors[0].empty());
    EXPECT_EQ(errors[0], errors[1]);
  }
}

struct DocEntry {
  uint16_t type;
  int32_t id;
  uint8_t rank;
  std::vector<TDocSentFeat2> occs;
};

std::vector<DocEntry> MakeDocList(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<DocEntry> out;
  for (uint16_t type : {2, 10, 30, 80}) {
    int32_t id = static_cast<int32_t>(rng() % 50);
    for (int i = 0; i < 40; ++i) {
      id += static_cast<int32_t>(rng() % 1000);  // equal ids too
      DocEntry e{type, id, static_cast<uint8_t>(rng() % 100), {}};
      int32_t pos = 0, sent = 0;
      for (int k = 0, n = static_cast<int>(rng() % 4); k < n; ++k) {
        pos += 1 + static_cast<int32_t>(rng() % 100);
        sent += static_cast<int32_t>(rng() % 2);
        e.occs.push_back({sent, pos, static_cast<uint8_t>(1 + rng() % 3)});
      }
      out.push_back(std::move(e));
    }
  }
  return out;
}

TEST(StreamReaderTest, DocumentListRoundTripEveryPackingAndFlags) {
  TempFile file("doclist.dat");
  const std::vector<DocEntry> entries = MakeDocList(11);
  for (int pack = 0; pack <= 2; ++pack) {
    for (int flags = 0; flags < 16; ++flags) {
      SCOPED_TRACE("pack " + std::to_string(pack) + " flags " + std::to_string(flags));
      const bool rank = flags & kRank, pos = flags & kPos, sent = flags & kSent, len = flags & kLen;
      int64_t section_len;
      {
        core::TFileStream f(file.path(), core::fmCreate);
        TStreamReader w(TDataAction::daWrite, &f, 0, 0, static_cast<uint8_t>(pack), 0, 2000);
        for (const DocEntry& e : entries) {
          const bool occs = pack != 2 || pos;
          w.WriteDocSentFeat1(
              {e.type, e.id, e.rank, static_cast<int32_t>(occs ? e.occs.size() : 0)}, rank, pos);
          if (occs)
            for (const TDocSentFeat2& o : e.occs) w.WriteDocSentFeat2(o, sent, len);
        }
        w.Close();
        section_len = pack == 1 ? f.Position() : w.FPosition();
      }
      std::vector<int32_t> conf(81, flags);
      core::TBuffFileStream f(file.path(), core::fmOpenRead | core::fmShareDenyWrite, 4096);
      TStreamReader r(TDataAction::daRead, &f, 0, section_len, static_cast<uint8_t>(pack), 0,
                      1 << 16);
      for (const DocEntry& e : entries) {
        const TDocSentFeat1 got = r.ReadDocSentFeat1(conf);
        ASSERT_EQ(e.type, got.FeatType);
        ASSERT_EQ(e.id, got.FeatId);
        ASSERT_EQ(pack != 2 || rank ? e.rank : 99, got.Rank);
        ASSERT_EQ(pack != 2 || pos ? static_cast<int32_t>(e.occs.size()) : 0, got.PosCount);
        for (int k = 0; k < got.PosCount; ++k) {
          const TDocSentFeat2 o = r.ReadDocSentFeat2(sent, len);
          const TDocSentFeat2& want = e.occs[static_cast<size_t>(k)];
          ASSERT_EQ(pack != 2 || sent ? want.Sent : 1, o.Sent);
          ASSERT_EQ(want.Pos, o.Pos);
          ASSERT_EQ(pack != 2 || len ? want.Len : 1, o.Len);
        }
      }
    }
  }
}

// One small posting section, written by hand from the layouts:
// doc 5 (rank 50) at positions 3 (sent 1, len 1) and 130 (sent 2, len 2);
// doc 300 (rank 60) at position 2 (sent 1, len 3).
const std::vector<Entry> kSmall = {{5, 50, {{3, 1, 1}, {130, 2, 2}}}, {300, 60, {{2, 1, 3}}}};
const char kPack2[] = "05 02 32 03 01 01 7F 01 02 A7 02 01 3C 02 01 03";
const char kPack0[] =
    "05 00 00 00 00 00 00 00 32 02 00 00 00 "
    "03 00 00 00 01 00 00 00 01 00 00 00 "
    "7F 00 00 00 01 00 00 00 02 00 00 00 "
    "2C 01 00 00 00 00 00 00 3C 01 00 00 00 "
    "02 00 00 00 01 00 00 00 03 00 00 00";

TEST(StreamReaderTest, GoldenPostingSectionPerPacking) {
  const int all = kRank | kPos | kSent | kLen;
  for (int pack = 0; pack <= 2; ++pack) {
    SCOPED_TRACE(pack);
    core::TMemoryStream m;
    const int64_t len = WritePostings(m, 0, pack, all, kSmall);
    if (pack == 2) {
      EXPECT_EQ(kPack2, Hex(m.Data()));
    }
    if (pack == 0) {
      EXPECT_EQ(kPack0, Hex(m.Data()));
    }
    if (pack == 1) {
      EXPECT_EQ("78 01", Hex(m.Data().substr(0, 2)));  // zlib header, fastest level
      std::string plain(200, '\0');
      const int64_t n = DecompressToBuf(m.Memory(), m.Size(), plain.data(), 200);
      EXPECT_EQ(kPack0, Hex(plain.substr(0, static_cast<size_t>(n))));
    }
    ExpectPostings(m, 0, len, pack, all, kSmall);
  }
}

TEST(StreamReaderTest, GoldenDocumentListPackingTwo) {
  // (10, 5) rank 7 with one occurrence (sent 2, pos 4, len 1); (10, 9) rank 8,
  // no occurrences; (20, 3) rank 9 with (sent 2, pos 6, len 2).
  core::TMemoryStream m;
  {
    TStreamReader w(TDataAction::daWrite, &m, 0, 0, 2, 0, 0);
    w.WriteDocSentFeat1({10, 5, 7, 1}, true, true);
    w.WriteDocSentFeat2({2, 4, 1}, true, true);
    w.WriteDocSentFeat1({10, 9, 8, 0}, true, true);
    w.WriteDocSentFeat1({20, 3, 9, 1}, true, true);
    w.WriteDocSentFeat2({2, 6, 2}, true, true);
    w.Close();
  }
  // type delta | id (delta when the type repeats) | count | rank; occurrence:
  // sent delta | pos delta | len, from (0, 0, 0) after each entry.
  EXPECT_EQ("0A 05 01 07 02 04 01 00 04 00 08 0A 03 01 09 02 06 02", Hex(m.Data()));
}

TEST(StreamReaderTest, DefaultsAndDeltaRules) {
  core::TMemoryStream m;
  {
    TStreamReader w(TDataAction::daWrite, &m, 0, 0, 2, 0, 0);
    w.WriteDocFeatInfo2({10, 77, 2}, false, true);
    w.WriteFeatDocSent2({50, 3, 1}, false, false);
    w.WriteFeatDocSent2({40, 3, 1}, false, false);  // below the previous: delta 0
    w.WriteDocFeatInfo2({11, 77, 1}, false, true);
    w.WriteFeatDocSent2({9, 3, 1}, false, false);
    w.Close();
  }
  EXPECT_EQ("0A 02 32 00 01 01 09", Hex(m.Data()));
  TStreamReader r(TDataAction::daRead, &m, 0, m.Size(), 2, 0, 0);
  EXPECT_EQ(99, r.ReadDocFeatInfo2(false, true).Rank);
  EXPECT_EQ(50, r.ReadDocPosSentLen(false, false).Pos);
  const TDocPosSentLen second = r.ReadDocPosSentLen(false, false);
  EXPECT_EQ(50, second.Pos);
  EXPECT_EQ(1, second.Sent);
  EXPECT_EQ(1, second.Len);
  const TDocFeatInfo2 next = r.ReadDocFeatInfo2(false, true);
  EXPECT_EQ(11, next.DocId);
  EXPECT_EQ(9, r.ReadDocPosSentLen(false, false).Pos);  // PrevPos is 0 after an entry
}

TEST(StreamReaderTest, CacheSizes) {
  core::TMemoryStream m(std::string(11 << 20, '\0'));
  struct Case {
    TDataAction act;
    int pack;
    int64_t len;
    uint32_t asked;
    uint32_t expected;
  } cases[] = {
      {TDataAction::daRead, 2, 50, 4 << 20, 50},
      {TDataAction::daRead, 0, 10 << 20, 4 << 20, 4 << 20},
      {TDataAction::daRead, 2, 1000, 10, 128},
      {TDataAction::daRead, 1, 50, 100, 1024},
      {TDataAction::daWrite, 1, 0, 100, 1024},
      {TDataAction::daWrite, 2, 0, 0, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pack) + " " + std::to_string(c.len));
    TStreamReader r(c.act, &m, 0, c.len, static_cast<uint8_t>(c.pack), 0, c.asked);
    EXPECT_EQ(c.expected, r.CasheSize());
  }
  char small[64];
  EXPECT_THROW(TStreamReader(TDataAction::daRead, &m, 0, 1000, 2, 0, 64, small), core::Exception);
  try {
    TStreamReader(TDataAction::daRead, &m, 0, 1000, 2, 0, 64, small);
  } catch (const core::Exception& e) {
    EXPECT_STREQ("StreamRead: To smaller cash", e.what());
  }
  TStreamReader ok(TDataAction::daRead, &m, 0, 60, 2, 0, 64, small);  // the window fits
  EXPECT_EQ(64u, ok.CasheSize());
}

TEST(StreamReaderTest, PrivateReadCacheGrowsAsReadingGoesOn) {
  // A long posting section read through a 4 MB cache: the cache starts
  // small, grows while the reading goes on and never past its size; every
  // value arrives as written.
  const std::vector<Entry> entries = MakePostings(60000, 11);
  for (int pack : {0, 2}) {
    SCOPED_TRACE(pack);
    core::TMemoryStream f;
    const int64_t len = WritePostings(f, 5, pack, kRank | kPos | kSent | kLen, entries);
    ASSERT_GT(len, 1 << 19);
    {
      TStreamReader r(TDataAction::daRead, &f, 5, len, static_cast<uint8_t>(pack), 0, 4 << 20);
      EXPECT_EQ(r.CacheCapacity(), TStreamReader::kFirstCache);
      r.ReadDocFeatInfo2(true, true);
      EXPECT_EQ(r.CacheCapacity(), TStreamReader::kFirstCache);
    }
    ExpectPostings(f, 5, len, pack, kRank | kPos | kSent | kLen, entries, 4 << 20);
    TStreamReader r(TDataAction::daRead, &f, 5, len, static_cast<uint8_t>(pack), 0, 1 << 18);
    r.SkipDocPosSentLen(0, true, true);
    for (size_t i = 0; i < entries.size(); ++i) {
      const TDocFeatInfo2 e = r.ReadDocFeatInfo2(true, true);
      r.SkipDocPosSentLen(e.PosCnt, true, true);
    }
    EXPECT_EQ(r.CacheCapacity(), 1u << 18);
  }
}

TEST(StreamReaderTest, JumpsOutOfTheCacheReadLittleAndGrowAgain) {
  // A list mostly skipped through (ExpectJumps), entered at entries in
  // every order of visit: a fill after a jump far out of the cached bytes
  // takes kJumpFill, one after a jump a little way on twice the last (the
  // strides), and entries longer than that (a few thousand occurrences)
  // are read whole. A reused cache holding
  // another list's bytes must not show through.
  std::vector<Entry> entries = MakePostings(3000, 17);
  for (size_t big : {size_t{0}, size_t{100}, size_t{1501}, size_t{2999}}) {
    Entry& e = entries[big];
    e.occs.clear();
    for (int32_t k = 0; k < 2500; ++k) e.occs.push_back({1 + 3 * k, 1 + k / 10, 1 + k % 4});
  }
  const int flags = kRank | kPos | kSent | kLen;
  for (int pack : {0, 2}) {
    SCOPED_TRACE(pack);
    TempFile file("jumps");
    int64_t len;
    {
      core::TFileStream f(file.path(), core::fmCreate);
      f.WriteString("xyz");
      len = WritePostings(f, 3, pack, flags, entries);
    }
    ASSERT_GT(len, 8 * int64_t{TStreamReader::kJumpFill});
    core::TFileStream f(file.path(), core::fmOpenRead);
    // Where each entry starts, from a straight walk.
    std::vector<int64_t> starts;
    {
      TStreamReader lin(TDataAction::daRead, &f, 3, len, static_cast<uint8_t>(pack), 0, 1 << 20);
      for (size_t i = 0; i < entries.size(); ++i) {
        starts.push_back(lin.ReadOffset());
        lin.SkipDocPosSentLen(lin.ReadDocFeatInfo2(true, true).PosCnt, true, true);
      }
      ASSERT_EQ(lin.ReadOffset(), len);
    }
    std::mt19937 rng(3);
    std::vector<std::pair<std::string, std::vector<size_t>>> orders;
    for (size_t stride : {1, 2, 7, 60, 700}) {
      std::vector<size_t> v;
      for (size_t i = 0; i < entries.size(); i += stride) v.push_back(i);
      orders.push_back({"stride " + std::to_string(stride), v});
    }
    std::vector<size_t> down, random, ends;
    for (size_t i = entries.size(); i-- > 0;) down.push_back(i);
    for (int k = 0; k < 400; ++k) random.push_back(rng() % entries.size());
    ends = {entries.size() - 1, 0, entries.size() - 1, 1500, 1501, 1502, 99, 100, 101, 0, 2000};
    orders.push_back({"descending", down});
    orders.push_back({"random", random});
    orders.push_back({"ends and long entries", ends});
    for (const auto& [name, order] : orders) {
      SCOPED_TRACE(name);
      TStreamReader r(TDataAction::daRead, &f, 3, len, static_cast<uint8_t>(pack), 0, 1 << 16);
      r.ExpectJumps();
      EXPECT_EQ(r.CacheCapacity(), TStreamReader::kJumpFill);
      uint32_t grown = 0;
      for (size_t i : order) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(r.JumpToEntry(starts[i], i == 0 ? 0 : entries[i - 1].doc));
        const TDocFeatInfo2 got = r.ReadDocFeatInfo2(true, true);
        const Entry& want = entries[i];
        ASSERT_EQ(got.DocId, want.doc);
        ASSERT_EQ(got.Rank, want.rank);
        ASSERT_EQ(got.PosCnt, static_cast<int32_t>(want.occs.size()));
        for (const Occ& o : want.occs) {
          const TDocPosSentLen read = r.ReadDocPosSentLen(true, true);
          ASSERT_EQ(read.Pos, o.pos);
          ASSERT_EQ(read.Sent, o.sent);
          ASSERT_EQ(read.Len, o.len);
        }
        ASSERT_LE(r.CacheCapacity(), 1u << 16);
        grown = std::max(grown, r.CacheCapacity());
      }
      if (name == "ends and long entries") {
        // A long entry grew the cache; the next jump far away read little.
        EXPECT_GT(grown, TStreamReader::kJumpFill);
        EXPECT_EQ(r.CacheCapacity(), TStreamReader::kJumpFill);
      }
    }
  }
}

TEST(StreamReaderTest, ReadingPastTheWindowRaisesAndPrintsTheBlock) {
  core::TMemoryStream m(std::string(18, '\x01'));
  TStreamReader r(TDataAction::daRead, &m, 0, 18, 0, 0, 0);
  r.ReadDocFeatInfo2(true, true);  // 13 of the 18 bytes
  testing::internal::CaptureStdout();
  try {
    r.ReadDocFeatInfo2(true, true);
    FAIL() << "no error";
  } catch (const core::CorruptionError& e) {
    EXPECT_STREQ("SreamReader Range Check Error 1!", e.what());
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(42, '_') + "\nFMemoryEnd = ", out.substr(0, 56));
  EXPECT_NE(std::string::npos, out.find("\nCount = 13\nFMemoryEnd - FCurrMemoryPos = 5\n"));
  EXPECT_NE(std::string::npos, out.find("\nFLen = 18\n"));
}

TEST(StreamReaderTest, TruncatedPackedDataNeverReadsOutsideTheWindow) {
  // A packed document id whose continuation bytes run to the window's end,
  // followed in the stream by bytes that must not be taken.
  core::TMemoryStream m(std::string("\x85\x86\x87", 3) + std::string("\x01\x01\x01\x01", 4));
  TStreamReader r(TDataAction::daRead, &m, 0, 3, 2, 0, 0);
  EXPECT_THROW(r.ReadDocFeatInfo2(true, true), core::CorruptionError);
  // Eleven continuation bytes are corruption, not a value.
  core::TMemoryStream longer(std::string(11, '\x80') + "\x01");
  TStreamReader r2(TDataAction::daRead, &longer, 0, 12, 2, 0, 0);
  EXPECT_THROW(r2.ReadDocFeatInfo2(true, true), core::CorruptionError);
  TStreamReader r3(TDataAction::daRead, &longer, 0, 12, 2, 0, 0);
  EXPECT_THROW(r3.ReadInt64Def(), core::CorruptionError);
  // The integer reads that never raise range errors give 0 past the end.
  core::TMemoryStream two(std::string("\x05\x00", 2));
  TStreamReader r4(TDataAction::daRead, &two, 0, 2, 0, 0, 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, r4.ReadIntDef());
  testing::internal::GetCapturedStdout();
  TStreamReader r5(TDataAction::daRead, &two, 0, 1, 2, 0, 0);
  EXPECT_EQ(5, r5.ReadIntDef());
  EXPECT_EQ(0, r5.ReadByteSlow());
  EXPECT_THROW(r5.ReadByteFast(), core::CorruptionError);
}

TEST(StreamReaderTest, DeltasPastTheIntegerRangeAreDamage) {
  // Running values near the limit, then a delta that would carry past it:
  // every reader that adds deltas names the damage instead of wrapping.
  const std::string big = "\xff\xff\xff\xff\x07";            // packed 2^31 - 1
  const std::string raw_big = "\xff\xff\xff\x7f";            // fixed 2^31 - 1
  const std::string huge = std::string(9, '\xff') + "\x01";  // packed 2^64 - 1
  struct Case {
    const char* name;
    int pack;
    std::string bytes;
    std::function<void(TStreamReader&)> read;
  };
  const std::vector<Case> cases = {
      {"posting position, packed", 2, big + "\x01",
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadDocPosSentLen(false, false);
       }},
      {"posting sentence, packed", 2, "\x01" + big + "\x01\x01",
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadDocPosSentLen(true, false);
       }},
      {"posting position, fixed", 0, raw_big + std::string("\x01\0\0\0", 4),
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadDocPosSentLen(false, false);
       }},
      {"posting sentence, fixed", 0,
       std::string("\0\0\0\0", 4) + raw_big + std::string("\0\0\0\0\x01\0\0\0", 8),
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadDocPosSentLen(true, false);
       }},
      {"document id, packed", 2, "\x05" + huge,
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadDocFeatInfo2(false, false);
       }},
      {"plain position, packed", 2, big + "\x01",
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadPos();
       }},
      {"plain position, fixed", 0, raw_big + std::string("\x01\0\0\0", 4),
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadPos();
       }},
      {"sentence", 2, big + "\x01",
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadSent();
       }},
      {"document list position, packed", 2, big + "\x01",
       [](TStreamReader& r) {
         for (int k = 0; k < 2; ++k) r.ReadDocSentFeat2(false, false);
       }},
      {"document list feature id, packed", 2, "\x0a" + big + std::string("\x00\x01", 2),
       [](TStreamReader& r) {
         const std::vector<int32_t> conf(11, 0);
         for (int k = 0; k < 2; ++k) r.ReadDocSentFeat1(conf);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::TMemoryStream m(c.bytes);
    TStreamReader r(TDataAction::daRead, &m, 0, m.Size(), static_cast<uint8_t>(c.pack), 0, 0);
    try {
      c.read(r);
      ADD_FAILURE() << "no error";
    } catch (const core::CorruptionError& e) {
      EXPECT_NE(std::string(e.what()).find("the index stream is damaged"), std::string::npos)
          << e.what();
    }
  }
  // The document-list occurrences of the fixed packings carry signed deltas.
  std::string occs(kDocSentFeat2Size * 2, '\0');
  EncodeDocSentFeat2(occs.data(), TDocSentFeat2{.Sent = 0, .Pos = INT32_MAX, .Len = 1});
  EncodeDocSentFeat2(occs.data() + kDocSentFeat2Size, TDocSentFeat2{.Sent = 0, .Pos = 1, .Len = 1});
  core::TMemoryStream m(occs);
  TStreamReader r(TDataAction::daRead, &m, 0, m.Size(), 0, 0, 0);
  EXPECT_EQ(r.ReadDocSentFeat2(false, false).Pos, INT32_MAX);
  EXPECT_THROW(r.ReadDocSentFeat2(false, false), core::CorruptionError);
  // Heads decoded a block at a time stop before such a delta, and the next
  // block raises what the entry reader does.
  core::TMemoryStream skip("\x05" + huge);
  TStreamReader s(TDataAction::daRead, &skip, 0, skip.Size(), 2, 0, 0);
  TEntryHeads got;
  EXPECT_EQ(s.DecodeEntryHeads(10, false, false, false, false, &got), 1);
  EXPECT_EQ(got.DocId[0], 5);
  EXPECT_THROW(s.DecodeEntryHeads(10, false, false, false, false, &got), core::CorruptionError);
}

TEST(StreamReaderTest, NegativeDeltasAreRefusedByPackedWriters) {
  core::TMemoryStream m;
  TStreamReader w(TDataAction::daWrite, &m, 0, 0, 2, 0, 0);
  w.WriteDocFeatInfo2({100, 1, 0}, true, true);
  EXPECT_THROW(w.WriteDocFeatInfo2({50, 1, 0}, true, true), core::Exception);
  EXPECT_THROW(w.WriteDocFeatInfo2({101, 1, -1}, true, true), core::Exception);
  w.WritePos(10);
  EXPECT_THROW(w.WritePos(5), core::Exception);
  EXPECT_THROW(w.WriteDocSentFeat1({20, -4, 1, 0}, true, true), core::Exception);
  w.WriteDocSentFeat1({20, 4, 1, 0}, true, true);
  EXPECT_THROW(w.WriteDocSentFeat1({10, 4, 1, 0}, true, true), core::Exception);
}

TEST(StreamReaderTest, PlainPositionsAndIntegerReads) {
  for (int pack = 0; pack <= 2; ++pack) {
    SCOPED_TRACE(pack);
    core::TMemoryStream m;
    {
      TStreamReader w(TDataAction::daWrite, &m, 0, 0, static_cast<uint8_t>(pack), 0, 0);
      for (int32_t p : {1, 5, 5, 300, 70000}) w.WritePos(p);
      w.WriteIntFastPack0(7);
      w.Close();
    }
    TStreamReader r(TDataAction::daRead, &m, 0, m.Size(), static_cast<uint8_t>(pack), 0, 0);
    for (int32_t p : {1, 5, 5, 300, 70000}) EXPECT_EQ(p, r.ReadPos());
    EXPECT_EQ(7, r.ReadIntFastPack0());
  }
}

// A stream that accepts no bytes, like a full disk.
class FullStream : public core::TMemoryStream {
 public:
  int32_t Write(const void*, int32_t) override { return 0; }
};

TEST(StreamReaderTest, CloseReportsAFailedFlushAndTheDestructorDoesNotThrow) {
  FullStream full;
  {
    TStreamReader w(TDataAction::daWrite, &full, 0, 0, 2, 0, 0);
    w.WriteDocFeatInfo2({1, 1, 0}, true, true);
    EXPECT_THROW(w.Close(), core::FileError);
  }
  {
    TStreamReader w(TDataAction::daWrite, &full, 0, 0, 0, 0, 0);
    w.WriteDocFeatInfo2({1, 1, 0}, true, true);
  }  // destructor: best effort, silent
  FullStream full1;
  TStreamReader w(TDataAction::daWrite, &full1, 0, 0, 1, 0, 0);
  w.WriteDocFeatInfo2({1, 1, 0}, true, true);
  EXPECT_THROW(w.Close(), core::FileError);
}

}  // namespace
}  // namespace idx
