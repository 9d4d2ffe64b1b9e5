// The document side of a first-stage index: the document list sorted by id
// ("idx_docs.tmp") and the document id and zone length file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <numeric>

#include "builder/first_index.h"
#include "builder/run_records_format.h"
#include "builder/settings.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/stream.h"
#include "index/doc_ids_len_format.h"

namespace builder {
namespace {

// Turns the first pass's records into files ordered by document id. SortDocFile sorts the document
// list and joins each document with its zone word counts, found by its place in the unsorted list;
// SortSentFile later reads the resulting "idx_docs.tmp". SortDopIndexFile sorts the locations of
// the additional header values and splits each document's block into one file per feature type. It
// needs "idx_feats.old.new", so SortFeatFile has to run before it when such features are
// configured. ReadAll loads whole files, so memory must hold the full inputs.
std::string ReadAll(const std::string& path) {
  core::TFileStream f(path, core::fmOpenRead | core::fmShareDenyWrite);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

}  // namespace

int32_t TFirstIndex::SortDocFile() {
  LogWriteStr(core::Cp("Сортировка списка файлов - 1/2"), true);
  const std::string docs_path = ResFile("et1docs.dat");
  const std::string docs = ReadAll(docs_path);
  // The first pass always leaves whole records; anything else is damage.
  if (docs.size() % kDoc2Size != 0)
    throw core::CorruptionError("Damaged document list \"" + docs_path +
                                "\": " + std::to_string(docs.size()) +
                                " bytes is no whole number of records");
  const int64_t n = static_cast<int64_t>(docs.size()) / kDoc2Size;
  // The count and the Index field are 32 bits wide, so a larger list has to stop before the casts
  // below.
  if (n > INT32_MAX) throw core::CorruptionError("Too many documents in \"" + docs_path + "\"");
  std::vector<idx::TDoc2> list(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    list[static_cast<size_t>(i)] = DecodeDoc2(docs.data() + i * kDoc2Size);
    // Remembers the place in the first pass's order: the zone records stay in that order while the
    // sort moves the documents.
    list[static_cast<size_t>(i)].Index = static_cast<int32_t>(i);
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const idx::TDoc2& a, const idx::TDoc2& b) { return a.DocId < b.DocId; });
  // Equal ids are neighbours after the sort, so comparing each with the one before finds every
  // repeat.
  for (size_t i = 1; i < list.size(); ++i)
    if (list[i].DocId == list[i - 1].DocId)
      throw core::Exception("SortDocFile: repeated DocId " + std::to_string(list[i].DocId) +
                            " in \"" + docs_path + "\"");

  LogWriteStr(core::Cp("Сортировка списка файлов - 2/2"), true);
  const int32_t zones = ZoneCount();
  const std::string shift_path = ResFile("et1shift.dat");
  const std::string shifts = ReadAll(shift_path);
  // Makes sure that the highest record read below, number n * zones - 1, lies within the buffer.
  if (static_cast<int64_t>(shifts.size()) < n * zones * kDocShiftInfoSize)
    throw core::CorruptionError("Damaged zone records \"" + shift_path +
                                "\": " + std::to_string(shifts.size()) + " bytes for " +
                                std::to_string(n) + " documents");
  std::string tmp, ids_len;
  // The layout SortSentFile expects: a 4-byte document count, then for each document its TDoc2
  // record and one 4-byte word count per zone.
  core::PutFixed32(&tmp, static_cast<uint32_t>(n));
  ids_len = idx::EncodeDocIdsLenHeader({.DocCount = static_cast<int32_t>(n), .ZoneCount = zones});
  int64_t prev = 0;
  std::vector<int32_t> words(static_cast<size_t>(zones));
  for (const idx::TDoc2& d : list) {
    EncodeDoc2(d, &tmp);
    for (int32_t z = 0; z < zones; ++z) {
      // With 2 zones, the document at Index 5 has records 10 and 11.
      const TDocShiftInfo s = DecodeDocShiftInfo(
          shifts.data() + (static_cast<int64_t>(d.Index) * zones + z) * kDocShiftInfoSize);
      words[static_cast<size_t>(z)] = s.Count;
      core::PutFixed32(&tmp, static_cast<uint32_t>(s.Count));
    }
    // Ids are stored as differences from the one before: 10, 15, 22 become 10, 5, 7.
    idx::PutDocIdsLenEntry(&ids_len, d.DocId - prev, words);
    prev = d.DocId;
  }
  // Each whole-file write waits for the disk, and deleting the first
  // pass's large shift file frees its cached pages: the three go side by
  // side, the step ending when all have.
  std::future<void> shifts_gone =
      std::async(std::launch::async, [this] { unlink(ResFile("idx_shift_info.dat").c_str()); });
  // The task reads ids_len by reference, so the string must stay unchanged until the task has
  // ended.
  std::future<void> ids_len_written = std::async(std::launch::async, [this, &ids_len] {
    core::WriteFileAtomic(ResFile("idx_docs_ids_len.dat"), ids_len);
  });
  // When this write fails, the other writer is still waited for, and its own error is dropped
  // because only one exception can leave.
  try {
    core::WriteFileAtomic(ResFile("idx_docs.tmp"), tmp);
  } catch (...) {
    try {
      ids_len_written.get();
    } catch (...) {
      // The first failure goes on.
    }
    throw;
  }
  // get() rethrows a failure of the writer, so LoadDocCount is set only after both files are
  // written. The result of unlink is ignored, so a file already gone on a rerun does no harm.
  ids_len_written.get();
  shifts_gone.get();
  LoadDocCount = n;
  LogWriteStr(core::Cp("Сортировка списка файлов - OK ") + FormatThousands(n, ',') + " docs", true);
  return 0;
}

}  // namespace builder

