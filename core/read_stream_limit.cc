/*
 * Keeps a position of its own, FPosition, and maps it to FStartPos + FPosition in the inner
 * stream. Read and Write call PlaceInner before each transfer, so other users of the inner stream
 * may move it between calls. Seek moves both positions at once.
 */
#include "core/read_stream_limit.h"

#include <algorithm>

#include "core/errors.h"

namespace core {

TReadStreamLimit::TReadStreamLimit(TStream* sm, int64_t start_pos, int64_t max_len)
    : FStartPos(start_pos), FMaxLen(std::max<int64_t>(max_len, 0)), FSM(sm) {
  if (FSM->Position() != FStartPos) FSM->Seek(FStartPos, TSeekOrigin::soBeginning);
}

void TReadStreamLimit::PlaceInner() {
  // Consecutive transfers find the inner stream already in place and skip the Seek.
  if (FSM->Position() != FStartPos + FPosition)
    FSM->Seek(FStartPos + FPosition, TSeekOrigin::soBeginning);
}

int32_t TReadStreamLimit::Read(void* buffer, int32_t count) {
  // With FMaxLen 100 and FPosition 90, a count of 20 gives n = 10; at the window's end, n is 0.
  const int64_t n = std::min<int64_t>(count, FMaxLen - FPosition);
  if (n <= 0) return 0;
  PlaceInner();
  int32_t got = FSM->Read(buffer, static_cast<int32_t>(n));
  if (got > 0) FPosition += got;
  return std::max(got, 0);
}

int32_t TReadStreamLimit::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  PlaceInner();
  int32_t put = FSM->Write(buffer, count);
  FPosition += count;
  if (FPosition > FMaxLen) FMaxLen = FPosition;
  return put;
}

int64_t TReadStreamLimit::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      FPosition = offset;
      break;
    case TSeekOrigin::soCurrent:
      FPosition += offset;
      break;
    case TSeekOrigin::soEnd:
      FPosition = FMaxLen + offset;
      break;
  }
  FPosition = std::clamp<int64_t>(FPosition, 0, FMaxLen);
  if (FSM->Position() != FStartPos + FPosition) {
    FSM->Seek(FStartPos + FPosition, TSeekOrigin::soBeginning);
    // The inner stream may stop elsewhere: with FStartPos 100 and a target of 150, stopping at 120
    // makes FPosition 20.
    const int64_t at = FSM->Position();
    if (at != FStartPos + FPosition) FPosition = at - FStartPos;
  }
  return FPosition;
}

void TReadStreamLimit::SetSize(int64_t) { throw Exception("Stream window cannot be resized"); }

}  // namespace core
