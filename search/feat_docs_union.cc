#include "search/feat_docs_union.h"

#include <utility>

#include "search/internal/tournament.h"

namespace search {

// Over the union's DocIds and DocEofs, which keep their size (and so their
// storage) from construction on.
struct UnionBetter {
  const int64_t* ids;
  const uint8_t* eofs;
  bool operator()(int32_t a, int32_t b) const {
    if (eofs[a]) return false;
    if (eofs[b]) return true;
    return ids[a] < ids[b];
  }
};

struct TFeatDocsUnion::Tree {
  Tree(int32_t n, UnionBetter b) : t(n, b) {}
  internal::TTournament<UnionBetter> t;
};

TFeatDocsUnion::TFeatDocsUnion(TNearSearchResArr n_arr, int32_t n_arr_cnt,
                               std::unique_ptr<TNearSearchRes> minus_docs)
    : FMinusDocs(std::move(minus_docs)) {
  for (int32_t i = 0; i < n_arr_cnt && i < static_cast<int32_t>(n_arr.size()); ++i) {
    if (!n_arr[i]) continue;
    FArr.push_back(std::move(n_arr[i]));
    FIndexOf.push_back(i);
  }
  FArrCnt = static_cast<int32_t>(FArr.size());
  DocIds.assign(FArrCnt, 0);
  DocEofs.assign(FArrCnt, 1);
  FEOF = true;
  FCurrDoc.DocId = -1;
  if (FArrCnt == 0) return;
  FTree = std::make_unique<Tree>(FArrCnt, UnionBetter{DocIds.data(), DocEofs.data()});
  First();
}

TFeatDocsUnion::~TFeatDocsUnion() = default;

int32_t TFeatDocsUnion::GetFullIndexCount() const {
  int32_t total = 0;
  int32_t level = FArrCnt;
  do {
    level = (level + 1) / 2;
    total += level;
  } while (level > 1);
  return total < 1 ? 1 : total;
}

int32_t TFeatDocsUnion::SetNewItem(int32_t index) {
  TNearSearchRes& in = *FArr[index];
  DocEofs[index] = in.Eof();
  if (!DocEofs[index]) DocIds[index] = in.GetCurrDoc()->DocId;
  FTree->t.Replay(index);
  return FTree->t.Winner();
}

void TFeatDocsUnion::First() {
  FCurrDocRef = &FCurrDoc;
  FCurrDoc.DocId = -1;
  FEOF = FArrCnt == 0;
  if (FArrCnt == 0) return;
  if (!FNowCreated)
    for (auto& in : FArr) in->First();
  if (FMinusDocs) FMinusDocs->First();
  FNowCreated = false;
  for (int32_t i = 0; i < FArrCnt; ++i) {
    DocEofs[i] = FArr[i]->Eof();
    if (!DocEofs[i]) DocIds[i] = FArr[i]->GetCurrDoc()->DocId;
  }
  FTree->t.Build();
  const int32_t w = FTree->t.Winner();
  FEOF = w < 0 || DocEofs[w];
  FCurrDoc.DocId = -1;
  if (!FEOF) Next(0);
}

// Inline here: it runs once a document.
inline void TFeatDocsUnion::TakeFrom(int32_t w) {
  // The winner's record is the union's record: the union owns its inputs
  // and moves the winner only when it moves itself. The input's record
  // takes the index it came from.
  FCurrDocRef = FArr[w]->GetCurrDoc();
  FCurrDopIndexValInt = FArr[w]->CurrDopIndexValInt();
  FCurrDopIndexValDouble = FArr[w]->CurrDopIndexValDouble();
  FCurrIndex = w;
  FCurrDocRef->SearcherIndex = static_cast<int16_t>(FIndexOf[w]);
}

void TFeatDocsUnion::Next(int32_t) {
  if (FEOF) return;
  if (FArrCnt == 1 && !FMinusDocs) {
    // One index and nothing deleted (the usual case): the input's next
    // document, without the tournament (its replay and loop were a fifth
    // of a one-word drain).
    TNearSearchRes& in = *FArr[0];
    if (FCurrDocRef->DocId >= 0) in.Next(0);
    DocEofs[0] = in.Eof();
    FEOF = DocEofs[0];
    if (!FEOF) {
      DocIds[0] = in.CurrDocId();
      TakeFrom(0);
    }
  } else {
    for (;;) {
      int32_t w = FTree->t.Winner();
      if (FCurrDocRef->DocId >= 0) {
        const int64_t last = FCurrDocRef->DocId;
        while (w >= 0 && !DocEofs[w] && DocIds[w] <= last) {
          FArr[w]->Next(0);
          w = SetNewItem(w);
        }
      }
      FEOF = w < 0 || DocEofs[w];
      if (FEOF) break;
      TakeFrom(w);
      if (FMinusDocs) {
        const int64_t id = FCurrDocRef->DocId;
        while (!FMinusDocs->Eof() && FMinusDocs->GetCurrDoc()->DocId < id) FMinusDocs->Next(0);
        if (!FMinusDocs->Eof() && FMinusDocs->GetCurrDoc()->DocId == id) continue;
      }
      break;
    }
  }
  FCurrPosNumber = 0;
  FCurrPosCnt = FCurrDocRef->PosCnt;
  if (!FEOF && !FDefer) NextPos();
}

bool TFeatDocsUnion::DeferOccurrences() {
  for (auto& in : FArr)
    if (in->DeferOccurrences()) FDefer = true;
  return FDefer;
}

void TFeatDocsUnion::NextHits(THitBatch& b) {
  if (FEOF || FArrCnt != 1 || FMinusDocs || !FDefer) {
    TNearSearchRes::NextHits(b);
    return;
  }
  // The union stands on its input's current document (First and Next
  // leave it there), which the input's batch starts from.
  TNearSearchRes& in = *FArr[0];
  in.NextHits(b);
  DocEofs[0] = in.Eof();
  FEOF = DocEofs[0];
  if (!FEOF) {
    DocIds[0] = in.CurrDocId();
    TakeFrom(0);
  }
  FCurrPosNumber = 0;
  FCurrPosCnt = FCurrDocRef->PosCnt;
}

bool TFeatDocsUnion::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber <= FCurrPosCnt && FCurrIndex >= 0) {
    TNearSearchRes& in = *FArr[FCurrIndex];
    FCurrPos = in.CurrPos();
    FCurrSent = in.CurrSent();
    FCurrLen = in.CurrLen();
    in.NextPos();
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TFeatDocsUnion::Describe() const {
  std::string s = "UNION(";
  for (int32_t i = 0; i < FArrCnt; ++i) {
    if (i) s += ", ";
    s += FArr[i]->Describe();
  }
  s += ')';
  if (FMinusDocs) s += " MINUS " + FMinusDocs->Describe();
  return s;
}

}  // namespace search
