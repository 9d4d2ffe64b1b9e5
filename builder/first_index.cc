#include "builder/first_index.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "builder/settings.h"
#include "builder/sync_lock.h"
#include "core/buff_file_stream.h"
#include "core/coding.h"
#include "core/cp1251.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/hash_table.h"
#include "core/quorvy_dic.h"
#include "core/str_replace.h"
#include "core/stream.h"
#include "index/common.h"
#include "index/compress.h"
#include "index/doc_data_format.h"
#include "index/pack_int.h"

namespace builder {

TFirstIndex::TFirstIndex(const core::TStringList& ini_sl, const std::string& main_dir,
                         const std::string& feat_sync_path)
    : AMainFileDir(main_dir), FFeatSyncPath(feat_sync_path) {
  RecalcLemSlfRank = SettingNotOff(ini_sl, "RecalcLemSlfRank", TTrim::kYes);
  FZipDocHead = SettingOn(ini_sl, "ZipDocHead", TTrim::kYes);
  FZipFeatHead = SettingOn(ini_sl, "ZipFeatHead", TTrim::kYes);
  FZipFeatSync = SettingOn(ini_sl, "ZipFeatSync", TTrim::kYes);
  FDocHeadSize = SettingInt(ini_sl, "DocHeadSize", 16000, TTrim::kYes);
  FFeatHeadSize = SettingInt(ini_sl, "FeatHeadSize", 16000, TTrim::kYes);
  FSaveFeatLen = SettingNotOff(ini_sl, "SaveFeatLen", TTrim::kYes);
  FSaveFeatSent = SettingNotOff(ini_sl, "SaveFeatSent", TTrim::kYes);
  FSaveFeatPoss = SettingNotOff(ini_sl, "SaveFeatPoss", TTrim::kYes);
  FSaveFeatRank = SettingNotOff(ini_sl, "SaveFeatRank", TTrim::kYes);
  FSaveDocSentFeatType = SettingOn(ini_sl, "SaveDocSentFeatType", TTrim::kYes);
  FSaveDocDateLoad = SettingNotOff(ini_sl, "SaveDocDateLoad", TTrim::kYes);
  FSaveDocFileName = SettingOn(ini_sl, "SaveDocFileName", TTrim::kYes);
  FSaveFeatSyncLog = SettingOn(ini_sl, "SaveFeatSyncLog", TTrim::kYes);
  HashTabFeatSize = SettingInt(ini_sl, "HashTabFeatSize", 40000000);
  SortFeatListMaxSize = SettingInt(ini_sl, "SortFeatListMaxSize", 10000000);
  SortBuff = std::clamp(SettingInt(ini_sl, "SortBuff", SortBuff, TTrim::kYes), 24, kSortBuffMax);
  FSaveDocTextInBlockCount = SettingInt(ini_sl, "SaveDocTextInBlockCount", -1);
  LoadSessionDate = core::Now();
  LoadHdrDataField(ini_sl);

  const std::string sync_dir = FFeatSyncPath.empty() ? AMainFileDir : FFeatSyncPath;
  std::error_code ec;
  std::filesystem::create_directories(sync_dir, ec);
  {
    TSyncLock lock(sync_dir);
    FManualThesItems = std::make_unique<TManualThesItems>(ini_sl);
    FFeatTypeConf =
        std::make_unique<TFeatTypeConf>(ini_sl, sync_dir, FSaveDocSentFeatType, FSaveDocDateLoad);
    FFeatTypeConf->LoadHdrDataField(FHdrDataField);
  }
  FFeatTypeSync = FFeatTypeConf->GetFeatTypeSync();
  for (core::TStringList* l : {&FZoneName}) {
    l->SetSorted(true);
    l->SetCaseSensitive(true);
  }
  FZoneName.Add("");
  FZonePref.Add("");
  FZonePost.Add("");
}

TFirstIndex::~TFirstIndex() = default;

void TFirstIndex::LoadHdrDataField(const core::TStringList& ini_sl) {
  FHdrDataField.Clear();
  FHdrDataField.SetSorted(true);
  FHdrDataField.SetCaseSensitive(true);
  for (int i = 0; i < ini_sl.Count(); ++i)
    if (ini_sl.Names(i) == "HDR_DOC_FIELD") FHdrDataField.Add(core::Trim(ini_sl.ValueFromIndex(i)));
}

int32_t TFirstIndex::AddZone(const std::string& name, const std::string& pref,
                             const std::string& post) {
  const std::string up = core::AnsiUpperCaseN(name);
  int at = 0;
  if (FZoneName.Find(up, &at)) return at;
  at = FZoneName.Add(up);
  FZonePref.Insert(at, pref);
  FZonePost.Insert(at, post);
  return at;
}

std::string TFirstIndex::ResFile(const std::string& name) const {
  return core::JoinPath(ResFileDir, name);
}

void TFirstIndex::AppendResFile(const char* name, const std::string& bytes) const {
  const std::string path = ResFile(name);
  core::TFileStream f(path, std::filesystem::exists(path)
                                ? (core::fmOpenReadWrite | core::fmShareDenyWrite)
                                : (core::fmCreate | core::fmShareDenyWrite));
  f.Seek(0, core::TSeekOrigin::soEnd);
  f.WriteString(bytes);
}

void TFirstIndex::BeginPass(bool append) {
  const int32_t zones = ZoneCount();
  // A table of an earlier pass holds its spill file until it is gone.
  FTabFeat.reset();
  FTabFeat =
      std::make_unique<core::THashTable>(FHashBuckets, FHashNodes, ResFile("_hash_feat.tmp"));
  Docs.clear();
  Docs.reserve(kMaxDocCnt);
  DocsDopIndPos.clear();
  DocShiftInfos.clear();
  DropPopulate();
  PosBuff.clear();
  PosBuff.resize(static_cast<size_t>(zones));
  FPosPushStop.assign(static_cast<size_t>(zones), 0);
  FPosAsked.assign(static_cast<size_t>(zones), 0);
  FFileShifts.clear();
  WaitPosWrites();
  FDocFeats.clear();
  auto mode = [&](const std::string& path) {
    return append && std::filesystem::exists(path)
               ? (core::fmOpenReadWrite | core::fmShareDenyWrite)
               : (core::fmCreate | core::fmShareDenyWrite);
  };
  FPosGroups.resize(static_cast<size_t>(zones));
  for (int32_t z = 0; z < zones; ++z) {
    const std::string path = ResFile("et1doc_feats.txt.z" + std::to_string(z));
    FDocFeats.push_back(std::make_unique<core::TFileStream>(path, mode(path)));
    FDocFeats.back()->Seek(0, core::TSeekOrigin::soEnd);
    // Groups written before go on only when the file ends where they do.
    TPosGroups& g = FPosGroups[static_cast<size_t>(z)];
    const int64_t at = FDocFeats.back()->Position();
    if (g.Start < 0 || g.Start + g.Bytes != at) g = TPosGroups{at, 0, {}};
  }
  const std::string shifts = ResFile("idx_shift_info.dat");
  FDocShifts = std::make_unique<core::TFileStream>(shifts, mode(shifts));
  FDocShifts->Seek(0, core::TSeekOrigin::soEnd);
  const std::string dop = ResFile("et1_dop_doc_ind.dat");
  DopDocIndexData = std::make_unique<core::TBuffFileStream>(dop, mode(dop), 1 << 20);
  DopDocIndexData->Seek(0, core::TSeekOrigin::soEnd);
  const std::string str = ResFile("idx_docs_str.dat");
  // Two blocks of half the buffered stream's size: the same memory.
  DocFileStr = std::make_unique<internal::TWriteBehindStream>(str, mode(str), 4 << 20);
  PrevShift = 0;
  FPassOpen = true;
}

void TFirstIndex::EndPass() {
  SavePoss(-1);
  SaveDocs();
  ClosePass();
}

void TFirstIndex::TEST_AppendDopIndex(const std::string& bytes) {
  DopDocIndexData->WriteString(bytes);
}

void TFirstIndex::ClosePass() {
  // The closing zero byte of the document data.
  const char zero = 0;
  DocFileStr->WriteBuffer(&zero, 1);
  DocFileStr->SaveBuffer();
  DopDocIndexData->SaveBuffer();
  WaitPosWrites();
  DropPopulate();
  // The two blocks of every zone (64 MB at most) go before the sorts take
  // their memory.
  FPosWriting.clear();
  FPosWriting.shrink_to_fit();
  FPosWrites.clear();
  for (auto& buf : PosBuff) buf = internal::TPosBlock();
  FDocFeats.clear();
  FDocShifts.reset();
  DopDocIndexData.reset();
  DocFileStr.reset();
  FPassOpen = false;
}

void TFirstIndex::GiveBackUnnamedSlot() {
  if (!Docs.empty() && Docs.back().DocFile.empty() && Docs.back().DocPath.empty()) {
    Docs.pop_back();
    DocsDopIndPos.pop_back();
    DocShiftInfos.pop_back();
  }
}

const TDocShiftInfo& TFirstIndex::GetDocShift(int64_t doc, int32_t zone) const {
  return DocShiftInfos.at(static_cast<size_t>(doc)).at(static_cast<size_t>(zone));
}

int64_t TFirstIndex::AddDoc(int32_t, int64_t doc_id, int32_t) {
  // A slot whose document never got a name recorded nothing: reuse it.
  GiveBackUnnamedSlot();
  if (static_cast<int>(Docs.size()) >= kMaxDocCnt) SaveDocs();
  if (doc_id == -1) doc_id = ++MaxFile;
  TDoc d;
  d.DocId = doc_id;
  Docs.push_back(d);
  DocsDopIndPos.push_back(DopDocIndexData->Position());
  DocShiftInfos.emplace_back(static_cast<size_t>(ZoneCount()), TDocShiftInfo{doc_id, 0, 0});
  return doc_id;
}

bool TFirstIndex::SetLastDocNamePath(const std::string& doc_name, const std::string& path) {
  if (Docs.empty() || !Docs.back().DocFile.empty() || !Docs.back().DocPath.empty()) return false;
  TDoc& last = Docs.back();
  last.DocFile = doc_name;
  last.DocPath = path;
  if (Docs.size() >= 2) {
    TDoc& prev = Docs[Docs.size() - 2];
    prev.Len = DocFileStr->Position() - prev.StrDataPos + 1;
  }
  const char zero = 0;
  DocFileStr->WriteBuffer(&zero, 1);
  last.StrDataPos = DocFileStr->Position();
  if (FSaveDocFileName) {
    std::string b;
    idx::PutDocDataFileName(&b, doc_name, path);
    DocFileStr->WriteString(b);
  }
  return true;
}

bool TFirstIndex::SetLastDocTextByZone(std::string_view doc_text, int32_t zone,
                                       uint8_t type_of_text, int32_t beg_zone_pos) {
  // beg_zone_pos is stored as it comes (the item's shift plus one).
  std::string b;
  idx::PutDocDataItem(&b, {.Kind = type_of_text,
                           .Zone = zone,
                           .Plain = std::string(doc_text),
                           .ZoneShift = beg_zone_pos - 1});
  DocFileStr->WriteString(b);
  return true;
}

bool TFirstIndex::SetLastDocStoredByZone(int32_t plain_size, std::string_view stored, int32_t zone,
                                         uint8_t type_of_text, int32_t beg_zone_pos) {
  std::string b;
  idx::PutDocDataItemStored(&b, type_of_text, zone, plain_size, stored, beg_zone_pos - 1);
  DocFileStr->WriteString(b);
  return true;
}

std::string TFirstIndex::FeatKey(int32_t feat_type, std::string_view name) {
  std::string key;
  core::PutFixed16(&key, static_cast<uint16_t>(feat_type));
  std::string quoted = name.find('"') == std::string_view::npos
                           ? std::string(name)
                           : core::StringReplaceN(name, "\"", "&QUOT;", core::rfReplaceAll);
  if (quoted.size() > kMaxKeyNameLen) quoted.resize(kMaxKeyNameLen);
  return key + quoted;
}

namespace {

// Asks for the memory of a fresh position block in 2 MiB pages where the
// system offers them on request: touched page by page, the first two
// blocks of a zone (32 MiB each, reused after) took 16,000 page faults, a
// fifteenth of the first pass's thread on the road. Only a hint.
void AskHugePages(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

int PopulateWrite(void* begin, size_t size) { return madvise(begin, size, MADV_POPULATE_WRITE); }

// Steps of a block faulted in ahead of its records. On the road's machine
// the recording thread filled a huge page in 4.5 to 10 ms, and the system
// zeroes one in 5 to 10: with two steps ahead, it caught up with the thread
// faulting them in four times a block, with four at most once. Written a
// run at a time past the caches, the records fill a huge page several
// times faster: with four steps ahead the thread still zeroed pages for 2
// to 4% of its first pass, with twelve for 0.6 to 4%, and took 0.24 to
// 0.28 s of processor time against 0.27 to 0.28.
constexpr size_t kPopulateLead = 12;

}  // namespace

// Faults in, on a thread of its own and in the order asked, the pages of a
// fresh position block just ahead of the records: the system zeroes every
// page it gives, and in this virtual machine the first touch of the two
// blocks of the road's zone, zeroed on the recording thread, took 0.17 s
// of its first pass. The pages are asked for a step at a time as the
// records come, so that a block holds no more memory than before but the
// steps ahead (kPopulateLead of them). The thread only asks the system to fault the pages
// in (writing nothing, so the recording thread's writes to the same pages
// stay its own); a call that fails ends the faulting in ahead, and the
// recording thread faults its pages in itself as before.
class TPagePopulator {
 public:
  explicit TPagePopulator(int (*populate)(void*, size_t)) : populate_(populate) {}
  ~TPagePopulator() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      asked_.clear();
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }
  TPagePopulator(const TPagePopulator&) = delete;
  TPagePopulator& operator=(const TPagePopulator&) = delete;

