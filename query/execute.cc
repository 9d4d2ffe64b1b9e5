/*
 * Answers one search request over the indexes of a collection and builds the reply text as HTML,
 * JSON or XML. TExecution::Run leads a request through fixed steps: read the keys, resolve the
 * query, search the indexes in one thread or in a worker pool, merge and rank, write the page of
 * rows, add the full list and the informer, and put the parts together. The collector top_ and the
 * text in lines_ are shared by those steps, so their order matters. GetDocXmlInfo takes a shorter
 * path: it evaluates a query and describes a given list of documents.
 */
#include "query/execute.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "collection/many_near_searcher.h"
#include "collection/other_searcher.h"
#include "collection/saved_queries.h"
#include "core/cp1251.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/file_util.h"
#include "core/number_text.h"
#include "core/stream.h"
#include "core/string_list.h"
#include "core/typed_list.h"
#include "index/control/server_control.h"
#include "index/dop_ind_reader.h"
#include "index/feat_find_index.h"
#include "index/feat_id.h"
#include "index/feat_reader.h"
#include "index/pack_int.h"
#include "index/text/text_scan.h"
#include "index/text/web_text.h"
#include "query/query_parser.h"
#include "reports/doc_attributes.h"
#include "search/exec_params.h"
#include "search/feat_docs_union.h"
#include "search/intersect_reader.h"
#include "search/list_docs_reader.h"
#include "search/near_searcher.h"
#include "search/top_docs.h"

namespace query {

namespace {

using Clock = std::chrono::steady_clock;
using search::TNearSearchRes;
using StreamPtr = std::unique_ptr<TNearSearchRes>;

constexpr char kXmlDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A number outside 32 bits counts as no number: 2147483648 gives def, as unreadable text does.
int32_t IntDef(const std::string& s, int32_t def) {
  int64_t v = 0;
  if (!core::TryStrToInt64(s, &v) || v < INT32_MIN || v > INT32_MAX) return def;
  return static_cast<int32_t>(v);
}

// A duration as "hh:nn:ss.zzz".
std::string Duration(Clock::duration d) {
  const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  // A date value counts days and a day has 86400000 ms, so 1500 ms prints as 00:00:01.500.
  return core::FormatDateTime("hh:nn:ss.zzz", static_cast<core::TDateTime>(ms) / 86400000.0);
}

// Begins with a blank, so calls can be chained straight after a tag name. The value goes in
// unescaped: text that may hold quotes or angle brackets has to pass ReplaceXMLStr first.
std::string Attr(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + value + "\"";
}

// Writes the value as a quoted string, numbers too, and escapes neither part; free text has to
// pass ReplaceJSONStr first.
std::string JsonPair(const std::string& name, const std::string& value) {
  return "\"" + name + "\":\"" + value + "\"";
}

// Sorted ids of 0 or more from a comma list.
core::TIntegerList ClassIds(const std::string& text) {
  // The list sorts and drops repeats as it is filled, and an entry that is no number becomes -1
  // and is left out: "7,3,x,7" gives 3 and 7.
  core::TIntegerList ids;
  ids.SetSorted(true);
  ids.SetDuplicates(core::TDuplicates::dupIgnore);
  core::TStringList sl;
  idx::DelimTextToSL(text, sl, ',', false, '"');
  for (int i = 0; i < sl.Count(); ++i) {
    const int32_t id = IntDef(sl[i], -1);
    if (id >= 0) ids.Add(id);
  }
  return ids;
}

// Turns a missing result into an empty stream, so the code that filters and merges need not test
// for null.
StreamPtr OrEmpty(StreamPtr s) {
  if (!s) return std::make_unique<search::TEmptySearchRes>();
  return s;
}

// The deleted documents of the collection as an id list every thread may
// read (a shared stream has one read position).
std::unique_ptr<core::TDocIdList> MinusIds(collection::TManyNearSearcher& ns) {
  core::TMemoryStream* ms = ns.MinusDocsStream();
  if (ms == nullptr) return nullptr;
  auto ids = std::make_unique<core::TDocIdList>();
  const std::string& d = ms->Data();
  // Eight bytes make one id, the lowest first: 05 01 and six zeros give 261. A tail shorter than
  // eight bytes is ignored.
  for (size_t at = 0; at + 8 <= d.size(); at += 8) {
    uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(d[at + b]);
    ids->Add(static_cast<int64_t>(v));
  }
  return ids;
}

// Wraps the one stream in a union whose third argument lists the documents to drop; without a list
// the stream comes back as it was. The caller keeps ownership of minus, which has to outlive the
// returned stream.
StreamPtr WithoutMinus(StreamPtr s, core::TDocIdList* minus) {
  if (minus == nullptr) return s;
  search::TNearSearchResArr arr;
  arr.push_back(std::move(s));
  return std::make_unique<search::TFeatDocsUnion>(
      std::move(arr), 1, std::make_unique<search::TListDocsReader>(minus, false));
}

// What every evaluation of one search receives.
struct TEvalArgs {
  std::string Query;
  std::string SaveQueryDir;
  search::TExecParams Params;
  // Borrowed from the collection, not owned. Entries in this list also make Search stay in one
  // thread.
  const core::TIntegerList* AdditionsFT = nullptr;
  bool SaveSource = false;
  int32_t OrderBy = 0;
  // Order numbers by feature id, for an order type whose values are feature numbers; null when
  // there is no such table.
  const core::TIntegerList* Feat2Number = nullptr;
};

// Runs the query on one index and, when an order type is set, passes the result through that
// index's OrderBy. Either step may give no stream, hence OrEmpty around both. The single thread,
// the workers, the full-list pass and GetDocXmlInfo go through here, so a change reaches all four.
// The result belongs to the caller.
StreamPtr Evaluate(search::TNearSearcher& s, const TEvalArgs& a) {
  const search::TExecParams& p = a.Params;
  StreamPtr r = OrEmpty(s.Exec(a.Query, a.SaveQueryDir, p.CalcPair, p.CalcNear, p.CalcFeaches,
                               p.CalcQuorumByCnt, p.ShowCalcInfo, p.CalcFTIDFAsOne,
                               p.CalcAndTFIDFType, 0, 0, 0, 0, a.AdditionsFT, a.SaveSource));
  if (a.OrderBy != 0) r = OrEmpty(s.OrderBy(std::move(r), a.OrderBy, a.Feat2Number));
  return r;
}

// One worker: the search of one index, filtered and cut to its best
// documents, optionally saved as one part of a saved query.
struct TProcThread {
  int32_t Tag = 0;  // index number
  search::TNearSearcher* FNS = nullptr;
  int32_t FTopDocCount = 0;
  double FMinWt = 0;
  // Run moves these two into its stream chain, so a worker needs readers of its own and cannot be
  // run twice with the same filters.
  StreamPtr FUseQueryRdr, FUserIdRdr;
  core::TDocIdList* FMinus = nullptr;
  std::string FNewSaveQId;
  const TEvalArgs* FEval = nullptr;
  // Results, valid once Done is set (under the pool's mutex).
  std::unique_ptr<search::TTopDocs> Res;
  // Given to the collector by reference. SearchInWorkers adds these counts up, since Res is cut to
  // FTopDocCount documents and cannot tell the full number.
  int32_t FullDocCount = 0;
  bool Failed = false;
  std::string Error;
  bool Done = false;
  pthread_t Thread{};

  // Builds a chain of streams (search, saved-query filter, user filter, deleted documents) and
  // lets the collector keep the best FTopDocCount of what comes through. The stream s dies with
  // this method while Res lives on, so Res must not need s afterwards. An exception leaves Res
  // empty and is caught in TWorkerPool::Body.
  void Run() {
    std::unique_ptr<core::TMemoryStream> ms;
    if (!FNewSaveQId.empty()) ms = std::make_unique<core::TMemoryStream>();
    StreamPtr s = Evaluate(*FNS, *FEval);
    if (FUseQueryRdr)
      s = std::make_unique<search::TIntersectReader>(std::move(s), std::move(FUseQueryRdr));
    if (FUserIdRdr)
      s = std::make_unique<search::TIntersectReader>(std::move(s), std::move(FUserIdRdr));
    // Deleted documents go before the collector, so that neither the saved
    // part nor the count holds them.
    s = WithoutMinus(std::move(s), FMinus);
    auto top = std::make_unique<search::TTopDocs>(s.get(), FTopDocCount, FMinWt, FullDocCount,
                                                  nullptr, ms.get());
    // Res becomes an input stream of the union in Search, so it is left in document-id order and
    // standing on its first document.
    top->SortArrayByDocId();
    top->First();
    // The index number in the name keeps the workers' parts apart: the worker of index 2 writes a
    // file ending in ".2.tmp".
    if (ms)
      core::WriteFileAtomic(
          FEval->SaveQueryDir + "/sq" + FNewSaveQId + "." + std::to_string(Tag) + ".tmp",
          ms->Data());
    Res = std::move(top);
  }
};

// The workers of one search and the signal of their ends.
class TWorkerPool {
 public:
  // A null slot is free; a filled one holds a worker that runs or has ended. The vector keeps its
  // size, and slots are filled and cleared by the thread that owns the pool, not by the workers.
  explicit TWorkerPool(size_t slots) : slots_(slots) {}
  // Workers read data of the search that started them and lock this pool's mutex, so leaving the
  // scope, through an exception too, has to wait for them.
  ~TWorkerPool() { JoinAll(); }

