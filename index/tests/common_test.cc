/*
 * Checks the shared index helpers against fixed bytes, fixed numbers and second calculations:
 * feature keys, packed integers, compressed blocks, document ranks, pre-index lines, occurrence
 * runs and raw records. Tables of cases name the running row with SCOPED_TRACE, so that a failure
 * tells which one broke. The compression tests take zlib's own compress2 as a yardstick, and the
 * rank tests take ReferenceRank, a plain rendering of the formula. Expected bytes are written as
 * hex text and compared through Hex, which makes a change of format show up as a readable
 * difference.
 */
#include "index/common.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "core/testing/temp_dir.h"
#include "core/zip_format.h"
#include "index/compress.h"
#include "index/feat_id.h"
#include "index/pack_int.h"
#include "index/records_format.h"
#include "index/tests/test_util.h"

namespace idx {
namespace {

using testing_util::Hex;

// The type sits above the low 32 bits and the number within them, so type 10 with number 5 is 10 *
// 4294967296 + 5 = 42949672965.
TEST(FeatIdTest, KeyAndTextForms) {
  EXPECT_EQ((int64_t{10} << 32) + 5, Feat2Int64(10, 5));
  EXPECT_EQ(Feat2Int64(10, 5), FeatStr2Int64("10_5"));
  // Text without an underscore gives -1, whereas a part that is missing or not a number, as in the
  // last two lines, throws.
  EXPECT_EQ(-1, FeatStr2Int64("105"));
  EXPECT_EQ(10, FeatInt64GetType(Feat2Int64(10, 5)));
  EXPECT_EQ(5, FeatInt64GetFeatId(Feat2Int64(10, 5)));
  EXPECT_EQ("12_345", FeatInt64ToStr(FeatStr2Int64("12_345")));
  EXPECT_EQ(Feat2Int64(65535, 7), FeatStr2Int64("65535_7"));
  // 65537 is 65536 + 1, so 1 is left of the type.
  EXPECT_EQ(Feat2Int64(1, 2), FeatStr2Int64("65537_2"));  // low 16 bits of the type
  EXPECT_THROW(FeatStr2Int64("x_5"), core::ConvertError);
  EXPECT_THROW(FeatStr2Int64("10_"), core::ConvertError);
}

// Seven bits go into each byte, the lowest first, and the high bit says that more follow. 300 is 2
// * 128 + 44: the first byte is 44 with the high bit set, AC, and the second is 02.
TEST(PackIntTest, GoldenBytes) {
  struct Case {
    int64_t value;
    bool as32;
    std::string hex;
  } cases[] = {
      {0, false, "00"},
      {127, false, "7F"},
      {128, false, "80 01"},
      {300, false, "AC 02"},
      {16384, false, "80 80 01"},
      {-1, true, "FF FF FF FF 0F"},
      {-1, false, "FF FF FF FF FF FF FF FF FF 01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    core::TMemoryStream m;
    // The argument's type picks the overload, and with it the length of a negative number: -1
    // takes five bytes as 32 bits and ten as 64.
    int32_t n = c.as32 ? WritePackInt2Stream(m, static_cast<int32_t>(c.value))
                       : WritePackInt2Stream(m, c.value);
    EXPECT_EQ(c.hex, Hex(m.Data()));
    EXPECT_EQ(static_cast<int32_t>(m.Size()), n);
    const char* p = m.Memory();
    if (c.as32) {
      EXPECT_EQ(static_cast<int32_t>(c.value), ReadPackIntFromBuff(p, m.Memory() + m.Size()));
    } else {
      EXPECT_EQ(c.value, ReadPackInt64FromBuff(p, m.Memory() + m.Size()));
    }
    // The buffer readers move p past the value they have read, here exactly to the end.
    EXPECT_EQ(m.Memory() + m.Size(), p);
    // Writing left the position at the end of the stream.
    m.Seek(0, core::TSeekOrigin::soBeginning);
    // The stream reader is not told the width, so a 32-bit -1 comes back as 4294967295.
    EXPECT_EQ(c.as32 ? static_cast<int64_t>(static_cast<uint32_t>(c.value)) : c.value,
              ReadPackIntFromStream(m));
  }
}

TEST(PackIntTest, DamagedValuesRaiseWithoutReadingPastTheEnd) {
  core::TMemoryStream empty;
  // An empty stream reads as 0 and does not throw.
  EXPECT_EQ(0, ReadPackIntFromStream(empty));
  // Each byte says that another follows. Ten bytes of seven bits are enough for 64 bits, so an
  // eleventh cannot belong to a valid value.
  const std::string eleven(11, '\x80');
  core::TMemoryStream longer(eleven);
  EXPECT_THROW(ReadPackIntFromStream(longer), core::CorruptionError);
  const char* p = eleven.data();
  EXPECT_THROW(ReadPackInt64FromBuff(p, eleven.data() + eleven.size()), core::CorruptionError);
  // Here the length is legal so far, but the buffer ends while the last byte still promises
  // another.
  const std::string cut("\x80\x80", 2);
  p = cut.data();
  EXPECT_THROW(ReadPackInt64FromBuff(p, cut.data() + cut.size()), core::CorruptionError);
  // The stream reader returns what it gathered when the stream ends inside.
  core::TMemoryStream cut_stream(std::string("\x81", 1));
  // 0x81 carries the value 1 together with the mark for a further byte that never comes.
  EXPECT_EQ(1, ReadPackIntFromStream(cut_stream));
}

TEST(PackIntTest, LengthPrefixedStrings) {
  core::TMemoryStream m;
  EXPECT_EQ(1, WriteStr2StreamWithLenHBin("", m));
  EXPECT_EQ("00", Hex(m.Data()));
  const std::string word = core::Cp("Привет");
  // Six letters take one byte each in Windows-1251, and the length takes one more.
  EXPECT_EQ(7, WriteStr2StreamWithLenHBin(word, m));
  // Offset 1 skips the single 00 byte of the empty string written first; offset 0 on the next line
  // reads that string.
  EXPECT_EQ(word, ReadStrFromStreamWithLenHBin(m, 1));
  EXPECT_EQ("", ReadStrFromStreamWithLenHBin(m, 0));
  core::TMemoryStream raw(
      std::string("\x03\x00\x00\x00"
                  "abcdef",
                  10));
  // With true the four-byte length in front, here 3, is read from the stream; with false the
  // caller's length applies.
  EXPECT_EQ("abc", ReadStrFromStream(raw, 0, 0, true));
  // The letters begin at offset 4, so offset 6 is "c".
  EXPECT_EQ("cde", ReadStrFromStream(raw, 6, 3, false));
  EXPECT_EQ("", ReadStrFromStream(raw, 0, 0, false));
  // A length beyond the stream is damage, not a huge allocation.
  core::TMemoryStream bad(std::string("\xFF\xFF\xFF\x07xyz", 7));
  // FF FF FF 07 unpacks to 16777215, while only three bytes follow.
  EXPECT_THROW(ReadStrFromStreamWithLenHBin(bad, 0), core::CorruptionError);
  std::string buf(32, '\0');
  char* w = buf.data();
  EXPECT_EQ(4, WriteStr2BuffWithLenHBin("abc", w));
  const char* r = buf.data();
  EXPECT_EQ("abc", ReadStrFromBuffWithLenHBin(r, buf.data() + 4));
  // The read before moved r, so it is set back. The end now cuts off the last letter, and the
  // length 3 no longer fits.
  r = buf.data();
  EXPECT_THROW(ReadStrFromBuffWithLenHBin(r, buf.data() + 3), core::CorruptionError);
}

// zlib's stream of plain at level, by compress2.
std::string Compress2(std::string_view plain, int level) {
  // compressBound gives room for the worst case. compress2 then puts the real length into cap, and
  // the string is cut to that.
  uLongf cap = compressBound(static_cast<uLong>(plain.size()));
  std::string out(cap, '\0');
  EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                            reinterpret_cast<const Bytef*>(plain.data()),
                            static_cast<uLong>(plain.size()), level));
  out.resize(cap);
  return out;
}

// One deflate state per thread, reset for each call: the bytes of
// compress2 at the fastest level, call after call, whatever came before.
TEST(CommonTest, CompressFastestIsCompress2) {
  // An eight-byte pattern whose bytes shift by 0, 1 or 2, changing every 977 characters, so that
  // the text repeats but not throughout.
  std::string text;
  for (int i = 0; i < 40000; ++i)
    text += static_cast<char>("abcab\xe0\xff\n"[i % 8] + (i / 977) % 3);
  const std::string_view cases[] = {"",
                                    "a",
                                    "abcabcabcabcabc",
                                    std::string_view(text).substr(0, 700),
                                    text,
                                    std::string_view(text).substr(3, 1)};
  // The second round starts with the empty case right after the others have run, so anything left
  // over in the reused state would show as different bytes.
  for (int round = 0; round < 2; ++round)
    for (const std::string_view plain : cases) {
      SCOPED_TRACE(plain.size());
      EXPECT_TRUE(CompressFastest(plain) == Compress2(plain, Z_BEST_SPEED));
    }
}

// A block made around deflate data from elsewhere reads back through the
// readers' own inflate to the plain bytes; it is never longer than plain,
// and is the old block wherever the deflate data would not be shorter.
// Around zlib's own level-1 data it is zlib's stream byte for byte (header,
// data, Adler-32 in its order).
TEST(CompressTest, BlocksAroundDeflateDataFromElsewhere) {
  // Repeating words with changing numbers: text that compresses well, though not to almost
  // nothing.
  std::string text;
  for (int i = 0; text.size() < 200'000; ++i)
    text += "\xf1\xf2\xf0\xee\xea\xe0 " + std::to_string(i * 7919 % 100003) + " <p>\n";
  // The top byte of a simple number generator. The fixed start value gives the same noise in each
  // run, and deflate gains nothing on it.
  std::string noise(5000, '\0');
  uint32_t x = 7;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string same(100'000, 'z');
  const std::string_view plains[] = {"",
                                     "a",
                                     "abcdef",
                                     std::string_view(text).substr(0, 7),
                                     std::string_view(text).substr(0, 40),
                                     std::string_view(text).substr(0, 70'000),
                                     text,
                                     noise,
                                     same};
  const core::TZipCompressionLevel levels[] = {
      core::TZipCompressionLevel::clNone, core::TZipCompressionLevel::clFastest,
      core::TZipCompressionLevel::clDefault, core::TZipCompressionLevel::clMax};
  for (const std::string_view plain : plains) {
    std::vector<std::string> sources;
    for (const core::TZipCompressionLevel level : levels)
      sources.push_back(core::ZipDeflate(plain, level));
    // These two land at places 4 and 5 of sources, after the four levels above; the check on k
    // below counts on that order.
    for (int zlevel : {1, 9}) {
      const std::string z = Compress2(plain, zlevel);
      // A zlib stream is a two-byte header, the deflate data and a four-byte Adler-32. Dropping
      // six bytes in all leaves the bare deflate data.
      sources.push_back(z.substr(2, z.size() - 6));
    }
    for (size_t k = 0; k < sources.size(); ++k) {
      SCOPED_TRACE(std::to_string(plain.size()) + " bytes, source " + std::to_string(k));
      const std::string stored = CompressIfShorterReusing(plain, sources[k]);
      ASSERT_LE(stored.size(), plain.size());
      // A block as long as the plain text is the plain text itself; there is no other mark for it.
      if (stored.size() == plain.size()) {
        EXPECT_TRUE(stored == plain);
      } else {
        EXPECT_TRUE(DecompressString(stored, static_cast<int64_t>(plain.size())) == plain);
        // A trailer that does not match the bytes is damage the reader sees.
        std::string bad = stored;
        // The last byte belongs to the Adler-32, so the data still inflates and only the checksum
        // is wrong.
        bad.back() = static_cast<char>(bad.back() ^ 1);
        EXPECT_THROW(DecompressString(bad, static_cast<int64_t>(plain.size())),
                     core::CorruptionError);
      }
      // Header and trailer add six bytes to the deflate data. Where that is not shorter than the
      // plain bytes, the source is not used and the ordinary block must come out.
      if (sources[k].size() + 6 >= plain.size()) {
        EXPECT_TRUE(stored == CompressIfShorter(plain));
      }
      // Place 4 is the data of zlib's level 1; put back between header and checksum it must be
      // compress2's stream again.
      if (k == std::size(levels) && stored.size() < plain.size()) {
        EXPECT_TRUE(stored == Compress2(plain, 1));
      }
    }
  }
}

// Deflate data that zlib does not inflate to the plain bytes (another
// text's, cut, damaged) never becomes the stored block: the old block does.
TEST(CompressTest, DeflateDataThatIsNotThePlainBytesIsNotReused) {
  std::string plain;
  for (int i = 0; plain.size() < 20'000; ++i) plain += "\xe4\xee\xec " + std::to_string(i) + "\n";
  std::string other = plain;
  // One byte differs and the length is the same, so this data inflates without an error and only a
  // comparison with the plain bytes tells it apart.
  other[5000] = 'x';
  const std::string good = core::ZipDeflate(plain, core::TZipCompressionLevel::clDefault);
  std::string damaged = good;
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  const struct {
    const char* why;
    std::string deflated;
  } cases[] = {
      {"another text's data", core::ZipDeflate(other, core::TZipCompressionLevel::clDefault)},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"a damaged byte", damaged},
      {"not deflate at all", std::string(200, '\xff')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_TRUE(CompressIfShorterReusing(plain, c.deflated) == CompressIfShorter(plain));
  }
  // The counter-check: intact data is used, and its level gives other bytes than the ordinary
  // block. Without this the equalities above would also hold if no source were ever used.
  EXPECT_FALSE(CompressIfShorterReusing(plain, good) == CompressIfShorter(plain));
}

TEST(CompressTest, StatedLengthIsChecked) {
  const std::string plain(5000, 'q');
  const std::string packed = CompressFastest(plain);
  // The usual first byte of a zlib stream: the deflate method with a 32 KB window.
  EXPECT_EQ(0x78, static_cast<unsigned char>(packed[0]));
  EXPECT_EQ(plain, DecompressString(packed, 5000));
  // The length must match exactly; one byte too few is refused just like one too many.
  EXPECT_THROW(DecompressString(packed, 4999), core::CorruptionError);
  EXPECT_THROW(DecompressString(packed, 5001), core::CorruptionError);
  EXPECT_THROW(DecompressString(packed.substr(0, packed.size() / 2), 5000), core::CorruptionError);
  EXPECT_THROW(DecompressString("not zlib at all", 10), core::CorruptionError);
  std::string out(100, '\0');
  // A buffer smaller than the inflated data is filled and its size returned, with no exception.
  EXPECT_EQ(100,
            DecompressToBuf(packed.data(), static_cast<int64_t>(packed.size()), out.data(), 100));
  // The second argument ends the block, so the bytes behind it are not read as data. The plain
  // bytes replace the stream's content, and the position is left at their end.
  core::TMemoryStream m(packed + "trailing");
  DecompressStream(m, static_cast<int64_t>(packed.size()), 5000);
  EXPECT_EQ(plain, m.Data());
  EXPECT_EQ(5000, m.Position());
  EXPECT_EQ("abc", CompressIfShorter("abc"));  // deflate would be longer
  EXPECT_LT(CompressIfShorter(plain).size(), plain.size());
}

// Stored blocks are inflated whole; damage still reads as zlib names it, and
// bytes after the stream are left as zlib leaves them.
TEST(CompressTest, DamagedBlocksSayWhatZlibSays) {
  std::string plain;
  for (int i = 0; plain.size() < 30'000; ++i)
    plain += "\xf2\xe5\xea\xf1\xf2 " + std::to_string(i) + "\n";
  const std::string packed = CompressFastest(plain);
  const int64_t n = static_cast<int64_t>(plain.size());
  // The message for a block that is sound as far as it goes but does not come to the stated
  // length.
  const auto Stated = [](int64_t len) {
    return "Compressed block does not inflate to its stated length of " + std::to_string(len) +
           " bytes";
  };
  EXPECT_TRUE(DecompressString(packed + "tail", n) == plain);
  // Each copy gets one changed byte: in the checksum, in the header, and in the middle of the
  // data.
  std::string adler = packed, header = packed, body = packed;
  adler.back() = static_cast<char>(adler.back() ^ 1);
  // The two header bytes, read as one number, must be divisible by 31; changing the lowest bit
  // breaks that.
  header[1] = static_cast<char>(header[1] ^ 1);
  body[packed.size() / 2] = static_cast<char>(body[packed.size() / 2] ^ 0x55);
  const struct {
    const char* why;
    std::string block;
    int64_t len;
    std::string message;
  } cases[] = {
      {"Adler-32 off", adler, n, "Decompression error: incorrect data check"},
      {"header off", header, n, "Decompression error: incorrect header check"},
      {"one byte more stated", packed, n + 1, Stated(n + 1)},
      {"one byte less stated", packed, n - 1, Stated(n - 1)},
      {"cut", packed.substr(0, packed.size() - 5), n, Stated(n)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Caught by hand because the message is compared too, not only the type of the exception.
    try {
      (void)DecompressString(c.block, c.len);
      // Reached only when the damaged block was accepted.
      ADD_FAILURE() << "inflated";
    } catch (const core::CorruptionError& e) {
      EXPECT_EQ(c.message, e.what());
    }
  }
  // Damage in the middle is refused, whatever zlib calls it.
  EXPECT_THROW((void)DecompressString(body, n), core::CorruptionError);
}

TEST(DocRankTest, FormulaAndLimits) {
  struct Case {
    int32_t type, cnt, avg_lem, avg_word, doc_cnt, feat_cnt;
    uint8_t term_rank, expected;
    const char* why;
  } cases[] = {
      {20, 1, 10, 10, 10, 10, 150, 99, "other type returns term rank capped"},
      {20, 1, 10, 10, 10, 10, 42, 42, "other type returns term rank"},
      {10, 1, 0, 10, 10, 10, 50, 0, "zero average"},
      {10, 1, 100, 0, 10, 100, 50, 57, "worked example: L=1, tf=1/3"},
      {30, 1, 0, 100, 10, 100, 50, 57, "word forms use AvgWord"},
      {10, 1, 100, 0, 1, 100, 50, 57, "log below 1 becomes 1"},
      {10, 1, 100, 0, 1000, 100, 50, 51, "L=3: (1-0.48)*0.2+0.4 = 0.504, rounded up"},
      {10, 1000, 100, 0, 10, 100, 50, 91, "tf near 1 stays at most 91"},
      {10, 1, 100, 0, 0, 100, 50, 0, "log of zero documents fails"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.expected,
              GetDocRank(c.type, c.cnt, c.avg_lem, c.avg_word, c.doc_cnt, c.feat_cnt, c.term_rank));
    // -2 for the logarithm and the coefficient means that neither is given, so the result must
    // equal GetDocRank's.
    EXPECT_EQ(c.expected, GetDocRank2(c.type, c.cnt, c.avg_lem, c.avg_word, c.doc_cnt, c.feat_cnt,
                                      c.term_rank, -2, -2));
  }
  // The shortcuts replace log10 and the coefficient.
  EXPECT_EQ(51, GetDocRank2(10, 1, 100, 0, 10, 100, 0, 3.0, -2));
  EXPECT_EQ(60, GetDocRank2(10, 1, 100, 0, 10, 100, 0, -2, 0.0));
  TDoc2 doc;
  // With all averages and counts at zero, type 10 gets 99, while type 20 keeps its term rank,
  // again cut to 99.
  EXPECT_EQ(99, GetDocRankTempIndex(10, 0, 0, 0, 0, doc, 5));
  EXPECT_EQ(99, GetDocRankTempIndex(20, 0, 0, 0, 0, doc, 100));
  EXPECT_EQ(5, GetDocRankTempIndex(20, 0, 0, 0, 0, doc, 5));
}

// The rank as the formula reads, with the library ceiling: the fast
// ceiling must give the same rank for every input, out-of-range ones too.
uint8_t ReferenceRank(int32_t cnt, int32_t avg, int32_t doc_cnt, int32_t feat_cnt, double log10_doc,
                      double coef) {
  // A value above -1 is taken as the ready logarithm; anything else, such as -2, has it worked out
  // from doc_cnt.
  float l = log10_doc > -1 ? static_cast<float>(log10_doc)
                           : static_cast<float>(std::log10(static_cast<double>(doc_cnt)));
  if (l < 1) l = 1;
  // The mix of float, double and long double decides on which side of a whole number a value
  // falls, so a changed cast can move a rank by one.
  const double denom = (static_cast<double>(feat_cnt) / avg) * 1.5 + static_cast<float>(cnt + 0.5);
  const double tf = cnt / denom;
  const long double r =
      std::ceil(((1.0L - static_cast<long double>(l) * coef) * (tf * 0.6L) + 0.4L) * 100.0L);
  // Must come before the conversion to a byte, which is undefined for values that do not fit.
  // Infinite, negative and too large results all give 0, while 100 to 255 become 99 below.
  if (!std::isfinite(static_cast<double>(r)) || r < 0 || r > 255) return 0;
  const auto rank = static_cast<uint8_t>(r);
  return rank >= 100 ? 99 : rank;
}

TEST(DocRankTest, SameRankAsTheLibraryCeiling) {
  // Crosses averages, document counts, occurrence counts and lengths, with lengths in steps of 1
  // up to 50 and of 7 beyond.
  const int32_t avgs[] = {1, 7, 100, 333};
  const int32_t doc_cnts[] = {1, 2, 3, 9, 10, 11, 99, 100, 1000, 12345, 200000};
  // Negative coefficients and those above 1 push the value out of the usual range, so that the
  // limits are tested along with the rounding.
  const double coefs[] = {0.16, 0.0, 0.5, 1.0, 2.5, -0.2, -0.9};
  int64_t checked = 0, zero = 0, quick_answers = 0;
  for (const int32_t avg : avgs)
    for (const int32_t docs : doc_cnts)
      for (int32_t cnt = 1; cnt <= 40; ++cnt)
        for (int32_t len = 1; len <= 600; len += (len < 50 ? 1 : 7)) {
          // GetDocRank takes no coefficient; it has to match the reference at 0.16.
          ASSERT_EQ(ReferenceRank(cnt, avg, docs, len, -2, 0.16),
                    GetDocRank(10, cnt, avg, 0, docs, len, 0))
              << cnt << " " << avg << " " << docs << " " << len;
          for (const double coef : coefs) {
            const uint8_t want = ReferenceRank(cnt, avg, docs, len, -2, coef);
            ASSERT_EQ(want, GetDocRank2(30, cnt, 0, avg, docs, len, 0, -2, coef))
                << cnt << " " << avg << " " << docs << " " << len << " " << coef;
            // In two parts, as the builder's list writers take it.
            ASSERT_EQ(want, RankOfDocPart(RankDocPart(cnt, avg, len),
                                          std::log10(static_cast<double>(docs)), coef))
                << cnt << " " << avg << " " << docs << " " << len << " " << coef;
            // With the count's weight worked out once: the same rank, or
            // none where only the exact arithmetic tells.
            uint8_t quick = 0;
            // quick holds a rank only when the call returns true; a false result is allowed and
            // simply not counted.
            if (RankOfDocPartQuick(RankDocPart(cnt, avg, len),
                                   RankWeight(std::log10(static_cast<double>(docs)), coef),
                                   &quick)) {
              ASSERT_EQ(want, quick)
                  << cnt << " " << avg << " " << docs << " " << len << " " << coef;
              ++quick_answers;
            }
            zero += want == 0;
            ++checked;
          }
        }
  EXPECT_GT(zero, 0);  // the sweep reaches ranks out of range
  // Guards the sweep itself: if nearly all ranks were 0, the comparisons would prove little.
  EXPECT_GT(checked - zero, checked / 2);
  EXPECT_GT(quick_answers, checked / 2);  // the exact arithmetic is the rare way
  // Where the formula fails the parts give 0 as the whole does.
  struct Case {
    // In the second row 3 / -3 * 1.5 + 1.5 is exactly 0. In the third the logarithm of 400 makes
    // the value about -1410, far below the smallest byte.
    int32_t cnt, avg, len;
    double log10_docs, coef;
    const char* why;
  } fails[] = {{1, 0, 10, 1.0, 0.16, "zero average"},
               {1, -3, 3, 1.0, 0.16, "a denominator of zero"},
               {1, 1, 10, 400.0, 1.0, "a value below the byte"}};
  for (const Case& c : fails) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(GetDocRank2(10, c.cnt, c.avg, 0, 5, c.len, 0, c.log10_docs, c.coef), 0);
    EXPECT_EQ(RankOfDocPart(RankDocPart(c.cnt, c.avg, c.len), c.log10_docs, c.coef), 0);
  }
}

TEST(CommonTest, CodedStringAndBinarySearch) {
  core::TMemoryStream m;
  // Two hex digits make one byte, in either case; the single 7 left at the end is dropped.
  EXPECT_EQ(0, LoadStreamFromCodedString(m, "0aFF7"));
  EXPECT_EQ("0A FF", Hex(m.Data()));
  EXPECT_THROW(LoadStreamFromCodedString(m, "zz"), core::ConvertError);

  struct Case {
    // When the value is absent, index is the place where it would be inserted: 4 in {1, 3, 5}
    // gives 2, and 9 gives 3, one past the end.
    std::vector<int32_t> arr;
    int32_t value;
    bool found;
    int32_t index;
  } cases[] = {
      {{}, 4, false, 0},        {{1, 3, 5}, 4, false, 2}, {{1, 3, 5}, 5, true, 2},
      {{1, 3, 5}, 0, false, 0}, {{1, 3, 5}, 9, false, 3}, {{1, 3, 5}, 1, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A value no search returns, so a call that leaves index alone is noticed.
    int32_t index = -7;
    EXPECT_EQ(c.found, FindInIntArr(c.arr, static_cast<int32_t>(c.arr.size()), c.value, index));
    EXPECT_EQ(c.index, index);
  }
  std::vector<int32_t> a{1, 2};
  SetNewLengthIntegerArr(a, 4);
  // The old values stay and the new places are zero.
  EXPECT_EQ((std::vector<int32_t>{1, 2, 0, 0}), a);
}

// Fields are separated by tabs, and the sixth holds position, length and sentence between bars.
// Both names come back in upper case, and fields after the sixth are ignored. A number that cannot
// be read becomes -1 and the line still counts as good; a missing part makes the call return
// false.
TEST(CommonTest, PreIndexLines) {
  struct Case {
    std::string line;
    bool ok;
    std::string ft, name;
    int32_t id, rank, pos, len, sent;
  } cases[] = {
      {"x\t" + core::Cp("лемма") + "\tname\t12\t40\t3|1|2", true, core::Cp("ЛЕММА"), "NAME", 12, 40,
       3, 1, 2},
      {"x\tf\tn\t1\t2\t3|4|5\tmore\tfields", true, "F", "N", 1, 2, 3, 4, 5},
      {"x\tf\tn\t1\t2\t3|4|s", true, "F", "N", 1, 2, 3, 4, -1},
      {"x\tf\tn\tq\t2\t3|4|5", true, "F", "N", -1, 2, 3, 4, 5},
      {"x\tf\tn\t1\t2", false, "F", "N", 1, -9, -9, -9, -9},
      {"x\tf\tn\t1\t2\t3|4", false, "F", "N", 1, 2, 3, -9, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string ft, name;
    // -9 marks what the call never set. For "3|4" the position has been stored when the missing
    // second bar ends the parsing, so pos is 3 while len and sent stay -9.
    int32_t id = -9, rank = -9, pos = -9, len = -9, sent = -9;
    EXPECT_EQ(c.ok, GetPreIndexStrInfo(c.line.data(), c.line.data() + c.line.size(), ft, name, 0,
                                       id, rank, pos, len, sent));
    EXPECT_EQ(c.ft, ft);
    EXPECT_EQ(c.name, name);
    EXPECT_EQ(c.id, id);
    EXPECT_EQ(c.rank, rank);
    EXPECT_EQ(c.pos, pos);
    EXPECT_EQ(c.len, len);
    EXPECT_EQ(c.sent, sent);
  }
}

TEST(CommonTest, OccurrenceRunsGroupedAndUngrouped) {
  std::vector<TFeatPosInfo> a = {
      {.FeatType = 10, .FeatId = 1, .DocId = 300, .Pos = 2, .SentNum = 1, .Len = 1, .Rank = 50},
      {.FeatType = 20, .FeatId = 2, .DocId = 300, .Pos = 3, .SentNum = 1, .Len = 2, .Rank = 60},
      {.FeatType = 30, .FeatId = 3, .DocId = 300, .Pos = 4, .SentNum = 1, .Len = 1, .Rank = 70},
  };
  core::TMemoryStream grouped;
  EXPECT_EQ(0, SaveArrayFeatPosInfo(a, 3, grouped, true, -1));
  // The document id 300 (AC 02) and the count 3 stand once in front. Types 10 and 30 then have
  // four fields: type, number, position, sentence. Type 20 has length and rank as well, here 02
  // and 3C.
  EXPECT_EQ("AC 02 03 0A 01 02 01 14 02 03 01 02 3C 1E 03 04 01", Hex(grouped.Data()));
  core::TMemoryStream flat;
  SaveArrayFeatPosInfo(a, 2, flat, false, 100);
  // Without grouping the document id is repeated before each record and there is no count. Only
  // the first two of the three records are asked for.
  EXPECT_EQ("AC 02 0A 01 02 01 AC 02 14 02 03 01 02 3C", Hex(flat.Data()));
  // A negative 32-bit field is written as its unsigned value (five bytes),
  // a negative document id as 64 bits (ten).
  const std::vector<TFeatPosInfo> negative = {
      {.FeatType = 20, .FeatId = -1, .DocId = -1, .Pos = 1, .SentNum = -2, .Len = 255, .Rank = 0}};
  core::TMemoryStream neg;
  SaveArrayFeatPosInfo(negative, 1, neg, false, 100);
  EXPECT_EQ("FF FF FF FF FF FF FF FF FF 01 14 FF FF FF FF 0F 01 FE FF FF FF 0F FF 01 00",
            Hex(neg.Data()));
  // Large runs are flushed in chunks and arrive whole.
  std::vector<TFeatPosInfo> many(5000, a[1]);
  // A different document id in each record lets the loop below notice one that is lost, doubled or
  // out of place.
  for (size_t i = 0; i < many.size(); ++i) many[i].DocId = static_cast<int64_t>(i);
  core::TMemoryStream big;
  SaveArrayFeatPosInfo(many, 5000, big, false, 4096);
  const char* p = big.Memory();
  const char* end = p + big.Size();
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(i, ReadPackInt64FromBuff(p, end));
    // The records are copies of the type 20 entry, so six fields follow the id.
    for (int k = 0; k < 6; ++k) ReadPackIntFromBuff(p, end);
  }
  EXPECT_EQ(end, p);
}

// Records written through an order are the bytes of the records moved into
// that order, grouped or not: none, one, a group broken by the order, a
// reversal past the prefetch distance, and cnt shorter than the order.
TEST(CommonTest, OccurrenceRunsThroughAnOrder) {
  // Four neighbouring records share a document, and types 10 and 20 are mixed, so records of both
  // lengths occur.
  std::vector<TFeatPosInfo> a;
  for (int i = 0; i < 40; ++i)
    a.push_back({.FeatType = static_cast<uint16_t>(i % 3 == 0 ? 10 : 20),
                 .FeatId = i * 7 % 11,
                 .DocId = 100 + i / 4,
                 .Pos = i,
                 .SentNum = i / 5,
                 .Len = static_cast<uint8_t>(1 + i % 2),
                 .Rank = static_cast<uint8_t>(90 + i % 9)});
  std::vector<uint32_t> reversed(40);
  for (uint32_t i = 0; i < 40; ++i) reversed[i] = 39 - i;
  // In the broken group, records 0 to 3 belong to document 100 and record 8 to document 102. The
  // order therefore gives three runs, 100, 102, 100, and the two parts of document 100 must not be
  // joined.
  const struct {
    const char* name;
    std::vector<uint32_t> order;
    int32_t cnt;
  } cases[] = {
      {"none", {}, 0},
      {"one", {5}, 1},
      {"a group broken", {0, 1, 8, 2, 3}, 5},
      {"reversed", reversed, 40},
      {"cnt shorter", reversed, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TFeatPosInfo> moved;
    for (uint32_t i : c.order) moved.push_back(a[i]);
    for (bool grouped : {false, true}) {
      core::TMemoryStream through, plain;
      // The case without records passes a one-entry order; cnt is 0, so nothing may be written all
      // the same.
      SaveArrayFeatPosInfo(a, c.cnt, through, grouped, 4096,
                           c.order.empty() ? std::vector<uint32_t>{0} : c.order);
      SaveArrayFeatPosInfo(moved, c.cnt, plain, grouped, 4096);
      EXPECT_EQ(Hex(plain.Data()), Hex(through.Data())) << (grouped ? "grouped" : "flat");
    }
  }
}

TEST(CommonTest, ResultListDump) {
  const core::testing::TempDir tmp;
  const std::string path = tmp / "hbin.txt";
  // count 2; entries (5, 1, 2, 3) and (+300 -> 305, 0, 4, 1000).
  core::TMemoryStream f(std::string("0200000005010203AC0200") + "04E807\r\nsecond line");
  f.SaveToFile(path);
  EXPECT_EQ("5 1 2 3\n305 0 4 1000\n", Check_HBIN_File(path));
  // States 255 entries and holds none.
  core::TMemoryStream bad(std::string("FF000000"));
  bad.SaveToFile(path);
  EXPECT_THROW(Check_HBIN_File(path), core::CorruptionError);
}

// Fixes the stored bytes of each record. Numbers are stored lowest byte first, so 258 appears as
// 02 01 00 00.
TEST(RecordsFormatTest, RawLayouts) {
  char buf[32];
  EncodeDocFeatInfo2(buf, {.DocId = 0x0102030405060708, .Rank = 99, .PosCnt = 258});
  // Packed without gaps: eight bytes of id, one of rank and four of count make 13.
  EXPECT_EQ("08 07 06 05 04 03 02 01 63 02 01 00 00", Hex(std::string(buf, kDocFeatInfo2Size)));
  EncodeDocSentFeat1(buf, {.FeatType = 10, .FeatId = 5, .Rank = 7, .PosCount = 2});
  // Here type and rank take four bytes each, and the bytes above their values must be zero.
  EXPECT_EQ("0A 00 00 00 05 00 00 00 07 00 00 00 02 00 00 00",
            Hex(std::string(buf, kDocSentFeat1Size)));
  EncodeDocSentFeat2(buf, {.Sent = 1, .Pos = 2, .Len = 3});
  EXPECT_EQ("01 00 00 00 02 00 00 00 03 00 00 00", Hex(std::string(buf, kDocSentFeat2Size)));
  EncodeFeatInfo(buf, {.FeatType = 10, .NewFeatId = 2, .FeatId = 3, .FeatStrPos = 4, .IDF = 5});
  TFeatInfo fi;
  ASSERT_NE(nullptr, DecodeFeatInfo(buf, buf + kFeatInfoSize, &fi));
  EXPECT_EQ(4, fi.FeatStrPos);
  EXPECT_EQ(5, fi.IDF);
  // One byte too few gives a null pointer rather than a partly filled record.
  EXPECT_EQ(nullptr, DecodeFeatInfo(buf, buf + kFeatInfoSize - 1, &fi));
  core::TMemoryStream m;
  // Two eight-byte fields and one of four bytes make 20; the document entry on the next line has
  // one more four-byte field, hence 24.
  EXPECT_EQ(20, FeatPLFSwapWrite({.DocFirstPos = 9, .Len = 8, .DocCount = 7}, m));
  EXPECT_EQ(24, DocPLFSwapWrite({.DocSentPos = 1, .Len = 2, .DocSentCount = 3, .DocPosCnt = 4}, m));
  m.Seek(0, core::TSeekOrigin::soBeginning);
  TFeatPLF fp;
  TDocPLF dp;
  // Read back in the order of writing, since nothing in the stream says which kind of entry comes
  // next.
  EXPECT_EQ(20, FeatPLFSwapRead(fp, m));
  EXPECT_EQ(24, DocPLFSwapRead(dp, m));
  EXPECT_EQ(7, fp.DocCount);
  EXPECT_EQ(4, dp.DocPosCnt);
  // The two 16-bit halves change places; the bytes within each half keep their order.
  EXPECT_EQ(0x56781234u, FastSwapLW(0x12345678u));
}

}  // namespace
}  // namespace idx