  // The pages [begin, begin + size) lies on (those of its ends hold the
  // block's memory, so they are the process's and writable).
  void Ask(void* begin, size_t size) {
    static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + size + page - 1) & ~(page - 1);
    if (size == 0) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failed_) return;
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { Serve(); });
        } catch (const std::system_error&) {
          failed_ = true;
          return;
        }
      }
      asked_.emplace_back(from, to - from);
    }
    wake_.notify_one();
  }

  // Forgets the ranges not begun and waits for the one being faulted in,
  // so that the memory can go.
  void Drop() {
    std::unique_lock<std::mutex> lock(mutex_);
    asked_.clear();
    idle_.wait(lock, [this] { return !busy_; });
  }

  int64_t Populated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return populated_;
  }
  bool Failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
  }

 private:
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || !asked_.empty(); });
      if (stop_) return;
      const auto [from, size] = asked_.front();
      asked_.pop_front();
      busy_ = true;
      lock.unlock();
      const bool done = populate_(reinterpret_cast<void*>(from), size) == 0;
      lock.lock();
      busy_ = false;
      if (done) {
        populated_ += static_cast<int64_t>(size);
      } else {
        failed_ = true;
        asked_.clear();
      }
      idle_.notify_all();
    }
  }

  int (*const populate_)(void*, size_t);
  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::pair<uintptr_t, size_t>> asked_;  // guarded by mutex_, as below
  bool busy_ = false, stop_ = false, failed_ = false;
  int64_t populated_ = 0;
  std::thread thread_;
};

