// TManyNearSearcher: one complete, independent view of a collection. It opens
// every index folder below one main index folder ("IDX_<n>", or "Idx_1".."Idx_N",
// then "Idx_M1"/"Idx_M2") with its own single-index searcher, the additional
// index folders of the "ADDITION" keys with further searchers, merges the
// feature types, zones and document fields of its indexes into one registry,
// reads the collection keys of the settings and the word lists of the data
// folder ("BROMMEL" beside the program), and announces itself with a
// registration file "<kex>.kex.tmp" in the main folder (held with a shared
// lock) and an empty copy in every index sub-folder it opened (held by that
// folder's searcher with an exclusive lock).
//
// This unit holds the constructor, the accessors every request handler uses
// and the collection's word lists and document lookups; views, reports,
// informers and the dispatcher live in libraries above it and take the object.
//
// Ownership: the object owns its searchers, lists, streams and registration
// file. Thread-safety: one request uses an object at a time (the pool's
// PlusUser/MinusUser); only the user count and the reload flags are atomics,
// read by the pool without the object.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "collection/rubricator.h"
#include "collection/saved_queries.h"
#include "core/string_list.h"
#include "core/string_list_n.h"
#include "core/typed_list.h"
#include "index/records_format.h"

namespace core {
class TMemoryStream;
class TStream;
class TMemoryTrees;
class TFileLock;
}  // namespace core
namespace idx {
class TFeatFindIndex;
class TFeatReaderUnion;
class TDopIndReaderUnion;
class TDocDataFields;
class TDocShifts;
class TDopIndReader;
}  // namespace idx
namespace search {
class TNearSearcher;
class TNearSearchRes;
class TDocSearchRes;
}  // namespace search

namespace collection {

// The answer of another search server to one sub-request: the body, or
// the error's text when the request failed.
struct TSubReqAnswer {
  bool Ok = false;
  std::string Text;
};
// Answers by the request's address (SubRequestUrl).
using TSubReqAnswers = std::map<std::string, TSubReqAnswer>;

inline constexpr char kRegistrationExt[] = ".kex.tmp";
inline constexpr char kFolderLockFile[] = "exclusive.tmp";
inline constexpr char kDataFolder[] = "BROMMEL";
inline constexpr int32_t kLemFeatType = 10;
inline constexpr int32_t kTermFeatType = 20;
inline constexpr int32_t kFormFeatType = 30;
inline constexpr int32_t kRubrFeatType = 80;

// The server's log writer: a line and whether it gets the time.
using TWriteLogProc = std::function<void(const std::string& text, bool with_time)>;

// The last document found by FindDocIndexById.
struct TLastFindDoc {
  idx::TDoc2 Doc;
  int32_t SearcherIndex = -1;
};

// One value of one document of a value index, as the union walker gives it.
struct TDopValueRow {
  idx::TDocId Doc;
  double D;      // the walker's CurrValueD
  int32_t I;     // the walker's CurrValueI
  int32_t Rank;  // the walker's CurrRank (in the padding: still 24 bytes)
};
static_assert(sizeof(TDopValueRow) == 24);

// Every existing value of one value type over the collection, in the union
// walker's order (documents ascending, a document's values in file order),
// with the stamp of the files it was read from.
struct TDopValueTable {
  std::vector<TDopValueRow> Rows;
  std::string Stamp;

