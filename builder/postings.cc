// Step 7000 of an iteration: the occurrence records of every zone become
// the posting lists "idx_feat_docs.dat" and the paged feature index
// "idx_feats.dat". Stage 1 cuts each zone's position file into chunks that
// fit SortBuff, maps their feature ids to the final ones and writes each
// chunk sorted twice (document order for the per-document lists, feature
// order for this step); stage 2 merges the feature-order runs of every zone
// while it walks the sorted feature list.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include "builder/crash_point.h"
#include "builder/first_index.h"
#include "builder/internal/ordered_jobs.h"
#include "builder/lem_slf_rank.h"
#include "builder/pos_file_format.h"
#include "builder/settings.h"
#include "builder/srt_unit.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/stream.h"
#include "index/common.h"
#include "index/new_feat_find.h"
#include "index/pack_int.h"
#include "index/page_format.h"
#include "index/stream_reader.h"

namespace builder {
namespace {

// Write buffer of a sorted run: only how often it reaches the disk. Each
// sort worker holds one beside its chunk and the chunk's feature order: at
// 8 MiB the 20,000-document road peaked at 203-207 MB, at 2 MiB at 185-195
// MB (190-200 MB before the order was kept beside the chunk); half a MiB
// makes room for more workers.
constexpr int32_t kRunWriteBuff = 512 << 10;

// Records of the smallest chunk cut for the workers' sake.
constexpr size_t kMinChunk = 262144;

// Threads that decode, sort and write the chunks while this one finds
// where they end: with this thread no longer decoding, eight kept the
// peak of the 20,000-document road where six had it (the chunks shrink as
// the workers grow, the write buffers above made small). Twelve took the
// road's stage from 128 to 104 ms with its peak still that of the merge
// after it (stage 1 180 MB, the merge 184 MB of the heap); fourteen took
// 91 ms but 250 MB.
size_t ChunkSortWorkers() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp<size_t>(hw > 1 ? hw - 1 : 1, 1, 12);
}

// A worker reads its chunk of the position file this much at a time.
constexpr size_t kChunkReadBlock = 256 << 10;

// The groups of a zone's position file as the chunks are cut: passed over
// in the file, or taken from the directory its writer kept of them (the
// same groups, as TPosFileReader gives them).
class TGroupCursor {
 public:
  TGroupCursor(const std::string& path, const std::vector<idx::TPosGroupMark>* dir) : dir_(dir) {
    if (dir_ == nullptr) file_ = std::make_unique<TPosFileReader>(path);
  }
  int64_t Offset() const { return file_ ? file_->Offset() : offset_; }
  bool Skip(int64_t* doc_id, uint64_t* count) {
    if (file_) return file_->Skip(doc_id, count);
    if (next_ >= dir_->size()) return false;
    const idx::TPosGroupMark& g = (*dir_)[next_++];
    *doc_id = g.DocId;
    *count = g.Count;
    offset_ += static_cast<int64_t>(g.Bytes);
    return true;
  }
  bool PeekDocId(int64_t* doc_id) {
    if (file_) return file_->PeekDocId(doc_id);
    if (next_ >= dir_->size()) return false;
    *doc_id = (*dir_)[next_].DocId;
    return true;
  }

 private:
  const std::vector<idx::TPosGroupMark>* dir_;
  std::unique_ptr<TPosFileReader> file_;
  size_t next_ = 0;
  int64_t offset_ = 0;
};

std::string Hex8(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", n);
  return b;
}

}  // namespace

std::string TFirstIndex::SortPosRunName(const char* kind, int n, int zone) const {
  return ResFile(std::string(kind) + "_" + Hex8(n) + ".z" + std::to_string(zone) + ".tmp");
}

