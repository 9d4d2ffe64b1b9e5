// The first pass of an iteration over the process list (list mode), its
// checkpoints and resume, the feature list it saves, the steps of the
// iteration and the deletion of its temporary files.
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <mutex>
#include <system_error>
#include <vector>

#include "builder/crash_point.h"
#include "builder/first_index.h"
#include "builder/pos_file_format.h"
#include "builder/proc_list.h"
#include "builder/proc_list_format.h"
#include "builder/settings.h"
#include "builder/step_log.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/hash_table.h"
#include "core/stream.h"
#include "index/descr_file.h"
#include "index/posting_heads.h"
#include "index/records_format.h"

namespace builder {
namespace {

constexpr const char* kFeatsInfo = "et1_feats_info.dat";
// A checkpoint also notes how long the data files were, so a resume cuts
// away what documents after it wrote.
constexpr const char* kCheckpointSizes = "pass_sizes.txt";
constexpr double kCheckpointEvery = 1.0 / 48;  // 30 minutes, in days

std::string CheckpointPrefix(int64_t doc_id) { return std::to_string(doc_id) + "_docsave_"; }

int64_t FileSizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

std::string ReadWhole(const std::string& path) {
  core::TFileStream f(path, core::fmOpenRead | core::fmShareDenyNone);
  std::string s(static_cast<size_t>(f.Size()), '\0');
  f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
  return s;
}

void CutFile(const std::string& path, int64_t size) {
  if (FileSizeOf(path) > size && truncate(path.c_str(), size) != 0)
    throw core::FileError("Cannot cut \"" + path + "\"");
}

}  // namespace

void TFirstIndex::LogWriteStr(const std::string& str, bool with_time) {
  // The document lists log from their own thread while the postings merge.
  static std::mutex log_mutex;
  std::lock_guard<std::mutex> lock(log_mutex);
  const std::string line =
      with_time ? "<" + core::FormatDateTime("hh:nn:ss.zzz", core::Now()) + "> " + str : str;
  if (ProtocolLog != nullptr) ProtocolLog->Add(line);
  PrintLine(EncodeString(line));
}

std::string TFirstIndex::EncodeString(std::string_view str) {
  std::string out(str);
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b >= 192 && b <= 239) c = static_cast<char>(b - 64);
    if (b >= 240) c = static_cast<char>(b - 16);
  }
  return out;
}

int32_t TFirstIndex::SaveFeats(const std::string& prefix) {
  TFeatListBuffers buffers;
  return SaveFeats(prefix, &buffers);
}

TFirstIndex::TFeatListBuffers::TFeatListBuffers(int32_t names) {
  block.reserve(kBlock + idx::kFeatInfoSize + 2 + kMaxKeyNameLen);
  buckets.reserve(static_cast<size_t>(std::max(names, 0)));
}

