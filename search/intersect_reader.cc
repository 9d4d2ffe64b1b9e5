/*
 * Leapfrogs the two streams: the filter proposes an id, the main stream skips to it, and if that
 * lands higher the filter skips there in turn. With filter ids 3, 9 and main ids 5, 9, main goes
 * to 5, the filter to 9, then main to 9, a match. PrevDocId holds the last match, which Next first
 * moves the filter past.
 */
#include "search/intersect_reader.h"

#include <utility>

namespace search {

TIntersectReader::TIntersectReader(std::unique_ptr<TNearSearchRes> main_nsr,
                                   std::unique_ptr<TNearSearchRes> filter_nsr)
    : FNSR(std::move(main_nsr)), FltNSR(std::move(filter_nsr)) {
  if (!FNSR) FNSR = std::make_unique<TEmptySearchRes>();
  if (!FltNSR) FltNSR = std::make_unique<TEmptySearchRes>();
  First();
}

TIntersectReader::~TIntersectReader() = default;

void TIntersectReader::First() {
  FNSR->First();
  FltNSR->First();
  PrevDocId = -1;
  Next(0);
}

void TIntersectReader::Next(int32_t) {
  while (!FltNSR->Eof() && FltNSR->CurrDocId() <= PrevDocId) FltNSR->Next(0);
  while (!FltNSR->Eof()) {
    const int64_t id = FltNSR->CurrDocId();
    FNSR->SkipTo(id);
    // Eof looks only at the filter, so the end of the main stream has to show there.
    if (FNSR->Eof()) {
      // Nothing more is kept: the filter runs out as the linear walk would.
      while (!FltNSR->Eof()) FltNSR->Next(0);
      return;
    }
    if (FNSR->CurrDocId() == id) {
      FCurrDoc = *FNSR->GetCurrDoc();
      FCurrPos = FNSR->CurrPos();
      FCurrSent = FNSR->CurrSent();
      FCurrLen = FNSR->CurrLen();
      FCurrPosCnt = 1;
      // Against an FCurrPosCnt of 1, 0 makes HasPos true and 2 makes it false; it does not number
      // the position.
      FCurrPosNumber = FNSR->HasPos() ? 0 : 2;
      PrevDocId = id;
      return;
    }
    FltNSR->SkipTo(FNSR->CurrDocId());
  }
}

void TIntersectReader::SkipTo(int64_t doc_id) {
  if (FltNSR->Eof() || PrevDocId >= doc_id) return;
  FltNSR->SkipTo(doc_id);
  Next(0);
}

bool TIntersectReader::NextPos() {
  FNSR->NextPos();
  if (!FNSR->HasPos()) {
    FCurrPosNumber = 2;
    return false;
  }
  FCurrPos = FNSR->CurrPos();
  FCurrSent = FNSR->CurrSent();
  FCurrLen = FNSR->CurrLen();
  return true;
}

std::string TIntersectReader::Describe() const {
  return "INTERSECT(" + FNSR->Describe() + ", " + FltNSR->Describe() + ")";
}

}  // namespace search
