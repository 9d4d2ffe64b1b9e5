#include "builder/internal/write_behind_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace builder::internal {
namespace {

using core::testing::ReadFile;
using core::testing::TempDir;

// Writes of every size about a block's (none, shorter, equal, longer,
// several blocks at once) land in the file in order once saved, on a new
// file and on one appended to; the position counts what was written.
TEST(WriteBehindStream, WritesOfEverySizeReachTheFileInOrder) {
  constexpr size_t kBlock = 7;
  const std::vector<size_t> sizes = {0, 1, 6, 7, 8, 1, 20, 3, 7, 0, 15, 2};
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append ? "appended" : "new");
    TempDir dir;
    const std::string path = dir / "data.dat";
    std::string want;
    if (append) {
      core::TFileStream(path, core::fmCreate).WriteString("head");
      want = "head";
    }
    TWriteBehindStream out(path,
                           append ? core::fmOpenReadWrite | core::fmShareDenyWrite
                                  : core::fmCreate | core::fmShareDenyWrite,
                           kBlock);
    EXPECT_EQ(out.Position(), static_cast<int64_t>(want.size()));
    char next = 'a';
    for (const size_t n : sizes) {
      std::string bytes;
      for (size_t i = 0; i < n; ++i) {
        bytes.push_back(next);
        next = next == 'z' ? 'a' : static_cast<char>(next + 1);
      }
      out.WriteString(bytes);
      want += bytes;
      EXPECT_EQ(out.Position(), static_cast<int64_t>(want.size()));
      EXPECT_EQ(out.Seek(0, core::TSeekOrigin::soEnd), static_cast<int64_t>(want.size()));
    }
    out.SaveBuffer();
    EXPECT_EQ(ReadFile(path), want);
    // Saved again with nothing new, and written on after a save.
    out.SaveBuffer();
    out.WriteString("tail");
    out.SaveBuffer();
    EXPECT_EQ(ReadFile(path), want + "tail");
  }
}

TEST(WriteBehindStream, DestroyedUnsavedItSavesWhatWasWritten) {
  TempDir dir;
  const std::string path = dir / "data.dat";
  std::string want;
  {
    TWriteBehindStream out(path, core::fmCreate, 4);
    for (int i = 0; i < 10; ++i) {
      out.WriteString("0123456");
      want += "0123456";
    }
  }
  EXPECT_EQ(ReadFile(path), want);
}

// A device that takes no bytes: the failure of a block written behind and
// of the last one written at the save are raised as the buffered stream
// raised them, and the stream still goes quietly.
TEST(WriteBehindStream, FailedWritesAreRaised) {
  {
    // One full block only: nothing is left to write at the save, so only
    // the writer's failure can reach it.
    TWriteBehindStream out("/dev/full", core::fmOpenReadWrite, 4);
    out.WriteString("abcd");
    try {
      out.SaveBuffer();
      ADD_FAILURE() << "the writer's failure was lost";
    } catch (const core::MachineError& e) {
      EXPECT_STREQ(e.what(), "Write Buffer error!");
    }
  }
  TWriteBehindStream last("/dev/full", core::fmOpenReadWrite, 1024);
  last.WriteString("abc");
  EXPECT_THROW(last.SaveBuffer(), core::MachineError);
}

// After a failed block the file would have a hole where it was: the
// failure is raised again by every later write and save, on the writer's
// side and on the filling thread's, and no write after it is taken.
TEST(WriteBehindStream, AFailureSticks) {
  for (const bool on_writer : {true, false}) {
    SCOPED_TRACE(on_writer ? "failed on the writer" : "failed at the save");
    TWriteBehindStream out("/dev/full", core::fmOpenReadWrite, 4);
    out.WriteString(on_writer ? "abcd" : "ab");
    EXPECT_THROW(out.SaveBuffer(), core::MachineError);
    EXPECT_THROW(out.SaveBuffer(), core::MachineError);
    EXPECT_THROW(out.WriteString("e"), core::MachineError);
    EXPECT_THROW(out.WriteString("efghijkl"), core::MachineError);
    EXPECT_THROW(out.SaveBuffer(), core::MachineError);
  }
}

TEST(WriteBehindStream, FileThatCannotBeOpenedIsReported) {
  TempDir dir;
  const std::string path = dir / "missing/data.dat";
  testing::internal::CaptureStdout();
  EXPECT_THROW(TWriteBehindStream(path, core::fmCreate, 16), core::FileError);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Open File Error \"" + path + "\"\n"), std::string::npos) << out;
}

TEST(WriteBehindStream, ReadsAndCutsAreRefused) {
  TempDir dir;
  TWriteBehindStream out(dir / "data.dat", core::fmCreate, 16);
  char c = 0;
  EXPECT_THROW(out.Read(&c, 1), core::Exception);
  EXPECT_THROW(out.SetSize(0), core::Exception);
}

}  // namespace
}  // namespace builder::internal
