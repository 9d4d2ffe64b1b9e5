/*
 * Steps forward through document pages, through several such readers merged by id, and through a
 * flat list of ids. A page reader holds one decoded page and hands out its records in turn. Stored
 * data goes through a second stream, so fetching a record does not move the page walk. The merged
 * reader copies the current document from the reader that supplies it and goes back to that reader
 * for the data. Each constructor ends in First, which ends in Next, so an object already stands on
 * its first element, or at the end, once built.
 */
#include "index/doc_reader.h"

#include <algorithm>

#include "core/coding.h"
#include "core/errors.h"
#include "index/doc_data_fields.h"

namespace idx {
namespace {

constexpr int32_t kPagesBuffer = 2 << 20;
constexpr int32_t kStrBuffer = 8 << 20;
constexpr int32_t kIdBuffer = 1 << 20;

}  // namespace

TDocReader::TDocReader(const std::string& fn, const std::string& str_fn, bool file_name_in_dat)
    : file_(fn),
      FS(std::make_unique<core::TBuffFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite,
                                                 kPagesBuffer)),
      FSStr(std::make_unique<core::TBuffFileStream>(
          str_fn, core::fmOpenRead | core::fmShareDenyWrite, kStrBuffer)),
      file_name_in_dat_(file_name_in_dat) {
  First();
}

TDocReader::~TDocReader() = default;

// Reads the header again and drops the decoded page. The empty page with next_ at 0 makes Next
// load one at once, and FEof has to be cleared first because Next returns immediately while it is
// set.
void TDocReader::First() {
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  const TDocsHeader head = ReadDocsHeader(*FS, file_);
  FDocCount = head.Count;
  FZoneCount = head.ZoneCount;
  FCurrPLFs.assign(static_cast<size_t>(FZoneCount), TDocPLF{});
  page_ = TDocPage{};
  next_ = 0;
  FEof = false;
  FIndex = -1;
  Next();
}

void TDocReader::Next() {
  if (FEof) return;
  if (next_ >= page_.Records.size()) {
    const auto decode = [this](const std::string& body, int32_t count) {
      return DecodeDocPageBody(body, count, FZoneCount);
    };
    if (!ReadNextFilledPage(*FS, decode, &page_)) {
      FEof = true;
      return;
    }
    next_ = 0;
    // One below the page's first ordinal, because the increment below runs for this record too: a
    // page starting at ordinal 100 sets 99 here and its first record gets 100.
    FIndex = page_.FirstOrdinal - 1;
  }
  ++FIndex;
  const TDocPageRecord& r = page_.Records[next_++];
  FCurrent = r.Doc;
  FCurrent.Index = static_cast<int32_t>(FIndex);
  for (int32_t z = 0; z < FZoneCount; ++z) {
    TDocPLF plf = r.Zones[static_cast<size_t>(z)];
    // A zone without sentences gets the same empty locator whatever the page held. The change is
    // made on a copy, so the decoded page stays as read.
    if (plf.DocSentCount < 1) {
      plf.Len = 0;
      plf.DocSentPos = -1;
    }
    FCurrPLFs[static_cast<size_t>(z)] = plf;
  }
}

std::string TDocReader::CurrDocDataString() {
  // Checked before the allocation, since length and position come from the file. In a 1000-byte
  // file, position 900 leaves 100 bytes, so length 101 is refused. The min stops the remainder
  // from going negative when the position lies past the end.
  if (FCurrent.FileDataLen < 0 || FCurrent.DocFilePos < 0 ||
      FCurrent.FileDataLen > FSStr->Size() - std::min(FCurrent.DocFilePos, FSStr->Size()))
    throw core::CorruptionError("Stored data of document " + std::to_string(FCurrent.DocId) +
                                " lies outside the stored-data file");
  std::string s(static_cast<size_t>(FCurrent.FileDataLen), '\0');
  FSStr->Seek(FCurrent.DocFilePos, core::TSeekOrigin::soBeginning);
  FSStr->ReadBuffer(s.data(), FCurrent.FileDataLen);
  return s;
}

std::string TDocReader::GetDocCompTextFromStream(int32_t zone_ind, int32_t doc_data_type,
                                                 int32_t& unc_len) {
  // Set before the kind check so that the early return also reports a missing item.
  unc_len = -1;
  if (doc_data_type != kDocText && doc_data_type != kDocFields && doc_data_type != kDocShifts)
    return {};
  // The record is read by the stored-fields reader, which knows whether it
  // begins with the file name and path.
  const int32_t zones = std::max(FZoneCount, zone_ind + 1);
  // The loaded record is kept while the document id stays the same, so asking for several kinds or
  // zones of one document loads it once.
  if (!fields_ || fields_->DocId() != FCurrent.DocId) {
    fields_ = std::make_unique<TDocDataFields>(zones, false, file_name_in_dat_, nullptr);
    fields_->LoadFromStream(
        *FSStr, FCurrent.DocFilePos, FCurrent.DocId, false,
        static_cast<int32_t>(std::min<int64_t>(FCurrent.FileDataLen, INT32_MAX)));
  }
  unc_len = fields_->GetRealDataLen(zone_ind, doc_data_type);
  if (unc_len < 0) return {};
  return fields_->GetData(zone_ind, doc_data_type);
}

