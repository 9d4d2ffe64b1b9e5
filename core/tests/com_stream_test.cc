/*
 * Drives the C-style IStream objects, in memory and on file, through their method tables, passing
 * the stream itself as first argument as a C host does. Exercise runs the same steps on both kinds
 * and leaves the content "012", on which its callers build. Calls answer with a status: negative
 * means failure, while COM_S_OK and COM_S_FALSE both mean success. The object is counted, so
 * references gained must be released before the last Release can return 0.
 */
#include "core/com_stream.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "core/testing/temp_dir.h"

namespace core {
namespace {

// Hosts built elsewhere call through slot numbers: the table must keep the
// COM order, one pointer per slot.
TEST(ComStream, MethodTableKeepsComOrder) {
  const size_t p = sizeof(void*);
  EXPECT_EQ(offsetof(IStreamVtbl, QueryInterface), 0 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, AddRef), 1 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Release), 2 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Read), 3 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Write), 4 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Seek), 5 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, SetSize), 6 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, CopyTo), 7 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Commit), 8 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Revert), 9 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, LockRegion), 10 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, UnlockRegion), 11 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Stat), 12 * p);
  EXPECT_EQ(offsetof(IStreamVtbl, Clone), 13 * p);
  // The offsets alone would not notice a slot added after Clone; the total size does.
  EXPECT_EQ(sizeof(IStreamVtbl), 14 * p);
  // A host finds the table through the first pointer of the object.
  EXPECT_EQ(offsetof(IStream, lpVtbl), 0u);
}

std::string ReadAll(IStream* s) {
  std::string out;
  // Three bytes force several reads on longer content. The loop accepts a short read, whose status
  // is COM_S_FALSE, and ends when nothing was read.
  char buf[3];
  uint32_t got = 0;
  while (s->lpVtbl->Read(s, buf, sizeof buf, &got) >= 0 && got > 0) out.append(buf, got);
  return out;
}

// Memory and file streams behave alike: write, seek, read back, resize.
void Exercise(IStream* s) {
  uint32_t put = 0;
  ASSERT_EQ(s->lpVtbl->Write(s, "0123456789", 10, &put), COM_S_OK);
  EXPECT_EQ(put, 10u);
  uint64_t pos = 99;
  // 10 - 1 = 9, so the offset from the end is added with its sign.
  ASSERT_EQ(s->lpVtbl->Seek(s, -1, COM_STREAM_SEEK_END, &pos), COM_S_OK);
  EXPECT_EQ(pos, 9u);
  ASSERT_EQ(s->lpVtbl->Seek(s, 4, COM_STREAM_SEEK_SET, &pos), COM_S_OK);
  char buf[16] = {};
  uint32_t got = 0;
  EXPECT_EQ(s->lpVtbl->Read(s, buf, 16, &got), COM_S_FALSE);  // short: only 6 left
  EXPECT_EQ(std::string(buf, got), "456789");
  // 10 - 11 would be -1; this seek fails instead of stopping at 0.
  EXPECT_LT(s->lpVtbl->Seek(s, -11, COM_STREAM_SEEK_END, &pos), 0);  // before the start
  EXPECT_LT(s->lpVtbl->Seek(s, 0, 7, &pos), 0);                      // no such origin
  ASSERT_EQ(s->lpVtbl->SetSize(s, 3), COM_S_OK);
  com_statstg st;
  ASSERT_EQ(s->lpVtbl->Stat(s, &st, 1), COM_S_OK);
  EXPECT_EQ(st.size, 3u);
  // The read above ended at 10, past the new size of 3, so the position must be set before
  // reading. The null result pointer is allowed.
  ASSERT_EQ(s->lpVtbl->Seek(s, 0, COM_STREAM_SEEK_SET, nullptr), COM_S_OK);
  EXPECT_EQ(ReadAll(s), "012");

  void* same = nullptr;
  ASSERT_EQ(s->lpVtbl->QueryInterface(s, &com_iid_istream, &same), COM_S_OK);
  EXPECT_EQ(same, s);
  // A successful QueryInterface added a reference, making two; without this Release the caller's
  // last one would not return 0.
  EXPECT_EQ(s->lpVtbl->Release(s), 1u);
  com_guid other = {1, 2, 3, {4}};
  EXPECT_EQ(s->lpVtbl->QueryInterface(s, &other, &same), COM_E_NOINTERFACE);
  // The pointer still held s from the earlier call, so the refusal must have cleared it.
  EXPECT_EQ(same, nullptr);
}

TEST(ComStream, MemoryStream) {
  IStream* s = com_memory_stream_create(nullptr, 0);
  ASSERT_NE(s, nullptr);
  Exercise(s);
  const void* data = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(com_memory_stream_data(s, &data, &size), 1);
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), "012");
  EXPECT_EQ(s->lpVtbl->Release(s), 0u);
}

TEST(ComStream, MemoryStreamWritePastEndFillsZeros) {
  IStream* s = com_memory_stream_create("ab", 2);
  // Seeking past the end is allowed; the write then fills offsets 2 and 3 with zeros and makes the
  // size 5.
  ASSERT_EQ(s->lpVtbl->Seek(s, 4, COM_STREAM_SEEK_SET, nullptr), COM_S_OK);
  ASSERT_EQ(s->lpVtbl->Write(s, "z", 1, nullptr), COM_S_OK);
  const void* data = nullptr;
  uint64_t size = 0;
  ASSERT_EQ(com_memory_stream_data(s, &data, &size), 1);
  // The length is given because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), std::string("ab\0\0z", 5));
  s->lpVtbl->Release(s);
}

TEST(ComStream, FileStreamAndCopyTo) {
  core::testing::TempDir dir;
  IStream* f = com_file_stream_open((dir / "f.bin").c_str(), COM_FILE_CREATE);
  ASSERT_NE(f, nullptr);
  Exercise(f);
  EXPECT_EQ(com_memory_stream_data(f, nullptr, nullptr), 0);  // not a memory stream
  IStream* m = com_memory_stream_create(nullptr, 0);
  ASSERT_EQ(f->lpVtbl->Seek(f, 1, COM_STREAM_SEEK_SET, nullptr), COM_S_OK);
  uint64_t r = 0, w = 0;
  // Exercise left "012", so two bytes remain from offset 1. Asking for 100 copies those and still
  // succeeds.
  ASSERT_EQ(f->lpVtbl->CopyTo(f, m, 100, &r, &w), COM_S_OK);
  EXPECT_EQ(r, 2u);
  EXPECT_EQ(w, 2u);
  // The copy left m's position behind what it wrote, so it goes back to the start before reading.
  m->lpVtbl->Seek(m, 0, COM_STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(ReadAll(m), "12");
  m->lpVtbl->Release(m);
  f->lpVtbl->Release(f);
  // Opening for reading does not create the file; failure is a null pointer, as there is no status
  // to return.
  EXPECT_EQ(com_file_stream_open((dir / "missing").c_str(), COM_FILE_READ), nullptr);
}

}  // namespace
}  // namespace core
