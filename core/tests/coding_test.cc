// The varint decoders: the bounded buffer form (with its short paths for one
// byte and for ten bytes known to be there) and the byte-by-byte form.
#include "core/coding.h"

#include <gtest/gtest.h>

#include <string>

namespace core {
namespace {

// For rows with ok false the last two values are placeholders that the tests do not read.
struct VarintCase {
  const char* name;
  std::string bytes;
  bool ok;
  uint64_t value;  // when ok
  size_t used;     // bytes taken when ok
};

// Nine bytes carry 9 * 7 = 63 zero bits, so the last byte's lowest bit lands on bit 63. 01 there
// gives 2^63.
std::string Ten(char last) { return std::string(9, '\x80') + last; }

// The low seven bits come first: AC 02 is 0x2C + (2 << 7) = 44 + 256 = 300.
const VarintCase kCases[] = {
    {"zero", std::string(1, '\0'), true, 0, 1},
    {"one byte", "\x7f", true, 127, 1},
    {"two bytes", "\x80\x01", true, 128, 2},
    {"300", "\xac\x02", true, 300, 2},
    {"followed by more", std::string("\xac\x02\x05", 3), true, 300, 2},
    {"ten bytes", Ten('\x01'), true, uint64_t{1} << 63, 10},
    {"max", std::string(9, '\xff') + '\x01', true, ~uint64_t{0}, 10},
    {"negative as 64-bit", std::string(9, '\xff') + '\x01' + "tail", true, ~uint64_t{0}, 10},
    {"empty", "", false, 0, 0},
    {"cut short", "\x80\x80", false, 0, 0},
    {"eleven bytes", Ten('\x80') + '\x01', false, 0, 0},
    {"ten continuation bytes at the end", Ten('\x80'), false, 0, 0},
};

TEST(Varint, BufferDecoderTable) {
  for (const VarintCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A start value that no row expects, so a decoder that stored nothing would fail even for
    // "zero".
    uint64_t v = 12345;
    const char* p = c.bytes.data();
    const char* end = p + c.bytes.size();
    const char* next = GetVarint64Ptr(p, end, &v);
    if (!c.ok) {
      EXPECT_EQ(nullptr, next);
      continue;
    }
    ASSERT_NE(nullptr, next);
    EXPECT_EQ(c.value, v);
    // The pointer stops right behind the varint: for "followed by more" it has moved two bytes of
    // three.
    EXPECT_EQ(c.used, static_cast<size_t>(next - p));
  }
}

TEST(Varint, BytewiseDecoderAgreesAndKeepsThePartialSum) {
  for (const VarintCase& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t at = 0;
    uint64_t v = 12345;
    const VarintRead r = GetVarint64Bytewise(
        [&](unsigned char* b) {
          if (at >= c.bytes.size()) return false;
          *b = static_cast<unsigned char>(c.bytes[at++]);
          return true;
        },
        &v);
    if (c.ok) {
      EXPECT_EQ(VarintRead::kOk, r);
      EXPECT_EQ(c.value, v);
      // A byte fetched through the callback cannot be handed back, so the decoder must not ask for
      // one past the last.
      EXPECT_EQ(c.used, at);
    } else {
      // A cut and an overlong varint may fail in different ways, so only success is ruled out.
      EXPECT_NE(VarintRead::kOk, r);
    }
  }
  // Cut short after one continuation byte: the group read so far.
  const std::string cut = "\x85";
  size_t at = 0;
  uint64_t v = 0;
  EXPECT_EQ(VarintRead::kEnded, GetVarint64Bytewise(
                                    [&](unsigned char* b) {
                                      if (at >= cut.size()) return false;
                                      *b = static_cast<unsigned char>(cut[at++]);
                                      return true;
                                    },
                                    &v));
  // 0x85 is the continuation bit plus 5, and the 5 is stored although the result is kEnded.
  EXPECT_EQ(5u, v);
}

TEST(Varint, RoundTripAcrossLengths) {
  for (int bits = 0; bits <= 64; ++bits) {
    // Gives the largest value of that many bits: 7 gives 127, one byte, and 8 gives 255, two. A
    // shift by 64 is undefined, hence the separate case.
    const uint64_t v = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    SCOPED_TRACE(bits);
    std::string s;
    PutVarint64(&s, v);
    EXPECT_EQ(static_cast<size_t>(VarintLength(v)), s.size());
    uint64_t back = 0;
    EXPECT_EQ(s.data() + s.size(), GetVarint64Ptr(s.data(), s.data() + s.size(), &back));
    EXPECT_EQ(v, back);
  }
}

}  // namespace
}  // namespace core
