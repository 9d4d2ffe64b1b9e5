// The internal operator language: TNearSearcher::Exec reads an operator text
// in one recursive pass and wires the result-stream tree of its own index
// (posting streams at the leaves, operator nodes and filters above them);
// Execute runs a query and lists its 100 best documents as XML.
#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/buff_file_stream.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/number_text.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/index_dir.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "search/doc_ids_and_len.h"
#include "search/exec_or.h"
#include "search/feat_docs.h"
#include "search/filter_param.h"
#include "search/list_docs_reader.h"
#include "search/near_searcher.h"
#include "search/save_query_reader.h"
#include "search/top_docs.h"

namespace search {

// Turns an operator text into a tree of result streams and can list the tree's best documents as
// XML. Exec fills an ExecContext, checks the text's shape, converts it to upper case once and
// calls ExecText, which picks the operator by keyword, cuts out its arguments and calls itself on
// the operands; a text beginning with "$" usually ends in ExecTerm. The context travels by value,
// so a window or block limit set by one operator reaches only the tree below it, and Depth counts
// nesting, not nodes. A text that yields no stream returns null.
struct TNearSearcher::ExecContext {
  std::string SaveQueryDir;
  TCalcParam CP;
  bool ShowCalcInfo = false;
  int32_t FltBegBlock = 0;
  int32_t FltEndBlock = 0;
  int32_t PosWindow = 0;
  int32_t SentWindow = 0;
  const core::TIntegerList* AdditionsIndexFT = nullptr;
  bool SaveSources = false;
  int32_t Depth = 0;  // operator nesting so far
};

namespace {

constexpr int32_t kAllDocsBuffer = 32 * 1024;
constexpr int32_t kExecuteTop = 100;
// Nesting beyond any query the service writes; it bounds the recursion of
// the parser and of the tree walk on hostile texts.
constexpr int32_t kMaxNesting = 256;

// Keywords are tested together with their opening bracket, so "SOFT_OR(" does not match
// "SOFT_OR_VAR(" and the order of those tests does not matter.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Blanks and control characters off both ends, as core::Trim, without a
// copy: each level of the tree reads its piece of the one query text.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// The argument text of the operator whose keyword (with its opening
// bracket) begins s: up to the bracket that closes it, or to the end.
std::string_view ArgText(std::string_view s, size_t kw_len) {
  const int32_t close = idx::FindCloseSkob(s, static_cast<int32_t>(kw_len), '(', ')');
  // The bracket found lies at index close - 1 and is left out of the piece; min holds the end
  // inside s.
  const size_t end = std::min(static_cast<size_t>(close - 1), s.size());
  return s.substr(kw_len, end - kw_len);
}

// Two-part arguments: n before the first comma, e (trimmed) after it.
void SplitTwo(std::string_view arg, std::string* n, std::string_view* e) {
  // The split ignores brackets, so the number has to come first: "5, AND($1_2,$1_3)" gives "5" and
  // "AND($1_2,$1_3)". Without a comma the second part is empty, and ExecText makes no stream of
  // it.
  const std::string_view t = TrimView(arg);
  const size_t comma = t.find(',');
  if (comma == std::string_view::npos) {
    *n = t;
    *e = {};
  } else {
    *n = t.substr(0, comma);
    *e = TrimView(t.substr(comma + 1));
  }
}

// The pieces of a list operator's arguments, split at the commas outside
// brackets, each trimmed (CommaText without copies).
std::vector<std::string_view> CommaPieces(std::string_view str) {
  // The result has at least one piece, even for an empty text, so a caller may read the first
  // without a test. "0.5,AND($1_2,$1_3),$1_4" gives three pieces, as the inner comma is at depth
  // 1.
  std::vector<std::string_view> out;
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] == '(') {
      ++depth;
    } else if (str[i] == ')') {
      --depth;
    } else if (str[i] == ',' && depth <= 0) {
      out.push_back(TrimView(str.substr(from, i - from)));
      from = i + 1;
    }
  }
  out.push_back(TrimView(str.substr(from)));
  return out;
}