void TFirstIndex::PushPosSlow(int32_t zone_ind, const idx::TFeatPosInfo& r) {
  if (zone_ind < 0 || zone_ind >= ZoneCount())
    throw core::Exception("Zone index out of range: " + std::to_string(zone_ind));
  const auto z = static_cast<size_t>(zone_ind);
  internal::TPosBlock& buf = PosBuff[z];
  // A block takes its whole size at once: grown by doubling, the first two
  // blocks of a zone were copied at every step.
  if (buf.capacity() == 0) {
    buf.reserve(static_cast<size_t>(FPosBuffMax));
    AskHugePages(buf.data(), buf.capacity() * sizeof(idx::TFeatPosInfo));
    FPosAsked[z] = 0;
  } else if (buf.size() == buf.capacity()) {
    // A block that grows moves: none of it may be faulted in then.
    DropPopulate();
  }
  buf.push_back(r);
  if (static_cast<int>(buf.size()) >= FPosBuffMax)
    SavePoss(zone_ind);
  else
    PopulateAhead(z);
}

void TFirstIndex::PopulateAhead(size_t z) {
  const internal::TPosBlock& buf = PosBuff[z];
  const size_t limit = std::min(buf.capacity(), static_cast<size_t>(std::max(FPosBuffMax, 0)));
  const size_t step = static_cast<size_t>(std::max(FPosPopulateStep, 0));
  size_t& asked = FPosAsked[z];
  if (step > 0 && asked < limit) {
    if (!FPopulator)
      FPopulator = std::make_unique<TPagePopulator>(FPopulate ? FPopulate : PopulateWrite);
    // The first step is the recording thread's own: it writes there at
    // once, and both would zero its huge page.
    if (asked == 0) asked = std::min(limit, step);
    while (asked < limit && asked < buf.size() + kPopulateLead * step) {
      const size_t end = std::min(limit, asked + step);
      FPopulator->Ask(const_cast<idx::TFeatPosInfo*>(buf.data()) + asked,
                      (end - asked) * sizeof(idx::TFeatPosInfo));
      asked = end;
    }
  }
  // Asked again as each step's records begin.
  size_t stop = limit > 0 ? limit - 1 : 0;
  if (step > 0 && asked < limit) stop = std::min(stop, asked - (kPopulateLead - 1) * step);
  FPosPushStop[z] = stop;
}

