// Step 8000 of an iteration: the document side of the new index. The
// sorted document list walks every zone's document-order runs in step, so
// each document's features come out grouped: its stored data and its
// per-zone feature lists go to "idx_docs_data.dat", its page entry to the
// paged document index "idx_docs.dat", and the ids of its zone-0 features of
// the value-indexed types to their "idx_docs_ft_<type>.dat" files.
//
// The step's inputs are kept until the description step, so that a rerun
// after an interruption finds them; the data file is rewritten by a rerun,
// not appended to.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "builder/crash_point.h"
#include "builder/first_index.h"
#include "builder/internal/ordered_jobs.h"
#include "builder/lem_slf_rank.h"
#include "builder/run_records_format.h"
#include "builder/settings.h"
#include "builder/srt_unit.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/dop_ind_format.h"
#include "index/pack_int.h"
#include "index/page_format.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

constexpr size_t kTypeSlots = idx::kMaxFeatType + 1;  // type 32000 is valid
constexpr int32_t kDopBuffer = 512 << 10;

// An additional value index of one feature type.
struct TDopOut {
  int32_t FeatType = 0;
  bool Single = false;
  idx::TDocId PrevDocId = 0;
  std::vector<idx::TDopValue> Values;
  std::unique_ptr<core::TBuffFileStream> Out;
};

}  // namespace

int32_t TFirstIndex::SortSentFile() {
  TLemSlfRank counts(RecalcLemSlfRank, AvgLemCount, AvgFormCount, ZoneCount());
  counts.LoadDocLengths(ResFile("idx_docs.tmp"));
  counts.LoadDocCounts(ResFile(idx::kIdxFeatsFileName));
  return SortSentFile(counts);
}