int32_t TFirstIndex::SortPosFile() {
  // What the first pass freed goes back to the system before the sort
  // buffers are taken, so the peak is the larger of the two, not their sum.
  if (FTrimmed.valid()) FTrimmed.get();
  malloc_trim(0);
  LogWriteStr(core::Cp("Сортировка списка слово-документ-позиция - Этап 1/2"), true);
  const int32_t zones = ZoneCount();
  std::vector<std::vector<std::unique_ptr<TRunFile>>> runs(static_cast<size_t>(zones));
  // Kept for the document lists, which run beside the postings' merge.
  TDocRunDirs doc_dirs;
  doc_dirs.Zones.resize(static_cast<size_t>(zones));
  TLemSlfRank lem_rank(RecalcLemSlfRank, AvgLemCount, AvgFormCount, zones);
  lem_rank.LoadDocLengths(ResFile("idx_docs.tmp"));
  {
    // Chunks no longer needed are freed on threads of their own, side by
    // side, and all before the merge takes its memory: giving back the
    // sort buffers' 100 MB of the road one after the other took this
    // thread 12 ms between the stages.
    std::vector<std::future<void>> chunks_freed;
    auto free_aside = [&chunks_freed](std::vector<idx::TFeatPosInfo> spent) {
      if (spent.capacity() == 0) return;
      try {
        chunks_freed.push_back(std::async(std::launch::async, [s = std::move(spent)]() mutable {
          std::vector<idx::TFeatPosInfo>().swap(s);
        }));
      } catch (const std::system_error&) {
        // Freed here, with the task that could not start.
      }
    };
    idx::TNewFeatFind map(ResFile("idx_feats.old.new"));
    // SortBuff bytes of records in memory at once, shared by the chunk
    // being read and those being sorted and written on worker threads,
    // with the 8 bytes a record the feature order takes beside them;
    // chunks end between documents and records tie only when equal, so
    // their size changes only how many runs there are, never a byte of the
    // result.
    const size_t workers = ChunkSortWorkers();
    const size_t mem_cap = std::max<size_t>(
        1, static_cast<size_t>(SortBuff) / (sizeof(idx::TFeatPosInfo) + 8) / (workers + 1));
    // Set once the last zone's chunks are all handed out: a chunk sorted
    // after that frees its memory on its worker.
    std::atomic<bool> last_handed_out{false};
    struct TSorted {
      std::vector<idx::TFeatPosInfo> Chunk;  // handed back, emptied
      TRunDir FeatDir, DocDir;
      std::vector<uint32_t> FeatDocs;  // per stretch of FeatDir, as SaveRun counts them
    };
    // Decodes a chunk, the groups [from, to) of the position file, sorts it
    // both ways and writes its two runs, with the counts of documents per
    // word for lem_rank.
    auto sort_chunk = [&](std::vector<idx::TFeatPosInfo> chunk, int n, int32_t z,
                          const std::string& pos_file, int64_t from, int64_t to, size_t count) {
      TSorted out;
      {
        // The scan counted the records: the chunk is reserved once (a
        // little more, so that the next chunks fit the memory it hands
        // back) and does not grow by copying.
        chunk.reserve(count + count / 32);
        TPosFileReader part(pos_file, from, to, kChunkReadBlock);
        while (part.Append(&chunk)) {
        }
        if (chunk.size() != count || part.Offset() != to)
          throw core::CorruptionError("Position file \"" + pos_file +
                                      "\" changed while it was sorted");
      }
      {
        // A document's records come feature by feature: each feature's
        // stretch is looked up once.
        int32_t type = -1, id = 0, new_id = 0;
        for (idx::TFeatPosInfo& r : chunk) {
          if (r.FeatType != type || r.FeatId != id) {
            type = r.FeatType;
            id = r.FeatId;
            new_id = map.FindNewId(type, id);
          }
          r.FeatId = new_id;
        }
      }
      const int32_t cnt = static_cast<int32_t>(chunk.size());
      const std::vector<TDocSpan> docs = DocOrderBySpans(cnt, chunk);
      {
        // The index order (4 bytes a record) goes before the feature order
        // takes its 8: the two never add up.
        const std::vector<uint32_t> doc_order = SpansAsOrder(docs);
        core::TFileStream doc_run(SortPosRunName("et2doc_feats", n, z), core::fmCreate);
        SaveRun(chunk, doc_order, true, doc_run, kRunWriteBuff, &out.DocDir);
      }
      const std::vector<uint32_t> order = FeatOrderOfDocOrder(cnt, chunk, docs);
      core::TFileStream f(SortPosRunName("et2feats_doc", n, z), core::fmCreate);
      SaveRun(chunk, order, false, f, kRunWriteBuff, &out.FeatDir, &out.FeatDocs);
      // Handed back for the next chunk: memory touched for the first time
      // costs a page fault every 4 KiB, more than filling it.
      chunk.clear();
      if (last_handed_out.load(std::memory_order_relaxed))
        std::vector<idx::TFeatPosInfo>().swap(chunk);
      out.Chunk = std::move(chunk);
      return out;
    };
    std::vector<std::vector<idx::TFeatPosInfo>> spare;
    for (int32_t z = 0; z < zones; ++z) {
      LogWriteStr("Zone: " + std::to_string(z), false);
      const std::string pos_file = ResFile("et1doc_feats.txt.z" + std::to_string(z));
      std::error_code ec;
      const uintmax_t file_bytes = std::filesystem::file_size(pos_file, ec);
      const TPosGroups* kept = static_cast<size_t>(z) < FPosGroups.size()
                                   ? &FPosGroups[static_cast<size_t>(z)]
                                   : nullptr;
      const bool whole = kept != nullptr && kept->Start == 0 && !ec &&
                         static_cast<uintmax_t>(kept->Bytes) == file_bytes;
      TGroupCursor in(pos_file, whole ? &kept->Groups : nullptr);
      // Enough chunks to keep every worker busy (a record takes about eight
      // bytes of the file), none so small that the merge has many runs.
      const size_t chunk_cap = std::min(
          mem_cap, std::max<size_t>(kMinChunk,
                                    ec ? mem_cap : static_cast<size_t>(file_bytes / 8 / workers)));
      // Runs finish in the order they were read: the merge takes them by
      // their number.
      std::deque<std::pair<int, std::future<TSorted>>> pending;
      auto finish_oldest = [&] {
        TSorted done = pending.front().second.get();
        // Counted here, a stretch of the feature order a time: the workers
        // counted every document's words into the shared counts under a
        // lock, a tenth of their time and their cache lines pulled from
        // core to core.
        for (size_t g = 0; g < done.FeatDir.size(); ++g) {
          const int64_t key = done.FeatDir[g].Key;
          lem_rank.CountDocs(z, static_cast<int32_t>(key >> 32),
                             static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u),
                             static_cast<int32_t>(done.FeatDocs[g]));
        }
        if (last_handed_out)
          free_aside(std::move(done.Chunk));
        else
          spare.push_back(std::move(done.Chunk));
        // Its name goes at once: a rerun of the step writes the runs anew.
        runs[static_cast<size_t>(z)].push_back(
            std::make_unique<TRunFile>(SortPosRunName("et2feats_doc", pending.front().first, z),
                                       false, std::move(done.FeatDir), true));
        doc_dirs.Zones[static_cast<size_t>(z)].push_back(std::move(done.DocDir));
        pending.pop_front();
        CrashPoint("postings_run");
      };
      int n = 1;
      bool more = true;
      while (more) {
        // This thread only finds where each chunk ends, passing over the
        // groups; the worker decodes them: decoding here was a third of
        // the stage, the workers waiting for their chunks. A chunk ends
        // between two documents, never inside one, so that every chunk
        // counts each document of a word once.
        const int64_t from = in.Offset();
        size_t count = 0;
        int64_t last_doc = 0, next_doc = 0, doc = 0;
        uint64_t records = 0;
        while (
            (count < chunk_cap || (count > 0 && in.PeekDocId(&next_doc) && next_doc == last_doc)) &&
            (more = in.Skip(&doc, &records))) {
          if (records > 0) last_doc = doc;
          count += static_cast<size_t>(records);
        }
        if (count == 0) break;
        // The oldest chunk's memory, once it is back, goes to this one: no
        // chunk is held here while the workers hold theirs.
        if (pending.size() >= workers) finish_oldest();
        std::vector<idx::TFeatPosInfo> chunk;
        if (!spare.empty()) {
          chunk = std::move(spare.back());
          spare.pop_back();
        }
        pending.emplace_back(n, std::async(std::launch::async, sort_chunk, std::move(chunk), n, z,
                                           pos_file, from, in.Offset(), count));
        ++n;
      }
      if (z + 1 == zones) {
        // Taken once: a step run again passes over the file.
        std::vector<TPosGroups>().swap(FPosGroups);
        last_handed_out = true;
        for (std::vector<idx::TFeatPosInfo>& c : spare) free_aside(std::move(c));
        spare.clear();
      }
      while (!pending.empty()) finish_oldest();
      // Runs past these, left by an earlier attempt killed with other
      // chunks, would be read as this attempt's by the document lists.
      for (int m = n;; ++m) {
        const bool doc_run = unlink(SortPosRunName("et2doc_feats", m, z).c_str()) == 0;
        const bool feat_run = unlink(SortPosRunName("et2feats_doc", m, z).c_str()) == 0;
        if (!doc_run && !feat_run) break;
      }
    }
  }

  // The merge walks the runs' directories only: the workers read and
  // decode each job's pieces of the runs and put every list in order.
  std::vector<const TRunFile*> run_list;
  std::vector<TRunWalk> walks;
  for (auto& zone_runs : runs) {
    std::vector<std::pair<const TRunFile*, uint32_t>> zone;
    for (auto& r : zone_runs) {
      zone.emplace_back(r.get(), static_cast<uint32_t>(run_list.size()));
      run_list.push_back(r.get());
    }
    walks.emplace_back(std::move(zone));
  }
  const std::vector<bool> with_pos = FFeatTypeConf->GetFeatTypeSavePos(FSaveFeatPoss);
  const std::vector<bool> with_rank = FFeatTypeConf->GetFeatTypeSaveRank(FSaveFeatRank);
  const std::vector<bool> with_sent = FFeatTypeConf->GetFeatTypeSaveSent(FSaveFeatSent);
  const std::vector<bool> with_len = FFeatTypeConf->GetFeatTypeSaveLen(FSaveFeatLen);
  auto flag = [](const std::vector<bool>& v, int t) {
    return t >= 0 && static_cast<size_t>(t) < v.size() ? v[t] : true;
  };

  core::TFileStream feats_out(ResFile("idx_feats.dat"), core::fmCreate | core::fmShareDenyWrite);
  feats_out.WriteString(idx::EncodeFeatsHeader({.Count = 0, .ZoneCount = zones}));
  // Written from its start: a rerun of the step after a kill must give the
  // same bytes, not a second copy after the first one's unreferenced lists.
  core::TFileStream postings(ResFile("idx_feat_docs.dat"), core::fmCreate | core::fmShareDenyWrite);
  internal::TOffsetChain post_chain(0);
  int64_t post_pos = 0;

  LogWriteStr(core::Cp("Сортировка списка слово-документ-позиция - Этап 2/2"), true);
  // The document lists need only the document-order runs and the counts of
  // documents per word that stage 1 made: they are written on a thread of
  // their own while the postings merge. Should a count the postings write
  // differ from those (it never should), the lists are written again from
  // the feature index, as step 8000 alone writes them; a failure here is
  // left for step 8000 to meet and report.
  FDocListsDone = false;
  std::future<bool> doc_lists;
  if (core::FileExists(ResFile("idx_docs.tmp")) && core::FileExists(ResFile("idx_docs_str.dat")))
    doc_lists = std::async(std::launch::async, [this, &lem_rank, &doc_dirs] {
      try {
        SortSentFile(lem_rank, &doc_dirs);
        return true;
      } catch (const std::exception&) {
        return false;
      }
    });
  // The lists are encoded on worker threads, a job of consecutive features
  // at a time, while this thread merges the runs into the next job; the
  // finished jobs are laid out here in their order, so every list, page and
  // offset is what one thread writing them in turn gives.
  struct TJob {
    std::vector<std::pair<idx::TFeatInfo, std::string>> Feats;
    std::vector<TRunPiece> Pieces;
    size_t Records = 0;  // of all the pieces
    std::string Raw;     // the bytes of the pieces, read by the worker
    std::vector<idx::TFeatPosInfo> Occ;
    std::vector<internal::TJobList> Lists;
    core::TMemoryStream Bytes;
    internal::TChainLink Place;  // of Bytes in the postings
    int64_t CountsMatched = 0;
    bool CountsDiffer = false;
    void Clear() {
      Feats.clear();
      Pieces.clear();
      Records = 0;
      KeepPieceBytes(&Raw);
      Occ.clear();
      Lists.clear();
      Bytes.Clear();
      CountsMatched = 0;
      CountsDiffer = false;
    }
  };
  auto encode_lists = [&](TJob& job) {
    job.Occ.resize(job.Records);
    LoadPieces(run_list, job.Pieces, job.Occ.data(), &job.Raw);
    for (const internal::TJobList& l : job.Lists) {
      const idx::TFeatInfo& li = job.Feats[l.Item].first;
      OrderPieces(job.Occ.data() + l.Begin,
                  std::span<const TRunPiece>(job.Pieces).subspan(l.FirstPiece, l.PieceCount),
                  TSrtType::stFeatDocPos, FeatRunKey(li.FeatType, li.NewFeatId));
    }
    std::vector<char> cache(1 << 16);
    for (internal::TJobList& l : job.Lists) {
      const int t = job.Feats[l.Item].first.FeatType;
      l.At = job.Bytes.Size();
      idx::TStreamReader w(idx::TDataAction::daWrite, &job.Bytes, l.At, 0, 2, 0,
                           static_cast<uint32_t>(cache.size()), cache.data());
      const bool ranked = TLemSlfRank::Recalculated(t);
      const int32_t docs =
          ranked ? lem_rank.RankDocs(l.Zone, t, job.Feats[l.Item].first.NewFeatId) : 1;
      // The list's type is one: its flags are looked up once.
      const bool rank_on = flag(with_rank, t), pos_on = flag(with_pos, t);
      const bool sent_on = flag(with_sent, t), len_on = flag(with_len, t);
      for (size_t i = l.Begin; i < l.End;) {
        size_t j = i;
        while (j < l.End && job.Occ[j].DocId == job.Occ[i].DocId) ++j;
        const int32_t occurrences = static_cast<int32_t>(j - i);
        const TLemSlfRank::TDocRank doc =
            ranked ? lem_rank.DocRank(l.Zone, job.Occ[i].DocId) : TLemSlfRank::TDocRank{};
        w.WriteDocFeatInfo2(
            idx::TDocFeatInfo2{job.Occ[i].DocId,
                               lem_rank.Rank(l.Zone, job.Occ[i], occurrences, docs, doc),
                               occurrences},
            rank_on, pos_on);
        if (pos_on)
          for (; i < j; ++i) {
            const idx::TFeatPosInfo& o = job.Occ[i];
            w.WriteFeatDocSent2(idx::TFeatDocSent2{o.Pos, o.SentNum, o.Len}, sent_on, len_on);
          }
        i = j;
        ++l.Count;
      }
      w.Close();
      l.Len = job.Bytes.Size() - l.At;
      if (TLemSlfRank::Recalculated(t)) {
        if (lem_rank.DocCount(l.Zone, t, job.Feats[l.Item].first.NewFeatId) == l.Count)
          ++job.CountsMatched;
        else
          job.CountsDiffer = true;
      }
    }
  };
  // Encodes a job's lists and writes them where the jobs before end.
  auto encode = [&](TJob& job) {
    try {
      encode_lists(job);
      const std::string& bytes = job.Bytes.Data();
      const int64_t at =
          internal::TOffsetChain::Take(&job.Place, static_cast<int64_t>(bytes.size()));
      internal::WriteAt(postings.Handle(), bytes.data(), bytes.size(), at);
    } catch (...) {
      internal::TOffsetChain::Fail(&job.Place);
      throw;
    }
  };
  int64_t counts_matched = 0;
  bool counts_differ = false;
  idx::TFeatPageBody page;
  int64_t last_list_start = 0;
  int32_t prev_type = -1;
  int64_t feat_number = -1;
  auto flush_page = [&] {
    if (page.Count() == 0) return;
    idx::WritePage(feats_out, page.Count(), page.Bytes(), FZipFeatHead);
    page.Start(0, 0, 0);
  };
  page.Start(0, 0, 0);
  std::vector<idx::TFeatPLF> plfs(static_cast<size_t>(zones));
  // Lays out a job's features and lists after those before it.
  auto finish = [&](const TJob& job) {
    size_t next_list = 0;
    for (size_t f = 0; f < job.Feats.size(); ++f) {
      const idx::TFeatInfo& li = job.Feats[f].first;
      ++feat_number;
      if (li.FeatType != prev_type || page.Size() > FFeatHeadSize) {
        if (li.FeatType < prev_type) throw core::Exception("PrevLI.FeatType > LI.FeatType!!!");
        flush_page();
      }
      if (page.Count() == 0) page.Start(li.FeatType, feat_number, last_list_start);
      for (int32_t z = 0; z < zones; ++z) {
        idx::TFeatPLF plf{-1, 0, 0};
        if (next_list < job.Lists.size() && job.Lists[next_list].Item == f &&
            job.Lists[next_list].Zone == z) {
          const internal::TJobList& l = job.Lists[next_list++];
          last_list_start = post_pos + l.At;
          plf = idx::TFeatPLF{last_list_start, l.Len, l.Count};
        }
        plfs[static_cast<size_t>(z)] = plf;
      }
      page.Add(li.NewFeatId, job.Feats[f].second, plfs);
      prev_type = li.FeatType;
      CrashPoint("postings_feat");
    }
    post_pos += static_cast<int64_t>(job.Bytes.Data().size());
    counts_matched += job.CountsMatched;
    counts_differ = counts_differ || job.CountsDiffer;
  };
  internal::TOrderedJobs<TJob> jobs(SortWorkers(), encode, finish);
  core::TBuffFileStream list_in(ResFile("idx_feats.tmp"), core::fmOpenRead | core::fmShareDenyWrite,
                                4 << 20);
  const int64_t list_size = list_in.Size();
  char rec_buf[idx::kFeatInfoSize];
  while (list_size - list_in.Position() >= idx::kFeatInfoSize) {
    list_in.ReadBuffer(rec_buf, idx::kFeatInfoSize);
    idx::TFeatInfo li;
    idx::DecodeFeatInfo(rec_buf, rec_buf + idx::kFeatInfoSize, &li);
    TJob& job = jobs.Filling();
    job.Feats.emplace_back(li, idx::ReadStrFromStreamWithLenHBin(list_in, -1));
    const int64_t key = FeatRunKey(li.FeatType, li.NewFeatId);
    // Grows as needed: no limit per document or per feature.
    TakeZoneLists(walks, key, job.Feats.size() - 1, &job);
    if (job.Records >= FListJobRecords || job.Feats.size() >= FListJobItems) {
      post_chain.Attach(&job.Place);
      jobs.Submit();
    }
  }
  if (!jobs.Filling().Feats.empty()) {
    post_chain.Attach(&jobs.Filling().Place);
    jobs.Submit();
  }
  jobs.FinishAll();
  flush_page();
  feats_out.Seek(0, core::TSeekOrigin::soBeginning);
  feats_out.WriteString(idx::EncodeFeatsHeader({.Count = feat_number + 1, .ZoneCount = zones}));
  walks.clear();
  run_list.clear();
  // Closing a run frees its cached pages, a millisecond or two a run on
  // the closing thread: done beside the next steps.
  if (FRunsClosed.valid()) FRunsClosed.get();
  FRunsClosed =
      std::async(std::launch::async, [spent = std::move(runs)]() mutable { spent.clear(); });
  CrashPoint("postings_written");  // the document lists may still be written
  FDocListsDone = doc_lists.valid() && doc_lists.get() && !counts_differ &&
                  counts_matched == lem_rank.CountedFeatures();
  return 0;
}

}  // namespace builder