// The size of the tree a text can build, taken before anything is built:
// every bracket opens an operator and every "$" begins a term, and the
// bracket nesting bounds the operator nesting. A hostile text is refused
// here in one pass instead of costing memory level by level.
void CheckQueryShape(std::string_view q, int32_t max_nodes) {
  int64_t nodes = 0;
  int32_t depth = 0;
  for (char c : q) {
    if (c == '(') {
      // Operators and terms count alike: "AND($1_2,$1_3)" makes 3 nodes.
      ++nodes;
      if (++depth > kMaxNesting)
        throw core::ConvertError("Query nesting deeper than " + std::to_string(kMaxNesting));
    } else if (c == ')') {
      // A stray closing bracket is not counted below zero; otherwise it would let as many later
      // openings slip past the nesting limit.
      if (depth > 0) --depth;
    } else if (c == '$') {
      ++nodes;
    }
  }
  // A max_nodes of 0 or less lifts the limit on size, while the nesting limit above still holds.
  if (max_nodes > 0 && nodes > max_nodes)
    throw core::ConvertError("Query of " + std::to_string(nodes) +
                             " operators and terms; at most " + std::to_string(max_nodes) +
                             " are allowed");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A saved-query number names a file of the saved-query folder: nothing
// but digits and underscores may reach the path.
bool IsSafeQueryNumber(std::string_view n) {
  if (n.empty()) return false;
  for (char c : n)
    if (!IsDigit(c) && c != '_') return false;
  return true;
}

}  // namespace

// Adds the pieces to what sl already holds. Commas inside brackets do not split, and an empty text
// adds one empty piece.
void CommaText(core::TStringList& sl, const std::string& str) {
  int depth = 0;
  size_t from = 0;
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] == '(') {
      ++depth;
    } else if (str[i] == ')') {
      --depth;
    } else if (str[i] == ',' && depth <= 0) {
      sl.Add(core::Trim(str.substr(from, i - from)));
      from = i + 1;
    }
  }
  sl.Add(core::Trim(str.substr(from)));
}

std::unique_ptr<TNearSearchRes> TNearSearcher::Exec(
    const std::string& query, const std::string& save_query_dir, bool calc_pair, bool calc_near,
    bool calc_featches, bool calc_quorum_by_cnt, bool show_calc_info, bool calc_ftidf_as_one,
    int32_t calc_and_tfidf_type, int32_t flt_beg_block, int32_t flt_end_block, int32_t pos_window,
    int32_t sent_window, const core::TIntegerList* additions_index_ft, bool save_sources) {
  ExecContext ctx;
  ctx.SaveQueryDir = save_query_dir;
  ctx.CP.CalcPair = calc_pair;
  ctx.CP.CalcNear = calc_near;
  ctx.CP.CalcFeaches = calc_featches;
  ctx.CP.CalcQuorumByCnt = calc_quorum_by_cnt;
  ctx.CP.CalcFTIDFAsOne = calc_ftidf_as_one;
  ctx.CP.CalcAndTFIDFType = calc_and_tfidf_type;
  ctx.CP.PairAlpha = FPairAlpha;
  ctx.CP.NearAlpha = FNearAlpha;
  ctx.CP.TFIDFAlpha = FTFIDFAlpha;
  ctx.ShowCalcInfo = show_calc_info;
  ctx.FltBegBlock = flt_beg_block;
  ctx.FltEndBlock = flt_end_block;
  ctx.PosWindow = pos_window;
  ctx.SentWindow = sent_window;
  ctx.AdditionsIndexFT = additions_index_ft;
  ctx.SaveSources = save_sources;
  // The check comes before the upper-case copy and before any stream is opened, so a refused text
  // costs one pass over its characters.
  CheckQueryShape(query, FMaxQueryNodes);
  // The pieces ExecText works on are views into this string, so it has to live until the whole
  // tree is built. Keywords, "~B" and "~E" are compared in upper case, which makes the operator
  // text independent of case; the folder name is not converted.
  const std::string upper = core::AnsiUpperCaseN(query);
  return ExecText(upper, std::move(ctx));
}