  // The first row at or after `at` whose document is not below doc: a
  // query's documents come ascending, so the search gallops forward from
  // where the last one stopped.
  size_t SkipTo(size_t at, idx::TDocId doc) const;
};

// The most rows the value tables of one collection object hold together
// (24 bytes a row: 24 MB; the pool keeps one object a thread); a type that
// does not fit is walked from its files.
inline constexpr size_t kDopValueTableMaxRows = 1'000'000;

// The most document counts of features one collection object keeps (about
// 40 bytes each: 10 MB); past it the kept ones are dropped and counting
// starts again. A list of 500 names by prefix looked each count up in its
// index page, a quarter of its time.
inline constexpr size_t kFeatCountCacheMax = 1 << 18;

// A compiled line of "repl_clust_reg.lst".
struct TReplaceMask;
class TRubricator;

// The saved query of one rubric of an external rubricator, with its file's
// inode and modification time: ids repeat monthly, so a file of the same
// name made later by another query must not pass for it.
struct TExtRubrQuery {
  std::string Id;  // empty until first computed
  uint64_t Ino = 0;
  int64_t MTimeNs = 0;
};

// An external rubricator of a "*.rbr" file of the folder "RUBRICATORS".
struct TExtRubricator {
  std::string Name;  // upper-cased
  std::unique_ptr<TRubricator> Rubr;
  std::vector<TExtRubrQuery> SQ;  // one per rubric
};

// A report request list of the folder "REPORTS": the file's name without
// ".cls" and its lines (a rubricator text).
struct TReportReqList {
  std::string Name;
  core::TStringList Lines;
};

// The rubric conjunction file of the data folder.
inline constexpr char kRubrConjFile[] = "_rubr_cj.rcj";

class TManyNearSearcher {
 public:
  // Builds the object: reads the collection keys of ini_sl, takes the folder
  // lock "exclusive.tmp" of main_index_dir (waiting while another process
  // holds it), writes and holds the registration file with the lines of
  // conn_info_sl, opens the index folders and loads the data-folder lists.
  // program_dir is the folder the data folder "BROMMEL" lies in. Raises
  // core::Exception (or a searcher's error) on failure; the folder lock is
  // always released and whatever was built is freed.
  TManyNearSearcher(const std::string& ini_fn, const core::TStringList& ini_sl,
                    const core::TStringList& conn_info_sl, int32_t max_docs,
                    const std::string& main_index_dir, const std::string& program_dir);
  ~TManyNearSearcher();
  TManyNearSearcher(const TManyNearSearcher&) = delete;
  TManyNearSearcher& operator=(const TManyNearSearcher&) = delete;

  // Tests shorten the pause between attempts on a held "exclusive.tmp"
  // (10 000 ms in service).
  static void TEST_SetFolderLockWaitMs(int ms);
  // Tests lower the bound of the value tables (0: every type is walked).
  static void TEST_SetDopValueTableMaxRows(size_t rows);

  // ---- Life cycle (pool and dispatcher) ----
  int32_t Count() const { return static_cast<int32_t>(NSR.size()); }
  int64_t DocCount();
  // Takes the object for a request; the first user after a change re-reads
  // the deleted-document sets. Returns the new user count.
  int32_t PlusUser();
  int32_t MinusUser();
  int32_t UserCount() const { return FUserCount.load(); }
  bool NeedReloadIndex() const { return FNeedReloadIndex.load(); }
  void SetNeedReloadIndex(bool v) { FNeedReloadIndex.store(v); }
  bool NeedReopenMinus() const { return FNeedReopenMinus.load(); }
  void SetNeedReopenMinus(bool v) { FNeedReopenMinus.store(v); }
  // Re-reads every index's deleted-document set and forgets the document
  // count, under the folder lock "exclusive.tmp" (waited for without limit).
  void ReOpenMinus();
  // Marks the document deleted in the index that holds it, under the folder
  // lock; 1 when an index held it, else 0. Either way the object re-reads
  // the deleted-document sets the next time it is taken.
  int32_t DocDelete(int64_t doc_id);
  // Changes nothing.
  int32_t DocUndelete(int64_t /*doc_id*/) { return 0; }
  // The feature in zone 0 of the first index that has it, with that index's
  // position; else FeatType 0, FeatId -1, NewFeatId -1, FeatStrPos -1 and
  // srch_index unchanged.
  idx::TFeatInfo GetFeat(int32_t feat_type, int32_t feat_id, int32_t& srch_index);
  // With the DEBUG key on and a log writer set: "<time> text".
  void DebugWrite(const std::string& text);
  // The server's log, when one is set.
  void WriteLog(const std::string& text, bool with_time) const {
    if (FWriteLogProc) FWriteLogProc(text, with_time);
  }
  void SetIsOld() { FIsOld = true; }
  bool IsOld() const { return FIsOld; }
  void SetWriteLogProc(TWriteLogProc proc) { FWriteLogProc = std::move(proc); }
  const std::string& UseFN() const { return FUseFN; }
  const std::string& MainIndexDir() const { return FMainIndexDir; }
  // Deletes the registration files of dir (ending with "/") no living
  // process holds; a file that cannot be checked or deleted is skipped.
  static void DelKex(const std::string& dir);