TDocReaderUnion::TDocReaderUnion(std::vector<std::unique_ptr<TDocReader>> ar) : Arr(std::move(ar)) {
  // The widest reader sets the size, so the locators of any reader fit when Next copies them.
  for (const auto& r : Arr) FZoneCount = std::max(FZoneCount, r->ZoneCount());
  FCurrPLFs.assign(static_cast<size_t>(FZoneCount), TDocPLF{});
  FCurrent.DocId = -1;
  First();
}

void TDocReaderUnion::First() {
  // Readers already stand on their first document when they are handed over, so they are rewound
  // only after a document has been delivered.
  if (FIndex >= 0) {
    for (auto& r : Arr) r->First();
    FIndex = -1;
  }
  FEof = false;
  FCurrent.DocId = -1;
  FReaderIndex = -1;
  Next();
}

void TDocReaderUnion::Next() {
  if (FEof) return;
  // Every reader standing on the delivered id moves off it, not just the supplier, which is how
  // duplicates vanish. With readers at 5, 5 and 9, reader 0 supplies 5, then both leave it before
  // the next choice.
  if (FReaderIndex >= 0)
    for (auto& r : Arr)
      while (!r->Eof() && r->Current().DocId == FCurrent.DocId) r->Next();
  int32_t best = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(Arr.size()); ++i) {
    const TDocReader& r = *Arr[static_cast<size_t>(i)];
    if (r.Eof()) continue;
    if (best < 0 || r.Current().DocId < Arr[static_cast<size_t>(best)]->Current().DocId) best = i;
  }
  if (best < 0) {
    FEof = true;
    FCurrent.DocId = -1;
    return;
  }
  FReaderIndex = best;
  const TDocReader& r = *Arr[static_cast<size_t>(best)];
  FCurrent = r.Current();
  std::copy(r.CurrPLFs().begin(), r.CurrPLFs().end(), FCurrPLFs.begin());
  // Counts merged documents, while FCurrent.Index remains the ordinal inside the supplying reader.
  ++FIndex;
}

std::string TDocReaderUnion::CurrDocDataString() {
  if (FEof || FReaderIndex < 0) return {};
  return Arr[static_cast<size_t>(FReaderIndex)]->CurrDocDataString();
}

TDocIdReader::TDocIdReader(core::TStream& afs, const core::TDocIdList* minus_docs)
    : FS(std::make_unique<core::TBuffFileStream>(&afs, kIdBuffer, false)), FMinusDocs(minus_docs) {
  First();
}

TDocIdReader::TDocIdReader(const std::string& fn, const core::TDocIdList* minus_docs)
    : FS(std::make_unique<core::TBuffFileStream>(fn, core::fmOpenRead | core::fmShareDenyWrite,
                                                 kIdBuffer)),
      FMinusDocs(minus_docs) {
  First();
}

void TDocIdReader::First() {
  FS->Seek(0, core::TSeekOrigin::soBeginning);
  // Counts whole ids only: a 20-byte stream gives 2.
  FCount = static_cast<int32_t>(std::min<int64_t>(FS->Size() / 8, INT32_MAX));
  FCurrent = -1;
  FIndex = -1;
  FMinusDocsInd = 0;
  FEof = false;
  Next();
}

// Both lists must ascend, because the minus position only moves forward. FIndex counts skipped ids
// too: with ids 3, 5, 7, 8 and minus ids 3, 7 the walk yields 5 at index 1 and 8 at index 3.
void TDocIdReader::Next() {
  if (FEof) return;
  for (;;) {
    ++FIndex;
    char b[8];
    if (FS->Read(b, 8) < 8) break;
    FCurrent = static_cast<TDocId>(core::DecodeFixed64(b));
    if (FMinusDocs == nullptr) break;
    while (FMinusDocsInd < FMinusDocs->Count() && (*FMinusDocs)[FMinusDocsInd] < FCurrent)
      ++FMinusDocsInd;
    if (!(FMinusDocsInd < FMinusDocs->Count() && (*FMinusDocs)[FMinusDocsInd] == FCurrent)) break;
  }
  // The last id has index FCount - 1, so the end shows only on the call after it, when the read
  // comes up short.
  FEof = FIndex >= FCount;
}

}  // namespace idx