// ctx is this call's own copy: operands get it with Depth already raised, and siblings do not see
// each other's changes.
std::unique_ptr<TNearSearchRes> TNearSearcher::ExecText(std::string_view query, ExecContext ctx) {
  if (++ctx.Depth > kMaxNesting)
    throw core::ConvertError("Query nesting deeper than " + std::to_string(kMaxNesting));
  // Upper case already: the whole text was converted once.
  const std::string_view q = TrimView(query);

  const auto node = [&](TExecType type, double stiffness, TNearSearchResArr arr, int32_t pos_win,
                        int32_t sent_win) {
    return std::make_unique<TExec_OR>(stiffness, std::move(arr), type, FDocCountInColl, ctx.CP,
                                      pos_win, sent_win, ctx.SaveSources);
  };
  // Every piece of a list operator's arguments, each run as it stands.
  const auto args = [&](size_t kw_len, size_t skip) {
    const std::vector<std::string_view> sl = CommaPieces(ArgText(q, kw_len));
    TNearSearchResArr arr;
    // A null operand is kept in its place rather than dropped, because the operands' order has a
    // meaning for operators such as MINUS and PHRASE; TExec_OR treats it as an empty stream.
    for (size_t i = skip; i < sl.size(); ++i) arr.push_back(ExecText(sl[i], ctx));
    return arr;
  };
  // The node itself gets no windows here, so a POS_WINDOW or SENT_WINDOW around such an operator
  // acts only on the SOFT_OR, AND and MINUS nodes further down, which take theirs from the
  // context.
  const auto list_op = [&](std::string_view kw, TExecType type) -> std::unique_ptr<TNearSearchRes> {
    return node(type, 1.0, args(kw.size(), 0), 0, 0);
  };
  // Two-part operators: the inner tree built with one parameter changed.
  const auto with = [&](std::string_view kw,
                        int32_t ExecContext::*field) -> std::unique_ptr<TNearSearchRes> {
    std::string n;
    std::string_view e;
    SplitTwo(ArgText(q, kw.size()), &n, &e);
    // Only the copy is changed, so the setting ends with this operand, and a nested operator of
    // the same kind replaces it for its own tree.
    ExecContext inner = ctx;
    inner.*field = core::StrToInt(n);
    return ExecText(e, std::move(inner));
  };
  const auto rank_filter = [&](std::string_view kw,
                               TFilterParamType type) -> std::unique_ptr<TNearSearchRes> {
    std::string n;
    std::string_view e;
    SplitTwo(ArgText(q, kw.size()), &n, &e);
    // The threshold is written as a whole number of ten-thousandths: MINRANK(2500,...) gives 0.25.
    const double value = core::StrToInt(n) / 10000.0;
    auto inner = ExecText(e, ctx);
    // A filter over no stream is itself no stream, so the null goes up to the operator above.
    if (!inner) return nullptr;
    return std::make_unique<TFilterParam>(type, value, std::move(inner));
  };

  if (StartsWith(q, "SOFT_OR(")) {
    const double stiffness =
        static_cast<double>(idx::StrToFloat2(std::string(CommaPieces(ArgText(q, 8))[0])));
    // The first piece is the stiffness, hence the skip of 1; with nothing after it the node is
    // built without operands.
    return node(TExecType::etSoftOr, stiffness, args(8, 1), ctx.PosWindow, ctx.SentWindow);
  }
  if (StartsWith(q, "SENT_WINDOW(")) return with("SENT_WINDOW(", &ExecContext::SentWindow);
  if (StartsWith(q, "POS_WINDOW(")) return with("POS_WINDOW(", &ExecContext::PosWindow);
  if (StartsWith(q, "BEG_BLOCK(")) return with("BEG_BLOCK(", &ExecContext::FltBegBlock);
  if (StartsWith(q, "END_BLOCK(")) return with("END_BLOCK(", &ExecContext::FltEndBlock);
  if (StartsWith(q, "PHRASE(")) return list_op("PHRASE(", TExecType::etPhrase);
  if (StartsWith(q, "INCLUDE(")) return list_op("INCLUDE(", TExecType::etIncludePos);
  if (StartsWith(q, "NON_INCLUDE(")) return list_op("NON_INCLUDE(", TExecType::etNonIncludePos);
  if (StartsWith(q, "DOC_ID(")) {
    auto list = new core::TDocIdList;
    auto reader = std::make_unique<TListDocsReader>(list, true);
    int64_t id = -1;
    idx::TDoc2 d2;
    // An unreadable or negative id, or one FindDocById does not find, leaves the list empty: the
    // result is a stream without documents, not null. The id has to be added before First, which
    // positions the reader.
    if (core::TryStrToInt64(std::string(ArgText(q, 7)), &id) && id >= 0 && FindDocById(id, d2))
      list->Add(id);
    reader->First();
    return reader;
  }
  if (StartsWith(q, "QUERY_N(")) {
    // The number is not trimmed, so a blank next to it fails the test and gives no stream.
    // QUERY_N(12_3) reads sq12_3.tmp in the saved-query folder.
    const std::string n(ArgText(q, 8));
    if (!IsSafeQueryNumber(n)) return nullptr;
    return std::make_unique<TDocIdsAndLen>(
        GetSaveQueryReaderByFile(ctx.SaveQueryDir + "/sq" + n + ".tmp", nullptr),
        AIdxDocIdAndLenFS.get(), 0, nullptr, false);
  }
  if (StartsWith(q, "SOFT_OR_VAR(")) return list_op("SOFT_OR_VAR(", TExecType::etVariant);
  if (StartsWith(q, "SOFT_OR_FIRST(")) return list_op("SOFT_OR_FIRST(", TExecType::etVarFirst);
  if (StartsWith(q, "MINRANK(")) return rank_filter("MINRANK(", TFilterParamType::fpMinRank);
  if (StartsWith(q, "MAXRANK(")) return rank_filter("MAXRANK(", TFilterParamType::fpMaxRank);
  if (StartsWith(q, "MLT_RANK(")) {
    std::string x;
    std::string_view e;
    SplitTwo(ArgText(q, 9), &x, &e);
    // 1.0 stands in for a factor that cannot be read. The sign picks the filter: 2 multiplies the
    // rank by 2, while -0.5 becomes a change-rank filter with the value 0.5.
    const double v = idx::StrToFloatDef2(x, 1.0);
    auto inner = ExecText(e, ctx);
    if (!inner) return nullptr;
    if (v < 0)
      return std::make_unique<TFilterParam>(TFilterParamType::fpChangeRank, -v, std::move(inner));
    return std::make_unique<TFilterParam>(TFilterParamType::fpMultRank, v, std::move(inner));
  }
  if (StartsWith(q, "MINUS(")) {
    // The pieces are counted before any operand is built. An empty piece counts too, so
    // MINUS(,$1_2) passes and its first operand is null.
    if (CommaPieces(ArgText(q, 6)).size() != 2)
      throw core::Exception(core::Cp("Не верно заданы параметры оператора MINUS"));
    return node(TExecType::etMinus, 0.1, args(6, 0), ctx.PosWindow, ctx.SentWindow);
  }
  // This test must stand before the one for "$", which would read the name as a term. The reader
  // gets a file stream opened for it alone, whereas the other readers here share the searcher's
  // own.
  if (q == "$ALL_DOCS") {
    auto fs = std::make_unique<core::TBuffFileStream>(
        AIdxDocIdAndLen, core::fmOpenRead | core::fmShareDenyWrite, kAllDocsBuffer);
    return std::make_unique<TDocIdsAndLen>(nullptr, fs.release(), 0, nullptr, true);
  }
  if (StartsWith(q, "$")) return ExecTerm(std::string(q), ctx);
  if (StartsWith(q, "AND("))
    return node(TExecType::etAnd, 0.0, args(4, 0), ctx.PosWindow, ctx.SentWindow);
  if (StartsWith(q, "OR(")) return list_op("OR(", TExecType::etSoftOr);
  return nullptr;
}

