// TFirstIndex: the state of one iteration of the index builder. It holds
// what one batch of documents accumulates (the feature table, per-zone
// occurrence buffers, the document table, the shift entries, the document
// data) and offers the operations with which the document readers record
// what they find; the readers of pre-index texts, headers and entity lists
// are its methods too. Buffers are fixed in size and flushed to the
// iteration's temporary files when full, so memory does not grow with the
// batch.
//
// Created per iteration by the driver; the first pass opens the temporary
// files (BeginPass) and closes them (EndPass). Called from one thread; it
// reads texts ahead and writes full position blocks on threads of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "builder/feat_type_conf.h"
#include "builder/internal/pos_block.h"
#include "builder/internal/write_behind_stream.h"
#include "builder/manual_thes_items.h"
#include "builder/run_records_format.h"
#include "core/date_time.h"
#include "core/hash_table.h"
#include "core/string_list.h"
#include "index/common.h"
#include "index/records_format.h"

namespace core {
class TStream;
class TBuffFileStream;
}  // namespace core

namespace core {
class TZipFile;
class TQuorvyDic;
}  // namespace core

namespace builder {

struct TDocFileListItem;
struct TDocRunDirs;
class TStepLog;
class TPagePopulator;

// The archives the first pass keeps loaded across documents: slot 0 the
// document archive, 1 its CIF archive, 2 its header archive, 3 its HTML
// archive, 4 + k the archive of file feature k; names[i] is the archive
// slot i was set to (the slot is empty when it did not exist; "--1" before
// any).
struct TArchiveSlots {
  explicit TArchiveSlots(int file_feat_cnt);
  ~TArchiveSlots();
  std::vector<std::unique_ptr<core::TZipFile>> zips;
  std::vector<std::string> names;
  // The HTML archive chosen for the document archive html_for (the
  // pipeline's copy or the user's), so that it is chosen once an archive.
  std::string html_for, html_name;
  // The archive the last archive path was split at.
  std::string split_archive;
  // The document archive the list reads after the one given (empty when
  // none is known); its archives are loaded ahead. Unset: nothing is.
  std::function<std::string(const std::string&)> archive_after;
  // The document archive archive_after was last asked about.
  std::string ahead_for;
  // What the reader took from the read-ahead: archives into slots, and
  // changes of archive that found the next archive's first blocks started
  // (counted for the tests' sake).
  int64_t archives_taken_ahead = 0, blocks_taken_ahead = 0;
  // Pre-index members of the document archive read ahead on worker
  // threads; declared last so that it stops before the archives go.
  std::unique_ptr<class TPreFetch> prefetch;
};

// A document slot of the batch.
struct TDoc {
  int64_t DocId = 0;
  std::string DocFile;  // name without extension
  std::string DocPath;  // folder
  int64_t StrDataPos = 0;
  int64_t Len = 0;
};

class TFirstIndex {
 public:
  static constexpr int kMaxDocCnt = 40000;
  static constexpr int kPosBuffMaxCnt = 1048576;
  static constexpr int kFileShiftMaxCount = 65536;
  // Names are cut so that a key (two type bytes and the name) fits the
  // 16-bit length of the feature table.
  static constexpr size_t kMaxKeyNameLen = 32765;
  // The line readers cut names to this many bytes.
  static constexpr size_t kMaxLineNameLen = 2048;

  // Reads its keys from ini_sl and, under the lock file "feat_sync.tmp" of
  // the synchronisation folder (feat_sync_path, or main_dir when empty),
  // builds the feature types (writing feat_types.dat) and the manual items.
  TFirstIndex(const core::TStringList& ini_sl, const std::string& main_dir,
              const std::string& feat_sync_path);
  ~TFirstIndex();
  TFirstIndex(const TFirstIndex&) = delete;
  TFirstIndex& operator=(const TFirstIndex&) = delete;

  // Registers a zone (upper-cased name); its index.
  int32_t AddZone(const std::string& name, const std::string& pref, const std::string& post);
  int32_t ZoneCount() const { return FZoneName.Count(); }
  const core::TStringList& ZoneNames() const { return FZoneName; }
  const core::TStringList& ZonePrefixes() const { return FZonePref; }
  const core::TStringList& ZonePostfixes() const { return FZonePost; }