int32_t TFirstIndex::SaveFeats(const std::string& prefix, TFeatListBuffers* buffers) {
  for (const char* name : {"et1feats.txt", "idx_feats_str.dat", kFeatsInfo})
    unlink(ResFile(prefix + name).c_str());
  LogWriteStr(core::Cp("Сохранение feats"), true);
  // Written whole and renamed into place: a checkpoint's list is either
  // complete or absent.
  core::TAtomicFile out(ResFile(prefix + kFeatsInfo));
  std::string& block = buffers->block;
  block.clear();
  int32_t count = 0;
  char rec[idx::kFeatInfoSize];
  std::string spilled;
  // The buckets in use first, so that the nodes and names of the ones
  // ahead are fetched while one is written (read in turn, each waited on
  // the memory, a third of the list's time).
  std::vector<int32_t>& used = buffers->buckets;
  used.clear();
  for (int32_t b = 0; b < FTabFeat->FirstNodeCount(); ++b)
    if (FTabFeat->GetPNode(b) >= 0) used.push_back(b);
  constexpr size_t kNodeAhead = 16, kNameAhead = 8;
  for (size_t i = 0; i < used.size(); ++i) {
    if (i + kNodeAhead < used.size()) FTabFeat->PrefetchFirstNode(used[i + kNodeAhead]);
    if (i + kNameAhead < used.size()) FTabFeat->PrefetchFirstName(used[i + kNameAhead]);
    for (int32_t n = FTabFeat->GetPNode(used[i]); n >= 0;) {
      const core::TNode node = FTabFeat->GetNode(n);
      // The names in memory are read in place: copied twice each, they
      // were most of the list's time.
      std::string_view key;
      if (!FTabFeat->PeekName(n, &key)) {
        spilled = FTabFeat->GetString(n);
        key = spilled;
      }
      const uint16_t type = key.size() >= 2 ? core::DecodeFixed16(key.data()) : 0;
      const std::string_view name = key.size() >= 2 ? key.substr(2) : std::string_view();
      const int32_t id = node.ILemId;
      idx::EncodeFeatInfo(rec, idx::TFeatInfo{type, id, id, static_cast<int64_t>(name.size()), 0});
      block.append(rec, sizeof rec);
      block += name;
      n = node.PNextNode;
      ++count;
      if (block.size() >= TFeatListBuffers::kBlock) {
        out.Write(block);
        block.clear();
      }
    }
  }
  out.Write(block);
  out.Commit();
  LogWriteStr(core::Cp("Сохранено feats - ") + FormatThousands(count, ','), true);
  return count;
}

void TFirstIndex::ReloadFeatTable(const std::string& file) {
  const std::string bytes = ReadWhole(file);
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  idx::TFeatInfo fi;
  while (const char* q = idx::DecodeFeatInfo(p, end, &fi)) {
    if (fi.FeatStrPos < 0 || fi.FeatStrPos > end - q)
      throw core::CorruptionError("Damaged feature list \"" + file + "\" at " +
                                  std::to_string(p - bytes.data()));
    std::string key;
    core::PutFixed16(&key, static_cast<uint16_t>(fi.FeatType));
    key.append(q, static_cast<size_t>(fi.FeatStrPos));
    if (FTabFeat->FindItem(key) < 0) FTabFeat->AddItem(key, fi.NewFeatId, 1);
    MaxFeat = std::max(MaxFeat, fi.NewFeatId);
    p = q + fi.FeatStrPos;
  }
}

void TFirstIndex::DeletePrevTempFileSave(int64_t prev_save_doc_id) {
  for (const char* name : {kFeatsInfo, "idx_feats_str.dat", kCheckpointSizes})
    unlink(ResFile(CheckpointPrefix(prev_save_doc_id) + name).c_str());
}

void TFirstIndex::TakeCheckpoint(int64_t doc_id, int64_t* last_checkpoint) {
  SavePoss(-1);
  SaveDocs();
  const std::string prefix = CheckpointPrefix(doc_id);
  core::WriteFileAtomic(ResFile(prefix + kCheckpointSizes),
                        std::to_string(FDocShifts->Position()) + "\n" +
                            std::to_string(DopDocIndexData->Position()) + "\n" +
                            std::to_string(DocFileStr->Position()) + "\n");
  CrashPoint("checkpoint_sizes");
  SaveFeats(prefix);
  CrashPoint("checkpoint_feats");
  if (*last_checkpoint >= 0 && *last_checkpoint != doc_id) DeletePrevTempFileSave(*last_checkpoint);
  *last_checkpoint = doc_id;
}

void TFirstIndex::ForgetAttempt(TProcListFile& list, int64_t index, int16_t code) {
  // A full disk, a device error or no memory is no fault of the document:
  // the run stops (its step stays open) and the rerun reads the document
  // again without counting this attempt against it. The work done for it
  // lies after the last checkpoint, which the rerun resumes from.
  try {
    list.WriteError(index, code, /*by_call=*/true);
  } catch (const std::exception&) {
    // The mark cannot be taken back: the rerun counts one attempt more.
  }
  PrintLine("Stopped by a failure of the machine; the document is read again by the next run");
}

