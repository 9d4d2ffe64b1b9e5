/*
 * Checks that an adapter lets ordinary stream code run over a COM IStream and turns failed COM
 * results into exceptions, then checks the RoundUp helpers. The tests reach the same in-memory COM
 * stream through the adapter and through its vtable, so position, contents and reference count can
 * be compared from both sides. For failures, a wrapper forwards to the memory stream and its flags
 * choose which calls go wrong.
 */
#include "core/istream_adapter.h"

#include <gtest/gtest.h>

#include <string>

#include "core/errors.h"
#include "core/round_up.h"
#include "core/string_list.h"

namespace core {
namespace {

// Release returns the count left after undoing the AddRef, so the count is read without being
// changed.
uint32_t RefCount(IStream* s) {
  s->lpVtbl->AddRef(s);
  return s->lpVtbl->Release(s);
}

TEST(IStreamAdapter, SizeKeepsPositionAndReferenceIsRestored) {
  IStream* s = com_memory_stream_create("0123456789", 10);
  s->lpVtbl->Seek(s, 4, COM_STREAM_SEEK_SET, nullptr);
  uint32_t before = RefCount(s);
  {
    TIStreamAdapter a(s);
    EXPECT_EQ(RefCount(s), before + 1);
    // Size goes through the stream's Seek, so the position of 4 set above has to be put back
    // before it returns.
    EXPECT_EQ(a.Size(), 10);
    EXPECT_EQ(a.Position(), 4);
    char buf[10];
    EXPECT_EQ(a.Read(buf, 10), 6);  // only 6 bytes after position 4
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(a.Seek(-1, TSeekOrigin::soEnd), 9);  // the offset keeps its sign
    EXPECT_EQ(a.Read(buf, 10), 1);
    EXPECT_EQ(buf[0], '9');
  }
  EXPECT_EQ(RefCount(s), before);
  // The caller's stream stays usable.
  uint64_t pos = 0;
  EXPECT_EQ(s->lpVtbl->Seek(s, 0, COM_STREAM_SEEK_CUR, &pos), COM_S_OK);
  EXPECT_EQ(pos, 10u);
  s->lpVtbl->Release(s);
}

TEST(IStreamAdapter, StringListAppendsAtTheEnd) {
  IStream* s = com_memory_stream_create("A\r\n", 3);
  // The adapter writes at the position it finds. A new memory stream starts at 0, so without this
  // seek B would overwrite A.
  s->lpVtbl->Seek(s, 0, COM_STREAM_SEEK_END, nullptr);
  {
    TIStreamAdapter a(s);
    a.WriteString("B\r\n");
  }
  const void* data = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(com_memory_stream_data(s, &data, &size), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "A\r\nB\r\n");
  s->lpVtbl->Release(s);
}

// A stream that hands out at most 3 bytes per Read and can be told to fail
// its Seek, Read or Write.
struct Faulty {
  // Must stay the first member: F casts the IStream pointer straight back to the whole struct.
  IStream com;
  IStream* inner;
  bool fail_seek = false, fail_read = false, fail_write = false;
};
Faulty* F(IStream* s) { return reinterpret_cast<Faulty*>(s); }
IStreamVtbl MakeFaultyTable() {
  IStream* tmp = com_memory_stream_create(nullptr, 0);
  // Copied by value, because tmp is released on the next line.
  IStreamVtbl t = *tmp->lpVtbl;  // the memory table, with four slots replaced
  tmp->lpVtbl->Release(tmp);
  // The count lives in the inner stream, so Release never tries to free the Faulty object itself.
  t.AddRef = [](IStream* s) { return F(s)->inner->lpVtbl->AddRef(F(s)->inner); };
  t.Release = [](IStream* s) { return F(s)->inner->lpVtbl->Release(F(s)->inner); };
  t.Read = [](IStream* s, void* b, uint32_t n, uint32_t* got) -> com_result {
    if (F(s)->fail_read) return COM_STG_E_READFAULT;
    return F(s)->inner->lpVtbl->Read(F(s)->inner, b, n < 3 ? n : 3, got);
  };
  t.Write = [](IStream* s, const void* b, uint32_t n, uint32_t* put) -> com_result {
    if (F(s)->fail_write) return COM_STG_E_MEDIUMFULL;
    return F(s)->inner->lpVtbl->Write(F(s)->inner, b, n, put);
  };
  t.Seek = [](IStream* s, int64_t m, uint32_t o, uint64_t* p) -> com_result {
    if (F(s)->fail_seek) return COM_E_FAIL;
    return F(s)->inner->lpVtbl->Seek(F(s)->inner, m, o, p);
  };
  return t;
}

TEST(IStreamAdapter, ShortReadsAndFailures) {
  // Faulty keeps a pointer to this table, so the table has to outlive it.
  static const IStreamVtbl table = MakeFaultyTable();
  IStream* inner = com_memory_stream_create("0123456789", 10);
  // Declared before the adapter and so destroyed after it: the adapter's last Release still finds
  // a live vtable.
  Faulty f{{&table}, inner};
  TIStreamAdapter a(&f.com);
  char buf[10];
  EXPECT_EQ(a.Read(buf, 10), 3);  // a short read is legal
  EXPECT_EQ(a.ReadFully(buf + 3, 7), 7);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  a.SetPosition(0);
  EXPECT_THROW(a.ReadBuffer(buf, 10), FileError);  // the base class wants whole reads
  f.fail_read = true;
  EXPECT_THROW(a.Read(buf, 1), FileError);
  f.fail_write = true;
  EXPECT_THROW(a.Write("x", 1), FileError);
  f.fail_seek = true;
  EXPECT_THROW(a.Seek(0, TSeekOrigin::soBeginning), FileError);
  EXPECT_THROW(a.Size(), FileError);
  f.fail_seek = false;
  // A failed Seek leaves no lasting error in the adapter; once the flag is cleared, Size works
  // again.
  EXPECT_EQ(a.Size(), 10);
  inner->lpVtbl->Release(inner);  // the adapter still holds one reference
}

TEST(IStreamAdapter, NullStreamRaises) { EXPECT_THROW(TIStreamAdapter(nullptr), Exception); }

TEST(RoundUp, WorkedValues) {
  struct Case {
    double v;
    double want;
  } cases[] = {{90, 90},         {0.9 * 10, 9},    {60 * 0.9, 54},   {60 * 0.45, 27},
               {0.07 * 100, 7},  {0.14 * 100, 14}, {0.28 * 100, 28}, {0.29 * 100, 29},
               {0.56 * 100, 56}, {0.57 * 100, 57}, {2.5, 3},         {-0.5, -0.0},
               {0, 0},           {54.01, 55}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(RoundUp(c.v), c.want);
  }
  for (int i = 7; i <= 56; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(RoundUpInt(i / 100.0 * 100), i);
  }
  // Values beyond the int32 range are clamped rather than cast, since such a cast is undefined.
  EXPECT_EQ(RoundUpInt(1e300), INT32_MAX);
}

}  // namespace
}  // namespace core