  // Opens the batch: the feature table, the buffers and the temporary files
  // in ResFileDir (created empty, or, with append, kept and written on).
  void BeginPass(bool append = false);
  // Flushes every buffer, writes the document list and the closing zero
  // byte of the document data, and closes the temporary files.
  void EndPass();

  int64_t AddDoc(int32_t doc_type, int64_t doc_id, int32_t cl_id);
  bool SetLastDocNamePath(const std::string& doc_name, const std::string& path);
  bool SetLastDocTextByZone(std::string_view doc_text, int32_t zone, uint8_t type_of_text,
                            int32_t beg_zone_pos);
  // The same with the text's stored bytes chosen beforehand (see
  // idx::PutDocDataItemStored).
  bool SetLastDocStoredByZone(int32_t plain_size, std::string_view stored, int32_t zone,
                              uint8_t type_of_text, int32_t beg_zone_pos);
  int32_t AddNameFeatPos(std::string_view str_name, int32_t feat_type, int32_t n_pos,
                         int64_t doc_id, int32_t sent_num, int32_t zone_ind, int32_t len,
                         int32_t rank);
  int32_t AddLemPos(std::string_view lem, int32_t pos, int64_t doc_id, int32_t sent_num,
                    int32_t zone_ind);
  int32_t AddFormPos(std::string_view form, int32_t pos, int64_t doc_id, int32_t sent_num,
                     int32_t zone_ind);
  int32_t AddFeatIdAndName(int32_t feat_type, int32_t feat_id, std::string_view feat_name);
  int32_t AddFeatPos(std::string_view str_name, int32_t feat_type, int32_t feat_id, int32_t pos,
                     int64_t doc_id, int32_t sent_num, int32_t zone_ind, int32_t feat_len,
                     int32_t rank);
  int32_t AddTermPos(int32_t term_id, int32_t pos, int64_t doc_id, int32_t sent_num,
                     int32_t zone_ind, int32_t len, int32_t rank);
  int32_t AddTreeTermPos(int32_t term_id, int32_t pos, int64_t doc_id, int32_t sent_num,
                         int32_t zone_ind, int32_t len, int32_t rank);
  int32_t SavePoss(int32_t zone_ind);
  int32_t AddPositionShift(int32_t pos_in_file, int32_t word_pos, int32_t zone_ind);
  // AddPositionShift of each offset in turn.
  void AddPositionShifts(std::span<const int32_t> offsets);
  int32_t SaveShifts(int32_t zone_ind);
  int32_t SaveDocs();
  // Step 6000: the document list sorted by id and the document id and zone
  // length file of the index. A repeated document id is an error.
  int32_t SortDocFile();
  // The single-value additional indexes of the header types, one record per
  // document in id order.
  int32_t SortDopIndexFile();
  // Step 4000: the batch's features get the ids of the synchronisation
  // folder ("~feat_sync.dat", "idx_feat_srt.dat") and the folder's
  // dictionary is replaced by the merged one; the number of new names.
  int64_t SetNewFeatIdLocalNew();
  // Step 8000: the document index "idx_docs.dat", the per-document feature
  // lists in "idx_docs_data.dat" and the value-list indexes.
  int32_t SortSentFile();
  // SortSentFile with the ranks' document counts given (those the postings
  // counted) instead of read from the feature index.
  // With dirs, the directories of the runs that the postings' first stage
  // wrote (taken over); runs without one are read through.
  int32_t SortSentFile(const class TLemSlfRank& counts, TDocRunDirs* dirs = nullptr);
  // The rename of the dictionary file of this name fails (tests).
  void TEST_FailRename(const std::string& name) { FTestFailRename = name; }
  // Step 9000: "idx_descr.txt" of the new index.
  void CreateDescrFile();
  // Its text, the creation time now.
  std::string DescrFileText();
  int64_t StrAndShiftSize = 0;
  int64_t LoadDocCount = 0;
  int64_t IndexFeatCount = 0;
  // Step 5000: the synchronised feature list "~feat_sync.dat" sorted by
  // (type, new id) into "idx_feats.tmp" and the id map "idx_feats.old.new";
  // the number of distinct features.
  int64_t SortFeatFile();
  void TEST_SetSortFeatRunSize(int64_t n) { FSortFeatRunSize = n; }
  // Appends a document's additional values as the list reader does.
  void TEST_AppendDopIndex(const std::string& bytes);
  // Step 7000: posting lists and the feature index.
  int32_t SortPosFile();
  // The size of a job of the list encoders of steps 7000 and 8000:
  // records, and features (postings) or documents (document lists).
  void TEST_SetListJobSize(size_t records, size_t items) {
    FListJobRecords = records;
    FListJobItems = items;
  }
  // Writes the feature table as prefix + "et1_feats_info.dat"; the count.
  int32_t SaveFeats(const std::string& prefix);
  // The memory SaveFeats writes through, taken beforehand: the list goes
  // out a block at a time, and the buckets in use are noted first.
  struct TFeatListBuffers {
    static constexpr size_t kBlock = size_t{1} << 20;
    explicit TFeatListBuffers(int32_t names = 0);
    std::string block;
    std::vector<int32_t> buckets;
  };
  int32_t SaveFeats(const std::string& prefix, TFeatListBuffers* buffers);