  // ---- Collection accessors ----
  search::TNearSearcher* GetNearSearcher(int32_t index) const { return NSR[index].get(); }
  bool FindDocIndexById(int64_t doc_id, int32_t& srch_index, idx::TDoc2& doc);
  bool FindDocIndexById(int64_t doc_id, int32_t& srch_index);
  // -1 for an empty or unknown name; display names and synonyms count.
  int32_t GetFeatTypeId(const std::string& ft_name) const;
  std::string GetFeatTypeName(int32_t ft, bool show_etalon) const;
  core::TMemoryTrees* GetTreeClass();
  double PairAlpha() const { return FPairAlpha; }
  double NearAlpha() const { return FNearAlpha; }
  double TFIDFAlpha() const { return FTfIdfAlpha; }
  void SetPairAlpha(double v);
  void SetNearAlpha(double v);
  void SetTfIdfAlpha(double v);
  std::string GetFeatName(int32_t feat_type, int32_t feat_id);
  // Raises core::Exception("Error find freq for Term!") for an unknown term.
  // Counts read from the indexes (not terms, not additions) are kept, at
  // most kFeatCountCacheMax of them, until the deleted documents are read
  // again (ReOpenMinus); every index reload makes a new object.
  int64_t GetDocCountForFeat(int32_t feat_kls, int32_t feat_id, int32_t zone_ind);
  // GetDocCountForFeat of a term (type 20), 0 for one the collection does
  // not count.
  int64_t GetCountedTermDocs(int32_t term_id, int32_t zone_ind);
  std::unique_ptr<search::TNearSearchRes> GetFeatReaderUnion(int32_t feat_kls, int32_t feat_id,
                                                             int32_t zone_ind, bool save_sources);
  // The features of the whole collection of one type (or every type: -1),
  // in (type, id) order; the caller owns it.
  std::unique_ptr<search::TDocSearchRes> GetDocSearchRes(int64_t doc_id, int32_t zone_ind,
                                                         bool filter_hdr_as_zero_pos);
  // For a pass over the feature lists of many documents in ascending order:
  // one read-ahead stream an index (null where none is needed), to give
  // GetDocSearchRes. Valid while the collection object lives.
  std::vector<std::unique_ptr<core::TStream>> NewDocsDataReadAhead();
  std::unique_ptr<search::TDocSearchRes> GetDocSearchRes(
      int64_t doc_id, int32_t zone_ind, bool filter_hdr_as_zero_pos,
      const std::vector<std::unique_ptr<core::TStream>>& read_ahead);
  std::string GetDocName(int64_t doc_id);
  std::string GetDocPath(int64_t doc_id);
  std::string GetDicIdentityString() const;
  bool IsDopIndex(const std::string& name) const { return DopIndNames.IndexOf(name) >= 0; }
  // The compact search: ids and ranks of the best documents over all indexes.
  bool Execute(const std::string& query, core::TDocIdList& doc_id, double min_wt,
               core::TSingleList& doc_rank, int32_t res_max_doc_count);
  // -1 without a feature-name dictionary or for an unknown name.
  int32_t GetFeatId(int32_t feat_type, const std::string& feat_str);
  int32_t GetFeatIdWithAdd(int32_t feat_type, const std::string& feat_str);

  // ---- Word lists and document lookups ----
  void LoadSynonyms(const std::string& fn);
  void LoadStopList(const std::string& fn);
  // Replaces the deleted-documents set with the file's 64-bit ids; raises
  // core::CorruptionError for a file whose length is no multiple of 8.
  void AddMinusDocs(const std::string& fn);
  // The XML report of the positions of the query's short lemma terms
  // ("$L_<name>") in the listed documents.
  std::string GetFeatPosForDocs(const core::TDocIdList& doc_ids, const std::string& query,
                                int32_t zone_ind);
  std::unique_ptr<idx::TDocShifts> GetDocShift(int64_t doc_id, int32_t zone_ind,
                                               int32_t search_index);
  int32_t GetDocFeatFreq(int64_t doc_id, int32_t zone_ind, int32_t feat_type);
  idx::TDocPLF GetDocPLF(int64_t doc_id, int32_t zone_ind);
  idx::TDoc2 GetDocInfo(int64_t doc_id);

