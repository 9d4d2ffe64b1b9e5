/*
 * Checks that TZipFile and the streaming zip_stream::TZipFile write, read and refuse zip archives
 * as they should. Most tests fill an archive with AddFile and then SetUncompressed, save it to a
 * TMemoryStream or a temporary folder, and load it back through one or both readers. zlib, zip,
 * unzip and Python's zipfile act as independent judges, so these command line tools must be
 * installed. Damage is made by patching bytes at fixed offsets of the zip records after saving.
 * The default size limits are shared by archives created later, so the test that changes them has
 * to restore them.
 */
#include "core/zip_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <thread>
#include <vector>

#include "core/coding.h"
#include "core/cp1251.h"
#include "core/stream.h"
#include "core/tests/temp_dir.h"
#include "core/zip_stream_reader.h"

namespace core {
namespace {

using testing_util::ReadFile;
using testing_util::RunTool;
using testing_util::TempDir;
using testing_util::WriteFile;

// Entry i made a stored (not deflated) entry holding text.
void MakeStored(TZipFile& z, size_t i, const std::string& text) {
  // Both sizes equal text.size() because nothing is deflated, and the CRC is that of the plain
  // text. CentralDirectory[i] is not touched here; the tests only read such entries in memory.
  z.Files[i].CompressedData = text;
  z.Files[i].CommonFileHeader.CompressionMethod = 0;
  z.Files[i].CommonFileHeader.CompressedSize = static_cast<uint32_t>(text.size());
  z.Files[i].CommonFileHeader.UncompressedSize = static_cast<uint32_t>(text.size());
  z.Files[i].CommonFileHeader.Crc32 = ZipCRC32(text);
}

// Gives two lowercase digits per byte, the form Python's bytes.hex() prints, so the two can be
// compared. The loop takes unsigned char because a negative char would index before the start of
// digits.
std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A few entries with Russian (CP1251) names and texts of several sizes.
std::vector<std::pair<std::string, std::string>> SampleEntries() {
  // The running number makes each repetition differ. The text comes to about 140 KB, several times
  // deflate's 32 KiB window.
  std::string long_text;
  for (int i = 0; i < 3000; ++i)
    long_text += Cp("Съешь же ещё этих мягких французских булок. ") + std::to_string(i);
  // Tests rely on this order: they damage entry 0, expect entry 1 to be empty and treat entry 2 as
  // the one inside a folder. The last text is given its length because it starts with a zero byte,
  // which would otherwise end it at once.
  return {
      {Cp("документ_1.html"), Cp("<p>Привет, мир!</p>")},
      {"empty.txt", ""},
      {Cp("папка/Текст.txt"), long_text},
      {"bin.dat", std::string("\x00\x01\xFF\x98", 4)},
  };
}

TZipFile MakeArchive() {
  TZipFile z;
  for (const auto& [name, text] : SampleEntries()) {
    z.AddFile(name, 0);
    // AddFile appends, so the entry just added is the last one.
    z.SetUncompressed(z.GetCount() - 1, text);
  }
  return z;
}

// zlib's raw deflate data of v at level (compress2 without the zlib header
// and trailer): what the archives held when zlib deflated them.
std::string ZlibDeflate(const std::string& v, int level) {
  // compressBound is the worst case for this input length, so the output buffer cannot be too
  // small. compress2 then replaces n with the length really written.
  uLongf n = compressBound(static_cast<uLong>(v.size()));
  std::string out(n, '\0');
  EXPECT_EQ(Z_OK, compress2(reinterpret_cast<Bytef*>(out.data()), &n,
                            reinterpret_cast<const Bytef*>(v.data()), static_cast<uLong>(v.size()),
                            level));
  // The zlib wrapping is a 2-byte header and a 4-byte Adler-32 trailer, 6 bytes in all: of a
  // 20-byte result, the 14 bytes from offset 2 are kept.
  return out.substr(2, n - 6);
}

// zlib's raw inflate of the whole of data; "<bad>" unless the deflate data
// ends exactly at its end.
std::string ZlibInflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits tell zlib to expect raw deflate data without a header or trailer.
  EXPECT_EQ(Z_OK, inflateInit2(&zs, -MAX_WBITS));
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  // Input cut short does not loop forever: once inflate can make no progress it returns
  // Z_BUF_ERROR, which ends the loop and gives "<bad>".
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  // Reaching the end of the stream is not enough: input left in avail_in means that bytes follow
  // the last block.
  const bool whole = rc == Z_STREAM_END && zs.avail_in == 0;
  inflateEnd(&zs);
  return whole ? out : "<bad>";
}

// Texts large and small: empty, shorter than a block header, one byte
// repeated, lines like the pipeline's, noise that does not compress, and
// larger than the 32 KiB window.
std::vector<std::string> DeflateTexts() {
  std::string big;
  // The product scatters the first number of each line: i = 1 gives 7919, and i = 13 gives 102947
  // % 100003 = 2944. With about 28 bytes a line, i stays near 110,000 at most, so the int product
  // does not overflow.
  for (int i = 0; big.size() < 3'000'000; ++i)
    big += Cp("строка номер ") + std::to_string(i * 7919 % 100003) + "\t99\t" + std::to_string(i) +
           "\n";
  std::string noise(300'000, '\0');
  // A linear congruential generator with a fixed seed makes the same noise on each run. The
  // unsigned arithmetic wraps by definition, and the top byte is used because the low bits of such
  // a generator repeat after short periods.
  uint32_t x = 1;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  return {"",      "a",
          "hello", std::string(70000, 'a'),
          big,     Cp("текст ") + big.substr(0, 5000),
          noise,   big.substr(100, 70'000)};
}

// Pairs each level with the zlib level number whose output it is measured against. The tests that
// loop over this table cover a new level only once it is listed here.
const std::pair<TZipCompressionLevel, int> kLevels[] = {{TZipCompressionLevel::clDefault, 6},
                                                        {TZipCompressionLevel::clFastest, 1},
                                                        {TZipCompressionLevel::clNone, 0},
                                                        {TZipCompressionLevel::clMax, 9}};

// The entry data is raw deflate data that zlib's own inflater takes back to
// the text, ending exactly where the data ends, at about zlib's size at the
// same level number: whatever the level, size or thread, and whichever
// entry came before (the compressors are kept between entries).
TEST(ZipFileTest, DeflatedEntriesInflateWithZlibAtZlibsRatio) {
  const std::vector<std::string> texts = DeflateTexts();
  auto check_all = [&] {
    // In the second round the empty text comes right after one of 70,000 bytes, so state that a
    // larger entry left in a kept compressor would show.
    for (int round = 0; round < 2; ++round)
      for (const std::string& text : texts)
        for (const auto& [level, zlevel] : kLevels) {
          SCOPED_TRACE(std::to_string(text.size()) + " bytes at level " + std::to_string(zlevel));
          const std::string ours = ZipDeflate(text, level);
          // ASSERT_TRUE with == keeps megabytes of text out of the failure message. A failure
          // returns from the lambda only, so the join below is still reached.
          ASSERT_TRUE(ZlibInflate(ours) == text);
          const size_t zlib = ZlibDeflate(text, zlevel).size();
          // Allows 5 percent and 16 bytes over zlib: 1000 bytes from zlib permit 1066. The fixed
          // part matters for tiny texts, where 5 percent rounds down to nothing.
          EXPECT_LE(ours.size(), zlib + zlib / 20 + 16);
        }
  };
  // Both threads deflate at the same time, so a compressor used by two threads at once could spoil
  // the results.
  std::thread other(check_all);
  check_all();
  // The thread's copy of the lambda still refers to texts, so it must finish before this function
  // returns. Destroying a joinable std::thread would also end the program.
  other.join();
}

// The deflate data handed out beside the contents is exactly the entry's
// deflate stream, without bytes stored after its last block, whatever the
// level; entries that are stored, or whose contents fail their CRC, hand
// out none.
TEST(ZipFileTest, DeflateDataOfAnEntryEndsWithItsLastBlock) {
  for (const std::string& text : DeflateTexts())
    for (const auto& [level, zlevel] : kLevels)
      for (const std::string& tail : {std::string(), std::string("tail"), std::string(1, '\0')}) {
        SCOPED_TRACE(std::to_string(text.size()) + " bytes at level " + std::to_string(zlevel) +
                     ", " + std::to_string(tail.size()) + " bytes after");
        TZipFile z;
        z.AddFile("a.htm");
        const std::string deflated = ZipDeflate(text, level);
        // The tail becomes part of the entry's compressed data, so the end of the deflate stream
        // has to be found by inflating, not from the stored size.
        z.SetDeflated(0, text, deflated + tail);
        // Starts as a value that cannot be right, so a call that leaves the view alone is noticed.
        std::string_view got = "unset";
        ASSERT_TRUE(z.GetUncompressed(0, &got) == text);
        EXPECT_TRUE(got == deflated);
      }
  TZipFile z;
  z.AddFile("stored.txt");
  z.AddFile("damaged.txt");
  z.SetUncompressed(1, "some text some text");
  MakeStored(z, 0, "plain");
  std::string_view got = "unset";
  EXPECT_EQ(z.GetUncompressed(0, &got), "plain");
  EXPECT_TRUE(got.empty());
  // One flipped bit in the CRC leaves the deflate data sound: it still inflates, and only the
  // final comparison can fail.
  z.Files[1].CommonFileHeader.Crc32 ^= 1;
  got = "unset";
  EXPECT_THROW((void)z.GetUncompressed(1, &got), EZipFileCRCError);
  // The view must be emptied even though the call left by an exception.
  EXPECT_TRUE(got.empty());
}

// Into a string that held a longer or a shorter text before, stored and
// deflated entries alike: the contents alone come out.
TEST(ZipFileTest, ContentsIntoAStringUsedBefore) {
  TZipFile z;
  z.AddFile("long.txt");
  z.AddFile("short.txt");
  z.AddFile("stored.txt");
  const std::string long_text(5000, 'x'), short_text = "short text";
  z.SetUncompressed(0, long_text);
  z.SetUncompressed(1, short_text);
  MakeStored(z, 2, "plain");
  std::string out = "something left from before";
  // The order makes the string shrink and grow through both kinds of entry: 5000, 10, 5, 5000, 5
  // and 10 bytes.
  for (const int i : {0, 1, 2, 0, 2, 1}) {
    z.GetUncompressed(i, nullptr, out);
    EXPECT_EQ(out, i == 0 ? long_text : i == 1 ? short_text : "plain") << i;
  }
}

// An archive written at any level holds what the same archive with zlib's
// deflate data held, apart from the compressed bytes and their size: the
// same records field by field, the same contents through both readers, and
// Info-ZIP's unzip tests both sound.
TEST(ZipFileTest, ArchivesHoldWhatZlibsArchivesHeldAtEveryLevel) {
  TempDir dir;
  const std::vector<std::string> texts = DeflateTexts();
  for (const auto& [level, zlevel] : kLevels) {
    SCOPED_TRACE(zlevel);
    TZipFile ours, zlib;
    // Has to be set before the entries are filled, because SetUncompressed deflates the text at
    // once.
    ours.CompressionLevel = level;
    for (size_t i = 0; i < texts.size(); ++i) {
      const std::string name = Cp("текст_") + std::to_string(i) + ".pre";
      const int32_t k = static_cast<int32_t>(i);
      ours.AddFile(name, 0);
      ours.SetUncompressed(k, texts[i]);
      zlib.AddFile(name, 0);
      zlib.SetDeflated(k, texts[i], ZlibDeflate(texts[i], zlevel));
      // Each entry gets a day of its own, so stamps swapped between entries would show.
      ours.SetDateTime(k, 43968.5733333333 + static_cast<double>(i));
      zlib.SetDateTime(k, 43968.5733333333 + static_cast<double>(i));
    }
    const std::string ours_path = dir / ("ours" + std::to_string(zlevel) + ".zip");
    const std::string zlib_path = dir / ("zlib" + std::to_string(zlevel) + ".zip");
    ours.SaveToFile(ours_path);
    zlib.SaveToFile(zlib_path);
    TZipFile a, b;
    a.LoadFromFile(ours_path);
    b.LoadFromFile(zlib_path);
    zip_stream::TZipFile s;
    s.LoadFromFile(ours_path, 512 * 1024);
    ASSERT_EQ(a.GetCount(), static_cast<int32_t>(texts.size()));
    ASSERT_EQ(b.GetCount(), a.GetCount());
    ASSERT_EQ(s.GetCount(), a.GetCount());
    for (int32_t i = 0; i < a.GetCount(); ++i) {
      // These are copies, so clearing fields below does not harm the entries that are inflated
      // afterwards.
      TCommonFileHeader ha = a.Files[i].CommonFileHeader, hb = b.Files[i].CommonFileHeader;
      EXPECT_EQ(ha.CompressedSize, a.Files[i].CompressedData.size());
      // The compressed size may differ between the two deflaters. It is checked against the real
      // data first and then cleared in both, so that the rest must match byte for byte.
      ha.CompressedSize = hb.CompressedSize = 0;
      std::string ea, eb;
      EncodeCommonFileHeader(&ea, ha);
      EncodeCommonFileHeader(&eb, hb);
      EXPECT_EQ(Hex(ea), Hex(eb));
      TFileHeader ca = a.CentralDirectory[i], cb = b.CentralDirectory[i];
      EXPECT_EQ(ca.CommonFileHeader.CompressedSize, a.Files[i].CompressedData.size());
      ca.CommonFileHeader.CompressedSize = cb.CommonFileHeader.CompressedSize = 0;
      // A local header's offset is the sum of what precedes it, including earlier compressed data,
      // so it may differ from the second entry on.
      ca.RelativeOffsetOfLocalHeader = cb.RelativeOffsetOfLocalHeader = 0;
      ea.clear(), eb.clear();
      EncodeCentralHeader(&ea, ca);
      EncodeCentralHeader(&eb, cb);
      EXPECT_EQ(Hex(ea + ca.FileName), Hex(eb + cb.FileName));
      EXPECT_TRUE(a.GetUncompressed(i) == texts[i]);
      EXPECT_TRUE(b.GetUncompressed(i) == texts[i]);
      EXPECT_TRUE(s.GetUncompressed(i) == texts[i]);
    }
    for (const std::string& path : {ours_path, zlib_path}) {
      int status = 0;
      // With -tqq unzip checks the CRC of each entry and prints next to nothing unless something
      // is wrong; 2>&1 brings its complaints into the failure message.
      const std::string unzip = RunTool("unzip -tqq '" + path + "' 2>&1", &status);
      EXPECT_EQ(status, 0) << path << ": " << unzip;
    }
  }
}

TEST(ZipFileTest, OneEntryHasTheExactLayout) {
  TZipFile z;
  z.AddFile("a.txt", 0);
  z.SetUncompressed(0, "hello");
  z.SetDateTime(0, 43968.5733333333);  // 2020-05-17 13:45:36
  TMemoryStream m;
  z.SaveToStream(m);
  const std::string& b = m.Data();
  // The expected data comes from ZipDeflate itself, since valid deflate output is not unique. This
  // test pins the records around it.
  const std::string deflated = ZipDeflate("hello", TZipCompressionLevel::clDefault);
  // 35 is the 30-byte local header plus the 5-byte name, 51 is the 46-byte central header plus the
  // name, and 22 is the end record.
  ASSERT_EQ(b.size(), 35 + deflated.size() + 51 + 22);
  EXPECT_EQ(b.substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(DecodeFixed16(&b[4]), 20);  // version needed
  EXPECT_EQ(DecodeFixed16(&b[6]), 0);   // flags: no character set marked
  EXPECT_EQ(DecodeFixed16(&b[8]), 8);   // deflate
  // MS-DOS time holds hours, minutes and half seconds: 13 * 2048 + 45 * 32 + 36 / 2 = 28082.
  EXPECT_EQ(DecodeFixed16(&b[10]), 28082);
  // MS-DOS date holds years since 1980, month and day: 40 * 512 + 5 * 32 + 17 = 20657.
  EXPECT_EQ(DecodeFixed16(&b[12]), 20657);
  EXPECT_EQ(DecodeFixed32(&b[14]), 0x3610A686u);  // CRC-32 of "hello"
  EXPECT_EQ(DecodeFixed32(&b[18]), deflated.size());
  EXPECT_EQ(DecodeFixed32(&b[22]), 5u);
  EXPECT_EQ(b.substr(30, 5), "a.txt");
  EXPECT_EQ(b.substr(35, deflated.size()), deflated);
  const size_t central = 35 + deflated.size();
  EXPECT_EQ(b.substr(central, 4), "PK\x01\x02");
  EXPECT_EQ(DecodeFixed32(&b[central + 42]), 0u);  // local header offset
  const size_t end = central + 51;
  EXPECT_EQ(b.substr(end, 4), "PK\x05\x06");
  // The entry count is stored twice, for this disk and for the whole archive; the two agree in a
  // single-file archive.
  EXPECT_EQ(DecodeFixed16(&b[end + 8]), 1);
  EXPECT_EQ(DecodeFixed16(&b[end + 10]), 1);
  // The size and the start of the central directory, from which a reader can find its records.
  EXPECT_EQ(DecodeFixed32(&b[end + 12]), 51u);
  EXPECT_EQ(DecodeFixed32(&b[end + 16]), central);
}

TEST(ZipFileTest, EmptyValueIsTheEmptyDeflateBlock) {
  TZipFile z;
  z.AddFile("e", 0);
  z.SetUncompressed(0, "");
  // One final block with fixed Huffman codes that holds just the end mark: 3 header bits and 7
  // zero bits, padded to two bytes.
  EXPECT_EQ(z.Files[0].CompressedData, std::string("\x03\x00", 2));
  EXPECT_EQ(z.Files[0].CommonFileHeader.UncompressedSize, 0u);
  EXPECT_EQ(z.Files[0].CommonFileHeader.Crc32, 0u);
  EXPECT_EQ(z.GetUncompressed(0), "");
  TMemoryStream m;
  // False here means that there was nothing to extract, not that an error occurred, and the stream
  // stays empty.
  EXPECT_FALSE(z.ExtractToStream(0, m));
  EXPECT_EQ(m.Size(), 0);
}

TEST(ZipFileTest, RoundTripThroughBothReaders) {
  TempDir dir;
  const std::string path = dir / "out.zip";
  MakeArchive().SaveToFile(path);
  const auto entries = SampleEntries();
  // Both values of the flag must give the same names and contents.
  for (bool whole : {false, true}) {
    TZipFile z;
    z.LoadFromFile(path, whole);
    ASSERT_EQ(z.GetCount(), static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(z.GetName(static_cast<int32_t>(i)), entries[i].first);
      EXPECT_EQ(z.GetUncompressed(static_cast<int32_t>(i)), entries[i].second);
    }
  }
  zip_stream::TZipFile s;
  s.LoadFromFile(path, 512 * 1024);
  // Find works on sorted entries, so Sort has to come first; indexes change with it, which is why
  // each entry is looked up by name.
  s.Sort();
  for (const auto& [name, text] : entries) {
    int32_t i = -1;
    ASSERT_TRUE(s.Find(name, &i)) << name;
    EXPECT_EQ(s.GetUncompressed(i), text);
  }
}

TEST(ZipFileTest, OutsideToolsAcceptWhatWeWrite) {
  TempDir dir;
  const std::string path = dir / "out.zip";
  TZipFile z = MakeArchive();
  z.SaveToFile(path);
  int status = 0;
  const std::string unzip = RunTool("unzip -t '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << unzip;
  EXPECT_NE(unzip.find("No errors detected"), std::string::npos) << unzip;

  const std::string script = dir / "check.py";
  // Python decodes a name without flag 0x800 as cp437. Encoding it back with the same codec
  // restores the stored bytes, so CP1251 names can be compared as hex. testzip returns None when
  // each entry's CRC fits.
  WriteFile(script,
            "import sys, zipfile, zlib\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "assert z.testzip() is None\n"
            "for i in z.infolist():\n"
            "    raw = i.filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437')\n"
            "    print(raw.hex(), '%08x' % zlib.crc32(z.read(i)), i.file_size)\n");
  // Error output is not merged here, because the whole output is compared with the expected
  // listing.
  const std::string listed = RunTool("python3 '" + script + "' '" + path + "'", &status);
  EXPECT_EQ(status, 0);
  std::string expected;
  for (const auto& [name, text] : SampleEntries()) {
    char crc[16];
    // Padded to eight digits as in the script, so the CRC of the empty entry is 00000000 on both
    // sides.
    std::snprintf(crc, sizeof crc, "%08x", ZipCRC32(text));
    expected += Hex(name) + " " + crc + " " + std::to_string(text.size()) + "\n";
  }
  EXPECT_EQ(listed, expected);
}

TEST(ZipFileTest, ReadsArchivesOfOutsideTools) {
  TempDir dir;
  const std::string src = dir / "src";
  ASSERT_EQ(mkdir(src.c_str(), 0700), 0);
  const auto entries = SampleEntries();
  // Flat names only: the tool keeps folder entries of its own.
  std::vector<std::pair<std::string, std::string>> flat = {entries[0], entries[1], entries[3]};
  // Entry 2's long text goes in under a name without a folder; it is the flat[3] read back through
  // the streaming reader below.
  flat.push_back({Cp("Длинный.txt"), entries[2].second});
  std::string names;
  for (const auto& [name, text] : flat) {
    WriteFile(src + "/" + name, text);
    names += " '" + name + "'";
  }
  int status = 0;
  // In the C locale zip does not take the CP1251 names for UTF-8. -X leaves out extra file
  // attributes, and the archive is written outside src.
  RunTool("cd '" + src + "' && LC_ALL=C zip -q -X ../tool.zip" + names + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  const std::string py = dir / "make.py";
  WriteFile(py,
            "import sys, zipfile\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    z.writestr('stored.txt', b'plain bytes', zipfile.ZIP_STORED)\n"
            "    z.writestr('deflated.txt', b'abc' * 1000, zipfile.ZIP_DEFLATED)\n");
  RunTool("python3 '" + py + "' '" + (dir / "py.zip") + "'", &status);
  ASSERT_EQ(status, 0);

  TZipFile tool;
  tool.LoadFromFile(dir / "tool.zip");
  ASSERT_EQ(tool.GetCount(), static_cast<int32_t>(flat.size()));
  for (const auto& [name, text] : flat) {
    SCOPED_TRACE(Hex(name));
    // Looked up by name, so the test does not depend on the order in which the tool stored the
    // entries.
    const int32_t i = tool.IndexOf(name);
    ASSERT_GE(i, 0);
    EXPECT_EQ(tool.GetUncompressed(i), text);
  }
  zip_stream::TZipFile streamed;
  streamed.LoadFromFile(dir / "tool.zip", 4096);
  streamed.Sort();
  int32_t at = -1;
  ASSERT_TRUE(streamed.Find(flat[3].first, &at));
  EXPECT_EQ(streamed.GetUncompressed(at), flat[3].second);

  TZipFile python;
  python.LoadFromFile(dir / "py.zip");
  ASSERT_EQ(python.GetCount(), 2);
  // Makes sure that the entry really is stored, so the read below takes the path without
  // inflating.
  EXPECT_EQ(python.Files[0].CommonFileHeader.CompressionMethod, 0);
  EXPECT_EQ(python.GetUncompressed(0), "plain bytes");
  std::string abc;
  for (int i = 0; i < 1000; ++i) abc += "abc";
  EXPECT_EQ(python.GetUncompressed(1), abc);
}

TEST(ZipFileTest, StreamedArchivesAreRefusedClearly) {
  TempDir dir;
  // Written to a stream that cannot seek, the sizes follow the data in a
  // descriptor (python) or go to zip64 records (the zip tool reading a pipe).
  const std::string py = dir / "streamed.py";
  // Pipe offers write but no working tell or seek, so zipfile cannot go back to fill in the sizes
  // and puts them after the data.
  WriteFile(py,
            "import io, sys, zipfile\n"
            "class Pipe(io.RawIOBase):\n"
            "    def __init__(self, f): self.f = f\n"
            "    def writable(self): return True\n"
            "    def write(self, b): return self.f.write(b)\n"
            "with open(sys.argv[1], 'wb') as f:\n"
            "    with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:\n"
            "        z.writestr('a.txt', b'abc' * 100)\n");
  int status = 0;
  RunTool("python3 '" + py + "' '" + (dir / "descriptor.zip") + "'", &status);
  ASSERT_EQ(status, 0);
  // The first dash sends the archive to standard output and the second reads the entry from
  // standard input, so zip does not know the entry's size when it starts.
  RunTool("cd '" + dir.path() + "' && echo some text | zip -q - - > zip64.zip", &status);
  ASSERT_EQ(status, 0);
  const std::pair<const char*, const char*> cases[] = {{"descriptor.zip", "data descriptor"},
                                                       {"zip64.zip", "zip64"}};
  for (const auto& [file, reason] : cases) {
    SCOPED_TRACE(file);
    TZipFile z;
    // The message is checked as well as the type, because it has to tell the user which
    // unsupported feature was met.
    try {
      z.LoadFromFile(dir / file);
      ADD_FAILURE() << "loaded";
    } catch (const CorruptionError& e) {
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
    zip_stream::TZipFile s;
    EXPECT_THROW(s.LoadFromFile(dir / file, 0), CorruptionError);
  }
}

TEST(ZipFileTest, DamagedArchivesGiveClearErrors) {
  TMemoryStream good;
  MakeArchive().SaveToStream(good);
  const std::string bytes = good.Data();

  struct Case {
    const char* what;
    std::string data;
  };
  std::string long_name = bytes;
  EncodeFixed16(&long_name[26], 0xFFFF);  // name length far past the end
  std::string huge_size = bytes;
  // The value still fits a signed 32-bit integer, so a test for negative sizes alone would not
  // catch it.
  EncodeFixed32(&huge_size[18], 0x7FFFFFF0);  // compressed size past the end
  // In entry 0 the header takes 30 bytes and the name 15, so a cut at 20 falls in the header and
  // one at 60 after the data has begun. Dropping the last 40 bytes removes the 22-byte end record
  // and 18 bytes of the last central record.
  const Case truncated[] = {
      {"cut in the first header", bytes.substr(0, 20)},
      {"cut in the data", bytes.substr(0, 60)},
      {"cut in the central directory", bytes.substr(0, bytes.size() - 40)},
      {"name length", long_name},
      {"compressed size", huge_size},
  };
  for (const Case& c : truncated) {
    SCOPED_TRACE(c.what);
    TMemoryStream m(c.data);
    TZipFile z;
    EXPECT_THROW(z.LoadFromStream(m), CorruptionError);
    zip_stream::TZipFile s;
    // This reader takes ownership of its stream, while TZipFile above only borrows m for the load.
    EXPECT_THROW(s.LoadFromStream(std::make_unique<TMemoryStream>(c.data)), CorruptionError);
  }

  // A wrong CRC in a deflated entry and in a stored one.
  TZipFile z;
  TMemoryStream m(bytes);
  z.LoadFromStream(m);
  // Changed after loading, so the error must come from reading the entry.
  z.Files[0].CommonFileHeader.Crc32 ^= 1;
  try {
    (void)z.GetUncompressed(0);
    ADD_FAILURE();
  } catch (const EZipFileCRCError& e) {
    EXPECT_EQ(std::string(e.what()), "CRC Error in \"" + Cp("документ_1.html") + "\".");
  }
  TZipFile stored;
  stored.AddFile("s", 0);
  stored.Files[0].CommonFileHeader.CompressionMethod = 0;
  stored.Files[0].CompressedData = "abc";
  // The CRC of a different text of the same length, so the length alone cannot reveal the
  // mismatch.
  stored.Files[0].CommonFileHeader.Crc32 = ZipCRC32("abd");
  EXPECT_THROW((void)stored.GetUncompressed(0), EZipFileCRCError);
  stored.Files[0].CommonFileHeader.Crc32 = ZipCRC32("abc");
  EXPECT_EQ(stored.GetUncompressed(0), "abc");

  // Broken deflate data, and a header that claims more than the data give.
  TZipFile broken;
  broken.AddFile("b", 0);
  broken.SetUncompressed(0, "some text");
  // The low three bits of the first byte are the block header. All ones means a final block of
  // type 3, which deflate reserves, so inflating fails at the first block.
  broken.Files[0].CompressedData[0] = '\xFF';
  EXPECT_THROW((void)broken.GetUncompressed(0), CorruptionError);
  broken.SetUncompressed(0, "some text");
  // The data inflates to 9 bytes where 1000 are claimed; the shortfall must be reported and not
  // padded.
  broken.Files[0].CommonFileHeader.UncompressedSize = 1000;
  broken.Files[0].CommonFileHeader.Crc32 = 0;
  EXPECT_THROW((void)broken.GetUncompressed(0), EZipFileCRCError);
}

TEST(ZipFileTest, StreamReaderChecksCrcAndLength) {
  TMemoryStream src;
  MakeArchive().SaveToStream(src);
  std::string bytes = src.Data();
  // The local header is 30 bytes and the name follows it, so this is byte 3 of the first entry's
  // compressed data.
  bytes[30 + Cp("документ_1.html").size() + 3] ^= 0x55;  // inside the deflate data
  zip_stream::TZipFile s;
  // Loading succeeds because the contents are not checked until an entry is read.
  s.LoadFromStream(std::make_unique<TMemoryStream>(bytes));
  EXPECT_THROW((void)s.GetUncompressed(0), CorruptionError);
  // A failed read must not spoil the reader: the next entry still comes out.
  EXPECT_EQ(s.GetUncompressed(1), "");
}

TEST(ZipFileTest, WriterRefusesWhatNeedsZip64) {
  TZipFile many;
  // One more than the 16-bit count in the end record can hold. Files and CentralDirectory are
  // parallel lists, so both grow together.
  for (int i = 0; i < 65536; ++i) {
    many.Files.emplace_back();
    many.CentralDirectory.emplace_back();
  }
  TMemoryStream m;
  try {
    many.SaveToStream(m);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos);
  }
  // Nothing may be written before the refusal, or a useless partial archive would be left behind.
  EXPECT_EQ(m.Size(), 0);

  TZipFile big;
  big.AddFile("huge", 0);
  big.AddFile("next", 0);
  // The size itself still fits in 32 bits, but the second entry would start at 0xFFFFFFF0 + 30 + 4
  // = 4294967314, past the largest 32-bit offset, 4294967295.
  big.Files[0].CommonFileHeader.CompressedSize = 0xFFFFFFF0;  // as if 4 GiB were held
  EXPECT_THROW(big.SaveToStream(m), Exception);
  EXPECT_EQ(m.Size(), 0);
}

TEST(ZipFileTest, IndexOutOfRange) {
  TZipFile z;
  z.AddFile("a", 0);
  // The nearest invalid indexes on either side of the only entry.
  for (int32_t i : {-1, 1}) {
    try {
      (void)z.GetName(i);
      ADD_FAILURE();
    } catch (const ListError& e) {
      EXPECT_STREQ(e.what(), "Index out of range.");
    }
    EXPECT_THROW((void)z.GetUncompressed(i), ListError);
    EXPECT_THROW(z.SetDateTime(i, 0), ListError);
  }
}

TEST(ZipFileTest, SortAndFind) {
  TZipFile z;
  for (const char* n : {"c", "a"}) z.AddFile(n, 0);
  z.Sort();
  EXPECT_EQ(z.GetName(0), "a");
  struct Case {
    const char* name;
    bool found;
    int32_t index;
  };
  for (const Case& c : {Case{"b", false, 1}, Case{"c", true, 1}, Case{"d", false, 2},
                        Case{"a", true, 0}, Case{"", false, 0}}) {
    SCOPED_TRACE(c.name);
    int32_t i = -1;
    // For a missing name Find still sets the index, to the place where the name would be inserted:
    // between a and c, b gives 1, and d, after both, gives 2.
    EXPECT_EQ(z.Find(c.name, &i), c.found);
    EXPECT_EQ(i, c.index);
  }
  // Byte order: Cyrillic (0xC0..) after Latin, central records move along.
  TZipFile r;
  const std::vector<std::string> names = {Cp("я"), "b", Cp("А"), "a", "b", "Z", "_"};
  // The attribute marks each central record with its name's first byte, so a record that did not
  // move with its entry shows. The mask is needed where char is signed: 0xFF would otherwise widen
  // to 0xFFFFFFFF.
  for (const auto& n : names) r.AddFile(n, static_cast<uint32_t>(n[0] & 0xFF));
  r.Sort();
  std::string order;
  for (int32_t i = 0; i < r.GetCount(); ++i) {
    order += r.GetName(i) + ",";
    EXPECT_EQ(r.CentralDirectory[i].FileName, r.GetName(i));
    EXPECT_EQ(r.CentralDirectory[i].ExternalFileAttributes,
              static_cast<uint32_t>(r.GetName(i)[0] & 0xFF));
  }
  // In bytes this is 0x5A, 0x5F, 0x61, 0x62 twice, 0xC0 and 0xFF. Case is not folded, and both
  // entries named b are kept.
  EXPECT_EQ(order, "Z,_,a,b,b," + Cp("А") + "," + Cp("я") + ",");
}

TEST(ZipFileTest, NamesAndStamps) {
  struct Case {
    const char* in;
    const char* zip;
    const char* dos;
  };
  // A drive or a server and share prefix is dropped. What remains gets forward slashes in a zip
  // name and backslashes in a DOS name.
  for (const Case& c : {Case{"C:\\dir\\file.txt", "dir/file.txt", "dir\\file.txt"},
                        Case{"\\\\server\\share\\dir\\f", "dir/f", "dir\\f"},
                        Case{"plain/name", "plain/name", "plain\\name"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ToZipName(c.in), c.zip);
    EXPECT_EQ(ToDosName(c.in), c.dos);
  }
  TZipFile z;
  z.AddFile("dir/file.txt", 0);
  // IndexOf accepts a Windows path for a stored zip name, but letter case still has to match.
  EXPECT_EQ(z.IndexOf("C:\\dir\\file.txt"), 0);
  EXPECT_EQ(z.IndexOf("dir/File.txt"), -1);

  // 2020-05-17 13:45:36 is day 43968 plus 49536 s.
  z.SetDateTime(0, 43968 + 49536.0 / 86400);
  // The stamp is kept in the local and the central header, and SetDateTime must change both.
  for (const TCommonFileHeader* h :
       {&z.Files[0].CommonFileHeader, &z.CentralDirectory[0].CommonFileHeader}) {
    EXPECT_EQ(h->LastModFileTimeDate & 0xFFFF, 28082u);
    EXPECT_EQ(h->LastModFileTimeDate >> 16, 20657u);
  }
  // The stamp has an even number of seconds, so the 2-second steps of MS-DOS time lose nothing.
  // The tolerance of 1e-9 day is about 0.09 ms.
  EXPECT_NEAR(z.GetDateTime(0), 43968 + 49536.0 / 86400, 1e-9);
  // Out of the MS-DOS range: clamped, never wrapped.
  z.SetDateTime(0, 0);  // 1899-12-30
  // The date half is 0x0021: year 0, month 1, day 1, which is 1980-01-01 at midnight, the earliest
  // stamp the format has.
  EXPECT_EQ(z.Files[0].CommonFileHeader.LastModFileTimeDate, 0x00210000u);
  z.SetName(0, Cp("новое"));
  // SetName must carry the new length into the central record as well. It counts CP1251 bytes, 5
  // here.
  EXPECT_EQ(z.CentralDirectory[0].CommonFileHeader.FileNameLength, Cp("новое").size());
}

TEST(ZipFileTest, OnlyAnEndRecordGivesNoEntries) {
  std::string e;
  TEndOfCentralDir end;
  end.EndOfCentralDirSignature = kEndOfCentralDirSignature;
  // The archive consists of the end record alone, so a reader must accept that signature where the
  // first local header would be.
  EncodeEndOfCentralDir(&e, end);
  TMemoryStream m(e);
  TZipFile z;
  z.LoadFromStream(m);
  EXPECT_EQ(z.GetCount(), 0);
  zip_stream::TZipFile s;
  s.LoadFromStream(std::make_unique<TMemoryStream>(e));
  EXPECT_EQ(s.GetCount(), 0);
}

TEST(ZipFileTest, StreamReaderEntryWithoutArchive) {
  zip_stream::TZipFile s;
  // The entry is counted, but no stream was loaded that could supply its contents, so reading it
  // fails. Index 1 fails differently, as out of range.
  s.AddFile("header only", 0);
  EXPECT_EQ(s.GetCount(), 1);
  EXPECT_THROW((void)s.GetUncompressed(0), Exception);
  EXPECT_THROW((void)s.GetUncompressed(1), ListError);
}

TEST(ZipFileTest, StreamReaderLoadsManyEntries) {
  TZipFile z;
  for (int i = 0; i < 2500; ++i) {
    z.AddFile("doc" + std::to_string(i) + ".txt", 0);
    z.SetUncompressed(i, "text " + std::to_string(i));
  }
  TempDir dir;
  z.SaveToFile(dir / "many.zip");
  zip_stream::TZipFile s;
  s.LoadFromFile(dir / "many.zip", 512 * 1024);
  EXPECT_EQ(s.GetCount(), 2500);
  s.Sort();
  int32_t i = -1;
  // Sorted by bytes, the names do not stand in numeric order, so the text shows that each entry
  // kept its own data position through Sort.
  ASSERT_TRUE(s.Find("doc1777.txt", &i));
  EXPECT_EQ(s.GetUncompressed(i), "text 1777");
}

TEST(ZReadStreamTest, HeaderWindowFooter) {
  TMemoryStream inner(std::string("xxcdeyy"));
  // Presents the header "ab", then 3 bytes of inner from offset 2, "cde", then the footer "fg": 2
  // + 3 + 2 = 7 bytes.
  TZReadStream r(inner, 2, 3, "ab", "fg");
  EXPECT_EQ(r.Size(), 7);
  char buf[8] = {};
  EXPECT_EQ(r.Read(buf, 7), 7);
  EXPECT_EQ(std::string(buf, 7), "abcdefg");
  EXPECT_EQ(r.Seek(-2, TSeekOrigin::soEnd), 5);
  // Seven bytes are asked for, but only the two of the footer remain after position 5, so the read
  // is short and not an error.
  EXPECT_EQ(r.Read(buf, 7), 2);
  EXPECT_EQ(std::string(buf, 2), "fg");
  // A seek past the end stops at the size, whereas a negative position is kept as it is and a read
  // from there gives nothing.
  EXPECT_EQ(r.Seek(100, TSeekOrigin::soBeginning), 7);
  EXPECT_EQ(r.Seek(-10, TSeekOrigin::soBeginning), -10);
  EXPECT_EQ(r.Read(buf, 1), 0);
  EXPECT_EQ(r.Seek(3, TSeekOrigin::soBeginning), 3);
  // Position 3 is the d of the window, so this read crosses from the window into the footer.
  EXPECT_EQ(r.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "def");
  try {
    r.Write("a", 1);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Stream Is ReadOnly!");
  }
}

TEST(ZipFileTest, EntryNamesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    bool safe;
  };
  // Two dots count only as a whole path component, so "a..b" passes. Backslashes separate
  // components just as slashes do, and absolute paths, drive prefixes and the empty name are
  // refused.
  for (const Case& c :
       {Case{"a.txt", true}, Case{"dir/sub/a.txt", true}, Case{"a..b", true}, Case{"../a", false},
        Case{"dir/../../a", false}, Case{"dir\\..\\a", false}, Case{"/etc/passwd", false},
        Case{"\\x", false}, Case{"C:x", false}, Case{"..", false}, Case{"", false}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeZipEntryName(c.name), c.safe);
  }
  EXPECT_EQ(ZipEntryPathIn("/out", "a/b.txt"), "/out/a/b.txt");
  EXPECT_THROW((void)ZipEntryPathIn("/out", "../b.txt"), FileError);
}

// Offset of central record k of an archive without a comment.
size_t CentralRecord(const std::string& zip, int k) {
  // Without a comment the end record is the last thing in the file, and its bytes 16 to 19 hold
  // the start of the central directory.
  size_t at = DecodeFixed32(zip.data() + zip.size() - kEndOfCentralDirSize + 16);
  // Each record is a fixed part followed by a name, an extra field and a comment, whose lengths
  // are at offsets 28, 30 and 32. k must be below the entry count, as nothing checks it here.
  for (int i = 0; i < k; ++i)
    at += kCentralFixedSize + DecodeFixed16(zip.data() + at + 28) +
          DecodeFixed16(zip.data() + at + 30) + DecodeFixed16(zip.data() + at + 32);
  return at;
}

// Sets the inflated size entry k claims, in its local and central records.
void ClaimSize(std::string& zip, int k, uint32_t size) {
  const size_t central = CentralRecord(zip, k);
  // Both copies are changed, so a reader sees the same claim from whichever record it takes it.
  // Offset 42 of the central record leads to the local header, where the size is at offset 22.
  EncodeFixed32(&zip[central + 24], size);
  EncodeFixed32(&zip[DecodeFixed32(zip.data() + central + 42) + 22], size);
}

std::string Archive(const std::vector<std::string>& texts) {
  TZipFile z;
  for (size_t i = 0; i < texts.size(); ++i) {
    z.AddFile("e" + std::to_string(i) + ".txt", 0);
    z.SetUncompressed(static_cast<int32_t>(i), texts[i]);
  }
  TMemoryStream m;
  z.SaveToStream(m);
  return m.Data();
}

// Loads bytes with both readers under the given limits and reads every
// entry; returns the first error's text, or "" when all went well.
std::vector<std::string> LoadAndReadAll(const std::string& bytes, uint64_t max_entry,
                                        uint64_t max_archive) {
  // Gets one element per reader, TZipFile first and the streaming reader second. An exception
  // other than CorruptionError is not caught and fails the test.
  std::vector<std::string> errors;
  auto run = [&](auto& z, auto load) {
    // The limits must be in place before load, because the load itself may enforce them.
    z.MaxEntrySize = max_entry;
    z.MaxArchiveSize = max_archive;
    try {
      load(z);
      for (int32_t i = 0; i < z.GetCount(); ++i) (void)z.GetUncompressed(i);
      errors.push_back("");
    } catch (const CorruptionError& e) {
      errors.push_back(e.what());
    }
  };
  TZipFile whole;
  run(whole, [&](TZipFile& z) {
    // m is gone by the time run reads the entries, so TZipFile must hold their data itself after
    // the load.
    TMemoryStream m(bytes);
    z.LoadFromStream(m);
  });
  zip_stream::TZipFile streamed;
  run(streamed,
      [&](zip_stream::TZipFile& z) { z.LoadFromStream(std::make_unique<TMemoryStream>(bytes)); });
  return errors;
}

TEST(ZipFileTest, InflatedSizeLimits) {
  const std::string mib(1 << 20, 'a');
  const std::string three = Archive({mib, mib, mib});
  ASSERT_LT(three.size(), 20000u);  // 3 MiB of text in a few KB
  std::string claims_300_mib = three;
  // 300 << 20 is 314572800, the number expected in the error message below.
  ClaimSize(claims_300_mib, 1, 300u << 20);
  std::string claims_18_gib = three;
  for (int k = 0; k < 3; ++k) ClaimSize(claims_18_gib, k, 0xF0000000u);  // 3 x 3.75 GiB
  std::string five = Archive({mib, mib, mib, mib, mib});
  // The sum needs more than 32 bits. Each claim also exceeds the default entry limit, which
  // already refuses 300 MiB, yet the error expected is the archive's, so the total has to be
  // checked before an entry is read.
  for (int k = 0; k < 5; ++k) ClaimSize(five, k, 0xF0000000u);  // 18.75 GiB together

  struct Case {
    const char* what;
    const std::string& bytes;
    uint64_t max_entry, max_archive;
    const char* error;  // part of the message both readers give, "" for none
  };
  // The limits are inclusive: entries of 1 << 20 bytes pass a limit of 1 << 20 and fail one byte
  // below it, and the total of 3 << 20 behaves the same way. Zero means no limit.
  const Case cases[] = {
      {"within the defaults", three, kDefaultMaxZipEntrySize, kDefaultMaxZipArchiveSize, ""},
      {"entry at the limit", three, 1 << 20, 3 << 20, ""},
      {"entry over the limit", three, (1 << 20) - 1, 0, "inflates to 1048576 bytes, more than"},
      {"archive over the limit", three, 0, (3 << 20) - 1, "its entries inflate to more than"},
      {"no limits", three, 0, 0, ""},
      {"entry claims 300 MiB", claims_300_mib, kDefaultMaxZipEntrySize, kDefaultMaxZipArchiveSize,
       "inflates to 314572800 bytes"},
      {"archive claims 18.75 GiB", five, kDefaultMaxZipEntrySize, kDefaultMaxZipArchiveSize,
       "its entries inflate to more than 17179869184 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& error : LoadAndReadAll(c.bytes, c.max_entry, c.max_archive)) {
      // Success is compared for equality, since searching for an empty text would succeed in any
      // message.
      if (*c.error == '\0') {
        EXPECT_EQ("", error);
      } else {
        EXPECT_NE(std::string::npos, error.find(c.error)) << error;
      }
    }
  }
}

TEST(ZipFileTest, ProgramSetsTheLimitsArchivesStartWith) {
  const std::string three = Archive({std::string(1000, 'a'), "b", "c"});
  SetDefaultZipLimits(999, 5000);
  // Limits are taken over when the archive object is created, so both objects must come after the
  // call above.
  TZipFile whole;
  zip_stream::TZipFile streamed;
  EXPECT_EQ(999u, whole.MaxEntrySize);
  EXPECT_EQ(5000u, streamed.MaxArchiveSize);
  TMemoryStream m(three);
  whole.LoadFromStream(m);
  // Entry 0 has 1000 bytes, one over the entry limit, while the total of 1002 stays below 5000, so
  // only the entry limit can refuse it.
  EXPECT_THROW((void)whole.GetUncompressed(0), CorruptionError);
  // The defaults outlive this test and would otherwise apply to later tests in the same process.
  SetDefaultZipLimits(kDefaultMaxZipEntrySize, kDefaultMaxZipArchiveSize);
  EXPECT_EQ(kDefaultMaxZipEntrySize, TZipFile().MaxEntrySize);
}

TEST(ZipFileTest, OverlappingEntriesAreRefused) {
  const std::string good = Archive({"first text", "second text", "third text"});
  const size_t second_at = DecodeFixed32(good.data() + CentralRecord(good, 1) + 42);
  struct Case {
    const char* what;
    int entry;
    uint32_t offset;
  };
  // The last two offsets point into other bytes and not at a local header: 4 bytes before the
  // second header lies the first entry's data, and 10 bytes after its start is still that header.
  const Case cases[] = {
      {"two records on one header", 2, 0},
      {"a header inside the previous entry's data", 1, static_cast<uint32_t>(second_at - 4)},
      {"a header inside a later entry", 0, static_cast<uint32_t>(second_at + 10)},
  };
  // The unpatched archive loads and reads in both readers, so the errors below come from the
  // changed offset alone.
  EXPECT_EQ((std::vector<std::string>{"", ""}), LoadAndReadAll(good, 0, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    EncodeFixed32(&bad[CentralRecord(bad, c.entry) + 42], c.offset);
    for (const std::string& error : LoadAndReadAll(bad, 0, 0))
      EXPECT_NE(std::string::npos, error.find("overlap")) << error;
  }
}

}  // namespace
}  // namespace core