  // The steps of one iteration above prev_last_good_step, each recorded in
  // the step log.
  void CreateIndexFileList(int prev_last_good_step);
  // Step 3000 in list mode: every document of the process list, with
  // checkpoints from which an interrupted pass resumes.
  void FirstProcFileList();
  void DeletePrevTempFileSave(int64_t prev_save_doc_id);
  int32_t DelTempFiles();
  int32_t DelAllFilesInTempDir();
  // "<hh:nn:ss.zzz> " + str with with_time; to the protocol log and the
  // console.
  void LogWriteStr(const std::string& str, bool with_time);
  // The console form of a line: Cyrillic letters in code page 866.
  static std::string EncodeString(std::string_view str);

  // Pre-index text of one zone of the current document (list mode);
  // *shift_data, when given, receives the zone's packed shifts as the Zud
  // reader makes them.
  int32_t ProcPreFileStr(int64_t doc_id, std::string_view text, TManualThesItems& items,
                         int32_t zone_ind, int32_t beg_pos_shift,
                         std::string* shift_data = nullptr);
  // The same for Zud documents; *shift_data receives the zone's packed
  // shifts. The text is only read.
  int32_t ProcPreFileStrFast(int64_t doc_id, std::string_view text, TManualThesItems& items,
                             int32_t zone_ind, std::string* shift_data, int32_t beg_pos_shift);
  // One parsed index line of a pre-index text.
  struct TLineParse {
    std::string ft, name;
    int32_t id = -1, rank = -1, pos = -1, len = -1, sent = -1;
  };
  // What a line of a parsed text will look up, found before the lines are
  // recorded so that the table's memory is fetched ahead: the line's type
  // and, when it goes to AddNameFeatPos as it stands, its key and bucket
  // (Bucket -1 otherwise), and the key's id when a worker found the key in
  // the table already (Id -1 otherwise; the key is then dropped).
  struct TLinePlan {
    int32_t Tp = -1, Bucket = -1, Id = -1;
    std::string Key;
  };
  struct TPreParsed;
  // What planning a line needs: the feature types (fixed while the pass
  // runs), the feature table's bucket function and a view of the table.
  // Worker threads plan the lines of the texts they read ahead with a copy
  // of it.
  struct TLinePlanner {
    const TFeatTypeConf* Conf = nullptr;
    core::THashTable::THasher Hasher;
    core::THashTable::TSharedView View;
    void Plan(const TLineParse& l, TLinePlan* p) const;
    // The ids of the planned keys of a text already in the table, through
    // the view.
    void LookUp(TPreParsed* parsed) const;
  };
  TLinePlanner Planner() const;
  // A pre-index text read into what it asks of the index, in text order:
  // index lines and word offsets (Word > 0). Reading touches no state, so
  // worker threads read the next documents while this one is recorded.
  struct TPreParsed {
    struct TStep {
      TLineParse Line;
      int32_t Offset = 0, Word = 0;
      TLinePlan Plan;  // when Planned
    };
    std::vector<TStep> Steps;
    bool Planned = false;
    // A planned text comes in three lists, so that the recording thread
    // reads 20 bytes a line instead of a whole step: the word offsets in
    // text order; the index lines in text order, each the occurrence of a
    // name the table held already (Step -1) or the step Steps[Step] to
    // record in full; and Steps only those steps. Lines that record
    // nothing (no known type, or before the first word) are left out. The
    // offsets and the occurrences go to separate files, so recording all
    // the offsets first writes what the text order writes.
    struct TOcc {
      int32_t Step = -1, Id = 0, Pos = 0, Sent = 0;
      uint16_t Tp = 0;
      uint8_t Len = 0, Rank = 0;
    };
    std::vector<int32_t> Offsets;
    std::vector<TOcc> Occs;
    int32_t MaxPos = 0;
    std::string Deltas;  // the packed offsets after the first, when asked for
    // When planned with the offsets asked for: the stored form of the
    // document data item of the offsets, deflated on the worker thread.
    std::string StoredShifts;
    // The document's HTML text from the HTML archive in its stored form
    // (read and deflated on the worker thread) when HtmReady; otherwise
    // the text is read in line, with its messages.
    bool HtmReady = false;
    int32_t HtmPlainSize = 0;
    std::string HtmStored;
  };
  // With a planner the index lines are planned too.
  static void ParsePre(std::string_view text, int32_t beg_pos_shift, bool fast,
                       bool with_shift_data, TPreParsed* out,
                       const TLinePlanner* planner = nullptr);
  // A planned text's steps into the lists of TPreParsed.
  static void Compact(TPreParsed* parsed);
  // ParsePre with a planner into a fresh TPreParsed: what planning each
  // line, LookUp and Compact make of the lines ParsePre reads, the lines
  // read in place (the type text and the name upper-cased only for the
  // steps kept whole).
  static void ParsePrePlanned(std::string_view text, int32_t beg_pos_shift, bool fast,
                              bool with_shift_data, TPreParsed* out, const TLinePlanner& planner);
  // Records a parsed text as ProcPreFileStr records the text.
  int32_t ApplyPre(int64_t doc_id, const TPreParsed& parsed, TManualThesItems& items,
                   int32_t zone_ind, std::string* shift_data);
  // Header lines: features, the additional values (appended to
  // *dop_index) and the stored-field string.
  int32_t ProcHdrFile(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind,
                      std::string* dop_index, std::string* hdr_data_field_str);
  // Entity list of file feature ndx_index.
  int32_t ProcNdxFile(int64_t doc_id, const core::TStringList& sl, int32_t ndx_index,
                      int32_t zone_ind);
  // PLM text of the morphology library for one zone of the current
  // document: a file (-1 when it does not exist), its lines (also the
  // sentences) or, from an archive, its text (no sentences). *shift_data,
  // when given, receives the zone's packed word offsets.
  int32_t ProcPlmFile(int64_t doc_id, const std::string& fn, int32_t zone_ind,
                      std::string* shift_data = nullptr);
  int32_t ProcPlmFile(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind,
                      int32_t beg_pos_shift, std::string* shift_data = nullptr);
  int32_t ProcPlmFileStr(int64_t doc_id, std::string_view text, int32_t zone_ind,
                         int32_t beg_pos_shift, std::string* shift_data = nullptr);
  // One PLM line of each reader; prev_pos is the position key of the token
  // before.
  static bool GetPlmInfoFromStr(std::string_view plm_str, const std::string& prev_pos,
                                std::string& lem, std::string& form, std::string& pos,
                                int32_t& sent_num, bool& is_abz);
  static bool GetPlmInfoFromPChar(std::string_view plm_str, const std::string& prev_pos,
                                  std::string& lem, std::string& form, std::string& pos,
                                  int32_t& sent_num, bool& is_abz);
  // HTML text in HTM mode (-1 when off): word forms only.
  int32_t ProcHtmFile(int64_t doc_id, const std::string& fn, int32_t zone_ind);
  int32_t ProcHtmFile(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind);
  int32_t ProcFormFromHtm(int64_t doc_id, const core::TStringList& sl, int32_t zone_ind);
  // An HTML tag at text[px] ("<"); end_tag receives the place of its ">".
  static bool IsTag(std::string_view text, size_t px, bool& is_close, std::string& name,
                    size_t& end_tag);
  // CIF text of the thematic analysis for one zone: -1 with CREATE_TERM off
  // (or, for a file, when it does not exist). items may be null.
  int32_t ProcCifFile(int64_t doc_id, const core::TStringList& sl, TManualThesItems* items,
                      int32_t zone_ind, int32_t beg_pos = -1, int32_t end_pos = 2147483647,
                      int32_t minus_word_pos = 0);
  int32_t ProcCifFile(int64_t doc_id, const std::string& fn, TManualThesItems* items,
                      int32_t zone_ind);
  // The thematic analysis of a PLM text (with QUORVY_LOAD) read as CIF.
  int32_t ProcCifFileFromPlm(int64_t doc_id, const std::string& plm_fn, int32_t zone_ind);
  int32_t ProcCifFileFromPlm(int64_t doc_id, const core::TStringList& plm_sl, int32_t zone_ind,
                             core::TStringList* out_cif);
  // The part of a rubric name before its first space.
  static std::string GetRubricsNumb(const std::string& rubr_name);
  // Binds the thematic analysis from its settings file; a missing file or
  // a library that does not open leaves none (logged).
  void AddQuorvy(const std::string& ini_file_name);
  // The thematic binding; none unless QUORVY_LOAD opened it.
  std::unique_ptr<core::TQuorvyDic> Quorvy;

