// The document step of the union: every kept document once, in ascending
// id, into the result's paged document file, its id-and-length file, its
// stored-data file (stored data and per-zone feature lists) and its
// additional value indexes.
#include <algorithm>
#include <cfloat>
#include <limits>
#include <span>

#include "builder/internal/new_file_stream.h"
#include "builder/internal/union_raw.h"
#include "builder/settings.h"
#include "builder/union_idx.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "index/descr_file.h"
#include "index/doc_data_fields.h"
#include "index/doc_data_format.h"
#include "index/doc_ids_len_format.h"
#include "index/doc_reader.h"
#include "index/dop_ind_format.h"
#include "index/dop_ind_reader.h"
#include "index/index_dir.h"
#include "index/pack_int.h"
#include "index/page_format.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

// Stored data at or above this length is re-coded rather than copied.
constexpr int64_t kFastCopyLimit = 500000000;
// Bounds the memory of a byte-for-byte copy: a record of 2.5 MiB goes over in steps of 1, 1 and
// 0.5 MiB.
constexpr int64_t kCopyChunk = 1 << 20;
// Passed through UnionReadCache before use; the result sizes one cache per input and also limits
// how much of a list can be peeked at.
constexpr uint32_t kReadCache = 256 << 10;
// Allocated once per run and lent to the writer of every zone's list, so no two list writers may
// be open together.
constexpr uint32_t kWriteCache = 8 << 20;
// Written for a document that has no value in a single-value index of kind D.
constexpr double kMaxDateTime = 2958465.99999999;

std::string Now() { return "<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> "; }

// One output of the union: created afresh, written through a buffer,
// flushed and synced with every error reported.
class TOutFile {
 public:
  TOutFile(const std::string& path, int32_t buff_size)
      : file_(std::make_unique<internal::TNewFileStream>(path)),
        buff_(std::make_unique<core::TBuffFileStream>(file_.get(), buff_size, false)) {}
  core::TBuffFileStream& S() { return *buff_; }
  // Flushes; header, when given, then overwrites the file's first bytes.
  void Finish(const std::string& header = {}) {
    // The buffer is flushed and dropped before the header goes straight to the file; bytes still
    // held back would otherwise be written at the wrong place after the seek. S() must not be
    // called after this.
    buff_->SaveBuffer();
    buff_.reset();
    if (!header.empty()) {
      file_->Seek(0, core::TSeekOrigin::soBeginning);
      file_->WriteString(header);
    }
    file_->Close();
  }

 private:
  // Declared before the buffer, which keeps a plain pointer to it: the file is built first and
  // destroyed last.
  std::unique_ptr<internal::TNewFileStream> file_;
  std::unique_ptr<core::TBuffFileStream> buff_;
};

// One additional value index of the result. PrevDocId is the base for the id deltas of multi-value
// blocks and moves only when such a block is written.
struct TDopOut {
  int32_t FeatType = 0;
  std::string Kind;
  idx::TDocId PrevDocId = 0;
  std::unique_ptr<TOutFile> Out;
};

// The type character that codes a value of this kind (its last character;
// kinds without a fixed type code their values as packed deltas).
char ValueType(const std::string& kind) {
  // "MF" gives 'F', "D" gives 'D', an empty kind gives 'I', and a last character outside the four,
  // as in "M" or "S", gives 'S'.
  const char c = kind.empty() ? 'I' : kind.back();
  return c == 'D' || c == 'F' || c == 'I' || c == 'L' ? c : 'S';
}

}  // namespace

