/*
 * Checks the buffered file stream, and the window, sequential, zlib and locked streams beside it,
 * by comparing what they give with bytes computed in memory. Bytes makes a pattern whose value at
 * an offset is known, WriteFile puts it on disk through a memory stream, and ReadFile or the
 * underlying stream shows what arrived. Tests that write through a buffer close it in an inner
 * block before they look at the result, because its destructor puts the last buffered bytes out.
 * Small buffers, down to four bytes, make refills happen within short data.
 */
#include "core/buff_file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/buff_stream.h"
#include "core/errors.h"
#include "core/read_stream_limit.h"
#include "core/stream_cs.h"
#include "core/testing/temp_dir.h"
#include "core/zlib_stream.h"

namespace core {
namespace {

// Turns the result of the base's operator / into a std::string, the type the helpers below take as
// a path.
class TempDir : public core::testing::TempDir {
 public:
  std::string File(const char* name) const { return *this / name; }
};

// Offset i holds 'A' + i % 26, so offset 16 is 'Q' and offset 1000 would be 'M'. Offsets 26 apart
// hold the same letter, so keep buffer sizes off multiples of 26 if a shift by one buffer is to
// show.
std::string Bytes(int n) {
  std::string s(static_cast<size_t>(n), '\0');
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>('A' + i % 26);
  return s;
}

void WriteFile(const std::string& path, const std::string& data) {
  TMemoryStream m(data);
  m.SaveToFile(path);
}

std::string ReadFile(const std::string& path) {
  TMemoryStream m;
  m.LoadFromFile(path);
  return m.Data();
}

TEST(BuffFileStreamTest, SeekRulesOfBufferedAndWindowStreams) {
  TempDir dir;
  const std::string path = dir.File("seek.dat");
  WriteFile(path, Bytes(100));
  // Both streams hold the result within 0 to 100. From the end, 5 gives 100 - 5 = 95 in the
  // buffered stream but 100 + 5, cut to 100, in the window; -5 gives 105, cut to 100, and 95.
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t buffered;  // TBuffFileStream over 100 bytes
    int64_t window;    // TReadStreamLimit of length 100
  } cases[] = {
      {5, TSeekOrigin::soEnd, 95, 100},  // buffered counts back; window adds
      {-5, TSeekOrigin::soEnd, 100, 95},    {200, TSeekOrigin::soBeginning, 100, 100},
      {-3, TSeekOrigin::soBeginning, 0, 0}, {40, TSeekOrigin::soBeginning, 40, 40},
  };
  TBuffFileStream f(path, fmOpenRead | fmShareDenyWrite, 16);
  TMemoryStream inner(Bytes(1200));
  // The window covers 1000 to 1099 of 1200 bytes. The inner stream goes on behind it, so a seek
  // cut at the inner end instead of the window's end would show.
  TReadStreamLimit w(&inner, 1000, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " origin " +
                 std::to_string(static_cast<int>(c.origin)));
    // The second and third cases both expect 100 from the buffered stream; without this return to
    // 0, a third seek that did nothing would pass.
    f.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(c.buffered, f.Seek(c.offset, c.origin));
    EXPECT_EQ(c.buffered, f.Position());
    w.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(c.window, w.Seek(c.offset, c.origin));
    // The window's position p is the inner stream's position 1000 + p, so moving the window moves
    // the inner stream too.
    EXPECT_EQ(1000 + c.window, inner.Position());
  }
  EXPECT_EQ(100, f.Size());
  EXPECT_EQ(100, w.Size());
}