int64_t TFirstIndex::PrepareResume(TProcListFile& list, int64_t* consumed) {
  const int32_t zones = ZoneCount();
  const std::string docs_path = ResFile("et1docs.dat");
  const int64_t docs_size = std::max<int64_t>(FileSizeOf(docs_path), 0);
  CutFile(docs_path, docs_size - docs_size % kDoc2Size);
  const int64_t n_docs = docs_size / kDoc2Size;
  CutFile(ResFile("idx_shift_info.dat"),
          std::max<int64_t>(FileSizeOf(ResFile("idx_shift_info.dat")), 0) / 4 * 4);

  std::vector<std::unique_ptr<TPosFileReader>> readers;
  for (int32_t z = 0; z < zones; ++z) {
    const std::string path = ResFile("et1doc_feats.txt.z" + std::to_string(z));
    readers.push_back(FileSizeOf(path) >= 0 ? std::make_unique<TPosFileReader>(path) : nullptr);
  }
  int64_t resumed = -1;
  *consumed = 0;
  if (n_docs > 0) {
    const std::string docs = ReadWhole(docs_path);
    TDocFileListItem item;
    int64_t index = 0;
    std::vector<idx::TFeatPosInfo> group;
    for (int64_t d = 0; d < n_docs; ++d) {
      const idx::TDoc2 saved = DecodeDoc2(docs.data() + d * kDoc2Size);
      bool list_ended = false;
      while (true) {
        if (!list.Next(&item, &index)) {
          list_ended = true;
          break;
        }
        ++*consumed;
        resumed = item.DocId;
        if (item.DocId == saved.DocId) break;
      }
      for (auto& r : readers) {
        int64_t next = 0;
        while (r && r->PeekDocId(&next) && next == saved.DocId) r->Next(&group);
      }
      if (list_ended) break;
    }
  }
  const std::string prefix = resumed >= 0 ? CheckpointPrefix(resumed) : std::string();
  if (resumed < 0 || FileSizeOf(ResFile(prefix + kFeatsInfo)) < 0) {
    for (int32_t z = 0; z < zones; ++z)
      CutFile(ResFile("et1doc_feats.txt.z" + std::to_string(z)), 0);
    for (const char* name : {"idx_shift_info.dat", "et1docs.dat", "et1_dop_doc_ind.dat",
                             "idx_docs_str.dat", "et1shift.dat", "et1_dop_doc.dat"})
      CutFile(ResFile(name), 0);
    list.Rewind();
    *consumed = 0;
    return -1;
  }
  for (int32_t z = 0; z < zones; ++z)
    if (readers[static_cast<size_t>(z)])
      CutFile(ResFile("et1doc_feats.txt.z" + std::to_string(z)),
              readers[static_cast<size_t>(z)]->Offset());
  // The zone and locator records of the saved documents, nothing after.
  CutFile(ResFile("et1shift.dat"), n_docs * zones * kDocShiftInfoSize);
  CutFile(ResFile("et1_dop_doc.dat"), n_docs * kDocShiftInfoSize);
  core::TStringList sizes;
  if (FileSizeOf(ResFile(prefix + kCheckpointSizes)) >= 0) {
    sizes.LoadFromFile(ResFile(prefix + kCheckpointSizes));
    int64_t v = 0;
    const char* files[] = {"idx_shift_info.dat", "et1_dop_doc_ind.dat", "idx_docs_str.dat"};
    for (int i = 0; i < 3 && i < sizes.Count(); ++i)
      if (ParseInt64(sizes[i], &v)) CutFile(ResFile(files[i]), v);
  }
  return resumed;
}