  // One line of an LPL file of bulk mode, as text fields.
  struct TLplLine {
    std::string zone, doc_id, ft, name, id, rank, pos, len, sent;
  };
  // Splits an LPL line (type and name upper-cased); false when a separator
  // up to the second "|" is missing.
  static bool GetLplStrInfo(std::string_view str, TLplLine* l);
  // Step 3000 in bulk mode: the LPL files of the process list.
  void FirstProcFileListBulk();
  // The occurrences of one LPL file; raises when it cannot be read.
  void AddFileBulk(int32_t file_num, const std::string& file_name);
  // The document files of the documents the LPL files named.
  int32_t SaveTabDocs();

  // Step 3000 in Zud mode: every archive of the process list not yet read.
  void FirstProcDirZip();
  // One archive entry of Zud documents: 100, or 200 when a zone failed.
  // Raises when a document start has no end.
  int32_t ProcZudFile(const std::string& dir, const std::string& fn, std::string_view data);
  // One zone of a Zud document (its text from "<zone" up to "</zone>").
  void ProcOneFileFromZud(int64_t doc_id, const std::string& dir, const std::string& fn,
                          std::string_view zone_text, int32_t zone_ind);
  // Occurrences a zone buffers before they go to its file (tests).
  void TEST_SetPosBuffSize(int32_t n) {
    FPosBuffMax = n;
    FPosPushStop.assign(FPosPushStop.size(), 0);
  }
  // How the zones' blocks are faulted in ahead of the records (tests): the
  // call that faults a range in (0 when it did), and the records between
  // two calls; with a step of 0 nothing is.
  void TEST_SetPosPopulate(int (*populate)(void* begin, size_t size), int32_t step);
  // The bytes of the blocks faulted in ahead, and whether a call failed
  // (after which no more are).
  int64_t TEST_PosPopulated() const;
  // The groups of the position files kept for step 7000, over all zones.
  size_t TEST_KeptPosGroups() const {
    size_t n = 0;
    for (const TPosGroups& g : FPosGroups) n += g.Groups.size();
    return n;
  }
  bool TEST_PosPopulateFailed() const;
  // Free bytes the Zud pass sees instead of the disk's (tests); -1: the disk.
  int64_t TEST_FreeBytes = -1;

