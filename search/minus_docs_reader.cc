/*
 * Reads one id per Next at the reader's own offset and wraps it in a fresh record; a null stream
 * ends at once.
 */
#include "search/minus_docs_reader.h"

#include "core/coding.h"
#include "core/stream.h"

namespace search {

TMinusDocsReader::TMinusDocsReader(core::TStream* in_stream, bool free_in_stream)
    : FStream(in_stream), FFreeInStream(free_in_stream) {
  First();
}

TMinusDocsReader::~TMinusDocsReader() {
  if (FFreeInStream) delete FStream;
}

void TMinusDocsReader::First() {
  CurrFPos = 0;
  FIsEOF = false;
  Next(0);
}

void TMinusDocsReader::Next(int32_t) {
  if (FIsEOF) return;
  if (!FStream) {
    FIsEOF = true;
    return;
  }
  if (FStream->Position() != CurrFPos) FStream->Seek(CurrFPos, core::TSeekOrigin::soBeginning);
  char buf[8];
  if (CurrFPos >= FStream->Size() || FStream->Read(buf, 8) != 8) {
    FIsEOF = true;
    return;
  }
  FCurrDoc = TDocInfo{};
  FCurrDoc.DocId = static_cast<int64_t>(core::DecodeFixed64(buf));
  FCurrDoc.FromFeat.FeatType = -1;
  FCurrDoc.FromFeat.FeatId = -1;
  FCurrDoc.RankRes = 99;
  FCurrDoc.RankSrt = 99;
  // Saved only after a full 8-byte read, so the next call resumes here wherever the shared stream
  // was moved meanwhile.
  CurrFPos = FStream->Position();
}

}  // namespace search