void TFirstIndex::FirstProcFileList() {
  core::TDateTime last_checkpoint_time = core::Now();
  ProcessFile->Begin("FirstIndex");
  LogWriteStr("Run processing file list", true);
  TProcListFile list(ResFileDir, true);
  list.FaultInAhead();
  // Every change of archive reloads it and its companions; the index does
  // not depend on the order the documents are read in.
  list.GroupByArchive();
  int64_t consumed = 0;
  const int64_t resumed = PrepareResume(list, &consumed);
  if (resumed < 1)
    LogWriteStr("Begin from first file", true);
  else
    LogWriteStr("Begin from file number: " + std::to_string(consumed), true);
  BeginPass(true);
  if (resumed >= 0) ReloadFeatTable(ResFile(CheckpointPrefix(resumed) + kFeatsInfo));
  int64_t last_checkpoint = resumed;
  int64_t last_processed = resumed;
  int64_t processed = 0;
  TArchiveSlots z(FFeatTypeConf->FileFeatCnt());
  z.archive_after = [&list](const std::string& archive) { return list.ArchiveAfter(archive); };
  TDocFileListItem item;
  int64_t index = 0;
  while (list.Next(&item, &index)) {
    if (item.Error == kDocReported ||
        (item.Error < 0 && -static_cast<int32_t>(item.Error) > MaxErrorCount)) {
      ++consumed;
      continue;
    }
    if (processed > 0 && consumed % 10000 == 0)
      LogWriteStr(std::to_string(consumed) + " docs", true);
    if (processed > 0 && last_processed != last_checkpoint &&
        core::Now() - last_checkpoint_time > kCheckpointEvery) {
      TakeCheckpoint(last_processed, &last_checkpoint);
      last_checkpoint_time = core::Now();
    }
    if (MaxDocCount > 1 && processed > 0 && consumed > 0 && consumed % MaxDocCount == 0) {
      if (last_processed != last_checkpoint) TakeCheckpoint(last_processed, &last_checkpoint);
      break;
    }
    // The attempt is marked in the file before the document is read, so a
    // document that kills the process is not retried for ever.
    const int16_t before_attempt = item.Error;
    if (item.Error < 0) {
      if (last_processed >= 0 && last_processed != last_checkpoint) {
        TakeCheckpoint(last_processed, &last_checkpoint);
        last_checkpoint_time = core::Now();
      }
      item.Error = static_cast<int16_t>(item.Error - 1);
    } else {
      item.Error = -1;
    }
    list.WriteError(index, item.Error);
    item.Error = 0;
    try {
      CrashPoint("first_pass_doc");
      CrashPoint("first_pass_doc_" + std::to_string(item.DocId));
      std::string plm = list.ReadName(item.DocPlmNamePos, item.DocPlmNameLen);
      std::string ald = list.ReadName(item.DocAldNamePos, item.DocAldNameLen);
      const std::string up = core::AnsiUpperCaseN(plm.substr(0, 8));
      if (up.rfind("ORAHTM=", 0) != 0 && up.rfind("ORAVSHD=", 0) != 0) {
        plm = SetFilePrefixPostfix(plm);
        ald = ald.empty() ? ald : SetFilePrefixPostfix(ald);
      }
      AddDoc(item.DocType, item.DocId, item.ClassId);
      for (int32_t zone = 0; zone < ZoneCount(); ++zone) {
        try {
          ProcOneFileFromList(item, SetFilePrefixPostfix2(plm, FZonePref[zone], FZonePost[zone]),
                              ald, z, zone);
        } catch (const core::MachineError&) {
          throw;
        } catch (const std::bad_alloc&) {
          throw;
        } catch (const std::exception&) {
          // The document's own bytes: it is set aside, the other zones go on.
          item.Error = kDocReported;
          PrintLine("Error proc File:" + plm);
        }
      }
      GiveBackUnnamedSlot();
      if (item.Error == 0) item.Error = kDocProcessed;
      list.WriteError(index, item.Error);
    } catch (const core::MachineError&) {
      ForgetAttempt(list, index, before_attempt);
      throw;
    } catch (const std::bad_alloc&) {
      ForgetAttempt(list, index, before_attempt);
      throw;
    }
    last_processed = item.DocId;
    ++consumed;
    ++processed;
  }
  // The feature list is written beside the last blocks, the document list
  // and the closing of the files (its commit waits for the disk): it only
  // reads the table, which they do not touch. Its buffers are taken here,
  // and of a bounded size: what a thread of its own allocates stays with
  // its arena when it ends, out of the later steps' reach (a list of ten
  // million names grew its block to 64 MB).
  TFeatListBuffers feat_buffers(FTabFeat->Count());
  std::future<int32_t> feats;
  try {
    feats = std::async(std::launch::async,
                       [this, &feat_buffers] { return SaveFeats("", &feat_buffers); });
  } catch (const std::system_error&) {
    SaveFeats("", &feat_buffers);
  }
  SavePoss(-1);
  SaveDocs();
  // The closing zero byte goes in before the step is marked finished, so a
  // finished pass always has it.
  ClosePass();
  if (feats.valid()) feats.get();
  FTabFeat.reset();
  ProcessFile->End("FirstIndex");
  if (last_checkpoint >= 0) DeletePrevTempFileSave(last_checkpoint);
  LogWriteStr(FormatThousands(consumed) + " end of firstproc", true);
}