  // Reads zone zone_ind of the listed document item: a plain file or an
  // archive member with its companions. May set item.Error.
  void ProcOneFileFromList(TDocFileListItem& item, const std::string& plm_file_name,
                           const std::string& ald_file_name, TArchiveSlots& z, int32_t zone_ind);
  // The name rules of the settings and of a zone.
  std::string SetFilePrefixPostfix(const std::string& fn) const;
  static std::string SetFilePrefixPostfix2(const std::string& fn, const std::string& pref,
                                           const std::string& post);
  // Splits a path into an existing archive (the one nearest the start) and
  // the member name inside it.
  static bool FileExistsInZip(const std::string& file_name, std::string* zip_fn,
                              std::string* file_in_zip);
  static int64_t GetFileSize(const std::string& fn);
  static core::TDateTime Str2DateTime(std::string_view str, core::TDateTime def);
  static double StrToFloatDef2(std::string_view str, double def);

  TFeatTypeConf& FeatTypeConf() { return *FFeatTypeConf; }
  TManualThesItems& ManualThesItems() { return *FManualThesItems; }
  const core::TStringList& HdrDataField() const { return FHdrDataField; }
  core::THashTable* TabFeat() { return FTabFeat.get(); }
  int64_t DocCount() const { return static_cast<int64_t>(Docs.size()); }
  const TDoc& GetDoc(int64_t i) const { return Docs.at(static_cast<size_t>(i)); }
  const TDocShiftInfo& GetDocShift(int64_t doc, int32_t zone) const;
  // Sizes of the feature table (buckets, nodes in memory); tests use
  // small ones.
  void TEST_SetFeatTableSize(int32_t buckets, int32_t nodes) {
    FHashBuckets = buckets;
    FHashNodes = nodes;
  }