// Reads "$", a term id, then optional "#zone", "~B" and "~E" parts: "$5_123#2~B10~E40" gives the
// id 5_123, zone 2 and blocks 10 to 40. The block limits start from the context, so those in the
// term win over BEG_BLOCK and END_BLOCK around it.
std::unique_ptr<TNearSearchRes> TNearSearcher::ExecTerm(const std::string& q,
                                                        const ExecContext& ctx) {
  std::string zone_text = "0";
  int32_t beg_block = ctx.FltBegBlock;
  int32_t end_block = ctx.FltEndBlock;

  // The term id: digits and "-._[]", and hexadecimal letters from "[" on.
  size_t i = 1;
  bool in_list = false;
  for (; i < q.size(); ++i) {
    const char c = q[i];
    // Hexadecimal letters count only after a bracket; before one, a letter ends the id.
    if (c == '[') in_list = true;
    const bool hex = in_list && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
    if (!(IsDigit(c) || c == '-' || c == '.' || c == '[' || c == ']' || c == '_' || hex)) break;
  }
  const std::string term_id = q.substr(1, i - 1);
  const auto digits_from = [&q](size_t& k) {
    const size_t b = k;
    while (k < q.size() && IsDigit(q[k])) ++k;
    return q.substr(b, k - b);
  };
  while (i < q.size()) {
    if (q[i] == '#') {
      ++i;
      zone_text = digits_from(i);
    } else if (q[i] == '~' && i + 1 < q.size() && (q[i + 1] == 'B' || q[i + 1] == 'E')) {
      const bool beg = q[i + 1] == 'B';
      i += 2;
      const std::string d = digits_from(i);
      int64_t v = 0;
      // A missing or too large number becomes 0, which sets no limit on that side, even if the
      // context had one.
      if (!core::TryStrToInt64(d, &v) || v > INT32_MAX) v = 0;
      (beg ? beg_block : end_block) = static_cast<int32_t>(v);
    } else {
      // An unknown character is skipped singly, so later parts are still read.
      ++i;
    }
  }
  int64_t zone64 = 0;
  if (!core::TryStrToInt64(zone_text, &zone64) || zone64 > INT32_MAX) zone64 = 0;
  const int32_t zone = static_cast<int32_t>(zone64);
  const size_t us = term_id.find('_');
  // The part before the first underscore is the type; without one the whole id is.
  const int32_t type = core::StrToInt(us == std::string::npos ? term_id : term_id.substr(0, us));

  const bool value_list =
      us != std::string::npos && us + 1 < term_id.size() && term_id[us + 1] == '[';
  const size_t dash = term_id.find('-');
  // The dash must leave room for a lower bound: "5_10-20" has the underscore at 1 and the dash at
  // 4, so it is the range 10 to 20, while in "5_-3" the dash follows directly and the term is a
  // single feature.
  const bool value_range = !value_list && us != std::string::npos && us >= 1 &&
                           dash != std::string::npos && dash > us + 1;

  if (ctx.AdditionsIndexFT != nullptr) {
    // Terms of the types listed here are answered by another searcher, which gets the whole term
    // text again with its zone and block parts. The objects in the list must be TNearSearcher
    // pointers, as the cast does not check them.
    const int32_t k = ctx.AdditionsIndexFT->IndexOf(type);
    if (k >= 0) {
      auto* other = reinterpret_cast<TNearSearcher*>(ctx.AdditionsIndexFT->GetObject(k));
      if (other == nullptr) return nullptr;
      ExecContext inner = ctx;
      // Without this the other searcher would look the type up in the same list and could hand the
      // term on again.
      inner.AdditionsIndexFT = nullptr;
      auto res = other->ExecText(q, std::move(inner));
      return std::make_unique<TDocIdsAndLen>(std::move(res), AIdxDocIdAndLenFS.get(), 0, nullptr,
                                             false);
    }
  }

  // The type comes from the query text, so it is checked against both tables before it is used as
  // an index; outside them the default setting applies and the term is not a header type.
  const int32_t conf = type >= 0 && type < static_cast<int32_t>(ReadFeatTypeConf.size())
                           ? ReadFeatTypeConf[static_cast<size_t>(type)]
                           : DefFeatTypeRead;
  const bool hdr = type >= 0 && type < static_cast<int32_t>(IsHdrFeatType.size()) &&
                   IsHdrFeatType[static_cast<size_t>(type)];

  if (value_list || value_range) {
    std::string kind;
    core::TStream* s = ValueFile(type, &kind);
    if (s == nullptr || kind.empty()) return nullptr;
    try {
      if (value_list) {
        // Drops the "_[" in front and the last character, taken as the closing bracket: for
        // "5_[12]" that is 2 characters from index 3, "12".
        const std::string list = term_id.substr(us + 2, term_id.size() - (us + 2) - 1);
        return std::make_unique<TFeatDocs>(type, zone, conf, hdr, kind, s, list, MinusReader(),
                                           false, false);
      }
      const double lo =
          static_cast<double>(idx::StrToFloat2(term_id.substr(us + 1, dash - us - 1)));
      const double hi = static_cast<double>(idx::StrToFloat2(term_id.substr(dash + 1)));
      return std::make_unique<TFeatDocs>(type, zone, conf, hdr, kind, s, lo, hi, true,
                                         MinusReader(), false, false);
    } catch (const std::exception&) {
      // A damaged value list or bound leaves this term without documents.
      return nullptr;
    }
  }

  idx::TFeatPLF vfz;
  // GetFeat also fills vfz, whose document count the weight below is computed from, so it has to
  // run first.
  const idx::TFeatInfo fi = GetFeat(term_id, vfz, zone);
  std::unique_ptr<TDocIdsAndLen> lens;
  // The length reader is made only when a block limit or calculation details need it; plain terms
  // go without it.
  if (beg_block > 0 || end_block > 0 || ctx.ShowCalcInfo)
    lens = std::make_unique<TDocIdsAndLen>(nullptr, AIdxDocIdAndLenFS.get(), zone, nullptr, false);
  return std::make_unique<TFeatDocs>(
      fi, vfz, GetFeatIDF(vfz.DocCount), conf, hdr, zone, IndexPack(), Version(),
      ctx.CP.CalcFTIDFAsOne, AIdxDocFeatsFS.get(), MinusReader(), std::move(lens), false, beg_block,
      end_block, ctx.SaveSources, &PostingSkips, PostingHeads.get());
}