  // Starts w in a free slot; false (w untouched) when none is free.
  bool TryStart(std::unique_ptr<TProcThread>& w) {
    for (auto& slot : slots_) {
      if (slot) continue;
      slot = std::move(w);
      pthread_attr_t attr;
      pthread_attr_init(&attr);
      pthread_attr_setstacksize(&attr, kWorkerStackSize);
      // The new thread owns ctx once it runs, and Body deletes it; when no thread was created it
      // is deleted here.
      Ctx* ctx = new Ctx{this, slot.get()};
      const int rc = pthread_create(&slot->Thread, &attr, &TWorkerPool::Body, ctx);
      pthread_attr_destroy(&attr);
      if (rc != 0) {
        delete ctx;
        // A slot left filled here would hold a worker that can never become Done, and JoinAll
        // would wait for it forever.
        slot.reset();
        throw core::Exception("Unable to start a search thread");
      }
      return true;
    }
    return false;
  }
  // Waits until a worker has ended and hands over every ended one.
  void Collect(bool wait, std::vector<std::unique_ptr<TProcThread>>& out) {
    std::unique_lock<std::mutex> lock(mu_);
    auto any_done = [this] {
      for (auto& s : slots_)
        if (s && s->Done) return true;
      return false;
    };
    // An idle pool also ends the wait, since no worker would be left to signal.
    if (wait) cv_.wait(lock, [&] { return any_done() || !Busy(); });
    for (auto& s : slots_) {
      if (s && s->Done) {
        // Joining under the mutex cannot deadlock: Done is seen here only after Body has released
        // the lock, and Body takes no other lock after that.
        pthread_join(s->Thread, nullptr);
        // Moving the worker out leaves the slot null and thereby free for TryStart.
        out.push_back(std::move(s));
      }
    }
  }
  // Called without the mutex in places. That works because workers change the fields of their own
  // TProcThread but not the slot pointers, so the call has to come from the thread that owns the
  // pool.
  bool Busy() const {
    for (auto& s : slots_)
      if (s) return true;
    return false;
  }
  bool HasFree() const {
    for (auto& s : slots_)
      if (!s) return true;
    return false;
  }
  // Waits until the last slot is empty and drops the results and errors of the workers it
  // collects.
  void JoinAll() {
    std::vector<std::unique_ptr<TProcThread>> rest;
    while (Busy()) Collect(true, rest);
  }

 private:
  struct Ctx {
    TWorkerPool* Pool;
    TProcThread* Worker;
  };
  // Entry point of a worker thread. An exception that left it would end the whole process, so
  // exceptions are turned into Failed and Error. The outcome is stored under the mutex together
  // with Done, and SearchInWorkers reads it after Collect has joined the thread.
  static void* Body(void* p) {
    std::unique_ptr<Ctx> ctx(static_cast<Ctx*>(p));
    TProcThread* w = ctx->Worker;
    std::string error;
    bool failed = false;
    try {
      w->Run();
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    } catch (...) {
      failed = true;
      error = "Unknown error in a search thread";
    }
    std::lock_guard<std::mutex> lock(ctx->Pool->mu_);
    w->Failed = failed;
    w->Error = std::move(error);
    w->Done = true;
    ctx->Pool->cv_.notify_all();
    return nullptr;
  }

  std::vector<std::unique_ptr<TProcThread>> slots_;
  std::mutex mu_;
  std::condition_variable cv_;
};

// The compact list of found documents: count, then per document the id
// delta, window position, window length and rank x 1000 as packed integers.
class TFullListWriter {
 public:
  // Holds four bytes free for the count, which is known at Finish.
  TFullListWriter() { out_.assign(4, '\0'); }
  // Documents have to come in ascending id order, because the difference to the previous id is
  // stored: ids 5 and 9 become 5 and 4. Negative window figures and ranks become 0, and a rank of
  // 0.1234 is stored as 123.
  void Add(const search::TDocInfo& d) {
    idx::PutPackInt(&out_, d.DocId - prev_);
    prev_ = d.DocId;
    idx::PutPackInt32(&out_, std::max(d.MinWinPos, 0));
    idx::PutPackInt32(&out_, std::max(d.MinWinLen, 0));
    idx::PutPackInt(&out_, std::max<int64_t>(std::llround(d.RankRes * 1000.0), 0));
    ++count_;
  }
  std::string Finish() {
    // Fills in the count, lowest byte first: 258 documents give 02 01 00 00. An empty list is four
    // zero bytes.
    for (int b = 0; b < 4; ++b)
      out_[b] = static_cast<char>((static_cast<uint32_t>(count_) >> (8 * b)) & 0xFF);
    return out_;
  }

 private:
  std::string out_;
  int64_t prev_ = 0;
  int32_t count_ = 0;
};

// State and steps of one request. Run is meant to be called once per object: a step fills members
// for the steps after it, and the collector is freed before the reply is assembled. The
// collection, the arguments and the parameter list are held by reference and have to outlive the
// object.
class TExecution {
 public:
  // P_ binds to *a.ParamSL, so the list must not be null; Execute tests that beforehand. Without
  // services sv_ holds an empty set, which is why the steps test a service before calling it.
  TExecution(collection::TManyNearSearcher& ns, const TExecArgs& a, const TExecServices* sv)
      : ns_(ns), a_(a), sv_(sv ? *sv : TExecServices()), P_(*a.ParamSL) {}

  std::string Run();

 private:
  std::string Key(const char* name) const { return P_.Values(name); }
  void ReadKeys();
  void Prepare();
  void Search();
  void SearchInThread();
  void SearchInWorkers();
  StreamPtr SavedFilter() const { return collection::GetSaveQueryReader(ns_, use_query_, nullptr); }
  void WritePage();
  std::string XmlRow(int32_t i, const search::TDocInfo& d);
  void HtmlHead();
  // clust_list: the member list of a cluster row (cluster grouping), or null.
  std::string HtmlRow(int32_t i, const search::TDocInfo& d,
                      const std::string* clust_list = nullptr);
  std::string DateBlock(const std::string& date, const char* date_cls) const;
  std::string ClusterList(const search::TDocInfo& cur, int32_t number, int32_t members);
  void ClusterRows();
  std::string HtmlPage(const std::string& result);
  std::string JsonRow(int32_t i, const search::TDocInfo& d);
  void WriteFullList();
  void WriteInformer();
  std::string Assemble();
  void PrepareExport();
  void ExportDoc(const search::TDocInfo& d);

  collection::TManyNearSearcher& ns_;
  const TExecArgs& a_;
  TExecServices sv_;
  const core::TStringList& P_;

  bool json_ = false, htm1_ = false, html_ = false, only_rows_ = false;
  std::string basket_text_;
  core::TStringList basket_;
  int info_line_ = -1;     // the HTML information line, for the timing
  int32_t clust_num_ = 0;  // running number of the last cluster row
  Clock::duration data_time_{}, full_time_{};
  int32_t max_doc_count_ = 20, getfull_ = 0, order_by_ = 0, doc_beg_num_ = 1;
  double min_wt_ = 0;
  std::string use_query_, user_id_;
  bool save_query_ = false, save_src_ = false, calc_near_ = true;
  bool doc_info_ = false, anno_ = false, descr_ = false, snip_always_ = false;
  int32_t anno_sent_cnt_ = 5;
  std::vector<std::pair<std::string, int32_t>> other_ft_;  // (display name or entry, index)
  std::vector<std::string> other_ft_raw_;
  std::vector<std::string> other_fields_;
  bool other_show_names_ = false;

  std::string request_code_;
  core::TIntegerList feat2number_;
  bool has_order_table_ = false;
  TEvalArgs eval_;
  std::string query_id_;
  // Read by streams through a raw pointer, in worker threads too, so it is filled before the
  // search and not changed afterwards.
  std::unique_ptr<core::TDocIdList> minus_;
  // One stream per index, at the place of the index number; Search moves them into the union.
  std::vector<StreamPtr> partial_;
  // Sum of the workers' counts, taken before their lists were cut.
  int32_t workers_full_ = 0;
  bool in_workers_ = false;
  bool clust_ = false;  // cluster grouping
  int32_t clust_ft_ = -1, clust_doc_cnt_ = 4, clust_order_ = 0, full_clust_count_ = 0;
  int32_t top_doc_count_ = 0;
  std::unique_ptr<search::TTopDocs> top_;
  int32_t full_count_ = 0;
  // Filled by the collector through a raw pointer and written to save_fn_ by Run at the end.
  std::unique_ptr<core::TMemoryStream> save_ms_;
  std::string save_fn_;
  Clock::time_point req_start_ = Clock::now(), search_end_;

