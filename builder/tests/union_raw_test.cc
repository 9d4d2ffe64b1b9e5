// The union's byte-for-byte copy of packed records is taken only where
// decoding and writing them again would give the same bytes: each case is
// held to the decoding way (the stream reader and writer as the union uses
// them).
#include "builder/internal/union_raw.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "index/stream_reader.h"

namespace builder::internal {
namespace {

// The bytes read and written again by `step`(reader, writer) through the
// union's streams; nullopt when that raises.
template <class Step>
std::optional<std::string> Recode(const std::string& bytes, Step step) {
  try {
    core::TMemoryStream in(bytes), out;
    idx::TStreamReader r(idx::TDataAction::daRead, &in, 0, static_cast<int64_t>(bytes.size()), 2, 0,
                         1 << 12);
    idx::TStreamReader w(idx::TDataAction::daWrite, &out, 0, 0, 2, 0, 1 << 12);
    step(r, w);
    w.Close();
    return out.Data();
  } catch (const core::Exception&) {
    return std::nullopt;
  }
}

// The occurrences re-coded as the union's feature step does.
std::optional<std::string> RecodePostingOcc(const std::string& bytes, int32_t count, bool sent,
                                            bool len) {
  return Recode(bytes, [&](idx::TStreamReader& r, idx::TStreamReader& w) {
    for (int32_t k = 0; k < count; ++k) {
      const idx::TDocPosSentLen p = r.ReadDocPosSentLen(sent, len);
      w.WriteFeatDocSent2({.Pos = p.Pos, .Sent = p.Sent, .Len = p.Len}, sent, len);
    }
  });
}

// A document list re-coded as the union's document step does, with one
// read mask for both sides.
std::optional<std::string> RecodeDocList(const std::string& bytes, int32_t count,
                                         const std::vector<int32_t>& conf) {
  return Recode(bytes, [&](idx::TStreamReader& r, idx::TStreamReader& w) {
    for (int32_t k = 0; k < count; ++k) {
      const idx::TDocSentFeat1 e = r.ReadDocSentFeat1(conf);
      const int32_t c = conf[e.FeatType];
      w.WriteDocSentFeat1(e, (c & 1) != 0, (c & 2) != 0);
      int32_t prev_sent = 0;
      for (int32_t o = 0; o < e.PosCount; ++o) {
        idx::TDocSentFeat2 s = r.ReadDocSentFeat2((c & 4) != 0, (c & 8) != 0);
        if (o > 0 && s.Sent < prev_sent) s.Sent = prev_sent;
        prev_sent = s.Sent;
        if ((c & 2) != 0) w.WriteDocSentFeat2(s, (c & 4) != 0, (c & 8) != 0);
      }
    }
  });
}

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(UnionRawCopy, PostingOccurrencesAreCopiedOnlyWhereRecodingGivesThemBack) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    int32_t Count;
    bool Sent, Len;
    int64_t Want;  // bytes copied, -1 for the decoding way
  };
  const std::vector<TCase> cases = {
      {"one-byte values", B({3, 1, 2, 5, 0, 1}), 2, true, true, 6},
      {"stops after count", B({3, 1, 2, 5, 0, 1, 7}), 2, true, true, 6},
      {"positions only", B({0x81, 0x01, 0x7F}), 2, false, false, 3},
      {"five-byte delta at the limit", B({0xFF, 0xFF, 0xFF, 0xFF, 0x07}), 1, false, false, 5},
      {"longer form of 0", B({0x80, 0x00}), 1, false, false, -1},
      {"longer form of 1", B({0x81, 0x80, 0x00}), 1, false, false, -1},
      {"negative delta", B({0x80, 0x80, 0x80, 0x80, 0x08}), 1, false, false, -1},
      {"position past the integer", B({0xFF, 0xFF, 0xFF, 0xFF, 0x07, 1}), 2, false, false, -1},
      {"sentence past the integer", B({0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0, 1}), 2, true, false, -1},
      {"length beyond 32 bits", B({1, 0x80, 0x80, 0x80, 0x80, 0x10}), 1, false, true, -1},
      {"negative length", B({1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 1, false, true, -1},
      {"cut short", B({1, 0x81}), 2, false, false, -1},
      {"ten-byte value", B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), 1, false,
       false, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int64_t n = PostingOccBytes(c.Bytes, c.Count, c.Sent, c.Len);
    EXPECT_EQ(n, c.Want);
    if (n >= 0) {
      const std::optional<std::string> re = RecodePostingOcc(c.Bytes, c.Count, c.Sent, c.Len);
      ASSERT_TRUE(re.has_value());
      EXPECT_EQ(*re, c.Bytes.substr(0, static_cast<size_t>(n)));
    }
  }
}

TEST(UnionRawCopy, DocumentListsAreCopiedOnlyWhereRecodingGivesThemBack) {
  // Type 1: rank, count, sentence, length; type 2: count and position only;
  // type 3: no occurrences; type 4 not copied (the result codes it apart).
  const std::vector<int32_t> conf = {0, 15, 2, 1, 15};
  const std::vector<uint8_t> masks = {kNotCopied, 15, 2, 1, kNotCopied};
  struct TCase {
    const char* Name;
    std::string Bytes;
    int32_t Count;
    int64_t Want;
  };
  const std::vector<TCase> cases = {
      {"two types", B({1, 5, 2, 90, 1, 3, 1, 0, 4, 2, 1, 7, 1, 9}), 2, 14},
      {"same type, id delta", B({1, 5, 1, 90, 1, 3, 1, 0, 2, 0, 40, 0}), 2, 11},
      {"type without occurrences", B({3, 0x81, 0x01, 42}), 1, 4},
      {"a type the result codes apart", B({4, 5, 1, 90, 1, 3, 1}), 1, -1},
      {"a type beyond the masks", B({5, 5, 0}), 1, -1},
      {"length above a byte", B({1, 5, 1, 90, 1, 3, 0x80, 0x02}), 1, -1},
      {"longer form of a type delta", B({0x81, 0x00, 5, 1, 90, 1, 3, 1}), 1, -1},
      {"negative position delta", B({2, 5, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 1, -1},
      {"negative id", B({2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0}), 1, -1},
      {"rank cut short", B({1, 5, 0}), 1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int64_t n = DocListBytes(c.Bytes, c.Count, masks);
    EXPECT_EQ(n, c.Want);
    if (n >= 0) {
      const std::optional<std::string> re = RecodeDocList(c.Bytes, c.Count, conf);
      ASSERT_TRUE(re.has_value());
      EXPECT_EQ(*re, c.Bytes.substr(0, static_cast<size_t>(n)));
    }
  }
}

}  // namespace
}  // namespace builder::internal