#include "index/dop_ind_format.h"
#include "index/new_feat_find.h"

namespace builder {

int32_t TFirstIndex::SortDopIndexFile() {
  const std::string loc_path = ResFile("et1_dop_doc.dat");
  const std::string locs = ReadAll(loc_path);
  const size_t n = locs.size() / kDocShiftInfoSize;
  std::vector<TDocShiftInfo> list(n);
  for (size_t i = 0; i < n; ++i) list[i] = DecodeDocShiftInfo(locs.data() + i * kDocShiftInfoSize);
  std::stable_sort(list.begin(), list.end(), [](const TDocShiftInfo& a, const TDocShiftInfo& b) {
    return a.DocId < b.DocId;
  });
  std::string sorted;
  for (const TDocShiftInfo& l : list) EncodeDocShiftInfo(l, &sorted);
  // Written even when no header feature has additional values, since the early return comes later.
  core::WriteFileAtomic(ResFile("et2_dop_doc.dat"), sorted);

  struct TOut {
    const THdrFeat* feat;
    char letter;
    std::string bytes;
  };
  std::vector<TOut> outs;
  // The order of outs is the order in which the values are read from each document's block, so it
  // must match the order the first pass wrote them in.
  for (int e = 0; e < FFeatTypeConf->HdrFeatCnt(); ++e) {
    const THdrFeat& h = FFeatTypeConf->GetHdrFeat(e);
    if (!h.DopInd.empty()) outs.push_back(TOut{&h, h.DopInd[0], {}});
  }
  // Past this point the id map and the value blocks are needed; without such features neither is
  // opened.
  if (outs.empty()) return 0;
  idx::TNewFeatFind map(ResFile("idx_feats.old.new"));
  const std::string blocks = ReadAll(ResFile("et1_dop_doc_ind.dat"));
  for (const TDocShiftInfo& l : list) {
    int64_t at = l.Pos;
    for (TOut& o : outs) {
      const int width = idx::ValueWidth(o.letter);
      // A value is followed by one rank byte, and both must fit: in a file of 20 bytes an 8-byte
      // value may start at 11 but not at 12.
      if (at < 0 || at + width + 1 > static_cast<int64_t>(blocks.size()))
        throw core::CorruptionError("Additional values of document " + std::to_string(l.DocId) +
                                    " lie past the end of \"" + ResFile("et1_dop_doc_ind.dat") +
                                    "\"");
      const char* p = blocks.data() + at;
      idx::TDopValue v;
      // The 4-byte case goes through int32_t to keep the sign: FFFFFFFF becomes -1, not
      // 4294967295.
      if (o.letter == 'D' || o.letter == 'F')
        v.F = core::DecodeFloat64(p);
      else if (width == 8)
        v.I = static_cast<int64_t>(core::DecodeFixed64(p));
      else
        v.I = static_cast<int32_t>(core::DecodeFixed32(p));
      // 'S' values are feature ids from before the feature list was sorted, so they are replaced
      // by the new ids.
      if (o.letter == 'S') v.I = map.FindNewId(o.feat->FeatType, static_cast<int32_t>(v.I));
      v.Rank = static_cast<uint8_t>(p[width]);
      o.bytes += idx::EncodeDopSingleRecord(o.letter, l.DocId, v);
      at += width + 1;
    }
  }
  // Nothing is written until every document has been decoded, so a damaged block throws before any
  // of these files is replaced.
  for (const TOut& o : outs)
    core::WriteFileAtomic(ResFile(idx::DopIndFileName(o.feat->FeatType)), o.bytes);
  return 0;
}

}  // namespace builder
