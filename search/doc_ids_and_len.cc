/*
 * Walks the id-and-length file forward, either as the source of documents or as a filter on an
 * inner stream, and leaves out ids found in the minus list. ReadEntry turns id deltas into XDocId,
 * and Next compares that with the inner stream's ids or hands it out directly. All cursors only
 * move forward, so the inner stream and the minus list must be in ascending id too. An unreadable
 * header gives an empty stream, but a file that breaks off before its promised document count
 * throws CorruptionError.
 */
#include "search/doc_ids_and_len.h"

#include <utility>

#include "core/buff_file_stream.h"
#include "core/errors.h"
#include "index/doc_ids_len_format.h"
#include "index/index_dir.h"
#include "search/list_docs_reader.h"

namespace search {

TDocIdsAndLen::TDocIdsAndLen(std::unique_ptr<TNearSearchRes> nsr, core::TStream* doc_ids_and_len_fs,
                             int32_t zone_ind, std::unique_ptr<TListDocsReader> minus_docs,
                             bool free_in_stream)
    : FInFS(doc_ids_and_len_fs),
      FMinusDocs(std::move(minus_docs)),
      FZoneIndex(zone_ind),
      FNSR(std::move(nsr)),
      FFreeInStream(free_in_stream) {
  First();
}

TDocIdsAndLen::~TDocIdsAndLen() {
  FFS.reset();
  if (FFreeInStream) delete FInFS;
}

void TDocIdsAndLen::First() {
  FCurrDoc.SourceFeats.clear();
  FCurrDoc.DocId = -1;
  FCurrDocIndex = -1;
  // Without an inner stream this stays 1 for every document: the zone length goes to
  // FCurrDoc.PosCnt and does not drive NextPos.
  FCurrPosCnt = 1;
  XDocId = -1;
  FEOF = false;
  FBroken = false;
  if (FNSR) FNSR->First();
  if (FMinusDocs) FMinusDocs->First();
  FDocCount = FZoneCount = 0;
  if (FInFS) {
    // A fresh buffer from the start: the file is read once, forward.
    FFS.reset();
    FInFS->Seek(0, core::TSeekOrigin::soBeginning);
    FFS = std::make_unique<core::TBuffFileStream>(FInFS, kBufferSize, false);
    idx::TDocIdsLenHeader head;
    if (idx::ReadDocIdsLenHeader(*FFS, &head)) {
      FDocCount = head.DocCount;
      FZoneCount = head.ZoneCount;
    } else {
      FBroken = true;
    }
  } else {
    FBroken = true;
  }
  // These ranks last only without an inner stream; with one, Next overwrites the whole record.
  FCurrDoc.RankRes = 99;
  FCurrDoc.RankTFIDF = 99;
  PrevId = 0;
  Next(0);
}

// FBroken is tested first because there is no reader when no file stream was given.
bool TDocIdsAndLen::AtFileEnd() { return FBroken || FFS->Position() >= FFS->Size(); }

bool TDocIdsAndLen::ReadEntry() {
  // The normal end: with 3 documents, the index is 2 after the last entry, and 2 + 1 reaches the
  // count.
  if (FBroken || FCurrDocIndex + 1 >= FDocCount) return false;
  // The header promised more documents: a file that ends or breaks first
  // was cut or damaged, and its rest would silently be missing.
  auto damaged = [this](const char* what) {
    // Set before the throw, so a later call reports the end instead of reading on from the damaged
    // place.
    FBroken = true;
    throw core::CorruptionError(
        std::string("Damaged index file \"") + idx::DocIdAndLenNameStr + "\": " + what +
        " at document " + std::to_string(FCurrDocIndex + 2) + " of " + std::to_string(FDocCount));
  };
  if (AtFileEnd()) damaged("the file ends");
  int64_t delta;
  int32_t len;
  if (!idx::ReadDocIdsLenEntry(*FFS, FZoneCount, FZoneIndex, &delta, &len))
    damaged("an entry is cut short");
  // A negative delta or a sum beyond 64 bits is damage; a delta of 0 passes.
  if (delta < 0 || __builtin_add_overflow(PrevId, delta, &XDocId)) damaged("the ids descend");
  ++FCurrDocIndex;
  FDocPosCnt = len;
  PrevId = XDocId;
  return true;
}

// Drops minus entries below id for good, so ids must be asked for in ascending order. With 4 and 8
// in the list, asking for 6 discards 4 and leaves 8 for later.
bool TDocIdsAndLen::MinusHolds(int64_t id) {
  if (!FMinusDocs) return false;
  while (!FMinusDocs->Eof() && FMinusDocs->GetCurrDoc()->DocId < id) FMinusDocs->Next(0);
  return !FMinusDocs->Eof() && FMinusDocs->GetCurrDoc()->DocId == id;
}

void TDocIdsAndLen::Next(int32_t m) {
  if (FEOF) return;
  if (FNSR) {
    if (FNSR->Eof()) {
      FEOF = true;
      return;
    }
    while (!FNSR->Eof() && FNSR->GetCurrDoc()->DocId <= FCurrDoc.DocId) FNSR->Next(m);
    while (!FNSR->Eof()) {
      const int64_t id = FNSR->GetCurrDoc()->DocId;
      // An excluded document is passed before the file is consulted; ReadEntry catches up at the
      // next id that remains.
      if (MinusHolds(id)) {
        FNSR->Next(m);
        continue;
      }
      while (XDocId < id && ReadEntry()) {
      }
      // If XDocId is already above id, or the entries have run out below it, the file lacks this
      // document and the inner stream moves on.
      if (XDocId == id) {
        FCurrDoc = *FNSR->GetCurrDoc();
        FCurrPosCnt = FCurrDoc.PosCnt;
        break;
      }
      FNSR->Next(m);
    }
    FEOF = FNSR->Eof();
  } else {
    for (;;) {
      if (!ReadEntry()) {
        FEOF = true;
        break;
      }
      FCurrDoc.PosCnt = FDocPosCnt;
      // An excluded entry must still be read, since the next delta counts from its id.
      if (MinusHolds(XDocId)) continue;
      FCurrDoc.DocId = XDocId;
      break;
    }
  }
  FCurrPosNumber = 0;
  NextPos();
}

bool TDocIdsAndLen::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber <= FCurrPosCnt) {
    if (FNSR) {
      // The inner stream is on its first position when the document is taken, so it moves only
      // from the second on.
      if (FCurrPosNumber > 1) FNSR->NextPos();
      FCurrPos = FNSR->CurrPos();
      FCurrSent = FNSR->CurrSent();
      FCurrLen = FNSR->CurrLen();
    } else {
      FCurrPos = 1;
      FCurrSent = 1;
      FCurrLen = 0;
    }
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TDocIdsAndLen::Describe() const {
  return "IDS_AND_LEN(" + std::to_string(FZoneIndex) +
         (FNSR ? ", " + FNSR->Describe() : std::string()) + ")";
}

}  // namespace search
