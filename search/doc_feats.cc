#include "search/doc_feats.h"

#include <utility>

#include "core/stream.h"
#include "index/stream_reader.h"

namespace search {

TDocFeats::TDocFeats(int64_t doc, const idx::TDocPLF& dz, std::vector<int32_t> read_feat_type_conf,
                     std::vector<bool> is_hdr_feat_type, core::TStream* file_docs_sent,
                     int32_t pack, bool free_stream, TDocSearchRes* addition_fr)
    : D2(doc),
      FDZ(dz),
      FFileIn(file_docs_sent),
      ReadFTConf(std::move(read_feat_type_conf)),
      FPack(pack),
      FFreeStream(free_stream),
      FAdditionFR(addition_fr),
      FIsHdrFeatType(std::move(is_hdr_feat_type)) {
  First();
}

TDocFeats::~TDocFeats() {
  ReadSM.reset();
  if (FFreeStream) delete FFileIn;
}

int32_t TDocFeats::ConfOf(int32_t feat_type) const {
  if (feat_type >= 0 && feat_type < static_cast<int32_t>(ReadFTConf.size()))
    return ReadFTConf[feat_type];
  return 0;
}

void TDocFeats::First() {
  CurrNum = 0;
  FCurrFeat.FeatType = -1;
  ReadSM =
      std::make_unique<idx::TStreamReader>(idx::TDataAction::daRead, FFileIn, FDZ.DocSentPos,
                                           FDZ.Len, static_cast<uint8_t>(FPack), 0, kCacheSize);
  if (FAdditionFR) FAdditionFR->First();
  Next();
}

bool TDocFeats::Next() {
  if (CurrNum > 0)
    while (!EofPos()) NextPos();
  ++CurrNum;
  if (CurrNum > FDZ.DocSentCount) return false;
  const idx::TDocSentFeat1 e = ReadSM->ReadDocSentFeat1(ReadFTConf);
  if (e.FeatType != FCurrFeat.FeatType && !FIsHdrFeatType.empty())
    FCurrFTNoPos = e.FeatType < FIsHdrFeatType.size() && FIsHdrFeatType[e.FeatType];
  FCurrFeat.FeatType = e.FeatType;
  FCurrFeat.FeatId = e.FeatId;
  FCurrFeat.FromDocId = D2;
  FCurrFeat.RankTFIDF = e.Rank;
  FCurrFeat.PosCount = e.PosCount;
  FCurrPosNumber = 0;
  FCurrPos = FCurrSent = FCurrFeatLen = 0;
  NextPos();
  return true;
}

bool TDocFeats::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber > FCurrFeat.PosCount) {
    FCurrPos = FCurrSent = FCurrFeatLen = -1;
    return false;
  }
  const int32_t conf = ConfOf(FCurrFeat.FeatType);
  const idx::TDocSentFeat2 o = ReadSM->ReadDocSentFeat2((conf & 4) != 0, (conf & 8) != 0);
  if (!FCurrFTNoPos) {
    FCurrPos = o.Pos;
    FCurrSent = o.Sent;
  }
  FCurrFeatLen = o.Len;
  return true;
}

}  // namespace search