// Decides once per input folder whether UnionDocs may copy stored data unchanged. In both maps the
// last element is a total and not a mapping, which is why the loops stop one short of the end.
bool TUnionIdx::FastCopyAllowed(int32_t folder) const {
  const auto fi = static_cast<size_t>(folder);
  // The record is copied byte for byte only when it would read the same in
  // the result: the same field numbers, the same zone numbers and the same
  // leading file name.
  const std::vector<int32_t>& fm = OldDocDataField[fi];
  // With three result fields the map has to be {1, 2, 3, 3}: fields 1 to 3 keep their numbers and
  // the total is 3.
  if (fm.back() != static_cast<int32_t>(NewDocDataField.size())) return false;
  for (size_t k = 0; k + 1 < fm.size(); ++k)
    if (k < NewDocDataField.size() && fm[k] != static_cast<int32_t>(k) + 1) return false;
  // Indexed by result zone, holding the input's zone number or -1. {0, 1, -1, 2} passes, since
  // both input zones keep their numbers; {0, -1, 1, 2} fails because zone 1 would become zone 2.
  const std::vector<int32_t>& oz = OldZones[fi];
  int32_t mapped = 0;
  for (size_t z = 0; z + 1 < oz.size(); ++z) {
    if (oz[z] == -1) continue;
    if (oz[z] != static_cast<int32_t>(z)) return false;
    ++mapped;
  }
  // Fewer mapped zones than the input has means one of its zones is not in the result, and a plain
  // copy would carry that zone's data along.
  if (mapped != oz.back()) return false;
  return OldDescrs[fi]->FileNameInStrDat == SaveDocFileName;
}

// Fills NewDocs with (id, folder) pairs by merging the folders' ascending id lists. With ids 3, 5
// in folder 0 and 3, 4 in folder 1 the result is (3, 1), (4, 1), (5, 0).
void TUnionIdx::SelectDocs() {
  NewDocs.clear();
  const size_t n = FFolders.size();
  struct TIn {
    std::unique_ptr<idx::TDocReader> Docs;
    idx::TDocId Last = std::numeric_limits<idx::TDocId>::min();
  };
  std::vector<TIn> in(n);
  for (size_t i = 0; i < n; ++i) {
    // A folder with a nonzero mark supplies no documents of its own. Its reader stays null, so the
    // merge loop below has to skip it too.
    if (FFoldersAS[i] != 0) continue;
    in[i].Docs = std::make_unique<idx::TDocReader>(
        core::JoinPath(FFolders[i], idx::DocFile1NameDatSrt),
        StoredDataFile(static_cast<int32_t>(i)), OldDescrs[i]->FileNameInStrDat);
    if (!in[i].Docs->Eof()) in[i].Last = in[i].Docs->Current().DocId;
  }
  // Moves one input on and insists on strictly rising ids. The merge here and the forward-only
  // readers in UnionDocs both depend on that order.
  auto advance = [&](size_t i) {
    TIn& f = in[i];
    f.Docs->Next();
    if (!f.Docs->Eof() && f.Docs->Current().DocId <= f.Last)
      throw core::CorruptionError("Union: document ids do not ascend in \"" + FFolders[i] +
                                  "\": " + std::to_string(f.Docs->Current().DocId) + " after " +
                                  std::to_string(f.Last));
    if (!f.Docs->Eof()) f.Last = f.Docs->Current().DocId;
  };
  // Starting at -1 makes 0 the lowest id that can be taken; negative ids are passed over by the
  // comparison below.
  idx::TDocId last_doc_id = -1;
  for (;;) {
    int32_t best = -1;
    for (size_t i = 0; i < n; ++i) {
      if (FFoldersAS[i] != 0) continue;
      TIn& f = in[i];
      // Passes over ids already settled and those deleted in this very folder. A document deleted
      // in one folder can still be taken from another that holds it undeleted.
      while (!f.Docs->Eof() &&
             (f.Docs->Current().DocId <= last_doc_id ||
              std::binary_search(FDelDoc[i].begin(), FDelDoc[i].end(), f.Docs->Current().DocId)))
        advance(i);
      if (f.Docs->Eof()) continue;
      // The "or equal" lets the later folder win when several hold the same id.
      if (best < 0 ||
          f.Docs->Current().DocId <= in[static_cast<size_t>(best)].Docs->Current().DocId)
        best = static_cast<int32_t>(i);
    }
    if (best < 0) break;
    // Moved on before the common deletion list is asked, so an id deleted there is dropped from
    // all folders and not picked up from the next one.
    last_doc_id = in[static_cast<size_t>(best)].Docs->Current().DocId;
    if (!std::binary_search(FDelDocs.begin(), FDelDocs.end(), last_doc_id))
      NewDocs.emplace_back(last_doc_id, best);
  }
}