void TFirstIndex::DropPopulate() {
  if (FPopulator) FPopulator->Drop();
  FPosAsked.assign(FPosAsked.size(), 0);
  FPosPushStop.assign(FPosPushStop.size(), 0);
}

void TFirstIndex::TEST_SetPosPopulate(int (*populate)(void*, size_t), int32_t step) {
  DropPopulate();
  FPopulator.reset();
  FPopulate = populate;
  FPosPopulateStep = step;
}

int64_t TFirstIndex::TEST_PosPopulated() const { return FPopulator ? FPopulator->Populated() : 0; }

bool TFirstIndex::TEST_PosPopulateFailed() const { return FPopulator && FPopulator->Failed(); }

int32_t TFirstIndex::AddNameFeatPos(std::string_view str_name, int32_t feat_type, int32_t n_pos,
                                    int64_t doc_id, int32_t sent_num, int32_t zone_ind, int32_t len,
                                    int32_t rank) {
  const std::string key = FeatKey(feat_type, str_name);
  return AddKeyFeatPos(key, FTabFeat->Bucket(key), feat_type, n_pos, doc_id, sent_num, zone_ind,
                       len, rank);
}

int32_t TFirstIndex::AddKeyFeatPos(const std::string& key, int32_t bucket, int32_t feat_type,
                                   int32_t n_pos, int64_t doc_id, int32_t sent_num,
                                   int32_t zone_ind, int32_t len, int32_t rank) {
  int32_t node = FTabFeat->FindItemInBucket(key, bucket);
  if (node < 0) node = FTabFeat->AddItem(key, ++MaxFeat, -1);
  const int32_t id = FTabFeat->GetFeatId(node);
  PushNamePos(id, feat_type, n_pos, doc_id, sent_num, zone_ind, len, rank);
  return id;
}

