// TNearSearcher: the search side's view of one index folder. On top of the
// folder's description (TDescrFile) it holds the open files of the index -
// feature and document page indexes, postings, document feature lists,
// stored data, document ids with lengths, one value index per feature type
// that has one, and the lists of deleted documents - and offers lookups,
// readers over whole files, ordering by a value, the evaluation of the
// internal operator language (Exec / Execute, exec_parser.cc) and the
// deletion of documents (DocDelete / ReOpenMinus, near_searcher_minus.cc).
//
// Ownership: the searcher owns every stream, index and list. Result streams
// and readers it hands out belong to the caller but read the searcher's
// shared streams and lists, so they must be freed before the searcher.
// While it lives, the searcher holds its in-use marker (when named) open
// with an exclusive lock; it is deleted when the searcher is freed.
//
// Not thread-safe: the file streams have one read position and the stored
// fields one cache, so one thread uses a searcher (and what it created) at a
// time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/date_time.h"
#include "core/typed_list.h"
#include "index/descr_file.h"
#include "index/records_format.h"
#include "search/internal/posting_skips.h"
#include "search/near_search_res.h"

namespace core {
class TStream;
class TFileStream;
class TStringList;
}  // namespace core
namespace idx {
class TFeatIndex;
class TPostingHeads;
class TDocIndex;
class TDocDataFields;
class TDocShifts;
class TDopIndReader;
class TFeatReader;
class TDocReader;
}  // namespace idx

namespace search {

class TDocIdsAndLen;
class TListDocsReader;

// Version from which stored page directories (".spg") are trusted.
inline constexpr int32_t kSpgTrustedAfterVersion = 920170916;
inline constexpr char kDeletedDocsFile[] = "idx_docs_del.dat";
inline constexpr char kDeletedFeatsFile[] = "idx_docs_del_feats_freq.dat";

// Splits str at the commas outside parentheses and appends the trimmed
// pieces to sl (one piece for a text without such commas, an empty one for
// an empty text).
void CommaText(core::TStringList& sl, const std::string& str);

class TNearSearcher : public idx::TDescrFile {
 public:
  // Opens the folder idx_dir. use_fn, when not empty, names the in-use
  // marker (relative to the folder). load_memory loads the data files whole.
  // A missing or unreadable description, "idx_feat_docs.dat",
  // "idx_docs_data.dat", "idx_docs_ids_len.dat", "idx_feats.dat",
  // "idx_docs.dat" or marker raises core::FileError (or the description's
  // error); whatever was opened is released and the marker removed.
  TNearSearcher(const std::string& idx_dir, const std::string& use_fn, bool load_memory);
  ~TNearSearcher() override;

  const std::string& IndexDir() const { return FIndexDir; }
  double PairAlpha() const { return FPairAlpha; }
  double NearAlpha() const { return FNearAlpha; }
  double TFIDFAlpha() const { return FTFIDFAlpha; }
  void SetPairAlpha(double v) { FPairAlpha = v; }
  // Most operators and terms one query text may hold (0: no limit); a
  // larger text is refused before anything is built.
  static constexpr int32_t kDefMaxQueryNodes = 50000;
  int32_t MaxQueryNodes() const { return FMaxQueryNodes; }
  void SetMaxQueryNodes(int32_t v) { FMaxQueryNodes = v; }
  void SetNearAlpha(double v) { FNearAlpha = v; }
  void SetTFIDFAlpha(double v) { FTFIDFAlpha = v; }
  int32_t DocCountInColl() const { return FDocCountInColl; }
  int32_t DocZglFieldIndex() const { return FDocZglFieldIndex; }
  int32_t DocSrcFieldIndex() const { return FDocSrcFieldIndex; }
  int32_t DocDateFieldIndex() const { return FDocDateFieldIndex; }
  int32_t DocPagesFieldIndex() const { return FDocPagesFieldIndex; }
  int32_t DocCardFieldIndex() const { return FDocCardFieldIndex; }
  int32_t DocImgUrlFieldIndex() const { return FDocImgUrlFieldIndex; }
  const std::string& UseFileName() const { return FUseFN; }
  // Tests try the feature weight on collections of other sizes.
  void TEST_SetDocCountInColl(int32_t n) { FDocCountInColl = n; }

