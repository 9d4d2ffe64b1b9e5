// TQueryParser: the two user query languages of a collection translated into
// the internal operator language that the single-index searcher runs.
// CreateReqNL reads operator words, brackets, comments, weights and zones and
// hands every run of plain words to CreateReq, which reads slash keywords and
// turns words into lemma and word-form terms through the morphology
// callback (or trigram terms); CreateReq calls CreateReqNL back for the
// stored request of an external rubric. The terms still carry names; the
// look-ups of name_lookup.h turn them into feature ids.
//
// The parser reads the collection object's lists and takes no lock: it runs
// in the request's thread on the object that request holds. Services of the
// units above (tags, similar documents, other servers, trigrams, external
// rubricators, the informer) come in as callbacks; an unset one leaves its
// keyword without a term. Nesting is bounded (kMaxNestDepth) and an external
// rubric that refers to itself, directly or in a loop, is expanded once:
// both give a warning, never a stack overflow.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/pelgor_dic.h"

namespace core {
class TStringList;
class TInt64List;
class TPLMFile;
}  // namespace core
namespace collection {
class TManyNearSearcher;
}
namespace query::internal {
class TTextRope;
}

namespace query {

inline constexpr char kEmptyRequest[] = "$L_EMPTY_REQUEST";
inline constexpr char kAllDocs[] = "$ALL_DOCS";
// Bracket groups, bracket operators and external rubrics nested deeper than
// this are dropped with a warning (a parse level costs one pass over the
// rest of the text, so the bound also keeps a 1 MB query linear).
inline constexpr int kMaxNestDepth = 64;

// Bits of ReqExtParams.
inline constexpr int64_t kReqExtStopWord = 2;
inline constexpr int64_t kReqExtConc = 16;
inline constexpr int64_t kReqExtConcAmb = 32;
inline constexpr int64_t kReqExtTreeLow = 128;
inline constexpr int64_t kReqExtTreeFull = 256;
inline constexpr int64_t kReqExtUseInformer = 512;

// The thematic-analysis callback: PLM lines in, CIF XML lines out, the name
// of a configuration; returns a status the parser does not read.
using TQuorvySlProc = std::function<int32_t(const core::TStringList& plm, core::TStringList& cif,
                                            const std::string& conf)>;

// Services of other units that some keywords need.
struct TQueryServices {
  // A term for a named tag (zone, mode 1).
  std::function<std::string(const std::string& name, int32_t zone, int32_t mode)> TagDocRequest;
  // A term for the documents similar to the listed ids (zone, mode 1).
  std::function<std::string(const std::string& doc_ids, int32_t zone, int32_t mode)>
      SimilarDocRequest;
  // A term for the result of a request to another search server; may throw.
  std::function<std::string(const std::string& feat_type, const std::string& req,
                            double soft_or_coef, int32_t zone, core::TStringList* warnings)>
      OtherSearcherResultReq;
  // A term that matches any feature of a type.
  std::function<std::string(const std::string& feat_type, int32_t zone)> AnyFeatReqStr;
  // Trigram terms of PLM items, each followed by ", "; appends renderings to
  // trans and one count per trigram to cnt.
  std::function<std::string(core::TPLMFile& plm, const std::vector<int32_t>& items, int32_t zone,
                            std::string& trans, int32_t& cnt)>
      PlmTrgm;
  // External rubricators in list order, and the stored request of a rubric
  // of one of them (empty when unknown).
  std::vector<std::string> ExtRubricators;
  std::function<std::string(const std::string& rubricator, const std::string& rubric)> ExtRubricReq;
  // The concept keys (type 20) of the informer over the query's best
  // documents, added to keys; the list is sorted afterwards.
  std::function<void(const std::string& query, double soft_or_coef, bool use_trgm,
                     core::TInt64List& keys)>
      InformerKeys;
  // The thesaurus tree of a concept built upwards: (child concept, relation
  // id) pairs; unset means no tree.
  std::function<std::vector<std::pair<int32_t, int32_t>>(int32_t concept_id)> ConceptTree;
};

// The collection's external rubricators for the parsers: their names and
// the stored request of a rubric (its name in any letter case). The
// collection must outlive the services.
void BindExtRubricators(const collection::TManyNearSearcher& ns, TQueryServices& services);

// The arguments both parsers pass down unchanged (unless a rule says so).
struct TReqArgs {
  double SoftOrCoef = 0;
  core::TMorphSLProc MF;
  TQuorvySlProc TF;
  int32_t CurrZone = 0;
  bool UseTrgm = false;
  int64_t ReqExtParams = 0;
  int32_t FilterFromBeg = 0;
  int32_t FilterFromEnd = 0;
  core::TStringList* Warnings = nullptr;   // may be null
  core::TInt64List* InformList = nullptr;  // sorted; may be null
  bool OnlyLemReq = false;
};

class TQueryParser {
 public:
  // ns and services must outlive the parser; services may be null.
  explicit TQueryParser(collection::TManyNearSearcher& ns,
                        const TQueryServices* services = nullptr);

  // The operator-word language. ReqWordLen counts the words and keyword
  // terms of the whole query (nested groups included).
  std::string CreateReqNL(const std::string& Str, const TReqArgs& args, int32_t& ReqWordLen,
                          std::string& TransReq);
  // One run of plain words and slash keywords; never empty.
  std::string CreateReq(const std::string& Str, const TReqArgs& args, int32_t& ReqWordLen,
                        std::string& TransReq);

  // Position (0-based) of the ")" that closes the "(" at start_pos; -1 when
  // there is none or in_str[start_pos] is no "(".
  static int64_t FindEndPosSk(std::string_view in_str, size_t start_pos);

 private:
  // Node ids of rope, -1 for an empty result; trans receives the
  // translation node (-1 for none).
  int32_t ParseNL(std::string_view str, const TReqArgs& args, int32_t& req_word_len, int32_t& trans,
                  internal::TTextRope& rope);
  // The term of the word whose readings are PLM items first..last.
  std::string WordTerm(core::TPLMFile& plm, int32_t first, int32_t last,
                       const TReqArgs& args) const;
  std::string ZoneName(int32_t zone) const;
  void Warn(const TReqArgs& args, const std::string& text) const;

  collection::TManyNearSearcher& FNS;
  const TQueryServices* FServices;
  int FDepth = 0;
  std::set<std::string> FActiveRubrics;       // external rubrics being expanded
  core::TStringList* FTopWarnings = nullptr;  // the outermost call's warnings
};

}  // namespace query