int32_t TFirstIndex::AddLemPos(std::string_view lem, int32_t pos, int64_t doc_id, int32_t sent_num,
                               int32_t zone_ind) {
  return AddNameFeatPos(lem, kFtLem, pos, doc_id, sent_num, zone_ind, 1, 99);
}

int32_t TFirstIndex::AddFormPos(std::string_view form, int32_t pos, int64_t doc_id,
                                int32_t sent_num, int32_t zone_ind) {
  return AddNameFeatPos(form, kFtSlf, pos, doc_id, sent_num, zone_ind, 1, 99);
}

int32_t TFirstIndex::AddFeatIdAndName(int32_t feat_type, int32_t feat_id,
                                      std::string_view feat_name) {
  const std::string key = FeatKey(feat_type, feat_name);
  const int32_t node = FTabFeat->FindItem(key);
  if (node >= 0) return FTabFeat->GetFeatId(node);
  // Ids of synchronised types are given later by name; an input id here
  // could equal a local id already handed to another name of the type.
  const bool synced = feat_type >= 0 && static_cast<size_t>(feat_type) < FFeatTypeSync.size() &&
                      FFeatTypeSync[static_cast<size_t>(feat_type)] != 0;
  const int32_t id = synced ? ++MaxFeat : feat_id;
  FTabFeat->AddItem(key, id, -1);
  return id;
}