void TFirstIndex::CreateIndexFileList(int prev_last_good_step) {
  // A run killed inside a whole-file write left its temporary file; the
  // rerun writes the file anew under another name.
  core::RemoveLeftTempFiles(ResFileDir);
  if (TempFileDir != ResFileDir) core::RemoveLeftTempFiles(TempFileDir);
  if (prev_last_good_step < 3000) {
    if (BulkList)
      FirstProcFileListBulk();
    else if (Zud)
      FirstProcDirZip();
    else
      FirstProcFileList();
  }
  // The inputs of steps 5000 and 7000 go once the step is recorded: a run
  // killed before reruns the step, which reads them again. The position
  // files and the feature list of step 7000 are deleted beside the next
  // steps (freeing the cached pages of a large file takes milliseconds on
  // the deleting thread), the last step waiting.
  std::future<void> positions_deleted;
  for (int code = 4000; code <= 9000; code += 1000) {
    if (prev_last_good_step >= code) continue;
    ProcessFile->Begin(StepName(code));
    switch (code) {
      case 4000:
        SetNewFeatIdLocalNew();
        break;
      case 5000:
        IndexFeatCount = SortFeatFile();
        break;
      case 6000:
        try {
          FTrimmed = std::async(std::launch::async, [] { malloc_trim(0); });
        } catch (const std::system_error&) {
          // Step 7000 gives it all back itself.
        }
        SortDocFile();
        SortDopIndexFile();
        break;
      case 7000:
        SortPosFile();
        break;
      case 8000:
        // Written already beside the postings of this run's step 7000.
        if (!FDocListsDone) SortSentFile();
        break;
      default: {
        // Deleting the temporary files frees their cached pages on the
        // deleting thread, 50 ms of the 20,000-document road: done beside
        // the description and the heads, the step ending when all are.
        std::future<void> deleted = std::async(std::launch::async, [this] { DelTempFiles(); });
        // The description is written beside the heads, which are made from
        // its text: its commit waits for the disk (10-30 ms of the road).
        // Over the final files; a rerun of the step writes both again.
        const std::string descr = DescrFileText();
        std::future<void> described = std::async(std::launch::async, [this, &descr] {
          core::WriteFileAtomic(ResFile(idx::kIdxDescrFileName), descr);
        });
        idx::WritePostingHeadsWithDescr(ResFileDir, descr);
        described.get();
        deleted.get();
        if (positions_deleted.valid()) positions_deleted.get();
        if (FRunsClosed.valid()) FRunsClosed.get();
        break;
      }
    }
    ProcessFile->End(StepName(code));
    if (code == 5000) unlink(ResFile("~feat_sync.dat").c_str());
    if (code == 7000)
      positions_deleted = std::async(std::launch::async, [this] {
        unlink(ResFile("idx_feats.tmp").c_str());
        for (int32_t z = 0; z < ZoneCount(); ++z)
          unlink(ResFile("et1doc_feats.txt.z" + std::to_string(z)).c_str());
      });
  }
}

