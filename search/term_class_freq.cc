/*
 * Loads a term by class table front to back into flat arrays in the constructor, holding the
 * announced sizes against the bytes left before allocating for them. A query then finds the term's
 * row once and the column of each wanted class, and adds up the cells.
 */
#include "search/term_class_freq.h"

#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/errors.h"
#include "core/typed_list.h"
#include "index/common.h"

namespace search {

namespace {

constexpr int32_t kBufferSize = 64 * 1024;

int32_t ReadI32(core::TStream& s) {
  char b[4];
  s.ReadBuffer(b, 4);
  return static_cast<int32_t>(core::DecodeFixed32(b));
}

// A count must fit what remains of the file, so a damaged header never
// makes us allocate for bytes that are not there.
void Need(core::TStream& s, int64_t bytes) {
  if (bytes < 0 || bytes > s.Size() - s.Position()) throw core::FileError("Stream read error");
}

}  // namespace

TTermClassFreq::TTermClassFreq(const std::string& fn, const std::string& /*index_ident_str*/,
                               const std::string& /*index_main_dir*/,
                               const core::TStringList* /*index_dirs*/) {
  core::TBuffFileStream fs(fn, core::fmOpenRead | core::fmShareDenyWrite, kBufferSize);
  const int32_t text_len = ReadI32(fs);
  Need(fs, text_len);
  // Skips the text and 12 more bytes; the check above covered only the text, so the next one also
  // catches a file that ends within the 12.
  fs.Seek(text_len + 8 + 4, core::TSeekOrigin::soCurrent);
  Need(fs, 8);
  const int32_t n = ReadI32(fs);
  const int32_t k = ReadI32(fs);
  if (n < 0 || k < 0) throw core::FileError("Stream read error");
  Need(fs, int64_t{k} * 4 + int64_t{n} * (8 + int64_t{k} * 4));
  FClassIds.resize(static_cast<size_t>(k));
  for (auto& c : FClassIds) c = ReadI32(fs);
  FTermIds.resize(static_cast<size_t>(n));
  FFreq.resize(static_cast<size_t>(n) * static_cast<size_t>(k));
  // Runs on across rows, which keeps the cells in file order: row r, column c lands at r * K + c,
  // so with K = 3 row 2 fills 6 to 8.
  size_t at = 0;
  for (auto& t : FTermIds) {
    ReadI32(fs);
    t = ReadI32(fs);
    for (int32_t j = 0; j < k; ++j) FFreq[at++] = ReadI32(fs);
  }
}

int32_t TTermClassFreq::GetTermClassFreq(int32_t term_id,
                                         const core::TIntegerList& class_ids_sorted) const {
  int32_t row = 0;
  if (!idx::FindInIntArr(FTermIds, static_cast<int32_t>(FTermIds.size()), term_id, row)) return 0;
  const size_t base = static_cast<size_t>(row) * FClassIds.size();
  int64_t sum = 0;
  // A class the table lacks adds nothing; one listed twice is added twice.
  for (int32_t i = 0; i < class_ids_sorted.Count(); ++i) {
    int32_t col = 0;
    if (idx::FindInIntArr(FClassIds, static_cast<int32_t>(FClassIds.size()), class_ids_sorted[i],
                          col))
      sum += FFreq[base + static_cast<size_t>(col)];
  }
  return static_cast<int32_t>(sum);  // wraps like the stored 32-bit counts
}

}  // namespace search