int32_t TFirstIndex::AddFeatPos(std::string_view str_name, int32_t feat_type, int32_t feat_id,
                                int32_t pos, int64_t doc_id, int32_t sent_num, int32_t zone_ind,
                                int32_t feat_len, int32_t rank) {
  idx::TFeatPosInfo r;
  r.FeatType = static_cast<uint16_t>(feat_type);
  r.FeatId = AddFeatIdAndName(feat_type, feat_id, str_name);
  r.DocId = doc_id;
  r.Pos = pos;
  r.SentNum = sent_num;
  r.Len = static_cast<uint8_t>(feat_len < 2 ? 1 : feat_len > 255 ? 255 : feat_len);
  r.Rank = static_cast<uint8_t>(rank);
  PushPos(zone_ind, r);
  return 0;
}

int32_t TFirstIndex::AddIdPos(uint16_t feat_type, int32_t id, int32_t pos, int64_t doc_id,
                              int32_t sent_num, int32_t zone_ind, int32_t len, int32_t rank) {
  if (!CreateTermIndex) return 0;
  idx::TFeatPosInfo r;
  r.FeatType = feat_type;
  r.FeatId = id;
  r.DocId = doc_id;
  r.Pos = pos;
  r.SentNum = sent_num;
  r.Len = static_cast<uint8_t>(len <= 1 ? 1 : len >= 255 ? 255 : len);
  r.Rank = static_cast<uint8_t>(rank);
  PushPos(zone_ind, r);
  return 0;
}

int32_t TFirstIndex::AddTermPos(int32_t term_id, int32_t pos, int64_t doc_id, int32_t sent_num,
                                int32_t zone_ind, int32_t len, int32_t rank) {
  return AddIdPos(kFtTerm, term_id, pos, doc_id, sent_num, zone_ind, len, rank);
}

int32_t TFirstIndex::AddTreeTermPos(int32_t term_id, int32_t pos, int64_t doc_id, int32_t sent_num,
                                    int32_t zone_ind, int32_t len, int32_t rank) {
  return AddIdPos(kFtTermTree, term_id, pos, doc_id, sent_num, zone_ind, len, rank);
}

int32_t TFirstIndex::SavePoss(int32_t zone_ind) {
  if (zone_ind < 0) {
    for (int32_t z = 0; z < ZoneCount(); ++z) SavePoss(z);
    WaitPosWrites();
    return 0;
  }
  const auto z = static_cast<size_t>(zone_ind);
  internal::TPosBlock& buf = PosBuff[z];
  if (buf.empty()) return 0;
  // A full buffer is packed and written on a thread of its own while the
  // pass fills the other one (a tenth of the pass's time on its thread);
  // the zone's previous block goes first, so the file is as before. A
  // write that failed raises here, or when all are waited for.
  if (FPosWriting.size() < PosBuff.size()) {
    // Blocks in flight must not move.
    WaitPosWrites();
    FPosWriting.resize(PosBuff.size());
    FPosWrites.resize(PosBuff.size());
  }
  if (FPosWrites[z].valid()) FPosWrites[z].get();
  FPosWriting[z].swap(buf);
  buf.clear();
  // A block back from its write was faulted in when it was filled.
  FPosAsked[z] = buf.capacity();
  FPosPushStop[z] = 0;
  core::TStream* out = FDocFeats[z].get();
  internal::TPosBlock* block = &FPosWriting[z];
  TPosGroups* groups = &FPosGroups[z];
  FPosWrites[z] = std::async(std::launch::async, [out, block, groups] {
    const size_t before = groups->Groups.size();
    try {
      idx::SaveArrayFeatPosInfo(*block, static_cast<int32_t>(block->size()), *out, true, 8 << 20,
                                {}, &groups->Groups);
    } catch (...) {
      // What reached the file is not known: the groups are of no use.
      groups->Start = -1;
      throw;
    }
    for (size_t k = before; k < groups->Groups.size(); ++k)
      groups->Bytes += static_cast<int64_t>(groups->Groups[k].Bytes);
  });
  return 0;
}