  TStepLog* ProcessFile = nullptr;  // the driver's step log
  // Zud documents of this run's pass: taken, and dropped for want of a
  // document id (the pipeline found none in their headers).
  int64_t ZudDocsAdded = 0, ZudDocsDropped = 0;
  core::TStringList* ProtocolLog = nullptr;  // may be none

  // Settings the driver sets before the pass.
  std::string TempFileDir, ResFileDir;
  bool CreateLemIndex = true, CreateFormIndex = true, CreateTermIndex = true,
       CreateSentIndex = false;
  bool CreateFromHtm = false, SaveDocTextToDat = false, BulkList = false, Zud = false,
       MakeNewLemByHttp = false;
  bool CreateTermDopIndex = true, CreateTreeDopIndex = false, CreateRubrDopIndex = false;
  int32_t MaxDocCount = 0, MaxHtmSize = 0, ClassId = 0, AvgLemCount = 0, AvgFormCount = 0,
          AbzPosIncrement = 0;
  int32_t MaxErrorCount = 3;
  // Bytes of the occurrence records in memory at once in the sort.
  // Unset: kSortBuffDefault, lighter and, with the runs sorted on worker
  // threads, faster than the largest; a setting is held to kSortBuffMax.
  static constexpr int32_t kSortBuffDefault = 134217728;
  static constexpr int32_t kSortBuffMax = 1207959552;
  int32_t SortBuff = kSortBuffDefault;
  std::string RealFileNamePrefix, RealFileNamePostfix, ZipFileNamePrefix, ZipFileNamePostfix;
  std::string NotifySearcher;
  core::TDateTime LoadSessionDate = 0;
  bool RecalcLemSlfRank = true;
  int32_t MaxFeat = 0;
  int32_t MaxFile = 0;
  int32_t PrevShift = 0;
  std::vector<TLinePlan> FLinePlans;  // ApplyPre's, kept for their buffers

  // Keys read from the settings.
  bool FZipDocHead = false, FZipFeatHead = false, FZipFeatSync = false;
  int32_t FDocHeadSize = 16000, FFeatHeadSize = 16000;
  bool FSaveFeatLen = true, FSaveFeatSent = true, FSaveFeatPoss = true, FSaveFeatRank = true;
  bool FSaveDocSentFeatType = false, FSaveDocDateLoad = true, FSaveDocFileName = false,
       FSaveFeatSyncLog = false;
  int32_t HashTabFeatSize = 40000000, SortFeatListMaxSize = 10000000, FSaveDocTextInBlockCount = -1;
  bool FSaveShifts = true;

