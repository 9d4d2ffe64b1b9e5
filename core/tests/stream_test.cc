#include "core/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/errors.h"
#include "core/testing/temp_dir.h"

namespace core {
namespace {

TEST(FileStreamTest, WriteReadSeekRoundTrip) {
  const testing::TempDir tmp;
  const std::string path = tmp / "rt";
  {
    TFileStream f(path, fmCreate);
    f.WriteString("hello, world");
    EXPECT_EQ(12, f.Size());
  }
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  char buf[5] = {};
  EXPECT_EQ(7, f.Seek(7, TSeekOrigin::soBeginning));
  EXPECT_EQ(5, f.Read(buf, 5));
  EXPECT_EQ("world", std::string(buf, 5));
  EXPECT_EQ(0, f.Read(buf, 5));
  EXPECT_THROW(f.ReadBuffer(buf, 1), FileError);
}

// A file created over nothing, over an empty file or over one with bytes
// is empty and its modification time moves, as a truncation moves it, also
// an empty file of another user that all may write; a device that cannot
// be truncated is refused as before.
TEST(FileStreamTest, CreateEmptiesTheFileAndMovesItsTime) {
  const testing::TempDir tmp;
  struct TCase {
    const char* name;
    const char* before;  // null: no file
    bool other_user;     // created by a user who does not own the file
  } cases[] = {{"no file", nullptr, false},
               {"an empty file", "", false},
               {"a file with bytes", "old bytes", false},
               {"an empty file of another user", "", true}};
  constexpr uid_t kNobody = 65534;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can become another user here.
    if (c.other_user && geteuid() != 0) continue;
    const std::string path = tmp / (std::string("c_") + std::to_string(&c - cases));
    if (c.before != nullptr) {
      {
        TFileStream f(path, fmCreate);
        f.WriteString(c.before);
      }
      const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), old, 0));
    }
    if (c.other_user) {
      ASSERT_EQ(0, chmod(tmp.path().c_str(), 0755));
      ASSERT_EQ(0, chmod(path.c_str(), 0666));
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
        try {
          TFileStream f(path, fmCreate);
          _exit(f.Size() == 0 ? 0 : 1);
        } catch (...) {
          _exit(2);
        }
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(0, WEXITSTATUS(status)) << "1: not empty, 2: refused, 3: no switch of user";
    } else {
      TFileStream f(path, fmCreate);
      EXPECT_EQ(0, f.Size());
    }
    struct stat st;
    ASSERT_EQ(0, stat(path.c_str(), &st));
    EXPECT_EQ(0, st.st_size);
    EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
    if (c.before != nullptr) {
      EXPECT_EQ(st.st_atim.tv_sec, 1000000000);  // as a truncation leaves it
    }
  }
  // A device is not a file to create: it is refused, never truncated.
  ASSERT_EQ(0, access("/dev/null", W_OK));
  EXPECT_THROW(TFileStream("/dev/null", fmCreate), FileError);
}

// A positioned read takes the bytes at its offset, short at the end, and
// leaves the stream's own position where it was.
TEST(FileStreamTest, ReadAtLeavesThePositionAlone) {
  const testing::TempDir tmp;
  const std::string path = tmp / "at";
  {
    TFileStream f(path, fmCreate);
    f.WriteString("hello, world");
  }
  TFileStream f(path, fmOpenRead | fmShareDenyWrite);
  char buf[8] = {};
  EXPECT_EQ(2, f.Seek(2, TSeekOrigin::soBeginning));
  EXPECT_EQ(5, f.ReadAt(7, buf, 5));
  EXPECT_EQ("world", std::string(buf, 5));
  EXPECT_EQ(3, f.ReadAt(9, buf, 8));
  EXPECT_EQ("rld", std::string(buf, 3));
  EXPECT_EQ(0, f.ReadAt(12, buf, 8));
  EXPECT_EQ(0, f.ReadAt(0, buf, 0));
  EXPECT_EQ(3, f.Read(buf, 3));
  EXPECT_EQ("llo", std::string(buf, 3));
}

TEST(ReadStreamAtTest, FileAndMemoryStreamsGiveTheSameBytes) {
  const testing::TempDir dir;
  const std::string path = dir / "f.dat";
  const std::string bytes = "0123456789abcdefghij";
  TMemoryStream(bytes).SaveToFile(path);
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  TMemoryStream memory(bytes);
  struct Case {
    int64_t pos, count;
    std::string want;
  } cases[] = {{0, 4, "0123"}, {10, 10, "abcdefghij"}, {17, 10, "hij"}, {20, 3, ""}, {25, 3, ""},
               {5, 0, ""}};
  for (TStream* s : {static_cast<TStream*>(&file), static_cast<TStream*>(&memory)}) {
    s->Seek(3, TSeekOrigin::soBeginning);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.pos) + "+" + std::to_string(c.count));
      std::string buf(static_cast<size_t>(c.count), '\0');
      const int64_t got = ReadStreamAt(*s, c.pos, buf.data(), c.count);
      EXPECT_EQ(c.want, buf.substr(0, static_cast<size_t>(got)));
    }
  }
  // A file stream keeps its own position.
  EXPECT_EQ(3, file.Position());
}

TEST(FileStreamTest, ExclusiveOpenRefusedWhileAnotherProcessHoldsIt) {
  const testing::TempDir tmp;
  const std::string path = tmp / "lock";
  { TFileStream f(path, fmCreate); }
  TFileStream held(path, fmOpenReadWrite | fmShareExclusive);
  pid_t pid = fork();
  if (pid == 0) {
    try {
      TFileStream other(path, fmOpenRead | fmShareDenyWrite);
      _exit(1);
    } catch (const FileError&) {
      _exit(0);
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(FileStreamTest, MissingFileNamesItInTheError) {
  try {
    TFileStream f("/nonexistent/dir/x.dat", fmOpenRead);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("Unable to open file \"/nonexistent/dir/x.dat\""));
  }
}

TEST(FileStreamTest, AFolderIsRefusedWithItsName) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  TMemoryStream m;
  try {
    m.LoadFromFile(dir);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Unable to open file \"" + dir + "\""));
  }
  EXPECT_EQ(0, m.Size());
}

TEST(MemoryStreamTest, SeekClampsAtZeroAndWriteExtends) {
  TMemoryStream m;
  m.WriteString("abc");
  EXPECT_EQ(0, m.Seek(-10, TSeekOrigin::soCurrent));
  EXPECT_EQ(5, m.Seek(5, TSeekOrigin::soBeginning));
  m.WriteString("x");
  EXPECT_EQ(6, m.Size());
  EXPECT_EQ(std::string("abc\0\0x", 6), m.Data());
}

}  // namespace
}  // namespace core
