/*
 * Walks the inner stream until a record passes the rank test, then copies it into this stream's
 * own record, where the two re-ranking modes overwrite both RankRes and RankTFIDF. Positions are
 * not copied ahead: NextPos moves the inner stream in step, so that stream has to stay on the
 * current document until Next.
 */
#include "search/filter_param.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace search {

// With a minimum of 0.5, a rank of 0.496 becomes 49.6, then 50, then 0.5, and is kept.
double RoundTo2(double v) { return std::nearbyint(v * 100) / 100; }

TFilterParam::TFilterParam(TFilterParamType type, double value, std::unique_ptr<TNearSearchRes> nsr)
    : FNSR(std::move(nsr)), FFilterParamType(type), FValue(value) {
  FEOF = true;
  if (FNSR) First();
}

TFilterParam::~TFilterParam() = default;

void TFilterParam::First() {
  FCurrDoc.DocId = -1;
  FCurrDoc.SourceFeats.clear();
  if (!FNSR) return;
  // The first call, made by the constructor, takes the inner stream where it stands; later calls
  // rewind it.
  if (!FNowCreated) FNSR->First();
  FNowCreated = false;
  Next(0);
}

void TFilterParam::Next(int32_t m) {
  if (!FNSR) return;
  while (!FNSR->Eof() && FNSR->GetCurrDoc()->DocId <= FCurrDoc.DocId) FNSR->Next(m);
  while (!FNSR->Eof()) {
    const TDocInfo& r = *FNSR->GetCurrDoc();
    bool keep = true;
    if (FFilterParamType == TFilterParamType::fpMinRank)
      keep = RoundTo2(r.RankRes) >= RoundTo2(FValue);
    else if (FFilterParamType == TFilterParamType::fpMaxRank)
      keep = RoundTo2(r.RankRes) <= RoundTo2(FValue);
    if (!keep) {
      FNSR->Next(m);
      continue;
    }
    FCurrDoc = r;
    FCurrPosCnt = r.PosCnt;
    if (FFilterParamType == TFilterParamType::fpMultRank) {
      FCurrDoc.RankRes *= FValue;
      FCurrDoc.RankTFIDF *= FValue;
    } else if (FFilterParamType == TFilterParamType::fpChangeRank) {
      FCurrDoc.RankRes = FValue;
      FCurrDoc.RankTFIDF = FValue;
    }
    break;
  }
  FEOF = FNSR->Eof();
  FCurrPosNumber = 0;
  NextPos();
}

bool TFilterParam::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber <= FCurrPosCnt && FNSR) {
    // The inner stream already stands on its first position, so position 1 is read without a move.
    if (FCurrPosNumber > 1) FNSR->NextPos();
    FCurrPos = FNSR->CurrPos();
    FCurrSent = FNSR->CurrSent();
    FCurrLen = FNSR->CurrLen();
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TFilterParam::Describe() const {
  static const char* names[] = {"MINRANK", "MAXRANK", "MLT_RANK", "CHANGE_RANK"};
  char v[32];
  std::snprintf(v, sizeof v, "%g", FValue);
  return std::string(names[static_cast<int>(FFilterParamType)]) + "(" + v + ", " +
         (FNSR ? FNSR->Describe() : "none") + ")";
}

}  // namespace search