  // ---- Document data of the views ----
  // Never null; owned by a searcher or by the object; valid until the next call.
  idx::TDocDataFields* GetDocDataFields(int64_t doc_id);
  std::string GetDocDescr(int64_t doc_id);
  std::string GetDopValForDoc(int64_t doc_id, int32_t in_feat_type);
  // The values of a value feature type over the collection (its additional
  // index alone when one serves it); the caller owns it.
  std::unique_ptr<idx::TDopIndReaderUnion> GetDocDopIndReader(int32_t feat_type,
                                                              bool use_doc_index);
  // The same values read once and kept while their files stay as they were
  // (size, modification time, inode); null when they do not fit the bound
  // or cannot be read whole (the caller walks GetDocDopIndReader then).
  std::shared_ptr<const TDopValueTable> GetDopValueTable(int32_t feat_type);
  // Documents holding term term_id (type 20); with a reader, moved forward
  // to the term (never back).
  int64_t GetTermClassFreq(int32_t term_id, const core::TIntegerList& class_ids_srt,
                           idx::TFeatReaderUnion* fru, int32_t zone_ind);
  // The features of the main indexes in (type, id) order, of one type and id
  // or all (-1); the caller owns it.
  std::unique_ptr<idx::TFeatReaderUnion> GetFullFeatReaderUnion(int32_t feat_type_id,
                                                                int32_t feat_id);
  // A timing page of a feature lookup.
  std::string Test1(int32_t ft, const std::string& name);

  // ---- Report request lists and rubric conjunctions ----
  // Appends every readable regular file "*.cls" of path, in directory order;
  // a file that cannot be read is skipped.
  static void LoadReportReqLists(std::vector<TReportReqList>& rep, const std::string& path);
  // The list of that name (exact), or null.
  const core::TStringList* FindReportReqList(const std::string& name) const;
  // Fills RubrConjs and RubrConjsData from the conjunction file of the data
  // folder (nothing when it is missing).
  void LoadRubricatorConj();
  std::vector<TReportReqList> FReportReqList;

  // ---- External rubricators ----
  // (Re)loads the rubricator blocks of "RUBRICATORS/*.rbr" of the data
  // folder (files in name order). A block runs from a line beginning
  // "<rubricator " to the next line "</rubricator>" (any letter case,
  // blanks around); a block named like a feature type or like a rubricator
  // loaded before it (any case) is skipped, one without its end line ends
  // its file, and one that does not read is logged and left out.
  void LoadExtFtRubricator();
  // The rubricator of that upper-cased name (exact), or null.
  TExtRubricator* FindExtFtRubricator(const std::string& upper_name);
  const TExtRubricator* FindExtFtRubricator(const std::string& upper_name) const;
  // Its position in ExtFtRubricators, or -1.
  int32_t ExtFtRubricatorIndex(const std::string& upper_name) const;
  std::vector<TExtRubricator> ExtFtRubricators;  // sorted by name
  core::TStringList RubrConjs;      // sorted keys, duplicates kept, any case; number as object
  core::TStringList RubrConjsData;  // parallel: the conjunction query, field 2 as object

