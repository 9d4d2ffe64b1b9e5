#include "pipeline/internal/entry_deflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/stream.h"
#include "core/zip_file.h"
#include "pipeline/gostrin.h"

namespace pipeline::internal {
namespace {

std::string Bytes(core::TZipFile& z) {
  core::TMemoryStream ms;
  z.SaveToStream(ms);
  return ms.Data();
}

// Texts like the pipeline's results: repetitive lines, some empty, a few
// larger than zlib's window.
std::string Text(int i) {
  if (i % 17 == 0) return "";
  std::string s;
  for (int k = 0; k < (i % 25 == 5 ? 4000 : 40 + i); ++k)
    s += "word" + std::to_string((k * 7 + i) % 53) + " \t" + std::to_string(k) + "\r\n";
  return s;
}

// Archives filled through the deflater, at every level and with two
// archives filled in turn, are the archives AddFile2Zip writes, byte for
// byte: entries in order, their dates, CRCs and zlib's compressed bytes.
TEST(EntryDeflater, SameArchivesAsDirectDeflate) {
  for (const auto level :
       {core::TZipCompressionLevel::clNone, core::TZipCompressionLevel::clFastest,
        core::TZipCompressionLevel::clDefault, core::TZipCompressionLevel::clMax}) {
    SCOPED_TRACE(static_cast<int>(level));
    core::TZipFile direct_a, direct_b, deferred_a, deferred_b;
    for (core::TZipFile* z : {&direct_a, &direct_b, &deferred_a, &deferred_b})
      z->CompressionLevel = level;
    TEntryDeflater deflater;
    for (int i = 0; i < 60; ++i) {
      const std::string name = std::to_string(i) + ".plm";
      const double date = 45000.25 + i;
      TGostrin::AddFile2Zip(name, Text(i), direct_a, false, date);
      deflater.Add(deferred_a, name, Text(i), date);
      if (i % 3 == 0) {
        TGostrin::AddFile2Zip(name + ".pre", Text(i + 1), direct_b, false, date);
        deflater.Add(deferred_b, name + ".pre", Text(i + 1), date);
      }
    }
    deflater.Finish();
    EXPECT_EQ(Bytes(deferred_a), Bytes(direct_a));
    EXPECT_EQ(Bytes(deferred_b), Bytes(direct_b));
    ASSERT_EQ(deferred_a.Count(), 60);
    EXPECT_EQ(deferred_a.GetUncompressed(5), Text(5));
  }
}

// Contents written into the rooms Room hands out make the archive direct
// deflating makes; a room is empty and holds the bytes asked for once
// contents that long have been deflated.
TEST(EntryDeflater, RoomsOfDeflatedContents) {
  core::TZipFile direct, deferred;
  TEntryDeflater deflater;
  size_t longest = 0;
  for (int i = 0; i < 80; ++i) {
    const std::string text = Text(i);
    longest = std::max(longest, text.size());
    const std::string name = std::to_string(i) + ".plm";
    TGostrin::AddFile2Zip(name, text, direct, false, 45000.5);
    std::string value = deflater.Room(text.size());
    EXPECT_TRUE(value.empty());
    value.assign(text);
    deflater.Add(deferred, name, std::move(value), 45000.5);
    if (i % 10 == 9) deflater.Finish();
  }
  deflater.Finish();
  EXPECT_EQ(Bytes(deferred), Bytes(direct));
  // The longest contents last, once the rooms kept are taken, so that no
  // later text takes their room and the store of rooms is not full (which
  // rooms the loop's texts took depends on when the workers ended).
  for (int k = 0; k < 64; ++k) (void)deflater.Room(0);
  const std::string last(longest + 1, 'x');
  longest = last.size();
  std::string value = deflater.Room(last.size());
  value.assign(last);
  deflater.Add(deferred, "last.plm", std::move(value), 45000.5);
  deflater.Finish();
  const std::string room = deflater.Room(longest);
  EXPECT_TRUE(room.empty());
  EXPECT_GE(room.capacity(), longest);
}

// Finish may come again after more entries, and the deflater can go with
// entries still queued (an archive that failed half-way).
TEST(EntryDeflater, FinishAgainAndDropPending) {
  core::TZipFile direct, deferred;
  TEntryDeflater deflater;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 10; ++i) {
      const std::string name = std::to_string(round) + "_" + std::to_string(i) + ".pre";
      TGostrin::AddFile2Zip(name, Text(i + round), direct, false, 44000.5);
      deflater.Add(deferred, name, Text(i + round), 44000.5);
    }
    deflater.Finish();
    EXPECT_EQ(Bytes(deferred), Bytes(direct));
  }
  core::TZipFile dropped;
  {
    TEntryDeflater gone;
    for (int i = 0; i < 20; ++i) gone.Add(dropped, std::to_string(i), Text(5), 44000.5);
  }
  EXPECT_EQ(dropped.Count(), 20);
}

// More than the queue holds (64 MiB), added far faster than it is
// deflated: the caller waits at the limit and every entry still arrives.
TEST(EntryDeflater, CallerWaitsAtTheQueueLimit) {
  core::TZipFile z;
  z.CompressionLevel = core::TZipCompressionLevel::clNone;
  TEntryDeflater deflater;
  const std::string mib(size_t{1} << 20, 'x');
  for (int i = 0; i < 72; ++i) deflater.Add(z, std::to_string(i), mib + std::to_string(i), 44000.5);
  deflater.Finish();
  ASSERT_EQ(z.Count(), 72);
  for (int i : {0, 40, 71}) EXPECT_TRUE(z.GetUncompressed(i) == mib + std::to_string(i));
}

}  // namespace
}  // namespace pipeline::internal