 private:
  static std::string FeatKey(int32_t feat_type, std::string_view name);
  // In line: it runs for every occurrence, a tenth of the first pass's
  // recording thread, and out of line the call and its checks were a
  // third of that.
  void PushPos(int32_t zone_ind, const idx::TFeatPosInfo& r) {
    if (zone_ind >= 0 && zone_ind < ZoneCount()) {
      internal::TPosBlock& buf = PosBuff[static_cast<size_t>(zone_ind)];
      if (buf.size() < FPosPushStop[static_cast<size_t>(zone_ind)]) {
        buf.push_back(r);
        return;
      }
    }
    PushPosSlow(zone_ind, r);
  }
  void PushPosSlow(int32_t zone_ind, const idx::TFeatPosInfo& r);
  // PushNamePos of the occurrences found by a worker in occs[from, to)
  // from the first, up to one that is not, into buf's room (to - from
  // records at least); the index past them.
  static size_t AppendFound(const std::vector<TPreParsed::TOcc>& occs, size_t from, size_t to,
                            int64_t doc_id, internal::TPosBlock* buf);
  // Asks for the pages of zone z's block a few steps past its records and
  // sets where PushPos next takes the slow way.
  void PopulateAhead(size_t z);
  // No page of a block is faulted in ahead any more (before blocks go).
  void DropPopulate();
  // Waits for the position blocks being written; raises the first failure.
  void WaitPosWrites();
  // An occurrence of a term or tree node by its id (no table look-up).
  int32_t AddIdPos(uint16_t feat_type, int32_t id, int32_t pos, int64_t doc_id, int32_t sent_num,
                   int32_t zone_ind, int32_t len, int32_t rank);
  void ClosePass();
  void GiveBackUnnamedSlot();
  int32_t ProcPre(int64_t doc_id, std::string_view text, TManualThesItems& items, int32_t zone_ind,
                  std::string* shift_data, int32_t beg_pos_shift, bool fast);
  void ProcPlmLines(int64_t doc_id, const std::vector<std::string_view>& lines, int32_t zone_ind,
                    int32_t beg_pos_shift, bool list_form, std::string* shift_data);
  void IndexLine(int64_t doc_id, TManualThesItems& items, int32_t zone_ind, const TLineParse& l,
                 const TLinePlan* plan = nullptr);
  // The occurrence of a name feature of the id; AddKeyFeatPos without the
  // look-up.
  void PushNamePos(int32_t id, int32_t feat_type, int32_t n_pos, int64_t doc_id, int32_t sent_num,
                   int32_t zone_ind, int32_t len, int32_t rank) {
    idx::TFeatPosInfo r;
    r.FeatType = static_cast<uint16_t>(feat_type);
    r.FeatId = id;
    r.DocId = doc_id;
    r.Pos = n_pos;
    r.SentNum = sent_num;
    r.Len = static_cast<uint8_t>(len > 255 ? 255 : len);
    r.Rank = static_cast<uint8_t>(rank);
    PushPos(zone_ind, r);
  }
  // AddNameFeatPos of a key FeatKey gave, in its bucket of the table.
  int32_t AddKeyFeatPos(const std::string& key, int32_t bucket, int32_t feat_type, int32_t n_pos,
                        int64_t doc_id, int32_t sent_num, int32_t zone_ind, int32_t len,
                        int32_t rank);
  void RubrExpand(const std::string& name, int32_t id, int32_t pos, int64_t doc_id, int32_t sent,
                  int32_t zone, int32_t len, int32_t rank);
  void AddUnfoundManualItems(int64_t doc_id, TManualThesItems& items, int32_t zone_ind);
  void LoadHdrDataField(const core::TStringList& ini_sl);
  void ReadArchiveMember(TDocFileListItem& item, const std::string& plm_file_name,
                         const std::string& zip_fn, const std::string& member, TArchiveSlots& z,
                         int32_t zone_ind);
  void ReadHeaderMember(TDocFileListItem& item, const std::string& plm_file_name,
                        const std::string& member, TArchiveSlots& z, int32_t zone_ind);
  void ReadCifMember(TDocFileListItem& item, const std::string& plm_file_name,
                     const std::string& member_stem, const std::string& plm_text, TArchiveSlots& z,
                     int32_t zone_ind);
  void ReadNdxMembers(TDocFileListItem& item, const std::string& plm_file_name,
                      const std::string& member_stem, const std::string& zip_fn, TArchiveSlots& z,
                      int32_t zone_ind);
  // The additional values of a document without header: all absent.
  std::string AbsentValuesBlock(int64_t doc_id);
  void AddLoadDate(int64_t doc_id, int32_t zone_ind);
  // Everything of the batch up to doc_id is written and its feature list
  // saved under the checkpoint name; the previous checkpoint is removed.
  void TakeCheckpoint(int64_t doc_id, int64_t* last_checkpoint);
  // Cuts the temporary files back to the newest usable checkpoint, or
  // empties them; the id of the resumed document (-1: start over) and the
  // list items consumed up to it.
  int64_t PrepareResume(class TProcListFile& list, int64_t* consumed);
  // Puts the item's result code back to what it was before the attempt.
  void ForgetAttempt(class TProcListFile& list, int64_t index, int16_t code);
  void ReloadFeatTable(const std::string& file);
  std::string ResFile(const std::string& name) const;
  // Appends bytes to a result file, creating it when missing.
  void AppendResFile(const char* name, const std::string& bytes) const;
  std::vector<std::string> WriteFeatNameRuns();
  void LoadCountsFromFiles();
  void RecoverFeatDictionary(const std::string& dir);
  void ReplaceFeatDictionary(const std::string& dir);
  std::string SortPosRunName(const char* kind, int n, int zone) const;

