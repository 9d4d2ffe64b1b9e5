/*
 * Merges two sequences in ascending id, the inner stream's documents and the class-and-type
 * records, both read forward only. Next advances the inner stream, lets ReadRecord catch up with
 * its id and stops where the ids meet and the set, if one is in force, holds the record's value.
 * The accepted document is copied into FCurrDoc, while NextPos takes its positions straight from
 * the inner stream, which must therefore stay on that document. First restarts both sides, and the
 * constructors run it to reach the first match.
 */
#include "search/doc_class_type.h"

#include <utility>

#include "core/buff_file_stream.h"
#include "index/pack_int.h"

namespace search {

TDocClassType::TDocClassType(std::unique_ptr<TNearSearchRes> nsr,
                             const core::TIntegerList& type_or_classes,
                             core::TStream* doc_class_type_fs, bool is_class, bool free_in_stream)
    : FInDocClassTypeFS(doc_class_type_fs),
      FNSR(std::move(nsr)),
      FIsClass(is_class),
      FFreeInStream(free_in_stream) {
  Checking = true;
  FNowCreated = true;
  FEOF = false;
  for (int32_t i = 0; i < type_or_classes.Count(); ++i) FClasses.Add(type_or_classes.Get(i));
  FClasses.SetSorted(true);
  if (FNSR)
    First();
  else
    FEOF = true;
}

TDocClassType::TDocClassType(std::unique_ptr<TNearSearchRes> nsr, core::TStream* doc_class_type_fs,
                             bool free_in_stream)
    : FInDocClassTypeFS(doc_class_type_fs), FNSR(std::move(nsr)), FFreeInStream(free_in_stream) {
  Checking = false;
  FNowCreated = true;
  FEOF = false;
  if (FNSR)
    First();
  else
    FEOF = true;
}

TDocClassType::~TDocClassType() {
  // The buffered reader works on the input stream, so it goes before that stream may be deleted.
  FDocClassTypeFS.reset();
  if (FFreeInStream) delete FInDocClassTypeFS;
}

void TDocClassType::First() {
  FCurrDoc.DocId = -1;
  FCurrDoc.SourceFeats.assign(1, TFeatInfoSmall{});
  ClDocId = -1;
  // A new inner stream already stands on its first document, so the call from the constructor
  // skips the rewind; later calls need it.
  if (!FNowCreated && FNSR) FNSR->First();
  FNowCreated = false;
  FDocClassTypeFS.reset();
  // Without a class-and-type stream the records count as ended, which keeps ReadRecord from
  // touching the null reader; no document is then accepted.
  FClassEnd = FInDocClassTypeFS == nullptr;
  if (FInDocClassTypeFS) {
    FInDocClassTypeFS->Seek(0, core::TSeekOrigin::soBeginning);
    FDocClassTypeFS =
        std::make_unique<core::TBuffFileStream>(FInDocClassTypeFS, kBufferSize, false);
  }
  PrevId = 0;
  FEOF = !FNSR;
  Next(0);
}

bool TDocClassType::ReadRecord() {
  if (FClassEnd || FDocClassTypeFS->Position() >= FDocClassTypeFS->Size()) return false;
  uint64_t delta, cl, tp;
  if (!idx::TryReadPackInt(*FDocClassTypeFS, &delta) ||
      !idx::TryReadPackInt(*FDocClassTypeFS, &cl) || !idx::TryReadPackInt(*FDocClassTypeFS, &tp)) {
    // The three values are read into locals first, so a record cut short leaves ClDocId and PrevId
    // at the last whole record.
    FClassEnd = true;
    return false;
  }
  // Deltas add up: 3 and then 6 give the ids 3 and 9.
  ClDocId = PrevId + static_cast<int64_t>(delta);
  ClId = static_cast<int32_t>(static_cast<uint32_t>(cl));
  DocTp = static_cast<int32_t>(static_cast<uint32_t>(tp));
  PrevId = ClDocId;
  return true;
}

void TDocClassType::Next(int32_t m) {
  if (!FNSR) {
    FEOF = true;
    return;
  }
  while (!FNSR->Eof() && FNSR->GetCurrDoc()->DocId <= FCurrDoc.DocId) FNSR->Next(m);
  bool accepted = false;
  while (!FNSR->Eof()) {
    const int64_t id = FNSR->GetCurrDoc()->DocId;
    while (ClDocId < id && ReadRecord()) {
    }
    // With the set {2, 5}, inner documents 3, 7, 9 and records of class 1 for 3 and class 5 for 9,
    // document 3 fails the set, 7 meets the record of 9 and has none of its own, and 9 is accepted
    // without another read.
    if (ClDocId == id) {
      int32_t at;
      if (!Checking || FClasses.Find(FIsClass ? ClId : DocTp, &at)) {
        accepted = true;
        break;
      }
    }
    FNSR->Next(m);
  }
  if (accepted) {
    FCurrDoc = *FNSR->GetCurrDoc();
    FCurrPosCnt = FCurrDoc.PosCnt;
  }
  FEOF = FNSR->Eof();
  FCurrPosNumber = 0;
  NextPos();
}

bool TDocClassType::NextPos() {
  ++FCurrPosNumber;
  if (FCurrPosNumber <= FCurrPosCnt && FNSR && !FEOF) {
    // The inner stream already stands on the first position, so only later ones move it.
    if (FCurrPosNumber > 1) FNSR->NextPos();
    FCurrPos = FNSR->CurrPos();
    FCurrSent = FNSR->CurrSent();
    FCurrLen = FNSR->CurrLen();
  }
  return FCurrPosNumber <= FCurrPosCnt;
}

std::string TDocClassType::Describe() const {
  std::string s = Checking ? (FIsClass ? "CLASS(" : "DOC_TYPE(") : "HAS_CLASS(";
  for (int32_t i = 0; i < FClasses.Count(); ++i) s += std::to_string(FClasses.Get(i)) + ", ";
  return s + (FNSR ? FNSR->Describe() : "none") + ")";
}

}  // namespace search
