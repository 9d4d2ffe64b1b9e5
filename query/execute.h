// The search of a collection: one query of the internal operator language
// run over every index of the collection object (in the calling thread or in
// bounded worker threads, one index each), the partial results merged without
// the deleted documents, restricted by a saved query and a user's chosen
// documents, cut to the best documents and written as a result list in XML,
// JSON or HTML rows inside the search page, with the compact full document list other servers read
// back and the saved query later requests name in "use_query".
//
// Values the result rows show that other units compute (titles, snippets,
// annotations, value-index values) come in as callbacks; an unset one gives
// an empty value.
//
// Runs in the thread of the request that holds the collection object; worker
// threads each use their own index's searcher and filter readers, and all of
// them are joined before Execute returns.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/pelgor_dic.h"
#include "query/name_lookup.h"
#include "search/informer.h"

namespace core {
class TStringList;
class TDocIdList;
}  // namespace core
namespace collection {
class TManyNearSearcher;
}

namespace query {

// Worker threads get a stack of this size.
inline constexpr size_t kWorkerStackSize = 4 * 1024 * 1024;
// A full document list longer than this is made by a second pass over the
// indexes instead of enlarging the best-documents list.
inline constexpr int32_t kFullListPassLimit = 100000;

// Services of the view, report and analytics units used by the rows.
struct TExecServices {
  // Title, source and date of a document (no document text is passed).
  std::function<std::string(int64_t doc_id)> DocZgl, DocSrc, DocDate;
  // A stored data field of a document in a zone.
  std::function<std::string(int64_t doc_id, int32_t zone, const std::string& field)> DocFields;
  // The value of a feature type's additional index for a document.
  std::function<std::string(int64_t doc_id, const std::string& feat_type)> DocDopFeatType;
  // The snippet around a found window (request features may be null).
  std::function<std::string(int64_t doc_id, int32_t zone, int32_t win_pos, int32_t win_len,
                            const core::TStringList* req_feats, int32_t snip_len)>
      DocSnippet;
  // The annotation of a document biased by the request text.
  std::function<std::string(int64_t doc_id, int32_t zone, int32_t sent_cnt,
                            const std::string& start_text)>
      DocAnno;
  // The image address of a document (rows of collections with an image field).
  std::function<std::string(int64_t doc_id)> DocImgUrl;
  // The search page HTML rows are put into, built from the request's
  // parameters and the session's basket (unset: the rows alone).
  std::function<std::string(const core::TStringList* params, const std::string& basket)>
      ReqPageText;
  // Value ranges of the typed terms (see name_lookup.h).
  TDopIndexValProc DopIndexVal;
  // The text view of a document as export mode saves it (unset: export
  // mode is refused).
  std::function<std::string(int64_t doc_id, int32_t zone)> DocTextExport;
  // The informer of one feature type over the listed documents, items best
  // first (unset: no informer block).
  std::function<search::TInformer(const core::TDocIdList& ids, int32_t feat_type, int32_t zone,
                                  int32_t use_max_first_doc_count, int64_t full_doc_count,
                                  bool trim, bool use_col_freq)>
      Informer;
};

// The arguments of one search (request keys are read from ParamSL).
struct TExecArgs {
  std::string Query;            // operator text
  std::string TermStatClasses;  // comma-separated class ids of the informer
  std::string ShowFlag;         // "json", "html", "xml"/"htm1"/other: XML
  std::string SearchClsIds;     // comma-separated class ids restricting the search
  int32_t InformerDocCount = 0;
  int32_t ReqLen = -1;
  int32_t SnipLen = 0;
  int32_t DocBegNum = 1;
  bool CalcPair = false;
  bool CalcFeaches = false;
  core::TStringList* ParamSL = nullptr;  // required
  core::TMorphSLProc MF;
  const core::TDocIdList* DopDocIds = nullptr;
  bool SaveToBase = false;                   // search only; the answer is empty
  std::string StartTextReq;                  // the request as the user wrote it
  core::TStringList* ResFeatInfo = nullptr;  // in and out; may be null
  int32_t SnipBegNum = 1;
  int32_t SnipDocCnt = 0;
  core::TStringList* WarningSL = nullptr;  // may be null
  std::string UnparsedParams;              // the raw parameter text (the HTML save link)
  // Export mode: the page's documents saved as "<id>.htm" in this folder of
  // the data folder's "SAVEDOC" (one name, no path); the answer is a status.
  std::string SaveDocFolder;
  // Set when the answer is the error document (may be null).
  bool* Failed = nullptr;
};

// The whole search and its answer text (CP1251). An error of the search or
// of the request (core::Exception) becomes the error document of the form
// asked for: "<error message=…/>" in XML, {"error": {"message": …}} in
// JSON; other errors pass to the caller.
std::string Execute(collection::TManyNearSearcher& ns, const TExecArgs& args,
                    const TExecServices* services = nullptr);

// The weights, annotations and snippets of the documents listed in "docs"
// for the operator-word query "reqtext" (parameters: soft_or_coef, use_trgm,
// zone, anno_sent_cnt, snip_max_len, snip_generate_always), as a
// "<doc_info>" document with one "doc" element per listed id. Without a
// query only the ids are written.
std::string GetDocXmlInfo(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                          const core::TMorphSLProc& mf, const TExecServices* services = nullptr);

// Upper-case hexadecimal text of bytes (two digits a byte).
std::string BytesToHex(const std::string& bytes);

}  // namespace query