  // ---- Lookups (zone arguments are zone indexes of the description) ----
  // False for a deleted document or one the index does not hold (d2.DocId
  // is then -1).
  bool FindDocById(idx::TDocId doc_id, idx::TDoc2& d2);
  // False for a deleted document; otherwise the index lookup, with dz the
  // zone locator (meaningful only when found).
  bool FindDocById(idx::TDocId doc_id, int32_t zone_ind, idx::TDoc2& d2, idx::TDocPLF& dz);
  // Deleted documents included; DocId -1 when absent.
  idx::TDoc2 DocInfoById(idx::TDocId doc_id);
  int32_t GetDocLen(idx::TDocId doc_id, int32_t zone_ind);
  // Deleted documents included. An id the index does not hold gives the
  // absent locator (DocSentPos -1, Len 0, DocSentCount 0, DocPosCnt 0).
  idx::TDocPLF GetDocLPFById(idx::TDocId doc_id, int32_t zone_ind);
  std::vector<idx::TDocPLF> GetDocLPFByIdArray(const core::TDocIdList& ids, int32_t zone_ind);
  int32_t GetDocCount() const;
  core::TDateTime GetIndexDate() const { return IndexDateTime; }
  int64_t GetIndexSize() const;

  // Absent: FeatType 0, NewFeatId -1, FeatId -1, vfz DocFirstPos -1 and
  // DocCount 0.
  idx::TFeatInfo GetFeat(int32_t feat_kls, int32_t feat_id, int32_t zone_ind, idx::TFeatPLF& vfz);
  // feat_str is "type_id"; other text raises core::ConvertError.
  idx::TFeatInfo GetFeat(const std::string& feat_str, idx::TFeatPLF& vfz, int32_t zone_ind);
  std::string GetFeatName(int32_t feat_type, int32_t feat_id);
  int64_t GetFeatPagePosOrFirstNear(int32_t feat_kls, int32_t feat_id);
  // The zone's document count less the deleted documents holding it (>= 0).
  int32_t GetFeatDocCount(int32_t feat_kls, int32_t feat_id, int32_t zone);
  // Feature weight 1..99 of a document frequency in this collection.
  int32_t GetFeatIDF(int32_t freq) const;
  int32_t GetDocFeatFreq(idx::TDocId doc_id, int32_t zone_ind, int32_t feat_type);
  bool GetInformerData(idx::TDocId doc_id, int32_t feat_type_id, core::TIntegerList& tmp_conc_ids,
                       core::TIntegerList& tmp_rank, int32_t zone_ind);
  // The searcher's one stored-fields cache, loaded with doc_id; nullptr when
  // the index does not hold the document. Valid until the next call.
  idx::TDocDataFields* GetDocDataFields(idx::TDocId doc_id);
  std::unique_ptr<idx::TDocShifts> GetDocIdShifts(idx::TDocId doc_id, int32_t zone_ind);
  void SetDocInfoFields(const std::string& zgl_fld_name, const std::string& src_fld_name,
                        const std::string& date_fld_name, const std::string& pages_fld_name,
                        const std::string& card_fld_name, const std::string& img_url_field);
  // The value of document number index (from 0) of a single-valued value
  // index as text; empty when there is none.
  std::string GetDopValByDocIndex(int32_t index, int32_t in_feat_type);
  // The 32-bit value of a single-valued index of a 4-byte kind (S, I); -1
  // when there is none.
  int32_t GetDopValStrAsIdByDocIndex(int32_t index, int32_t in_feat_type);
  int32_t GetFillFeatTypes(std::vector<int32_t>& ft_ids) const;
  // [{"feattypeid": T, "doc_feat_count": N, "disk_len": L},...] by zone 0.
  std::string GetFeatTypeInfo(const core::TStringList* param_sl);

  // ---- Readers and streams for the caller ----
  std::unique_ptr<TNearSearchRes> GetFeatDocReader(int32_t feat_kls, int32_t feat_id,
                                                   int32_t zone_ind, bool save_sources);
  // docs_data: a stream over the documents' feature lists to read them
  // through (NewDocsDataReadAhead's); null: the index's own.
  std::unique_ptr<TDocSearchRes> GetDocFeatReader(idx::TDocId d, const idx::TDocPLF& plf,
                                                  bool filter_hdr_as_zero_pos,
                                                  core::TStream* docs_data = nullptr);
  std::unique_ptr<TDocSearchRes> GetDocFeatReader(idx::TDocId d, int32_t zone_ind,
                                                  bool filter_hdr_as_zero_pos,
                                                  core::TStream* docs_data = nullptr);
  // For a pass over the feature lists of many documents in ascending order:
  // the lists' file read ahead in large pieces (null when the index holds
  // it in memory). Valid while the index is open.
  std::unique_ptr<core::TStream> NewDocsDataReadAhead();
  std::unique_ptr<TDocIdsAndLen> GetDocIdReader();
  std::unique_ptr<idx::TDopIndReader> GetDocIndReader(int32_t feat_type, bool use_doc_index);
  std::unique_ptr<idx::TFeatReader> GetFullFeatReader(int32_t feat_type_id, int32_t feat_id);
  std::unique_ptr<idx::TDocReader> GetDocReader();
  // Orders by the value index of |feat_type_srt| (negative: descending);
  // returns xnsr unchanged when the type has no usable value index.
  std::unique_ptr<TNearSearchRes> OrderBy(std::unique_ptr<TNearSearchRes> xnsr,
                                          int32_t feat_type_srt,
                                          const core::TIntegerList* feat2number);