  core::TInt64List req_keys_;  // sorted request-feature keys, index into req_texts_
  std::vector<std::string> req_texts_;
  // The reply, line by line. Assemble goes back to two lines added earlier, the HTML information
  // line and the JSON head, so lines must not be inserted before them.
  core::TStringList lines_;
  int32_t page_size_ = 0;
  core::TDocIdList inf_ids_;  // the documents of the informer, in result order
  Clock::duration inf_time_{};
  std::string full_list_hex_;
  bool has_full_list_ = false;
  std::string export_dir_;  // export mode: the folder the page goes to
};

void TExecution::ReadKeys() {
  // Without json or html the reply takes the XML form, htm1 included. The form flags are set
  // before the first check that can throw, because the error reply in Run depends on them.
  json_ = a_.ShowFlag == "json";
  htm1_ = a_.ShowFlag == "htm1";
  html_ = a_.ShowFlag == "html";
  only_rows_ = Key("only_table_rows") == "1";
  basket_text_ = Key("basket");
  idx::DelimTextToSL(basket_text_, basket_, ',', false, '"');
  calc_near_ = Key("no_calc_near") != "1";
  const std::string doccnt = Key("doccnt");
  // A missing or unreadable count falls back to the collection's limit, or to 20 when that limit
  // is not positive. A negative count is refused; 0 is allowed and gives a page without rows.
  max_doc_count_ = IntDef(doccnt, ns_.FMaxDocs > 0 ? ns_.FMaxDocs : 20);
  if (max_doc_count_ < 0) throw core::Exception("Error doccnt: " + doccnt);
  doc_beg_num_ = a_.DocBegNum;
  if (doc_beg_num_ <= 0)
    throw core::Exception("Error doc_beg_num: " + std::to_string(doc_beg_num_));
  // The number of the last row of the page has to fit in 32 bits: start 21 with 10 rows ends at
  // 30. The sum is made in 64 bits so that this test itself cannot overflow.
  if (static_cast<int64_t>(doc_beg_num_) + max_doc_count_ - 1 > INT32_MAX)
    throw core::Exception("Error doc_beg_num + doccnt: " + std::to_string(doc_beg_num_) + " + " +
                          std::to_string(max_doc_count_));
  getfull_ = IntDef(Key("getfull"), 0);
  order_by_ = IntDef(Key("orderby"), 0);
  min_wt_ = idx::StrToFloatDef2(Key("min_wt"), 0);
  use_query_ = Key("use_query");
  user_id_ = Key("user_id");
  // Without a folder for saved queries the wish to save is dropped without an error.
  save_query_ = Key("save_query") == "1" && !ns_.FSaveQueryPath.empty();
  save_src_ = Key("show_src_feats") == "1";
  clust_ft_ = IntDef(Key("clust_doc_ft"), -1);
  // Grouping needs a feature type; without a readable clust_doc_ft the plain document list is
  // given.
  clust_ = Key("show_by_clust") == "1" && clust_ft_ >= 0;
  // One is added for the head document, which stands in the row itself: the default of 3 keeps 4
  // members per cluster.
  clust_doc_cnt_ = IntDef(Key("clust_doc_cnt"), 3) + 1;
  clust_order_ = IntDef(Key("clust_doc_order"), 0);
  doc_info_ = Key("doc_info") == "1";
  anno_ = Key("anno") == "1";
  descr_ = Key("descr") == "1";
  anno_sent_cnt_ = IntDef(Key("anno_sent_cnt"), 5);
  snip_always_ = a_.SnipLen >= 1 && Key("snip_generate_always") != "0";
  other_show_names_ = Key("other_show_names") == "1";
  core::TStringList sl;
  idx::DelimTextToSL(Key("other_show_ft"), sl, ',', false, '"');
  for (int i = 0; i < sl.Count(); ++i) {
    std::string e = sl[i];
    // The entry as written goes to the DocDopFeatType service, while e may become the display name
    // of the type. The stored number counts empty entries too, so "a,,b" gives oft_1 and oft_3.
    other_ft_raw_.push_back(e);
    if (!e.empty()) {
      const int32_t ft = ns_.GetFeatTypeId(e);
      if (ft >= 0) e = ns_.GetFeatTypeName(ft, true);
    }
    other_ft_.emplace_back(e, i + 1);
  }
  sl.Clear();
  idx::DelimTextToSL(Key("other_show_fields"), sl, ',', false, '"');
  for (int i = 0; i < sl.Count(); ++i) other_fields_.push_back(sl[i]);
}

void TExecution::Prepare() {
  // Names resolved, then the class filter.
  request_code_ = a_.Query;
  // The query with its names resolved goes to the indexes, while request_code_ keeps the text from
  // before for the HTML information block. ResolveNames is also handed ResFeatInfo, which
  // WritePage later reads as the table of request features, so this has to come first.
  std::string q = ResolveNames(ns_, a_.Query, 0.0, a_.MF, a_.ResFeatInfo, sv_.DopIndexVal);
  const core::TIntegerList cls = ClassIds(a_.SearchClsIds);
  // A lone class 0 means no filter, whereas classes 3 and 7 wrap the query as
  // DOC_CLASS(query,3,7).
  if (cls.Count() > 1 || (cls.Count() == 1 && cls[0] >= 1)) {
    q = "DOC_CLASS(" + q;
    for (int32_t i = 0; i < cls.Count(); ++i) q += "," + std::to_string(cls[i]);
    q += ")";
  }
  // The order table of a type whose values are feature numbers.
  if (order_by_ != 0 && ns_.FeatFindIndex) {
    // An order type whose value index is marked "S" gets a table from feature id to order number.
    // The number is the place in the list that GetFeatByNum4FeatType fills; it travels with the id
    // as its object when the table is sorted by id afterwards.
    int32_t at = 0;
    if (ns_.FeatTypeIdIndex.Find(order_by_, &at)) {
      const int32_t pos = ns_.FeatTypeIdIndex.GetObjectAsInt(at);
      if (pos >= 0 && pos < ns_.FeatTypeDopInd.Count() && ns_.FeatTypeDopInd[pos] == "S") {
        core::TIntegerList ids;
        ns_.FeatFindIndex->GetFeatByNum4FeatType(static_cast<uint16_t>(order_by_), ids);
        for (int32_t i = 0; i < ids.Count(); ++i) feat2number_.AddObject(ids[i], i);
        feat2number_.Sort();
        has_order_table_ = true;
      }
    }
  }
  eval_.Query = q;
  eval_.SaveQueryDir = ns_.FSaveQueryPath;
  eval_.Params.CalcPair = a_.CalcPair;
  eval_.Params.CalcNear = calc_near_;
  eval_.Params.CalcFeaches = a_.CalcFeaches;
  eval_.Params.CalcQuorumByCnt = Key("nm_quorum") == "1";
  std::string show_lower = a_.ShowFlag;
  // Bytes above 127 may be negative as char, which tolower does not accept, hence the cast. A
  // letter c anywhere in ShowFlag, in either case, switches ShowCalcInfo on.
  for (char& c : show_lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  eval_.Params.ShowCalcInfo = show_lower.find('c') != std::string::npos;
  eval_.Params.CalcFTIDFAsOne = Key("ftidf_as_one") == "1";
  eval_.Params.CalcAndTFIDFType = IntDef(Key("calc_rank_type"), 0);
  eval_.AdditionsFT = &ns_.AdditionsFT;
  eval_.SaveSource = save_src_;
  eval_.OrderBy = order_by_;
  eval_.Feat2Number = has_order_table_ ? &feat2number_ : nullptr;

  // One collector serves the page, the informer and a short full list, so it has to hold the
  // largest of the three: rows 21 to 30, an informer over 50 documents and no full list give 50. A
  // full list above kFullListPassLimit does not count here because WriteFullList searches again
  // for it.
  top_doc_count_ = std::max({getfull_ <= kFullListPassLimit ? getfull_ : 0, a_.InformerDocCount,
                             doc_beg_num_ + max_doc_count_ - 1});
  minus_ = MinusIds(ns_);
}

void TExecution::SearchInThread() {
  // The streams are stored unfiltered and uncut; Search applies the filters after merging them.
  for (int32_t i = 0; i < ns_.Count(); ++i)
    partial_.push_back(Evaluate(*ns_.GetNearSearcher(i), eval_));
}

void TExecution::SearchInWorkers() {
  const int32_t n = ns_.Count();
  // Sized beforehand because workers end in no fixed order and a result goes to the place of its
  // Tag.
  partial_.resize(n);
  // Created once, so that the parts written by the workers share one query id.
  if (save_query_) query_id_ = idx::CreateQueryId();
  TWorkerPool pool(static_cast<size_t>(ns_.FOneSearcherThreadCount));
  std::string error;
  // Keeps the first error and leaves the failed index without a result; a worker that succeeded
  // adds its count and hands over its list.
  auto take = [&](std::vector<std::unique_ptr<TProcThread>>& ended) {
    for (auto& w : ended) {
      if (w->Failed) {
        if (error.empty()) error = w->Error;
        continue;
      }
      workers_full_ += w->FullDocCount;
      partial_[w->Tag] = std::move(w->Res);
    }
    ended.clear();
  };
  std::vector<std::unique_ptr<TProcThread>> ended;
  // An error stops the start of further workers; those already running are still waited for below.
  for (int32_t i = 0; i < n && error.empty(); ++i) {
    auto w = std::make_unique<TProcThread>();
    w->Tag = i;
    w->FNS = ns_.GetNearSearcher(i);
    w->FTopDocCount = top_doc_count_;
    w->FMinWt = min_wt_;
    if (!use_query_.empty()) w->FUseQueryRdr = SavedFilter();
    if (!user_id_.empty()) w->FUserIdRdr = collection::GetUserGoodDocsReader(ns_, user_id_);
    w->FMinus = minus_.get();
    w->FNewSaveQId = query_id_;
    w->FEval = &eval_;
    // Takes ended workers first, which frees their slots and shows an error early. With a free
    // slot the worker starts and the outer loop moves to the next index; otherwise this waits
    // until one ends and tries again.
    for (;;) {
      pool.Collect(false, ended);
      take(ended);
      if (!error.empty()) break;
      if (pool.HasFree()) {
        // Spaces the starts by the collection's pause in milliseconds; below 1 there is none.
        if (ns_.FOneUserThreadTimeoutOpen >= 1)
          std::this_thread::sleep_for(std::chrono::milliseconds(ns_.FOneUserThreadTimeoutOpen));
        // The result needs no test: HasFree was true just now, and slots are filled by this thread
        // alone.
        pool.TryStart(w);
        break;
      }
      pool.Collect(true, ended);
      take(ended);
    }
  }
  while (pool.Busy()) {
    pool.Collect(true, ended);
    take(ended);
  }
  // Thrown after the last worker has ended; Run turns it into the error reply.
  if (!error.empty()) throw core::Exception(error);
}

void TExecution::Search() {
  const auto search_start = Clock::now();
  // The searchers of addition indexes serve every index's evaluation and
  // are not to be shared between threads: with them, one thread searches.
  in_workers_ =
      ns_.FOneSearcherThreadCount >= 2 && getfull_ < 1 && !clust_ && ns_.AdditionsFT.Count() == 0;
  // Workers cut an index to its best top_doc_count_ documents, while the single thread passes on
  // whole streams. Clusters counted over cut lists would come out too small, so grouping stays
  // with the single thread.
  if (in_workers_)
    SearchInWorkers();
  else
    SearchInThread();

  search::TNearSearchResArr arr;
  for (auto& p : partial_)
    arr.push_back(p ? std::move(p) : std::make_unique<search::TEmptySearchRes>());
  partial_.clear();
  const int32_t n = static_cast<int32_t>(arr.size());
  StreamPtr minus;
  // A second reader over the shared id list, with a read position of its own. After workers the
  // deleted documents are already gone and this takes nothing more away.
  if (minus_) minus = std::make_unique<search::TListDocsReader>(minus_.get(), false);
  StreamPtr merged = std::make_unique<search::TFeatDocsUnion>(std::move(arr), n, std::move(minus));
  // Workers have applied both filters before they counted and cut; the single thread applies them
  // here, on the merged stream.
  if (!in_workers_) {
    if (!use_query_.empty())
      merged = collection::GetSaveQueryReader(ns_, use_query_, std::move(merged));
    if (!user_id_.empty())
      merged = std::make_unique<search::TIntersectReader>(
          std::move(merged), collection::GetUserGoodDocsReader(ns_, user_id_));
  }
  // Run then returns an empty text, so no collector is built.
  if (a_.SaveToBase) return;

  // The plain collector below is given save_ms_ to fill, and Run writes it to save_fn_ once the
  // page is done. Workers have written their own parts by now.
  if (!in_workers_ && save_query_) {
    query_id_ = collection::ReserveQueryId(ns_.FSaveQueryPath, ns_.FSavedQueryBound);
    save_fn_ = collection::SavedQueryFile(ns_.FSaveQueryPath, query_id_);
    save_ms_ = std::make_unique<core::TMemoryStream>();
  }
  if (clust_) {
    // Documents grouped by the cluster id their value index holds; the
    // cluster collectors keep no saved query.
    const int32_t clusters = doc_beg_num_ + max_doc_count_ - 1;
    // The readers ids, dates and feats are handed over as raw pointers and freed at the end of
    // their blocks, and merged is freed further down. The collector must therefore be finished
    // with them when its constructor returns.
    auto ids = ns_.GetDocDopIndReader(clust_ft_, false);
    // Order 1 works from the cluster ids alone. Other orders also get the feature reader and, when
    // the collection names a date type that resolves, a reader of the dates; otherwise dates stays
    // null.
    if (clust_order_ == 1) {
      top_ = std::make_unique<search::TTopDocs>(ids.get(), merged.get(), clusters, clust_doc_cnt_,
                                                full_count_, full_clust_count_, min_wt_);
    } else {
      std::unique_ptr<idx::TDopIndReaderUnion> dates;
      if (ns_.DocDateFeatType.Count() > 0) {
        const int32_t dft = ns_.GetFeatTypeId(ns_.DocDateFeatType[0]);
        if (dft >= 0) dates = ns_.GetDocDopIndReader(dft, false);
      }
      auto feats = ns_.GetFullFeatReaderUnion(clust_ft_, -1);
      top_ = std::make_unique<search::TTopDocs>(clust_order_, static_cast<uint16_t>(clust_ft_),
                                                feats.get(), dates.get(), ids.get(), nullptr,
                                                nullptr, merged.get(), clusters, clust_doc_cnt_,
                                                true, full_count_, full_clust_count_, min_wt_, 0);
    }
  } else {
    top_ = std::make_unique<search::TTopDocs>(merged.get(), top_doc_count_, min_wt_, full_count_,
                                              a_.DopDocIds, save_ms_.get());
  }
  // The collector saw cut lists, so its own count is too low: three indexes with 1000 hits each,
  // cut to 20, reach it as 60 documents, while the workers counted 3000.
  if (in_workers_) full_count_ = workers_full_;
  merged.reset();
  (void)search_start;
  search_end_ = Clock::now();
}

// Writes one document as a single element with attributes. The optional ones follow the request's
// switches, and a service that is not set leaves its attribute empty rather than out. The window
// length is written one higher than MinWinLen, as in JsonRow, while HtmlRow prints the bare
// figure.
std::string TExecution::XmlRow(int32_t i, const search::TDocInfo& d) {
  const int64_t id = d.DocId;
  std::string r =
      "  <doc" + Attr("id", std::to_string(id)) + Attr("rank", idx::FloatToStrDot(d.RankRes)) +
      Attr("srt", idx::FloatToStrDot(d.RankSrt)) + Attr("zone", std::to_string(d.FromZone)) +
      Attr("win_pos", std::to_string(d.MinWinPos)) +
      Attr("win_len", std::to_string(d.MinWinLen + 1));
  auto x = [](const std::string& s) { return idx::ReplaceXMLStr(s); };
  if (doc_info_) {
    r += Attr("doc_name", x(ns_.GetDocPath(id) + "/" + ns_.GetDocName(id)));
    r += Attr("title", x(sv_.DocZgl ? sv_.DocZgl(id) : std::string()));
    r += Attr("src", x(sv_.DocSrc ? sv_.DocSrc(id) : std::string()));
    r += Attr("dt", x(sv_.DocDate ? sv_.DocDate(id) : std::string()));
  }
  // SnipBegNum counts from 1 and i from 0 within the page: with SnipBegNum 3 and SnipDocCnt 2 the
  // rows with i 2 and 3 get a snippet. Without snip_always_ the window position must also be 2 or
  // more.
  if (a_.SnipLen >= 1 && i >= a_.SnipBegNum - 1 && i < a_.SnipBegNum + a_.SnipDocCnt - 1 &&
      (snip_always_ || d.MinWinPos >= 2))
    r += Attr("snip", x(sv_.DocSnippet ? sv_.DocSnippet(id, 0, d.MinWinPos, d.MinWinLen,
                                                        a_.ResFeatInfo, a_.SnipLen)
                                       : std::string()));
  if (anno_)
    r += Attr("anno",
              x(sv_.DocAnno ? sv_.DocAnno(id, 0, anno_sent_cnt_, a_.StartTextReq) : std::string()));
  if (descr_) r += Attr("descr", x(ns_.GetDocDescr(id)));
  for (size_t k = 0; k < other_ft_.size(); ++k) {
    if (other_ft_raw_[k].empty()) continue;
    r += " oft_" + std::to_string(other_ft_[k].second) + "=\"" +
         x(sv_.DocDopFeatType ? sv_.DocDopFeatType(id, other_ft_raw_[k]) : std::string()) + "\"";
  }
  // The number is the place in the requested list with empty entries counted, so an attribute can
  // be matched to the request even when some entries are skipped.
  for (size_t k = 0; k < other_fields_.size(); ++k) {
    if (other_fields_[k].empty()) continue;
    r += " ofld_" + std::to_string(k + 1) + "=\"" +
         x(sv_.DocFields ? sv_.DocFields(id, 0, other_fields_[k]) : std::string()) + "\"";
  }
  return r + "/>";
}

// The rank as HTML rows show it: two decimals, never below "0.01".
std::string RankShow(double r) {
  // 0.004 shows as 0.01 and 3.14159 as 3.14.
  return r > 0.01 ? idx::FloatToStrDot(core::RoundTo(r, -2)) : std::string("0.01");
}

// The place in the page text that HtmlPage replaces with the result.
constexpr char kSearchResultMark[] = "<search_result/>";

// A feature name for HTML: names are stored upper-cased, so an entity in
// one reads "&AMP;"; made the character again, then escaped once.
std::string FeatNameText(const std::string& name) {
  return idx::ReplaceXMLStr(idx::ReplaceXMLStrBack(idx::NormalizeXMLSym(name)));
}

std::string Round2(double r) { return idx::FloatToStrDot(core::RoundTo(r, -2)); }

// Adds what stands above the rows: warnings, the information block and the table head. The columns
// of the head have to match the cells HtmlRow writes, including the image column, which both add
// when DocImgURLField is set.
void TExecution::HtmlHead() {
  auto x = [](const std::string& s) { return idx::ReplaceXMLStr(s); };
  if (a_.WarningSL != nullptr && a_.WarningSL->Count() > 0) {
    lines_.Add("<div class=\"warnings\">");
    for (int i = 0; i < a_.WarningSL->Count(); ++i)
      lines_.Add("<div class=\"req-warning\"" +
                 Attr("type", std::to_string(a_.WarningSL->Objects(i))) + ">" +
                 x((*a_.WarningSL)[i]) + "</div>");
    lines_.Add("</div>");
  }
  const std::string what = core::Cp(clust_ ? "кластеров" : "документов");
  // The stamp is offered as the name of an export folder. It holds no slash, so PrepareExport
  // accepts it when it comes back as the folder name.
  const std::string stamp = core::FormatDateTime("yyyymmdd_hhnnss.zzz", core::Now());
  std::string info = "<div class=\"search-res-main-info\">" + core::Cp("Показано ") + what +
                     ": <b class=\"show-doc-count\">" + std::to_string(page_size_) + "</b>" +
                     core::Cp(" из ") + "<b class=\"full-doc-count\">" +
                     std::to_string(clust_ ? full_clust_count_ : full_count_) + "</b>";
  if (clust_) info += core::Cp(" (документов найдено: ") + std::to_string(full_count_) + ")";
  info += "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;" + core::Cp("Время поиска: ") + "<b>" +
          Duration(search_end_ - req_start_) + "</b>&nbsp;(<a href=\"\" " +
          "class=\"search-res-dop-info-show\">" + core::Cp("инфо") + "</a>)";
  info += "<div class=\"search-res-dop-info\">" + core::Cp("Сохранить документы в ") +
          "<a id=\"save_docs_to_files\" href=\"#\" params=\"" +
          x(a_.UnparsedParams + "&savefolder=" + stamp) + "\">" + stamp + "</a>" +
          core::Cp(" в количеcтве: ") +
          "<input id=\"save_docs_to_files_count\" type=\"text\" value=\"100\"></input>" +
          " <a href=\"#\" class=\"del-doc-query\" title=\"" + core::Cp("удалить из индекса") +
          "\" use_query=\"" + query_id_ + "\">&#10008;</a>$TIME_INFO$<br/>" +
          core::Cp("Количество NE в запросе: ") + "<b>" + std::to_string(a_.ReqLen) + "</b><br/>" +
          core::Cp("Реальный запрос: ") + "<i>" + x(Key("trans_reqtext")) + "</i><br/>" +
          core::Cp("Код запроса: ") + "<b>" + x(request_code_) + "</b></div></div>";
  // The place of the line is remembered because its $TIME_INFO$ mark is filled in by Assemble,
  // after the later steps have been timed.
  info_line_ = lines_.Add(info);
  lines_.Add("<table class=\"res-tbl\"><thead>");
  std::string head = "<tr><th class=\"rth\">" + core::Cp("Ранг/ИД") +
                     "</th><th class=\"rth rtd-wt2\" title=\"Feats Found / ElemFeats / Tf*Idf "
                     "Rank / Near Rank / RankQuorum\">" +
                     core::Cp("Расчет") +
                     "</th><th class=\"rth rtd-pos\" title=\"MinWinPos / MinWinLen / "
                     "Zone\">MWP/L</th>";
  if (!ns_.DocImgURLField.empty()) head += "<th class=\"rth rtd-img\" title=\"Image\">Img</th>";
  head += "<th class=\"rth\">" + core::Cp("Местоположение / Сниппет (") +
          "<input type=\"checkbox\" class=\"show-hidden-search-res-data\">" +
          core::Cp(" еще поля)") + "</th></tr></thead>";
  lines_.Add(head);
}

std::string TExecution::DateBlock(const std::string& date, const char* date_cls) const {
  if (date.empty()) return {};
  auto x = [](const std::string& s) { return idx::ReplaceXMLStr(s); };
  // Splits date and time where a blank is followed by two characters and a colon, with room for
  // the minutes: "05.01.2020 12:30" gives two spans, and other text stays whole in one.
  const size_t blank = date.find(' ');
  if (blank != std::string::npos && blank + 5 < date.size() && date[blank + 3] == ':')
    return " <span class=\"" + std::string(date_cls) + "\">" + x(date.substr(0, blank)) +
           "</span> <span class=\"rtd-tm\">" + x(date.substr(blank + 1)) + "</span>";
  return " <span class=\"" + std::string(date_cls) + "\">" + x(date) + "</span>";
}

// Builds one table row for both kinds of list. With clust_list the row stands for a cluster: d is
// its head member, the source features, extra fields and cluster mark are left out, and the member
// list is added in the last cell. The number shown is doc_beg_num_ + i, so i has to be the place
// within the page.
std::string TExecution::HtmlRow(int32_t i, const search::TDocInfo& d,
                                const std::string* clust_list) {
  auto x = [](const std::string& s) { return idx::ReplaceXMLStr(s); };
  const bool in_clust = clust_list != nullptr;
  const int64_t id = d.DocId;
  const std::string ids = std::to_string(id);
  std::string snip;
  // Unlike the other two forms, the rows are not limited by SnipBegNum and SnipDocCnt here.
  if (snip_always_ || d.MinWinPos >= 2)
    snip = sv_.DocSnippet ? sv_.DocSnippet(id, d.FromZone, d.MinWinPos, d.MinWinLen, a_.ResFeatInfo,
                                           a_.SnipLen)
                          : std::string();
  std::string anno;
  if (anno_)
    anno +=
        "<br /><i class=\"rtd-anno\"><b>" + core::Cp("Аннотация: ") + "</b> " +
        x(reports::ReplaceTegInStrSpace(sv_.DocAnno ? sv_.DocAnno(id, in_clust ? 0 : d.FromZone,
                                                                  anno_sent_cnt_, a_.StartTextReq)
                                                    : std::string())) +
        "</i>";
  if (descr_)
    anno += "<br /><i class=\"rtd-descr\"><b>" + core::Cp("Описание: ") + "</b> " +
            x(reports::ReplaceTegInStrSpace(ns_.GetDocDescr(id))) + "</i>";
  if (save_src_ && !in_clust) {
    std::string items;
    bool first = true;
    for (const auto& f : d.SourceFeats) {
      const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(f.FeatType), f.NewFeatId);
      int32_t at = 0;
      // Features that are not part of the request are skipped, while the number in brackets below
      // counts the skipped ones as well.
      if (!req_keys_.Find(key, &at)) continue;
      if (!first) items += ", ";
      first = false;
      items += "/" + x(ns_.GetFeatTypeName(f.FeatType, true)) + "=\"" +
               FeatNameText(req_texts_[req_keys_.GetObjectAsInt(at)]) + "\"";
    }
    anno += "<br /><i class=\"rtd-descr\"><b>" + core::Cp("Найдено по [") +
            std::to_string(d.SourceFeats.size()) + "]: </b>" + items + "</i>";
  }
  for (const std::string& f : other_fields_) {
    if (f.empty() || in_clust) continue;
    anno += "<br /><i class=\"rtd-descr\"><b>" + x(f) + ": </b> " +
            x(sv_.DocFields ? sv_.DocFields(id, 0, f) : std::string()) + "</i>";
  }
  const std::string path_name = ns_.GetDocPath(id) + "/" + ns_.GetDocName(id);
  std::string title = sv_.DocZgl ? sv_.DocZgl(id) : std::string();
  if (title.empty()) title = path_name;
  std::string src = "</br>";
  const std::string source = sv_.DocSrc ? sv_.DocSrc(id) : std::string();
  if (!source.empty()) src += "<span class=\"rtd-src\">" + x(source) + "</span>";
  src += DateBlock(sv_.DocDate ? sv_.DocDate(id) : std::string(), "rtd-date");
  if (ns_.ClustIdFtId >= 0 && !in_clust) {
    const std::string v = ns_.GetDopValForDoc(id, ns_.ClustIdFtId);
    const std::string ft = x(ns_.GetFeatTypeName(ns_.ClustIdFtId, false));
    if (!v.empty()) {
      int64_t cnt = 0;
      // A value that cannot be resolved to a feature shows a count of 0 instead of failing the
      // whole reply.
      try {
        cnt = ns_.GetDocCountForFeat(ns_.ClustIdFtId, ns_.GetFeatId(ns_.ClustIdFtId, v), 0);
      } catch (const core::Exception&) {
        cnt = 0;
      }
      src += " <span class=\"rtd-cl\" cl_id=\"" + x(v) + "\" ft=\"" + ft + "\">" +
             core::Cp("кластер: ") + x(v) + " (" + std::to_string(cnt) + ")</span>";
    } else {
      src += " <span class=\"rtd-cl\" cl_id=\"\" ft=\"" + ft + "\">" + core::Cp("[без кластера]") +
             "</span>";
    }
  }
  src += "<b class=\"hl-ft-lnk\" title=\"" + core::Cp("подсветка найденных NE") +
         "\"></b><b class=\"inf-lnk\" title=\"" + core::Cp("информация о документе") +
         "\"></b><b class=\"dtxt-nw-lnk\" title=\"" + core::Cp("текст в новом окне") + "\"></b>";
  const bool basket_on = ns_.FUseBasket;
  // The basket holds ids as text, so the lookup uses the decimal form of the id.
  const bool in_basket = basket_on && basket_.IndexOf(ids) >= 0;
  std::string r = "<tr docid=\"" + ids + "\" zone=\"" + std::to_string(d.FromZone) +
                  "\" win_pos=\"" + std::to_string(d.MinWinPos) + "\" win_len=\"" +
                  std::to_string(d.MinWinLen) + "\">";
  r += "<td class=\"" + std::string(in_basket ? "rtd-wt bsk-tbl-line" : "rtd-wt") + "\"" +
       (in_clust ? std::string() : " title=\"" + idx::FloatToStrDot(d.RankRes) + "\"") + ">";
  if (basket_on)
    r += "<input type=\"checkbox\" class=\"basketcb\" id=\"bcb" + ids + "\"" +
         (in_basket ? " checked=\"checked\"" : "") + "> ";
  r += RankShow(d.RankRes);
  if (basket_on)
    r += " <div class=\"" + std::string(in_basket ? "bsk-nis bsk-is" : "bsk-nis") + "\" id=\"bis" +
         ids + "\"" + (in_basket ? " title=\"" + core::Cp("В избранном") + "\"" : "") + "></div>";
  r += "<br/><b class=\"rtd-num\">" + std::to_string(doc_beg_num_ + i) + "</b> " +
       (in_clust ? "<b class=\"rtd-id\">" + ids + "</b>"
                 : "<span class=\"rtd-id\">" + ids + "</span>");
  r += "</td><td class=\"rtd-wt2\">" + std::to_string(d.FeatsFound) + "/" +
       (in_clust ? std::string() : std::to_string(d.ElemFeats) + "/") + Round2(d.RankTFIDF) + "/" +
       Round2(d.RankNear) + "/" + Round2(d.RankQuorum);
  r += "</td><td class=\"rtd-pos\">" + std::to_string(d.MinWinPos) + "/" +
       std::to_string(d.MinWinLen) + "/" + std::to_string(d.FromZone);
  if (!ns_.DocImgURLField.empty())
    r += "</td><td class=\"rtd-img\"><img src=\"" +
         x(sv_.DocImgUrl ? sv_.DocImgUrl(id) : std::string()) + "\">";
  r += "</td><td class=\"rtd-name\"><a class=\"rtd-link\" target=\"_blank\" href=\"" +
       x(ns_.FBaseUrl) + "doc_text?doc_id=" + ids +
       (ns_.FShowIndexInDocument ? "&amp;show_all_feats=1" : "") +
       "&amp;zone=" + std::to_string(d.FromZone) + "&amp;win_pos=" + std::to_string(d.MinWinPos) +
       "#findwinflag\" title=\"" + x(path_name) + "\">" + x(title) +
       "</a><br/><span class=\"rtd-snip\">" + snip + anno + "</span>" + src +
       (in_clust ? *clust_list : std::string()) + "</td></tr>";
  return r;
}

// The title of a cluster row's member list and one entry per further
// member (the head stands in the row itself).
std::string TExecution::ClusterList(const search::TDocInfo& cur, int32_t number, int32_t members) {
  auto x = [](const std::string& s) { return idx::ReplaceXMLStr(s); };
  // In cluster mode the collector's current record describes a cluster: its DocId is the cluster
  // id, negative for a document without one, and its MinWindow is printed as the number of
  // documents the query found in it.
  const int64_t c = cur.DocId;
  std::string o = "<div class=\"rtd-clust-doc-list\"><div class=\"rtd-clust-doc-list-title\">";
  if (c < 0) {
    o += core::Cp("документ без кластера") + "</div>";
  } else {
    int32_t at = -1;
    for (int i = 0; i < ns_.FeatTypes.Count() && at < 0; ++i)
      if (ns_.FeatTypes.Objects(i) == clust_ft_) at = i;
    // With an "S" index the cluster id is a feature id and its name is looked up. Otherwise the id
    // itself is the value, and the feature id needed for the count is found from its text.
    const bool by_name =
        at >= 0 && at < ns_.FeatTypeDopInd.Count() && ns_.FeatTypeDopInd[at] == "S";
    std::string text =
        by_name ? ns_.GetFeatName(clust_ft_, static_cast<int32_t>(c)) : std::to_string(c);
    int64_t cnt = 0;
    try {
      cnt = ns_.GetDocCountForFeat(
          clust_ft_, by_name ? static_cast<int32_t>(c) : ns_.GetFeatId(clust_ft_, text), 0);
    } catch (const core::Exception&) {
      cnt = 0;
    }
    o += core::Cp("кластер ") + std::to_string(number) +
         " <a href=\"#\" class=\"rtd-clust-id\" ft=\"" + x(ns_.GetFeatTypeName(clust_ft_, false)) +
         "\">" + FeatNameText(text) + "</a> <span class=\"rtd-clust-id-find\">" +
         core::Cp("(всего документов в кластере &mdash; ") + std::to_string(cnt) +
         core::Cp(", по запросу &mdash; ") + std::to_string(cur.MinWindow) +
         ")</span> <button class=\"rtd-clust-similar\">" + core::Cp("похожие") + "</button></div>";
  }
  // Member 0 is the head and already stands in the row. The members belong to the collector's
  // current cluster, so this has to run before ClusterRows calls Next.
  for (int32_t k = 1; k < members; ++k) {
    const search::TDocInfo d = top_->GetGetDocForClust(k);
    const std::string ids = std::to_string(d.DocId);
    const std::string source = sv_.DocSrc ? sv_.DocSrc(d.DocId) : std::string();
    o += "<div class=\"rtd-clust-doc\" docid=\"" + ids +
         "\"><a class=\"rtd-clust-link\" target=\"_blank\" href=\"" + x(ns_.FBaseUrl) +
         "doc_text?doc_id=" + ids + (ns_.FShowIndexInDocument ? "&amp;show_all_feats=1" : "") +
         "&amp;zone=" + std::to_string(d.FromZone) + "&amp;win_pos=" + std::to_string(d.MinWinPos) +
         "#findwinflag\" title=\"" + x(ns_.GetDocPath(d.DocId) + "/" + ns_.GetDocName(d.DocId)) +
         "\"><span class=\"rtd-clust-wt\">" + RankShow(d.RankRes) + "</span>" +
         x(sv_.DocZgl ? sv_.DocZgl(d.DocId) : std::string()) + "</a>" +
         (source.empty() ? std::string()
                         : "<span class=\"rtd-clust-src\">" + x(source) + "</span>") +
         DateBlock(sv_.DocDate ? sv_.DocDate(d.DocId) : std::string(), "rtd-clust-date") +
         "<span class=\"rtd-clust-doc-id\">ID: " + ids + "</span></div>";
  }
  return o + "</div>";
}

void TExecution::ClusterRows() {
  int32_t n = 0;
  // Walks the collector again from the start, because members are read for the current cluster. n
  // numbers the clusters from 1: with doc_beg_num_ 11 and a page of 10, clusters 11 to 20 are
  // written.
  for (top_->First(); !top_->Eof(); top_->Next(0)) {
    ++n;
    if (n < doc_beg_num_) continue;
    if (n - doc_beg_num_ >= page_size_) break;
    const search::TDocInfo cur = *top_->GetCurrDoc();
    const int32_t members = top_->GetGetDocForClustCount();
    // A cluster without members gets no row, but its number stays used.
    if (members <= 0) continue;
    // The head member stands for the cluster with the cluster's figures.
    search::TDocInfo head = top_->GetGetDocForClust(0);
    head.FeatsFound = cur.FeatsFound;
    head.RankTFIDF = cur.RankTFIDF;
    head.RankNear = cur.RankNear;
    head.RankQuorum = cur.RankQuorum;
    const std::string list = ClusterList(cur, n, members);
    lines_.Add(HtmlRow(n - doc_beg_num_, head, &list));
    // Assemble compares this with the cluster total to decide on the button for more results.
    clust_num_ = n;
  }
}

// Puts the result into the page that the service builds from the parameters and the basket text.
// Without the service the bare result is returned; a page without the mark is returned as it is.
// The first mark alone is replaced.
std::string TExecution::HtmlPage(const std::string& result) {
  if (!sv_.ReqPageText) return result;
  std::string page = sv_.ReqPageText(&P_, basket_text_);
  const size_t at = page.find(kSearchResultMark);
  if (at != std::string::npos) page.replace(at, std::strlen(kSearchResultMark), result);
  return page;
}

std::string TExecution::JsonRow(int32_t i, const search::TDocInfo& d) {
  const int64_t id = d.DocId;
  auto j = [](const std::string& s) { return idx::ReplaceJSONStr(s); };
  // The head line is already in lines_, so the first row meets a count of 1 and gets no comma,
  // while later rows meet 2 or more.
  std::string r = lines_.Count() >= 2 ? "," : "";
  r += "{" + JsonPair("id", std::to_string(id)) + "," +
       JsonPair("rank", idx::FloatToStrDot(d.RankRes)) + "," +
       JsonPair("zone", std::to_string(d.FromZone)) + "," +
       JsonPair("req_feats", std::to_string(d.ElemFeats)) + "," +
       JsonPair("win_pos", std::to_string(d.MinWinPos)) + "," +
       JsonPair("win_len", std::to_string(d.MinWinLen + 1));
  if (doc_info_) {
    r += "," + JsonPair("doc_name", j(ns_.GetDocPath(id) + "/" + ns_.GetDocName(id)));
    r += "," + JsonPair("title", j(sv_.DocZgl ? sv_.DocZgl(id) : std::string()));
    r += "," + JsonPair("src", j(sv_.DocSrc ? sv_.DocSrc(id) : std::string()));
    r += "," + JsonPair("dt", j(sv_.DocDate ? sv_.DocDate(id) : std::string()));
  }
  if (a_.SnipLen >= 1 && i >= a_.SnipBegNum - 1 && i < a_.SnipBegNum + a_.SnipDocCnt - 1 &&
      (snip_always_ || d.MinWinPos >= 2))
    r += "," + JsonPair("snip", j(sv_.DocSnippet ? sv_.DocSnippet(id, 0, d.MinWinPos, d.MinWinLen,
                                                                  a_.ResFeatInfo, a_.SnipLen)
                                                 : std::string()));
  if (anno_)
    r += "," + JsonPair("anno", j(sv_.DocAnno ? sv_.DocAnno(id, 0, anno_sent_cnt_, a_.StartTextReq)
                                              : std::string()));
  if (descr_) r += "," + JsonPair("descr", j(ns_.GetDocDescr(id)));
  if (save_src_) {
    // Source features that name a request feature, with its text.
    std::string items;
    for (const auto& f : d.SourceFeats) {
      const int64_t key = idx::Feat2Int64(static_cast<uint16_t>(f.FeatType), f.NewFeatId);
      int32_t at = 0;
      if (!req_keys_.Find(key, &at)) continue;
      if (!items.empty()) items += ",";
      items += "{\"ft\": \"" + j(ns_.GetFeatTypeName(f.FeatType, true)) +
               "\", \"id\": " + std::to_string(f.NewFeatId) + ", \"name\": \"" +
               j(req_texts_[req_keys_.GetObjectAsInt(at)]) + "\"}";
    }
    r += ",\"src_feats\":[" + items + "]";
  }
  for (size_t k = 0; k < other_ft_.size(); ++k) {
    if (other_ft_raw_[k].empty()) continue;
    // With other_show_names_ the key is the display name found in ReadKeys, otherwise the numbered
    // form that XmlRow uses.
    const std::string key =
        other_show_names_ ? other_ft_[k].first : "oft_" + std::to_string(other_ft_[k].second);
    r += "," + JsonPair(j(key), j(sv_.DocDopFeatType ? sv_.DocDopFeatType(id, other_ft_raw_[k])
                                                     : std::string()));
  }
  for (size_t k = 0; k < other_fields_.size(); ++k) {
    if (other_fields_[k].empty()) continue;
    const std::string key = other_show_names_ ? other_fields_[k] : "ofld_" + std::to_string(k + 1);
    r += "," + JsonPair(j(key),
                        j(sv_.DocFields ? sv_.DocFields(id, 0, other_fields_[k]) : std::string()));
  }
  return r + "}";
}

void TExecution::WritePage() {
  // The request-feature table of the rows.
  req_keys_.SetSorted(true);
  req_keys_.SetDuplicates(core::TDuplicates::dupIgnore);
  // Maps feature keys to the request's texts for the source-feature lists of the rows. Names that
  // are not feature keys are skipped, and of two equal keys the first text stays. The object
  // stored with a key is the index of its text in req_texts_, so it is taken before the text is
  // added.
  if (a_.ResFeatInfo != nullptr) {
    for (int i = 0; i < a_.ResFeatInfo->Count(); ++i) {
      int64_t key = 0;
      try {
        key = idx::FeatStr2Int64(a_.ResFeatInfo->Names(i));
      } catch (const core::Exception&) {
        continue;
      }
      int32_t at = 0;
      if (req_keys_.Find(key, &at)) continue;
      req_keys_.AddObject(key, static_cast<intptr_t>(req_texts_.size()));
      req_texts_.push_back(a_.ResFeatInfo->ValueFromIndex(i));
    }
  }
  const int32_t count = top_->GetCount();
  // The rows really present: 25 documents with start 21 and 10 asked for give 5, and a start
  // beyond the end gives 0.
  page_size_ =
      std::min<int64_t>(max_doc_count_, std::max<int64_t>(0, int64_t{count} - doc_beg_num_ + 1));
  std::vector<search::TDocInfo> page;
  int32_t k = 0;
  const bool with_informer = a_.InformerDocCount > 0 && !only_rows_ && sv_.Informer;
  // One pass gathers both the informer's documents, counted from the start of the result, and the
  // rows of the page, so it may run on past the page until the informer has enough. Rows are
  // copied because the collector moves on.
  for (top_->First(); !top_->Eof(); top_->Next(0), ++k) {
    if (with_informer && inf_ids_.Count() < a_.InformerDocCount) {
      // A cluster adds its members together, so the list may end longer than InformerDocCount.
      if (top_->AsCluster()) {
        for (int32_t m = 0; m < top_->GetGetDocForClustCount(); ++m)
          inf_ids_.Add(top_->GetGetDocForClust(m).DocId);
      } else {
        inf_ids_.Add(top_->GetCurrDoc()->DocId);
      }
    }
    if (k < doc_beg_num_ - 1) continue;
    if (static_cast<int32_t>(page.size()) >= page_size_) {
      if (!with_informer || inf_ids_.Count() >= a_.InformerDocCount) break;
      continue;
    }
    page.push_back(*top_->GetCurrDoc());
    if (!export_dir_.empty() && !clust_ && !only_rows_) ExportDoc(page.back());
  }
  const auto out_start = Clock::now();
  if (html_) {
    if (!only_rows_) HtmlHead();
  } else if (json_) {
    lines_.Add("{\"total\":0,\"rows\":[");
  } else {
    lines_.Add(kXmlDecl);
    std::string head = "<doclist" + Attr("count", std::to_string(page_size_)) +
                       Attr("time", Duration(out_start - search_end_)) +
                       Attr("fullcount", std::to_string(full_count_));
    if (a_.ReqLen >= 0) head += Attr("ReqWordCnt", std::to_string(a_.ReqLen));
    if (!query_id_.empty()) head += Attr("query_id", query_id_);
    lines_.Add(head + ">");
  }
  if (html_ && clust_) {
    // ClusterRows has written its rows itself, so the loop below must find none.
    ClusterRows();
    page.clear();
  }
  for (int32_t i = 0; i < static_cast<int32_t>(page.size()); ++i)
    // Cluster rows have an HTML form only: an empty line stands for each.
    lines_.Add(clust_  ? std::string()
               : html_ ? HtmlRow(i, page[i])
               : json_ ? JsonRow(i, page[i])
                       : XmlRow(i, page[i]));
  data_time_ = Clock::now() - out_start;
}

void TExecution::WriteFullList() {
  if (getfull_ < 1) return;
  TFullListWriter w;
  // Above the limit the collector was not sized for the list, so the indexes are searched again
  // and the stream is written straight out. The changes go to a copy of eval_ and switch off
  // special rank calculations and source features for this pass.
  if (getfull_ > kFullListPassLimit) {
    // Every document: a second pass over the indexes.
    TEvalArgs e = eval_;
    e.Params.CalcQuorumByCnt = false;
    e.Params.CalcFTIDFAsOne = false;
    e.Params.CalcAndTFIDFType = 0;
    e.SaveSource = false;
    e.Feat2Number = nullptr;
    search::TNearSearchResArr arr;
    for (int32_t i = 0; i < ns_.Count(); ++i) arr.push_back(Evaluate(*ns_.GetNearSearcher(i), e));
    const int32_t n = static_cast<int32_t>(arr.size());
    StreamPtr minus;
    if (minus_) minus = std::make_unique<search::TListDocsReader>(minus_.get(), false);
    StreamPtr s = std::make_unique<search::TFeatDocsUnion>(std::move(arr), n, std::move(minus));
    if (!use_query_.empty()) s = collection::GetSaveQueryReader(ns_, use_query_, std::move(s));
    // The user's documents and the minimum rank restrict it as they do the
    // short list.
    if (!user_id_.empty())
      s = std::make_unique<search::TIntersectReader>(
          std::move(s), collection::GetUserGoodDocsReader(ns_, user_id_));
    for (s->First(); !s->Eof(); s->Next(0)) {
      const search::TDocInfo& d = *s->GetCurrDoc();
      // min_wt_ is tested by hand because no collector stands in between here.
      if (d.RankRes < min_wt_) continue;
      w.Add(d);
    }
  } else {
    // The writer stores id differences, hence the order by id. The sort replaces the result order,
    // so the rows must have been written before; Run keeps to that.
    top_->SortArrayByDocId();
    const int32_t n = std::min(top_->GetCount(), getfull_);
    int32_t k = 0;
    for (top_->First(); !top_->Eof() && k < n; top_->Next(0), ++k) w.Add(*top_->GetCurrDoc());
  }
  full_list_hex_ = BytesToHex(w.Finish());
  has_full_list_ = true;
}

// The informer block of the result: the characteristic features of one type
// over the first documents of the result.
void TExecution::WriteInformer() {
  // Nothing is added without the service, without a document count or for bare rows. WritePage
  // tests the same three conditions when it fills inf_ids_, and the two places have to agree.
  if (a_.InformerDocCount <= 0 || only_rows_ || !sv_.Informer) return;
  const auto start = Clock::now();
  const std::string ft_text = Key("informer_ft");
  int32_t ft = ns_.GetFeatTypeId(ft_text);
  // An unknown or missing type name falls back to the term type.
  if (ft < 0) ft = collection::kTermFeatType;
  const search::TInformer inf =
      sv_.Informer(inf_ids_, ft, IntDef(Key("zone"), 0), a_.InformerDocCount, full_count_,
                   Key("informer_trim") != "0", Key("informer_use_col_freq") == "1");
  const bool with_name = Key("informer_conc_name") == "1";
  const auto& items = inf.Item;
  auto real = [](double v) { return idx::FloatToStrDot(v); };
  if (html_) {
    lines_.Add("<div id=\"informer\" cnt=\"" + std::to_string(items.size()) +
               "\"><div class=\"informer-type\"><select id=\"informer_ft\" name=\"informer_ft\">");
    for (int i = 0; i < ns_.FeatTypes.Count(); ++i) {
      const std::string& name = ns_.FeatTypes[i];
      const int32_t id = static_cast<int32_t>(ns_.FeatTypes.Objects(i));
      std::string label = name;
      int32_t at = -1;
      // A synonym replaces the label in the list, and one that is empty or starts with '#' or ';'
      // hides the type.
      if (ns_.MainFeatTypeSyn.Find(core::AnsiUpperCaseN(name), &at)) {
        label = ns_.MainFeatTypeSynVal[at];
        if (label.empty() || label[0] == '#' || label[0] == ';') continue;
      }
      lines_.Add(std::string("<option ") + (id == ft ? "selected " : "") + "value=\"" +
                 std::to_string(id) + "\" class=\"clr-ft" + std::to_string(id) + "\">" +
                 idx::ReplaceXMLStr(label) + "</option>");
    }
    const std::string ft_upper = core::AnsiUpperCaseN(ft_text);
    // These options share the value -1, so the selected one is recognised by its name.
    for (const collection::TExtRubricator& r : ns_.ExtFtRubricators)
      if (!r.Name.empty())
        lines_.Add(std::string("<option ") + (r.Name == ft_upper ? "selected " : "") +
                   "value=\"-1\" class=\"\">" + idx::ReplaceXMLStr(r.Name) + "</option>");
    lines_.Add("</select></div><div class=\"informer-in\"><table class=\"informer-tbl\">");
    const std::string t40 = idx::ReplaceXMLStr(ns_.GetFeatTypeName(40, false));
    const std::string ft_name = idx::ReplaceXMLStr(ns_.GetFeatTypeName(ft, false));
    for (const search::TInformerItem& it : items) {
      const double w = it.DvdRnk;
      // The first bound reached decides: a weight of 12 is red and 11.9 magenta.
      const char* colour = w >= 20   ? "#FF2020"
                           : w >= 12 ? "red"
                           : w >= 8  ? "magenta"
                           : w >= 6  ? "#A06000"
                           : w >= 4  ? "#700000"
                           : w >= 2  ? "green"
                                     : "black";
      const std::string name =
          idx::NormalizeXMLSym(idx::ReplaceXMLStr(ns_.GetFeatName(ft, it.ConcId)));
      std::string row =
          "<tr><td><button class=\"informer-btn informer-add-btn\">&plus;</button></td><td>"
          "<button class=\"informer-btn informer-del-btn\">&minus;</button></td>";
      // Terms get two more buttons, which carry the name of feature type 40.
      if (ft == collection::kTermFeatType)
        row += "<td><button class=\"informer-btn informer-add-t-btn\" ft=\"" + t40 +
               "\">&plus;t</button></td><td><button class=\"informer-btn informer-del-t-btn\" "
               "ft=\"" +
               t40 + "\">&minus;t</button></td>";
      row += "<td class=\"informer-name\" style=\"color: " + std::string(colour) + "\" ft=\"" +
             ft_name + "\" title=\"" + name + core::Cp(" [вес: ") +
             idx::FloatToStrDot(core::RoundTo(w, -4)) + "]\">" + name + "</td></tr>";
      lines_.Add(row);
    }
    lines_.Add("</table></div></div>");
  } else if (json_) {
    // The leading comma joins this block to the rows array, which Assemble has closed just before.
    lines_.Add(", \"informer\": {\"total\": " + std::to_string(items.size()) + ", \"rows\": [");
    for (size_t i = 0; i < items.size(); ++i) {
      const search::TInformerItem& it = items[i];
      std::string row = std::string(i > 0 ? ", " : "") + "{\"id\": " + std::to_string(it.ConcId);
      if (with_name)
        row += ", \"name\": \"" + idx::ReplaceJSONStr(ns_.GetFeatName(ft, it.ConcId)) + "\"";
      row += ", \"rank\": \"" + real(it.Rnk) + "\", \"cnt\": " + std::to_string(it.Cnt) + "}";
      lines_.Add(row);
    }
    lines_.Add("]}");
  } else {
    lines_.Add("<informer>");
    for (const search::TInformerItem& it : items) {
      std::string row = "<item" + Attr("conc_id", std::to_string(it.ConcId));
      if (with_name)
        row +=
            Attr("name", idx::NormalizeXMLSym(idx::ReplaceXMLStr(ns_.GetFeatName(ft, it.ConcId))));
      row += Attr("rank", real(it.Rnk)) + Attr("cnt", std::to_string(it.Cnt)) +
             Attr("med", real(it.Med)) + Attr("dvd", std::to_string(it.Dvd)) +
             Attr("dvd_rank", real(it.DvdRnk)) + Attr("p1", real(it.P1)) + Attr("p3", real(it.P3)) +
             " />";
      lines_.Add(row);
    }
    lines_.Add("</informer>");
  }
  inf_time_ = Clock::now() - start;
}

std::string TExecution::Assemble() {
  if (html_) {
    if (has_full_list_) lines_.Add("<full_doc_list>" + full_list_hex_ + "</full_doc_list>");
    // Bare rows go out without the table end, the informer and the page around them.
    if (only_rows_) return lines_.Text();
    // The button appears when the last row shown is not the last one found: start 21 with 10 rows
    // ends at 30, so 45 found documents leave more to show. Clusters compare the number of the
    // last cluster written with the cluster total.
    if ((clust_ ? clust_num_ : page_size_ + doc_beg_num_ - 1) <
        (clust_ ? full_clust_count_ : full_count_))
      lines_.Add("<tr><td colspan=\"4\" class=\"rtd-next\"><button class=\"next-search-res\">" +
                 core::Cp("Еще документы...") + "</button></td></tr>");
    lines_.Add("</table>");
    // The informer has to come before the times are filled in, since inf_time_ is one of them.
    WriteInformer();
    if (info_line_ >= 0) {
      auto b = [](const char* label, Clock::duration d) {
        return "<br/>" + core::Cp(label) + "<b>" + Duration(d) + "</b>";
      };
      const std::string times = b("Время построения ответа с данными: ", data_time_) +
                                b("Время построения информера: ", inf_time_) +
                                b("Время сжатия полного списка документов: ", full_time_) +
                                b("Время поиска списка документов: ", search_end_ - req_start_) +
                                b("Время исполнения запроса(полное): ", Clock::now() - req_start_);
      std::string line = lines_[info_line_];
      const size_t at = line.find("$TIME_INFO$");
      // 11 is the length of $TIME_INFO$. The finished line goes back to the same index.
      if (at != std::string::npos) line.replace(at, 11, times);
      lines_.Put(info_line_, line);
    }
    // HtmlPage passes the same list on through P_, so the page builder can see the id of the saved
    // query; the entry must be added before that call. It also stays in the caller's list.
    a_.ParamSL->Add("SaveQuery=" + query_id_);
    return HtmlPage(lines_.Text());
  }
  if (json_) {
    std::string head = "{\"fullcount\":" + std::to_string(full_count_) + ", \"query_id\":\"" +
                       query_id_ + "\", \"total\":" + std::to_string(full_count_) +
                       ", \"maxdocid\":\"" + std::to_string(ns_.FCollectionMaxDocId) + "\"";
    if (has_full_list_) head += ", \"full_doc_list\":\"" + full_list_hex_ + "\"";
    // Replaces the provisional line from WritePage, since the full list in this head was made
    // after the rows.
    lines_.Put(0, head + ", \"rows\":[");
    lines_.Add("]");
    WriteInformer();
    // A partial answer (another server left out, a list cut) says so here
    // as the other forms do.
    if (a_.WarningSL != nullptr && a_.WarningSL->Count() > 0) {
      std::string w = ", \"warnings\":[";
      for (int i = 0; i < a_.WarningSL->Count(); ++i)
        w += std::string(i ? ", " : "") + "{\"type\":" + std::to_string(a_.WarningSL->Objects(i)) +
             ", \"info\":\"" + idx::ReplaceJSONStr((*a_.WarningSL)[i]) + "\"}";
      lines_.Add(w + "]");
    }
    lines_.Add("}");
    return lines_.Text();
  }
  if (has_full_list_) lines_.Add("<full_doc_list>" + full_list_hex_ + "</full_doc_list>");
  WriteInformer();
  // The htm1 form differs from plain XML by leaving out the request features.
  if (!htm1_ && a_.ResFeatInfo != nullptr)
    lines_.Add("<feats_req>" + idx::ReplaceXMLStr(a_.ResFeatInfo->CommaText()) + "</feats_req>");
  if (a_.WarningSL != nullptr && a_.WarningSL->Count() > 0) {
    lines_.Add("<warnings>");
    for (int i = 0; i < a_.WarningSL->Count(); ++i)
      lines_.Add("<warning" + Attr("type", std::to_string(a_.WarningSL->Objects(i))) +
                 Attr("info", idx::NormalizeXMLSym(idx::ReplaceXMLStr((*a_.WarningSL)[i]))) +
                 " />");
    lines_.Add("</warnings>");
  }
  lines_.Add("</doclist>");
  return lines_.Text();
}

// Leads the request through its steps and turns a core::Exception from a step into an error reply
// in the requested form; exceptions of other kinds go on to the caller. PrepareExport stands
// before the search, so a refused folder name costs no search. WriteFullList follows WritePage
// because it may sort the collector anew.
std::string TExecution::Run() {
  try {
    ReadKeys();
    PrepareExport();
    Prepare();
    Search();
    if (a_.SaveToBase) return {};
    WritePage();
    if (!export_dir_.empty()) {
      // The reserved saved query stays empty: the page went to files.
      save_ms_.reset();
      top_.reset();
      return "{\"status\": \"OK\", \"errno\": 0}";
    }
    const auto full_start = Clock::now();
    WriteFullList();
    full_time_ = Clock::now() - full_start;
    // The collector was given save_ms_ as a raw pointer, so it goes first. The saved query is
    // written after the page and the full list, and an error in those leaves it unwritten.
    top_.reset();
    if (save_ms_) {
      core::WriteFileAtomic(save_fn_, save_ms_->Data());
      save_ms_.reset();
    }
    return Assemble();
  } catch (const core::Exception& e) {
    // Drops the lines written so far, so the reply holds the error alone. For bare rows the
    // message is itself a table row, in place of the rows it stands for.
    lines_.Clear();
    if (a_.Failed != nullptr) *a_.Failed = true;
    if (html_) {
      const std::string msg = "Error: " + idx::ReplaceXMLStr(e.what());
      if (only_rows_) return "<tr><td colspan=\"4\" class=\"get-error-rows\">" + msg + "</td></tr>";
      return HtmlPage("<table><tr><td>" + msg + "</td></tr></table>");
    }
    if (json_) return "{\"error\": {\"message\": \"" + idx::ReplaceJSONStr(e.what()) + "\"}}";
    lines_.Add(kXmlDecl);
    lines_.Add("<error" + Attr("message", idx::ReplaceXMLStr(e.what())) + " />");
    return lines_.Text();
  }
}

void TExecution::PrepareExport() {
  const std::string& name = a_.SaveDocFolder;
  if (name.empty()) return;
  // One folder name inside the export folder: nothing is written elsewhere.
  if (name == ".." || name == "." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw core::Exception("Error savefolder: " + name);
  if (!sv_.DocTextExport) throw core::Exception("Document export is not available");
  const std::string dir = ns_.FBrommelDir + "/SAVEDOC/" + name;
  // With ec the library reports through the code instead of throwing, so a failure is raised below
  // with the folder's name.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec))
    throw core::FileError("Unable to create folder \"" + dir + "\"");
  // Set last: a value here tells WritePage and Run that the folder exists and that the page goes
  // to files.
  export_dir_ = dir;
}

void TExecution::ExportDoc(const search::TDocInfo& d) {
  // Named by document id, so a second export to the same folder replaces the document's file.
  const std::string fn = export_dir_ + "/" + std::to_string(d.DocId) + ".htm";
  core::WriteFileAtomic(fn, sv_.DocTextExport(d.DocId, d.FromZone));
}

}  // namespace

std::string Execute(collection::TManyNearSearcher& ns, const TExecArgs& args,
                    const TExecServices* services) {
  // TExecution dereferences the list in its constructor, so the test stands before it. This
  // exception goes to the caller and does not become an error reply.
  if (args.ParamSL == nullptr) throw core::Exception("Execute: no parameter list");
  TExecution e(ns, args, services);
  return e.Run();
}

// Describes the listed documents in list order. Without reqtext the ids alone are written; with it
// the query is parsed, resolved and evaluated on the indexes, and rank, annotation and snippet are
// noted for the listed documents it finds. A document the query does not find keeps its element,
// without those attributes.
std::string GetDocXmlInfo(collection::TManyNearSearcher& ns, const core::TStringList& param_sl,
                          const core::TMorphSLProc& mf, const TExecServices* services) {
  const TExecServices sv = services ? *services : TExecServices();
  auto param = [&param_sl](const char* name) { return param_sl.Values(name); };
  // The listed documents, read as 32-bit ids of 0 or more, in list order.
  core::TStringList items;
  idx::DelimTextToSL(param("docs"), items, ',', false, '"');
  std::vector<int64_t> docs;
  for (int i = 0; i < items.Count(); ++i) {
    int64_t v = 0;
    // Unreadable, negative or larger numbers are left out without an error; repeated ids are kept
    // and written again.
    if (core::TryStrToInt64(core::Trim(items[i]), &v) && v >= 0 && v <= INT32_MAX)
      docs.push_back(v);
  }
  std::map<int64_t, std::string> attrs;
  const std::string reqtext = param("reqtext");
  if (!reqtext.empty()) {
    const double soft = idx::StrToFloatDef2(param("soft_or_coef"), 1.0);
    TReqArgs ra;
    ra.SoftOrCoef = soft;
    ra.MF = mf;
    ra.CurrZone = IntDef(param("zone"), 0);
    ra.UseTrgm = param("use_trgm") == "1";
    int32_t len = 0;
    std::string trans;
    TQueryParser parser(ns);
    const std::string q = parser.CreateReqNL(reqtext, ra, len, trans);
    core::TStringList feats;
    TEvalArgs e;
    e.Query = ResolveNames(ns, q, soft, mf, &feats, sv.DopIndexVal);
    e.SaveQueryDir = ns.FSaveQueryPath;
    e.Params.CalcNear = true;
    e.AdditionsFT = &ns.AdditionsFT;
    search::TNearSearchResArr arr;
    for (int32_t i = 0; i < ns.Count(); ++i) arr.push_back(Evaluate(*ns.GetNearSearcher(i), e));
    const int32_t n = static_cast<int32_t>(arr.size());
    // Declared before the union that reads it, so it is destroyed after it.
    std::unique_ptr<core::TDocIdList> minus_ids = MinusIds(ns);
    StreamPtr minus;
    if (minus_ids) minus = std::make_unique<search::TListDocsReader>(minus_ids.get(), false);
    search::TFeatDocsUnion all(std::move(arr), n, std::move(minus));
    const int32_t anno_cnt = IntDef(param("anno_sent_cnt"), -1);
    const int32_t snip_len = IntDef(param("snip_max_len"), -1);
    const bool snip_always = param("snip_generate_always") != "0";
    const std::set<int64_t> wanted(docs.begin(), docs.end());
    // Walks the whole result and picks out the wanted ids, since a listed document may stand
    // anywhere in it.
    for (all.First(); !all.Eof(); all.Next(0)) {
      const search::TDocInfo& d = *all.GetCurrDoc();
      if (wanted.count(d.DocId) == 0) continue;
      std::string a = "wt=\"" + idx::FloatToStrDot(d.RankRes) + "\" ";
      if (anno_cnt > 0)
        a += "anno=\"" +
             idx::ReplaceXMLStr(sv.DocAnno ? sv.DocAnno(d.DocId, 0, anno_cnt, q) : std::string()) +
             "\" ";
      if (snip_len > 0 && (snip_always || d.MinWinPos > 1))
        a += "snip=\"" +
             idx::ReplaceXMLStr(sv.DocSnippet ? sv.DocSnippet(d.DocId, 0, d.MinWinPos, d.MinWinLen,
                                                              &feats, snip_len)
                                              : std::string()) +
             "\" ";
      attrs[d.DocId] = a;
    }
  }
  std::string out = std::string(kXmlDecl) + "\n<doc_info>\n";
  for (int64_t id : docs) out += "<doc id=\"" + std::to_string(id) + "\" " + attrs[id] + "/>\n";
  return out + "</doc_info>";
}

std::string BytesToHex(const std::string& bytes) {
  return collection::DocListStreamToString(bytes);
}

}  // namespace query
