#include "core/text_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace core {
namespace {

// The text survives every way of growing: appends, room asked beyond the
// capacity, and copying a part of itself while that copy makes it move.
TEST(TextBufferTest, KeepsTheTextWhileItGrows) {
  TTextBuffer b;
  std::string want;
  for (int i = 0; i < 2000; ++i) {
    const std::string piece = "<" + std::to_string(i) + ">";
    b.Append(piece);
    want += piece;
    if (i % 97 == 0) {
      // From the middle of the text, when the buffer is (nearly) full.
      const size_t from = want.size() / 3, n = b.Capacity() - b.Size() + 5;
      const size_t take = std::min(n, want.size() - from);
      b.AppendOwn(from, take);
      want += want.substr(from, take);
    }
    if (i % 101 == 0) {
      char* w = b.Room(10000);
      for (int k = 0; k < 7; ++k) *w++ = static_cast<char>('a' + k);
      b.Commit(w);
      want += "abcdefg";
    }
  }
  b.Append('!');
  want += '!';
  EXPECT_EQ(want, b.View());
  b.Truncate(5);
  EXPECT_EQ(want.substr(0, 5), b.View());
}

// Clear keeps the memory for the next text unless it is over the bound.
TEST(TextBufferTest, ClearKeepsMemoryUpToTheBound) {
  TTextBuffer b;
  b.Append(std::string(100000, 'x'));
  const size_t cap = b.Capacity();
  const char* data = b.Data();
  b.Clear();
  EXPECT_EQ(0u, b.Size());
  EXPECT_EQ(cap, b.Capacity());
  b.Append("again");
  EXPECT_EQ(data, b.Data());
  EXPECT_EQ("again", b.View());
  b.Clear(cap);
  EXPECT_EQ(cap, b.Capacity());
  b.Clear(cap - 1);
  EXPECT_EQ(0u, b.Capacity());
  EXPECT_EQ("", b.View());
  b.Append("after");
  EXPECT_EQ("after", b.View());
}

}  // namespace
}  // namespace core
