/*
 * Reads one document's feature list front to back through a posting reader, and supplies a
 * read-ahead stream that can serve as its input. In TDocFeats, Next must leave the reader exactly
 * behind the current feature's occurrences before it decodes the next feature, since both lie in
 * one packed sequence; NextPos decodes one occurrence at a time. The constructor runs First, so a
 * new object already stands on its first feature and occurrence. TReadAheadStream keeps its own
 * position and touches the underlying stream only when its buffer can't serve a read or when asked
 * for an offset from the end.
 */
#include "search/doc_feats.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/errors.h"
#include "core/stream.h"
#include "index/stream_reader.h"

namespace search {

TDocFeats::TDocFeats(int64_t doc, const idx::TDocPLF& dz,
                     const std::vector<int32_t>& read_feat_type_conf,
                     const std::vector<bool>* is_hdr_feat_type, core::TStream* file_docs_sent,
                     int32_t pack, bool free_stream, TDocSearchRes* addition_fr)
    : D2(doc),
      FDZ(dz),
      FFileIn(file_docs_sent),
      ReadFTConf(read_feat_type_conf),
      FPack(pack),
      FFreeStream(free_stream),
      FAdditionFR(addition_fr),
      FIsHdrFeatType(is_hdr_feat_type) {
  First();
}

TDocFeats::~TDocFeats() {
  ReadSM.reset();
  if (FFreeStream) delete FFileIn;
}

void TDocFeats::First() {
  CurrNum = 0;
  // No stored type matches -1, so the first feature makes Next look up its header flag.
  FCurrFeat.FeatType = -1;
  ReadSM =
      std::make_unique<idx::TStreamReader>(idx::TDataAction::daRead, FFileIn, FDZ.DocSentPos,
                                           FDZ.Len, static_cast<uint8_t>(FPack), 0, kCacheSize);
  if (FAdditionFR) FAdditionFR->First();
  Next();
}

bool TDocFeats::Next() {
  if (CurrNum > 0 && FPack == 2 && !EofPos()) {
    // The occurrences left are passed by the ends of their packed values
    // (they have those of a posting's), not decoded one by one: most
    // readers of feature lists want the features alone.
    const int32_t conf = ConfOf(FCurrFeat.FeatType);
    // The current occurrence is already decoded: with PosCount 5 and FCurrPosNumber 1, four are
    // left to skip. Setting the number to 6 then marks the positions as used up.
    ReadSM->SkipDocPosSentLen(int64_t{FCurrFeat.PosCount} - FCurrPosNumber, (conf & 4) != 0,
                              (conf & 8) != 0);
    FCurrPosNumber = FCurrFeat.PosCount + 1;
  }
  if (CurrNum > 0)
    while (!EofPos()) NextPos();
  ++CurrNum;
  // CurrNum counts from 1 and passes DocSentCount by one at the end, which is what Eof tests.
  // FCurrFeat keeps the last feature.
  if (CurrNum > FDZ.DocSentCount) return false;
  const idx::TDocSentFeat1 e = ReadSM->ReadDocSentFeat1(ReadFTConf);
  // The flag is looked up only when the type changes; a type beyond the end of the vector counts
  // as no header type.
  if (e.FeatType != FCurrFeat.FeatType && FIsHdrFeatType && !FIsHdrFeatType->empty())
    FCurrFTNoPos = e.FeatType < FIsHdrFeatType->size() && (*FIsHdrFeatType)[e.FeatType];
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
    // Past the last occurrence the values are -1, unlike the 0 that a header type's positions
    // show.
    FCurrPos = FCurrSent = FCurrFeatLen = -1;
    return false;
  }
  const int32_t conf = ConfOf(FCurrFeat.FeatType);
  // The occurrence is decoded for header types too, since the reader has to move past it; only its
  // position and sentence are discarded. The two flags must match those in the skip in Next, or
  // the reader would lose its place.
  const idx::TDocSentFeat2 o = ReadSM->ReadDocSentFeat2((conf & 4) != 0, (conf & 8) != 0);
  if (!FCurrFTNoPos) {
    FCurrPos = o.Pos;
    FCurrSent = o.Sent;
  }
  FCurrFeatLen = o.Len;
  return true;
}

TReadAheadStream::TReadAheadStream(core::TStream* in, int32_t piece)
    : in_(in), piece_(std::max(piece, 1)) {}

int32_t TReadAheadStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || pos_ < 0) return 0;
  const int64_t end = start_ + static_cast<int64_t>(buf_.size());
  // A read that isn't wholly inside the buffer refills it from pos_. With a piece of 100 and bytes
  // 200 to 259 held, 30 bytes at 250 would reach 280, so 250 to 349 are loaded. A count above the
  // piece enlarges the buffer.
  if (pos_ < start_ || pos_ + count > end) {
    buf_.resize(static_cast<size_t>(std::max(piece_, count)));
    int64_t got = 0;
    if (in_->Seek(pos_, core::TSeekOrigin::soBeginning) == pos_) {
      while (got < static_cast<int64_t>(buf_.size())) {
        const int32_t n = in_->Read(buf_.data() + got, static_cast<int32_t>(buf_.size() - got));
        if (n <= 0) break;
        got += n;
      }
    }
    buf_.resize(static_cast<size_t>(got));
    start_ = pos_;
  }
  // Near the end of the stream fewer bytes than asked for are returned, and 0 beyond it or after a
  // failed seek.
  const int64_t n =
      std::clamp<int64_t>(start_ + static_cast<int64_t>(buf_.size()) - pos_, 0, count);
  if (n > 0) std::memcpy(buffer, buf_.data() + (pos_ - start_), static_cast<size_t>(n));
  pos_ += n;
  return static_cast<int32_t>(n);
}

int32_t TReadAheadStream::Write(const void*, int32_t) {
  throw core::Exception("TReadAheadStream: the stream is for reading only");
}

// Only pos_ moves and the buffer stays, so a jump back inside the buffered range costs no new
// read.
int64_t TReadAheadStream::Seek(int64_t offset, core::TSeekOrigin origin) {
  switch (origin) {
    case core::TSeekOrigin::soBeginning:
      pos_ = offset;
      break;
    case core::TSeekOrigin::soCurrent:
      pos_ += offset;
      break;
    case core::TSeekOrigin::soEnd:
      pos_ = in_->Size() + offset;
      break;
  }
  return pos_;
}

void TReadAheadStream::SetSize(int64_t) {
  throw core::Exception("TReadAheadStream: the stream is for reading only");
}

}  // namespace search