// Writes the documents named in NewDocs and returns their number. SelectDocs must have filled that
// list: its ascending ids let every input be read once, front to back.
int32_t TUnionIdx::UnionDocs() {
  LogTime("Union Docs!");
  StrAndShiftSize = 0;
  const size_t n = FFolders.size();
  const auto zones = static_cast<int32_t>(NewZones.size());

  // What is held open for one input. The cache is lent to the reader of a list, so only one list
  // per input can be read at a time; a document's own list and the append folder's use separate
  // ones.
  struct TIn {
    std::unique_ptr<idx::TDocReader> Docs;
    std::unique_ptr<core::TBuffFileStream> Lists;
    int64_t ListsSize = 0;
    int64_t StrSize = 0;
    std::vector<char> Cache;
    std::unique_ptr<idx::TDocDataFields> Fields;
    std::vector<int32_t> FieldMap;
    bool Fast = false;
    std::vector<std::unique_ptr<idx::TDopIndReader>> Dop;  // per result type
  };
  const uint32_t read_cache = internal::UnionReadCache(kReadCache);
  std::vector<TIn> in(n);
  // Opens all folders, also those SelectDocs skipped, because the append folder is read here as
  // well.
  for (size_t i = 0; i < n; ++i) {
    TIn& f = in[i];
    const std::string& folder = FFolders[i];
    const idx::TDescrFile& descr = *OldDescrs[i];
    const std::string str_fn = StoredDataFile(static_cast<int32_t>(i));
    f.Docs = std::make_unique<idx::TDocReader>(core::JoinPath(folder, idx::DocFile1NameDatSrt),
                                               str_fn, descr.FileNameInStrDat);
    // The zone numbers in OldZones index the per-zone entries of this reader, so a differing count
    // could lead outside them.
    if (f.Docs->ZoneCount() != OldZones[i].back())
      throw core::CorruptionError("Union: \"" + core::JoinPath(folder, idx::DocFile1NameDatSrt) +
                                  "\" has " + std::to_string(f.Docs->ZoneCount()) +
                                  " zones, its description " + std::to_string(OldZones[i].back()));
    f.StrSize = core::FileSizeOf(str_fn);
    f.Lists =
        std::make_unique<core::TBuffFileStream>(core::JoinPath(folder, idx::DocSentFile2Name),
                                                core::fmOpenRead | core::fmShareDenyWrite, 2 << 20);
    f.ListsSize = f.Lists->Size();
    f.Cache.resize(read_cache);
    f.Fields =
        std::make_unique<idx::TDocDataFields>(f.Docs->ZoneCount(), descr.DocTextInStrDat,
                                              descr.FileNameInStrDat, &descr.DocDataFieldInfo);
    // The total at the end of the map is left off; the decoder gets field numbers alone.
    f.FieldMap.assign(OldDocDataField[i].begin(), OldDocDataField[i].end() - 1);
    f.Fast = FastCopyAllowed(static_cast<int32_t>(i));
    // Indexed by position in NewFeatTypes. A slot stays null when the result keeps no value index
    // for the type or this input does not have the type.
    f.Dop.resize(NewFeatTypes.size());
    for (size_t j = 0; j < NewFeatTypes.size(); ++j)
      if (!NewFeatTypeDop[j].empty() && OldFeatType[i][j] > -1)
        f.Dop[j] = std::make_unique<idx::TDopIndReader>(
            core::JoinPath(folder, idx::DopIndFileName(NewFeatTypes[j])), NewFeatTypeDop[j],
            nullptr, 1 << 20);
  }

  auto res = [this](const std::string& name) {
    return core::JoinPath(FResFolder, idx::StagedName(name));
  };
  TOutFile data_out(res(idx::DocSentFile2Name), 2 << 20);
  TOutFile docs_out(res(idx::DocFile1NameDatSrt), 4 << 20);
  TOutFile ids_out(res(idx::DocIdAndLenNameStr), 1 << 20);
  std::vector<TDopOut> dops;
  // Types without a value index are left out, so positions in dops differ from those in
  // NewFeatTypes and are looked up again for each document.
  for (size_t j = 0; j < NewFeatTypes.size(); ++j) {
    if (NewFeatTypeDop[j].empty()) continue;
    TDopOut d;
    d.FeatType = NewFeatTypes[j];
    d.Kind = NewFeatTypeDop[j];
    d.Out = std::make_unique<TOutFile>(res(idx::DopIndFileName(d.FeatType)), 4 << 20);
    dops.push_back(std::move(d));
  }
  core::TBuffFileStream& data = data_out.S();
  {
    // Both files start with a document count and the zone count. The count is not known yet, so -1
    // holds its four bytes until Finish overwrites them.
    std::string head;
    core::PutFixed32(&head, static_cast<uint32_t>(-1));
    core::PutFixed32(&head, static_cast<uint32_t>(zones));
    docs_out.S().WriteString(head);
    ids_out.S().WriteString(head);
  }

  std::vector<char> write_cache(kWriteCache);
  const bool raw_copy = internal::UnionRawCopy();
  // By folder and feature type: the fields a list entry of that type has,
  // where the input and the result code it alike.
  std::vector<std::vector<uint8_t>> copy_masks(n);
  for (size_t i = 0; i < n; ++i) {
    const std::vector<int32_t>& oconf = OldReadFeatTypeConf[i];
    std::vector<uint8_t>& m = copy_masks[i];
    // Types beyond the shorter of the two tables get no mask, and DocListBytes answers -1 for
    // them, which leads to decoding.
    m.assign(std::min(oconf.size(), NewReadFeatTypeConf.size()), internal::kNotCopied);
    // Bits 1, 2, 4 and 8 say whether rank, count, sentence and length are stored. Settings 15 and
    // 15 give the mask 15; 15 against 7 differ in the length, so the type stays kNotCopied.
    for (size_t t = 0; t < m.size(); ++t)
      if ((oconf[t] & 15) == (NewReadFeatTypeConf[t] & 15) &&
          std::binary_search(NewFeatTypes.begin(), NewFeatTypes.end(), static_cast<int32_t>(t)))
        m[t] = static_cast<uint8_t>(oconf[t] & 15);
  }
  std::string page;
  int32_t page_count = 0;
  int32_t curr_index = 0;
  idx::TDocId prev_doc_id = 0;
  int64_t prev_last_fpos = data.Position();
  std::string rec, chunk;
  std::vector<int32_t> zone_lens(static_cast<size_t>(zones));

  auto flush_page = [&] {
    idx::WritePage(docs_out.S(), page_count, page, ZipDocHead);
    page.clear();
    page_count = 0;
  };
  for (const auto& [id, best] : NewDocs) {
    if (curr_index > 0 && curr_index % 1000000 == 0)
      PrintLine(Now() + FormatThousands(curr_index) + " docs");
    // Checked before a document is added, so a page may exceed the limit by its last document. It
    // must come before the page.empty() test below, which starts a fresh page with full values.
    if (static_cast<int64_t>(page.size()) > DocHeadSize) flush_page();
    const auto bi = static_cast<size_t>(best);
    // The reader only moves forward, passing documents that were deleted or taken from another
    // folder.
    TIn& f = in[bi];
    while (!f.Docs->Eof() && f.Docs->Current().DocId < id) f.Docs->Next();
    if (f.Docs->Eof() || f.Docs->Current().DocId != id)
      throw core::Exception("Union: document " + std::to_string(id) + " is gone from \"" +
                            FFolders[bi] + "\"");

    idx::TDoc2 d = f.Docs->Current();
    const std::vector<idx::TDocPLF> plfs = f.Docs->CurrPLFs();
    // The length is compared with what remains after the position, so no sum can overflow. In a
    // file of 1000 bytes a record at 900 may have at most 100.
    if (d.FileDataLen < 0 || d.DocFilePos < 0 || d.DocFilePos > f.StrSize ||
        d.FileDataLen > f.StrSize - d.DocFilePos)
      throw core::CorruptionError("Union: stored data of document " + std::to_string(d.DocId) +
                                  " in \"" + FFolders[bi] + "\" lies outside \"" +
                                  StoredDataFile(best) + "\"");
    core::TStream& str = f.Docs->StrDataStream();
    const int64_t new_pos = data.Position();
    if (f.Fast && d.FileDataLen < kFastCopyLimit) {
      str.Seek(d.DocFilePos, core::TSeekOrigin::soBeginning);
      for (int64_t left = d.FileDataLen; left > 0;) {
        const int64_t step = std::min(left, kCopyChunk);
        chunk.resize(static_cast<size_t>(step));
        str.ReadBuffer(chunk.data(), step);
        data.WriteString(chunk);
        left -= step;
      }
    } else {
      idx::TDocDataFields& dec = *f.Fields;
      const idx::TDescrFile& descr = *OldDescrs[bi];
      // The length is passed as 32 bits, so a larger one is clamped: 3000000000 becomes
      // 2147483647.
      dec.LoadFromStream(str, d.DocFilePos, d.DocId, descr.DocTextInStrDat,
                         static_cast<int32_t>(std::min<int64_t>(d.FileDataLen, INT32_MAX)));
      rec.clear();
      if (SaveDocFileName) {
        idx::PutStrWithLenHBin(&rec, dec.FileName());
        idx::PutStrWithLenHBin(&rec, dec.FilePath());
      }
      // Layout of one item: kind byte, zone number, length, then the bytes with their own length
      // in front. The length argument comes from the decoder and is not taken from the size of the
      // bytes.
      auto item = [&rec](uint8_t kind, int32_t z, int32_t len, const std::string& bytes) {
        rec.push_back(static_cast<char>(kind));
        idx::PutPackInt32(&rec, z);
        idx::PutPackInt32(&rec, len);
        idx::PutStrWithLenHBin(&rec, bytes);
      };
      // Data is fetched by the input's zone number and written under the result's, which is how
      // zones get renumbered. A negative length means the zone has no such item; a length of 0 is
      // still written.
      for (int32_t z = 0; z < zones; ++z) {
        const int32_t oz = OldZones[bi][static_cast<size_t>(z)];
        if (oz == -1) continue;
        const int32_t shifts_len = dec.GetRealDataLen(oz, idx::kDocShifts);
        if (shifts_len >= 0) item(idx::kDocShifts, z, shifts_len, dec.GetData(oz, idx::kDocShifts));
        int32_t fields_len = -1;
        // Field numbers inside the data are translated through FieldMap. The length is set by the
        // call, and if it stays -1 no item is written.
        const std::string fields =
            dec.GetDataWithChangeFieldNumOnUnion(oz, idx::kDocFields, f.FieldMap, fields_len);
        if (fields_len >= 0) item(idx::kDocFields, z, fields_len, fields);
        const int32_t text_len = dec.GetRealDataLen(oz, idx::kDocText);
        if (DocTextInIndex && text_len >= 0) {
          item(idx::kDocText, z, text_len, dec.GetData(oz, idx::kDocText));
          // Text of zones after the first is followed by the zone's shift plus one, so a shift of
          // 0 is stored as 1. The value is widened before the addition so that it cannot wrap at
          // 32 bits.
          if (z > 0) idx::PutPackInt(&rec, static_cast<int64_t>(dec.GetZoneShift(oz)) + 1);
        }
      }
      // A zero where the next kind byte would stand ends the record.
      rec.push_back('\0');
      data.WriteString(rec);
    }
    // From here on the entry describes the record's place in the result, no longer the one in the
    // input.
    d.DocFilePos = new_pos;
    d.FileDataLen = data.Position() - new_pos;
    StrAndShiftSize += d.FileDataLen;

    // A page opens with the document's running number, the data offset and the id in full, so it
    // does not lean on the page before. The 0 keeps the place of the offset delta that later
    // documents have.
    if (page.empty()) {
      idx::PutPackInt32(&page, curr_index);
      idx::PutPackInt(&page, d.DocFilePos);
      prev_last_fpos = d.DocFilePos;
      idx::PutPackInt(&page, d.DocId);
      idx::PutPackInt(&page, int64_t{0});
    } else {
      // Offsets count from the last one stored, which may be a feature list. If the previous
      // document was 7 and its last list began at 560, document 10 with data at 620 stores 3 and
      // 60.
      idx::PutPackInt(&page, d.DocId - prev_doc_id);
      idx::PutPackInt(&page, d.DocFilePos - prev_last_fpos);
      prev_last_fpos = d.DocFilePos;
    }
    idx::PutPackInt(&page, d.FileDataLen);
    ++page_count;

    // A result zone that the input does not have counts as length 0.
    for (int32_t z = 0; z < zones; ++z) {
      const int32_t oz = OldZones[bi][static_cast<size_t>(z)];
      zone_lens[static_cast<size_t>(z)] = oz == -1 ? 0 : plfs[static_cast<size_t>(oz)].DocPosCnt;
    }
    std::string ids_entry;
    // These deltas run through the whole file and do not restart with a page; the first document
    // counts from 0.
    idx::PutDocIdsLenEntry(&ids_entry, d.DocId - prev_doc_id, zone_lens);
    ids_out.S().WriteString(ids_entry);

    for (TDopOut& o : dops) {
      const auto j = static_cast<size_t>(
          std::lower_bound(NewFeatTypes.begin(), NewFeatTypes.end(), o.FeatType) -
          NewFeatTypes.begin());
      idx::TDopIndReader* r = f.Dop[j].get();
      // Values of documents that were not taken from this folder are passed over.
      if (r != nullptr)
        while (!r->Eof() && r->CurrentDoc() < d.DocId) r->Next(-1);
      const bool multi = o.Kind.front() == 'M';
      const char vt = ValueType(o.Kind);
      if (r != nullptr && !r->Eof() && r->CurrentDoc() == d.DocId) {
        std::vector<idx::TDopValue> values;
        for (int32_t k = 0; k < r->ValueCnt(); ++k) {
          idx::TDopValue v;
          if (vt == 'D')
            v.F = r->CurrValueD();
          else if (vt == 'F')
            v.F = r->CurrValueF();
          else if (vt == 'L')
            v.I = r->CurrValueI64();
          else
            v.I = r->CurrValueI();
          v.Rank = static_cast<uint8_t>(r->CurrRank());
          values.push_back(v);
          r->ValueNext();
        }
        if (multi) {
          // The delta counts from the last document that had a block: with values for documents 5
          // and 9 but none for 7, the deltas are 5 and 4.
          o.Out->S().WriteString(idx::EncodeDopMultiBlock(vt, d.DocId - o.PrevDocId, values));
          o.PrevDocId = d.DocId;
        } else {
          for (const idx::TDopValue& v : values)
            o.Out->S().WriteString(idx::EncodeDopSingleRecord(vt == 'S' ? 'I' : vt, d.DocId, v));
        }
      } else if (!multi) {
        // A single-value index has a record for every document, so one without a value gets a
        // filler: -1 for kind S, a very large value for the others. Multi-value indexes write
        // nothing here.
        idx::TDopValue v{.F = 0, .I = 0, .Rank = 1};
        char t = 'I';
        switch (o.Kind.front()) {
          case 'D':
            t = 'D';
            v.F = kMaxDateTime;
            break;
          case 'F':
            t = 'F';
            v.F = 1.7e308;
            break;
          case 'S':
            v.I = -1;
            break;
          case 'L':
            t = 'L';
            v.I = std::numeric_limits<int64_t>::max();
            break;
          default:
            v.I = std::numeric_limits<int32_t>::max();
        }
        o.Out->S().WriteString(idx::EncodeDopSingleRecord(t, d.DocId, v));
      }
    }

    // The append folder's entry of this document, when it has one.
    TIn* app = nullptr;
    // A negative AppInd means there is no append folder. Its reader also moves forward only, in
    // step with the rising ids.
    if (AppInd >= 0) {
      TIn& a = in[static_cast<size_t>(AppInd)];
      while (!a.Docs->Eof() && a.Docs->Current().DocId < d.DocId) a.Docs->Next();
      if (!a.Docs->Eof() && a.Docs->Current().DocId == d.DocId) app = &a;
    }
    // A list of folder fi for one zone, checked against its file.
    auto open_list = [&](size_t fi, TIn& src, const idx::TDocPLF& p) {
      // Callers pass entries with a length above 0; position and end are checked here against the
      // file size.
      if (p.DocSentPos < 0 || p.DocSentPos > src.ListsSize || p.Len > src.ListsSize - p.DocSentPos)
        throw core::CorruptionError("Union: feature list of document " + std::to_string(d.DocId) +
                                    " in \"" + FFolders[fi] + "\" lies outside its \"" +
                                    idx::DocSentFile2Name + "\"");
      return std::make_unique<idx::TStreamReader>(
          idx::TDataAction::daRead, src.Lists.get(), p.DocSentPos, p.Len,
          static_cast<uint8_t>(Pack[fi]), VR[fi], read_cache, src.Cache.data());
    };
    auto read_entry = [&](size_t fi, idx::TStreamReader& rd) {
      const idx::TDocSentFeat1 e = rd.ReadDocSentFeat1(OldReadFeatTypeConf[fi]);
      const int32_t t = e.FeatType;
      // The type indexes the result's settings in the lambda below, so an unknown one has to be
      // stopped here.
      if (static_cast<size_t>(t) >= NewReadFeatTypeConf.size() ||
          !std::binary_search(NewFeatTypes.begin(), NewFeatTypes.end(), t))
        throw core::CorruptionError("Error FeatType! " + std::to_string(t) + " in \"" +
                                    FFolders[fi] + "\", document " + std::to_string(d.DocId));
      return e;
    };
    // Copies (wr given) or passes over the occurrences of entry e.
    auto occurrences = [&](size_t fi, idx::TStreamReader& rd, const idx::TDocSentFeat1& e,
                           idx::TStreamReader* wr) {
      // Reading follows the input's settings and writing the result's. This is how fields the
      // result does not keep are dropped.
      const std::vector<int32_t>& oconf = OldReadFeatTypeConf[fi];
      const int32_t oc = e.FeatType < oconf.size() ? oconf[e.FeatType] : 0;
      const int32_t nc = NewReadFeatTypeConf[e.FeatType];
      if (wr != nullptr) wr->WriteDocSentFeat1(e, (nc & 1) != 0, (nc & 2) != 0);
      int32_t prev_sent = 0;
      for (int32_t o = 0; o < e.PosCount; ++o) {
        // Read even when nothing is written, since the next entry begins right behind these bytes.
        idx::TDocSentFeat2 s = rd.ReadDocSentFeat2((oc & 4) != 0, (oc & 8) != 0);
        // Sentence numbers never fall within an entry: 3, 5, 4 becomes 3, 5, 5.
        if (o > 0 && s.Sent < prev_sent) s.Sent = prev_sent;
        prev_sent = s.Sent;
        // Without a count in the entry, occurrences could not be read back.
        if (wr != nullptr && (nc & 2) != 0) wr->WriteDocSentFeat2(s, (nc & 4) != 0, (nc & 8) != 0);
      }
    };
    for (int32_t z = 0; z < zones; ++z) {
      const int32_t oz = OldZones[bi][static_cast<size_t>(z)];
      const idx::TDocPLF p = oz == -1 ? idx::TDocPLF{-1, 0, 0, 0} : plfs[static_cast<size_t>(oz)];
      idx::TDocPLF a{-1, 0, 0, 0};
      if (app != nullptr) {
        const int32_t az = OldZones[static_cast<size_t>(AppInd)][static_cast<size_t>(z)];
        if (az != -1) a = app->Docs->CurrPLFs()[static_cast<size_t>(az)];
      }
      const bool own = p.Len > 0 && p.DocSentPos != -1;
      const bool merge = a.Len > 0 && a.DocSentPos != -1;
      idx::TDocPLF r{-1, 0, 0, 0};
      if (own || merge) {
        r.DocSentPos = data.Position();
        // The position count comes from the document's own entry, also when the append folder
        // contributes features.
        r.DocPosCnt = p.DocPosCnt;
        idx::TStreamReader wr(idx::TDataAction::daWrite, &data, r.DocSentPos, 0, 2, 0, kWriteCache,
                              write_cache.data());
        std::unique_ptr<idx::TStreamReader> rd;
        int32_t own_left = 0;
        if (own) {
          rd = open_list(bi, f, p);
          own_left = p.DocSentCount;
        }
        if (!merge) {
          // A list is coded apart from every other: with the same fields on
          // both sides for each of its types its bytes are the result's.
          if (raw_copy && own_left > 0 && Pack[bi] == 2) {
            // The peek does not go past the read cache. A list cut short by that limit yields -1
            // and is decoded instead.
            const std::span<const char> bytes =
                rd->Peek(std::min<int64_t>(p.Len, static_cast<int64_t>(read_cache)));
            const int64_t copied = internal::DocListBytes(bytes, own_left, copy_masks[bi]);
            if (copied >= 0) {
              wr.WriteBuff(bytes.data(), static_cast<int32_t>(copied));
              // Leaves nothing for the decoding loop below; the entry count is still taken from
              // the input.
              own_left = 0;
            }
          }
          for (; own_left > 0; --own_left) occurrences(bi, *rd, read_entry(bi, *rd), &wr);
          r.DocSentCount = p.DocSentCount;
        } else {
          // A type the append folder lists replaces that type of the
          // document's own list; the other types of the own list stay.
          const auto ai = static_cast<size_t>(AppInd);
          // Both lists are ordered by type and merged. Own types 2, 5, 8 with append types 5, 6
          // give own 2, append 5, append 6, own 8, so four entries.
          std::unique_ptr<idx::TStreamReader> ra = open_list(ai, *app, a);
          idx::TDocSentFeat1 oe;
          bool has_own = own_left > 0;
          if (has_own) oe = read_entry(bi, *rd);
          for (int32_t k = 0; k < a.DocSentCount; ++k) {
            const idx::TDocSentFeat1 ae = read_entry(ai, *ra);
            while (has_own && oe.FeatType <= ae.FeatType) {
              const bool keep = oe.FeatType < ae.FeatType;
              // Without a writer the occurrences of a replaced type are read and dropped, which
              // brings the reader to the next own entry.
              occurrences(bi, *rd, oe, keep ? &wr : nullptr);
              if (keep) ++r.DocSentCount;
              // Counted down before reading on, so nothing is read past the last own entry.
              has_own = --own_left > 0;
              if (has_own) oe = read_entry(bi, *rd);
            }
            occurrences(ai, *ra, ae, &wr);
            ++r.DocSentCount;
          }
          // Own types above the last one in the append list are still to be written.
          while (has_own) {
            occurrences(bi, *rd, oe, &wr);
            ++r.DocSentCount;
            has_own = --own_left > 0;
            if (has_own) oe = read_entry(bi, *rd);
          }
        }
        // Closed before the position is taken: bytes still in the writer's cache would be missing
        // from the length.
        wr.Close();
        r.Len = data.Position() - r.DocSentPos;
        // A list that ended up without entries is recorded as absent, but the zone keeps its
        // position count.
        if (r.DocSentCount == 0) r = {-1, 0, 0, r.DocPosCnt};
      }
      idx::PutPackInt32(&page, r.DocPosCnt);
      idx::PutPackInt32(&page, r.DocSentCount);
      // Length and offset follow only a nonzero entry count. With stored data at 500 and lists at
      // 560 and 600, the offsets stored are 60 and 40.
      if (r.DocSentCount > 0) {
        idx::PutPackInt(&page, r.Len);
        idx::PutPackInt(&page, r.DocSentPos - prev_last_fpos);
        prev_last_fpos = r.DocSentPos;
      }
    }
    ++curr_index;
    prev_doc_id = d.DocId;
  }
  // The last page is usually below the size limit and has not been written by the loop.
  if (!page.empty()) flush_page();
  PrintLine(Now() + FormatThousands(curr_index) + " docs total");
  std::string count;
  core::PutFixed32(&count, static_cast<uint32_t>(curr_index));
  // The stored-data file has no count at its start, so it is finished without a header.
  data_out.Finish();
  docs_out.Finish(count);
  ids_out.Finish(count);
  for (TDopOut& o : dops) o.Out->Finish();
  return curr_index;
}

}  // namespace builder
