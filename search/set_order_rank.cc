/*
 * Passes a result stream through unchanged except for RankSrt, which it replaces with the
 * document's value from a value index. First and Next move the source, then TakeCurrent copies its
 * record and brings the value reader up to the same id. Documents without a value keep the RankSrt
 * they came with.
 */
#include "search/set_order_rank.h"

#include <utility>

#include "core/typed_list.h"
#include "index/dop_ind_reader.h"

namespace search {

TSetOrderRank::TSetOrderRank(std::unique_ptr<TNearSearchRes> nsr,
                             std::unique_ptr<idx::TDopIndReader> dr, bool desc,
                             const core::TIntegerList* feat2number)
    : FNSR(std::move(nsr)), FDR(std::move(dr)), FDesc(desc), FFeat2Number(feat2number) {
  if (!FNSR) FNSR = std::make_unique<TEmptySearchRes>();
  First();
}

TSetOrderRank::~TSetOrderRank() = default;

void TSetOrderRank::First() {
  if (FDR) FDR->First();
  FNSR->First();
  TakeCurrent();
}

void TSetOrderRank::Next(int32_t) {
  FNSR->Next(0);
  TakeCurrent();
}

void TSetOrderRank::TakeCurrent() {
  if (FNSR->Eof()) return;
  FCurrDoc = *FNSR->GetCurrDoc();
  const int64_t id = FCurrDoc.DocId;
  if (FDR) {
    while (!FDR->Eof() && FDR->CurrentDoc() < id) FDR->Next(-1);
    if (!FDR->Eof() && FDR->CurrentDoc() == id && FDR->CurrValueExist()) {
      const std::string& kind = FDR->CurrIndexType();
      const char k = kind.empty() ? 'I' : kind.back();
      double v;
      if (k == 'D') {
        v = FDR->CurrValueD();
      } else if (k == 'F') {
        v = FDR->CurrValueF();
      } else if (k == 'L') {
        v = static_cast<double>(FDR->CurrValueI64());
      } else if (k == 'S' && FFeat2Number) {
        int32_t at = -1;
        const int32_t s = FDR->CurrValueI();
        v = s;
        // A value found in the list sorts by its mapped number, any other by the raw value.
        if (FFeat2Number->Find(s, &at) && at >= 0 && at < FFeat2Number->Count() &&
            FFeat2Number->Get(at) == s)
          v = FFeat2Number->GetObjectAsInt(at);
      } else {
        v = FDR->CurrValueI();
      }
      // Negation reverses the order: 3 and 5 become -3 and -5.
      FCurrDoc.RankSrt = FDesc ? -v : v;
    }
  }
  FCurrPosCnt = FCurrDoc.PosCnt;
  FCurrPosNumber = 0;
  NextPos();
}

bool TSetOrderRank::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber <= FCurrPosCnt) {
    // The source already stands on its first position, so it advances only from the second on.
    if (FCurrPosNumber > 1) FNSR->NextPos();
    FCurrPos = FNSR->CurrPos();
    FCurrSent = FNSR->CurrSent();
    FCurrLen = FNSR->CurrLen();
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TSetOrderRank::Describe() const {
  return std::string("ORDER_BY_VALUE(") + (FDesc ? "desc, " : "") + FNSR->Describe() + ")";
}

}  // namespace search
