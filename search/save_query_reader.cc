/*
 * Replays a saved result file as a stream of documents, optionally narrowed to those a main stream
 * also yields. First rewinds both inputs and calls Next, which decodes records, turns id deltas
 * into ids and advances the main stream until the two ids meet. Both sides must therefore ascend
 * by id. The factory at the end picks between a single file, a union of numbered parts and an
 * empty stream.
 */
#include "search/save_query_reader.h"

#include <utility>

#include "core/buff_file_stream.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "search/exec_or.h"
#include "search/feat_docs_union.h"
#include "search/intersect_reader.h"
#include "search/save_query_format.h"

namespace search {

TSaveQueryReader::TSaveQueryReader(const std::string& fn, std::unique_ptr<TNearSearchRes> main_nsr)
    : FFN(fn), FNSR(std::move(main_nsr)) {
  // The empty stream gives a count of 0, so the first Next goes straight to End.
  if (core::FileExists(fn))
    FFile = std::make_unique<core::TFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite);
  else
    FFile = std::make_unique<core::TMemoryStream>();
  First();
}

TSaveQueryReader::~TSaveQueryReader() = default;

void TSaveQueryReader::First() {
  FCurrDoc.SourceFeats.clear();
  // The buffer reads through FFile, so it is dropped before the seek and rebuilt at the start.
  FS.reset();
  FFile->Seek(0, core::TSeekOrigin::soBeginning);
  FS = std::make_unique<core::TBuffFileStream>(FFile.get(), kBufferSize, false);
  FCount = ReadSaveQueryHeader(*FS);
  if (FNSR) FNSR->First();
  FCurrIndex = 0;
  PrevDocId = 0;
  Next(0);
}

void TSaveQueryReader::Next(int32_t) {
  FCurrDoc.DocId = -1;
  while (FCurrIndex < FCount) {
    TSaveQueryRecord r;
    if (!DecodeSaveQueryRecord(*FS, &r)) break;
    const int64_t id = PrevDocId + r.DocIdDelta;
    // Ids strictly increase; anything else is a damaged file.
    if (FCurrIndex > 0 && id <= PrevDocId) break;
    PrevDocId = id;
    TDocInfo& d = FCurrDoc;
    d = TDocInfo{};
    d.DocId = id;
    d.MinWinPos = r.MinWinPos;
    d.MinWinPosSent = r.MinWinPosSent;
    d.MinWinLen = r.MinWinLen;
    d.MinWindow = r.MinWinLen;
    d.PosCnt = d.ElemFeats = d.FeatsFound = 1;
    d.RankTFIDF = static_cast<double>(r.Rank) / 1000;
    d.RankNear = 0;
    d.RankRes = d.RankSrt = d.RankTFIDF;
    FCurrPosCnt = 1;
    FCurrPosNumber = 0;
    NextPos();
    // Counted before returning: with 2 records the index is 2 on the last one, which Eof still
    // accepts, and End then makes it 3.
    ++FCurrIndex;
    if (!FNSR) return;
    while (!FNSR->Eof() && FNSR->GetCurrDoc()->DocId < id) FNSR->Next(0);
    if (FNSR->Eof()) break;
    if (FNSR->GetCurrDoc()->DocId == id) {
      // Only the record is replaced; the current position was already set from the saved window
      // above.
      FCurrDoc = *FNSR->GetCurrDoc();
      return;
    }
  }
  End();
}

bool TSaveQueryReader::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber <= FCurrPosCnt && !Eof()) {
    FCurrPos = FCurrDoc.MinWinPos;
    FCurrSent = FCurrDoc.MinWinPosSent;
    FCurrLen = 1;
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TSaveQueryReader::Describe() const {
  return "SAVED(" + FFN + (FNSR ? ", " + FNSR->Describe() : std::string()) + ")";
}

std::unique_ptr<TNearSearchRes> GetSaveQueryReaderByFile(const std::string& fn,
                                                         std::unique_ptr<TNearSearchRes> main_nsr) {
  if (core::FileExists(fn)) return std::make_unique<TSaveQueryReader>(fn, std::move(main_nsr));
  // For "res.dat" the parts are "res.0.tmp", "res.1.tmp" and so on; the first missing number ends
  // the list.
  if (core::FileExists(core::ChangeFileExt(fn, ".0.tmp"))) {
    TNearSearchResArr parts;
    for (int i = 0; i <= 10000; ++i) {
      std::string ext(".");
      ext.append(std::to_string(i)).append(".tmp");
      const std::string part = core::ChangeFileExt(fn, ext);
      if (!core::FileExists(part)) break;
      parts.push_back(std::make_unique<TSaveQueryReader>(part, nullptr));
    }
    const int32_t n = static_cast<int32_t>(parts.size());
    auto u = std::make_unique<TFeatDocsUnion>(std::move(parts), n, nullptr);
    // The parts were opened without the main stream, so it is applied once here, to their union.
    if (main_nsr) return std::make_unique<TIntersectReader>(std::move(main_nsr), std::move(u));
    return u;
  }
  return std::make_unique<TEmptySearchRes>();
}

}  // namespace search
