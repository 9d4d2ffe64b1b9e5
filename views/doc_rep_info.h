// Where the features of a report's request occur in one document (word
// position, sentence, length) and a window of whole sentences moved over
// the document, with an additional window a few sentences wider on both
// sides. The request tree tests each window; the report cuts its fragment
// from the window's sentence bounds.
//
// Features of the types that have no positions of their own (rubrics and
// other document-level features) count as present in every sentence, at
// its first word.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "query/req_tree.h"

namespace search {
class TDocSearchRes;
}

namespace views {

class TDocRepInfo final : public query::TReqWindow {
 public:
  // Reads d to its end. no_sent_feat_type_ids: sorted.
  TDocRepInfo(int64_t doc_id, search::TDocSearchRes& d, const query::TReqTree& rq,
              const std::vector<int32_t>& no_sent_feat_type_ids);

  int32_t SetStartSentWindow(int32_t win_sent_cnt, int32_t dop_ext_win_sent);
  // The number of request features inside the moved window; 0 once it can
  // move no more.
  int32_t SetNextWindow();
  int32_t GetFirstSents(int32_t sent_count, const std::vector<int32_t>& feats,
                        std::vector<std::pair<int32_t, int32_t>>& res) const override;

  int32_t GetCurrWinPos(int32_t f, int32_t i) const override {
    return FeatPos[FCurrWinBegs[f] + i];
  }
  int32_t GetCurrWinPosCount(int32_t f) const override {
    return FCurrWinEnds[f] - FCurrWinBegs[f] + 1;
  }
  int32_t GetCurrWinPosSent(int32_t f, int32_t i) const { return FeatSent[FCurrWinBegs[f] + i]; }
  int32_t GetCurrWinSentBegPos() const { return SentPos(SentBegPos, FCurrWinSentBeg); }
  int32_t GetCurrWinSentEndPos() const { return SentPos(SentEndPos, FCurrWinSentEnd); }
  int32_t GetDopCurrWinPos(int32_t f, int32_t i) const override {
    return FeatPos[FDopCurrWinBegs[f] + i];
  }
  int32_t GetDopCurrWinPosCount(int32_t f) const override {
    return FDopCurrWinEnds[f] - FDopCurrWinBegs[f] + 1;
  }
  int32_t GetDopCurrWinPosSent(int32_t f, int32_t i) const {
    return FeatSent[FDopCurrWinBegs[f] + i];
  }
  int32_t GetDopCurrWinSentBegPos() const { return SentPos(SentBegPos, FDopCurrWinSentBeg); }
  int32_t GetDopCurrWinSentEndPos() const { return SentPos(SentEndPos, FDopCurrWinSentEnd); }
  int32_t GetFeatWt(int32_t f) const { return FeatWt[f]; }

  int32_t GetFi_Count() const { return static_cast<int32_t>(FeatPos.size()); }
  int32_t GetFi_Pos(int32_t i) const { return FeatPos[FeatPosIndexPos[i].second]; }
  int32_t GetFi_Sent(int32_t i) const { return FeatSent[FeatPosIndexPos[i].second]; }
  int32_t GetFi_Len(int32_t i) const { return FeatLen[FeatPosIndexPos[i].second]; }
  int32_t GetFi_FeatIndex(int32_t i) const { return FeatIndex[FeatPosIndexPos[i].second]; }
  int32_t GetFi_FeatId(int32_t i) const;
  int32_t GetFi_FeatType(int32_t i) const;

  int64_t DocId() const { return FDocId; }
  int32_t MaxSnt() const { return FMaxSnt; }
  int32_t CurrWinSentBeg() const { return FCurrWinSentBeg; }
  int32_t CurrWinSentEnd() const { return FCurrWinSentEnd; }
  int32_t DopCurrWinSentBeg() const { return FDopCurrWinSentBeg; }
  int32_t DopCurrWinSentEnd() const { return FDopCurrWinSentEnd; }
  int32_t SentCount() const { return static_cast<int32_t>(SentBegPos.size()); }

 private:
  // A sentence outside the tables (a document without positions) has none.
  static int32_t SentPos(const std::vector<int32_t>& t, int32_t s) {
    return s >= 0 && s < static_cast<int32_t>(t.size()) ? t[s] : -1;
  }
  void AddOcc(int32_t p, int32_t s, int32_t l, int32_t k);
  void MoveWindow(int32_t f, int32_t beg, int32_t end, std::vector<int32_t>& begs,
                  std::vector<int32_t>& ends) const;

  int64_t FDocId;
  std::vector<int32_t> SentBegPos, SentEndPos;
  const query::TReqTree& FRq;
  std::vector<int32_t> FeatWt, FBeg, FEnd;
  std::vector<int32_t> FeatPos, FeatSent, FeatLen, FeatIndex;
  int32_t FMaxSnt = 0;
  // (position, occurrence index), by position.
  std::vector<std::pair<int32_t, int32_t>> FeatPosIndexPos;
  int32_t FCurrWinLen = 0;
  std::vector<int32_t> FCurrWinBegs, FCurrWinEnds;
  int32_t FCurrWinSentBeg = 0, FCurrWinSentEnd = -1;
  int32_t FDopCurrWinLen = 0;
  std::vector<int32_t> FDopCurrWinBegs, FDopCurrWinEnds;
  int32_t FDopCurrWinSentBeg = 0, FDopCurrWinSentEnd = -1;
};

}  // namespace views