int32_t TFirstIndex::SortSentFile(const TLemSlfRank& counts, TDocRunDirs* dirs) {
  LogWriteStr(core::Cp("Сортировка списка документ-слово-позиция - Этап 1/2 "), true);
  const std::vector<bool> with_pos = FFeatTypeConf->GetFeatTypeSavePos(FSaveFeatPoss);
  const std::vector<bool> with_rank = FFeatTypeConf->GetFeatTypeSaveRank(FSaveFeatRank);
  const std::vector<bool> with_sent = FFeatTypeConf->GetFeatTypeSaveSent(FSaveFeatSent);
  const std::vector<bool> with_len = FFeatTypeConf->GetFeatTypeSaveLen(FSaveFeatLen);
  auto flag = [](const std::vector<bool>& v, int t) {
    return t >= 0 && static_cast<size_t>(t) < v.size() ? v[static_cast<size_t>(t)] : true;
  };

  std::vector<TDopOut> dops;
  auto add_dop = [&](int32_t type, bool single) {
    if (type < 0 || type > idx::kMaxFeatType) return;
    for (const TDopOut& d : dops)
      if (d.FeatType == type) return;
    TDopOut d;
    d.FeatType = type;
    d.Single = single;
    dops.push_back(std::move(d));
  };
  if (CreateTermDopIndex) add_dop(kFtTerm, false);
  if (CreateTreeDopIndex) {
    add_dop(kFtTermTree, false);
    add_dop(kFtTermTreeLow, false);
  }
  if (BulkList)
    for (int i = 0; i < FFeatTypeConf->HdrFeatCnt(); ++i)
      if (FFeatTypeConf->GetHdrFeat(i).DopInd == "S")
        add_dop(FFeatTypeConf->GetHdrFeat(i).FeatType, true);
  for (int i = 0; i < FFeatTypeConf->FileFeatCnt(); ++i)
    if (!FFeatTypeConf->GetFileFeat(i).DopInd.empty())
      add_dop(FFeatTypeConf->GetFileFeat(i).FeatType, false);
  if (CreateRubrDopIndex)
    for (int i = 0; i < FFeatTypeConf->GetRubricatorFeatInfoCount(); ++i)
      add_dop(FFeatTypeConf->GetRubricatorFeatInfoId(i), false);
  std::vector<int32_t> dop_slot(kTypeSlots, -1);
  for (size_t i = 0; i < dops.size(); ++i) {
    dop_slot[static_cast<size_t>(dops[i].FeatType)] = static_cast<int32_t>(i);
    dops[i].Out = std::make_unique<core::TBuffFileStream>(
        ResFile(idx::DopIndFileName(dops[i].FeatType)), core::fmCreate, kDopBuffer);
  }

  const int32_t zones = ZoneCount();
  // The ranks of lemmas and word forms, as the postings carry them.
  const TLemSlfRank& lem_rank = counts;
  // The merge walks the runs' directories only: the workers read and
  // decode each job's pieces of the runs and put every list in order.
  std::vector<std::unique_ptr<TRunFile>> runs;
  std::vector<const TRunFile*> run_list;
  std::vector<TRunWalk> walks;
  for (int32_t z = 0; z < zones; ++z) {
    LogWriteStr("Zone: " + std::to_string(z), false);
    std::vector<std::pair<const TRunFile*, uint32_t>> zone;
    for (int n = 1;; ++n) {
      const std::string fn = SortPosRunName("et2doc_feats", n, z);
      if (!core::FileExists(fn)) break;
      std::vector<TRunDir>* known = dirs != nullptr && static_cast<size_t>(z) < dirs->Zones.size()
                                        ? &dirs->Zones[static_cast<size_t>(z)]
                                        : nullptr;
      // The runs the postings' first stage just wrote, and no others.
      if (known != nullptr && static_cast<size_t>(n) > known->size()) break;
      if (known != nullptr)
        runs.push_back(std::make_unique<TRunFile>(
            fn, true, std::move((*known)[static_cast<size_t>(n) - 1]), false));
      else
        runs.push_back(std::make_unique<TRunFile>(fn, true, false));
      zone.emplace_back(runs.back().get(), static_cast<uint32_t>(run_list.size()));
      run_list.push_back(runs.back().get());
    }
    walks.emplace_back(std::move(zone));
  }

  const std::string str_name = ResFile("idx_docs_str.dat");
  core::TFileStream str_in(str_name, core::fmOpenRead | core::fmShareDenyWrite);
  const int64_t str_size = str_in.Size();
  core::TBuffFileStream list_in(ResFile("idx_docs.tmp"), core::fmOpenRead | core::fmShareDenyWrite,
                                4 << 20);
  core::TBuffFileStream docs_out(ResFile(idx::kIdxDocsFileName), core::fmCreate, 2 << 20);
  core::TFileStream data(ResFile("idx_docs_data.dat"), core::fmCreate | core::fmShareDenyWrite);
  internal::TOffsetChain data_chain(0);
  int64_t data_pos = 0;
  char head[4];
  if (list_in.Read(head, 4) < 4)
    throw core::CorruptionError("Document list \"" + ResFile("idx_docs.tmp") + "\" is cut short");
  docs_out.WriteString(idx::EncodeDocsHeader(
      {.Count = static_cast<int32_t>(core::DecodeFixed32(head)), .ZoneCount = zones}));
  LogWriteStr(core::Cp("Сортировка списка документ-слово-позиция - Этап 2/2 "), true);

  // Each document's lists are encoded on worker threads, a job of
  // consecutive documents at a time, while this thread merges the runs into
  // the next job; the finished jobs are laid out here in their order, so
  // every byte and offset is what one thread writing them in turn gives.
  struct TJobDoc {
    idx::TDoc2 Doc;
    std::string RecBuf;  // its entry of the sorted list
    int64_t At = 0;      // where its stored data starts in the job's bytes
  };
  // The job's stretch of the data file, every document's stored data with
  // its lists after it, made and written by the worker: the stored data is
  // read there too, and only the offsets are laid out on this thread.
  struct TJob {
    std::vector<TJobDoc> Docs;
    std::vector<TRunPiece> Pieces;
    size_t Records = 0;  // of all the pieces
    std::string Raw;     // the bytes of the pieces, read by the worker
    std::vector<idx::TFeatPosInfo> Occ;
    std::vector<internal::TJobList> Lists;
    core::TMemoryStream Bytes;
    internal::TChainLink Place;  // of Bytes in the data file
    void Clear() {
      Docs.clear();
      Pieces.clear();
      Records = 0;
      KeepPieceBytes(&Raw);
      Occ.clear();
      Lists.clear();
      Bytes.Clear();
    }
  };
  // Encodes one document's list of one zone at the end of the job's bytes.
  auto encode_list = [&](TJob& job, internal::TJobList& l, std::vector<char>& cache) {
    l.At = job.Bytes.Size();
    idx::TStreamReader w(idx::TDataAction::daWrite, &job.Bytes, l.At, 0, 2, 0,
                         static_cast<uint32_t>(cache.size()), cache.data());
    TLemSlfRank::TDocRank doc;  // asked once
    bool doc_known = false;
    for (size_t i = l.Begin; i < l.End;) {
      const idx::TFeatPosInfo& f = job.Occ[i];
      size_t j = i;
      while (j < l.End && job.Occ[j].FeatType == f.FeatType && job.Occ[j].FeatId == f.FeatId) ++j;
      const int t = f.FeatType;
      const int32_t occurrences = static_cast<int32_t>(j - i);
      int32_t docs = 1;
      if (TLemSlfRank::Recalculated(t)) {
        if (!doc_known) {
          doc = lem_rank.DocRank(l.Zone, f.DocId);
          doc_known = true;
        }
        docs = lem_rank.RankDocs(l.Zone, t, f.FeatId);
      }
      w.WriteDocSentFeat1({.FeatType = f.FeatType,
                           .FeatId = f.FeatId,
                           .Rank = lem_rank.Rank(l.Zone, f, occurrences, docs, doc),
                           .PosCount = occurrences},
                          flag(with_rank, t), flag(with_pos, t));
      if (flag(with_pos, t)) {
        const bool sent_on = flag(with_sent, t), len_on = flag(with_len, t);
        for (size_t k = i; k < j; ++k) {
          const idx::TFeatPosInfo& o = job.Occ[k];
          w.WriteDocSentFeat2({.Sent = o.SentNum, .Pos = o.Pos, .Len = o.Len}, sent_on, len_on);
        }
      }
      i = j;
      ++l.Count;
    }
    w.Close();
    l.Len = job.Bytes.Size() - l.At;
  };
  auto encode = [&](TJob& job) {
    try {
      job.Occ.resize(job.Records);
      LoadPieces(run_list, job.Pieces, job.Occ.data(), &job.Raw);
      for (const internal::TJobList& l : job.Lists)
        OrderPieces(job.Occ.data() + l.Begin,
                    std::span<const TRunPiece>(job.Pieces).subspan(l.FirstPiece, l.PieceCount),
                    TSrtType::stDocFeatPos, job.Docs[l.Item].Doc.DocId);
      std::vector<char> cache(1 << 16);
      std::string& bytes = job.Bytes.MutableData();
      size_t next_list = 0;
      for (size_t k = 0; k < job.Docs.size(); ++k) {
        TJobDoc& d = job.Docs[k];
        d.At = static_cast<int64_t>(bytes.size());
        const size_t len = static_cast<size_t>(d.Doc.FileDataLen);
        bytes.resize(bytes.size() + len);
        // Positioned reads, so the workers share the one stream; a failure
        // of the machine still raises as one, and a short read as the
        // stream's own read did.
        if (core::ReadStreamAt(str_in, d.Doc.DocFilePos, bytes.data() + d.At, d.Doc.FileDataLen) !=
            d.Doc.FileDataLen)
          throw core::FileError("Stream read error");
        job.Bytes.Seek(0, core::TSeekOrigin::soEnd);
        for (; next_list < job.Lists.size() && job.Lists[next_list].Item == k; ++next_list)
          encode_list(job, job.Lists[next_list], cache);
      }
      const int64_t at =
          internal::TOffsetChain::Take(&job.Place, static_cast<int64_t>(bytes.size()));
      internal::WriteAt(data.Handle(), bytes.data(), bytes.size(), at);
    } catch (...) {
      internal::TOffsetChain::Fail(&job.Place);
      throw;
    }
  };
  idx::TDocPageBody page;
  int32_t doc_number = -1;
  auto flush_page = [&] {
    if (page.Count() == 0) return;
    idx::WritePage(docs_out, page.Count(), page.Bytes(), FZipDocHead);
    page.Start(0, 0);
  };
  page.Start(0, 0);
  std::vector<idx::TDocPLF> plfs(static_cast<size_t>(zones));
  // Lays out a job's documents and lists after those before it.
  auto finish = [&](const TJob& job) {
    size_t next_list = 0;
    for (size_t k = 0; k < job.Docs.size(); ++k) {
      const idx::TDoc2& di = job.Docs[k].Doc;
      ++doc_number;
      const int64_t data_start = data_pos + job.Docs[k].At;
      StrAndShiftSize += di.FileDataLen;
      if (page.Size() > FDocHeadSize) flush_page();
      if (page.Count() == 0) page.Start(doc_number, data_start);
      for (int32_t z = 0; z < zones; ++z) {
        idx::TDocPLF plf;
        plf.DocPosCnt = static_cast<int32_t>(core::DecodeFixed32(
            job.Docs[k].RecBuf.data() + kDoc2Size + 4 * static_cast<size_t>(z)));
        plf.DocSentCount = 0;
        if (next_list < job.Lists.size() && job.Lists[next_list].Item == k &&
            job.Lists[next_list].Zone == z) {
          const internal::TJobList& l = job.Lists[next_list++];
          const int64_t list_start = data_pos + l.At;
          plf.DocSentCount = l.Count;
          plf.DocSentPos = list_start;
          plf.Len = l.Len;
          if (z == 0 && !dops.empty())
            for (size_t i = l.Begin; i < l.End; ++i) {
              const idx::TFeatPosInfo& f = job.Occ[i];
              if (i > l.Begin && job.Occ[i - 1].FeatType == f.FeatType &&
                  job.Occ[i - 1].FeatId == f.FeatId)
                continue;
              if (dop_slot[f.FeatType] >= 0)
                dops[static_cast<size_t>(dop_slot[f.FeatType])].Values.push_back(
                    {.F = 0, .I = f.FeatId, .Rank = f.Rank});
            }
        }
        plfs[static_cast<size_t>(z)] = plf;
        if (z == 0) {
          for (TDopOut& d : dops) {
            if (d.Single) {
              const idx::TDopValue v =
                  d.Values.empty() ? idx::TDopValue{.F = 0, .I = -1, .Rank = 99} : d.Values[0];
              d.Out->WriteString(idx::EncodeDopSingleRecord('S', di.DocId, v));
            } else if (!d.Values.empty()) {
              d.Out->WriteString(idx::EncodeDopMultiBlock('S', di.DocId - d.PrevDocId, d.Values));
              d.PrevDocId = di.DocId;
            }
            d.Values.clear();
          }
        }
      }
      page.Add({di.DocId, data_start, di.FileDataLen, 0}, plfs);
      CrashPoint("doc_index_doc");
    }
    data_pos += static_cast<int64_t>(job.Bytes.Data().size());
  };
  internal::TOrderedJobs<TJob> jobs(SortWorkers(), encode, finish);
  const int64_t list_size = list_in.Size();
  const int64_t entry_size = kDoc2Size + 4 * static_cast<int64_t>(zones);
  while (list_size - list_in.Position() >= entry_size) {
    TJob& job = jobs.Filling();
    job.Docs.emplace_back();
    TJobDoc& jd = job.Docs.back();
    jd.RecBuf.resize(static_cast<size_t>(entry_size));
    list_in.ReadBuffer(jd.RecBuf.data(), entry_size);
    const idx::TDoc2 di = DecodeDoc2(jd.RecBuf.data());
    jd.Doc = di;
    if (di.FileDataLen < 0 || di.DocFilePos < 0 || di.DocFilePos + di.FileDataLen > str_size)
      throw core::CorruptionError("Document " + std::to_string(di.DocId) +
                                  ": stored data outside \"" + str_name + "\"");
    TakeZoneLists(walks, di.DocId, job.Docs.size() - 1, &job);
    if (job.Records >= FListJobRecords || job.Docs.size() >= FListJobItems) {
      data_chain.Attach(&job.Place);
      jobs.Submit();
    }
  }
  if (!jobs.Filling().Docs.empty()) {
    data_chain.Attach(&jobs.Filling().Place);
    jobs.Submit();
  }
  jobs.FinishAll();
  flush_page();
  docs_out.SaveBuffer();
  for (TDopOut& d : dops) d.Out->SaveBuffer();
  walks.clear();
  run_list.clear();
  runs.clear();
  return 0;
}

}  // namespace builder