std::string TNearSearcher::Execute(const std::string& query, const std::string& save_query_dir,
                                   bool calc_pair, bool calc_near, bool calc_feaches,
                                   bool calc_quorum_by_cnt) {
  const auto t0 = std::chrono::steady_clock::now();
  auto root = Exec(query, save_query_dir, calc_pair, calc_near, calc_feaches, calc_quorum_by_cnt,
                   false, false, 0, 0, 0, 0, 0, nullptr, false);
  int32_t full = 0;
  std::unique_ptr<TTopDocs> top;
  // The selection works on root through a bare pointer. Declared after root, it is destroyed
  // first, so the tree outlives it. A query without a stream skips it and gives an empty list with
  // both counts 0.
  if (root) top = std::make_unique<TTopDocs>(root.get(), kExecuteTop, 0.0, full, nullptr, nullptr);
  const int32_t count = top ? top->GetCount() : 0;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  // The formatter takes a time as a fraction of a day, hence the division: 1500 ms comes out as
  // 00:00:01.500. The span covers building the tree and choosing the documents, but not writing
  // the XML.
  const std::string time = core::FormatDateTime("hh:nn:ss.zzz", ms / core::kMSecsPerDay);
  std::string out = "<?xml version=\"1.0\"?>\n";
  out += "<doclist count=\"" + std::to_string(count) + " \" time=\"" + time + "\" FullCount=\"" +
         std::to_string(full) + "\">\n";
  // Only numbers go into the attributes, so nothing has to be escaped.
  for (int32_t i = 0; i < count; ++i) {
    const TDocInfo& d = top->Record(i);
    out += "  <doc id=\"" + std::to_string(d.DocId) + "\" rank=\"" + core::FloatToStr(d.RankRes) +
           "\" ranktfidf=\"" + core::FloatToStr(d.RankTFIDF) + "\" ranknear=\"" +
           core::FloatToStr(d.RankNear) + "\"/>\n";
  }
  out += "</doclist>\n";
  return out;
}

}  // namespace search