void TFirstIndex::WaitPosWrites() {
  // Every write is waited for before the first failure is raised.
  std::exception_ptr failed;
  for (std::future<void>& w : FPosWrites) {
    if (!w.valid()) continue;
    try {
      w.get();
    } catch (...) {
      if (!failed) failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

int32_t TFirstIndex::AddPositionShift(int32_t pos_in_file, int32_t, int32_t) {
  if (pos_in_file < PrevShift) pos_in_file = PrevShift;
  if (!FSaveShifts) return 0;
  FFileShifts.push_back(pos_in_file - PrevShift);
  PrevShift = pos_in_file;
  if (static_cast<int>(FFileShifts.size()) >= kFileShiftMaxCount) SaveShifts(0);
  return 0;
}

void TFirstIndex::AddPositionShifts(std::span<const int32_t> offsets) {
  // AddPositionShift of each in turn, in one loop: called for each of them,
  // the calls were a tenth of the first pass's recording thread.
  if (!FSaveShifts) return;
  const size_t max = static_cast<size_t>(kFileShiftMaxCount);
  int32_t prev = PrevShift;
  size_t i = 0;
  while (i < offsets.size()) {
    const size_t room = FFileShifts.size() < max ? max - FFileShifts.size() : 0;
    const size_t end = i + std::min(room, offsets.size() - i);
    for (; i < end; ++i) {
      const int32_t pos = std::max(prev, offsets[i]);
      FFileShifts.push_back(pos - prev);
      prev = pos;
    }
    if (FFileShifts.size() >= max) SaveShifts(0);
  }
  PrevShift = prev;
}

int32_t TFirstIndex::SaveShifts(int32_t) {
  if (FFileShifts.empty()) return 0;
  std::string b(FFileShifts.size() * 4, '\0');
  char* out = b.data();
  for (int32_t v : FFileShifts) {
    core::EncodeFixed32(out, static_cast<uint32_t>(v));
    out += 4;
  }
  FDocShifts->WriteString(b);
  FFileShifts.clear();
  return 0;
}

int32_t TFirstIndex::SaveDocs() {
  SaveShifts(0);
  DopDocIndexData->SaveBuffer();
  DocFileStr->SaveBuffer();
  if (!Docs.empty()) Docs.back().Len = DocFileStr->Position() - Docs.back().StrDataPos + 1;
  std::string docs, shifts, dop;
  for (size_t i = 0; i < Docs.size(); ++i) {
    EncodeDoc2(idx::TDoc2{Docs[i].DocId, Docs[i].StrDataPos, Docs[i].Len, 0}, &docs);
    for (const TDocShiftInfo& s : DocShiftInfos[i]) EncodeDocShiftInfo(s, &shifts);
    EncodeDocShiftInfo(TDocShiftInfo{Docs[i].DocId, DocsDopIndPos[i], 0}, &dop);
  }
  AppendResFile("et1_dop_doc.dat", dop);
  AppendResFile("et1shift.dat", shifts);
  AppendResFile("et1docs.dat", docs);
  Docs.clear();
  DocsDopIndPos.clear();
  DocShiftInfos.clear();
  return 0;
}

}  // namespace builder