  std::string AMainFileDir, FFeatSyncPath;
  std::unique_ptr<TFeatTypeConf> FFeatTypeConf;
  std::unique_ptr<TManualThesItems> FManualThesItems;
  std::vector<uint8_t> FFeatTypeSync;
  core::TStringList FHdrDataField;
  core::TStringList FZoneName, FZonePref, FZonePost;

  std::unique_ptr<core::THashTable> FTabFeat;
  int32_t FHashBuckets = 2000000, FHashNodes = 10000000;
  int32_t FPosBuffMax = kPosBuffMaxCnt;
  int64_t FSortFeatRunSize = 10000000;  // names per run, a fixed size
  std::vector<TDoc> Docs;
  std::vector<int64_t> DocsDopIndPos;
  std::vector<std::vector<TDocShiftInfo>> DocShiftInfos;  // per doc slot, per zone
  std::vector<internal::TPosBlock> PosBuff;               // per zone
  std::vector<int32_t> FFileShifts;
  std::vector<std::unique_ptr<core::TStream>> FDocFeats;  // per zone
  // Per zone: the block being written to FDocFeats on a thread, and that
  // write (declared after the streams, so it ends before they go).
  std::vector<internal::TPosBlock> FPosWriting;
  std::vector<std::future<void>> FPosWrites;
  // Per zone: the groups of the position file as this object wrote them,
  // from file offset Start on (Bytes of them; -1: none written). Step 7000
  // cuts its chunks from them when they are the whole file, instead of
  // passing over every record of it on the thread that hands the chunks
  // out, which the workers waited for (110 ms of the 20,000-document
  // road); it takes them once.
  struct TPosGroups {
    int64_t Start = -1, Bytes = 0;
    std::vector<idx::TPosGroupMark> Groups;
  };
  std::vector<TPosGroups> FPosGroups;
  // Per zone: PushPos takes the slow way at this many records of its block
  // (0: no block), and the records of the block asked to be faulted in.
  std::vector<size_t> FPosPushStop, FPosAsked;
  // Faults the blocks' pages in ahead of the records; it goes before the
  // blocks.
  std::unique_ptr<TPagePopulator> FPopulator;
  int (*FPopulate)(void* begin, size_t size) = nullptr;  // null: the system's call
  // A huge page of records a step.
  int32_t FPosPopulateStep = static_cast<int32_t>((size_t{2} << 20) / sizeof(idx::TFeatPosInfo));
  std::unique_ptr<core::TStream> FDocShifts;
  std::unique_ptr<core::TBuffFileStream> DopDocIndexData;
  // The document data: written behind the pass, a block at a time.
  std::unique_ptr<internal::TWriteBehindStream> DocFileStr;
  bool FPassOpen = false;
  std::unordered_set<int64_t> FZudDocIds;
  std::map<int64_t, int64_t>
      FBulkDocs;  // document id -> LPL lines of it  // the documents of this Zud pass
  std::string FTestFailRename;
  // Step 7000 wrote the document lists of step 8000 too (on a thread of
  // their own while the postings merged).
  bool FDocListsDone = false;
  // The postings' runs, their names gone, closed beside the next steps
  // (freeing their cached pages takes tens of milliseconds); the last step
  // waits for it.
  std::future<void> FRunsClosed;
  // What the first pass and step 5000 freed, given back to the system on a
  // thread of its own beside step 6000: on the postings' thread before it
  // took its buffers, 8 ms of the 20,000-document road. Step 7000 waits for
  // it, and gives back what was freed since.
  std::future<void> FTrimmed;
  // A job of the list encoders ends past this many records or features
  // (documents): a few MiB each, enough of them to share out a batch of a
  // few hundred documents.
  size_t FListJobRecords = 65536, FListJobItems = 4096;
};

}  // namespace builder
