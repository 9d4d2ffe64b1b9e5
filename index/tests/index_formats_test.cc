// The codecs of the index files: exact bytes, round trips and damaged input;
// the bytes of a whole index folder written by the test index writer, kept
// as a golden table so that a change of any writer shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "index/doc_ids_len_format.h"
#include "index/doc_reader.h"
#include "index/dop_ind_format.h"
#include "index/feat_reader.h"
#include "index/pack_int.h"
#include "index/page_dir_format.h"
#include "index/page_format.h"
#include "index/testing/test_index_writer.h"
#include "index/tests/test_util.h"

namespace idx {
namespace {

using testing_util::Hex;

// Three entries under two types. Type 10 owns entries 0 and 1 and type 30 owns entry 2, so Types
// holds inclusive index ranges into the three parallel arrays. Offset 12 is the first byte after a
// features header, which is 8 bytes of count and 4 of zones. The flagged key 9 and the unflagged
// key 4 share offset 300, where the pages of one type end and those of the next begin.
TFeatPageDirectory SmallFeatDirectory() {
  TFeatPageDirectory d;
  d.Count = 5;
  d.ZoneCount = 2;
  d.Keys = {3, 9, 4};
  d.Flags = {0, 1, 0};
  d.Offsets = {12, 300, 300};
  d.Types = {{.FeatType = 10, .First = 0, .Last = 1}, {.FeatType = 30, .First = 2, .Last = 2}};
  return d;
}

// The second key, 1 << 40, does not fit in 32 bits, so a codec that narrowed document ids would
// change the bytes and fail the round trip. Offset 8 is the first byte after a documents header.
TDocPageDirectory SmallDocDirectory() {
  TDocPageDirectory d;
  d.Count = 2;
  d.ZoneCount = 1;
  d.Keys = {7, int64_t{1} << 40};
  d.Flags = {0, 1};
  d.Offsets = {8, 90};
  return d;
}

TEST(PageDirectoryFormat, ExactBytes) {
  // Little-endian layout, 92 bytes in all: a zero word, ZoneCount 2, Count 5 and the entry count 3
  // make 16 bytes. Then come three pairs of 4 byte key and 4 byte flag, three 8 byte offsets (300
  // is 2C 01), the type count 2, and 12 bytes for each type.
  EXPECT_EQ(
      "00 00 00 00 02 00 00 00 05 00 00 00 03 00 00 00 "
      "03 00 00 00 00 00 00 00 09 00 00 00 01 00 00 00 04 00 00 00 00 00 00 00 "
      "0C 00 00 00 00 00 00 00 2C 01 00 00 00 00 00 00 2C 01 00 00 00 00 00 00 "
      "02 00 00 00 0A 00 00 00 00 00 00 00 01 00 00 00 1E 00 00 00 02 00 00 00 02 00 00 00",
      Hex(EncodeFeatPageDirectory(SmallFeatDirectory())));
  // Here Count comes before ZoneCount and there is no leading zero word, so the header is 12
  // bytes. Keys take 8 bytes, each followed by a 4 byte flag: 1 << 40 shows as a 01 in its sixth
  // byte. With two 8 byte offsets the total is 12 + 24 + 16 = 52 bytes.
  EXPECT_EQ(
      "02 00 00 00 01 00 00 00 02 00 00 00 "
      "07 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 01 00 00 00 "
      "08 00 00 00 00 00 00 00 5A 00 00 00 00 00 00 00",
      Hex(EncodeDocPageDirectory(SmallDocDirectory())));
}

TEST(PageDirectoryFormat, RoundTrip) {
  const TFeatPageDirectory f =
      DecodeFeatPageDirectory(EncodeFeatPageDirectory(SmallFeatDirectory()), "f.spg");
  EXPECT_EQ(5, f.Count);
  EXPECT_EQ(2, f.ZoneCount);
  EXPECT_EQ(SmallFeatDirectory().Keys, f.Keys);
  EXPECT_EQ(SmallFeatDirectory().Flags, f.Flags);
  EXPECT_EQ(SmallFeatDirectory().Offsets, f.Offsets);
  // An assertion that stops the test, because the next lines index Types[1].
  ASSERT_EQ(2u, f.Types.size());
  EXPECT_EQ(30, f.Types[1].FeatType);
  EXPECT_EQ(2, f.Types[1].First);
  const TDocPageDirectory d =
      DecodeDocPageDirectory(EncodeDocPageDirectory(SmallDocDirectory()), "d.spg");
  EXPECT_EQ(SmallDocDirectory().Keys, d.Keys);
  EXPECT_EQ(SmallDocDirectory().Flags, d.Flags);
  EXPECT_EQ(SmallDocDirectory().Offsets, d.Offsets);
  EXPECT_EQ(2, d.Count);
}

// Both directories are refused, naming the file, when their size does not
// match their counts exactly: a cut write, a byte more, a count gone wrong.
TEST(PageDirectoryFormat, DamagedDirectoriesAreRefused) {
  const std::string feats = EncodeFeatPageDirectory(SmallFeatDirectory());
  const std::string docs = EncodeDocPageDirectory(SmallDocDirectory());
  // Takes the string by value, so each case changes its own copy and the two good encodings stay
  // as they are for the rows after it.
  auto with = [](std::string s, size_t at, char c) {
    s[at] = c;
    return s;
  };
  // The positions follow from the layout checked in ExactBytes. In the features directory, byte 7
  // is the top byte of the zone count, so 0x80 makes it negative; byte 12 is the low byte of the
  // entry count, 3 becoming 127; 16 + 16 * 3 = 64 is where the type count starts. Four bytes from
  // the end starts the last type's Last, and 3 is one past the final entry, 2. In the documents
  // directory, byte 8 turns two entries into one, which leaves bytes over.
  struct Case {
    const char* name;
    std::string bytes;
    bool feat;
  } cases[] = {
      {"feats empty", "", true},
      {"feats cut in the header", feats.substr(0, 10), true},
      {"feats cut in the entries", feats.substr(0, 30), true},
      {"feats cut in the types", feats.substr(0, feats.size() - 1), true},
      {"feats with a byte more", feats + '\0', true},
      {"feats entry count too big", with(feats, 12, '\x7f'), true},
      {"feats type count too big", with(feats, 16 + 16 * 3, '\x09'), true},
      {"feats type range past the entries", with(feats, feats.size() - 4, '\x03'), true},
      {"feats negative zone count", with(feats, 7, '\x80'), true},
      {"docs cut", docs.substr(0, docs.size() - 3), false},
      {"docs with a byte more", docs + '\0', false},
      {"docs entry count too small", with(docs, 8, '\x01'), false},
      {"docs header only", docs.substr(0, 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written out instead of using EXPECT_THROW because the message is checked too: it has to hold
    // the file name in quotes. ADD_FAILURE records the failure without throwing, so the remaining
    // cases still run.
    try {
      if (c.feat) {
        DecodeFeatPageDirectory(c.bytes, "x.spg");
      } else {
        DecodeDocPageDirectory(c.bytes, "x.spg");
      }
      ADD_FAILURE() << "accepted";
    } catch (const core::CorruptionError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find("\"x.spg\"")) << e.what();
    }
  }
}

// The two headers differ in width: the features count takes 8 bytes and the documents count 4,
// each followed by a 4 byte zone count. That gives 12 and 8 bytes, the offsets at which the first
// page starts.
TEST(PageFileHeaders, ExactBytesAndDamage) {
  EXPECT_EQ("05 00 00 00 00 00 00 00 02 00 00 00",
            Hex(EncodeFeatsHeader({.Count = 5, .ZoneCount = 2})));
  EXPECT_EQ("07 00 00 00 01 00 00 00", Hex(EncodeDocsHeader({.Count = 7, .ZoneCount = 1})));
  core::TMemoryStream good(EncodeFeatsHeader({.Count = 5, .ZoneCount = 2}));
  const TFeatsHeader h = ReadFeatsHeader(good, "f.dat");
  EXPECT_EQ(5, h.Count);
  EXPECT_EQ(2, h.ZoneCount);
  // Six of the 8 bytes: the count is whole and the zone count is half there.
  core::TMemoryStream cut(EncodeDocsHeader({.Count = 7, .ZoneCount = 1}).substr(0, 6));
  EXPECT_THROW(ReadDocsHeader(cut, "d.dat"), core::CorruptionError);
  // One above the limit is the smallest zone count that is too big, so this pins the boundary
  // itself. The negative count below covers the other side.
  core::TMemoryStream zones(EncodeDocsHeader({.Count = 7, .ZoneCount = kMaxZoneCount + 1}));
  EXPECT_THROW(ReadDocsHeader(zones, "d.dat"), core::CorruptionError);
  core::TMemoryStream negative(EncodeFeatsHeader({.Count = 1, .ZoneCount = -1}));
  EXPECT_THROW(ReadFeatsHeader(negative, "f.dat"), core::CorruptionError);
}

// After two 4 byte counts, an entry is the id's difference from the one before and then one length
// per zone, as packed integers of 7 bits a byte, low bits first. 300 is 2 * 128 + 44, so it
// becomes AC (44 with the continuation bit) and 02.
TEST(DocIdsLenFormat, RoundTripAndCutEntries) {
  std::string bytes = EncodeDocIdsLenHeader({.DocCount = 2, .ZoneCount = 2});
  PutDocIdsLenEntry(&bytes, 5, {300, 0});
  PutDocIdsLenEntry(&bytes, 1, {1, 7});
  EXPECT_EQ("02 00 00 00 02 00 00 00 05 AC 02 00 01 01 07", Hex(bytes));
  // Zone 5 does not exist in a file of two zones. The entry is still read whole and its delta
  // returned, but the length is 0, so a caller asking for such a zone keeps its place in the
  // stream.
  for (int32_t zone : {0, 1, 5}) {
    SCOPED_TRACE(zone);
    core::TMemoryStream s(bytes);
    TDocIdsLenHeader h;
    ASSERT_TRUE(ReadDocIdsLenHeader(s, &h));
    EXPECT_EQ(2, h.DocCount);
    TDocId delta;
    int32_t len;
    ASSERT_TRUE(ReadDocIdsLenEntry(s, h.ZoneCount, zone, &delta, &len));
    EXPECT_EQ(5, delta);
    EXPECT_EQ(zone == 0 ? 300 : 0, len);
    ASSERT_TRUE(ReadDocIdsLenEntry(s, h.ZoneCount, zone, &delta, &len));
    EXPECT_EQ(1, delta);
    EXPECT_EQ(zone == 0 ? 1 : zone == 1 ? 7 : 0, len);
    EXPECT_FALSE(ReadDocIdsLenEntry(s, h.ZoneCount, zone, &delta, &len));
  }
  // The missing byte is the length of zone 1 in the second entry. Zone 0 is asked for and its
  // length is present, yet the read returns false: an entry counts only when it is whole.
  core::TMemoryStream cut(bytes.substr(0, bytes.size() - 1));
  TDocIdsLenHeader h;
  ASSERT_TRUE(ReadDocIdsLenHeader(cut, &h));
  TDocId delta;
  int32_t len;
  EXPECT_TRUE(ReadDocIdsLenEntry(cut, 2, 0, &delta, &len));
  EXPECT_FALSE(ReadDocIdsLenEntry(cut, 2, 0, &delta, &len));
  // This header reports a bad zone count by returning false, unlike the page file headers, which
  // throw.
  core::TMemoryStream bad_zones(EncodeDocIdsLenHeader({.DocCount = 1, .ZoneCount = 1000}));
  EXPECT_FALSE(ReadDocIdsLenHeader(bad_zones, &h));
}

// A record is a document id, a value whose width depends on the type, and a rank in the last byte.
// 'D' and 'F' carry their value in F, the other three in I. The unused field is 0 in each case and
// is compared as well, so a decoder has to leave it at 0. Both fractions are exact in binary,
// which allows comparing with EXPECT_EQ.
TEST(DopIndFormat, SingleRecordsDecodeWhatWasEncoded) {
  struct Case {
    char type;
    TDopValue v;
  } cases[] = {
      {'D', {.F = 45000.5, .I = 0, .Rank = 7}},
      {'F', {.F = -1.25, .I = 0, .Rank = 0}},
      {'L', {.F = 0, .I = int64_t{-1} << 40, .Rank = 255}},
      {'S', {.F = 0, .I = 123, .Rank = 1}},
      {'I', {.F = 0, .I = -5, .Rank = 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string rec = EncodeDopSingleRecord(c.type, 77, c.v);
    ASSERT_EQ(static_cast<size_t>(DopSingleRecordSize(c.type)), rec.size());
    EXPECT_EQ(77, DecodeDopDocId(rec.data()));
    const TDopValue v = DecodeDopFixedValue(rec.data() + kDopDocIdSize, c.type);
    EXPECT_EQ(c.v.F, v.F);
    EXPECT_EQ(c.v.I, v.I);
    // The cast matters for rank 255: where char is signed, back() would give -1.
    EXPECT_EQ(c.v.Rank, static_cast<uint8_t>(rec.back()));
    // Read back in one read a record, after another, and from every cut:
    // no whole id is the end, a whole id without its value or rank is
    // damage.
    const std::string two = EncodeDopSingleRecord(c.type, 5, c.v) + rec;
    // Starts at one whole record, so the first read succeeds at every length. The cut then moves
    // through the second record byte by byte, up to both records being whole.
    for (size_t len = rec.size(); len <= two.size(); ++len) {
      SCOPED_TRACE(len);
      core::TMemoryStream s(two.substr(0, len));
      TDocId id = -1;
      TDopValue got;
      ASSERT_TRUE(ReadDopSingleRecord(s, c.type, &id, &got));
      EXPECT_EQ(5, id);
      EXPECT_EQ(c.v.F, got.F);
      EXPECT_EQ(c.v.I, got.I);
      EXPECT_EQ(c.v.Rank, got.Rank);
      const size_t rest = len - rec.size();
      if (rest < static_cast<size_t>(kDopDocIdSize)) {
        EXPECT_FALSE(ReadDopSingleRecord(s, c.type, &id, &got));
        EXPECT_EQ(5, id);  // untouched at the end
      } else if (rest < rec.size()) {
        EXPECT_THROW(ReadDopSingleRecord(s, c.type, &id, &got), core::CorruptionError);
      } else {
        ASSERT_TRUE(ReadDopSingleRecord(s, c.type, &id, &got));
        EXPECT_EQ(77, id);
        EXPECT_EQ(c.v.Rank, got.Rank);
      }
    }
  }
  // The 4 bytes between the two sizes are the wider value of 'D'; the id and the rank take the
  // same room in both.
  EXPECT_EQ(13, DopSingleRecordSize('S'));
  EXPECT_EQ(17, DopSingleRecordSize('D'));
}

// A block is a head, with the id's difference and the number of values, followed by the values.
// The strings 7, 300, 5 go up and then down, so reading must not depend on ascending values.
TEST(DopIndFormat, MultiBlocksReadBackWhatWasWritten) {
  const std::vector<TDopValue> strs = {
      {.F = 0, .I = 7, .Rank = 1}, {.F = 0, .I = 300, .Rank = 2}, {.F = 0, .I = 5, .Rank = 3}};
  const std::vector<TDopValue> dates = {{.F = 45000.25, .I = 0, .Rank = 9}};
  for (char type : {'S', 'D'}) {
    SCOPED_TRACE(type);
    const std::vector<TDopValue>& values = type == 'S' ? strs : dates;
    // Two blocks with the same values and then a zero byte, which ends the list.
    const std::string bytes =
        EncodeDopMultiBlock(type, 12, values) + EncodeDopMultiBlock(type, 3, values) + '\0';
    core::TMemoryStream s(bytes);
    for (TDocId want : {12, 3}) {
      TDocId delta;
      int32_t count;
      ASSERT_TRUE(ReadDopMultiHead(s, &delta, &count));
      EXPECT_EQ(want, delta);
      ASSERT_EQ(static_cast<int32_t>(values.size()), count);
      // prev is handed from value to value inside one block and starts at 0 again for the next.
      // The second block repeats the first one's values, so state carried over between blocks
      // would show.
      int32_t prev = 0;
      for (const TDopValue& v : values) {
        const TDopValue got = ReadDopValue(s, type, &prev);
        EXPECT_EQ(v.I, got.I);
        EXPECT_EQ(v.F, got.F);
        EXPECT_EQ(v.Rank, got.Rank);
      }
    }
    TDocId delta;
    int32_t count;
    EXPECT_FALSE(ReadDopMultiHead(s, &delta, &count));  // the end mark
    // Both deltas fit in one byte, so the two blocks have the same length B and the whole is 2B +
    // 1 bytes. Half of that less one is B - 1: the first block without its last byte.
    core::TMemoryStream cut(bytes.substr(0, bytes.size() / 2 - 1));
    EXPECT_THROW(
        {
          while (ReadDopMultiHead(cut, &delta, &count)) {
            int32_t prev = 0;
            for (int32_t i = 0; i < count; ++i) ReadDopValue(cut, type, &prev);
          }
        },
        core::CorruptionError);
  }
  // A count the remaining bytes cannot hold.
  std::string huge;
  // Delta 1 and a count of 1000 with two bytes behind them. The head itself has to throw, so that
  // a caller does not loop over or make room for values that are not there.
  PutPackInt(&huge, 1);
  PutPackInt(&huge, 1000);
  huge += "ab";
  core::TMemoryStream h(huge);
  TDocId delta;
  int32_t count;
  EXPECT_THROW(ReadDopMultiHead(h, &delta, &count), core::CorruptionError);
}

// A file of many pages without records: the sequential readers pass them in
// a loop (the feature reader once recursed per page and ran out of stack).
// A page made a record at a time holds, after each record, the bytes of
// the page of its records so far, which decode back to them; started anew
// it forgets the page before (its head, running offset and previous id):
// lists in some zones only, ids and offsets going down, names of every
// length, documents without lists.
TEST(PageBodies, MadeARecordAtATimeAsTheWholePage) {
  // 300 characters need a length of more than one packed byte. The rows below also go down as well
  // as up, in ids (5, 9, 2, -4) and in offsets (100, 90, 400), so that negative differences are
  // written.
  const std::string long_name(300, 'x');
  const std::vector<TFeatPageRecord> feats = {{5, "a", {{100, 7, 2}, {-1, 0, 0}}},
                                              {9, "", {{-1, 0, 0}, {90, 3, 1}}},
                                              {2, long_name, {{400, 1 << 20, 70000}, {500, 9, 3}}},
                                              {-4, "b", {{-1, 0, 0}, {-1, 0, 0}}}};
  const std::vector<TDocPageRecord> docs = {
      {{12, 1000, 40, 0}, {{1040, 8, 1, 3}, {0, 0, 0, 0}}},
      {{7, 900, 0, 0}, {{0, 0, 0, 2}, {2000, 30, 2, 5}}},
      {{1LL << 40, 5000, 77, 0}, {{5077, 1, 1, 1}, {0, 0, 0, 0}}}};
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first page" : "started anew");
    TFeatPageBody fb;
    // Fills the body with another type, ordinal and base offset, and with the longest name.
    // Anything that Start fails to reset then shows up in the comparisons below.
    if (round == 1) {
      fb.Start(3, 1, 2);
      fb.Add(77, "old", feats[2].Zones);
    }
    // The plain page that grows beside the body. Encoding it whole after each Add gives the
    // expected bytes, and the comparison before the first Add covers a page without records.
    TFeatPage fp{10, 123, 80, {}};
    fb.Start(fp.FeatType, fp.FirstOrdinal, fp.BaseOffset);
    EXPECT_EQ(fb.Bytes(), EncodeFeatPageBody(fp));
    for (const TFeatPageRecord& r : feats) {
      fb.Add(r.FeatId, r.Name, r.Zones);
      fp.Records.push_back(r);
      EXPECT_EQ(fb.Bytes(), EncodeFeatPageBody(fp));
      EXPECT_EQ(fb.Size(), static_cast<int64_t>(fb.Bytes().size()));
      EXPECT_EQ(fb.Count(), static_cast<int32_t>(fp.Records.size()));
    }
    // The body does not hold its own record count or zone count, so both are passed in. In a page
    // file the count stands before the page and the zone count in the file header.
    const TFeatPage back = DecodeFeatPageBody(fb.Bytes(), fb.Count(), 2);
    ASSERT_EQ(back.Records.size(), feats.size());
    for (size_t i = 0; i < feats.size(); ++i) {
      EXPECT_EQ(back.Records[i].FeatId, feats[i].FeatId);
      EXPECT_EQ(back.Records[i].Name, feats[i].Name);
      for (size_t z = 0; z < 2; ++z) {
        // An empty zone was given position -1, which is not expected to come back; positions count
        // only where there are documents.
        if (feats[i].Zones[z].DocCount > 0) {
          EXPECT_EQ(back.Records[i].Zones[z].DocFirstPos, feats[i].Zones[z].DocFirstPos);
        }
      }
    }
    TDocPageBody db;
    if (round == 1) {
      db.Start(4, 4);
      db.Add(docs[2].Doc, docs[2].Zones);
    }
    // Base offset 950 lies between the file positions 1000 and 900 of the first two documents, so
    // the differences take both signs here too.
    TDocPage dp{6, 950, {}};
    db.Start(dp.FirstOrdinal, dp.BaseOffset);
    EXPECT_EQ(db.Bytes(), EncodeDocPageBody(dp));
    for (const TDocPageRecord& r : docs) {
      db.Add(r.Doc, r.Zones);
      dp.Records.push_back(r);
      EXPECT_EQ(db.Bytes(), EncodeDocPageBody(dp));
      EXPECT_EQ(db.Count(), static_cast<int32_t>(dp.Records.size()));
    }
    const TDocPage dback = DecodeDocPageBody(db.Bytes(), db.Count(), 2);
    ASSERT_EQ(dback.Records.size(), docs.size());
    for (size_t i = 0; i < docs.size(); ++i) {
      EXPECT_EQ(dback.Records[i].Doc.DocId, docs[i].Doc.DocId);
      EXPECT_EQ(dback.Records[i].Doc.DocFilePos, docs[i].Doc.DocFilePos);
    }
  }
}

TEST(SequentialReaders, ManyEmptyPagesDoNotDeepenTheStack) {
  constexpr int kPages = 300000;
  core::testing::TempDir dir;
  std::string feats = EncodeFeatsHeader({.Count = 1, .ZoneCount = 1});
  std::string docs = EncodeDocsHeader({.Count = 1, .ZoneCount = 1});
  // Lays out one page as in a page file: the packed record count, then the page as
  // SavePageWithCompress frames it, here without compression.
  auto frame = [](std::string* out, const std::string& body, int32_t count) {
    PutPackInt32(out, count);
    core::TMemoryStream page(body);
    core::TMemoryStream framed;
    SavePageWithCompress(page, -1, framed, false);
    out->append(framed.Data());
  };
  TFeatPage empty_feats{.FeatType = 30, .FirstOrdinal = 0, .BaseOffset = 0, .Records = {}};
  TDocPage empty_docs{.FirstOrdinal = 0, .BaseOffset = 0, .Records = {}};
  // Both empty bodies are encoded once, before the loop, since the same bytes are framed 300000
  // times.
  const std::string feat_body = EncodeFeatPageBody(empty_feats);
  const std::string doc_body = EncodeDocPageBody(empty_docs);
  for (int i = 0; i < kPages; ++i) {
    frame(&feats, feat_body, 0);
    frame(&docs, doc_body, 0);
  }
  // One record after all the empty pages, so that the readers have something to arrive at and
  // passing the pages can be told from giving up early.
  TFeatPage last = empty_feats;
  last.Records.push_back({.FeatId = 5,
                          .Name = "word",
                          .Zones = {TFeatPLF{.DocFirstPos = 0, .Len = 3, .DocCount = 1}}});
  frame(&feats, EncodeFeatPageBody(last), 1);
  TDocPage last_doc = empty_docs;
  last_doc.Records.push_back(
      {.Doc = {.DocId = 9, .DocFilePos = 0, .FileDataLen = 0, .Index = 0}, .Zones = {TDocPLF{}}});
  frame(&docs, EncodeDocPageBody(last_doc), 1);
  const std::string feats_fn = dir.Write("idx_feats.dat", feats);
  const std::string docs_fn = dir.Write("idx_docs.dat", docs);
  const std::string str_fn = dir.Write("idx_docs_str.dat", "");

  // The constructor already stands on the first record: Eof is false and Current is filled before
  // any call to Next. All the empty pages are therefore passed during construction.
  TFeatReader fr(feats_fn, 0, 1 << 20);
  ASSERT_FALSE(fr.Eof());
  EXPECT_EQ(5, fr.Current().FeatId);
  EXPECT_EQ("word", fr.Name());
  fr.Next();
  EXPECT_TRUE(fr.Eof());
  TDocReader dr(docs_fn, str_fn);
  ASSERT_FALSE(dr.Eof());
  EXPECT_EQ(9, dr.Current().DocId);
  dr.Next();
  EXPECT_TRUE(dr.Eof());
}

// FNV-1a, 64 bits: enough to tell any changed byte in a golden table.
uint64_t Fnv1a(const std::string& s) {
  // The standard 64 bit offset basis, and below it the FNV prime. The product wraps modulo 2^64,
  // which is well defined for unsigned types and part of the algorithm.
  uint64_t h = 14695981039346656037ull;
  // Read as unsigned char: a negative char would be sign-extended and change the upper bits of h
  // in the XOR, giving hashes that depend on the platform.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Runs the writer from the documents' own folder, so that the stored file
// paths (and with them every offset) do not depend on the checkout.
class CurrentDir {
 public:
  // old_ is set before the body runs, so it holds the directory from before the change. The
  // current directory belongs to the whole process, so relative paths used anywhere while this
  // object lives resolve against the new one.
  explicit CurrentDir(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~CurrentDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Every file of an index folder written from the 286 fortunes of the sample
// (three document pages, a few dozen feature pages): name, size and hash.
// The table was taken before the writers moved onto the shared codecs; a
// change here means a stored format changed.
TEST(TestIndexGolden, EveryFileKeepsItsBytes) {
  const std::string src = std::string(VOSTREL_SOURCE_DIR) + "/data/sample/fortunes";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(src))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order. The names are passed to the writer in this order,
  // so it must be the same on every machine for the bytes to match.
  std::sort(names.begin(), names.end());
  core::testing::TempDir out;
  const std::string idx_dir = out / "idx";
  {
    // The names are bare file names and open only while the current directory is the sample
    // folder. The block ends right after the write, so the old directory is back before the golden
    // table is read.
    CurrentDir here(src);
    test_support::TTestIndexRecord rec;
    test_support::WriteTestIndex(idx_dir, names, rec);
  }
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(idx_dir))
    files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  std::string table;
  for (const std::string& f : files) {
    const std::string bytes = core::testing::ReadFile(idx_dir + "/" + f);
    // 16 hex digits and the terminating zero. The format pads with zeros, so the hash column keeps
    // its width.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(bytes)));
    table += f + " " + std::to_string(bytes.size()) + " " + hash + "\n";
  }
  // Compares the whole text, so a file that is missing, added or renamed fails as well as one
  // whose bytes changed.
  EXPECT_EQ(core::testing::ReadFile(std::string(TESTDATA_DIR) + "/test_index_golden.txt"), table);
}

}  // namespace
}  // namespace idx