  // ---- Registry and settings (read by the handlers above) ----
  std::vector<std::unique_ptr<search::TNearSearcher>> NSR;  // main indexes, opening order
  core::TStringList Additions;                              // folder, searcher as object
  core::TIntegerList AdditionsFT;                           // sorted: type id -> searcher as object
  core::TStringList Zones;                                  // sorted: name, zone number as object
  core::TStringList FeatTypes;                              // sorted: name, type id as object
  core::TStringList FeatTypeDopInd;                         // parallel to FeatTypes
  core::TIntegerList FeatTypeIdIndex;         // sorted: type id -> position in FeatTypes
  core::TStringListN DocFields;               // sorted: name, number of indexes holding it
  core::TStringList MainFeatTypeSyn;          // sorted: upper-cased type name
  core::TStringList MainFeatTypeSynVal;       // parallel: upper-cased display name
  core::TStringList FeatTypesSynFull;         // sorted, duplicates kept
  core::TStringList FeatTypesSynFullVal;      // parallel: the type name
  core::TStringListN MainFeatTypeListSorted;  // shown display names -> position in FeatTypes
  core::TStringList Rubricator;               // sorted short rubric names
  core::TStringList RubricatorFull;           // parallel full names
  core::TIntegerList RubrFeatTypesIds;        // sorted
  core::TIntegerList HdrFeatTypeIds;          // sorted
  std::vector<bool> IsHdrFeatType;            // by type id
  core::TIntegerList FRubricatorInfo;         // sorted: type id -> rubricator number
  core::TStringList Synonyms;                 // sorted
  core::TStringList SynonymsList;             // parallel
  core::TStringList StopList;                 // sorted, upper case
  core::TStringList DocClasses;
  core::TStringList HeadInfoSL;
  core::TStringList AnnoBadSentBeg, AnnoBadSentEnd, AnnoBadSentInclude;
  core::TStringList ReportBadInclude;
  core::TInt64List AnnoMustBeInSent, AnnoMustNotBeInSent, AnnoMestoim;  // sorted packed ids
  std::vector<double> AnnoFeatTypeCoef = std::vector<double>(256, 1.0);
  core::TStringList ExternalSearcher;       // sorted, duplicates kept
  core::TStringList ExternalSearcherVal;    // parallel
  core::TStringListN ClustObjectIndexFile;  // sorted: word, weight x 10000
  core::TStringListN ClustStopList;         // sorted
  double ClustDFactor = 0;
  core::TStringList DopIndTypes, DopIndNames;         // nothing fills the register
  core::TStringList CluterizationReplaceRegularMask;  // lines; compiled forms in ReplaceMasks()
  const std::vector<TReplaceMask>& ReplaceMasks() const { return FReplaceMasks; }
  // The excluded documents of "MinusDocsFile", or null.
  core::TMemoryStream* MinusDocsStream() const { return FMinusDocs.get(); }
  std::unique_ptr<idx::TFeatFindIndex> FeatFindIndex;
  std::string GUID;
  std::string IndexName;

  // Collection keys.
  bool FCalcDocCountMerg = false, FDebug = false, FUseBasket = true, ShowCalendar = false;
  // The collection-wide calendars (plain and with cluster marks), filled by
  // the first request of each form while ShowCalendar is on.
  std::string ShowCalendarBuffer, ShowCalendarBufferCl;
  double AnnoLyambda = 0.6;
  int32_t AnnoSentMinWordLen = 5, MaxSubReqItems = 10000, AnnoSentMaxSymLen = 450;
  // "GraphMaxNodes" and "GraphMaxUsers": the most nodes (features and
  // queries) and users one graph request draws; a request cannot raise them.
  int32_t GraphMaxNodes = 2000, GraphMaxUsers = 2000;
  // "SubReqTimeoutMs" (10 seconds) and "SubReqMaxBytes" (256 MiB): the
  // timeout of every step of a request to another search server and the
  // largest answer. A server that does not answer in time is left out of
  // the result with a warning; an hour's wait held the request's thread
  // and its collection object.
  static constexpr int32_t kDefSubReqTimeoutMs = 10000;
  int32_t SubReqTimeoutMs = kDefSubReqTimeoutMs, SubReqMaxBytes = 256 * 1024 * 1024;
  // The answers of other servers fetched for the request that holds this
  // object before it took it (SubRequestUrl -> answer); none when empty.
  const TSubReqAnswers* SubReqAnswers = nullptr;
  // "SubReqCAFile": the certificates (a PEM file or a hashed folder) an
  // https server asked by a sub-request must chain to; the system's store
  // when empty.
  std::string SubReqCAFile;
  // "ExportRoot", by default the data folder + "/EXPORT": the folder the
  // document export's request paths must lie in (absolute, no trailing "/").
  std::string FExportRoot;
  // "MaxExportDocs": the most documents one export request may write (its
  // archives take about 10 KB a document); a larger request is refused.
  int32_t MaxExportDocs = 100000;
  // "MinMaskPrefix": the letters a name mask needs before its first "*"; a
  // bare "*" named every lemma of the sample (1.45 s, 390 KB an answer).
  int32_t MinMaskPrefix = 1;
  // "MaxMaskTerms": the most names one mask may stand for in a query; a mask
  // matching more is refused. The word forms of the 21,861-document corpus
  // give at most 3,911 to a two-letter prefix and 1,473 to a three-letter
  // one, and 10,442 to the most frequent first letter.
  int32_t MaxMaskTerms = 10000;
  // "ClustFolderRoot", by default the data folder + "/CLUSTFOLDER": the
  // folder the folder clustering page's "dir" must lie in (as FExportRoot).
  std::string FClustFolderRoot;
  bool TrigrammIndex = false;
  int32_t AnnoCheckIntersectPercent = 40, AnnoCheckFirstWordCount = 3;
  bool Load2Memory = false;
  // Most operators and terms of one internal query text (0: no limit);
  // "MaxQueryNodes", by default the searcher's own bound.
  int32_t MaxQueryNodes = 0;
  double RepDopFindCoef = 2.0;
  // "ReportFrSave": reports may write their fragments into the data folder.
  bool ReportFrSave = false;
  std::string FBaseUrl = "/", FBaseProtocol = "http";
  bool EmptyFormAction = false, MinusInNextIndex = true;
  int32_t FOneSearcherThreadCount = 0, FOneUserThreadTimeoutOpen = 0;
  std::string FSaveQueryPath;
  // Keys MaxSavedQueries and SavedQueryKeepMinutes.
  TSavedQueryBound FSavedQueryBound;
  std::string FormMethod = "POST";
  bool FShowIndexInDocument = false;
  std::string FeatSyncPath;
  bool UseHist = false;
  std::string FeatsSynLstFileName;
  std::string DocZglBeg, DocZglEnd, DocDateBeg, DocDateEnd, DocSrcBeg, DocSrcEnd;
  core::TStringList DocZglFeatType, DocSrcFeatType, DocDateFeatType;
  std::string DocZglField, DocSrcField, DocImgURLField, DocDateField, DocPageField, DocCardField;
  std::string FFIO_DicPath, FORG_DicPath;
  int32_t ClustIdFtId = -1, ClustWtFtId = -1, ClustStFtId = -1;
  int32_t FMaxDocs = 0;
  int64_t FCollectionMaxDocId = -1;
  std::string FCollectionMaxDocIdDate;
  std::string FeatTypeLemStr = "LEM", FeatTypeFormStr = "SLF";
  bool FHLShowAsOneFeat = true;
  double FCurrSoftOrCoef = 0;