  // ---- Internal operator language (exec_parser.cc) ----
  // The root of the result-stream tree, or nullptr when the text is no
  // expression. additions_index_ft: feature types served by other
  // searchers, each with its TNearSearcher* as the item's object.
  std::unique_ptr<TNearSearchRes> Exec(
      const std::string& query, const std::string& save_query_dir, bool calc_pair, bool calc_near,
      bool calc_featches, bool calc_quorum_by_cnt, bool show_calc_info, bool calc_ftidf_as_one,
      int32_t calc_and_tfidf_type, int32_t flt_beg_block, int32_t flt_end_block, int32_t pos_window,
      int32_t sent_window, const core::TIntegerList* additions_index_ft, bool save_sources);
  // The 100 best documents of a query as an XML document list.
  std::string Execute(const std::string& query, const std::string& save_query_dir, bool calc_pair,
                      bool calc_near, bool calc_feaches, bool calc_quorum_by_cnt);

  // ---- Deleted documents (near_searcher_minus.cc) ----
  // -1 when the index does not hold doc_id; 1 when the deletion files were
  // updated (also when the document was already listed: nothing changes
  // then). The loaded lists change only with ReOpenMinus.
  int32_t DocDelete(idx::TDocId doc_id);
  // Reloads DeletedDocs and DeletedDocFeats from the folder's files (and
  // DeletedDocsOtherIndexHave). The arguments are accepted and not used.
  void ReOpenMinus(TNearSearcher* const* nsa = nullptr, int32_t nsa_cnt = 0, int32_t beg_index = 0);

  core::TDocIdList DeletedDocs;                   // sorted
  core::TDocIdList DeletedDocsOtherIndexHave;     // merged in on every reload
  std::vector<core::TInt64List> DeletedDocFeats;  // per zone: packed id -> deleted-document count

 private:
  struct ExecContext;
  std::unique_ptr<TNearSearchRes> ExecText(std::string_view query, ExecContext ctx);
  std::unique_ptr<TNearSearchRes> ExecTerm(const std::string& query, const ExecContext& ctx);
  void OpenFiles(bool load_memory);
  void CheckCounts();
  // Frees the value files, deleted-feature lists, indexes and streams, then
  // closes and deletes the marker.
  void ReleaseFiles();
  core::TStream* ValueFile(int32_t feat_type, std::string* kind);
  std::unique_ptr<TListDocsReader> MinusReader();

  std::string FIndexDir;
  std::string FUseFN;
  std::unique_ptr<core::TFileStream> UseFS;
  std::string AIdxFeatsFile, AIdxDocsSent, AIdxDocs, AIdxFeats, AIdxDocIdAndLen, AIdxDocStr;
  core::TDateTime IndexDateTime = 0;
  double FPairAlpha = 1.0;
  int32_t FMaxQueryNodes = kDefMaxQueryNodes;
  double FNearAlpha = 0;
  double FTFIDFAlpha = 0;
  int32_t FDocCountInColl = 0;
  std::unique_ptr<idx::TFeatIndex> FFeatIndex;
  // Skip points of the long posting lists its queries have read.
  internal::TPostingSkips PostingSkips;
  // The side file of long lists' entry heads, when the folder has one that
  // matches its postings.
  std::unique_ptr<idx::TPostingHeads> PostingHeads;
  std::unique_ptr<idx::TDocIndex> FDocIndex;
  int32_t FDocZglFieldIndex = -1;
  int32_t FDocSrcFieldIndex = -1;
  int32_t FDocDateFieldIndex = -1;
  int32_t FDocPagesFieldIndex = -1;
  int32_t FDocCardFieldIndex = -1;
  int32_t FDocImgUrlFieldIndex = -1;
  std::unique_ptr<idx::TDocDataFields> CurrDocDataFields;
  std::unique_ptr<core::TStream> AIdxDocFeatsFS;
  std::unique_ptr<core::TStream> AIdxDocsSentFS;
  std::unique_ptr<core::TStream> AIdxDocIdAndLenFS;
  std::unique_ptr<core::TStream> OwnDocStrFS;  // set only when "idx_docs_str.dat" exists
  core::TStream* AIdxDocStrFS = nullptr;       // OwnDocStrFS or AIdxDocsSentFS
  std::vector<std::unique_ptr<core::TStream>> FeatTypeFiles;  // parallel to FeatTypes
};

}  // namespace search
