/*
 * Tests DES in CBC mode with ciphertext stealing, which keeps the cipher as long as the plain
 * text, together with the CRC and the key made from a phrase. Round trips cover the short lengths,
 * and the openssl tool serves as an independent reference for whole blocks.
 */
#include "core/des_cts.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/file_util.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

std::string Hex(std::string_view bytes) {
  std::string out;
  // Two hex digits and the terminating zero.
  char buf[3];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

std::string RandomBytes(size_t n, unsigned seed) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

TEST(DesCts, Crc16) {
  EXPECT_EQ(Crc16Standard("123456789"), 0xBB3D);
  EXPECT_EQ(Crc16Standard(""), 0);
  EXPECT_EQ(DesKeyFromPassPhrase("abc").size(), 8u);
  EXPECT_NE(DesKeyFromPassPhrase("abc"), DesKeyFromPassPhrase("abd"));
}

TEST(DesCts, RoundTripEveryLength) {
  const TDesCts des("SomePhrase");
  for (size_t n = 0; n <= 41; ++n) {
    SCOPED_TRACE(n);
    const std::string plain = RandomBytes(n, static_cast<unsigned>(n));
    const std::string cipher = des.Encipher(plain);
    ASSERT_EQ(cipher.size(), n);
    EXPECT_EQ(des.Decipher(cipher), plain);
    // An empty text equals its cipher, and a single byte can come out as itself by chance.
    if (n >= 2) {
      EXPECT_NE(cipher, plain);
      // Another phrase does not read it.
      EXPECT_NE(TDesCts("OtherPhrase").Decipher(cipher), plain);
    }
  }
}

TEST(DesCts, WholeBlocksAreCbcAsOpenSslComputesThem) {
  // Cross-check with the openssl tool: whole blocks are plain CBC with a
  // zero vector; a partial tail changes only the last two blocks.
  core::testing::TempDir dir;
  const std::string plain = RandomBytes(32, 7);
  const std::string in = dir.Write("in", plain);
  // Without -nopad the tool would append a block of padding and the lengths would differ. The
  // legacy provider is named because OpenSSL 3 keeps single DES there.
  const std::string command = "openssl enc -des-cbc -nopad -provider legacy -provider default -K " +
                              Hex(DesKeyFromPassPhrase("SomePhrase")) +
                              " -iv 0000000000000000 -in '" + in + "' -out '" + dir / "out" +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl tool without DES";
  std::string peer;
  ASSERT_TRUE(ReadWholeFile(dir / "out", peer));
  const TDesCts des("SomePhrase");
  EXPECT_EQ(Hex(des.Encipher(plain)), Hex(peer));
  const std::string longer = des.Encipher(plain + "abc");
  // 35 bytes are four blocks and a tail of three. The first three blocks stay as they were; of the
  // fourth, only its first three bytes remain, at offset 24, which leaves eight bytes for the last
  // block.
  EXPECT_EQ(longer.substr(0, 24), peer.substr(0, 24));
  EXPECT_EQ(longer.substr(24, 3), peer.substr(24, 3));  // the stolen head
}

}  // namespace
}  // namespace core