  // Folders: program folder based, and the main folder ending with "/".
  std::string FBrommelDir, FModulesDir, FThesDir, FDigestDir, FMainIndexDir, FGoodDocsDir, FIniFN;

 private:
  void ReadKeys(const core::TStringList& ini_sl);
  void TakeRegistration(const core::TStringList& conn_info_sl);
  void OpenFeatFindIndex();
  void LoadDataLists();
  void LoadFeatsSyn();
  void LoadClusterization();
  void LoadAnnoWords(const std::string& file, core::TInt64List& out);
  void OpenIndexFolders(const core::TStringList& ini_sl);
  void AddSearcher(const std::string& idx_dir);
  void AddAdditionSearcher(const std::string& idx_dir);
  void MergeFeatTypes(const search::TNearSearcher& s, bool rubr_rule);
  void LoadRubricatorList();
  void BuildRegistryIndexes();
  void Release();
  bool FindTermFreq(int32_t term_id, int64_t& n);

  double FPairAlpha = 1.0, FTfIdfAlpha = 0, FNearAlpha = 0;
  int32_t FManualFlag = -1;
  int64_t FCurrDocCount = -1;
  std::atomic<int32_t> FUserCount{0};
  std::atomic<bool> FNeedReloadIndex{false};
  std::atomic<bool> FNeedReopenMinus{true};
  bool FIsOld = false;
  std::string FUseFN;
  int FUseFd = -1;  // the registration file, held with LOCK_SH
  std::vector<std::unique_ptr<search::TNearSearcher>> FAdditionSearchers;
  std::map<int32_t, std::shared_ptr<const TDopValueTable>> FDopValueTables;
  // (type, zone + 1, feature) -> GetDocCountForFeat, at most kFeatCountCacheMax.
  std::unordered_map<uint64_t, int64_t> FFeatCounts;
  std::unique_ptr<core::TMemoryStream> FMinusDocs;
  std::unique_ptr<core::TMemoryTrees> ThesMemTree;
  std::unique_ptr<core::TIntegerList> TermFreqsBuffer;
  std::vector<TReplaceMask> FReplaceMasks;
  std::unique_ptr<idx::TDocDataFields> NullDocDataFields;
  idx::TDocDataFields* LastDocDataFields = nullptr;
  TLastFindDoc LastFindDoc;
  TWriteLogProc FWriteLogProc;
  std::string FProgramDir;
  std::string FSynFile, FStopFile, FMinusDocsFile;
};

}  // namespace collection
