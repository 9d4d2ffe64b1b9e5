#include "builder/pos_file_format.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace builder {
namespace {

// A varint of v in `bytes` bytes: the shortest form padded with empty
// groups, as a reader must take it; more than ten bytes is no varint.
void PutPadded(std::string* s, uint64_t v, int bytes) {
  for (int i = 0; i < bytes - 1; ++i) {
    s->push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  s->push_back(static_cast<char>(v & 0x7f));
}

int ShortestLength(uint64_t v) {
  int n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Groups of random values, most written the shortest way, some padded, a
// few past ten bytes, with types of one byte and more, lemma and form
// types without length and rank, and types no record can have.
std::string RandomGroups(std::mt19937& rng, int groups) {
  std::string s;
  auto value = [&](uint64_t v) {
    const int shortest = ShortestLength(v);
    const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
    int len = shortest;
    if (pick < 8) len = std::uniform_int_distribution<int>(shortest, 10)(rng);
    if (pick == 8) len = 11;
    PutPadded(&s, v, len);
  };
  const uint64_t types[] = {10, 30, 20, 1, 127, 128, 32000, 65535, 65536};
  for (int g = 0; g < groups; ++g) {
    const int n = std::uniform_int_distribution<int>(0, 12)(rng);
    value(std::uniform_int_distribution<uint64_t>(0, 1u << 20)(rng));
    value(static_cast<uint64_t>(n));
    for (int i = 0; i < n; ++i) {
      const uint64_t type = types[std::uniform_int_distribution<size_t>(0, 8)(rng) %
                                  (std::uniform_int_distribution<int>(0, 50)(rng) == 0 ? 9 : 8)];
      value(type);
      for (int f = 0; f < ((type == 10 || type == 30) ? 3 : 5); ++f)
        value(std::uniform_int_distribution<uint64_t>(0, uint64_t{1} << (f * 6 + 3))(rng));
    }
  }
  return s;
}

// One way of reading a group: its answer, where it left the pointer, what
// it found and the error it raised.
struct TRead {
  bool ok = false;
  size_t used = 0;
  int64_t doc = 0;
  uint64_t count = 0;
  std::string error;
  std::vector<idx::TFeatPosInfo> records;
};

std::string Dump(const std::vector<idx::TFeatPosInfo>& v) {
  std::string s;
  for (const idx::TFeatPosInfo& r : v)
    s += std::to_string(r.DocId) + "/" + std::to_string(r.FeatType) + "/" +
         std::to_string(r.FeatId) + "/" + std::to_string(r.Pos) + "/" + std::to_string(r.SentNum) +
         "/" + std::to_string(r.Len) + "/" + std::to_string(r.Rank) + ";";
  return s;
}

// Passing over a group, and decoding it onto records already there, give
// what decoding it gives, byte for byte and error for error, wherever the
// bytes end: whole groups, groups cut short, varints past ten bytes, types
// past 65535.
TEST(PosFileFormat, PassingOverAndAppendingAreDecoding) {
  std::mt19937 rng(61);
  int cut = 0, failed = 0, raised = 0, whole = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string bytes = RandomGroups(rng, std::uniform_int_distribution<int>(1, 4)(rng));
    // Cut anywhere, or not at all.
    const size_t size =
        round % 3 == 0 ? bytes.size() : std::uniform_int_distribution<size_t>(0, bytes.size())(rng);
    cut += size < bytes.size();
    const std::string data = bytes.substr(0, size);
    const char* const begin = data.data();
    const char* const end = begin + data.size();
    for (const char* at = begin; at < end;) {
      auto run = [&](auto read) {
        TRead r;
        const char* p = at;
        try {
          r.ok = read(&p, &r);
        } catch (const core::CorruptionError& e) {
          r.error = e.what();
        }
        r.used = static_cast<size_t>(p - at);
        return r;
      };
      const TRead decoded = run([&](const char** p, TRead* r) {
        const bool ok = DecodePosGroup(p, end, &r->records);
        if (ok && !r->records.empty()) {
          r->doc = r->records[0].DocId;
          r->count = r->records.size();
        }
        return ok;
      });
      const TRead skipped = run([&](const char** p, TRead* r) {
        const bool ok = SkipPosGroup(p, end, &r->doc, &r->count);
        if (ok && r->count == 0) r->doc = 0;
        return ok;
      });
      const idx::TFeatPosInfo before{7, 8, 9, 10, 11, 12, 13};
      const TRead appended = run([&](const char** p, TRead* r) {
        r->records = {before};
        const bool ok = AppendPosGroup(p, end, &r->records);
        if (!r->records.empty() && Dump({r->records[0]}) != Dump({before}))
          ADD_FAILURE() << "a record before the group changed";
        if (ok) {
          r->records.erase(r->records.begin());
          if (!r->records.empty()) {
            r->doc = r->records[0].DocId;
            r->count = r->records.size();
          }
        } else if (r->records.size() != 1) {
          ADD_FAILURE() << "records left behind by a group not whole";
        }
        return ok;
      });
      for (const TRead* other : {&skipped, &appended}) {
        ASSERT_EQ(other->error, decoded.error) << round;
        ASSERT_EQ(other->ok, decoded.ok) << round;
        if (!decoded.ok) continue;
        ASSERT_EQ(other->used, decoded.used) << round;
        ASSERT_EQ(other->count, decoded.count) << round;
        ASSERT_EQ(other->doc, decoded.doc) << round;
      }
      if (decoded.ok) {
        ASSERT_EQ(Dump(appended.records), Dump(decoded.records)) << round;
      }
      if (!decoded.error.empty()) {
        ++raised;
        break;
      }
      if (!decoded.ok) {
        ++failed;
        break;
      }
      ++whole;
      at += decoded.used;
    }
  }
  // Every kind of answer was met.
  EXPECT_GT(cut, 100);
  EXPECT_GT(failed, 100);
  EXPECT_GT(raised, 10);
  EXPECT_GT(whole, 1000);
}

// A scan that passes over the groups and readers of the stretches it found
// give the records of one reader of the whole file, whatever the stretches,
// up to the torn last group, which counts as the end.
TEST(PosFileFormat, StretchesFoundByAScanReadAsTheWholeFile) {
  core::testing::TempDir dir;
  std::mt19937 rng(8);
  std::string bytes;
  // Groups that decode: no padding past ten bytes, no type past 65535.
  std::vector<idx::TFeatPosInfo> group;
  while (bytes.size() < (3u << 20)) {
    const std::string g = RandomGroups(rng, 1);
    const char* p = g.data();
    try {
      if (!DecodePosGroup(&p, g.data() + g.size(), &group) || p != g.data() + g.size()) continue;
    } catch (const core::CorruptionError&) {
      continue;
    }
    bytes += g;
  }
  const std::string torn = RandomGroups(rng, 1);
  bytes += torn.substr(0, torn.size() / 2);
  const std::string path = dir / "et1doc_feats.txt.z0";
  core::testing::WriteFile(path, bytes);

  std::vector<idx::TFeatPosInfo> want;
  {
    TPosFileReader all(path);
    while (all.Next(&group)) want.insert(want.end(), group.begin(), group.end());
  }
  for (const size_t stretch : {size_t{1}, size_t{1000}, size_t{400000}}) {
    SCOPED_TRACE(stretch);
    TPosFileReader scan(path);
    std::vector<idx::TFeatPosInfo> got;
    int64_t doc = 0;
    uint64_t count = 0;
    for (bool more = true; more;) {
      const int64_t from = scan.Offset();
      uint64_t records = 0;
      while (records < stretch && (more = scan.Skip(&doc, &count))) records += count;
      TPosFileReader part(path, from, scan.Offset(), 4096);
      const size_t before = got.size();
      while (part.Append(&got)) {
      }
      EXPECT_EQ(got.size() - before, records);
      EXPECT_EQ(part.Offset(), scan.Offset());
    }
    EXPECT_EQ(Dump(got), Dump(want));
  }
}

}  // namespace
}  // namespace builder
