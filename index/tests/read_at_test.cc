#include "index/internal/read_at.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/stream.h"
#include "index/tests/temp_folder.h"

namespace idx::internal {
namespace {

TEST(ReadAtTest, FileAndMemoryStreamsGiveTheSameBytes) {
  testing::TempFolder dir("read_at");
  const std::string bytes = "0123456789abcdefghij";
  core::TMemoryStream(bytes).SaveToFile(dir.File("f.dat"));
  core::TFileStream file(dir.File("f.dat"), core::fmOpenRead | core::fmShareDenyWrite);
  core::TMemoryStream memory(bytes);
  struct Case {
    int64_t pos, count;
    std::string want;
  } cases[] = {{0, 4, "0123"}, {10, 10, "abcdefghij"}, {17, 10, "hij"}, {20, 3, ""}, {25, 3, ""},
               {5, 0, ""}};
  for (core::TStream* s :
       {static_cast<core::TStream*>(&file), static_cast<core::TStream*>(&memory)}) {
    s->Seek(3, core::TSeekOrigin::soBeginning);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.pos) + "+" + std::to_string(c.count));
      std::string buf(static_cast<size_t>(c.count), '\0');
      const int64_t got = ReadAt(*s, c.pos, buf.data(), c.count);
      EXPECT_EQ(c.want, buf.substr(0, static_cast<size_t>(got)));
    }
  }
  // A file stream keeps its own position.
  EXPECT_EQ(3, file.Position());
}

}  // namespace
}  // namespace idx::internal