int32_t TFirstIndex::DelTempFiles() {
  std::vector<std::string> names;
  for (int32_t z = 0; z < ZoneCount(); ++z)
    for (const char* name : {"et1shift.dat", "et1doc_feats.txt", "et1df_rank.txt"})
      names.push_back(ResFile(std::string(name) + ".z" + std::to_string(z)));
  for (const char* name :
       {"et1docs.dat", "et1shift.dat", "et1feats.txt", "et1_feats_info.dat", "et1feats_srt.txt",
        "et1doc_feats.txt", "idx_feats_old.dat", "et1df_rank.txt", "et2df_rank.txt",
        "et2df_rank2.txt", "et1_dop_doc_ind.dat", "et1_dop_doc.dat", "et2_dop_doc.dat"})
    names.push_back(ResFile(name));
  // The runs of the postings and the inputs of the document index, kept
  // for a rerun. A run killed while it deleted them may have left any of
  // them: the numbers are looked for past a gap.
  // Deleted from the last number down, so that a run killed here leaves
  // the first ones without a gap.
  constexpr int kGap = 16;
  for (const char* kind : {"et2feats_doc", "et2doc_feats"})
    for (int32_t z = 0; z < ZoneCount(); ++z) {
      std::vector<std::string> found;
      for (int n = 1, last = 0; n <= last + kGap; ++n) {
        std::string fn = SortPosRunName(kind, n, z);
        if (!core::FileExists(fn)) continue;
        found.push_back(std::move(fn));
        last = n;
      }
      names.insert(names.end(), std::make_move_iterator(found.rbegin()),
                   std::make_move_iterator(found.rend()));
    }
  // Also the inputs of steps 5000 and 7000, left by a run killed once the
  // step was recorded.
  for (const char* name :
       {"idx_docs.tmp", "idx_feats.old.new", "idx_docs_str.dat", "idx_feats.tmp", "~feat_sync.dat"})
    names.push_back(ResFile(name));
  for (const std::string& name : names) unlink(name.c_str());
  return 0;
}

int32_t TFirstIndex::DelAllFilesInTempDir() {
  auto temp = [&](const std::string& name) { return core::JoinPath(TempFileDir, name); };
  for (const char* name :
       {"et1docs.dat",       "et1shift.dat",       "idx_shift_info.dat", "idx_shift_docs.dat",
        "et1feats.txt",      "et1_feats_info.dat", "et1feats_srt.txt",   "et1doc_feats.txt",
        "idx_feats_old.dat", "et1df_rank.txt",     "et2df_rank.txt",     "et2df_rank2.txt",
        "idx_descr.txt",     "idx_docs_str.dat",   "idx_docs.dat",       "idx_feats.dat",
        "idx_feats_str.dat", "idx_feat_docs.dat",  "idx_docs_data.dat",  idx::PostingHeadsFileName})
    unlink(temp(name).c_str());
  for (const char* name : {"et1_dop_doc_ind.dat", "et1_dop_doc.dat", "et2_dop_doc.dat",
                           "idx_isold.txt", "idx_ishist.txt", "idx_docs_ft.dat"})
    unlink(ResFile(name).c_str());
  for (int32_t z = 0; z < ZoneCount(); ++z)
    for (const char* name : {"idx_shift_info.dat", "idx_shift_docs.dat"})
      unlink(temp(std::string(name) + ".z" + std::to_string(z)).c_str());
  return 0;
}

}  // namespace builder
