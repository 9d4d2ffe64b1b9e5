/*
 * Pins the byte layout of an encoded candidate stream and the refusal of damaged input. Sample()
 * feeds both tests: one compares its encoding with a literal and decodes it back, the other
 * changes single bytes of that encoding. The offsets in the damage table therefore depend on
 * Sample(), and a change to it has to be carried into both tests.
 */
#include "core/polysemy_candidate_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"

namespace core {
namespace {

TPolysemyCandidateStream Sample() {
  TPolysemyCandidateStream s;
  s.Entries.push_back({0, 0, {{7, {{70, "T"}}}}});
  s.Entries.push_back({2, 3, {{8, {{80, "  M"}, {81, "T_M"}}}, {9, {{90, "  M"}}}}});
  return s;
}

TEST(PolysemyCandidateStream, GoldenBytesAndRoundTrip) {
  const std::string bytes = EncodePolysemyCandidateStream(Sample());
  // The length 98 is needed because the literal holds zero bytes, at which a plain C string would
  // end. It is 8 for the header, 29 for the first entry and 61 for the second.
  const std::string want(
      "\x04\0\0\0\x02\0\0\0"        // total 4, 2 entries
      "\0\0\0\0\0\0\0\0\x01\0\0\0"  // 0..0, 1 variant
      "\x07\0\0\0\x01\0\0\0"
      "\x46\0\0\0\x01\0\0\0T"           // TE 7: concept 70 "T"
      "\x02\0\0\0\x03\0\0\0\x02\0\0\0"  // 2..3, 2 variants
      "\x08\0\0\0\x02\0\0\0"            // TE 8, 2 candidates
      "\x50\0\0\0\x03\0\0\0  M"
      "\x51\0\0\0\x03\0\0\0T_M"
      "\x09\0\0\0\x01\0\0\0"
      "\x5A\0\0\0\x03\0\0\0  M",
      98);
  EXPECT_EQ(bytes, want);
  EXPECT_EQ(DecodePolysemyCandidateStream(bytes, "r"), Sample());
  EXPECT_EQ(Sample().TripleCount(), 4);
  TPolysemyCandidateStream empty;
  EXPECT_EQ(DecodePolysemyCandidateStream(EncodePolysemyCandidateStream(empty), "r"), empty);
}

TEST(PolysemyCandidateStream, DamagedStreamsAreRefused) {
  const std::string good = EncodePolysemyCandidateStream(Sample());
  auto with = [&good](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Offsets follow the golden layout: 16 to 19 is the first variant count, low byte first, so 0xFF
  // at 19 makes it negative. At 32 the mark length becomes 64 while 62 bytes are left after it.
  const Case cases[] = {
      {"empty", ""},
      {"total smaller than the candidates", with(0, 3)},
      {"total larger than the candidates", with(0, 5)},
      {"negative total", with(3, '\x80')},
      {"entry count past the end", with(4, 9)},
      {"negative variant count", with(19, '\xFF')},
      {"candidate count past the end", with(24, 0x7F)},
      {"mark length past the end", with(32, 0x40)},
      {"truncated", good.substr(0, good.size() - 1)},
      {"trailing bytes", good + "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DecodePolysemyCandidateStream(c.bytes, "r"), CorruptionError);
  }
}

}  // namespace
}  // namespace core