TEST(BuffFileStreamTest, ReadsAcrossSeveralRefillsAndFromWrappedPosition) {
  TempDir dir;
  const std::string path = dir.File("r.dat");
  const std::string data = Bytes(1000);
  WriteFile(path, data);
  {
    TBuffFileStream f(path, fmOpenRead | fmShareDenyWrite, 7);
    std::string got(21, '\0');
    EXPECT_EQ(21, f.Read(got.data(), 21));  // three refills
    EXPECT_EQ(data.substr(0, 21), got);
    f.Seek(-5, TSeekOrigin::soCurrent);  // before the buffer: served directly
    std::string back(10, '\0');
    EXPECT_EQ(10, f.Read(back.data(), 10));
    // The position was 21 and went back by 5, so the read covers offsets 16 to 25: five bytes
    // already given and five new ones.
    EXPECT_EQ(data.substr(16, 10), back);
    // Five of the ten bytes asked for remain. The end shows as a short count and then as 0, not as
    // an exception.
    f.Seek(995, TSeekOrigin::soBeginning);
    EXPECT_EQ(5, f.Read(back.data(), 10));  // across the end
    EXPECT_EQ(0, f.Read(back.data(), 10));  // at the end
  }
  // The wrapper is told to free this stream, so it must come from new and must not be deleted here
  // as well.
  auto* inner = new TFileStream(path, fmOpenRead);
  inner->Seek(300, TSeekOrigin::soBeginning);
  TBuffFileStream wrapped(inner, 64, /*free_in_stream=*/true);
  char c = 0;
  ASSERT_EQ(1, wrapped.Read(&c, 1));
  EXPECT_EQ(data[300], c);
  // The wrapper took over the inner stream's position of 300 instead of starting at 0; one byte
  // read makes it 301.
  EXPECT_EQ(301, wrapped.Position());
}

TEST(BuffFileStreamTest, WritesReachTheFileOnlyWhenTheBufferIsSaved) {
  TempDir dir;
  const std::string path = dir.File("w.dat");
  WriteFile(path, Bytes(100));
  {
    TBuffFileStream f(path, fmOpenReadWrite | fmShareExclusive, 64);
    f.Seek(0, TSeekOrigin::soEnd);
    // Ten bytes fit in the 64-byte buffer, so the stream counts 110 while the file on disk still
    // has 100.
    f.WriteString("0123456789");
    EXPECT_EQ(110, f.Size());
    EXPECT_EQ(100, FileSizeOf(path));
    f.SetSize(500);  // never lengthens
    EXPECT_EQ(110, f.Size());
    f.SaveBuffer();
    EXPECT_EQ(110, FileSizeOf(path));
    // A cut below the position pulls it back to the new end, here from 110 to 50.
    f.SetSize(50);
    EXPECT_EQ(50, f.Size());
    EXPECT_EQ(50, f.Position());
  }
  // Read after the destructor has run: closing must not put back bytes that the cut removed.
  EXPECT_EQ(Bytes(50), ReadFile(path));
}

TEST(BuffFileStreamTest, WriteInsideWindowBeyondValidBytesKeepsFileBytes) {
  TempDir dir;
  const std::string path = dir.File("gap.dat");
  const std::string data = Bytes(300);
  WriteFile(path, data);
  {
    TBuffFileStream f(path, fmOpenReadWrite, 64);
    f.Seek(100, TSeekOrigin::soBeginning);
    // The 64-byte window now spans offsets 100 to 163, yet only 100 and 101 have been filled. The
    // write at 120 leaves 18 bytes between, 102 to 119, that were not loaded; saving the buffer as
    // one run to 121 would overwrite them in the file with whatever the buffer held.
    f.WriteString("xy");  // buffer anchored at 100 with 2 valid bytes
    f.Seek(120, TSeekOrigin::soBeginning);
    f.WriteString("zz");  // inside the window, past the valid bytes
  }
  std::string expect = data;
  expect.replace(100, 2, "xy");
  expect.replace(120, 2, "zz");
  EXPECT_EQ(expect, ReadFile(path));
}

TEST(BuffFileStreamTest, CreateWritesAndReadsBackLargerThanBuffer) {
  TempDir dir;
  const std::string path = dir.File("c.dat");
  const std::string data = Bytes(5000);
  {
    TBuffFileStream f(path, fmCreate, 333);
    // 17 does not divide 333, so pieces straddle the buffer's edge: 19 of them make 323 bytes and
    // the next ends at 340. The last piece is two bytes long, since 294 * 17 is 4998 and substr
    // stops at the end.
    for (size_t i = 0; i < data.size(); i += 17) f.WriteString(data.substr(i, 17));
    EXPECT_EQ(5000, f.Size());
    TMemoryStream copy;
    // Called with the position at the end, and still the copy holds the whole stream, including
    // bytes not yet saved to the file. The position is at 5000 again afterwards, so writing could
    // go on.
    f.SaveToStream(copy);
    EXPECT_EQ(data, copy.Data());
    EXPECT_EQ(5000, f.Position());
  }
  EXPECT_EQ(data, ReadFile(path));
}

TEST(BuffFileStreamTest, ReadLnSplitsOnLfAndDropsCrBeforeIt) {
  TempDir dir;
  // A CR goes only when an LF follows it directly. Text after the last LF counts as a line, but an
  // LF at the very end opens no further one, and an empty file has no lines.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\ndef", {"abc", "def"}},
      {"a\rb\n", {"a\rb"}},
      {"\n\nx", {"", "", "x"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string path = dir.File("lines.txt");
    WriteFile(path, c.text);
    // With four bytes per buffer, "abc\r" fills the first one and the LF starts the next, so the
    // CR has to be dropped across a refill.
    TBuffFileStream f(path, fmOpenRead, 4);
    std::string line;
    for (const std::string& want : c.lines) {
      ASSERT_TRUE(f.ReadLn(line));
      EXPECT_EQ(want, line);
    }
    EXPECT_FALSE(f.ReadLn(line));
    // The failing call also empties the string, so the last line does not linger in the caller's
    // variable.
    EXPECT_EQ("", line);
  }
}

// Lines taken from the buffer in place are those a byte at a time gives,
// and the position after each is the same: lines longer than the buffer,
// a CR or an LF at a buffer's end, a read after a seek back before the
// buffer, and a stream shortened after its buffer was filled.
TEST(BuffFileStreamTest, ReadLnInPlaceAsAByteAtATime) {
  TempDir dir;
  // 45 bytes. The LF bytes stand at 3, 12, 13, 16, 20, 40 and 41; the line of "\r\r\n" loses one
  // CR and keeps the other, and the CR inside "k\rl" stays.
  const std::string text = "ab\r\ncdefghij\n\n\r\r\nk\rl\nmnopqrstuvwxyz0123\r\n\nend";
  const std::string path = dir.File("lines.txt");
  // The lines from the position on as ReadLn reads them, a byte at a time,
  // with the position after each.
  auto bytewise = [](TBuffFileStream& f) {
    std::vector<std::pair<std::string, int64_t>> lines;
    std::string line;
    // True while a line has begun but no LF has closed it, so the tail "end" is added as a line,
    // while an end right after an LF adds nothing.
    bool any = false;
    char c;
    while (f.Read(&c, 1) == 1) {
      any = true;
      if (c != '\n') {
        line.push_back(c);
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.emplace_back(line, f.Position());
      line.clear();
      any = false;
    }
    if (any) lines.emplace_back(line, f.Position());
    return lines;
  };
  auto by_lines = [](TBuffFileStream& f) {
    std::vector<std::pair<std::string, int64_t>> lines;
    std::string line;
    while (f.ReadLn(line)) lines.emplace_back(line, f.Position());
    return lines;
  };
  // 4, 5 and 7 are shorter than the 18-character line, so it spans several buffers; 64 holds the
  // whole text at once.
  for (const int32_t buff : {4, 5, 7, 16, 64}) {
    // 3 is the LF whose CR lies just before it, 9 is inside "cdefghij", so the first line is
    // "hij", and 20 is the LF after "k\rl".
    for (const int64_t from : {int64_t{0}, int64_t{3}, int64_t{9}, int64_t{20}}) {
      // -1 leaves the file whole. 30 cuts inside the long line, which then ends as "mnopqrstu"
      // without an LF.
      for (const int64_t cut : {int64_t{-1}, int64_t{30}}) {
        SCOPED_TRACE(std::to_string(buff) + " " + std::to_string(from) + " " + std::to_string(cut));
        auto open = [&](TBuffFileStream& f) {
          // The buffer filled past from, then the position moved back.
          f.Seek(std::min<int64_t>(from + 8, static_cast<int64_t>(text.size()) - 1),
                 TSeekOrigin::soBeginning);
          char c;
          ASSERT_EQ(f.Read(&c, 1), 1);
          // The cut must follow the read, or the buffer would be filled from the short file and
          // could hold no stale bytes. The read itself starts at 28 at the latest, so it succeeds
          // before a cut at 30.
          if (cut >= 0) f.SetSize(cut);
          f.Seek(from, TSeekOrigin::soBeginning);
        };
        // Each on a copy of its own, as the cut shortens the file.
        const std::string path_b = dir.File("lines_b.txt");
        WriteFile(path, text);
        WriteFile(path_b, text);
        TBuffFileStream a(path, fmOpenReadWrite, buff);
        TBuffFileStream b(path_b, fmOpenReadWrite, buff);
        open(a);
        open(b);
        const auto want = bytewise(a);
        // Two empty lists would compare equal and prove nothing.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(by_lines(b), want);
      }
    }
  }
}

TEST(BuffFileStreamTest, ReopenModeHoldsNoFileBetweenReads) {
  TempDir dir;
  const std::string path = dir.File("reopen.dat");
  const std::string data = Bytes(200);
  WriteFile(path, data);
  auto f = TBuffFileStream::CreateWithReopen(path, 16);
  EXPECT_EQ(nullptr, f->RealStream());
  std::string got(50, '\0');
  EXPECT_EQ(50, f->Read(got.data(), 50));
  EXPECT_EQ(data.substr(0, 50), got);
  // The read of 50 bytes needed the file several times with a 16-byte buffer, yet no stream is
  // left open after it.
  EXPECT_EQ(nullptr, f->RealStream());
  // Nothing holds the file: an exclusive open succeeds between reads.
  EXPECT_NO_THROW(TFileStream(path, fmOpenReadWrite | fmShareExclusive));
  // The position lives in the buffered stream, not in a file handle, so a seek works while no file
  // is open and the next read picks it up.
  f->Seek(10, TSeekOrigin::soBeginning);
  std::string again;
  EXPECT_EQ(5, f->ReadStr(again, 5));
  EXPECT_EQ(data.substr(10, 5), again);
}

TEST(BuffFileStreamTest, OpenFailuresPrintTwoLinesAndRaise) {
  TempDir dir;
  const std::string missing = dir.File("missing.dat");
  ::testing::internal::CaptureStdout();
  // The missing file is reported at creation, although this mode keeps no file open afterwards.
  EXPECT_THROW(TBuffFileStream::CreateWithReopen(missing, 16), FileError);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ("File not exists \"" + missing + "\"\nOpen File Error \"" + missing + "\"\n", out);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(TBuffFileStream(missing, fmOpenRead | fmShareDenyWrite, 16), FileError);
  out = ::testing::internal::GetCapturedStdout();
  // Only the second line is compared whole; the text before it is left free in this mode.
  EXPECT_NE(std::string::npos, out.find("\nOpen File Error \"" + missing + "\"\n"));
}

TEST(BuffFileStreamTest, BufferGoBeginServesEarlierBytesDirectly) {
  TempDir dir;
  const std::string path = dir.File("gb.dat");
  const std::string data = Bytes(100);
  WriteFile(path, data);
  TBuffFileStream f(path, fmOpenRead, 32);
  std::string s;
  // 40 bytes through a 32-byte buffer move it past offset 0, so the seek below goes to bytes it no
  // longer holds.
  f.ReadStr(s, 40);
  f.Seek(0, TSeekOrigin::soBeginning);
  f.BufferGoBegin();
  std::string all;
  EXPECT_EQ(100, f.ReadStr(all, 100));
  EXPECT_EQ(data, all);
}

TEST(ReadStreamLimitTest, ReadsNoByteBeyondTheWindow) {
  TMemoryStream inner(Bytes(2000));
  TReadStreamLimit w(&inner, 1000, 50);
  std::string got(80, '\0');
  EXPECT_EQ(50, w.Read(got.data(), 80));
  EXPECT_EQ(Bytes(2000).substr(1000, 50), got.substr(0, 50));
  EXPECT_EQ(0, w.Read(got.data(), 80));
  // 1000 + 50: the second read, made at the window's end, did not move the inner stream.
  EXPECT_EQ(1050, inner.Position());
  // Writing past the end lengthens the window.
  w.Seek(0, TSeekOrigin::soEnd);
  EXPECT_EQ(3, w.Write("abc", 3));
  EXPECT_EQ(53, w.Size());
}

// A stream that cannot tell its size, like a decompressor.
class NoSizeStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Size() override { throw Exception("Invalid stream operation"); }
};

TEST(BuffStreamTest, ReadsSequentiallyFromAStreamWithoutSize) {
  const std::string data = Bytes(777);
  NoSizeStream inner(data);
  TBuffStream b(&inner, 100);
  // The exception from Size becomes -1, and reading must then find the end from short counts
  // alone.
  EXPECT_EQ(-1, b.Size());
  std::string got(1000, '\0');
  EXPECT_EQ(777, b.Read(got.data(), 1000));
  EXPECT_EQ(data, got.substr(0, 777));
  EXPECT_EQ(0, b.Read(got.data(), 10));
}

TEST(BuffStreamTest, WritesThroughTheCallersStream) {
  TMemoryStream inner;
  {
    TBuffStream b(&inner, 10);
    // 28 bytes pass a 10-byte buffer, so the first ones have left it when the seek to 2 comes. The
    // new bytes must replace those in the inner stream, not be appended.
    for (int i = 0; i < 7; ++i) b.WriteString("abcd");
    b.Seek(2, TSeekOrigin::soBeginning);
    b.WriteString("XY");
  }
  EXPECT_EQ("abXYabcdabcdabcdabcdabcdabcd", inner.Data());
}

// A stream that refuses to take more than a few bytes, like a full disk.
class FullDiskStream : public TMemoryStream {
 public:
  // Reports the smaller count instead of throwing, so the caller learns of the loss only by
  // comparing the result with what it asked for.
  int32_t Write(const void* buffer, int32_t count) override {
    return TMemoryStream::Write(buffer, std::min(count, 3));
  }
};

TEST(BuffStreamTest, ShortWriteIsReportedBySaveBufferNotByTheDestructor) {
  FullDiskStream disk;
  {
    TBuffFileStream f(&disk, 64, false);
    f.WriteString("0123456789");
    // The ten bytes fit in the buffer, so WriteString succeeds and the failure surfaces here, when
    // three are taken. The destructor meets the same failure but must keep it in, since an
    // exception leaving a destructor normally ends the program.
    EXPECT_THROW(f.SaveBuffer(), FileError);
  }  // destructor retries quietly
  {
    TBuffStream b(&disk, 64);
    b.WriteString("0123456789");
    try {
      b.SaveBuffer();
      FAIL();
    } catch (const FileError& e) {
      // Only the first seven bytes of the message are fixed; what follows may vary.
      EXPECT_EQ(std::string("\xCD\xE5 \xEC\xEE\xE3\xF3"), std::string(e.what()).substr(0, 7));
    }
  }
}

TEST(ZlibStreamTest, RoundTripThroughWindowStopsAtBlockEnd) {
  const std::string plain = Bytes(100000);
  TMemoryStream packed;
  packed.WriteString("HEAD");
  {
    TCompressionStream cs(TCompressionLevel::clFastest, &packed);
    cs.WriteString(plain);
    cs.Finish();
  }
  // Taken after Finish, which writes out what the compressor still holds; measured earlier, the
  // block would be too short. The 4 is the length of "HEAD".
  const int64_t block_len = packed.Size() - 4;
  packed.WriteString("TAIL-NOT-ZLIB");
  EXPECT_EQ(0x78, static_cast<unsigned char>(packed.Data()[4]));  // zlib header
  TReadStreamLimit window(&packed, 4, block_len);
  TDecompressionStream ds(&window);
  std::string got(plain.size() + 10, '\0');
  int32_t n = 0, total = 0;
  while ((n = ds.Read(got.data() + total, 1000)) > 0) total += n;
  EXPECT_EQ(static_cast<int32_t>(plain.size()), total);
  EXPECT_EQ(plain, got.substr(0, plain.size()));
  // The window keeps the decompressor from reading ahead into the tail, so the packed stream
  // stands exactly at the block's end, where a caller could go on.
  EXPECT_EQ(4 + block_len, packed.Position());
}

TEST(ZlibStreamTest, DamagedDataRaises) {
  // 78 01 is a valid zlib header, so the failure comes from the data behind it: the low bits of FF
  // name a block type that deflate reserves.
  TMemoryStream bad(std::string("\x78\x01\xFF\xFF\xFF\xFF\xFF", 7));
  TDecompressionStream ds(&bad);
  char buf[16];
  EXPECT_THROW(ds.Read(buf, 16), CorruptionError);
}

TEST(StreamCSTest, EnterLeaveBracketAccess) {
  TempDir dir;
  const std::string path = dir.File("cs.dat");
  WriteFile(path, "hello");
  TStreamCS s(path, fmOpenRead | fmShareDenyNone);
  s.Enter();
  // The read depends on the position this seek leaves, so the two belong inside one Enter and
  // Leave pair.
  s.Seek(1, TSeekOrigin::soBeginning);
  char c;
  EXPECT_EQ(1, s.Read(&c, 1));
  s.Leave();
  EXPECT_EQ('e', c);
}

}  // namespace
}  // namespace core
